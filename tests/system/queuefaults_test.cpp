// The queue when Qarn is killed, the processor fails, the disk is full, or two walks meet.

#include "qarnlog.h"
#include "simnamespaces.h"
#include "simqueue.h"

#include <gmock/gmock.h>

namespace {

using sim::queueBundle;
using sim::queueFirmware;
using sim::queueStates;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string KillQarn = "--run 'touch .hidden; kill -KILL $(pgrep -x qarn)'";
const std::string NewerQarn = R"({"Name": "QARN for ESXi", "Version": "2019.1"})";
constexpr int Killed = 137;

int deploy()
{
    return sim::run("qarn -deployreboot").status;
}

TEST(QueueFault, AnInstallationThatQarnDidNotOutliveFailsAndIsNotRepeated)
{
    queueFirmware("rom.zip", KillQarn);
    sim::queueReset();
    ASSERT_EQ(deploy(), Killed);
    EXPECT_THAT(queueStates(), ElementsAre("InProgress", "Pending"));

    EXPECT_EQ(deploy(), 1);
    EXPECT_THAT(queueStates(), ElementsAre("Exception UpdateFailed", "Canceled UpdateCancelled"));
    EXPECT_THAT(sim::commandLog(), sim::HasLogged("The installation of component rom.zip was interrupted"));
    EXPECT_EQ(sim::installationCount(), 1u);
    EXPECT_FALSE(sim::rebootRequested());
}

TEST(QueueFault, ASelfUpdateMayEndTheProcess)
{
    queueFirmware("self.zip", KillQarn, "{}", NewerQarn);
    ASSERT_EQ(deploy(), Killed);
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "true");

    EXPECT_EQ(deploy(), 0);
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success"));
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
    EXPECT_THAT(sim::readFile("/var/tmp/qarn/localhost/self.log"), HasSubstr("Flashing self.vmexe"));
}

TEST(QueueFault, AFailedSelfUpdateLeavesNoMark)
{
    queueBundle("self.zip", "installation-error", "{}", NewerQarn);
    EXPECT_EQ(deploy(), 1);
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
}

TEST(QueueFault, ASelfUpdateDoesNotVouchForAnotherComponent)
{
    queueBundle("self.zip", "", "{}", NewerQarn);
    queueFirmware("rom.zip", KillQarn);
    ASSERT_EQ(deploy(), Killed);

    EXPECT_EQ(deploy(), 1);
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success", "Exception UpdateFailed"));
}

TEST(QueueFault, AnItemThatCannotBeReadOrMarkedWaitsForTheNextWalk)
{
    const std::string item = queueBundle("a.zip");
    for (const char* method : {"GET", "PATCH"}) {
        sim::simctl({"fail", method, item, "500"});
        EXPECT_EQ(deploy(), 1) << method;
        EXPECT_EQ(sim::installationCount(), 0u) << method;
        sim::simctl({"fail", "off"});
    }

    EXPECT_EQ(deploy(), 0);
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success"));
}

TEST(QueueFault, AResultThatCannotBeRecordedStopsTheWalk)
{
    queueFirmware("rom.zip", "--run 'simctl fail PATCH UpdateTaskQueue 500'");
    queueBundle("a.zip");

    EXPECT_EQ(deploy(), 1);
    EXPECT_THAT(queueStates(), ElementsAre("InProgress", "Pending"));
    EXPECT_THAT(sim::commandLog(), sim::HasLogged("Updating task queue item failed with return code"));

    sim::simctl({"fail", "off"});
    EXPECT_EQ(deploy(), 1);
    EXPECT_THAT(queueStates(), ElementsAre("Exception UpdateFailed", "Complete Success"));
    EXPECT_EQ(sim::installationCount(), 2u);
}

TEST(QueueFault, AResetIsNotStartedOverAnOlderBootTime)
{
    sim::patch(sim::RootUri, R"({"LastBootUptime": "20010101000000"})");
    sim::queueReset();
    sim::simctl({"fail", "PATCH", "zqvqarn/?$", "500"});

    EXPECT_EQ(deploy(), 1);
    EXPECT_THAT(queueStates(), ElementsAre("Pending"));
    EXPECT_FALSE(sim::rebootRequested());
}

TEST(QueueFault, TheWalkOutlivesARestartOfTheProcessor)
{
    queueFirmware("wexo.zip", "--run 'simctl reset'");
    queueBundle("a.zip");

    EXPECT_EQ(deploy(), 0);
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success", "Complete Success"));
}

TEST(QueueFault, AFullStagingVolumeFailsTheItemAndKeepsNothingOfIt)
{
    sim::shell("mkdir /vmfs/small && /usr/bin/mount -t tmpfs -o size=3m none /vmfs/small");
    sim::patch(sim::RootUri, R"({"StagingDirectory": "/vmfs/small"})");

    for (const auto& [size, state] : {std::pair{"--size 4", "Exception UpdateRepositoryUnavailable"},
                                      {"--size 2", "Exception UpdateFailed"}}) {
        const std::string item = queueBundle("a.zip", size);
        EXPECT_EQ(deploy(), 1);
        EXPECT_THAT(queueStates(), ElementsAre(state));
        EXPECT_EQ(sim::shell("ls -A /vmfs/small"), "");
        sim::simctl({"delete", item});
    }
    EXPECT_EQ(sim::installationCount(), 0u);
}

TEST(QueueFault, ASecondWalkIsRefusedWhileTheFirstIsAtWork)
{
    queueFirmware("rom.zip",
                  "--run 'qarn -deploy >/tmp/second; echo $? >>/tmp/second; [ -e image.bin ] || exit 4'");
    queueBundle("a.zip");

    EXPECT_EQ(deploy(), 0);
    EXPECT_EQ(sim::readFile("/tmp/second"),
              "Another Qarn process is working through the Wexo task queue. Deployment not allowed\n1\n");
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success", "Complete Success"));
    EXPECT_EQ(sim::installationCount(), 2u);
}

} // namespace
