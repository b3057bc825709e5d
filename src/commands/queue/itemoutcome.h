#pragma once

#include <QString>

#include <optional>

/// The outcome of a queue item that Qarn has carried out and Wexo has not been told of yet. It is left in
/// the work tree before the item's state is written, so that a Qarn whose write fails, or that is killed
/// while it writes, leaves it for the next walk: that walk writes the known outcome, and neither fails an
/// installation that went well nor repeats it. The installer's log stays in the component's log file.
///
/// There is one record at most: a walk stops at an item whose state it could not write, and removes any
/// record before it starts the next item, so an item at a URI that Wexo gives anew never gets another's.
namespace ItemOutcome {

struct Outcome
{
    QString state;
    QString messageId;
    /// The boot in which the item was carried out, as BootTime records it; empty when that is not known.
    QString bootTime;
};

/// For the item at `uri`. False, and logged, when the record could not be written.
bool keep(const QString& uri, const Outcome& outcome);
/// The outcome kept for the item at `uri`; none when there is none for that item.
std::optional<Outcome> of(const QString& uri);
/// False, and logged, when a record is still there.
bool clear();

} // namespace ItemOutcome
