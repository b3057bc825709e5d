#include "wexoupdatetask.h"

#include "constants.h"
#include "logger.h"
#include "naxoadapter.h"
#include "retcode.h"
#include "textutil.h"

#include <QMap>

namespace {

const QMap<eTaskState, QString> taskStateTexts = {
    {eTaskState::Pending, "Pending"},     {eTaskState::InProgress, "InProgress"},
    {eTaskState::Complete, "Complete"},   {eTaskState::Expired, "Expired"},
    {eTaskState::Exception, "Exception"},
};

const QMap<eActivates, QString> activatesTexts = {
    {eActivates::Immediately, "Immediately"},
    {eActivates::AfterReboot, "AfterReboot"},
    {eActivates::AfterDeviceReset, "AfterDeviceReset"},
    {eActivates::AfterHardPowerCycle, "AfterHardPowerCycle"},
};

const QMap<eCriticality, QString> criticalityTexts = {
    {eCriticality::Optional, "Optional"},
    {eCriticality::Recommended, "Recommended"},
    {eCriticality::Critical, "Critical"},
};

/// A text member of a resource, and the key under which the record holds it unchanged.
struct TextMember
{
    QString member;
    QString key;
};

const QList<TextMember> itemTexts = {
    {QueueMember::Name, "name"},
    {QueueMember::Filename, ItemKey::Filename},
    {QueueMember::Command, ItemKey::Command},
    {"WaitTimeSeconds", ItemKey::WaitTimeSeconds},
    {ODATA_ID, "uri"},
    {"Created", "date"},
    {"StartAfter", "scheduledatetime"},
    {QueueMember::ResultLog, ItemKey::ResultLog},
    {"CurrentTime", "CurrentTime"},
    {"StartAfter", ItemKey::StartAfter},
    {"Expire", ItemKey::Expire},
};

const QList<TextMember> componentTexts = {
    {QueueMember::Name, ComponentKey::Name},
    {QueueMember::Filename, ComponentKey::Filename},
    {QueueMember::Version, ComponentKey::Version},
    {"ComponentType", "componenttype"},
    {"ComponentUri", "componenturi"},
    {"DeviceClass", "deviceguid"},
    {"Configuration", ComponentKey::Configuration},
};

template <typename Enum>
Enum valueOfText(const QMap<Enum, QString>& texts, const QString& text)
{
    for (auto entry = texts.begin(); entry != texts.end(); ++entry) {
        if (equalsIgnoreCase(entry.value(), text))
            return entry.key();
    }
    return Enum::Unknown;
}

template <typename Value>
void storeUnlessEmpty(CHIntent& record, const QString& key, const Value& value)
{
    if (!value.isEmpty())
        record.amm(key, value);
}

template <typename Enum>
void storeEnum(CHIntent& record, const QString& key, const QMap<Enum, QString>& texts, const QString& text)
{
    if (!text.isEmpty())
        record.amm(key, static_cast<int>(valueOfText(texts, text)));
}

/// The letter tells items from components.
void storeId(CHIntent& record, QChar letter, const CHIntent& resource)
{
    if (const QString uri = resource.text(ODATA_ID); !uri.isEmpty())
        record.amm("id", QString(letter + uri));
}

void storeTexts(CHIntent& record, const QList<TextMember>& members, const CHIntent& resource)
{
    for (const auto& [member, key] : members)
        storeUnlessEmpty(record, key, resource.text(member));
}

QStringList withComponentAgentNames(QStringList agents)
{
    for (QString& agent : agents) {
        if (equalsIgnoreCase(agent, UpdateAgent::Processor))
            agent = UpdateAgent::ProcessorInComponent;
        else if (equalsIgnoreCase(agent, UpdateAgent::Host))
            agent = UpdateAgent::HostInComponent;
    }
    return agents;
}

} // namespace

