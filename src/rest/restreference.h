#pragma once

#include <QByteArray>
#include <QString>

// Wexo may give a link in any form of reference that the standard allows. Each answer's links are
// resolved once, where the answer arrives, so that the rest of Qarn sees only paths on Wexo's own host.

/// The reference resolved against base, the path that gave the answer holding it; the reference as it
/// stands when it is refused, so that the request that would follow it names it and is not sent.
QString resolveReference(const QString& base, const QString& reference);

/// Why a request may not be sent to this URI; empty when it is a path on Wexo's own host.
QString refusalOfTarget(const QString& uri);

/// Resolves every link of a JSON body against base: each "@odata.id", each "…@odata.nextLink", the
/// targets of its Actions and a task's TaskMonitor. A body that is no JSON object is left as it is.
void resolveLinks(QByteArray& body, const QString& base);

/// Whether the status redirects the request: the client follows one such answer, to Wexo's own host.
bool isRedirect(int status);

/// Why the client did not follow a redirect to this Location, given against base.
QString unfollowedRedirect(const QString& base, const QString& location);
