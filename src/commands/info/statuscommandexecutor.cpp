#include "statuscommandexecutor.h"

#include "global.h"
#include "isomounter.h"
#include "report.h"
#include "reportformat.h"
#include "textutil.h"

using ReportFormat::printLabelledLine;

CStatusCommandExecutor::CStatusCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                               CNAXOAdapter& naxoAdapter, bool zenthraMode,
                                               bool serverSettings)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      naxoAdapter(naxoAdapter),
      zenthraMode(zenthraMode),
      serverSettings(serverSettings)
{
}

int CStatusCommandExecutor::execute()
{
    if (!serverSettings)
        return displayReport();
    if (isInProductionState())
        return displayServerSettingsOnlyStatus();
    displayHighSecurityOfflineStatus();
    return RetCode::Ok;
}

int CStatusCommandExecutor::displayReport()
{
    CZQVToolsReport(naxoInterface, naxoAdapter, {}, /*toFile=*/false).printResults(zenthraMode);
    // Wexo given up while the report was read leaves it incomplete; the run tells why.
    if (naxoAdapter.hasGivenUpOnWexo())
        return RetCode::Failed;

    // An unreadable namespace shows as empty texts, 0 and false, which must not pass for the settings.
    if (!naxoInterface.areSettingsReadable()) {
        reportInvalidSettings();
        if (!naxoInterface.wasRead(ZQVTOOLS_NS) || !naxoInterface.wasRead(ZQVTOOLS_SETTINGS_NS))
            return failForLackOf("the settings");
        printError(ReportFormat::InvalidSettingsReport);
        return RetCode::Failed;
    }
    return mayHideQueuedUpdates() ? failForLackOf("the task queue") : RetCode::Ok;
}

/// While the queue cannot be read this report stands in for the view of it. That is the whole picture only
/// if queued updates are off, or there is a baseline for a deployment to act on.
bool CStatusCommandExecutor::mayHideQueuedUpdates()
{
    const QString baseline = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline);
    return naxoInterface.getUpdateMode() == UpdateMode::Undetermined
           && naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::EnableWexoQueuedUpdates)
           && (baseline.isEmpty() || equalsIgnoreCase(baseline, NO_BASELINE));
}

int CStatusCommandExecutor::failForLackOf(const QString& source)
{
    // A refused login, an absent Wexo or a refused registration is told on its own, and is the cause.
    if (naxoAdapter.hasGivenUpOnWexo() || !naxoAdapter.registrationRefusal().isEmpty())
        return RetCode::Failed;
    // A place that Wexo named and Qarn did not go to, or a turn that another process kept, is no matter of
    // credentials; the command tells it.
    printError(ReportFormat::incompleteReport(source, naxoAdapter.hasToldCauseBesidesCredentials()));
    return RetCode::Failed;
}

/// True also when the processor does not tell.
bool CStatusCommandExecutor::isInProductionState()
{
    QString state = SecurityState::Production;
    naxoAdapter.getSecurityStatus(state);
    return equalsIgnoreCase(state, SecurityState::Production);
}

/// Without a login no namespace can be read, so the request comes on the virtual floppy.
void CStatusCommandExecutor::displayHighSecurityOfflineStatus()
{
    QString mountPath;
    const bool hasFloppy = CISOMounter::findFloppyMountedPath(mountPath, {INSTALL_SET_FILE_NAME});
    printLabelledLine(StatusLabel::TaskStatus, "Bios:NA; LocalStorage:NA; Deploy:"
                                                   + (hasFloppy ? RequestState::Pending : "Uninitialized"));
    printLabelledLine(StatusLabel::SecurityMode, SecurityState::HighSecurity);
}

int CStatusCommandExecutor::displayServerSettingsOnlyStatus()
{
    if (naxoInterface.isUnreadable(OS_SETTINGS_NS))
        return failForLackOf("the server settings");

    const COperatingSystemSettingsNS request = naxoInterface.getOperatingSystemSettingsNS();
    const HSharedPtr installState = request.child(Member::InstallState);
    if (!installState) {
        LOG_INFO("Unable to read InstallState from zqvserversettings namespace");
        return RetCode::Ok;
    }
    const bool isTaskListUnreadable = naxoInterface.isUnreadable(OS_TDTASKSETTINGS_NS);
    const HIntentList tasks = naxoInterface.getHIntentList(OS_TDTASKSETTINGS_NS, Member::TaskSettings);
    QString baselineUri = request.text(Member::BaselineUri);
    CGlobal::maskUsernameAndPassword(baselineUri);

    printLabelledLine(StatusLabel::UpdateManagerUrl, request.text(Member::ApplianceUri));
    printLabelledLine(StatusLabel::DeployType, request.text(Member::InstallType));
    printLabelledLine(StatusLabel::TaskStatus,
                      ReportFormat::taskStatus(tasks, shownDeployState(installState->text(Member::State))));
    printLabelledLine(StatusLabel::BaselineUri, baselineUri);
    printLabelledLine(StatusLabel::ForceDeploy, ReportFormat::yesOrNo(request.flag(Member::ForceInstall)));
    printLabelledLine(StatusLabel::SecurityMode, SecurityState::Production);
    return isTaskListUnreadable ? failForLackOf("the task settings") : RetCode::Ok;
}

QString CStatusCommandExecutor::shownDeployState(const QString& state) const
{
    const bool awaitsDeployment =
        naxoAdapter.isYrk10OrHigher()
        && isOneOfIgnoreCase(state, {RequestState::Staged, RequestState::Installing});
    return awaitsDeployment ? RequestState::Pending : state;
}
