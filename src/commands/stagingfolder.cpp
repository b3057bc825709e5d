#include "stagingfolder.h"

#include "constants.h"
#include "global.h"
#include "logger.h"
#include "namedpath.h"
#include "namedtree.h"
#include "ownfiles.h"
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <optional>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Hidden, so that the listings of the stage and the queue never take it for a package.
constexpr char MarkName[] = ".qarn-staging";
constexpr char MarkText[] =
    "Qarn's staging directory. Qarn empties it at will, and deletes it when another one "
    "is chosen: keep nothing else here.\n";
// A copy of a folder, by a backup, tar or rsync, carries its mark along, and a mark may be given a second
// name in another folder: so the mark names the very folder that it was written into, and counts only
// there. It travels with the folder, which may lie on a volume that outlives the work tree.
constexpr char IdentityKey[] = "Folder: ";
constexpr qint64 LongestMark = 4096;

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/// Which folder this is, as long as it exists: its file system and inode, and the time of its birth where
/// the file system keeps one, which tells it from a later folder that was given the same inode.
QByteArray identityOf(int folder)
{
    struct statx entry = {};
    if (statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &entry) != 0)
        return {};
    const QByteArray birth = (entry.stx_mask & STATX_BTIME) != 0
                                 ? QByteArray::number(static_cast<qint64>(entry.stx_btime.tv_sec)) + '.'
                                       + QByteArray::number(entry.stx_btime.tv_nsec)
                                 : QByteArray("-");
    return QByteArray::number(quint64(makedev(entry.stx_dev_major, entry.stx_dev_minor))) + ' '
           + QByteArray::number(quint64(entry.stx_ino)) + ' ' + birth;
}

/// The identity that a mark names. A birth time that was unknown when it was written is left out of the
/// comparison, so that a kernel that learns to tell it does not disown the folder.
bool namesIdentity(const QByteArray& recorded, const QByteArray& actual)
{
    const QList<QByteArray> one = recorded.split(' ');
    const QList<QByteArray> other = actual.split(' ');
    if (one.size() != 3 || other.size() != 3)
        return false;
    return one[0] == other[0] && one[1] == other[1] && (one[2] == "-" || one[2] == other[2]);
}

bool isSameEntry(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

/// The identity line of a mark of root's, which is a plain file; nothing for anything else by its name,
/// which is not even opened: a device or a pipe could block or act on an open.
QByteArray recordedIdentity(int folder)
{
    struct stat looked = {};
    if (fstatat(folder, MarkName, &looked, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(looked.st_mode))
        return {};
    const int file = openat(folder, MarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return {};
    struct stat opened = {};
    QByteArray text;
    if (fstat(file, &opened) == 0 && isSameEntry(opened, looked)
        && exposureOf(opened, {TrustDemand::Kind::RegularFile}) == Exposure::RootsAlone
        && opened.st_size <= LongestMark) {
        char buffer[LongestMark];
        const ssize_t length = read(file, buffer, sizeof buffer);
        if (length > 0)
            text = QByteArray(buffer, static_cast<int>(length));
    }
    close(file);
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(IdentityKey))
            return line.mid(static_cast<int>(strlen(IdentityKey)));
    }
    return {};
}

bool isEntryAt(const QString& path, const struct stat& entry)
{
    struct stat other = {};
    return stat(QFile::encodeName(path).constData(), &other) == 0 && isSameEntry(entry, other);
}

/// Whether only root may rename or replace what the folder holds. In a sticky folder others may remove
/// only what is theirs.
bool keepsEntriesOfRoot(const struct stat& entry)
{
    return exposureOf(entry, {TrustDemand::Kind::Folder, /*closedToOthers=*/false, /*singleName=*/false,
                              /*stickyKeepsEntries=*/true})
           == Exposure::RootsAlone;
}

/// The first folder above `path` in which another user could put a link in its place, or a link on the way
/// that another user owns; empty when there is none. Qarn writes into the staging directory by its path, so
/// that path must lead to the folder that was checked for as long as Qarn works in it. Both the way as
/// written and the way without links are checked.
QString changeableAbove(const QString& path)
{
    const QString parent = QFileInfo(QDir::cleanPath(path)).path();
    const QStringList ways = {parent, QFileInfo(parent).canonicalFilePath()};
    for (const QString& way : ways) {
        if (way.isEmpty())
            return parent;
        for (QString above = way;; above = QFileInfo(above).path()) {
            struct stat entry = {};
            if (lstat(QFile::encodeName(above).constData(), &entry) != 0)
                return above;
            const bool isSound = S_ISLNK(entry.st_mode) ? exposureOf(entry) != Exposure::OtherOwner
                                                        : keepsEntriesOfRoot(entry);
            if (!isSound)
                return above;
            if (above == "/")
                break;
        }
    }
    return {};
}

void note(QString& left, const QString& path, const QString& reason)
{
    if (left.isEmpty())
        left = QString("%1: %2").arg(path, reason);
}

} // namespace

