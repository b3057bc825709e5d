#include "namedpath.h"

#include "ownfiles.h"
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
/// As many links as the system itself follows on one path.
constexpr int MostLinks = 40;
/// Others may keep changing a name in a shared folder; each change costs them as much as it costs Qarn.
constexpr int StepAttempts = 10;
constexpr mode_t NewFolderMode = S_IRWXU;
constexpr mode_t NewFileMode = S_IRUSR | S_IWUSR;

bool isSharedFolder(const struct stat& folder)
{
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

/// The folders walked so far, "/" first, each with the path that a message shows for it.
class Way
{
public:
    ~Way()
    {
        for (const Step& step : m_steps)
            close(step.descriptor);
    }

    bool startAtRoot(QString& refusal)
    {
        while (m_steps.size() > 1)
            pop();
        if (!m_steps.empty())
            return true;
        return push(open("/", FolderFlags), "/", refusal);
    }

    /// Judges the opened folder, which then becomes the current one.
    bool push(int descriptor, const QString& shown, QString& refusal)
    {
        struct stat status = {};
        if (descriptor < 0 || fstat(descriptor, &status) != 0) {
            refusal = QString("%1 cannot be opened: %2").arg(shown, systemError());
            if (descriptor >= 0)
                close(descriptor);
            return false;
        }
        const Exposure exposure =
            exposureOf(status, {TrustDemand::Kind::Folder, /*closedToOthers=*/false, /*singleName=*/false,
                                /*stickyKeepsEntries=*/true});
        if (exposure != Exposure::RootsAlone) {
            refusal = QString("%1 %2").arg(shown, exposureText(exposure, status));
            close(descriptor);
            return false;
        }
        m_steps.push_back({descriptor, shown, isSharedFolder(status)});
        return true;
    }

    void pop()
    {
        if (m_steps.size() <= 1)
            return;
        close(m_steps.back().descriptor);
        m_steps.pop_back();
    }

    int current() const { return m_steps.back().descriptor; }
    bool isShared() const { return m_steps.back().isShared; }
    QString pathOf(const QString& name) const
    {
        const QString& here = m_steps.back().shown;
        return here == "/" ? '/' + oneLine(name) : here + '/' + oneLine(name);
    }

    CNamedFolder release()
    {
        Step last = m_steps.back();
        m_steps.pop_back();
        return CNamedFolder(last.descriptor, last.isShared, last.shown);
    }

private:
    struct Step
    {
        int descriptor;
        QString shown;
        bool isShared;
    };
    std::vector<Step> m_steps;
};

QStringList componentsOf(const QString& path)
{
    return path.split('/', Qt::SkipEmptyParts);
}

enum class Entered { Folder, Link, Refused };

/// The target of the link `name`, which `entry` describes, when it is root's own: only root could have
/// pointed it, so it leads where root meant. Another user's link is refused.
bool readOwnLink(int folder, const QByteArray& name, const struct stat& entry, const QString& shown,
                 QString& target, QString& refusal)
{
    if (entry.st_uid != geteuid()) {
        refusal = QString("%1 is a link of user %2").arg(shown).arg(entry.st_uid);
        return false;
    }
    char buffer[PATH_MAX + 1];
    const ssize_t length = readlinkat(folder, name.constData(), buffer, PATH_MAX);
    if (length < 0) {
        refusal = QString("%1 cannot be read: %2").arg(shown, systemError());
        return false;
    }
    target = QFile::decodeName(QByteArray(buffer, static_cast<int>(length)));
    return true;
}

/// Goes down into `name`, made first when it is missing and asked for. A link is not entered: its target
/// comes back for the caller to walk, when it is root's own in a folder whose names others cannot change.
Entered enter(Way& way, const QString& name, bool createMissing, QString& target, QString& refusal,
              bool& missing)
{
    const QByteArray encoded = QFile::encodeName(name);
    const QString shown = way.pathOf(name);
    for (int attempt = 0; attempt < StepAttempts; ++attempt) {
        struct stat entry = {};
        if (fstatat(way.current(), encoded.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !createMissing) {
                missing = errno == ENOENT;
                refusal = QString("%1 cannot be examined: %2").arg(shown, systemError());
                return Entered::Refused;
            }
            if (mkdirat(way.current(), encoded.constData(), NewFolderMode) != 0 && errno != EEXIST) {
                refusal = QString("%1 cannot be created: %2").arg(shown, systemError());
                return Entered::Refused;
            }
            continue;
        }
        if (S_ISLNK(entry.st_mode))
            return readOwnLink(way.current(), encoded, entry, shown, target, refusal) ? Entered::Link
                                                                                      : Entered::Refused;
        const int descriptor = openat(way.current(), encoded.constData(), FolderFlags);
        // Replaced by a link since it was looked at: looked at again.
        if (descriptor < 0 && errno == ELOOP)
            continue;
        return way.push(descriptor, shown, refusal) ? Entered::Folder : Entered::Refused;
    }
    refusal = QString("others kept changing %1").arg(shown);
    return Entered::Refused;
}

/// The name that a write at `path` creates, and its folder; empty when the path ends in no file name.
std::pair<QString, QString> folderAndName(const QString& path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    if (absolute.endsWith('/'))
        return {absolute, {}};
    const int slash = absolute.lastIndexOf('/');
    const QString name = absolute.mid(slash + 1);
    if (name == "." || name == "..")
        return {absolute, {}};
    return {slash == 0 ? QString("/") : absolute.left(slash), name};
}

QByteArray temporaryNameFor(const QString& name)
{
    return QFile::encodeName(
        QString(".%1.new-%2").arg(name, QString::number(QRandomGenerator::system()->generate(), 36)));
}

bool writeAll(int descriptor, const QByteArray& content)
{
    qint64 done = 0;
    while (done < content.size()) {
        const ssize_t count = TEMP_FAILURE_RETRY(
            write(descriptor, content.constData() + done, static_cast<size_t>(content.size() - done)));
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

/// Writes a new file of root's alone beside the name; its name, or empty with errno set.
QByteArray writeTemporary(int folder, const QString& name, const QByteArray& content)
{
    for (int attempt = 0; attempt < StepAttempts; ++attempt) {
        const QByteArray temporary = temporaryNameFor(name);
        const int descriptor = openat(folder, temporary.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NewFileMode);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = writeAll(descriptor, content) && fsync(descriptor) == 0;
        const int error = errno;
        close(descriptor);
        if (written)
            return temporary;
        unlinkat(folder, temporary.constData(), 0);
        errno = error;
        return {};
    }
    errno = EEXIST;
    return {};
}

/// Puts the new file in place: without replacing anything when the name was absent, since in a shared
/// folder another user may have taken it meanwhile.
bool takeName(int folder, const QByteArray& temporary, const QByteArray& name, bool wasAbsent)
{
    if (!wasAbsent)
        return renameat(folder, temporary.constData(), folder, name.constData()) == 0;
    if (renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != ENOSYS && errno != EINVAL)
        return false;
    if (linkat(folder, temporary.constData(), folder, name.constData(), 0) != 0)
        return false;
    unlinkat(folder, temporary.constData(), 0);
    return true;
}

bool writeDevice(int folder, const QByteArray& name, const QByteArray& content, bool throughLink = false)
{
    const int descriptor =
        openat(folder, name.constData(), O_WRONLY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0)
        return false;
    const bool written = writeAll(descriptor, content);
    close(descriptor);
    return written;
}

/// A link of root's in a folder that others cannot change, such as /dev/stdout, that leads to a device or a
/// pipe: writing to it creates and replaces no file, and only root could have put it there.
bool leadsToOwnDevice(const CNamedFolder& folder, const QByteArray& name, const struct stat& link)
{
    struct stat target = {};
    return link.st_uid == geteuid() && !folder.isShared()
           && fstatat(folder.descriptor(), name.constData(), &target, 0) == 0
           && (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode));
}

enum class Placed { Done, Again, Refused };

Placed placeFile(const CNamedFolder& folder, const QString& shown, const QString& name,
                 const QByteArray& content, LinkAtName link, QString& refusal)
{
    const QByteArray encoded = QFile::encodeName(name);
    struct stat entry = {};
    const bool wasAbsent =
        fstatat(folder.descriptor(), encoded.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0;
    if (wasAbsent && errno != ENOENT) {
        refusal = QString("%1 cannot be examined: %2").arg(shown, systemError());
        return Placed::Refused;
    }
    if (!wasAbsent) {
        if (S_ISLNK(entry.st_mode) && link == LinkAtName::Refuse) {
            if (leadsToOwnDevice(folder, encoded, entry)) {
                if (writeDevice(folder.descriptor(), encoded, content, /*throughLink=*/true))
                    return Placed::Done;
                refusal = QString("%1 cannot be written: %2").arg(shown, systemError());
                return Placed::Refused;
            }
            refusal = entry.st_uid == geteuid()
                          ? QString("%1 is a link").arg(shown)
                          : QString("%1 is a link of user %2").arg(shown).arg(entry.st_uid);
            return Placed::Refused;
        }
        if (folder.isShared() && entry.st_uid != geteuid()) {
            refusal = QString("%1 %2").arg(shown, exposureText(Exposure::OtherOwner, entry));
            return Placed::Refused;
        }
        if ((S_ISCHR(entry.st_mode) || S_ISFIFO(entry.st_mode)) && entry.st_uid == geteuid()) {
            if (writeDevice(folder.descriptor(), encoded, content))
                return Placed::Done;
            refusal = QString("%1 cannot be written: %2").arg(shown, systemError());
            return Placed::Refused;
        }
        if (!S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
            refusal = QString("%1 %2").arg(shown, exposureText(Exposure::NoRegularFile, entry));
            return Placed::Refused;
        }
    }
    const QByteArray temporary = writeTemporary(folder.descriptor(), name, content);
    if (temporary.isEmpty()) {
        refusal = QString("%1 cannot be written: %2").arg(shown, systemError());
        return Placed::Refused;
    }
    if (takeName(folder.descriptor(), temporary, encoded, wasAbsent))
        return Placed::Done;
    const int error = errno;
    unlinkat(folder.descriptor(), temporary.constData(), 0);
    if (error == EEXIST)
        return Placed::Again;
    errno = error;
    refusal = QString("%1 cannot be written: %2").arg(shown, systemError());
    return Placed::Refused;
}

} // namespace

CNamedFolder::~CNamedFolder()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

CNamedFolder::CNamedFolder(CNamedFolder&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_isShared(other.m_isShared), m_path(other.m_path)
{
}

QString CNamedFolder::pathOf(const QString& name) const
{
    // Others choose the names in a folder that they may write, such as /tmp: a message that quotes one
    // keeps to its own line and shows no control character of it.
    return m_path == "/" ? '/' + oneLine(name) : m_path + '/' + oneLine(name);
}

CNamedFolder& CNamedFolder::operator=(CNamedFolder&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_isShared = other.m_isShared;
        m_path = other.m_path;
    }
    return *this;
}

namespace {

/// openNamedFolder(); `missing` tells a refusal that is only a name missing on the way.
CNamedFolder walkTo(const QString& path, bool createMissing, QString& refusal, bool& missing)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    Way way;
    if (!way.startAtRoot(refusal))
        return {};
    QStringList pending = componentsOf(absolute);
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == ".")
            continue;
        if (name == "..") {
            // Every folder on the way so far is a real one, so its parent is the one walked before it.
            way.pop();
            continue;
        }
        QString target;
        switch (enter(way, name, createMissing, target, refusal, missing)) {
        case Entered::Folder:
            continue;
        case Entered::Refused:
            return {};
        case Entered::Link:
            break;
        }
        if (++links > MostLinks) {
            refusal = QString("%1 leads through too many links").arg(oneLine(path));
            return {};
        }
        pending = componentsOf(target) + pending;
        if (target.startsWith('/') && !way.startAtRoot(refusal))
            return {};
    }
    return way.release();
}

} // namespace

