// The checks of the root and Settings namespaces.

#include "namespaces.h"
#include "global.h"
#include "logger.h"
#include "membernames.h"
#include "requeststate.h"
#include "textutil.h"
#include "valuerules.h"

#include <vector>

namespace {

using Accepts = std::function<bool(const CHIntent& node, const QString& member)>;

struct MemberRule
{
    QString member;
    const char* whenMissing;
    Accepts accepts;
    const char* whenRefused;
    CLogger::LogType logType = CLogger::INFO;
};

Accepts within(ValueRules::Range range)
{
    return [range](const CHIntent& node, const QString& member) {
        bool ok = false;
        return range.contains(node.gll(member, ok));
    };
}

Accepts oneOf(const QStringList& words)
{
    return [words](const CHIntent& node, const QString& member) {
        return isOneOfIgnoreCase(node.text(member), words);
    };
}

Accepts passing(bool (*check)(const QString& value, bool quiet))
{
    return [check](const CHIntent& node, const QString& member) {
        return check(node.text(member), /*quiet=*/false);
    };
}

bool obeys(const CHIntent& node, const MemberRule& rule)
{
    bool found = false;
    QString value = node.gs(rule.member, found);
    if (found && rule.accepts(node, rule.member))
        return true;
    // The logger's own mask would miss a password that holds a blank.
    CGlobal::maskUsernameAndPassword(value);
    const QString problem = found ? QString(rule.whenRefused).arg(value) : rule.whenMissing;
    LOG_WITH_CODE(rule.logType, HealthLogCode::None, problem);
    return false;
}

bool obeysAll(const CHIntent& node, const std::vector<MemberRule>& rules)
{
    bool valid = true;
    for (const MemberRule& rule : rules)
        valid &= obeys(node, rule);
    return valid;
}

std::vector<MemberRule> rootRules()
{
    using namespace OperationRequestorKind;
    return {
        {Member::PollingIntervalInMinutes, "Unable to find polling interval in qarn settings namespace",
         within(ValueRules::PollingIntervalMinutes), "PollingIntervalInMinutes value %1 is invalid"},
        {Member::StagingDirectory, "Unable to find Staging directory in qarn settings namespace",
         passing(ValueRules::checkStagingDirectory), "Staging directory value %1 is invalid"},
        {Member::Mode, "Unable to find mode in qarn namespace", passing(ValueRules::checkMode),
         "Mode value %1 is invalid"},
        {Member::OperationRequestor, "Unable to find OperationRequestor in zqvqarn namespace",
         oneOf({Tandor, OSAdministrator, Sorbane}), "OperationRequestor value %1 is invalid", CLogger::ERROR},
    };
}

std::vector<MemberRule> settingsRules()
{
    return {
        {Member::UriBaseline, "Unable to find Baseline uri in qarn settings namespace",
         passing(ValueRules::checkBaselineUri), "Baseline uri value %1 is invalid"},
        {Member::AdditionalBaseline, "Unable to find Additional Baseline uri in qarn settings namespace",
         passing(ValueRules::checkBaselineUri), "Additional Baseline uri value %1 is invalid"},
        {Member::RequestStatus, "Unable to find request status in qarn settings namespace",
         oneOf(RequestState::All), "Request Status value %1 is invalid"},
        {Member::OperationMode, "Unable to find Operation Mode in qarn settings namespace",
         oneOf({OperationMode::Offline, OperationMode::Online}), "Operation Mode value %1 is invalid"},
    };
}

std::vector<MemberRule> rebootOptionRules()
{
    return {
        {Member::DelaySeconds, "Unable to find reboot delay in qarn settings namespace",
         within(ValueRules::RebootDelaySeconds), "Reboot delay value %1 is invalid"},
        {Member::RebootMessage, "Unable to find reboot message in qarn settings namespace",
         passing(ValueRules::checkRebootMessage), "Reboot message value %1 is invalid"},
        {Member::Action, "Unable to find reboot action in qarn settings namespace",
         [](const CHIntent& node, const QString& member) {
             return ValueRules::isRebootAction(node.text(member));
         },
         "Reboot action value %1 is invalid"},
    };
}

bool hasValidRebootOptions(const CHIntent& settings)
{
    if (const HSharedPtr options = settings.child(Member::RebootOptions))
        return obeysAll(*options, rebootOptionRules());
    LOG_INFO("Unable to find reboot options in qarn settings namespace");
    return false;
}

bool hasRebootAllowedFlag(const CHIntent& settings)
{
    bool found = false;
    settings.gb(Member::RebootAllowed, found);
    if (!found)
        LOG_INFO("Unable to find reboot allowed flag in qarn settings namespace");
    return found;
}

} // namespace

bool CZQVToolsNS::isValid() const
{
    return obeysAll(*this, rootRules());
}

bool CZQVToolsSettingsNS::isValid() const
{
    bool valid = obeysAll(*this, settingsRules());
    valid &= hasValidRebootOptions(*this);
    valid &= hasRebootAllowedFlag(*this);
    return valid;
}
