// The report's line "User Action Needed".

#include "report.h"

#include "boottime.h"
#include "global.h"
#include "insertedimage.h"
#include "logger.h"
#include "naxointerface.h"
#include "queueprogress.h"
#include "rebootcountdown.h"
#include "reportformat.h"
#include "textutil.h"
#include "worklock.h"

#include <QCoreApplication>
#include <QDir>

namespace {

namespace Advice {
// A printed answer in its own right: an empty advice, by contrast, means that no advice was found
// for the request state or that the registry gave no resolution.
constexpr char None[] = "None";
constexpr char NotOffline[] = "Mode is recognised as Offline, but the Environment is Online. \"stage\", "
                              "\"deploy\" and \"deployreboot\" commands are not allowed.";
constexpr char WaitForService[] =
    "Wait for the service to start the operation or execute any command to update the Status";
constexpr char UseAppliance[] =
    "To perform the firmware updates import the server to Tandor or use Sorbane. If imported into Tandor "
    "create a server profile with a firmware baseline and apply the profile to the server.";
constexpr char ScheduleNeedsRebootMode[] =
    "Current mode is not supported for schedule, please make sure that "
    "mode is changed to AutoDeployReboot before schedule time.";
constexpr char ScheduleNeedsDeployMode[] =
    "Current mode is not supported for schedule, please make sure that mode is changed to "
    "AutoDeploy/AutoDeployReboot before schedule time.";
constexpr char Stage[] =
    R"(Execute "stage" or "deploy" or "deployreboot" command to stage or deploy the components)";
constexpr char ManagerIsRunning[] = "An instance of BRELO is found to be running. Stage/Deploy operation "
                                    "cannot be performed when BRELO is running.";
constexpr char WaitForStaging[] = "Staging is in progress and will take several minutes to complete";
// Shown when the request state still says staging although nobody holds the work lock, so waiting
// would not help.
constexpr char StagingUnsettled[] =
    "Staging was interrupted, and its outcome could not be recorded in Wexo yet. Run qarn -status again "
    "once Wexo answers";
constexpr char Deploy[] = R"(Execute "deploy" or "deployreboot" command to deploy the components)";
constexpr char WaitForDeploy[] = "Deploy is in progress, user needs to wait for the operation to complete";
constexpr char DeployUnsettled[] =
    "Deploy was interrupted, and its outcome could not be recorded in Wexo yet. Run qarn -status again once "
    "Wexo answers";
constexpr char Activate[] =
    R"(Execute "activate" or "deployreboot" command to reboot the system to activate the components)";
constexpr char WaitForVerify[] =
    "Verification is automatic, user needs to wait until the state moves to Activated";
constexpr char Verify[] = "Execute verify command after the system gets rebooted";
constexpr char Done[] = "None. Activation is complete and node is updated with the current baseline";
constexpr char ImageLeftInserted[] = "Qarn could not eject the image that its stage inserted in Wexo Virtual "
                                     "Media (%1); it tries again at its "
                                     "next command, or eject it in Wexo.";
constexpr char QueueStopped[] =
    "The Wexo task queue is stopped at item %1 (%2), which is %3. Remove that item "
    "from the task queue, or nothing queued behind it will run.";
// Filled in the order position, name, member, time text by a single arg call with four strings.
// Chained calls would take a "%1" inside a name read from the queue for a placeholder.
constexpr char QueueHeldByTime[] =
    "The Wexo task queue is stopped at item %1 (%2), whose %3 \"%4\" is no time. Have that time mended, or "
    "remove that item from the task queue, or nothing queued behind it will run.";
constexpr char ResetAwaitsReboot[] = "The Wexo task queue waits at item %1 (%2) for the host to reboot. "
                                     "Reboot it with qarn -activate, or have Qarn reboot it with qarn "
                                     "-deployreboot.";
constexpr char RebootOwed[] = "The host has not been rebooted since %1 asked for it: reboot the host to "
                              "complete the update.";
} // namespace Advice

// The queue waits for a reboot that the host refused, and only that refusal's resolution leads on.
bool isRebootRefusalRecorded(CNAXOInterface& naxoInterface)
{
    // The message ID recorded in the settings is compared with the one built from the return code,
    // ignoring case. Both readUserAction and adviceForQueue ask this, so the resolution chosen by
    // the first is not overruled by the reboot advice of the second.
    return equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::MessageID),
                            convertRetCodeToMessageID(RetCode::SystemNotInMaintenanceMode));
}

} // namespace

