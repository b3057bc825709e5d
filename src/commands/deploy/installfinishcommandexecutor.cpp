#include "installfinishcommandexecutor.h"
#include "retrypolicy.h"

#include "global.h"
#include "installcommandexecutor.h"
#include "stagedcontent.h"
#include "stagingfolder.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "updatemanagerprocess.h"
#include "waits.h"
#include "zqvbreloadapter.h"

#include <QElapsedTimer>
#include <QFile>

#include <utility>

namespace {

// What an installation of Qarn leaves beside the recovery file.
const QString BackupConfigFile = "/usr/local/qarn/qarn_cfg_bkp.dat";
const QString UserConfigFile = "/usr/local/qarn/qarn_cfg.dat";

/// An older Qarn made this directory immutable while the update manager ran.
const QString OldStagingDirectory = "/opt/zqv/zqvqarn/stagingdirectory";

constexpr auto WaitLimit = 6h;
constexpr auto SpecialModeWaitLimit = 1h;
constexpr auto PollInterval = 10s;

/// The return code of an installation of Qarn's own package that succeeded.
constexpr int OwnPackageInstalled = 1;

// The DeploymentResult of Qarn's own component, which unlike the update manager's is a number.
constexpr int OwnResultSuccess = 0;
constexpr int OwnResultFailure = 1;

void markInstalled(CHIntent& component)
{
    const QString previous = component.text(Member::InstalledVersion);
    component.amm(Member::PreviousInstalledVersion, previous.isEmpty() ? VERSION_NOT_INSTALLED : previous);
    component.amm(Member::InstalledVersion, component.text(Member::VersionInBaseline));
    component.amm(Member::DeploymentResult, OwnResultSuccess);
}

void markFailed(CHIntent& component)
{
    component.amm(Member::InstalledVersion, "");
    component.amm(Member::DeploymentResult, OwnResultFailure);
}

} // namespace

CInstallFinishCommandExecutor::CInstallFinishCommandExecutor(
    bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface, CNAXOAdapter& naxoAdapter,
    DeployHelpers helpers, CommandExecutorPtr registerProvider, CommandExecutorPtr deploy, QString returnCode,
    bool initialise, bool rebootAllowed, bool specialMode)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_naxoAdapter(naxoAdapter),
      m_helpers(std::move(helpers)),
      m_registerProvider(std::move(registerProvider)),
      m_deploy(std::move(deploy)),
      m_returnCode(std::move(returnCode)),
      m_initialise(initialise),
      m_rebootAllowed(rebootAllowed),
      m_specialMode(specialMode)
{
}

bool CInstallFinishCommandExecutor::isCommandAllowed()
{
    return true;
}

int CInstallFinishCommandExecutor::execute()
{
    std::optional<CWorkLock> lock;
    if (!takeWorkLock(lock, "Deploy finish is not allowed"))
        return RetCode::Refused;
    if (!isCommandAllowed() || (m_initialise && !initialiseOrGoOn()))
        return RetCode::Failed;

    const UpdateMode mode = naxoInterface.checkUpdateMode();
    LOG_INFO(QString("update mode is detected as : %1").arg(mode));
    if (mode == UpdateMode::QueuedInProgress)
        return m_helpers.application->deployFinishForVostrel(/*queuedMode=*/true, m_specialMode,
                                                             m_returnCode);

    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (equalsIgnoreCase(state, RequestState::Installing)) {
        readAllNamespaces();
        return waitForBRELOAndFinalize();
    }
    if (!isOneOfIgnoreCase(state, {RequestState::Staged, RequestState::Scheduled}))
        return RetCode::Ok;

    if (!equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::SelfUpdateStatus),
                          SelfUpdateStatus::InProgress)) {
        printInfo("There is no installation of Qarn or deployment to finish");
        return RetCode::Failed;
    }
    readAllNamespaces();
    finalizeSelfUpdate();
    continueAfterSelfUpdate();
    return RetCode::Failed;
}

void CInstallFinishCommandExecutor::readAllNamespaces()
{
    naxoInterface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/true, /*taskQueue=*/true,
                               /*setOperationRequestor=*/true);
}

// ---- The initialisation after an installation

