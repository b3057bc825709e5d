#include "qarnlog.h"
#include "simbaseline.h"
#include "simcommand.h"
#include "simguest.h"

#include <gmock/gmock.h>

#include <memory>

using sim::HasLogged;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

const std::string WorkTree = "/var/tmp/qarn";
const std::string Version = "Qarn version 2.3.6.0 \"30\"\n";

struct Planted
{
    std::string setup; ///< Leaves the file "kept" in the old work tree.
    std::string reason;
};

/// Each setup leaves a work tree that others could have changed: Qarn must set it aside with all that
/// it holds, write nothing through it, and go on in a new one that is root's alone.
void expectSetAsideWhole(const std::vector<Planted>& cases)
{
    for (const Planted& planted : cases) {
        sim::shell("rm -rf /var/tmp/qarn* /var/tmp/x /etc/x; mkdir /etc/x; " + planted.setup);
        const sim::Result result = sim::run("qarn -version");

        const std::string notice = "Qarn set aside its work folder " + WorkTree + " as " + WorkTree
                                   + ".untrusted-[0-9a-z]+, because " + planted.reason
                                   + ", and made it anew.\n";
        EXPECT_EQ(result.status, 0) << planted.setup;
        EXPECT_THAT(result.out, MatchesRegex(notice + Version)) << planted.setup;
        EXPECT_EQ(sim::shell("stat -c '%U %a %F' " + WorkTree), "root 700 directory") << planted.setup;
        EXPECT_THAT(sim::commandLog(), HasLogged("[WARN]")) << planted.setup;
        EXPECT_EQ(sim::run("test -e /var/tmp/qarn.untrusted-*/kept").status, 0) << planted.setup;
        EXPECT_EQ(sim::shell("ls -A /etc/x"), "") << planted.setup;
        EXPECT_FALSE(sim::exists("/etc/victim")) << planted.setup;
    }
}

TEST(WorkTree, IsRootsAloneWhateverTheUmaskQarnIsStartedWith)
{
    sim::shell("umask 0; qarn -version; qarn -status SERVERSETTINGS >/dev/null || true");
    EXPECT_EQ(sim::shell("stat -c '%U %a' " + WorkTree), "root 700");
    EXPECT_EQ(sim::shell("find " + WorkTree + " -perm /077 -o ! -user root"), "");
    EXPECT_EQ(sim::shell("stat -c '%a %n' " + WorkTree + "/qarn_1.log " + WorkTree + "/2_3_6_0/qarn.pdb"),
              "600 " + WorkTree + "/qarn_1.log\n600 " + WorkTree + "/2_3_6_0/qarn.pdb");
}

TEST(WorkTree, RootsOwnIsKeptAndClosedToOthers)
{
    sim::shell("mkdir -m 755 -p " + WorkTree + "/stagingdirectory/x64 && echo old >" + WorkTree
               + "/stagingdirectory/x64/package && ln -s package " + WorkTree + "/stagingdirectory/x64/link");
    EXPECT_EQ(sim::run("qarn -version").out, Version);
    EXPECT_EQ(sim::shell("stat -c '%a' " + WorkTree), "700");
    EXPECT_EQ(sim::shell("ls -d /var/tmp/qarn*; cat " + WorkTree + "/stagingdirectory/x64/link"),
              WorkTree + "\nold");
}

// An installer or the update manager, run as root, may leave a folder open to all in its working folder. In a
// tree that others cannot enter, that is no sign of them, and setting the tree aside would take from Qarn its
// stored login, its logs and its lock, even from a deployment at work in it.
TEST(WorkTree, AFolderOpenToAllThatRootLeftInATreeClosedToOthersIsKept)
{
    sim::shell("qarn -version; mkdir -p " + WorkTree + "/stagingdirectory/tmp; chmod 777 " + WorkTree
               + "/stagingdirectory/tmp");
    EXPECT_EQ(sim::run("qarn -version").out, Version);
    EXPECT_EQ(sim::shell("ls -d /var/tmp/qarn*; stat -c %a " + WorkTree + "/stagingdirectory/tmp"),
              WorkTree + "\n777");
}

