#include "global.h"
#include "logger.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "zqvtoolsapplication.h"

#include <QFile>

namespace {

QString backupPath(const QString& fileName)
{
    return CCommandExecutorFactory::backupFilePath(fileName);
}

bool isCurrentProvider(const QString& providerType)
{
    const QString version =
        QString("%1.%2.%3").arg(QarnVersion::Major).arg(QarnVersion::Minor).arg(QarnVersion::Patch);
    return providerType.contains(version) || providerType.contains(QString(version).replace('.', '_'));
}

/// The backup itself stays for another try. But once a provider with default settings has been
/// registered, the next run takes it for outdated and deletes it.
void keepCopyOfUnrestoredBackup(const QString& path)
{
    const QString copy = path + ".failed";
    if (CGlobal::copyFile(path, copy, /*overwrite=*/true))
        LOG_WARN(QString("The settings could not be restored; their backup is kept as %1").arg(copy));
}

} // namespace

int CZQVTOOLSApplication::migrateProvider(bool automatic)
{
    const QString providerType = interface.getZQVQARNProviderType();
    if (providerType.isEmpty()) {
        if (isNewWhileWexoAway("provider type"))
            LOG_INFO("Could not read provider type from Wexo");
        return RetCode::Failed;
    }
    return isCurrentProvider(providerType) ? leaveOfflineMode(automatic) : replaceOlderProvider(automatic);
}

/// A run in the offline environment leaves its own settings behind; the host takes its own back.
int CZQVTOOLSApplication::leaveOfflineMode(bool automatic)
{
    const QString operationMode = interface.getString(ZQVTOOLS_SETTINGS_NS, Member::OperationMode);
    if (zenthraMode || !equalsIgnoreCase(operationMode, OperationMode::Offline))
        return RetCode::Failed;

    if (!QFile::exists(backupPath(BackupFile::Settings))) {
        resetNamespaces();
        return RetCode::Failed;
    }

    LOG_INFO("Importing settings from backup");
    interface.setString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus, RequestState::Idle);
    const int result = importBackup(automatic, BackupFile::Settings);
    if (result == RetCode::Ok)
        interface.setString(ZQVTOOLS_SETTINGS_NS, Member::OperationMode, OperationMode::Online);
    return result;
}

void CZQVTOOLSApplication::resetNamespaces()
{
    CZQVToolsNS root;
    CZQVToolsSettingsNS settings;
    if (adapter.initZQVToolsNS(root) != RetCode::Ok)
        LOG_INFO("Failed to initiate ZQVToolsNS");
    else if (adapter.initZQVToolsSettingsNS(settings) != RetCode::Ok)
        LOG_INFO("Failed to initiate ZQVToolsSettingsNS");

    interface.unInitialize(ZQVTOOLS_NS);
    interface.unInitialize(ZQVTOOLS_SETTINGS_NS);
}

int CZQVTOOLSApplication::replaceOlderProvider(bool automatic)
{
    const bool isSelfUpdate = interface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate);
    LOG_INFO(QString("Self Update flag on NAXO is %1").arg(isSelfUpdate));
    if (isSelfUpdate && !backUpForSelfUpdate(automatic)) {
        LOG_ERROR("Provider Migration: the settings could not be backed up, so the provider stays");
        return RetCode::Failed;
    }

    LOG_INFO("Provider Migration: Removing Qarn external provider");
    if (const int result = adapter.deregisterZQVToolsNS(); result != RetCode::Ok) {
        LOG_ERROR("Failed to remove the Qarn external Provider");
        return result;
    }
    LOG_INFO("Successfully removed Qarn external Provider");

    interface.forgetRemovedProvider();

    LOG_INFO("Importing settings from backup");
    // The backup that an earlier self-update has left knows nothing of what was set since.
    if (!isSelfUpdate)
        return importBackup(automatic, BackupFile::Settings);
    const int result = importBackup(automatic, BackupFile::SelfUpdate);
    interface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, false);
    return result;
}

bool CZQVTOOLSApplication::backUpForSelfUpdate(bool automatic)
{
    if (!QDir().mkpath(CGlobal::g_engineTmpDir.absolutePath()))
        return false;
    const CommandExecutorPtr exporter = CCommandExecutorFactory::formExportConfigCommandExecutorObject(
        automatic, /*isBackup=*/true, BackupFile::SelfUpdate, interface, /*writeSelfUpdateState=*/true);
    return isSuccess(exporter->execute());
}

int CZQVTOOLSApplication::importBackup(bool automatic, const QString& fileName)
{
    return importSettingsFromBackup(automatic, interface, adapter, zenthraMode, backupPath(fileName),
                                    /*importEverything=*/false);
}

int CZQVTOOLSApplication::restoreProvider(bool automatic, CNAXOInterface& interface, CNAXOAdapter& adapter,
                                          bool zenthraMode)
{
    const QString path = backupPath(BackupFile::Installing);
    if (!QFile::exists(path))
        return RetCode::Failed;
    if (adapter.doesZQVQARNNameSpaceExists()) {
        CGlobal::deleteFile(path);
        return RetCode::Failed;
    }

    interface.forgetRemovedProvider();
    // The request went with the provider, and the backup brings back the one that this run works on.
    interface.takeUpRequest();
    const int result =
        importSettingsFromBackup(automatic, interface, adapter, zenthraMode, path, /*importEverything=*/true);
    if (result == RetCode::Ok)
        CGlobal::deleteFile(path);
    else
        keepCopyOfUnrestoredBackup(path);
    return result;
}

int CZQVTOOLSApplication::importSettingsFromBackup(bool automatic, CNAXOInterface& interface,
                                                   CNAXOAdapter& adapter, bool zenthraMode,
                                                   const QString& file, bool importEverything)
{
    const QString path =
        equalsIgnoreCase(file, BackupFile::SelfUpdate) ? backupPath(BackupFile::SelfUpdate) : file;
    HIntentList parameters = {Parameters::entry(ParameterName::FileName, path)};
    if (importEverything)
        parameters << Parameters::entry(ParameterName::ImportEverything);

    const CCommandExecutorFactory factory(adapter, interface, automatic, zenthraMode, /*isSilent=*/true,
                                          /*isQueuedUpdateMode=*/false);
    CommandExecutorPtr importer;
    int result = RetCode::Failed;
    if (factory.create(CommandIndex::ImportConfig, parameters, importer))
        result = importer->execute();
    else
        LOG_INFO("Unable to create import command executor object");

    // The rest of the settings is back, and another try would be refused the same way.
    if (result == RetCode::Refused) {
        LOG_WARN(QString("Settings imported from %1, except those that the log names").arg(path));
        return RetCode::Ok;
    }
    if (result != RetCode::Ok)
        LOG_INFO("Unable to import settings from backup");
    return result;
}

int CZQVTOOLSApplication::deployFinishForVostrel(bool queuedMode, CNAXOInterface& interface,
                                                 CNAXOAdapter& adapter, bool zenthraMode,
                                                 const QString& returnCode)
{
    const CCommandExecutorFactory factory(adapter, interface, /*isAutoMode=*/false, zenthraMode,
                                          /*isSilent=*/false, queuedMode);
    CommandExecutorPtr executor;
    if (!factory.create(CommandIndex::WexoQueuedUpdate,
                        {Parameters::entry(ParameterName::ReturnCode, returnCode)}, executor)) {
        LOG_INFO("wexoqueuedupdate command executor object creation failed");
        return RetCode::Failed;
    }
    LOG_INFO("wexoqueuedupdate object creation successful");
    return executor->execute();
}
