#pragma once

// Root trusts a file or a folder only when root alone may change it: anyone may plant names and
// links in /tmp and /var/tmp, and root would write, delete or run through them.

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

/// Why others than root could change an entry, or `RootsAlone` when they cannot. Each name is a reason
/// that a message gives: exposureText() words it.
enum class Exposure {
    RootsAlone,
    Link,
    NoRegularFile,
    NoFolder,
    OtherOwner,
    WritableByOthers,
    OpenToOthers,
    SecondName,
};

/// What a caller asks of an entry beyond belonging to this process's user and being closed to others'
/// writes.
struct TrustDemand
{
    enum class Kind { Any, RegularFile, Folder };
    Kind kind = Kind::Any;
    /// Others may not even open it: anyone may lock a file that he can read.
    bool closedToOthers = false;
    /// A file with a further name is another file, one that the caller did not make there.
    bool singleName = false;
    /// A sticky folder open to all counts: in one, others may rename or remove only what is theirs.
    bool stickyKeepsEntries = false;
};

/// What a lock file must be: one that others cannot even open, since anyone may lock what he can read,
/// and whose one name is Qarn's.
inline const TrustDemand LockFileDemand = {TrustDemand::Kind::RegularFile, /*closedToOthers=*/true,
                                           /*singleName=*/true};

/// The one test of "only root may change this", for an entry examined without following a link. A
/// link is never trusted: whoever may write its folder may point it anywhere.
Exposure exposureOf(const struct stat& entry, const TrustDemand& demand = {});

/// The text of the last failed system call's errno, for a message.
QString systemError();

/// The reason as a predicate that follows the entry's name: "is a link", "belongs to user 1000".
QString exposureText(Exposure exposure, const struct stat& entry);

/// Whether the path names a folder, not a link, that root alone may write.
bool isOwnPrivateFolder(const QString& path);

/// open() that never follows a link at the last component and whose descriptor no child inherits.
/// A new file gets `mode`, less the umask. Gives -1, with errno set, on failure.
int openWithoutFollowing(const QString& path, int flags, mode_t mode = S_IRUSR | S_IWUSR);

/// Reads a whole file that must not be a link. False when it is one, or cannot be read.
bool readWithoutFollowing(const QString& path, QByteArray& content);

/// Renames the entry, which is not Qarn's own and so is not deleted, to a new name beside it
/// ("NAME.untrusted-XXXXXX"), and gives that name; empty when it could not be moved.
QString setAside(const QString& path);

/// The same for the entry `from`, which is moved to a new name beside `path`.
QString setAsideAs(const QByteArray& from, const QString& path);

/// The outcome of swapIn().
struct Swap
{
    enum Outcome { Done, Again, Failed };
    Outcome outcome = Failed;
    /// Where what stood at the name was set aside, when it was.
    QString aside;
    QString error;
};

/// Puts the fresh entry `fresh`, made beside `path` under a name of its own, in place of what stands under
/// `path` in one step, and sets that aside. Again when what stood there vanished meanwhile, or when `isOwn`
/// finds it Qarn's own (another Qarn process made it a moment ago), which is then put back, or where the
/// system cannot exchange two names in one step, and what stood there was set aside first.
Swap swapIn(const QByteArray& fresh, const QString& path,
            const std::function<bool(const QByteArray&)>& isOwn);

/// Opens the lock file `path` for reading and writing: a regular file of root's alone, with one name, that
/// no other user can open, and so none can lock. Anything else under the name is set aside in one step by a
/// fresh one of mode 600, and the fresh one is opened; so is one of root's that others may open, since
/// whoever opened it once keeps his descriptor, and his lock. -1 when none can be had.
int openOwnLockFile(const QString& path);

/// Whether the name still leads to the file that is open: another Qarn process may have set it aside
/// between an open and a lock, which then guards nothing.
bool stillNamesTheFile(int descriptor, const QString& path);

/// Makes `path` a folder that root alone may use: checks the one there, or puts a fresh one of mode 700
/// in its place in one step. One that is a link, or another user's, or open to others and holding a link
/// at its top or anything that belongs to another user or can be written by others, is set aside whole,
/// and `notice` then says so. What a tree closed to others holds only root can have put there. An
/// existing folder that passes is closed to others (mode 700). False, and `failure` says why, when no
/// such folder can be had.
bool makePrivateTree(const QString& path, QString& notice, QString& failure);
