// The copies between Qarn's namespaces and the management appliance's.

#include "naxointerface.h"

#include "logger.h"
#include "requeststate.h"
#include "restjson.h"
#include "restprotocol.h"
#include "textutil.h"
#include "valuerules.h"

#include <QJsonArray>

namespace {

/// Members that mean the same in the server settings and in Settings, and are copied when present.
const QStringList SharedOptions = {Member::DirectDeploy, Member::EnableWexoQueuedUpdates, Member::InstallSet,
                                   Member::OperationMode};

const QStringList KnownRequestMembers = SharedOptions
                                        + QStringList{"Id",
                                                      "Name",
                                                      "Description",
                                                      Member::ApplianceUri,
                                                      Member::BaselineUri,
                                                      Member::BaselineVersion,
                                                      Member::ForceInstall,
                                                      Member::InstallState,
                                                      Member::InstallType,
                                                      Member::Schedule};

/// What every InstallType contains that leaves software and drivers out.
const QString FirmwareOnlyType = "FirmwareOnly";

bool namesAppliance(const QJsonObject& request)
{
    return !request[Member::ApplianceUri].toString().isEmpty();
}

QString stateOf(const QJsonObject& request)
{
    return request[Member::InstallState][Member::State].toString();
}

QString baselineOf(const QJsonObject& request)
{
    const QString uri = request[Member::BaselineUri].toString();
    return uri.isEmpty() ? NO_BASELINE : uri;
}

bool hasSameBaseline(const QJsonObject& request, const QJsonObject& settings)
{
    return equalsIgnoreCase(baselineOf(request), settings[Member::UriBaseline].toString());
}

/// Whether the request is another than the one that Settings describes.
bool isNewRequest(const QJsonObject& request, const QJsonObject& settings)
{
    const auto scheduleTime = [](const QJsonObject& ns) {
        return ns[Member::Schedule][Member::DateTime].toString();
    };
    const QString theirs = stateOf(request);
    const QString ours = settings[Member::RequestStatus].toString();
    const bool startsOver = isOneOfIgnoreCase(theirs, {RequestState::Pending, RequestState::Idle})
                            || equalsIgnoreCase(ours, RequestState::Idle);
    return !hasSameBaseline(request, settings) || scheduleTime(request) != scheduleTime(settings)
           || (startsOver && !theirs.isEmpty() && !equalsIgnoreCase(theirs, ours));
}

QJsonObject installationOptionsOf(const QJsonObject& request, QJsonObject options)
{
    if (const QJsonValue force = request[Member::ForceInstall]; force.isBool()) {
        options[Member::Downgrade] = force;
        options[Member::Rewrite] = force;
    }
    if (const QString type = request[Member::InstallType].toString(); !type.isEmpty()) {
        options[Member::FirmwareOnly] = containsIgnoreCase(type, FirmwareOnlyType);
        options[Member::SoftwareOnly] = false;
    }
    return options;
}

QJsonObject scheduleOf(const QJsonObject& request, QJsonObject schedule)
{
    for (const QString& name : {Member::DateTime, Member::ScheduleOptions})
        schedule[name] = request[Member::Schedule][name].toString();
    return schedule;
}

/// What the request asks for, as members of Settings.
QJsonObject wishesOf(const QJsonObject& request, const QJsonObject& settings)
{
    QJsonObject values{
        {Member::UriBaseline, baselineOf(request)},
        {Member::InstallationOptions,
         installationOptionsOf(request, settings[Member::InstallationOptions].toObject())},
        {Member::Schedule, scheduleOf(request, settings[Member::Schedule].toObject())},
    };
    for (const QString& name : SharedOptions) {
        if (request.contains(name) && request[name].type() == settings[name].type())
            values[name] = request[name];
    }
    return values;
}

void copyMessageIds(const QJsonObject& from, QJsonObject& to)
{
    to[Member::MessageID] = from[Member::MessageID].toString();
    to[Member::AdditionalMessageIDs] = from[Member::AdditionalMessageIDs].toArray();
}

int refuseUnknown(const QString& member)
{
    LOG_ERROR(QString("QARN cannot understand member %1 on zqvserversettings\n").arg(oneLine(member)));
    return RetCode::Failed;
}

} // namespace

bool CNAXOInterface::isApplianceInCharge()
{
    return namesAppliance(storedMembers(OS_SETTINGS_NS));
}

void CNAXOInterface::updateOperationRequestor()
{
    // Server settings that cannot be read do not say that the appliance has left.
    if (isUnreadable(OS_SETTINGS_NS))
        return;

    if (isApplianceInCharge())
        setString(ZQVTOOLS_NS, Member::OperationRequestor, OperationRequestorKind::Tandor);
    else if (equalsIgnoreCase(getString(ZQVTOOLS_NS, Member::OperationRequestor),
                              OperationRequestorKind::Tandor))
        setString(ZQVTOOLS_NS, Member::OperationRequestor, OperationRequestorKind::OSAdministrator);
}

