// A deployment up to the run of the update manager. What follows the run is in installresults.cpp.

#include "installcommandexecutor.h"

#include "baselinesteps.h"
#include "global.h"
#include "securityutility.h"
#include "stagedcontent.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "zqvbreloadapter.h"

#include <QFile>
#include <QMap>
#include <QScopeGuard>

#include <utility>

namespace {

const QString VersionUnreadable = "Unable to execute BRELO to verify BRELO version; Deploy Failed";
const QMap<int, QString> VersionCheckFailures = {
    {RetCode::ZQVBRELOVersionMismatch,
     "Version of BRELO in the baseline ISO is lower than 7.4; Deploy Failed"},
    {RetCode::BRELOVersionMismatchInHighSecurityMode,
     "Version of BRELO in the baseline ISO is lower than 8.1.0; in higher security modes, the minimum "
     "required version of BRELO is 8.1.0; Deploy Failed"},
    {RetCode::ZQVBRELOExecutionError, VersionUnreadable},
    {RetCode::BRELOExecutionError, VersionUnreadable},
};

QString requestState(CNAXOInterface& naxoInterface)
{
    return naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
}

} // namespace

CInstallCommandExecutor::CInstallCommandExecutor(bool isAutoMode, bool isSilent,
                                                 CNAXOInterface& naxoInterface, CNAXOAdapter& naxoAdapter,
                                                 CommandExecutorPtr stage, DeployHelpers helpers,
                                                 QSharedPointer<CSecurityUtility> securityUtility,
                                                 bool rebootAllowed, bool specialMode)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_naxoAdapter(naxoAdapter),
      m_stage(std::move(stage)),
      m_helpers(std::move(helpers)),
      m_securityUtility(std::move(securityUtility)),
      m_rebootAllowed(rebootAllowed),
      m_specialMode(specialMode)
{
}

bool CInstallCommandExecutor::isCommandAllowed()
{
    const QString mode = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::OperationMode);
    if (!matchesEnvironment(mode == OperationMode::Offline, m_specialMode))
        return false;

    if (m_specialMode) {
        // The host's own system is not running, so there is nothing to verify on.
        LOG_INFO("Deploy Command, Mode is recognised as Offline");
        if (naxoInterface.setString(ZQVTOOLS_NS, Member::Verify, VerifyState::Done) == RetCode::Ok)
            LOG_INFO("successfully set verify field to noverify\n");
    }

    QStringList allowedStates = RequestState::BeforeDeployment;
    if (m_rebootAllowed)
        allowedStates << RequestState::InstalledPendingReboot;
    if (const QString state = requestState(naxoInterface); !isOneOfIgnoreCase(state, allowedStates)) {
        printInfo(QString("Current deploy status is %1. Deployment not allowed").arg(oneLine(state)));
        return false;
    }

    if (CGlobal::checkForRunningZQVBRELOInstance()) {
        printInfo("An instance of BRELO is already running. Deployment not allowed");
        return false;
    }
    return true;
}

int CInstallCommandExecutor::execute()
{
    if (!takeWorkLock(m_lock, "Deployment not allowed"))
        return RetCode::Refused;
    const auto unlock = qScopeGuard([this] { m_lock.reset(); });
    if (!isCommandAllowed())
        return checkIfBRELOisRunningAndUpdate();

    bool stagingSucceeded = true;
    bool debranded = false;
    const bool onlyRebootIsLeft =
        equalsIgnoreCase(requestState(naxoInterface), RequestState::InstalledPendingReboot);
    const int result =
        onlyRebootIsLeft ? m_helpers.reboot->execute() : stageAndDeploy(stagingSucceeded, debranded);
    collectLogsAndWriteToBlobIfNeeded(debranded, stagingSucceeded);
    return result;
}

int CInstallCommandExecutor::stageAndDeploy(bool& stagingSucceeded, bool& debranded)
{
    const QStringList additionalMessageIds = CNAXOInterface::getAddMsgIDStrList(
        naxoInterface.getHIntentList(ZQVTOOLS_SETTINGS_NS, Member::AdditionalMessageIDs));
    const int staged = doStagingIfNeeded(requestState(naxoInterface), additionalMessageIds, stagingSucceeded);
    if (staged != RetCode::Success && !CZQVBRELOAdapter::isSuccessfulRun(staged)) {
        // Nothing failed when the request was replaced, and the stage has told what became of it.
        if (staged != RetCode::StateChangedInServerSettings)
            printError("Staging failed; could not proceed to deploy");
        return staged;
    }
    // A stage that finds nothing to install has ended the request.
    if (!isOneOfIgnoreCase(requestState(naxoInterface), {RequestState::Staged, RequestState::Scheduled}))
        return staged;

    if (!isAutoMode && naxoInterface.isScheduleRequest()) {
        printInfo("There is a schedule deploy pending. Schedule deploy will be ignored and OnDemand deploy "
                  "will start.");
    }

    // Read only now, because a stage may move the directory.
    const QString stagingDirectory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    if (!naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate))
        return deploy(stagingDirectory, debranded);

    if (const int rc = triggerSelfUpdate(stagingDirectory); rc != RetCode::StagingFailed)
        return rc;
    return failDeployment(*this, RetCode::CompSecurityVerficationFailed,
                          "Signature verification of components failed; Staging Failed");
}

