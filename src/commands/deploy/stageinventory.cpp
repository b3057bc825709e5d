// The inventory, and the state in which it leaves the request.

#include "stagecommandexecutor.h"

#include "baselinesteps.h"
#include "global.h"
#include "retrypolicy.h"
#include "stageprivate.h"
#include "textutil.h"
#include "unrecordedoutcome.h"

using namespace StagePrivate;

namespace {

/// With no more than this left, the update manager is not worth starting.
constexpr int ShortestInventoryMs = std::chrono::milliseconds(std::chrono::minutes(5)).count();

} // namespace

int CStageCommandExecutor::takeInventory(Run& run)
{
    printInfo("Analyzing applicable components...");
    recordBaselineVersion(run);
    if (!removeStaleDatabaseCache(run.stagingDirectory, run.debranded))
        LOG_INFO("Unable to remove .pdb-wal and .pdb-shm files\n");

    const qint64 remainingMs = TimeAllowedMs - CGlobal::g_timer.elapsed();
    LOG_INFO(QString("Remaining time = %1").arg(remainingMs));
    run.inventoryReached = true;

    int outcome = RetCode::ManagerSuccess;
    if (remainingMs <= ShortestInventoryMs) {
        outcome = RetCode::StagingTimeOutOccurred;
    } else if (!run.directDeploy) {
        outcome = run.manager->stage(run.components, run.isSelfUpdate, run.ownPackage,
                                     static_cast<int>(remainingMs));
        m_hasFailedDependencies = run.manager->getFailedDependencyCompFlag();
    } else if (const int rc = checkRequestedSelfUpdate(run); rc != RetCode::Ok) {
        return rc;
    }

    LOG_HEALTH(QString("stage() returned retCode=%1").arg(outcome));
    if (!CZQVBRELOAdapter::isSuccessfulRun(outcome))
        return failInventory(run, /*timedOut=*/outcome == RetCode::StagingTimeOutOccurred || isTimeUp());
    return arePlainFileNames(fileNamesOf(run.components)) ? RetCode::Ok : failComponentCopy();
}

void CStageCommandExecutor::recordBaselineVersion(const Run& run)
{
    QString version;
    if (run.manager->readDORLOVersion(version) != RetCode::Ok)
        version = "Unknown";
    naxoInterface.setString(ZQVTOOLS_SETTINGS_NS, Member::UriBaselineVersion, version);
}

int CStageCommandExecutor::failInventory(const Run& run, bool timedOut)
{
    // An update manager that crashed says nothing about the baseline or this server.
    if (const QString failure = run.manager->lastRunFailure(); !timedOut && !failure.isEmpty()) {
        return fail(QString("The update manager %1 during the inventory; Staging Failed").arg(failure),
                    run.debranded ? RetCode::BRELOExecutionError : RetCode::ZQVBRELOExecutionError);
    }
    if (!timedOut) {
        return fail("BRELO Inventory could not be completed successfully; Staging Failed",
                    run.debranded ? RetCode::BRELOInventoryFailed : RetCode::ZQVBRELOInventoryFailed);
    }
    logTimeOut();
    return fail(
        "BRELO Inventory could not be completed successfully because of time out occured; Staging Failed",
        RetCode::StagingTimeOutOccurred);
}

int CStageCommandExecutor::completeStaging(Run& run)
{
    // Before anything else: whoever saw "Staged" or "Activated", if only for a moment, would act on it.
    if (run.manager->hasSignatureFailures()) {
        LOG_ERROR("Inventory Results reported signature verification failures, Staging will fail");
        return failComponentVerification();
    }

    if (run.components.isEmpty()) {
        LOG_INFO("Components are not applicable/up to date; moving the deploy status to activated\n");
        printInfo("No applicable components found");
        publishInventory(run);
        return RetCode::Ok;
    }
    if (const int rc = placeApplicableComponents(run); rc != RetCode::Ok)
        return rc;
    // The deployment takes from the inventory what it is to find in the staging directory.
    if (!publishInventory(run)) {
        return fail("The inventory could not be stored in Wexo; Staging Failed",
                    run.debranded ? RetCode::BRELOInventoryFailed : RetCode::ZQVBRELOInventoryFailed);
    }
    recordSelfUpdate(run);
    run.isStaged = true;
    return RetCode::Ok;
}

int CStageCommandExecutor::recordOutcome(const Run& run)
{
    if (!run.isStaged)
        return finishAsUpToDate();

    const QString message = QString("Staged %1 components to [%2]")
                                .arg(QString::number(run.components.size()), run.stagingDirectory);
    LOG_HEALTH(message);
    // Should Wexo refuse the state, the next Qarn records it, and the baseline need not be staged again.
    const bool kept = UnrecordedOutcome::leave(UnrecordedOutcome::Kind::Staged, naxoInterface);
    const int result = updateRequestStatus(RequestState::Staged, message, RetCode::Success,
                                           /*activatedWithoutDeploy=*/false);
    const bool isStillStaging = equalsIgnoreCase(
        naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus), RequestState::Staging);
    if (!isStillStaging)
        UnrecordedOutcome::clear();
    else if (kept)
        printError(
            "Qarn records the staged baseline at its next command, once Wexo answers: run qarn -status "
            "then");
    return result;
}

bool CStageCommandExecutor::publishInventory(const Run& run)
{
    CZQVToolsSystemInventoryNS inventory;
    if (run.manager->getInventoryResults(inventory) != RetCode::Ok) {
        LOG_INFO("Reading inventory results from BRELO failed");
        return true;
    }
    LOG_INFO("Updating inventory results to systeminventory");
    if (retryRequest(Retry::Write, [&] { return naxoInterface.setZQVToolsSystemInventoryNS(inventory); })
        == RetCode::Ok)
        return true;
    LOG_ERROR("Updating inventory results to systeminventory failed");
    return false;
}
