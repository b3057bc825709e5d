// How a deployment ends once the update manager has run: its results, the request's next state, and the
// reboot or the verification.

#include "installcommandexecutor.h"

#include "awaitedverification.h"
#include "boottime.h"
#include "global.h"
#include "report.h"
#include "retrypolicy.h"
#include "stagedcontent.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "waits.h"
#include "zqvbreloadapter.h"

#include <QFile>

namespace {

const QString LogFolder = "logs";
const QString DeployResultsFile = "qarn_deploy_results.txt";

} // namespace

int CInstallCommandExecutor::postBRELOExecute(const FinishedRun& run)
{
    run.helpers.application->restoreProvider(run.isAutoMode, run.specialMode);
    const QString stagingDirectory = run.naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);

    int result = RetCode::Failed;
    switch (updateDeployResults(run, stagingDirectory)) {
    case RetCode::ManagerRebootRequired:
        result = endWithRebootRequired(run, stagingDirectory);
        break;
    case RetCode::ManagerSuccess:
    case RetCode::ManagerUpToDate:
        result = run.specialMode ? activateOffline(run, stagingDirectory) : endWithVerification(run);
        break;
    default:
        result = hasReport(stagingDirectory)
                     ? setDeployFailed(run.executor, CZQVBRELOAdapter::isBRELODebranded(stagingDirectory))
                     : failWithoutReport(run.executor, CZQVBRELOAdapter::isBRELODebranded(stagingDirectory));
    }

    // Only a state that Wexo holds makes the record of the run superfluous. With "Activating" left, the next
    // Qarn puts the request back to await its verification.
    const QString reached = run.naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (equalsIgnoreCase(reached, RequestState::Installing))
        run.executor.printError("Qarn records the outcome of this deployment at its next command, once Wexo "
                                "answers: run qarn -status then");
    else if (!equalsIgnoreCase(reached, RequestState::Activating))
        UnrecordedOutcome::clear();

    if (run.specialMode)
        waitForOffline(run.naxoInterface);
    return result;
}

int CInstallCommandExecutor::endWithRebootRequired(const FinishedRun& run, const QString& stagingDirectory)
{
    // Before the state, so that no interruption leaves a pending reboot beside an earlier boot's time, which
    // would pass for a reboot that has happened.
    setLastRebootTime(run);

    const int published =
        run.specialMode
            ? activateOffline(run, stagingDirectory)
            : run.executor.setStatusAndMessageID(RequestState::InstalledPendingReboot, RetCode::Success);
    if (published != RetCode::Ok)
        return published;
    // The reboot may end this process; the record would then stand for a run whose outcome Wexo lacks.
    UnrecordedOutcome::clear();

    run.executor.printInfo("Deployment successful");
    run.executor.printInfo("Reboot required");
    printStatusToFile(run);
    registerServiceForVerification(run);
    return run.rebootAllowed ? run.helpers.reboot->execute() : RetCode::Success;
}

int CInstallCommandExecutor::endWithVerification(const FinishedRun& run)
{
    // Should the verification not end, the request goes back to "InstalledPendingReboot", and a reboot after
    // this boot lets the next verification in.
    setLastRebootTime(run);
    // The verification would refuse a request that is still "Installing".
    if (const int rc = run.executor.setStatusAndMessageID(RequestState::Activating, RetCode::Success);
        rc != RetCode::Ok)
        return rc;
    LOG_INFO("reboot not required");
    LOG_INFO("verifying before moving the state to activated");
    run.executor.printInfo("Deployment successful");
    printStatusToFile(run);

    const int verdict = run.helpers.verify->execute();
    // The verification could not read what to verify, or Wexo did not take its outcome. A request left
    // "Activating" would claim a verification that nobody runs; the deployment's own state lets -verify in.
    if ((verdict == RetCode::Failed || verdict == RetCode::ZQVBRELOExecutionError) && isStillActivating(run))
        return awaitVerification(run, /*managerFailed=*/verdict == RetCode::ZQVBRELOExecutionError);
    const bool verified = verdict == RetCode::Success;
    const QString state = verified ? RequestState::Activated : RequestState::ActivateFailed;
    if (const int rc = run.executor.setStatusAndMessageID(state, verdict); rc != RetCode::Ok)
        return isStillActivating(run) ? awaitVerification(run) : rc;
    return verified ? RetCode::Success : RetCode::ActivationFailed;
}

