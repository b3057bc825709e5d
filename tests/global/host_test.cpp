/*
 * Checks what CGlobal learns about the host from commands and system files, and how it mounts
 * devices. Scripts in /usr/local/bin take the place of commands such as ps, esxcli and mount,
 * print a chosen output or exit with a chosen status, and stay in effect until replaced. Much of
 * it concerns telling the processes of root from those of other users, and keeping file names and
 * arguments intact on their way to a command.
 */
#include "productlog.h"

#include <unistd.h>

using namespace testing;

namespace {

class Host : public LoggingTest
{
protected:
    static void replaceCommand(const std::string& name, const std::string& body)
    {
        sim::writeScript("/usr/local/bin/" + name, body);
    }

    // Prints the text unchanged, whatever arguments the command is called with.
    static void letPrint(const std::string& name, const std::string& output)
    {
        replaceCommand(name, "printf %s " + sim::quote(output));
    }
};

TEST_F(Host, TheDriverIsAvailableOnlyWhenEsxcliSaysSo)
{
    EXPECT_TRUE(CGlobal::isQOLTDriverAvailable());
    // The log must hold exactly this one call, so the query is checked as well as the answer.
    EXPECT_EQ(sim::readFile("/var/log/esxcli.log"), "software vib get -n wexo\n");
    replaceCommand("esxcli", "exit 1");
    EXPECT_FALSE(CGlobal::isQOLTDriverAvailable());
}

TEST_F(Host, TheBootTimeIsNowLessTheUptime)
{
    // The uptime comes in microseconds, and the fraction is cut: 86400999999 gives 86400 seconds.
    // Less than one second counts as unknown, and the boot time is then the current time.
    const std::tuple<const char*, int, bool> cases[] = {
        {" 86400999999\n", 86400, true}, {"1000000", 1, true}, {"999999", 0, false}, {"nonsense", 0, false}};
    for (const auto& [output, seconds, known] : cases) {
        letPrint("esxcli", output);
        QDateTime bootTime;
        const QDateTime before = QDateTime::currentDateTime();
        EXPECT_EQ(CGlobal::getLastBootTime(bootTime), known) << output;
        // The clock runs on during the call, so the result is held between the times before and
        // after it.
        EXPECT_TRUE(before <= bootTime.addSecs(seconds)
                    && bootTime.addSecs(seconds) <= QDateTime::currentDateTime())
            << output;
    }

    // A command that fails is not believed, even if it printed a usable number, and bootTime stays
    // null.
    replaceCommand("esxcli", "echo 5000000; exit 1");
    QDateTime bootTime;
    EXPECT_FALSE(CGlobal::getLastBootTime(bootTime));
    EXPECT_TRUE(bootTime.isNull());
}

TEST_F(Host, TheVersionIsTheThirdWord)
{
    QString name;
    QString version;
    EXPECT_TRUE(CGlobal::getOSDetails(name, version));
    EXPECT_EQ((name + '|' + version).toStdString(), "VMware ESXi|7.0.3");
    // Only two words, so there is no version to read.
    letPrint("vmware", "VMware ESXi\n");
    EXPECT_FALSE(CGlobal::getOSDetails(name, version));
}

TEST_F(Host, TheUpdateManagersServiceIsFoundByItsWholeNameAmongRootsProcesses)
{
    // Each line gives the real and the effective user, then the command line.
    const std::pair<const char*, bool> cases[] = {
        {"    0     0 init\n    0     0 zqvbrelo_service_x64\n", true},
        {"0 0 /tmp/brelo_service_x86 -s\n0 0 init\n", true},
        {"0 0 brelo_service_x640\n0 0 brelo_bin_x64\n", false},
        {"0 0 grep zqvbrelo_service_x64\n0 0 sh -c 'tail /tmp/brelo_service_x64 &'\n", false},
        // Another user's program, and a program of root's that he started through a link of that name.
        {"1000 1000 /home/guest/zqvbrelo_service_x64\n1000 0 brelo_service_x86\n0 1000 brelo_service_x64\n",
         false},
        // Any program may give itself a blank command line, which must not make the list unreadable; one of
        // root's tells nothing of what it runs, and counts.
        {" 1000  1000  \n    0     0 zqvbrelo_service_x64\n", true},
        {"1000 1000\n1000 1000 \t\n0 0 init\n", false},
        {"0 0 init\n    0     0  \n", true},
    };
    for (const auto& [processes, running] : cases) {
        letPrint("ps", processes);
        EXPECT_EQ(CGlobal::checkForRunningZQVBRELOInstance(), running) << processes;
        // The pattern lacks the zqv in front and still finds zqvbrelo_service_x64, while x640 does
        // not pass. Only the program's own name is compared, not its arguments.
        EXPECT_EQ(CGlobal::checkInstanceisRunninginLinux("brelo_service_x(86|64)"), running) << processes;
    }

    // A ps that knows no output format, or prints its own list instead, tells no owner: its plain list is
    // read, and every process in it counts.
    // Such a list may show the kernel's names, cut to 15 characters.
    const std::pair<const char*, bool> plainLists[] = {
        {"7 ? 00:00:01 brelo_service_x86\n", true},
        {"  PID TTY          TIME CMD\n    7 ?        00:00:01 zqvbrelo_servic\n", true},
        {"7 ? 00:00:01 brelo_service_x\n", true},
        {"7 ? 00:00:01 brelo_servic\n7 ? 00:00:01 zqvbrelo_service\n", false},
    };
    // Cut to 15 characters, zqvbrelo_service_x64 becomes zqvbrelo_servic and both brelo names
    // become brelo_service_x. The last list has 12 and 16 characters, so neither can be such a cut
    // name.
    for (const auto& [processes, running] : plainLists) {
        replaceCommand("ps", "[ $# -eq 0 ] || exit 1\nprintf %s " + sim::quote(processes));
        EXPECT_EQ(CGlobal::checkForRunningZQVBRELOInstance(), running) << processes;
    }
    // This ps ignores the arguments and prints its own columns. The two numbers are no users here,
    // so the process counts, although 1000 1000 in the requested format would rule it out.
    letPrint("ps", "WID CID World Name\n1000 1000 brelo_service_x86\n");
    EXPECT_TRUE(CGlobal::checkForRunningZQVBRELOInstance());
}

TEST_F(Host, QarnsOwnProcessesAreCountedByKind)
{
    letPrint("ps",
             "0 0 /opt/qarn/bin/qarn /svc\n0 0 qarn -status\n0 0 qarn  -deploy\n0 0 qarn\n0 0 QARN /svc\n"
             "0 0 qarn -set baseline=/images/a.iso\n0 0 sh -c 'qarn -status'\n"
             "1000 1000 /home/guest/qarn /svc\n1000 1000 qarn -deploy\n");
    int services = -1;
    int commands = -1;
    EXPECT_TRUE(CGlobal::checkZQVQARNInstanceisRunninginLinux(services, commands));
    // Only root's first line is a service. The commands are -status and -deploy, the latter
    // despite two blanks; a bare qarn, other capitals, -set, the shell's argument and the other
    // user's processes do not count.
    EXPECT_EQ(services, 1);
    EXPECT_EQ(commands, 2);

    // Without output formats, the full listing of the processes that bear Qarn's name gives the user first.
    replaceCommand("ps", "[ \"$1\" = -fC ] || exit 1\n"
                         "printf 'UID PID CMD\\nroot 2 /opt/qarn/bin/qarn /svc\\nguest 3 qarn -status\\n"
                         "0 4 qarn -deploy\\nguest 5 qarn /svc\\n'");
    EXPECT_TRUE(CGlobal::checkZQVQARNInstanceisRunninginLinux(services, commands));
    // Root may appear by name or as 0, which gives one service and one command; the guest's two
    // lines are left out.
    EXPECT_EQ(services, 1);
    EXPECT_EQ(commands, 1);
}

TEST_F(Host, ProbesIgnoreWhatOthersLeaveInTheTemporaryFolder)
{
    sim::writeFile("/tmp/precious", "keep me");
    // If a probe wrote its output to one of these names, it would overwrite precious through the
    // link.
    sim::shell("cd /tmp; for name in psCommandOutput browseProc output.txt; do ln -s precious $name; done");
    letPrint("ps", "0 0 init\n0 0 qarn -status\n0 0 zqvbrelo_service_x64\n");

    EXPECT_TRUE(CGlobal::checkForRunningZQVBRELOInstance());
    int services = -1;
    int commands = -1;
    EXPECT_TRUE(CGlobal::checkZQVQARNInstanceisRunninginLinux(services, commands));
    EXPECT_EQ(commands, 1);
    QString name;
    QString version;
    EXPECT_TRUE(CGlobal::getOSDetails(name, version));
    EXPECT_EQ(version, "7.0.3");

    EXPECT_EQ(sim::readFile("/tmp/precious"), "keep me");
    // The first letter of each line is the file type: all three are still links, so none was
    // deleted or replaced either.
    EXPECT_EQ(sim::shell("cd /tmp; ls -l psCommandOutput browseProc output.txt | cut -c1 | xargs"), "l l l");
}

TEST_F(Host, ThePidFileHoldsJustTheNumber)
{
    // The old content is longer than a process number, so digits left over from it would show.
    sim::writeFile("/var/run/qarnd.pid", "123456789\n");
    ASSERT_TRUE(CGlobal::writeLinuxServicePidToFile());
    EXPECT_EQ(sim::readFile("/var/run/qarnd.pid"), std::to_string(::getpid()));

    int pid = 0;
    EXPECT_TRUE(CGlobal::readLinuxServicePidFile(pid));
    EXPECT_EQ(pid, ::getpid());
    CGlobal::deleteLinuxServicePidFile();
    EXPECT_FALSE(CGlobal::readLinuxServicePidFile(pid));
}

TEST_F(Host, TheVirtualDvdIsToldFromOtherDrives)
{
    sim::writeFile("/proc/sys/dev/cdrom/info",
                   "CD-ROM information\n\nDrive Name:\t\tsr1\tsr0\ndrive speed:\t1\t1\n");
    QStringList drives{"stale"};
    CGlobal::getCDROMDevicesOnLinux(drives);
    EXPECT_EQ(drives.join('|'), "sr1|sr0");

    // Blanks around the vendor are ignored but case is not, and both vendor and model must fit. On
    // a match the drive gets /dev/ in front and the result is 0; otherwise the name stays and the
    // result is 1.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"ZQV     \n", "Virtual DVD-ROM \n", "/dev/sr1"},
        {"BMC", "Virtual DVD-ROM", "/dev/sr1"},
        {"zqv", "Virtual DVD-ROM", "sr1"},
        {"Wexo", "DVD-RW", "sr1"},
        {"\n", "Virtual DVD-ROM", "sr1"},
    };
    for (const auto& [vendor, model, expected] : cases) {
        sim::writeFile("/sys/block/sr1/device/vendor", vendor);
        sim::writeFile("/sys/block/sr1/device/model", model);
        QString drive = "sr1";
        const int result = CGlobal::isVMediaDevice(drive);
        EXPECT_EQ(drive.toStdString(), expected);
        EXPECT_EQ(result, drive == "sr1" ? 1 : 0);
    }
}

