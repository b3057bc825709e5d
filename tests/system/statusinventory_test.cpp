/*
 * Checks the inventory part of the report that a status run prints, against a simulated Wexo whose
 * resources each test sets up first. The tests on InventoryReport patch the settings and inventory
 * resources, and the QueueReport and HeldQueueReport tests fill the task queue instead. The text
 * then comes from statusReport, and either inventoryBlock cuts out the block to compare whole or
 * reportValue picks the value of one row. Patches build on each other: a test changes the members
 * it names and relies on the rest of what SetUp wrote, so the order of patches within a test
 * matters.
 */
#include "qarnlog.h"
#include "reportlines.h"
#include "simcommand.h"
#include "simnamespaces.h"
#include "simqueue.h"

#include <gmock/gmock.h>

using sim::inventoryBlock;
using sim::NoSuchLine;
using sim::reportValue;
using sim::statusReport;
using testing::HasSubstr;
using testing::Not;

namespace {

// One component for each way a type can go: firmware, driver, and "Manual", which neither section
// of the staged view takes. That is why ComponentCount is 3 while the two section counts are 1
// each. nic.rpm has no name and an empty VersionInBaseline, so that a missing and an empty member
// can be told apart in the output.
const std::string StagedInventory = R"({
    "ComponentCount": 3, "SoftwareAndDriverComponentCount": 1, "FirmwareComponentCount": 1,
    "HasFailedDependencies": false, "HasOmittedComponents": true, "RebootRequiredAfterDeploy": true,
    "ComponentInventory": [
        {"ComponentFileName": "rom.rpm", "ComponentName": "ROM", "ComponentType": "FIRMWARE",
         "DeploymentResult": "Success", "InstalledVersion": "2.0", "PreviousInstalledVersion": "1.0",
         "VersionInBaseline": "2.0", "RebootRequired": "yes"},
        {"ComponentFileName": "nic.rpm", "ComponentType": "Driver", "VersionInBaseline": ""},
        {"ComponentFileName": "odd.rpm", "ComponentType": "Manual"}]})";

// Patches RequestStatus alone. The state is pasted into the JSON unescaped, so it must be a plain
// word without quotes or backslashes.
void setState(const std::string& state)
{
    sim::patch(sim::SettingsUri, R"({"RequestStatus": ")" + state + R"("})");
}

class InventoryReport : public testing::Test
{
protected:
    void SetUp() override
    {
        setState("Staged");
        // With the state already Staged but no inventory written, there must be no block. This
        // shows that the blocks seen later come from the patched inventory, and so it has to run
        // before that patch.
        ASSERT_EQ(inventoryBlock(statusReport()), "");
        sim::patch(sim::InventoryUri, StagedInventory);
    }
};

TEST_F(InventoryReport, AfterStaging)
{
    // A blank value is padded with 40 spaces in the raw report. The block compared below has
    // nothing after such a colon, so the padding can only be checked here.
    const std::string report = statusReport();
    EXPECT_THAT(report,
                HasSubstr("\nComponentName...........................: " + std::string(40, ' ') + "\n"));
    // The staged view groups by type and numbers each section from 1. For nic.rpm the missing
    // name, version and reboot members still give a row with no value, while its empty
    // VersionInBaseline gives no row. The DeploymentResult and PreviousInstalledVersion of rom.rpm
    // are not shown in this view.
    EXPECT_EQ(inventoryBlock(report), R"(
-----------------------------------------------------------------------
[ INVENTORY REPORT ] <The report is based on the staging results alone>
-----------------------------------------------------------------------

ComponentCount..........................: 3
HasFailedDependencies...................: No
HasOmittedComponents....................: Yes
RebootRequiredAfterDeploy...............: Yes
SoftwareAndDriverComponentCount.........: 1
FirmwareComponentCount..................: 1

SOFTWARE AND DRIVER COMPONENTS

Component 1)

ComponentFileName.......................: nic.rpm
ComponentName...........................:
InstalledVersion........................:
RebootRequired..........................:

FIRMWARE COMPONENTS

Component 1)

ComponentFileName.......................: rom.rpm
ComponentName...........................: ROM
InstalledVersion........................: 2.0
VersionInBaseline.......................: 2.0
RebootRequired..........................: yes
)");
    // odd.rpm is counted in the 3 but listed in neither section, so the log is where a reader
    // learns of it.
    EXPECT_THAT(sim::commandLog(), sim::HasLogged("Component odd.rpm is not Software or Driver or Firmware"));
}

