// Virtual media.

#include "naxoadapter.h"

#include "logger.h"
#include "redfishlib.h"
#include "restjson.h"
#include "restprotocol.h"
#include "restreference.h"
#include "resttool.h"
#include "textutil.h"

#include <QJsonArray>

namespace {

/// Where the drive takes the action, when it offers it; empty otherwise.
QString actionTarget(const QJsonObject& drive, const QString& action)
{
    return drive.value(RestProtocol::Actions)[action][RestProtocol::ActionTarget].toString();
}

/// Whether the drive lists the Oem member that Qarn would set, so that a service that knows no such
/// member is not sent one.
bool listsBootOnNextReset(const QJsonObject& drive)
{
    return drive.value(OEM_TAG)[RestProtocol::OemName].toObject().contains(
        RestProtocol::BootOnNextServerReset);
}

bool isMediaBusy(const RestReply& reply)
{
    // Services answer a drive in use with 400 or with 409 Conflict, or end the insert's task so.
    return reply.code != RetCode::Ok
           && (reply.body.contains(RestProtocol::MediaBusyMessage)
               || reply.reason.contains(RestProtocol::ResourceInUseMessageId));
}

/// A drive that does not take the method, or whose state conflicts with an insert while it is not busy,
/// answers every further insert alike.
bool isInsertRefused(const RestReply& reply)
{
    return reply.status == HttpStatus::MethodNotAllowed || reply.status == HttpStatus::Conflict;
}

} // namespace

int CNAXOAdapter::mountISOViaWEXO(const QString& imageUrl, const QString& mediaKind, QString* refusal)
{
    if (refusal)
        refusal->clear();
    const QJsonObject drive = findVirtualMedia(mediaKind);
    const QString uri = linkTarget(drive);
    if (uri.isEmpty())
        return RetCode::Failed;

    RestReply reply;
    if (const QString action = actionTarget(drive, RestProtocol::InsertMediaAction); !action.isEmpty()) {
        reply = send(HttpMethod::Post, action, toJsonText({{RestProtocol::Image, imageUrl}}));
    } else {
        QJsonObject body{{RestProtocol::Image, imageUrl}};
        if (equalsIgnoreCase(mediaKind, MediaKind::Dvd) && listsBootOnNextReset(drive))
            body[OEM_TAG] = QJsonObject{
                {RestProtocol::OemName, QJsonObject{{RestProtocol::BootOnNextServerReset, false}}}};
        reply = send(HttpMethod::Patch, uri, toJsonText(body));
    }
    if (isMediaBusy(reply))
        return RetCode::MediaInUse;
    if (refusal)
        *refusal = isInsertRefused(reply) ? QString("status %1%2")
                                                .arg(QString::number(reply.status),
                                                     reply.reason.isEmpty() ? "" : ": " + reply.reason)
                                          : reply.reason;
    return isInsertRefused(reply) ? RetCode::MediaRefused : reply.code;
}

int CNAXOAdapter::disMountISO(const QString& mediaKind)
{
    const QJsonObject drive = findVirtualMedia(mediaKind);
    const QString uri = linkTarget(drive);
    if (uri.isEmpty())
        return RetCode::Failed;

    const QString action = actionTarget(drive, RestProtocol::EjectMediaAction);
    // The tool sends what it is given, so it is given only a path on Wexo's own host.
    if (const QString refusal = refusalOfTarget(action.isEmpty() ? uri : action); !refusal.isEmpty()) {
        const QString what = QString("The image is not ejected through %1: %2")
                                 .arg(oneLine(action.isEmpty() ? uri : action), refusal);
        LOG_ERROR(what);
        m_redfish->noteRefusedReference(what);
        return RetCode::Failed;
    }
    const QString path = CHIntent::removeJSONSpecialCharacters(action.isEmpty() ? uri : action);
    const QString body = action.isEmpty() ? R"({ "Image": null })" : "{}";
    const auto payload =
        m_tool->writePayload(QString(R"({ "path":"%1", "body":%2 })").arg(path, body).toUtf8());
    if (!payload)
        return RetCode::Failed;
    QByteArray output;
    return runTool({action.isEmpty() ? REST_PATCH : RestToolOption::RawPost, payload->fileName()}, output);
}

bool CNAXOAdapter::isMediaMounted(const QString& mediaKind)
{
    return findVirtualMedia(mediaKind).value(MEDIA_INSERTED).toBool();
}

int CNAXOAdapter::getInsertedImage(const QString& mediaKind, QString& image)
{
    image.clear();
    const QJsonObject drive = findVirtualMedia(mediaKind);
    if (drive.isEmpty())
        return RetCode::Failed;
    if (drive.value(MEDIA_INSERTED).toBool())
        image = drive.value(RestProtocol::Image).toString();
    return RetCode::Ok;
}

QJsonObject CNAXOAdapter::findVirtualMedia(const QString& mediaKind)
{
    // A manager's drives come first; newer services keep them under the system instead.
    for (const QString& owners : {RestProtocol::Managers, RestProtocol::Systems}) {
        for (const QJsonValue owner : getCollection(owners).members.value(MEMBERS_TAG).toArray()) {
            const QJsonValue link = follow(owner, "a member of " + owners).members.value(VIRTUAL_MEDIA);
            if (linkTarget(link).isEmpty())
                continue;
            const Resource drives = follow(link, VIRTUAL_MEDIA, RestProtocol::ExpandMembers);
            for (const QJsonValue drive : drives.members[MEMBERS_TAG].toArray()) {
                if (isOneOfIgnoreCase(mediaKind, drive[MEDIA_TYPES].toVariant().toStringList())) {
                    LOG_INFO(QString("Virtual Media path:%1").arg(oneLine(linkTarget(drive))));
                    return drive.toObject();
                }
            }
        }
    }
    LOG_ERROR("Not able to retreive the virtual media path");
    return {};
}
