#pragma once

#include "hintent.h"

#include <QString>
#include <QStringList>

class CNAXOInterface;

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

    /// The boot time that Qarn recorded when a reset became due is in the interface's root namespace.
    static QueueProgress of(const HIntentList& items, CNAXOInterface& naxoInterface);
};
