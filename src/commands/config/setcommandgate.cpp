// Which parameters may be set in which state. The state is the one that the command found: the
// parameters of the same list do not count.

#include "setcommandexecutor.h"

#include "command.h"
#include "textutil.h"
#include "valuerules.h"

#include <algorithm>

namespace {

struct ModeChange
{
    QString from;
    QStringList to;
    QStringList states;
};

QStringList allStatesBut(const QString& state)
{
    QStringList states = RequestState::All;
    states.removeOne(state);
    return states;
}

/// The changes out of an automatic mode that leave no request half done.
QList<ModeChange> allowedModeChanges()
{
    using namespace RequestState;
    using namespace ServiceMode;
    const QStringList atRest = {Pending,   StageFailed,    InstallFailed,
                                Activated, ActivateFailed, ScheduleFailed};
    return {
        {AutoStage, {OnDemand}, allStatesBut(Staging)},
        {AutoStage, {AutoDeploy, AutoDeployReboot}, All},
        {AutoDeploy, {OnDemand, AutoStage, AutoDeployReboot}, atRest + QStringList{InstalledPendingReboot}},
        {AutoDeployReboot, {OnDemand, AutoStage, AutoDeploy}, atRest},
    };
}

bool isSafeModeChange(const QString& from, const QString& to, const QString& state)
{
    if (isOneOfIgnoreCase(from, {to, ServiceMode::OnDemand}) || equalsIgnoreCase(state, RequestState::Idle))
        return true;
    const QList<ModeChange> changes = allowedModeChanges();
    return std::any_of(changes.begin(), changes.end(), [&](const ModeChange& change) {
        return equalsIgnoreCase(from, change.from) && isOneOfIgnoreCase(to, change.to)
               && isOneOfIgnoreCase(state, change.states);
    });
}

} // namespace

bool CSetCommandExecutor::isCommandAllowed(int id, const QString& value)
{
    using Id = SetParameterId::Id;
    const QString state = requestState();
    const bool isStaging = equalsIgnoreCase(state, RequestState::Staging);
    // A self-update's settings come from the very deployment that is under way.
    const bool isUnderWay =
        isStaging || (!m_isSelfUpdate && isOneOfIgnoreCase(state, RequestState::UnderWay));

    switch (id) {
    case Id::PollingInterval:
    case Id::IgnoreWarnings:
    case Id::Action:
    case Id::RebootMessage:
    case Id::RebootDelay:
    case Id::SaveLogs:
    case Id::TpmBypassFlag:
    case Id::RebootAllowed:
    case Id::WexoUserName:
    case Id::WexoPassword:
        return true;
    case Id::DirectDeploy:
        return require(!isUnderWay,
                       QString("Failed to set DirectDeploy: DirectDeploy cannot be set in the %1 state")
                           .arg(oneLine(state)))
               && isRequestLeftAlone("DirectDeploy");
    case Id::Mode:
        return isModeChangeAllowed(value);
    case Id::StagingDirectory:
        return require(
            !isOneOfIgnoreCase(state, RequestState::UnderWay),
            QString("Failed to set StagingDirectory: Current deploy status is %1. Staging directory "
                    "cannot be changed in this state.")
                .arg(oneLine(state)));
    case Id::Force:
        return require(!isUnderWay,
                       QString("Failed to set ForceOptions: ForceOptions cannot be set in the %1 state")
                           .arg(oneLine(state)))
               && isRequestLeftAlone("ForceOptions");
    case Id::OptionalComponents:
        return require(
                   !isUnderWay,
                   QString(
                       "Failed to set OptionalComponents: OptionalComponents cannot be set in the %1 state")
                       .arg(oneLine(state)))
               && isRequestLeftAlone("OptionalComponents");
    case Id::BaselineUri:
        return isBaselineChangeAllowed(value);
    case Id::StageRetryCount:
        return require(!isStaging,
                       QString("Failed to set StageRetryCount: StageRetryCount cannot be set in the %1 state")
                           .arg(oneLine(state)));
    case Id::InstallStageOccurredMode:
        if (!isOneOfIgnoreCase(state, RequestState::StagingOrInstalling))
            return true;
        LOG_INFO("Failed to set StageDeployOccuredViaMode \n");
        printError(
            QString("Failed to set InstallStageOccurredMode: InstallStageOccurredMode cannot be set in "
                    "the %1 state")
                .arg(state));
        return false;
    case Id::EnableWexoQueuedUpdates:
        return isQueuedUpdatesChangeAllowed();
    default:
        return CCommand::validateValuesSpecialSetCommandParam(id, value, /*accept=*/m_isSelfUpdate);
    }
}

