#include "redfishtransport.h"

#include "debuglog.h"
#include "qoltcredentials.h"
#include "wexoblob.h"
#include "zqvsrvtext.h"

#include <algorithm>
#include <cstdlib>

namespace redfish {

namespace {

constexpr std::string_view StatusLinePrefix = "HTTP/1.1 ";
/// Three digits and the blank after them.
constexpr std::size_t StatusCodeWidth = 4;
constexpr int MinStatusCode = 100;
constexpr int MaxStatusCode = 999;

bool Reject(const char* reason)
{
    DEBUG_ERROR("redfish::LocalTransport::ParseHttpResponse: %s", reason);
    return false;
}

bool ParseStatusLine(std::string_view raw, std::size_t& position, Response& response)
{
    if (LocalTransport::ExtractStringFromResponse(raw, position, StatusLinePrefix.size()) != StatusLinePrefix)
        return Reject("Doesn't begin with HTTP/1.1");
    response.statusCode =
        std::atoi(LocalTransport::ExtractStringFromResponse(raw, position, StatusCodeWidth).c_str());
    if (response.statusCode < MinStatusCode || response.statusCode > MaxStatusCode)
        return Reject("Invalid status code");
    DEBUG_DETAIL("redfish::LocalTransport::ParseHttpResponse: Status code = %d", response.statusCode);

    response.statusText = LocalTransport::ExtractLineFromResponse(raw, position);
    DEBUG_DETAIL("redfish::LocalTransport::ParseHttpResponse: Status text = %s", response.statusText.c_str());
    return true;
}

bool ParseHeaders(std::string_view raw, std::size_t& position, zqvsrv::HttpHeaders& headers)
{
    for (;;) {
        const std::string line = LocalTransport::ExtractLineFromResponse(raw, position);
        if (line.empty())
            return !headers.empty() || Reject("No headers found");
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            return Reject("Header line has no colon");
        headers.AddHeader(line.substr(0, colon), line.substr(colon + 1));
    }
}

} // namespace

int LocalTransport::Login(const char* userName, const char* password)
{
    if (!QoltHasCredentials()) {
        const CREDENTIALS credentials = {CredentialsPlain, userName, password};
        QoltUseCredentials(&credentials);
    }
    // A channel that is open already has logged in on its own; opening another would log in once more.
    const bool hasChannel = m_channel.Handle() != nullptr || CreateChannel();
    return hasChannel ? Transport::Login(userName, password) : QoltErrorToRedfishError();
}

int LocalTransport::Logout()
{
    if (m_channel.Handle() == nullptr)
        return NoError;
    const int result = Transport::Logout();
    m_channel.Close();
    return result;
}

bool LocalTransport::IsOK()
{
    VORB::CMD::GetTobbleInfo(&m_channel).ExecuteCommand(/*timeoutMs=*/0);
    return m_channel.Handle() != nullptr && m_channel.LastStatus() == 0;
}

int LocalTransport::Transaction(Request* request, Response* response)
{
    // A response that is used again must not show an earlier answer beside this request's failure.
    *response = {};
    NoteReplyDamaged(false);
    if (m_channel.Handle() == nullptr && !CreateChannel())
        return response->result = QoltErrorToRedfishError();

    const std::string text = CreateHttpRequest(request);
    std::vector<unsigned char> raw;
    bool wasDamaged = false;
    const Wexo::BLOB::Result carried =
        Wexo::BLOB::Redfish(&m_channel, text.data(), text.size(), raw, &wasDamaged);
    if (carried == Wexo::BLOB::Success)
        ParseHttpResponse({reinterpret_cast<const char*>(raw.data()), raw.size()}, response);
    else if (carried == Wexo::BLOB::ExchangeFailed && m_channel.LastStatus() != 0) {
        response->result = QoltErrorToRedfishError();
        NoteReplyDamaged(wasDamaged);
    } else
        response->result = GeneralFailure;
    return response->result;
}

bool LocalTransport::CreateChannel()
{
    return m_channel.Create(ChannelPurposeDefault) == 0 && IsOK();
}

int ChannelStatusToError(int channelStatus)
{
    switch (channelStatus) {
    case 0:
        return NoError;
    case EACCES:
        return AccessDenied;
    case ENODEV:
        return MissingDriver;
    case ENOEXEC:
    case EAGAIN:
    case EBUSY:
    case EPIPE:
    case ETIMEDOUT:
        return IoError;
    default:
        return CannotConnect;
    }
}

int LocalTransport::QoltErrorToRedfishError() const
{
    return ChannelStatusToError(m_channel.LastStatus());
}

std::string LocalTransport::CreateHttpRequest(const Request* request)
{
    std::string text = request->method;
    strupr(text.data());
    text += ' ' + request->uri + " HTTP/1.1\r\n";
    for (const auto& [name, value] : request->headers)
        text += name + ": " + value + "\r\n";
    return text.append("\r\n").append(request->body);
}

void LocalTransport::ParseHttpResponse(std::string_view raw, Response* response)
{
    *response = {};
    response->result = InvalidDataFormat;
    std::size_t position = 0;
    if (!ParseStatusLine(raw, position, *response) || !ParseHeaders(raw, position, response->headers))
        return;

    response->body = raw.substr(position);
    DEBUG_DETAIL("redfish::LocalTransport::ParseHttpResponse: Body length = %lu bytes",
                 response->body.size());
    response->result = NoError;
}

std::string LocalTransport::ExtractLineFromResponse(std::string_view raw, std::size_t& position)
{
    if (position >= raw.size())
        return {};
    const std::size_t end = std::min(raw.find_first_of("\r\n", position), raw.size());
    std::string line = ExtractStringFromResponse(raw, position, end - position);
    position = std::min(end + (raw.substr(end, 2) == "\r\n" ? 2 : 1), raw.size());
    return line;
}

std::string LocalTransport::ExtractStringFromResponse(std::string_view raw, std::size_t& position,
                                                      std::size_t count)
{
    if (position >= raw.size())
        return {};
    const std::string_view taken = raw.substr(position, count);
    position += taken.size();
    return std::string(taken);
}

} // namespace redfish
