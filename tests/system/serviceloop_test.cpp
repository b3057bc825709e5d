/*
 * Runs the service process itself, mostly as a child of the test, and checks what it logs, prints,
 * records at Wexo and leaves in its pid file. The tests keep in step with the polling loop through
 * the service log: they wait for a message to appear once more, change something at the simulated
 * Wexo, and wait again. A run ends with a signal and the collected exit status, or through the
 * init script. The later tests cover rival instances, a missing work folder, and pid files that
 * name a process other than the service.
 */
#include "qarnlog.h"
#include "simcommand.h"
#include "simguest.h"
#include "simnamespaces.h"

#include <csignal>

using sim::HasLogged;
using testing::HasSubstr;
using testing::Not;

namespace {

// The file holds the bare process id without a newline, so the tests compare its whole content
// with std::to_string of a pid.
const std::string PidFile = "/var/run/qarnd.pid";
// Logged by a run that got through to Wexo and read the queue, so the tests take it as the sign of
// a working login and connection.
const std::string FoundEmptyQueue = "No action needed, firmware deployment request is empty";

/// Waits until the service has logged the message once more than it has so far.
[[nodiscard]] bool logsAgain(const std::string& message)
{
    // Taken before the wait, so that older lines do not count: with 2 lines in the log, the wait
    // ends at the third. It suits messages that recur, not one that was logged for the last time
    // before the call.
    const int before = sim::countInServiceLog(message);
    return sim::waitUntil([&] { return sim::countInServiceLog(message) > before; });
}

// SIGUSR1 asks the service to end. The wait returns after the process is gone, so callers can
// check the pid file and the recorded state right away.
sim::Result stop(sim::Background& service)
{
    service.signal(SIGUSR1);
    return service.wait();
}

TEST(ServiceLoop, AnnouncesItselfPollsAndStopsOnRequest)
{
    sim::writeFile("/tmp/installer.lock", "");
    // The argument is recognized in mixed case and with other characters around it. The exec gives
    // the Background the pid of qarn itself, which the pid file is compared with.
    sim::Background service("exec qarn x/SvCx");
    ASSERT_TRUE(logsAgain(FoundEmptyQueue));
    ASSERT_TRUE(logsAgain("Polling interval reached"));
    EXPECT_EQ(sim::readFile(PidFile), std::to_string(service.pid()));
    EXPECT_EQ(sim::rootMember("ServiceState"), "Running");

    const sim::Result result = stop(service);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_FALSE(sim::exists(PidFile));
    EXPECT_EQ(sim::rootMember("ServiceState"), "Stopped");
    EXPECT_THAT(sim::simctl({"health"}), HasSubstr("Service stopped"));
}

TEST(ServiceLoop, OutlivesAProcessorThatIsAway)
{
    sim::simctl({"stop"});
    sim::Background service("exec qarn /svc");
    // The first round covers a start without Wexo, the second the loss of Wexo while the service
    // runs. Wexo is away again after the loop, so the stop must also succeed without it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(logsAgain("Not able to determine the update mode"));
        sim::simctl({"start"});
        ASSERT_TRUE(logsAgain(FoundEmptyQueue));
        EXPECT_EQ(sim::rootMember("ServiceState"), "Running");
        sim::simctl({"stop"});
    }
    EXPECT_EQ(stop(service).status, 0);
    EXPECT_FALSE(sim::exists(PidFile));
}

