/*
 * Takes the service manager through installing, starting, stopping and removing a service, with
 * scripts in place of the service program and some system commands. The status follows from what
 * is on the system: the installed script or unit, the pid file, and the lock that a running
 * service holds. Pending states are different, since only the manager object that gave the command
 * knows of them. Further tests cover misleading pid files, commands that do nothing, and the
 * choice between init scripts and systemd.
 */
#include "naxointerface.h"
#include "productlog.h"
#include "simguest.h"
#include "systemgeneration.h"
#include "zqvtoolslinuxservicemanager.h"

namespace {

const std::string PidFile = "/var/run/qarnd.pid";

// Takes the systemd path whatever system the test runs on.
class CSystemdServiceManager : public CZQVToolsLinuxServiceManager
{
public:
    using CZQVToolsLinuxServiceManager::CZQVToolsLinuxServiceManager;
    bool checkLinuxOSVersion() override { return true; }
};

class ServiceManager : public LoggingTest
{
protected:
    // A new manager remembers no earlier start or stop, just like the next command in a process of
    // its own.
    int statusForTheNextCommand() { return CZQVToolsLinuxServiceManager(interface).getServiceStatus(); }

    // Members are built in the order of declaration, so the adapter has to come before the
    // interface that takes it, and the manager last.
    CNAXOAdapter adapter{"/opt/qarn/bin", false, true};
    CNAXOInterface interface {
        adapter, false
    };
    CZQVToolsLinuxServiceManager manager{interface};
};

TEST_F(ServiceManager, FollowsTheServiceFromInstallationToRemoval)
{
    // A service that comes up and goes down only when the test lets it. It runs while it holds the
    // service lock.
    sim::shell("rm /opt/qarn/bin/qarn");
    // The pid file is written only after the lock is held, so whoever finds the id also finds the
    // lock taken. SIGUSR1 asks for the stop, which is held back until /tmp/may-stop exists. The
    // lock needs no release, as it ends with the process.
    sim::writeScript("/tmp/service", R"(exec python3 - <<'END'
import fcntl, os, signal, time
def await_file(path):
    while not os.path.exists(path):
        time.sleep(0.02)
def stop(*_):
    await_file("/tmp/may-stop")
    os._exit(0)
signal.signal(signal.SIGUSR1, stop)
await_file("/tmp/may-start")
lock = os.open("/var/run/qarnd.lock", os.O_RDWR | os.O_CREAT, 0o600)
fcntl.lockf(lock, fcntl.LOCK_EX)
open("/var/run/qarnd.pid", "w").write(str(os.getpid()))
await_file("/never")
END)");
    // Each exec replaces the program but keeps the process id, from this script through sh to
    // Python.
    sim::writeScript("/opt/qarn/bin/qarn", R"(cp /tmp/service "/tmp$1" && exec sh "/tmp$1")");

    EXPECT_EQ(manager.getServiceStatus(), RetCode::ServiceNotRegistered);
    ASSERT_EQ(manager.installService(""), 0);
    EXPECT_EQ(sim::readFile("/etc/init.d/qarnd"), sim::readFile("/opt/qarn/scripts/qarnd"));
    EXPECT_EQ(manager.getServiceStatus(), RetCode::ServiceStopped);
    // With nothing running there is nothing to stop, which is reported as a failure.
    EXPECT_EQ(manager.stopService(), 1);

    ASSERT_EQ(manager.startService(), 0);
    EXPECT_EQ(manager.getServiceStatus(), RetCode::ServiceStartPending);
    // Neither lock nor pid file exists before /tmp/may-start, so a manager that did not give the
    // command sees a stopped service.
    EXPECT_EQ(statusForTheNextCommand(), RetCode::ServiceStopped);
    sim::writeFile("/tmp/may-start", "");
    ASSERT_TRUE(sim::waitUntil([&] { return manager.getServiceStatus() == RetCode::ServiceRunning; }));

    ASSERT_EQ(manager.stopService(), 0);
    EXPECT_EQ(manager.getServiceStatus(), RetCode::ServiceStopPending);
    // The process has been told to stop but still holds the lock, so to others it is running.
    EXPECT_EQ(statusForTheNextCommand(), RetCode::ServiceRunning);
    sim::writeFile("/tmp/may-stop", "");
    ASSERT_TRUE(sim::waitUntil([&] { return statusForTheNextCommand() == RetCode::ServiceStopped; }));

    // A start link in a runlevel folder has to go with the service.
    sim::writeFile("/etc/rc.d/rc3.d/S99qarnd", "");
    EXPECT_EQ(manager.unInstallService(), 0);
    EXPECT_FALSE(sim::exists("/etc/rc.d/rc3.d/S99qarnd"));
    EXPECT_EQ(manager.getServiceStatus(), RetCode::ServiceNotRegistered);
}

TEST_F(ServiceManager, AStartIsNoLongerPendingOnceTheProcessHasDied)
{
    sim::shell("rm /opt/qarn/bin/qarn");
    // The program ends at once and takes no lock. Without a look at the process, the status would
    // stay pending for good.
    sim::writeScript("/opt/qarn/bin/qarn", "exit 1");
    ASSERT_EQ(manager.installService(""), 0);

    ASSERT_EQ(manager.startService(), 0);
    EXPECT_TRUE(sim::waitUntil([&] { return manager.getServiceStatus() == RetCode::ServiceStopped; }));
}

TEST_F(ServiceManager, APidFileThatNamesNoServiceCountsAsAbsent)
{
    ASSERT_EQ(manager.installService(""), 0);
    sim::Background stranger("exec sleep 600");
    // The shell prints its own id and has ended by the time the call returns, so the id names no
    // process.
    const std::string gone = sim::shell("echo $$");

    // To kill(), 0 and -1 stand for groups of processes, so such content must not be used as an
    // id. Neither may the id of a live process that is not the service.
    for (const std::string& content :
         {gone, std::to_string(stranger.pid()), std::string("0"), std::string("-1"), std::string("text")}) {
        sim::writeFile(PidFile, content);
        EXPECT_EQ(manager.getServiceStatus(), RetCode::ServiceStopped) << content;
        EXPECT_EQ(manager.stopService(), 1) << content;
    }
    // None of the stop calls may have hit the process whose id was in the file.
    EXPECT_TRUE(stranger.isRunning());
}

// Any user may start processes that bear the service's argument until one gets the id that a killed
// service left in the pid file.
TEST_F(ServiceManager, AnotherUsersProcessWithTheServicesArgumentIsNoService)
{
    SKIP_UNLESS_GUEST();
    ASSERT_EQ(manager.installService(""), 0);
    // It waits for a writer to its pipe, which never comes.
    sim::Background impostor("exec guest sh -c 'mkfifo /home/guest/svc && exec cat /home/guest/svc'");
    // Waiting for a cat owned by guest makes sure that the change of user and both exec steps are
    // done before the status is read.
    ASSERT_TRUE(sim::waitUntil([] { return sim::run("pgrep -u guest -x cat").status == 0; }));

    sim::writeFile(PidFile, std::to_string(impostor.pid()));
    EXPECT_EQ(manager.getServiceStatus(), RetCode::ServiceStopped);
    EXPECT_EQ(manager.stopService(), 1);
    EXPECT_TRUE(impostor.isRunning());
}

// A service that ends by itself holds the lock shared until it is gone: what it leaves behind counts, not
// the service that it no longer is.
TEST_F(ServiceManager, AServiceThatEndsByItselfIsWaitedFor)
{
    ASSERT_EQ(manager.installService(""), 0);
    // The script is removed half a second after the lock is marked. A status read at once would
    // still find it and say stopped instead of not registered.
    sim::writeScript("/tmp/ending", R"(exec python3 - <<'END'
import fcntl, os, time
lock = os.open("/var/run/qarnd.lock", os.O_RDWR | os.O_CREAT, 0o600)
fcntl.lockf(lock, fcntl.LOCK_SH)
open("/tmp/ending-marked", "w")
time.sleep(0.5)
os.remove("/etc/init.d/qarnd")
END)");
    sim::Background ending("exec sh /tmp/ending");
    // Without this wait the status could be read before the lock is taken.
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/ending-marked"); }));
    EXPECT_EQ(manager.getServiceStatus(), RetCode::ServiceNotRegistered);
}

TEST_F(ServiceManager, ReportsWhatCouldNotBeDone)
{
    // This cp claims success but copies nothing, so the installation has to look at the result and
    // not just at the exit code. The rm further down does the same for the removal.
    sim::writeScript("/usr/local/bin/cp", "exit 0");
    EXPECT_EQ(manager.installService(""), 1);

    // With the real cp back the installation works, but the program is gone. The failed start must
    // not leave a pending status behind.
    sim::shell("rm /usr/local/bin/cp /opt/qarn/bin/qarn");
    ASSERT_EQ(manager.installService(""), 0);
    EXPECT_EQ(manager.startService(), 1);
    EXPECT_EQ(manager.getServiceStatus(), RetCode::ServiceStopped);

    sim::shell("rm /opt/qarn/scripts/qarnd");
    EXPECT_EQ(manager.installService(""), 1);

    sim::writeScript("/usr/local/bin/rm", "exit 0");
    EXPECT_EQ(manager.unInstallService(), 1);
}

TEST_F(ServiceManager, InstallsAndRemovesAUnitOnASystemdHost)
{
    if (!sim::exists("/usr/lib/systemd"))
        GTEST_SKIP() << "/usr is read-only here, and has no such folder to mount over";
    // The empty volume makes the folder writable and has no system folder in it, so the
    // installation has to create that.
    sim::shell("/usr/bin/mount -t tmpfs none /usr/lib/systemd");
    sim::writeScript("/usr/local/bin/systemctl", R"(echo "$*" >>/tmp/systemctl.log)");
    CSystemdServiceManager systemd(interface);

    ASSERT_EQ(systemd.installService(""), 0);
    EXPECT_TRUE(sim::exists("/usr/lib/systemd/system/qarn.service"));
    EXPECT_EQ(systemd.getServiceStatus(), RetCode::ServiceStopped);

    EXPECT_EQ(systemd.unInstallService(), 0);
    EXPECT_EQ(systemd.getServiceStatus(), RetCode::ServiceNotRegistered);
    // The log holds one line per call, so this also shows that asking for the status does not run
    // systemctl.
    EXPECT_EQ(sim::readFile("/tmp/systemctl.log"), "enable /usr/lib/systemd/system/qarn.service\n"
                                                   "disable /usr/lib/systemd/system/qarn.service\n");
}

TEST(InitSystem, FollowsTheOperatingSystemAndItsVersion)
{
    // The system name is compared with its case, and the version that decides differs: 7.2 is
    // enough for Red Hat, while SUSE at 12 is not.
    const std::tuple<QString, QString, bool> cases[] = {
        {"Red Hat Linux", "7.2", true}, {"Red Hat Linux", "6.9", false}, {"red hat linux", "7.2", false},
        {"SUSE Linux", "15", true},     {"SUSE Linux", "12", false},     {"VMware ESXi", "15", false},
    };
    for (const auto& [name, version, systemd] : cases)
        EXPECT_EQ(CZQVToolsLinuxServiceManager::usesSystemd(name, version), systemd)
            << qPrintable(name + version);
}

TEST(SystemGeneration, IsReadFromTheProductNameAndIsRecentWhenInDoubt)
{
    // Only the product name line counts, so Yrk9 in the family line changes nothing. A name
    // without a generation and a failing dmidecode both give true.
    const std::pair<std::string, bool> cases[] = {
        {"echo 'Product Name: Server Yrk9'", false},
        {"echo 'Product Name: Server Yrk 8 Plus'", false},
        {"echo 'Product Name: Server Yrk10'", true},
        {"echo 'Product Name: Other'; echo 'Family: Yrk9'", true},
        {"exit 1", true},
    };
    for (const auto& [script, recent] : cases) {
        sim::writeScript("/usr/local/bin/dmidecode", script);
        EXPECT_EQ(isYrk10orHigher(), recent) << script;
    }
}

} // namespace
