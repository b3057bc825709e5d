#include "wexoqueuedupdateexecutor.h"

#include "global.h"
#include "logger.h"
#include "naxointerface.h"
#include "rebootcountdown.h"
#include "requeststate.h"
#include "stagingfolder.h"
#include "textutil.h"

#include <QDir>
#include <QScopeGuard>

namespace {

QString flagText(bool flag)
{
    return flag ? "TRUE" : "FALSE";
}

} // namespace

CWEXOQueuedUpdateExecutor::CWEXOQueuedUpdateExecutor(bool isAutoMode, bool isSilent,
                                                     CNAXOInterface& naxoInterface, CNAXOAdapter& naxoAdapter,
                                                     CommandExecutorPtr clearStaging,
                                                     CommandExecutorPtr reboot,
                                                     QSharedPointer<CSecurityUtility> securityUtility,
                                                     bool rebootAllowed, bool offlineEnvironment,
                                                     QString returnCodeText)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_adapter(naxoAdapter),
      m_clearStaging(std::move(clearStaging)),
      m_reboot(std::move(reboot)),
      m_securityUtility(std::move(securityUtility)),
      m_tasks(&naxoAdapter),
      m_rebootAllowed(rebootAllowed),
      m_offlineEnvironment(offlineEnvironment),
      m_returnCodeText(std::move(returnCodeText))
{
}

int CWEXOQueuedUpdateExecutor::execute()
{
    if (!isCommandAllowed())
        return checkIfBRELOisRunningAndUpdate();

    m_lock.emplace();
    const auto unlock = qScopeGuard([this] { m_lock.reset(); });
    if (m_lock->isHeldElsewhere()) {
        printError(CWorkLock::refusal("Deployment not allowed"));
        LOG_INFO(QString("The lock on %1 is taken").arg(CWorkLock::path()));
        return RetCode::Refused;
    }
    if (!m_lock->isHeld()) {
        printError(QString("Unable to lock %1. Deployment not allowed").arg(CWorkLock::path()));
        return RetCode::Refused;
    }
    return walkQueue();
}

int CWEXOQueuedUpdateExecutor::walkQueue()
{
    m_countdownBeforeWalk = RebootCountdown::isRunning();
    m_rebootStarted = m_countdownBeforeWalk;
    // A walk that ended a moment ago may have recorded a boot time that the cache does not have yet.
    naxoInterface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/false, /*taskQueue=*/false,
                               /*setOperationRequestor=*/false);

    if (const int rc = prepareStagingDirectory(); rc != RetCode::Ok)
        return rc;

    const HIntentList members = naxoInterface.getHIntentList(WEXO_TASK_QUEUE, MEMBERS_TAG);
    if (members.isEmpty())
        return RetCode::Ok;
    LOG_INFO(QString("Number of entries in the task queue is %1").arg(members.size()));

    m_memberCount = members.size();
    for (int index = 0; index < members.size(); ++index) {
        m_position = index + 1;
        if (visit(members[index]->text(ODATA_ID)) == Walk::Stop) {
            markInterruptedItems(members.mid(index + 1));
            break;
        }
    }
    const int rc = finishWalk();
    reportStop();
    return rc;
}

bool CWEXOQueuedUpdateExecutor::isCommandAllowed()
{
    const QString mode = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::OperationMode);
    if (!matchesEnvironment(mode == OperationMode::Offline, m_offlineEnvironment, "Deploy Command, "))
        return false;
    if (CGlobal::checkForRunningZQVBRELOInstance()) {
        printInfo("An instance of Brelo is already running. Deployment not allowed");
        return false;
    }

    const QString requestor = naxoInterface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (equalsIgnoreCase(requestor, OperationRequestorKind::OSAdministrator)
        || isOneOfIgnoreCase(state, RequestState::QueueReleasedOrPendingReboot))
        return true;
    printInfo(QString("Operation Requestor is %1 and Request state is %2, not starting deployment until "
                      "staged or installing or scheduled state is reached")
                  .arg(requestor, state));
    return false;
}

