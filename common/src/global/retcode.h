#pragma once

#include <QString>

/// The results that all layers pass to one another, as plain ints. The numbers are fixed: stored
/// settings and the management processor's message registry rely on them.
namespace RetCode {
enum Code : int {
    Ok = 0,
    Failed = 1, ///< As an update mode: the task queue is unreadable.

    // A run of the update manager, by its exit code.
    ManagerSuccess = 2,
    ManagerRebootRequired = 3,
    ManagerUpToDate = 4,
    ManagerGeneralFailure = 5,
    ManagerBadParameter = 6,
    ManagerComponentFailed = 7,

    // The status of the host service.
    ServiceRunning = 8,
    ServiceStopped = 9,
    ServiceNotRegistered = 10,
    ServiceStartPending = 12,
    ServiceStopPending = 13,

    Refused = 14,             ///< The executor does not allow the command or the parameter now.
    InvalidValue = 15,        ///< A value given to the set command is not valid.
    BadRequest = 20,          ///< The management processor answered HTTP 400.
    UnsupportedWexo = 24,     ///< The management processor or its firmware is too old.
    RefusedInUpdateMode = 27, ///< The command makes no sense in the current update mode.
    MediaInUse = 28,          ///< The mounter's result; it is published as VirtualMediaBusy.
    MediaRefused = 29,        ///< The mounter's result: the drive turns down every insert of this kind.
    StagingFailed = 32,       ///< As reported to the deploy step.

    // Update modes without a message id; 76 to 79 below are the others.
    WexoQueueEmpty = 74,
    WexoQueuedUpdatesNotEnabled = 75,

    // A queue item's time window, and the item's failure.
    ScheduleExpired = 83,
    WithinSchedule = 84,
    ScheduleNotBegun = 85,
    QueuedItemFailed = 86,

    // Each of these is named after its id in the message registry, spelling included.
    StateChangedInServerSettings = 16,
    Success = 33,
    ClearStagingFailed = 34,
    InvalidBaselineUri = 35,
    InsufficientDiskSpace = 36,
    VirtualMediaMountingFailed = 37,
    VirtualMediaBusy = 38,
    BaselineUriIsNotAnDORLO = 40,
    FileCopyError = 41,
    ZQVBRELOExecutionError = 42,
    ZQVBRELOInventoryFailed = 43,
    ZQVBRELODeploymentFailed = 44,
    ZQVBRELOVersionMismatch = 45,
    BreloRunningInstanceFound = 46,
    StagingDirectoryValidationFailed = 47,
    StagingDirectoryCreationFailed = 48,
    StagingTimeOutOccurred = 49,
    RebootError = 50,
    RecoveryStageFailed = 51,
    RecoveryDeployFailed = 52,
    UnknownDataInZQVServerSettings = 53,
    ScheduleMissed = 58,
    UnsupportedModeForSchedule = 59,
    InvalidScheduleTime = 60,
    StagedInOnDemandMode = 61,
    StagedInAutoMode = 62,
    DeployedInOnDemandMode = 63,
    DeployedInAutoMode = 64,
    RetryStageAtScheduleTime = 65,
    BRELOSecurityVerficationFailed = 67,
    ActivationFailed = 68,
    ActivationFailedDueToMissingFiles = 69,
    BRELODebrandedVersion = 70,
    BRELOPreviousVersion = 71,
    InstallFailedDueToMissingFiles = 72,
    CompSecurityVerficationFailed = 73,
    WexoQueuedUpdatePending = 76,
    WexoQueuedUpdateRebootRequired = 77,
    WexoQueuedUpdateInProgress = 78,
    WexoQueuedUpdateCompleted = 79,
    LegacyAndWexoQueuedUpdatesRequested = 80,
    WexoQueuedUpdateDisabled = 81,
    BRELOExecutionError = 91,
    BRELOInventoryFailed = 92,
    BRELODeploymentFailed = 93,
    StagedInOnDemandWexoQueuedMode = 94,
    StagedInAutoWexoQueuedMode = 95,
    DeployedInOnDemandWexoQueuedMode = 96,
    DeployedInAutoWexoQueuedMode = 97,
    BRELOVersionMismatchInHighSecurityMode = 98,
    FailedDependencyComponent = 100,
    SystemNotInMaintenanceMode = 101,
    RebootCouldNotBeHonored = 102,
};
} // namespace RetCode

/// The registry's message id of a result; empty (and not null) for a result that has none.
QString convertRetCodeToMessageID(int code);
