#include "recovercommandexecutor.h"

#include "global.h"
#include "insertedimage.h"
#include "isomounter.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "zqvbreloadapter.h"

#include <QFile>

#include <utility>

namespace {

constexpr int NothingSettled = RetCode::RefusedInUpdateMode;

const QString InterruptedBeforeTheRun =
    "The last deployment was interrupted before the update manager ran; the request is now InstallFailed";
const QString RunOfTheEarlierRequest =
    "The update manager of the last deployment ran for the baseline that was requested before, and its "
    "packages "
    "wait for a reboot to take effect; nothing was deployed for the baseline that is requested now, and the "
    "request is now InstallFailed";
const QString EarlierRunBesideANewRequest =
    "The update manager of the last deployment ran for the baseline that was requested before, and its "
    "packages wait for a reboot to take effect; nothing was deployed for the baseline that is requested now, "
    "which is staged anew";

struct Outcome
{
    QString state;
    QList<int> additionalCodes;
};

Outcome outcomeOfInterruptedStage(CNAXOInterface& naxoInterface)
{
    const QString status = naxoInterface.getScheduleStatus();
    if (!naxoInterface.isScheduleRequest() || equalsIgnoreCase(status, ScheduleStatus::InProgress))
        return {RequestState::StageFailed, {}};
    if (equalsIgnoreCase(status, ScheduleStatus::Waiting)
        && equalsIgnoreCase(naxoInterface.getScheduleOption(),
                            ScheduleOption::StageImmediatelyAndRetryAtDeployTime))
        return {RequestState::Scheduled, {RetCode::RetryStageAtScheduleTime}};
    return {RequestState::ScheduleFailed, {RetCode::ScheduleMissed}};
}

} // namespace

CRecoverCommandExecutor::CRecoverCommandExecutor(bool isAutoMode, bool isSilent, CNAXOAdapter& naxoAdapter,
                                                 CNAXOInterface& naxoInterface,
                                                 CommandExecutorPtr deployFinish)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_naxoAdapter(naxoAdapter),
      m_deployFinish(std::move(deployFinish))
{
}

bool CRecoverCommandExecutor::isCommandAllowed()
{
    return true;
}

int CRecoverCommandExecutor::execute()
{
    // Whoever holds the lock is at work on the request, or is an update manager that a killed Qarn started.
    const CWorkLock lock;
    if (!isCommandAllowed() || !lock.isHeld())
        return NothingSettled;
    // Another Qarn may have ended its work since this one read the request, and let the lock go.
    naxoInterface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/false, /*taskQueue=*/false,
                               /*setOperationRequestor=*/false);
    ejectLeftImage();

    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    const UnrecordedOutcome::Kind recorded = UnrecordedOutcome::read(naxoInterface);
    if (equalsIgnoreCase(state, RequestState::Staging))
        return recorded == UnrecordedOutcome::Kind::Staged ? recordStaged() : recoverStaging();
    if (equalsIgnoreCase(state, RequestState::Installing)) {
        if (recorded == UnrecordedOutcome::Kind::DeployRun)
            return finishDeployRun();
        if (recorded == UnrecordedOutcome::Kind::EarlierRequestsDeployRun)
            return failInstallation(RunOfTheEarlierRequest);
        return naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate)
                   ? recoverSelfUpdate()
                   : failInstallation(InterruptedBeforeTheRun);
    }

    // The request whose baseline alone changed starts from its stage, and was put back to Pending for it.
    if (recorded == UnrecordedOutcome::Kind::EarlierRequestsDeployRun)
        printWarning(EarlierRunBesideANewRequest);
    if (equalsIgnoreCase(state, RequestState::Activating) && recorded == UnrecordedOutcome::Kind::DeployRun)
        return awaitVerification();

    // Wexo holds a later state than the record knows of.
    if (recorded != UnrecordedOutcome::Kind::None && !state.isEmpty())
        UnrecordedOutcome::clear();
    return NothingSettled;
}

