// Queues run through the installed executable: what each does to its items, prints, and exits with.

#include "qarnlog.h"
#include "simnamespaces.h"
#include "simqueue.h"

#include <gmock/gmock.h>

namespace {

using sim::queueBundle;
using sim::queueFirmware;
using sim::queueItem;
using sim::queueReset;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

// The table further down copies these strings while it is initialised. Objects at namespace scope
// in one file are initialised in the order of their definition, so the constants must stay above
// it. Completed does not mean success: the row ARunnerThatFailsInside expects it together with
// exit status 1.
const std::string Completed = "WexoQueuedUpdateCompleted";
// Expected while a reboot is still owed, whether or not Qarn asked for one: the rows with a manual
// reboot setting or an unreadable uptime pair it with NoReboot.
const std::string RebootRequired = "WexoQueuedUpdateRebootRequired";
// Does not imply a failure: BeforeTheWindow expects it with status 0, because an item that is not
// yet due ends the walk without an error.
const std::string Stopped = "WexoQueuedUpdateStopped";
// Takes the place of RebootRequired once the host has refused the reboot that Qarn asked for.
const std::string NotInMaintenanceMode = "SystemNotInMaintenanceMode";
// The 30 seconds here return in the output that BundleWaitAndFirmware expects, so the two must
// change together. Other rows use this item as a cheap successor, to show whether the walk went on
// past the item before it.
const std::string Wait = R"({"Command": "Wait", "WaitTimeSeconds": 30})";

// Tells whether a reboot was requested, not whether it took place: TheHostRefusesToReboot expects
// Reboots although the host turns the request down.
enum Reboot { NoReboot, Reboots };

// One row of the table below. The rows fill the members by position, so a member that is added or
// moved in the middle shifts the meaning of the values in the existing rows.
struct Queue
{
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique within the
    // table and made of letters, digits and underscores.
    const char* name;
    // A plain function pointer, to which a lambda converts if it captures nothing. The call
    // happens inside the test body, so building the table does not touch the simulated system.
    // Besides queueing items, a row may change the host or its settings here, as when it replaces
    // esxcli by a script that fails.
    void (*fill)();
    int status;
    // One entry for each item, in queue order: the state, followed by the message ID if the item
    // has a result. A failed component reads "Complete UpdateFailed", an untouched one "Pending".
    // An ID that was queued with a prefix is expected with it, as in "Complete
    // Wexo.2.UpdateFailed".
    std::vector<std::string> states;
    // Counts installer runs, not successes: ARunnerThatFailsInside expects 2 although one of its
    // two components fails. A component that is turned down before its installer starts, like the
    // damaged archive, adds nothing.
    size_t installations;
    Reboot reboot;
    // Expected value of the setting MessageID after the run. It is independent of the exit status,
    // so a row has to state both.
    std::string messageId;
    // Must occur in the output as one unbroken stretch. A value of several lines therefore also
    // checks that these lines follow each other directly and in this order.
    std::string output;
};

// clang-format off
const Queue queues[] = {
    {"BundleWaitAndFirmware",
     [] { queueBundle("a.zip"); queueItem(Wait); queueFirmware("b.zip", "3"); },
     0, {"Complete Success", "Complete Success", "Complete AlreadyUpToDate"}, 2, NoReboot, Completed,
     "Processing wait request, waiting for 30 number of seconds\n"},
    // The walk goes on past a failed result, so its last line must name the failure.
    {"ARunnerThatFailsInside",
     [] { queueFirmware("a.zip", "100"); queueBundle("b.zip"); },
     1, {"Complete InternalError", "Complete Success"}, 2, NoReboot, Completed,
     "Component (b.zip) deployment completed with (Success)\nThe update of a.zip (InternalError) did not "
     "succeed. The log of each component is in /var/tmp/qarn/localhost\n"},
    {"AComponentAsksForTheReboot",
     [] { queueFirmware("a.zip", "1"); queueBundle("b.zip"); },
     0, {"Complete SystemResetRequired", "Complete Success"}, 2, Reboots, RebootRequired,
     "Processing reset server request\nSystem is going to be rebooted in 60 seconds\n"},
    {"AComponentAndAResetRebootOnce",
     [] { queueFirmware("a.zip", "1"); queueReset(); },
     0, {"Complete SystemResetRequired", "InProgress"}, 1, Reboots, RebootRequired,
     "Processing reset server request\nSystem is going to be rebooted in 60 seconds\n"},
    {"NothingIsFlashedDuringTheCountdown",
     [] { queueReset(); queueFirmware("a.zip"); },
     0, {"InProgress", "Pending"}, 0, Reboots, Stopped, "System is going to be rebooted"},
    {"AResetInProgressKeepsOutOfEarlierResults",
     [] { queueBundle("a.zip"); queueReset(R"({"State": "InProgress"})"); },
     0, {"Complete Success", "InProgress"}, 1, Reboots, RebootRequired,
     "Processing reset server request\nSystem is going to be rebooted in 60 seconds\n"},
    {"AResetInProgressAfterAFailureWaits",
     [] { queueBundle("a.zip", "dependency-error"); queueReset(R"({"State": "InProgress"})"); },
     1, {"Complete UpdateFailed", "InProgress"}, 1, NoReboot, RebootRequired,
     "Reset server request stays in progress until the system is rebooted\n"},
    {"TheHostRefusesToReboot",
     [] { queueReset(); sim::writeFile("/sim/run/maintenance-mode", "Disabled"); },
     1, {"InProgress"}, 0, Reboots, NotInMaintenanceMode, "Reboot Failed\n"},
    {"TheSettingsAskForAManualReboot",
     [] { queueBundle("a.zip", "reboot"); sim::patch(sim::SettingsUri, R"({"RebootOptions": {"Action": "Never"}})"); },
     0, {"Complete SystemResetRequired"}, 1, NoReboot, RebootRequired, "Manual reboot is required"},
    {"NoRebootWithoutAnUptime",
     [] { queueReset(); sim::writeScript("/usr/local/bin/esxcli", "exit 1"); },
     0, {"InProgress"}, 0, NoReboot, RebootRequired, "server uptime is empty or cannot be read\n"},

    {"AFailedInstallationCancelsTheReset",
     [] { queueFirmware("a.zip", "1"); queueBundle("b.zip", "dependency-error"); queueReset(); },
     1, {"Complete SystemResetRequired", "Complete UpdateFailed", "Canceled UpdateCancelled"}, 2, NoReboot,
     Stopped, "Skipping Reset server request as there are component failures\n"
                "The host has not been rebooted since a.zip asked for it, and Qarn does not reboot it after a "
                "failure: reboot the host to complete the update\n"
                "Qarn stopped at item 3 of the Wexo task queue (ResetServer): it is Canceled with UpdateCancelled, "
                "and blocks the queue until it is removed from it\n"},
    {"LaterSuccessDoesNotHideAFailure",
     [] { queueFirmware("a.zip", "--run 'kill -HUP $$'"); queueBundle("b.zip", "reboot"); queueItem(Wait); },
     1, {"Complete UpdateFailed", "Complete SystemResetRequired", "Complete Success"}, 2, NoReboot, Completed,
     "Component (a.zip) deployment completed with (UpdateFailed)\n"},
    {"ARunnersStatusIsNoResultOfQarns",
     [] { queueFirmware("a.zip", "33"); },
     1, {"Complete UpdateFailed"}, 1, NoReboot, Completed, "(UpdateFailed)"},
    {"AnExceptionStopsTheWalk",
     [] { queueBundle("a.zip", "untrusted"); queueBundle("b.zip"); },
     1, {"Exception UpdateInvalidFile", "Pending"}, 1, NoReboot, Stopped, "(UpdateInvalidFile)"},
    {"ADamagedArchive",
     [] { sim::writeFile("/tmp/a.zip", "damaged"); sim::queueFile("/tmp/a.zip"); },
     1, {"Exception UpdateFailed"}, 0, NoReboot, Stopped, "(UpdateFailed)"},
    {"AComponentForAnotherSystem",
     [] { queueBundle("a.ZIP"); },
     1, {"Exception UpdateInvalidOS"}, 0, NoReboot, Stopped, "The component is not a VMWARE component : a.ZIP\n"},
    {"AComponentForAnotherAgent",
     [] { queueBundle("a.zip", "", "{}", R"({"UpdatableBy": ["Bmc"]})"); },
     1, {"Exception UpdateBadParameter"}, 0, NoReboot, Stopped,
     "Qarn stopped at item 1 of the Wexo task queue (a.zip): it is Exception with UpdateBadParameter, and "
     "blocks the queue until it is removed from it\n"},
    {"AnItemWithoutComponent",
     [] { queueItem(R"({"Command": "ApplyUpdate"})"); },
     1, {"Exception UpdateBadParameter"}, 0, NoReboot, Stopped,
     "(ApplyUpdate): it is Exception with UpdateBadParameter"},
    {"AFileNameThatLeavesTheStagingDirectory",
     [] { queueBundle("a.zip", "", "{}", R"({"Filename": "../a.zip"})"); },
     1, {"Exception UpdateBadParameter"}, 0, NoReboot, Stopped, "not a plain file name"},
    {"ARunnerNamedLikeAHiddenFile",
     [] { queueFirmware(".rom.zip"); },
     0, {"Complete Success"}, 1, NoReboot, Completed, "Component (.rom.zip) deployment completed with (Success)\n"},
    {"ARepositoryThatEndsAFileEarly",
     [] { queueBundle("a.zip", "--size 1"); for (const char* n : {"100", "200"}) sim::simctl({"strike", n, "CHUNK", "a.zip", "empty"}); },
     1, {"Exception UpdateRepositoryUnavailable"}, 0, NoReboot, Stopped,
     "Downloading component a.zip to staging directory failed\n"},
    {"ARepositoryThatSendsMoreThanTheRecordGives",
     [] { queueBundle("a.zip", "--size 1", "{}", R"({"SizeBytes": 4096})"); sim::simctl({"strike", "10", "CHUNK", "a.zip", "kill"}); },
     1, {"Exception UpdateRepositoryUnavailable"}, 0, NoReboot, Stopped,
     "Downloading component a.zip to staging directory failed\n"},
    {"AFileThatTheRepositoryLacks",
     [] { sim::patch(sim::resource(queueBundle("a.zip"))["Component"].asString(), R"({"Filename": "b.zip"})"); },
     1, {"Exception UpdateRepositoryUnavailable"}, 0, NoReboot, Stopped,
     "Downloading component b.zip to staging directory failed\n"},
    {"ACommandThatAHostCannotCarryOut",
     [] { queueItem(R"({"Command": "ResetBmc"})"); queueBundle("a.zip"); },
     1, {"Exception UpdateNotApplicable", "Pending"}, 0, NoReboot, Stopped,
     "Command is ResetBmc : command execution is not implemented\n"},

    {"AnEarlierException",
     [] { queueItem(R"({"State": "Exception"})"); queueBundle("a.zip"); },
     1, {"Exception", "Pending"}, 0, NoReboot, Stopped,
     "Qarn stopped at item 1 of the Wexo task queue (/redfish/v1/UpdateService/UpdateTaskQueue/1/): it is "
     "Exception, and blocks the queue until it is removed from it\n"},
    {"AnEarlierCanceledReset",
     [] { queueReset(R"({"State": "Canceled", "Result": {"MessageId": "UpdateCancelled"}})"); queueBundle("a.zip"); },
     1, {"Canceled UpdateCancelled", "Pending"}, 0, NoReboot, Stopped,
     "(ResetServer): it is Canceled with UpdateCancelled, and blocks the queue until it is removed from it\n"},
    {"AnEarlierFailedResult",
     [] { queueItem(R"({"State": "Complete", "Result": {"MessageId": "Wexo.2.UpdateFailed"}})"); queueReset(); },
     1, {"Complete Wexo.2.UpdateFailed", "Canceled UpdateCancelled"}, 0, NoReboot, Stopped, "Skipping Reset"},
    {"AnEarlierResultThatOwesAReboot",
     [] { queueItem(R"({"State": "Complete", "Result": {"MessageId": "Wexo.2.SystemResetRequired"}})"); },
     0, {"Complete Wexo.2.SystemResetRequired"}, 0, Reboots, RebootRequired, "System is going to be rebooted"},
    {"AnInterruptedInstallation",
     [] { queueBundle("a.zip", "", R"({"State": "InProgress", "ResultLog": "  !qarn! x"})"); queueBundle("b.zip", "reboot"); },
     1, {"Exception UpdateFailed", "Pending"}, 0, NoReboot, Stopped,
     "(a.zip): it is Exception with UpdateFailed, and blocks the queue until it is removed from it\n"},
    {"AnotherHostAgentsInstallation",
     [] { queueBundle("a.zip", "", R"({"State": "InProgress"})"); },
     1, {"InProgress"}, 0, NoReboot, Completed, ""},

    {"InsideTheWindow",
     [] { queueBundle("a.zip", "", R"({"StartAfter": "2001-01-01T00:00:00Z", "Expire": "2999-01-01T00:00:00Z"})"); },
     0, {"Complete Success"}, 1, NoReboot, Completed, ""},
    {"BeforeTheWindow",
     [] { queueFirmware("a.zip", "1"); queueBundle("b.zip", "", R"({"StartAfter": "2999-01-01T00:00:00Z"})"); queueItem(Wait); },
     0, {"Complete SystemResetRequired", "Pending", "Pending"}, 1, NoReboot, Stopped,
     "Qarn stopped at item 2 of the Wexo task queue (b.zip): it is not due before 2999-01-01T00:00:00Z\n"},
    {"AfterTheWindow",
     [] { queueBundle("a.zip", "", R"({"Expire": "2001-01-01T00:00:00Z"})"); queueItem(Wait); },
     1, {"Expired", "Pending"}, 0, NoReboot, Stopped,
     "Component schedule expired for component a.zip, skip polling\n"
     "Qarn stopped at item 1 of the Wexo task queue (a.zip): it is Expired, and blocks the queue until it "
     "is removed from it\n"},
    {"AStartThatIsNoTime",
     [] { queueBundle("a.zip", "", R"({"StartAfter": "soon"})"); },
     1, {"Pending"}, 0, NoReboot, Stopped,
     "Qarn stopped at item 1 of the Wexo task queue (a.zip): its StartAfter \"soon\" is no time; it waits "
     "until that is mended\n"},
    {"AnExpiryThatIsNoTime",
     [] { queueBundle("a.zip", "", R"({"Expire": "never"})"); },
     1, {"Pending"}, 0, NoReboot, Stopped, "(a.zip): its Expire \"never\" is no time"},
    {"AWindowWithoutAClock",
     [] { queueBundle("a.zip", "", R"({"Expire": "2001-01-01T00:00:00Z"})"); sim::patch(sim::ManagerUri, R"({"DateTime": "soon"})"); },
     1, {"Pending"}, 0, NoReboot, Stopped, ""},

    {"AnotherPartysExpiredItem",
     [] { queueItem(R"({"UpdatableBy": ["Bmc"], "Expire": "2001-01-01T00:00:00Z"})"); queueBundle("a.zip"); },
     0, {"Pending", "Complete Success"}, 1, NoReboot, Completed, ""},
    {"AnotherPartysReset",
     [] { queueFirmware("a.zip", "1"); queueReset(R"({"UpdatableBy": "Bmc"})"); queueBundle("b.zip"); },
     0, {"Complete SystemResetRequired", "Pending", "Pending"}, 1, NoReboot, Stopped,
     "There is a Reboot action to be performed but not owned by Qarn\n"},
    {"AnItemForUefi",
     [] { queueBundle("a.zip", "", R"({"UpdatableBy": ["Uefi"]})"); queueBundle("b.zip"); },
     0, {"Pending", "Pending"}, 0, Reboots, RebootRequired,
     "Updating the component a.zip requires reboot\nThere is a Component exists in the Wexo Repository"},
    {"AnotherPartyNeverFinishes",
     [] { queueBundle("a.zip", "", R"({"UpdatableBy": ["Bmc"], "State": "InProgress"})"); queueBundle("b.zip"); },
     1, {"InProgress", "Pending"}, 0, NoReboot, Stopped,
     "for 50 minutes\nWaited for the Wexo task queue for 60 minutes\n"
     "Component a.zip not completed within one hour timeout period\n"},
};
// clang-format on

using DeployWithReboot = testing::TestWithParam<Queue>;

// Runs the executable a single time for each row and compares what that run leaves behind.
// Behaviour that shows only over several runs or across a reboot has tests of its own below.
TEST_P(DeployWithReboot, EndsAsStated)
{
    const Queue& queue = GetParam();
    // Has to come before the run, since the executable finds the queue and the host in the state
    // that this call leaves.
    queue.fill();

    const sim::Result result = sim::run("qarn -deployreboot");

    // The checks are EXPECT and not ASSERT, so a row that goes wrong reports its status, output,
    // states and counts together.
    EXPECT_EQ(result.status, queue.status) << result;
    EXPECT_THAT(result.out, HasSubstr(queue.output));
    // Compares length and order as well as content, so an item that disappears from the queue or
    // is added to it fails the row.
    EXPECT_THAT(sim::queueStates(), ElementsAreArray(queue.states));
    EXPECT_EQ(sim::installationCount(), queue.installations);
    EXPECT_EQ(sim::rebootRequested(), queue.reboot == Reboots);
    // An upper bound, because rows without a reboot make no such call. It matters for
    // AComponentAndAResetRebootOnce, where the result of a.zip and the reset item both ask for a
    // reboot and one call has to serve both.
    EXPECT_LE(sim::esxcliCalls("system shutdown reboot").size(), 1u) << "one reboot a walk";
    EXPECT_EQ(sim::setting("MessageID"), queue.messageId);
}

// The generator replaces GoogleTest's running numbers by the row's name, giving for example
// Queue/DeployWithReboot.EndsAsStated/ADamagedArchive, which can be used to filter for one row.
INSTANTIATE_TEST_SUITE_P(Queue, DeployWithReboot, testing::ValuesIn(queues),
                         [](const auto& test) { return test.param.name; });

// Follows one queue through four runs: a -deploy that installs but may not reboot, a -deployreboot
// that asks for the reboot, a repeat during the countdown, and a run after the reboot that closes
// the reset item.
TEST(Queue, IsDeployedThenRebootedThenFinished)
{
    // The second argument decides how the runner ends. As the table shows, "1" leads to
    // SystemResetRequired, "3" to AlreadyUpToDate, and "33" to UpdateFailed.
    queueFirmware("rom.zip", "1");
    queueReset();

    const sim::Result deploy = sim::run("qarn -deploy");
    EXPECT_EQ(deploy.status, 0);
    // Matches from the first character, so a message that is printed ahead of the download or
    // between these lines fails the test. Text after them is left open.
    EXPECT_THAT(deploy.out,
                testing::StartsWith("Downloading component rom.zip to staging directory\n"
                                    "Downloading component rom.zip to staging directory successful\n"
                                    "Deploying component (rom.zip) with parameters ()\n"
                                    "Component (rom.zip) deployment completed with (SystemResetRequired)\n"
                                    "Reset server request is not processed by Qarn\n"));
    EXPECT_FALSE(sim::rebootRequested());
    EXPECT_EQ(sim::setting("InstallOrStageOccurredViaMode"), "DeployedInOnDemandWexoQueuedMode");
    EXPECT_EQ(sim::setting("MessageID"), RebootRequired) << "nothing has rebooted";

    // rom.zip is Complete by now and has to be passed over; the installation count at the end of
    // the test shows that it was.
    sim::shell("qarn -deployreboot");
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete SystemResetRequired", "InProgress"));
    EXPECT_EQ(sim::setting("MessageID"), RebootRequired);
    // A walk during the countdown finds the reset still in progress.
    sim::shell("qarn -deployreboot");
    EXPECT_EQ(sim::setting("MessageID"), RebootRequired);

    // The item can turn from InProgress to Complete only after this step, since the reset counts
    // as done once the host has come back up.
    sim::simctl({"reboot"});
    sim::shell("qarn -deployreboot");
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete SystemResetRequired", "Complete Success"));
    EXPECT_EQ(sim::setting("MessageID"), Completed);
    // Looks at the calls of the whole test: four runs and one reboot may leave exactly one
    // shutdown command. Its delay of 60 is the number of seconds that the table's rows expect Qarn
    // to announce.
    EXPECT_THAT(sim::esxcliCalls("system shutdown"),
                ElementsAre("system shutdown reboot -d 60 -r Rebooting this server"));
    EXPECT_EQ(sim::installationCount(), 1u);
}

// Cuts the advice out of the status report. It looks for the first colon after the label, skips
// the colon and the space behind it, and stops before the line break. With the colon at 20 and the
// break at 30, it returns the 8 characters from 22 to 29. If no break follows, the length becomes
// huge and substr stops at the end of the report. The label has to be present in the report.
std::string adviceOfStatus()
{
    const std::string report = sim::shell("qarn -status");
    const size_t start = report.find(':', report.find("User Action Needed"));
    return report.substr(start + 2, report.find('\n', start) - start - 2);
}

// Outside maintenance mode ESXi refuses the reboot: the reset waits, and the status names the way out.
TEST(Queue, AResetThatTheHostRefusedIsToldAndCarriedOutInMaintenanceMode)
{
    queueFirmware("rom.zip", "1");
    queueReset();
    // Makes the simulated host refuse a reboot. Removing the file further down lifts the refusal
    // again.
    sim::writeFile("/sim/run/maintenance-mode", "Disabled");
    // The run fails although rom.zip was installed, because the reboot that it asked for was
    // refused.
    EXPECT_EQ(sim::run("qarn -deployreboot").status, 1);
    // The refused reset stays InProgress and is not Canceled, which lets a later reboot complete
    // it without a new item in the queue.
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete SystemResetRequired", "InProgress"));
    EXPECT_EQ(sim::setting("MessageID"), NotInMaintenanceMode);
    EXPECT_THAT(adviceOfStatus(),
                testing::StartsWith("Put the host into maintenance mode and run qarn -activate."));

    sim::shell("rm /sim/run/maintenance-mode");
    // Activating only brings about the reboot. The reset item is closed by the -deployreboot that
    // follows it.
    EXPECT_EQ(sim::run("qarn -activate force").status, 0);
    sim::simctl({"reboot"});
    sim::shell("qarn -deployreboot");
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete SystemResetRequired", "Complete Success"));
    EXPECT_EQ(sim::setting("MessageID"), Completed);
}

// Each run asks again, as long as ESXi refuses; Wexo keeps the refusal that names the way out meanwhile.
TEST(Queue, AResetThatTheHostKeepsRefusingLeavesWexoWithTheRefusalAlone)
{
    queueReset();
    sim::writeFile("/sim/run/maintenance-mode", "Disabled");
    // The request log is cleared after the first run, so the count of MessageID below covers the
    // second and third run alone. The first run has to write the refusal and must stay outside
    // that count.
    sim::run("qarn -deployreboot; simctl requests clear; qarn -deployreboot; qarn -deployreboot");
    // One call for each of the three runs: a refused request, unlike one that is counting down,
    // does not keep the next run from asking again.
    EXPECT_EQ(sim::esxcliCalls("system shutdown reboot").size(), 3u);
    // grep -c prints 0 but exits with 1 when nothing matches; "|| true" keeps that from counting
    // as a failed command.
    EXPECT_EQ(sim::shell("simctl requests --bodies | grep -c MessageID || true"), "0");
    // Completes the check above: the two later runs sent no MessageID, and the value of the first
    // is still in place.
    EXPECT_EQ(sim::setting("MessageID"), NotInMaintenanceMode);
}

// In the modes that do not reboot, a reset in progress waits for a reboot that nobody makes by himself.
TEST(Queue, AResetThatWaitsForAReboothIsAdvisedSo)
{
    queueBundle("a.zip");
    queueReset();
    sim::shell("qarn -deploy");
    // Even -deploy moves the reset to InProgress, though it does not reboot. That state is what
    // the advice below is drawn from.
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete Success", "InProgress"));
    // Items are counted from 1, and one without a component is named by its command, hence "item 2
    // (ResetServer)".
    EXPECT_EQ(adviceOfStatus(), "The Wexo task queue waits at item 2 (ResetServer) for the host to reboot. "
                                "Reboot it with qarn -activate, or have Qarn reboot it with qarn "
                                "-deployreboot.");

    EXPECT_EQ(sim::run("qarn -activate force").status, 0);
    EXPECT_THAT(adviceOfStatus(), Not(HasSubstr("waits at item 2"))) << "the reboot is on its way";
    sim::simctl({"reboot"});
    // A plain -deploy is enough to close the reset: once the host has rebooted, no permission to
    // reboot is needed any more.
    sim::shell("qarn -deploy");
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete Success", "Complete Success"));
    EXPECT_EQ(sim::setting("MessageID"), Completed);
}

// Here the mode forbids the reboot at first, not the host. The reset must survive that run
// unharmed, be carried out by the first run that may reboot, and then be closed by a run in either
// mode.
TEST(Queue, AResetThatWasNotAllowedIsCarriedOutByALaterDeployReboot)
{
    queueBundle("a.zip");
    queueReset();

    const sim::Result deploy = sim::run("qarn -deploy");
    // Leaving a reset for later is no failure, so the status stays 0 and the output tells how to
    // go on.
    EXPECT_EQ(deploy.status, 0) << deploy;
    EXPECT_THAT(deploy.out, HasSubstr("issue qarn -deployreboot ondemand command"));
    EXPECT_FALSE(sim::rebootRequested());
    EXPECT_EQ(sim::setting("MessageID"), RebootRequired) << "the reset waits for its reboot";

    const sim::Result deployReboot = sim::run("qarn -deployreboot");
    EXPECT_EQ(deployReboot.status, 0) << deployReboot;
    EXPECT_TRUE(sim::rebootRequested());
    // A further run during the countdown does not ask again, nor call the queue done.
    sim::shell("qarn -deployreboot");
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete Success", "InProgress"));
    EXPECT_EQ(sim::setting("MessageID"), RebootRequired);

    sim::simctl({"reboot"});
    sim::shell("qarn -deploy");
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete Success", "Complete Success"));
    EXPECT_EQ(sim::setting("MessageID"), Completed);
    // Covers the four runs of this test, two of which were allowed to reboot. The second of these
    // came during the countdown and must not have added a call.
    EXPECT_EQ(sim::esxcliCalls("system shutdown").size(), 1u);
    EXPECT_EQ(sim::installationCount(), 1u);
}

// No reset item is queued here. The reboot is owed through the result of rom.zip alone, so no
// item's state can show that it has already been requested.
TEST(Queue, AnOwedRebootIsAskedForOnceWhileTheHostCountsDown)
{
    queueFirmware("rom.zip", "1");
    sim::shell("qarn -deployreboot");
    sim::shell("qarn -deployreboot");
    EXPECT_EQ(sim::esxcliCalls("system shutdown").size(), 1u);
    EXPECT_EQ(sim::setting("MessageID"), RebootRequired);

    sim::simctl({"reboot"});
    sim::shell("qarn -deployreboot");
    // The item still reads SystemResetRequired after the reboot, so Qarn has to recognise the debt
    // as paid. Otherwise this run would ask for a second reboot, which the next check would catch.
    EXPECT_EQ(sim::setting("MessageID"), Completed);
    EXPECT_EQ(sim::esxcliCalls("system shutdown").size(), 1u);
    EXPECT_EQ(sim::installationCount(), 1u);
}

// The reboot that rom.zip needs is owed across two runs: the first stops early at an item that is
// not yet due, and the second must still remember the debt.
TEST(Queue, AnOlderRebootDoesNotPayForANewComponent)
{
    // Puts the boot time held in Wexo back to 2001, long before the installation below, so that a
    // comparison of boot times alone would suggest a reboot that did nothing for rom.zip.
    sim::patch(sim::RootUri, R"({"LastBootUptime": "20010101000000"})");
    queueFirmware("rom.zip", "1");
    // Not due before 2999, so the first walk ends here without rebooting, like the row
    // BeforeTheWindow. The returned path is kept to make the item due later.
    const std::string later = queueBundle("a.zip", "", R"({"StartAfter": "2999-01-01T00:00:00Z"})");
    sim::shell("qarn -deployreboot");
    EXPECT_FALSE(sim::rebootRequested());

    // Moving the start into the past lets the second walk reach the end of the queue, where the
    // reboot for rom.zip becomes due.
    sim::patch(later, R"({"StartAfter": "2001-01-01T00:00:00Z"})");
    sim::shell("qarn -deployreboot");
    EXPECT_TRUE(sim::rebootRequested());
}

// Runs the service in place of single commands. b.zip stands behind the reset and so shows on
// which side of the reboot it was installed.
TEST(Queue, IsWorkedOffByTheServiceAcrossAReboot)
{
    sim::patch(sim::RootUri, R"({"Mode": "autodeployreboot"})");
    queueBundle("a.zip", "reboot");
    queueReset();
    queueFirmware("b.zip");

    // On the simulated clock the next run would come before the reboot does.
    sim::Background service("SIM_REAL_TIME=1 exec qarn /svc");
    // An ASSERT, because the steps below simulate the requested reboot and would prove nothing
    // without the request.
    ASSERT_TRUE(sim::waitUntil(sim::rebootRequested));
    sim::simctl({"reboot"});
    // b.zip must still be Pending: what follows a reset in the queue waits until the reboot is
    // over.
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete SystemResetRequired", "InProgress", "Pending"));

    // Runs without SIM_REAL_TIME, since there is no further reboot here that the simulated clock
    // could outrun.
    sim::Background restarted("exec qarn /svc");
    ASSERT_TRUE(sim::waitUntil([] { return sim::setting("MessageID") == Completed; }));
    EXPECT_THAT(sim::queueStates(),
                ElementsAre("Complete SystemResetRequired", "Complete Success", "Complete Success"));
    // The service reports the automatic mode, where a -deploy by hand reports
    // DeployedInOnDemandWexoQueuedMode.
    EXPECT_EQ(sim::setting("InstallOrStageOccurredViaMode"), "DeployedInAutoWexoQueuedMode");
    // One installation for each of the two components in total, so the restarted service did not
    // install a.zip again.
    EXPECT_EQ(sim::installationCount(), 2u);
}

// One way in which another party's item can end while Qarn waits for it, and what Qarn then does
// with the two items behind it. The rows fill it by position.
struct OthersEnd
{
    const char* name;
    std::string item; ///< The item's new members; none when it is removed from the queue.
    int status;
    // Compared with the beginning of the output, unlike Queue::output, which may occur anywhere in
    // it.
    std::string output;
    // Lists the items that are left in the queue, so the row for the removed item has two entries
    // where the others have three.
    std::vector<std::string> states;
    // Also selects the message ID that the test expects, for which the rows have no member of
    // their own.
    Reboot reboot;
};

// Has to be defined above the table, whose rows append to it during their own initialisation.
const std::string WaitForA = "Wait for the component a.zip to be updated\n";

// clang-format off
const OthersEnd othersEnds[] = {
    {"Completes", R"({"State": "Complete", "Result": {"MessageId": "SystemResetRequired"}})",
     0, WaitForA + "Component [a.zip] deployment completed\n",
     {"Complete SystemResetRequired", "Complete Success", "InProgress"}, Reboots},
    {"EndsInAnException", R"({"State": "Exception", "Result": {"MessageId": "UpdateFailed"}})",
     1, WaitForA + "Qarn stopped at item 1 of the Wexo task queue (a.zip): it is Exception with UpdateFailed, "
                   "and blocks the queue until it is removed from it\n",
     {"Exception UpdateFailed", "Pending", "Pending"}, NoReboot},
    {"Expires", R"({"State": "Expired"})",
     1, WaitForA + "Qarn stopped at item 1 of the Wexo task queue (a.zip): it is Expired, and blocks the "
                   "queue until it is removed from it\n",
     {"Expired", "Pending", "Pending"}, NoReboot},
    {"IsCanceled", R"({"State": "Canceled"})",
     1, WaitForA + "Qarn stopped at item 1 of the Wexo task queue (a.zip): it is Canceled, and blocks the "
                   "queue until it is removed from it\n",
     {"Canceled", "Pending", "Pending"}, NoReboot},
    {"IsRemoved", "",
     1, WaitForA + "Qarn stopped at item 1 of the Wexo task queue (a.zip): it was removed from the queue "
                   "before its party finished it; the next run goes on without it\n",
     {"Pending", "Pending"}, NoReboot},
};
// clang-format on

using AnotherParty = testing::TestWithParam<OthersEnd>;

// Changes the item in the middle of Qarn's wait. The order is essential: start Qarn, see that it
// has read the item, change the item, and only then let Qarn print and go on.
TEST_P(AnotherParty, EndsTheWaitForItsItem)
{
    const OthersEnd& end = GetParam();
    // UpdatableBy names a party other than Qarn, which makes Qarn wait for the item. The path is
    // kept to recognise the item in the request log and to change it.
    const std::string other = queueBundle("a.zip", "", R"({"UpdatableBy": ["Bmc"]})");
    queueBundle("b.zip");
    queueReset();

    // A simulated hour passes too fast to act in, so a full pipe holds Qarn at its first message.
    sim::Background deploy("{ head -c 65536 /dev/zero; qarn -deployreboot; echo status $?; } | "
                           "{ until [ -e /tmp/finished ]; do sleep 0.02; done; tr -d '\\0'; }");
    // Waits until Qarn has read the item successfully. A change made earlier would show Qarn an
    // item that had already ended, and it would not begin to wait. Qarn cannot run ahead
    // meanwhile: the 65536 NUL bytes fill a Linux pipe of the default size, and its reader sleeps
    // until /tmp/finished exists.
    ASSERT_TRUE(sim::waitUntil([&] {
        // Kept in a variable so that begin and end below belong to the same list and not to the
        // results of two calls.
        const std::vector<std::string> requests = sim::requests();
        return std::count(requests.begin(), requests.end(), "GET " + other + " 200") > 0;
    }));
    if (end.item.empty())
        sim::simctl({"delete", other});
    else
        sim::patch(other, end.item);
    // Releases the reader, which empties the pipe and so lets Qarn's blocked write return. It must
    // follow the change of the item, or Qarn could poll the old state through its whole simulated
    // hour.
    sim::writeFile("/tmp/finished", "");

    const sim::Result result = deploy.wait();
    // The status of Qarn is echoed into the output because the shell reports the status of a
    // pipeline's last part, here the one that runs tr.
    EXPECT_THAT(result.out, testing::EndsWith("status " + std::to_string(end.status) + "\n"));
    // Works despite the filling of the pipe, since tr removes its NUL bytes and leaves Qarn's text
    // at the front.
    EXPECT_THAT(result.out, testing::StartsWith(end.output));
    EXPECT_THAT(sim::queueStates(), ElementsAreArray(end.states));
    EXPECT_EQ(sim::rebootRequested(), end.reboot == Reboots);
    // A reboot takes precedence over the exit status: the row Completes has status 0 and expects
    // RebootRequired, while the rows with status 1 and no reboot expect Stopped.
    EXPECT_EQ(sim::setting("MessageID"), end.reboot == Reboots ? RebootRequired
                                         : end.status == 0     ? Completed
                                                               : Stopped);
}

INSTANTIATE_TEST_SUITE_P(Queue, AnotherParty, testing::ValuesIn(othersEnds),
                         [](const auto& test) { return test.param.name; });

// Follows one component from its queue item to its log, and checks what is handed to the runner,
// what is written for it beforehand, and what remains on the host and in Wexo.
TEST(Queue, AComponentGetsItsParametersAndConfigurationAndLeavesItsLog)
{
    // base64 -w0 writes no line breaks, so the result can stand in a JSON string as it is. The two
    // non-ASCII letters in the content make bytes and characters differ in number, which the check
    // of ResultLog relies on.
    const std::string configuration = sim::shell(
        R"(printf %s '{"Type": "file", "FileName": "/etc/rom/rom.conf", "Content": "größe=1"}' | base64 -w0)");
    // seq 1000 prints 3893 bytes, more than ResultLog holds, so the log has to be shortened. The
    // cat after it proves that the configuration file was in place before the runner started.
    const std::string item = queueFirmware(
        "rom.zip", "--run '{ seq 1000; cat /etc/rom/rom.conf; } >>/var/gorv/Component.log'", "{}",
        R"({"ExecutionParameters": "-a  -b", "Configuration": ")" + configuration + "\"}");
    // Stands for the remains of an earlier run, which have to be gone from the staging directory
    // at the end.
    sim::writeFile("/var/tmp/qarn/stagingdirectory/leftover", "");

