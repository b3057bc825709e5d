// One fault at a chosen moment of the main road, and what must hold after each: no crash, nothing installed
// twice, no success that is none, a reason in the log, the settings intact, and a next run that goes on.

#include "qarnlog.h"
#include "simnamespaces.h"
#include "simqueue.h"

#include <gmock/gmock.h>

#include <csignal>

namespace {

using States = std::vector<std::string>;
using testing::ElementsAreArray;

// 128 plus 9, the number of SIGKILL: the status a shell gives for a command ended by that signal.
constexpr int Killed = 137;

const std::string Deploy = "qarn -deployreboot";
// 9 and 90 differ from the 7 and 70 that SetUp chooses, so a set without effect cannot pass for
// one that worked.
const std::string Set = "qarn -set pollingintervalinminutes=9 rebootdelay=90";

// The queue is a driver, a firmware package that needs a reboot, and a reset.
const States Finished = {"Complete Success", "Complete SystemResetRequired", "Complete Success"};
const States DriverInterrupted = {"Exception UpdateFailed", "Complete SystemResetRequired",
                                  "Canceled UpdateCancelled"};
// An installation that Qarn did not outlive blocks the queue, as any item in Exception does.
const States FirmwareInterrupted = {"Complete Success", "Exception UpdateFailed", "Pending"};
const States DriverUnavailable = {"Exception UpdateRepositoryUnavailable", "Pending", "Pending"};

// One row of the table that IsSurvived runs: the fault is set up, the command meets it, and the
// exit status, log and final queue are compared with the row. Rows copy Deploy, Set and the state
// lists, which therefore have to be defined above the table.
struct Scenario
{
    const char* name;
    /// Shell lines. The firmware's runner sources /tmp/flashing, if there is such a file.
    std::string fault;
    std::string command;
    int status;
    /// In the log of the command or, when that was killed, of the next run.
    std::string reason;
    /// Once the fault is gone, Qarn has run again, and the host has rebooted if it was asked to.
    States states;
};

// clang-format off
const Scenario scenarios[] = {
    // Nothing has begun before the download has ended, so the next run starts the item afresh.
    {"KilledInTheDownload", "simctl strike 100 CHUNK driver kill", Deploy, Killed, "", Finished},
    {"KilledInTheInstallation", "echo 'kill -KILL $(pgrep -x qarn)' >/tmp/flashing", Deploy,
     Killed, "The installation of component rom.zip was interrupted", FirmwareInterrupted},
    {"KilledBeforeTheReport", "simctl strike 2 PATCH UpdateTaskQueue kill", Deploy,
     Killed, "driver.zip had ended as Complete with Success before Wexo could be told", Finished},
    {"KilledBetweenTwoItems", "simctl strike 3 PATCH UpdateTaskQueue kill", Deploy, Killed, "", Finished},
    {"KilledBeforeTheReboot", "simctl strike 3 PATCH zqvqarn/settings kill", Deploy, Killed, "", Finished},

    {"ARestartInTheDownload", "simctl strike 100 CHUNK driver reset", Deploy, 0, "", Finished},
    {"ABlinkInTheDownload", "simctl strike 100 CHUNK driver blink3", Deploy, 0,
     "The download of driver.zip failed (", Finished},
    {"ARestartAtTheReport", "simctl strike 2 PATCH UpdateTaskQueue reset", Deploy, 0, "", Finished},
    {"AnErrorInTheDownload", "simctl strike 100 CHUNK driver 500", Deploy, 0, "", Finished},
    {"AnErrorInBothTriesOfTheDownload", "simctl strike 100 CHUNK driver 500; simctl strike 200 CHUNK driver 500", Deploy,
     1, "Unable to download driver.zip", DriverUnavailable},
    // A reply that does not arrive sound is no answer of the repository: the item waits for the next run.
    {"AnErrorReplyInTheDownload", "simctl strike 100 CHUNK driver error", Deploy, 0,
     "failed (Exec format error); resetting its channel", Finished},
    {"AnEmptyChunkInTheDownload", "simctl strike 100 CHUNK driver empty", Deploy, 0, "failed (it ended short of its size", Finished},
    {"AnErrorReplyInBothTriesOfTheDownload",
     "simctl strike 100 CHUNK driver error; simctl strike 200 CHUNK driver error", Deploy, 1,
     "its component could not be downloaded from Wexo, even after its channel was reset; it stays Pending", Finished},
    {"ADamagedReplyInTheDownload", "simctl strike 100 CHUNK driver damage", Deploy, 0,
     "failed (a reply arrived damaged); resetting its channel", Finished},
    {"ADamagedReplyInBothTriesOfTheDownload",
     "simctl strike 100 CHUNK driver damage; simctl strike 200 CHUNK driver damage", Deploy, 1,
     "its component could not be downloaded from Wexo, even after its channel was reset; it stays Pending", Finished},
    {"AnErrorForTheQueue", "simctl fail GET UpdateTaskQueue 500", Deploy, 1, "failed with status 500", Finished},
    // A request refused once is asked again.
    {"AnErrorForAnItem", "simctl strike 2 GET 'UpdateTaskQueue/[0-9]' 500", Deploy,
     0, "with status 500; asking again in", Finished},
    {"AnErrorAtTheReport", "simctl strike 2 PATCH UpdateTaskQueue 500", Deploy,
     0, "with status 500; asking again in", Finished},
    {"AnErrorForTheSettings", "simctl fail GET zqvqarn/settings 500", Deploy,
     1, "Unable to read the Qarn settings from Wexo", Finished},
    {"AnErrorForTheRoot", "simctl fail GET 'zqvqarn/$' 500", Deploy,
     1, "Unable to read the Qarn settings from Wexo", Finished},

    {"ARestartInASet", "simctl strike 1 PUT zqvqarn reset", Set, 0, "", Finished},
    {"AnErrorForTheSettingsInASet", "simctl fail GET zqvqarn/settings 500", Set, 1, "failed with status 500", Finished},
    {"AnErrorAtTheFirstWriteOfASet", "simctl strike 1 PUT zqvqarn 500", Set,
     0, "with status 500; asking again in", Finished},
    {"AnErrorAtTheSecondWriteOfASet", "simctl strike 2 PUT zqvqarn 500", Set,
     0, "with status 500; asking again in", Finished},

    {"AFullStagingVolume", "/usr/bin/mount -t tmpfs -o size=512k,mode=755 none /vmfs/staging && "
                           "qarn -set stagingdirectory=/vmfs/staging", Deploy,
     1, "There is no space left in the staging directory", DriverUnavailable},
};
// clang-format on

/// What the administrator has chosen, none of it a default.
const std::string OwnRoot = R"({"StagingDirectory": "/vmfs/staging", "PollingIntervalInMinutes": 7})";
const std::string OwnSettings = R"({"RebootOptions": {"RebootMessage": "Mine", "DelaySeconds": 70}})";

// Gives each test the same host with three queued items, and remembers the settings as they stood
// before any fault. A test lets something go wrong, brings the queue to its end, often through
// goOn, and then calls the expect methods, which read Wexo afresh.
class Faults : public testing::Test
{
protected:
    // The channel is a secured one with a login, since that has the most to lose in a restart.
    void SetUp() override
    {
        sim::setSecurity(4, "admin:secret");
        sim::patch(sim::RootUri, OwnRoot);
        sim::patch(sim::SettingsUri, OwnSettings);
        sim::shell("mkdir /vmfs/staging && qarn -set stagingdirectory=/vmfs/staging wexousername=admin "
                   "wexopassword=secret");

        sim::queueBundle("driver.zip", "--size 1");
        // The negated test joined by || succeeds when the file is missing. A plain test joined by
        // && would make the runner's line fail in that case.
        sim::queueFirmware("rom.zip", "1 --run '[ ! -e /tmp/flashing ] || . /tmp/flashing'");
        sim::queueReset();
        // Taken after the login and the queue are in place, so that what SetUp changes is not
        // mistaken for damage done by a fault.
        m_root = sim::resource(sim::RootUri);
        m_settings = sim::resource(sim::SettingsUri);
    }

