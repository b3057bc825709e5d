// The course of a stage: admitting the request, mounting its image, and what ends every run.

#include "stagecommandexecutor.h"

#include "baselinesteps.h"
#include "global.h"
#include "insertedimage.h"
#include "namedtree.h"
#include "rebootoptions.h"
#include "retrypolicy.h"
#include "servicepacklayout.h"
#include "stagedcontent.h"
#include "stageprivate.h"
#include "stagingfolder.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "valuerules.h"
#include "waits.h"

#include <QScopeGuard>

namespace {

/// A drive that answers 405 or 409 to every insert is not busy: it is not set to take one.
QString refusedInsertAdvice(const QString& refusal)
{
    return QString(
               "Wexo's virtual drive turns the insert of the image down (%1), however often it is "
               "asked. Check in Wexo that its virtual media is enabled and free to take an image, then set "
               "the baseline again and run qarn -stage")
        .arg(refusal);
}

void removeTracesOfUpdateManager(bool isAutoMode)
{
    const QString debugLogs = CGlobal::g_tmpDir.canonicalPath() + '/' + BRELO;
    LOG_HEALTH(QString("BRELO debugLogDir is %1").arg(debugLogs));
    if (QDir(debugLogs).exists()) {
        LOG_INFO("Removing BRELO debugLogDir before the update");
        if (CGlobal::removeFolder(debugLogs))
            LOG_INFO("Successfully removed BRELO debug log dir folder");
        else
            LOG_WARN("Failed to remove BRELO debug log dir folder");
    }
    if (!CGlobal::removeZqvbreloDir(isAutoMode))
        LOG_INFO("Failed to remove ZQVBRELO directory.");
}

bool eject(CISOMounter& mounter)
{
    LOG_INFO("Dismounting ISO\n");
    if (mounter.disMount(MediaKind::Dvd) == RetCode::Ok) {
        InsertedImage::clear();
        return true;
    }
    // The record stays, so that the next Qarn ejects the image once Wexo answers.
    LOG_INFO("Dismounting ISO failed\n");
    return false;
}

// Its record stays in the work tree.
QString leftInsertedWarning()
{
    return CISOMounter::leftInsertedWarning(MediaKind::Dvd) + "; Qarn tries again at its next command";
}

} // namespace

CStageCommandExecutor::CStageCommandExecutor(bool isAutoMode, bool isSilent, CNAXOAdapter& naxoAdapter,
                                             CNAXOInterface& naxoInterface, CommandExecutorPtr clearStaging,
                                             QSharedPointer<CSecurityUtility> securityUtility,
                                             bool offlineEnvironment, bool queuedUpdateMode)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_naxoAdapter(naxoAdapter),
      m_offlineEnvironment(offlineEnvironment),
      m_queuedUpdateMode(queuedUpdateMode),
      m_clearStaging(std::move(clearStaging)),
      m_securityUtility(std::move(securityUtility))
{
}

int CStageCommandExecutor::execute()
{
    const auto flush = qScopeGuard([] { flushHealthLog(); });
    std::optional<CWorkLock> lock;
    if (!takeWorkLock(lock, "Staging not allowed"))
        return RetCode::Refused;
    if (m_queuedUpdateMode)
        return declineForQueuedUpdates();
    if (!isCommandAllowed())
        return checkIfBRELOisRunningAndUpdate();

    Run run(m_naxoAdapter);
    int result = stageBaseline(run);
    // Only a baseline that is wholly staged, and whose image is ejected, may be called so.
    if (result == RetCode::Ok)
        result = recordOutcome(run);
    saveLogsIfWanted(run);
    return result;
}

int CStageCommandExecutor::stageBaseline(Run& run)
{
    if (const int rc = prepareRequest(); rc != RetCode::Ok)
        return rc;
    if (const int rc = beginStaging(); rc != RetCode::Ok)
        return rc;
    if (const int rc = mountBaseline(run); rc != RetCode::Ok)
        return rc;
    // The stage's outcome stands either way; an image left inserted only needs the user's hand.
    const auto ejectImage = qScopeGuard([this, &run] {
        if (!m_offlineEnvironment && !eject(run.mounter))
            printWarning(leftInsertedWarning());
    });

    const int result = stageFromImage(run);
    discardWhatIsUnverified(run);
    if (m_offlineEnvironment && result != RetCode::Success && result != RetCode::Ok)
        storeOfflineLogs(run);
    return result;
}

