#pragma once

#include "commandexecutor.h"

/// EXPORTCONFIG, and the backups: writes the settings to a configuration file (configfile.h).
///
/// During a self-update the file begins with the state of that update, and the system inventory is
/// saved in the staging directory, so that the new version can go on from there.
class CExportConfigCommandExecutor : public CCommandExecutor
{
public:
    /// `skipSelfUpdate` leaves that state out even during a self-update, and `forceInternal`, which
    /// prevails, writes it at any time. Without a FILENAME entry the file goes beside the executable.
    CExportConfigCommandExecutor(bool isAutoMode, bool isSilent, bool skipSelfUpdate,
                                 CNAXOInterface& naxoInterface, HIntentList parameters, bool forceInternal);

    /// Ok, or Failed, and then an earlier file of that name is as it was. The inventory never changes
    /// the result.
    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    QString chooseFileName() const;
    static QString formConfigFileName();
    int exportSettings(const QString& fileName, bool withInternalState);
    void saveSystemInventory();
    int exportSystemInventoryNS();

    const bool m_skipSelfUpdate;
    const bool m_forceInternal;
    const HIntentList m_parameters;
};
