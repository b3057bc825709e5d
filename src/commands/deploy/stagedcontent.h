#pragma once

#include <QString>

class CCommandExecutor;
class CNAXOInterface;
class CZQVBRELOAdapter;
class CZQVToolsSystemInventoryNS;

/// What deploy, deploy-finish and verify all do with a staged baseline.
namespace StagedContent {

/// False also for an empty path, which QDir would take for the working directory.
bool directoryExists(const QString& stagingDirectory);

/// Whether the folder is Qarn's own (CStagingFolder), so that the update manager and the scripts staged in
/// it may run as root. Otherwise `refusal` says why, in words that follow its path.
bool isOwnFolder(const QString& stagingDirectory, QString& refusal);

/// Reads the system inventory, asking again a few times while Wexo refuses. Ok, or the last read's code.
int readInventory(CNAXOInterface& naxoInterface, CZQVToolsSystemInventoryNS& inventory);

/// The console line for a deployment or verification that did not start because the inventory could not be
/// read; `command` is the one to run again.
QString inventoryUnreadable(const QString& command);

/// Whether the file of every component in the system inventory is still there. Qarn's own package is not
/// missed after a completed self-update, which removes it.
bool hasAllComponents(CNAXOInterface& naxoInterface, const CZQVToolsSystemInventoryNS& inventory,
                      const CZQVBRELOAdapter& brelo);

bool isSelfUpdateCompleted(CNAXOInterface& naxoInterface);

/// The path of Qarn's own package; empty when the settings give no plain file name for it.
QString ownPackagePath(CNAXOInterface& naxoInterface, const QString& stagingDirectory);

/// Turns the inventory's results that waited for a reboot into plain successes, as
/// CZQVBRELOAdapter::updateActivationResults() describes. Ok, or the code of the first step that failed.
int recordActivation(CCommandExecutor& executor, CNAXOInterface& naxoInterface, const CZQVBRELOAdapter& brelo,
                     bool activateAll);

/// Packs the update manager's logs of a BreloOperation, if the settings ask for that. The flags are those of
/// CZQVBRELOAdapter::gatherLogs(); the debranded edition is the one with a debug-log directory. The staged
/// script is taken only from a folder that is Qarn's own, Qarn's own script otherwise.
void saveLogsIfAsked(CNAXOInterface& naxoInterface, const QString& operation, bool withDebugLogDir,
                     bool useStagedScript = true);

} // namespace StagedContent
