#include "namedtree.h"

#include "global.h"
#include "logger.h"
#include "namedpath.h"
#include "ownfiles.h"
#include "textutil.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int CopyAttempts = 3;
constexpr int EntriesPerTimeCheck = 10;

/// A descriptor that closes itself.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    Descriptor(Descriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

QByteArray encoded(const QString& name)
{
    return QFile::encodeName(name);
}

/// An entry as it stands, a link as a link.
bool statAt(int folder, const QString& name, struct stat& status)
{
    return fstatat(folder, encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

/// The folder that holds what `path` names, reached by the walk of root's writes, and the last name, which
/// the caller opens without following a link. Not open when the way is refused or missing; `missing` then
/// tells whether nothing stands there.
CNamedFolder openHolder(const QString& path, QString& name, bool& missing)
{
    // The empty path would be the working directory, which no caller means.
    if (path.isEmpty())
        return {};
    const QString clean =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const int slash = clean.lastIndexOf('/');
    name = clean.mid(slash + 1);
    missing = false;
    if (name.isEmpty() || name == "." || name == "..") {
        LOG_ERROR(QString("Refused to copy or remove %1 as a whole").arg(oneLine(path)));
        return {};
    }
    const QString holder = slash > 0 ? clean.left(slash) : QString("/");
    QString refusal;
    CNamedFolder folder = openNamedFolder(holder, /*createMissing=*/false, refusal);
    if (!folder.isOpen()) {
        struct stat status = {};
        missing = lstat(encoded(holder).constData(), &status) != 0 && errno == ENOENT;
        if (!missing)
            LOG_ERROR(oneLine(refusal));
    }
    return folder;
}

/// The folder `name` in `holder`; not open when it is a link or no folder.
Descriptor openFolderAt(int holder, const QString& name)
{
    return Descriptor(openat(holder, encoded(name).constData(), FolderFlags));
}

/// The folder that `path` names, never through a link at its own name.
Descriptor openFolder(const QString& path)
{
    QString name;
    bool missing = false;
    const CNamedFolder holder = openHolder(path, name, missing);
    if (!holder.isOpen())
        return Descriptor();
    Descriptor folder = openFolderAt(holder.descriptor(), name);
    struct stat status = {};
    if (!folder.isOpen() && statAt(holder.descriptor(), name, status) && S_ISLNK(status.st_mode))
        LOG_WARN(QString("Skipped %1: a link is never followed").arg(oneLine(holder.pathOf(name))));
    return folder;
}

/// The names in the folder, by name without regard to letter case, but those that begin with a dot: such a
/// name is never Qarn's to copy or remove (the staging directory's mark is one).
QStringList namesIn(int folder)
{
    QStringList names;
    const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0)
            close(copy);
        return names;
    }
    rewinddir(listing);
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.')
            names << QFile::decodeName(entry->d_name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end(), [](const QString& one, const QString& other) {
        return one.compare(other, Qt::CaseInsensitive) < 0;
    });
    return names;
}

