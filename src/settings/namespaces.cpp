// The checks of the root and Settings namespaces.

#include "namespaces.h"
#include "global.h"
#include "logger.h"
#include "membernames.h"
#include "membervalues.h"
#include "requeststate.h"
#include "textutil.h"
#include "valuerules.h"

#include <vector>

namespace {

using Accepts = std::function<bool(const CHIntent& node, const QString& member, bool quiet)>;

struct MemberRule
{
    QString member;
    const char* whenMissing;
    Accepts accepts;
    const char* whenRefused;
    /// What the value must be, in the words that the user is shown.
    QString rule;
};

/// Where the problems of one check go.
struct Findings
{
    RefusedMembers* refused;
    /// Put before a member's name: the path of the child that holds it.
    QString path = {};

    bool isQuiet() const { return refused != nullptr; }

    void add(const QString& member, const QString& value, bool isMissing, const QString& rule) const
    {
        if (refused)
            refused->append({path + member, value, isMissing, rule});
    }
};

Accepts within(ValueRules::Range range)
{
    return [range](const CHIntent& node, const QString& member, bool) {
        bool ok = false;
        return range.contains(node.gll(member, ok));
    };
}

QString rangeRule(ValueRules::Range range)
{
    return QString("a whole number from %1 to %2").arg(range.min).arg(range.max);
}

Accepts oneOf(const QStringList& words)
{
    return [words](const CHIntent& node, const QString& member, bool) {
        return isOneOfIgnoreCase(node.text(member), words);
    };
}

QString oneOfRule(const QStringList& words)
{
    return words.mid(0, words.size() - 1).join(", ") + " or " + words.last();
}

Accepts passing(bool (*check)(const QString& value, bool quiet))
{
    return [check](const CHIntent& node, const QString& member, bool quiet) {
        return check(node.text(member), quiet);
    };
}

// The reason for the refusal goes to the log as an error: that is where the guide tells the
// administrator to look.
bool obeys(const CHIntent& node, const MemberRule& rule, const Findings& findings)
{
    bool found = false;
    QString value = node.gs(rule.member, found);
    if (found && rule.accepts(node, rule.member, findings.isQuiet()))
        return true;
    // The logger's own mask would miss a password that holds a blank; a line break in the value would
    // begin a line of the message's own.
    value = oneLine(ValueRules::maskedUri(value));
    const QString problem = found ? QString(rule.whenRefused).arg(value) : rule.whenMissing;
    LOG_WITH_CODE(CLogger::ERROR, HealthLogCode::None, problem);
    findings.add(rule.member, found ? value : QString(), !found, rule.rule);
    return false;
}

bool obeysAll(const CHIntent& node, const std::vector<MemberRule>& rules, const Findings& findings)
{
    bool valid = true;
    for (const MemberRule& rule : rules)
        valid &= obeys(node, rule, findings);
    return valid;
}

std::vector<MemberRule> rootRules()
{
    using namespace OperationRequestorKind;
    using namespace ServiceMode;
    return {
        {Member::PollingIntervalInMinutes, "Unable to find polling interval in qarn settings namespace",
         within(ValueRules::PollingIntervalMinutes), "PollingIntervalInMinutes value %1 is invalid",
         rangeRule(ValueRules::PollingIntervalMinutes)},
        {Member::StagingDirectory, "Unable to find Staging directory in qarn settings namespace",
         passing(ValueRules::checkStagingDirectory), "Staging directory value %1 is invalid",
         "a path that is not empty"},
        {Member::Mode, "Unable to find mode in qarn namespace", passing(ValueRules::checkMode),
         "Mode value %1 is invalid", oneOfRule({OnDemand, AutoStage, AutoDeploy, AutoDeployReboot})},
        {Member::OperationRequestor, "Unable to find OperationRequestor in zqvqarn namespace",
         oneOf({Tandor, OSAdministrator, Sorbane}), "OperationRequestor value %1 is invalid",
         oneOfRule({Tandor, OSAdministrator, Sorbane})},
    };
}

std::vector<MemberRule> settingsRules()
{
    const QString baselineRule = "None, or a URI that starts with http:// or https:// and ends with .iso";
    return {
        {Member::UriBaseline, "Unable to find Baseline uri in qarn settings namespace",
         passing(ValueRules::checkBaselineUri), "Baseline uri value %1 is invalid", baselineRule},
        {Member::AdditionalBaseline, "Unable to find Additional Baseline uri in qarn settings namespace",
         passing(ValueRules::checkBaselineUri), "Additional Baseline uri value %1 is invalid", baselineRule},
        {Member::RequestStatus, "Unable to find request status in qarn settings namespace",
         oneOf(RequestState::All), "Request Status value %1 is invalid", oneOfRule(RequestState::All)},
        {Member::OperationMode, "Unable to find Operation Mode in qarn settings namespace",
         oneOf({OperationMode::Offline, OperationMode::Online}), "Operation Mode value %1 is invalid",
         oneOfRule({OperationMode::Offline, OperationMode::Online})},
    };
}

std::vector<MemberRule> rebootOptionRules()
{
    using namespace RebootAction;
    return {
        {Member::DelaySeconds, "Unable to find reboot delay in qarn settings namespace",
         within(ValueRules::RebootDelaySeconds), "Reboot delay value %1 is invalid",
         rangeRule(ValueRules::RebootDelaySeconds)},
        {Member::RebootMessage, "Unable to find reboot message in qarn settings namespace",
         passing(ValueRules::checkRebootMessage), "Reboot message value %1 is invalid",
         QString("a text of at most %1 characters").arg(ValueRules::MaxRebootMessageLength)},
        {Member::Action, "Unable to find reboot action in qarn settings namespace",
         [](const CHIntent& node, const QString& member, bool) {
             return ValueRules::isRebootAction(node.text(member));
         },
         "Reboot action value %1 is invalid", oneOfRule({Always, Never, Yes, No, IfNeeded})},
    };
}

bool hasValidRebootOptions(const CHIntent& settings, const Findings& findings)
{
    if (const HSharedPtr options = settings.child(Member::RebootOptions))
        return obeysAll(*options, rebootOptionRules(), {findings.refused, Member::RebootOptions + '/'});
    LOG_ERROR("Unable to find reboot options in qarn settings namespace");
    findings.add(Member::RebootOptions, {}, /*isMissing=*/true, "an object");
    return false;
}

// Only a JSON boolean will do: the readers of the flag take no other kind, and a word such as "maybe" must
// not pass for a yes or a no to a reboot.
bool hasRebootAllowedFlag(const CHIntent& settings, const Findings& findings)
{
    const QString rule = "true or false";
    bool found = false;
    const QString value = settings.gs(Member::RebootAllowed, found);
    if (!found) {
        LOG_ERROR("Unable to find reboot allowed flag in qarn settings namespace");
        findings.add(Member::RebootAllowed, {}, /*isMissing=*/true, rule);
        return false;
    }
    if (settings.type(Member::RebootAllowed) == QMetaType::Bool)
        return true;
    LOG_ERROR(QString("Reboot allowed flag value %1 is invalid").arg(oneLine(value)));
    findings.add(Member::RebootAllowed, oneLine(value), /*isMissing=*/false, rule);
    return false;
}

} // namespace

QString RefusedMember::describe() const
{
    if (isMissing)
        return QString("Invalid Qarn setting on Wexo: %1 is missing or not of its type, and must be %2")
            .arg(member, rule);
    return QString("Invalid Qarn setting on Wexo: %1 holds \"%2\", but must be %3").arg(member, value, rule);
}

bool CZQVToolsNS::isValid(RefusedMembers* refused) const
{
    return obeysAll(*this, rootRules(), {refused});
}

bool CZQVToolsSettingsNS::isValid(RefusedMembers* refused) const
{
    const Findings findings{refused};
    bool valid = obeysAll(*this, settingsRules(), findings);
    valid &= hasValidRebootOptions(*this, findings);
    valid &= hasRebootAllowedFlag(*this, findings);
    return valid;
}
