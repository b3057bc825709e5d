/*
 * Turns the links in a JSON answer into paths on the service's own host, and words the reason when
 * a target is refused. resolveLinks() parses the body and resolveIn() walks it depth first,
 * passing down the Place that decides whether a "target" is a link. Each link found goes through
 * resolveReference(), and a change is reported upwards so that only altered values are written
 * back.
 */
#include "restreference.h"

#include "redfishreference.h"
#include "restjson.h"
#include "restprotocol.h"
#include "textutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString ODataId = "@odata.id";
const QString NextLinkEnd = "@odata.nextLink";

/// Where a value stands: an action is a member of "Actions", and its target is a link.
enum class Place { Plain, Actions, Action };

bool isLink(const QString& name, Place place)
{
    return name == ODataId || name.endsWith(NextLinkEnd) || name == RestProtocol::TaskMonitor
           || (place == Place::Action && name == RestProtocol::ActionTarget);
}

Place placeOf(const QString& name, Place parent)
{
    // From the top, "Actions" gives Actions, "#VirtualMedia.InsertMedia" below it gives Action,
    // and there "target" is a link. Anything deeper starts again as Plain.
    if (parent == Place::Actions)
        return Place::Action;
    return name == RestProtocol::Actions ? Place::Actions : Place::Plain;
}

/// Whether anything changed.
bool resolveIn(QJsonValue& value, const QString& base, Place place = Place::Plain)
{
    bool changed = false;
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i) {
            // Qt's JSON values are copies here, so a changed item must be put back into the array,
            // and the array into value.
            QJsonValue item = array.at(i);
            if (resolveIn(item, base)) {
                array.replace(i, item);
                changed = true;
            }
        }
        if (changed)
            value = array;
        return changed;
    }
    if (!value.isObject())
        return false;
    QJsonObject object = value.toObject();
    for (auto member = object.begin(); member != object.end(); ++member) {
        QJsonValue inner = member.value();
        // A link name whose value is no string is walked like any other member.
        if (inner.isString() && isLink(member.key(), place)) {
            inner = resolveReference(base, inner.toString());
            if (inner == member.value())
                continue;
        } else if (!resolveIn(inner, base, placeOf(member.key(), place))) {
            continue;
        }
        member.value() = inner;
        changed = true;
    }
    if (changed)
        value = object;
    return changed;
}

} // namespace

QString resolveReference(const QString& base, const QString& reference)
{
    const redfish::ResolvedReference target =
        redfish::ResolveReference(base.toStdString(), reference.toStdString());
    // Both outcomes are a plain string; a caller that must know whether the reference was refused
    // asks refusalOfTarget().
    return target.refusal.empty() ? QString::fromStdString(target.path) : reference;
}

QString refusalOfTarget(const QString& uri)
{
    if (redfish::IsOwnPath(uri.toStdString()))
        return {};
    // Resolving against the service root serves only to learn the reason. A URI that resolves
    // without a refusal, yet is no own path as it stands, gets the general wording.
    const std::string refusal =
        redfish::ResolveReference(RestProtocol::ServiceRoot.toStdString(), uri.toStdString()).refusal;
    return refusal.empty() ? QString("it is not a path on Wexo's own host") : QString::fromStdString(refusal);
}

void resolveLinks(QByteArray& body, const QString& base)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return;
    QJsonValue value = document.object();
    // A body without a changed link keeps its exact bytes; a changed one is written anew in
    // compact form.
    if (resolveIn(value, base))
        body = toJsonText(value.toObject());
}

bool isRedirect(int status)
{
    // These two statuses oblige the client to repeat the same method and body at the new place.
    return status == HttpStatus::TemporaryRedirect || status == HttpStatus::PermanentRedirect;
}

QString unfollowedRedirect(const QString& base, const QString& location)
{
    // A refused location comes back unresolved and is refused here again, which yields its reason.
    // No refusal means the target was acceptable, and the limit of one redirect stopped it.
    const QString refusal = refusalOfTarget(resolveReference(base, location));
    return QString("it leads to %1, which is not followed: %2")
        .arg(oneLine(location), refusal.isEmpty() ? QString("Qarn follows one redirect a request") : refusal);
}
