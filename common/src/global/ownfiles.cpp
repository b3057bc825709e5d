#include "ownfiles.h"

#include "logger.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <optional>
#include <unistd.h>

namespace {

constexpr mode_t PrivateFolderMode = S_IRWXU;
constexpr int SetAsideAttempts = 10;
constexpr int OpenLockAttempts = 10;
/// Another user who keeps racing for the name only delays Qarn: it keeps trying for this long, however
/// often that user wins the name meanwhile. A count of tries would let a few busy processes win it.
constexpr auto MakeTreeTime = std::chrono::seconds(5);
constexpr int ReadChunk = 64 * 1024;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

/// Moves without replacing what may have appeared under the new name meanwhile.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != ENOSYS && errno != EINVAL)
        return false;
    // Without the flag, the random name is what keeps others from having one ready.
    return access(to.constData(), F_OK) != 0 && errno == ENOENT
           && rename(from.constData(), to.constData()) == 0;
}

QString describe(const char* path, const struct stat& status, Exposure exposure)
{
    return QString("%1 %2").arg(QFile::decodeName(path), exposureText(exposure, status));
}

/// The first thing in the tree that root alone could not have put there, or empty when there is none.
/// What vanishes during the walk, as another Qarn process clears a folder, is no sign of others.
QString findForeignEntry(const QByteArray& path)
{
    char* const roots[] = {const_cast<char*>(path.constData()), nullptr};
    FTS* const walk = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return QString("%1 cannot be read").arg(QFile::decodeName(path));
    QString foreign;
    while (FTSENT* const entry = fts_read(walk)) {
        const bool isTop = entry->fts_level <= 1;
        switch (entry->fts_info) {
        case FTS_D:
        case FTS_F:
        case FTS_DEFAULT:
            if (const Exposure exposure = exposureOf(*entry->fts_statp); exposure != Exposure::RootsAlone)
                foreign = describe(entry->fts_path, *entry->fts_statp, exposure);
            break;
        case FTS_SL:
        case FTS_SLNONE:
            // The top holds Qarn's fixed names, none of them a link. Below it, in folders that root
            // alone may write, only root can have made one.
            if (isTop)
                foreign = describe(entry->fts_path, *entry->fts_statp, Exposure::Link);
            break;
        default:
            break;
        }
        if (!foreign.isEmpty())
            break;
    }
    fts_close(walk);
    return foreign;
}

enum class TreeCheck { Missing, Private, Foreign };

TreeCheck checkTree(const QByteArray& path, QString& reason)
{
    struct stat status = {};
    if (lstat(path.constData(), &status) != 0) {
        const bool missing = errno == ENOENT;
        reason = QString("%1 cannot be examined").arg(QFile::decodeName(path));
        return missing ? TreeCheck::Missing : TreeCheck::Foreign;
    }
    if (const Exposure exposure = exposureOf(status, {TrustDemand::Kind::Folder});
        exposure != Exposure::RootsAlone) {
        reason = describe(path.constData(), status, exposure);
        return TreeCheck::Foreign;
    }
    // Others cannot enter a tree that is closed to them, and only root can have made what it holds: the
    // installers and the update manager that Qarn runs may well leave a folder open to all in it.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return TreeCheck::Private;
    reason = findForeignEntry(path);
    return reason.isEmpty() ? TreeCheck::Private : TreeCheck::Foreign;
}

/// Closes an existing private tree to others, through a descriptor so that no link is followed.
bool closeToOthers(const QByteArray& path)
{
    const int descriptor = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool closed = fchmod(descriptor, PrivateFolderMode) == 0;
    close(descriptor);
    return closed;
}

/// A folder in which others could rename or remove root's entries can hold nothing of root's alone.
QString unsoundParent(const QString& parent)
{
    struct stat status = {};
    if (stat(encoded(parent).constData(), &status) != 0)
        return QString("%1 cannot be examined: %2").arg(parent, systemError());
    const Exposure exposure =
        exposureOf(status, {TrustDemand::Kind::Folder, /*closedToOthers=*/false, /*singleName=*/false,
                            /*stickyKeepsEntries=*/true});
    return exposure == Exposure::RootsAlone ? QString()
                                            : QString("%1 %2").arg(parent, exposureText(exposure, status));
}

/// A new empty folder of mode 700 under a random name beside `path`.
std::optional<QByteArray> makeFreshFolderBeside(const QString& path)
{
    QByteArray pattern = encoded(path + ".new-XXXXXX");
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return pattern;
}

} // namespace

QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

QString setAsideAs(const QByteArray& from, const QString& path)
{
    for (int attempt = 0; attempt < SetAsideAttempts; ++attempt) {
        const QString name =
            QString("%1.untrusted-%2").arg(path, QString::number(QRandomGenerator::system()->generate(), 36));
        if (renameWithoutReplacing(from, encoded(name)))
            return name;
        if (errno != EEXIST && errno != ENOTEMPTY)
            break;
    }
    return {};
}

Swap swapIn(const QByteArray& fresh, const QString& path, const std::function<bool(const QByteArray&)>& isOwn)
{
    const QByteArray name = encoded(path);
    if (renameat2(AT_FDCWD, fresh.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT)
            return {Swap::Again, {}, {}};
        if (errno != ENOSYS && errno != EINVAL)
            return {Swap::Failed, {}, systemError()};
        // Without the exchange, others may take the name between the two moves: the caller tries again.
        const QString aside = setAside(path);
        return aside.isEmpty() ? Swap{Swap::Failed, {}, systemError()} : Swap{Swap::Again, aside, {}};
    }
    if (isOwn(fresh)) {
        renameat2(AT_FDCWD, fresh.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE);
        return {Swap::Again, {}, {}};
    }
    const QString aside = setAsideAs(fresh, path);
    return {Swap::Done, aside.isEmpty() ? QFile::decodeName(fresh) : aside, {}};
}

