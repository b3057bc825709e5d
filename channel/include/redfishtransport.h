#pragma once

// The ways on which a redfish::Client's requests travel. Results are values of redfish::ErrorCode.

#include "qolt.h"
#include "redfishclient.h"

#include <string>
#include <string_view>

namespace zqvsrv {

class NetSocket
{
public:
    NetSocket() = default;
    virtual ~NetSocket() { NetSocket::Close(); }
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    virtual void Close();

protected:
    int m_descriptor = -1;
};

class SecureSocket : public NetSocket
{
};

} // namespace zqvsrv

namespace redfish {

inline constexpr char AuthTokenHeader[] = "X-Auth-Token";
/// Where a login creates its session.
inline constexpr char SessionsUri[] = "/redfish/v1/SessionService/Sessions/";

/// The path that the response's Location header names, resolved against `requestPath` as any reference
/// is; empty for a missing one, and for one that is malformed or leads to another host.
std::string LocationPath(const Response& response, std::string_view requestPath);

/// The value of a text member of the outermost object of a JSON body; empty when there is none.
std::string TopLevelString(std::string_view json, std::string_view name);

/// The ErrorCode for a QOLT::Channel's status, so that a channel opened beside a client's fails alike.
int ChannelStatusToError(int channelStatus);

class Transport
{
public:
    explicit Transport(Client& client) : m_client(client) {}
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    /// Creates the client's Redfish session.
    virtual int Login(const char* userName, const char* password);
    virtual int LoginWithClientCert(const void* /*certificate*/, unsigned long /*size*/)
    {
        return NotSupported;
    }
    virtual int LoginWithSmartCard() { return NotSupported; }
    /// Deletes the client's Redfish session.
    virtual int Logout();
    virtual bool IsOK() { return false; }
    virtual int Transaction(Request* /*request*/, Response* /*response*/) { return NotSupported; }

protected:
    void NoteReplyDamaged(bool isDamaged) { m_client.m_wasReplyDamaged = isDamaged; }

private:
    Client& m_client;
};

/// Carries HTTP/1.1 text through the host channel.
class LocalTransport : public Transport
{
public:
    using Transport::Transport;

    int Login(const char* userName, const char* password) override;
    int Logout() override;
    /// Whether the processor answers on the channel, whatever it says.
    bool IsOK() override;
    int Transaction(Request* request, Response* response) override;

    bool CreateChannel();
    /// The ErrorCode for the channel's last status.
    int QoltErrorToRedfishError() const;

    static std::string CreateHttpRequest(const Request* request);
    /// Replaces the whole response; its result is InvalidDataFormat unless `raw` is proper HTTP/1.1.
    static void ParseHttpResponse(std::string_view raw, Response* response);
    /// Both move `position` past what they return, and a line's end.
    static std::string ExtractLineFromResponse(std::string_view raw, std::size_t& position);
    static std::string ExtractStringFromResponse(std::string_view raw, std::size_t& position,
                                                 std::size_t count);

private:
    QOLT::ModuleUse m_module;
    QOLT::Channel m_channel;
};

/// Chosen for a remote server, which this library cannot reach: it refuses the login and every request.
class NetworkTransport : public Transport
{
public:
    /// The URL is the server name with "https://" as its scheme.
    NetworkTransport(Client& client, std::string_view serverName);

    int Login(const char* /*userName*/, const char* /*password*/) override { return NotSupported; }
    int Logout() override { return NoError; }
    int Transaction(Request* /*request*/, Response* /*response*/) override { return GeneralFailure; }

    const std::string& Url() const { return m_url; }

private:
    std::string m_url;
    zqvsrv::SecureSocket m_socket;
};

} // namespace redfish