// Only while the drive holds the very image that the stage inserted: anything else there is not Qarn's.
void CRecoverCommandExecutor::ejectLeftImage()
{
    const QString mediaKind = InsertedImage::recordedMediaKind();
    switch (InsertedImage::ejectIfStillInserted(m_naxoAdapter)) {
    case InsertedImage::Outcome::Ejected:
        printInfo(QString("Ejected the image that the last stage had left in Wexo Virtual Media (%1)")
                      .arg(mediaKind));
        break;
    case InsertedImage::Outcome::Failed:
        printWarning(CISOMounter::leftInsertedWarning(mediaKind) + "; Qarn tries again at its next command");
        break;
    case InsertedImage::Outcome::NoneRecorded:
    case InsertedImage::Outcome::NotThere:
        break;
    }
}

int CRecoverCommandExecutor::recordStaged()
{
    const bool scheduleWaits =
        naxoInterface.isScheduleRequest()
        && equalsIgnoreCase(naxoInterface.getScheduleStatus(), ScheduleStatus::Waiting);
    const QString state = scheduleWaits ? RequestState::Scheduled : RequestState::Staged;
    if (const int rc = setStatusAndMessageID(state, RetCode::Success); rc != RetCode::Ok)
        return rc;
    UnrecordedOutcome::clear();
    printInfo(QString("The last stage had staged the baseline; the request is now %1").arg(state));
    return RetCode::Success;
}

int CRecoverCommandExecutor::finishDeployRun()
{
    printInfo("Qarn was interrupted while the update manager deployed; recording the outcome of its run");
    return m_deployFinish->execute();
}

// The deployment has installed, and the verification that followed it at once did not end. The deployment
// kept its boot time, so the reboot that the state asks for lets the next verification in.
int CRecoverCommandExecutor::awaitVerification()
{
    if (const int rc = setStatusAndMessageID(RequestState::InstalledPendingReboot, RetCode::Success);
        rc != RetCode::Ok)
        return rc;
    UnrecordedOutcome::clear();
    printInfo("The verification after the last deployment was interrupted; the request is now "
              "InstalledPendingReboot. Reboot, then run qarn -verify");
    return RetCode::Success;
}

int CRecoverCommandExecutor::recoverStaging()
{
    const Outcome outcome = outcomeOfInterruptedStage(naxoInterface);
    if (const int rc =
            setStatusAndMessageID(outcome.state, RetCode::RecoveryStageFailed, outcome.additionalCodes);
        rc != RetCode::Ok)
        return rc;
    if (outcome.state == RequestState::StageFailed)
        LOG_INFO("Successfully recovered from staging; state set to StageFailed");
    printInfo(QString("The last stage was interrupted; the request is now %1").arg(outcome.state));
    return RetCode::RecoveryStageFailed;
}

// During a self-update the update manager is meant to outlive Qarn, so its work may still be good.
int CRecoverCommandExecutor::recoverSelfUpdate()
{
    const bool debranded =
        CZQVBRELOAdapter::isBRELODebranded(naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory));
    if (QFile::exists(CZQVBRELOAdapter::getPathToInstallDetailsXML(debranded))) {
        LOG_INFO("BRELO_InstallDetails.xml exists; running deploy finish as part of recovery\n");
        m_deployFinish->execute();
        return NothingSettled;
    }
    if (CGlobal::checkForRunningZQVBRELOInstance()) {
        LOG_INFO("BRELO is running; no recovery needed\n");
        return NothingSettled;
    }

    const int result = failInstallation(InterruptedBeforeTheRun);
    if (result == RetCode::RecoveryDeployFailed)
        naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, false);
    return result;
}

int CRecoverCommandExecutor::failInstallation(const QString& message)
{
    if (const int rc = setStatusAndMessageID(RequestState::InstallFailed, RetCode::RecoveryDeployFailed);
        rc != RetCode::Ok)
        return rc;
    LOG_INFO("Successfully recovered from installing; state set to InstallFailed");
    printInfo(message);
    return RetCode::RecoveryDeployFailed;
}
