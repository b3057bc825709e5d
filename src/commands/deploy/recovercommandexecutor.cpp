#include "recovercommandexecutor.h"

#include "global.h"
#include "textutil.h"
#include "zqvbreloadapter.h"

#include <QFile>

#include <utility>

namespace {

constexpr int NothingSettled = RetCode::RefusedInUpdateMode;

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

CRecoverCommandExecutor::CRecoverCommandExecutor(bool isAutoMode, bool isSilent,
                                                 CNAXOInterface& naxoInterface,
                                                 CommandExecutorPtr deployFinish)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface), m_deployFinish(std::move(deployFinish))
{
}

bool CRecoverCommandExecutor::isCommandAllowed()
{
    return true;
}

int CRecoverCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return RetCode::Failed;

    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (!isOneOfIgnoreCase(state, {RequestState::Staging, RequestState::Installing})
        || mayBeAtWorkElsewhere())
        return NothingSettled;

    if (equalsIgnoreCase(state, RequestState::Staging))
        return recoverStaging();
    return naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate) ? recoverSelfUpdate()
                                                                    : failInstallation();
}

bool CRecoverCommandExecutor::mayBeAtWorkElsewhere() const
{
    return isAutoMode ? CGlobal::isZQVQARNOnDemandRunning() : CGlobal::isZQVQARNServiceRunning();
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

    const int result = failInstallation();
    if (result == RetCode::RecoveryDeployFailed)
        naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, false);
    return result;
}

int CRecoverCommandExecutor::failInstallation()
{
    if (const int rc = setStatusAndMessageID(RequestState::InstallFailed, RetCode::RecoveryDeployFailed);
        rc != RetCode::Ok)
        return rc;
    LOG_INFO("Successfully recovered from installing; state set to InstallFailed");
    return RetCode::RecoveryDeployFailed;
}
