// CWEXOQueuedUpdateExecutor: pending items, their time windows, and the items of other parties.

#include "wexoqueuedupdateexecutor.h"

#include "boottime.h"
#include "itemoutcome.h"
#include "logger.h"
#include "naxointerface.h"
#include "requeststate.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "waits.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>

#include <utility>

namespace {

using Command = CWEXOQueuedUpdateExecutor::command;

constexpr std::chrono::milliseconds pollInterval = 30s;
constexpr std::chrono::milliseconds waitLimit = 1h;
constexpr int pollsPerProgressMessage = 20;

// Qarn writes this state but never acts on it, so it is no eTaskState.
const QString canceledState = QStringLiteral("Canceled");

const QList<QPair<QString, Command>> commands = {
    {"ApplyUpdate", Command::ApplyUpdate},
    {"ResetServer", Command::ResetServer},
    {"ResetBmc", Command::ResetBmc},
    {"HardPowerCycle", Command::HardPowerCycle},
    {"Wait", Command::Wait},
};

// Any state that the walk stops at, had it found the item so, "Canceled" among them. A failed read leaves
// no state, and the item may still end well.
bool isFinal(const HSharedPtr& item)
{
    const eTaskState state = CWEXOUpdateTask::stateOf(item);
    return item->hasMember(ItemKey::State) && state != eTaskState::Pending && state != eTaskState::InProgress;
}

// The poll's time, or less when the process is asked to end meanwhile; false then.
bool waitForNextPoll()
{
    QElapsedTimer timer;
    timer.start();
    while (!isAskedToEnd()) {
        const auto left = pollInterval - std::chrono::milliseconds(timer.elapsed());
        if (left <= 0ms)
            return true;
        waitUnlessSignalled(left);
    }
    return false;
}

QDateTime parseTime(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::handleOwnPendingItem(const QString& uri,
                                                                                const HSharedPtr& item)
{
    if (m_rebootStarted) {
        printInfo("System is going to be rebooted, the pending items wait until after the reboot");
        return stopBecause(item, StopReason::WaitsForReboot, /*isFailure=*/false);
    }

    const int window = withinSchedule(item);
    if (window == RetCode::WithinSchedule)
        return carryOut(uri, item);

    m_cumulativeReboot = false;
    if (window == RetCode::ScheduleExpired)
        return expire(uri, item);
    LOG_INFO(QString("Component state is %1 : updatable by agent but component schedule is not reached, "
                     "skip polling")
                 .arg(CWEXOUpdateTask::getStringFromTaskState(eTaskState::Pending)));
    return stopBecause(item, StopReason::NotDue.arg(item->text(ItemKey::StartAfter)), /*isFailure=*/false);
}

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::handleOthersPendingItem(const QString& uri,
                                                                                   const HSharedPtr& item)
{
    const int window = withinSchedule(item);
    if (window == RetCode::ScheduleExpired)
        return Walk::GoOn;
    if (window == RetCode::ScheduleNotBegun) {
        m_cumulativeReboot = false;
        return stopBecause(item, StopReason::NotDue.arg(item->text(ItemKey::StartAfter)),
                           /*isFailure=*/false);
    }

    if (commandOf(item) == command::ResetServer) {
        recordBootTime(BootTime::current());
        m_cumulativeReboot = false;
        printInfo("There is a Reboot action to be performed but not owned by Qarn");
        printInfo("Qarn is not performing the reboot, user needs to wait till the system is rebooted");
        return stopBecause(item, StopReason::OthersReset, /*isFailure=*/false);
    }
    if (updatableByUefiOnly(item)) {
        printInfo(
            QString("Updating the component %1 requires reboot").arg(oneLine(item->text(ItemKey::Filename))));
        if (m_rebootAllowed)
            printInfo("There is a Component exists in the Wexo Repository which will be deployed by UEFI "
                      "after a reboot.");
        // Only a reboot lets UEFI take its turn, so one is owed even after a failure.
        m_cumulativeFailure = false;
        m_cumulativeReboot = true;
        return stopBecause(item, StopReason::Uefi, /*isFailure=*/false);
    }
    return awaitOthersItem(uri, item);
}

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::carryOut(const QString& uri,
                                                                    const HSharedPtr& item)
{
    const bool isReset = commandOf(item) == command::ResetServer;
    const QDateTime bootTime = BootTime::current();
    // A reset in progress is judged by the boot that it names, and by the recorded boot time where an
    // earlier Qarn named none, so an older record must be gone by then.
    if (isReset && !m_cumulativeFailure && recordBootTime(bootTime) != RetCode::Ok) {
        // The stop tells it.
        m_isBootTimeUnrecorded = false;
        noteFailure(RetCode::Failed);
        return stopBecause(item, StopReason::NoBootTime, /*isFailure=*/true);
    }
    // An unread record would fail the item as one that is not for this agent, though nobody said so.
    if (commandOf(item) == command::ApplyUpdate && item->hasMember(ItemKey::UnreadComponent))
        return stopAtUnreadComponent(uri, item);

    m_downloaded.reset();
    if (commandOf(item) == command::ApplyUpdate) {
        // The item was not carried out, so the run has not done what it was asked.
        if (const QString reason = fetchBeforeStart(item); !reason.isEmpty()) {
            noteFailure(RetCode::Failed);
            return stopBecause(item, reason, /*isFailure=*/true);
        }
    }

    // A record left for an item at this URI would settle this one, should the walk not outlive it.
    if (!ItemOutcome::clear()) {
        noteFailure(RetCode::Failed);
        return stopBecause(item, StopReason::OutcomeNotCleared, /*isFailure=*/true);
    }

    // A reset is dropped after a failure. That is recorded before the reset is started, so that a Qarn killed
    // before Wexo is told leaves the next walk an outcome to write, not a reset in progress.
    if (isReset && m_cumulativeFailure) {
        setCurrentItem(canceledState, ownMarker, UpdateCancelled);
        if (!keepOutcome(uri)) {
            noteFailure(RetCode::Failed);
            return stopBecause(item, StopReason::OutcomeNotKept, /*isFailure=*/true);
        }
        m_currentItem->clearHIntent();
    }

    announceStart();
    LOG_INFO(QString("Component state set to %2")
                 .arg(CWEXOUpdateTask::getStringFromTaskState(eTaskState::InProgress)));
    setCurrentItem(eTaskState::InProgress, isReset ? ResetMark::resultLog(bootTime) : ownMarker);
    LOG_INFO(QString("Querying %1").arg(oneLine(uri)));
    LOG_INFO(QString("Content : %1").arg(oneLine(m_currentItem->toJsonFromHIntent())));
    if (!patchItem(uri))
        return stopBecause(item, StopReason::Unwritable, /*isFailure=*/true);

    runCommand(item);

    if (const Walk next = recordOutcome(uri, item); next == Walk::Stop)
        return next;
    if (m_result == RetCode::QueuedItemFailed) {
        LOG_ERROR("Component state is Exception, further processing of the Wexo queue is skipped");
        const HSharedPtr result = m_currentItem->child(QueueMember::Result);
        return stopAtFailedItem(item, m_currentItem->text(QueueMember::State),
                                result ? result->text(QueueMember::MessageId) : QString());
    }
    // Nothing is flashed while the host counts down to its reboot.
    if (!m_rebootStarted)
        return Walk::GoOn;
    return m_position < m_memberCount ? stopBecause(item, StopReason::RebootComing, /*isFailure=*/false)
                                      : Walk::Stop;
}

// The outcome is known only to this process until Wexo has it: kept in the work tree first, it survives a
// write that Wexo refuses or misses, and a kill in the middle of it.
CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::recordOutcome(const QString& uri,
                                                                         const HSharedPtr& item)
{
    const bool isKept = keepOutcome(uri);
    if (!patchItem(uri)) {
        LOG_INFO(QString("Task URI : %1").arg(oneLine(uri)));
        LOG_INFO(QString("Pay Load : %1").arg(oneLine(m_currentItem->toJsonFromHIntent())));
        return stopBecause(item, isKept ? StopReason::OutcomeKept : StopReason::Unwritable,
                           /*isFailure=*/true);
    }
    ItemOutcome::clear();
    return Walk::GoOn;
}

bool CWEXOQueuedUpdateExecutor::keepOutcome(const QString& uri)
{
    // A reset in progress has no outcome yet: the walk that sees the reboot writes it.
    const HSharedPtr result = m_currentItem->child(QueueMember::Result);
    const QString messageId = result ? result->text(QueueMember::MessageId) : QString();
    return m_currentItem->hasMember(QueueMember::State) && !messageId.isEmpty()
           && ItemOutcome::keep(uri, {m_currentItem->text(QueueMember::State), messageId,
                                      BootTime::toText(BootTime::current())});
}

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::stopAtUnreadComponent(const QString& uri,
                                                                                 const HSharedPtr& item)
{
    const QString record = item->text(ItemKey::UnreadComponent);
    LOG_ERROR(QString("Unable to read the component record %1 of %2").arg(oneLine(record), oneLine(uri)));
    noteFailure(RetCode::Failed);
    m_queueUnread = true;
    return stopBecause(item, StopReason::UnreadComponent.arg(record), /*isFailure=*/true);
}

void CWEXOQueuedUpdateExecutor::announceStart()
{
    if (std::exchange(m_started, true))
        return;

    const int viaMode =
        isAutoMode ? RetCode::DeployedInAutoWexoQueuedMode : RetCode::DeployedInOnDemandWexoQueuedMode;
    naxoInterface.setString(ZQVTOOLS_SETTINGS_NS, Member::InstallOrStageOccurredViaMode,
                            convertRetCodeToMessageID(viaMode));
    if (equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::OperationRequestor),
                         OperationRequestorKind::OSAdministrator))
        setQueuedUpdateStatus(RetCode::WexoQueuedUpdateInProgress);
}

