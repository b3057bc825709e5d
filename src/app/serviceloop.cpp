#include "awaitedverification.h"
#include "global.h"
#include "guarded.h"
#include "logger.h"
#include "retrypolicy.h"
#include "servicelock.h"
#include "servicestaterecord.h"
#include "textutil.h"
#include "updatemanagerprocess.h"
#include "waits.h"
#include "zqvtoolsapplication.h"
#include "zqvtoolslinuxservicemanager.h"

#include <QScopeGuard>

using std::chrono::milliseconds;
using std::chrono::minutes;

namespace {

// A pending schedule shortens a long interval, so that its time is not missed.
constexpr auto LongInterval = 15min;
constexpr auto ScheduleInterval = 10min;

// A processor locks an account after a few failed logins, so refused credentials that are not stored anew
// are tried three times a day.
constexpr auto RefusedLoginRetry = 8h;

constexpr auto SelfUpdateRecheck = 30s;
constexpr auto SelfUpdateLimit = 6h;

// Steps follow each other within seconds, and each decides by its own clock whether to act.
constexpr auto PausePerIntervalMinute = 60ms;
constexpr auto PauseSlice = 5s;
constexpr milliseconds EventProcessingLimit = 1s;

milliseconds reading(const QElapsedTimer& timer)
{
    return milliseconds(timer.elapsed());
}

} // namespace

bool CZQVTOOLSApplication::startOnLinuxAsService()
{
    LOG_INFO("Qarn: startOnLinuxAsService\n");
    CGlobal::closeStandardFds();

    bool stoppedOnRequest = false;
    runGuarded([&] { stoppedOnRequest = serveUntilStopped(); });
    if (stoppedOnRequest && selfRemoval != SelfRemoval::None)
        announceSelfRemoval();
    if (stoppedOnRequest)
        flushHealthLog();
    return stoppedOnRequest;
}

/// The service is gone before it says so: a command that registers the service anew, once this line is
/// there, finds neither this service nor its script, and installs and starts a new one.
void CZQVTOOLSApplication::announceSelfRemoval()
{
    CServiceLock::release();
    if (selfRemoval == SelfRemoval::Done) {
        LOG_HEALTH("Service deregistration successful");
        logEvent("Qarn service deregistration successful");
    } else {
        LOG_ERROR("Service deregistration failed");
        logEvent("Qarn service deregistration failed");
    }
}

/// On demand the service is there only to verify the deployment that registered it. Once that request is
/// settled, or another has taken its place, the service removes its script and ends. A service that no
/// deployment registered for a verification polls on, as one started by hand does.
void CZQVTOOLSApplication::endUnlessNeeded()
{
    if (!containsIgnoreCase(interface.getString(ZQVTOOLS_NS, Member::Mode), ServiceMode::OnDemand)
        || !AwaitedVerification::exists())
        return;
    // From the mark on, a command that would start a service waits for this one to be gone; so what Wexo
    // holds after it decides, and a mode or a request set in the meantime is not missed.
    if (!CServiceLock::markEnding())
        return;
    if (isNeededOnDemand().value_or(true)) {
        if (!CServiceLock::unmarkEnding())
            LOG_WARN("The service could not take back its mark of ending; commands take it for ending");
        return;
    }

    // Nothing is left to do, and what follows waits for Wexo no longer than a stopped service does.
    stopWaitingForWexo();
    LOG_INFO("The request that this service was to verify is settled, or another has taken its place");
    LOG_INFO("Stopping and deregistering the service used for autoverification");
    selfRemoval = CZQVToolsLinuxServiceManager(interface).unInstallService() == RetCode::Ok
                      ? SelfRemoval::Done
                      : SelfRemoval::Failed;
    // A service started on demand later has no verification to wait for.
    AwaitedVerification::forget();
    killSignalReceived = true;
}

/// By what Wexo holds now; nothing when it cannot be read.
std::optional<bool> CZQVTOOLSApplication::isNeededOnDemand()
{
    const CNAXOAdapter::Resource root = adapter.readNamespace(ZQVTOOLS_NS);
    const CNAXOAdapter::Resource settings = adapter.readNamespace(ZQVTOOLS_SETTINGS_NS);
    if (root.code != RetCode::Ok || settings.code != RetCode::Ok)
        return std::nullopt;
    const auto text = [](const CNAXOAdapter::Resource& resource, const QString& member) {
        return resource.members.value(member).toString();
    };
    if (!containsIgnoreCase(text(root, Member::Mode), ServiceMode::OnDemand))
        return true;
    return AwaitedVerification::isAwaited(text(settings, Member::RequestStatus), text(root, Member::Verify),
                                          text(settings, Member::UriBaseline));
}

