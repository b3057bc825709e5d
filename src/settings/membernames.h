#pragma once

#include <QString>

/// The members of the namespaces on the management processor. doc/management-processor.md says what
/// they mean; the keys of plain Redfish resources are in constants.h.
namespace Member {

// The root namespace.
inline const QString IsSelfUpdate = "IsSelfUpdate";
inline const QString LastBootUptime = "LastBootUptime";
inline const QString Mode = "Mode";
inline const QString OperationRequestor = "OperationRequestor";
inline const QString PollingIntervalInMinutes = "PollingIntervalInMinutes";
inline const QString QARNCompName = "QARNCompName";
inline const QString SelfUpdateStatus = "SelfUpdateStatus";
inline const QString ServiceState = "ServiceState";
inline const QString ServiceVersion = "ServiceVersion";
inline const QString StagingDirectory = "StagingDirectory";
inline const QString Verify = "Verify";
inline const QString ZQVBRELOPID = "ZQVBRELOPID";

// Settings.
inline const QString AdditionalBaseline = "AdditionalBaseline";
inline const QString AdditionalMessageIDs = "AdditionalMessageIDs";
inline const QString DirectDeploy = "DirectDeploy";
inline const QString EnableWexoQueuedUpdates = "EnableWexoQueuedUpdates";
inline const QString IgnoreWarnings = "IgnoreWarnings";
inline const QString InstallOrStageOccurredViaMode = "InstallOrStageOccurredViaMode";
inline const QString InstallSet = "InstallSet";
inline const QString InstallationOptions = "InstallationOptions";
inline const QString MessageID = "MessageID";
inline const QString OperationMode = "OperationMode";
inline const QString OptionalComponents = "OptionalComponents";
inline const QString RebootAllowed = "RebootAllowed";
inline const QString RebootOptions = "RebootOptions";
inline const QString RequestStatus = "RequestStatus";
inline const QString SaveLogs = "SaveLogs";
inline const QString Schedule = "Schedule";
inline const QString StageRetryCount = "StageRetryCount";
inline const QString StageRetryDelay = "StageRetryDelay";
inline const QString TpmByPassFlag = "TpmByPassFlag";
inline const QString UriBaseline = "UriBaseline";
inline const QString UriBaselineVersion = "UriBaselineVersion";
inline const QString WaitTimeInSeconds = "WaitTimeInSeconds";

// An entry of InstallSet.
inline const QString InstallComponent = "InstallComponent";

// InstallationOptions.
inline const QString Downgrade = "Downgrade";
inline const QString FirmwareOnly = "FirmwareOnly";
inline const QString Rewrite = "Rewrite";
inline const QString SoftwareOnly = "SoftwareOnly";

// OptionalComponents.
inline const QString KUVO = "KUVO";
inline const QString SNMP = "SNMP";
inline const QString WBEM = "WBEM";

// RebootOptions.
inline const QString Action = "Action";
inline const QString DelaySeconds = "DelaySeconds";
inline const QString RebootMessage = "RebootMessage";

// Schedule. DateTime is also the clock of the management processor's own resource.
inline const QString DateTime = "DateTime";
inline const QString ScheduleOptions = "ScheduleOptions";
inline const QString ScheduleStatus = "ScheduleStatus";

// SystemInventory.
inline const QString ComponentCount = "ComponentCount";
inline const QString ComponentInventory = "ComponentInventory";
inline const QString FailedDependencyComponents = "FailedDependencyComponents";
inline const QString FailedDependencyVerificationFailedComponents =
    "FailedDependencyVerificationFailedComponents";
inline const QString FirmwareComponentCount = "FirmwareComponentCount";
inline const QString HasFailedDependencies = "HasFailedDependencies";
inline const QString HasOmittedComponents = "HasOmittedComponents";
inline const QString IsInstallerSuccess = "IsInstallerSuccess";
inline const QString NodeStatus = "NodeStatus";
inline const QString RebootRequiredAfterDeploy = "RebootRequiredAfterDeploy";
inline const QString SoftwareAndDriverComponentCount = "SoftwareAndDriverComponentCount";

// A component of SystemInventory's lists.
inline const QString ComponentFileName = "ComponentFileName";
inline const QString ComponentName = "ComponentName";
inline const QString ComponentType = "ComponentType";
inline const QString DeploymentResult = "DeploymentResult";
inline const QString InstalledVersion = "InstalledVersion";
inline const QString PreviousInstalledVersion = "PreviousInstalledVersion";
inline const QString ReasonForFailedDependency = "ReasonForFailedDependency";
inline const QString RebootRequired = "RebootRequired";
inline const QString VersionInBaseline = "VersionInBaseline";

// The appliance's server settings. State belongs to InstallState, and to an item of the task queue.
inline const QString ApplianceUri = "ApplianceUri";
inline const QString BaselineUri = "BaselineUri";
inline const QString BaselineVersion = "BaselineVersion";
inline const QString ForceInstall = "ForceInstall";
inline const QString InstallState = "InstallState";
inline const QString InstallType = "InstallType";
inline const QString State = "State";

// The two task lists, and the nodes of a task.
inline const QString TaskSettings = "TaskSettings";
inline const QString Properties = "Properties";
inline const QString BaselineSettings = "BaselineSettings";
inline const QString Order = "Order";
inline const QString ProgramName = "ProgramName";
inline const QString SourceUri = "SourceUri";
inline const QString Type = "Type";
inline const QString TaskResults = "TaskResults";
inline const QString TaskState = "TaskState";

// The message registry.
inline const QString Messages = "Messages";
inline const QString Resolution = "Resolution";

// Any Redfish collection.
inline const QString MembersCount = "Members@odata.count";

} // namespace Member
