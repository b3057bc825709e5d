#pragma once

#include <QString>

// The fixed texts in SystemInventory. Its member names, and those of its records, are in membernames.h.

/// Member::NodeStatus: how the last run of the update manager left the host.
namespace NodeStatus {
inline const QString ReadyToDeploy = "ReadyToDeploy";
inline const QString Success = "Success";
inline const QString SuccessRebootRequired = "SuccessRebootRequired";
inline const QString UptoDate = "UptoDate";
inline const QString GeneralFailure = "GeneralFailure";
inline const QString BadParameter = "BadParameter";
inline const QString FailedToRunComponent = "FailedToRunComponent";
inline const QString CommandFailed = "CommandFailed";
inline const QString Unknown = "Unknown";
} // namespace NodeStatus

/// A record's Member::ComponentType, in any case.
namespace ComponentType {
inline const QString Software = "Software";
inline const QString Driver = "Driver";
inline const QString Firmware = "Firmware";
} // namespace ComponentType

/// A record's Member::DeploymentResult. The update manager has further texts, which are passed on as they
/// are.
namespace DeploymentResult {
inline const QString Success = "Success";
inline const QString RebootRequired = "SuccessRebootRequired";
inline const QString RebootRequiredInWords = "Success, reboot required to activate new version";
inline const QString NotSelected = "ComponentNotSelectedForDeploy";
} // namespace DeploymentResult

/// A record's Member::InstalledVersion or Member::PreviousInstalledVersion when there is none.
inline const QString VERSION_NOT_INSTALLED = "NotInstalled";

/// The string members of a component of the combined report, as CZQVBRELOAdapter::stage() hands it out.
namespace ReportComponent {
inline const QString FileName = "filename";
inline const QString Name = "name";
inline const QString Version = "version";
inline const QString Type = "typeofcomponent";
inline const QString InstalledVersion = "installedversion";
inline const QString RebootRequired = "reboot_required";
} // namespace ReportComponent
