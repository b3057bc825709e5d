#include "requestinhand.h"

#include "membernames.h"
#include "requeststate.h"
#include "textutil.h"
#include "workrecord.h"

namespace {

// The digest of the URI for which Qarn last wrote a request state, and that state.
const WorkRecord StateOfUri("request-state", 2);

QString uriOf(const QJsonObject& settings)
{
    return settings.value(Member::UriBaseline).toString();
}

QString stateOf(const QJsonObject& settings)
{
    return settings.value(Member::RequestStatus).toString();
}

} // namespace

void CRequestInHand::takeUp(const QJsonObject& settings)
{
    m_isTakenUp = true;
    m_isReplaced = false;
    m_uri = uriOf(settings);
    m_state = stateOf(settings);
}

bool CRequestInHand::isShownBy(const QJsonObject& settings) const
{
    return uriOf(settings) == m_uri && equalsIgnoreCase(stateOf(settings), m_state);
}

void CRequestInHand::noteWritten(const QJsonObject& sent, const QJsonObject& settings)
{
    if (sent.contains(Member::UriBaseline))
        m_uri = uriOf(settings);
    if (!sent.contains(Member::RequestStatus))
        return;
    m_state = stateOf(settings);
    if (m_state.isEmpty())
        StateOfUri.clear();
    else
        StateOfUri.write({identityOf(uriOf(settings)), oneLine(m_state).left(WorkRecord::MaxLineLength)});
}

QString CRequestInHand::identityOf(const QString& uri)
{
    return digestOf(uri);
}

bool CRequestInHand::isStateOfAnotherUri(const QJsonObject& settings)
{
    if (isOneOfIgnoreCase(stateOf(settings), {RequestState::Pending, RequestState::Idle}))
        return false;
    const QStringList record = StateOfUri.read();
    return !record.isEmpty() && record[0] != identityOf(uriOf(settings));
}
