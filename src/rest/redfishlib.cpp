#include "redfishlib.h"

#include "logger.h"
#include "qolt.h"
#include "qoltcredentials.h"
#include "redfishclient.h"
#include "redfishtransport.h"
#include "restprotocol.h"
#include "wexo.h"

namespace {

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

    bool wasAnswered() const { return response.statusCode != 0; }
    bool isConnectionLost() const
    {
        return result != redfish::NoError
               && (!wasAnswered() || response.statusCode == HttpStatus::Unauthorized);
    }
    bool lacksChannel() const { return !wasAnswered() && isChannelFailure(result); }
};

CRedfishLib::CRedfishLib() : m_channelModule(std::make_unique<QOLT::ModuleUse>()) {}

CRedfishLib::~CRedfishLib() = default;

void CRedfishLib::setCredentials(const WexoCredentials& credentials)
{
    disconnect();
    m_encodedUserName = encoded(credentials.userName);
    m_encodedPassword = encoded(credentials.password);
    m_wasLoginRefused = false;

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

void CRedfishLib::retry()
{
    m_wasLoginRefused = false;
    m_channelFailure.clear();
}

QString CRedfishLib::reasonToSendNothing() const
{
    if (m_wasLoginRefused)
        return QString("Wexo refused the login of user %1").arg(credentials().userName);
    if (!m_channelFailure.isEmpty())
        return QString("Wexo could not be reached: %1").arg(m_channelFailure);
    return {};
}

void CRedfishLib::noteFailure(const Outcome& outcome)
{
    // A processor that wants a login turns a channel without one away at once, which says nothing of
    // the channel.
    const bool isAnonymousRefusal = outcome.result == redfish::AccessDenied && credentials().isEmpty();
    if (m_wasLoginRefused || isAnonymousRefusal || !outcome.lacksChannel())
        return;
    m_channelFailure = describeChannelFailure(outcome.result);
    LOG_INFO(QString("Wexo could not be reached (%1); the requests that follow fail at once")
                 .arg(m_channelFailure));
}

RestReply CRedfishLib::send(const QString& method, const QString& uri, const QByteArray& body)
{
    if (const QString reason = reasonToSendNothing(); !reason.isEmpty()) {
        LOG_INFO(QString("%1 %2 is not sent: %3").arg(method, uri, reason));
        return {};
    }

    Outcome outcome = transact(method, uri, body);
    if (outcome.wasEstablished && outcome.isConnectionLost() && !m_wasLoginRefused) {
        LOG_INFO("The connection to Wexo was lost, connecting again");
        outcome = transact(method, uri, body);
    }
    noteFailure(outcome);

    const int status = outcome.response.statusCode;
    RestReply reply{RetCode::Ok, status, QByteArray::fromStdString(outcome.response.body)};
    if (outcome.result == redfish::NoError)
        return reply;

    reply.code = status == HttpStatus::BadRequest ? RetCode::BadRequest : RetCode::Failed;
    const QString report =
        QString("%1 %2 failed with status %3: %4")
            .arg(method, uri, QString::number(status), redfish::GetErrorMessage(outcome.result));
    // Asking is how Qarn learns that a resource does not exist, so that is no error for the health log.
    if (method == HttpMethod::Get && status == HttpStatus::NotFound)
        LOG_INFO(report);
    else
        LOG_ERROR(report);
    return reply;
}

CRedfishLib::Outcome CRedfishLib::transact(const QString& method, const QString& uri, const QByteArray& body)
{
    Outcome outcome;
    outcome.wasEstablished = isConnected();
    if (!isConnected()) {
        outcome.result = connect();
        outcome.wasEstablished = !m_client->SessionToken().empty();
    }
    if (outcome.result == redfish::NoError) {
        outcome.result = m_client->Transaction(qUtf8Printable(method), qUtf8Printable(uri), nullptr,
                                               body.isEmpty() ? nullptr : body.constData(),
                                               static_cast<unsigned long>(body.size()), &outcome.response);
    }
    if (outcome.isConnectionLost())
        disconnect();
    return outcome;
}

int CRedfishLib::connect()
{
    m_client = std::make_unique<redfish::Client>(redfish::LocalServerName);
    const WexoCredentials account = credentials();
    if (account.isEmpty())
        return redfish::NoError;

    const int result = m_client->Login(qUtf8Printable(account.userName), qUtf8Printable(account.password));
    // A processor that is busy or failing answers a login with a server error: that says nothing of the
    // credentials, and the next request may log in.
    const bool isCredentialsAnswer = result == redfish::HttpErrorStatus
                                     && m_client->LastStatusCode() >= HttpStatus::BadRequest
                                     && m_client->LastStatusCode() < HttpStatus::FirstServerError;
    m_wasLoginRefused = isCredentialsAnswer || (result == redfish::AccessDenied && QoltWasLoginRefused());
    if (m_wasLoginRefused)
        LOG_ERROR(QString("Wexo refused the login of user %1").arg(account.userName));
    return result;
}

void CRedfishLib::disconnect()
{
    m_client.reset();
}

bool CRedfishLib::download(const QString& fileName, const QString& localPath,
                           std::optional<qint64> expectedSize)
{
    if (const QString reason = reasonToSendNothing(); !reason.isEmpty()) {
        LOG_INFO(QString("%1 is not downloaded: %2").arg(fileName, reason));
        return false;
    }
    const auto transfer = [&] {
        const QByteArray name = fileName.toUtf8();
        const QByteArray path = localPath.toUtf8();
        if (!expectedSize || *expectedSize < 0)
            return Wexo::GetFileFromRepo(nullptr, name.constData(), path.constData()) == 0;
        const int result = Wexo::GetFileFromRepo(nullptr, name.constData(), path.constData(),
                                                 static_cast<std::uint64_t>(*expectedSize));
        if (result == Wexo::WrongSize)
            LOG_ERROR(QString("Wexo's repository sent %1 with another size than the %2 bytes of its record")
                          .arg(fileName, QString::number(*expectedSize)));
        return result == 0;
    };
    // A transfer does not outlive a restart of the processor, and does not say why it failed.
    return transfer() || transfer();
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

void CRedfishLib::noteChannelFailure(int result)
{
    if (QoltWasLoginRefused() && !credentials().isEmpty()) {
        m_wasLoginRefused = true;
        LOG_ERROR(QString("Wexo refused the login of user %1").arg(credentials().userName));
        return;
    }
    Outcome outcome;
    outcome.result = result;
    noteFailure(outcome);
}