CNamedFolder openNamedFolder(const QString& path, bool createMissing, QString& refusal)
{
    bool missing = false;
    return walkTo(path, createMissing, refusal, missing);
}

bool writeNamedFile(const QString& path, const QByteArray& content, QString& refusal)
{
    const auto [folderPath, name] = folderAndName(path);
    if (name.isEmpty()) {
        refusal = QString("%1 names no file").arg(oneLine(path));
        return false;
    }
    const CNamedFolder folder = openNamedFolder(folderPath, /*createMissing=*/false, refusal);
    return folder.isOpen() && writeFileIn(folder, name, content, refusal);
}

bool writeFileIn(const CNamedFolder& folder, const QString& name, const QByteArray& content, QString& refusal,
                 LinkAtName link)
{
    const QString shown = folder.pathOf(name);
    for (int attempt = 0; attempt < StepAttempts; ++attempt) {
        switch (placeFile(folder, shown, name, content, link, refusal)) {
        case Placed::Done:
            return true;
        case Placed::Refused:
            return false;
        case Placed::Again:
            break;
        }
    }
    refusal = QString("others kept taking the name %1").arg(shown);
    return false;
}

namespace {

/// Refuses what the entry at `shown` is, when it is not a file that may be read; empty when it may.
QString unreadableKind(const CNamedFolder& folder, const QString& shown, const struct stat& entry)
{
    if (S_ISLNK(entry.st_mode))
        return entry.st_uid == geteuid() ? QString("%1 is a link").arg(shown)
                                         : QString("%1 is a link of user %2").arg(shown).arg(entry.st_uid);
    if (S_ISDIR(entry.st_mode))
        return QString("%1 is a folder").arg(shown);
    if (!S_ISREG(entry.st_mode))
        return QString("%1 %2").arg(shown, exposureText(Exposure::NoRegularFile, entry));
    if (folder.isShared()) {
        const Exposure exposure = exposureOf(
            entry, {TrustDemand::Kind::RegularFile, /*closedToOthers=*/false, /*singleName=*/true});
        if (exposure != Exposure::RootsAlone)
            return QString("%1 %2").arg(shown, exposureText(exposure, entry));
    }
    return {};
}

bool readAtMost(int descriptor, qint64 maxBytes, QByteArray& content)
{
    QByteArray bytes;
    char chunk[64 * 1024];
    ssize_t count = 0;
    // Reading on past the bound, by at most one chunk, is what tells a file that is larger than it.
    while (bytes.size() <= maxBytes
           && (count = TEMP_FAILURE_RETRY(read(descriptor, chunk, sizeof chunk))) > 0)
        bytes.append(chunk, static_cast<int>(count));
    if (count < 0)
        return false;
    content = bytes;
    return true;
}

/// The walk to the folder of `path`, whose file name comes back in `name`.
CNamedFolder folderOfFile(const QString& path, QString& name, NamedRead& outcome, QString& refusal)
{
    const auto [folderPath, fileName] = folderAndName(path);
    name = fileName;
    outcome = NamedRead::Refused;
    if (path.isEmpty() || name.isEmpty()) {
        refusal = QString("%1 names no file").arg(oneLine(path));
        return {};
    }
    bool missing = false;
    CNamedFolder folder = walkTo(folderPath, /*createMissing=*/false, refusal, missing);
    if (!folder.isOpen() && missing)
        outcome = NamedRead::Absent;
    return folder;
}

/// Opens `name` in the folder as a regular file that may be read; -1 with `outcome` and `refusal` set.
int openFileIn(const CNamedFolder& folder, const QString& name, NamedRead& outcome, QString& refusal)
{
    const QString shown = folder.pathOf(name);
    const QByteArray encoded = QFile::encodeName(name);
    outcome = NamedRead::Refused;
    struct stat entry = {};
    if (fstatat(folder.descriptor(), encoded.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            outcome = NamedRead::Absent;
        refusal = QString("%1 cannot be examined: %2").arg(shown, systemError());
        return -1;
    }
    if (refusal = unreadableKind(folder, shown, entry); !refusal.isEmpty())
        return -1;

    // Looked at first, so that no pipe or device is ever opened; a pipe put in the file's place meanwhile
    // opens at once without a writer, and is told by its descriptor.
    const int descriptor =
        openat(folder.descriptor(), encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened = {};
    if (descriptor < 0 || fstat(descriptor, &opened) != 0) {
        refusal = QString("%1 cannot be opened: %2").arg(shown, systemError());
        if (descriptor >= 0)
            close(descriptor);
        return -1;
    }
    if (opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino)
        refusal = QString("others kept changing %1").arg(shown);
    else
        refusal = unreadableKind(folder, shown, opened);
    if (!refusal.isEmpty()) {
        close(descriptor);
        return -1;
    }
    outcome = NamedRead::Done;
    return descriptor;
}

} // namespace

NamedRead readNamedFile(const QString& path, qint64 maxBytes, QByteArray& content, QString& refusal)
{
    QString name;
    NamedRead outcome = NamedRead::Refused;
    const CNamedFolder folder = folderOfFile(path, name, outcome, refusal);
    return folder.isOpen() ? readFileIn(folder, name, maxBytes, content, refusal) : outcome;
}

NamedRead openNamedFileToRead(const QString& path, int& descriptor, QString& refusal)
{
    QString name;
    NamedRead outcome = NamedRead::Refused;
    const CNamedFolder folder = folderOfFile(path, name, outcome, refusal);
    if (!folder.isOpen())
        return outcome;
    descriptor = openFileIn(folder, name, outcome, refusal);
    return outcome;
}

NamedRead readFileIn(const CNamedFolder& folder, const QString& name, qint64 maxBytes, QByteArray& content,
                     QString& refusal)
{
    NamedRead outcome = NamedRead::Refused;
    const int descriptor = openFileIn(folder, name, outcome, refusal);
    if (descriptor < 0)
        return outcome;
    const auto closeFile = qScopeGuard([descriptor] { close(descriptor); });
    QByteArray bytes;
    if (!readAtMost(descriptor, maxBytes, bytes)) {
        refusal = QString("%1 cannot be read: %2").arg(folder.pathOf(name), systemError());
        return NamedRead::Refused;
    }
    if (bytes.size() > maxBytes) {
        refusal = QString("%1 is larger than %2 bytes").arg(folder.pathOf(name)).arg(maxBytes);
        return NamedRead::Refused;
    }
    content = bytes;
    return NamedRead::Done;
}

std::optional<QList<QByteArray>> namesAt(int folder)
{
    // The listing takes a descriptor of its own, so the folder's stays where it is.
    const int descriptor = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    DIR* listing = fdopendir(descriptor);
    if (listing == nullptr) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return std::nullopt;
    }
    QList<QByteArray> names;
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    const int error = errno;
    closedir(listing);
    errno = error;
    if (error != 0)
        return std::nullopt;
    return names;
}

bool namesInFolder(const CNamedFolder& folder, QStringList& names, QString& refusal)
{
    const std::optional<QList<QByteArray>> listed = namesAt(folder.descriptor());
    if (!listed) {
        refusal = QString("%1 cannot be listed: %2").arg(folder.path(), systemError());
        return false;
    }
    QStringList found;
    for (const QByteArray& name : *listed)
        found << QFile::decodeName(name);
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    names = found;
    return true;
}
