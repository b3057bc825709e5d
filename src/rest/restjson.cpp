#include "restjson.h"

#include "constants.h"

#include <QJsonArray>
#include <QJsonDocument>

QJsonObject toJsonObject(const CHIntent& node, CHIntent::NullText nullText)
{
    return QJsonDocument::fromJson(node.toJsonFromHIntent(nullText).toUtf8()).object();
}

HSharedPtr toNode(const QJsonObject& members)
{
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
