#include "redfishreference.h"

#include "zqvsrvtext.h"

#include <optional>

namespace redfish {

namespace {

/// The five parts of RFC 3986, appendix B; a part that is absent differs from an empty one.
struct UriParts
{
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
};

UriParts Split(std::string_view uri)
{
    UriParts parts;
    uri = uri.substr(0, uri.find('#'));
    if (const std::size_t colon = uri.find(':');
        colon != std::string_view::npos && colon != 0 && colon < uri.find_first_of("/?")) {
        parts.scheme = std::string(uri.substr(0, colon));
        uri.remove_prefix(colon + 1);
    }
    if (uri.substr(0, 2) == "//") {
        const std::size_t end = std::min(uri.find_first_of("/?", 2), uri.size());
        parts.authority = std::string(uri.substr(2, end - 2));
        uri.remove_prefix(end);
    }
    const std::size_t question = std::min(uri.find('?'), uri.size());
    parts.path = std::string(uri.substr(0, question));
    if (question < uri.size())
        parts.query = std::string(uri.substr(question + 1));
    return parts;
}

/// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view input)
{
    std::string output;
    const auto dropLastSegment = [&output] { output.erase(std::min(output.rfind('/'), output.size())); };
    while (!input.empty()) {
        if (input.substr(0, 3) == "../")
            input.remove_prefix(3);
        else if (input.substr(0, 2) == "./")
            input.remove_prefix(2);
        else if (input.substr(0, 3) == "/./")
            input.remove_prefix(2);
        else if (input == "/.")
            input = "/";
        else if (input.substr(0, 4) == "/../") {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const std::size_t end = std::min(input.find('/', input.front() == '/' ? 1 : 0), input.size());
            output.append(input.substr(0, end));
            input.remove_prefix(end);
        }
    }
    return output;
}

/// RFC 3986, section 5.2.3, for a base with an authority.
std::string Merge(std::string_view basePath, std::string_view relativePath)
{
    if (basePath.empty())
        return "/" + std::string(relativePath);
    return std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(relativePath);
}

bool HoldsOnlyUriCharacters(std::string_view text)
{
    for (const unsigned char letter : text) {
        if (letter <= ' ' || letter >= 0x7f || letter == '"' || letter == '<' || letter == '>'
            || letter == '\\' || letter == '^' || letter == '`' || letter == '{' || letter == '|'
            || letter == '}')
            return false;
    }
    return true;
}

/// Empty when the scheme and authority name the processor itself.
std::string ForeignOrigin(const UriParts& target)
{
    const std::string scheme = target.scheme.value_or("https");
    const bool isSecure = zqvsrv::EqualsIgnoringCase(scheme, "https");
    if (!isSecure && !zqvsrv::EqualsIgnoringCase(scheme, "http"))
        return "the scheme " + scheme + " is not HTTP";
    if (!target.authority)
        return {};
    const std::string& authority = *target.authority;
    if (authority.find('@') != std::string::npos)
        return "it holds user information";
    const std::size_t colon = authority.rfind(':');
    const std::string_view host = std::string_view(authority).substr(0, colon);
    const std::string_view port =
        colon == std::string::npos ? std::string_view() : std::string_view(authority).substr(colon + 1);
    if (!zqvsrv::EqualsIgnoringCase(host, OwnHost))
        return "it names the host " + std::string(host) + ", not Wexo's own " + OwnHost;
    if (!port.empty() && port != (isSecure ? "443" : "80"))
        return "it names the port " + std::string(port) + " of Wexo's host";
    return {};
}

} // namespace

ResolvedReference ResolveReference(std::string_view base, std::string_view reference)
{
    if (!HoldsOnlyUriCharacters(reference))
        return {{}, "it is not a URI"};

    const UriParts relative = Split(reference);
    const UriParts from = Split(base);
    UriParts target;
    if (relative.scheme || relative.authority) {
        target = relative;
        target.path = RemoveDotSegments(relative.path);
    } else if (relative.path.empty()) {
        target.path = from.path;
        target.query = relative.query ? relative.query : from.query;
    } else {
        target.path =
            RemoveDotSegments(relative.path.front() == '/' ? relative.path : Merge(from.path, relative.path));
        target.query = relative.query;
    }
    if (std::string refusal = ForeignOrigin(target); !refusal.empty())
        return {{}, refusal};
    if (target.path.empty())
        target.path = "/";
    if (target.path.front() != '/')
        return {{}, "it is not a path"};
    return {target.path + (target.query ? "?" + *target.query : ""), {}};
}

bool IsOwnPath(std::string_view uri)
{
    return !uri.empty() && uri.front() == '/' && uri.substr(0, 2) != "//"
           && uri.find('#') == std::string_view::npos && HoldsOnlyUriCharacters(uri);
}

} // namespace redfish
