// Virtual media.

#include "naxoadapter.h"

#include "logger.h"
#include "redfishlib.h"
#include "restjson.h"
#include "restprotocol.h"
#include "resttool.h"
#include "textutil.h"

#include <QJsonArray>

int CNAXOAdapter::mountISOViaWEXO(const QString& imageUrl, const QString& mediaKind)
{
    const QString uri = linkTarget(findVirtualMedia(mediaKind));
    if (uri.isEmpty())
        return RetCode::Failed;

    QJsonObject body{{RestProtocol::Image, imageUrl}};
    if (equalsIgnoreCase(mediaKind, MediaKind::Dvd))
        body[OEM_TAG] =
            QJsonObject{{RestProtocol::OemName, QJsonObject{{RestProtocol::BootOnNextServerReset, false}}}};

    const RestReply reply = send(HttpMethod::Patch, uri, toJsonText(body));
    if (reply.code == RetCode::BadRequest && reply.body.contains(RestProtocol::MediaBusyMessage))
        return RetCode::MediaInUse;
    return reply.code;
}

int CNAXOAdapter::disMountISO(const QString& mediaKind)
{
    const QString uri = linkTarget(findVirtualMedia(mediaKind));
    if (uri.isEmpty())
        return RetCode::Failed;

    const auto payload = m_tool->writePayload(QString(R"({ "path":"%1", "body":{ "Image": null } })")
                                                  .arg(CHIntent::removeJSONSpecialCharacters(uri))
                                                  .toUtf8());
    if (!payload)
        return RetCode::Failed;
    QByteArray output;
    return runTool({REST_PATCH, payload->fileName()}, output);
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
    for (const QJsonValue manager :
         getCollection(RestProtocol::Managers).members.value(MEMBERS_TAG).toArray()) {
        const QJsonValue link = follow(manager, "a manager").members.value(VIRTUAL_MEDIA);
        const Resource drives = follow(link, VIRTUAL_MEDIA, RestProtocol::ExpandMembers);
        for (const QJsonValue drive : drives.members[MEMBERS_TAG].toArray()) {
            if (isOneOfIgnoreCase(mediaKind, drive[MEDIA_TYPES].toVariant().toStringList())) {
                LOG_INFO(QString("Virtual Media path:%1").arg(linkTarget(drive)));
                return drive.toObject();
            }
        }
    }
    LOG_ERROR("Not able to retreive the virtual media path");
    return {};
}