void CZQVToolsReport::readUserAction(bool zenthraMode)
{
    // The update mode is asked first because a mode inside the queue's range settles the advice
    // from the task queue alone. The operation mode and the request state count only outside that
    // range, so the return codes between the two bounds have to remain queue states.
    const int updateMode = m_interface.getUpdateMode();
    LOG_INFO(QString("Update mode = %1").arg(updateMode));

    QString advice;
    if (updateMode >= RetCode::WexoQueuedUpdatePending && updateMode <= RetCode::WexoQueuedUpdateDisabled) {
        const QString messageId = isRebootRefusalRecorded(m_interface)
                                      ? convertRetCodeToMessageID(RetCode::SystemNotInMaintenanceMode)
                                      : convertRetCodeToMessageID(updateMode);
        LOG_INFO(QString("Message code = %1").arg(messageId));
        advice = adviceForQueue(updateMode, getResolutionForMessageID(messageId));
    } else if (getUserActionNeededFromModeAndState(zenthraMode, advice)) {
        // Leaves the UserAction entry in m_status as it was: neither an empty text nor the
        // sentence on an inserted image is written over it.
        return;
    }
    // The record outlives the next command only when Wexo refused that command's eject as well.
    if (InsertedImage::isRecorded() && !CWorkLock::isHeldByAnyone())
        advice = QString(Advice::ImageLeftInserted).arg(InsertedImage::recordedMediaKind()) + ' ' + advice;
    // The advice may still be empty here, for instance when adviceForState does not know the
    // request state; the entry is then set to that empty text.
    m_status.amm(StatusLabel::UserAction, advice);
}

// The update mode's resolution would call a queue done, or advise a deploy, that a failed item holds up, and
// would say nothing of a reboot that a component owes after a failure has ruled out the walk's own.
QString CZQVToolsReport::adviceForQueue(int updateMode, const QString& resolution)
{
    // The progress is worked out anew from the queue's members on each call, so the advice
    // reflects the queue as it is now and not as an earlier command left it.
    const QueueProgress progress =
        QueueProgress::of(m_interface.getHIntentList(WEXO_TASK_QUEUE, MEMBERS_TAG), m_interface);

    // The list starts with the resolution alone. A stop replaces it, a reset that waits for a
    // reboot returns its own sentence at once, and an owed reboot is appended. For example, a stop
    // at item 3 with A and B awaiting a reboot gives the QueueStopped sentence followed by
    // RebootOwed naming "A, B".
    QStringList advice{resolution};
    // A position of 0 means that no item stops the queue. The unreadable time has to be tested
    // before the plain stop, because it comes with a stop position too and the general branch
    // would otherwise take it.
    if (progress.stopPosition != 0 && !progress.unreadableTimeMember.isEmpty())
        advice = QStringList{QString(Advice::QueueHeldByTime)
                                 .arg(QString::number(progress.stopPosition), progress.stopName,
                                      progress.unreadableTimeMember, progress.unreadableTimeText)};
    else if (progress.stopPosition != 0)
        advice = QStringList{
            QString(Advice::QueueStopped)
                .arg(QString::number(progress.stopPosition), progress.stopName, progress.stopOutcome)};
    // Nothing but a reboot ends such a reset, and no Qarn at work, nor a reboot on its way, will make one.
    else if (progress.resetPosition != 0 && !CWorkLock::isHeldByAnyone() && !RebootCountdown::isRunning()
             && !isRebootRefusalRecorded(m_interface))
        return QString(Advice::ResetAwaitsReboot)
            .arg(QString::number(progress.resetPosition), progress.resetName);
    // That of the reboot pending says so, unless a stop has taken its place.
    if (!progress.awaitingReboot.isEmpty()
        && (progress.stopPosition != 0 || updateMode != RetCode::WexoQueuedUpdateRebootRequired))
        advice << QString(Advice::RebootOwed).arg(progress.awaitingReboot.join(", "));
    // The resolution is empty when the registry has none. Left in the list, it would put a stray
    // blank before an appended RebootOwed sentence.
    advice.removeAll(QString());
    return advice.join(' ');
}