TEST(WorkTree, OneThatOthersCouldChangeIsSetAsideWholeAndMadeAnew)
{
    expectSetAsideWhole({
        {"mkdir /var/tmp/x && touch /var/tmp/x/kept && ln -s /var/tmp/x " + WorkTree,
         WorkTree + " is a link"},
        {"mkdir -m 777 " + WorkTree + " && touch " + WorkTree + "/kept",
         WorkTree + " can be written by others"},
        {"mkdir " + WorkTree + " && touch " + WorkTree + "/kept && ln -s /etc/victim " + WorkTree
             + "/qarn_1.log",
         WorkTree + "/qarn_1.log is a link"},
        {"mkdir " + WorkTree + " && touch " + WorkTree + "/kept && ln -s /etc/x " + WorkTree
             + "/stagingdirectory",
         WorkTree + "/stagingdirectory is a link"},
        {"mkdir -p " + WorkTree + "/2_3_6_0 && touch " + WorkTree + "/kept && chmod 757 " + WorkTree
             + "/2_3_6_0",
         WorkTree + "/2_3_6_0 can be written by others"},
        {"mkdir " + WorkTree + " && touch " + WorkTree + "/kept " + WorkTree + "/database.log && chmod 620 "
             + WorkTree + "/database.log",
         WorkTree + "/database.log can be written by others"},
    });
}

TEST(WorkTree, OneThatAnotherUserMadeOrPlantedInIsSetAsideWholeAndMadeAnew)
{
    SKIP_UNLESS_GUEST();
    expectSetAsideWhole({
        {"mkdir -p " + WorkTree + "/stagingdirectory && touch " + WorkTree + "/kept && chown guest "
             + WorkTree + "/stagingdirectory",
         WorkTree + "/stagingdirectory belongs to user 1000"},
        {"guest mkdir " + WorkTree + " && guest touch " + WorkTree + "/kept && guest ln -s /etc/victim "
             + WorkTree + "/qarn_1.log",
         WorkTree + " belongs to user 1000"},
    });
    // The last one stays its owner's, as he left it.
    EXPECT_EQ(sim::shell("guest ls -A /var/tmp/qarn.untrusted-*"), "kept\nqarn_1.log");
}

/// Four of the guest's processes create the name again and again, as fast as they can.
struct GuestRace
{
    explicit GuestRace(const std::string& command)
    {
        for (auto& racer : racers)
            racer = std::make_unique<sim::Background>("exec sh -c 'while :; do guest " + command
                                                      + " 2>/dev/null; done'");
    }
    std::unique_ptr<sim::Background> racers[4];
};

// After a reboot the work tree is absent, and anyone may create it.
TEST(WorkTree, AnotherUserWhoRacesForItNeverWinsIt)
{
    SKIP_UNLESS_GUEST();
    sim::shell("guest ln -s /etc/victim /var/tmp/backup_cfg.dat");
    const GuestRace race("mkdir " + WorkTree);
    for (int run = 0; run < 10; ++run) {
        sim::shell("rm -rf " + WorkTree);
        EXPECT_EQ(sim::run("qarn -status").status, 0) << run;
        EXPECT_EQ(sim::shell("stat -c '%U %a' " + WorkTree), "root 700") << run;
    }
    EXPECT_EQ(sim::run("qarn -set savelogs=true").status, 0);
    EXPECT_FALSE(sim::exists("/etc/victim"));
    EXPECT_EQ(sim::shell("find /var/tmp -maxdepth 1 -user root ! -name 'qarn*' ! -path /var/tmp"), "");
}