void CWEXOQueuedUpdateExecutor::runCommand(const HSharedPtr& item)
{
    const QString name = item->text(ItemKey::Command);
    LOG_INFO(QString("Executing command %1").arg(oneLine(name)));

    switch (commandOf(item)) {
    case command::ApplyUpdate: {
        bool selfUpdate = false;
        m_result = applyUpdateQueueItem(item, selfUpdate);
        break;
    }
    case command::ResetServer:
        if (!m_cumulativeFailure) {
            // The item stays in progress until a later walk sees that the host has rebooted.
            m_resetAwaitsReboot = true;
            resetServer(ResetCause::ResetItem);
            break;
        }
        setCurrentItem(canceledState, ownMarker, UpdateCancelled);
        printError("Skipping Reset server request as there are component failures");
        m_result = failItem(RetCode::QueuedItemFailed);
        break;
    case command::Wait:
        carryOutWait(item);
        break;
    default:
        setCurrentItem(eTaskState::Exception, ownMarker, UpdateNotApplicable);
        printError(QString("Command is %1 : command execution is not implemented").arg(oneLine(name)));
        m_result = failItem(RetCode::QueuedItemFailed);
    }
}

void CWEXOQueuedUpdateExecutor::carryOutWait(const HSharedPtr& item)
{
    const QString seconds = item->text(ItemKey::WaitTimeSeconds);
    printInfo(QString("Processing wait request, waiting for %1 number of seconds").arg(seconds),
              HealthLogCode::Service);
    waitFor(std::chrono::seconds(qMax(0, seconds.toInt())));
    setCurrentItem(eTaskState::Complete, ownMarker, UpdateSuccessOnly);
    m_result = RetCode::Ok;
}

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::expire(const QString& uri, const HSharedPtr& item)
{
    setCurrentItem(eTaskState::Expired, ownMarker);
    printError(QString("Component schedule expired for component %1, skip polling")
                   .arg(oneLine(item->text(ItemKey::Filename))));
    LOG_ERROR(
        QString("Component state to be set to %1").arg(oneLine(m_currentItem->text(QueueMember::State))));
    if (!patchItem(uri))
        return stopBecause(item, StopReason::Unwritable, /*isFailure=*/true);
    // Like an item found expired, it blocks the queue, and its update was not made.
    return stopAtFailedItem(item, m_currentItem->text(QueueMember::State), {});
}

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::awaitOthersItem(const QString& uri,
                                                                           const HSharedPtr& item)
{
    printInfo(QString("Wait for the component %1 to be updated").arg(oneLine(item->text(ItemKey::Filename))));
    m_result = waitForTaskQueueCompletion(uri, item);
    if (m_result == RetCode::Ok)
        return Walk::GoOn;
    if (m_result == RetCode::ServiceStopPending) {
        m_result = RetCode::Ok;
        return stopBecause(item, StopReason::OthersStopped, /*isFailure=*/false);
    }
    // An item that ended badly has given its own reason.
    if (m_result == RetCode::QueuedItemFailed)
        return Walk::Stop;
    if (isWexoAway())
        return stopBecause(item, StopReason::Unreadable, /*isFailure=*/true);
    return stopBecause(item, StopReason::OthersTimeout, /*isFailure=*/true);
}

