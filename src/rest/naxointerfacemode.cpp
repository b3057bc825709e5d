// The update mode.

#include "naxointerface.h"

#include "textutil.h"

#include <QJsonArray>

namespace {

// The states of a queue item that is not finished.
const QString ItemPending = "Pending";
const QString ItemInProgress = "InProgress";

} // namespace

UpdateMode CNAXOInterface::checkUpdateMode()
{
    m_updateMode = decideUpdateMode();
    return m_updateMode;
}

UpdateMode CNAXOInterface::decideUpdateMode()
{
    if (load(WEXO_TASK_QUEUE) != RetCode::Ok || !areSettingsReadable())
        return UpdateMode::Undetermined;
    if (!areQueuedUpdatesEnabled())
        return UpdateMode::Legacy;
    if (!isWexoTaskQueueNonEmpty())
        return UpdateMode::QueueEmpty;

    for (const HSharedPtr& item : getHIntentList(WEXO_TASK_QUEUE, MEMBERS_TAG)) {
        const QString state = item->text(Member::State);
        if (equalsIgnoreCase(state, ItemInProgress))
            return UpdateMode::QueuedInProgress;
        if (equalsIgnoreCase(state, ItemPending))
            return UpdateMode::QueuedPending;
    }

    // A walk that stopped at the last unfinished item has done what it can, as one that completed has.
    const QString messageId = storedMembers(ZQVTOOLS_SETTINGS_NS).value(Member::MessageID).toString();
    const bool isRecorded =
        equalsIgnoreCase(messageId, convertRetCodeToMessageID(RetCode::WexoQueuedUpdateCompleted))
        || equalsIgnoreCase(messageId, QueuedUpdateStoppedMessageId);
    return isRecorded ? UpdateMode::QueuedCompleted : UpdateMode::QueuedRebootPending;
}

bool CNAXOInterface::areQueuedUpdatesEnabled()
{
    const bool applianceDecides =
        isApplianceInCharge() && hasMember(OS_SETTINGS_NS, Member::EnableWexoQueuedUpdates);
    const HSharedPtr settings = cachedNode(applianceDecides ? OS_SETTINGS_NS : ZQVTOOLS_SETTINGS_NS);
    return settings && settings->flag(Member::EnableWexoQueuedUpdates);
}

bool CNAXOInterface::isVostrelMode() const
{
    return m_updateMode >= UpdateMode::QueuedPending && m_updateMode <= UpdateMode::QueuedCompleted;
}

bool CNAXOInterface::isWexoTaskQueueNonEmpty()
{
    return !getHIntentList(WEXO_TASK_QUEUE, MEMBERS_TAG).isEmpty();
}

void CNAXOInterface::clearNonVostrelMode()
{
    writeMembers(ZQVTOOLS_SETTINGS_NS, {
                                           {Member::RequestStatus, RequestState::Idle},
                                           {Member::MessageID, ""},
                                           {Member::AdditionalMessageIDs, QJsonArray()},
                                           {Member::UriBaseline, NO_BASELINE},
                                           {Member::UriBaselineVersion, ""},
                                       });
}