    sim::shell("qarn -deploy");

    // The item's own parameters take the place of -s -f, with which the runner is started when the
    // item gives none, and the double space between them does not produce an empty argument.
    EXPECT_EQ(sim::readFile("/var/log/runners.log"), "rom.vmexe -a -b\n");
    const std::string log = sim::readFile("/var/tmp/qarn/localhost/rom.log");
    EXPECT_THAT(log, HasSubstr("Flashing rom.vmexe\n1\n"));
    // The configuration has no line break at its end, so the status line follows it directly.
    EXPECT_THAT(log, testing::EndsWith("1000\ngröße=1Exit Status: 0\n"));
    // 2048 characters, two of which take two bytes.
    EXPECT_EQ(sim::resource(item)["ResultLog"].asString(), log.substr(log.size() - 2050));
    // Lists what is left besides .qarn-staging. An empty answer means that both the leftover and
    // the downloaded component were removed.
    EXPECT_EQ(sim::shell("ls -A /var/tmp/qarn/stagingdirectory | grep -vx .qarn-staging || true"), "");
}

TEST(Queue, AnInstallersOutputIsKeptPastANulCharacter)
{
    // Wraps the simulated esxcli: the real call runs first, and for "vib install" alone the test
    // in brackets fails and the printf adds a line with a NUL. Code that treats the output as a C
    // string would lose "kept".
    sim::writeScript("/usr/local/bin/esxcli", "/sim/source/sim/bin/esxcli \"$@\"\n"
                                              "[ \"$2 $3\" != 'vib install' ] || printf 'note\\0kept\\n'");
    const std::string bundle = queueBundle("a.zip");
    const std::string firmware =
        queueFirmware("b.zip", R"(--run 'printf "note\0kept\n" >>/var/gorv/Component.log')");

    EXPECT_EQ(sim::run("qarn -deploy").status, 0);

    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete Success", "Complete Success"));
    // The first element spells out std::pair to fix the type of the list, from which the second
    // one, in bare braces, is then built.
    for (const auto& [item, log] : {std::pair{bundle, "a.log"}, {firmware, "b.log"}}) {
        EXPECT_THAT(sim::resource(item)["ResultLog"].asString(), HasSubstr("kept")) << item;
        EXPECT_THAT(sim::readFile(std::string("/var/tmp/qarn/localhost/") + log), HasSubstr("kept")) << log;
    }
}

