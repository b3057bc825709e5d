#pragma once

#include "hintent.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>

#include <chrono>
#include <optional>

// Bodies are compared and combined as JSON values, and handed to the rest of Qarn as trees.

/// Unlike CHIntent::toJsonFromHIntent() by default, this keeps a text that reads "null".
QJsonObject toJsonObject(const CHIntent& node, CHIntent::NullText nullText = CHIntent::NullText::Keep);

/// Null when the members do not fit a tree. An empty list among them becomes a list of nodes, the only
/// kind that a namespace holds, so that nodes can be written to it.
HSharedPtr toNode(const QJsonObject& members);

QByteArray toJsonText(const QJsonObject& object);

/// The target of a Redfish link, or a resource's own URI; empty when the value is neither.
QString linkTarget(const QJsonValue& link);

inline const QString ODataETag = "@odata.etag";

/// A URI without its query, ending in a slash: the key under which a resource's ETag is kept.
QString resourcePath(const QString& uri);

/// What the Redfish error object of a body says: each message of "@Message.ExtendedInfo" as
/// "MessageId: Message", joined by "; ", or else the error's code and message; empty when the body holds
/// none of them.
QString wexoErrorReason(const QByteArray& body);

/// The wait that a Retry-After header asks for, in seconds or as an HTTP date compared with `now`; none
/// when the header is missing or malformed. A date in the past asks for no wait.
std::optional<std::chrono::milliseconds> retryAfterDelay(const QString& header, const QDateTime& now);

/// Whether a member of a collection is only a link, which a service that does not expand gives.
bool isLinkOnly(const QJsonValue& member);