bool CInstallCommandExecutor::isStillActivating(const FinishedRun& run)
{
    return equalsIgnoreCase(run.naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus),
                            RequestState::Activating);
}

int CInstallCommandExecutor::awaitVerification(const FinishedRun& run, bool managerFailed)
{
    if (const int rc =
            run.executor.setStatusAndMessageID(RequestState::InstalledPendingReboot, RetCode::Success);
        rc != RetCode::Ok) {
        run.executor.printError("The deployment is installed and not verified, and Wexo still says "
                                "Activating. Reboot, then run qarn -verify once Wexo answers");
        return rc;
    }
    // The update manager has named its own failure; Wexo has answered.
    run.executor.printError(managerFailed
                                ? "The deployment is installed and not verified; the request is "
                                  "InstalledPendingReboot again. Reboot, then run qarn -verify"
                                : "The deployment is installed and not verified; the request is "
                                  "InstalledPendingReboot again. Reboot, then run qarn -verify once "
                                  "Wexo answers");
    return RetCode::Failed;
}

int CInstallCommandExecutor::activateOffline(const FinishedRun& run, const QString& stagingDirectory)
{
    LOG_INFO("Deploy finished, putting the F/W deployment status to ACTIVATED since Mode is Offline");
    updateActivationResults(run, stagingDirectory);
    return run.executor.setStatusAndMessageID(RequestState::Activated, RetCode::Success);
}

int CInstallCommandExecutor::updateDeployResults(const FinishedRun& run, const QString& stagingDirectory)
{
    CZQVBRELOAdapter brelo(stagingDirectory, stagingDirectory, run.naxoInterface, run.naxoAdapter,
                           run.specialMode, CZQVBRELOAdapter::isBRELODebranded(stagingDirectory));

    // A direct deploy has staged no inventory; whatever is stored belongs to an earlier request.
    CZQVToolsSystemInventoryNS inventory;
    const bool hasInventory = run.naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::DirectDeploy)
                              || StagedContent::readInventory(run.naxoInterface, inventory) == RetCode::Ok;

    const int result = brelo.updateDeployResults(inventory);
    LOG_INFO(QString("Return code from BRELO %1\n").arg(result));

    if (!hasInventory) {
        LOG_ERROR("Failed to read the System Inventory name space after deploy\n");
        run.executor.printInfo("Failed to update deploy results");
    } else if (result == RetCode::Failed && hasReport(stagingDirectory)) {
        LOG_ERROR("Failed to update the System Inventory name space after deploy\n");
        run.executor.printInfo("Failed to update deploy results");
    } else if (result == RetCode::Failed) {
        LOG_ERROR("The update manager wrote no report of its deployment\n");
    } else if (retryRequest(Retry::Write,
                            [&] { return run.naxoInterface.setZQVToolsSystemInventoryNS(inventory); })
               != RetCode::Ok) {
        LOG_ERROR("Failed to update the deployment result in System Inventory namespace\n");
        run.executor.printInfo("Failed to update deploy results");
    }
    flushHealthLog();
    return result;
}

int CInstallCommandExecutor::updateActivationResults(const FinishedRun& run, const QString& stagingDirectory)
{
    const CZQVBRELOAdapter brelo(stagingDirectory, stagingDirectory, run.naxoInterface, run.naxoAdapter,
                                 /*specialMode=*/false, /*debranded=*/false);
    return StagedContent::recordActivation(run.executor, run.naxoInterface, brelo, /*activateAll=*/false);
}

void CInstallCommandExecutor::printStatusToFile(const FinishedRun& run)
{
    const QString folder = CGlobal::g_engineTmpDir.absoluteFilePath(LogFolder);
    const QString path = folder + "/" + DeployResultsFile;
    QDir().mkpath(folder);
    CZQVToolsReport(run.naxoInterface, run.naxoAdapter, path, /*toFile=*/true)
        .printResults(/*zenthraMode=*/false);

    run.executor.printInfo(QFile::exists(path)
                               ? QString("For more details use qarn -status command or review %1").arg(path)
                               : "For more details use qarn -status command");
}

