#pragma once

// What the source files of CZQVBRELOAdapter share.

#include "hintent.h"
#include "logger.h"
#include "waits.h"

#include <chrono>

/// The line with which each main operation begins in the log.
#define LOG_ADAPTER_ENTRY() LOG_INFO(QString("In CZQVBRELOAdapter::%1():\n").arg(__func__))

namespace BreloPrivate {

inline const QString ProgramFolder = "x64";
inline const QString NoInventoryMessage = "Failed to read ComponentInventory from systeminventory";

constexpr int inMilliseconds(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}

/// The child elements of that name. The XML reader makes a list only of an element that is repeated.
inline HIntentList elementsOf(const CHIntent& parent, const QString& name)
{
    const HSharedPtr only = parent.child(name);
    return only ? HIntentList{only} : parent.children(name);
}

/// Sets a member whatever its kind was: an empty list comes back from the processor as a list of strings.
template <typename Value>
void replaceMember(CHIntent& node, const QString& name, const Value& value)
{
    node.removeMember(name);
    node.amm(name, value);
}

} // namespace BreloPrivate