int CStageCommandExecutor::stageFromImage(Run& run)
{
    inspectImage(run);
    if (const int rc = provideUpdateManager(run); rc != RetCode::Ok)
        return rc;
    if (const int rc = downloadBeforeInventory(run); rc != RetCode::Ok)
        return rc;
    if (const int rc = takeInventory(run); rc != RetCode::Ok)
        return rc;
    return completeStaging(run);
}

int CStageCommandExecutor::declineForQueuedUpdates()
{
    if (m_clearStaging->execute() != RetCode::Ok)
        printInfo("Failed to clear staging directory");
    printInfo("Wexo queued updates mode is enabled, staging operation is not required");
    return RetCode::Failed;
}

bool CStageCommandExecutor::isCommandAllowed()
{
    const QString mode = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::OperationMode);
    if (!matchesEnvironment(equalsIgnoreCase(mode, OperationMode::Offline), m_offlineEnvironment))
        return false;
    if (m_offlineEnvironment)
        LOG_INFO("Stage Command, Mode is recognised as Offline");

    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (!isOneOfIgnoreCase(state, RequestState::BeforeDeployment)) {
        printInfo(QString("Current deploy status is %1. Staging not allowed").arg(oneLine(state)));
        return false;
    }
    if (CGlobal::checkForRunningZQVBRELOInstance()) {
        printInfo("An instance of BRELO is already running. Staging not allowed");
        return false;
    }
    return true;
}

int CStageCommandExecutor::prepareRequest()
{
    if (!isAutoMode && naxoInterface.isScheduleRequest()) {
        printInfo("There is a schedule deploy pending. Schedule deploy will be ignored and OnDemand stage "
                  "will start");
    }
    LOG_INFO("Clearing existing system inventory and deploy results in QARN namespace\n");
    naxoInterface.clearZQVToolsSystemInventoryNS();
    resetRebootOptions(naxoInterface);

    const QString requestor = naxoInterface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    if (equalsIgnoreCase(requestor, OperationRequestorKind::Tandor)
        && naxoInterface.validateTDNameSpace() != RetCode::Ok) {
        return fail("QARN could not understand request received from ZQV Tandor. Staging failed",
                    RetCode::UnknownDataInZQVServerSettings);
    }
    if (m_clearStaging->execute() != RetCode::Ok)
        return fail("Could not clear the staging directory. Staging failed", RetCode::ClearStagingFailed);

    removeTracesOfUpdateManager(isAutoMode);
    return RetCode::Ok;
}

int CStageCommandExecutor::beginStaging()
{
    CGlobal::g_timer.start();
    // The request is past any outcome that an earlier stage or deployment recorded, and such a record would
    // settle this stage, should it be interrupted, as staged.
    if (!UnrecordedOutcome::clear()) {
        printError(QString("Unable to remove the record of an earlier stage or deployment from %1; Staging "
                           "Failed")
                       .arg(CGlobal::g_engineTmpDir.absolutePath()));
        return RetCode::Failed;
    }
    const int result = beginWork(RequestState::Staging, RetCode::Success, {RetCode::Success});
    if (result == RetCode::Ok)
        printInfo("Staging in progress...");
    else if (result == RetCode::StateChangedInServerSettings)
        printInfo(
            "Operation request was changed unexpectedly while processing previous request. stage failed");
    else
        LOG_ERROR("Failed to update OS Settings name space");
    return result;
}

int CStageCommandExecutor::mountBaseline(Run& run)
{
    const QString uri = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline);
    QString maskedUri = uri;
    CGlobal::maskUsernameAndPassword(maskedUri);
    if (!ValueRules::isImageUri(uri))
        return fail("Invalid baselineuri provided. Staging failed", RetCode::InvalidBaselineUri);

    if (m_offlineEnvironment) {
        LOG_INFO("Staging operation being performed in Offline Mode. Mounting of ISO will be skipped");
        run.mountPath = OFFLINE_IMAGE_PATH;
        NamedTree::keepLinksOutBelow(run.mountPath);
        LOG_HEALTH("ISO already mounted in Offline Mode.");
        return RetCode::Ok;
    }

    // Before the insert, so that whatever stops this Qarn, the next one knows which image is its own.
    InsertedImage::leave(MediaKind::Dvd, uri);
    if (const int rc = mountWithRetries(run, uri, maskedUri); rc != RetCode::Ok) {
        if (run.mounter.isImageLeftInserted())
            printWarning(leftInsertedWarning());
        else
            InsertedImage::clear();
        return fail("ISO Mounting failed; Staging Failed", rc == RetCode::MediaInUse
                                                               ? RetCode::VirtualMediaBusy
                                                               : RetCode::VirtualMediaMountingFailed);
    }
    LOG_HEALTH(QString("Mounting ISO successful; mounted at %1\n").arg(run.mountPath));
    return RetCode::Ok;
}

