#pragma once

#include "constants.h"
#include "hintent.h"
#include "membernames.h"
#include "membervalues.h"
#include "namespaces.h"
#include "naxoadapter.h"
#include "requestinhand.h"
#include "retcode.h"
#include "schedulestate.h"
#include "updatemode.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

/// The namespaces on the management processor, cached. A namespace is named by its constant
/// (ZQVTOOLS_NS, ZQVTOOLS_SETTINGS_NS, OS_SETTINGS_NS, WEXO_TASK_QUEUE ...) and is read at its first
/// use and by syncFromNAXO(). The first use on a processor that lacks Qarn's namespaces creates them.
///
/// Unless said otherwise an int result is 0 or a RetCode, and a failure has been logged.
class CNAXOInterface
{
public:
    /// Sends nothing.
    CNAXOInterface(CNAXOAdapter& adapter, bool zenthraMode);
    CNAXOInterface(const CNAXOInterface&) = delete;
    CNAXOInterface& operator=(const CNAXOInterface&) = delete;

    // Reading members

    /// Whether the root namespace and Settings can both be loaded.
    bool areSettingsReadable();
    /// Whether loading the namespace fails for another reason than that the processor has none.
    bool isUnreadable(const QString& ns);
    /// Whether the namespace was read, also when it failed its check.
    bool wasRead(const QString& ns);
    /// The members that keep the namespace from being loaded, when it was read and failed its check.
    RefusedMembers refusedMembers(const QString& ns);
    /// For a command that is to mend a namespace that failed its check: from now on the getters see its
    /// members as read. Even so, a write is sent only when the namespace passes the check afterwards.
    /// False when the namespace did not fail the check.
    bool openToMend(const QString& ns);
    /// Whether the namespace is in the cache. Sends nothing.
    bool isLoaded(const QString& ns) const;
    /// False also when the namespace cannot be loaded.
    bool hasMember(const QString& ns, const QString& member);
    /// Empty, 0 or false when the namespace cannot be loaded. A member that is missing or of another
    /// kind is a std::runtime_error: ask hasMember() first where it may rightly be absent.
    QString getString(const QString& ns, const QString& member);
    int getInteger(const QString& ns, const QString& member);
    bool getBool(const QString& ns, const QString& member);
    /// A copy of an object member; null when there is none.
    HSharedPtr getHIntent(const QString& ns, const QString& member);
    /// The cached nodes of a list member; empty when there is none.
    HIntentList getHIntentList(const QString& ns, const QString& member);

    // Writing members. A value that the processor holds already is not sent, one that would make the
    // namespace invalid is refused, and after a failure the cache keeps the old value.

    int setString(const QString& ns, const QString& member, const QString& value);
    int setInteger(const QString& ns, const QString& member, int value);
    int setBool(const QString& ns, const QString& member, bool value);
    int setHIntent(const QString& ns, const QString& member, const HSharedPtr& node);
    /// The processor merges the two task lists by index; there an entry whose Properties is the text
    /// "null" stays as it is. Any other list is replaced.
    int setHIntentList(const QString& ns, const QString& member, const HIntentList& nodes);

    // Whole namespaces. The getters give a copy, without members when it cannot be loaded. The setters
    // leave the new values in the cache even when they are invalid (1) or cannot be sent. In the root and in
    // Settings, a member that the caller left as it was keeps what another process has written meanwhile.

    CZQVToolsNS getZQVToolsNS();
    CZQVToolsSettingsNS getZQVToolsSettingsNS();
    COperatingSystemSettingsNS getOperatingSystemSettingsNS();
    int getZQVToolsSystemInventoryNS(CZQVToolsSystemInventoryNS& inventory);
    int setZQVToolsNS(const CZQVToolsNS& root);
    int setZQVToolsSettingsNS(const CZQVToolsSettingsNS& settings);
    int setZQVToolsSystemInventoryNS(const CZQVToolsSystemInventoryNS& inventory);
    int clearZQVToolsSystemInventoryNS();

