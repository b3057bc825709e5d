#include "stopcommandexecutor.h"

#include "textutil.h"
#include "waits.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <utility>

namespace {

constexpr auto StopTime = 20s;
constexpr auto PendingStopStep = 10s;
constexpr auto PendingStopLimit = 5min;

const QString Stopped = "Qarn Service stopped successfully";

} // namespace

CStopCommandExecutor::CStopCommandExecutor(bool isAutoMode, bool isSilent,
                                           CZQVToolsServiceManagerSharedPtr serviceManager,
                                           CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface)
    : CServiceCommandExecutor(isAutoMode, isSilent, std::move(serviceManager), naxoAdapter, naxoInterface)
{
}

bool CStopCommandExecutor::isCommandAllowed()
{
    if (!naxoAdapter.doesZQVQARNNameSpaceExists() || !isWexoUsable)
        return true;

    if (const QString reason = reasonToRefuse(); !reason.isEmpty()) {
        printInfo(reason);
        return false;
    }
    if (equalsIgnoreCase(requestState(), RequestState::Scheduled)) {
        printInfo(QString("A deploy request has been Scheduled at %1. Scheduled deploy request will not be "
                          "processed when the service is stopped.")
                      .arg(naxoInterface.getScheduleTime()));
    }
    printInfo("Qarn Service accepted the stop request successfully");
    return true;
}

QString CStopCommandExecutor::reasonToRefuse()
{
    const QString state = requestState();
    const UpdateMode mode = naxoInterface.getUpdateMode();
    if (!isOneOfIgnoreCase(state, RequestState::StagingOrInstalling)
        || (mode != UpdateMode::QueuedInProgress && mode != UpdateMode::Legacy))
        return {};

    const QString requestor = naxoInterface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    if (mode == UpdateMode::QueuedInProgress
        && equalsIgnoreCase(requestor, OperationRequestorKind::OSAdministrator))
        return "Stop command is not allowed when Wexo queued update is in progress";
    return QString("Current deploy status is %1. stop command is not allowed").arg(state);
}

int CStopCommandExecutor::execute()
{
    checkWexo();
    const bool isOnDemand =
        containsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Mode), ServiceMode::OnDemand);
    if (!isCommandAllowed())
        return RetCode::Refused;

    switch (serviceManager->getServiceStatus()) {
    case RetCode::ServiceRunning:
        if (const int result = stop(); result != RetCode::Ok)
            return result;
        break;
    case RetCode::ServiceStopped:
        printInfo("Qarn is not running as a service");
        break;
    default:
        if (isOnDemand)
            printInfo("This operation is not allowed as the mode is onDemand");
        else
            printWarning("Failed to get details of Qarn Service; Qarn may not be registered as a service");
        return RetCode::Failed;
    }
    recordStop(isOnDemand);
    return RetCode::Ok;
}

int CStopCommandExecutor::stop()
{
    requestStop();
    waitFor(StopTime);

    switch (waitWhileStopIsPending()) {
    case RetCode::ServiceStopped:
        printInfo(Stopped);
        return RetCode::Ok;
    case RetCode::ServiceStopPending:
        printInfo("Qarn Service is performing an operation, Check the service status after the operation is "
                  "completed");
        return RetCode::ServiceStopPending;
    default:
        printInfo("Qarn Service could not be stopped");
        return RetCode::Failed;
    }
}

/// The lock keeps the signal from reaching the service in the middle of a request to the processor.
void CStopCommandExecutor::requestStop()
{
    const bool isLocked = naxoAdapter.lockZQVREST();
    const auto unlock = qScopeGuard([&] {
        if (isLocked)
            naxoAdapter.unlockZQVREST();
    });
    printInfo("Qarn Service is running; stopping it");
    serviceManager->stopService();
}

int CStopCommandExecutor::waitWhileStopIsPending()
{
    int status = serviceManager->getServiceStatus();
    if (status != RetCode::ServiceStopPending)
        return status;

    QElapsedTimer timer;
    timer.start();
    printInfo("Waiting for Qarn Service to stop");
    do {
        waitFor(PendingStopStep);
        status = serviceManager->getServiceStatus();
    } while (status == RetCode::ServiceStopPending
             && std::chrono::milliseconds(timer.elapsed()) < PendingStopLimit);
    return status;
}

void CStopCommandExecutor::recordStop(bool isOnDemand)
{
    naxoInterface.setString(ZQVTOOLS_NS, Member::ServiceState,
                            isOnDemand ? ServiceState::Disabled : ServiceState::Stopped);
    LOG_HEALTH(Stopped);
    logEvent(Stopped);
}