TEST_F(Host, TheMountPointExistsOnlyWhileSomethingIsMounted)
{
    const char* mountPoint = "/media/zqvqarnvmediaiso";
    // Puts each argument in brackets, which shows where one ends and the next begins.
    const std::string noteArguments = "printf '[%s]' \"$@\" >/tmp/arguments";
    replaceCommand("mount", noteArguments);
    // The device stays a single argument with its semicolon, so no shell gets to run the second
    // part.
    EXPECT_EQ(CGlobal::mountNewDeviceOnLinux("/dev/sr0; reboot"), 0);
    EXPECT_EQ(sim::readFile("/tmp/arguments"),
              "[-o][ro,nosuid,nodev][/dev/sr0; reboot][/media/zqvqarnvmediaiso]");

    replaceCommand("umount", "exit 1");
    // While the unmount fails the folder must stay, as something is still mounted there.
    EXPECT_FALSE(CGlobal::unMountNewDeviceOnLinux(mountPoint));
    EXPECT_TRUE(sim::exists(mountPoint));
    replaceCommand("umount", "exit 0");
    EXPECT_TRUE(CGlobal::unMountNewDeviceOnLinux(mountPoint));
    EXPECT_FALSE(sim::exists(mountPoint));

    // The arguments are noted before the exit with 32. The failed mount must take the folder it
    // had created away again.
    replaceCommand("mount", noteArguments + "; exit 32");
    EXPECT_EQ(CGlobal::mountNewDeviceOnLinux("/dev/sr0"), 1);
    EXPECT_EQ(CGlobal::mountISOInLinux("/tmp/a b.iso", "/tmp/c d"), 1);
    EXPECT_EQ(sim::readFile("/tmp/arguments"), "[-o][loop,ro,nosuid,nodev][/tmp/a b.iso][/tmp/c d]");
    EXPECT_FALSE(sim::exists(mountPoint) || sim::exists("/tmp/c d"));
}

} // namespace