    /// The type of the root namespace, which names the version of Qarn that created it; empty when it
    /// cannot be read.
    QString getZQVQARNProviderType();
    /// The MessageID of each node, without the empty ones.
    static QStringList getAddMsgIDStrList(const HIntentList& nodes);

    // The cache

    /// Forgets a namespace, so that its next use reads it again.
    void unInitialize(const QString& ns);
    /// Forgets the root, Settings and the inventory, whose next use registers this version's provider.
    void forgetRemovedProvider();
    /// Reads namespaces again. When that fails Qarn's own keep their last good content, while the
    /// appliance's and the task queue count as unreadable. With setOperationRequestor the requestor
    /// becomes "ZQVTandor" while the appliance is in charge, and "OS Administrator" once it has left.
    void syncFromNAXO(bool toolNamespaces, bool serverSettings, bool taskQueue, bool setOperationRequestor);

    // The request

    /// Takes up the request that Settings show as the one that this run works on (see CRequestInHand), at
    /// the start of a command and of each round of the service. A state that Qarn wrote for another URI than
    /// the one in Settings now is an earlier request's: it becomes Pending, so that every road starts the
    /// new request from its stage. A run that takes up no request takes up the one that its first write of
    /// the request meets.
    void takeUpRequest();
    /// Ends the run's hold on its request, at the end of a round of the service: the next run takes up its
    /// own.
    void releaseRequest() { m_request.release(); }
    /// A state that Qarn wrote for another URI than the one in Settings becomes Pending (see
    /// CRequestInHand), once Wexo is seen to hold it still. For the request taken up, and for one that
    /// replaced it.
    void restartLeftRequest();
    /// Whether Settings in Wexo still hold the request that this run took up. Read past the cache, since any
    /// Redfish client may write them. RetCode::Ok; StateChangedInServerSettings once another writer has
    /// replaced the request, and for the rest of the run, whose outcomes are not the new request's (the
    /// cache then shows the new request); the read's code when Settings cannot be read.
    ///
    /// Every write of the request compares it so first, and is dropped, and logged, for a request that is
    /// gone: the request's members in Settings (its state, message ids, baseline and its version, and how
    /// it was staged or deployed), the system inventory, the boot time of a deployment, and the copy into
    /// the appliance's request. restartLeftRequest() alone writes a request that is not the one taken up.
    /// When Wexo refuses such a write for an old ETag, the request is judged again as Wexo then shows it
    /// before the write is sent again.
    int checkRequestUnchanged();

    // The update mode

    /// Decides the mode from the cached namespaces and keeps it.
    UpdateMode checkUpdateMode();
    UpdateMode getUpdateMode() const { return m_updateMode; }
    /// Whether the kept mode is one of the four Queued... modes.
    bool isVostrelMode() const;
    /// Whether the task queue held an item when it was last read.
    bool isWexoTaskQueueNonEmpty();
    /// Removes a request that is not a queued update from Settings.
    void clearNonVostrelMode();

    // The appliance. While none is in charge the copies do nothing.

    /// Takes the appliance's request over into Settings. In queuedMode the appliance moves the request
    /// state and Qarn follows; otherwise Qarn's own progress stands until a new request arrives.
    /// A new request for a baseline that Settings would refuse fails at once with StageFailed, in Settings
    /// and in the request: the result is then RetCode::InvalidBaselineUri, once for each such request.
    int syncOStoZQVTools(bool queuedMode);
    /// The baseline of the appliance's request; a member that is missing or no text reads as empty.
    QString requestedBaseline();

    /// What the user is told of a baseline URI that is refused.
    static inline const QString InvalidBaselineText = "Invalid baselineuri provided. Staging failed";
    /// Copies the message ids and, unless messagesOnly, the request state into the appliance's request.
    /// RetCode::StateChangedInServerSettings, and nothing copied, when that has changed meanwhile.
    int syncZQVToolstoOS(bool messagesOnly);
    /// 0 when the server settings hold only members and states that Qarn knows.
    int validateTDNameSpace();
    /// Replaces Qarn's task list by the appliance's, if that is valid.
    void syncTaskSettingsFromTD();
    /// Copies the results of one task from Qarn's list into the appliance's.
    int syncTaskSettingsToTD(int index);

