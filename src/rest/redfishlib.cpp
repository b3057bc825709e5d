#include "redfishlib.h"

#include "logger.h"
#include "qolt.h"
#include "qoltcredentials.h"
#include "redfishclient.h"
#include "redfishreference.h"
#include "redfishtransport.h"
#include "restjson.h"
#include "restprotocol.h"
#include "restreference.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "waits.h"
#include "wexo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

/// As long as the one reset and verify that a request gets.
constexpr int ResetLimitSeconds = 60;

/// Whether a connection of the run has given Wexo up; there is one processor, and one run, a process.
bool& hasGivenUp()
{
    static bool givenUp = false;
    return givenUp;
}

/// Whether the last request ended on an answer that was already asked again as often as that answer
/// allows: whatever repeats whole requests then leaves it be, so that the tries do not multiply.
bool& wasLastAnswerRepeated()
{
    static bool repeated = false;
    return repeated;
}

QString describeTransferFailure(int result, int channelStatus)
{
    if (result == Wexo::WrongSize)
        return "it ended short of its size, or went on past it";
    if (result == Wexo::DamagedReply)
        return "a reply arrived damaged";
    return std::strerror(channelStatus);
}

/// 0 when all of the file arrived, else 1, Wexo::WrongSize or Wexo::DamagedReply; the channel's status
/// tells why.
int transferFile(QOLT::Channel& channel, const QString& fileName, const QString& localPath,
                 std::optional<qint64> expectedSize)
{
    const QByteArray name = fileName.toUtf8();
    const QByteArray path = localPath.toUtf8();
    if (!expectedSize || *expectedSize < 0)
        return Wexo::GetFileFromRepo(&channel, name.constData(), path.constData());
    const int result = Wexo::GetFileFromRepo(&channel, name.constData(), path.constData(),
                                             static_cast<std::uint64_t>(*expectedSize));
    if (result == Wexo::WrongSize)
        LOG_ERROR(QString("Wexo's repository sent %1 with another size than the %2 bytes of its record")
                      .arg(oneLine(fileName), QString::number(*expectedSize)));
    return result;
}

using SecretBuffer = std::unique_ptr<char, decltype(&FreeCredentialDataBuffer)>;

QByteArray encoded(const QString& text)
{
    return SecretBuffer(EncodeCredentialData(text.toUtf8().constData()), FreeCredentialDataBuffer).get();
}

QString decoded(const QByteArray& text)
{
    if (text.isEmpty())
        return {};
    return QString::fromUtf8(
        SecretBuffer(DecodeCredentialData(text.constData()), FreeCredentialDataBuffer).get());
}

/// A request fails so when the channel to the processor cannot be opened or used.
bool isChannelFailure(int result)
{
    switch (result) {
    case redfish::MissingDriver:
    case redfish::CannotConnect:
    case redfish::AccessDenied:
    case redfish::NotConnected:
    case redfish::IoError:
        return true;
    default:
        return false;
    }
}

QString describeChannelFailure(int result)
{
    // Without a refused login, access denied means that the channel could not be secured.
    if (result == redfish::AccessDenied)
        return QString("the channel could not be secured (%1)").arg(redfish::GetErrorMessage(result));
    return redfish::GetErrorMessage(result);
}

} // namespace

/// One attempt at a request.
struct CRedfishLib::Outcome
{
    int result = redfish::NoError;
    redfish::Response response;
    /// The connection had worked before the request, so a new one may work too.
    bool wasEstablished = false;
    /// The response is the login's, which failed.
    bool failedAtLogin = false;

    bool wasAnswered() const { return response.statusCode != 0; }
    bool isConnectionLost() const
    {
        return result != redfish::NoError && !failedAtLogin
               && (!wasAnswered() || response.statusCode == HttpStatus::Unauthorized);
    }
    bool lacksChannel() const { return !wasAnswered() && isChannelFailure(result); }
    bool isBusy() const
    {
        return response.statusCode == HttpStatus::TooManyRequests
               || response.statusCode == HttpStatus::ServiceUnavailable;
    }
    /// Any other server error, as a processor that restarts gives: it ends neither session nor channel. A
    /// 501 says that Wexo lacks the function, which asking again does not change.
    bool isServerError() const
    {
        return !isBusy() && response.statusCode >= HttpStatus::FirstServerError
               && response.statusCode != HttpStatus::NotImplemented;
    }
};

