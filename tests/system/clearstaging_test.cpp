#include "simcommand.h"
#include "simguest.h"
#include "simnamespaces.h"

#include <gmock/gmock.h>

#include <regex>

namespace {

const std::string Staging = "/var/tmp/qarn/stagingdirectory";

void stageIn(const std::string& directory)
{
    sim::patch(sim::RootUri, R"({"StagingDirectory": ")" + directory + "\"}");
}

std::string entriesOf(const std::string& directory)
{
    return sim::shell("ls -A " + directory + " | grep -vx .qarn-staging || true");
}

TEST(ClearStaging, EmptiesTheDirectoryUnlessItsContentIsInUse)
{
    sim::writeFile(Staging + "/x64/package", "");
    for (const std::string state : {"Staging", "Staged", "Installing", "InstalledPendingReboot"}) {
        sim::patch(sim::SettingsUri, R"({"RequestStatus": ")" + state + "\"}");
        const sim::Result result = sim::run("qarn -clearstaging");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Current deploy status is " + state
                                  + ". Staging directory cannot be cleared in this state\n");
    }
    EXPECT_TRUE(sim::exists(Staging + "/x64/package"));

    // What an earlier version of Qarn staged carries no mark, hidden files and links included.
    sim::writeFile(Staging + "/.hidden", "");
    sim::writeFile(Staging + "/x64/.hidden", "");
    sim::writeFile("/srv/target/kept", "");
    sim::shell("ln -s /srv/target " + Staging + "/link && ln -s /nowhere " + Staging + "/broken");
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "StageFailed"})");
    EXPECT_EQ(sim::shell("qarn -clearstaging"), "Cleared Staging directory");
    EXPECT_EQ(entriesOf(Staging), "");
    EXPECT_TRUE(sim::exists("/srv/target/kept"));
}

TEST(ClearStaging, FailsAndSaysWhatStays)
{
    const struct
    {
        std::string mount;
        std::string left;
    } cases[] = {
        // A folder bound there from elsewhere lies on the same file system, and is still not Qarn's.
        {"/usr/bin/mount --bind /srv/outside DIR/locked", "/locked: another file system is mounted there"},
        {"/usr/bin/mount -t tmpfs -o mode=755 none DIR/locked && touch DIR/locked/.hidden",
         "/locked: another file system is mounted there"},
        {"/usr/bin/mount --bind -o ro DIR DIR", "/locked/.hidden: Read-only file system"},
    };
    sim::writeFile("/srv/outside/.hidden", "");
    for (const auto& [mount, left] : cases) {
        sim::writeFile(Staging + "/locked/.hidden", "");
        sim::shell(std::regex_replace(mount, std::regex("DIR"), Staging));

        const sim::Result result = sim::run("qarn -clearstaging");
        EXPECT_EQ(result.status, 1) << mount;
        EXPECT_EQ(result.out, "Unable to remove " + Staging + left + "\nFailed to clear staging directory\n");
        EXPECT_TRUE(sim::exists(Staging + "/locked/.hidden"));
        sim::shell("/usr/bin/umount " + Staging + "/locked " + Staging + " 2>/dev/null; rm -r " + Staging);
    }
    EXPECT_TRUE(sim::exists("/srv/outside/.hidden"));
}