    // The schedule

    ScheduleState getScheduleState() const { return m_scheduleState; }
    /// Keeps the state and writes its ScheduleStatus into Settings.
    void setScheduleState(ScheduleState state);
    /// The state's name.
    static QString getScheduleStateString(ScheduleState state);
    /// The ScheduleStatus of the kept state.
    QString getScheduleStatus() const;
    /// Whether a scheduled deploy is waiting or running.
    bool isScheduleRequest() const;
    QString getScheduleTime();
    /// ScheduleOption::StageImmediatelyAndRetryAtDeployTime when the request names none.
    QString getScheduleOption();
    /// The processor's clock in ISO 8601; empty after three vain tries, 10 seconds apart.
    QString getWexoCurrentTime();

    // Logs of the offline environment

    /// Packs the logs of an operation into an archive and names it. That is the update engine's work,
    /// which lies above this layer, so the application hands it in.
    using LogGatherer =
        std::function<bool(const QString& operation, const QString& directory, QString& archive)>;
    void setLogGatherer(LogGatherer gatherer) { m_logGatherer = std::move(gatherer); }
    /// Gathers the logs and stores the archive in the blob store, where the appliance fetches it.
    int gatherOfflineLogs(const QString& directory, const QString& operation);

private:
    struct CachedNamespace
    {
        /// What the processor holds, as far as Qarn knows.
        QJsonObject stored;
        /// What the getters see; null while the namespace is not loaded.
        HSharedPtr node;
        // With either, asking again is pointless before the next synchronisation.
        bool isMissing = false;
        bool isInvalid = false;
        /// When it was read and failed its check: what was read, and why it is refused.
        QJsonObject asRead = {};
        RefusedMembers refused = {};
    };

    int load(const QString& ns);
    int refresh(const QString& ns);
    CNAXOAdapter::Resource readOrCreate(const QString& ns);
    /// Null and empty when the namespace cannot be loaded.
    HSharedPtr cachedNode(const QString& ns);
    QJsonObject storedMembers(const QString& ns);
    HSharedPtr nodeWithMember(const QString& ns, const QString& member, int kind);
    int copyNamespace(const QString& ns, CHIntent& copy);
    int writeMembers(const QString& ns, const QJsonObject& values);
    /// The one writer of a namespace: a write of the request compares it first (checkRequestUnchanged()).
    int send(const QString& method, const QString& ns, const QJsonObject& body, const QStringList& changed);
    static bool isRequestWrite(const QString& ns, const QStringList& changed);
    static Rejudge keepsWhatOthersWrote(const QJsonObject& body, const QStringList& changed);
    /// Whether the members of Settings, as Wexo holds them now, show the request taken up; if not it is
    /// replaced, and the cache shows the new one.
    int judgeRequest(const QJsonObject& current);

    QJsonObject withChangesOfOthers(const QString& ns, QJsonObject members);
    int writeWhole(const QString& ns, const CHIntent& node, const char* failure);

    UpdateMode decideUpdateMode();
    bool areQueuedUpdatesEnabled();
    bool isApplianceInCharge();
    void updateOperationRequestor();
    bool hasRequestChanged(const QJsonObject& request, const QJsonObject& settings);
    int refuseRequestedBaseline(const QJsonObject& request);
    void followSchedule(bool isNewRequest);

    CNAXOAdapter& m_adapter;
    std::map<QString, CachedNamespace> m_cache;
    QString m_providerType;
    UpdateMode m_updateMode = UpdateMode::Undetermined;
    CRequestInHand m_request;
    ScheduleState m_scheduleState = ScheduleState::Idle;
    LogGatherer m_logGatherer;
};