bool isWexoAway()
{
    return hasGivenUp() || QoltGetOutage() != 0 || QoltWasLoginRefused();
}

bool wasAnswerAlreadyRepeated()
{
    return wasLastAnswerRepeated();
}

CRedfishLib::CRedfishLib() : m_channelModule(std::make_unique<QOLT::ModuleUse>()) {}

CRedfishLib::~CRedfishLib() = default;

void CRedfishLib::setCredentials(const WexoCredentials& credentials)
{
    disconnect();
    m_encodedUserName = encoded(credentials.userName);
    m_encodedPassword = encoded(credentials.password);
    m_wasLoginRefused = false;
    m_isLoginForbidden = false;
    m_loginRefusalReason.clear();
    m_eTags.clear();
    publishReach();

    // The client registers its credentials with the channel only while there are none.
    CREDENTIALS registration;
    if (!credentials.isEmpty()) {
        registration.Type = CredentialsEncoded;
        registration.pszUserName = m_encodedUserName.constData();
        registration.pszPassword = m_encodedPassword.constData();
    }
    QoltUseCredentials(&registration);
}

WexoCredentials CRedfishLib::credentials() const
{
    return {decoded(m_encodedUserName), decoded(m_encodedPassword)};
}

bool CRedfishLib::wasLoginRefused() const
{
    // The channel library refuses every login of the run once one of its channels has been refused.
    return m_wasLoginRefused || (QoltWasLoginRefused() && !credentials().isEmpty());
}

QString CRedfishLib::channelFailure() const
{
    if (!m_channelFailure.isEmpty())
        return m_channelFailure;
    const int outage = QoltGetOutage();
    return outage != 0 ? describeChannelFailure(redfish::ChannelStatusToError(outage)) : QString();
}

void CRedfishLib::retry(bool loginToo)
{
    m_channelFailure.clear();
    m_serviceFailure = ServiceFailure::None;
    m_serviceFailureText.clear();
    m_refusedReference.clear();
    m_waitedForWexo = {};
    QoltForgetOutage();
    // Registering the credentials anew lets the channels log in with them again.
    if (loginToo && wasLoginRefused())
        setCredentials(credentials());
    publishReach();
}

void CRedfishLib::publishReach() const
{
    hasGivenUp() = m_wasLoginRefused || !m_channelFailure.isEmpty() || !m_serviceFailureText.isEmpty();
}

QString CRedfishLib::reasonToSendNothing() const
{
    if (m_wasLoginRefused && m_isLoginForbidden)
        return QString("Wexo does not let user %1 log in").arg(credentials().userName);
    if (wasLoginRefused())
        return QString("Wexo refused the login of user %1").arg(credentials().userName);
    if (const QString failure = channelFailure(); !failure.isEmpty())
        return QString("Wexo could not be reached: %1").arg(failure);
    return m_serviceFailureText;
}

void CRedfishLib::noteFailure(const Outcome& outcome)
{
    if (noteLoginRefusal())
        return;
    if (!outcome.lacksChannel() || !m_channelFailure.isEmpty() || isAnonymousRefusal(outcome.result))
        return;
    noteChannelCause(outcome.result);
}

// A processor that wants a login turns a channel without one away at its first command, which says nothing
// of the channel. A key agreement that fails looks the same to the request, but keeps any channel from
// being secured, so a question that needs no login fails too.
bool CRedfishLib::isAnonymousRefusal(int result) const
{
    if (result != redfish::AccessDenied || !credentials().isEmpty())
        return false;
    // Asking for the security state needs no login, but a secured channel.
    QOLT::Channel probe(ChannelPurposeDefault);
    return probe.LastStatus() == 0 && Wexo::GetSecurityState(&probe) != 0;
}

void CRedfishLib::noteChannelCause(int result)
{
    m_channelFailure = describeChannelFailure(result);
    publishReach();
    LOG_INFO(QString("Wexo could not be reached (%1); the requests that follow fail at once")
                 .arg(m_channelFailure));
}

void CRedfishLib::noteRefusedReference(const QString& what)
{
    if (m_refusedReference.isEmpty())
        m_refusedReference = what;
}

