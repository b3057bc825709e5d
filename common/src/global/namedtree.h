#pragma once
// Root copies, sizes and removes whole folders whose content it did not make: an image's, a staging
// directory's. Any entry there may be a link, and one that root followed would make it copy a folder of its
// own, a private key included, to where the next stage or another user reads it, walk the whole host, or
// delete what lies outside. So below the folder that its caller names, nothing is reached by a path: each
// entry is opened relative to the folder that holds it, and a link is never followed.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace NamedTree {

/// Marks `folder`, an image's mount point or a judged staging directory, as one below which no way is walked
/// through a link, for the rest of the process: the walk of root's writes follows root's own links, and every
/// file on an image is root's. Above `folder` that walk stays the way.
void keepLinksOutBelow(const QString& folder);

/// What a copy does; see copy().
struct Copy
{
    /// Patterns of the names to copy, without regard to letter case; all names when empty. Subfolders
    /// are taken whatever their names.
    QStringList nameFilters;
    bool recursive = false;
    /// Adds the owner's execute bit to each copy.
    bool ownerExecutable = false;
    /// Removes each source file once it is copied.
    bool moveFiles = false;
    /// Names, in any letter case, that the top folder's copy leaves out.
    QStringList exclusions;
    /// Milliseconds on the stage clock, looked at after every tenth entry; none when 0 or less.
    int timeoutMs = 0;
};

/// Copies the files of the folder `source` into the folder `destination`, which is made, one level only,
/// when it is missing. The two paths are walked as the walk of root's writes walks them, but neither may
/// itself be a link. Below them a link is skipped, and logged; so is a pipe, a device or a socket, and a
/// name that begins with a dot. An existing file is never overwritten: its copy fails. False at the first
/// failure, and when the time ran out.
bool copy(const QString& source, const QString& destination, const Copy& how);

/// Copies one regular file, never through a link at either name. With `overwrite` the destination is
/// removed first, unless it is the source itself.
bool copyFile(const QString& source, const QString& destination, bool overwrite);

/// The sizes in bytes of the entries of `folder` whose names match `nameFilters` (all when empty), and with
/// `recursive` of those in its subfolders too. A link is neither counted nor followed.
quint64 size(const QString& folder, const QStringList& nameFilters, bool recursive);

/// What removeEntriesAt() leaves.
struct Removal
{
    /// A name that stays in the top folder, if any.
    QByteArray kept;
    /// Leaves names that begin with a dot, and pipes, devices and sockets, as a listing of files and folders
    /// never shows them; otherwise they go too.
    bool listedOnly = false;
};

/// The one removal of what a folder holds, below a folder that the caller opened and judged: each entry is
/// removed relative to the folder that holds it, a link as a link, and a folder on which another file system
/// is mounted is left. False when anything stayed, with `left` naming the first entry that did and why
/// ("/var/tmp/qarn/stagingdirectory/a: another file system is mounted there"); `shown` names the folder.
bool removeEntriesAt(int folder, const QString& shown, const Removal& how, QString& left);

/// Removes the folder and all that it holds; a link at its name is removed as a link. A folder on which
/// another file system is mounted, and a name that begins with a dot, are left, and so keep the folders above
/// them: false then. False also when there is no such folder.
bool removeFolder(const QString& path);
/// The same for all that the folder holds; the folder stays.
bool clearFolder(const QString& path);
/// Removes a file or a link, never what a link leads to. True when there is nothing by that name; false for
/// a folder.
bool removeFile(const QString& path);

} // namespace NamedTree