bool CZQVTOOLSApplication::serveUntilStopped()
{
    LOG_HEALTH("Service started\n");
    setServiceState(ServiceState::Running);
    // main() wrote the pid file under the service lock, before anything else.
    const auto removePidFile = qScopeGuard([] { CGlobal::deleteLinuxServicePidFile(); });

    LOG_INFO("Starting polling loop\n");
    while (!serviceTerminated()) {
        doPolling();
        waitForPollingInterval();
    }

    LOG_INFO("In killSignalHandler(); received kill signal\n");
    LOG_HEALTH("Service stopped\n");
    setServiceState(ServiceState::Stopped);
    return true;
}

bool CZQVTOOLSApplication::registerSignalhandler()
{
    struct sigaction action = {};
    action.sa_handler = killSignalHandler;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGUSR1, &action, nullptr) == 0;
}

void CZQVTOOLSApplication::killSignalHandler(int)
{
    killSignalReceived = true;
    // The step under way ends soon, whatever Wexo does, so that a stop never waits on it.
    stopWaitingForWexo();
}

bool CZQVTOOLSApplication::serviceTerminated()
{
    return killSignalReceived;
}

int CZQVTOOLSApplication::setServiceState(const QString& state)
{
    adapter.readWexoCredentials();
    if (!equalsIgnoreCase(interface.getString(ZQVTOOLS_NS, Member::ServiceState), state))
        return ServiceStateRecord::write(interface, state) ? RetCode::Ok : RetCode::Failed;
    // Wexo shows it already; a service that runs outdates what an earlier stop kept all the same.
    if (state == ServiceState::Running)
        ServiceStateRecord::forget();
    return RetCode::Ok;
}

void CZQVTOOLSApplication::doPolling()
{
    adapter.readWexoCredentials();

    int intervalMinutes = pollingIntervalMinutes;
    runGuarded([&] {
        // A root namespace that cannot be read is asked for again by the next automatic run, not at
        // every step.
        if (isRootNamespaceUnreadable)
            return;
        intervalMinutes = readPollingInterval();
        isRootNamespaceUnreadable = !interface.isLoaded(ZQVTOOLS_NS);
        if (!isRootNamespaceUnreadable && watchSelfUpdate())
            intervalMinutes = 0;
    });

    if (!intervalTimer.isValid())
        runFirstStep(intervalMinutes);
    runAutoModeWhenDue(intervalMinutes);
    timeElapsed = reading(intervalTimer);
}

/// While the root namespace cannot be read, the interval is the last one read, so that the service
/// neither runs at every step nor stops running.
int CZQVTOOLSApplication::readPollingInterval()
{
    if (interface.hasMember(ZQVTOOLS_NS, Member::PollingIntervalInMinutes)) {
        if (const int minutes = interface.getInteger(ZQVTOOLS_NS, Member::PollingIntervalInMinutes);
            minutes > 0)
            pollingIntervalMinutes = minutes;
    }
    return pollingIntervalMinutes;
}

/// Suspends the automatic mode while Qarn itself is being updated. True when the processor has just
/// reported the end of that, and the automatic mode is to run at once.
bool CZQVTOOLSApplication::watchSelfUpdate()
{
    const bool inProgress = isSelfUpdateInProgress();
    if (!isselfUpdateTimerRunning) {
        isselfUpdateTimerRunning = inProgress;
        selfUpdateTimer.start();
        return false;
    }
    // The limit lifts the suspension for one step and forces no run: Qarn's own files may be half replaced.
    if (!inProgress || reading(selfUpdateTimer) >= SelfUpdateLimit) {
        isselfUpdateTimerRunning = false;
        return false;
    }
    if (timeElapsed < SelfUpdateRecheck)
        return false;

    interface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/false, /*taskQueue=*/false,
                           /*setOperationRequestor=*/false);
    if (isSelfUpdateInProgress()) {
        LOG_INFO("Self update is in progress; waiting for completion before resuming normal auto mode "
                 "execution.\n");
        intervalTimer.start();
        return false;
    }
    LOG_INFO(
        "Self update process is completed and Qarn Service is going to resume the normal mode of operation");
    isselfUpdateTimerRunning = false;
    return true;
}