void CRedfishLib::noteServiceFailure(ServiceFailure failure, const QString& text)
{
    m_serviceFailure = failure;
    m_serviceFailureText = text;
    publishReach();
    LOG_ERROR(QString("%1; the requests that follow fail at once").arg(text));
}

RestReply CRedfishLib::send(const QString& method, const QString& uri, const QByteArray& body)
{
    if (const QString reason = reasonToSendNothing(); !reason.isEmpty()) {
        LOG_INFO(QString("%1 %2 is not sent: %3").arg(method, oneLine(uri), reason));
        return {};
    }
    if (const QString refusal = refusalOfTarget(uri); !refusal.isEmpty()) {
        const QString what = QString("%1 %2 is not sent: %3").arg(method, oneLine(uri), refusal);
        LOG_ERROR(what);
        noteRefusedReference(what);
        return {};
    }

    const bool isWrite = method == HttpMethod::Patch || method == HttpMethod::Put;
    Outcome outcome = isWrite ? sendWithCurrentETag(method, uri, body) : attempt(method, uri, body);
    if (outcome.result == redfish::NoError && (method == HttpMethod::Get || isWrite))
        rememberETags(uri, outcome.response);

    const int status = outcome.response.statusCode;
    const QString location = QString::fromStdString(outcome.response.headers.GetHeader("Location"));
    const QString answeredBy =
        outcome.response.uri.empty() ? uri : QString::fromStdString(outcome.response.uri);
    const QString retryAfter = QString::fromStdString(outcome.response.headers.GetHeader("Retry-After"));
    RestReply reply{RetCode::Ok, status,    QByteArray::fromStdString(outcome.response.body), {}, answeredBy,
                    location,    retryAfter};
    if (outcome.result == redfish::NoError)
        return reply;

    reply.code =
        status == HttpStatus::BadRequest && !outcome.failedAtLogin ? RetCode::BadRequest : RetCode::Failed;
    // The request itself was not answered, so the login's 404 must not read as a missing resource.
    if (outcome.failedAtLogin)
        reply.status = 0;
    reply.reason = wexoErrorReason(reply.body);
    if (isRedirect(status) && !location.isEmpty()) {
        reply.reason = unfollowedRedirect(answeredBy, location);
        noteRefusedReference(QString("%1 %2 was answered %3: %4")
                                 .arg(method, oneLine(uri), QString::number(status), reply.reason));
    }
    const QString report =
        QString("%1 %2 failed%3 with status %4: %5%6")
            .arg(method, uri, outcome.failedAtLogin ? " at the login" : "", QString::number(status),
                 redfish::GetErrorMessage(outcome.result), reply.reason.isEmpty() ? "" : "; " + reply.reason);
    // Asking is how Qarn learns that a resource does not exist, so that is no error for the health log.
    if (method == HttpMethod::Get && status == HttpStatus::NotFound && !outcome.failedAtLogin)
        LOG_INFO(report);
    else
        LOG_ERROR(report);
    return reply;
}

CRedfishLib::Outcome CRedfishLib::sendWithCurrentETag(const QString& method, const QString& uri,
                                                      const QByteArray& body)
{
    const QString path = resourcePath(uri);
    Outcome outcome = attempt(method, uri, body, m_eTags.value(path));
    const int status = outcome.response.statusCode;
    if (status != HttpStatus::PreconditionFailed && status != HttpStatus::PreconditionRequired)
        return outcome;

    // Someone changed the resource since it was read, or Wexo wants its version named: read it again for
    // its ETag and repeat the request once.
    LOG_INFO(QString("%1 %2 needs the resource's current ETag (status %3); reading it again")
                 .arg(method, uri, QString::number(status)));
    const Outcome read = attempt(HttpMethod::Get, path, {});
    if (read.result != redfish::NoError)
        return outcome;
    rememberETags(path, read.response);
    if (!m_eTags.contains(path)) {
        LOG_ERROR(QString("Wexo gives no ETag for %1, which it wants for a %2").arg(path, method));
        return outcome;
    }
    return attempt(method, uri, body, m_eTags.value(path));
}

