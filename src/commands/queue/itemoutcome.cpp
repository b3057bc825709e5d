#include "itemoutcome.h"

#include "boottime.h"

#include "textutil.h"
#include "workrecord.h"

namespace {

// The digest of the item's URI, its state, its result's message id and the boot in which it ran. An earlier
// Qarn left the first three alone.
const WorkRecord Record("queued-item-outcome", 4);
const WorkRecord RecordWithoutBoot("queued-item-outcome", 3);
const QString UnknownBootTime = "unknown";

} // namespace

bool ItemOutcome::keep(const QString& uri, const Outcome& outcome)
{
    return Record.write({digestOf(uri), outcome.state, outcome.messageId,
                         outcome.bootTime.isEmpty() ? UnknownBootTime : outcome.bootTime});
}

std::optional<ItemOutcome::Outcome> ItemOutcome::of(const QString& uri)
{
    QStringList lines = Record.read();
    if (lines.isEmpty())
        lines = RecordWithoutBoot.read();
    if (lines.isEmpty() || lines[0] != digestOf(uri))
        return std::nullopt;
    const QString bootTime = lines.size() > 3 && BootTime::isRecordedTime(lines[3]) ? lines[3] : QString();
    return Outcome{lines[1], lines[2], bootTime};
}

bool ItemOutcome::clear()
{
    return Record.clear();
}
