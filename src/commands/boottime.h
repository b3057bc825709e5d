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

/// Whether `bootTime` belongs to a later boot than the recorded one. A missing or unreadable time on
/// either side never counts as a reboot.
bool isLaterBoot(const QString& recorded, const QDateTime& bootTime);

} // namespace BootTime
