// CInstall: the log that firmware runners share, and the log file of each component.

#include "install.h"

#include "constants.h"
#include "global.h"
#include "logger.h"
#include "ownfiles.h"
#include "retcode.h"
#include "textutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegExp>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString componentLogFolder = QStringLiteral("localhost");

QString entryHeader(const QString& component)
{
    if (!component.endsWith(".rpm", Qt::CaseInsensitive))
        return LOG_ENTRY_TAG;
    const QString now = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    return LOG_ENTRY_TAG
           + QString("\n\nSource:   %1\nLog Date: %2\n\n")
                 .arg(printableText(component, LineBreaks::Replace), now);
}

} // namespace

QString CInstall::withoutNulCharacters(QString text)
{
    return text.replace(QChar(0), QChar::ReplacementCharacter);
}

int CInstall::configureComponentLog(const QString& component)
{
    int result = RetCode::Ok;
    if (!QDir().mkpath(GORV_LOG_DIR)) {
        LOG_ERROR(QString("Unable to create directory path %1.").arg(GORV_LOG_DIR));
        result = RetCode::Failed;
    }

    // Without its banner, the previous component's entry would pass for this one's.
    const QByteArray header = entryHeader(component).toUtf8();
    const int descriptor = openWithoutFollowing(GORV_LOG_FILE, O_WRONLY | O_APPEND | O_CREAT);
    QFile log;
    if (descriptor >= 0 && !log.open(descriptor, QIODevice::Append, QFileDevice::AutoCloseHandle))
        close(descriptor);
    if (!log.isOpen() || log.write(header) != header.size() || !log.flush()) {
        LOG_ERROR(QString("Unable to open/create file %1.").arg(GORV_LOG_FILE));
        return RetCode::Failed;
    }
    return result;
}

QString CInstall::getCompUpdateLog()
{
    QFile log(GORV_LOG_FILE);
    if (!log.open(QIODevice::ReadOnly))
        return NO_LOG_TAG;

    QByteArray entry = log.readAll();
    const QByteArray banner = LOG_ENTRY_TAG.toUtf8();
    if (const int start = entry.lastIndexOf(banner); start >= 0)
        entry.remove(0, start + banner.size());

    // The length is given because the conversion would otherwise stop at a NUL.
    const QRegExp controlCharacters(R"([\x0000-\x0007\x000c\x000e-\x001f\x007f])");
    return LOG_ENTRY_TAG + QString::fromUtf8(entry.constData(), entry.size()).remove(controlCharacters);
}

namespace {

QString componentLogPath(const QString& component)
{
    QDir folder = CGlobal::g_engineTmpDir;
    if (folder.mkpath(componentLogFolder))
        folder.cd(componentLogFolder);

    // The name comes from Wexo's queue: it stays one plain name that shows as it is in a listing.
    const QString stem = component.section('/', -1).section(".zip", 0, 0);
    const QString name = printableText(stem, LineBreaks::Replace) + ".log";
    return folder.absoluteFilePath(name);
}

} // namespace

QString CInstall::componentLog(const QString& component)
{
    QByteArray content;
    return readWithoutFollowing(componentLogPath(component), content) ? QString::fromUtf8(content)
                                                                      : QString();
}

int CInstall::generateComponentLogFile(const QString& component, const QString& logText)
{
    const QString path = componentLogPath(component);
    // Root reads the file on a terminal, which must not take the installer's control characters for its own.
    if (CGlobal::writeToFile(printableText(withoutNulCharacters(logText), LineBreaks::Keep), path))
        return RetCode::Ok;
    LOG_WARN(QString("Not able to open component log file [%1] to write the log").arg(oneLine(path)));
    return RetCode::Failed;
}