bool CSetCommandExecutor::isArgumentsValueValid(int id, const QString& value)
{
    return id != SetParameterId::BaselineUri || ValueRules::checkBaselineUri(value, /*quiet=*/true);
}

bool CSetCommandExecutor::isModeChangeAllowed(const QString& target)
{
    const QString mode = naxoInterface.getString(ZQVTOOLS_NS, Member::Mode);
    const QString state = requestState();
    const bool isInstallingSelfUpdate = naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate)
                                        && equalsIgnoreCase(state, RequestState::Installing);
    if (isSafeModeChange(mode, target, state) || isInstallingSelfUpdate)
        return true;
    printWarning(QString("Mode cannot be set from %1 to %2 in the %3 state")
                     .arg(oneLine(mode), oneLine(target), oneLine(state)));
    return false;
}

bool CSetCommandExecutor::isBaselineChangeAllowed(const QString& uri)
{
    using namespace OperationRequestorKind;
    const QString state = requestState();
    const QString requestor = naxoInterface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    return require(equalsIgnoreCase(uri, NO_BASELINE) || !naxoInterface.isWexoTaskQueueNonEmpty(),
                   "Set baselineuri can be set only when Wexo task queue is empty")
           && require(!equalsIgnoreCase(state, RequestState::Staging)
                          && (m_isSelfUpdate || !isOneOfIgnoreCase(state, RequestState::UnderWay)),
                      QString("Failed to set Baseline URI: Baseline URI cannot be set in the %1 state")
                          .arg(oneLine(state)))
           && require(m_isSelfUpdate || isOneOfIgnoreCase(requestor, {OSAdministrator, Sorbane}),
                      "Failed to set Baseline URI: Server is under Tandor control, Baseline URI cannot be "
                      "changed. Contact your Tandor administrator to change baseline")
           && isRequestLeftAlone("Baseline URI");
}

bool CSetCommandExecutor::isQueuedUpdatesChangeAllowed()
{
    using namespace OperationRequestorKind;
    const QString state = requestState();
    const QString requestor = naxoInterface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    const bool hasOpenRequest =
        isOneOfIgnoreCase(state, QStringList{RequestState::Pending} + RequestState::UnderWay);
    return require(!isOneOfIgnoreCase(requestor, {Tandor, TandorDisplayName}),
                   QString("Setting enable wexo queued update flag is not allowed when system is under %1 "
                           "control. Contact your Tandor administrator to change the flag")
                       .arg(requestor))
           && require(equalsIgnoreCase(requestor, OSAdministrator) && !hasOpenRequest,
                      QString("Setting enable wexo queued update flag is not allowed in state %1")
                          .arg(oneLine(state)))
           && isRequestLeftAlone("EnableWexoQueuedUpdates");
}

/// A stage or a deployment at work records its outcome on the request that it finds when it ends, so the
/// request changes only while none is at work; the lock is held until the change is written.
bool CSetCommandExecutor::isRequestLeftAlone(const QString& name)
{
    if (m_isSelfUpdate)
        return true;
    const QString refusal = takeWorkLock(QString("%1 cannot be set now").arg(name));
    return refusal.isEmpty() || require(false, QString("Failed to set %1: %2").arg(name, refusal));
}

QString CSetCommandExecutor::takeWorkLock(const QString& consequence)
{
    if (!m_stagingLock)
        m_stagingLock.emplace();
    if (m_stagingLock->isHeld())
        return {};
    const QString refusal = m_stagingLock->isHeldElsewhere()
                                ? CWorkLock::refusal(consequence)
                                : QString("Unable to lock %1. %2").arg(CWorkLock::path(), consequence);
    m_stagingLock.reset();
    return refusal;
}

bool CSetCommandExecutor::require(bool condition, const QString& refusal)
{
    if (!condition)
        printError(refusal);
    return condition;
}