void CInstallCommandExecutor::setLastRebootTime(const FinishedRun& run)
{
    // The service verifies after the reboot only the request that this run deployed.
    AwaitedVerification::record(run.naxoInterface);
    // The run's own boot: a reboot since then, before any Qarn recorded the run, has done what it asks for.
    const QString ranIn = UnrecordedOutcome::bootTimeOfRun();
    const QString bootTime = ranIn.isEmpty() ? BootTime::toText(BootTime::current()) : ranIn;
    LOG_INFO(QString("Last boot uptime detected as %1. Saving it in NAXO\n").arg(bootTime));
    if (bootTime.isEmpty()) {
        run.executor.printError(
            "Failed to record the boot time; a verification cannot tell whether the host has rebooted");
        return;
    }
    // The work tree's copy lets a verification tell the reboot also when Wexo did not take this one.
    const bool kept = BootTime::keep(bootTime);
    if (retryRequest(
            Retry::Write,
            [&] { return run.naxoInterface.setString(ZQVTOOLS_NS, Member::LastBootUptime, bootTime); })
        == RetCode::Ok)
        return;
    if (kept)
        LOG_WARN("Unable to record the boot time in Wexo; the verification takes it from the work tree");
    else
        run.executor.printError(
            "Failed to record the boot time; a verification cannot tell whether the host has rebooted");
}

void CInstallCommandExecutor::registerServiceForVerification(const FinishedRun& run)
{
    const QString verify = run.naxoInterface.getString(ZQVTOOLS_NS, Member::Verify);
    const QString mode = run.naxoInterface.getString(ZQVTOOLS_NS, Member::Mode);
    const QString state = run.naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    LOG_INFO(QString("auto verify is :%1 \n").arg(verify));
    LOG_INFO(QString("status is :%1 \n").arg(state));

    // In the automatic modes the service is there already.
    if (!containsIgnoreCase(mode, ServiceMode::OnDemand) || !equalsIgnoreCase(verify, VerifyState::Auto)
        || !isOneOfIgnoreCase(state, {RequestState::InstalledPendingReboot, RequestState::Activating}))
        return;

    if (run.helpers.registerService->execute() == RetCode::Ok)
        LOG_INFO("Successfully installed the service");
    run.executor.printInfo("Registering QARN service for autoVerification");
}

void CInstallCommandExecutor::waitForOffline(CNAXOInterface& naxoInterface)
{
    const int seconds = naxoInterface.getZQVToolsSettingsNS().integer(Member::WaitTimeInSeconds);
    LOG_INFO(QString("Waiting for %1 seconds for the client to read system inventory results").arg(seconds));
    if (seconds > 0)
        waitFor(std::chrono::seconds(seconds));
}

int CInstallCommandExecutor::updateBRELOTimeOut(CCommandExecutor& executor, bool debranded)
{
    executor.printError("BRELO process is still running after 6 hour; timeout happened");
    return setDeployFailed(executor, debranded);
}

bool CInstallCommandExecutor::hasReport(const QString& stagingDirectory)
{
    return QFile::exists(
        CZQVBRELOAdapter::getPathToInstallDetailsXML(CZQVBRELOAdapter::isBRELODebranded(stagingDirectory)));
}

// The update manager ended by its own exit code, but nothing tells what it installed: the deployment is not
// taken for done, and it is no failure to record results either.
int CInstallCommandExecutor::failWithoutReport(CCommandExecutor& executor, bool debranded)
{
    return failDeployment(
        executor, debranded ? RetCode::BRELODeploymentFailed : RetCode::ZQVBRELODeploymentFailed,
        "The update manager ended without a report of its deployment, so nothing tells what it "
        "installed; Deployment Failed");
}

int CInstallCommandExecutor::setDeployFailed(CCommandExecutor& executor, bool debranded)
{
    return failDeployment(executor,
                          debranded ? RetCode::BRELODeploymentFailed : RetCode::ZQVBRELODeploymentFailed,
                          "Deployment Failed");
}

int CInstallCommandExecutor::failDeployment(CCommandExecutor& executor, int code, const QString& message)
{
    if (const int rc = executor.setStatusAndMessageID(RequestState::InstallFailed, code); rc != RetCode::Ok)
        return rc;
    executor.printError(message);
    return code;
}
