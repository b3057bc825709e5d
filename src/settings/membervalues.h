#pragma once

#include "requeststate.h"

#include <QString>

// The fixed texts that members of the namespaces hold, beside those of requeststate.h.

/// UriBaseline and AdditionalBaseline when there is no baseline.
inline const QString NO_BASELINE = "None";

/// The root's ServiceState.
namespace ServiceState {
inline const QString Running = "Running";
inline const QString Stopped = "Stopped";
/// Stopped because the mode is OnDemand.
inline const QString Disabled = "Disabled";
} // namespace ServiceState

/// The root's SelfUpdateStatus.
namespace SelfUpdateStatus {
inline const QString None = "None";
inline const QString Pending = "Pending";
inline const QString InProgress = "InProgress";
inline const QString Completed = "Completed";
} // namespace SelfUpdateStatus

/// The root's Verify.
namespace VerifyState {
inline const QString Auto = "autoVerify";
inline const QString NoAuto = "noAutoVerify";
inline const QString Verifying = "verifying";
inline const QString Done = "noVerify";
} // namespace VerifyState

/// The Action of Settings' RebootOptions.
namespace RebootAction {
inline const QString Always = "Always";
inline const QString Never = "Never";
inline const QString Yes = "Yes";
inline const QString No = "No";
inline const QString IfNeeded = "IfNeeded";
} // namespace RebootAction

/// The ScheduleOptions of Settings' Schedule.
namespace ScheduleOption {
inline const QString StageImmediately = "StageImmediately";
inline const QString StageImmediatelyAndRetryAtDeployTime = "StageImmediatelyAndRetryAtDeployTime";
} // namespace ScheduleOption

/// The ScheduleStatus of Settings' Schedule.
namespace ScheduleStatus {
inline const QString Idle = "Idle";
inline const QString Waiting = "Waiting";
inline const QString Missed = "Missed";
inline const QString InProgress = "In Progress";
inline const QString Completed = "Completed";
} // namespace ScheduleStatus

/// The Type of a configuration task's BaselineSettings.
namespace TaskType {
inline const QString Bios = "BIOS";
inline const QString Storage = "STORAGE";
} // namespace TaskType

/// The TaskState of a configuration task's TaskResults.
namespace TaskState {
inline const QString Idle = "Idle";
inline const QString Pending = "Pending";
inline const QString Running = "Running";
inline const QString Activated = "Activated";
inline const QString Failed = "Failed";
} // namespace TaskState
