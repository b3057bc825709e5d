#pragma once

// Root trusts a file or a folder only when root alone may change it: anyone may plant names and
// links in /tmp and /var/tmp, and root would write, delete or run through them.

#include <QString>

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

/// The one test of "only root may change this", for an entry examined without following a link. A
/// link is never trusted: whoever may write its folder may point it anywhere.
Exposure exposureOf(const struct stat& entry, const TrustDemand& demand = {});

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

/// Makes `path` a folder that root alone may use: checks the one there, or puts a fresh one of mode 700
/// in its place in one step. One that is a link, or another user's, or open to others and holding a link
/// at its top or anything that belongs to another user or can be written by others, is set aside whole,
/// and `notice` then says so. What a tree closed to others holds only root can have put there. An
/// existing folder that passes is closed to others (mode 700). False, and `failure` says why, when no
/// such folder can be had.
bool makePrivateTree(const QString& path, QString& notice, QString& failure);
