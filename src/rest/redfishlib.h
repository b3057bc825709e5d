#pragma once

#include "restprotocol.h"
#include "retcode.h"
#include "wexocredentials.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>

#include <memory>
#include <optional>

namespace QOLT {
class Channel;
class ModuleUse;
} // namespace QOLT
namespace redfish {
class Client;
struct Response;
} // namespace redfish

/// How a download ended.
enum class DownloadResult {
    Done,
    /// Wexo answered that it cannot serve the file, or sent another size than the record's, or the file
    /// could not be written here.
    Refused,
    /// No sound transfer arrived, even after the channel was reset, or Wexo is away: the file may well
    /// come at the next try.
    NotDelivered,
};

struct RestReply
{
    int code = RetCode::Failed;
    int status = 0; ///< The HTTP status; 0 when there was no answer.
    QByteArray body;
    /// What Wexo's error object says, as "MessageId: Message"; empty when it says nothing.
    QString reason;
    /// The path that gave the answer, after a redirect the one redirected to: the base of its links.
    QString uri;
    /// The Location header, as Wexo gave it.
    QString location;
    /// The Retry-After header, as Wexo gave it: when a task's monitor wants to be asked again.
    QString retryAfter;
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
    /// Whether the processor refused a login with the credentials held, on any channel of the run. Until
    /// the credentials change or retry() lets it, no further login is sent, since a processor locks an
    /// account after a few failed logins.
    bool wasLoginRefused() const;
    /// Whether that refusal said that the account may not log in (403), rather than that the
    /// credentials were wrong.
    bool isLoginForbidden() const;
    /// What Wexo said of the refused login; empty when it said nothing.
    QString loginRefusalReason() const;
    /// Why nothing more is sent, when Wexo answered but cannot be used; until retry() requests fail at
    /// once. The text names the status and what Wexo said.
    ServiceFailure serviceFailure() const;
    QString serviceFailureText() const;
    /// The first place Wexo named since retry() that Qarn did not go to, a redirect or a reference to
    /// another host, with the request that met it; empty when there was none. Only that request fails.
    QString refusedReference() const { return m_refusedReference; }
    /// Keeps, as the first such place, one that a request on another road than send() did not go to.
    void noteRefusedReference(const QString& what);
    /// Why the channel could not be used, when a request, or a channel of the run's own, has failed for
    /// want of it; empty otherwise. Every try costs a minute or more, so until retry() is called requests
    /// fail at once.
    QString channelFailure() const;
    /// The next request tries again a processor that was busy or out of reach, and with loginToo one that
    /// refused the login. What keeps Wexo from being used is one memory of the process, which the
    /// channels' own opens, resets and logins share, so this forgets it for all of them.
    void retry(bool loginToo);

    /// When the session or the channel has been lost, connects once more and repeats the request, unless
    /// Wexo is away. A server error, to the login as well, keeps the session and the channel, and is asked
    /// again after the time that Retry-After gives, or after a growing pause, a few times and within the
    /// run's budget of waiting. A PATCH or PUT carries the ETag that the last GET of the resource gave as
    /// If-Match; after a 412 or 428 the resource is read again and the request repeated once, unless
    /// `rejudge`, given the resource as read, refuses it: then the 412 or 428 is the reply. A failure has
    /// been logged with what Wexo said of it. A URI that is not a path on Wexo's own host is not sent.
    RestReply send(const QString& method, const QString& uri, const QByteArray& body,
                   const Rejudge& rejudge = {});
    /// A file whose size is known fails, and is cut off there, when the repository sends another size.
    /// A transfer that fails is repeated once: at once when Wexo refused it, else once the channel has
    /// been reset and verified.
    DownloadResult download(const QString& fileName, const QString& localPath,
                            std::optional<qint64> expectedSize = std::nullopt);
    /// 0 when the processor cannot be asked.
    int securityState();
    /// Whether nothing may be sent to Wexo now, on any road. The first time for a cause, the log tells
    /// that `what` is not sent and why; the requests after it, in this interval and the next, say nothing
    /// more until the cause changes or Wexo is asked again.
    bool sendsNothing(const QString& what);
    /// The `what` of sendsNothing for each road, so that the one that asks before the lock and the one
    /// that asks again after it speak alike.
    static QString unsentRequest(const QString& method, const QString& uri);
    static QString undownloadedFile(const QString& fileName);
    static const QString UnaskedSecurityState;

