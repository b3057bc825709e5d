#include "global.h"
#include "logger.h"
#include "namedpath.h"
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
constexpr int CopyAttempts = 3;
constexpr int EntriesPerTimeCheck = 10;
constexpr quint64 DfBlockBytes = 1024;

/// QDir takes the empty path for the working directory, which a caller never means.
bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

QString canonicalPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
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

/// The staging clock, looked at after every tenth entry.
class CopyDeadline
{
public:
    explicit CopyDeadline(int timeoutMs) : m_timeoutMs(timeoutMs) {}

    bool passedAfterEntry()
    {
        if (m_timeoutMs <= 0 || ++m_entries % EntriesPerTimeCheck != 0)
            return false;
        const qint64 elapsed = CGlobal::g_timer.elapsed();
        LOG_INFO(QString("Count  =%1 Time elapsed = %2, TimeOut = %3")
                     .arg(EntriesPerTimeCheck)
                     .arg(elapsed)
                     .arg(m_timeoutMs));
        return elapsed > m_timeoutMs;
    }

private:
    int m_timeoutMs;
    int m_entries = 0;
};

/// The copy of one folder. It is passed on by value, changed for each subfolder.
struct FolderCopy
{
    QString source;
    QString destination;
    QStringList nameFilters;
    bool recursive;
    bool ownerExecutable;
    bool moveFiles;
    QStringList exclusions;
    int timeoutMs;
    /// The folders being read and written. Entering one again, through a link or because the
    /// destination lies inside the source, would never end.
    QStringList foldersInUse;
};

bool copyWithRetries(const QString& source, const QString& destination)
{
    LOG_INFO(QString("copying file: %1").arg(source));
    for (int attempt = 0; attempt < CopyAttempts; ++attempt) {
        if (QFile::copy(source, destination)) {
            LOG_INFO("file succesfully copied");
            return true;
        }
        LOG_INFO(QString("File : %1 copy failed. Retrying the operation").arg(source));
    }
    return false;
}

bool copyEntry(const FolderCopy& copy, const QString& name)
{
    if (isOneOfIgnoreCase(name, copy.exclusions)) {
        LOG_INFO(QString("File %1 present in exclusion List. Not copying it").arg(oneLine(name)));
        return true;
    }
    const QString source = copy.source + '/' + name;
    const QString destination = copy.destination + '/' + name;
    if (!copyWithRetries(source, destination))
        return false;
    if (copy.moveFiles)
        QFile::remove(source);
    if (copy.ownerExecutable)
        QFile::setPermissions(destination, QFile::permissions(destination) | QFileDevice::ExeOwner);
    return true;
}

bool copyTree(FolderCopy copy);

bool copySubfolder(FolderCopy copy, const QString& name)
{
    copy.source += '/' + name;
    copy.destination += '/' + name;
    copy.exclusions.clear();
    copy.timeoutMs = 0;
    return copy.foldersInUse.contains(canonicalPath(copy.source)) || copyTree(std::move(copy));
}

bool copyTree(FolderCopy copy)
{
    if (!isFolder(copy.source) || (!isFolder(copy.destination) && !QDir().mkdir(copy.destination)))
        return false;
    copy.foldersInUse << canonicalPath(copy.source) << canonicalPath(copy.destination);

    CopyDeadline fileDeadline(copy.timeoutMs);
    for (const QString& name : filesIn(copy.source, copy.nameFilters)) {
        if (!copyEntry(copy, name) || fileDeadline.passedAfterEntry())
            return false;
    }
    if (!copy.recursive)
        return true;

    CopyDeadline folderDeadline(copy.timeoutMs);
    for (const QString& name : subfoldersOf(copy.source)) {
        if (!copySubfolder(copy, name) || folderDeadline.passedAfterEntry())
            return false;
    }
    return true;
}

/// `ancestors` ends the walk at a link that leads back into it.
quint64 sizeOfTree(const QString& folder, const QStringList& nameFilters, QStringList ancestors)
{
    if (ancestors.contains(canonicalPath(folder)))
        return 0;
    ancestors << canonicalPath(folder);

    quint64 size = 0;
    for (const QString& name : listEntries(folder, nameFilters, QDir::Files | QDir::Dirs))
        size += QFileInfo(folder + '/' + name).size();
    for (const QString& name : subfoldersOf(folder))
        size += sizeOfTree(folder + '/' + name, nameFilters, ancestors);
    return size;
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

bool CGlobal::removeFolder(const QString& path)
{
    if (!isFolder(path))
        return false;
    // Without its trailing slash, which would lead through a link.
    const QString entry = QDir(path).path();
    if (QFileInfo(entry).isSymLink())
        return QFile::remove(entry);
    if (!clearFolder(path))
        return false;
    // Files that have appeared meanwhile are somebody else's, and keep the folder.
    return !filesIn(path).isEmpty() || QDir().rmdir(path);
}

bool CGlobal::clearFolder(const QString& path)
{
    if (!isFolder(path))
        return false;
    // Both lists are taken first: a link is no longer listed once its target is gone.
    const QStringList files = filesIn(path);
    const QStringList subfolders = subfoldersOf(path);
    const auto removeEntry = [&path](const QString& name) {
        const QFileInfo entry(path + '/' + name);
        return entry.isDir() ? removeFolder(entry.filePath()) : QFile::remove(entry.filePath());
    };
    return std::all_of(files.begin(), files.end(), removeEntry)
           && std::all_of(subfolders.begin(), subfolders.end(), removeEntry);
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
    return copyTree(
        {source, destination, nameFilters, recursive, ownerExecutable, moveFiles, exclusions, timeoutMs, {}});
}

void CGlobal::getZQVBRELOFilesSize(const QString& folder, const QStringList& nameFilters, quint64& size)
{
    size += sizeOfTree(folder, nameFilters, {});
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
    if (!QFile::exists(source))
        return false;
    if (overwrite) {
        // Deleting the destination would then destroy the only copy.
        if (canonicalPath(source) == canonicalPath(destination))
            return true;
        QFile::remove(destination);
    }
    return QFile::copy(source, destination);
}

bool CGlobal::deleteFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFile::remove(path) || !QFile::exists(path);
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
