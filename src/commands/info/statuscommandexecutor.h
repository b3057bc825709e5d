#pragma once

#include "commandexecutor.h"

/// The status command while no queued updates drive the host. It prints the report or, with
/// `serverSettings`, a few lines on the appliance's request that need none of Qarn's namespaces.
class CStatusCommandExecutor : public CCommandExecutor
{
public:
    CStatusCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                           CNAXOAdapter& naxoAdapter, bool zenthraMode, bool serverSettings);

    /// Fails only when something that is to be shown exists but cannot be read.
    int execute() override;
    bool isCommandAllowed() override { return true; }

private:
    int displayReport();
    bool mayHideQueuedUpdates();
    bool isInProductionState();
    static void displayHighSecurityOfflineStatus();
    int displayServerSettingsOnlyStatus();
    int failForLackOf(const QString& source);
    QString shownDeployState(const QString& state) const;

    CNAXOAdapter& naxoAdapter;
    const bool zenthraMode;
    const bool serverSettings;
};
