#include "setparameters.h"

#include "command.h"
#include "retcode.h"
#include "textutil.h"
#include "valuerules.h"

#include <algorithm>

namespace {

enum class Scope {
    Public,
    SelfUpdate, ///< Internal, and describes a self-update in progress.
    Internal,
};

struct SetParameter
{
    SetParameterId::Id id;
    const char* name;
    Scope scope;
};

constexpr SetParameter SetParameters[] = {
    {SetParameterId::PollingInterval, "POLLINGINTERVALINMINUTES", Scope::Public},
    {SetParameterId::Mode, "MODE", Scope::Public},
    {SetParameterId::StagingDirectory, "STAGINGDIRECTORY", Scope::Public},
    {SetParameterId::Force, "FORCE", Scope::Public},
    {SetParameterId::IgnoreWarnings, "IGNOREWARNINGS", Scope::Public},
    {SetParameterId::OptionalComponents, "OPTIONALCOMPONENTS", Scope::Public},
    {SetParameterId::Action, "ACTION", Scope::Public},
    {SetParameterId::RebootMessage, "REBOOTMESSAGE", Scope::Public},
    {SetParameterId::RebootDelay, "REBOOTDELAY", Scope::Public},
    {SetParameterId::BaselineUri, "BASELINEURI", Scope::Public},
    {SetParameterId::SaveLogs, "SAVELOGS", Scope::Public},
    {SetParameterId::StageRetryCount, "STAGERETRYCOUNT", Scope::Public},
    {SetParameterId::TpmBypassFlag, "TPMBYPASSFLAG", Scope::Public},
    {SetParameterId::OperationRequestor, "OPERATIONREQUESTOR", Scope::SelfUpdate},
    {SetParameterId::IsSelfUpdate, "ISSELFUPDATE", Scope::SelfUpdate},
    {SetParameterId::SelfUpdateStatus, "SELFUPDATESTATUS", Scope::SelfUpdate},
    {SetParameterId::QarnCompName, "QARNCOMPNAME", Scope::SelfUpdate},
    {SetParameterId::ManagerPid, "ZQVBRELOPID", Scope::SelfUpdate},
    {SetParameterId::RequestStatus, "REQUESTSTATUS", Scope::SelfUpdate},
    {SetParameterId::BaselineVersion, "BASELINEVERSION", Scope::SelfUpdate},
    {SetParameterId::InstallStageOccurredMode, "INSTALLSTAGEOCCURREDMODE", Scope::Public},
    {SetParameterId::Verify, "VERIFY", Scope::SelfUpdate},
    {SetParameterId::RebootAllowed, "REBOOTALLOWED", Scope::Public},
    {SetParameterId::EnableWexoQueuedUpdates, "ENABLEWEXOQUEUEDUPDATES", Scope::Public},
    {SetParameterId::WexoUserName, "WEXOUSERNAME", Scope::Public},
    {SetParameterId::WexoPassword, "WEXOPASSWORD", Scope::Public},
    {SetParameterId::DirectDeploy, "DIRECTDEPLOY", Scope::Internal},
};

constexpr int ViaModeCodes[] = {
    RetCode::StagedInOnDemandMode,
    RetCode::StagedInAutoMode,
    RetCode::DeployedInOnDemandMode,
    RetCode::DeployedInAutoMode,
    RetCode::StagedInOnDemandWexoQueuedMode,
    RetCode::StagedInAutoWexoQueuedMode,
    RetCode::DeployedInOnDemandWexoQueuedMode,
    RetCode::DeployedInAutoWexoQueuedMode,
};

const SetParameter* findParameter(int id)
{
    const auto found = std::find_if(std::begin(SetParameters), std::end(SetParameters),
                                    [id](const SetParameter& parameter) { return parameter.id == id; });
    return found == std::end(SetParameters) ? nullptr : found;
}

bool isListOf(const QString& value, const QStringList& words)
{
    const QStringList items = value.split(',');
    return std::all_of(items.begin(), items.end(),
                       [&](const QString& item) { return isOneOfIgnoreCase(item, words); });
}

bool isViaMode(const QString& value)
{
    QStringList accepted = {"", OptionWord::None};
    for (const int code : ViaModeCodes)
        accepted << convertRetCodeToMessageID(code);
    return isOneOfIgnoreCase(value, accepted);
}

bool require(bool condition, const QString& refusal, bool silent)
{
    if (!condition)
        CCommand::printAndLogMessage(refusal, silent);
    return condition;
}

bool checkNumber(const QString& value, ValueRules::Range range, bool silent)
{
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    return require(
        isNumber && range.contains(number),
        QString("Invalid options: Value given is out of range (%1-%2)").arg(range.min).arg(range.max),
        silent);
}

bool checkBoolean(const QString& value, bool silent)
{
    return require(isOneOfIgnoreCase(value, {"TRUE", "FALSE"}),
                   "Invalid options: Supported values are true or false", silent);
}

bool checkBooleanOrYesNo(QString& value, bool silent)
{
    if (equalsIgnoreCase(value, "YES"))
        value = "True";
    else if (equalsIgnoreCase(value, "NO"))
        value = "False";
    return checkBoolean(value, silent);
}

bool checkForce(QString& value, bool silent)
{
    using namespace OptionWord;
    return require(CCommand::validateForceValues(value),
                   QString("Invalid options: Supported values are %1, %2, %3, %4, %5 or %6")
                       .arg(Downgrade, Rewrite, Firmware, Software, All, None),
                   silent);
}

bool checkOptionalComponents(const QString& value, bool silent)
{
    using namespace OptionWord;
    return require(
        CCommand::validateOptionalComponents(value),
        QString("Invalid options: Supported values are %1, %2, %3, or %4").arg(Snmp, Kuvo, Wbem, None),
        silent);
}

bool checkRebootAction(const QString& value, bool silent)
{
    return require(ValueRules::isRebootAction(value),
                   "Invalid options: Supported values for rebootaction are Always, Never or IfNeeded",
                   silent);
}

} // namespace