// Counts matches that do not overlap, as the search resumes behind each one: "aa" in "aaaa" is
// found at 0 and 2, which gives 2. The part must not be empty, or the search would find the same
// place forever.
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(ServiceLoop, LogsInWithRefusedCredentialsAgainOnlyOnceTheyAreStoredAnew)
{
    sim::setSecurity(4, "admin:first");
    ASSERT_EQ(sim::run("qarn -set wexousername=admin wexopassword=first").status, 0);
    // Wexo's password changes after the old one was stored, so the service starts with credentials
    // that are refused.
    sim::simctl({"login", "admin:second"});
    // The count is captured here, before the service starts, so the lambda yields only the
    // refusals since then.
    const auto refusedLogins = [before = std::stoi(sim::simctl({"logins"}))] {
        return std::stoi(sim::simctl({"logins"})) - before;
    };

    sim::Background service("exec qarn /svc");
    // Three intervals give the service several chances to log in again; it must use none of them.
    for (int run = 0; run < 3; ++run)
        ASSERT_TRUE(logsAgain("Polling interval reached"));
    // A processor locks an account after a few failed logins.
    EXPECT_EQ(refusedLogins(), 1);
    EXPECT_EQ(sim::countInServiceLog("The service logs in again once a user name and password are stored"),
              1);

    ASSERT_EQ(sim::run("qarn -set wexousername=admin wexopassword=second").status, 0);
    sim::simctl({"requests", "clear"});
    ASSERT_TRUE(logsAgain("Polling interval reached"));
    ASSERT_TRUE(logsAgain(FoundEmptyQueue));
    EXPECT_EQ(stop(service).status, 0);
    // Still 1 after the new password was stored: the login that followed was accepted, and the old
    // password was not tried again.
    EXPECT_EQ(refusedLogins(), 1);
    EXPECT_EQ(sim::rootMember("ServiceState"), "Stopped");
}

TEST(ServiceLoop, LogsARefusedLoginOnceAndAgainOnlyAfterWexoTookALogin)
{
    const std::string notSent = "is not sent: Wexo refused the login of user admin";
    // The refusal's own line, not the service's advice that begins alike.
    const auto refusals = [] {
        // The logs are joined by cat so that grep gives one total, not a count per file. The $
        // keeps out lines that go on after the user name.
        return std::stoi(sim::shell(
            "cat /var/tmp/qarn/qarnservice_*.log | grep -c ':: Wexo refused the login of user admin$'"));
    };
    sim::setSecurity(4, "admin:first");
    ASSERT_EQ(sim::run("qarn -set wexousername=admin wexopassword=first").status, 0);
    sim::simctl({"login", "admin:second"});

    // What each interval cannot do while the login is refused says only that again.
    const std::string repeats[] = {notSent, "Mode of update is detected as 1.",
                                   "Not able to determine the update mode",
                                   "The health log is not opened, since Wexo has refused the login"};
    const std::string unknownProvider = "Could not read provider type from Wexo";
    // Checks that each repeated message was logged once per refusal: once after the first, twice
    // after the second.
    const auto expectEachTold = [&](int times) {
        for (const std::string& line : repeats)
            EXPECT_EQ(sim::countInServiceLog(line), times) << line;
    };

    sim::Background service("exec qarn /svc");
    for (int run = 0; run < 4; ++run)
        ASSERT_TRUE(logsAgain("Polling interval reached"));
    EXPECT_EQ(refusals(), 1);
    expectEachTold(1);
    // Once read, the provider's type is not asked for again.
    EXPECT_EQ(sim::countInServiceLog(unknownProvider), 1);

    // Wexo takes the login, then refuses the account's next password: that refusal is news.
    ASSERT_EQ(sim::run("qarn -set wexousername=admin wexopassword=second").status, 0);
    // An empty queue found means that Wexo accepted the login. The password may change only after
    // that, or the next refusal would continue the first one and not be logged.
    ASSERT_TRUE(logsAgain(FoundEmptyQueue));
    sim::simctl({"login", "admin:third"});
    ASSERT_TRUE(sim::waitUntil([&] { return refusals() == 2; }));
    for (int run = 0; run < 3; ++run)
        ASSERT_TRUE(logsAgain("Polling interval reached"));
    EXPECT_EQ(refusals(), 2);
    expectEachTold(2);
    EXPECT_EQ(stop(service).status, 0);
}

TEST(ServiceLoop, AnUnreadableRootNamespaceKeepsTheDefaultIntervalAndReachesTheHealthLogOnce)
{
    // The mode is not a valid one, which makes the whole root namespace unreadable, the polling
    // interval included. The service then keeps to 5 minutes.
    sim::patch(sim::RootUri, R"({"Mode": "autoXYZ"})");
    sim::Background service("exec qarn /svc");
    for (int run = 0; run < 3; ++run)
        ASSERT_TRUE(logsAgain("Polling interval reached"));
    EXPECT_EQ(stop(service).status, 0);

    EXPECT_THAT(sim::serviceLog(), HasLogged("PollingIntervalInMinutes=5 minutes"));
    // The bad value is logged when it is first read; the error of each run reaches the health log once.
    const std::string health = sim::simctl({"health"});
    EXPECT_EQ(occurrences(health, "invalid data for the ZQVQARN name space"), 1);
    const std::string repeated = "Not able to determine the update mode";
    // The service log repeats the error at each run, while the health log must hold it just once.
    EXPECT_GE(sim::countInServiceLog(repeated), 4);
    EXPECT_EQ(occurrences(health, repeated), 1);
}

