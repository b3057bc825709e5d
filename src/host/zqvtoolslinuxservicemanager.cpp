#include "zqvtoolslinuxservicemanager.h"

#include "global.h"
#include "logger.h"
#include "naxointerface.h"
#include "servicelock.h"
#include "textutil.h"
#include "waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <optional>

#include <unistd.h>

namespace {

const QString InitScript = "qarnd";
const QString Unit = "qarn.service";
const QString SourceFolder = QARN_INSTALL_PATH + "scripts/";
const QString BinFolder = QARN_INSTALL_PATH + "bin/";
const QString SysVFolder = "/etc/init.d/";
const QString SystemdScriptFolder = "/usr/lib/systemd/scripts/";
const QString SystemdUnitFolder = "/usr/lib/systemd/system/";
const QStringList RunLevelLinks = {"/etc/rc.d/rc3.d/S99qarnd", "/etc/rc.d/rc5.d/S99qarnd",
                                   "/etc/rc.d/rc6.d/K15qarnd"};

// A service that ends by itself has only its state to write to Wexo, and gives up a Wexo that does not
// answer at once: it is gone within moments, and is asked after often.
constexpr auto EndingLimit = 60s;
constexpr auto EndingPollStep = 20ms;

constexpr int LastRedHatWithSysV = 6;
constexpr int LastSuseWithSysV = 14;

// The files that exist afterwards tell whether a host command has worked, not its status.
void runHostCommand(const QString& line)
{
    CGlobal::executeSystemCommand(line, /*logResult=*/false);
}

void copyScript(const QString& name, const QString& folder)
{
    runHostCommand(QString("%1 %2 %3").arg("cp -f ", shellQuote(SourceFolder + name), shellQuote(folder)));
}

void removeFile(const QString& path)
{
    runHostCommand(QString("%1 %2").arg("rm -f ", shellQuote(path)));
}

void systemctl(const QString& verb)
{
    runHostCommand(
        QString("%1 %2 %3%4 %5").arg("systemctl", verb, SystemdUnitFolder, Unit, ">/dev/null 2>&1"));
}

int installForSysV()
{
    if (!QFile::exists(SourceFolder + InitScript)) {
        LOG_INFO(QString("Qarn init script is not present in %1").arg(SourceFolder));
        return RetCode::Failed;
    }
    copyScript(InitScript, SysVFolder);
    if (QFile::exists(SysVFolder + InitScript))
        return RetCode::Ok;
    LOG_INFO("Qarn init script name qarnd copy to /etc/init.d directory failed\n");
    return RetCode::Failed;
}

int installForSystemd()
{
    if (!QFile::exists(SourceFolder + Unit)) {
        LOG_ERROR(QString("Qarn service script is not present in %1").arg(SourceFolder));
        return RetCode::Failed;
    }
    QDir().mkdir(SystemdScriptFolder);
    QDir().mkdir(SystemdUnitFolder);
    copyScript(InitScript, SystemdScriptFolder);
    copyScript(Unit, SystemdUnitFolder);
    systemctl("enable");
    if (QFile::exists(SystemdScriptFolder + InitScript) && QFile::exists(SystemdUnitFolder + Unit))
        return RetCode::Ok;
    LOG_ERROR("Qarn init script name qarnd and qarn.service copy to /lib/systemd/scripts/ and  "
              "/usr/lib/systemd/system/ directory failed\n");
    return RetCode::Failed;
}

int uninstallForSysV()
{
    if (!QFile::exists(SysVFolder + InitScript))
        return RetCode::Ok;
    for (const QString& link : RunLevelLinks)
        removeFile(link);
    removeFile(SysVFolder + InitScript);
    if (!QFile::exists(SysVFolder + InitScript))
        return RetCode::Ok;
    LOG_INFO("Qarn Failed to delete qarnd\n");
    return RetCode::Failed;
}

int uninstallForSystemd()
{
    systemctl("disable");
    removeFile(SystemdScriptFolder + InitScript);
    removeFile(SystemdUnitFolder + Unit);
    if (!QFile::exists(SystemdScriptFolder + InitScript) && !QFile::exists(SystemdUnitFolder + Unit))
        return RetCode::Ok;
    LOG_INFO("Qarn Failed to delete qarnd and qarn.service\n");
    return RetCode::Failed;
}

/// The service, once one that ends by itself is gone: what that one leaves behind, registered or not, is
/// what counts, not the service that it no longer is.
std::optional<CServiceLock::Holder> holderOnceEnded()
{
    QElapsedTimer waited;
    waited.start();
    std::optional<CServiceLock::Holder> holder = CServiceLock::holding();
    while (holder && holder->isEnding && holder->pid != ::getpid()
           && std::chrono::milliseconds(waited.elapsed()) < EndingLimit) {
        waitFor(EndingPollStep);
        holder = CServiceLock::holding();
    }
    return holder;
}

} // namespace

