// What the management processor tells about itself and the server.

#include "naxoadapter.h"

#include "logger.h"
#include "membernames.h"
#include "redfishlib.h"
#include "restlock.h"
#include "restprotocol.h"
#include "textutil.h"

#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>

namespace {

constexpr int OldestGeneration = 4;
constexpr float OldestFirmware = 2.30F;

const QMap<int, QString> SecurityStateNames = {
    {3, SecurityState::Production},
    {4, SecurityState::HighSecurity},
    {5, SecurityState::Fips},
};

} // namespace

bool CNAXOAdapter::isWEXOAccessible()
{
    // The service root would not do: anyone may read it.
    return getCollection(RestProtocol::Managers).code == RetCode::Ok;
}

int CNAXOAdapter::getWexoFirmwareVersion(int& generation, float& version)
{
    const Resource manager = getFirstMember(RestProtocol::Managers);
    if (manager.code != RetCode::Ok)
        return manager.code;

    const QString text = manager.members[FIRMWARE_VERSION_TAG].toString();
    const QRegularExpressionMatch match = QRegularExpression(REGEX_WEXO_VERSION).match(text);
    if (!match.hasMatch()) {
        LOG_ERROR(QString("Unknown Wexo firmware version [%1]").arg(oneLine(text)));
        return RetCode::Failed;
    }
    generation = match.captured(1).toInt();
    version = match.captured(2).toFloat();
    return RetCode::Ok;
}

int CNAXOAdapter::WexoversionAndUDCcheck()
{
    int generation = 0;
    float version = 0;
    if (const int rc = getWexoFirmwareVersion(generation, version); rc != RetCode::Ok)
        return rc;
    const bool isSupported =
        generation > OldestGeneration || (generation == OldestGeneration && version >= OldestFirmware);
    return isSupported ? RetCode::Ok : RetCode::UnsupportedWexo;
}

int CNAXOAdapter::getSecurityStatus(QString& state)
{
    const CRestLocker locker(*m_lock, !m_redfish->sendsNothing(CRedfishLib::UnaskedSecurityState));
    if (!locker)
        return RetCode::Failed;

    const QString name = SecurityStateNames.value(m_redfish->securityState());
    if (name.isEmpty())
        LOG_INFO("Security State in VMWARE is unknown");
    else
        state = name;
    LOG_INFO(QString("Security State in VMWARE is %1").arg(oneLine(state)));
    return state.isEmpty() ? RetCode::Failed : RetCode::Ok;
}

int CNAXOAdapter::tpmCheck()
{
    const Resource system = getFirstMember(RestProtocol::Systems);
    if (system.code != RetCode::Ok)
        return TpmState::Unknown;

    for (const QJsonValue module : system.members[TRUSTEDMODULES_TAG].toArray()) {
        if (isOneOfIgnoreCase(module[STATUS_TAG][TPM_STATE_TAG].toString(),
                              {TPM_STATE_ENABLED, PRESENT_AND_ENABLED}))
            return TpmState::Enabled;
    }
    return TpmState::NotEnabled;
}

QString CNAXOAdapter::getWexoDateTime()
{
    return getFirstMember(RestProtocol::Managers).members.value(Member::DateTime).toString();
}
