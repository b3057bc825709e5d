// How a stage publishes its outcome.

#include "stagecommandexecutor.h"

#include "textutil.h"

int CStageCommandExecutor::updateRequestStatus(const QString& state, const QString& message, int code,
                                               bool activatedWithoutDeploy)
{
    const bool failed = equalsIgnoreCase(state, RequestState::StageFailed);
    const bool scheduleWaits =
        state != RequestState::Activated && naxoInterface.isScheduleRequest()
        && equalsIgnoreCase(naxoInterface.getScheduleStatus(), ScheduleStatus::Waiting);

    QList<int> additionalCodes;
    if (failed && scheduleWaits
        && equalsIgnoreCase(naxoInterface.getScheduleOption(),
                            ScheduleOption::StageImmediatelyAndRetryAtDeployTime))
        additionalCodes << RetCode::RetryStageAtScheduleTime;
    if (failed && !scheduleWaits && m_hasFailedDependencies)
        additionalCodes << RetCode::FailedDependencyComponent;

    if (const int rc = setStatusAndMessageID(scheduleWaits ? RequestState::Scheduled : state, code,
                                             additionalCodes, activatedWithoutDeploy);
        rc != RetCode::Ok)
        return rc;
    printInfo(message);
    return code;
}

int CStageCommandExecutor::fail(const QString& message, int code)
{
    return updateRequestStatus(RequestState::StageFailed, message, code, /*activatedWithoutDeploy=*/false);
}

int CStageCommandExecutor::failComponentCopy()
{
    return fail("Components could not be copied to staging directory/swpackages; Staging Failed",
                RetCode::FileCopyError);
}

/// Unlike any other failure this one ends a waiting schedule too: a second try would find the same image.
int CStageCommandExecutor::failComponentVerification()
{
    if (const int rc =
            setStatusAndMessageID(RequestState::StageFailed, RetCode::CompSecurityVerficationFailed);
        rc != RetCode::Ok)
        return rc;
    printInfo("Signature verification of components failed; Staging Failed");
    clearAfterRejection("component");
    return RetCode::CompSecurityVerficationFailed;
}

/// The failure must have been published first: the directory cannot be cleared in the state "Staging".
void CStageCommandExecutor::clearAfterRejection(const QString& whose)
{
    if (m_clearStaging->execute() == RetCode::Ok)
        LOG_INFO(
            QString("Successfully cleared staging directory after %1 signature verify failure\n").arg(whose));
    else
        LOG_INFO("Could not clear the staging directory after stage failure\n");
}

int CStageCommandExecutor::finishAsUpToDate()
{
    return updateRequestStatus(RequestState::Activated,
                               "Moving the firmware Install state to activated as the server is up-to-date",
                               RetCode::Success, /*activatedWithoutDeploy=*/true);
}