std::optional<int> CZQVToolsLinuxServiceManager::runningServicePid()
{
    // The pid file may outlive its process, and the id pass to another; the lock ends with its holder.
    return CServiceLock::holder();
}

CZQVToolsLinuxServiceManager::CZQVToolsLinuxServiceManager(CNAXOInterface& naxoInterface)
    : m_naxoInterface(naxoInterface)
{
}

bool CZQVToolsLinuxServiceManager::checkLinuxOSVersion()
{
    QString name;
    QString version;
    return CGlobal::getOSDetails(name, version) && usesSystemd(name, version);
}

bool CZQVToolsLinuxServiceManager::usesSystemd(const QString& osName, const QString& osVersion)
{
    const int major = static_cast<int>(osVersion.toFloat());
    return (osName == "Red Hat Linux" && major > LastRedHatWithSysV)
           || (osName == "SUSE Linux" && major > LastSuseWithSysV);
}

int CZQVToolsLinuxServiceManager::getServiceStatus()
{
    // Read for its effect of loading the root namespace: a killed service leaves "Running" there.
    m_naxoInterface.getString(ZQVTOOLS_NS, Member::ServiceState);

    const std::optional<CServiceLock::Holder> holder = holderOnceEnded();
    if (!QFile::exists((checkLinuxOSVersion() ? SystemdScriptFolder : SysVFolder) + InitScript))
        return RetCode::ServiceNotRegistered;

    if (holder) {
        if (!m_stopRequested && !holder->isEnding)
            return RetCode::ServiceRunning;
        LOG_INFO("Qarn Stop service request pending");
        return RetCode::ServiceStopPending;
    }
    if (!CGlobal::isProcessRunning(m_startedPid))
        return RetCode::ServiceStopped;
    LOG_INFO("Qarn Start service request pending");
    return RetCode::ServiceStartPending;
}

bool CZQVToolsLinuxServiceManager::isServiceProcessRunning()
{
    return runningServicePid().has_value();
}

bool CZQVToolsLinuxServiceManager::isServiceThisProcess()
{
    return runningServicePid() == ::getpid();
}

int CZQVToolsLinuxServiceManager::startService()
{
    LOG_INFO(QString("Start Qarn service using command = [%1 %2]\n").arg(ZQVQARNNAME, SERVICE_ARGUMENT));
    qint64 pid = 0;
    if (!CGlobal::runProcessDetached(BinFolder, BinFolder + ZQVQARNNAME, {SERVICE_ARGUMENT}, pid)) {
        LOG_INFO("Starting Qarn service failed");
        return RetCode::Failed;
    }
    m_startedPid = pid;
    LOG_INFO("Starting Qarn service Succeeded");
    return RetCode::Ok;
}

int CZQVToolsLinuxServiceManager::stopService()
{
    const std::optional<int> pid = runningServicePid();
    if (!pid)
        return RetCode::Failed;
    if (const int status = ::kill(*pid, SIGUSR1); status != 0) {
        LOG_INFO(QString("Stopping Qarn service failed with status = %1\n").arg(status));
        return RetCode::Failed;
    }
    m_stopRequested = true;
    return RetCode::Ok;
}

int CZQVToolsLinuxServiceManager::installService(const QString&)
{
    return checkLinuxOSVersion() ? installForSystemd() : installForSysV();
}

int CZQVToolsLinuxServiceManager::unInstallService()
{
    return checkLinuxOSVersion() ? uninstallForSystemd() : uninstallForSysV();
}
