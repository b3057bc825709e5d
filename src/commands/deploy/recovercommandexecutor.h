#pragma once

#include "commandexecutor.h"

/// Settles a request that still says "Staging", "Installing" or "Activating" although no Qarn process works
/// on it, from what the one that did left in the work tree: a staged baseline, or a deploy run of the update
/// manager, whose outcome it publishes. Ejects the image that an interrupted stage left inserted, if it is
/// still there. Tells the user what it has recorded.
class CRecoverCommandExecutor : public CCommandExecutor
{
public:
    CRecoverCommandExecutor(bool isAutoMode, bool isSilent, CNAXOAdapter& naxoAdapter,
                            CNAXOInterface& naxoInterface, CommandExecutorPtr deployFinish);

    /// RetCode::RecoveryStageFailed or RecoveryDeployFailed when it has settled the request as failed,
    /// Success when as staged, the result of the deployment when it finished one, and RefusedInUpdateMode
    /// when there was nothing to settle or another is at work.
    int execute() override;
    bool isCommandAllowed() override;

private:
    void ejectLeftImage();
    int recordStaged();
    int finishDeployRun();
    int awaitVerification();
    int recoverStaging();
    int recoverSelfUpdate();
    int failInstallation(const QString& message);

    CNAXOAdapter& m_naxoAdapter;
    const CommandExecutorPtr m_deployFinish;
};
