#pragma once

// Root writes where a user, an imported file, a queued component or Wexo tells it to. Whoever may change
// a folder on the way there may put a link in a name's place between a check and the write, and lead
// root's write anywhere. So the way is walked one folder at a time, each opened relative to the one above
// it and judged before going down, and what is made at its end is made relative to the last one.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

/// A folder that was reached by such a walk; its descriptor is closed with it.
class CNamedFolder
{
public:
    CNamedFolder() = default;
    CNamedFolder(int descriptor, bool isShared, const QString& path)
        : m_descriptor(descriptor), m_isShared(isShared), m_path(path)
    {
    }
    ~CNamedFolder();
    CNamedFolder(CNamedFolder&& other) noexcept;
    CNamedFolder& operator=(CNamedFolder&& other) noexcept;
    CNamedFolder(const CNamedFolder&) = delete;
    CNamedFolder& operator=(const CNamedFolder&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    /// A sticky folder open to all, such as /tmp: in it only a name that is absent or root's own is used.
    bool isShared() const { return m_isShared; }
    /// How a message names the folder: by the way that was walked, links resolved.
    const QString& path() const { return m_path; }
    /// How a message names an entry of the folder: by the way that was walked, links resolved.
    QString pathOf(const QString& name) const;

private:
    int m_descriptor = -1;
    bool m_isShared = false;
    QString m_path;
};

/// Opens the folder that `path` names (relative to the working directory when it is not absolute). Each
/// folder on the way must be root's and closed to others' writes, or sticky; a link on the way is followed
/// only when it is root's own, and its target is walked by the same rules. With `createMissing`, a missing
/// folder is made (mode 700, less the umask) relative to the one above it and judged like any other. A
/// folder that is not open, and `refusal` says why ("/tmp/way is a link of user 1000"), when the way is
/// refused or cannot be walked.
CNamedFolder openNamedFolder(const QString& path, bool createMissing, QString& refusal);

/// Creates or replaces the file at `path` with `content`, through openNamedFolder(): the content is written
/// into a new private file beside it, which then takes the name in one step, so a reader sees the old file
/// or the whole new one. A link at the name is refused, never followed or replaced: whoever could put it
/// there would aim root's write anywhere. In a shared folder only a name that is absent or root's own is
/// taken. An existing character device or pipe of root's, such as /dev/null, is written to instead, also
/// through a link of root's in a folder that others cannot change, such as /dev/stdout. False, with `refusal`
/// saying why, when nothing was written.
bool writeNamedFile(const QString& path, const QByteArray& content, QString& refusal);

/// What a write does with a link that stands at the file's name: it never follows one.
enum class LinkAtName { Refuse, Replace };

/// The same for the file `name` in a folder that openNamedFolder() gave, where a link at the name is never
/// followed: LinkAtName::Refuse refuses it, LinkAtName::Replace replaces it like a file, where the rules of a
/// shared folder allow it.
bool writeFileIn(const CNamedFolder& folder, const QString& name, const QByteArray& content, QString& refusal,
                 LinkAtName link = LinkAtName::Refuse);

/// What a read at a path that others name came to.
enum class NamedRead {
    Done,
    /// Nothing has the name, or a folder on the way to it; every folder walked passed.
    Absent,
    Refused,
};

/// Reads the whole regular file at `path`, through openNamedFolder(): root reads what others name only
/// where their links and names cannot lead it to a file of root's that it would then hand on. A link at
/// the name is never followed, even root's own; a folder, a pipe or a device is refused without being
/// waited on; so is a file larger than `maxBytes`. In a shared folder only a file of root's alone with one
/// name is read: another user's file there may be swapped at will, and his second name of root's file
/// would lead root to it. `refusal` says why when it is not Done.
NamedRead readNamedFile(const QString& path, qint64 maxBytes, QByteArray& content, QString& refusal);

/// Opens the regular file at `path` for reading by the same rules, for a reader that streams it:
/// `descriptor` is then the caller's to close. The bound on its size is the caller's too.
NamedRead openNamedFileToRead(const QString& path, int& descriptor, QString& refusal);

/// The same for the file `name` in a folder that openNamedFolder() gave.
NamedRead readFileIn(const CNamedFolder& folder, const QString& name, qint64 maxBytes, QByteArray& content,
                     QString& refusal);

/// Every name in the folder open at `folder`, "." and ".." left out, in the order that the folder gives them.
/// Nothing, with errno set, when the folder could not be read to its end: a listing cut short must not pass
/// for an empty folder. The one listing of a folder that Qarn reached by a descriptor.
std::optional<QList<QByteArray>> namesAt(int folder);

/// The names in a folder that openNamedFolder() gave, "." and ".." left out, sorted without regard to case;
/// false, with `refusal` saying why, when it cannot be listed. What each name is, the reader judges.
bool namesInFolder(const CNamedFolder& folder, QStringList& names, QString& refusal);