int CWEXOQueuedUpdateExecutor::prepareStagingDirectory()
{
    m_stagingDirectory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    // That is how an unreadable root namespace reads, and to QDir it is the working directory.
    if (m_stagingDirectory.isEmpty()) {
        printError("Unable to read the staging directory from Wexo");
        return RetCode::Failed;
    }
    const UpdateMode mode = naxoInterface.getUpdateMode();
    if (mode != UpdateMode::QueuedPending && mode != UpdateMode::QueuedInProgress)
        return RetCode::Ok;

    // The clear also takes what an interrupted installation left, and refuses a folder that is not Qarn's,
    // and a path that names none.
    if (!CStagingFolder(m_stagingDirectory, CStagingFolder::Adoption::OwnOnly).isAbsent()) {
        if (const int rc = m_clearStaging->execute(); rc != RetCode::Ok) {
            LOG_INFO("Clearing Staging directory failed");
            return rc;
        }
        // Clearing moves the setting away from the folder of an earlier installation.
        m_stagingDirectory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    }
    // Without the folder the first download fails, and says so. A folder that is there but not Qarn's own,
    // or that another user could make his, would get the packages that root then runs.
    if (QString problem; !CStagingFolder::provide(m_stagingDirectory, /*withParents=*/true,
                                                  CStagingFolder::Adoption::OwnOnly, problem)) {
        LOG_ERROR(QString("Staging directory %1 %2").arg(oneLine(m_stagingDirectory), oneLine(problem)));
        if (!CStagingFolder::refusalOfPlace(m_stagingDirectory).isEmpty()
            || !CStagingFolder(m_stagingDirectory, CStagingFolder::Adoption::OwnOnly).isAbsent()) {
            printError(QString("Staging directory %1 %2. Nothing was installed")
                           .arg(oneLine(m_stagingDirectory), oneLine(problem)));
            return RetCode::Failed;
        }
    }
    return RetCode::Ok;
}

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::visit(const QString& uri)
{
    m_visitedUri = uri;
    const HSharedPtr item = m_tasks.getUpdateTaskQueueItem(uri);
    LOG_INFO(QString("Querying %1").arg(oneLine(uri)));
    LOG_DEBUG(QString("Content : %1").arg(item->toJsonFromHIntent()));
    m_currentItem->clearHIntent();

    const bool isOwn = updatableByAgent(item);
    Walk next = Walk::GoOn;
    switch (CWEXOUpdateTask::stateOf(item)) {
    case eTaskState::Pending:
        next = isOwn ? handleOwnPendingItem(uri, item) : handleOthersPendingItem(uri, item);
        break;
    case eTaskState::InProgress:
        if (isOwn && needsUnreadRecord(item))
            next = stopAtUnreadComponent(uri, item);
        else if (isOwn) {
            const bool countingDown = m_rebootStarted;
            next = resumeOwnItem(uri, item);
            // Nothing is flashed while the host counts down to the reboot that this item has asked for.
            if (next == Walk::GoOn && m_rebootStarted && !countingDown)
                next = m_position < m_memberCount ? stopBecause(item, StopReason::RebootComing, false)
                                                  : Walk::Stop;
        } else
            next = awaitOthersItem(uri, item);
        break;
    case eTaskState::Complete:
        accountForResult(item, /*rebootMayHaveCome=*/true);
        return Walk::GoOn;
    default:
        return stopAt(item);
    }

    if (next == Walk::GoOn) {
        LOG_INFO(QString("Cumulative Reboot  : %1").arg(flagText(m_cumulativeReboot)));
        LOG_INFO(QString("Cumulative Failure : %1").arg(flagText(m_cumulativeFailure)));
    }
    return next;
}

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::stopAt(const HSharedPtr& item)
{
    const eTaskState state = CWEXOUpdateTask::stateOf(item);
    const QString line =
        state == eTaskState::Unknown
            ? "Component state %1 is unknown : further processing of the Wexo queue is skipped"
            : "Component state is %1 : further processing of the Wexo queue is skipped";
    LOG_INFO(line.arg(CWEXOUpdateTask::getStringFromTaskState(state)));

    m_queueUnread = !item->hasMember(ItemKey::State);
    if (!m_queueUnread) {
        const HSharedPtr result = item->child(ItemKey::Result);
        return stopAtFailedItem(item, item->text(ItemKey::StateText),
                                result ? result->text(QueueMember::MessageId) : QString());
    }
    m_cumulativeFailure = true;
    printError("Unable to read an item of the Wexo task queue");
    noteFailure(RetCode::Failed);
    return stopBecause(item, StopReason::Unreadable, /*isFailure=*/true);
}