// A false result means that the advice has been settled and is to be shown, even if it is empty;
// true makes readUserAction leave the line alone.
bool CZQVToolsReport::getUserActionNeededFromModeAndState(bool zenthraMode, QString& advice)
{
    const QString operationMode = m_interface.getString(ZQVTOOLS_SETTINGS_NS, Member::OperationMode);
    // Comes before the look at the request state, so a mode that rules out the commands is
    // reported even when the last request failed.
    if (!zenthraMode && equalsIgnoreCase(operationMode, OperationMode::Offline)) {
        advice = Advice::NotOffline;
        return false;
    }
    if (!hasRequestFailed()) {
        advice = adviceForState();
        return false;
    }

    const QString resolution =
        getResolutionForMessageID(m_interface.getString(ZQVTOOLS_SETTINGS_NS, Member::MessageID));
    // Empty stands for several cases alike: the registry file could not be read or parsed, it
    // lacks the message, or its resolution has no text.
    if (resolution.isEmpty())
        return true;
    advice = resolution;
    return false;
}

bool CZQVToolsReport::hasRequestFailed()
{
    using namespace RequestState;
    // A scheduled request counts as failed only while the message about retrying the stage is
    // present. Without it the request goes to adviceForState like a pending one.
    if (m_requestStatus == Scheduled)
        return hasAdditionalMessage(RetCode::RetryStageAtScheduleTime);
    // The request status is matched with its exact case, here and in adviceForState, whereas modes
    // and requestors are compared ignoring case.
    return QStringList{StageFailed, InstallFailed, ActivateFailed, ScheduleFailed}.contains(m_requestStatus);
}

// Relies on m_requestStatus and, through adviceBeforeStaging, on the ScheduledStatus entry of
// m_status. Both must be filled before readUserAction runs, or the advice is chosen from stale or
// empty values.
QString CZQVToolsReport::adviceForState()
{
    using namespace OperationRequestorKind;
    using namespace RequestState;
    using namespace ServiceMode;
    const QString mode = m_interface.getString(ZQVTOOLS_NS, Member::Mode);
    const QString requestor = m_interface.getString(ZQVTOOLS_NS, Member::OperationRequestor);

    if (m_requestStatus == Idle)
        return isOneOfIgnoreCase(requestor, {Tandor, Sorbane}) ? Advice::WaitForService
                                                               : Advice::UseAppliance;
    if (m_requestStatus == Pending || m_requestStatus == Scheduled)
        return adviceBeforeStaging(mode, requestor);
    // Only a Qarn process, or an update manager that one started, holds the lock while it works.
    if (m_requestStatus == Staging)
        return CWorkLock::isHeldByAnyone() ? Advice::WaitForStaging : Advice::StagingUnsettled;
    // In these two modes the user has to start the deployment; in the others the service goes on
    // by itself, and only a running BRELO is worth a message.
    if (m_requestStatus == Staged)
        return isOneOfIgnoreCase(mode, {OnDemand, AutoStage}) ? Advice::Deploy : adviceWhileServiceActs();
    if (m_requestStatus == Installing)
        return CWorkLock::isHeldByAnyone() ? Advice::WaitForDeploy : Advice::DeployUnsettled;
    if (m_requestStatus == InstalledPendingReboot)
        return adviceWhilePendingReboot(mode);
    if (m_requestStatus == Activating)
        return adviceWhileActivating(mode);
    if (m_requestStatus == Activated)
        return Advice::Done;
    // The four failure states do not get this far, since hasRequestFailed has already picked them
    // out. What remains is a status that none of the tests above knows.
    return {};
}