// The processor's health log is small and shared with others, which a long installer log would crowd out.
TEST(Queue, AnInstallersLongLogReachesTheHealthLogInPart)
{
    // Left open at the end, so that each use appends its own number of bytes. The line has 47
    // characters with its break, so 9437184 bytes make about 200,000 lines.
    const std::string lines = "yes 'the installer tells of each step that it takes' | head -c ";
    sim::writeScript("/usr/local/bin/esxcli", "/sim/source/sim/bin/esxcli \"$@\"\n"
                                              "[ \"$2 $3\" != 'vib install' ] || "
                                                  + lines + "9437184");
    queueBundle("a.zip");
    // The command goes in double quotes because the text in it already contains single ones.
    queueFirmware("b.zip", "--run \"" + lines + "6291456 >>/var/gorv/Component.log\"");

    EXPECT_EQ(sim::run("qarn -deploy").status, 0);

    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete Success", "Complete Success"));
    // The file must be larger than the installer's output alone, since the limit applies to the
    // health log and not to the files on the host.
    EXPECT_GT(std::stoll(sim::shell("stat -c %s /var/tmp/qarn/localhost/a.log")), 9437184);
    EXPECT_GT(std::stoll(sim::shell("stat -c %s /var/tmp/qarn/localhost/b.log")), 6291456);
    const std::string health = sim::simctl({"health"});
    EXPECT_LT(std::count(health.begin(), health.end(), '\n'), 60);
    EXPECT_THAT(health, HasSubstr("the rest is in the log files in /var/tmp/qarn"));
}

