#pragma once

#include "commandexecutor.h"

/// Prints the help text that is installed beside the executable.
class CHelpCommandExecutor : public CCommandExecutor
{
public:
    CHelpCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface);

    int execute() override;
    bool isCommandAllowed() override { return true; }
};