bool CZQVTOOLSApplication::isSelfUpdateInProgress()
{
    const QString status = interface.getString(ZQVTOOLS_NS, Member::SelfUpdateStatus);
    if (!equalsIgnoreCase(status, SelfUpdateStatus::None))
        return equalsIgnoreCase(status, SelfUpdateStatus::InProgress);
    if (!interface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate))
        return false;

    const QString requestor = interface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    const bool isQueuedByAdministrator =
        adapter.isYrk10OrHigher() && interface.getInteger(WEXO_TASK_QUEUE, Member::MembersCount) > 0
        && equalsIgnoreCase(requestor, OperationRequestorKind::OSAdministrator);
    const bool isDeploying =
        isQueuedByAdministrator
        || equalsIgnoreCase(interface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus),
                            RequestState::Installing);
    return isDeploying
           && UpdateManagerProcess::runs(interface.getInteger(ZQVTOOLS_NS, Member::ZQVBRELOPID),
                                         interface.getString(ZQVTOOLS_NS, Member::StagingDirectory));
}

void CZQVTOOLSApplication::runFirstStep(int intervalMinutes)
{
    if (isselfUpdateTimerRunning) {
        LOG_INFO("Self update is in progress; skipping automode execution\n");
    } else {
        LOG_INFO("Running automode on service start\n");
        runGuarded([this] {
            logOSDetailsAndWexoDetails();
            executeAutoMode();
        });
        isRootNamespaceUnreadable = false;
    }
    LOG_INFO(QString("PollingIntervalInMinutes=%1 minutes\n").arg(intervalMinutes));
    intervalTimer.start();
}

void CZQVTOOLSApplication::runAutoModeWhenDue(int intervalMinutes)
{
    minutes interval(intervalMinutes);
    if (interface.isScheduleRequest() && interval >= LongInterval) {
        LOG_INFO(QString("Polling interval is %1 and there is a schedule deploy pending, sync will happen in "
                         "every 10 minutes.")
                     .arg(intervalMinutes));
        interval = ScheduleInterval;
    }
    if (timeElapsed < interval)
        return;

    LOG_INFO("Polling interval reached\n");
    if (!isselfUpdateTimerRunning) {
        LOG_INFO("Running automode\n");
        // An absent processor is tried again once an interval, and no sooner.
        adapter.tryWexoAgain(/*loginToo=*/mayRepeatRefusedLogin());
        runGuarded([this] { executeAutoMode(); });
        isRootNamespaceUnreadable = false;
    }
    intervalTimer.start();
}

bool CZQVTOOLSApplication::mayRepeatRefusedLogin()
{
    // Credentials stored anew are no longer those refused: readWexoCredentials() has taken them up.
    if (!adapter.wasLoginRefused()) {
        loginRefusalTimer.invalidate();
        return true;
    }
    if (!loginRefusalTimer.isValid()) {
        loginRefusalTimer.start();
        QString userName, password;
        adapter.getWexoCredentials(userName, password);
        LOG_ERROR(QString("Wexo refused the login of user %1. The service logs in again once a user name and "
                          "password are stored with qarn -set wexousername=NAME wexopassword=PASSWORD, or "
                          "else in %2 hours")
                      .arg(userName, QString::number(std::chrono::hours(RefusedLoginRetry).count())));
        return false;
    }
    if (reading(loginRefusalTimer) < RefusedLoginRetry)
        return false;
    loginRefusalTimer.start();
    return true;
}

void CZQVTOOLSApplication::waitForPollingInterval()
{
    waitForTimeElapsedOrKillSignal(pollingIntervalMinutes * PausePerIntervalMinute);
}

void CZQVTOOLSApplication::waitForTimeElapsedOrKillSignal(milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    // A service that has ended its work goes at once.
    while (!serviceTerminated()) {
        processEvents(QEventLoop::AllEvents, EventProcessingLimit.count());
        waitUnlessSignalled(PauseSlice);
        if (reading(timer) >= duration)
            break;
    }
}

void CZQVTOOLSApplication::timeToWait(milliseconds duration)
{
    processEvents(QEventLoop::AllEvents, static_cast<int>(duration.count()));
    waitFor(duration);
}
