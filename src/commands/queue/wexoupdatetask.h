#pragma once

#include "hintent.h"

#include <QString>

#include <optional>

class CNAXOAdapter;

enum class eTaskState { Unknown = 0, Pending, InProgress, Complete, Expired, Exception };
enum class eActivates { Unknown = 0, Immediately, AfterReboot, AfterDeviceReset, AfterHardPowerCycle };
enum class eCriticality { Unknown = 0, Optional, Recommended, Critical };

/// The members of a queue item and of a component, as the management processor names them.
namespace QueueMember {
inline const QString Activates = "Activates";
inline const QString Command = "Command";
inline const QString Criticality = "Criticality";
inline const QString Filename = "Filename";
inline const QString MessageId = "MessageId"; ///< Inside Result.
inline const QString Name = "Name";
inline const QString Result = "Result";
inline const QString ResultLog = "ResultLog";
inline const QString State = "State";
inline const QString UpdatableBy = "UpdatableBy";
inline const QString Version = "Version";
} // namespace QueueMember

/// The parties that "UpdatableBy" can name.
namespace UpdateAgent {
inline const QString Host = "RuntimeAgent";
inline const QString Processor = "Bmc";
inline const QString Uefi = "Uefi";
// A component record has its own names for the first two.
inline const QString HostInComponent = "BRELO/QARN";
inline const QString ProcessorInComponent = "WEXO";
} // namespace UpdateAgent

/// The keys of an item record that Qarn acts on. A member that is missing or empty has no key.
namespace ItemKey {
inline const QString Command = "command";
inline const QString Component = "component"; ///< A component record; empty when it was unreadable.
inline const QString Expire = "Expire";
inline const QString Filename = "Filename";
inline const QString Result = "result";
inline const QString ResultLog = "resultlog";
inline const QString StartAfter = "StartAfter";
inline const QString State = "state"; ///< An eTaskState.
/// The state as Wexo wrote it, which names also the states that are no eTaskState ("Canceled").
inline const QString StateText = "statetext";
/// The URI of a component record that could not be read; absent when it was read or there is none.
inline const QString UnreadComponent = "unreadcomponent";
inline const QString UpdatableBy = "updatableby";
inline const QString WaitTimeSeconds = "waittimeseconds";
} // namespace ItemKey

/// The same for a component record.
namespace ComponentKey {
inline const QString Configuration = "configuration"; ///< Base64 of a JSON object.
inline const QString ExecutionParameters = "executionparameters";
inline const QString Filename = "filename";
inline const QString Name = "name";
inline const QString UpdatableBy = ItemKey::UpdatableBy;
inline const QString Version = "version";
} // namespace ComponentKey

/// Reads and writes the items of the management processor's update task queue, and fetches the
/// components that they name. An int result is the adapter's; nothing is tried twice.
class CWEXOUpdateTask
{
public:
    /// The adapter must outlive this object.
    explicit CWEXOUpdateTask(CNAXOAdapter* adapter) : m_adapter(adapter) {}

    /// The item's record with that of its component. Never null: it has no member when the read failed.
    HSharedPtr getUpdateTaskQueueItem(const QString& uri);
    /// Whether the processor says that the item is no longer in the queue.
    bool isRemoved(const QString& uri);
    /// Fills `component`, or leaves it alone when the read failed.
    int getComponentData(const QString& uri, const HSharedPtr& component);
    int updateUpdateTaskQUeueItem(const QString& uri, const HSharedPtr& body);
    /// Fails without a request when either text is empty. A size that the component's record gives must be
    /// the file's.
    int downloadComponent(const QString& fileName, const QString& destination,
                          std::optional<qint64> expectedSize = std::nullopt);

    /// The queue belongs to those who fill it, so these two always fail and delete nothing.
    static int deleteUpdateTaskQueue();
    static int deleteUpdateTaskQueueItem();

    // Texts are read without regard to case; any other text gives Unknown.
    static eTaskState getaTaskStateFromString(const QString& text);
    static QString getStringFromTaskState(eTaskState state);
    static eActivates geteActivateFromString(const QString& text);
    static QString getStringFromeActivates(eActivates activates);
    static eCriticality getCriticalityFromString(const QString& text);
    static QString getStringFromeCriticality(eCriticality criticality);

    /// The state of an item record; Unknown when it has none.
    static eTaskState stateOf(const HSharedPtr& item);
    /// A member of a resource that holds a list of texts or, in its place, a single text.
    static QStringList textsOf(const HSharedPtr& resource, const QString& member);

private:
    CNAXOAdapter* m_adapter;
};