namespace {

bool isOwnLockFile(const QByteArray& path)
{
    struct stat status = {};
    return lstat(path.constData(), &status) == 0
           && exposureOf(status, LockFileDemand) == Exposure::RootsAlone;
}

/// Puts a fresh file of root's alone under the lock's name in one step: linked there when the name is
/// free, swapped with what stands there otherwise. Another user can then no longer take the name: in a
/// sticky folder only a file's owner may remove or rename it. -1 when the name must be looked at again.
int placeFreshLockFile(const QString& path, const struct stat* foreign)
{
    QByteArray fresh = encoded(path + ".new-XXXXXX");
    const int descriptor = mkostemp(fresh.data(), O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    if (!foreign && link(fresh.constData(), encoded(path).constData()) == 0) {
        unlink(fresh.constData());
        return descriptor;
    }
    // What is swapped out may be a sound lock that another Qarn process made a moment ago: it goes back.
    const Swap swap = foreign ? swapIn(fresh, path, isOwnLockFile) : Swap{Swap::Again, {}, {}};
    if (!swap.aside.isEmpty())
        LOG_WARN(QString("Set aside %1, which %2, as %3")
                     .arg(path, exposureText(exposureOf(*foreign, LockFileDemand), *foreign), swap.aside));
    if (swap.outcome == Swap::Done)
        return descriptor;
    unlink(fresh.constData());
    close(descriptor);
    return -1;
}

} // namespace

int openOwnLockFile(const QString& path)
{
    const QByteArray name = encoded(path);
    for (int attempt = 0; attempt < OpenLockAttempts; ++attempt) {
        const int descriptor = openWithoutFollowing(path, O_RDWR);
        struct stat found = {};
        if (descriptor >= 0 && fstat(descriptor, &found) == 0
            && exposureOf(found, LockFileDemand) == Exposure::RootsAlone)
            return descriptor;
        if (descriptor >= 0)
            close(descriptor);
        const bool exists = lstat(name.constData(), &found) == 0;
        if (exists && exposureOf(found, LockFileDemand) == Exposure::RootsAlone)
            continue;
        if (const int placed = placeFreshLockFile(path, exists ? &found : nullptr); placed >= 0)
            return placed;
    }
    return -1;
}

bool stillNamesTheFile(int descriptor, const QString& path)
{
    struct stat opened = {};
    struct stat named = {};
    return fstat(descriptor, &opened) == 0 && lstat(encoded(path).constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

Exposure exposureOf(const struct stat& entry, const TrustDemand& demand)
{
    using Kind = TrustDemand::Kind;
    if (entry.st_uid != geteuid())
        return Exposure::OtherOwner;
    if (S_ISLNK(entry.st_mode))
        return Exposure::Link;
    if (demand.kind == Kind::RegularFile && !S_ISREG(entry.st_mode))
        return Exposure::NoRegularFile;
    if (demand.kind == Kind::Folder && !S_ISDIR(entry.st_mode))
        return Exposure::NoFolder;
    // A folder's count of names includes its subfolders' "..".
    if (demand.singleName && !S_ISDIR(entry.st_mode) && entry.st_nlink > 1)
        return Exposure::SecondName;
    const bool keptBySticky =
        demand.stickyKeepsEntries && S_ISDIR(entry.st_mode) && (entry.st_mode & S_ISVTX) != 0;
    if ((entry.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !keptBySticky)
        return Exposure::WritableByOthers;
    if (demand.closedToOthers && (entry.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Exposure::OpenToOthers;
    return Exposure::RootsAlone;
}

QString exposureText(Exposure exposure, const struct stat& entry)
{
    switch (exposure) {
    case Exposure::RootsAlone:
        return "is root's alone";
    case Exposure::Link:
        return "is a link";
    case Exposure::NoRegularFile:
        return "is no regular file";
    case Exposure::NoFolder:
        return "is no folder";
    case Exposure::OtherOwner:
        return QString("belongs to user %1").arg(entry.st_uid);
    case Exposure::WritableByOthers:
        return "can be written by others";
    case Exposure::OpenToOthers:
        return "can be opened by others";
    case Exposure::SecondName:
        return "is a second name of another file";
    }
    return {};
}

bool isOwnPrivateFolder(const QString& path)
{
    struct stat status = {};
    return lstat(encoded(path).constData(), &status) == 0
           && exposureOf(status, {TrustDemand::Kind::Folder}) == Exposure::RootsAlone;
}

int openWithoutFollowing(const QString& path, int flags, mode_t mode)
{
    return open(encoded(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool readWithoutFollowing(const QString& path, QByteArray& content)
{
    const int descriptor = openWithoutFollowing(path, O_RDONLY);
    if (descriptor < 0)
        return false;
    QByteArray bytes;
    char chunk[ReadChunk];
    ssize_t count = 0;
    while ((count = TEMP_FAILURE_RETRY(read(descriptor, chunk, sizeof chunk))) > 0)
        bytes.append(chunk, static_cast<int>(count));
    close(descriptor);
    if (count < 0)
        return false;
    content = bytes;
    return true;
}

QString setAside(const QString& path)
{
    return setAsideAs(encoded(path), path);
}

bool makePrivateTree(const QString& path, QString& notice, QString& failure)
{
    const QString parent = QFileInfo(path).path();
    if (const QString reason = unsoundParent(parent); !reason.isEmpty()) {
        failure = reason;
        return false;
    }
    const std::optional<QByteArray> fresh = makeFreshFolderBeside(path);
    if (!fresh) {
        failure = QString("no folder can be created in %1: %2").arg(parent, systemError());
        return false;
    }
    // The fresh folder is root's alone from its first moment and takes the name in one step. Others can
    // only delay that by putting something there first, which is then swapped out in one step too.
    const QByteArray name = encoded(path);
    const auto setAsideNotice = [&path](const QString& aside, const QString& reason) {
        return QString("Qarn set aside its work folder %1 as %2, because %3, and made it anew.")
            .arg(path, aside, reason);
    };
    QString reason;
    const auto deadline = std::chrono::steady_clock::now() + MakeTreeTime;
    while (std::chrono::steady_clock::now() < deadline) {
        if (renameWithoutReplacing(*fresh, name))
            return true;
        if (errno != EEXIST && errno != ENOTEMPTY) {
            failure = QString("%1 cannot be made: %2").arg(path, systemError());
            break;
        }
        switch (checkTree(name, reason)) {
        case TreeCheck::Private:
            rmdir(fresh->constData());
            return closeToOthers(name);
        case TreeCheck::Missing:
            continue;
        case TreeCheck::Foreign:
            break;
        }
        const Swap swap = swapIn(*fresh, path, [](const QByteArray& swapped) {
            QString unused;
            return checkTree(swapped, unused) == TreeCheck::Private;
        });
        if (!swap.aside.isEmpty())
            notice = setAsideNotice(swap.aside, reason);
        if (swap.outcome == Swap::Done)
            return true;
        if (swap.outcome == Swap::Failed) {
            failure = QString("%1, and it cannot be set aside: %2").arg(reason, swap.error);
            break;
        }
    }
    if (failure.isEmpty())
        failure = QString("others kept putting something in the place of %1").arg(path);
    rmdir(fresh->constData());
    return false;
}
