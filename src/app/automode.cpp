#include "awaitedverification.h"
#include "boottime.h"
#include "global.h"
#include "logger.h"
#include "rebootoptions.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "zqvtoolsapplication.h"

#include <QFile>

void CZQVTOOLSApplication::executeAutoMode()
{
    // Log files rotate only when they are opened.
    CGlobal::reopenQARNLogger(LogName::Service);
    adapter.readWexoCredentials();
    // The request of the last round is not this round's.
    interface.releaseRequest();

    if (finishInitialisation()) {
        migrateProvider(/*automatic=*/true);
        setServiceState(ServiceState::Running);
        interface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/true, /*taskQueue=*/true,
                               /*setOperationRequestor=*/true);
        interface.takeUpRequest();
        // A kept outcome is the request's own in every update mode, and no mode would record it later.
        const bool hadKeptOutcome = UnrecordedOutcome::exists();
        if (hadKeptOutcome)
            settleInterruptedWork(/*automatic=*/true);
        const UpdateMode mode = detectUpdateMode();
        if (zenthraMode)
            interface.syncTaskSettingsFromTD();
        if (!hadKeptOutcome && mode != UpdateMode::QueueEmpty && !interface.isVostrelMode())
            settleInterruptedWork(/*automatic=*/true);
        if (isVerificationDue())
            verifyDeployment();
        actOnUpdateMode(mode);
        endUnlessNeeded();
    }
    flushHealthLog();
}

/// True when no installation is left unfinished.
bool CZQVTOOLSApplication::finishInitialisation()
{
    if (!QFile::exists(RECOVERY_FILE))
        return true;
    if (CGlobal::isZQVQARNOnDemandRunning()) {
        LOG_INFO("Qarn initialization is being done by an onDemand command");
        return false;
    }
    return recoverInitialisation() == RetCode::Ok;
}

int CZQVTOOLSApplication::recoverInitialisation()
{
    LOG_INFO("In CZQVTOOLSApplication::recoverInitialisation()");
    const CCommandExecutorFactory factory(adapter, interface, /*isAutoMode=*/true, zenthraMode,
                                          /*isSilent=*/false, /*isQueuedUpdateMode=*/false);
    CommandExecutorPtr executor;
    if (!factory.create(CommandIndex::DeployFinish, {}, executor))
        return RetCode::Failed;
    LOG_INFO("Performing recovery of initialisation");
    return executor->execute();
}

void CZQVTOOLSApplication::actOnUpdateMode(UpdateMode mode)
{
    switch (mode) {
    case UpdateMode::Undetermined:
        if (isNewWhileWexoAway("update mode"))
            LOG_ERROR("Not able to determine the update mode");
        break;
    case UpdateMode::QueueEmpty:
        LOG_INFO("No action needed, firmware deployment request is empty and Wexo queue is empty.");
        break;
    case UpdateMode::Legacy:
        LOG_INFO("A legacy update is initiated on a VMWare system. Skipping the request");
        break;
    case UpdateMode::QueuedPending:
    case UpdateMode::QueuedRebootPending:
    case UpdateMode::QueuedInProgress:
        takeOverQueuedRequest(mode);
        executeVostrelAutoMode();
        break;
    case UpdateMode::QueuedCompleted:
        LOG_INFO("No action needed, Wexo queued firmware/software update is completed.");
        askForRebootIfNeeded();
        break;
    }
}

/// A deployment that is to be verified automatically leaves the service to verify it once the host has
/// rebooted, whatever the update mode says; a queued update is verified by its own walk. Only the request
/// that the deployment named is verified: another that has taken its place was never deployed.
bool CZQVTOOLSApplication::isVerificationDue()
{
    // What this run read of the request may be an earlier run's, and nothing could be written anyway.
    if (isWexoAway() || interface.isVostrelMode()
        || !AwaitedVerification::isAwaited(interface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus),
                                           interface.getString(ZQVTOOLS_NS, Member::Verify),
                                           interface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline)))
        return false;
    // Before the reboot the verification would only end this service, which is to verify after it.
    const QString deployedIn =
        BootTime::latestRecorded(interface.getString(ZQVTOOLS_NS, Member::LastBootUptime));
    return BootTime::isLaterBoot(deployedIn, BootTime::current());
}

/// Once the outcome is in Wexo, the service that was registered for the verification ends after this run.
void CZQVTOOLSApplication::verifyDeployment()
{
    LOG_INFO("The host has rebooted since the deployment; verifying it");
    const CCommandExecutorFactory factory(adapter, interface, /*isAutoMode=*/true, zenthraMode,
                                          /*isSilent=*/false, /*isQueuedUpdateMode=*/false);
    CommandExecutorPtr executor;
    if (factory.create(CommandIndex::Verify, {}, executor))
        executor->execute();
}

/// Puts the reboot options back to their defaults once a queue has been worked off.
void CZQVTOOLSApplication::askForRebootIfNeeded()
{
    if (!resetRebootOptions(interface))
        LOG_WARN("The reboot options cannot be read, and are left as they are");
}

int CZQVTOOLSApplication::executeVostrelAutoMode()
{
    if (CGlobal::isZQVQARNOnDemandRunning())
        return RetCode::Ok;

    const QString mode = interface.getString(ZQVTOOLS_NS, Member::Mode);
    if (!containsIgnoreCase(mode, ServiceMode::Auto)) {
        LOG_ERROR("Mode is not auto mode, exiting");
        return RetCode::Failed;
    }
    if (equalsIgnoreCase(mode, ServiceMode::AutoStage)) {
        LOG_INFO(QString("auto mode is %1 : nothing to be done").arg(oneLine(mode)));
        LOG_INFO(
            "Execute deploy or deployreboot command to deploy the components in the task queue or change "
            "the auto mode to autodeploy or autodeployreboot.");
        return RetCode::Ok;
    }
    if (equalsIgnoreCase(mode, ServiceMode::AutoDeploy))
        return deployIfRequested(CommandIndex::Deploy, RequestState::QueueReleased);
    if (equalsIgnoreCase(mode, ServiceMode::AutoDeployReboot))
        return deployIfRequested(CommandIndex::DeployReboot, RequestState::QueueReleasedOrPendingReboot);

    LOG_ERROR(QString("Unknown Auto mode : %1").arg(oneLine(mode)));
    return RetCode::Failed;
}

int CZQVTOOLSApplication::deployIfRequested(int index, const QStringList& startingStates)
{
    const QString state = interface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    const QString requestor = interface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    if (!equalsIgnoreCase(requestor, OperationRequestorKind::OSAdministrator)
        && !isOneOfIgnoreCase(state, startingStates)) {
        LOG_INFO(QString("Operation Requestor is %1 and Request state is %2, not starting deployment")
                     .arg(oneLine(requestor), oneLine(state)));
        return RetCode::Failed;
    }

    if (!settingsServe(commandNeeds(index), interface, adapter, [](const QString& text) { LOG_ERROR(text); }))
        return RetCode::Failed;
    const CCommandExecutorFactory factory(adapter, interface, /*isAutoMode=*/true, zenthraMode,
                                          /*isSilent=*/false, /*isQueuedUpdateMode=*/true);
    CommandExecutorPtr executor;
    if (!factory.create(index, {}, executor))
        return RetCode::Failed;
    LOG_INFO("Performing deployment\n");
    return executor->execute();
}
