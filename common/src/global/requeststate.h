#pragma once

#include <QString>
#include <QStringList>

// Texts that the settings hold. Others write them too, so compare them with equalsIgnoreCase().

/// The values of "RequestStatus".
namespace RequestState {
inline const QString Idle = "Idle";
inline const QString Pending = "Pending";
inline const QString Staging = "Staging";
inline const QString Staged = "Staged";
inline const QString StageFailed = "StageFailed";
inline const QString Installing = "Installing";
inline const QString InstalledPendingReboot = "InstalledPendingReboot";
inline const QString InstallFailed = "InstallFailed";
inline const QString Activating = "Activating";
inline const QString ActivateFailed = "ActivateFailed";
inline const QString Activated = "Activated";
inline const QString ScheduleFailed = "ScheduleFailed";
inline const QString Scheduled = "Scheduled";
inline const QStringList All = {
    Idle,          Pending,    Staging,        Staged,    StageFailed,    Installing, InstalledPendingReboot,
    InstallFailed, Activating, ActivateFailed, Activated, ScheduleFailed, Scheduled};
inline const QStringList StagingOrInstalling = {Staging, Installing};
/// The states in which an operation is running.
inline const QStringList UnderWay = {Staging, Installing, Activating};
/// The states from which a baseline may be staged or deployed.
inline const QStringList BeforeDeployment = {Pending, Staged, Scheduled};
/// The states in which an appliance's request lets a queued update begin or go on.
inline const QStringList QueueReleased = {Staged, Installing, Scheduled};
inline const QStringList QueueReleasedOrPendingReboot = QueueReleased + QStringList{InstalledPendingReboot};
} // namespace RequestState

/// The values of "Mode", which is stored in lower case.
namespace ServiceMode {
inline const QString OnDemand = "OnDemand";
inline const QString AutoStage = "AutoStage";
inline const QString AutoDeploy = "AutoDeploy";
inline const QString AutoDeployReboot = "AutoDeployReboot";
/// What the names of all automatic modes contain.
inline const QString Auto = "auto";
} // namespace ServiceMode

/// The values of "OperationMode".
namespace OperationMode {
inline const QString Offline = "Offline";
inline const QString Online = "Online";
} // namespace OperationMode

/// The values of "OperationRequestor": who asked for the current operation.
namespace OperationRequestorKind {
inline const QString OSAdministrator = "OS Administrator";
inline const QString Tandor = "ZQVTandor";
inline const QString Sorbane = "Sorbane";
/// The management appliance as reports name it.
inline const QString TandorDisplayName = "Vyrn Tandor";
} // namespace OperationRequestorKind
