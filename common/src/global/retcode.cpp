#include "retcode.h"

namespace {

struct MessageId
{
    RetCode::Code code;
    const char* id;
};

constexpr MessageId MessageIds[] = {
    {RetCode::StateChangedInServerSettings, "StateChangedInServerSettings"},
    {RetCode::Success, "Success"},
    {RetCode::ClearStagingFailed, "ClearStagingFailed"},
    {RetCode::InvalidBaselineUri, "InvalidBaselineUri"},
    {RetCode::InsufficientDiskSpace, "InsufficientDiskSpace"},
    {RetCode::VirtualMediaMountingFailed, "VirtualMediaMountingFailed"},
    {RetCode::VirtualMediaBusy, "VirtualMediaBusy"},
    {RetCode::BaselineUriIsNotAnDORLO, "BaselineUriIsNotAnDORLO"},
    {RetCode::FileCopyError, "FileCopyError"},
    {RetCode::ZQVBRELOExecutionError, "ZQVBRELOExecutionError"},
    {RetCode::ZQVBRELOInventoryFailed, "ZQVBRELOInventoryFailed"},
    {RetCode::ZQVBRELODeploymentFailed, "ZQVBRELODeploymentFailed"},
    {RetCode::ZQVBRELOVersionMismatch, "ZQVBRELOVersionMismatch"},
    {RetCode::BreloRunningInstanceFound, "BreloRunningInstanceFound"},
    {RetCode::StagingDirectoryValidationFailed, "StagingDirectoryValidationFailed"},
    {RetCode::StagingDirectoryCreationFailed, "StagingDirectoryCreationFailed"},
    {RetCode::StagingTimeOutOccurred, "StagingTimeOutOccurred"},
    {RetCode::RebootError, "RebootError"},
    {RetCode::RecoveryStageFailed, "RecoveryStageFailed"},
    {RetCode::RecoveryDeployFailed, "RecoveryDeployFailed"},
    {RetCode::UnknownDataInZQVServerSettings, "UnknownDataInZQVServerSettings"},
    {RetCode::ScheduleMissed, "ScheduleMissed"},
    {RetCode::UnsupportedModeForSchedule, "UnsupportedModeForSchedule"},
    {RetCode::InvalidScheduleTime, "InvalidScheduleTime"},
    {RetCode::StagedInOnDemandMode, "StagedInOnDemandMode"},
    {RetCode::StagedInAutoMode, "StagedInAutoMode"},
    {RetCode::DeployedInOnDemandMode, "DeployedInOnDemandMode"},
    {RetCode::DeployedInAutoMode, "DeployedInAutoMode"},
    {RetCode::RetryStageAtScheduleTime, "RetryStageAtScheduleTime"},
    {RetCode::BRELOSecurityVerficationFailed, "BRELOSecurityVerficationFailed"},
    {RetCode::ActivationFailed, "ActivationFailed"},
    {RetCode::ActivationFailedDueToMissingFiles, "ActivationFailedDueToMissingFiles"},
    {RetCode::BRELODebrandedVersion, "BRELODebrandedVersion"},
    {RetCode::BRELOPreviousVersion, "BRELOPreviousVersion"},
    {RetCode::InstallFailedDueToMissingFiles, "InstallFailedDueToMissingFiles"},
    {RetCode::CompSecurityVerficationFailed, "CompSecurityVerficationFailed"},
    {RetCode::WexoQueuedUpdatePending, "WexoQueuedUpdatePending"},
    {RetCode::WexoQueuedUpdateRebootRequired, "WexoQueuedUpdateRebootRequired"},
    {RetCode::WexoQueuedUpdateInProgress, "WexoQueuedUpdateInProgress"},
    {RetCode::WexoQueuedUpdateCompleted, "WexoQueuedUpdateCompleted"},
    {RetCode::LegacyAndWexoQueuedUpdatesRequested, "LegacyAndWexoQueuedUpdatesRequested"},
    {RetCode::WexoQueuedUpdateDisabled, "WexoQueuedUpdateDisabled"},
    {RetCode::BRELOExecutionError, "BRELOExecutionError"},
    {RetCode::BRELOInventoryFailed, "BRELOInventoryFailed"},
    {RetCode::BRELODeploymentFailed, "BRELODeploymentFailed"},
    {RetCode::StagedInOnDemandWexoQueuedMode, "StagedInOnDemandWexoQueuedMode"},
    {RetCode::StagedInAutoWexoQueuedMode, "StagedInAutoWexoQueuedMode"},
    {RetCode::DeployedInOnDemandWexoQueuedMode, "DeployedInOnDemandWexoQueuedMode"},
    {RetCode::DeployedInAutoWexoQueuedMode, "DeployedInAutoWexoQueuedMode"},
    {RetCode::BRELOVersionMismatchInHighSecurityMode, "BRELOVersionMismatchInHighSecurityMode"},
    {RetCode::FailedDependencyComponent, "FailedDependencyComponent"},
    {RetCode::SystemNotInMaintenanceMode, "SystemNotInMaintenanceMode"},
    {RetCode::RebootCouldNotBeHonored, "RebootCouldNotBeHonored"},
};

} // namespace

QString convertRetCodeToMessageID(int code)
{
    for (const MessageId& entry : MessageIds) {
        if (entry.code == code)
            return entry.id;
    }
    return "";
}
