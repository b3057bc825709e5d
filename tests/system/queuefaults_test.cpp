// The queue when Qarn is killed, the processor fails, the disk is full, or two walks meet.

#include "qarnlog.h"
#include "simcommand.h"
#include "simnamespaces.h"
#include "simqueue.h"

#include <gmock/gmock.h>

namespace {

using sim::queueBundle;
using sim::queueFirmware;
using sim::queueStates;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

const std::string KillQarn = "--run 'touch .hidden; kill -KILL $(pgrep -x qarn)'";
const std::string NewerQarn = R"({"Name": "QARN for ESXi", "Version": "2019.1"})";
constexpr int Killed = 137;

int deploy()
{
    const int status = sim::run("qarn -deployreboot").status;
    sim::waitForInstallers();
    return status;
}

TEST(QueueFault, AnInstallationThatQarnDidNotOutliveFailsAndIsNotRepeated)
{
    queueFirmware("rom.zip", KillQarn);
    queueBundle("drv.zip");
    sim::queueReset();
    ASSERT_EQ(deploy(), Killed);
    EXPECT_THAT(queueStates(), ElementsAre("InProgress", "Pending", "Pending"));

    // It blocks the queue in the run that ends it, as in every later one.
    const sim::Result next = sim::run("qarn -deployreboot");
    EXPECT_EQ(next.status, 1) << next;
    EXPECT_THAT(next.out, testing::EndsWith("Qarn stopped at item 1 of the Wexo task queue (rom.zip): it is "
                                            "Exception with UpdateFailed, and blocks the queue until it is "
                                            "removed from it\n"));
    EXPECT_THAT(queueStates(), ElementsAre("Exception UpdateFailed", "Pending", "Pending"));
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateStopped");
    EXPECT_THAT(sim::commandLog(), sim::HasLogged("The installation of component rom.zip was interrupted"));
    EXPECT_EQ(sim::installationCount(), 1u);
    EXPECT_FALSE(sim::rebootRequested());
}

TEST(QueueFault, AStagingDirectoryThatIsNotQarnsOwnKeepsItsFilesAndStopsTheWalk)
{
    sim::writeFile("/srv/keep/rom/file", "");
    sim::writeFile("/opt/qarn/bin/rom/file", "");
    queueFirmware("rom.zip", "0");
    // A new folder in one that others may write could be swapped for theirs after the download.
    sim::shell("mkdir -m 777 /srv/open");
    // An empty folder for all users, as /dev/shm is, stays theirs.
    sim::shell("mkdir -m 1777 /srv/shared");
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/keep", ". Nothing was removed\n"},
        {".", ". Nothing was removed\n"},
        {"/srv/shared", " was not made by Qarn. Nothing was removed\n"},
        {"/srv/open/stage", " lies in /srv/open, which another user may change. Nothing was installed\n"},
    };
    for (const auto& [directory, ending] : cases) {
        sim::patch(sim::RootUri, R"({"StagingDirectory": ")" + directory + "\"}");
        const sim::Result result = sim::run("cd /opt/qarn/bin && qarn -deploy");
        EXPECT_EQ(result.status, 1) << directory;
        EXPECT_THAT(result.out, HasSubstr("Staging directory " + directory + ' ')) << directory;
        EXPECT_THAT(result.out, HasSubstr(ending)) << directory;
    }
    EXPECT_TRUE(sim::exists("/srv/keep/rom/file"));
    EXPECT_TRUE(sim::exists("/opt/qarn/bin/rom/file"));
    EXPECT_TRUE(sim::exists("/opt/qarn/bin/qarn"));
    EXPECT_EQ(sim::shell("stat -c %a /srv/shared; ls -A /srv/shared"), "1777");
    EXPECT_THAT(queueStates(), ElementsAre("Pending"));
    EXPECT_EQ(sim::installationCount(), 0u);
}

