#pragma once

/// How far a scheduled stage and deploy has come. It lives in memory; Settings holds only the coarser
/// ScheduleStatus.
enum class ScheduleState {
    Idle = 1,
    Pending,
    CouldNotHonor,
    WaitingForStageAndDeploy,
    WaitingForRetryStageAndDeploy,
    WaitingForDeploy,
    ScheduleDeployInProgress,
    Completed,
};
