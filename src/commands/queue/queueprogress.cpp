#include "queueprogress.h"

#include "boottime.h"
#include "constants.h"
#include "naxointerface.h"
#include "textutil.h"
#include "wexoupdatetask.h"

#include <QDateTime>
#include <QRegularExpression>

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

const QString resetLogText = QStringLiteral("%1 Waits for the host to reboot after its boot at %2");

/// The boot time that a reset's "ResultLog" names; empty when it names none. Others write the "ResultLog"
/// too, so only the whole text that Qarn writes names a boot, not a time that ends some other text.
QString namedBoot(const QString& resultLog)
{
    static const QRegularExpression ownText(
        QStringLiteral("^%1$").arg(
            resetLogText.arg(QRegularExpression::escape(ResetMark::OwnMarker), QStringLiteral("(\\d{14})"))),
        QRegularExpression::CaseInsensitiveOption);
    const QString named = ownText.match(resultLog.trimmed()).captured(1);
    return BootTime::isRecordedTime(named) ? named : QString();
}

/// Whether the boot is later than the one that the host is in: no boot of this host, as when the clock was
/// ahead when the reset began. No reboot would be later still, so such a boot judges nothing.
bool isBeyondCurrentBoot(const QString& named)
{
    const QDateTime current = BootTime::current();
    return current.isValid() && BootTime::isLaterBoot(BootTime::toText(current), BootTime::fromText(named));
}

QString recordedBoot(CNAXOInterface& naxoInterface)
{
    return naxoInterface.hasMember(ZQVTOOLS_NS, Member::LastBootUptime)
               ? naxoInterface.getString(ZQVTOOLS_NS, Member::LastBootUptime)
               : QString();
}

bool hasRebootedSinceRecord(CNAXOInterface& naxoInterface)
{
    return BootTime::isLaterBoot(recordedBoot(naxoInterface), BootTime::current());
}

// Only a reboot ends it: the walk leaves it in progress until the host has booted since it began.
bool isWaitingReset(const CHIntent& item, CNAXOInterface& naxoInterface)
{
    const QString resultLog = item.text(QueueMember::ResultLog);
    return equalsIgnoreCase(item.text(QueueMember::Command), "ResetServer")
           && resultLog.trimmed().startsWith(ResetMark::OwnMarker, Qt::CaseInsensitive)
           && !ResetMark::hasRebooted(resultLog, recordedBoot(naxoInterface));
}

} // namespace

QString ResetMark::resultLog(const QDateTime& bootTime)
{
    return bootTime.isValid() ? resetLogText.arg(OwnMarker, BootTime::toText(bootTime)) : OwnMarker;
}

bool ResetMark::hasRebooted(const QString& resultLog, const QString& recorded)
{
    const QString named = namedBoot(resultLog);
    return BootTime::isLaterBoot(named.isEmpty() ? recorded : named, BootTime::current());
}

bool ResetMark::isJudged(const QString& resultLog, const QString& recorded)
{
    const QString named = namedBoot(resultLog);
    return named.isEmpty() ? BootTime::isRecordedTime(recorded) : !isBeyondCurrentBoot(named);
}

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
            if (isWaitingReset(item, naxoInterface)) {
                progress.resetPosition = index + 1;
                progress.resetName = nameOf(item);
            }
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
