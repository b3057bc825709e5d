#include "simnamespaces.h"

#include <gmock/gmock.h>

namespace {

const std::string Staging = "/var/tmp/qarn/stagingdirectory";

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

    sim::patch(sim::SettingsUri, R"({"RequestStatus": "StageFailed"})");
    EXPECT_EQ(sim::shell("qarn -clearstaging"), "Cleared Staging directory");
    EXPECT_EQ(sim::shell("ls -A " + Staging), "");
}

TEST(ClearStaging, FailsWhenSomethingStays)
{
    sim::writeFile(Staging + "/package", "");
    sim::shell("/usr/bin/mount --bind -o ro " + Staging + ' ' + Staging);

    const sim::Result result = sim::run("qarn -clearstaging");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Failed to clear staging directory\n");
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
    sim::patch(sim::RootUri, R"({"StagingDirectory": "/opt/zqv/zqvqarn/StagingDirectory"})");

    EXPECT_EQ(sim::shell("qarn -clearstaging"),
              "Clear staging: Staging directory " + Staging + " does not exist");
    EXPECT_EQ(sim::rootMember("StagingDirectory"), Staging);
}

} // namespace