// Root reads these logs on a terminal, which would take an escape sequence or a carriage return of the
// installer's, or of a component's name, for its own.
TEST(Queue, ControlCharactersOfAnInstallerOrAComponentsNameAreReplacedInTheLogs)
{
    // A raw string keeps the backslashes, and the shell's printf turns them into the control
    // characters. \302\233 is a C1 control in UTF-8, which a check for ASCII controls alone would
    // miss. The tab and the final line break are there because they have to survive.
    const std::string controls = R"(ok\033]0;title\007red\rover\b\302\233x\tend\n)";
    sim::writeScript("/usr/local/bin/esxcli", "/sim/source/sim/bin/esxcli \"$@\"\n"
                                              "[ \"$2 $3\" != 'vib install' ] || printf '"
                                                  + controls + "'");
    queueBundle("a.zip");
    queueFirmware("b.zip", "--run 'printf \"" + controls + "\" >>/var/gorv/Component.log'");
    // This time the C++ compiler makes the control characters, so the component's name in the
    // queue really contains them.
    queueBundle("ev\033]0;t\007\nil.zip");

    EXPECT_EQ(sim::run("qarn -deploy").status, 0);
    // One question mark stands for each control character: the escape gives the first, and the
    // bell and the line break give the two in a row.
    EXPECT_EQ(sim::shell("ls /var/tmp/qarn/localhost"), "a.log\nb.log\nev?]0;t??il.log");
    EXPECT_THAT(sim::readFile("/var/log/syslog.log"), HasSubstr(": ev?]0;t??il.zip Installation Success\n"));
    EXPECT_EQ(sim::shell("LC_ALL=C grep -c '[[:cntrl:]]' /var/log/syslog.log || true"), "0");

    for (const char* log : {"a.log", "b.log"}) {
        const std::string path = std::string("/var/tmp/qarn/localhost/") + log;
        // The readable parts must survive the replacement, and the tab and the line break must
        // come through unchanged.
        EXPECT_THAT(sim::readFile(path), testing::ContainsRegex("ok.*title.*red.*over.*x\tend\n")) << log;
        // C0 but for line breaks and tabs, DEL, and C1 as UTF-8.
        EXPECT_EQ(sim::shell("LC_ALL=C grep -cP '[\\x00-\\x08\\x0b-\\x1f\\x7f]|\\xc2[\\x80-\\x9f]' " + path
                             + " || true"),
                  "0")
            << log;
    }
}

