// What CRedfishLib learns of a Wexo that cannot be used, kept in the channel library's one memory of it,
// so that every road to Wexo, the channels' own included, stops at the same cause.

#include "redfishlib.h"

#include "logger.h"
#include "qolt.h"
#include "qoltcredentials.h"
#include "redfishclient.h"
#include "redfishtransport.h"
#include "restjson.h"
#include "wexo.h"
#include "wexoaway.h"

#include <cerrno>
#include <iterator>

using QOLT::AwayCause;

namespace {

/// The kinds of an unusable service as the memory and as the REST layer name them.
constexpr struct
{
    AwayCause cause;
    ServiceFailure failure;
} ServiceFailures[] = {
    {AwayCause::Busy, ServiceFailure::Busy},
    {AwayCause::NoSessionService, ServiceFailure::NoSessionService},
    {AwayCause::LoginNotAccepted, ServiceFailure::LoginNotAccepted},
};

/// The channel status that stands for a request's channel failure, so that the channel library's own opens
/// fail at once as well: the memory holds a status for every lost channel.
int channelStatusOf(int result)
{
    switch (result) {
    case redfish::AccessDenied:
        return EACCES;
    case redfish::MissingDriver:
        return ENODEV;
    case redfish::NotConnected:
        return EPIPE;
    case redfish::IoError:
        return EIO;
    default:
        return ENXIO;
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

bool CRedfishLib::isChannelFailure(int result)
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

bool CRedfishLib::wasLoginRefused() const
{
    return QoltWasLoginRefused();
}

bool CRedfishLib::isLoginForbidden() const
{
    const QOLT::WexoAwayState away = QOLT::WexoAway();
    return away.cause == AwayCause::LoginRefused && away.status == HttpStatus::Forbidden;
}

QString CRedfishLib::loginRefusalReason() const
{
    const QOLT::WexoAwayState away = QOLT::WexoAway();
    return away.cause == AwayCause::LoginRefused ? QString::fromStdString(away.text) : QString();
}

ServiceFailure CRedfishLib::serviceFailure() const
{
    const AwayCause cause = QOLT::WexoAway().cause;
    for (const auto& row : ServiceFailures) {
        if (row.cause == cause)
            return row.failure;
    }
    return ServiceFailure::None;
}

QString CRedfishLib::serviceFailureText() const
{
    const QOLT::WexoAwayState away = QOLT::WexoAway();
    return away.IsServiceUnusable() ? QString::fromStdString(away.text) : QString();
}

QString CRedfishLib::channelFailure() const
{
    const QOLT::WexoAwayState away = QOLT::WexoAway();
    if (away.cause != AwayCause::ChannelLost)
        return {};
    if (!away.text.empty())
        return QString::fromStdString(away.text);
    return describeChannelFailure(redfish::ChannelStatusToError(away.status));
}

void CRedfishLib::retry(bool loginToo)
{
    m_refusedReference.clear();
    m_waitedForWexo = {};
    const bool wasRefused = wasLoginRefused();
    QOLT::ForgetWexoAway(loginToo);
    // Registering the credentials anew lets the channels log in with them again.
    if (loginToo && wasRefused)
        setCredentials(credentials());
}

QString CRedfishLib::reasonToSendNothing() const
{
    if (isLoginForbidden())
        return QString("Wexo does not let user %1 log in").arg(credentials().userName);
    if (wasLoginRefused())
        return QString("Wexo refused the login of user %1").arg(credentials().userName);
    if (const QString failure = channelFailure(); !failure.isEmpty())
        return QString("Wexo could not be reached: %1").arg(failure);
    return serviceFailureText();
}

bool CRedfishLib::sendsNothing(const QString& what)
{
    const QString reason = reasonToSendNothing();
    if (reason.isEmpty())
        return false;
    // A service meets the same cause at every interval while the credentials stay refused: the log
    // tells it once, until Wexo has answered again or the cause changes.
    if (reason != std::exchange(m_toldReasonToSendNothing, reason))
        LOG_INFO(QString("%1: %2").arg(what, reason));
    return true;
}

void CRedfishLib::noteFailure(int result, bool lacksChannel)
{
    if (noteLoginRefusal() || !lacksChannel || isAnonymousRefusal(result))
        return;
    noteChannelCause(result);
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
    // A reset and verify that failed has noted the channel's status; the request's failure names it.
    const QString failure = describeChannelFailure(result);
    if (!QOLT::NoteWexoAway(AwayCause::ChannelLost, channelStatusOf(result), failure.toStdString()))
        return;
    LOG_INFO(QString("Wexo could not be reached (%1); the requests that follow fail at once").arg(failure));
}

void CRedfishLib::noteServiceFailure(ServiceFailure failure, const QString& text)
{
    for (const auto& row : ServiceFailures) {
        if (row.failure == failure && QOLT::NoteWexoAway(row.cause, /*status=*/0, text.toStdString()))
            LOG_ERROR(QString("%1; the requests that follow fail at once").arg(text));
    }
}

void CRedfishLib::noteLoginFailure(int status, const QString& said)
{
    const QString statusAndReason =
        QString("status %1%2").arg(QString::number(status), said.isEmpty() ? "" : ": " + said);
    if (status == HttpStatus::NotFound || status == HttpStatus::MethodNotAllowed) {
        noteServiceFailure(
            ServiceFailure::NoSessionService,
            QString("Wexo offers no session service at %1 (%2)").arg(redfish::SessionsUri, statusAndReason));
    } else if (status >= HttpStatus::BadRequest && status < HttpStatus::FirstServerError
               && !wasLoginRefused()) {
        noteServiceFailure(ServiceFailure::LoginNotAccepted,
                           QString("Wexo did not accept the login of user %1 (%2)")
                               .arg(credentials().userName, statusAndReason));
    }
}

void CRedfishLib::noteRefusedLogin(int status, const QString& said)
{
    QOLT::NoteWexoAway(AwayCause::LoginRefused, status, said.toStdString());
    const QString refusal = status == 0 ? reasonToSendNothing()
                                        : QString("%1 (status %2%3)")
                                              .arg(reasonToSendNothing(), QString::number(status),
                                                   said.isEmpty() ? "" : ": " + said);
    // A service meets the same refusal at each of its intervals; only a new one is news.
    if (refusal != std::exchange(m_toldRefusal, refusal))
        LOG_ERROR(refusal);
}

bool CRedfishLib::noteLoginRefusal()
{
    // The channels refuse every further login once one of them has been refused.
    if (!wasLoginRefused())
        return false;
    if (m_toldRefusal.isEmpty())
        noteRefusedLogin(/*status=*/0, {});
    return true;
}

void CRedfishLib::noteChannelFailure(int result)
{
    // Asking for the security state needs no login, so a channel that fails at it fails of itself.
    if (!noteLoginRefusal() && isChannelFailure(result))
        noteChannelCause(result);
}