    // Plays the next run after a fault. A killed Qarn may have left an installer at work, so that
    // is waited for first. The run may end with 1, since an item in Exception blocks the queue,
    // but a run after a requested reboot has to end with 0.
    static void goOn()
    {
        sim::waitForInstallers();
        EXPECT_THAT(sim::run(Deploy).status, testing::AnyOf(0, 1));
        if (sim::rebootRequested()) {
            sim::simctl({"reboot"});
            EXPECT_EQ(sim::run(Deploy).status, 0);
        }
    }

    static void expectHonestQueue(const States& expected)
    {
        const States states = sim::queueStates();
        // Fatal, because the loop below reads the first two states by index.
        ASSERT_THAT(states, ElementsAreArray(expected));

        const size_t drivers = sim::esxcliCalls("software vib install").size();
        const size_t installations[] = {drivers, sim::installationCount() - drivers};
        for (const int item : {0, 1}) {
            EXPECT_LE(installations[item], 1u) << item;
            // An item in its finished state needs exactly one installation, any other state is
            // content with none. In FirmwareInterrupted the driver, Complete Success, needs its 1,
            // while the firmware, in Exception, may have 0 or 1.
            EXPECT_TRUE(states[item] != Finished[item] || installations[item] == 1) << item;
        }
        // A reboot must have been requested if the whole queue ended as planned, and must not have
        // been otherwise. goOn may already have rebooted the host, so the request has to stay
        // visible after that.
        EXPECT_EQ(sim::rebootRequested(), states == Finished);
    }

