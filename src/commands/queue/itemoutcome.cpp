#include "itemoutcome.h"

#include "textutil.h"
#include "workrecord.h"

namespace {

// The digest of the item's URI, its state and its result's message id.
const WorkRecord Record("queued-item-outcome", 3);

} // namespace

bool ItemOutcome::keep(const QString& uri, const Outcome& outcome)
{
    return Record.write({digestOf(uri), outcome.state, outcome.messageId});
}

std::optional<ItemOutcome::Outcome> ItemOutcome::of(const QString& uri)
{
    const QStringList lines = Record.read();
    if (lines.isEmpty() || lines[0] != digestOf(uri))
        return std::nullopt;
    return Outcome{lines[1], lines[2]};
}

bool ItemOutcome::clear()
{
    return Record.clear();
}