TEST(QueueFault, EveryInstallationThatQarnDidNotOutliveFailsThoughAnEarlierOneBlocksTheQueue)
{
    queueFirmware("a.zip", "", R"({"State": "Exception", "Result": {"MessageId": "UpdateFailed"}})");
    queueFirmware("b.zip", "", R"({"State": "InProgress", "ResultLog": "!QARN!"})");
    queueBundle("c.zip");

    const sim::Result result = sim::run("qarn -deploy");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("The installation of component b.zip was interrupted\n"));
    EXPECT_THAT(result.out, testing::EndsWith("Qarn stopped at item 1 of the Wexo task queue (a.zip): it is "
                                              "Exception with UpdateFailed, and blocks the queue until it is "
                                              "removed from it\n"));
    EXPECT_THAT(queueStates(), ElementsAre("Exception UpdateFailed", "Exception UpdateFailed", "Pending"));
    EXPECT_EQ(sim::installationCount(), 0u);
}

TEST(QueueFault, ASelfUpdateThatEndsTheProcessIsFinishedByItsInstaller)
{
    sim::writeScript("/tmp/replace", "kill -KILL $(pgrep -x qarn)\n"
                                     "flock /var/tmp/qarn/queue.lock true\n"
                                     "mkdir -p /usr/local/qarn && touch /usr/local/qarn/qarn_recovery.dat\n"
                                     "cd / && qarn -deployfinish qarnreturncode=1\n"
                                     "touch /tmp/replaced");
    queueFirmware("self.zip", "--run /tmp/replace", "{}", NewerQarn);
    ASSERT_EQ(deploy(), Killed);

    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/replaced"); }));
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success"));
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
    EXPECT_THAT(sim::readFile("/var/tmp/qarn/localhost/self.log"), HasSubstr("Flashing self.vmexe"));
}

TEST(QueueFault, WithoutItsInstallersWordASelfUpdateCountsOnlyIfItsVersionRuns)
{
    const std::string item = queueFirmware("self.zip", KillQarn, "{}", NewerQarn);
    ASSERT_EQ(deploy(), Killed);
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "true");

    EXPECT_EQ(deploy(), 1);
    EXPECT_THAT(queueStates(), ElementsAre("Exception UpdateFailed"));
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");

    // What an older Qarn leaves behind when it is replaced by this one.
    sim::simctl({"delete", item});
    sim::patch(sim::RootUri, R"({"IsSelfUpdate": true})");
    const std::string older =
        queueFirmware("self.zip", "", R"({"State": "InProgress", "ResultLog": "!QARN!"})",
                      R"({"Name": "Qarn", "Version": "2018.11.13"})");
    // Without its record nobody can tell, so the item waits for a walk that reads it.
    const std::string component = sim::resource(older)["Component"].asString();
    sim::simctl({"fail", "GET", component, "500"});
    EXPECT_EQ(deploy(), 1);
    EXPECT_THAT(queueStates(), ElementsAre("InProgress"));
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "true");
    sim::simctl({"fail", "off"});
    EXPECT_EQ(deploy(), 0);
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success"));
    EXPECT_EQ(sim::installationCount(), 1u);
}

TEST(QueueFault, AnUnreadableItemDoesNotMakeTheServiceForgetAReboot)
{
    sim::patch(sim::RootUri, R"({"Mode": "autodeployreboot"})");
    const std::string item = queueFirmware("rom.zip", "1");
    sim::shell("qarn -deploy");
    sim::simctl({"strike", "1", "GET", item, "500"});

    const sim::Background service("exec qarn /svc");
    EXPECT_TRUE(sim::waitUntil(sim::rebootRequested));
    EXPECT_EQ(sim::simctl({"strikes"}), "");
}