/// The command is also the way to finish a deployment whose Qarn was killed, when there is no installation.
bool CInstallFinishCommandExecutor::initialiseOrGoOn()
{
    if (performInstallInitialization())
        return true;
    if (QFile::exists(RECOVERY_FILE)) {
        printError("The initialisation after the installation of Qarn failed; the log tells why. Run "
                   "qarn -deployfinish again");
        return false;
    }
    // Without the request nothing tells whether a deployment waits for its outcome.
    if (retryRequest(Retry::Write,
                     [&] { return naxoInterface.areSettingsReadable() ? RetCode::Ok : RetCode::Failed; })
        != RetCode::Ok) {
        printError(
            "Unable to read the Qarn settings from Wexo, so Qarn cannot tell whether a deployment is to "
            "be finished. Run qarn -deployfinish again once Wexo answers");
        return false;
    }
    if (UnrecordedOutcome::read(naxoInterface) == UnrecordedOutcome::Kind::DeployRun)
        return true;
    printInfo("There is no installation of Qarn or deployment to finish");
    return false;
}

bool CInstallFinishCommandExecutor::performInstallInitialization()
{
    LOG_INFO("Performing the initialization related to installation");
    const bool registered = m_registerProvider->execute() == RetCode::Ok;
    // The user's file comes last, so that it overrides the settings of the earlier version.
    const bool backupImported = importAndDelete(BackupConfigFile, "Importing backup config",
                                                "Backup config file successfully deleted after import");
    const bool userImported = importAndDelete(UserConfigFile, "Importing user config",
                                              "User config file successfully deleted after import");
    if (!registered || !backupImported || !userImported || !QFile::exists(RECOVERY_FILE))
        return false;

    LOG_INFO("Recovery file exists, removing it");
    if (!CGlobal::deleteFile(RECOVERY_FILE))
        return false;
    LOG_INFO("Recovery file successfully deleted after initialisation");
    return true;
}

bool CInstallFinishCommandExecutor::importAndDelete(const QString& path, const QString& importMessage,
                                                    const QString& deletedMessage)
{
    if (QFile::exists(path)) {
        LOG_INFO(importMessage);
        if (m_helpers.application->importSettingsFromBackup(isAutoMode, m_specialMode, path,
                                                            /*importEverything=*/false)
            != RetCode::Ok)
            return false;
    }
    if (CGlobal::deleteFile(path))
        LOG_INFO(deletedMessage);
    return true;
}

// ---- An update manager that outlived its Qarn

int CInstallFinishCommandExecutor::waitForBRELOAndFinalize()
{
    const bool wasSelfUpdate = naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate);
    const bool debranded =
        CZQVBRELOAdapter::isBRELODebranded(naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory));

    const int result =
        finishDeployment(naxoInterface.getInteger(ZQVTOOLS_NS, Member::ZQVBRELOPID), debranded);

    naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, false);
    naxoInterface.setInteger(ZQVTOOLS_NS, Member::ZQVBRELOPID, 0);
    if (wasSelfUpdate)
        StagedContent::saveLogsIfAsked(naxoInterface, BreloOperation::Deploy, debranded);
    return result;
}

int CInstallFinishCommandExecutor::finishDeployment(int pid, bool debranded)
{
    // An update manager that a deploy started keeps the work lock, which this process now holds; so that run
    // has ended, and its report is complete. The record is this request's, and its deployment removed any
    // earlier report before it left the record, so a report there is this run's; none reads as a failure.
    const bool runHasEnded = UnrecordedOutcome::read(naxoInterface) == UnrecordedOutcome::Kind::DeployRun;
    if (pid <= 0 && !runHasEnded) {
        printError("Invalid BRELO pid found");
        return RetCode::Failed;
    }
    if (pid > 0
        && !waitForProcess(pid, naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory),
                           m_specialMode ? SpecialModeWaitLimit : WaitLimit))
        return CInstallCommandExecutor::updateBRELOTimeOut(*this, debranded);

    LOG_INFO("BRELO process finished");
    removeStagingDirectoryLock();
    return CInstallCommandExecutor::postBRELOExecute(
        {*this, naxoInterface, m_naxoAdapter, m_helpers, m_specialMode, isAutoMode, m_rebootAllowed});
}

