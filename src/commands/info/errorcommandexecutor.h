#pragma once

#include "commandexecutor.h"

/// Stands in for a command that cannot be carried out: it tells the user why, and fails.
class CErrorCommandExecutor : public CCommandExecutor
{
public:
    CErrorCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                          const QString& reason);

    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    const QString m_reason;
};
