#include "redfishtransport.h"

#include "debuglog.h"
#include "redfishreference.h"
#include "zqvsrvtext.h"

#include <unistd.h>

#include <utility>

void zqvsrv::NetSocket::Close()
{
    if (m_descriptor != -1)
        close(std::exchange(m_descriptor, -1));
}

namespace redfish {

namespace {

constexpr std::string_view PlainScheme = "http://";
constexpr std::string_view SecureScheme = "https://";

std::string JsonString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char letter : text) {
        if (letter == '"' || letter == '\\')
            quoted += {'\\', letter};
        else if (static_cast<unsigned char>(letter) < ' ')
            quoted += WUFormatA("\\u%04x", letter);
        else
            quoted += letter;
    }
    return quoted + '"';
}

} // namespace

std::string LocationPath(const Response& response, std::string_view requestPath)
{
    const std::string location = response.headers.GetHeader("Location");
    if (location.empty())
        return {};
    const ResolvedReference target = ResolveReference(requestPath, location);
    if (!target.refusal.empty())
        DEBUG_INFO("redfish::LocationPath: %s is not followed: %s", location.c_str(), target.refusal.c_str());
    return target.path;
}

std::string TopLevelString(std::string_view json, std::string_view name)
{
    int depth = 0;
    bool wantValue = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char letter = json[i];
        if (letter == '{' || letter == '[') {
            ++depth;
            wantValue = false;
        } else if (letter == '}' || letter == ']') {
            --depth;
        } else if (letter == '"') {
            std::string text;
            bool isPlain = true;
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                // A URI needs no escape but "\/"; a text with others is not taken for one.
                if (json[i] == '\\' && ++i < json.size())
                    isPlain = isPlain && (json[i] == '/' || json[i] == '"' || json[i] == '\\');
                text += json[i];
            }
            if (wantValue)
                return isPlain ? text : std::string();
            const std::size_t colon = json.find_first_not_of(" \t\r\n", i + 1);
            wantValue = depth == 1 && text == name && colon != std::string_view::npos && json[colon] == ':';
        } else if (letter != ':' && letter != ' ' && letter != '\t' && letter != '\r' && letter != '\n') {
            wantValue = false;
        }
    }
    return {};
}

int Transport::Login(const char* userName, const char* password)
{
    DEBUG_DETAIL("redfish::Transport::Login: Creating session");
    const std::string body =
        "{\"UserName\":" + JsonString(userName) + ",\"Password\":" + JsonString(password) + "}";
    Response& response = m_client.m_loginResponse;
    const int result =
        m_client.Transaction("POST", SessionsUri, nullptr, body.data(), body.size(), &response);
    if (result == NoError) {
        m_client.m_sessionToken = response.headers.GetHeader(AuthTokenHeader);
        // Location is any reference, resolved against the request; a service that sends none still names
        // the session in its body.
        m_client.m_sessionLocation = LocationPath(response, SessionsUri);
        // An empty reference would name the sessions collection itself.
        if (const std::string id = TopLevelString(response.body, "@odata.id");
            m_client.m_sessionLocation.empty() && !id.empty())
            m_client.m_sessionLocation = ResolveReference(SessionsUri, id).path;
    }
    DEBUG_DETAIL("redfish::Transport::Login: Location = %s", m_client.m_sessionLocation.c_str());
    return result;
}

int Transport::Logout()
{
    if (m_client.m_sessionToken.empty())
        return NoError;
    if (m_client.m_sessionLocation.empty())
        return NotSupported;
    Response response;
    return m_client.Transaction("DELETE", m_client.m_sessionLocation.c_str(), nullptr, nullptr, 0, &response);
}

NetworkTransport::NetworkTransport(Client& client, std::string_view serverName) : Transport(client)
{
    if (zqvsrv::StartsWithIgnoringCase(serverName, PlainScheme))
        m_url.append(SecureScheme).append(serverName.substr(PlainScheme.size()));
    else if (zqvsrv::StartsWithIgnoringCase(serverName, SecureScheme))
        m_url = serverName;
    else
        m_url.append(SecureScheme).append(serverName);
}

} // namespace redfish
