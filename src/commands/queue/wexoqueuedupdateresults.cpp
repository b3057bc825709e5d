// CWEXOQueuedUpdateExecutor: items that an earlier walk left in progress, and the results of finished ones.

#include "wexoqueuedupdateexecutor.h"

#include "boottime.h"
#include "itemoutcome.h"
#include "logger.h"
#include "naxointerface.h"
#include "textutil.h"

#include <algorithm>

namespace {

const QStringList successIds = {UpdateSuccessOnly,         UpdateSuccess, UpdateRebootRequired,
                                UpdateDeviceResetRequired, UpToDate,      UpdateResetRequired,
                                FWFlashTPMOverrideEnabled};

/// Null when the item has no result.
HSharedPtr loggedResult(const HSharedPtr& item)
{
    LOG_INFO(QString("Task Queue Item Contents : [%1]").arg(item->toJsonFromHIntent()));
    return item->child(ItemKey::Result);
}

} // namespace

CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::resumeOwnItem(const QString& uri,
                                                                         const HSharedPtr& item)
{
    // Only an item that Qarn marked can be the one whose outcome it kept.
    if (item->text(ItemKey::ResultLog).trimmed().startsWith(ownMarker, Qt::CaseInsensitive)) {
        if (const std::optional<ItemOutcome::Outcome> kept = ItemOutcome::of(uri))
            return writeKeptOutcome(uri, item, *kept);
    }

    const QString name = item->text(ItemKey::Command);
    LOG_INFO(QString("Command is %1").arg(oneLine(name)));

    switch (commandOf(item)) {
    case command::ApplyUpdate:
        m_result = resumeInstallation(item);
        break;
    case command::ResetServer:
        resumeReset(item);
        break;
    // A wait that a reboot or a stop cut short has not given the items behind it their time: it waits
    // again, whole, as its time counts from the end of the item before it.
    case command::Wait:
        carryOutWait(item);
        break;
    default:
        setCurrentItem(eTaskState::Exception, ownMarker, UpdateNotApplicable);
        printError(QString("Command is %1 : command execution is not implemented").arg(oneLine(name)));
        m_result = failItem(RetCode::QueuedItemFailed);
    }

    return m_currentItem->hasMember(QueueMember::State) ? writeResumedOutcome(uri, item) : Walk::GoOn;
}

// An end that Wexo did not take is kept as any other outcome, and the walk stops there: were it to go on, it
// would call the queue done while Wexo shows the item unfinished.
CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::writeResumedOutcome(const QString& uri,
                                                                               const HSharedPtr& item)
{
    // Behind a stop the one record may be the stopped item's; there an item is worked out anew next time.
    const bool isWalking = m_stopLine.isEmpty();
    const bool isKept = isWalking && keepOutcome(uri);
    if (patchItem(uri)) {
        if (isKept)
            ItemOutcome::clear();
        // An installation that Qarn did not outlive may have been made wholly, in part or not at all: it
        // blocks the items behind it as any failed item does, and as its kept end does in the next run.
        if (isWalking
            && CWEXOUpdateTask::getaTaskStateFromString(m_currentItem->text(QueueMember::State))
                   == eTaskState::Exception) {
            const HSharedPtr result = m_currentItem->child(QueueMember::Result);
            return stopAtFailedItem(item, m_currentItem->text(QueueMember::State),
                                    result ? result->text(QueueMember::MessageId) : QString());
        }
        return Walk::GoOn;
    }
    if (!isWalking) {
        printError(QString("Unable to write the state of %1 to the Wexo task queue; the next run tries again")
                       .arg(oneLine(nameOf(item))));
        return Walk::Stop;
    }
    return stopBecause(item, isKept ? StopReason::OutcomeKept : StopReason::Unwritable, /*isFailure=*/true);
}