int CWEXOQueuedUpdateExecutor::waitForTaskQueueCompletion(const QString& uri, const HSharedPtr& visited)
{
    QElapsedTimer timer;
    timer.start();

    int polls = 1;
    HSharedPtr item = m_tasks.getUpdateTaskQueueItem(uri);
    while (!isFinal(item)) {
        // Another party's work is no operation of Qarn's, which a stop would let end first: the stop ends the
        // wait, and the next run waits again.
        if (!waitForNextPoll()) {
            LOG_INFO(QString("Asked to end while waiting for %1").arg(oneLine(uri)));
            return RetCode::ServiceStopPending;
        }
        if (++polls % pollsPerProgressMessage == 0)
            printInfo(
                QString("Waited for the Wexo task queue for %1 minutes").arg(polls * pollInterval / 1min));
        if (timer.hasExpired(waitLimit.count())) {
            printError(QString("Component %1 not completed within one hour timeout period")
                           .arg(visited->text(ItemKey::Filename)));
            return RetCode::Failed;
        }
        const HSharedPtr read = m_tasks.getUpdateTaskQueueItem(uri);
        // A Wexo that this run has given up answers no later poll either: the hour would pass unread.
        if (!read->hasMember(ItemKey::State) && isWexoAway()) {
            LOG_ERROR(QString("Qarn stops waiting for %1: Wexo is away").arg(oneLine(uri)));
            return RetCode::Failed;
        }
        // A read that failed keeps the wait going; an item that is gone will never end, and its update
        // was not made: what is queued behind it must not be installed as if it had been.
        if (!read->hasMember(ItemKey::State) && m_tasks.isRemoved(uri)) {
            LOG_ERROR(QString("%1 was removed from the Wexo task queue while Qarn waited for it")
                          .arg(oneLine(uri)));
            m_cumulativeFailure = true;
            m_cumulativeReboot = false;
            noteFailure(RetCode::QueuedItemFailed);
            stopBecause(visited, StopReason::OthersRemoved, /*isFailure=*/true);
            return RetCode::QueuedItemFailed;
        }
        item = read;
    }

    // Found so at the start, it would have stopped the walk; it must not count as done for ending meanwhile.
    if (CWEXOUpdateTask::stateOf(item) != eTaskState::Complete) {
        const HSharedPtr result = item->child(ItemKey::Result);
        stopAtFailedItem(item, item->text(ItemKey::StateText),
                         result ? result->text(QueueMember::MessageId) : QString());
        return RetCode::QueuedItemFailed;
    }
    printError(QString("Component [%1] deployment completed").arg(oneLine(item->text(ItemKey::Filename))));
    accountForResult(item, /*rebootMayHaveCome=*/false);
    return RetCode::Ok;
}