// A value from Wexo that holds a line break must not print a line that reads as Qarn's own, on the console
// or in the log.
TEST(Queue, ALineBreakFromWexoBeginsNoLineOfItsOwn)
{
    const std::string forged = "Component (rom.zip) deployment completed with (Success)";
    // Accepts the text inside a line, where it can be seen to be part of a value. What counts as
    // forged is a line that begins with it, or one where it directly follows "] ", the place where
    // a message starts in a log line.
    const auto showsForgedLine = [&forged](const std::string& text) {
        for (const std::string& line : sim::lines(text)) {
            if (line.find(forged) == 0 || line.find("] " + forged) != std::string::npos)
                return true;
        }
        return false;
    };

    // In the raw string, \n is a JSON escape, so the break arises only when the value is read from
    // Wexo.
    sim::patch(sim::RootUri, R"({"OperationRequestor": "OS Administrator\n)" + forged + "\"}");
    for (const char* command : {"qarn -deploy", "qarn -status"}) {
        const sim::Result result = sim::run(command);
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_THAT(result.out, HasSubstr("OperationRequestor holds \"OS Administrator?" + forged))
            << command;
        EXPECT_FALSE(showsForgedLine(result.out)) << result.out;
    }

    // Restores a requestor that Qarn accepts; with the one above, the run would end with status 1
    // before it reached the queue.
    sim::patch(sim::RootUri, R"({"OperationRequestor": "OS Administrator"})");
    queueBundle("a\n" + forged + "\r\n\u2028.zip");
    const sim::Result result = sim::run("qarn -deploy");
    EXPECT_EQ(result.status, 0) << result;
    // Three question marks follow the forged text, for the carriage return, the line feed and
    // U+2028. The last takes three bytes in UTF-8 but is replaced as one character.
    EXPECT_THAT(result.out, HasSubstr("Downloading component a?" + forged + "???.zip"));
    EXPECT_FALSE(showsForgedLine(result.out)) << result.out;
    EXPECT_FALSE(showsForgedLine(sim::commandLog()));
    EXPECT_FALSE(showsForgedLine(sim::shell("cat /var/tmp/qarn/localhost/a*.log")));
    // The health log shows its records' line breaks as \x0a.
    EXPECT_THAT(sim::simctl({"health"}), testing::Not(HasSubstr("\\x0a" + forged)));
}