TEST(QueueFault, NoLaterWalkInstallsDuringTheCountdown)
{
    sim::queueReset();
    queueFirmware("rom.zip");
    ASSERT_EQ(deploy(), 0);

    EXPECT_EQ(deploy(), 0);
    EXPECT_THAT(queueStates(), ElementsAre("InProgress", "Pending"));

    // A reboot that is long overdue has been called off.
    sim::shell("SIM_CLOCK_LEAD=600000000000 qarn -deploy");
    EXPECT_EQ(sim::installationCount(), 1u);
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

TEST(QueueFault, AComponentRecordThatCannotBeReadWaitsForTheNextWalk)
{
    const std::string item = queueBundle("a.zip");
    queueBundle("b.zip");
    const std::string component = sim::resource(item)["Component"].asString();

    // A 503 is asked again, so only one that lasts fails the read.
    for (const char* fault : {"500", "503"}) {
        sim::simctl({"fail", "GET", component, fault});
        const sim::Result result = sim::run("qarn -deploy");
        sim::simctl({"fail", "off"});
        EXPECT_EQ(result.status, 1) << fault;
        const std::string busy =
            std::string(fault) == "503"
                ? "Wexo is busy (status 503: Base.1.8.GeneralError: simctl fail) after 4 "
                  "tries. Try again later.\n"
                : "";
        EXPECT_THAT(result.out,
                    testing::EndsWith("Qarn stopped at item 1 of the Wexo task queue (a.zip): its "
                                      "component "
                                      + component
                                      + " could not be read from Wexo; "
                                        "the next run tries again\n"
                                      + busy))
            << fault;
        EXPECT_THAT(queueStates(), ElementsAre("Pending", "Pending")) << fault;
        EXPECT_EQ(sim::setting("MessageID"), "") << fault;
    }
    EXPECT_EQ(sim::installationCount(), 0u);

    EXPECT_EQ(deploy(), 0);
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success", "Complete Success"));
}

TEST(QueueFault, AnOutcomeThatWexoMissedIsWrittenByTheNextWalkAndNothingIsFlashedTwice)
{
    queueFirmware("rom.zip", "--run 'simctl fail PATCH UpdateTaskQueue 500'");
    queueBundle("a.zip");

    sim::Result result = sim::run("qarn -deployreboot");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("(rom.zip): its outcome could not be written to Wexo; Qarn keeps it, "
                                      "and the next run writes it"));
    EXPECT_THAT(queueStates(), ElementsAre("InProgress", "Pending"));

    sim::simctl({"fail", "off"});
    result = sim::run("qarn -deployreboot");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_THAT(result.out, HasSubstr("rom.zip had ended as Complete with Success before Wexo could be told; "
                                      "Qarn has now recorded that outcome in Wexo"));
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success", "Complete Success"));
    EXPECT_EQ(sim::installationCount(), 2u);

    // Killed while it writes, Qarn has kept the outcome all the same.
    queueFirmware("b.zip", "--run 'simctl strike 1 PATCH UpdateTaskQueue kill'");
    EXPECT_EQ(deploy(), Killed);
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success", "Complete Success", "InProgress"));
    EXPECT_EQ(deploy(), 0);
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success", "Complete Success", "Complete Success"));
    EXPECT_EQ(sim::installationCount(), 3u);
}

// Wexo is away from the end of the flash until the walk ends, and takes neither its outcome nor the boot time
// that the reboot is to follow: the kept outcome carries its boot, and the one reboot counts for it.
TEST(QueueFault, AKeptOutcomeNeedsNoSecondRebootAfterTheFirst)
{
    queueFirmware("rom.zip", "1 --run 'simctl stop'");
    EXPECT_EQ(sim::run("qarn -deployreboot").status, 1);
    EXPECT_THAT(queueStates(), ElementsAre("InProgress"));
    const size_t rebootsAsked = sim::esxcliCalls("system shutdown reboot").size();
    EXPECT_EQ(rebootsAsked, 1u) << "the reboot is asked for without Wexo";

    sim::simctl({"start"});
    sim::simctl({"reboot"});
    EXPECT_EQ(sim::run("qarn -deployreboot").status, 0);
    EXPECT_THAT(queueStates(), ElementsAre("Complete SystemResetRequired"));
    EXPECT_EQ(sim::esxcliCalls("system shutdown reboot").size(), rebootsAsked) << "no second reboot";
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateCompleted");
    EXPECT_EQ(sim::installationCount(), 1u);
}

