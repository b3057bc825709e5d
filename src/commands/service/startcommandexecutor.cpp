#include "startcommandexecutor.h"

#include "textutil.h"
#include "waits.h"

#include <utility>

namespace {

constexpr auto StartTime = 20s;

const QString StartFailed = "Failed to start Qarn Service";
const QString StartFailedEvent = "Qarn failed to start its service";
const QString Started = "Qarn Service started successfully";
const QString StartAccepted =
    "Qarn Service accepted the start request successfully\nCheck the service status after some time";

} // namespace

CStartCommandExecutor::CStartCommandExecutor(bool isAutoMode, bool isSilent,
                                             CZQVToolsServiceManagerSharedPtr serviceManager,
                                             CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface,
                                             bool isQueuedUpdateMode)
    : CServiceCommandExecutor(isAutoMode, isSilent, std::move(serviceManager), naxoAdapter, naxoInterface),
      m_isQueuedUpdateMode(isQueuedUpdateMode)
{
}

bool CStartCommandExecutor::isCommandAllowed()
{
    if (!isWexoUsable || m_isQueuedUpdateMode)
        return true;
    const QString state = requestState();
    if (!isOneOfIgnoreCase(state, RequestState::StagingOrInstalling) || isInstallingSelfUpdate())
        return true;
    printInfo(QString("Current deploy status is %1. start command is not allowed").arg(oneLine(state)));
    return false;
}

int CStartCommandExecutor::execute()
{
    checkWexo();
    if (!isCommandAllowed())
        return RetCode::Failed;
    if (isWexoUsable && !hasWorkForService()) {
        printInfo("This operation is not allowed as the mode is onDemand");
        return RetCode::Failed;
    }

    switch (serviceManager->getServiceStatus()) {
    case RetCode::ServiceStopped:
        return start();
    case RetCode::ServiceRunning:
        printInfo("Qarn Service is already running");
        return RetCode::Ok;
    case RetCode::ServiceNotRegistered:
        printInfo("Failed to get details of Qarn Service; Qarn may not be registered as a service");
        return RetCode::Failed;
    case RetCode::ServiceStopPending:
        // Taken for a service that goes on, it would leave none once it has gone.
        printError("Qarn Service is ending, and has not ended within a minute. Run the command again once "
                   "it has");
        return RetCode::Failed;
    default:
        return RetCode::Failed;
    }
}

/// On demand, the service is needed only to verify a baseline's deployment.
bool CStartCommandExecutor::hasWorkForService()
{
    if (isInAutomaticMode())
        return true;
    return !m_isQueuedUpdateMode
           && equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Verify), VerifyState::Auto);
}

int CStartCommandExecutor::start()
{
    if (serviceManager->startService() != RetCode::Ok) {
        printError(StartFailed);
        logEvent(StartFailedEvent);
        return RetCode::Failed;
    }

    waitFor(StartTime);
    switch (serviceManager->getServiceStatus()) {
    case RetCode::ServiceRunning:
        announce(Started, Started);
        return RetCode::Ok;
    case RetCode::ServiceStartPending:
        announce(StartAccepted, StartAccepted);
        return RetCode::Ok;
    default:
        announce(StartFailed, StartFailedEvent);
        return RetCode::Failed;
    }
}
