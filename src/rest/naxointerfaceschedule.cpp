// The state of a scheduled stage and deploy.

#include "naxointerface.h"

#include "logger.h"
#include "textutil.h"

namespace {

struct StateTexts
{
    ScheduleState state;
    QString name;
    QString status;
};

const StateTexts States[] = {
    {ScheduleState::Idle, "Idle", ScheduleStatus::Idle},
    {ScheduleState::Pending, "Pending", ScheduleStatus::Waiting},
    {ScheduleState::CouldNotHonor, "CouldNotHonor", ScheduleStatus::Missed},
    {ScheduleState::WaitingForStageAndDeploy, "WaitingForStageAndDeploy", ScheduleStatus::Waiting},
    {ScheduleState::WaitingForRetryStageAndDeploy, "WaitingForRetryStageAndDeploy", ScheduleStatus::Waiting},
    {ScheduleState::WaitingForDeploy, "WaitingForDeploy", ScheduleStatus::Waiting},
    {ScheduleState::ScheduleDeployInProgress, "ScheduleDeployInProgress", ScheduleStatus::InProgress},
    {ScheduleState::Completed, "Completed", ScheduleStatus::Completed},
};

const StateTexts& textsOf(ScheduleState state)
{
    for (const StateTexts& texts : States) {
        if (texts.state == state)
            return texts;
    }
    return States[0];
}

/// How far a schedule has come, judged by the request state; any other state means that the deploy has run.
const std::pair<QString, ScheduleState> StateByRequest[] = {
    {RequestState::Idle, ScheduleState::Idle},
    {RequestState::Pending, ScheduleState::Pending},
    {RequestState::Staging, ScheduleState::Pending},
    {RequestState::Staged, ScheduleState::WaitingForDeploy},
    {RequestState::Scheduled, ScheduleState::WaitingForDeploy},
    {RequestState::Installing, ScheduleState::ScheduleDeployInProgress},
    {RequestState::StageFailed, ScheduleState::CouldNotHonor},
    {RequestState::ScheduleFailed, ScheduleState::CouldNotHonor},
};

ScheduleState stateOfRequest(const CHIntent& settings)
{
    const QString requestState = settings.text(Member::RequestStatus);
    const QStringList ids =
        CNAXOInterface::getAddMsgIDStrList(settings.children(Member::AdditionalMessageIDs));
    if (equalsIgnoreCase(requestState, RequestState::Scheduled)
        && isOneOfIgnoreCase(convertRetCodeToMessageID(RetCode::RetryStageAtScheduleTime), ids))
        return ScheduleState::WaitingForRetryStageAndDeploy;

    for (const auto& [text, state] : StateByRequest) {
        if (equalsIgnoreCase(requestState, text))
            return state;
    }
    return ScheduleState::Completed;
}

} // namespace

/// Brings the schedule state in line with the request that has just been copied into Settings.
void CNAXOInterface::followSchedule(bool isNewRequest)
{
    const CZQVToolsSettingsNS settings = getZQVToolsSettingsNS();
    const HSharedPtr schedule = settings.child(Member::Schedule);
    const QString status = schedule ? schedule->text(Member::ScheduleStatus) : QString();
    ScheduleState state = getScheduleTime().isEmpty() ? ScheduleState::Idle : stateOfRequest(settings);

    // The request state does not show that a schedule was given up, nor what exactly it waits for.
    if (!isNewRequest && textsOf(state).status == ScheduleStatus::Waiting) {
        if (status == ScheduleStatus::Missed)
            state = ScheduleState::CouldNotHonor;
        else if (state == ScheduleState::Pending && getScheduleStatus() == ScheduleStatus::Waiting)
            state = m_scheduleState;
    }
    if (state != m_scheduleState || status != getScheduleStatus())
        setScheduleState(state);
}

void CNAXOInterface::setScheduleState(ScheduleState state)
{
    LOG_INFO(QString("Setting Schedule state = %1.").arg(getScheduleStateString(state)));
    m_scheduleState = state;

    const QString status = getScheduleStatus();
    const HSharedPtr schedule = getHIntent(ZQVTOOLS_SETTINGS_NS, Member::Schedule);
    if (!schedule) {
        LOG_INFO(QString("Schedule is null in QARN settings unable to set status = %1.").arg(status));
        return;
    }
    schedule->amm(Member::ScheduleStatus, status);
    const int rc = setHIntent(ZQVTOOLS_SETTINGS_NS, Member::Schedule, schedule);
    LOG_INFO(QString("Schedule status set = %1. retCode=%2").arg(status, QString::number(rc)));
}

QString CNAXOInterface::getScheduleStateString(ScheduleState state)
{
    return textsOf(state).name;
}

QString CNAXOInterface::getScheduleStatus() const
{
    return textsOf(m_scheduleState).status;
}

bool CNAXOInterface::isScheduleRequest() const
{
    return getScheduleStatus() == ScheduleStatus::Waiting
           || getScheduleStatus() == ScheduleStatus::InProgress;
}

QString CNAXOInterface::getScheduleTime()
{
    const HSharedPtr schedule = getHIntent(ZQVTOOLS_SETTINGS_NS, Member::Schedule);
    return schedule ? schedule->text(Member::DateTime) : QString();
}

QString CNAXOInterface::getScheduleOption()
{
    const HSharedPtr schedule = getHIntent(ZQVTOOLS_SETTINGS_NS, Member::Schedule);
    const QString option = schedule ? schedule->text(Member::ScheduleOptions) : QString();
    return option.isEmpty() ? ScheduleOption::StageImmediatelyAndRetryAtDeployTime : option;
}

QString CNAXOInterface::getWexoCurrentTime()
{
    // The request is asked again as every request is.
    return m_adapter.getWexoDateTime();
}
