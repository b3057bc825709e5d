#include "schedulecommandexecutor.h"

#include "global.h"
#include "textutil.h"

#include <QDateTime>

#include <algorithm>
#include <climits>

namespace {

/// How late a deployment may still begin; the service looks at least this often while a schedule waits.
constexpr int GraceMinutes = 15;
constexpr int SecondsPerMinute = 60;

const QString MissedMessage =
    "Unable to honor the schedule request, it can happen if service is not running or "
    "the mode is not AutoDeploy/AutoDeployReboot at the schedule time.";
const QString DeployRefusedMessage = "Deploy not permitted at this moment.";

QDateTime parseTime(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

bool wasRefused(int result)
{
    return result == RetCode::Refused || result == RetCode::BreloRunningInstanceFound;
}

bool isRequestOfAppliance(CNAXOInterface& naxoInterface)
{
    return equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::OperationRequestor),
                            OperationRequestorKind::Tandor);
}

} // namespace

CScheduleCommandExecutor::CScheduleCommandExecutor(bool isAutoMode, bool isSilent,
                                                   CNAXOInterface& naxoInterface,
                                                   CommandExecutorPtr stageExecutor,
                                                   CommandExecutorPtr deployExecutor,
                                                   bool /*offlineEnvironment*/)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_stageExecutor(std::move(stageExecutor)),
      m_deployExecutor(std::move(deployExecutor))
{
}

int CScheduleCommandExecutor::execute()
{
    m_wexoTime = naxoInterface.getWexoCurrentTime();
    const ScheduleState state = naxoInterface.getScheduleState();
    LOG_INFO(QString("Schedule current State = %1.").arg(CNAXOInterface::getScheduleStateString(state)));
    LOG_INFO(QString("Schedule Option = %1.").arg(naxoInterface.getScheduleOption()));

    if (!ifCurrentModeSupportsSchedule()) {
        reportUnsupportedMode();
        return RetCode::Ok;
    }

    const QList<ScheduleState> statesThatAct = {
        ScheduleState::Pending, ScheduleState::WaitingForStageAndDeploy,
        ScheduleState::WaitingForRetryStageAndDeploy, ScheduleState::WaitingForDeploy};
    if (statesThatAct.contains(state) && isRequestOfAppliance(naxoInterface)
        && naxoInterface.requestedBaseline().isEmpty())
        return failForLackOfBaseline();

    switch (state) {
    case ScheduleState::Pending:
        return checkAndExecSchedulePending();
    case ScheduleState::WaitingForStageAndDeploy:
    case ScheduleState::WaitingForRetryStageAndDeploy:
        return checkAndExecStageDeployPending();
    case ScheduleState::WaitingForDeploy:
        return checkAndExecDeployPending();
    case ScheduleState::ScheduleDeployInProgress:
        LOG_INFO("Scheduled deploy in progress.");
        return RetCode::Ok;
    default:
        LOG_INFO("Nothing to do... Schedule request completed or discarded.");
        return RetCode::Ok;
    }
}

bool CScheduleCommandExecutor::isCommandAllowed()
{
    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (isOneOfIgnoreCase(state, RequestState::BeforeDeployment))
        return true;
    LOG_INFO(QString("Command is not allowed when the request status is %1.").arg(oneLine(state)));
    return false;
}

// ---- The steps

int CScheduleCommandExecutor::checkAndExecSchedulePending()
{
    if (!parseTime(naxoInterface.getScheduleTime()).isValid()) {
        LOG_INFO("Schedule time is not valid, can not accept the request.");
        naxoInterface.setScheduleState(ScheduleState::Idle);
        failSchedule(RetCode::InvalidScheduleTime);
        return RetCode::Failed;
    }
    if (isScheduleTimePassed()) {
        failSchedule(RetCode::ScheduleMissed);
        LOG_ERROR("Unable to honor the schedule request, it can happen if schedule time selected is already "
                  "passed.");
        return RetCode::Failed;
    }

    const QString option = naxoInterface.getScheduleOption();
    const bool retry = equalsIgnoreCase(option, ScheduleOption::StageImmediatelyAndRetryAtDeployTime);
    if (retry || equalsIgnoreCase(option, ScheduleOption::StageImmediately))
        return stageImmediately(retry);

    naxoInterface.setScheduleState(ScheduleState::WaitingForStageAndDeploy);
    if (!isScheduleTimeArrived())
        return RetCode::Failed;
    return deployOrKeepWaiting(ScheduleState::WaitingForStageAndDeploy);
}

