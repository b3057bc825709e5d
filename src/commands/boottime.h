#pragma once

#include <QDateTime>
#include <QString>

/// Qarn tells that the host has rebooted by comparing its boot time with the one that it recorded in the
/// root namespace's "LastBootUptime" when the reboot became due.
namespace BootTime {

/// The host's boot time; invalid when its uptime cannot be read.
QDateTime current();

/// The form in which a boot time is recorded; empty for an invalid time.
QString toText(const QDateTime& bootTime);

/// The boot time that toText() gave `text`; invalid when it is no such text.
QDateTime fromText(const QString& text);

/// Whether `text` is a boot time in the form of toText().
bool isRecordedTime(const QString& text);

/// Keeps a recorded boot time in the work tree as well, for when Wexo has lost or refused its own copy.
/// False when it could not be written.
bool keep(const QString& recorded);

/// Of the boot time that Wexo holds and the one in the work tree, the later one: each deployment that
/// waits for a reboot records a later time than any before it. Empty when neither is a valid time.
QString latestRecorded(const QString& inWexo);

/// Whether `bootTime` belongs to a later boot than the recorded one. A missing or unreadable time on
/// either side never counts as a reboot.
bool isLaterBoot(const QString& recorded, const QDateTime& bootTime);

} // namespace BootTime