TEST(Queue, AComponentsConfigurationIsNeverWrittenThroughALink)
{
    // A link that cannot be removed, on a volume mounted read-only, stays at the file's name; and in a
    // folder open to all, another user could replace a folder on the way by a link.
    sim::writeFile("/srv/target/file", "kept");
    sim::shell("mkdir /srv/ro && ln -s /srv/target/file /srv/ro/rom.conf && /usr/bin/mount --bind -o ro "
               "/srv/ro /srv/ro && mkdir -m 777 /srv/open && ln -s /srv/target /srv/open/way");
    // Covers three cases: a link in place of the file itself, a link in place of a folder on the
    // way, and a folder that would first have to be created inside one that is open to all.
    for (const std::string path : {"/srv/ro/rom.conf", "/srv/open/way/file", "/srv/open/new/rom.conf"}) {
        SCOPED_TRACE(path);
        const std::string configuration = sim::shell(R"(printf %s '{"Type": "file", "FileName": ")" + path
                                                     + R"(", "Content": "x=1"}' | base64 -w0)");
        queueFirmware("rom.zip", "0", "{}", R"({"Configuration": ")" + configuration + "\"}");

        sim::shell("qarn -deploy");
        EXPECT_EQ(sim::readFile("/srv/target/file"), "kept");
        // The runner starts even though its configuration was not written. The comparison is with
        // the whole file, which is why it is removed at the end of each round.
        EXPECT_EQ(sim::readFile("/var/log/runners.log"), "rom.vmexe -s -f\n");
        sim::shell("rm /var/log/runners.log");
    }
    // Refusing the third path must come before its folder is created, not just before the file is
    // written.
    EXPECT_FALSE(sim::exists("/srv/open/new"));
    EXPECT_THAT(sim::commandLog(),
                sim::HasLogged("The component configuration file /srv/open/way/file lies in "
                               "/srv/open, which another user may change"));
}

