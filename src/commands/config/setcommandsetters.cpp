// What each parameter does to the namespaces.

#include "setcommandexecutor.h"

#include "global.h"
#include "optionlists.h"
#include "textutil.h"
#include "valuerules.h"

#include <algorithm>

namespace {

constexpr int NoDelay = -1;

bool isBoolean(const QString& value)
{
    return isOneOfIgnoreCase(value, {"true", "false"});
}

QString toText(bool value)
{
    return value ? "true" : "false";
}

QString outOfRange(const QString& member, ValueRules::Range range)
{
    return QString("Failed to set %1: Value given is out of range (%2-%3)\n")
        .arg(member)
        .arg(range.min)
        .arg(range.max);
}

/// A copy, so that a setter which fails half-way changes nothing. Null when there is no such child.
HSharedPtr copyOfChild(const CHIntent& node, const QString& name)
{
    const HSharedPtr child = node.child(name);
    return child ? HSharedPtr(child->clone()) : nullptr;
}

/// Raises the flags that are named, and with `clearOthers` lowers the rest. "None" lowers all.
bool applyOptionWords(CHIntent& flags, const OptionList& list, const QString& words, bool clearOthers)
{
    const bool none = containsIgnoreCase(words, OptionWord::None);
    const bool all = containsIgnoreCase(words, OptionWord::All);
    return std::all_of(list.options.begin(), list.options.end(), [&](const OptionList::Option& option) {
        const bool isNamed = all || containsIgnoreCase(words, option.word);
        if (isNamed && !none)
            return flags.amm(option.member, true);
        return !(none || clearOthers) || flags.amm(option.member, false);
    });
}

void logModeChange(bool toAutomatic)
{
    const QString text = toAutomatic ? "Qarn's mode of operation is changing from OnDemand to Automatic"
                                     : "Qarn's mode of operation is changing from Automatic to OnDemand";
    LOG_HEALTH(text);
    logEvent(text);
}

} // namespace

bool CSetCommandExecutor::callSetter(int id, const QString& value)
{
    using Id = SetParameterId::Id;
    switch (id) {
    case Id::PollingInterval:
        return setPollingInterval(value.toInt());
    case Id::Mode:
        return setMode(value);
    case Id::StagingDirectory:
        return setStagingDirectory(value);
    case Id::Force:
        return setInstallationOptions(value);
    case Id::IgnoreWarnings:
        return setFlag(Member::IgnoreWarnings, value);
    case Id::OptionalComponents:
        return setOptionalComponents(value);
    case Id::Action:
        return setRebootOptions(value, {}, NoDelay);
    case Id::RebootMessage:
        return setRebootOptions({}, value, NoDelay);
    case Id::RebootDelay:
        return setRebootOptions({}, {}, value.toInt());
    case Id::BaselineUri:
        return setUriBaseline(value, /*onlyClear=*/false);
    case Id::SaveLogs:
        return setFlag(Member::SaveLogs, value);
    case Id::StageRetryCount:
        return setStageRetryCount(value.toInt());
    case Id::TpmBypassFlag:
        return setFlag(Member::TpmByPassFlag, value);
    case Id::RebootAllowed:
        return setRebootAllowed(value);
    case Id::EnableWexoQueuedUpdates:
        return setEnableWexoQueuedUpdates(value);
    case Id::WexoUserName:
    case Id::WexoPassword:
        return true; // Credentials are the application's business.
    default:
        return setInternalParameter(id, value);
    }
}

/// These record the progress of a request rather than a user's wish, so nothing is printed.
bool CSetCommandExecutor::setInternalParameter(int id, const QString& value)
{
    using Id = SetParameterId::Id;
    switch (id) {
    case Id::OperationRequestor:
        return m_root.store(Member::OperationRequestor, value);
    case Id::IsSelfUpdate:
        return isBoolean(value) && m_root.store(Member::IsSelfUpdate, isTrue(value));
    case Id::SelfUpdateStatus:
        return m_root.store(Member::SelfUpdateStatus, value);
    case Id::QarnCompName:
        return m_root.store(Member::QARNCompName, value);
    case Id::ManagerPid:
        return m_root.store(Member::ZQVBRELOPID, value.toInt());
    case Id::RequestStatus:
        return m_settings.store(Member::RequestStatus, value);
    case Id::BaselineVersion:
        return m_settings.store(Member::UriBaselineVersion, value);
    case Id::InstallStageOccurredMode:
        LOG_INFO(QString("Setting occuredmode=%1").arg(value));
        return m_settings.store(Member::InstallOrStageOccurredViaMode, value);
    case Id::Verify:
        LOG_INFO(QString("Setting autoVerify=%1").arg(value));
        return m_root.store(Member::Verify, value);
    case Id::DirectDeploy:
        LOG_INFO(QString("Setting DIRECT_DEPLOY=%1").arg(isTrue(value)));
        return m_settings.store(Member::DirectDeploy, isTrue(value));
    default:
        return false;
    }
}

