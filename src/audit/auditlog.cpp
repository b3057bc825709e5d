#include "auditlog.h"

#include "blackbox.h"
#include "global.h"
#include "hostsyslog.h"
#include "installauditlog.h"
#include "logger.h"
#include "qolt.h"
#include "retcode.h"

#include <optional>

namespace {

/// What a record of the feeder's size holds of identifier and text together.
constexpr int RecordTextBytes = 971;

enum PartFlag : int { NoPart = 0, FirstPart = 1, MiddlePart = 2, LastPart = 3 };

struct Route
{
    CAuditLog::CodeType type;
    const char* name; ///< For the complaint when the type cannot be registered.
};

std::optional<Route> routeOfEvent(int result)
{
    if (result < 0)
        return Route{CAuditLog::CriticalEvent, "failure"};
    switch (result) {
    case EventResult::Success:
        return Route{CAuditLog::InformationEvent, "success"};
    case EventResult::RebootRequired:
        return Route{CAuditLog::WarningEvent, "non-critical"};
    case EventResult::UpToDate:
        return Route{CAuditLog::InformationEvent, "information"};
    default:
        return std::nullopt;
    }
}

Route routeOfLogText(int code)
{
    switch (code) {
    case HealthLogCode::Installation:
        return {CAuditLog::ComponentInstallationLog, "component configuration log"};
    case HealthLogCode::Service:
        return CGlobal::isAutoMode() ? Route{CAuditLog::ServiceLog, "service log"}
                                     : Route{CAuditLog::OnDemandLog, "onDemand log"};
    case HealthLogCode::Installer:
        return {CAuditLog::InstallerLog, "Installer log"};
    default:
        return {CAuditLog::ComponentInstallationLog, "Installation log"};
    }
}

QString withOutcome(const QString& component, int result)
{
    if (result < 0)
        return component + " Installation Failed";
    switch (result) {
    case EventResult::Success:
        return component + " Installation Success";
    case EventResult::RebootRequired:
        return component + " Installation Success, Reboot Required";
    case EventResult::UpToDate:
        return component + " Installation not needed, Upto Date";
    default:
        return component;
    }
}

bool continuesCharacter(char utf8Byte)
{
    return (utf8Byte & 0xC0) == 0x80;
}

/// Cuts by bytes, so that every part fits a record, and never inside a character.
QByteArrayList cutIntoParts(const QByteArray& text, int partBytes)
{
    QByteArrayList parts;
    int start = 0;
    do {
        int end = start + partBytes;
        while (end < text.size() && continuesCharacter(text.at(end)))
            --end;
        parts << text.mid(start, end - start);
        start = end;
    } while (start < text.size());
    return parts;
}

QByteArray asTextField(const QByteArray& text)
{
    return QByteArray(text.constData()) + '\0';
}

} // namespace

void installAuditLog()
{
    CLogger::setAuditLogFactory([] { return std::make_unique<CAuditLog>(); });
}

CAuditLog::CAuditLog()
{
    checkPreReqs();
}

CAuditLog::~CAuditLog()
{
    cleanup();
}

bool CAuditLog::write(const QString& text, int result, const QString& component, bool withDetails,
                      LogMode mode, LogTo)
{
    if (mode & SystemLog)
        writeToSystemLog(text, result, component, withDetails);
    if (!(mode & HealthLog))
        return true;

    if (m_ready && writeInstallLog(text, result, component, withDetails))
        return true;
    // The attempt above may have found that the health log has gone.
    if (!m_ready && retryWriteToBlackbox(text, result, component, withDetails))
        return true;
    LOG_WARN("Log to Blackbox failed");
    return false;
}

bool CAuditLog::writeLogger(const QString& text, int code)
{
    if (!m_ready) {
        checkPreReqs();
        return false;
    }
    m_identifier = CGlobal::generateUUID();
    return writeToBlackbox(code, text, /*isEvent=*/false);
}

void CAuditLog::writeToSystemLog(const QString& text, int result, const QString& component, bool withDetails)
{
    HostSyslog::write(withDetails ? withOutcome(component, result) : text);
}

bool CAuditLog::writeInstallLog(const QString& text, int result, const QString& component, bool withDetails)
{
    m_identifier = CGlobal::generateUUID();
    if (!withDetails)
        return writeToBlackbox(result, text, /*isEvent=*/true);
    return writeToBlackbox(result, withOutcome(component, result), /*isEvent=*/true)
           && writeToBlackbox(result, text, /*isEvent=*/false);
}

bool CAuditLog::retryWriteToBlackbox(const QString& text, int result, const QString& component,
                                     bool withDetails)
{
    checkPreReqs();
    return m_ready && writeInstallLog(text, result, component, withDetails);
}

bool CAuditLog::writeToBlackbox(int code, const QString& text, bool isEvent)
{
    const QByteArrayList parts = cutIntoParts(text.toUtf8(), RecordTextBytes - m_identifier.size());
    int result = RetCode::Failed;
    for (int i = 0; i < parts.size(); ++i) {
        result = logToBlackbox(code, parts[i], i + 1, parts.size(), isEvent);
        LOG_INFO(QString("The return code from Blackbox is: %1").arg(result));
    }
    return result == RetCode::Ok;
}

int CAuditLog::logToBlackbox(int code, const QByteArray& text, int part, int parts, bool isEvent)
{
    const std::optional<Route> route = isEvent ? routeOfEvent(code) : routeOfLogText(code);
    if (!route)
        return RetCode::Failed;
    BbInitData& type = m_codeTypes.at(route->type);
    registerCodeType(type);
    if (!type.registered) {
        LOG_INFO(QString("Registering QARN Code Type for %1, failed").arg(route->name));
        return RetCode::Failed;
    }

    QByteArray payload;
    if (!isEvent)
        payload.append('\0').append(static_cast<char>(getFlagValue(part, parts)));
    payload += asTextField(m_identifier.toUtf8()) + asTextField(text);

    const int result = LogBlackboxData(m_feeder, payload.constData(), payload.size());
    if (result != 0)
        LOG_INFO(QString("Failed to Logged the Message to Blackbox with error code %1").arg(result));
    return result;
}

int CAuditLog::getFlagValue(int part, int parts)
{
    if (part > parts)
        return NoPart;
    if (part == parts)
        return LastPart;
    return part == 1 ? FirstPart : MiddlePart;
}