TEST_F(InventoryReport, AfterADirectDeployWithFailedDependencies)
{
    // An activated direct deployment gets the other view, which has one list of components in
    // place of the two sections.
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Activated", "DirectDeploy": true})");
    // Only the members named here change: HasFailedDependencies turns from false to true, while
    // the three components and their count stay as SetUp wrote them. The empty piece between the
    // two commas of "libx,,liby" is there on purpose for the comparison below.
    sim::patch(sim::InventoryUri, R"({"IsInstallerSuccess": true, "NodeStatus": "Success",
        "HasFailedDependencies": true, "FailedDependencyComponents": [
            {"ComponentFileName": "a.rpm", "VersionInBaseline": "", "ReasonForFailedDependency": "libx,,liby"},
            {"ComponentName": "B"}]})");

    // This view lists the components in inventory order whatever their type, odd.rpm included, and
    // leaves out rows for members that are missing, so nic.rpm has its file name alone. The failed
    // dependencies differ in one point: an empty VersionInBaseline does give a row there.
    // "libx,,liby" is split at its commas into three rows, the middle one blank.
    EXPECT_EQ(inventoryBlock(statusReport()), R"(
--------------------
[ INVENTORY REPORT ]
--------------------

ComponentCount..........................: 3
HasFailedDependencies...................: Yes
HasOmittedComponents....................: Yes
IsInstallerSuccess......................: Yes
NodeStatus..............................: Success
RebootRequiredAfterDeploy...............: Yes

Components

Component 1)

ComponentFileName.......................: rom.rpm
ComponentName...........................: ROM
DeploymentResult........................: Success
InstalledVersion........................: 2.0
PreviousInstalledVersion................: 1.0
VersionInBaseline.......................: 2.0
RebootRequired..........................: yes

Component 2)

ComponentFileName.......................: nic.rpm

Component 3)

ComponentFileName.......................: odd.rpm

FAILED DEPENDENCY COMPONENTS

Component 1)

ComponentFileName.......................: a.rpm
VersionInBaseline.......................:
ReasonForFailedDependency...............: Following components or libraries are not installed on the system
                              ..........: libx
                              ..........:
                              ..........: liby
Component 2)

ComponentName...........................: B
)");
}

TEST_F(InventoryReport, TheRequestStateChoosesTheView)
{
    // The value is false so that a row reading "No" can be told from a report that has no such
    // row.
    sim::patch(sim::InventoryUri, R"({"IsInstallerSuccess": false})");
    // None of these states shows an inventory, although one is there to be read.
    for (const char* state : {"Idle", "Pending", "Staging", "StageFailed", "ScheduleFailed"}) {
        setState(state);
        EXPECT_EQ(inventoryBlock(statusReport()), "") << state;
    }

    // The four states that show the block. Only the two that come after an install carry the
    // installer's result.
    const std::pair<std::string, std::string> installerLines[] = {{"InstallFailed", "No"},
                                                                  {"InstalledPendingReboot", "No"},
                                                                  {"Installing", NoSuchLine},
                                                                  {"Scheduled", NoSuchLine}};
    for (const auto& [state, installerSuccess] : installerLines) {
        setState(state);
        const std::string report = statusReport();
        // The newline right after the bracket pins the plain heading; the staged one goes on with
        // a remark on the same line.
        EXPECT_THAT(report, HasSubstr("\n[ INVENTORY REPORT ]\n")) << state;
        EXPECT_EQ(reportValue(report, "IsInstallerSuccess"), installerSuccess) << state;
    }

    // The state is still Scheduled, as the loop left it, and that state showed a block a moment
    // ago. The message alone now takes it away.
    sim::patch(sim::SettingsUri, R"({"AdditionalMessageIDs": [{"MessageID": "RetryStageAtScheduleTime"}]})");
    EXPECT_EQ(inventoryBlock(statusReport()), "");
}

TEST_F(InventoryReport, TheCountsDecideWhichSectionsAppear)
{
    // The state is Staged from SetUp. The software section would come first and name nic.rpm, so
    // rom.rpm as the value shows that a count of 0 removed that section, although the driver is
    // still in the inventory.
    sim::patch(sim::InventoryUri, R"({"SoftwareAndDriverComponentCount": 0})");
    EXPECT_EQ(reportValue(statusReport(), "ComponentFileName"), "rom.rpm");

    // A total of 0 drops the section counts and both sections, even with FirmwareComponentCount
    // still 1 and three components listed.
    sim::patch(sim::InventoryUri, R"({"ComponentCount": 0})");
    EXPECT_THAT(inventoryBlock(statusReport()),
                testing::EndsWith("RebootRequiredAfterDeploy...............: Yes\n"));
}