// The item ended before Wexo heard of it; it goes on from there as though the write had not failed.
CWEXOQueuedUpdateExecutor::Walk CWEXOQueuedUpdateExecutor::writeKeptOutcome(const QString& uri,
                                                                            const HSharedPtr& item,
                                                                            const ItemOutcome::Outcome& kept)
{
    // The installer's log went to the component's log file before the outcome was kept.
    const QString log = commandOf(item) == command::ApplyUpdate
                            ? CInstall::componentLog(item->text(ItemKey::Filename))
                            : QString();
    setCurrentItem(kept.state, log.isEmpty() ? ownMarker : getCompLogFor2048Bits(log), kept.messageId);
    if (!patchItem(uri))
        return stopBecause(item, StopReason::OutcomeKept, /*isFailure=*/true);
    ItemOutcome::clear();
    const QString outcome = QString("%1 with %2").arg(kept.state, kept.messageId);
    printInfo(
        QString("%1 had ended as %2 before Wexo could be told; Qarn has now recorded that outcome in Wexo")
            .arg(nameOf(item), outcome));

    if (CWEXOUpdateTask::getaTaskStateFromString(kept.state) != eTaskState::Complete) {
        m_result = failItem(RetCode::QueuedItemFailed);
        return stopAtFailedItem(item, kept.state, kept.messageId);
    }
    // Counted as a completed item that the walk found, for the reboot that it may owe.
    const HSharedPtr completed = HSharedPtr::create(*item);
    completed->amm(ItemKey::Result, m_currentItem->child(QueueMember::Result));
    // The boot time that the walk which carried it out meant to record may never have reached Wexo.
    accountForResult(completed, /*rebootMayHaveCome=*/true,
                     /*hasRebootCome=*/BootTime::isLaterBoot(kept.bootTime, BootTime::current()));
    if (isSuccessId(kept.messageId)) {
        m_result = RetCode::Ok;
        return Walk::GoOn;
    }
    m_failedComponents << QString("%1 (%2)").arg(oneLine(nameOf(item)), oneLine(kept.messageId));
    m_result = failItem(RetCode::Failed);
    return Walk::GoOn;
}

// A reset item asks for its reboot when it is started. Where that was refused, or ESXi failed to reboot, a
// later walk that may reboot asks again: the refusal advises -deployreboot, and without a second request the
// item would wait for a reboot that nobody makes. While a countdown runs the reboot is on its way, and a
// reboot that a component owes is asked for at the end of the walk.
void CWEXOQueuedUpdateExecutor::resumeReset(const HSharedPtr& item)
{
    const QString resultLog = item->text(ItemKey::ResultLog);
    const QString recorded = naxoInterface.getString(ZQVTOOLS_NS, Member::LastBootUptime);
    if (ResetMark::hasRebooted(resultLog, recorded)) {
        setCurrentItem(eTaskState::Complete, ownMarker, UpdateSuccessOnly);
        return;
    }
    // With no boot to judge it by, no reboot would ever end it: from now on it waits for the end of this one.
    if (!ResetMark::isJudged(resultLog, recorded))
        setCurrentItem(eTaskState::InProgress, ResetMark::resultLog(BootTime::current()));
    m_resetAwaitsReboot = true;
    if (m_rebootAllowed && !m_rebootStarted && !m_cumulativeFailure && !m_cumulativeReboot)
        resetServer(ResetCause::ResetItem);
    else
        printInfo("Reset server request stays in progress until the system is rebooted");
}

// Without its installer's word, only the version in the record tells a self-update that has finished from one
// that was interrupted, so an unread record would fail a good one for good.
bool CWEXOQueuedUpdateExecutor::needsUnreadRecord(const HSharedPtr& item)
{
    return commandOf(item) == command::ApplyUpdate && item->hasMember(ItemKey::UnreadComponent)
           && m_returnCodeText.isEmpty() && naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate);
}

int CWEXOQueuedUpdateExecutor::resumeInstallation(const HSharedPtr& item)
{
    const QString state = CWEXOUpdateTask::getStringFromTaskState(eTaskState::InProgress);
    if (isSelfUpdateSet(item)) {
        LOG_INFO(QString("Component state is %1 : updatable by agent, self update mode").arg(state));
        return completeSelfUpdate(item);
    }
    LOG_INFO(QString("Component state is %1 : updatable by agent, needs recovery").arg(state));
    return recoverComponentState(item);
}

bool CWEXOQueuedUpdateExecutor::isSelfUpdateSet(const HSharedPtr& item)
{
    // The mark outlasts a self-update that did not end the process, and must not vouch for the
    // interrupted installation of something else.
    const HSharedPtr component = item->child(ItemKey::Component);
    if (component && component->hasMember(ComponentKey::Name) && !isOwnComponent(component))
        return false;
    return naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate);
}

int CWEXOQueuedUpdateExecutor::recoverComponentState(const HSharedPtr& item)
{
    // Without the marker another host agent may be at work on the item.
    if (!item->text(ItemKey::ResultLog).trimmed().startsWith(ownMarker, Qt::CaseInsensitive)) {
        printError(
            QString("The component %1 is in progress, but Qarn did not start it: another host agent may "
                    "be installing it, so Qarn leaves it alone. If none is, remove the item from the Wexo "
                    "task queue and queue the component again")
                .arg(oneLine(nameOf(item))));
        return RetCode::Failed;
    }

    // Nobody knows how far the installation got, so it is neither repeated nor called a success.
    reportInterruption(item);
    return rejectItem(UpdateFailed);
}

