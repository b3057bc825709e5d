#include "global.h"
#include "logger.h"
#include "namedpath.h"
#include "namedtree.h"
#include "ownfiles.h"
#include "retcode.h"
#include "textutil.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char ManagerWorkingFolder[] = "ZQVBRELO";
constexpr quint64 DfBlockBytes = 1024;

/// QDir takes the empty path for the working directory, which a caller never means.
bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

QStringList listEntries(const QString& folder, const QStringList& nameFilters, QDir::Filters kinds)
{
    if (!isFolder(folder))
        return {};
    return QDir(folder).entryList(nameFilters, kinds, QDir::Name | QDir::IgnoreCase);
}

QStringList filesIn(const QString& folder, const QStringList& nameFilters = {})
{
    return listEntries(folder, nameFilters, QDir::Files);
}

QStringList subfoldersOf(const QString& folder, const QStringList& nameFilters = {})
{
    return listEntries(folder, nameFilters, QDir::Dirs | QDir::NoDotAndDotDot);
}

int takeOnlyName(const QStringList& names, const QString& folder, const QString& complaint, QString& name)
{
    if (names.size() != 1) {
        LOG_ERROR(complaint.arg(folder, QString::number(names.size())));
        return RetCode::Failed;
    }
    name = names.first();
    return RetCode::Ok;
}

} // namespace

// Below the path that the caller names, these never follow a link: see NamedTree.
bool CGlobal::removeFolder(const QString& path)
{
    return NamedTree::removeFolder(path);
}

bool CGlobal::clearFolder(const QString& path)
{
    return NamedTree::clearFolder(path);
}

bool CGlobal::removeZqvbreloDir(bool useTempPath)
{
    QString base;
    if (!(useTempPath ? getTempPath(base) : getZQVBRELOTempDir(base)))
        return false;
    if (subfoldersOf(base, {ManagerWorkingFolder}).isEmpty())
        return true;
    const QString folder = base + '/' + ManagerWorkingFolder;
    struct stat entry = {};
    if (lstat(QFile::encodeName(folder).constData(), &entry) != 0)
        return errno == ENOENT;
    const Exposure exposure = exposureOf(entry, {TrustDemand::Kind::Folder});
    if (exposure == Exposure::RootsAlone)
        return removeFolder(folder);
    // Anyone may create the name in /tmp, and in a folder that others may write, a folder could be
    // swapped for a link while it is being emptied. What root alone did not make is someone else's:
    // it is only moved out of the update manager's way, so that the update manager makes its own.
    const QString aside = setAside(folder);
    if (!aside.isEmpty())
        LOG_WARN(QString("Set aside %1, which %2, as %3").arg(folder, exposureText(exposure, entry), aside));
    return !aside.isEmpty();
}

bool CGlobal::copyFolder(const QString& source, const QString& destination, const QStringList& nameFilters,
                         bool recursive, bool ownerExecutable, bool moveFiles, const QStringList& exclusions,
                         int timeoutMs)
{
    return NamedTree::copy(source, destination,
                           {nameFilters, recursive, ownerExecutable, moveFiles, exclusions, timeoutMs});
}

void CGlobal::getZQVBRELOFilesSize(const QString& folder, const QStringList& nameFilters, quint64& size)
{
    size += NamedTree::size(folder, nameFilters, /*recursive=*/true);
}

bool CGlobal::getFreeDiskSpace(const QString& path, quint64& bytes)
{
    // An absolute path cannot be taken for an option.
    const QString word = shellQuote(QFileInfo(path).absoluteFilePath());
    QByteArray blocks;
    if (!execCmdWithOutput("df -P " + word + " | sed -n 2p | awk '{print $4}'", blocks))
        return false;
    bytes = blocks.toULongLong() * DfBlockBytes;
    LOG_INFO(QString("space available in bytes  is %1").arg(bytes));
    return true;
}

int CGlobal::getBundleZip(const QString& folder, QString& name)
{
    QStringList names = filesIn(folder, {"*.zip"});
    names.removeAll("metadata.zip");
    return takeOnlyName(names, folder,
                        "One zip file is expected in path %1, but %2 number of zip files found", name);
}

int CGlobal::getvmexeName(const QString& folder, QString& name)
{
    return takeOnlyName(filesIn(folder, {"*.vmexe"}), folder,
                        "One vmexe file is expected in path %1, but %2 number vmexe files found", name);
}

bool CGlobal::copyFile(const QString& source, const QString& destination, bool overwrite)
{
    return NamedTree::copyFile(source, destination, overwrite);
}

bool CGlobal::deleteFile(const QString& path)
{
    return NamedTree::removeFile(path);
}

bool CGlobal::writeToFile(const QString& text, const QString& path)
{
    // Root writes through whatever the name leads to: a link planted there would aim it anywhere.
    QString refusal;
    if (writeNamedFile(path, text.section(QChar(0), 0, 0).toUtf8(), refusal))
        return true;
    LOG_WARN(QString("Unable to write %1: %2").arg(oneLine(path), oneLine(refusal)));
    return false;
}

bool CGlobal::readFromFile(QString& text, const QString& path)
{
    QByteArray bytes;
    QString refusal;
    switch (readNamedFile(path, MostTextFileBytes, bytes, refusal)) {
    case NamedRead::Done:
        break;
    case NamedRead::Absent:
        return false;
    case NamedRead::Refused:
        LOG_WARN(QString("Unable to read %1: %2").arg(oneLine(path), oneLine(refusal)));
        return false;
    }
    bytes.replace("\r\n", "\n");
    // Whole: the byte array's own conversion would end at a NUL byte.
    text = QString::fromUtf8(bytes.constData(), bytes.size());
    return true;
}

int CGlobal::readLinuxFile(const QString& path, QStringList& lines)
{
    QString text;
    if (!readFromFile(text, path)) {
        LOG_INFO(QString("Failed to open file [%1] in read only mode").arg(path));
        return RetCode::Failed;
    }
    for (const QString& line : text.split('\n')) {
        if (const QString simplified = line.simplified(); !simplified.isEmpty())
            lines << simplified;
    }
    if (lines.isEmpty()) {
        LOG_INFO(QString("Failed to read file [%1] or file is empty").arg(path));
        return RetCode::Failed;
    }
    return RetCode::Ok;
}
