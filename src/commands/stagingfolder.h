#pragma once

#include <QByteArray>
#include <QString>

class CNamedFolder;

/// The folder that "StagingDirectory" names. The value comes from Wexo, from an imported file or from a user,
/// so it may name any folder at all: Qarn empties, moves or deletes only one that it has marked as its own.
/// It marks one that it creates, an empty one that the administrator names on the host, and the one in its
/// work tree, which earlier versions of Qarn left without a mark. A mark counts only in the folder that it
/// was written into: a copy of it, or a second name given to it, in any other folder proves nothing.
///
/// The folder is opened once, without following a link at its end, so that the folder that was checked is the
/// one that is emptied, even when somebody renames folders meanwhile.
class CStagingFolder
{
public:
    enum class Adoption { OwnOnly, AdoptEmpty };

    /// With AdoptEmpty an empty folder that root owns and alone may write is marked, and so becomes Qarn's
    /// own. Only the administrator's own choice on the host may adopt: a path from Wexo or from an imported
    /// file takes OwnOnly, or Qarn would mark, and later empty, a folder of root's that it never made.
    CStagingFolder(const QString& path, Adoption adoption);
    ~CStagingFolder();
    CStagingFolder(const CStagingFolder&) = delete;
    CStagingFolder& operator=(const CStagingFolder&) = delete;

    /// Whether there is no folder to empty: nothing by that name, or a file. A link and a path that is
    /// refused before it is looked at are not absent.
    bool isAbsent() const { return m_isAbsent; }
    /// Whether Qarn may empty and delete the folder.
    bool isOwn() const { return m_isOwn; }
    /// Why it is not Qarn's own, in words that follow its path ("holds files that Qarn did not put there").
    QString refusal() const { return m_refusal; }

    /// Removes all that the folder holds but the mark. It never follows a link and never enters another file
    /// system. False when anything stayed, with `left` naming the first entry that did and why.
    bool empty(QString& left);
    /// Empties the folder and removes it.
    bool remove(QString& left);

    /// Creates the folder, with its missing parents when asked, so that root alone may write it, and marks
    /// it; or judges one that exists as `adoption` says. False, with the reason, when it is not Qarn's own.
    static bool provide(const QString& path, bool withParents, Adoption adoption, QString& problem);

    /// Why the path alone is refused (a relative path, the root folder); empty when it is not.
    static QString refusalOfPath(const QString& path);
    /// As refusalOfPath(), and also when a folder above it that exists could be changed by another user, who
    /// could then lead what Qarn creates or writes there elsewhere.
    static QString refusalOfPlace(const QString& path);

private:
    /// Opens and judges the folder `name` in `above`, which a walk that trusts no link opened.
    CStagingFolder(const QString& path, const CNamedFolder& above, const QByteArray& name, Adoption adoption);
    void judge(Adoption adoption);
    bool hasMark() const;
    bool isDefaultFolder() const;
    bool isLeftByEarlierVersion() const;
    bool mark();

    QString m_path;
    int m_descriptor = -1;
    bool m_isAbsent = false;
    bool m_isOwn = false;
    QString m_refusal;
};
