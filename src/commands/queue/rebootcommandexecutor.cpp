#include "rebootcommandexecutor.h"

#include "boottime.h"
#include "global.h"
#include "logger.h"
#include "naxointerface.h"
#include "rebootcountdown.h"
#include "requeststate.h"
#include "stagingfolder.h"
#include "textutil.h"

#include <QDir>

#include <iostream>
#include <string>

namespace {

// "No" is among them: only "Never", or an unknown value, leaves the reboot to the administrator.
const QStringList rebootingActions = {RebootAction::Always, RebootAction::IfNeeded, RebootAction::Yes,
                                      RebootAction::No};

} // namespace

CRebootCommandExecutor::CRebootCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                               bool askConfirmation, bool taskQueueMode)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_askConfirmation(askConfirmation),
      m_taskQueueMode(taskQueueMode)
{
}

bool CRebootCommandExecutor::isCommandAllowed()
{
    if (m_taskQueueMode)
        return true;

    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (!equalsIgnoreCase(state, RequestState::InstalledPendingReboot)) {
        printInfo(
            QString("Current deploy status is %1. Activation cannot be performed.").arg(oneLine(state)));
        return false;
    }
    if (BootTime::isLaterBoot(naxoInterface.getString(ZQVTOOLS_NS, Member::LastBootUptime),
                              BootTime::current())) {
        printInfo("Reboot detected. Use -verify command to move the state to activated",
                  HealthLogCode::Service);
        return false;
    }
    return true;
}

int CRebootCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return RetCode::Failed;

    naxoInterface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/false, /*taskQueue=*/false,
                               /*setOperationRequestor=*/true);
    const HSharedPtr options = naxoInterface.getHIntent(ZQVTOOLS_SETTINGS_NS, Member::RebootOptions);
    const int delaySeconds = options ? options->integer(Member::DelaySeconds, -1) : -1;
    if (delaySeconds < 0) {
        printError("Unable to read the reboot options from the settings");
        return RetCode::Failed;
    }
    if (!rebootingActions.contains(options->text(Member::Action))) {
        printError("Manual reboot is required as Operation requestor requested a manual reboot");
        return RetCode::Failed;
    }
    if (!isConfirmed()) {
        printError("Activate aborted");
        return RetCode::Failed;
    }

    if (const int rc = publishState(RequestState::Activating, RetCode::Success); rc != RetCode::Ok)
        return rc;
    logEvent("Qarn is requesting system reboot");
    flushHealthLog();

    if (rebootServer(options->text(Member::RebootMessage), delaySeconds)) {
        RebootCountdown::begin(std::chrono::seconds(delaySeconds));
        printInfo(QString("System is going to be rebooted in %1 seconds").arg(delaySeconds));
        return RetCode::Success;
    }
    if (const int rc = publishState(RequestState::ActivateFailed, RetCode::RebootError); rc != RetCode::Ok)
        return rc;
    printError("Reboot Failed");
    return RetCode::RebootError;
}

bool CRebootCommandExecutor::isConfirmed()
{
    if (!m_askConfirmation || isAutoMode)
        return true;

    printUserMessage("Ready to activate\nneed to reboot the server\nproceed with reboot?[yes/no]:",
                     /*simplify=*/true, /*newline=*/false, MsgInfo, HealthLogCode::None);
    std::string answer;
    std::getline(std::cin, answer);
    return containsIgnoreCase(QString::fromStdString(answer), "yes");
}

int CRebootCommandExecutor::publishState(const QString& state, int code)
{
    return m_taskQueueMode ? RetCode::Ok : setStatusAndMessageID(state, code);
}

bool CRebootCommandExecutor::rebootServer(const QString& message, unsigned int delaySeconds)
{
    return rebootEsxiServer(message, delaySeconds);
}

bool CRebootCommandExecutor::rebootEsxiServer(const QString& message, unsigned int delaySeconds)
{
    const QString logPath = commandLogPath("qarnsystemreboot.log");
    const QString line = QString("esxcli system shutdown reboot -d %1 -r %2 >%3 2>&1")
                             .arg(QString::number(delaySeconds), shellQuote(message), shellQuote(logPath));
    LOG_INFO(QString("Rebooting the system using command (%1)").arg(line));
    if (CGlobal::executeSystemCommand(line, /*logResult=*/true) == 0)
        return true;

    LOG_ERROR(QString("Rebooting the system using command (%1) failed").arg(line));
    if (QString output; CGlobal::readFromFile(output, logPath))
        LOG_INFO(QString("Console log content for the command is : [%1]").arg(oneLine(output)));
    reportMaintenanceMode();
    return false;
}

// The usual reason for a refused reboot is a host that is not in maintenance mode.
void CRebootCommandExecutor::reportMaintenanceMode()
{
    const QString logPath = commandLogPath("qarnmaintenancemode.log");
    const QString line = QString("esxcli system maintenanceMode get >%1 2>&1").arg(shellQuote(logPath));
    CGlobal::executeSystemCommand(line, /*logResult=*/false);

    QString output;
    if (!CGlobal::readFromFile(output, logPath))
        return;
    LOG_INFO(QString("Console log content for the command (%1) is : %2").arg(line, oneLine(output)));
    if (!containsIgnoreCase(output, "Disabled"))
        return;

    naxoInterface.setString(ZQVTOOLS_SETTINGS_NS, Member::MessageID,
                            convertRetCodeToMessageID(RetCode::SystemNotInMaintenanceMode));
    if (naxoInterface.syncZQVToolstoOS(/*messagesOnly=*/true) != RetCode::Ok)
        LOG_ERROR("Failed to patch Maintenance mode information to TD");
}

QString CRebootCommandExecutor::commandLogPath(const QString& fileName)
{
    // The shell does not run a command whose output it cannot redirect, and follows a link that it finds in
    // the way: the work tree takes the log when the staging directory is not Qarn's own.
    const QString staging = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    if (QString problem;
        !CStagingFolder::provide(staging, /*withParents=*/true, CStagingFolder::Adoption::OwnOnly, problem)) {
        LOG_INFO(QString("Staging directory %1 %2").arg(oneLine(staging), oneLine(problem)));
        return CGlobal::g_engineTmpDir.absoluteFilePath(fileName);
    }
    return QDir(staging).absoluteFilePath(fileName);
}
