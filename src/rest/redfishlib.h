#pragma once

#include "retcode.h"
#include "wexocredentials.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace QOLT {
class ModuleUse;
}
namespace redfish {
class Client;
}

struct RestReply
{
    int code = RetCode::Failed;
    int status = 0; ///< The HTTP status; 0 when there was no answer.
    QByteArray body;
};

/// The in-process connection to the management processor: one client, channel and session, opened by
/// the first request. The caller holds the REST lock.
class CRedfishLib
{
public:
    CRedfishLib();
    ~CRedfishLib();

    /// Closes the connection; the next one logs in with these, or not at all when they are empty.
    void setCredentials(const WexoCredentials& credentials);
    WexoCredentials credentials() const;
    /// Whether the processor refused the last login with the credentials held. Until the credentials
    /// change or retry() is called no further login is sent, since a processor locks an account after a
    /// few failed logins.
    bool wasLoginRefused() const { return m_wasLoginRefused; }
    /// Why the channel could not be used, when a request has failed for want of it; empty otherwise.
    /// Every try costs a minute or more, so until retry() is called requests fail at once.
    QString channelFailure() const { return m_channelFailure; }
    /// The next request tries again a processor that refused the login or was out of reach.
    void retry();

    /// When the session or the channel has been lost, connects once more and repeats the request.
    /// A failure has been logged.
    RestReply send(const QString& method, const QString& uri, const QByteArray& body);
    /// A file whose size is known fails, and is cut off there, when the repository sends another size.
    bool download(const QString& fileName, const QString& localPath,
                  std::optional<qint64> expectedSize = std::nullopt);
    /// 0 when the processor cannot be asked.
    int securityState();

    bool isConnected() const { return m_client != nullptr; }
    /// Logs out and closes the channel.
    void disconnect();

private:
    struct Outcome;

    int connect();
    Outcome transact(const QString& method, const QString& uri, const QByteArray& body);
    /// Why nothing may be sent now; empty when the processor may be asked.
    QString reasonToSendNothing() const;
    void noteFailure(const Outcome& outcome);
    /// The same for a channel of the library's own, opened beside the client's.
    void noteChannelFailure(int result);

    /// The channel library forgets the registered credentials when its last user leaves.
    const std::unique_ptr<QOLT::ModuleUse> m_channelModule;
    std::unique_ptr<redfish::Client> m_client;
    QByteArray m_encodedUserName;
    QByteArray m_encodedPassword;
    bool m_wasLoginRefused = false;
    QString m_channelFailure;
};
