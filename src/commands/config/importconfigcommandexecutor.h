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

    /// Failed after a refusal, else as importFile(). The inventory never changes the result.
    int execute() override;

    /// False while a request is between staging and its outcome, unless it is a self-update or was left
    /// behind by the offline environment.
    bool isCommandAllowed() override;

private:
    void restoreSystemInventory();
    int importSystemInventoryNS(CHIntent& inventory);

    const HIntentList m_parameters;
    const bool m_importEverything;
    const bool m_zenthraMode;
};
