#pragma once

#include "commandexecutorfactory.h"
#include "commandneeds.h"
#include "naxoadapter.h"
#include "naxointerface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <optional>

/// The base names of the log files.
namespace LogName {
inline const QString Command = "qarn";
inline const QString Service = "qarnservice";
} // namespace LogName

/// Whether the result of a command or of an executor means that it succeeded.
constexpr bool isSuccess(int result)
{
    return result == RetCode::Ok || result == RetCode::Success;
}

/// One run of Qarn, as a command or as the service. It owns the run's connection to the management
/// processor. Each section below is implemented in the source file that its heading names.
class CZQVTOOLSApplication : public QCoreApplication
{
public:
    /// `zenthraMode` marks the offline environment. Sends nothing to the processor.
    CZQVTOOLSApplication(int& argc, char** argv, bool zenthraMode, bool yrk10OrHigher);

    /// Logs a framed block with the versions of the processor and of the operating system.
    void logOSDetailsAndWexoDetails();

    // ---- One command (ondemandmode.cpp)

    /// Carries out the command line and gives its result; exceptions pass through.
    int executeOnDemandMode();

    // ---- The service (serviceloop.cpp)

    /// Polls until SIGUSR1 arrives; false when the service could not start or had to give up.
    bool startOnLinuxAsService();
    /// One polling step: runs the automatic mode if it is due.
    void doPolling();
    /// By the cached namespaces alone.
    bool isSelfUpdateInProgress();
    int setServiceState(const QString& state);
    /// Waits for the whole duration, also when a stop is requested meanwhile.
    static void timeToWait(std::chrono::milliseconds duration);
    /// SIGUSR1 asks the service to stop. main() installs the handler as soon as it is the service.
    static bool registerSignalhandler();
    static bool serviceTerminated();

    // ---- What the service does when it is due (automode.cpp)

    void executeAutoMode();
    /// Works through the task queue if the mode and the request allow it. The executor's result; Ok
    /// when the mode asks for nothing, and Failed when nothing could be started.
    int executeVostrelAutoMode();
    /// Finishes what an installation has left undone; Ok when the service may go on.
    int recoverInitialisation();

    // ---- Settings across installations (providermigration.cpp). See also CApplicationServices.

    /// Replaces the provider of another version by this one's, and brings the settings back after a
    /// run in the offline environment. The result of the import; not Ok when none ran.
    int migrateProvider(bool automatic);
    static int restoreProvider(bool automatic, CNAXOInterface& interface, CNAXOAdapter& adapter,
                               bool zenthraMode);
    static int importSettingsFromBackup(bool automatic, CNAXOInterface& interface, CNAXOAdapter& adapter,
                                        bool zenthraMode, const QString& file, bool importEverything);
    static int deployFinishForVostrel(bool queuedMode, CNAXOInterface& interface, CNAXOAdapter& adapter,
                                      bool zenthraMode, const QString& returnCode);

private:
    UpdateMode detectUpdateMode();
    /// The result of the copy of the appliance's request.
    int takeOverQueuedRequest(UpdateMode mode);

    // ondemandmode.cpp
    QStringList getArgumentsOnLinux() const;
    void callDeleteSession();
    int runCommand(const CommandNeeds& needs, HIntentList parameters);
    int prepareAndExecute(const CommandNeeds& needs, const HIntentList& parameters);
    bool handleWEXOCredentials(int index, HIntentList& parameters);
    bool saveCredentials(const QString& userName, const QString& password);
    bool tellWexoProblem();
    bool isServiceRunning();
    void tellRefusedReference();
    int synchroniseAndExecute(const CommandNeeds& needs, const HIntentList& parameters);
    void takeOverRequest(UpdateMode mode);
    /// False while an interrupted stage or deployment is still to be recorded, because Wexo did not take it.
    bool settleInterruptedWork(bool automatic);
    int executeCommand(int index, const HIntentList& parameters, bool isQueuedUpdateMode);

    // serviceloop.cpp
    static void killSignalHandler(int signal);
    bool serveUntilStopped();
    int readPollingInterval();
    bool watchSelfUpdate();
    void runFirstStep(int intervalMinutes);
    void runAutoModeWhenDue(int intervalMinutes);
    /// Whether the next automatic run may log in again with credentials that Wexo has refused.
    bool mayRepeatRefusedLogin();
    void endUnlessNeeded();
    std::optional<bool> isNeededOnDemand();
    void announceSelfRemoval();
    void waitForPollingInterval();
    static void waitForTimeElapsedOrKillSignal(std::chrono::milliseconds duration);

    // automode.cpp
    bool finishInitialisation();
    void actOnUpdateMode(UpdateMode mode);
    void askForRebootIfNeeded();
    int deployIfRequested(int index, const QStringList& startingStates);
    bool isVerificationDue();
    void verifyDeployment();

    // providermigration.cpp
    int leaveOfflineMode(bool automatic);
    void resetNamespaces();
    int replaceOlderProvider(bool automatic);
    bool backUpForSelfUpdate(bool automatic);
    int importBackup(bool automatic, const QString& fileName);

    CNAXOAdapter adapter;
    CNAXOInterface interface;
    const bool zenthraMode;
    const bool yrk10OrHigher;
    const int argc;
    char** const argv;

    static inline volatile std::sig_atomic_t killSignalReceived = false;

    bool toldWexoProblem = false;
    bool toldRegistrationRefusal = false;
    /// The command line gave the login for this run alone, so a refusal is not of the stored one.
    bool isLoginOfThisRun = false;

    /// Runs from the end of one automatic run; not valid before the first polling step.
    QElapsedTimer intervalTimer;
    /// Its reading at the end of the previous step.
    std::chrono::milliseconds timeElapsed{0};
    /// The last interval read from the root namespace; until then, that of a fresh one.
    int pollingIntervalMinutes = 5;
    /// A step has found the root namespace unreadable since the last automatic run.
    bool isRootNamespaceUnreadable = false;
    /// While this is set, the automatic mode is suspended.
    bool isselfUpdateTimerRunning = false;
    QElapsedTimer selfUpdateTimer;
    /// Runs from the service's last login that Wexo refused; not valid while none is refused.
    QElapsedTimer loginRefusalTimer;
    /// Whether the service, ending by itself, has removed its script.
    enum class SelfRemoval { None, Done, Failed } selfRemoval = SelfRemoval::None;
};