TEST(ServiceLoop, LeavesNoPidFileWhenAnErrorEndsIt)
{
    sim::Background service("exec qarn /svc");
    ASSERT_TRUE(logsAgain(FoundEmptyQueue));
    // A number where a string is expected raises an error that the service does not survive: it
    // exits with status 1 but still removes its pid file.
    sim::patch(sim::RootUri, R"({"ServiceState": 7})");
    ASSERT_TRUE(logsAgain("Application error: Type mismatch when reading field ServiceState"));

    EXPECT_EQ(stop(service).status, 1);
    EXPECT_FALSE(sim::exists(PidFile));
}

TEST(ServiceLoop, DoesNotRunWithoutItsPidFile)
{
    // A directory at this path keeps the pid file from being created, even for root. The service
    // must then exit by itself, since it is run in the foreground here.
    sim::shell("mkdir " + PidFile);
    EXPECT_EQ(sim::run("qarn /svc").status, 1);
    EXPECT_THAT(sim::serviceLog(), HasLogged("not able to create a pid file"));
    EXPECT_THAT(sim::serviceLog(), Not(HasLogged("Starting polling loop")));
    // Nor did it tell Wexo that it runs.
    EXPECT_EQ(sim::run("simctl get /redfish/v1/Systems/1/zqvqarn/").status, 1);
}

TEST(ServiceLoop, ASecondServiceRefusesToStartBesideTheFirst)
{
    sim::Background service("exec qarn /svc");
    ASSERT_TRUE(logsAgain(FoundEmptyQueue));
    const std::string pid = std::to_string(service.pid());

    const sim::Result second = sim::run("qarn /svc");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out,
              "Qarn Service is already running as process " + pid + "; this instance does not start\n");
    // The refused instance neither overwrote nor removed the pid file of the first.
    EXPECT_EQ(sim::readFile(PidFile), pid);

    EXPECT_EQ(sim::run("/opt/qarn/scripts/qarnd stop").status, 0);
    EXPECT_EQ(service.wait().status, 0) << "the stop reached the first service";
    EXPECT_FALSE(sim::exists(PidFile));
}

// Started at the same moment, both used to get past their start before either wrote the pid file.
TEST(ServiceLoop, OfTwoServicesStartedTogetherOneRemains)
{
    // Which of the two wins depends on timing, so the start is repeated.
    for (int round = 0; round < 5; ++round) {
        sim::Background first("exec qarn /svc");
        sim::Background second("exec qarn /svc");
        ASSERT_TRUE(sim::waitUntil([&] { return !first.isRunning() || !second.isRunning(); })) << round;
        // Either may win, so the roles are given by which one still runs. If the first does, the
        // second is the loser, whose message must name the first's pid.
        sim::Background& loser = first.isRunning() ? second : first;
        sim::Background& winner = first.isRunning() ? first : second;
        const sim::Result lost = loser.wait();
        EXPECT_EQ(lost.status, 1) << round;
        EXPECT_EQ(lost.out, "Qarn Service is already running as process " + std::to_string(winner.pid())
                                + "; this instance does not start\n")
            << round;
        EXPECT_EQ(sim::readFile(PidFile), std::to_string(winner.pid())) << round;
        EXPECT_EQ(stop(winner).status, 0) << round;
        EXPECT_FALSE(sim::exists(PidFile)) << round;
    }
}