int CScheduleCommandExecutor::stageImmediately(bool retryAtDeployTime)
{
    const int result = stage();
    if (wasRefused(result)) {
        LOG_INFO(DeployRefusedMessage);
    } else if (result != RetCode::Success && retryAtDeployTime) {
        naxoInterface.setScheduleState(ScheduleState::WaitingForRetryStageAndDeploy);
    } else if (result != RetCode::Success) {
        failSchedule(result);
        LOG_INFO("Could not honor the schedule as schedule stage failed.");
    } else if (equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus),
                                RequestState::Activated)) {
        naxoInterface.setScheduleState(ScheduleState::Completed);
    } else {
        // Staging takes a while. A time that has passed during it is not missed.
        m_wexoTime = naxoInterface.getWexoCurrentTime();
        if (int minutes = 0; canWeGetMinutesLeft(minutes) && minutes <= 0)
            return deployOrKeepWaiting(ScheduleState::WaitingForDeploy);
        naxoInterface.setScheduleState(ScheduleState::WaitingForDeploy);
    }
    return result;
}

int CScheduleCommandExecutor::checkAndExecStageDeployPending()
{
    if (!isScheduleTimeArrived())
        return checkWaitingSchedule();
    if (!isCommandAllowed()) {
        LOG_ERROR(QString("Unable to honor the schedule request as deploy not allowed in the state %1")
                      .arg(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus)));
        abandonSchedule();
        return RetCode::Failed;
    }
    // The deploy executor stages by itself when that is still to do.
    return deployOrKeepWaiting(ScheduleState::WaitingForStageAndDeploy);
}

int CScheduleCommandExecutor::checkAndExecDeployPending()
{
    if (!isScheduleTimeArrived())
        return checkWaitingSchedule();
    if (!isCommandAllowed()) {
        abandonSchedule();
        return RetCode::Failed;
    }
    if (!isRequestOfAppliance(naxoInterface) && isBaselineChangedByOnDemandCommand()) {
        LOG_ERROR("Unable to honor the schedule request, baseline URI has been changed.");
        failSchedule(RetCode::ScheduleMissed);
        return RetCode::Failed;
    }
    return deployOrKeepWaiting(ScheduleState::WaitingForDeploy);
}

int CScheduleCommandExecutor::deployOrKeepWaiting(ScheduleState waitingState)
{
    naxoInterface.setScheduleState(ScheduleState::ScheduleDeployInProgress);
    const int result = deploy();

    if (wasRefused(result)) {
        LOG_INFO(waitingState == ScheduleState::WaitingForDeploy
                     ? DeployRefusedMessage
                     : "Stage/Deploy not permitted at this moment.");
        naxoInterface.setScheduleState(waitingState);
    } else if (naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate)) {
        LOG_INFO("This is self update case, deploy is in progress.");
        naxoInterface.setScheduleState(ScheduleState::ScheduleDeployInProgress);
    } else {
        naxoInterface.setScheduleState(ScheduleState::Completed);
    }
    return result;
}

int CScheduleCommandExecutor::checkWaitingSchedule()
{
    if (isOnDemandStageDeployExecuted()) {
        LOG_ERROR("Unable to honor the schedule request as onDemand stage/deploy was executed.");
        abandonSchedule();
    } else if (isScheduleTimePassed()) {
        LOG_ERROR(MissedMessage);
        failSchedule(RetCode::ScheduleMissed);
    }
    return RetCode::Failed;
}

void CScheduleCommandExecutor::reportUnsupportedMode()
{
    if (isScheduleTimePassed()) {
        setStatusAndMessageID(RequestState::ScheduleFailed, RetCode::ScheduleMissed,
                              {RetCode::ScheduleMissed});
        LOG_ERROR(MissedMessage);
    } else {
        setAdditionalMessageID({RetCode::UnsupportedModeForSchedule});
        LOG_INFO("Cannot process schedule request at this moment as the current mode is not supported for "
                 "schedule.");
    }
}

// ---- The held executors

int CScheduleCommandExecutor::stage()
{
    LOG_INFO("Performing schedule stage.");
    const int result = m_stageExecutor->execute();
    LOG_INFO(
        QString("Schedule stage completed with return code : %1.").arg(convertRetCodeToMessageID(result)));
    return result;
}