TEST(Queue, TheApplianceDecidesWhenToDeployAndWhenToReboot)
{
    // Sets the appliance's state and runs Qarn in one step, so the three states below meet the
    // same command and the same queue.
    const auto deployIn = [](const std::string& state) {
        sim::applianceRequest(R"({"InstallState": {"State": ")" + state + "\"}}");
        return sim::run("qarn -deployreboot");
    };
    queueFirmware("rom.zip", "1");

    // The run ends before the queue is touched: a status of 1 and no installation.
    const sim::Result refused = deployIn("Pending");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.out, HasSubstr("Operation Requestor is ZQVTandor and Request state is Pending, not"));
    EXPECT_EQ(sim::installationCount(), 0u);

    // Installing is permitted in this state, but the reboot is not. It is held back and reported
    // in the server settings, although -deployreboot was given.
    EXPECT_THAT(deployIn("Installing").out,
                HasSubstr("state is Installing skip processing reset server request\n"));
    EXPECT_EQ(sim::installationCount(), 1u);
    EXPECT_FALSE(sim::rebootRequested());
    EXPECT_THAT(sim::resource(sim::ServerSettingsUri).toStyledString(), HasSubstr("RebootCouldNotBeHonored"));

    // Nothing is left to install here. The reboot is the one still owed for rom.zip from the run
    // before.
    EXPECT_EQ(deployIn("InstalledPendingReboot").status, 0);
    EXPECT_TRUE(sim::rebootRequested());
}

TEST(Queue, IsLeftAloneInTheWrongEnvironmentOrBesideTheUpdateManager)
{
    queueBundle("a.zip");

    const sim::Result offline = sim::run("ZENTHRA=1 qarn -deploy");
    EXPECT_EQ(offline.status, 1);
    EXPECT_THAT(offline.out, HasSubstr("Mode is recognised as Online but Environment is Offline"));

    // Lives until the end of the test, so the second run takes place beside the update manager.
    const sim::UpdateManagerService running;
    const sim::Result busy = sim::run("qarn -deploy");
    EXPECT_EQ(busy.status, 1);
    // Compares the whole output, so Qarn must stop at this message without any word on the queue.
    EXPECT_EQ(busy.out, "An instance of Brelo is already running. Deployment not allowed\n");
    EXPECT_EQ(sim::resource(sim::SettingsUri)["AdditionalMessageIDs"][0]["MessageID"].asString(),
              "BreloRunningInstanceFound");

    // Checked after both refusals: neither run may have moved the item out of Pending.
    EXPECT_THAT(sim::queueStates(), ElementsAre("Pending"));
}

} // namespace