CStagingFolder::CStagingFolder(const QString& path, Adoption adoption) : m_path(path)
{
    m_refusal = refusalOfPath(path);
    if (!m_refusal.isEmpty())
        return;

    struct stat entry = {};
    // Without a trailing slash, which would lead through a link.
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    if (lstat(name.constData(), &entry) != 0) {
        m_isAbsent = errno == ENOENT;
        if (!m_isAbsent)
            m_refusal = QString("cannot be read: %1").arg(systemError());
        return;
    }
    if (S_ISLNK(entry.st_mode)) {
        m_refusal = "is a link";
        return;
    }
    // There is nothing to empty, and creating the folder fails and says so.
    if (!S_ISDIR(entry.st_mode)) {
        m_isAbsent = true;
        m_refusal = "is not a folder";
        return;
    }
    m_descriptor = open(name.constData(), FolderFlags);
    if (m_descriptor < 0) {
        m_refusal = QString("cannot be opened: %1").arg(systemError());
        return;
    }
    judge(adoption);
}

CStagingFolder::~CStagingFolder()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

void CStagingFolder::judge(Adoption adoption)
{
    struct stat folder = {};
    if (fstat(m_descriptor, &folder) != 0) {
        m_refusal = QString("cannot be read: %1").arg(systemError());
        return;
    }
    if (isEntryAt("/", folder)) {
        m_refusal = "is the root folder";
        return;
    }
    const Exposure exposure = exposureOf(folder, {TrustDemand::Kind::Folder});
    if (exposure == Exposure::OtherOwner) {
        m_refusal = "belongs to another user";
        return;
    }
    if (const QString above = changeableAbove(m_path); !above.isEmpty()) {
        m_refusal = QString("lies in %1, which another user may change").arg(above);
        return;
    }

    const bool isMarked = hasMark();
    if (!isMarked) {
        const std::optional<QList<QByteArray>> names = namesAt(m_descriptor);
        if (!names) {
            m_refusal = QString("cannot be read: %1").arg(systemError());
            return;
        }
        // A mark that names another folder proves nothing, and is replaced where the folder is adopted.
        const bool isEmpty = names->isEmpty() || *names == QList<QByteArray>{MarkName};
        if (!isEmpty && !isDefaultFolder() && !isLeftByEarlierVersion()) {
            m_refusal = "holds files that Qarn did not put there";
            return;
        }
        if (isEmpty && adoption == Adoption::OwnOnly && !isDefaultFolder()) {
            m_refusal = "was not made by Qarn";
            return;
        }
    }
    // What others may have put in it is theirs. An empty folder that others may write is theirs too: a
    // shared one such as /dev/shm is often empty, and closing it to them, or deleting it later, would take
    // from every user a folder that was never Qarn's. Nor could Qarn tell whether another user put an
    // entry in it between the look and the change.
    if (exposure == Exposure::WritableByOthers) {
        m_refusal = "may be written by other users";
        return;
    }
    if (!isMarked && !mark()) {
        const QString error = systemError();
        // The folder of the work tree is Qarn's even where it cannot be marked, on a volume mounted
        // read-only.
        if (!isDefaultFolder()) {
            m_refusal = QString("cannot be marked as Qarn's own: %1").arg(error);
            return;
        }
        LOG_WARN(QString("Unable to mark %1 as Qarn's staging directory: %2").arg(oneLine(m_path), error));
    }
    m_isOwn = true;
    NamedTree::keepLinksOutBelow(m_path);
}

bool CStagingFolder::hasMark() const
{
    const QByteArray identity = identityOf(m_descriptor);
    return !identity.isEmpty() && namesIdentity(recordedIdentity(m_descriptor), identity);
}

// The folder of the work tree is Qarn's whatever it holds: earlier versions staged there without a mark.
bool CStagingFolder::isDefaultFolder() const
{
    struct stat folder = {};
    return fstat(m_descriptor, &folder) == 0
           && isEntryAt(CGlobal::g_engineTmpDir.absoluteFilePath(STAGING_DIRECTORY_NAME), folder);
}

