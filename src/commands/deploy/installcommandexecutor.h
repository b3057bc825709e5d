#pragma once

#include "commandexecutor.h"
#include "deployhelpers.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <optional>

class CSecurityUtility;
class CZQVBRELOAdapter;

/// Deploys a baseline with the update manager, and stages it first where that is still to be done. A
/// baseline that carries a newer Qarn is not deployed: it is left to that version's deploy-finish.
class CInstallCommandExecutor : public CCommandExecutor
{
public:
    /// With `rebootAllowed` a deployment that needs a reboot ends in one. `specialMode` marks the offline
    /// environment.
    CInstallCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                            CNAXOAdapter& naxoAdapter, CommandExecutorPtr stage, DeployHelpers helpers,
                            QSharedPointer<CSecurityUtility> securityUtility, bool rebootAllowed,
                            bool specialMode);

    /// RetCode::Success; Ok after the hand-over to a self-update, and offline when no reboot is needed.
    /// Refused or BreloRunningInstanceFound when nothing was tried. Anything else is a failure.
    int execute() override;
    bool isCommandAllowed() override;

    // ---- The ending of a deployment, which deploy-finish shares (installresults.cpp) ----

    /// A run of the update manager that is over, and whoever publishes its outcome.
    struct FinishedRun
    {
        CCommandExecutor& executor;
        CNAXOInterface& naxoInterface;
        CNAXOAdapter& naxoAdapter;
        const DeployHelpers& helpers;
        bool specialMode;
        bool isAutoMode;
        bool rebootAllowed;
    };

    /// Moves the request on by what the update manager's report says, and gives the command's result.
    static int postBRELOExecute(const FinishedRun& run);
    /// Fails the request whose update manager has not ended in time, and gives the command's result.
    static int updateBRELOTimeOut(CCommandExecutor& executor, bool debranded);

private:
    // ---- Up to the run (installcommandexecutor.cpp) ----

    int stageAndDeploy(bool& stagingSucceeded, bool& debranded);
    int doStagingIfNeeded(const QString& state, const QStringList& additionalMessageIds,
                          bool& stagingSucceeded);
    int deploy(const QString& stagingDirectory, bool& debranded);
    int prepareRun(const QString& stagingDirectory, CZQVBRELOAdapter& brelo, bool debranded,
                   const CZQVToolsSystemInventoryNS& inventory);
    /// `inventory` is not read for a direct deploy.
    bool checkBRELOAndComponentsIntegrity(const CZQVBRELOAdapter& brelo,
                                          const CZQVToolsSystemInventoryNS& inventory);
    int handleBRELOCheckErrors(int versionResult);
    static void deleteBRELOPDB(const QString& stagingDirectory, bool debranded);
    void backUpSettings();
    int runBRELOForDeployment(CZQVBRELOAdapter& brelo, bool debranded);
    /// After an update manager that failed to run and reported nothing.
    int returnToStaged(const CZQVBRELOAdapter& brelo);
    int triggerSelfUpdate(const QString& stagingDirectory);
    int runSelfUpdate(const QString& stagingDirectory);
    void collectLogsAndWriteToBlobIfNeeded(bool debranded, bool stagingSucceeded);

    // ---- After the run (installresults.cpp) ----

    static int endWithRebootRequired(const FinishedRun& run, const QString& stagingDirectory);
    static int endWithVerification(const FinishedRun& run);
    static bool isStillActivating(const FinishedRun& run);
    /// Puts back the state that a deployment without verification has, and says so.
    static int awaitVerification(const FinishedRun& run, bool managerFailed = false);
    static int activateOffline(const FinishedRun& run, const QString& stagingDirectory);
    /// The update manager's result, as its report gives it.
    static int updateDeployResults(const FinishedRun& run, const QString& stagingDirectory);
    static int updateActivationResults(const FinishedRun& run, const QString& stagingDirectory);
    static void printStatusToFile(const FinishedRun& run);
    static void setLastRebootTime(const FinishedRun& run);
    static void registerServiceForVerification(const FinishedRun& run);
    static void waitForOffline(CNAXOInterface& naxoInterface);
    static int setDeployFailed(CCommandExecutor& executor, bool debranded);
    static bool hasReport(const QString& stagingDirectory);
    static int failWithoutReport(CCommandExecutor& executor, bool debranded);
    /// Publishes "InstallFailed" and tells the user why. Gives `code`, or why that could not be published.
    static int failDeployment(CCommandExecutor& executor, int code, const QString& message);

    CNAXOAdapter& m_naxoAdapter;
    const CommandExecutorPtr m_stage;
    const DeployHelpers m_helpers;
    const QSharedPointer<CSecurityUtility> m_securityUtility;
    const bool m_rebootAllowed;
    const bool m_specialMode;
    std::optional<CWorkLock> m_lock;
    /// "Staged" or "Scheduled": the state before "Installing".
    QString m_stagedState;
};
