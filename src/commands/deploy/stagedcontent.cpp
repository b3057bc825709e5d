#include "stagedcontent.h"

#include "commandexecutor.h"
#include "logger.h"
#include "naxointerface.h"
#include "retrypolicy.h"
#include "stagingfolder.h"
#include "textutil.h"
#include "zqvbreloadapter.h"

#include <QDir>

bool StagedContent::directoryExists(const QString& stagingDirectory)
{
    return !stagingDirectory.isEmpty() && QDir(stagingDirectory).exists();
}

bool StagedContent::isOwnFolder(const QString& stagingDirectory, QString& refusal)
{
    const CStagingFolder folder(stagingDirectory, CStagingFolder::Adoption::OwnOnly);
    refusal = folder.isOwn() ? QString() : folder.isAbsent() ? "does not exist" : folder.refusal();
    return folder.isOwn();
}

int StagedContent::readInventory(CNAXOInterface& naxoInterface, CZQVToolsSystemInventoryNS& inventory)
{
    return retryRequest(Retry::Write, [&] { return naxoInterface.getZQVToolsSystemInventoryNS(inventory); });
}

QString StagedContent::inventoryUnreadable(const QString& command)
{
    return QString(
               "Unable to read the system inventory from Wexo, so the staged components cannot be checked. "
               "Run qarn %1 again once Wexo answers")
        .arg(command);
}

bool StagedContent::hasAllComponents(CNAXOInterface& naxoInterface,
                                     const CZQVToolsSystemInventoryNS& inventory,
                                     const CZQVBRELOAdapter& brelo)
{
    QStringList exclusions;
    if (isSelfUpdateCompleted(naxoInterface))
        exclusions << naxoInterface.getString(ZQVTOOLS_NS, Member::QARNCompName);
    return brelo.compareComponents(inventory, exclusions) == RetCode::Ok;
}

bool StagedContent::isSelfUpdateCompleted(CNAXOInterface& naxoInterface)
{
    return equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::SelfUpdateStatus),
                            SelfUpdateStatus::Completed);
}

QString StagedContent::ownPackagePath(CNAXOInterface& naxoInterface, const QString& stagingDirectory)
{
    const QString name = naxoInterface.getString(ZQVTOOLS_NS, Member::QARNCompName);
    if (stagingDirectory.isEmpty() || !isPlainFileName(name)) {
        LOG_WARN(QString("QARNCompName \"%1\" names no file of the staging directory").arg(oneLine(name)));
        return {};
    }
    return QDir(stagingDirectory).absoluteFilePath(name);
}

int StagedContent::recordActivation(CCommandExecutor& executor, CNAXOInterface& naxoInterface,
                                    const CZQVBRELOAdapter& brelo, bool activateAll)
{
    CZQVToolsSystemInventoryNS inventory;
    if (const int rc = readInventory(naxoInterface, inventory); rc != RetCode::Ok) {
        executor.printInfo("Failed to update activation results");
        LOG_ERROR("Failed to read the System Inventory name space\n");
        return rc;
    }
    if (const int rc = brelo.updateActivationResults(inventory, activateAll); rc != RetCode::Ok)
        return rc;

    const int written =
        retryRequest(Retry::Write, [&] { return naxoInterface.setZQVToolsSystemInventoryNS(inventory); });
    if (written != RetCode::Ok)
        LOG_ERROR("Failed to update the System Inventory name space after activation\n");
    return written;
}

void StagedContent::saveLogsIfAsked(CNAXOInterface& naxoInterface, const QString& operation,
                                    bool withDebugLogDir, bool useStagedScript)
{
    if (!naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::SaveLogs))
        return;
    const QString stagingDirectory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    // The script runs as root, and the folder's name comes from Wexo.
    if (QString refusal; useStagedScript && !isOwnFolder(stagingDirectory, refusal)) {
        LOG_WARN(QString("Staging directory %1 %2; Qarn's own script gathers the logs")
                     .arg(stagingDirectory, refusal));
        useStagedScript = false;
    }
    QString archivePath;
    CZQVBRELOAdapter::gatherLogs(operation, useStagedScript, /*moveToLogFolder=*/true, stagingDirectory,
                                 archivePath, /*withOwnLogs=*/false, withDebugLogDir);
}