HSharedPtr CWEXOUpdateTask::getUpdateTaskQueueItem(const QString& uri)
{
    const auto item = HSharedPtr::create();
    HSharedPtr resource;
    if (m_adapter->executeRawGetCommand(uri, resource) != RetCode::Ok || !resource)
        return item;
    LOG_DEBUG(QString("Content of : %1").arg(oneLine(uri)));
    LOG_DEBUG(resource->toJsonFromHIntent());

    storeId(*item, 'T', *resource);
    storeTexts(*item, itemTexts, *resource);
    storeEnum(*item, ItemKey::State, taskStateTexts, resource->text(QueueMember::State));
    storeUnlessEmpty(*item, ItemKey::StateText, resource->text(QueueMember::State));
    storeUnlessEmpty(*item, ItemKey::UpdatableBy, textsOf(resource, QueueMember::UpdatableBy));
    if (const HSharedPtr result = resource->child(QueueMember::Result))
        item->amm(ItemKey::Result, result);

    if (const QString componentUri = resource->text("Component"); !componentUri.isEmpty()) {
        const auto component = HSharedPtr::create();
        // An empty record would read as one that is not for this agent, and fail the item for good.
        if (getComponentData(componentUri, component) != RetCode::Ok)
            item->amm(ItemKey::UnreadComponent, componentUri);
        item->amm(ItemKey::Component, component);
    }
    return item;
}

bool CWEXOUpdateTask::isRemoved(const QString& uri)
{
    return m_adapter->isMissing(uri);
}

int CWEXOUpdateTask::getComponentData(const QString& uri, const HSharedPtr& component)
{
    HSharedPtr resource;
    if (const int rc = m_adapter->executeRawGetCommand(uri, resource); rc != RetCode::Ok)
        return rc;

    storeId(*component, 'C', *resource);
    storeTexts(*component, componentTexts, *resource);
    storeEnum(*component, "activates", activatesTexts, resource->text(QueueMember::Activates));
    storeEnum(*component, "criticality", criticalityTexts, resource->text(QueueMember::Criticality));
    storeUnlessEmpty(*component, ComponentKey::UpdatableBy,
                     withComponentAgentNames(textsOf(resource, QueueMember::UpdatableBy)));
    storeUnlessEmpty(*component, "targetguids", textsOf(resource, "Targets"));
    component->amm(ComponentKey::ExecutionParameters, resource->text("ExecutionParameters"));

    bool present = false;
    if (const bool locked = resource->gb("Locked", present); present)
        component->amm("locked", locked);
    if (const qlonglong size = resource->gll("SizeBytes", present); present)
        component->amm("sizebytes", size);
    return RetCode::Ok;
}

int CWEXOUpdateTask::updateUpdateTaskQUeueItem(const QString& uri, const HSharedPtr& body)
{
    return m_adapter->executeRawPatchCommand(body, uri);
}

int CWEXOUpdateTask::downloadComponent(const QString& fileName, const QString& destination,
                                       std::optional<qint64> expectedSize)
{
    if (fileName.isEmpty() || destination.isEmpty())
        return RetCode::Failed;
    return m_adapter->executeDownloadCommand(fileName, destination, /*unused=*/false, expectedSize);
}

int CWEXOUpdateTask::deleteUpdateTaskQueue()
{
    return RetCode::Failed;
}

int CWEXOUpdateTask::deleteUpdateTaskQueueItem()
{
    return RetCode::Failed;
}

eTaskState CWEXOUpdateTask::getaTaskStateFromString(const QString& text)
{
    return valueOfText(taskStateTexts, text);
}

QString CWEXOUpdateTask::getStringFromTaskState(eTaskState state)
{
    return taskStateTexts.value(state, "Unknown");
}

eActivates CWEXOUpdateTask::geteActivateFromString(const QString& text)
{
    return valueOfText(activatesTexts, text);
}

QString CWEXOUpdateTask::getStringFromeActivates(eActivates activates)
{
    return activatesTexts.value(activates, "unknown");
}

eCriticality CWEXOUpdateTask::getCriticalityFromString(const QString& text)
{
    return valueOfText(criticalityTexts, text);
}

QString CWEXOUpdateTask::getStringFromeCriticality(eCriticality criticality)
{
    return criticalityTexts.value(criticality, "unknown");
}

eTaskState CWEXOUpdateTask::stateOf(const HSharedPtr& item)
{
    return static_cast<eTaskState>(item->integer(ItemKey::State, static_cast<int>(eTaskState::Unknown)));
}

QStringList CWEXOUpdateTask::textsOf(const HSharedPtr& resource, const QString& member)
{
    resource->changeBasicToList(member);
    return resource->texts(member);
}
