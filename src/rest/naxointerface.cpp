// The cache, and reading and writing through it.

#include "naxointerface.h"

#include "logger.h"
#include "requeststate.h"
#include "restjson.h"
#include "restprotocol.h"
#include "textutil.h"
#include "valuerules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>

#include <stdexcept>

namespace {

template <typename Namespace>
bool isValidAs(const CHIntent& node, RefusedMembers& refused)
{
    Namespace typed;
    typed = node;
    return typed.isValid(&refused);
}

/// The members that fail go to the list, so that the command that meets them can name them.
bool isValidNamespace(const QString& ns, const CHIntent& node, RefusedMembers& refused)
{
    if (ns == ZQVTOOLS_NS)
        return isValidAs<CZQVToolsNS>(node, refused);
    if (ns == ZQVTOOLS_SETTINGS_NS)
        return isValidAs<CZQVToolsSettingsNS>(node, refused);
    if (ns == ZQVTOOLS_TASKSETTINGS_NS)
        return CTaskSettingsNS(node).isValid();
    // A queue without its list must not pass for an empty one.
    if (ns == WEXO_TASK_QUEUE)
        return node.type(MEMBERS_TAG) == CHIntent::m_hintentlist_id
               || node.integer(Member::MembersCount, -1) == 0;
    return true;
}

bool isValidNamespace(const QString& ns, const CHIntent& node)
{
    RefusedMembers refused;
    return isValidNamespace(ns, node, refused);
}

/// Whether every member that is refused after a change was refused, with the same value, before it.
bool refusesNoMore(const QString& ns, const QJsonObject& before, const RefusedMembers& after)
{
    RefusedMembers refusedBefore;
    const HSharedPtr node = toNode(before);
    if (!node || isValidNamespace(ns, *node, refusedBefore))
        return false;
    return std::all_of(after.begin(), after.end(),
                       [&](const RefusedMember& member) { return refusedBefore.contains(member); });
}

/// Null when the members are not valid for the namespace.
HSharedPtr toValidNode(const QString& ns, const QJsonObject& members, RefusedMembers& refused)
{
    const HSharedPtr node = toNode(members);
    return node && isValidNamespace(ns, *node, refused) ? node : nullptr;
}

} // namespace

CNAXOInterface::CNAXOInterface(CNAXOAdapter& adapter, bool /*zenthraMode*/) : m_adapter(adapter) {}

void CNAXOInterface::unInitialize(const QString& ns)
{
    m_cache.erase(ns);
}

void CNAXOInterface::forgetRemovedProvider()
{
    for (const QString& ns : {ZQVTOOLS_NS, ZQVTOOLS_SETTINGS_NS, ZQVTOOLS_SYSTEM_INVENTORY_NS})
        unInitialize(ns);
}

void CNAXOInterface::syncFromNAXO(bool toolNamespaces, bool serverSettings, bool taskQueue,
                                  bool setOperationRequestor)
{
    // Few runs look at the inventory or a task list, so those are read again only when they are used.
    if (toolNamespaces) {
        refresh(ZQVTOOLS_NS);
        refresh(ZQVTOOLS_SETTINGS_NS);
        unInitialize(ZQVTOOLS_SYSTEM_INVENTORY_NS);
        unInitialize(ZQVTOOLS_DEPLOY_RESULTS_NS);
        unInitialize(ZQVTOOLS_TASKSETTINGS_NS);
    }
    if (serverSettings) {
        // The appliance may have registered its provider since.
        m_adapter.readProvidersAnew();
        refresh(OS_SETTINGS_NS);
        unInitialize(OS_TDTASKSETTINGS_NS);
    }
    if (taskQueue)
        refresh(WEXO_TASK_QUEUE);
    if (setOperationRequestor)
        updateOperationRequestor();
}

int CNAXOInterface::load(const QString& ns)
{
    const CachedNamespace& cached = m_cache[ns];
    if (cached.node)
        return RetCode::Ok;
    return cached.isMissing || cached.isInvalid ? RetCode::Failed : refresh(ns);
}

