#pragma once

#include "configfileimporter.h"

/// IMPORTCONFIG, and the restoring of backups: applies a configuration file. During a self-update, or
/// with `importEverything`, it also puts back the system inventory that the export left in the staging
/// directory.
class CImportConfigCommandExecutor : public CConfigFileImporter
{
public:
    CImportConfigCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                 HIntentList parameters, QSharedPointer<CSetCommandExecutor> set,
                                 bool importEverything, bool zenthraMode);

    /// Failed after a refusal, else as importFile(), where the inventory is what is also imported: an
    /// inventory that is there but cannot be read or put back fails the import; a missing one does not.
    int execute() override;

    /// False while a request is between staging and its outcome, unless it is a self-update or was left
    /// behind by the offline environment.
    bool isCommandAllowed() override;

private:
    /// False, having told the user why, when an inventory was there and was not put back.
    bool restoreSystemInventory();
    /// Failed with an empty `refusal` when there is no inventory to read.
    int importSystemInventoryNS(CHIntent& inventory, QString& refusal);

    const HIntentList m_parameters;
    const bool m_importEverything;
    const bool m_zenthraMode;
};