// Only the last record of the boot time counts: one that Wexo refuses fails the walk, and says so, unless a
// later one of the same walk takes.
TEST(QueueFault, ABootTimeThatWexoRefusesFailsTheWalkOnlyIfNoLaterRecordTakes)
{
    queueFirmware("rom.zip", "1 --run 'simctl strike 1 PATCH zqvqarn/?$ 500'");
    const sim::Result once = sim::run("qarn -deploy");
    EXPECT_EQ(once.status, 0) << once;
    EXPECT_THAT(once.out, HasSubstr("The host needs a reboot for rom.zip to take effect. Reboot it with qarn "
                                    "-activate; with qarn -deployreboot or the mode autodeployreboot Qarn "
                                    "reboots by itself\n"));
    // No reset item was queued.
    EXPECT_THAT(once.out, Not(HasSubstr("Reset server request")));
    EXPECT_NE(sim::rootMember("LastBootUptime"), "");

    sim::simctl({"reboot"});
    queueFirmware("b.zip", "1 --run 'simctl fail PATCH zqvqarn/?$ 500'");
    const sim::Result always = sim::run("qarn -deploy");
    EXPECT_THAT(always, sim::FailsWith("Unable to record the boot time in Wexo, by which Qarn tells whether "
                                       "the host has rebooted since; the next run tries again\n"))
        << always;
}

// A reboot or a stop that cuts a wait short leaves it in progress; it is no command that Qarn lacks.
TEST(QueueFault, AWaitThatWasCutShortWaitsAgainWhole)
{
    sim::queueItem(
        R"({"Command": "Wait", "WaitTimeSeconds": 30, "State": "InProgress", "ResultLog": "!QARN!"})");
    queueBundle("a.zip");
    const sim::Result result = sim::run("qarn -deploy");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_THAT(result.out, HasSubstr("Processing wait request, waiting for 30 number of seconds\n"));
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success", "Complete Success"));
}

struct RefusedEnd
{
    const char* name;
    /// Leaves an item that an earlier run left unfinished and that this run ends, with b.zip behind it.
    std::string (*fill)();
    const char* refusal;
    std::string kept;
    std::vector<std::string> written;
    int status;
    std::string messageId;
};

std::string resetAfterItsReboot()
{
    queueBundle("a.zip");
    const std::string reset = sim::queueReset();
    sim::shell("qarn -deploy");
    sim::simctl({"reboot"});
    queueBundle("b.zip");
    return reset;
}

std::string interruptedUpdate()
{
    const std::string item = queueBundle("a.zip", "", R"({"State": "InProgress", "ResultLog": "!QARN!"})");
    queueBundle("b.zip");
    return item;
}

// clang-format off
const RefusedEnd refusedEnds[] = {
    {"AResetAfterItsReboot500", resetAfterItsReboot, "500", "2 of the Wexo task queue (ResetServer)",
     {"Complete Success", "Complete Success", "Complete Success"}, 0, "WexoQueuedUpdateCompleted"},
    {"AResetAfterItsReboot404", resetAfterItsReboot, "404", "2 of the Wexo task queue (ResetServer)",
     {"Complete Success", "Complete Success", "Complete Success"}, 0, "WexoQueuedUpdateCompleted"},
    {"AnInterruptedUpdate500", interruptedUpdate, "500", "1 of the Wexo task queue (a.zip)",
     {"Exception UpdateFailed", "Pending"}, 1, "WexoQueuedUpdateStopped"},
    {"AnInterruptedUpdate404", interruptedUpdate, "404", "1 of the Wexo task queue (a.zip)",
     {"Exception UpdateFailed", "Pending"}, 1, "WexoQueuedUpdateStopped"},
};
// clang-format on

using RefusedEndOfAnUnfinishedItem = testing::TestWithParam<RefusedEnd>;

