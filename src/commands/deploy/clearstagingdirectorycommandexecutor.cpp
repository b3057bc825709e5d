#include "clearstagingdirectorycommandexecutor.h"

#include "global.h"
#include "logger.h"
#include "naxointerface.h"
#include "requeststate.h"
#include "stagingfolder.h"
#include "textutil.h"
#include "worklock.h"

namespace {

const QStringList statesInProgress = {RequestState::Staging, RequestState::Installing,
                                      RequestState::InstalledPendingReboot};

} // namespace

CClearStagingDirectoryCommandExecutor::CClearStagingDirectoryCommandExecutor(bool isAutoMode, bool isSilent,
                                                                             CNAXOInterface& naxoInterface,
                                                                             bool allowWhenStaged,
                                                                             bool allowWhileInProgress)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_allowWhenStaged(allowWhenStaged),
      m_allowWhileInProgress(allowWhileInProgress)
{
}

bool CClearStagingDirectoryCommandExecutor::isCommandAllowed()
{
    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    const bool inUse = isOneOfIgnoreCase(state, statesInProgress)
                       || (equalsIgnoreCase(state, RequestState::Staged) && !m_allowWhenStaged);
    if (!inUse || m_allowWhileInProgress)
        return true;
    printInfo(QString("Current deploy status is %1. Staging directory cannot be cleared in this state")
                  .arg(oneLine(state)));
    return false;
}

int CClearStagingDirectoryCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return RetCode::Failed;

    // A walk in another process may be running a component from the directory.
    const CWorkLock lock;
    if (lock.isHeldElsewhere()) {
        printError(CWorkLock::refusal("Staging directory cannot be cleared now"));
        return RetCode::Failed;
    }
    if (!lock.isHeld()) {
        printError(
            QString("Unable to lock %1. Staging directory cannot be cleared now").arg(CWorkLock::path()));
        return RetCode::Failed;
    }

    QString directory;
    if (naxoInterface.hasMember(ZQVTOOLS_NS, Member::StagingDirectory))
        directory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    LOG_INFO(QString("Clearing staging directory %1").arg(oneLine(directory)));
    if (equalsIgnoreCase(directory, CGlobal::g_oldZQVQARNDir.absoluteFilePath(STAGING_DIRECTORY_NAME)))
        directory = leaveBrandedDirectory();
    return clear(directory);
}

int CClearStagingDirectoryCommandExecutor::clear(const QString& directory)
{
    CStagingFolder folder(directory, CStagingFolder::Adoption::OwnOnly);
    // An empty value names no folder.
    if (directory.isEmpty() || folder.isAbsent()) {
        printError(QString("Clear staging: Staging directory %1 does not exist").arg(oneLine(directory)));
        return RetCode::Ok;
    }
    if (!folder.isOwn()) {
        printError(QString("Staging directory %1 %2. Nothing was removed")
                       .arg(oneLine(directory), oneLine(folder.refusal())));
        return RetCode::Failed;
    }
    if (QString left; !folder.empty(left)) {
        printError(QString("Unable to remove %1").arg(oneLine(left)));
        printError("Failed to clear staging directory");
        return RetCode::Failed;
    }
    printInfo("Cleared Staging directory");
    return RetCode::Ok;
}

QString CClearStagingDirectoryCommandExecutor::leaveBrandedDirectory()
{
    LOG_INFO("Updating branded staging directory to debranded one");
    const QString directory = CGlobal::g_engineTmpDir.absoluteFilePath(STAGING_DIRECTORY_NAME);
    LOG_INFO(QString("The new staging directory is: %1").arg(oneLine(directory)));
    if (naxoInterface.setString(ZQVTOOLS_NS, Member::StagingDirectory, directory) != RetCode::Ok)
        LOG_INFO("Failed to update the new staging directory in NAXO");
    return directory;
}