// Earlier versions of Qarn left no mark either. Only Qarn writes the inventory file, and only into its
// staging directory, before it updates itself: a folder of root's that holds it, and nothing of anybody
// else's, was one. An unpacked service pack holds much of what a stage leaves, but never that file.
bool CStagingFolder::isLeftByEarlierVersion() const
{
    const std::optional<QList<QByteArray>> names = namesAt(m_descriptor);
    if (!names)
        return false;
    bool hasInventory = false;
    for (const QByteArray& name : *names) {
        struct stat entry = {};
        if (fstatat(m_descriptor, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0
            || exposureOf(entry) == Exposure::OtherOwner)
            return false;
        hasInventory |=
            S_ISREG(entry.st_mode) && QFile::decodeName(name) == EXPORT_SYSTEM_INVENTORY_FILE_NAME;
    }
    return hasInventory;
}

bool CStagingFolder::mark()
{
    const QByteArray identity = identityOf(m_descriptor);
    if (identity.isEmpty())
        return false;
    // Whatever has the name in a folder that is Qarn's is in the way.
    unlinkat(m_descriptor, MarkName, 0);
    const int file = openat(m_descriptor, MarkName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);
    if (file < 0)
        return false;
    const QByteArray text = MarkText + QByteArray(IdentityKey) + identity + '\n';
    const bool written = write(file, text.constData(), text.size()) == text.size();
    close(file);
    // A mark cut short names no folder, and would only be in the way of the next.
    if (!written)
        unlinkat(m_descriptor, MarkName, 0);
    if (written)
        LOG_INFO(QString("Marked %1 as Qarn's staging directory").arg(oneLine(m_path)));
    return written;
}

bool CStagingFolder::empty(QString& left)
{
    left.clear();
    if (!m_isOwn) {
        note(left, m_path, m_refusal);
        return false;
    }
    NamedTree::removeEntriesAt(m_descriptor, m_path, {MarkName, /*listedOnly=*/false}, left);
    // Whatever appeared meanwhile stays, and the folder is not empty.
    const std::optional<QList<QByteArray>> names = namesAt(m_descriptor);
    if (!names) {
        note(left, m_path, systemError());
        return false;
    }
    for (const QByteArray& name : *names) {
        if (name != MarkName)
            note(left, m_path + '/' + QFile::decodeName(name), "it is still there");
    }
    return left.isEmpty();
}

bool CStagingFolder::remove(QString& left)
{
    if (!empty(left))
        return false;
    if (unlinkat(m_descriptor, MarkName, 0) != 0 && errno != ENOENT) {
        note(left, m_path + '/' + MarkName, systemError());
        return false;
    }
    // Removes nothing but an empty folder, whatever the path leads to by now.
    if (rmdir(QFile::encodeName(QDir::cleanPath(m_path)).constData()) == 0)
        return true;
    note(left, m_path, systemError());
    return false;
}

bool CStagingFolder::provide(const QString& path, bool withParents, Adoption adoption, QString& problem)
{
    problem = refusalOfPlace(path);
    if (!problem.isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(path);
    const QString parent = QFileInfo(cleaned).path();
    // The look above may be out of date a moment later: each folder on the way is judged again as it is
    // opened, before anything is made in it, so nothing is created through a link that was put there since.
    QString refusal;
    const CNamedFolder above = openNamedFolder(parent, withParents, refusal);
    if (!above.isOpen()) {
        problem = QString("cannot be created, because %1").arg(refusal);
        return false;
    }
    const QByteArray name = QFile::encodeName(QFileInfo(cleaned).fileName());
    const bool isMade = mkdirat(above.descriptor(), name.constData(), S_IRWXU) == 0;
    if (!isMade && errno != EEXIST) {
        problem = QString("cannot be created: %1").arg(systemError());
        return false;
    }
    // The folder that is judged is the one just made or found there, whatever the path leads to by now.
    const CStagingFolder folder(path, above, name, isMade ? Adoption::AdoptEmpty : adoption);
    problem = folder.refusal();
    return folder.isOwn();
}

CStagingFolder::CStagingFolder(const QString& path, const CNamedFolder& above, const QByteArray& name,
                               Adoption adoption)
    : m_path(path), m_descriptor(openat(above.descriptor(), name.constData(), FolderFlags))
{
    if (m_descriptor >= 0) {
        judge(adoption);
        return;
    }
    const int error = errno;
    struct stat entry = {};
    if (fstatat(above.descriptor(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(entry.st_mode))
        m_refusal = "is a link";
    else if (error == ENOTDIR)
        m_refusal = "is not a folder";
    else {
        errno = error;
        m_refusal = QString("cannot be opened: %1").arg(systemError());
    }
}

QString CStagingFolder::refusalOfPlace(const QString& path)
{
    if (const QString refusal = refusalOfPath(path); !refusal.isEmpty())
        return refusal;
    // Nothing is created where a link of another user's would lead it.
    QString existing = QFileInfo(QDir::cleanPath(path)).path();
    while (!QFileInfo::exists(existing) && existing != "/")
        existing = QFileInfo(existing).path();
    if (const QString above = changeableAbove(existing + "/new"); !above.isEmpty())
        return QString("lies in %1, which another user may change").arg(above);
    return {};
}

QString CStagingFolder::refusalOfPath(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return "is not an absolute path";
    if (QDir::cleanPath(path) == "/")
        return "is the root folder";
    return {};
}