QString setParameterName(int id)
{
    const SetParameter* parameter = findParameter(id);
    return parameter ? parameter->name : "";
}

bool isPublicSetParameter(int id)
{
    const SetParameter* parameter = findParameter(id);
    return parameter && parameter->scope == Scope::Public;
}

void CCommand::initSetCommandParamHash(QHash<QString, int>& publicNames, QHash<QString, int>& internalNames)
{
    publicNames.clear();
    for (const SetParameter& parameter : SetParameters)
        (parameter.scope == Scope::Public ? publicNames : internalNames).insert(parameter.name, parameter.id);
}

bool CCommand::validateValuesSetCommandParam(int id, QString& value, bool silent)
{
    switch (id) {
    case SetParameterId::PollingInterval:
        return checkNumber(value, ValueRules::PollingIntervalMinutes, silent);
    case SetParameterId::RebootDelay:
        return checkNumber(value, ValueRules::RebootDelaySeconds, silent);
    case SetParameterId::StageRetryCount:
        return checkNumber(value, ValueRules::StageRetries, silent);
    case SetParameterId::IgnoreWarnings:
    case SetParameterId::SaveLogs:
    case SetParameterId::TpmBypassFlag:
    case SetParameterId::EnableWexoQueuedUpdates:
        return checkBoolean(value, silent);
    case SetParameterId::RebootAllowed:
        return checkBooleanOrYesNo(value, silent);
    case SetParameterId::Mode:
        return ValueRules::checkMode(value, silent);
    case SetParameterId::StagingDirectory:
        return ValueRules::checkStagingDirectory(value, silent);
    case SetParameterId::RebootMessage:
        return ValueRules::checkRebootMessage(value, silent);
    case SetParameterId::BaselineUri:
        return ValueRules::checkBaselineUri(value, silent);
    case SetParameterId::Force:
        return checkForce(value, silent);
    case SetParameterId::OptionalComponents:
        return checkOptionalComponents(value, silent);
    case SetParameterId::Action:
        return checkRebootAction(value, silent);
    case SetParameterId::InstallStageOccurredMode:
        return isViaMode(value);
    default:
        return true;
    }
}

bool CCommand::validateForceValues(QString& value)
{
    using namespace OptionWord;
    if (!isListOf(value, {None, All, Software, Firmware, Rewrite, Downgrade}))
        return false;
    if (isOneOfIgnoreCase(All, value.split(',')))
        value = All;
    return true;
}

bool CCommand::validateOptionalComponents(const QString& value)
{
    using namespace OptionWord;
    return isListOf(value, {None, Wbem, Kuvo, Snmp});
}

bool CCommand::validateValuesSpecialSetCommandParam(int id, const QString&, bool accept, bool)
{
    const SetParameter* parameter = findParameter(id);
    return accept && parameter && parameter->scope == Scope::SelfUpdate;
}
