#pragma once

// Every reference that the processor gives, in a body, a Location or a redirect, is resolved here against
// the URI of the answer that held it, and a request goes only to a path on the processor's own host.

#include <string>
#include <string_view>

namespace redfish {

/// The host that every request names, and the only one whose resources are asked for.
inline constexpr char OwnHost[] = "127.0.0.1";

struct ResolvedReference
{
    /// The target as a request names it: an absolute path with its query, without a fragment.
    std::string path;
    /// Why the reference is not followed; empty when it is.
    std::string refusal;
};

/// Resolves `reference` against `base`, a path with its query on the processor's own host, as RFC 3986
/// (section 5.2) does: a URL, a network-path reference ("//host/path"), an absolute path, a relative
/// path with dot segments, a query or a fragment alone. A reference to another host, port or scheme than
/// http and https, with user information, or with characters that a URI cannot hold, is refused.
ResolvedReference ResolveReference(std::string_view base, std::string_view reference);

/// Whether a request may name this target: an absolute path on the processor's own host, with its query
/// and nothing else.
bool IsOwnPath(std::string_view uri);

} // namespace redfish