int CInstallCommandExecutor::doStagingIfNeeded(const QString& state, const QStringList& additionalMessageIds,
                                               bool& stagingSucceeded)
{
    const bool isRetry =
        equalsIgnoreCase(state, RequestState::Scheduled)
        && additionalMessageIds.contains(convertRetCodeToMessageID(RetCode::RetryStageAtScheduleTime));
    if (!isRetry && !equalsIgnoreCase(state, RequestState::Pending))
        return RetCode::Success;

    const int result = m_stage->execute();
    LOG_INFO(QString("In CInstallCommandExecutor::execute(); After stage retCode=%1").arg(result));
    stagingSucceeded = result == RetCode::Success || result == RetCode::Ok;
    return result;
}

int CInstallCommandExecutor::deploy(const QString& stagingDirectory, bool& debranded)
{
    // Read before "Installing", so that a refusal of Wexo leaves the request to be deployed as it is, rather
    // than failed for files that are all there.
    CZQVToolsSystemInventoryNS inventory;
    if (!naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::DirectDeploy)
        && StagedContent::readInventory(naxoInterface, inventory) != RetCode::Ok) {
        printError(StagedContent::inventoryUnreadable("-deploy"));
        return RetCode::Failed;
    }
    // A record of an earlier run would settle this deployment, should it be interrupted before its own run
    // of the update manager, with the earlier run's report.
    if (!UnrecordedOutcome::clear()) {
        printError(QString("Unable to remove the record of an earlier stage or deployment from %1; Deploy "
                           "Failed")
                       .arg(CGlobal::g_engineTmpDir.absolutePath()));
        return RetCode::Failed;
    }
    m_stagedState = requestState(naxoInterface);
    if (const int rc = beginWork(RequestState::Installing, RetCode::Success); rc != RetCode::Ok)
        return rc;
    printInfo(QString("Deploying using baseline %1")
                  .arg(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaselineVersion)));

    if (!StagedContent::directoryExists(stagingDirectory)) {
        return failDeployment(*this, RetCode::StagingDirectoryValidationFailed,
                              "Staging directory does not exists; deploy failed");
    }
    // The update manager runs from there as root.
    if (QString refusal; !StagedContent::isOwnFolder(stagingDirectory, refusal)) {
        return failDeployment(*this, RetCode::StagingDirectoryValidationFailed,
                              QString("Staging directory %1 %2; deploy failed")
                                  .arg(oneLine(stagingDirectory), oneLine(refusal)));
    }

    debranded = CZQVBRELOAdapter::isBRELODebranded(stagingDirectory);
    CZQVBRELOAdapter brelo(stagingDirectory, stagingDirectory, naxoInterface, m_naxoAdapter, m_specialMode,
                           debranded);
    if (const int rc = prepareRun(stagingDirectory, brelo, debranded, inventory); rc != RetCode::Ok)
        return rc;
    return runBRELOForDeployment(brelo, debranded);
}

int CInstallCommandExecutor::prepareRun(const QString& stagingDirectory, CZQVBRELOAdapter& brelo,
                                        bool debranded, const CZQVToolsSystemInventoryNS& inventory)
{
    if (!checkBRELOAndComponentsIntegrity(brelo, inventory)) {
        return failDeployment(
            *this, RetCode::InstallFailedDueToMissingFiles,
            "Deployment failed due to missing BRELO files/components in the staging directory");
    }
    if (const int rc = brelo.checkZQVBRELOVersion(); rc != RetCode::Ok)
        return handleBRELOCheckErrors(rc);

    // The outcome is read from this report, so an earlier run's must not be there.
    if (CZQVBRELOAdapter::removeInstallDetailsXML(debranded) != RetCode::Ok) {
        LOG_ERROR(
            QString("Failed to remove %1\n").arg(CZQVBRELOAdapter::getPathToInstallDetailsXML(debranded)));
        return setDeployFailed(*this, debranded);
    }
    deleteBRELOPDB(stagingDirectory, debranded);
    backUpSettings();
    return RetCode::Ok;
}

bool CInstallCommandExecutor::checkBRELOAndComponentsIntegrity(const CZQVBRELOAdapter& brelo,
                                                               const CZQVToolsSystemInventoryNS& inventory)
{
    if (brelo.compareZQVBRELOFiles())
        return false;
    // A direct deploy has taken no inventory to compare with.
    return naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::DirectDeploy)
           || StagedContent::hasAllComponents(naxoInterface, inventory, brelo);
}

int CInstallCommandExecutor::handleBRELOCheckErrors(int versionResult)
{
    // Any other answer is as good as none: the request must not stay "Installing".
    if (!VersionCheckFailures.contains(versionResult))
        return failDeployment(*this, RetCode::ZQVBRELOExecutionError, VersionUnreadable);
    return failDeployment(*this, versionResult, VersionCheckFailures[versionResult]);
}