bool CInstallFinishCommandExecutor::waitForProcess(int pid, const QString& stagingDirectory,
                                                   std::chrono::milliseconds limit)
{
    const auto showProgress = [this](const QString& text) {
        printUserMessage(text, /*simplify=*/true, /*newline=*/false, MsgInfo, HealthLogCode::None);
    };
    QElapsedTimer clock;
    clock.start();

    // The id is only recorded: once that process has ended, the host may give it to anybody's process.
    const auto managerRuns = [pid, &stagingDirectory] {
        return UpdateManagerProcess::runs(pid, stagingDirectory);
    };
    LOG_INFO(QString("Check for BRELO PID %1").arg(pid));
    if (managerRuns())
        showProgress("Deployment in progress...");
    else
        LOG_INFO(QString("Process %1 is not the update manager, or has ended").arg(pid));
    while (managerRuns() && clock.elapsed() < limit.count()) {
        LOG_INFO("Waiting for BRELO to exit");
        waitFor(PollInterval);
        showProgress(".");
    }
    return clock.elapsed() < limit.count();
}

void CInstallFinishCommandExecutor::removeStagingDirectoryLock()
{
    if (!QDir(OldStagingDirectory).exists()) {
        LOG_INFO("Old staging directory is not present");
        return;
    }
    const QString line = QString("%1 %2").arg("chattr -R -i ", shellQuote(OldStagingDirectory));
    LOG_INFO(QString("Removing the lock created on zqvqarn staging directory using %1").arg(line));
    if (CGlobal::executeSystemCommand(line, /*logResult=*/true) == 0)
        LOG_INFO("zqvqarn staging directory lock successfully removed");
    else
        LOG_INFO("Could not remove zqvqarn staging directory lock");
}

// ---- A self-update

void CInstallFinishCommandExecutor::finalizeSelfUpdate()
{
    if (naxoInterface.checkUpdateMode() == UpdateMode::QueuedInProgress) {
        // The queued update needs the flag to tell whose item is in progress.
        LOG_INFO("QARN is in vostrel mode, not setting self-update flag to false");
    } else {
        recordSelfUpdateResult();
        naxoInterface.setString(ZQVTOOLS_NS, Member::SelfUpdateStatus, SelfUpdateStatus::Completed);
        naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, false);
    }

    // Or the update manager would install it again, with the rest of the baseline. The name and the folder
    // come from Wexo, so the file goes only from a folder that Qarn has made its own.
    const QString stagingDirectory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    const QString package = StagedContent::ownPackagePath(naxoInterface, stagingDirectory);
    if (package.isEmpty())
        return;
    if (const CStagingFolder folder(stagingDirectory, CStagingFolder::Adoption::OwnOnly); !folder.isOwn())
        LOG_WARN(QString("Staging directory %1 %2; %3 is left in place")
                     .arg(oneLine(stagingDirectory), oneLine(folder.refusal()), oneLine(package)));
    else
        CGlobal::deleteFile(package);
}

void CInstallFinishCommandExecutor::recordSelfUpdateResult()
{
    CZQVToolsSystemInventoryNS inventory;
    if (naxoInterface.getZQVToolsSystemInventoryNS(inventory) != RetCode::Ok) {
        printError("Failed to read the System Inventory name space; the outcome of the self-update of Qarn "
                   "is not recorded in it");
        return;
    }

    const bool success = m_returnCode.toInt() == OwnPackageInstalled;
    updateQARNStatus(inventory, success);
    if (!success)
        printError(QString("QARN installation failed: its installer returned %1").arg(m_returnCode));

    if (naxoInterface.setZQVToolsSystemInventoryNS(inventory) != RetCode::Ok) {
        printInfo("Failed to update deploy results");
        LOG_ERROR("Failed to update the QARN deployment result in System Inventory namespace");
    }
}

void CInstallFinishCommandExecutor::updateQARNStatus(CZQVToolsSystemInventoryNS& inventory, bool success)
{
    LOG_INFO("In CInstallFinishCommandExecutor::updateQARNStatus()");
    const HIntentList components = inventory.children(Member::ComponentInventory);
    if (components.isEmpty()) {
        LOG_ERROR("Component inventory is empty");
        return;
    }

    const QString ownName = naxoInterface.getString(ZQVTOOLS_NS, Member::QARNCompName);
    for (const HSharedPtr& component : components) {
        if (ownName.isEmpty() || !component->text(Member::ComponentFileName).contains(ownName))
            continue;
        if (success)
            markInstalled(*component);
        else
            markFailed(*component);
    }
}

void CInstallFinishCommandExecutor::continueAfterSelfUpdate()
{
    if (equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Mode), ServiceMode::OnDemand)) {
        m_deploy->execute();
        return;
    }
    LOG_INFO("Mode is not ondemand; so exiting");
    printInfo("The self-update of Qarn is finished. The rest of the baseline is deployed on demand only: "
              "run qarn -deploy");
}