TEST(ClearStaging, TouchesNoFolderThatIsNotQarnsOwn)
{
    sim::writeFile("/srv/keep/file", "");
    sim::writeFile("/srv/keep/.hidden", "");
    sim::shell("ln -s /srv/keep /srv/link && mkdir -m 777 /srv/open && touch /srv/open/file");
    // A mark is Qarn's only where Qarn has put it, and only while nobody else may write beside it.
    sim::shell("mkdir /srv/loose && touch /srv/loose/.qarn-staging /srv/loose/file && chmod 777 /srv/loose");
    sim::shell("mkdir /srv/planted && ln -s /var/tmp/qarn/stagingdirectory/.qarn-staging /srv/planted/ && "
               "touch /srv/planted/file && qarn -clearstaging");
    // A copy of Qarn's folder, as a backup makes it, and a second name of its mark, carry a mark that names
    // another folder. The mark's first name goes, as it does when Qarn deletes a folder that it moved from.
    sim::shell("mkdir -p " + Staging + " && qarn -clearstaging && touch " + Staging + "/package.zip");
    sim::shell("cp -a " + Staging + " /srv/copy && mkdir /srv/linked && touch /srv/linked/file && ln "
               + Staging + "/.qarn-staging /srv/linked/ && rm " + Staging + "/.qarn-staging");
    sim::shell("cp -RL /srv/images/branded.iso /srv/servicepack");
    // Empty, but a folder for all users, as /dev/shm is.
    sim::shell("mkdir -m 1777 /srv/shared");
    // Qarn's own mark, but one that others could rewrite.
    sim::shell("mkdir -m 700 /srv/rewritable && qarn -set stagingdirectory=/srv/rewritable && touch "
               "/srv/rewritable/file && chmod 666 /srv/rewritable/.qarn-staging");
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/keep", "holds files that Qarn did not put there"},
        {"/srv/servicepack/packages", "holds files that Qarn did not put there"},
        {"/srv/link", "is a link"},
        {"/srv/link/", "is a link"},
        {"/srv/open", "holds files that Qarn did not put there"},
        {"/srv/loose", "holds files that Qarn did not put there"},
        {"/srv/shared", "was not made by Qarn"},
        {"/srv/rewritable", "holds files that Qarn did not put there"},
        {"/srv/planted", "holds files that Qarn did not put there"},
        {"/srv/copy", "holds files that Qarn did not put there"},
        {"/srv/linked", "holds files that Qarn did not put there"},
        {"/usr/local", "holds files that Qarn did not put there"},
        {".", "is not an absolute path"},
        {"/", "is the root folder"},
    };
    for (const auto& [directory, reason] : cases) {
        stageIn(directory);
        const sim::Result result = sim::run("cd /srv/keep && qarn -clearstaging");
        EXPECT_EQ(result.status, 1) << directory;
        EXPECT_EQ(result.out, "Staging directory " + directory + ' ' + reason + ". Nothing was removed\n");
    }
    EXPECT_EQ(sim::shell("ls -A /srv/keep"), ".hidden\nfile");
    for (const std::string file : {"/srv/open/file", "/srv/loose/file", "/srv/planted/file",
                                   "/srv/rewritable/file", "/srv/copy/package.zip", "/srv/linked/file"})
        EXPECT_TRUE(sim::exists(file)) << file;
    EXPECT_EQ(sim::shell("diff -r /srv/images/branded.iso /srv/servicepack && echo same"), "same");
    EXPECT_EQ(sim::shell("stat -c %a /srv/shared; ls -A /srv/shared"), "1777");
}

TEST(ClearStaging, TouchesNoFolderOfAnotherUser)
{
    SKIP_UNLESS_GUEST();
    sim::shell("guest mkdir /tmp/guests && guest touch /tmp/guests/file && guest mkdir /tmp/empty");
    // Marked folders of root's, but where the guest could put a link in their place while Qarn works in them.
    for (const std::string folder : {"/tmp/guests/stage", "/srv/stage"})
        sim::shell("mkdir " + folder + " && touch " + folder + "/.qarn-staging " + folder + "/file");
    sim::shell("guest ln -s /srv /tmp/way && ln -s /tmp/guests /srv/roots");
    const std::pair<std::string, std::string> cases[] = {
        // Root's own link leads into the guest's folder all the same.
        {"/srv/roots/stage", "lies in /tmp/guests, which another user may change"},
        {"/tmp/guests", "belongs to another user"},
        {"/tmp/empty", "belongs to another user"},
        {"/tmp/guests/stage", "lies in /tmp/guests, which another user may change"},
        {"/tmp/way/stage", "lies in /tmp/way, which another user may change"},
    };
    for (const auto& [directory, reason] : cases) {
        stageIn(directory);
        const sim::Result result = sim::run("qarn -clearstaging");
        EXPECT_EQ(result.status, 1) << directory;
        EXPECT_EQ(result.out, "Staging directory " + directory + ' ' + reason + ". Nothing was removed\n");
    }
    EXPECT_EQ(sim::shell("ls -A /tmp/guests /tmp/empty"), "/tmp/empty:\n\n/tmp/guests:\nfile\nstage");
    EXPECT_TRUE(sim::exists("/tmp/guests/stage/file"));
    EXPECT_TRUE(sim::exists("/srv/stage/file"));
}

// The folders above a staging directory that Wexo names are made one by one, each judged as it is opened:
// a link that another user puts on the way a moment after a look never leads root to make them elsewhere.
TEST(ClearStaging, MakesNoFolderThroughALinkPutOnTheWayMeanwhile)
{
    SKIP_UNLESS_GUEST();
    sim::shell("mkdir /srv/victim");
    stageIn("/tmp/a/qarnstage/x");
    const sim::Background toggler(
        "exec guest sh -c 'while :; do ln -s /srv/victim /tmp/a; rm -f /tmp/a; done'");
    int made = 0;
    for (int run = 0; run < 40; ++run) {
        sim::shell("rm -rf /tmp/a 2>/dev/null || true");
        made += sim::run("qarn -register").status == 0 && sim::exists("/tmp/a/qarnstage/x/.qarn-staging");
        EXPECT_EQ(sim::shell("ls -A /srv/victim"), "") << run;
    }
    EXPECT_GT(made, 0) << "the race left no run a free way";
}