void CInstallCommandExecutor::deleteBRELOPDB(const QString& stagingDirectory, bool debranded)
{
    if (!removeStaleDatabaseCache(stagingDirectory, debranded))
        LOG_INFO("Unable to remove .db and .shm files\n");
}

// New firmware for the management processor can take Qarn's namespaces away. The deployment goes on even
// without a backup.
void CInstallCommandExecutor::backUpSettings()
{
    const CommandExecutorPtr exporter = m_helpers.application->formExportConfigCommandExecutorObject(
        isAutoMode, /*isBackup=*/true, BackupFile::Installing, /*writeSelfUpdateState=*/true);
    exporter->execute();
}

// Without its report nothing tells what the run did, so no outcome is recorded: a deployment that is run
// again installs what is still missing, as the update manager skips what is in place.
int CInstallCommandExecutor::returnToStaged(const CZQVBRELOAdapter& brelo)
{
    printError(QString("The update manager %1 and reported nothing").arg(brelo.lastRunFailure()));
    if (const int rc = setStatusAndMessageID(m_stagedState, RetCode::Success); rc != RetCode::Ok) {
        printError("Qarn records the outcome of this deployment at its next command, once Wexo answers: run "
                   "qarn -status then");
        return rc;
    }
    UnrecordedOutcome::clear();
    printError(QString("The request is %1 again. Run qarn -deploy again").arg(m_stagedState));
    return RetCode::ZQVBRELOExecutionError;
}

int CInstallCommandExecutor::runBRELOForDeployment(CZQVBRELOAdapter& brelo, bool debranded)
{
    // Without this record a Qarn that dies while the update manager deploys would leave its successor no way
    // to tell a deployment that took place from one that never did, and the request would be deployed again.
    if (!UnrecordedOutcome::leave(UnrecordedOutcome::Kind::DeployRun, naxoInterface)) {
        return failDeployment(*this,
                              debranded ? RetCode::BRELODeploymentFailed : RetCode::ZQVBRELODeploymentFailed,
                              QString("Unable to keep the record of the deployment in %1; Deploy Failed")
                                  .arg(CGlobal::g_engineTmpDir.absolutePath()));
    }

    LOG_INFO("Calling install() in zqvbrelo adapter\n");
    // An update manager that outlives a killed Qarn keeps the lock, and with it the next Qarn away from the
    // request until the update manager has ended and its report is complete.
    m_lock->shareWithChildren(true);
    const int result = brelo.install();
    m_lock->shareWithChildren(false);
    LOG_HEALTH(QString("install() returned retCode=%1\n").arg(result));
    if (!brelo.lastRunFailure().isEmpty()
        && !QFile::exists(CZQVBRELOAdapter::getPathToInstallDetailsXML(debranded)))
        return returnToStaged(brelo);
    return postBRELOExecute(
        {*this, naxoInterface, m_naxoAdapter, m_helpers, m_specialMode, isAutoMode, m_rebootAllowed});
}

int CInstallCommandExecutor::triggerSelfUpdate(const QString& stagingDirectory)
{
    if (equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::SelfUpdateStatus),
                         SelfUpdateStatus::Pending))
        return runSelfUpdate(stagingDirectory);
    LOG_INFO("Self-update is in progress; doing nothing");
    return RetCode::Ok;
}

// Nothing is installed here: the package's own installation ends in the new version's deploy-finish.
int CInstallCommandExecutor::runSelfUpdate(const QString& stagingDirectory)
{
    const QString package = StagedContent::ownPackagePath(naxoInterface, stagingDirectory);
    if (package.isEmpty() || m_securityUtility->verifyComponent(package) != CSecurityUtility::Verified)
        return RetCode::StagingFailed;

    CGlobal::resetQARNRewriteFlag();
    // This mark is all of the hand-over: without it deploy-finish would do nothing.
    if (naxoInterface.setString(ZQVTOOLS_NS, Member::SelfUpdateStatus, SelfUpdateStatus::InProgress)
        != RetCode::Ok) {
        printError("Failed to start the self-update");
        return RetCode::Failed;
    }
    printInfo("Another version of QARN is about to get deployed. QARN will now exit for self-update. Use "
              "status command after sometime to know the deployment status");
    return RetCode::Ok;
}

void CInstallCommandExecutor::collectLogsAndWriteToBlobIfNeeded(bool debranded, bool stagingSucceeded)
{
    if (!m_specialMode) {
        // The logs of a self-update are gathered by deploy-finish.
        if (!naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate))
            StagedContent::saveLogsIfAsked(naxoInterface, BreloOperation::Deploy, debranded,
                                           /*useStagedScript=*/stagingSucceeded);
        return;
    }

    // A failed stage has stored its own logs.
    if (!stagingSucceeded)
        return;
    const QString stagingDirectory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    if (naxoInterface.gatherOfflineLogs(stagingDirectory, BreloOperation::Deploy) == RetCode::Ok)
        LOG_INFO("Successful written logs to Wexo BLOB");
    else
        LOG_ERROR("Error when writing logs to Wexo BLOB");
}
