/*
 * Moves data between JSON bytes, JSON objects and the trees that the rest of the program uses, and
 * reads single facts out of what a Redfish service answers: a link's target, an error's reason, a
 * wait, whether a member is expanded. The functions share no state. Input that does not parse
 * becomes an empty object, so the readers end in an empty text, no value or false instead of
 * failing.
 */
#include "restjson.h"

#include "constants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

QJsonObject toJsonObject(const CHIntent& node, CHIntent::NullText nullText)
{
    return QJsonDocument::fromJson(node.toJsonFromHIntent(nullText).toUtf8()).object();
}

HSharedPtr toNode(const QJsonObject& members)
{
    // An empty object gets a fresh node, so a null result means only that the conversion failed.
    if (members.isEmpty())
        return HSharedPtr::create();

    const HSharedPtr node = CHIntent::toHIntentFromJson(QString::fromUtf8(toJsonText(members)));
    if (!node)
        return nullptr;
    for (const QString& name : node->getMemberList()) {
        if (node->lcount(name) == 0) {
            node->removeMember(name);
            node->amm(name, HIntentList());
        }
    }
    return node;
}

QByteArray toJsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString linkTarget(const QJsonValue& link)
{
    return link[ODATA_ID].toString();
}

QString resourcePath(const QString& uri)
{
    // Without a '?', indexOf() gives -1 and left(-1) keeps the whole text.
    // "/redfish/v1/Systems/1?$expand=." and "/redfish/v1/Systems/1/" both give
    // "/redfish/v1/Systems/1/".
    const QString path = uri.left(uri.indexOf('?'));
    return path.endsWith('/') ? path : path + '/';
}

QString wexoErrorReason(const QByteArray& body)
{
    const QJsonObject document = QJsonDocument::fromJson(body).object();
    const QJsonObject error = document.value("error").toObject();
    const QString infoMember = "@Message.ExtendedInfo";
    // A task that failed tells why in its Messages.
    const QJsonArray messages = error.contains(infoMember)      ? error.value(infoMember).toArray()
                                : document.contains(infoMember) ? document.value(infoMember).toArray()
                                                                : document.value("Messages").toArray();

    QStringList said;
    for (const QJsonValue message : messages) {
        const QString id = message["MessageId"].toString();
        const QString text = message["Message"].toString();
        if (!id.isEmpty() || !text.isEmpty())
            said << (id.isEmpty() || text.isEmpty() ? id + text : id + ": " + text);
    }
    // Also reached when the list of messages is there but holds neither an id nor a text.
    if (said.isEmpty()) {
        const QString code = error.value("code").toString();
        const QString text = error.value("message").toString();
        if (!code.isEmpty() || !text.isEmpty())
            said << (code.isEmpty() || text.isEmpty() ? code + text : code + ": " + text);
    }
    return said.join("; ");
}

std::optional<std::chrono::milliseconds> retryAfterDelay(const QString& header, const QDateTime& now)
{
    const QString text = header.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Nine digits at most keep the number far inside the range of milliseconds. A longer number or
    // a signed one matches no date form either, and ends as no value.
    if (QRegularExpression("^[0-9]{1,9}$").match(text).hasMatch())
        return std::chrono::seconds(text.toLongLong());

    // The preferred form of an HTTP date, then the two obsolete ones that a recipient must read. The
    // day of the week adds nothing, and would have to agree with a two-digit year's century.
    const QString twoDigitYear = "dd-MMM-yy hh:mm:ss 'GMT'";
    // Collapsing spaces lets "Sun Nov  6 08:49:37 1994" match the last form, whose day is padded
    // with a space.
    const QString simplified = text.simplified();
    const QString date = simplified.mid(simplified.indexOf(' ') + 1);
    for (const QString& form :
         {QString("dd MMM yyyy hh:mm:ss 'GMT'"), twoDigitYear, QString("MMM d hh:mm:ss yyyy")}) {
        QDateTime instant = QLocale::c().toDateTime(date, form);
        if (!instant.isValid())
            continue;
        // The text was parsed as local time; this relabels the same clock reading as UTC without
        // shifting it.
        instant.setTimeSpec(Qt::UTC);
        if (form == twoDigitYear) {
            // The year is the latest one with those digits that is not more than 50 years ahead.
            const int thisYear = now.date().year();
            // With 2025 as this year, "94" gives 2094, which is beyond 2075 and so becomes 1994,
            // while "30" stays 2030.
            int year = thisYear / 100 * 100 + instant.date().year() % 100;
            if (year > thisYear + 50)
                year -= 100;
            instant = instant.addYears(year - instant.date().year());
        }
        return std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(instant)));
    }
    return std::nullopt;
}

bool isLinkOnly(const QJsonValue& member)
{
    const QJsonObject object = member.toObject();
    if (!object.contains(ODATA_ID))
        return false;
    // One ordinary property, such as "Name", is enough to make the member count as expanded.
    for (const QString& name : object.keys()) {
        if (!name.startsWith("@odata."))
            return false;
    }
    return true;
}
