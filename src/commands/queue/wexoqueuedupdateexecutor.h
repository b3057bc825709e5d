#pragma once

#include "commandexecutor.h"
#include "install.h"
#include "itemoutcome.h"
#include "queueprogress.h"
#include "retcode.h"
#include "wexoupdatetask.h"
#include "worklock.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <optional>

class CNAXOAdapter;
class CSecurityUtility;

/// Works through the management processor's update task queue in order: carries out the items that a host
/// agent may, waits for those of other parties, and has the host rebooted when that is due and allowed.
///
/// All progress is kept in the queue and in the namespaces, so a walk can take up where a reboot or a kill
/// ended the one before. An executor serves one walk.
class CWEXOQueuedUpdateExecutor : public CCommandExecutor
{
public:
    enum class command { ApplyUpdate, ResetServer, ResetBmc, HardPowerCycle, Wait, Unknown };

    /// `returnCodeText` is what the installer of a self-update reports; empty when this walk is not its call.
    CWEXOQueuedUpdateExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                              CNAXOAdapter& naxoAdapter, CommandExecutorPtr clearStaging,
                              CommandExecutorPtr reboot, QSharedPointer<CSecurityUtility> securityUtility,
                              bool rebootAllowed, bool offlineEnvironment, QString returnCodeText);

    /// Not 0 when the walk was refused, or when something that it did failed, whatever came after that.
    int execute() override;
    bool isCommandAllowed() override;

    static command getCommandEnumFromString(const QString& text);

    /// Whether `available` is newer in its first three parts, or the same and a later build by the
    /// component's file name.
    static bool checkForUpgrade(const QString& available, const QString& installed,
                                const QString& componentPath);

    /// The end of a log, as much as an item's "ResultLog" takes, in Latin-1.
    static QString getCompLogFor2048Bits(const QString& log);

    /// Leaves "/tpmbypass" among the parameters exactly when a TPM is enabled and the device class needs it.
    void addRemoveTpmBypassFlagIfNeeded(const QString& deviceClass, QStringList& parameters);

