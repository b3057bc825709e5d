#pragma once

#include "commandexecutor.h"
#include "schedulestate.h"

#include <QList>
#include <QString>

/// Carries out a stage and deploy that the appliance asked for at a date and time. Each execute() moves
/// the schedule one step on, by the management processor's clock, and prints nothing.
class CScheduleCommandExecutor : public CCommandExecutor
{
public:
    /// The offline environment is the held executors' concern, so the last flag has no effect here.
    CScheduleCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                             CommandExecutorPtr stageExecutor, CommandExecutorPtr deployExecutor,
                             bool offlineEnvironment);

    /// The result of the held executor that ran last. When none ran: Ok if there was nothing to do or the
    /// mode allows no schedule, and Failed if the schedule waits or was given up.
    int execute() override;
    /// Whether the request state admits a deployment.
    bool isCommandAllowed() override;

private:
    int checkAndExecSchedulePending();
    int checkAndExecStageDeployPending();
    int checkAndExecDeployPending();
    int stageImmediately(bool retryAtDeployTime);
    int deployOrKeepWaiting(ScheduleState waitingState);
    int checkWaitingSchedule();
    void reportUnsupportedMode();

    int stage();
    int deploy();

    bool canWeGetMinutesLeft(int& minutes);
    bool isScheduleTimePassed();
    bool isScheduleTimeArrived();
    bool ifCurrentModeSupportsSchedule();
    bool isBaselineChangedByOnDemandCommand();
    bool isOnDemandStageDeployExecuted();

    int setStatusAndMessageIDAndAdditionalMessageIds(const QString& state, ScheduleState scheduleState,
                                                     int code, const QList<int>& additionalCodes);
    /// Gives the schedule up, and fails the request.
    void failSchedule(int code);
    /// Gives the schedule up, and leaves the request to whoever has moved it meanwhile.
    int failForLackOfBaseline();
    void abandonSchedule();

    const CommandExecutorPtr m_stageExecutor;
    const CommandExecutorPtr m_deployExecutor;
    QString m_wexoTime;
};
