#pragma once

#include "hintent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class CNAXOInterface;

/// A reset that Qarn starts names, in its "ResultLog" after Qarn's mark, the boot whose end it waits for. So
/// it is judged by its own boot, though Wexo's record of the boot time is empty or has been replaced since.
namespace ResetMark {

/// The "ResultLog" of every item that Qarn changes, by which it knows the items that it left unfinished.
inline const QString OwnMarker = QStringLiteral("!QARN!");

/// The "ResultLog" of a reset that begins during the boot `bootTime`.
QString resultLog(const QDateTime& bootTime);
/// Whether the host has booted since the reset with this "ResultLog" began: by the boot that it names, or,
/// when it names none, by the boot time recorded in Wexo.
bool hasRebooted(const QString& resultLog, const QString& recorded);
/// Whether either tells a boot by which the reset can be judged.
bool isJudged(const QString& resultLog, const QString& recorded);

} // namespace ResetMark

/// How far the task queue has come, told from its items as Wexo lists them: the item at which every walk
/// stops until somebody removes it, and the completed components whose reboot is still owed.
struct QueueProgress
{
    /// From 1; 0 when no finished item blocks the queue before its first unfinished one, nor a time that
    /// cannot be read holds that one.
    int stopPosition = 0;
    /// The blocking item's file name, its command, or its URI.
    QString stopName;
    /// The blocking item's state, with its result's message id when it has one.
    QString stopOutcome;
    /// Of the first unfinished item when it is pending and one of its times is no time, which holds it and
    /// every item behind it: the member's name ("StartAfter", "Expire") and its text. Empty otherwise.
    QString unreadableTimeMember;
    QString unreadableTimeText;
    /// File names of the completed components that asked for a reset that has not happened.
    QStringList awaitingReboot;
    /// From 1; of the first unfinished item when it is a reset that Qarn started and that waits for the host
    /// to reboot, 0 otherwise.
    int resetPosition = 0;
    /// That reset's command, or its URI.
    QString resetName;

    /// The boot time that Qarn recorded when a reset became due is in the interface's root namespace.
    static QueueProgress of(const HIntentList& items, CNAXOInterface& naxoInterface);
};
