#include "insertedimage.h"

#include "global.h"
#include "isomounter.h"
#include "logger.h"
#include "naxoadapter.h"
#include "retcode.h"
#include "textutil.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString FileName = "inserted-image";
// A few lines at most: anything longer is no record that Qarn wrote.
constexpr qint64 MaxRecordSize = 512;

QString path()
{
    return CGlobal::g_engineTmpDir.absoluteFilePath(FileName);
}

struct Record
{
    QString mediaKind;
    QString imageDigest;
};

/// Empty members when there is none, or none that Qarn wrote.
Record readRecord()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.read(MaxRecordSize)).split('\n', Qt::SkipEmptyParts);
    if (lines.size() != 2 || lines[1].size() != DigestTextLength) {
        LOG_WARN(QString("%1 holds no image that Qarn knows").arg(path()));
        return {};
    }
    return {lines[0].trimmed(), lines[1].trimmed()};
}

} // namespace

bool InsertedImage::leave(const QString& mediaKind, const QString& imageUri)
{
    // Written whole or not at all: half a record names no image.
    QSaveFile file(path());
    const QByteArray text = (mediaKind + '\n' + digestOf(imageUri) + '\n').toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    LOG_ERROR(QString("Unable to write %1: %2").arg(path(), file.errorString()));
    return false;
}

bool InsertedImage::isRecorded()
{
    return QFile::exists(path());
}

void InsertedImage::clear()
{
    if (QFile::exists(path()) && !QFile::remove(path()))
        LOG_ERROR(QString("Unable to remove %1").arg(path()));
}

QString InsertedImage::recordedMediaKind()
{
    return readRecord().mediaKind;
}

InsertedImage::Outcome InsertedImage::ejectIfStillInserted(CNAXOAdapter& adapter)
{
    if (!isRecorded())
        return Outcome::NoneRecorded;
    const Record record = readRecord();
    if (record.mediaKind.isEmpty()) {
        clear();
        return Outcome::NoneRecorded;
    }

    // The host's mount of the image comes off first, as at the end of a stage. Only Qarn mounts there.
    CISOMounter::clearMountPoint();

    for (int attempt = 1;; ++attempt) {
        QString image;
        int result = adapter.getInsertedImage(record.mediaKind, image);
        if (result == RetCode::Ok && (image.isEmpty() || digestOf(image) != record.imageDigest)) {
            LOG_INFO(QString("Wexo Virtual Media (%1) no longer holds the image that Qarn inserted")
                         .arg(record.mediaKind));
            clear();
            return Outcome::NotThere;
        }
        if (result == RetCode::Ok)
            result = adapter.disMountISO(record.mediaKind);
        if (result == RetCode::Ok) {
            LOG_INFO(QString("Ejected the image that Qarn had left in Wexo Virtual Media (%1)")
                         .arg(record.mediaKind));
            clear();
            return Outcome::Ejected;
        }
        if (attempt == CISOMounter::EjectAttempts)
            return Outcome::Failed;
        LOG_WARN(QString("Ejecting the image that Qarn had left in Wexo Virtual Media (%1) failed with %2; "
                         "attempt %3 of %4")
                     .arg(record.mediaKind, QString::number(result), QString::number(attempt),
                          QString::number(CISOMounter::EjectAttempts)));
        waitFor(CISOMounter::EjectRetryWait);
    }
}
