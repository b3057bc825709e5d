#include "queueprogress.h"

#include "boottime.h"
#include "constants.h"
#include "naxointerface.h"
#include "textutil.h"
#include "wexoupdatetask.h"

#include <QDateTime>

namespace {

QString messageIdOf(const CHIntent& item)
{
    const HSharedPtr result = item.child(QueueMember::Result);
    return result ? result->text(QueueMember::MessageId) : QString();
}

QString nameOf(const CHIntent& item)
{
    for (const QString& member : {QueueMember::Filename, QueueMember::Command, QString(ODATA_ID)}) {
        if (const QString name = item.text(member); !name.isEmpty())
            return name;
    }
    return {};
}

bool hasRebootedSinceRecord(CNAXOInterface& naxoInterface)
{
    return naxoInterface.hasMember(ZQVTOOLS_NS, Member::LastBootUptime)
           && BootTime::isLaterBoot(naxoInterface.getString(ZQVTOOLS_NS, Member::LastBootUptime),
                                    BootTime::current());
}

} // namespace

QueueProgress QueueProgress::of(const HIntentList& items, CNAXOInterface& naxoInterface)
{
    const bool rebootedSinceRecord = hasRebootedSinceRecord(naxoInterface);
    QueueProgress progress;
    for (int index = 0; index < items.size(); ++index) {
        const CHIntent& item = *items[index];
        const QString state = item.text(QueueMember::State);
        const QString messageId = messageIdOf(item);
        switch (CWEXOUpdateTask::getaTaskStateFromString(state)) {
        case eTaskState::Complete:
            // The walk takes a reset for done by the same test.
            if (containsIgnoreCase(messageId, UpdateRebootRequired) && !rebootedSinceRecord)
                progress.awaitingReboot << nameOf(item);
            continue;
        case eTaskState::Pending:
            // The walk holds such an item, whoever carries it out, until somebody mends or removes it.
            for (const QString& member : {ItemKey::StartAfter, ItemKey::Expire}) {
                const QString time = item.text(member);
                if (time.isEmpty() || QDateTime::fromString(time, Qt::ISODate).isValid())
                    continue;
                progress.stopPosition = index + 1;
                progress.stopName = nameOf(item);
                progress.unreadableTimeMember = member;
                progress.unreadableTimeText = time;
                break;
            }
            return progress;
        case eTaskState::InProgress:
            return progress;
        default:
            // Expired, Exception, and the states that the walk does not know, such as Canceled.
            progress.stopPosition = index + 1;
            progress.stopName = nameOf(item);
            progress.stopOutcome = messageId.isEmpty() ? state : QString("%1 with %2").arg(state, messageId);
            return progress;
        }
    }
    return progress;
}