QString CNAXOInterface::requestedBaseline()
{
    return storedMembers(OS_SETTINGS_NS)[Member::BaselineUri].toString();
}

int CNAXOInterface::syncOStoZQVTools(bool queuedMode)
{
    if (!isApplianceInCharge() || load(ZQVTOOLS_SETTINGS_NS) != RetCode::Ok)
        return RetCode::Ok;
    updateOperationRequestor();

    const QJsonObject request = storedMembers(OS_SETTINGS_NS);
    const QJsonObject settings = storedMembers(ZQVTOOLS_SETTINGS_NS);
    const bool isNew = isNewRequest(request, settings);
    if (isNew && !ValueRules::checkBaselineUri(baselineOf(request), /*quiet=*/true))
        return refuseRequestedBaseline(request);

    QJsonObject values = wishesOf(request, settings);
    if ((isNew || queuedMode) && !stateOf(request).isEmpty())
        values[Member::RequestStatus] = stateOf(request);
    // An appliance that changed the baseline alone left beside it the state of Qarn's work on the earlier
    // one, which nothing has done for this baseline.
    if (isNew && !hasSameBaseline(request, settings)
        && !isOneOfIgnoreCase(stateOf(request), {RequestState::Pending, RequestState::Idle}))
        values[Member::RequestStatus] = RequestState::Pending;
    // From then on these are Qarn's to write: the update mode rests on the message id.
    if (isNew) {
        values[Member::UriBaselineVersion] = request[Member::BaselineVersion].toString();
        copyMessageIds(request[Member::InstallState].toObject(), values);
    }

    if (writeMembers(ZQVTOOLS_SETTINGS_NS, values) != RetCode::Ok) {
        LOG_ERROR("Unable to take over the request in zqvserversettings");
        return RetCode::Failed;
    }
    followSchedule(isNew);
    return RetCode::Ok;
}

/// Settings cannot hold the baseline, so the request fails where the appliance reads its outcome. In
/// Settings the baseline becomes None, so that no earlier request is carried out in its place.
int CNAXOInterface::refuseRequestedBaseline(const QJsonObject& request)
{
    const QString messageId = convertRetCodeToMessageID(RetCode::InvalidBaselineUri);
    QJsonObject outcome = request[Member::InstallState].toObject();
    if (equalsIgnoreCase(outcome[Member::State].toString(), RequestState::StageFailed)
        && outcome[Member::MessageID].toString() == messageId)
        return RetCode::Ok; // Refused already: the appliance has not asked again.

    const QString uri = ValueRules::maskedUri(baselineOf(request));
    LOG_ERROR(QString("The BaselineUri %1 of zqvserversettings is not an http or https URI of an .iso image")
                  .arg(oneLine(uri)));
    LOG_ERROR(InvalidBaselineText);
    const QJsonObject failure{{Member::UriBaseline, NO_BASELINE},
                              {Member::UriBaselineVersion, ""},
                              {Member::MessageID, messageId},
                              {Member::RequestStatus, RequestState::StageFailed}};
    if (writeMembers(ZQVTOOLS_SETTINGS_NS, failure) != RetCode::Ok)
        return RetCode::Failed;

    outcome[Member::State] = RequestState::StageFailed;
    outcome[Member::MessageID] = messageId;
    const QJsonObject change{{Member::State, RequestState::StageFailed}, {Member::MessageID, messageId}};
    if (const int rc =
            send(HttpMethod::Patch, OS_SETTINGS_NS, {{Member::InstallState, change}}, {Member::InstallState});
        rc != RetCode::Ok)
        return rc;
    QJsonObject told = request;
    told[Member::InstallState] = outcome;
    m_cache[OS_SETTINGS_NS] = {told, toNode(told)};
    return RetCode::InvalidBaselineUri;
}