TEST(WorkTree, WithoutOneOfItsOwnEveryCommandSaysWhyAndFails)
{
    const std::string noTree = "ERROR :: Not able to create the QARN directory in /var/tmp\n\n";
    for (const auto& [setup, reason] : std::vector<std::pair<std::string, std::string>>{
             {"/usr/bin/mount -t tmpfs -o ro,mode=1777 none /var/tmp",
              "no folder can be created in /var/tmp: Read-only file system"},
             {"/usr/bin/mount -t tmpfs -o size=64k,mode=1777 none /var/tmp && "
              "dd if=/dev/zero of=/var/tmp/full bs=4k 2>/dev/null; true",
              "nothing can be written in /var/tmp/qarn: No space left on device"},
             // Open to all without the sticky bit, it lets anyone rename the tree that root made in it.
             {"/usr/bin/mount -t tmpfs -o mode=777 none /var/tmp", "/var/tmp can be written by others"},
             {"mkdir " + WorkTree + " && /usr/bin/mount -t tmpfs -o mode=777 none " + WorkTree,
              WorkTree + " can be written by others, and it cannot be set aside: Device or resource busy"},
         }) {
        sim::shell(setup);
        for (const std::string command : {"qarn -version", "qarn -status", "qarn -set savelogs=true"}) {
            const sim::Result result = sim::run(command);
            EXPECT_EQ(result.status, 1) << setup << command;
            EXPECT_THAT(result.out, testing::EndsWith("ERROR :: Unable to set up the work folder " + WorkTree
                                                      + ", because " + reason + "\n" + noTree))
                << setup << command;
        }
        EXPECT_EQ(sim::shell("ls -A /var/tmp | grep -v '^qarn$\\|^full$' || true"), "") << setup;
        sim::shell("/usr/bin/umount " + WorkTree
                   + " 2>/dev/null; /usr/bin/umount /var/tmp 2>/dev/null; rm -rf " + WorkTree);
    }
}

TEST(TempFiles, AnotherUsersInstallerLockIsIgnored)
{
    SKIP_UNLESS_GUEST();
    sim::shell("guest touch /tmp/installer.lock");
    EXPECT_THAT(sim::run("qarn -version"), sim::SucceedsWith(Version));
    EXPECT_THAT(sim::commandLog(), HasLogged("Ignoring /tmp/installer.lock, which belongs to user 1000"));

    sim::shell("rm /tmp/installer.lock && touch /tmp/installer.lock");
    EXPECT_THAT(sim::run("qarn -version"),
                sim::FailsWith("Qarn installation is in progress, please retry the command later."));
}

/// What another user left as the REST lock is set aside, and the new one is root's alone.
void expectOwnRestLock(const std::string& reason)
{
    EXPECT_EQ(sim::shell("stat -c '%U %a %h' /tmp/wexorest.lock"), "root 600 1");
    EXPECT_EQ(sim::shell("ls -d /tmp/wexorest.lock.untrusted-* | wc -l"), "1");
    EXPECT_THAT(sim::commandLog(), HasLogged("Set aside /tmp/wexorest.lock, which " + reason
                                             + ", as /tmp/wexorest.lock.untrusted-"));
}

TEST(TempFiles, TheRestLockIsSetAsideWhenOthersCouldOpenItOrItIsNoFile)
{
    for (const auto& [made, reason] : std::vector<std::pair<std::string, std::string>>{
             {"touch /tmp/wexorest.lock; chmod 644 /tmp/wexorest.lock", "can be opened by others"},
             {"mkdir /tmp/wexorest.lock", "is no regular file"}}) {
        sim::shell("rm -rf /tmp/wexorest.lock*; " + made);
        EXPECT_EQ(sim::run("qarn -status").status, 0) << made;
        expectOwnRestLock(reason);
    }
}

// Where the system lets a user give a file that he does not own a second name, he can put any file of
// root's under these names. Root makes the links here, as no user of this server may. The file's mode is
// that of a sound lock, so that its second name alone is what sets it aside.
TEST(TempFiles, ASecondNameOfAFileOfRootsIsNeitherLockHonouredNorChanged)
{
    sim::shell("echo kept >/etc/shared && chmod 600 /etc/shared && ln /etc/shared /tmp/installer.lock && "
               "ln /etc/shared /tmp/wexorest.lock");

    EXPECT_EQ(sim::run("qarn -status").status, 0);
    EXPECT_EQ(sim::shell("stat -c '%U %a %h' /etc/shared; cat /etc/shared"), "root 600 3\nkept");
    EXPECT_THAT(sim::commandLog(),
                HasLogged("Ignoring /tmp/installer.lock, which is a second name of another file"));
    expectOwnRestLock("is a second name of another file");
}