// Nothing behind such an item runs until somebody removes it, so the walk has not done what it was asked.
CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::stopAtFailedItem(const HSharedPtr& item,
                                                                            const QString& state,
                                                                            const QString& messageId)
{
    m_cumulativeFailure = true;
    m_cumulativeReboot = false;
    noteFailure(RetCode::QueuedItemFailed);
    const QString outcome = messageId.isEmpty() ? state : QString("%1 with %2").arg(state, messageId);
    return stopBecause(item, StopReason::Failed.arg(outcome), /*isFailure=*/true);
}

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::stopBecause(const HSharedPtr& item,
                                                                       const QString& reason, bool isFailure)
{
    if (!m_stopLine.isEmpty())
        return Walk::Stop;
    QString name = nameOf(item);
    if (name.isEmpty())
        name = m_visitedUri;
    m_stopLine = QString("Qarn stopped at item %1 of the Wexo task queue (%2): %3")
                     .arg(QString::number(m_position), name, reason);
    m_stopIsFailure = isFailure;
    return Walk::Stop;
}

void CWEXOQueuedUpdateExecutor::reportStop()
{
    if (m_stopLine.isEmpty())
        return;
    if (m_stopIsFailure)
        printError(m_stopLine);
    else
        printInfo(m_stopLine);
}

QString CWEXOQueuedUpdateExecutor::nameOf(const HSharedPtr& item)
{
    const QString fileName = item->text(ItemKey::Filename);
    return fileName.isEmpty() ? item->text(ItemKey::Command) : fileName;
}

// An installation that a killed Qarn left behind would otherwise claim to be in progress for as long as an
// item before it blocks the queue. No installer of Qarn's is at work on it: the walk holds the work lock.
void CWEXOQueuedUpdateExecutor::markInterruptedItems(const HIntentList& unvisited)
{
    for (const HSharedPtr& member : unvisited) {
        const eTaskState state = CWEXOUpdateTask::getaTaskStateFromString(member->text(QueueMember::State));
        if (state != eTaskState::InProgress
            || !member->text(QueueMember::ResultLog).trimmed().startsWith(ownMarker, Qt::CaseInsensitive))
            continue;

        const QString uri = member->text(ODATA_ID);
        const HSharedPtr item = m_tasks.getUpdateTaskQueueItem(uri);
        // A reset in progress waits for its reboot, and a wait is carried out when the walk reaches it.
        if (!updatableByAgent(item) || CWEXOUpdateTask::stateOf(item) != eTaskState::InProgress
            || commandOf(item) == command::ResetServer || commandOf(item) == command::Wait
            || needsUnreadRecord(item))
            continue;
        LOG_INFO(QString("Querying %1").arg(oneLine(uri)));
        m_currentItem->clearHIntent();
        resumeOwnItem(uri, item);
    }
}