TEST(QueueReport, ListsTheQueuedUpdatesInPlaceOfBaselineAndInventory)
{
    // The command is in lower case and UpdatableBy is a plain string, not an array; the report
    // must take both.
    sim::queueBundle("nic.zip", "", R"({"Command": "applyupdate", "UpdatableBy": "RuntimeAgent"})",
                     R"({"Activates": "immediately"})");
    // A reset is a queue item but no component: the queue holds four items and the report counts
    // 3.
    sim::queueReset();
    sim::queueFirmware("rom.zip", "", R"({"UpdatableBy": ["Uefi", "Bmc"], "State": "Complete"})",
                       R"({"Activates": "AfterReboot", "Version": "2.1", "Criticality": "Critical"})");
    // The file name differs from nic.zip only in case and must not match its component. The rows
    // that come from the component (reboot, version, criticality) therefore stay blank, while the
    // name comes from the item itself.
    sim::queueItem(
        R"({"Command": "ApplyUpdate", "Filename": "NIC.zip", "Name": "gone", "UpdatableBy": ["bmc"]})");

    const std::string report = statusReport();
    EXPECT_THAT(report,
                HasSubstr("\nCriticality.............................: " + std::string(40, ' ') + "\n"));
    EXPECT_EQ(reportValue(report, "Task Status"),
              "To get the WEXO Queued Update Deploy status, refer the Inventory Report");
    EXPECT_THAT(report, Not(HasSubstr("Baseline")));
    EXPECT_THAT(reportValue(report, "User Action Needed"), HasSubstr("to install the queued updates"));
    // RebootRequired follows the component's Activates: "immediately" gives no, "AfterReboot"
    // gives yes, and one yes makes RebootRequiredAfterDeploy yes. Several updaters are joined by a
    // comma in the spelling of the item. rom.zip names two of them, yet the three counts by
    // updater are 1 each.
    EXPECT_EQ(inventoryBlock(report), R"(
--------------------
[ INVENTORY REPORT ]
--------------------

ComponentCountInWexoTaskQueue...........: 3
QarnUpdateableComponents................: 1
UEFIUpdateableComponents................: 1
WexoUpdateableComponents................: 1
RebootRequiredAfterDeploy...............: yes

Component 1)

ComponentFileName.......................: nic.zip
ComponentName...........................: nic
RebootRequired..........................: no
VersionInWexoTaskQueue..................: 1.0.0
State...................................: Pending
Criticality.............................: Recommended
UpdatableBy.............................: RuntimeAgent

Component 2)

ComponentFileName.......................: rom.zip
ComponentName...........................: rom
RebootRequired..........................: yes
VersionInWexoTaskQueue..................: 2.1
State...................................: Complete
Criticality.............................: Critical
UpdatableBy.............................: Uefi,Bmc

Component 3)

ComponentFileName.......................: NIC.zip
ComponentName...........................: gone
RebootRequired..........................:
VersionInWexoTaskQueue..................:
State...................................: Pending
Criticality.............................:
UpdatableBy.............................: bmc
)");
}

// The escapes below stand in a raw string, so it is JSON that decodes them, and the control
// characters reach the report as part of the name.
TEST(QueueReport, TextFromWexoCannotSteerTheTerminalOrAddARow)
{
    // A title for the terminal's window, a clear screen, a carriage return, and a line of its own.
    sim::queueItem(R"({"Command": "ApplyUpdate", "Filename": "evil.zip", "UpdatableBy": ["RuntimeAgent"],
                       "Name": "\u001b]0;owned\u0007\u001b[2J\rok\u009b1m\nState...: Complete"})");

    const std::string report = statusReport();
    // Each control character becomes one question mark: escape, then bell and escape together as
    // two, then the carriage return, the single character U+009B, and the line feed. The printable
    // rest of each sequence stays.
    EXPECT_EQ(reportValue(report, "ComponentName"), "?]0;owned??[2J?ok?1m?State...: Complete");
    EXPECT_EQ(reportValue(report, "State"), "Pending");
    // Taken as unsigned char because the bytes of UTF-8 text above 0x7f would be negative in a
    // signed char and count as below a space. U+009B is made of two such bytes and passes this
    // check, hence the separate one after it.
    EXPECT_TRUE(std::none_of(report.begin(), report.end(),
                             [](unsigned char c) { return (c < ' ' && c != '\n') || c == 0x7f; }));
    EXPECT_THAT(report, Not(HasSubstr("\u009b")));
}

// One row of the table: how the queue gets stuck, and what the report must then say.
struct HeldQueue
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits only.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*fill)();
    std::string advice;
    std::string rebootRequired;
};

// Must stay above heldQueues: both are built at start-up in the order they stand in, and the table
// copies this text. Items are numbered from 1, so the reset behind a.zip and b.zip is item 3.
const std::string StoppedAtTheReset =
    "The Wexo task queue is stopped at item 3 (ResetServer), which is Canceled "
    "with UpdateCancelled. Remove that item from the task queue, or nothing "
    "queued behind it will run.";