// After a reboot the lock is absent, and anyone may create it; he may even watch for its removal.
TEST(TempFiles, AnotherUserWhoRacesForTheRestLockNeverWinsIt)
{
    SKIP_UNLESS_GUEST();
    const GuestRace race("touch /tmp/wexorest.lock");
    for (int run = 0; run < 20; ++run) {
        sim::shell("rm -f /tmp/wexorest.lock");
        EXPECT_EQ(sim::run("qarn -status").status, 0) << run;
        EXPECT_EQ(sim::shell("stat -c '%U %a %h' /tmp/wexorest.lock"), "root 600 1") << run;
    }
}

// The holder opened the file while he could: his own, or one of root's that others could read, as an earlier
// version of Qarn left it. Closing the file to others afterwards would not take his descriptor from him.
TEST(TempFiles, AnotherUsersHoldOnTheRestLockNeitherHangsNorBlocksACommand)
{
    SKIP_UNLESS_GUEST();
    for (const std::string made : {"", "touch /tmp/wexorest.lock && chmod 644 /tmp/wexorest.lock"}) {
        sim::shell("rm -rf /tmp/wexorest.lock*; " + made);
        sim::Background holder("exec guest flock -o /tmp/wexorest.lock sleep 600");
        ASSERT_TRUE(sim::waitUntil([] {
            return sim::exists("/tmp/wexorest.lock")
                   && sim::run("flock -n /tmp/wexorest.lock true").status == 1;
        })) << made;

        EXPECT_EQ(sim::run("timeout 60 qarn -status").status, 0) << made;
        expectOwnRestLock(made.empty() ? "belongs to user 1000" : "can be opened by others");
        EXPECT_TRUE(holder.isRunning()) << made;
        EXPECT_THAT(sim::run("guest flock -n /tmp/wexorest.lock true").err, HasSubstr("Permission denied"))
            << made;
    }
}

TEST(TempFiles, AnotherUserWhoRacesForTheUpdateManagersFolderNeverWinsIt)
{
    SKIP_UNLESS_GUEST();
    sim::requestBaseline(sim::BrandedImage);
    const GuestRace race("mkdir /tmp/ZQVBRELO");
    EXPECT_EQ(sim::run("qarn -stage").status, 0) << sim::commandLog();
    sim::shell("rm -rf /tmp/ZQVBRELO");
    EXPECT_EQ(sim::run("qarn -deploy").status, 0) << sim::commandLog();
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_EQ(sim::shell("stat -c '%U %a' /tmp/ZQVBRELO"), "root 700");
}

TEST(TempFiles, TheUpdateManagersFolderIsRootsAloneAtEachRun)
{
    // The stage removes the folder of an earlier run; the deploy finds what others left there since.
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    sim::shell("rm -r /tmp/ZQVBRELO && mkdir -p -m 777 /tmp/ZQVBRELO/localhost && touch "
               "/tmp/ZQVBRELO/localhost/ZQVBRELO_Combined_Report.xml");

    sim::shell("qarn -deploy");
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_EQ(sim::shell("stat -c '%U %a' /tmp/ZQVBRELO; ls /tmp/ZQVBRELO.untrusted-*/localhost"),
              "root 700\nZQVBRELO_Combined_Report.xml");
    EXPECT_THAT(sim::commandLog(),
                HasLogged("Qarn set aside its work folder /tmp/ZQVBRELO as /tmp/ZQVBRELO.untrusted-"));
    EXPECT_THAT(sim::commandLog(),
                HasLogged("because /tmp/ZQVBRELO/localhost can be written by others, and made it anew."));
}

} // namespace