int CWEXOQueuedUpdateExecutor::finishWalk()
{
    // After "completed" the service walks no more, and would never learn that the item owes a reboot.
    if (m_queueUnread)
        return m_failure;

    const bool rebootOwed = m_cumulativeReboot && !m_cumulativeFailure;
    // The status calls the queue completed, and the failure's own message does not tell what it holds back.
    if (m_cumulativeFailure && !m_awaitingReboot.isEmpty() && !m_rebootStarted)
        printInfo(QString("The host has not been rebooted since %1 asked for it, and Qarn does not reboot it "
                          "after a failure: reboot the host to complete the update")
                      .arg(m_awaitingReboot.join(", ")));
    // A reboot that an earlier run started is on its way. Asked for again, ESXi would be told to count down
    // anew at every run of the service until the host goes down.
    // A reset item of this walk has asked already; asked twice, ESXi would count down twice.
    if (rebootOwed && !m_countdownBeforeWalk && !m_resetAsked) {
        refreshRequest();
        resetServer(ResetCause::OwedReboot);
    }
    // The walk went on past them, so without a failure to stop at its last line would be of a later success.
    if (!m_failedComponents.isEmpty() && !m_stopIsFailure)
        printError(
            QString("The update of %1 did not succeed. The log of each component is in %2")
                .arg(m_failedComponents.join(", "), CGlobal::g_engineTmpDir.absoluteFilePath("localhost")));
    if (m_isBootTimeUnrecorded) {
        printError(
            "Unable to record the boot time in Wexo, by which Qarn tells whether the host has rebooted "
            "since; the next run tries again");
        noteFailure(RetCode::Failed);
    }
    const QString messageId = outcomeOfWalk(rebootOwed);
    if (const int rc = naxoInterface.setString(ZQVTOOLS_SETTINGS_NS, Member::MessageID, messageId);
        rc != RetCode::Ok) {
        printError(QString("Unable to write the message %1 to the Qarn settings on Wexo").arg(messageId));
        noteFailure(rc);
    }
    return m_failure != RetCode::Ok ? m_failure : m_result;
}

// To the appliance "completed" is the end of the queue: a walk that left items behind says that it stopped,
// and one that ended at a reset that waits for its reboot says that the reboot is still to come. A reboot
// that the host refused outside maintenance mode keeps that reason, which names the way out.
QString CWEXOQueuedUpdateExecutor::outcomeOfWalk(bool rebootOwed)
{
    const QString refusal = convertRetCodeToMessageID(RetCode::SystemNotInMaintenanceMode);
    if (!rebootOwed && !m_stopLine.isEmpty())
        return QueuedUpdateStoppedMessageId;
    if (!rebootOwed && !m_resetAwaitsReboot)
        return convertRetCodeToMessageID(RetCode::WexoQueuedUpdateCompleted);
    if (m_isRebootRefused
        && equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::MessageID), refusal))
        return refusal;
    return convertRetCodeToMessageID(RetCode::WexoQueuedUpdateRebootRequired);
}

void CWEXOQueuedUpdateExecutor::refreshRequest()
{
    naxoInterface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/true, /*taskQueue=*/true,
                               /*setOperationRequestor=*/true);
    naxoInterface.syncOStoZQVTools(/*queuedMode=*/true);
}

int CWEXOQueuedUpdateExecutor::setQueuedUpdateStatus(int status)
{
    return naxoInterface.setString(ZQVTOOLS_SETTINGS_NS, Member::MessageID,
                                   convertRetCodeToMessageID(status));
}

void CWEXOQueuedUpdateExecutor::setCurrentItem(const QString& state, const Field& resultLog,
                                               const Field& messageId)
{
    m_currentItem->amm(QueueMember::State, state);
    if (resultLog)
        m_currentItem->amm(QueueMember::ResultLog, *resultLog);
    if (messageId) {
        const auto result = HSharedPtr::create();
        result->amm(QueueMember::MessageId, *messageId);
        m_currentItem->amm(QueueMember::Result, result);
    }
}

void CWEXOQueuedUpdateExecutor::setCurrentItem(eTaskState state, const Field& resultLog,
                                               const Field& messageId)
{
    setCurrentItem(CWEXOUpdateTask::getStringFromTaskState(state), resultLog, messageId);
}

bool CWEXOQueuedUpdateExecutor::patchItem(const QString& uri)
{
    const int rc = noteFailure(m_tasks.updateUpdateTaskQUeueItem(uri, m_currentItem));
    if (rc != RetCode::Ok)
        LOG_ERROR(QString("Updating task queue item failed with return code %1").arg(rc));
    return rc == RetCode::Ok;
}

int CWEXOQueuedUpdateExecutor::noteFailure(int code)
{
    if (m_failure == RetCode::Ok)
        m_failure = code;
    return code;
}

int CWEXOQueuedUpdateExecutor::failItem(int code)
{
    m_cumulativeFailure = true;
    return noteFailure(code);
}
