#include "expandsupport.h"

#include "redfishlib.h"
#include "restprotocol.h"

#include <QStringList>

namespace {

/// The option that "$expand=." stands for: the members, without the links of their Links.
const QString NoLinks = "NoLinks";

QString optionName(const QString& option)
{
    return option.left(option.indexOf('='));
}

} // namespace

void ExpandSupport::learnFromServiceRoot(const QJsonObject& root)
{
    // A service older than the list of protocol features has not said; one that lists them and leaves
    // ExpandQuery out does not take the query.
    const QJsonValue features = root.value("ProtocolFeaturesSupported");
    if (m_support == Support::Refused || !features.isObject())
        return;
    m_support = features["ExpandQuery"][NoLinks].toBool() ? Support::Offered : Support::Refused;
}

bool ExpandSupport::learnFromAnswer(const RestReply& reply)
{
    // The standard has a service answer 501 to a query option that it does not support; some answer 400
    // and name the query, or one of the Base registry's messages of a query.
    const bool namesTheQuery = reply.body.contains(RestProtocol::ExpandQuery.toUtf8())
                               || reply.reason.contains(".Query") || reply.reason.startsWith("Query");
    const bool refuses = reply.status == HttpStatus::NotImplemented
                         || (reply.status == HttpStatus::BadRequest && namesTheQuery);
    if (refuses)
        m_support = Support::Refused;
    return refuses;
}

bool ExpandSupport::asksForExpand(const QString& uri)
{
    return uri.contains(RestProtocol::ExpandQuery);
}

QString ExpandSupport::withoutExpand(const QString& uri)
{
    const int question = uri.indexOf('?');
    if (question < 0)
        return uri;
    QStringList options;
    for (const QString& option : uri.mid(question + 1).split('&')) {
        if (optionName(option) != optionName(RestProtocol::ExpandQuery))
            options << option;
    }
    const QString path = uri.left(question);
    return options.isEmpty() ? path : path + '?' + options.join('&');
}