// Leaves a.zip waiting for a reboot and b.zip failed, with the reset behind them cancelled because
// of that failure. The run must end with status 1, or the rows that use this would describe some
// other queue.
void failBesideAReboot()
{
    sim::queueFirmware("a.zip", "1");
    sim::queueBundle("b.zip", "dependency-error");
    sim::queueReset();
    EXPECT_EQ(sim::run("qarn -deployreboot").status, 1);
}

// clang-format off
const HeldQueue heldQueues[] = {
    {"AFailureHoldsBackTheRebootOfAnother", failBesideAReboot,
     StoppedAtTheReset + " The host has not been rebooted since a.zip asked for it: reboot the host to complete "
                         "the update.", "yes"},
    {"TheRebootIsMadeByHand", [] { failBesideAReboot(); sim::simctl({"reboot"}); },
     StoppedAtTheReset, "no"},
    {"AnExpiredItem", [] { sim::queueBundle("a.zip", "", R"({"State": "Expired"})"); sim::queueBundle("b.zip"); },
     "The Wexo task queue is stopped at item 1 (a.zip), which is Expired. Remove that item from the task queue, "
     "or nothing queued behind it will run.", "no"},
    {"AnotherPartysComponentWaitsForAReboot",
     [] { sim::queueBundle("a.zip", "", R"({"State": "Complete", "Result": {"MessageId": "Wexo.2.SystemResetRequired"}, "UpdatableBy": "Bmc"})");
          // A readable time that has not come holds nothing up for good, so the advice is to run a
          // deployment and not to remove the item.
          sim::queueBundle("b.zip", "", R"({"StartAfter": "2999-01-01T00:00:00Z"})"); },
     "Run qarn -deploy or qarn -deployreboot to install the queued updates; in the modes AutoDeploy and "
     "AutoDeployReboot the service does so. The host has not been rebooted since a.zip asked for it: reboot the "
     "host to complete the update.", "yes"},
    {"AnotherPartysItemWithATimeThatIsNoTime",
     [] { sim::queueBundle("a.zip", "", R"({"UpdatableBy": "Bmc", "StartAfter": "soon"})"); sim::queueBundle("b.zip"); },
     "The Wexo task queue is stopped at item 1 (a.zip), whose StartAfter \"soon\" is no time. Have that time "
     "mended, or remove that item from the task queue, or nothing queued behind it will run.", "no"},
    {"AnItemWithATimeThatIsNoTime",
     [] { sim::queueBundle("a.zip"); sim::queueBundle("b.zip", "", R"({"Expire": "never"})"); EXPECT_EQ(sim::run("qarn -deploy").status, 1); },
     "The Wexo task queue is stopped at item 2 (b.zip), whose Expire \"never\" is no time. Have that time "
     "mended, or remove that item from the task queue, or nothing queued behind it will run.", "no"},
};
// clang-format on

using HeldQueueReport = testing::TestWithParam<HeldQueue>;

TEST_P(HeldQueueReport, SaysWhatHoldsTheQueue)
{
    // The queue is filled inside the test and not when the table is built, so that each row starts
    // from its own simulated host.
    GetParam().fill();
    const std::string report = statusReport();
    EXPECT_EQ(reportValue(report, "User Action Needed"), GetParam().advice);
    EXPECT_EQ(reportValue(report, "RebootRequiredAfterDeploy"), GetParam().rebootRequired);
}

INSTANTIATE_TEST_SUITE_P(QueueReport, HeldQueueReport, testing::ValuesIn(heldQueues),
                         [](const auto& test) { return test.param.name; });

TEST(QueueReport, AnUnreadableRepositoryOrQueueFailsTheCommand)
{
    // The component asks for a reboot, so a readable repository would give "yes" here. A blank
    // below therefore means unknown and not "no".
    sim::queueFirmware("rom.zip", "", "{}", R"({"Activates": "AfterReboot"})");
    sim::simctl({"fail", "GET", "ComponentRepository", "500"});

    const sim::Result result = sim::run("qarn -status");
    EXPECT_THAT(result, sim::FailsWith("the component repository could not be read"));
    // The queue itself could be read, so its rows are still printed although the command fails.
    EXPECT_EQ(reportValue(result.out, "State"), "Pending");
    EXPECT_EQ(reportValue(result.out, "RebootRequired"), "");

    sim::simctl({"fail", "GET", "UpdateTaskQueue", "500"});
    EXPECT_THAT(sim::run("qarn -status"), sim::FailsWith("the task queue could not be read"));
}

} // namespace