bool matches(const QStringList& nameFilters, const QString& name)
{
    return nameFilters.isEmpty() || QDir::match(nameFilters, name);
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

using Identity = std::pair<dev_t, ino_t>;

Identity identityOf(const struct stat& status)
{
    return {status.st_dev, status.st_ino};
}

/// Copies the regular file `name` of one folder into the other as `copyName`, never through a link, and never
/// over an existing entry.
bool copyFileAt(int from, const QString& name, int to, const QString& copyName, bool ownerExecutable)
{
    const QByteArray bytes = encoded(copyName);
    const Descriptor source(
        openat(from, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (!source.isOpen() || fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const mode_t mode = (status.st_mode & 0777) | (ownerExecutable ? S_IXUSR : 0);
    const Descriptor copy(openat(to, bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 S_IRUSR | S_IWUSR));
    if (!copy.isOpen())
        return false;
    char buffer[64 * 1024];
    bool written = true;
    for (;;) {
        const ssize_t count = TEMP_FAILURE_RETRY(read(source.get(), buffer, sizeof buffer));
        if (count <= 0) {
            written = count == 0;
            break;
        }
        for (ssize_t done = 0; written && done < count;) {
            const ssize_t part = TEMP_FAILURE_RETRY(write(copy.get(), buffer + done, count - done));
            written = part > 0;
            done += part;
        }
        if (!written)
            break;
    }
    // The umask of the process holds for the copy, as for any file that Qarn makes.
    const mode_t mask = umask(0);
    umask(mask);
    if (written && fchmod(copy.get(), mode & ~mask) == 0 && fsync(copy.get()) == 0)
        return true;
    unlinkat(to, bytes.constData(), 0);
    return false;
}

struct TreeCopy
{
    NamedTree::Copy how;
    QString shownSource;
    /// The folders being read and written: entering one again, as when the destination lies inside the
    /// source, would never end.
    std::set<Identity> inUse;
};

bool copyTree(TreeCopy& copy, int from, int to, const QString& shown, bool top);

bool copyOneFile(const TreeCopy& copy, int from, int to, const QString& shown, const QString& name)
{
    LOG_INFO(QString("copying file: %1").arg(oneLine(shown + '/' + name)));
    for (int attempt = 0; attempt < CopyAttempts; ++attempt) {
        if (copyFileAt(from, name, to, name, copy.how.ownerExecutable)) {
            LOG_INFO("file succesfully copied");
            if (copy.how.moveFiles)
                unlinkat(from, encoded(name).constData(), 0);
            return true;
        }
        LOG_INFO(QString("File : %1 copy failed. Retrying the operation").arg(oneLine(shown + '/' + name)));
    }
    return false;
}

bool copySubfolder(TreeCopy& copy, int from, int to, const QString& shown, const QString& name)
{
    const Descriptor source = openFolderAt(from, name);
    struct stat status = {};
    if (!source.isOpen() || fstat(source.get(), &status) != 0)
        return false;
    if (copy.inUse.count(identityOf(status)) > 0)
        return true;
    const QByteArray bytes = encoded(name);
    if (mkdirat(to, bytes.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    const Descriptor destination = openFolderAt(to, name);
    return destination.isOpen() && copyTree(copy, source.get(), destination.get(), shown + '/' + name, false);
}

bool copyTree(TreeCopy& copy, int from, int to, const QString& shown, bool top)
{
    struct stat status = {};
    if (fstat(from, &status) != 0)
        return false;
    copy.inUse.insert(identityOf(status));
    if (fstat(to, &status) != 0)
        return false;
    copy.inUse.insert(identityOf(status));

    QStringList files;
    QStringList folders;
    for (const QString& name : namesIn(from)) {
        if (!statAt(from, name, status))
            continue;
        if (S_ISDIR(status.st_mode))
            folders << name;
        else if (S_ISREG(status.st_mode) && matches(copy.how.nameFilters, name))
            files << name;
        else if (S_ISLNK(status.st_mode) && (copy.how.recursive || matches(copy.how.nameFilters, name)))
            LOG_WARN(QString("Skipped %1: a link is never followed").arg(oneLine(shown + '/' + name)));
    }

    CopyDeadline fileDeadline(top ? copy.how.timeoutMs : 0);
    for (const QString& name : files) {
        const bool excluded = top && isOneOfIgnoreCase(name, copy.how.exclusions);
        if (excluded)
            LOG_INFO(QString("File %1 present in exclusion List. Not copying it").arg(oneLine(name)));
        else if (!copyOneFile(copy, from, to, shown, name))
            return false;
        if (fileDeadline.passedAfterEntry())
            return false;
    }
    if (!copy.how.recursive)
        return true;

    CopyDeadline folderDeadline(top ? copy.how.timeoutMs : 0);
    for (const QString& name : folders) {
        if (!copySubfolder(copy, from, to, shown, name) || folderDeadline.passedAfterEntry())
            return false;
    }
    return true;
}

quint64 sizeOfTree(int folder, const QStringList& nameFilters, bool recursive)
{
    quint64 size = 0;
    QStringList folders;
    for (const QString& name : namesIn(folder)) {
        struct stat status = {};
        if (!statAt(folder, name, status) || S_ISLNK(status.st_mode))
            continue;
        if (matches(nameFilters, name))
            size += quint64(status.st_size);
        if (S_ISDIR(status.st_mode))
            folders << name;
    }
    for (const QString& name : recursive ? folders : QStringList()) {
        const Descriptor subfolder = openFolderAt(folder, name);
        if (subfolder.isOpen())
            size += sizeOfTree(subfolder.get(), nameFilters, recursive);
    }
    return size;
}

bool removeEntryAt(int holder, const QString& name, dev_t device);

/// Removes what the folder holds, but what it may not: hidden names, other file systems.
bool clearAt(int folder, dev_t device)
{
    QStringList files;
    QStringList folders;
    for (const QString& name : namesIn(folder)) {
        struct stat status = {};
        if (!statAt(folder, name, status))
            continue;
        if (S_ISDIR(status.st_mode))
            folders << name;
        else if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))
            files << name;
    }
    const auto remove = [folder, device](const QString& name) { return removeEntryAt(folder, name, device); };
    return std::all_of(files.begin(), files.end(), remove)
           && std::all_of(folders.begin(), folders.end(), remove);
}

bool hasFiles(int folder)
{
    const QStringList names = namesIn(folder);
    return std::any_of(names.begin(), names.end(), [folder](const QString& name) {
        struct stat status = {};
        return statAt(folder, name, status) && !S_ISDIR(status.st_mode);
    });
}

bool removeEntryAt(int holder, const QString& name, dev_t device)
{
    const QByteArray bytes = encoded(name);
    struct stat status = {};
    if (!statAt(holder, name, status))
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return unlinkat(holder, bytes.constData(), 0) == 0 || errno == ENOENT;
    if (status.st_dev != device) {
        LOG_WARN(QString("%1 is left alone: another file system is mounted there").arg(oneLine(name)));
        return false;
    }
    const Descriptor folder = openFolderAt(holder, name);
    if (!folder.isOpen() || !clearAt(folder.get(), device))
        return false;
    // Files that have appeared meanwhile are somebody else's, and keep the folder.
    return unlinkat(holder, bytes.constData(), AT_REMOVEDIR) == 0 || hasFiles(folder.get());
}

} // namespace

namespace NamedTree {

bool copy(const QString& source, const QString& destination, const Copy& how)
{
    const Descriptor from = openFolder(source);
    if (!from.isOpen())
        return false;
    QString name;
    bool missing = false;
    const CNamedFolder holder = openHolder(destination, name, missing);
    if (!holder.isOpen())
        return false;
    if (mkdirat(holder.descriptor(), encoded(name).constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    const Descriptor to = openFolderAt(holder.descriptor(), name);
    if (!to.isOpen())
        return false;
    TreeCopy copy{how, source, {}};
    return copyTree(copy, from.get(), to.get(), QDir::cleanPath(source), /*top=*/true);
}

bool copyFile(const QString& source, const QString& destination, bool overwrite)
{
    QString sourceName;
    QString destinationName;
    bool missing = false;
    const CNamedFolder from = openHolder(source, sourceName, missing);
    const CNamedFolder to =
        from.isOpen() ? openHolder(destination, destinationName, missing) : CNamedFolder();
    struct stat original = {};
    if (!to.isOpen() || !statAt(from.descriptor(), sourceName, original) || !S_ISREG(original.st_mode))
        return false;
    const QByteArray name = encoded(destinationName);
    if (overwrite) {
        struct stat existing = {};
        // Removing the destination would then destroy the only copy.
        if (statAt(to.descriptor(), destinationName, existing)
            && identityOf(existing) == identityOf(original))
            return true;
        unlinkat(to.descriptor(), name.constData(), 0);
    }
    return copyFileAt(from.descriptor(), sourceName, to.descriptor(), destinationName,
                      /*ownerExecutable=*/false);
}

quint64 size(const QString& folder, const QStringList& nameFilters, bool recursive)
{
    const Descriptor descriptor = openFolder(folder);
    return descriptor.isOpen() ? sizeOfTree(descriptor.get(), nameFilters, recursive) : 0;
}

bool removeFolder(const QString& path)
{
    QString name;
    bool missing = false;
    const CNamedFolder holder = openHolder(path, name, missing);
    struct stat status = {};
    if (!holder.isOpen() || !statAt(holder.descriptor(), name, status))
        return false;
    // A link to a folder is removed as a link.
    if (S_ISLNK(status.st_mode))
        return unlinkat(holder.descriptor(), encoded(name).constData(), 0) == 0;
    return S_ISDIR(status.st_mode) && removeEntryAt(holder.descriptor(), name, status.st_dev);
}

bool clearFolder(const QString& path)
{
    const Descriptor folder = openFolder(path);
    struct stat status = {};
    return folder.isOpen() && fstat(folder.get(), &status) == 0 && clearAt(folder.get(), status.st_dev);
}

bool removeFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    QString name;
    bool missing = false;
    const CNamedFolder holder = openHolder(path, name, missing);
    if (!holder.isOpen())
        return missing;
    struct stat status = {};
    if (!statAt(holder.descriptor(), name, status))
        return errno == ENOENT;
    return !S_ISDIR(status.st_mode)
           && (unlinkat(holder.descriptor(), encoded(name).constData(), 0) == 0 || errno == ENOENT);
}

} // namespace NamedTree