int CNAXOInterface::refresh(const QString& ns)
{
    CachedNamespace& cached = m_cache[ns];
    // The service needs its last settings, the polling interval for one, while the processor is away.
    // An old request or queue, on the other hand, must not be acted on.
    const bool isOwn = RestProtocol::findOwnNamespace(ns) != nullptr;
    if (!isOwn)
        cached = {};

    const CNAXOAdapter::Resource resource = readOrCreate(ns);
    cached.isMissing = resource.isMissing && !isOwn;
    cached.isInvalid = false;
    if (resource.code != RetCode::Ok)
        return resource.code;

    // Noted before the check: what an older Qarn left need not be valid today, and must still be migrated.
    if (ns == ZQVTOOLS_NS)
        m_providerType = resource.members[m_adapter.isYrk10OrHigher() ? ODATA_TYPE : TYPE_TAG].toString();

    RefusedMembers refused;
    const HSharedPtr node = toValidNode(ns, resource.members, refused);
    if (!node) {
        LOG_ERROR(QString("GET %1 gave status 200 with invalid data for the %2 name space")
                      .arg(linkTarget(resource.members), ns));
        cached.isInvalid = true;
        cached.asRead = resource.members;
        cached.refused = refused;
        return RetCode::Failed;
    }
    cached = {resource.members, node};
    return RetCode::Ok;
}

CNAXOAdapter::Resource CNAXOInterface::readOrCreate(const QString& ns)
{
    const CNAXOAdapter::Resource resource = m_adapter.readNamespace(ns);
    if (!resource.isMissing || !RestProtocol::findOwnNamespace(ns))
        return resource;

    try {
        m_adapter.initializeZQVQARNNS(/*overwrite=*/false);
    } catch (const std::runtime_error&) {
        return resource; // The adapter has logged why, and to our callers it is a load that failed.
    }
    return m_adapter.readNamespace(ns);
}

HSharedPtr CNAXOInterface::cachedNode(const QString& ns)
{
    load(ns);
    return m_cache[ns].node;
}

QJsonObject CNAXOInterface::storedMembers(const QString& ns)
{
    load(ns);
    return m_cache[ns].stored;
}

HSharedPtr CNAXOInterface::nodeWithMember(const QString& ns, const QString& member, int kind)
{
    const HSharedPtr node = cachedNode(ns);
    if (node && node->type(member) != kind) {
        LOG_ERROR(QString("Unable to read %1 from %2 name space").arg(member, ns));
        throw std::runtime_error(
            QString("Type mismatch when reading field %1 from Wexo").arg(member).toStdString());
    }
    return node;
}

bool CNAXOInterface::areSettingsReadable()
{
    return load(ZQVTOOLS_NS) == RetCode::Ok && load(ZQVTOOLS_SETTINGS_NS) == RetCode::Ok;
}

bool CNAXOInterface::hasMember(const QString& ns, const QString& member)
{
    const HSharedPtr node = cachedNode(ns);
    return node && node->hasMember(member);
}

bool CNAXOInterface::wasRead(const QString& ns)
{
    return !isUnreadable(ns) || m_cache[ns].isInvalid;
}

RefusedMembers CNAXOInterface::refusedMembers(const QString& ns)
{
    load(ns);
    const CachedNamespace& cached = m_cache[ns];
    return cached.isInvalid ? cached.refused : RefusedMembers();
}

bool CNAXOInterface::openToMend(const QString& ns)
{
    load(ns);
    CachedNamespace& cached = m_cache[ns];
    if (!cached.isInvalid || !toNode(cached.asRead))
        return false;
    LOG_INFO(QString("Taking the %1 name space as read, to mend it").arg(ns));
    cached = {cached.asRead, toNode(cached.asRead)};
    return true;
}

bool CNAXOInterface::isLoaded(const QString& ns) const
{
    const auto cached = m_cache.find(ns);
    return cached != m_cache.end() && cached->second.node;
}

bool CNAXOInterface::isUnreadable(const QString& ns)
{
    return load(ns) != RetCode::Ok && !m_cache[ns].isMissing;
}

QString CNAXOInterface::getString(const QString& ns, const QString& member)
{
    const HSharedPtr node = nodeWithMember(ns, member, QMetaType::QString);
    return node ? node->text(member) : QString();
}

int CNAXOInterface::getInteger(const QString& ns, const QString& member)
{
    const HSharedPtr node = nodeWithMember(ns, member, QMetaType::LongLong);
    return node ? node->integer(member) : 0;
}

bool CNAXOInterface::getBool(const QString& ns, const QString& member)
{
    const HSharedPtr node = nodeWithMember(ns, member, QMetaType::Bool);
    return node && node->flag(member);
}

HSharedPtr CNAXOInterface::getHIntent(const QString& ns, const QString& member)
{
    const HSharedPtr node = cachedNode(ns);
    const HSharedPtr child = node ? node->child(member) : nullptr;
    return child ? HSharedPtr(child->clone()) : nullptr;
}

HIntentList CNAXOInterface::getHIntentList(const QString& ns, const QString& member)
{
    const HSharedPtr node = cachedNode(ns);
    return node ? node->children(member) : HIntentList();
}