bool CSetCommandExecutor::setPollingInterval(int minutes)
{
    if (!ValueRules::PollingIntervalMinutes.contains(minutes)) {
        m_root.say(outOfRange(Member::PollingIntervalInMinutes, ValueRules::PollingIntervalMinutes));
        return false;
    }
    if (!m_root.store(Member::PollingIntervalInMinutes, minutes))
        return false;
    m_root.claim(QString("Set PollingIntervalInMinutes : %1\n").arg(minutes),
                 Member::PollingIntervalInMinutes);
    return true;
}

bool CSetCommandExecutor::setStageRetryCount(int count)
{
    if (!ValueRules::StageRetries.contains(count)) {
        m_root.say(outOfRange(Member::StageRetryCount, ValueRules::StageRetries));
        return false;
    }
    if (!m_settings.store(Member::StageRetryCount, count))
        return false;
    m_settings.claim(QString("Set StageRetryCount: %1\n").arg(count), Member::StageRetryCount);
    return true;
}

bool CSetCommandExecutor::setFlag(const QString& member, const QString& value)
{
    if (!isBoolean(value) || !m_settings.store(member, isTrue(value))) {
        m_settings.say(QString("Failed to set %1\n").arg(member));
        return false;
    }
    m_settings.claim(QString("Set %1: %2\n").arg(member, isTrue(value) ? "True" : "False"), member);
    return true;
}

bool CSetCommandExecutor::setRebootAllowed(const QString& value)
{
    // The command line turns "yes" into "True", but a file's values arrive as they were written.
    const bool allowed = isTrue(value) || equalsIgnoreCase(value, "yes");
    const bool stored = m_settings.store(Member::RebootAllowed, allowed);
    if (stored)
        m_settings.claim(QString("Successfully set reboot allowed flag to : %1").arg(toText(allowed)),
                         Member::RebootAllowed);
    else
        m_settings.say(QString("Failed to set reboot allowed flag to : %1").arg(toText(allowed)));
    return stored;
}

bool CSetCommandExecutor::setMode(const QString& mode)
{
    const QString current = m_root.copy.text(Member::Mode);
    if (equalsIgnoreCase(mode, current)) {
        printInfo(QString("Mode already set to %1").arg(oneLine(mode)));
        return true;
    }
    if (!m_root.store(Member::Mode, mode)) {
        m_root.say("Failed to set Mode");
        return false;
    }
    m_root.claim(QString("Set Mode: %1\n").arg(oneLine(mode)), Member::Mode);

    // Measured against the stored mode, so that of several modes in one list the last decides. A mode
    // that is no mode at all (one that is being mended) never had the service registered.
    using namespace ServiceMode;
    const bool wasAutomatic = isOneOfIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Mode),
                                                {AutoStage, AutoDeploy, AutoDeployReboot});
    const bool isAutomatic = containsIgnoreCase(mode, ServiceMode::Auto);
    m_serviceChange.reset();
    if (isAutomatic == wasAutomatic)
        return true;

    m_serviceChange = isAutomatic ? m_register : m_deregister;
    m_modeBefore = naxoInterface.getString(ZQVTOOLS_NS, Member::Mode);
    m_root.claim(isAutomatic ? "Service will be registered and started"
                             : "Service will be stopped and unregistered");
    logModeChange(isAutomatic);
    CGlobal::isAuto = isAutomatic;
    return true;
}

/// With `onlyClear` the baseline makes way for queued updates, and no request starts.
bool CSetCommandExecutor::setUriBaseline(const QString& uri, bool onlyClear)
{
    m_isBaselineChanged = false;
    if (!m_settings.store(Member::UriBaseline, uri)) {
        m_settings.say("Failed to set Baseline URI\n");
        return false;
    }
    QString shown = uri;
    CGlobal::maskUsernameAndPassword(shown);
    m_settings.claim(QString("Set Baseline URI: %1\n").arg(oneLine(shown)), "Baseline URI");

    bool succeeded = true;
    if (!onlyClear && !m_isImport && !equalsIgnoreCase(requestState(), RequestState::Pending))
        succeeded &= startNewRequest();
    if (!equalsIgnoreCase(uri, NO_BASELINE) && m_settings.copy.flag(Member::EnableWexoQueuedUpdates))
        succeeded &= disableQueuedUpdates();
    return succeeded;
}

