#pragma once

// Root trusts a file or a folder only when root alone may change it: anyone may plant names and
// links in /tmp and /var/tmp, and root would write, delete or run through them.

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

/// Whether the entry belongs to this process's user and neither its group nor others may write it.
bool isOwnAndPrivate(const struct stat& status);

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

/// Makes `path` a folder that root alone may use: creates it with mode 700, or checks the one there.
/// One that is a link, or another user's, or open to others and holding a link at its top or anything
/// that belongs to another user or can be written by others, is set aside whole and made anew, and
/// `notice` then says so. What a tree closed to others holds only root can have put there.
/// An existing folder that passes is closed to others (mode 700). False when no such folder can be had.
bool makePrivateTree(const QString& path, QString& notice);