// The end of an item that an earlier run left unfinished is kept like any other outcome: the queue is not
// done before Wexo holds it so, and the next run writes it.
TEST_P(RefusedEndOfAnUnfinishedItem, IsKeptAndStopsTheWalk)
{
    const RefusedEnd& end = GetParam();
    const std::string item = end.fill();
    const size_t installed = sim::installationCount();

    sim::simctl({"fail", "PATCH", item, end.refusal});
    const sim::Result refused = sim::run("qarn -deploy");
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_THAT(refused.out, testing::EndsWith("Qarn stopped at item " + end.kept
                                               + ": its outcome could not be written to Wexo; Qarn keeps "
                                                 "it, and the next run writes it\n"));
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateStopped");
    EXPECT_EQ(sim::queueStates().back(), "Pending");
    EXPECT_EQ(sim::installationCount(), installed);

    sim::simctl({"fail", "off"});
    const sim::Result next = sim::run("qarn -deploy");
    EXPECT_EQ(next.status, end.status) << next;
    EXPECT_THAT(next.out, HasSubstr("before Wexo could be told; Qarn has now recorded that outcome in Wexo"));
    EXPECT_THAT(queueStates(), testing::ElementsAreArray(end.written));
    EXPECT_EQ(sim::setting("MessageID"), end.messageId);
}

INSTANTIATE_TEST_SUITE_P(QueueFault, RefusedEndOfAnUnfinishedItem, testing::ValuesIn(refusedEnds),
                         [](const auto& test) { return test.param.name; });

// Wexo takes the reset's start, and Qarn dies before it hears so: it has recorded the drop already.
TEST(QueueFault, AResetDroppedAfterAFailureIsEndedByTheNextRunThoughQarnDiesAsItStarts)
{
    queueFirmware("bad.zip", "4");
    queueBundle("drv.zip");
    const std::string reset = sim::queueReset();
    sim::simctl({"strike", "1", "PATCH", reset, "kill-after"});
    EXPECT_EQ(deploy(), Killed);
    EXPECT_THAT(queueStates(), ElementsAre("Complete UpdateFailed", "Complete Success", "InProgress"));

    const sim::Result next = sim::run("qarn -deployreboot");
    EXPECT_EQ(next.status, 1) << next;
    EXPECT_THAT(next.out, HasSubstr("ResetServer had ended as Canceled with UpdateCancelled before Wexo "
                                    "could be told"));
    EXPECT_THAT(queueStates(),
                ElementsAre("Complete UpdateFailed", "Complete Success", "Canceled UpdateCancelled"));
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateStopped");
    EXPECT_FALSE(sim::rebootRequested());
    EXPECT_EQ(sim::installationCount(), 2u);
}

// No boot time in Wexo, and none in the item, as an earlier Qarn or a lost record leaves it: the reset waits
// for the end of the boot in which a run first finds it so, not for ever.
TEST(QueueFault, AResetInProgressWithNoBootToJudgeItByEndsAfterTheNextReboot)
{
    sim::queueItem(R"({"State": "Complete", "Result": {"MessageId": "UpdateFailed"}})");
    sim::queueReset(R"({"State": "InProgress", "ResultLog": "!QARN!"})");
    const sim::Result waiting = sim::run("qarn -deploy");
    EXPECT_THAT(waiting.out,
                HasSubstr("Reset server request stays in progress until the system is rebooted\n"));
    EXPECT_THAT(queueStates(), ElementsAre("Complete UpdateFailed", "InProgress"));
    EXPECT_EQ(sim::rootMember("LastBootUptime"), "");

    sim::simctl({"reboot"});
    sim::shell("qarn -deploy");
    EXPECT_THAT(queueStates(), ElementsAre("Complete UpdateFailed", "Complete Success"));
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateCompleted");
}

// Others write the ResultLog too, and a clock can run ahead when a reset begins: a reset that names a boot
// that this host has not had, or whose text only ends in a time, waits for the end of the boot in which a
// run first finds it so, neither for ever nor for none.
TEST(QueueFault, AResetThatNamesNoBootOfThisHostEndsAfterTheNextReboot)
{
    for (const std::string log : {"!QARN! Waits for the host to reboot after its boot at 20991231235959",
                                  "!QARN! The appliance noted a reset at 20000101000000"}) {
        const std::string reset = sim::queueReset(R"({"State": "InProgress", "ResultLog": ")" + log + "\"}");
        const sim::Result waiting = sim::run("qarn -deploy");
        EXPECT_THAT(waiting.out,
                    HasSubstr("Reset server request stays in progress until the system is rebooted\n"))
            << log;
        EXPECT_THAT(queueStates(), ElementsAre("InProgress")) << log;

        sim::simctl({"reboot"});
        EXPECT_EQ(sim::run("qarn -deploy").status, 0) << log;
        EXPECT_THAT(queueStates(), ElementsAre("Complete Success")) << log;
        EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateCompleted") << log;
        sim::simctl({"delete", reset});
    }
}

