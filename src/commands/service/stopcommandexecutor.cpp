#include "stopcommandexecutor.h"

#include "servicestaterecord.h"
#include "textutil.h"
#include "waits.h"

#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

/// The stop's waits, counted from the start of its run with its own requests to Wexo included, end within
/// this: a stop must end within a minute whatever Wexo and the service do. What it asks of Wexo afterwards
/// waits for a silent processor once at most, as everything a process that is to end sends, which the
/// rest of the minute leaves room for. A service still at work then is told as such, and stops once its
/// operation has ended.
constexpr auto StopBudget = 45s;
/// Set as the process starts, and again as each run begins, before the requests that precede the command.
auto budgetStart = std::chrono::steady_clock::now();
constexpr auto StopTime = 20s;
constexpr auto StopLockLimit = 10s;
constexpr auto PendingStopStep = 10s;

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
    return QString("Current deploy status is %1. stop command is not allowed").arg(oneLine(state));
}

int CStopCommandExecutor::execute()
{
    checkWexo();
    const QString mode = naxoInterface.getString(ZQVTOOLS_NS, Member::Mode);
    const bool isOnDemand = containsIgnoreCase(mode, ServiceMode::OnDemand);
    if (!isCommandAllowed())
        return RetCode::Refused;

    // Only a service that runs is told to stop, and only its stop is recorded as one; a second stop
    // finds it gone and says so.
    int status = serviceManager->getServiceStatus();
    // A service whose script is gone still runs, and is stopped all the same.
    if (status == RetCode::ServiceNotRegistered && serviceManager->isServiceProcessRunning())
        status = RetCode::ServiceRunning;
    switch (status) {
    case RetCode::ServiceRunning:
        printInfo("Qarn Service accepted the stop request successfully");
        if (const int result = stop(); result != RetCode::Ok)
            return result;
        recordStop(isOnDemand, /*wasStopped=*/true);
        return RetCode::Ok;
    case RetCode::ServiceStopped:
        printInfo("Qarn is not running as a service");
        recordStop(isOnDemand, /*wasStopped=*/false);
        return RetCode::Ok;
    default:
        // Unread, the mode may well be onDemand, which has no service: then the host alone tells.
        if (status == RetCode::ServiceNotRegistered && mode.isEmpty()) {
            printInfo("Qarn is not registered as a service, so there is no service to stop");
            return RetCode::Failed;
        }
        if (!isOnDemand) {
            printError(whyNotStopped(status));
            return RetCode::Failed;
        }
        if (status == RetCode::ServiceNotRegistered)
            LOG_WARN(whyNotStopped(status));
        printInfo("This operation is not allowed as the mode is onDemand");
        return RetCode::Failed;
    }
}

QString CStopCommandExecutor::whyNotStopped(int status)
{
    switch (status) {
    case RetCode::ServiceNotRegistered:
        return "Failed to get details of Qarn Service; Qarn may not be registered as a service";
    case RetCode::ServiceStartPending:
        return "Qarn Service is still starting and was not stopped. Check the service status after some "
               "time, and stop it then";
    case RetCode::ServiceStopPending:
        return "Qarn Service is already stopping. Check the service status after some time";
    default:
        return "Qarn Service could not be stopped";
    }
}

int CStopCommandExecutor::stop()
{
    requestStop();
    // The service that stops itself, once its verification is done, ends when this step ends: it would only
    // wait for itself.
    if (serviceManager->isServiceThisProcess())
        return RetCode::ServiceStopPending;
    waitFor(std::min<std::chrono::milliseconds>(StopTime, timeLeft()));

    switch (waitWhileStopIsPending()) {
    case RetCode::ServiceStopped:
        printInfo(Stopped);
        return RetCode::Ok;
    case RetCode::ServiceStopPending:
        // It has been asked to stop, and will once its operation has ended; but it is still at work.
        printError("Qarn Service is performing an operation, Check the service status after the operation is "
                   "completed");
        return RetCode::ServiceStopPending;
    default:
        printInfo("Qarn Service could not be stopped");
        return RetCode::Failed;
    }
}

/// The lock keeps the signal from reaching the service in the middle of a request to the processor. A
/// request that outlasts the limit waits on a Wexo that does not answer, and the service, signalled
/// all the same, gives that Wexo up at once.
void CStopCommandExecutor::requestStop()
{
    const bool isLocked =
        naxoAdapter.lockZQVRESTWithin(std::min<std::chrono::milliseconds>(StopLockLimit, timeLeft()));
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

    printInfo("Waiting for Qarn Service to stop");
    while (status == RetCode::ServiceStopPending && timeLeft() > 0ms) {
        waitFor(std::min<std::chrono::milliseconds>(PendingStopStep, timeLeft()));
        status = serviceManager->getServiceStatus();
    }
    return status;
}

void CStopCommandExecutor::countBudgetFromNow()
{
    budgetStart = std::chrono::steady_clock::now();
}

std::chrono::milliseconds CStopCommandExecutor::timeLeft()
{
    const auto left = budgetStart + StopBudget - std::chrono::steady_clock::now();
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), 0ms);
}

/// The state is written also when nothing was stopped: a service that was killed leaves "Running". One
/// that Wexo does not take now is kept, and the stop says so: the service has stopped all the same.
void CStopCommandExecutor::recordStop(bool isOnDemand, bool wasStopped)
{
    const QString state = isOnDemand ? ServiceState::Disabled : ServiceState::Stopped;
    const bool isRecorded = ServiceStateRecord::write(naxoInterface, state);
    if (!isRecorded && ServiceStateRecord::isKept())
        printInfo(
            QString("Wexo has not recorded the service state %1 yet. Qarn keeps it, and the next command "
                    "that reaches Wexo records it")
                .arg(state));
    else if (!isRecorded)
        printError(
            QString("Wexo has not recorded the service state %1, and Qarn could not keep it for a later "
                    "command; the log tells why. Run qarn -stop again once Wexo answers")
                .arg(state));
    if (!wasStopped)
        return;
    LOG_HEALTH(Stopped);
    logEvent(Stopped);
}