void CRedfishLib::rememberETags(const QString& uri, const redfish::Response& response)
{
    // A write that names no new version leaves the one that was kept behind; the next write learns it
    // from Wexo.
    const QString path = resourcePath(uri);
    const QJsonObject resource = QJsonDocument::fromJson(QByteArray::fromStdString(response.body)).object();
    const QString header = QString::fromStdString(response.headers.GetHeader("ETag"));
    const QString eTag = !header.isEmpty() ? header : resource.value(ODataETag).toString();
    if (eTag.isEmpty())
        m_eTags.remove(path);
    else
        m_eTags[path] = eTag;
    // An expanded collection names the version of each member that it holds.
    for (const QJsonValue member : resource.value(MEMBERS_TAG).toArray()) {
        const QString memberETag = member[ODataETag].toString();
        if (!memberETag.isEmpty() && !linkTarget(member).isEmpty())
            m_eTags[resourcePath(resolveReference(uri, linkTarget(member)))] = memberETag;
    }
}

CRedfishLib::Outcome CRedfishLib::attempt(const QString& method, const QString& uri, const QByteArray& body,
                                          const QString& ifMatch)
{
    wasLastAnswerRepeated() = false;
    for (int retries = 0;; ++retries) {
        Outcome outcome = transact(method, uri, body, ifMatch);
        // After one failed reset and verify nothing more is sent, so there is no connecting again.
        if (outcome.wasEstablished && outcome.isConnectionLost() && !isWexoAway()) {
            LOG_INFO("The connection to Wexo was lost, connecting again");
            outcome = transact(method, uri, body, ifMatch);
        }
        noteFailure(outcome);
        if (outcome.failedAtLogin && !outcome.isBusy() && !outcome.isServerError())
            noteLoginFailure(outcome);
        if (!outcome.isBusy() && !outcome.isServerError())
            return outcome;

        // A server error to one request says nothing of the others, which go on; one to the login leaves
        // every request without a session, as a busy Wexo does.
        const bool endsTheRun = outcome.isBusy() || outcome.failedAtLogin;
        const auto delay = endsTheRun ? delayBeforeRetry(outcome, retries) : serverErrorPause(retries);
        wasLastAnswerRepeated() = !delay;
        if (!delay)
            return outcome;
        LOG_INFO(QString("Wexo answered %1 %2 with status %3; asking again in %4 ms")
                     .arg(method, uri, QString::number(outcome.response.statusCode),
                          QString::number(delay->count())));
        m_waitedForWexo += *delay;
        // A signal asks Qarn to end, and then it does not stay for Wexo.
        if (QoltIsStopWaiting() || !waitUnlessSignalled(*delay))
            return outcome;
    }
}