int CNAXOInterface::syncZQVToolstoOS(bool messagesOnly)
{
    if (!equalsIgnoreCase(getString(ZQVTOOLS_NS, Member::OperationRequestor), OperationRequestorKind::Tandor))
        return RetCode::Ok;

    // Not through the cache: that must go on showing the request that this run works on.
    CNAXOAdapter::Resource request = m_adapter.readNamespace(OS_SETTINGS_NS);
    if (request.isMissing || (request.code == RetCode::Ok && !namesAppliance(request.members)))
        return RetCode::Ok;
    if (request.code != RetCode::Ok || load(ZQVTOOLS_SETTINGS_NS) != RetCode::Ok)
        return RetCode::Failed;
    if (m_request.isReplaced())
        return RetCode::StateChangedInServerSettings;

    const QJsonObject settings = storedMembers(ZQVTOOLS_SETTINGS_NS);
    if (hasRequestChanged(request.members, settings)) {
        LOG_WARN("The request in zqvserversettings has changed since it was taken over");
        return RetCode::StateChangedInServerSettings;
    }

    QJsonObject progress;
    copyMessageIds(settings, progress);
    if (!messagesOnly)
        progress[Member::State] = settings[Member::RequestStatus];
    if (const int rc = send(HttpMethod::Patch, OS_SETTINGS_NS, {{Member::InstallState, progress}},
                            {Member::InstallState});
        rc != RetCode::Ok)
        return rc;

    if (messagesOnly)
        progress[Member::State] = stateOf(request.members);
    request.members[Member::InstallState] = progress;
    m_cache[OS_SETTINGS_NS] = {request.members, toNode(request.members)};
    return RetCode::Ok;
}

bool CNAXOInterface::hasRequestChanged(const QJsonObject& request, const QJsonObject& settings)
{
    if (!hasSameBaseline(request, settings))
        return true;
    // Qarn publishes "Staging" or "Installing" before any of these states, so beside one of them the
    // appliance's "Pending" is a new request for the same baseline, which no outcome of the earlier one may
    // settle. A stage that is refused at once goes from "Pending" to its failure.
    using namespace RequestState;
    if (equalsIgnoreCase(stateOf(request), Pending)
        && isOneOfIgnoreCase(
            settings[Member::RequestStatus].toString(),
            {Staged, InstalledPendingReboot, Activating, Activated, ActivateFailed, InstallFailed}))
        return true;
    const QString lastSeen = stateOf(m_cache[OS_SETTINGS_NS].stored);
    return !lastSeen.isEmpty()
           && !isOneOfIgnoreCase(stateOf(request), {lastSeen, settings[Member::RequestStatus].toString()});
}

int CNAXOInterface::validateTDNameSpace()
{
    if (load(OS_SETTINGS_NS) != RetCode::Ok)
        return RetCode::Failed;

    const QJsonObject request = storedMembers(OS_SETTINGS_NS);
    for (const QString& name : request.keys()) {
        const bool isAnnotation = name.contains('@');
        if (!isAnnotation && !KnownRequestMembers.contains(name))
            return refuseUnknown(name);
    }
    if (request.contains(Member::InstallState) && !isOneOfIgnoreCase(stateOf(request), RequestState::All))
        return refuseUnknown(Member::InstallState);
    return RetCode::Ok;
}

void CNAXOInterface::syncTaskSettingsFromTD()
{
    CTDTaskSettingsNS tasks;
    if (!isApplianceInCharge() || copyNamespace(OS_TDTASKSETTINGS_NS, tasks) != RetCode::Ok)
        return;
    if (!tasks.isValid()) {
        LOG_ERROR("Invalid data found in zqvserversetting/tasksettings");
        return;
    }
    if (load(ZQVTOOLS_TASKSETTINGS_NS) != RetCode::Ok)
        return;

    QJsonObject own = storedMembers(ZQVTOOLS_TASKSETTINGS_NS);
    const QJsonValue list = storedMembers(OS_TDTASKSETTINGS_NS).value(Member::TaskSettings);
    if (own.value(Member::TaskSettings) == list)
        return;
    // A PATCH would merge the new tasks into the old ones.
    own[Member::TaskSettings] = list;
    send(HttpMethod::Put, ZQVTOOLS_TASKSETTINGS_NS, own, own.keys());
    unInitialize(ZQVTOOLS_TASKSETTINGS_NS);
}

int CNAXOInterface::syncTaskSettingsToTD(int index)
{
    if (isUnreadable(OS_SETTINGS_NS))
        return RetCode::Failed;
    if (!isApplianceInCharge())
        return RetCode::Ok;

    const QJsonValue tasks = storedMembers(ZQVTOOLS_TASKSETTINGS_NS).value(Member::TaskSettings);
    const QJsonValue results = tasks[index][Member::Properties][Member::TaskResults];
    if (!results.isObject()) {
        LOG_ERROR(
            QString("There are no results of task %1 to copy to zqvserversettings/tasksettings").arg(index));
        return RetCode::Failed;
    }

    QJsonArray changes;
    for (int i = 0; i < tasks.toArray().size(); ++i) {
        const QJsonValue properties = i == index ? QJsonObject{{Member::TaskResults, results}} : QJsonValue();
        changes.append(QJsonObject{{Member::Properties, properties}});
    }
    unInitialize(OS_TDTASKSETTINGS_NS);
    return send(HttpMethod::Patch, OS_TDTASKSETTINGS_NS, {{Member::TaskSettings, changes}},
                {Member::TaskSettings});
}