    bool isConnected() const { return m_client != nullptr; }
    /// Logs out and closes the channel.
    void disconnect();

private:
    struct Outcome;

    bool hasSession() const;
    int connect();
    Outcome transact(const QString& method, const QString& uri, const QByteArray& body,
                     const QString& ifMatch);
    /// Reconnects after a lost connection, and waits out a busy Wexo.
    Outcome attempt(const QString& method, const QString& uri, const QByteArray& body,
                    const QString& ifMatch = {});
    /// The time to wait before asking a busy Wexo again; nothing when Qarn gives up.
    std::optional<std::chrono::milliseconds> delayBeforeRetry(const Outcome& outcome, int retries,
                                                              bool isLogout);
    /// Waits as the busy rule asks before `outcome`'s request is asked again; false when it is not to be.
    bool waitBeforeAskingAgain(const QString& method, const QString& uri, const Outcome& outcome,
                               int retries);
    /// Deletes the session that the client holds.
    void endSession();
    /// The same for a server error to a request, which ends no run; none in a process that is to end.
    static std::optional<std::chrono::milliseconds> serverErrorPause(int retries);
    /// A login that Wexo answered with a failure other than a refusal of the credentials.
    void noteLoginFailure(int status, const QString& said);
    /// Wexo refused the credentials at a session's login (status 401 or 403), or a channel's (0).
    void noteRefusedLogin(int status, const QString& said);
    /// Before a download's second transfer; whether it may go ahead.
    bool prepareSecondTransfer(QOLT::Channel& channel, const QString& fileName, int failedResult);
    /// The one repair of a channel of its own, a download's or the security-state query's, after its
    /// first try failed: a reset and verify, unless that cannot help. Whether the second try may go ahead.
    bool resetForSecondTry(QOLT::Channel& channel, const QString& failure);
    void noteServiceFailure(ServiceFailure failure, const QString& text);
    /// Gives a failed reply its code, status and reason, and logs the failure.
    void noteFailedReply(const QString& method, const QString& uri, const Outcome& outcome, RestReply& reply);
    Outcome sendWithCurrentETag(const QString& method, const QString& uri, const QByteArray& body,
                                const Rejudge& rejudge);
    void rememberETags(const QString& uri, const redfish::Response& response);
    /// Why nothing may be sent now; empty when the processor may be asked.
    QString reasonToSendNothing() const;
    void noteFailure(int result, bool lacksChannel);
    static bool isChannelFailure(int result);
    bool isAnonymousRefusal(int result) const;
    void noteChannelCause(int result);
    /// The same for a channel of the library's own, opened beside the client's.
    void noteChannelFailure(int result);
    /// Takes up a refusal of the credentials held that any channel met; whether they are refused.
    bool noteLoginRefusal();

    /// The channel library forgets the registered credentials when its last user leaves.
    const std::unique_ptr<QOLT::ModuleUse> m_channelModule;
    std::unique_ptr<redfish::Client> m_client;
    QByteArray m_encodedUserName;
    QByteArray m_encodedPassword;
    /// The refusal of the login last logged, until Wexo takes a login or other credentials are set.
    QString m_toldRefusal;
    /// The reason to send nothing that the log last told, empty once Wexo has answered a request.
    QString m_toldReasonToSendNothing;
    QString m_refusedReference;
    /// How long this run has waited for a busy Wexo.
    std::chrono::milliseconds m_waitedForWexo{0};
    /// The ETag of each resource by its path, as the last GET gave it.
    QHash<QString, QString> m_eTags;
};
