// Moving the staging directory. The old one is deleted afterwards, so it must be neither the new one
// under another name nor a folder above it.

#include "setcommandexecutor.h"

#include "global.h"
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
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

bool CSetCommandExecutor::setStagingDirectory(const QString& path)
{
    const QString previous = m_root.copy.text(Member::StagingDirectory);
    if (previous.isEmpty())
        return false;
    if (resolved(path) == resolved(previous)) {
        printInfo(QString("Set StagingDirectory: %1\n").arg(path));
        m_root.isChanged = true;
        return true;
    }
    if (path.startsWith('\\'))
        return refuseStagingDirectory("Target directory cannot be a UNC path");
    if (liesInside(resolved(path), resolved(previous)))
        return refuseStagingDirectory("Target directory cannot be inside the current staging directory");

    // Whoever empties the directory later has another working directory, and the old one will be gone.
    const bool standsAlone =
        QDir::isAbsolutePath(path) && !path.contains("..") && !liesInside(path, previous);
    const QString directory = standsAlone ? path : resolved(path);
    if (!QFileInfo(directory).isDir() && !QDir().mkdir(directory))
        return refuseStagingDirectory("Target directory could not be created");
    if (!m_isImport && !m_isSelfUpdate && !isEmptyFolder(directory))
        return refuseStagingDirectory("Target directory is not empty");
    if (!moveStagedComponents(previous, directory))
        return refuseStagingDirectory("Copy operation Failed");

    if (!m_root.store(Member::StagingDirectory, directory)) {
        m_root.say("Failed to set StagingDirectory\n");
        return false;
    }
    m_root.say(QString("Set StagingDirectory: %1\n").arg(directory));
    m_previousStagingDirectory = previous;
    return true;
}

/// Copies them only: the originals must stay until the processor knows the new directory.
bool CSetCommandExecutor::moveStagedComponents(const QString& from, const QString& to)
{
    if (!isOneOfIgnoreCase(requestState(), StatesWithStagedComponents))
        return true;
    if (!CGlobal::copyFolder(from, to, /*nameFilters=*/{}, /*recursive=*/true, /*ownerExecutable=*/false,
                             /*moveFiles=*/false, /*exclusions=*/{}, /*timeoutMs=*/0))
        return false;
    m_root.say(QString("Staged components moved to %1\n").arg(to));
    return true;
}

bool CSetCommandExecutor::refuseStagingDirectory(const QString& reason)
{
    m_root.say(QString("Failed to set StagingDirectory: %1\n").arg(reason));
    return false;
}

void CSetCommandExecutor::removePreviousStagingDirectory()
{
    if (!QFileInfo(m_previousStagingDirectory).isDir())
        return;
    if (CGlobal::removeFolder(m_previousStagingDirectory))
        printInfo(QString("Previous staging directory %1 deleted").arg(m_previousStagingDirectory));
    else
        printError(QString("Failed to remove previous staging directory %1").arg(m_previousStagingDirectory));
}