QString CZQVToolsReport::adviceBeforeStaging(const QString& mode, const QString& requestor)
{
    // Reads the text already gathered for the report instead of asking Wexo again, and searches
    // within it, so the status may hold more than the one word.
    const bool isScheduleWaiting =
        containsIgnoreCase(m_status.text(StatusLabel::ScheduledStatus), ScheduleStatus::Waiting);
    // With a waiting schedule, AutoDeploy is refused for the requestor Tandor, which needs
    // AutoDeployReboot, but accepted for others, who then fall through to the last line. OnDemand
    // with another requestor gets ScheduleNeedsDeployMode, not the advice to stage.
    if (isScheduleWaiting && !equalsIgnoreCase(mode, ServiceMode::AutoDeployReboot)) {
        if (equalsIgnoreCase(requestor, OperationRequestorKind::Tandor))
            return Advice::ScheduleNeedsRebootMode;
        if (!equalsIgnoreCase(mode, ServiceMode::AutoDeploy))
            return Advice::ScheduleNeedsDeployMode;
    }
    return equalsIgnoreCase(mode, ServiceMode::OnDemand) ? Advice::Stage : adviceWhileServiceActs();
}

QString CZQVToolsReport::adviceWhileServiceActs()
{
    return hasAdditionalMessage(RetCode::BreloRunningInstanceFound) ? Advice::ManagerIsRunning : Advice::None;
}

// Once the host has rebooted since the deployment, only the verification is left; one whose outcome Wexo
// refused has seen that reboot as well.
QString CZQVToolsReport::adviceWhilePendingReboot(const QString& mode)
{
    using namespace ServiceMode;
    // Any other mode, an empty one included, asks nothing of the user at this point, so the boot
    // times are not even read.
    if (!isOneOfIgnoreCase(mode, {OnDemand, AutoStage, AutoDeploy}))
        return Advice::None;
    const QString recorded =
        BootTime::latestRecorded(m_interface.getString(ZQVTOOLS_NS, Member::LastBootUptime));
    // The recorded boot is the reference: if the current one is later, the reboot has happened and
    // verifying is left, otherwise the user still has to activate.
    return BootTime::isLaterBoot(recorded, BootTime::current()) ? Advice::Verify : Advice::Activate;
}

QString CZQVToolsReport::adviceWhileActivating(const QString& mode)
{
    if (!equalsIgnoreCase(mode, ServiceMode::OnDemand))
        return Advice::None;
    const QString verify = m_interface.getString(ZQVTOOLS_NS, Member::Verify);
    // Anything but the automatic setting, an empty value included, leaves the verification to the
    // user.
    return equalsIgnoreCase(verify, VerifyState::Auto) ? Advice::WaitForVerify : Advice::Verify;
}

QString CZQVToolsReport::getResolutionForMessageID(const QString& messageId)
{
    // The registry is sought relative to the executable's directory, so the result does not depend
    // on where the command is started. It is read and parsed on each call.
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(REGISTRY_EN);
    QString json;
    if (!CGlobal::readFromFile(json, path)) {
        LOG_INFO(QString("Reading Contents from file %1 failed").arg(path));
        return {};
    }

    const HSharedPtr registry = CHIntent::toHIntentFromJson(json);
    // Text that yields no tree leaves the registry null, and the guard then treats this like a
    // message that is not in the file.
    const HSharedPtr message =
        registry ? registry->getTreePathHIntent({Member::Messages, messageId}) : nullptr;
    if (!message) {
        LOG_INFO(QString("File %1 does not contain %2 code").arg(path, messageId));
        return {};
    }
    const QString resolution = message->text(Member::Resolution);
    LOG_INFO(QString("Resolution message is%1").arg(resolution));
    return resolution;
}
