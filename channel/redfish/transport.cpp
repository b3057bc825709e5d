#include "redfishtransport.h"

#include "debuglog.h"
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

constexpr char SessionsUri[] = "/redfish/v1/SessionService/Sessions/";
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

std::string AbsoluteLocationPath(const Response& response)
{
    const std::string location = response.headers.GetHeader("Location");
    const std::size_t firstSlash = location.find('/');
    if (firstSlash == std::string::npos || location.compare(firstSlash, 2, "//") != 0)
        return {};
    const std::size_t path = location.find('/', firstSlash + 2);
    return path != std::string::npos ? location.substr(path) : std::string();
}

int Transport::Login(const char* userName, const char* password)
{
    DEBUG_DETAIL("redfish::Transport::Login: Creating session");
    const std::string body =
        "{\"UserName\":" + JsonString(userName) + ",\"Password\":" + JsonString(password) + "}";
    Response response;
    const int result =
        m_client.Transaction("POST", SessionsUri, nullptr, body.data(), body.size(), &response);
    if (result == NoError) {
        m_client.m_sessionToken = response.headers.GetHeader(AuthTokenHeader);
        m_client.m_sessionLocation = AbsoluteLocationPath(response);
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