bool CSetCommandExecutor::startNewRequest()
{
    m_isBaselineChanged = true;
    const bool cleared = m_settings.store(Member::UriBaselineVersion, QString(""));
    LOG_INFO(cleared ? "Cleared Baseline version" : "Failed to clear Baseline version");
    m_settings.claim("Issue stage/deploy/deployreboot command for the new baseline setting to take effect\n");
    return cleared;
}

bool CSetCommandExecutor::disableQueuedUpdates()
{
    const bool disabled = m_settings.store(Member::EnableWexoQueuedUpdates, false);
    LOG_INFO(disabled ? "Succesfully disabled enablewexoqueuedupdates flag"
                      : "Failed to disable enablewexoqueuedupdates flag");
    return disabled;
}

bool CSetCommandExecutor::setEnableWexoQueuedUpdates(const QString& value)
{
    if (!m_naxoAdapter.isYrk10OrHigher()) {
        m_settings.say("Set enable wexo queued flag is valid only on systems Yrk10 and above");
        return false;
    }
    const bool enable = isTrue(value);
    if (!m_settings.store(Member::EnableWexoQueuedUpdates, enable)) {
        m_settings.say(QString("Failed to set Enable Wexo queued update to : %1").arg(toText(enable)));
        return false;
    }
    m_settings.claim(QString("Successfully set Enable Wexo queued update to : %1").arg(toText(enable)),
                     Member::EnableWexoQueuedUpdates);

    // Queued updates and a baseline exclude each other. A file speaks for its baseline itself.
    return !enable || m_isImport || setUriBaseline(NO_BASELINE, /*onlyClear=*/true);
}

/// An empty text and NoDelay leave that option as it is.
bool CSetCommandExecutor::setRebootOptions(const QString& action, const QString& message, int delaySeconds)
{
    const HSharedPtr options = copyOfChild(m_settings.copy, Member::RebootOptions);
    QString confirmations;
    const auto set = [&](const QString& member, const auto& value, const char* confirmation) {
        confirmations += QString(confirmation).arg(value);
        return storeOver(*options, member, value);
    };

    const bool succeeded =
        options && (action.isEmpty() || set(Member::Action, action, "Set RebootAction: %1\n"))
        && (message.isEmpty() || set(Member::RebootMessage, message, "Set RebootMessage: %1\n"))
        && (delaySeconds < 0 || set(Member::DelaySeconds, delaySeconds, "Set RebootDelay: %1\n"))
        && m_settings.store(Member::RebootOptions, options);
    if (!succeeded) {
        m_settings.say("Failed to set RebootOptions\n");
        return false;
    }
    m_settings.claim(confirmations
                         + "RebootOptions settings will take effect during the next activation operation\n",
                     Member::RebootOptions);
    return true;
}

bool CSetCommandExecutor::setInstallationOptions(const QString& words)
{
    return setOptionList(
        ForceOptionList, words,
        "Current deploy status is staged. For force options to take effect reissue the stage command\n",
        "Force options will take effect during next stage/deploy operation\n");
}

bool CSetCommandExecutor::setOptionalComponents(const QString& words)
{
    return setOptionList(
        OptionalComponentList, words,
        "Current deploy status is staged. For OptionalComponents to take effect reissue the stage command\n",
        "OptionalComponents settings will take effect during next stage/deploy operation\n");
}

/// The two texts tell when the options take effect.
bool CSetCommandExecutor::setOptionList(const OptionList& list, const QString& words,
                                        const QString& whenStaged, const QString& otherwise)
{
    // The command line adds options. A file lists all that are set, or importing it would not undo a change.
    const HSharedPtr flags = copyOfChild(m_settings.copy, list.node);
    if (words.isEmpty() || !flags || !applyOptionWords(*flags, list, words, /*clearOthers=*/m_isImport)
        || !m_settings.store(list.node, flags)) {
        m_settings.say(QString("Failed to set %1\n").arg(list.label));
        return false;
    }

    m_settings.claim(QString("Set %1: %2\n").arg(list.label, oneLine(words)), list.label);
    const QString state = requestState();
    if (!equalsIgnoreCase(state, RequestState::Pending))
        m_settings.claim(equalsIgnoreCase(state, RequestState::Staged) ? whenStaged : otherwise);
    return true;
}
