#pragma once

#include "commandexecutor.h"

/// Prints "yes" when the staged baseline carries a newer Qarn, and "no" otherwise.
class CIsSelfUpdateCommandExecutor : public CCommandExecutor
{
public:
    CIsSelfUpdateCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface);

    /// Always RetCode::Failed: the printed word alone is the answer.
    int execute() override;
    bool isCommandAllowed() override;
};
