#include "redfishclient.h"

#include "bytes.h"
#include "debuglog.h"
#include "redfishreference.h"
#include "redfishtransport.h"
#include "zqvsrvtext.h"

#include <cstring>

using zqvsrv::IsEmpty;

namespace redfish {

namespace {

constexpr int FirstSuccessStatus = 200;
constexpr int LastSuccessStatus = 299;
constexpr int TemporaryRedirect = 307;
constexpr int PermanentRedirect = 308;

constexpr std::pair<ErrorCode, const char*> ErrorMessages[] = {
    {NoError, "No error"},
    {GeneralFailure, "General failure"},
    {InvalidParameter, "Invalid parameter"},
    {InvalidDataFormat, "Invalid data format"},
    {NotSupported, "Request is not supported"},
    {MissingDriver, "Missing QOLT driver"},
    {InvalidServerName, "Server name is invalid"},
    {CannotConnect, "Can't connect to remote server"},
    {AccessDenied, "Access denied"},
    {MustUseCertificate, "Must use certificate credentials"},
    {MustUseSmartCard, "Must use Smart Card credentials"},
    {NotConnected, "Not connected"},
    {HttpErrorStatus, "HTTP server returned error status"},
    {IoError, "I/O error"},
};

constexpr std::pair<const char*, const char*> StandardHeaders[] = {
    {"Host", OwnHost},
    {"Accept", "*/*"},
    {"Accept-Encoding", "identity"},
    {"Connection", "Keep-Alive"},
    {"User-Agent", UserAgent},
    {"OData-Version", "4.0"},
};

/// A body that holds a carriage return is taken to have its line ends already.
std::string WithNetworkLineEnds(std::string_view body)
{
    if (body.find('\r') != std::string_view::npos)
        return std::string(body);
    std::string converted;
    converted.reserve(body.size());
    for (const char letter : body) {
        if (letter == '\n')
            converted += '\r';
        converted += letter;
    }
    return converted;
}

/// A server name may be a URL with "user:password@" in it.
std::string WithoutUserInfo(const char* serverName)
{
    const char* at = std::strrchr(serverName, '@');
    return at != nullptr ? zqvsrv::MaskedSecret + std::string(at) : serverName;
}

int SendFollowingOneRedirect(Transport& transport, Request& request, Response& response)
{
    const int result = transport.Transaction(&request, &response);
    // Both keep the method and the body.
    if (result != NoError
        || (response.statusCode != TemporaryRedirect && response.statusCode != PermanentRedirect))
        return result;
    const std::string path = LocationPath(response, request.uri);
    if (path.empty())
        return result;

    DEBUG_INFO("redfish::Client::Transaction: Redirect to %s", path.c_str());
    request.uri = path;
    return transport.Transaction(&request, &response);
}

} // namespace

const char* GetErrorMessage(int code)
{
    for (const auto& [known, message] : ErrorMessages) {
        if (code == known)
            return message;
    }
    return "UNKNOWN";
}

Client::Client(const char* serverName)
{
    if (serverName != nullptr)
        SetServerName(serverName);
}

Client::~Client()
{
    if (m_logoutOnDestruction)
        Logout();
}

int Client::SetServerName(const char* serverName)
{
    if (m_transport)
        return Finish(NotSupported);
    if (IsEmpty(serverName))
        return Finish(InvalidParameter);

    DEBUG_DETAIL("redfish::Client::SetServerName: %s", WithoutUserInfo(serverName).c_str());
    if (zqvsrv::EqualsIgnoringCase(serverName, LocalServerName))
        m_transport = std::make_unique<LocalTransport>(*this);
    else
        m_transport = std::make_unique<NetworkTransport>(*this, serverName);
    return Finish(NoError);
}

int Client::CheckReadyForLogin() const
{
    if (!m_transport)
        return NotConnected;
    return m_sessionToken.empty() ? NoError : NotSupported;
}

int Client::Login(const char* userName, const char* password)
{
    if (const int result = CheckReadyForLogin(); result != NoError)
        return Finish(result);
    if (IsEmpty(userName) || password == nullptr)
        return Finish(InvalidParameter);
    return Finish(m_transport->Login(userName, password));
}

int Client::Login(const char* userAndPassword)
{
    const char* colon = std::strchr(zqvsrv::OrEmpty(userAndPassword), ':');
    if (colon == nullptr)
        return Finish(InvalidParameter);
    return Login(std::string(userAndPassword, colon).c_str(), colon + 1);
}

int Client::LoginWithClientCert(const void* certificate, unsigned long size)
{
    if (const int result = CheckReadyForLogin(); result != NoError)
        return Finish(result);
    if (certificate == nullptr || size == 0)
        return Finish(InvalidParameter);
    return Finish(m_transport->LoginWithClientCert(certificate, size));
}

int Client::LoginWithSmartCard()
{
    const int result = CheckReadyForLogin();
    return Finish(result != NoError ? result : m_transport->LoginWithSmartCard());
}

int Client::UseAuthToken(const char* token, const char* location)
{
    if (const int result = CheckReadyForLogin(); result != NoError)
        return Finish(result);
    if (IsEmpty(token) || (location != nullptr && IsEmpty(location)))
        return Finish(InvalidParameter);
    m_sessionToken = token;
    m_sessionLocation = zqvsrv::OrEmpty(location);
    m_logoutOnDestruction = false;
    return Finish(NoError);
}

int Client::Logout()
{
    if (!m_transport)
        return Finish(NotConnected);
    const int result = m_transport->Logout();
    m_sessionToken.clear();
    m_sessionLocation.clear();
    return Finish(result);
}

void Client::ForgetSession()
{
    m_sessionToken.clear();
    m_sessionLocation.clear();
}

int Client::Transaction(const char* method, const char* uri, const zqvsrv::HttpHeaders* extraHeaders,
                        const char* body, unsigned long bodyLength, Response* response)
{
    if (!m_transport)
        return Finish(NotConnected);
    if (IsEmpty(method) || IsEmpty(uri) || (body == nullptr) != (bodyLength == 0))
        return Finish(InvalidParameter);

    Request request;
    request.method = method;
    request.uri = uri;
    request.headers.MergeHeaders(&m_extraHeaders);
    request.headers.MergeHeaders(extraHeaders);
    if (body != nullptr) {
        request.body = WithNetworkLineEnds({body, bodyLength});
        request.headers.AddHeader("Content-Type", "application/json");
        request.headers.AddHeader("Content-Length", std::to_string(request.body.size()));
    }
    return Transaction(&request, response);
}

int Client::Transaction(Request* request, Response* response)
{
    if (!m_transport)
        return Finish(NotConnected);
    if (request == nullptr || response == nullptr)
        return Finish(InvalidParameter);

    if (!IsOwnPath(request->uri))
        return Finish(InvalidParameter);

    DEBUG_DETAIL("redfish::Client::Transaction: %s %s", request->method.c_str(), request->uri.c_str());
    if (!m_sessionToken.empty())
        request->headers.AddHeader(AuthTokenHeader, m_sessionToken);
    for (const auto& [name, value] : StandardHeaders)
        request->headers.AddHeader(name, value);

    int result = SendFollowingOneRedirect(*m_transport, *request, *response);
    response->uri = request->uri;
    m_lastStatusCode = response->statusCode;
    if (result == NoError
        && (response->statusCode < FirstSuccessStatus || response->statusCode > LastSuccessStatus))
        result = HttpErrorStatus;
    response->result = result;
    return Finish(result);
}

} // namespace redfish