private:
    enum class Walk { GoOn, Stop };
    /// A member of an item's PATCH body; without a value the body keeps what it has.
    using Field = std::optional<QString>;

    /// The "ResultLog" of an item that Qarn has changed, and by which it knows one that it left unfinished.
    static inline const QString& ownMarker = ResetMark::OwnMarker;

    /// Why a walk stopped at an item, for the line that ends it.
    struct StopReason
    {
        static inline const QString Failed = "it is %1, and blocks the queue until it is removed from it";
        static inline const QString NotDue = "it is not due before %1";
        static inline const QString UnreadableTime =
            "its %1 \"%2\" is no time; it waits until that is mended";
        static inline const QString NoClock =
            "the time of Wexo cannot be read, so its schedule cannot be checked";
        static inline const QString Unreadable = "it could not be read from Wexo; the next run tries again";
        static inline const QString Unwritable =
            "its state could not be written to Wexo; the next run tries again";
        static inline const QString OutcomeKept =
            "its outcome could not be written to Wexo; Qarn keeps it, and the next run writes it";
        static inline const QString OutcomeNotCleared = "the outcome of an earlier item could not be removed "
                                                        "from the work tree; the next run tries again";
        static inline const QString OutcomeNotKept =
            "its outcome could not be kept in the work tree; the next run tries again";
        static inline const QString UnreadComponent =
            "its component %1 could not be read from Wexo; the next run tries again";
        static inline const QString OthersReset =
            "another party resets the server; the items behind it wait for that reboot";
        static inline const QString Uefi = "UEFI updates it after a reboot";
        static inline const QString AwayDuringDownload =
            "its component could not be downloaded while Wexo is away; it stays Pending, and the next run "
            "tries again";
        static inline const QString NotDelivered =
            "its component could not be downloaded from Wexo, even after its channel was reset; it stays "
            "Pending, and the next run tries again";
        static inline const QString OthersStopped =
            "Qarn was asked to stop while its party was at work on it; the next run waits again";
        static inline const QString OthersTimeout =
            "its party has not finished it within an hour; the next run waits again";
        static inline const QString OthersRemoved =
            "it was removed from the queue before its party finished it; the next run goes on without it";
        static inline const QString RebootComing =
            "the system is going to be rebooted; the items behind it wait until after the reboot";
        static inline const QString WaitsForReboot =
            "the system is going to be rebooted; it waits until after the reboot";
        static inline const QString NoBootTime =
            "the boot time could not be recorded in Wexo; the next run tries again";
    };

    // The walk (wexoqueuedupdateexecutor.cpp)
    int walkQueue();
    int prepareStagingDirectory();
    Walk visit(const QString& uri);
    Walk stopAt(const HSharedPtr& item);
    /// Stops the walk, and keeps the first reason for the line that ends it.
    Walk stopBecause(const HSharedPtr& item, const QString& reason, bool isFailure);
    Walk stopAtFailedItem(const HSharedPtr& item, const QString& state, const QString& messageId);
    void reportStop();
    void markInterruptedItems(const HIntentList& unvisited);
    /// The item's file name or, for an item without one, its command.
    static QString nameOf(const HSharedPtr& item);
    int finishWalk();
    QString outcomeOfWalk(bool rebootOwed);
    void refreshRequest();
    int setQueuedUpdateStatus(int status);
    void setCurrentItem(const QString& state, const Field& resultLog, const Field& messageId = {});
    void setCurrentItem(eTaskState state, const Field& resultLog, const Field& messageId = {});
    bool patchItem(const QString& uri);
    /// Keeps the code as the walk's result if it is the first failure, and returns it.
    int noteFailure(int code);
    /// The same for the failure of an item, which also rules out a reboot.
    int failItem(int code);

    // Pending items, and those of other parties (wexoqueuedupdatepending.cpp)
    Walk handleOwnPendingItem(const QString& uri, const HSharedPtr& item);
    Walk handleOthersPendingItem(const QString& uri, const HSharedPtr& item);
    Walk carryOut(const QString& uri, const HSharedPtr& item);
    Walk recordOutcome(const QString& uri, const HSharedPtr& item);
    /// Keeps the current item's end, if it has one, for the next walk; false when it could not be kept.
    bool keepOutcome(const QString& uri);
    Walk stopAtUnreadComponent(const QString& uri, const HSharedPtr& item);
    void announceStart();
    void runCommand(const HSharedPtr& item);
    void carryOutWait(const HSharedPtr& item);
    Walk expire(const QString& uri, const HSharedPtr& item);
    Walk awaitOthersItem(const QString& uri, const HSharedPtr& item);
    /// Waits for another party to end the item that the walk found unfinished as `visited`.
    /// ServiceStopPending when the process was asked to end meanwhile.
    int waitForTaskQueueCompletion(const QString& uri, const HSharedPtr& visited);
    int withinSchedule(const HSharedPtr& item);
    static command commandOf(const HSharedPtr& item);
    static bool updatableByAgent(const HSharedPtr& item);
    static bool updatableByUefiOnly(const HSharedPtr& item);

    // Installing a component (wexoqueuedupdateapply.cpp)
    /// Downloads the component of an update item before the item is marked as started, so that an item
    /// whose download Wexo did not deliver stays Pending. The reason to stop the walk then; empty otherwise.
    QString fetchBeforeStart(const HSharedPtr& item);
    int applyUpdateQueueItem(const HSharedPtr& item, bool& selfUpdate);
    int rejectItem(const QString& messageId);
    /// Ok, Failed, or WexoQueuedUpdatePending when the file may come at the next try.
    int download(const QString& fileName, std::optional<qint64> expectedSize);
    bool detectSelfUpdate(const HSharedPtr& component);
    int install(const HSharedPtr& component, const QStringList& parameters, bool selfUpdate);
    static bool isOwnComponent(const HSharedPtr& component);
    static bool isRunningVersion(const HSharedPtr& component);
    static void applyConfiguration(const QString& encoded);
    static bool generateComponentConfigFile(const HSharedPtr& configuration);

    // What earlier walks left behind (wexoqueuedupdateresults.cpp)
    Walk resumeOwnItem(const QString& uri, const HSharedPtr& item);
    Walk writeKeptOutcome(const QString& uri, const HSharedPtr& item, const ItemOutcome::Outcome& kept);
    Walk writeResumedOutcome(const QString& uri, const HSharedPtr& item);
    void resumeReset(const HSharedPtr& item);
    bool needsUnreadRecord(const HSharedPtr& item);
    int resumeInstallation(const HSharedPtr& item);
    bool isSelfUpdateSet(const HSharedPtr& item);
    int recoverComponentState(const HSharedPtr& item);
    void reportInterruption(const HSharedPtr& item);
    int selfUpdateResult(const HSharedPtr& item);
    int completeSelfUpdate(const HSharedPtr& item);
    /// With hasRebootCome the host is known to have rebooted since the item was carried out.
    void accountForResult(const HSharedPtr& item, bool rebootMayHaveCome, bool hasRebootCome = false);
    void noteOwedReboot(const HSharedPtr& item, bool rebootMayHaveCome, bool hasRebootCome);
    bool requiredRebootDetected();
    static void convertRetCodeState(int code, QString& state);
    static bool isSuccessId(const QString& messageId);
    static bool isComponentUpdateFailed(const HSharedPtr& item);
    static bool isComponentUpdateRequiresReboot(const HSharedPtr& item);

    // Resetting the server (wexoqueuedupdatereset.cpp)
    enum class ResetCause { ResetItem, OwedReboot };
    void resetServer(ResetCause cause);
    void tellRebootNotMade(ResetCause cause);
    bool applianceAllowsReboot(const QString& requestor);
    void reboot();
    int recordBootTime(const QDateTime& bootTime);

    CNAXOAdapter& m_adapter;
    CommandExecutorPtr m_clearStaging;
    CommandExecutorPtr m_reboot;
    QSharedPointer<CSecurityUtility> m_securityUtility;
    CWEXOUpdateTask m_tasks;
    CInstall m_installer;
    bool m_rebootAllowed;
    bool m_offlineEnvironment;
    QString m_returnCodeText;

    /// Held while execute() runs.
    std::optional<CWorkLock> m_lock;
    QString m_stagingDirectory;
    /// Those installed in this walk, or whose kept outcome it wrote, whose result is no success, with the
    /// result.
    QStringList m_failedComponents;
    /// The last record of the boot time in Wexo failed.
    bool m_isBootTimeUnrecorded = false;
    /// The body of the next PATCH of the item that is being visited.
    HSharedPtr m_currentItem = HSharedPtr::create();
    bool m_started = false;
    /// Of the item being visited, from 1, and of the queue.
    int m_position = 0;
    int m_memberCount = 0;
    QString m_visitedUri;
    /// Where and why the walk stopped, when it stopped short.
    QString m_stopLine;
    bool m_stopIsFailure = false;
    /// The host is counting down to a reboot that this walk or an earlier one has started.
    bool m_rebootStarted = false;
    /// This walk has asked for a reset of the server, whether or not it was made.
    bool m_resetAsked = false;
    /// A reset item stays in progress until the host has rebooted, so the queue is not done.
    bool m_resetAwaitsReboot = false;
    /// The host refused the reboot that this walk asked for.
    bool m_isRebootRefused = false;
    /// That reboot was started before this walk began.
    bool m_countdownBeforeWalk = false;
    /// The walk stopped at an item, or the record of its component, that it could not read.
    bool m_queueUnread = false;
    /// A reboot is owed for the items seen so far.
    bool m_cumulativeReboot = false;
    /// The components seen so far that wait for a reboot, whether or not a failure rules out the walk's own.
    QStringList m_awaitingReboot;
    /// An item seen so far has failed, in this walk or an earlier one.
    bool m_cumulativeFailure = false;
    /// Of the last item that gave one.
    int m_result = RetCode::Ok;
    /// The result of the download of the component of the item being carried out; empty while not tried.
    std::optional<int> m_downloaded;
    /// The first failure of this walk itself, which no later success may hide.
    int m_failure = RetCode::Ok;
};
