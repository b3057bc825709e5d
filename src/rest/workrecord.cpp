#include "workrecord.h"

#include "global.h"
#include "logger.h"
#include "ownfiles.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Up to `limit` bytes of the regular file at `path`, never through a link. False when there is no such
/// file or it cannot be read; `truncated` tells that the file holds more.
bool readBounded(const QString& path, qint64 limit, QByteArray& content, bool& truncated)
{
    const int descriptor = openWithoutFollowing(path, O_RDONLY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    struct stat status = {};
    bool readable = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    QByteArray bytes(static_cast<int>(limit + 1), '\0');
    qint64 total = 0;
    while (readable && total <= limit) {
        const ssize_t count =
            TEMP_FAILURE_RETRY(read(descriptor, bytes.data() + total, bytes.size() - total));
        if (count <= 0) {
            readable = count == 0;
            break;
        }
        total += count;
    }
    close(descriptor);
    if (!readable)
        return false;
    truncated = total > limit;
    content = bytes.left(static_cast<int>(qMin(total, limit)));
    return true;
}

} // namespace

WorkRecord::WorkRecord(const QString& name, int lineCount) : m_name(name), m_lineCount(lineCount) {}

QString WorkRecord::path() const
{
    return CGlobal::g_engineTmpDir.absoluteFilePath(m_name);
}

bool WorkRecord::write(const QStringList& lines) const
{
    QSaveFile file(path());
    const QByteArray text = (lines.join('\n') + '\n').toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    LOG_ERROR(QString("Unable to write %1: %2").arg(path(), file.errorString()));
    return false;
}

QStringList WorkRecord::read() const
{
    struct stat status = {};
    if (lstat(QFile::encodeName(path()).constData(), &status) != 0)
        return {};
    QByteArray content;
    bool truncated = false;
    const qint64 bound = qint64(m_lineCount) * (MaxLineLength + 1);
    QStringList lines;
    if (readBounded(path(), bound, content, truncated) && !truncated)
        lines = QString::fromUtf8(content).split('\n');
    // Qarn ends each line, the last one too.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const bool isQarns =
        lines.size() == m_lineCount && std::all_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return !line.isEmpty() && line.toUtf8().size() <= MaxLineLength;
        });
    if (isQarns)
        return lines;
    LOG_WARN(
        QString("%1 holds no record that Qarn wrote; Qarn does not act on it and removes it").arg(path()));
    clear();
    return {};
}

bool WorkRecord::exists() const
{
    struct stat status = {};
    return lstat(QFile::encodeName(path()).constData(), &status) == 0;
}

bool WorkRecord::clear() const
{
    if (!exists() || QFile::remove(path()))
        return true;
    LOG_ERROR(QString("Unable to remove %1").arg(path()));
    return false;
}
