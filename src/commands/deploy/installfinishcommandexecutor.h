#pragma once

#include "commandexecutor.h"
#include "deployhelpers.h"

#include <QString>

#include <chrono>

/// Finishes what an earlier process began and could not end: the initialisation after Qarn was installed,
/// a self-update, or a deployment whose update manager outlived the Qarn that started it.
class CInstallFinishCommandExecutor : public CCommandExecutor
{
public:
    /// `returnCode` tells how the installation of Qarn's own package went; "1" is success. With `initialise`
    /// nothing is finished unless there is a recovery file and the initialisation completes.
    CInstallFinishCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                  CNAXOAdapter& naxoAdapter, DeployHelpers helpers,
                                  CommandExecutorPtr registerProvider, CommandExecutorPtr deploy,
                                  QString returnCode, bool initialise, bool rebootAllowed, bool specialMode);

    /// Ok when no deployment was left to finish, and otherwise that deployment's result. A request that is
    /// still staged gives Failed, however its self-update ends.
    int execute() override;
    bool isCommandAllowed() override;

private:
    bool initialiseOrGoOn();
    bool performInstallInitialization();
    /// True also when there is no such file. One whose import fails stays for the next attempt.
    bool importAndDelete(const QString& path, const QString& importMessage, const QString& deletedMessage);
    void readAllNamespaces();

    int waitForBRELOAndFinalize();
    int finishDeployment(int pid, bool debranded);
    /// False when the time ran out.
    bool waitForProcess(int pid, const QString& stagingDirectory, std::chrono::milliseconds limit);
    static void removeStagingDirectoryLock();

    void continueAfterSelfUpdate();
    void finalizeSelfUpdate();
    void recordSelfUpdateResult();
    void updateQARNStatus(CZQVToolsSystemInventoryNS& inventory, bool success);

    CNAXOAdapter& m_naxoAdapter;
    const DeployHelpers m_helpers;
    const CommandExecutorPtr m_registerProvider;
    const CommandExecutorPtr m_deploy;
    const QString m_returnCode;
    const bool m_initialise;
    const bool m_rebootAllowed;
    const bool m_specialMode;
};
