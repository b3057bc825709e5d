// Moving the staging directory. The old one is deleted afterwards, so it must be neither the new one
// under another name nor a folder above it, and the new one must be a folder that Qarn may empty.

#include "setcommandexecutor.h"

#include "global.h"
#include "logger.h"
#include "namedpath.h"
#include "stagingfolder.h"
#include "textutil.h"

namespace {

const QStringList StatesWithStagedComponents = {RequestState::Staged, RequestState::Scheduled,
                                                RequestState::InstalledPendingReboot};

/// The path without links, dots and doubled slashes, as far as it exists.
QString resolved(const QString& path)
{
    const QFileInfo entry(path);
    if (entry.exists())
        return entry.canonicalFilePath();
    if (path.endsWith('/'))
        return resolved(path.chopped(1));
    const QString parent = path.contains('/') ? path.left(path.lastIndexOf('/') + 1) : QDir::currentPath();
    return parent.isEmpty() ? path : QDir::cleanPath(resolved(parent) + '/' + entry.fileName());
}

bool liesInside(const QString& path, const QString& folder)
{
    return path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

bool isEmptyFolder(const QString& path)
{
    // Counted through the walk, so that a link of another user's leads the count nowhere; a folder that the
    // walk refuses, or that cannot be listed, is left to CStagingFolder, which says why.
    QString refusal;
    const CNamedFolder folder = openNamedFolder(path, /*createMissing=*/false, refusal);
    QStringList names;
    return !folder.isOpen() || !namesInFolder(folder, names, refusal) || names.isEmpty();
}

} // namespace

bool CSetCommandExecutor::isCurrentStagingDirectory(const QString& path)
{
    const QString current = m_root.copy.text(Member::StagingDirectory);
    return !current.isEmpty() && !path.isEmpty() && resolved(path) == resolved(current);
}

/// A namespace whose directory is empty, as a Redfish user may leave it, has nothing to move or delete;
/// the new directory mends it.
bool CSetCommandExecutor::setStagingDirectory(const QString& path)
{
    const QString previous = m_root.copy.text(Member::StagingDirectory);
    if (isCurrentStagingDirectory(path)) {
        // Naming on the host the folder that Wexo named is how the administrator makes an existing empty
        // one Qarn's own: Wexo's word alone never does.
        if (QString problem; !m_isImport
                             && !CStagingFolder::provide(previous, /*withParents=*/false,
                                                         CStagingFolder::Adoption::AdoptEmpty, problem))
            return refuseStagingDirectory(QString("%1 %2").arg(oneLine(previous), oneLine(problem)));
        m_root.claim(QString("Set StagingDirectory: %1\n").arg(oneLine(path)), Member::StagingDirectory);
        m_root.isChanged = true;
        return true;
    }
    if (path.startsWith('\\'))
        return refuseStagingDirectory("Target directory cannot be a UNC path");
    // Whoever empties the directory later has another working directory.
    if (const QString refusal = CStagingFolder::refusalOfPath(path); !refusal.isEmpty())
        return refuseStagingDirectory(QString("%1 %2").arg(oneLine(path), refusal));
    if (!previous.isEmpty() && liesInside(resolved(path), resolved(previous)))
        return refuseStagingDirectory("Target directory cannot be inside the current staging directory");
    if (!lockStagingDirectory())
        return false;

    // The old one will be gone.
    const bool standsAlone = !path.contains("..") && (previous.isEmpty() || !liesInside(path, previous));
    const QString directory = standsAlone ? path : resolved(path);
    if (!takeStagingDirectory(directory))
        return false;
    if (!previous.isEmpty() && !moveStagedComponents(previous, directory))
        return refuseStagingDirectory("Copy operation Failed");

    if (!m_root.store(Member::StagingDirectory, directory)) {
        m_root.say("Failed to set StagingDirectory\n");
        return false;
    }
    m_root.claim(QString("Set StagingDirectory: %1\n").arg(oneLine(directory)), Member::StagingDirectory);
    m_previousStagingDirectory = previous;
    return true;
}

// A walk in another process may be running a component from the old directory.
bool CSetCommandExecutor::lockStagingDirectory()
{
    const QString refusal = takeWorkLock("Staging directory cannot be changed now");
    return refusal.isEmpty() || refuseStagingDirectory(refusal);
}

/// Creates the new directory, or makes sure that Qarn may empty the one that exists.
bool CSetCommandExecutor::takeStagingDirectory(const QString& directory)
{
    // An imported file may come from anywhere, as a value from Wexo does: only the administrator's own
    // choice on the host adopts a folder that Qarn did not make.
    const CStagingFolder::Adoption adoption =
        m_isImport ? CStagingFolder::Adoption::OwnOnly : CStagingFolder::Adoption::AdoptEmpty;
    QString problem;
    const QFileInfo entry(directory);
    if (!entry.exists() && !entry.isSymLink()) {
        if (CStagingFolder::provide(directory, /*withParents=*/false, adoption, problem))
            return true;
        m_root.say(QString("Staging directory %1 %2\n").arg(oneLine(directory), oneLine(problem)));
        return refuseStagingDirectory("Target directory could not be created");
    }
    // An imported file may name a folder that Qarn has staged in, with what it staged there; and a folder
    // that Qarn marked as its own holds nothing that Qarn may not empty, so it is the way back from one
    // that is not.
    if (!m_isImport && !m_isSelfUpdate && entry.isDir() && !isEmptyFolder(directory)
        && !CStagingFolder(directory, CStagingFolder::Adoption::OwnOnly).isOwn())
        return refuseStagingDirectory("Target directory is not empty");
    if (CStagingFolder::provide(directory, /*withParents=*/false, adoption, problem))
        return true;
    return refuseStagingDirectory(QString("%1 %2").arg(oneLine(directory), oneLine(problem)));
}

/// Copies them only: the originals must stay until the processor knows the new directory.
bool CSetCommandExecutor::moveStagedComponents(const QString& from, const QString& to)
{
    if (!isOneOfIgnoreCase(requestState(), StatesWithStagedComponents))
        return true;
    // What somebody else put there would be deployed as root from the new folder.
    if (const CStagingFolder folder(from, CStagingFolder::Adoption::OwnOnly);
        !folder.isOwn() && !folder.isAbsent()) {
        m_root.say(QString("Staging directory %1 %2. Its files were not moved\n")
                       .arg(oneLine(from), oneLine(folder.refusal())));
        return true;
    }
    if (!CGlobal::copyFolder(from, to, /*nameFilters=*/{}, /*recursive=*/true, /*ownerExecutable=*/false,
                             /*moveFiles=*/false, /*exclusions=*/{}, /*timeoutMs=*/0))
        return false;
    m_root.say(QString("Staged components moved to %1\n").arg(oneLine(to)));
    return true;
}

bool CSetCommandExecutor::refuseStagingDirectory(const QString& reason)
{
    m_root.say(QString("Failed to set StagingDirectory: %1\n").arg(reason));
    return false;
}

void CSetCommandExecutor::removePreviousStagingDirectory()
{
    if (m_previousStagingDirectory.isEmpty())
        return;
    CStagingFolder folder(m_previousStagingDirectory, CStagingFolder::Adoption::OwnOnly);
    if (folder.isAbsent())
        return;
    if (!folder.isOwn()) {
        printInfo(QString("Previous staging directory %1 %2. It was left in place")
                      .arg(oneLine(m_previousStagingDirectory), oneLine(folder.refusal())));
        return;
    }
    if (QString left; folder.remove(left)) {
        printInfo(QString("Previous staging directory %1 deleted").arg(oneLine(m_previousStagingDirectory)));
    } else {
        LOG_ERROR(QString("Unable to remove %1").arg(oneLine(left)));
        printError(QString("Failed to remove previous staging directory %1")
                       .arg(oneLine(m_previousStagingDirectory)));
    }
}