    // Changes the remembered settings themselves, so a later expectSettingsIntact expects 9 and 90
    // too. Since whole resources are compared, it also proves that the set left the reboot message
    // alone.
    void expectSetApplied()
    {
        m_root["PollingIntervalInMinutes"] = 9;
        m_settings["RebootOptions"]["DelaySeconds"] = 90;
        expectSettingsIntact();
    }

    void expectSettingsIntact() const
    {
        EXPECT_EQ(withoutProgress(sim::resource(sim::RootUri)), withoutProgress(m_root));
        EXPECT_EQ(withoutProgress(sim::resource(sim::SettingsUri)), withoutProgress(m_settings));
    }

    Json::Value m_root;
    Json::Value m_settings;

private:
    // Works on its own copy, stripped of members that may change in a run without anybody setting
    // them; all others have to be equal.
    static Json::Value withoutProgress(Json::Value members)
    {
        for (const char* name : {"AdditionalMessageIDs", "InstallOrStageOccurredViaMode", "LastBootUptime",
                                 "MessageID", "ServiceState"})
            members.removeMember(name);
        return members;
    }
};

class FaultScenario : public Faults, public testing::WithParamInterface<Scenario>
{
};

TEST_P(FaultScenario, IsSurvived)
{
    const Scenario& scenario = GetParam();
    sim::shell(scenario.fault);

    const sim::Result result = sim::run(scenario.command);
    EXPECT_EQ(result.status, scenario.status) << result;
    // No strike is left over, so the fault did fall; otherwise a row could pass without having met
    // it.
    EXPECT_EQ(sim::simctl({"strikes"}), "");
    sim::simctl({"fail", "off"});

    if (scenario.command == Set) {
        // A set that failed is given once more now that the fault is gone; one that reported
        // success must have taken full effect without that.
        if (result.status != 0)
            sim::shell(Set);
        expectSetApplied();
    }
    goOn();

    EXPECT_THAT(sim::commandLog(), sim::HasLogged(scenario.reason));
    expectHonestQueue(scenario.states);
    expectSettingsIntact();
    // grep ends with 1 when it prints nothing, which is the result wanted here; || true turns that
    // into success.
    EXPECT_EQ(sim::shell("ls -A /vmfs/staging | grep -vx -e qarnsystemreboot.log -e .qarn-staging || true"),
              "");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultScenario, testing::ValuesIn(scenarios),
                         [](const auto& test) { return test.param.name; });

/// Keeps the firmware's runner at work until release(). It fails if its image is taken away meanwhile.
class HeldFlash
{
public:
    // Has to be constructed before the deploy starts, since the runner reads the script when the
    // flash begins. The touch tells hasBegun that the flash is at work, the loop lasts until
    // release removes that file, and exit 4 reports an image taken away meanwhile.
    HeldFlash()
    {
        sim::writeFile("/tmp/flashing", "touch /tmp/held; while [ -e /tmp/held ]; do sleep 0.02; done\n"
                                        "[ -e image.bin ] || exit 4");
    }