int CScheduleCommandExecutor::deploy()
{
    LOG_INFO("Performing schedule deploy.");
    const int result = m_deployExecutor->execute();
    LOG_INFO(
        QString("Schedule deploy completed with return code %1.").arg(convertRetCodeToMessageID(result)));
    return result;
}

// ---- The conditions

bool CScheduleCommandExecutor::canWeGetMinutesLeft(int& minutes)
{
    const QDateTime now = parseTime(m_wexoTime);
    if (!now.isValid()) {
        LOG_INFO(QString("Wexo DateTime [%1] is not valid at this moment.").arg(m_wexoTime));
        return false;
    }
    // A date thousands of years away must not wrap round into the present.
    const qint64 left = now.secsTo(parseTime(naxoInterface.getScheduleTime())) / SecondsPerMinute;
    minutes = static_cast<int>(std::clamp<qint64>(left, -INT_MAX, INT_MAX));
    return true;
}

bool CScheduleCommandExecutor::isScheduleTimePassed()
{
    int minutes = 0;
    if (!canWeGetMinutesLeft(minutes) || minutes >= -GraceMinutes)
        return false;
    LOG_INFO(QString("Scheduled time passed by %1 minutes.").arg(-minutes));
    return true;
}

bool CScheduleCommandExecutor::isScheduleTimeArrived()
{
    int minutes = 0;
    if (!canWeGetMinutesLeft(minutes) || minutes < -GraceMinutes)
        return false;
    if (minutes > 0) {
        LOG_INFO(QString("Waiting .... %1 minutes left for schedule time.").arg(minutes));
        return false;
    }
    LOG_INFO(QString("Schedule time arrived with %1 minutes difference in scheduled time.").arg(minutes));
    return true;
}

bool CScheduleCommandExecutor::ifCurrentModeSupportsSchedule()
{
    const QString mode = naxoInterface.getString(ZQVTOOLS_NS, Member::Mode);
    return equalsIgnoreCase(mode, ServiceMode::AutoDeployReboot)
           || (equalsIgnoreCase(mode, ServiceMode::AutoDeploy) && !isRequestOfAppliance(naxoInterface));
}

bool CScheduleCommandExecutor::isBaselineChangedByOnDemandCommand()
{
    QString current = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline);
    QString requested = naxoInterface.requestedBaseline();
    if (equalsIgnoreCase(current, requested))
        return false;
    CGlobal::maskUsernameAndPassword(current);
    CGlobal::maskUsernameAndPassword(requested);
    LOG_INFO(QString("Baseline URI has been changed from %1 to %2 in onDemand command/mode.")
                 .arg(requested, current));
    return true;
}

bool CScheduleCommandExecutor::isOnDemandStageDeployExecuted()
{
    const HSharedPtr installState = naxoInterface.getOperatingSystemSettingsNS().child(Member::InstallState);
    if (!installState)
        return true;
    const QString state = installState->text(Member::State);
    if (state == RequestState::Pending)
        return false;
    const QStringList beforeDeployment = {RequestState::Scheduled, RequestState::Staged,
                                          RequestState::Staging, RequestState::StageFailed};
    return isBaselineChangedByOnDemandCommand() || !beforeDeployment.contains(state);
}

// ---- Giving up

int CScheduleCommandExecutor::setStatusAndMessageIDAndAdditionalMessageIds(const QString& state,
                                                                           ScheduleState scheduleState,
                                                                           int code,
                                                                           const QList<int>& additionalCodes)
{
    naxoInterface.setScheduleState(scheduleState);
    return setStatusAndMessageID(state, code, additionalCodes);
}

void CScheduleCommandExecutor::failSchedule(int code)
{
    setStatusAndMessageIDAndAdditionalMessageIds(RequestState::ScheduleFailed, ScheduleState::CouldNotHonor,
                                                 code, {code});
}

/// An appliance's request whose baseline is missing or empty names no image: the schedule fails as its
/// stage would, and nothing staged for an earlier baseline is deployed in its place.
int CScheduleCommandExecutor::failForLackOfBaseline()
{
    LOG_ERROR("The request of the appliance names no baseline");
    LOG_ERROR(CNAXOInterface::InvalidBaselineText);
    failSchedule(RetCode::InvalidBaselineUri);
    return RetCode::InvalidBaselineUri;
}

void CScheduleCommandExecutor::abandonSchedule()
{
    naxoInterface.setScheduleState(ScheduleState::CouldNotHonor);
    setAdditionalMessageID({RetCode::ScheduleMissed});
}