std::optional<std::chrono::milliseconds> CRedfishLib::delayBeforeRetry(const Outcome& outcome, int retries)
{
    const QString status = QString::number(outcome.response.statusCode);
    const QString said = wexoErrorReason(QByteArray::fromStdString(outcome.response.body));
    const QString busy = QString("Wexo is busy (status %1%2)").arg(status, said.isEmpty() ? "" : ": " + said);
    const QString header = QString::fromStdString(outcome.response.headers.GetHeader("Retry-After"));
    const std::optional<std::chrono::milliseconds> asked =
        retryAfterDelay(header, QDateTime::currentDateTimeUtc());
    const std::chrono::milliseconds delay = asked.value_or(RestProtocol::FirstBusyPause * (1 << retries));

    if (retries >= RestProtocol::BusyRetries)
        noteServiceFailure(ServiceFailure::Busy, busy + " after " + QString::number(retries + 1) + " tries");
    else if (delay > RestProtocol::LongestServerDelay)
        noteServiceFailure(ServiceFailure::Busy, QString("%1 and asks to wait %2 s, longer than Qarn waits")
                                                     .arg(busy, QString::number(delay.count() / 1000)));
    else if (m_waitedForWexo + delay > RestProtocol::BusyWaitBudget)
        noteServiceFailure(ServiceFailure::Busy, busy + ", and this run has waited for it long enough");
    else
        return delay;
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> CRedfishLib::serverErrorPause(int retries)
{
    if (retries >= RestProtocol::BusyRetries)
        return std::nullopt;
    return RestProtocol::FirstBusyPause * (1 << retries);
}

void CRedfishLib::noteLoginFailure(const Outcome& outcome)
{
    const int status = outcome.response.statusCode;
    const QString said = wexoErrorReason(QByteArray::fromStdString(outcome.response.body));
    const QString statusAndReason =
        QString("status %1%2").arg(QString::number(status), said.isEmpty() ? "" : ": " + said);
    if (status == HttpStatus::NotFound || status == HttpStatus::MethodNotAllowed) {
        noteServiceFailure(
            ServiceFailure::NoSessionService,
            QString("Wexo offers no session service at %1 (%2)").arg(redfish::SessionsUri, statusAndReason));
    } else if (status >= HttpStatus::BadRequest && status < HttpStatus::FirstServerError
               && !m_wasLoginRefused) {
        noteServiceFailure(ServiceFailure::LoginNotAccepted,
                           QString("Wexo did not accept the login of user %1 (%2)")
                               .arg(credentials().userName, statusAndReason));
    }
}

CRedfishLib::Outcome CRedfishLib::transact(const QString& method, const QString& uri, const QByteArray& body,
                                           const QString& ifMatch)
{
    Outcome outcome;
    outcome.wasEstablished = hasSession();
    if (!hasSession()) {
        outcome.result = connect();
        outcome.wasEstablished = !m_client->SessionToken().empty();
        if (outcome.result != redfish::NoError && m_client->LoginResponse().statusCode != 0) {
            outcome.response = m_client->LoginResponse();
            outcome.failedAtLogin = true;
        }
    }
    if (outcome.result == redfish::NoError) {
        zqvsrv::HttpHeaders headers;
        if (!ifMatch.isEmpty())
            headers.AddHeader("If-Match", ifMatch.toStdString());
        outcome.result = m_client->Transaction(qUtf8Printable(method), qUtf8Printable(uri), &headers,
                                               body.isEmpty() ? nullptr : body.constData(),
                                               static_cast<unsigned long>(body.size()), &outcome.response);
    }
    // A login answered with a server error keeps its channel for the next login: each new channel logs in
    // on its own as well.
    if (outcome.isConnectionLost()
        || (outcome.failedAtLogin && !outcome.isBusy() && !outcome.isServerError()))
        disconnect();
    return outcome;
}

bool CRedfishLib::hasSession() const
{
    return m_client != nullptr && (credentials().isEmpty() || !m_client->SessionToken().empty());
}

int CRedfishLib::connect()
{
    if (!m_client)
        m_client = std::make_unique<redfish::Client>(redfish::LocalServerName);
    const WexoCredentials account = credentials();
    if (account.isEmpty())
        return redfish::NoError;

    const int result = m_client->Login(qUtf8Printable(account.userName), qUtf8Printable(account.password));
    // Only 401 and 403 speak of the account. Any other answer says nothing of the credentials, and a
    // processor that is busy or failing may take the next login.
    const int status = m_client->LastStatusCode();
    const bool isCredentialsAnswer =
        result == redfish::HttpErrorStatus
        && (status == HttpStatus::Unauthorized || status == HttpStatus::Forbidden);
    m_wasLoginRefused = isCredentialsAnswer || (result == redfish::AccessDenied && QoltWasLoginRefused());
    m_isLoginForbidden = isCredentialsAnswer && status == HttpStatus::Forbidden;
    m_loginRefusalReason =
        isCredentialsAnswer ? wexoErrorReason(QByteArray::fromStdString(m_client->LoginResponse().body)) : "";
    if (m_wasLoginRefused) {
        const QString said = m_loginRefusalReason.isEmpty() ? "" : ": " + m_loginRefusalReason;
        LOG_ERROR(isCredentialsAnswer
                      ? QString("%1 (status %2%3)").arg(reasonToSendNothing(), QString::number(status), said)
                      : reasonToSendNothing());
    }
    publishReach();
    return result;
}

void CRedfishLib::disconnect()
{
    // The processor has few sessions to give, so one that it kept is worth a line in the log.
    if (m_client && !m_client->SessionToken().empty()) {
        const std::string session = m_client->SessionLocation();
        const int result = m_client->Logout();
        const int status = m_client->LastStatusCode();
        // A lost session or channel has nothing left to end.
        if (result != redfish::NoError && status != 0 && status != HttpStatus::Unauthorized)
            LOG_WARN(QString("Wexo did not end the session %1 (status %2)")
                         .arg(oneLine(QString::fromStdString(session)), QString::number(status)));
    }
    m_client.reset();
}

DownloadResult CRedfishLib::download(const QString& fileName, const QString& localPath,
                                     std::optional<qint64> expectedSize)
{
    if (const QString reason = reasonToSendNothing(); !reason.isEmpty()) {
        LOG_INFO(QString("%1 is not downloaded: %2").arg(oneLine(fileName), reason));
        return DownloadResult::NotDelivered;
    }
    // A channel of the download's own, so that its status tells why a transfer failed.
    QOLT::Channel channel(ChannelPurposeDefault);
    if (channel.LastStatus() != 0) {
        noteChannelFailure(redfish::ChannelStatusToError(channel.LastStatus()));
        return DownloadResult::NotDelivered;
    }
    int lastResult = 0;
    const auto transfer = [&] {
        lastResult = transferFile(channel, fileName, localPath, expectedSize);
        return lastResult == 0 ? RetCode::Ok : RetCode::Failed;
    };
    const auto prepareRepetition = [&] { return prepareSecondTransfer(channel, fileName, lastResult); };
    if (retryRequest(Retry::Download, transfer, prepareRepetition) == RetCode::Ok)
        return DownloadResult::Done;
    // A failed reset and verify has been noted already; a denial after a sound one says nothing of the
    // channel.
    const int status = channel.LastStatus();
    if (status == ENODEV || QoltWasLoginRefused())
        noteChannelFailure(redfish::ChannelStatusToError(status));
    // A reply that did not arrive sound says nothing of the file; Wexo's answer that it has none does, and
    // so does a size that differs from the record's twice.
    return status != 0 && lastResult != Wexo::WrongSize ? DownloadResult::NotDelivered
                                                        : DownloadResult::Refused;
}

bool CRedfishLib::prepareSecondTransfer(QOLT::Channel& channel, const QString& fileName, int failedResult)
{
    // A processor that answered the command with a failure may well serve the file a second time.
    const int status = channel.LastStatus();
    if (status == 0 && failedResult != Wexo::WrongSize)
        return true;
    // A missing driver or a refused login would only repeat itself. Any other failure, a denial included,
    // is left to the reset and verify to judge: a channel that cannot be secured fails it at once.
    if (status == ENODEV || QoltWasLoginRefused())
        return false;
    LOG_INFO(QString("The download of %1 failed (%2); resetting its channel")
                 .arg(oneLine(fileName), describeTransferFailure(failedResult, status)));
    const int reset = QoltResetAndVerify(channel.Handle(), ResetLimitSeconds);
    if (reset == 0)
        return true;
    noteChannelFailure(redfish::ChannelStatusToError(reset));
    return false;
}

int CRedfishLib::securityState()
{
    if (const QString reason = reasonToSendNothing(); !reason.isEmpty()) {
        LOG_INFO(QString("The security state is not asked for: %1").arg(reason));
        return 0;
    }
    // The query opens a channel of its own, which logs in as every channel does. What keeps that channel
    // from working keeps the requests' channel from it too, so the rest of the run learns of it here.
    QOLT::Channel channel(ChannelPurposeDefault);
    const int state = channel.LastStatus() == 0 ? Wexo::GetSecurityState(&channel) : 0;
    if (state == 0 && channel.LastStatus() != 0)
        noteChannelFailure(redfish::ChannelStatusToError(channel.LastStatus()));
    return state;
}

bool CRedfishLib::noteLoginRefusal()
{
    // The mark stays when another user of the channel library registers other credentials.
    if (!QoltWasLoginRefused() || credentials().isEmpty())
        return m_wasLoginRefused;
    if (!std::exchange(m_wasLoginRefused, true)) {
        m_isLoginForbidden = false;
        LOG_ERROR(QString("Wexo refused the login of user %1").arg(credentials().userName));
    }
    publishReach();
    return true;
}

void CRedfishLib::noteChannelFailure(int result)
{
    if (noteLoginRefusal())
        return;
    // Asking for the security state needs no login, so a channel that fails at it fails of itself.
    if (isChannelFailure(result) && m_channelFailure.isEmpty())
        noteChannelCause(result);
}
