// The offline environment's files end with it, so the logs of a failure go into the blob store.

#include "naxointerface.h"

#include "logger.h"
#include "restprotocol.h"

#include <QFile>

int CNAXOInterface::gatherOfflineLogs(const QString& directory, const QString& operation)
{
    using namespace RestProtocol;

    QString path;
    if (!m_logGatherer || !m_logGatherer(operation, directory, path)) {
        LOG_ERROR(QString("Unable to gather the logs of %1").arg(operation));
        return RetCode::Failed;
    }

    QFile archive(path);
    archive.open(QIODevice::ReadOnly);
    int count = 0;
    for (QByteArray chunk; archive.isOpen() && !(chunk = archive.read(LogChunkSize)).isEmpty();) {
        const QString key = LogChunkKey.arg(operation, QString::number(++count));
        if (const int rc = m_adapter.writeBlob(LogBlobNamespace, key, chunk); rc != RetCode::Ok)
            return rc;
    }
    if (archive.error() != QFile::NoError) {
        LOG_ERROR(QString("Unable to read %1: %2").arg(path, archive.errorString()));
        return RetCode::Failed;
    }
    // The count comes last, so that whoever finds it finds every chunk too.
    return m_adapter.writeBlob(LogBlobNamespace, LogChunkCountKey.arg(operation), QByteArray::number(count));
}
