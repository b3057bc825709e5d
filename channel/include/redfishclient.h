#pragma once

#include "httpmessage.h"

#include <memory>
#include <string>

namespace redfish {

enum ErrorCode : int {
    NoError = 0,
    GeneralFailure = -1,
    InvalidParameter = -2,
    InvalidDataFormat = -3,
    NotSupported = -4,
    MissingDriver = -5,
    InvalidServerName = -6,
    CannotConnect = -7,
    AccessDenied = -8, ///< the channel's own login was refused, or the channel could not be secured
    MustUseCertificate = -9,
    MustUseSmartCard = -10,
    NotConnected = -11,
    HttpErrorStatus = -12, ///< not 2xx; the response holds status, headers and body
    IoError = -13,
};

const char* GetErrorMessage(int code);

inline constexpr char UserAgent[] = "libzqvsrv/1.4.0.0 (VMware)";
/// The server name that reaches the management processor through the host channel.
inline constexpr char LocalServerName[] = "local:";

struct Request : zqvsrv::HttpRequest
{
};

struct Response : zqvsrv::HttpResponse
{
    int result = NoError;
    /// The path that gave this answer: the request's, or the one that it was redirected to. References
    /// in the answer are relative to it.
    std::string uri;
};

class Transport;

/// Sends Redfish requests and keeps the session. Every operation returns an ErrorCode and keeps it as
/// LastResult. For one thread at a time.
///
/// With the local server name the client keeps the channel module initialised, and opens its channel at
/// the login or, where the processor needs none, at the first request. A channel that a restart of the
/// processor broke is reopened within the request; the session is gone then, and the answer is 401.
class Client
{
public:
    explicit Client(const char* serverName = nullptr);
    /// Logs out, unless the session came from UseAuthToken.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// Works once. Only LocalServerName gives a transport that can carry requests.
    int SetServerName(const char* serverName);

    /// Opens a new channel and creates a session; NotSupported while one is held. The session's path is
    /// taken from the Location header, or else from the "@odata.id" of the answer's body. The channel logs in
    /// with these credentials only when none are registered yet: to change them call QoltUseCredentials
    /// first.
    int Login(const char* userName, const char* password);
    /// Takes "user:password".
    int Login(const char* userAndPassword);
    int LoginWithClientCert(const void* certificate, unsigned long size);
    int LoginWithSmartCard();
    /// Adopts a session that stays its creator's to end. `location` may be null.
    int UseAuthToken(const char* token, const char* location);
    /// Deletes the session and closes the channel. The session is forgotten whatever the result.
    int Logout();
    /// Forgets the session without a request, for a caller that has deleted it by a Transaction of its
    /// own, as often as a busy processor asked; the channel stays open until Logout or destruction.
    void ForgetSession();

    /// A body is sent as JSON; without one pass null and 0. `extraHeaders` may be null. The URI must be
    /// a path on the processor's own host (IsOwnPath). One 307 or 308 redirect to that host is followed;
    /// one to another host is not, and its answer is the redirect.
    int Transaction(const char* method, const char* uri, const zqvsrv::HttpHeaders* extraHeaders,
                    const char* body, unsigned long bodyLength, Response* response);
    int Transaction(Request* request, Response* response);

    /// Added to every request that is made from a method and a URI.
    zqvsrv::HttpHeaders& ExtraHeaders() { return m_extraHeaders; }
    int LastResult() const { return m_lastResult; }
    /// The HTTP status of the last answer that the processor gave, the login's included; 0 before any.
    int LastStatusCode() const { return m_lastStatusCode; }
    /// The answer to the last login, with its status, headers and body; empty before one.
    const Response& LoginResponse() const { return m_loginResponse; }
    /// Empty without a session.
    const std::string& SessionToken() const { return m_sessionToken; }
    /// The path of the session's resource.
    const std::string& SessionLocation() const { return m_sessionLocation; }
    /// Whether the last exchange, the login's included, failed on a reply that arrived damaged rather
    /// than on a channel that could not carry it: the processor answered, so a new channel may serve.
    bool WasReplyDamaged() const { return m_wasReplyDamaged; }

private:
    friend class Transport;

    int Finish(int result) { return m_lastResult = result; }
    int CheckReadyForLogin() const;

    int m_lastResult = GeneralFailure;
    int m_lastStatusCode = 0;
    std::string m_sessionToken;
    std::string m_sessionLocation;
    Response m_loginResponse;
    bool m_logoutOnDestruction = true;
    bool m_wasReplyDamaged = false;
    zqvsrv::HttpHeaders m_extraHeaders;
    std::unique_ptr<Transport> m_transport;
};

} // namespace redfish