QStringList CNAXOInterface::getAddMsgIDStrList(const HIntentList& nodes)
{
    QStringList ids;
    for (const HSharedPtr& node : nodes) {
        if (const QString id = node ? node->text(Member::MessageID) : QString(); !id.isEmpty())
            ids << id;
    }
    return ids;
}

QString CNAXOInterface::getZQVQARNProviderType()
{
    if (!m_cache[ZQVTOOLS_NS].node) {
        m_providerType.clear();
        refresh(ZQVTOOLS_NS);
    }
    return m_providerType;
}

int CNAXOInterface::setString(const QString& ns, const QString& member, const QString& value)
{
    return writeMembers(ns, {{member, value}});
}

int CNAXOInterface::setInteger(const QString& ns, const QString& member, int value)
{
    return writeMembers(ns, {{member, value}});
}

int CNAXOInterface::setBool(const QString& ns, const QString& member, bool value)
{
    return writeMembers(ns, {{member, value}});
}

int CNAXOInterface::setHIntent(const QString& ns, const QString& member, const HSharedPtr& node)
{
    return node ? writeMembers(ns, {{member, toJsonObject(*node)}}) : RetCode::Failed;
}

int CNAXOInterface::setHIntentList(const QString& ns, const QString& member, const HIntentList& nodes)
{
    const bool isTaskList = ns == ZQVTOOLS_TASKSETTINGS_NS || ns == OS_TDTASKSETTINGS_NS;
    CHIntent body;
    body.amm(member, nodes);
    return writeMembers(
        ns, toJsonObject(body, isTaskList ? CHIntent::NullText::AsNull : CHIntent::NullText::Keep));
}

/// Sends those of the values that the processor does not hold yet, in one request.
int CNAXOInterface::writeMembers(const QString& ns, const QJsonObject& values)
{
    if (const int rc = load(ns); rc != RetCode::Ok)
        return rc;

    CachedNamespace& cached = m_cache[ns];
    QJsonObject members = cached.stored;
    QJsonObject changes;
    for (const QString& name : values.keys()) {
        if (members.value(name) != values[name])
            changes[name] = values[name];
        members[name] = values[name];
    }

    // An invalid namespace would not be loaded again, so one bad value would lock every later run out.
    // One that was opened to be mended may take a change that leaves its bad values as they were.
    RefusedMembers refused;
    HSharedPtr node = toValidNode(ns, members, refused);
    if (!node && !refused.isEmpty() && refusesNoMore(ns, cached.stored, refused))
        node = toNode(members);
    if (!node) {
        LOG_ERROR(
            QString("Not writing invalid data for %1 into %2 name space").arg(changes.keys().join(", "), ns));
        return RetCode::Failed;
    }
    if (const int rc = changes.isEmpty() ? RetCode::Ok : send(HttpMethod::Patch, ns, changes, changes.keys());
        rc != RetCode::Ok)
        return rc;
    cached = {members, node};
    if (ns == ZQVTOOLS_SETTINGS_NS)
        m_request.noteWritten(changes, members);
    return RetCode::Ok;
}

bool CNAXOInterface::isRequestWrite(const QString& ns, const QStringList& changed)
{
    static const QStringList RequestMembers = {
        Member::RequestStatus, Member::MessageID,          Member::AdditionalMessageIDs,
        Member::UriBaseline,   Member::UriBaselineVersion, Member::InstallOrStageOccurredViaMode};
    if (ns == ZQVTOOLS_SETTINGS_NS)
        return std::any_of(changed.begin(), changed.end(),
                           [](const QString& name) { return RequestMembers.contains(name); });
    if (ns == ZQVTOOLS_NS)
        return changed.contains(Member::LastBootUptime);
    return ns == ZQVTOOLS_SYSTEM_INVENTORY_NS || ns == OS_SETTINGS_NS;
}

/// A namespace written whole carries every member as Qarn last read it. Once Wexo has refused that for an old
/// ETag, it is sent again only while Wexo holds those members that it does not mean to change as it carries
/// them: otherwise it would put back what another client wrote since, the request among them.
Rejudge CNAXOInterface::keepsWhatOthersWrote(const QJsonObject& body, const QStringList& changed)
{
    return [body, changed](const QByteArray& current) {
        const QJsonObject members = QJsonDocument::fromJson(current).object();
        for (const QString& name : body.keys()) {
            if (!name.startsWith('@') && !changed.contains(name) && members.value(name) != body.value(name))
                return false;
        }
        return true;
    };
}

