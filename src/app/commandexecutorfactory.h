#pragma once

#include "applicationservices.h"
#include "commandexecutor.h"
#include "commandindex.h"
#include "deployhelpers.h"
#include "zqvtoolsservicemanager.h"

#include <utility>

class CSecurityUtilityLinux;
class CSetCommandExecutor;

/// The one place where executors are constructed: it decides for every command which executor runs
/// it, which others that one holds, and with which flags. Every call builds a fresh graph, which lives
/// as long as the pointer to its top.
class CCommandExecutorFactory
{
public:
    /// `isAutoMode` and `isSilent` go to every executor. `zenthraMode` marks the offline environment,
    /// and `isQueuedUpdateMode` that the processor's task queue drives deployments.
    CCommandExecutorFactory(CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface, bool isAutoMode,
                            bool zenthraMode, bool isSilent, bool isQueuedUpdateMode);

    /// False, with `executor` untouched, for the queued update outside the queued-update mode. An index
    /// without an executor is a std::runtime_error. Building a deployment also records in the root
    /// namespace whether it is to be verified automatically.
    bool create(int index, const HIntentList& parameters, CommandExecutorPtr& executor) const;

    /// Sets each flag whose parameter is among the entries, and clears none.
    static void getOptions(const HIntentList& parameters, bool& noAutoVerify, bool& offlineHighSecurity);

    /// A silent export of the settings into a BackupFile.
    static CommandExecutorPtr formExportConfigCommandExecutorObject(bool isAutoMode, bool isBackup,
                                                                    const QString& fileName,
                                                                    CNAXOInterface& naxoInterface,
                                                                    bool writeSelfUpdateState);

    /// Where a BackupFile is written and read.
    static QString backupFilePath(const QString& fileName);

private:
    CommandExecutorPtr build(int index, const HIntentList& parameters) const;
    CommandExecutorPtr statusCommand(const HIntentList& parameters) const;

    /// An executor with the two console flags in front of the given arguments.
    template <typename Executor, typename... Arguments>
    CommandExecutorPtr make(Arguments&&... arguments) const
    {
        return QSharedPointer<Executor>::create(isAutoMode, isSilent, std::forward<Arguments>(arguments)...);
    }

    // ---- Services. The executors of one graph share one of each.

    CZQVToolsServiceManagerSharedPtr serviceManager() const;
    static QSharedPointer<CSecurityUtilityLinux> verifier();
    ApplicationServicesPtr applicationServices() const;

    // ---- The host service and the settings

    CommandExecutorPtr start(const CZQVToolsServiceManagerSharedPtr& manager) const;
    CommandExecutorPtr stop(const CZQVToolsServiceManagerSharedPtr& manager) const;
    CommandExecutorPtr registerService(const CZQVToolsServiceManagerSharedPtr& manager, bool inAnyMode,
                                       bool withoutStart) const;
    CommandExecutorPtr deregisterService(const CZQVToolsServiceManagerSharedPtr& manager,
                                         bool removesProvider) const;
    CommandExecutorPtr registerProvider() const;
    /// The set executor with all that it holds.
    QSharedPointer<CSetCommandExecutor> setChain(const HIntentList& parameters, bool isImport) const;

    /// A factory like this one whose executors print nothing.
    CCommandExecutorFactory silenced() const;

    // ---- Deployments

    CommandExecutorPtr deployCommand(const HIntentList& parameters) const;
    CommandExecutorPtr deployRebootCommand(const HIntentList& parameters) const;
    CommandExecutorPtr deployFinishCommand(const QString& returnCode) const;
    CommandExecutorPtr recoverCommand() const;
    CommandExecutorPtr scheduleCommand(const HIntentList& parameters) const;
    CommandExecutorPtr createDeployCommandExecutorLegacy() const;
    CommandExecutorPtr createDeployCommandExecutorVostrel() const;
    CommandExecutorPtr queuedUpdate(bool rebootAllowed, bool offlineEnvironment,
                                    const QString& returnCode = {}) const;
    CommandExecutorPtr stage(const QSharedPointer<CSecurityUtilityLinux>& securityUtility,
                             bool offlineEnvironment, bool queuedUpdateMode) const;
    /// A deployment with a stage executor of its own.
    CommandExecutorPtr stageAndDeploy(const DeployHelpers& helpers, bool rebootAllowed,
                                      bool offlineEnvironment) const;
    CommandExecutorPtr deploy(const CommandExecutorPtr& stageExecutor, const DeployHelpers& helpers,
                              const QSharedPointer<CSecurityUtilityLinux>& securityUtility,
                              bool rebootAllowed, bool offlineEnvironment) const;
    CommandExecutorPtr deployFinish(const DeployHelpers& helpers, const QString& returnCode,
                                    bool initialise) const;
    DeployHelpers deployHelpers(bool askBeforeReboot) const;
    CommandExecutorPtr verify(const CZQVToolsServiceManagerSharedPtr& manager, bool afterDeploy) const;
    /// For an executor that empties the staging directory before it fills it.
    CommandExecutorPtr clearStaging() const;
    CommandExecutorPtr reboot(bool askConfirmation, bool taskQueueMode) const;

    void recordVerifyChoiceOfDeploy(bool noAutoVerify) const;
    void recordVerifyChoiceOfDeployReboot(const HIntentList& parameters) const;
    void recordVerifyChoice(const QString& choice, const QString& logText) const;
    /// The value of a leading "qarnreturncode" entry.
    static QString returnCodeOf(const HIntentList& parameters, const QString& fallback);

    CNAXOAdapter& naxoAdapter;
    CNAXOInterface& naxoInterface;
    const bool isAutoMode;
    const bool zenthraMode;
    const bool isSilent;
    const bool isQueuedUpdateMode;
};
