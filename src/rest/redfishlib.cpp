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
#include "wexoaway.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

/// Whether the last request ended on an answer that was already asked again as often as that answer
/// allows: whatever repeats whole requests then leaves it be, so that the tries do not multiply.
bool& wasLastAnswerRepeated()
{
    static bool repeated = false;
    return repeated;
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
    /// Wexo answered, but its reply arrived damaged.
    bool wasDamaged = false;
    /// The request was not sent, since the login before it failed.
    bool failedBeforeRequest = false;

    bool wasAnswered() const { return response.statusCode != 0; }
    bool isConnectionLost() const
    {
        return result != redfish::NoError && !failedAtLogin
               && (!wasAnswered() || response.statusCode == HttpStatus::Unauthorized);
    }
    /// A damaged reply shows a channel that carries, and says nothing of the next one.
    bool lacksChannel() const { return !wasAnswered() && !wasDamaged && isChannelFailure(result); }
    /// What a new channel may mend: a lost session or channel, and on a new one as well (the run's first
    /// request among them) a reply that did not arrive whole. A missing driver does not come in between.
    bool mayConnectAgain() const
    {
        return (wasEstablished && isConnectionLost())
               || (isConnectionLost() && (wasDamaged || lacksChannel()) && result != redfish::MissingDriver);
    }
    QString failureText() const
    {
        return wasDamaged ? QString("the reply arrived damaged (%1)").arg(redfish::GetErrorMessage(result))
                          : redfish::GetErrorMessage(result);
    }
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

bool wasAnswerAlreadyRepeated()
{
    return wasLastAnswerRepeated();
}

CRedfishLib::CRedfishLib() : m_channelModule(std::make_unique<QOLT::ModuleUse>()) {}

CRedfishLib::~CRedfishLib() = default;

void CRedfishLib::setCredentials(const WexoCredentials& credentials)
{
    disconnect();
    if (!(credentials == this->credentials()))
        m_toldRefusal.clear();
    m_encodedUserName = encoded(credentials.userName);
    m_encodedPassword = encoded(credentials.password);
    m_eTags.clear();

    // The client registers its credentials with the channel only while there are none. A registration
    // forgets a refused login.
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

void CRedfishLib::noteRefusedReference(const QString& what)
{
    if (m_refusedReference.isEmpty())
        m_refusedReference = what;
}

const QString CRedfishLib::UnaskedSecurityState = "The security state is not asked for";

QString CRedfishLib::unsentRequest(const QString& method, const QString& uri)
{
    return QString("%1 %2 is not sent").arg(method, oneLine(uri));
}

QString CRedfishLib::undownloadedFile(const QString& fileName)
{
    return QString("%1 is not downloaded").arg(oneLine(fileName));
}

RestReply CRedfishLib::send(const QString& method, const QString& uri, const QByteArray& body,
                            const Rejudge& rejudge)
{
    if (sendsNothing(unsentRequest(method, uri)))
        return {};
    if (const QString refusal = refusalOfTarget(uri); !refusal.isEmpty()) {
        const QString what = QString("%1 %2 is not sent: %3").arg(method, oneLine(uri), refusal);
        LOG_ERROR(what);
        noteRefusedReference(what);
        return {};
    }

    const bool isWrite = method == HttpMethod::Patch || method == HttpMethod::Put;
    Outcome outcome = isWrite ? sendWithCurrentETag(method, uri, body, rejudge) : attempt(method, uri, body);
    if (outcome.result == redfish::NoError && (method == HttpMethod::Get || isWrite))
        rememberETags(uri, outcome.response);

    const int status = outcome.response.statusCode;
    const QString location = QString::fromStdString(outcome.response.headers.GetHeader("Location"));
    const QString answeredBy =
        outcome.response.uri.empty() ? uri : QString::fromStdString(outcome.response.uri);
    const QString retryAfter = QString::fromStdString(outcome.response.headers.GetHeader("Retry-After"));
    RestReply reply{RetCode::Ok, status,    QByteArray::fromStdString(outcome.response.body), {}, answeredBy,
                    location,    retryAfter};
    if (outcome.result == redfish::NoError) {
        m_toldReasonToSendNothing.clear();
        QOLT::NoteWexoAnswered();
        return reply;
    }

    noteFailedReply(method, uri, outcome, reply);
    return reply;
}

void CRedfishLib::noteFailedReply(const QString& method, const QString& uri, const Outcome& outcome,
                                  RestReply& reply)
{
    const int status = outcome.response.statusCode;
    reply.code =
        status == HttpStatus::BadRequest && !outcome.failedAtLogin ? RetCode::BadRequest : RetCode::Failed;
    // The request itself was not answered, so the login's 404 must not read as a missing resource.
    if (outcome.failedAtLogin)
        reply.status = 0;
    reply.reason = wexoErrorReason(reply.body);
    if (isRedirect(status) && !reply.location.isEmpty()) {
        reply.reason = unfollowedRedirect(reply.uri, reply.location);
        noteRefusedReference(QString("%1 %2 was answered %3: %4")
                                 .arg(method, oneLine(uri), QString::number(status), reply.reason));
    }
    const QString report =
        QString("%1 %2 failed%3 with status %4: %5%6")
            .arg(method, uri, outcome.failedAtLogin ? " at the login" : "", QString::number(status),
                 outcome.failureText(), reply.reason.isEmpty() ? "" : "; " + reply.reason);
    // Asking is how Qarn learns that a resource does not exist, so that is no error for the health log.
    if (method == HttpMethod::Get && status == HttpStatus::NotFound && !outcome.failedAtLogin)
        LOG_INFO(report);
    else
        LOG_ERROR(report);
}

CRedfishLib::Outcome CRedfishLib::sendWithCurrentETag(const QString& method, const QString& uri,
                                                      const QByteArray& body, const Rejudge& rejudge)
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
    // What was written for the resource as it was may no longer be wanted for it as it is now.
    if (rejudge && !rejudge(QByteArray::fromStdString(read.response.body))) {
        LOG_INFO(QString("%1 %2 is not sent again: the resource has changed so that it is not wanted")
                     .arg(method, uri));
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
        // After one failed reset and verify nothing more is sent, so there is no connecting again. Only
        // that makes Wexo away: a channel that fails at the run's first request is given a second try too.
        if (outcome.mayConnectAgain() && !isWexoAway()) {
            if (outcome.wasDamaged)
                LOG_INFO(QString("Wexo's reply to %1 arrived damaged, connecting again")
                             .arg(outcome.failedBeforeRequest
                                      ? QString("the login before %1 %2").arg(method, uri)
                                      : method + ' ' + uri));
            else if (outcome.wasAnswered())
                LOG_INFO("The connection to Wexo was lost, connecting again");
            else
                LOG_INFO(QString("The connection to Wexo was lost (%1), connecting again")
                             .arg(outcome.failureText()));
            outcome = transact(method, uri, body, ifMatch);
        }
        noteFailure(outcome.result, outcome.lacksChannel());
        if (outcome.failedAtLogin && !outcome.isBusy() && !outcome.isServerError())
            noteLoginFailure(outcome.response.statusCode,
                             wexoErrorReason(QByteArray::fromStdString(outcome.response.body)));
        if (!outcome.isBusy() && !outcome.isServerError())
            return outcome;

        if (!waitBeforeAskingAgain(method, uri, outcome, retries))
            return outcome;
    }
}

bool CRedfishLib::waitBeforeAskingAgain(const QString& method, const QString& uri, const Outcome& outcome,
                                        int retries)
{
    // A server error to one request says nothing of the others, which go on; one to the login leaves
    // every request without a session, as a busy Wexo does.
    const bool endsTheRun = outcome.isBusy() || outcome.failedAtLogin;
    const bool isLogout =
        method == HttpMethod::Delete && m_client && uri.toStdString() == m_client->SessionLocation();
    const auto delay = endsTheRun ? delayBeforeRetry(outcome, retries, isLogout) : serverErrorPause(retries);
    wasLastAnswerRepeated() = !delay;
    if (!delay)
        return false;
    LOG_INFO(
        QString("Wexo answered %1 %2 with status %3; asking again in %4 ms")
            .arg(method, uri, QString::number(outcome.response.statusCode), QString::number(delay->count())));
    m_waitedForWexo += *delay;
    // A signal asks Qarn to end, and then it does not stay for Wexo.
    return waitUnlessSignalled(*delay);
}

std::optional<std::chrono::milliseconds> CRedfishLib::delayBeforeRetry(const Outcome& outcome, int retries,
                                                                       bool isLogout)
{
    const QString status = QString::number(outcome.response.statusCode);
    const QString said = wexoErrorReason(QByteArray::fromStdString(outcome.response.body));
    const QString busy = QString("Wexo is busy (status %1%2)").arg(status, said.isEmpty() ? "" : ": " + said);
    const QString header = QString::fromStdString(outcome.response.headers.GetHeader("Retry-After"));
    const std::optional<std::chrono::milliseconds> asked =
        retryAfterDelay(header, QDateTime::currentDateTimeUtc());
    const std::chrono::milliseconds delay = asked.value_or(RestProtocol::FirstBusyPause * (1 << retries));

    // A session left open holds one of the processor's few until it times out, so its logout is asked
    // again also by a process that is to end, after a short pause that keeps the stop within its time.
    const bool isShortLogoutPause =
        isLogout && retries < RestProtocol::BusyRetries && delay <= RestProtocol::LongestLogoutPause;
    // A process that is to end asks once: a stop must end whatever Wexo does.
    if (QoltIsStopWaiting() && !isShortLogoutPause)
        noteServiceFailure(ServiceFailure::Busy, busy + ", and Qarn does not ask again while it stops");
    else if (retries >= RestProtocol::BusyRetries)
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
    if (retries >= RestProtocol::BusyRetries || QoltIsStopWaiting())
        return std::nullopt;
    return RestProtocol::FirstBusyPause * (1 << retries);
}

CRedfishLib::Outcome CRedfishLib::transact(const QString& method, const QString& uri, const QByteArray& body,
                                           const QString& ifMatch)
{
    Outcome outcome;
    outcome.wasEstablished = hasSession();
    if (!hasSession()) {
        outcome.result = connect();
        outcome.failedBeforeRequest = outcome.result != redfish::NoError;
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
        QoltTakeRepairedFailure();
        outcome.result = m_client->Transaction(qUtf8Printable(method), qUtf8Printable(uri), &headers,
                                               body.isEmpty() ? nullptr : body.constData(),
                                               static_cast<unsigned long>(body.size()), &outcome.response);
        // The channel mends a reply that did not come by itself, and the request then reads as sound.
        if (const int failure = QoltTakeRepairedFailure(); failure != 0) {
            const bool timedOut = failure == EAGAIN || failure == ETIMEDOUT;
            LOG_WARN(QString("Wexo's reply to %1 %2 was lost (%3); its channel was reset and verified, and "
                             "the request sent again")
                         .arg(method, oneLine(uri),
                              timedOut ? QString("it did not come in time")
                                       : QString::fromUtf8(std::strerror(failure))));
        }
    }
    outcome.wasDamaged = outcome.result != redfish::NoError && m_client->WasReplyDamaged();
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
    if (isCredentialsAnswer)
        noteRefusedLogin(status, wexoErrorReason(QByteArray::fromStdString(m_client->LoginResponse().body)));
    else if (result == redfish::AccessDenied)
        noteLoginRefusal();
    else if (result == redfish::NoError)
        m_toldRefusal.clear();
    return result;
}

void CRedfishLib::disconnect()
{
    if (m_client && !m_client->SessionToken().empty())
        endSession();
    m_client.reset();
}

/// The logout is a request like any other: a busy Wexo is asked again as the busy rule says, in the same
/// session and channel, and nothing connects again for it. The processor has few sessions to give, so one
/// that it kept is worth a line in the log.
void CRedfishLib::endSession()
{
    const std::string session = m_client->SessionLocation();
    const QString uri = QString::fromStdString(session);
    Outcome outcome;
    for (int retries = 0;; ++retries) {
        outcome = {};
        outcome.result = m_client->Transaction(HttpMethod::Delete.toUtf8().constData(), session.c_str(),
                                               nullptr, nullptr, 0, &outcome.response);
        if (!outcome.isBusy() || !waitBeforeAskingAgain(HttpMethod::Delete, uri, outcome, retries))
            break;
    }
    // The client now holds a session that is gone, or one that Wexo keeps: either way it asks no more.
    m_client->ForgetSession();
    const int status = outcome.response.statusCode;
    // A lost session or channel has nothing left to end.
    if (outcome.result != redfish::NoError && status != 0 && status != HttpStatus::Unauthorized)
        LOG_WARN(QString("Wexo did not end the session %1 (status %2)")
                     .arg(oneLine(uri), QString::number(status)));
}
