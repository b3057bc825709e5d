#pragma once

#include "hintent.h"

#include <QByteArray>
#include <QJsonObject>

// Bodies are compared and combined as JSON values, and handed to the rest of Qarn as trees.

/// Unlike CHIntent::toJsonFromHIntent() by default, this keeps a text that reads "null".
QJsonObject toJsonObject(const CHIntent& node, CHIntent::NullText nullText = CHIntent::NullText::Keep);

/// Null when the members do not fit a tree. An empty list among them becomes a list of nodes, the only
/// kind that a namespace holds, so that nodes can be written to it.
HSharedPtr toNode(const QJsonObject& members);

QByteArray toJsonText(const QJsonObject& object);

/// The target of a Redfish link, or a resource's own URI; empty when the value is neither.
QString linkTarget(const QJsonValue& link);