// A kept failure blocks the queue as a written one does.
TEST(QueueFault, AKeptExceptionStopsTheWalkThatWritesIt)
{
    const std::string item = queueBundle("a.zip", "untrusted");
    queueBundle("b.zip");
    sim::simctl({"strike", "2", "PATCH", item, "404"});
    EXPECT_EQ(deploy(), 1);
    EXPECT_THAT(queueStates(), ElementsAre("InProgress", "Pending"));

    const sim::Result next = sim::run("qarn -deploy");
    EXPECT_EQ(next.status, 1) << next;
    EXPECT_THAT(next.out, testing::EndsWith("Qarn stopped at item 1 of the Wexo task queue (a.zip): it is "
                                            "Exception with UpdateInvalidFile, and blocks the queue until "
                                            "it is removed from it\n"));
    EXPECT_THAT(queueStates(), ElementsAre("Exception UpdateInvalidFile", "Pending"));
    EXPECT_EQ(sim::installationCount(), 1u);
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateStopped");
}

// The kept outcome carries the boot in which it was flashed; until the host has left that boot, the reboot
// is owed.
TEST(QueueFault, AKeptOutcomesRebootCountsOnlyOnceItHasCome)
{
    queueFirmware("rom.zip", "1 --run 'simctl strike 1 PATCH UpdateTaskQueue 404'");
    EXPECT_EQ(sim::run("qarn -deploy").status, 1);
    EXPECT_THAT(queueStates(), ElementsAre("InProgress"));

    const sim::Result next = sim::run("qarn -deploy");
    EXPECT_EQ(next.status, 0) << next;
    EXPECT_THAT(next.out, HasSubstr("The host needs a reboot for rom.zip to take effect"));
    EXPECT_THAT(queueStates(), ElementsAre("Complete SystemResetRequired"));
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateRebootRequired");

    sim::simctl({"reboot"});
    sim::shell("qarn -deploy");
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateCompleted");
    EXPECT_FALSE(sim::rebootRequested());
}

// The walk that writes a kept failure goes on past it, as it does past one that it has just made.
TEST(QueueFault, AKeptFailedResultIsToldByTheRunThatWritesIt)
{
    queueFirmware("rom.zip", "4 --run 'simctl strike 1 PATCH UpdateTaskQueue 404'");
    queueBundle("b.zip");
    EXPECT_EQ(sim::run("qarn -deploy").status, 1);

    const sim::Result next = sim::run("qarn -deploy");
    EXPECT_EQ(next.status, 1) << next;
    EXPECT_THAT(next.out, testing::EndsWith("The update of rom.zip (UpdateFailed) did not succeed. The log "
                                            "of each component is in /var/tmp/qarn/localhost\n"));
    EXPECT_THAT(queueStates(), ElementsAre("Complete UpdateFailed", "Complete Success"));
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
    sim::shell("mkdir /vmfs/small && /usr/bin/mount -t tmpfs -o size=3m,mode=755 none /vmfs/small && "
               "qarn -set stagingdirectory=/vmfs/small");

    for (const auto& [size, state] : {std::pair{"--size 4", "Exception UpdateRepositoryUnavailable"},
                                      {"--size 2", "Exception UpdateFailed"}}) {
        const std::string item = queueBundle("a.zip", size);
        EXPECT_EQ(deploy(), 1);
        EXPECT_THAT(queueStates(), ElementsAre(state));
        EXPECT_EQ(sim::shell("ls -A /vmfs/small"), ".qarn-staging");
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
    EXPECT_EQ(sim::readFile("/tmp/second"), "Another Qarn process, or an installer that it started, is "
                                            "working on the Wexo task queue. Deployment not allowed\n1\n");
    EXPECT_THAT(queueStates(), ElementsAre("Complete Success", "Complete Success"));
    EXPECT_EQ(sim::installationCount(), 2u);
}

} // namespace