// Wexo may name any folder of root's. Only the administrator's own choice on the host makes an empty one
// Qarn's, and a folder that cannot be marked stays the administrator's.
TEST(ClearStaging, TakesAnEmptyFolderForItsOwnOnlyWhenTheAdministratorNamesIt)
{
    sim::shell(
        "mkdir -m 755 /srv/empty /srv/readonly && /usr/bin/mount -t tmpfs -o ro,mode=755 none /srv/readonly");
    for (const std::string folder : {"/srv/empty", "/srv/readonly"}) {
        stageIn(folder);
        const sim::Result result = sim::run("qarn -clearstaging");
        EXPECT_EQ(result.status, 1) << folder;
        EXPECT_EQ(result.out, "Staging directory " + folder + " was not made by Qarn. Nothing was removed\n");
        EXPECT_EQ(sim::shell("ls -A " + folder), "");
    }

    EXPECT_THAT(
        sim::run("qarn -set stagingdirectory=/srv/readonly"),
        sim::FailsWith("Failed to set StagingDirectory: /srv/readonly cannot be marked as Qarn's own: "
                       "Read-only file system\n"));
    // The folder that was named before is not Qarn's, and stays as it is.
    EXPECT_EQ(
        sim::shell("qarn -set stagingdirectory=/srv/empty"),
        "Set StagingDirectory: /srv/empty\nPrevious staging directory /srv/readonly was not made by Qarn. "
        "It was left in place");
    EXPECT_EQ(sim::shell("stat -c %a /srv/empty; ls -A /srv/empty"), "755\n.qarn-staging");
    sim::writeFile("/srv/empty/package", "");
    EXPECT_EQ(sim::shell("qarn -clearstaging"), "Cleared Staging directory");
    EXPECT_EQ(entriesOf("/srv/empty"), "");
}

// A listing that ends in a read error must not pass for an empty folder, nor for one that was emptied.
TEST(ClearStaging, KeepsAFolderThatCannotBeListed)
{
    sim::shell("mkdir -p " + Staging + " && qarn -clearstaging && touch " + Staging + "/package.zip");
    sim::writeFile("/srv/unreadable/file", "");
    sim::writeFile("/sim/run/unreadable-folders", Staging + "\n/srv/unreadable\n");

    const sim::Result result = sim::run("qarn -clearstaging");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Unable to remove " + Staging + ": Input/output error\nFailed to clear staging directory\n");
    EXPECT_THAT(
        sim::run("qarn -set stagingdirectory=/srv/unreadable"),
        sim::FailsWith("Failed to set StagingDirectory: /srv/unreadable cannot be read: Input/output error"));
    EXPECT_EQ(sim::rootMember("StagingDirectory"), Staging);
    sim::shell("rm /sim/run/unreadable-folders");
    EXPECT_TRUE(sim::exists(Staging + "/package.zip"));
    EXPECT_EQ(sim::shell("ls -A /srv/unreadable"), "file");
}

TEST(ClearStaging, WaitsForTheWorkOnTheQueue)
{
    sim::writeFile(Staging + "/package", "");
    const sim::Result result = sim::run("flock " + Staging + "/../queue.lock qarn -clearstaging");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Another Qarn process, or an installer that it started, is working on the Wexo task "
              "queue. Staging directory cannot be cleared now\n");
    EXPECT_TRUE(sim::exists(Staging + "/package"));
}

TEST(ClearStaging, FailsAndKeepsEverythingWhileTheSettingsCannotBeRead)
{
    sim::shell("qarn -status");
    sim::writeFile(Staging + "/package", "");

    sim::simctl({"fail", "GET", "zqvqarn/settings", "500"});
    EXPECT_EQ(sim::run("qarn -clearstaging").status, 1);
    sim::simctl({"stop"});
    EXPECT_EQ(sim::run("qarn -clearstaging").status, 1);
    EXPECT_TRUE(sim::exists(Staging + "/package"));
}

TEST(ClearStaging, MovesTheSettingAwayFromAnEarlierInstallation)
{
    stageIn("/opt/zqv/zqvqarn/StagingDirectory");

    EXPECT_EQ(sim::shell("qarn -clearstaging"),
              "Clear staging: Staging directory " + Staging + " does not exist");
    EXPECT_EQ(sim::rootMember("StagingDirectory"), Staging);
}

} // namespace