void CWEXOQueuedUpdateExecutor::reportInterruption(const HSharedPtr& item)
{
    printError(QString("The installation of component %1 was interrupted")
                   .arg(oneLine(item->text(ItemKey::Filename))));
}

int CWEXOQueuedUpdateExecutor::selfUpdateResult(const HSharedPtr& item)
{
    if (!m_returnCodeText.isEmpty())
        return m_returnCodeText.toInt();

    // Without a word from the installer, the only proof of the installation is that its version runs.
    const HSharedPtr component = item->child(ItemKey::Component);
    if (component && isRunningVersion(component))
        return RetCode::Ok;
    reportInterruption(item);
    return RetCode::QueuedItemFailed;
}

int CWEXOQueuedUpdateExecutor::completeSelfUpdate(const HSharedPtr& item)
{
    const int returnCode = selfUpdateResult(item);
    const bool failed = returnCode == RetCode::QueuedItemFailed;
    const QString log = CInstall::getCompUpdateLog();
    QString state;
    convertRetCodeState(returnCode, state);
    setCurrentItem(state, getCompLogFor2048Bits(log), failed ? UpdateFailed : UpdateSuccessOnly);

    naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, false);
    naxoInterface.setInteger(ZQVTOOLS_NS, Member::ZQVBRELOPID, 0);

    const QString fileName = item->text(ItemKey::Filename);
    if (CInstall::generateComponentLogFile(fileName, log) != RetCode::Ok)
        LOG_WARN(QString("Writing compont log failed for component %1").arg(oneLine(fileName)));

    // The command that began the walk, and knew whether it may reboot, ended with the old version.
    m_rebootAllowed = naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::RebootAllowed);
    return failed ? failItem(returnCode) : RetCode::Ok;
}

void CWEXOQueuedUpdateExecutor::accountForResult(const HSharedPtr& item, bool rebootMayHaveCome,
                                                 bool hasRebootCome)
{
    noteOwedReboot(item, rebootMayHaveCome, hasRebootCome);
    m_cumulativeFailure = m_cumulativeFailure || isComponentUpdateFailed(item);
    if (m_cumulativeFailure)
        m_cumulativeReboot = false;
    else if (!m_cumulativeReboot && isComponentUpdateRequiresReboot(item))
        m_cumulativeReboot = !(hasRebootCome || (rebootMayHaveCome && requiredRebootDetected()));
}

void CWEXOQueuedUpdateExecutor::noteOwedReboot(const HSharedPtr& item, bool rebootMayHaveCome,
                                               bool hasRebootCome)
{
    const HSharedPtr result = item->child(ItemKey::Result);
    if (result && containsIgnoreCase(result->text(QueueMember::MessageId), UpdateRebootRequired)
        && !(hasRebootCome || (rebootMayHaveCome && requiredRebootDetected())))
        m_awaitingReboot << nameOf(item);
}

bool CWEXOQueuedUpdateExecutor::requiredRebootDetected()
{
    const QString recorded = naxoInterface.getString(ZQVTOOLS_NS, Member::LastBootUptime);
    if (recorded.isEmpty() || equalsIgnoreCase(recorded, "none")) {
        LOG_INFO("Last reboot time is not set, reboot is not yet performed");
        return false;
    }

    const QDateTime bootTime = BootTime::current();
    if (!BootTime::isLaterBoot(recorded, bootTime))
        return false;
    LOG_INFO("Requested reboot is already performed");
    LOG_INFO(QString("Recorded last boot time : %1").arg(recorded));
    LOG_INFO(QString("Actual last boot time   : %1").arg(BootTime::toText(bootTime)));
    return true;
}

void CWEXOQueuedUpdateExecutor::convertRetCodeState(int code, QString& state)
{
    state = CWEXOUpdateTask::getStringFromTaskState(code == RetCode::QueuedItemFailed ? eTaskState::Exception
                                                                                      : eTaskState::Complete);
}

bool CWEXOQueuedUpdateExecutor::isSuccessId(const QString& messageId)
{
    // Other parties put their registry's name before the id.
    return std::any_of(successIds.begin(), successIds.end(),
                       [&](const QString& id) { return containsIgnoreCase(messageId, id); });
}

bool CWEXOQueuedUpdateExecutor::isComponentUpdateFailed(const HSharedPtr& item)
{
    const HSharedPtr result = loggedResult(item);
    return result && !isSuccessId(result->text(QueueMember::MessageId));
}

bool CWEXOQueuedUpdateExecutor::isComponentUpdateRequiresReboot(const HSharedPtr& item)
{
    const HSharedPtr result = loggedResult(item);
    return result && containsIgnoreCase(result->text(QueueMember::MessageId), UpdateRebootRequired);
}