int CNAXOInterface::send(const QString& method, const QString& ns, const QJsonObject& body,
                         const QStringList& changed)
{
    const CNAXOAdapter::NamespaceWrite pass;
    const auto write = [&](const Rejudge& rejudge) {
        return method == HttpMethod::Put ? m_adapter.putNamespace(pass, ns, body, rejudge)
                                         : m_adapter.patchNamespace(pass, ns, body, rejudge);
    };
    if (!isRequestWrite(ns, changed))
        return write(method == HttpMethod::Put ? keepsWhatOthersWrote(body, changed) : Rejudge{});

    const auto tellDropped = [&] {
        LOG_WARN(QString("Not writing %1 into the %2 name space: the request that they belong to has been "
                         "replaced")
                     .arg(changed.join(", "), ns));
        return RetCode::StateChangedInServerSettings;
    };
    if (const int rc = checkRequestUnchanged(); rc != RetCode::Ok)
        return rc == RetCode::StateChangedInServerSettings ? tellDropped() : rc;
    // Wexo refused the write for an old ETag: someone has changed the namespace since it was read.
    const int rc = write([this, &ns](const QByteArray& current) {
        return ns == ZQVTOOLS_SETTINGS_NS
                   ? judgeRequest(QJsonDocument::fromJson(current).object()) == RetCode::Ok
                   : checkRequestUnchanged() == RetCode::Ok;
    });
    return rc != RetCode::Ok && m_request.isReplaced() ? tellDropped() : rc;
}

int CNAXOInterface::copyNamespace(const QString& ns, CHIntent& copy)
{
    const HSharedPtr node = cachedNode(ns);
    if (!node)
        return RetCode::Failed;
    copy = *node;
    return RetCode::Ok;
}

CZQVToolsNS CNAXOInterface::getZQVToolsNS()
{
    CZQVToolsNS root;
    copyNamespace(ZQVTOOLS_NS, root);
    return root;
}

CZQVToolsSettingsNS CNAXOInterface::getZQVToolsSettingsNS()
{
    CZQVToolsSettingsNS settings;
    copyNamespace(ZQVTOOLS_SETTINGS_NS, settings);
    return settings;
}

COperatingSystemSettingsNS CNAXOInterface::getOperatingSystemSettingsNS()
{
    COperatingSystemSettingsNS serverSettings;
    copyNamespace(OS_SETTINGS_NS, serverSettings);
    return serverSettings;
}

int CNAXOInterface::getZQVToolsSystemInventoryNS(CZQVToolsSystemInventoryNS& inventory)
{
    return copyNamespace(ZQVTOOLS_SYSTEM_INVENTORY_NS, inventory);
}

int CNAXOInterface::setZQVToolsNS(const CZQVToolsNS& root)
{
    return writeWhole(ZQVTOOLS_NS, root, "Failed to put into zqvqarn name space");
}

int CNAXOInterface::setZQVToolsSettingsNS(const CZQVToolsSettingsNS& settings)
{
    return writeWhole(ZQVTOOLS_SETTINGS_NS, settings, "Failed to put into qarn settings name space");
}

int CNAXOInterface::setZQVToolsSystemInventoryNS(const CZQVToolsSystemInventoryNS& inventory)
{
    return writeWhole(ZQVTOOLS_SYSTEM_INVENTORY_NS, inventory,
                      "Failed to put into system inventory name space");
}

int CNAXOInterface::clearZQVToolsSystemInventoryNS()
{
    return setZQVToolsSystemInventoryNS({});
}

/// A running service records its progress in the namespaces that a command writes whole.
QJsonObject CNAXOInterface::withChangesOfOthers(const QString& ns, QJsonObject members)
{
    if (ns != ZQVTOOLS_NS && ns != ZQVTOOLS_SETTINGS_NS)
        return members;

    const QJsonObject seen = m_cache[ns].stored;
    const QJsonObject current = m_adapter.readNamespace(ns).members;
    for (const QString& name : current.keys()) {
        if (members.value(name) == seen.value(name))
            members[name] = current[name];
    }
    return members;
}

void CNAXOInterface::takeUpRequest()
{
    m_request.release();
    if (load(ZQVTOOLS_SETTINGS_NS) != RetCode::Ok)
        return; // The first write that can read Settings takes the request up.
    m_request.takeUp(m_cache[ZQVTOOLS_SETTINGS_NS].stored);
    restartLeftRequest();
}

