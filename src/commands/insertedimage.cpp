#include "insertedimage.h"

#include "global.h"
#include "isomounter.h"
#include "logger.h"
#include "naxoadapter.h"
#include "retcode.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "workrecord.h"

namespace {

// The media kind, and the digest of the image's URI.
const WorkRecord Record("inserted-image", 2);

struct Inserted
{
    QString mediaKind;
    QString imageDigest;
};

/// Empty members when there is none, or none that Qarn wrote.
Inserted readRecord()
{
    const QStringList lines = Record.read();
    if (lines.isEmpty())
        return {};
    if (lines[1].size() != DigestTextLength) {
        LOG_WARN(QString("%1 holds no image that Qarn knows; Qarn removes it").arg(Record.path()));
        Record.clear();
        return {};
    }
    return {lines[0], lines[1]};
}

InsertedImage::Outcome ejectIfHolding(CNAXOAdapter& adapter, const Inserted& record)
{
    QString image;
    int result = adapter.getInsertedImage(record.mediaKind, image);
    if (result == RetCode::Ok && (image.isEmpty() || digestOf(image) != record.imageDigest)) {
        LOG_INFO(QString("Wexo Virtual Media (%1) no longer holds the image that Qarn inserted")
                     .arg(record.mediaKind));
        return InsertedImage::Outcome::NotThere;
    }
    if (result == RetCode::Ok)
        result = adapter.disMountISO(record.mediaKind);
    if (result != RetCode::Ok)
        return InsertedImage::Outcome::Failed;
    LOG_INFO(
        QString("Ejected the image that Qarn had left in Wexo Virtual Media (%1)").arg(record.mediaKind));
    return InsertedImage::Outcome::Ejected;
}

} // namespace

bool InsertedImage::leave(const QString& mediaKind, const QString& imageUri)
{
    return Record.write({mediaKind, digestOf(imageUri)});
}

bool InsertedImage::isRecorded()
{
    return Record.exists();
}

void InsertedImage::clear()
{
    Record.clear();
}

QString InsertedImage::recordedMediaKind()
{
    return readRecord().mediaKind;
}

InsertedImage::Outcome InsertedImage::ejectIfStillInserted(CNAXOAdapter& adapter)
{
    if (!isRecorded())
        return Outcome::NoneRecorded;
    const Inserted record = readRecord();
    if (record.mediaKind.isEmpty()) {
        clear();
        return Outcome::NoneRecorded;
    }

    // The host's mount of the image comes off first, as at the end of a stage. Only Qarn mounts there.
    CISOMounter::clearMountPoint();

    Outcome outcome = Outcome::Failed;
    retryRequest(Retry::Eject, [&] {
        outcome = ejectIfHolding(adapter, record);
        return outcome == Outcome::Failed ? RetCode::Failed : RetCode::Ok;
    });
    if (outcome != Outcome::Failed)
        clear();
    return outcome;
}
