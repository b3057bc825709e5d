#include "global.h"
#include "guarded.h"
#include "hostsyslog.h"
#include "installauditlog.h"
#include "logger.h"
#include "migrationsequence.h"
#include "ownfiles.h"
#include "servicelock.h"
#include "startuparguments.h"
#include "textutil.h"
#include "waits.h"
#include "zqvtoolsapplication.h"
#include "zqvtoolslinuxservicemanager.h"

#include <QFile>

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace {

constexpr auto UpgradeWaitLimit = 20min;
constexpr auto UpgradeWaitStep = 10s;
// The default polling interval: the one set in Wexo cannot be read without the login in the work tree.
constexpr auto WorkTreeRetry = 5min;

// The application object keeps a reference to the count for as long as it lives.
int argcPar = 0;
char** argvPar = nullptr;

void print(const QString& line)
{
    CGlobal::printOnConsole(line, /*newline=*/true);
}

/// Looks for the management processor's vendor, device, subsystem vendor and subsystem device ids.
bool isSystemIsWexo5()
{
    return CGlobal::executeSystemCommand("lspci -p | grep '7e21.*5b17.*6d4a.*00c9' > /dev/null",
                                         /*logResult=*/false)
           == 0;
}

bool loadCryptoLibrary()
{
    if (CGlobal::setupCryptoLibraryFunctions() == RetCode::Ok)
        return true;
    const QString message = "Error While loading OpenSSL library";
    LOG_ERROR(message);
    print(message);
    return false;
}

void waitForRunningCommand()
{
    QElapsedTimer timer;
    timer.start();
    while (std::chrono::milliseconds(timer.elapsed()) < UpgradeWaitLimit
           && CGlobal::isZQVQARNOnDemandRunning())
        CZQVTOOLSApplication::timeToWait(UpgradeWaitStep);
}

/// The installer runs as root, and anyone may create a file in /tmp: another user's lock file would
/// stop every command. So would a second name for a file of root's, which the installer never makes
/// and which a user may give any file where the system does not forbid it.
bool isInstallerLockHeld()
{
    QString tempPath;
    CGlobal::getTempPath(tempPath);
    const QString path = tempPath + "/installer.lock";
    struct stat status = {};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    // The lock is only a name: what matters is who made it, and that it is not another file of root's.
    const Exposure exposure = exposureOf(status, {TrustDemand::Kind::Any, /*closedToOthers=*/false,
                                                  /*singleName=*/true});
    if (exposure == Exposure::OtherOwner || exposure == Exposure::SecondName) {
        LOG_WARN(QString("Ignoring %1, which %2").arg(path, exposureText(exposure, status)));
        return false;
    }
    return true;
}

/// The lock comes first, so that a second service started at the same moment does nothing at all, and
/// the pid file follows under it, so that a stop finds the service from its first moment on.
bool becomeTheService(CServiceLock& lock)
{
    QString refusal;
    if (!lock.take(refusal)) {
        print(refusal);
        HostSyslog::write(refusal);
        return false;
    }
    CZQVTOOLSApplication::registerSignalhandler();
    if (!CGlobal::writeLinuxServicePidToFile()) {
        const QString message = "writeLinuxServicePidToFile:not able to create a pid file";
        print(message);
        HostSyslog::write(message);
        if (CGlobal::setAppSettings(LogName::Service))
            LOG_ERROR(message + '\n');
        return false;
    }
    return true;
}

/// Qarn works only in a tree of its own. A command without one has said why, and fails; the service
/// says it once, where no tree is needed, and tries again at its interval until it is stopped.
bool haveWorkTree(const QString& logName)
{
    if (CGlobal::setAppSettings(logName))
        return true;
    if (!CGlobal::isAuto)
        return false;
    const QString failure = CGlobal::workTreeFailure();
    HostSyslog::write(QString("Qarn Service does no work: %1. It tries again every %2 minutes.")
                          .arg(failure, QString::number(std::chrono::minutes(WorkTreeRetry).count())));
    for (;;) {
        waitUnlessSignalled(WorkTreeRetry);
        if (CZQVTOOLSApplication::serviceTerminated())
            return false;
        if (CGlobal::setAppSettings(logName)) {
            LOG_WARN(QString("Qarn Service had no work folder until now: %1").arg(failure));
            return true;
        }
    }
}

/// While Qarn is being installed, only the installer may run commands.
bool refuseDuringInstallation(const QString& firstArgument)
{
    if (!isInstallerLockHeld() || containsIgnoreCase(firstArgument, StartupArgument::Installer)
        || containsIgnoreCase(firstArgument, StartupArgument::MigrateDatabase))
        return false;
    LOG_INFO("Qarn installation is in progress, please retry the command later\n");
    print("Qarn installation is in progress, please retry the command later.");
    return true;
}

void migrateDatabase()
{
    if (CMigrationSequence().migrateDB() != RetCode::Ok)
        LOG_ERROR("Error While migrating database");
}

bool runCommand(CZQVTOOLSApplication& application)
{
    int result = RetCode::Failed;
    if (const auto error = runGuarded([&] { result = application.executeOnDemandMode(); }))
        print(*error);
    return isSuccess(result);
}

/// True for the exit status 0. The installer expects 1 from /waitforupgrade and -migratedb, whatever
/// their outcome.
bool run(const QString& firstArgument)
{
    if (!loadCryptoLibrary())
        return false;
    if (containsIgnoreCase(firstArgument, StartupArgument::WaitForUpgrade)) {
        waitForRunningCommand();
        return false;
    }
    if (!CGlobal::isAuto && refuseDuringInstallation(firstArgument))
        return false;

    const bool zenthraMode = qgetenv("ZENTHRA").toInt() == 1;
    CZQVTOOLSApplication application(argcPar, argvPar, zenthraMode, /*yrk10OrHigher=*/true);
    LOG_INFO(QString("Arguments=%1").arg(maskedArguments({firstArgument})));

    if (containsIgnoreCase(firstArgument, StartupArgument::MigrateDatabase)) {
        migrateDatabase();
        return false;
    }
    CGlobal::setDatabase();
    return CGlobal::isAuto ? application.startOnLinuxAsService() : runCommand(application);
}

} // namespace

int main(int argc, char** argv)
{
    // Whatever umask Qarn was started with, nothing that root writes may be open to others.
    umask(S_IRWXG | S_IRWXO);
    argcPar = argc;
    argvPar = argv;
    if (!isSystemIsWexo5()) {
        print("Qarn is not supported on pre-Yrk10(Yrk9/Yrk8) systems.");
        return EXIT_FAILURE;
    }

    const QString firstArgument = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    CGlobal::isAuto = containsIgnoreCase(firstArgument, SERVICE_ARGUMENT);
    installAuditLog();
    CServiceLock serviceLock;
    if (CGlobal::isAuto && !becomeTheService(serviceLock))
        return EXIT_FAILURE;
    if (!haveWorkTree(CGlobal::isAuto ? LogName::Service : LogName::Command))
        return CGlobal::isAuto && CZQVTOOLSApplication::serviceTerminated() ? EXIT_SUCCESS : EXIT_FAILURE;

    bool succeeded = false;
    try {
        succeeded = run(firstArgument);
    } catch (const std::runtime_error& error) {
        LOG_ERROR(QString("Caught runtime error: %1").arg(error.what()));
    }
    CGlobal::cleanUp();
    return succeeded ? EXIT_SUCCESS : EXIT_FAILURE;
}