// Without a work tree of its own the service does nothing, says so once where it needs no tree, and
// starts its work once it has one.
TEST(ServiceLoop, WaitsForItsWorkTreeAndSaysWhyOnce)
{
    // An empty read-only file system covers /var/tmp, so not even root can create the work folder
    // there.
    sim::shell("/usr/bin/mount -t tmpfs -o ro,mode=1777 none /var/tmp");
    sim::Background service("exec qarn /svc");
    const std::string waiting = "Qarn Service does no work: Unable to set up the work folder /var/tmp/qarn, "
                                "because no folder can be created in /var/tmp: Read-only file system. It "
                                "tries again every 5 minutes.";
    // The service log lies in the work folder, so the syslog is where the reason can be found.
    // With -F grep takes the message as plain text, not as a pattern.
    ASSERT_TRUE(sim::waitUntil(
        [&] { return sim::run("grep -qF '" + waiting + "' /var/log/syslog.log").status == 0; }));
    // The service is already registered as running by its pid file while it waits, but it has
    // recorded nothing at Wexo yet.
    EXPECT_EQ(sim::readFile(PidFile), std::to_string(service.pid()));
    EXPECT_EQ(sim::run("simctl get /redfish/v1/Systems/1/zqvqarn/").status, 1);

    sim::shell("/usr/bin/umount /var/tmp");
    // Compares with zero instead of using logsAgain: the service log starts only now, and a first
    // line written before logsAgain took its count would be missed.
    ASSERT_TRUE(sim::waitUntil([] { return sim::countInServiceLog(FoundEmptyQueue) > 0; }));
    EXPECT_THAT(sim::serviceLog(), HasLogged("Qarn Service had no work folder until now: Unable to set up"));
    EXPECT_EQ(sim::shell("grep -c 'Qarn Service does no work' /var/log/syslog.log"), "1");
    EXPECT_EQ(stop(service).status, 0);
}

TEST(ServiceLoop, IsControlledByItsInitScript)
{
    const std::string script = "/opt/qarn/scripts/qarnd ";
    sim::Background stranger("exec sleep 600");
    // The pid file names a live process that is not the service. The script must report status 3,
    // not running, and its stop must succeed without touching that process.
    sim::writeFile(PidFile, std::to_string(stranger.pid()));
    EXPECT_EQ(sim::run(script + "status").status, 3);
    EXPECT_EQ(sim::run(script + "stop").status, 0);
    EXPECT_TRUE(stranger.isRunning());

    ASSERT_EQ(sim::run(script + "start").status, 0);
    const std::string pid = sim::readFile(PidFile);
    // A second start succeeds without a new process, which the unchanged pid shows.
    EXPECT_EQ(sim::run(script + "start").status, 0);
    EXPECT_EQ(sim::readFile(PidFile), pid);
    EXPECT_EQ(sim::run(script + "status").status, 0);

    EXPECT_EQ(sim::run(script + "stop").status, 0);
    EXPECT_FALSE(sim::exists(PidFile));
}

// After the service died, another user's process may get its id back, and may look like it.
TEST(ServiceLoop, ItsInitScriptTakesNoLookAlikeOfAnotherUserForTheService)
{
    SKIP_UNLESS_GUEST();
    const std::string script = "/opt/qarn/scripts/qarnd ";
    // The look-alike has the service's program name and its argument. Its script runs sleep
    // without exec, so the shell stays and ps goes on showing that command line.
    sim::shell("mkdir -m 755 /tmp/svc && printf '#!/bin/sh\\nsleep 600\\n' >/tmp/svc/qarn && chmod 755 "
               "/tmp/svc/qarn");
    sim::Background lookAlike("exec guest /tmp/svc/qarn /svc");
    // Waits until ps knows the process, so that the script has a live look-alike to judge.
    ASSERT_TRUE(sim::waitUntil(
        [&] { return sim::shell("ps -o args= -p " + std::to_string(lookAlike.pid())) != ""; }));
    sim::writeFile(PidFile, std::to_string(lookAlike.pid()));

    const sim::Result status = sim::run(script + "status");
    EXPECT_EQ(status.status, 3);
    EXPECT_EQ(status.out, "Qarn is stopped\n");
    EXPECT_EQ(sim::run(script + "stop").status, 0);
    EXPECT_TRUE(lookAlike.isRunning());

    // The start must not take the look-alike for a service that already runs. It starts a real
    // one, whose pid replaces the other in the file, and the stop then ends that one alone.
    ASSERT_EQ(sim::run(script + "start").status, 0);
    const std::string service = sim::readFile(PidFile);
    EXPECT_NE(service, std::to_string(lookAlike.pid()));
    EXPECT_THAT(sim::run(script + "status"), sim::SucceedsWith("Qarn is running\n"));
    EXPECT_EQ(sim::run(script + "stop").status, 0);
    EXPECT_FALSE(sim::exists(PidFile));
    EXPECT_TRUE(lookAlike.isRunning());
}

} // namespace
