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
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

/// The folders below which no way is walked through a link.
QStringList& linkFreeFolders()
{
    static QStringList folders;
    return folders;
}

/// Whether `path` is `folder` or lies below it.
bool isAtOrBelow(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder == "/" ? folder : folder + '/');
}

/// The folder `path`, reached by the walk of root's writes down to the deepest link-free folder on the way,
/// and from there one name at a time, never through a link.
CNamedFolder openWay(const QString& path, QString& refusal)
{
    QString top;
    for (const QString& folder : linkFreeFolders()) {
        if (isAtOrBelow(path, folder) && folder.size() > top.size())
            top = folder;
    }
    CNamedFolder folder = openNamedFolder(top.isEmpty() ? path : top, /*createMissing=*/false, refusal);
    if (top.isEmpty() || !folder.isOpen())
        return folder;
    const QStringList names = path.mid(top.size()).split('/', Qt::SkipEmptyParts);
    for (const QString& name : names) {
        const int next = openat(folder.descriptor(), encoded(name).constData(), FolderFlags);
        if (next < 0) {
            struct stat status = {};
            if (statAt(folder.descriptor(), name, status) && S_ISLNK(status.st_mode))
                LOG_WARN(QString("Skipped %1: a link is never followed").arg(oneLine(folder.pathOf(name))));
            else
                refusal = QString("Unable to open %1").arg(oneLine(folder.pathOf(name)));
            return {};
        }
        folder = CNamedFolder(next, /*isShared=*/false, folder.pathOf(name));
    }
    return folder;
}

/// The folder that holds what `path` names, reached by openWay(), and the last name, which the caller opens
/// without following a link. Not open when the way is refused or missing; `missing` then tells whether
/// nothing stands there.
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
    CNamedFolder folder = openWay(holder, refusal);
    if (!folder.isOpen()) {
        struct stat status = {};
        missing = lstat(encoded(holder).constData(), &status) != 0 && errno == ENOENT;
        if (!missing && !refusal.isEmpty())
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
    for (const QByteArray& name : namesAt(folder).value_or(QList<QByteArray>{})) {
        if (!name.startsWith('.'))
            names << QFile::decodeName(name);
    }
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

void note(QString& left, const QString& path, const QString& reason)
{
    if (left.isEmpty())
        left = QString("%1: %2").arg(path, reason);
}

/// Where a folder lies: its file system, and the mount that it is reached through. A bind mount of a folder
/// of the same file system differs only in the second, where the system tells it.
struct Place
{
    dev_t device = 0;
    std::optional<quint64> mount;

    bool operator!=(const Place& other) const
    {
        return device != other.device || (mount && other.mount && *mount != *other.mount);
    }
};

std::optional<Place> placeOf(int folder)
{
    struct statx entry = {};
    if (statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &entry) != 0)
        return std::nullopt;
    Place place;
    place.device = makedev(entry.stx_dev_major, entry.stx_dev_minor);
    if ((entry.stx_mask & STATX_MNT_ID) != 0)
        place.mount = entry.stx_mnt_id;
    return place;
}

/// Whether a removal leaves the entry alone: the name that it keeps, and where it takes only what a listing
/// shows, a hidden name and what is neither a file, a link nor a folder.
bool isLeft(int folder, const QByteArray& name, const NamedTree::Removal& how)
{
    if (name == how.kept)
        return true;
    if (!how.listedOnly)
        return false;
    struct stat entry = {};
    return name.startsWith('.')
           || (fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(entry.st_mode)
               && !S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode));
}

bool removeEntry(int folder, const QByteArray& name, const Place& place, const NamedTree::Removal& how,
                 const QString& shown, QString& left);

bool removeEntries(int folder, const Place& place, const NamedTree::Removal& how, const QString& shown,
                   QString& left)
{
    const std::optional<QList<QByteArray>> names = namesAt(folder);
    if (!names) {
        note(left, shown, systemError());
        return false;
    }
    bool removedAll = true;
    for (const QByteArray& name : *names) {
        if (!isLeft(folder, name, how))
            removedAll &= removeEntry(folder, name, place, how, shown + '/' + QFile::decodeName(name), left);
    }
    return removedAll;
}

bool hasFiles(int folder, const NamedTree::Removal& how)
{
    const std::optional<QList<QByteArray>> names = namesAt(folder);
    return names && std::any_of(names->begin(), names->end(), [folder, &how](const QByteArray& name) {
               struct stat entry = {};
               return !isLeft(folder, name, how)
                      && fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
                      && !S_ISDIR(entry.st_mode);
           });
}

bool removeFolderEntry(int folder, const QByteArray& name, const Place& place, const NamedTree::Removal& how,
                       const QString& shown, QString& left)
{
    const Descriptor inner(openat(folder, name.constData(), FolderFlags));
    if (!inner.isOpen()) {
        note(left, shown, systemError());
        return false;
    }
    // Checked on what was opened: the entry may have been replaced since it was looked at.
    const std::optional<Place> opened = placeOf(inner.get());
    bool removed = false;
    if (!opened)
        note(left, shown, systemError());
    else if (*opened != place)
        note(left, shown, "another file system is mounted there");
    else
        removed = removeEntries(inner.get(), place, {{}, how.listedOnly}, shown, left);
    if (!removed)
        return false;
    if (unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    // Where only listed entries are taken, files that have appeared meanwhile are somebody else's, and keep
    // the folder.
    if (how.listedOnly && hasFiles(inner.get(), how))
        return true;
    note(left, shown, systemError());
    return false;
}

bool removeEntry(int folder, const QByteArray& name, const Place& place, const NamedTree::Removal& how,
                 const QString& shown, QString& left)
{
    struct stat entry = {};
    if (fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(entry.st_mode))
        return removeFolderEntry(folder, name, place, how, shown, left);
    // Links, pipes and devices go as themselves; what a link leads to is never touched.
    if (unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    note(left, shown, systemError());
    return false;
}

/// Removals of CGlobal: what a listing shows, and the reason logged.
constexpr bool ListedOnly = true;

bool logged(bool removed, const QString& left)
{
    if (!removed && !left.isEmpty())
        LOG_INFO(QString("Unable to remove %1").arg(oneLine(left)));
    return removed;
}

} // namespace

namespace NamedTree {

void keepLinksOutBelow(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QString clean =
        QDir::cleanPath(QDir::isAbsolutePath(folder) ? folder : QDir::current().absoluteFilePath(folder));
    if (!linkFreeFolders().contains(clean))
        linkFreeFolders() << clean;
}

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

bool removeEntriesAt(int folder, const QString& shown, const Removal& how, QString& left)
{
    const std::optional<Place> place = placeOf(folder);
    if (!place) {
        note(left, shown, systemError());
        return false;
    }
    return removeEntries(folder, *place, how, shown, left);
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
    const std::optional<Place> place = placeOf(holder.descriptor());
    QString left;
    return S_ISDIR(status.st_mode) && place
           && logged(removeEntry(holder.descriptor(), encoded(name), *place, {{}, ListedOnly},
                                 holder.pathOf(name), left),
                     left);
}

bool clearFolder(const QString& path)
{
    const Descriptor folder = openFolder(path);
    QString left;
    return folder.isOpen()
           && logged(removeEntriesAt(folder.get(), QDir::cleanPath(path), {{}, ListedOnly}, left), left);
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