/// The mounter's result of the last attempt. Whether to try again is the request layer's policy, as for
/// every repetition: none once Wexo is away or its answer was asked again already.
int CStageCommandExecutor::mountWithRetries(Run& run, const QString& uri, const QString& maskedUri)
{
    const int retries = std::max(0, naxoInterface.getInteger(ZQVTOOLS_SETTINGS_NS, Member::StageRetryCount));
    const int delay = std::max(0, naxoInterface.getInteger(ZQVTOOLS_SETTINGS_NS, Member::StageRetryDelay));
    const RetryPolicy policy{"Mounting the baseline image", retries + 1, std::chrono::seconds(delay)};

    int attempt = 0;
    int result = RetCode::Failed;
    const auto mount = [&] {
        ++attempt;
        printInfo(QString("Mounting Baseline URI %1...").arg(oneLine(maskedUri)));
        LOG_HEALTH(QString("Baseline URI [%1] mount attempt %2 retry count %3\n")
                       .arg(oneLine(CGlobal::extractDORLOPathFromURI(maskedUri)), QString::number(attempt),
                            QString::number(retries - (attempt - 1))));
        result = run.mounter.mountISO(uri, run.mountPath, MediaKind::Dvd);
        if (result == RetCode::MediaInUse)
            printInfo("Wexo Virtual Media is busy");
        else if (result == RetCode::MediaRefused)
            printInfo(refusedInsertAdvice(run.mounter.insertRefusal()));
        else if (const QString refusal = run.mounter.insertRefusal(); !refusal.isEmpty())
            printInfo(QString("Wexo refused to insert the image: %1").arg(refusal));
        return result;
    };
    const auto announceRetry = [&] {
        if (!CISOMounter::mayMountGoOtherwise(result))
            return false;
        printInfo(
            QString("Mount attempt failed sleeping for %1 seconds before retry %2 out of total %3 retries.")
                .arg(delay)
                .arg(attempt)
                .arg(retries));
        return true;
    };
    retryRequest(policy, mount, announceRetry);
    return result;
}

void CStageCommandExecutor::inspectImage(Run& run)
{
    run.packageDirectory = ServicePack::packagesFolder(run.mountPath);
    run.stagingDirectory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    run.debranded = CZQVBRELOAdapter::isBRELODebranded(run.packageDirectory);

    run.sourcePath = run.packageDirectory;
    if (!run.debranded && !m_offlineEnvironment) {
        // This edition may run a package to ask it, so each that it might ask must be verified first.
        // Without the baseline database that is all of them.
        readDiscoveryList(run);
        if (!run.discovery)
            run.sourcePath = run.stagingDirectory;
    }

    run.manager.emplace(run.stagingDirectory, run.sourcePath, naxoInterface, m_naxoAdapter,
                        m_offlineEnvironment, run.debranded);
    LOG_INFO(QString("zqvbreloPath=%1").arg(run.packageDirectory));
}

/// A failed stage does not always bar a deployment, which would run these files as root: a waiting schedule
/// turns the failure into "Scheduled", and the failure may not have been published at all.
void CStageCommandExecutor::discardWhatIsUnverified(const Run& run)
{
    if (!run.holdsUnverifiedFiles)
        return;
    CStagingFolder folder(run.stagingDirectory, CStagingFolder::Adoption::OwnOnly);
    if (QString left; !folder.empty(left))
        LOG_ERROR(QString("Unable to remove the unverified files from %1: %2")
                      .arg(oneLine(run.stagingDirectory), oneLine(left)));
}

void CStageCommandExecutor::storeOfflineLogs(const Run& run)
{
    if (naxoInterface.gatherOfflineLogs(run.stagingDirectory, BreloOperation::Stage) == RetCode::Ok)
        printInfo("Successful collection of gatherlogs during offline mode");
    else
        printError("Collection of gatherlogs during offline mode failed");
}

void CStageCommandExecutor::saveLogsIfWanted(const Run& run)
{
    StagedContent::saveLogsIfAsked(naxoInterface, BreloOperation::Stage,
                                   /*withDebugLogDir=*/run.debranded || !run.inventoryReached,
                                   /*useStagedScript=*/run.inventoryReached);
}