int CWEXOQueuedUpdateExecutor::withinSchedule(const HSharedPtr& item)
{
    const QString startAfter = item->text(ItemKey::StartAfter);
    const QString expire = item->text(ItemKey::Expire);
    if (startAfter.isEmpty() && expire.isEmpty())
        return RetCode::WithinSchedule;

    // A text that is no time gives an invalid one, which Qt puts before every other: an unreadable
    // "StartAfter" would open the window, and an unreadable "Expire" would close it for good.
    for (const auto& [member, text] :
         {std::pair{ItemKey::StartAfter, startAfter}, {ItemKey::Expire, expire}}) {
        if (!text.isEmpty() && !parseTime(text).isValid()) {
            LOG_ERROR(QString("The %1 %2 of %3 is no time, the item has to wait")
                          .arg(member, oneLine(text), oneLine(m_visitedUri)));
            noteFailure(RetCode::Failed);
            stopBecause(item, StopReason::UnreadableTime.arg(member, text), /*isFailure=*/true);
            return RetCode::ScheduleNotBegun;
        }
    }
    const QDateTime now = parseTime(naxoInterface.getWexoCurrentTime());
    if (!now.isValid()) {
        LOG_ERROR("Unable to read the time of Wexo, a scheduled item has to wait");
        noteFailure(RetCode::Failed);
        stopBecause(item, StopReason::NoClock, /*isFailure=*/true);
        return RetCode::ScheduleNotBegun;
    }
    if (!expire.isEmpty() && parseTime(expire) < now)
        return RetCode::ScheduleExpired;
    return !startAfter.isEmpty() && now < parseTime(startAfter) ? RetCode::ScheduleNotBegun
                                                                : RetCode::WithinSchedule;
}

Command CWEXOQueuedUpdateExecutor::getCommandEnumFromString(const QString& text)
{
    for (const auto& [name, value] : commands) {
        if (equalsIgnoreCase(name, text))
            return value;
    }
    return Command::Unknown;
}

Command CWEXOQueuedUpdateExecutor::commandOf(const HSharedPtr& item)
{
    return getCommandEnumFromString(item->text(ItemKey::Command));
}

bool CWEXOQueuedUpdateExecutor::updatableByAgent(const HSharedPtr& item)
{
    const QStringList agents = item ? item->texts(ItemKey::UpdatableBy) : QStringList();
    return isOneOfIgnoreCase(UpdateAgent::Host, agents)
           || isOneOfIgnoreCase(UpdateAgent::HostInComponent, agents);
}

bool CWEXOQueuedUpdateExecutor::updatableByUefiOnly(const HSharedPtr& item)
{
    const QStringList agents = item ? item->texts(ItemKey::UpdatableBy) : QStringList();
    return agents.size() == 1 && equalsIgnoreCase(agents.first(), UpdateAgent::Uefi);
}