    static bool hasBegun()
    {
        return sim::waitUntil([] { return sim::exists("/tmp/held"); });
    }
    static void release() { std::filesystem::remove("/tmp/held"); }
};

TEST_F(Faults, CommandsRunBesideTheServiceWhileItInstalls)
{
    sim::patch(sim::RootUri, R"({"Mode": "autodeployreboot"})");
    m_root["Mode"] = "autodeployreboot";
    const HeldFlash flash;
    sim::Background service("SIM_REAL_TIME=1 exec qarn /svc");
    ASSERT_TRUE(flash.hasBegun());

    const sim::Result second = sim::run(Deploy);
    EXPECT_EQ(second.status, 1);
    EXPECT_THAT(second.out, testing::HasSubstr("is working on the Wexo task queue"));
    sim::shell("qarn -status");
    sim::shell(Set);

    flash.release();
    ASSERT_TRUE(sim::waitUntil(sim::rebootRequested));
    // The 90 was set while the service was installing, so the delay has to be read after that and
    // not only at the service's start.
    EXPECT_THAT(sim::esxcliCalls("system shutdown").front(), testing::EndsWith("-d 90 -r Mine"));
    sim::simctl({"reboot"});
    sim::shell(Deploy);
    expectHonestQueue(Finished);
    expectSetApplied();
}

TEST_F(Faults, AFlashInProgressKeepsItsFiles)
{
    const HeldFlash flash;
    sim::Background deploy("exec " + Deploy);
    ASSERT_TRUE(flash.hasBegun());

    // Either command would take the staging directory away from under the flash. A refusal must
    // also change nothing, so the new directory is not even created.
    for (const std::string command : {"qarn -clearstaging", "qarn -set stagingdirectory=/tmp/newst"}) {
        const sim::Result result = sim::run(command);
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_THAT(result.out,
                    testing::HasSubstr("Another Qarn process, or an installer that it started, is "
                                       "working on the Wexo task queue. Staging directory cannot "
                                       "be "))
            << command;
    }
    EXPECT_FALSE(sim::exists("/tmp/newst"));

    flash.release();
    EXPECT_EQ(deploy.wait().status, 0);
    goOn();
    expectHonestQueue(Finished);
    expectSettingsIntact();
}

TEST_F(Faults, AnInstallerThatOutlivesQarnIsLeftInPeace)
{
    const HeldFlash flash;
    sim::Background deploy("exec " + Deploy);
    ASSERT_TRUE(flash.hasBegun());
    deploy.signal(SIGKILL);
    // Without this wait the next deploy could be refused because of the first Qarn itself and not
    // because of the installer it left.
    ASSERT_TRUE(sim::waitUntil([&] { return !deploy.isRunning(); }));

    EXPECT_EQ(sim::run(Deploy).status, 1);
    EXPECT_THAT(sim::queueStates(), testing::ElementsAre("Complete Success", "InProgress", "Pending"));

    flash.release();
    goOn();
    // The script would have ended with 4 had its image been gone, so 1 shows that the second
    // deploy left the staged files alone. The item still ends in Exception, as its Qarn was no
    // longer there to take the result.
    EXPECT_THAT(sim::readFile("/var/gorv/Component.log"), testing::EndsWith("Exit Status: 1\n"));
    expectHonestQueue(FirmwareInterrupted);
}

TEST_F(Faults, ADaemonThatAnInstallerStartsDoesNotHoldUpTheQueue)
{
    // The background sleep outlives the runner and inherits its open output. Waiting for that
    // output to close, and not just for the runner's exit, would last as long as the sleep.
    sim::writeFile("/tmp/flashing", "sleep 600 &");
    sim::shell("qarn -deploy");

    sim::shell(Deploy);
    EXPECT_TRUE(sim::rebootRequested());
}

} // namespace
