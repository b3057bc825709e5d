#pragma once

#include "commandexecutor.h"
#include "zqvtoolsservicemanager.h"

#include <QDateTime>
#include <QString>

class CZQVBRELOAdapter;

/// Closes a deployment: decides whether it has taken effect, and makes the request "Activated" or
/// "ActivateFailed". It also removes the service that an on-demand deployment registered for this.
class CVerifyCommandExecutor : public CCommandExecutor
{
public:
    /// `afterDeploy` is for a deployment that needed no reboot; without it the host must have rebooted.
    CVerifyCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                           CNAXOAdapter& naxoAdapter, CommandExecutorPtr deregister,
                           CZQVToolsServiceManagerSharedPtr serviceManager, bool afterDeploy);

    /// RetCode::Success, ActivationFailed or ActivationFailedDueToMissingFiles after a verification. Ok when
    /// the request was activated already; Refused when it is not allowed or the reboot is still to come.
    int execute() override;
    bool isCommandAllowed() override;

private:
    bool forgetInterruptedVerification();
    int verifyRequest();
    void endAutoVerifyService();
    bool hasRebooted(QDateTime& bootTime);
    int postponeUntilReboot();
    int verifyDeployment(const QString& stagingDirectory, bool debranded,
                         const CZQVToolsSystemInventoryNS& inventory);
    bool isStagedContentIntact(const QString& stagingDirectory, CZQVBRELOAdapter& brelo,
                               const CZQVToolsSystemInventoryNS& inventory);
    int activate(const CZQVBRELOAdapter& brelo, bool activateAll);
    int conclude(const QString& state, int code, const QString& message);
    bool setVerifyState(const QString& state);
    /// Asks again as for a request state.
    bool writeVerifyState(const QString& state);
    void restoreVerifyState(const QString& state);

    const bool m_afterDeploy;
    CNAXOAdapter& m_naxoAdapter;
    const CZQVToolsServiceManagerSharedPtr m_serviceManager;
    const CommandExecutorPtr m_deregister;
};
