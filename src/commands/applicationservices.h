#pragma once

#include "commandexecutor.h"

#include <QSharedPointer>
#include <QString>

/// The backups of the settings, which are configuration files as -exportconfig writes them.
namespace BackupFile {
/// In the work tree; written after every change of the settings.
inline const QString Settings = "backup_cfg.dat";
/// In the work tree; written before the provider of an older version is removed.
inline const QString SelfUpdate = "backup_cfg_selfupdate.dat";
/// Relative to the folder of the executable; written before the update manager runs.
inline const QString Installing = "../config/backup_cfg_installing.dat";
} // namespace BackupFile

/// An installation leaves this file behind, and deploy-finish removes it once Qarn is initialised.
inline const QString RECOVERY_FILE = "/usr/local/qarn/qarn_recovery.dat";

/// All that executors ask of the application above them: operations that have the factory build
/// another executor. The factory hands this to the executors that need it, bound to the run's adapter
/// and interface.
class CApplicationServices
{
public:
    virtual ~CApplicationServices() = default;

    /// A silent export of the settings into a BackupFile.
    virtual CommandExecutorPtr formExportConfigCommandExecutorObject(bool isAutoMode, bool isBackup,
                                                                     const QString& fileName,
                                                                     bool writeSelfUpdateState) = 0;

    /// Imports BackupFile::Installing when the provider is gone, and then deletes it, unless that
    /// import failed. The import's result; Failed when none ran.
    virtual int restoreProvider(bool automatic, bool zenthraMode) = 0;

    /// Imports a configuration file silently; `importEverything` adds the system inventory.
    virtual int importSettingsFromBackup(bool automatic, bool zenthraMode, const QString& file,
                                         bool importEverything) = 0;

    /// Lets the queued-update executor finish the item that a self-update left in progress. Its
    /// result; Failed without `queuedMode`.
    virtual int deployFinishForVostrel(bool queuedMode, bool zenthraMode, const QString& returnCode) = 0;
};

using ApplicationServicesPtr = QSharedPointer<CApplicationServices>;