void CNAXOInterface::restartLeftRequest()
{
    const QJsonObject seen = storedMembers(ZQVTOOLS_SETTINGS_NS);
    if (!CRequestInHand::isStateOfAnotherUri(seen))
        return;
    const QString state = seen.value(Member::RequestStatus).toString();
    const QString uri = seen.value(Member::UriBaseline).toString();
    LOG_WARN(
        QString("The request state %1 in the Qarn settings is that of an earlier baseline than %2, which is "
                "a new request: it starts from %3")
            .arg(oneLine(state), oneLine(ValueRules::maskedUri(uri)), RequestState::Pending));
    // Only while Wexo holds that state beside that URI: anything else is another writer's.
    const auto isLeft = [&](const QJsonObject& current) {
        return current.value(Member::UriBaseline).toString() == uri
               && current.value(Member::RequestStatus).toString() == state;
    };
    const CNAXOAdapter::Resource current = m_adapter.readNamespace(ZQVTOOLS_SETTINGS_NS);
    if (current.code != RetCode::Ok || !isLeft(current.members))
        return;
    const QJsonObject change{{Member::RequestStatus, RequestState::Pending}};
    const int rc = m_adapter.patchNamespace(
        CNAXOAdapter::NamespaceWrite(), ZQVTOOLS_SETTINGS_NS, change,
        [&](const QByteArray& body) { return isLeft(QJsonDocument::fromJson(body).object()); });
    if (rc != RetCode::Ok)
        return;
    QJsonObject members = current.members;
    members[Member::RequestStatus] = RequestState::Pending;
    RefusedMembers refused;
    if (const HSharedPtr node = toValidNode(ZQVTOOLS_SETTINGS_NS, members, refused))
        m_cache[ZQVTOOLS_SETTINGS_NS] = {members, node};
    const bool wasHeld = m_request.isTakenUp() && !m_request.isReplaced() && m_request.isShownBy(seen);
    m_request.noteWritten(change, members);
    if (wasHeld)
        m_request.takeUp(members);
}

int CNAXOInterface::checkRequestUnchanged()
{
    if (m_request.isReplaced())
        return RetCode::StateChangedInServerSettings;
    if (const int rc = load(ZQVTOOLS_SETTINGS_NS); rc != RetCode::Ok)
        return rc;
    if (!m_request.isTakenUp())
        m_request.takeUp(m_cache[ZQVTOOLS_SETTINGS_NS].stored);
    const CNAXOAdapter::Resource current = m_adapter.readNamespace(ZQVTOOLS_SETTINGS_NS);
    if (current.code != RetCode::Ok)
        return current.code;
    return judgeRequest(current.members);
}

int CNAXOInterface::judgeRequest(const QJsonObject& current)
{
    if (m_request.isReplaced())
        return RetCode::StateChangedInServerSettings;
    if (m_request.isShownBy(current))
        return RetCode::Ok;
    LOG_WARN(QString("Another writer has replaced the request in the Qarn settings: it is now %1 for %2")
                 .arg(oneLine(current.value(Member::RequestStatus).toString()),
                      oneLine(ValueRules::maskedUri(current.value(Member::UriBaseline).toString()))));
    m_request.noteReplaced();
    // From now on the getters show the new request, so that nothing of this run takes it for its own.
    RefusedMembers refused;
    if (const HSharedPtr node = toValidNode(ZQVTOOLS_SETTINGS_NS, current, refused))
        m_cache[ZQVTOOLS_SETTINGS_NS] = {current, node};
    return RetCode::StateChangedInServerSettings;
}

int CNAXOInterface::writeWhole(const QString& ns, const CHIntent& node, const char* failure)
{
    load(ns); // This may be the first use, which registers the provider.
    CachedNamespace& cached = m_cache[ns];
    cached.node.reset(node.clone());

    // Held from the reading to the writing. Without it both requests fail, and say so.
    const auto unlock = qScopeGuard([this, isLocked = m_adapter.lockZQVREST()] {
        if (isLocked)
            m_adapter.unlockZQVREST();
    });
    const QJsonObject members = withChangesOfOthers(ns, toJsonObject(node));
    QStringList changed;
    for (const QString& name : members.keys()) {
        if (members.value(name) != cached.stored.value(name))
            changed << name;
    }
    const int rc = isValidNamespace(ns, node) ? send(HttpMethod::Put, ns, members, changed) : RetCode::Failed;
    if (rc != RetCode::Ok) {
        LOG_ERROR(failure);
        return rc;
    }
    if (ns == ZQVTOOLS_SETTINGS_NS) {
        QJsonObject sent;
        for (const QString& name : changed)
            sent[name] = members.value(name);
        m_request.noteWritten(sent, members);
    }
    cached = {members, toNode(members)};
    return rc;
}
