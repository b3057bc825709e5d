#pragma once

#include "commandexecutor.h"

/// Settles a request that still says "Staging" or "Installing" although the process that worked on it is
/// gone. Prints nothing.
class CRecoverCommandExecutor : public CCommandExecutor
{
public:
    CRecoverCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                            CommandExecutorPtr deployFinish);

    /// RetCode::RecoveryStageFailed or RecoveryDeployFailed when it has settled the request, and
    /// RefusedInUpdateMode when there was nothing to settle or that is left to another.
    int execute() override;
    bool isCommandAllowed() override;

private:
    bool mayBeAtWorkElsewhere() const;
    int recoverStaging();
    int recoverSelfUpdate();
    int failInstallation();

    const CommandExecutorPtr m_deployFinish;
};
