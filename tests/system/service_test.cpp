// The commands that register and control the service, and the credentials that it works with.

#include "qarnlog.h"
#include "simcommand.h"
#include "simguest.h"
#include "simnamespaces.h"
#include "simqueue.h"
#include "simservice.h"

#include <algorithm>
#include <memory>

using sim::FailsWith;
using sim::SucceedsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

// Returns once the service runs, so a caller can read its pid file next. The mode must be one that
// registers a service, since the registration message is expected. A failed ASSERT leaves just
// this function, so callers that go on wrap the call in ASSERT_NO_FATAL_FAILURE.
void enterMode(const std::string& mode)
{
    ASSERT_THAT(sim::run("qarn -set mode=" + mode), SucceedsWith("Registration successful"));
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
}

// Expects a running service: with none, the command also succeeds but prints another message, and
// the first assertion fails. As in enterMode, a fatal failure ends just this helper.
void stopService()
{
    ASSERT_THAT(sim::run("qarn -stop"), SucceedsWith("stopped successfully"));
    ASSERT_TRUE(sim::awaitService(/*running=*/false));
}

// Judges the queue by its last item, so older completed items cannot satisfy the wait for a newly
// queued one. At least one item must be queued before the call, because back() on an empty vector
// is undefined.
[[nodiscard]] bool completesQueue()
{
    return sim::waitUntil([] {
        const std::vector<std::string> states = sim::queueStates();
        return states.back() == "Complete Success";
    });
}

// Tells by the exit status of the get whether the provider is there. A nonzero status counts as
// absent, so the tests ask only while the simulated Wexo is started.
bool hasProvider()
{
    return sim::run("simctl get " + sim::ProviderUri).status == 0;
}

TEST(Service, FollowsTheModeAndWorksOffTheQueueByItself)
{
    ASSERT_NO_FATAL_FAILURE(enterMode("autodeployreboot"));
    EXPECT_TRUE(sim::isServiceRegistered());
    sim::queueBundle("a.zip");
    sim::queueFirmware("b.zip");
    ASSERT_TRUE(completesQueue());

    ASSERT_NO_FATAL_FAILURE(stopService());
    EXPECT_EQ(sim::rootMember("ServiceState"), "Stopped");
    // A stop with nothing to stop is a success with its own message. The count in the syslog below
    // stays at 1, since this second stop reports no service stopped.
    EXPECT_THAT(sim::run("qarn -stop"), SucceedsWith("Qarn is not running as a service\n"));
    EXPECT_EQ(sim::shell("grep -c 'stopped successfully' /var/log/syslog.log"), "1");
    // Queued while no service runs, so the item has to wait for the start below.
    sim::queueBundle("c.zip");

    EXPECT_EQ(sim::run("qarn -start").status, 0);
    ASSERT_TRUE(completesQueue());
    // One installation each for a.zip, b.zip and c.zip: the restarted service did not install the
    // first two again.
    EXPECT_EQ(sim::installationCount(), 3u);
    EXPECT_THAT(sim::run("qarn -start"), SucceedsWith("Qarn Service is already running"));

    // A change between two modes that both need the service must leave the process alone. The
    // exact output shows that nothing is registered again, and the equal pid shows that nothing
    // was restarted.
    const std::string pid = sim::readFile("/var/run/qarnd.pid");
    EXPECT_EQ(sim::run("qarn -set mode=autostage").out, "Set Mode: autostage\n");
    EXPECT_EQ(sim::readFile("/var/run/qarnd.pid"), pid);

    // The change to ondemand is the one that takes the service away: it is stopped and
    // deregistered, and a start is refused from then on.
    EXPECT_THAT(sim::run("qarn -set mode=ondemand"), SucceedsWith("Service deregistration successful"));
    ASSERT_TRUE(sim::awaitService(/*running=*/false));
    EXPECT_FALSE(sim::isServiceRegistered());
    EXPECT_EQ(sim::rootMember("Mode"), "ondemand");
    EXPECT_THAT(sim::run("qarn -start"), FailsWith("This operation is not allowed as the mode is onDemand"));
}

// The lock, not the pid file, tells which process is the service: a stop reaches it, and reports it
// stopped only once it is gone.
TEST(Service, AStopReachesTheServiceWhateverThePidFileSays)
{
    ASSERT_NO_FATAL_FAILURE(enterMode("autodeploy"));
    const std::string service = sim::readFile("/var/run/qarnd.pid");
    // With exec the shell becomes the sleep, so the pid written to the file is that of the
    // sleeping process itself.
    sim::Background stranger("exec sleep 600");
    sim::writeFile("/var/run/qarnd.pid", std::to_string(stranger.pid()));

    EXPECT_THAT(sim::run("qarn -stop"), SucceedsWith("Qarn Service stopped successfully\n"));
    // Signal 0 delivers nothing and just asks whether the process exists; status 1 means that it
    // is gone. There is no wait before this check, so the stop itself must have waited for the
    // end.
    EXPECT_EQ(sim::run("kill -0 " + service).status, 1);
    EXPECT_TRUE(stranger.isRunning());
    // What names another process is not the service's to remove.
    EXPECT_EQ(sim::readFile("/var/run/qarnd.pid"), std::to_string(stranger.pid()));
    // The pid file still names a live process here, and yet the stop must find no service.
    EXPECT_THAT(sim::run("qarn -stop"), SucceedsWith("Qarn is not running as a service\n"));
}

// An earlier version left the lock open to others. Whoever could open it keeps his descriptor, and may lock
// it as the service does; but only a lock on a file of root's alone, held by a process of root's, is the
// service's.
TEST(Service, AnotherUsersLockNeverPassesForTheService)
{
    SKIP_UNLESS_GUEST();
    // The open mode has to fit the lock: fcntl grants a shared lock on a descriptor open for
    // reading, but an exclusive one needs a descriptor open for writing. A file of mode 644
    // therefore allows another user LOCK_SH at most, while 666 allows LOCK_EX.
    const struct
    {
        std::string mode;
        std::string open;
        std::string lock;
    } cases[] = {{"644", "r", "LOCK_SH"}, {"666", "r+", "LOCK_EX"}};
    for (const auto& [mode, open, lock] : cases) {
        SCOPED_TRACE(mode);
        // The file is made anew in each round, because the service of the round before leaves one
        // that is open to root alone.
        sim::shell("rm -f /var/run/qarnd.lock*; touch /var/run/qarnd.lock; chmod " + mode
                   + " /var/run/qarnd.lock");
        // The holder creates /tmp/held after lockf has returned, so once that file exists the lock
        // is certainly taken.
        const sim::Background holder(
            "exec guest python3 -c 'import fcntl, time; f = open(\"/var/run/qarnd.lock\", \"" + open
            + "\"); fcntl.lockf(f, fcntl." + lock + "); open(\"/tmp/held\", \"w\"); time.sleep(600)'");
        ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/held"); }));
        // The init script is put in place by hand, so that its status can be asked before a
        // service is registered. It must answer "stopped" although the lock file is locked.
        sim::writeFile("/etc/init.d/qarnd", sim::readFile("/opt/qarn/scripts/qarnd"));
        sim::shell("chmod 755 /etc/init.d/qarnd");
        EXPECT_EQ(sim::run("/etc/init.d/qarnd status").out, "Qarn is stopped\n");

        // The holder still has its lock at this point, and that must not keep the real service
        // from starting.
        ASSERT_NO_FATAL_FAILURE(enterMode("autodeploy"));
        EXPECT_EQ(sim::shell("stat -c '%U %a %h' /var/run/qarnd.lock"), "root 600 1");
        const std::string service = sim::readFile("/var/run/qarnd.pid");
        // Both the real and the effective user id must be 0. xargs squeezes the padding of ps into
        // single spaces, which makes the line comparable.
        EXPECT_EQ(sim::shell("ps -o ruid=,euid=,args= -p " + service + " | xargs"),
                  "0 0 /opt/qarn/bin/qarn /svc");
        EXPECT_THAT(sim::run("qarn -stop"), SucceedsWith("Qarn Service stopped successfully\n"));
        ASSERT_TRUE(sim::awaitService(/*running=*/false));
        EXPECT_TRUE(holder.isRunning());
        // Going back to ondemand lets enterMode register the service again in the next round. Were
        // /tmp/held left behind, the next wait would pass before the new holder has its lock.
        sim::shell("qarn -set mode=ondemand; rm /tmp/held");
    }
}

TEST(Service, AStopThatLeavesTheServiceAtWorkFailsAndKeepsIt)
{
    // Must exist before the item is run: the item's command loops for as long as this file is
    // there, which keeps the service in the middle of an operation.
    sim::shell("touch /tmp/hold");
    ASSERT_NO_FATAL_FAILURE(enterMode("autodeploy"));
    sim::queueFirmware("rom.zip", "--run 'touch /tmp/flashing; while [ -e /tmp/hold ]; do sleep 0.1; done'");
    // Once /tmp/flashing exists the operation has begun, so the commands below meet a busy
    // service.
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/flashing"); }));

    const char* failed = "Failed to stop service. Service deregistration failed";
    EXPECT_THAT(sim::run("qarn -set mode=ondemand"),
                FailsWith(std::string(failed)
                          + "\nMode stays autodeploy while the service is registered. Run "
                            "the command again once the service has finished its "
                            "operation\n"));
    EXPECT_EQ(sim::rootMember("Mode"), "autodeploy");
    EXPECT_THAT(sim::run("qarn -deregister"), FailsWith(failed));
    // A deregistration that fails at the service leaves the provider in place as well.
    EXPECT_TRUE(hasProvider());
    EXPECT_THAT(sim::run("qarn -stop"), FailsWith("Qarn Service is performing an operation"));
    EXPECT_TRUE(sim::isServiceRegistered());
    EXPECT_TRUE(sim::isServiceRunning());

    // Lets the operation finish. No further stop is sent, so the service ends on the requests made
    // while it was busy, and it does so after completing its item, which is installed just once.
    sim::shell("rm /tmp/hold");
    ASSERT_TRUE(sim::awaitService(/*running=*/false));
    EXPECT_EQ(sim::queueStates().back(), "Complete Success");
    EXPECT_EQ(sim::installationCount(), 1u);
    EXPECT_THAT(sim::run("qarn -set mode=ondemand"), SucceedsWith("Service deregistration successful"));
    EXPECT_FALSE(sim::isServiceRegistered());
}

// Another party's item is no operation of Qarn's: a stop ends the wait for it, and the next run waits again.
TEST(Service, AStopEndsTheWaitForAnotherPartysItem)
{
    // The mode is written straight to Wexo, not through the command, so no service is registered
    // or started here. The test starts its own below.
    sim::patch(sim::RootUri, R"({"Mode": "autodeploy"})");
    // The returned value is the item's path, which the request log shows after "GET ". UpdatableBy
    // names a party other than Qarn, so Qarn has to wait for the item.
    const std::string other = sim::queueBundle("a.zip", "", R"({"UpdatableBy": ["Bmc"]})");
    sim::queueBundle("b.zip");
    // On the simulated clock the hour's wait would pass before the stop comes.
    sim::shell("cp /opt/qarn/scripts/qarnd /etc/init.d/qarnd && chmod 755 /etc/init.d/qarnd");
    sim::Background service("SIM_REAL_TIME=1 exec qarn /svc");
    // One read of the item could come from listing the queue. More than one shows that the service
    // has come back to it and is waiting.
    ASSERT_TRUE(sim::waitUntil([&] {
        const std::vector<std::string> requests = sim::requests();
        return std::count(requests.begin(), requests.end(), "GET " + other + " 200") > 1;
    }));

    const sim::Result stop = sim::run("qarn -stop");
    EXPECT_THAT(stop, SucceedsWith("Qarn Service stopped successfully\n")) << stop;
    EXPECT_TRUE(sim::waitUntil([&] { return !service.isRunning(); }));
    EXPECT_EQ(
        sim::countInServiceLog("Qarn stopped at item 1 of the Wexo task queue (a.zip): Qarn was asked to "
                               "stop while its party was at work on it; the next run waits again"),
        1);
    // b.zip stays pending too: the stop does not let the service skip the other party's item and
    // go on with the next.
    EXPECT_THAT(sim::queueStates(), testing::ElementsAre("Pending", "Pending"));
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateStopped");
}

TEST(Service, AModeWhoseServiceCannotBeInstalledIsAFailureThatRegisterMends)
{
    // Without the script to install, the registration must fail. Once the script is back,
    // -register is enough, and the mode need not be set again.
    sim::shell("mv /opt/qarn/scripts/qarnd /tmp");
    EXPECT_THAT(sim::run("qarn -set mode=autodeploy"), FailsWith("Registration failed"));

    sim::shell("mv /tmp/qarnd /opt/qarn/scripts");
    EXPECT_THAT(sim::run("qarn -register"), SucceedsWith("Registration successful"));
    EXPECT_TRUE(sim::awaitService(/*running=*/true));
}

TEST(Service, IsControlledAlsoWhileTheProcessorIsAway)
{
    // Wexo is stopped before the first command, so registering, starting and stopping must all
    // work without it.
    sim::simctl({"stop"});
    EXPECT_THAT(sim::run("qarn -register"), SucceedsWith("Registration successful"));
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    stopService();
}

// Neither the stop nor the service as it ends can write the state while another process holds the turn at
// Wexo, or while Wexo is away; the first command that reaches Wexo afterwards writes it.
TEST(Service, AStopThatWexoCannotRecordIsRecordedByTheNextCommand)
{
    // flock keeps the lock for as long as its command runs, that is until /tmp/held is removed.
    // The umask makes a newly created lock file private to its owner.
    const std::string holding = "umask 077; exec flock /tmp/wexorest.lock sh -c "
                                "'touch /tmp/held; while [ -e /tmp/held ]; do sleep 0.05; done'";
    ASSERT_NO_FATAL_FAILURE(enterMode("autodeploy"));
    // "held turn" is acted out by the holder process; the other two words are passed to simctl as
    // they stand.
    for (const std::string fault : {"held turn", "stop", "silence"}) {
        // The first round uses the service that enterMode started. Later rounds find it stopped by
        // the round before and start it again.
        if (!sim::isServiceRunning()) {
            ASSERT_EQ(sim::run("qarn -start").status, 0);
            ASSERT_TRUE(sim::awaitService(/*running=*/true));
        }
        // The running state must be recorded before the fault sets in, since the check after the
        // stop relies on Wexo still showing "Running".
        ASSERT_TRUE(sim::waitUntil([] { return sim::rootMember("ServiceState") == "Running"; })) << fault;
        std::unique_ptr<sim::Background> holder;
        if (fault == "held turn") {
            holder = std::make_unique<sim::Background>(holding);
            ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/held"); }));
        } else {
            sim::simctl({fault});
        }

        const sim::Result stop = sim::run("qarn -stop");
        EXPECT_THAT(stop, SucceedsWith("Qarn Service stopped successfully\nWexo has not recorded the service "
                                       "state Stopped yet. Qarn keeps it, and the next command that reaches "
                                       "Wexo records it\n"))
            << fault;
        ASSERT_TRUE(sim::awaitService(/*running=*/false));
        if (holder) {
            sim::shell("rm /tmp/held");
            // Waiting for the holder's end makes sure that its lock is released before the next
            // command runs.
            holder->wait();
        } else {
            sim::simctl({"start"});
        }
        // The fault is over but no command has run since, so the old state still stands. The
        // -status below then writes the kept state and removes its file.
        EXPECT_EQ(sim::rootMember("ServiceState"), "Running") << fault;

        EXPECT_EQ(sim::run("qarn -status").status, 0) << fault;
        EXPECT_EQ(sim::rootMember("ServiceState"), "Stopped") << fault;
        EXPECT_FALSE(sim::exists("/var/tmp/qarn/unrecorded-service-state")) << fault;
    }

    // A service that starts again outdates a kept state at once, whether Wexo is away or still shows it
    // running.
    const std::string kept = "/var/tmp/qarn/unrecorded-service-state";
    for (const bool isAwayAtStart : {true, false}) {
        ASSERT_EQ(sim::run("qarn -start").status, 0);
        ASSERT_TRUE(sim::awaitService(/*running=*/true));
        sim::simctl({"stop"});
        EXPECT_THAT(sim::run("qarn -stop"), SucceedsWith("Qarn keeps it"));
        ASSERT_TRUE(sim::awaitService(/*running=*/false));
        ASSERT_TRUE(sim::exists(kept));
        if (!isAwayAtStart)
            sim::simctl({"start"});
        // Started through the init script, with no qarn command by this test in between that could
        // record the kept state first. The service itself has to drop it.
        sim::shell("/etc/init.d/qarnd start");
        ASSERT_TRUE(sim::awaitService(/*running=*/true));
        EXPECT_TRUE(sim::waitUntil([&] { return !sim::exists(kept); })) << isAwayAtStart;
        if (isAwayAtStart)
            sim::simctl({"start"});
        EXPECT_EQ(sim::run("qarn -status").status, 0);
        EXPECT_TRUE(sim::waitUntil([] { return sim::rootMember("ServiceState") == "Running"; }));
        stopService();
    }

    // Only a state that a stop keeps is written.
    sim::writeFile(kept, "Bogus\n");
    // The unknown content is discarded without failing the command, and "Stopped" remains from the
    // last stopService.
    EXPECT_EQ(sim::run("qarn -status").status, 0);
    EXPECT_FALSE(sim::exists(kept));
    EXPECT_EQ(sim::rootMember("ServiceState"), "Stopped");
}

// A stop, and the service that it ends, log out as any run does: a busy logout is asked again within the
// stop's time, and no session stays open on a processor that has few to give.
TEST(Service, AStopLeavesNoSessionOpenWhenTheLogoutFindsWexoBusy)
{
    const std::string sessions = "/redfish/v1/SessionService/Sessions/";
    sim::setSecurity(4, "admin:secret");
    ASSERT_EQ(sim::run("qarn -set wexousername=admin wexopassword=secret").status, 0);
    ASSERT_NO_FATAL_FAILURE(enterMode("autodeploy"));
    sim::simctl({"retry-after", "1"});
    // The service's rounds come first. After them it stays stopped, so in the second pass the stop
    // command is alone in logging out.
    for (const bool isServiceRunning : {true, false}) {
        for (const std::string status : {"429", "503"}) {
            if (isServiceRunning && !sim::isServiceRunning()) {
                ASSERT_EQ(sim::run("qarn -start").status, 0);
                ASSERT_TRUE(sim::awaitService(/*running=*/true));
            }
            // Counts the logouts that were answered with the current status: the request line must
            // begin with DELETE and the sessions path and end in, say, "429". The size check comes
            // first because the subtraction of the unsigned sizes would wrap on a shorter line.
            const auto busyLogouts = [&] {
                const std::vector<std::string> served = sim::requests();
                return std::count_if(served.cbegin(), served.cend(), [&](const std::string& line) {
                    return line.rfind("DELETE " + sessions, 0) == 0 && line.size() > status.size()
                           && line.compare(line.size() - status.size(), status.size(), status) == 0;
                });
            };
            // The request log also holds earlier rounds, so the difference counts. It must be read
            // before the strike, which makes one logout fail.
            const auto before = busyLogouts();
            sim::simctl({"strike", "1", "DELETE", "Sessions", status});
            EXPECT_EQ(sim::run("qarn -stop").status, 0) << status;
            ASSERT_TRUE(sim::awaitService(/*running=*/false));
            EXPECT_EQ(busyLogouts() - before, 1) << status;
            // Each has ended its session by the time that it has ended.
            EXPECT_EQ(sim::resource(sessions)["Members@odata.count"].asInt(), 0)
                << status << (isServiceRunning ? " with the service" : " alone");
        }
    }
}

TEST(Service, DeregisterSucceedsExactlyWhenTheServiceAndTheProviderAreGone)
{
    // On demand there is no service, which leaves the deregistration nothing to fail at.
    sim::shell("qarn -clearstaging");
    EXPECT_THAT(sim::run("qarn -deregister"),
                SucceedsWith("Qarn is not registered as a service, so there is no service to deregister\n"
                             "Successfully removed Qarn Naxo Provider\n"));
    EXPECT_FALSE(hasProvider());

    // An init script that cannot be removed keeps the service registered.
    ASSERT_NO_FATAL_FAILURE(enterMode("autodeploy"));
    ASSERT_NO_FATAL_FAILURE(stopService());
    // A directory that is not empty takes the script's place, so removing it as a file fails even
    // for root.
    sim::shell("rm /etc/init.d/qarnd && mkdir -p /etc/init.d/qarnd/kept");
    const sim::Result kept = sim::run("qarn -deregister");
    EXPECT_EQ(kept.status, 1) << kept;
    EXPECT_THAT(kept.out, testing::EndsWith("Successfully removed Qarn Naxo Provider\nThe Qarn Naxo Provider "
                                            "was removed, but the service is still registered on this host. "
                                            "Service deregistration failed\n"))
        << kept;
    EXPECT_FALSE(hasProvider());
    sim::shell("rm -r /etc/init.d/qarnd");

    ASSERT_NO_FATAL_FAILURE(enterMode("autodeploy"));
    ASSERT_NO_FATAL_FAILURE(stopService());
    // The service is deregistered although the provider cannot be removed. The command still
    // fails, because it needs both to be gone.
    sim::simctl({"fail", "DELETE", "Providers", "500"});
    EXPECT_THAT(sim::run("qarn -deregister"), FailsWith("Failed to remove the Qarn Naxo Provider"));
    EXPECT_FALSE(sim::isServiceRegistered());
    sim::simctl({"fail", "off"});

    sim::simctl({"stop"});
    EXPECT_THAT(sim::run("qarn -deregister"), FailsWith("Failed to remove the Qarn Naxo Provider"));
    sim::simctl({"start"});
    // Neither the refused DELETE nor the attempt with Wexo away removed the provider, so the same
    // command can be repeated until it succeeds.
    EXPECT_TRUE(hasProvider());

    EXPECT_THAT(sim::run("qarn -deregister"), SucceedsWith("Successfully removed Qarn Naxo Provider"));
    EXPECT_FALSE(hasProvider());
}

TEST(Credentials, SavedOnceTheyServeCommandsAndTheServiceUntilTheyAreCleared)
{
    const std::string password = "Tr0ub4dor-xyzzy";
    sim::setSecurity(4, "operator:" + password);
    // Wexo now asks for a login and none is stored yet, so even a setting of Qarn's own cannot be
    // changed.
    EXPECT_EQ(sim::run("qarn -set savelogs=true").status, 1);

    EXPECT_THAT(sim::run("qarn -set wexousername=operator wexopassword=" + password + " savelogs=true"),
                SucceedsWith("Successfully saved Wexo credentials."));
    EXPECT_EQ(sim::setting("SaveLogs"), "true");
    ASSERT_NO_FATAL_FAILURE(enterMode("autodeploy"));
    sim::queueBundle("a.zip");
    ASSERT_TRUE(completesQueue());
    // No credentials are given here, so both commands depend on the stored ones.
    EXPECT_EQ(sim::run("qarn -status && qarn -exportconfig /tmp/settings.dat").status, 0);
    ASSERT_NO_FATAL_FAILURE(stopService());

    // Lists the files that hold the password in plain text, the exported settings and the saved
    // logs among them. Skipping devices keeps grep from blocking on a FIFO.
    EXPECT_EQ(sim::run("grep -rl -D skip " + password + " /var /tmp /etc /opt /root /usr/local").out, "");
    EXPECT_THAT(sim::simctl({"health"}), Not(HasSubstr(password)));

    EXPECT_THAT(sim::run("qarn -clearwexocreds"), SucceedsWith("Removed Wexo credentials from database."));
    EXPECT_FALSE(sim::exists("/var/tmp/qarn/qarn_aes"));
    // With the stored credentials gone, the command fails at the login again.
    EXPECT_EQ(sim::run("qarn -status").status, 1);
    // Nothing to remove is no failure.
    EXPECT_THAT(sim::run("qarn -clearwexocreds"),
                SucceedsWith("No Wexo credentials are stored, so there were none to remove."));
}

TEST(Credentials, ThoseThatCannotBeSavedFailTheCommandButNotItsOtherParameters)
{
    // The -status comes first so that the work folder exists, as mkdir makes no parents. The
    // directory then occupies the place of the credentials file, and saving fails.
    sim::shell("qarn -status && mkdir /var/tmp/qarn/qarn_aes");
    EXPECT_THAT(sim::run("qarn -set wexousername= savelogs=false"),
                FailsWith("Failed to set the Wexo credentials: the user name is empty."));
    EXPECT_EQ(sim::setting("SaveLogs"), "false");
    sim::setSecurity(4, "operator:secret");
    EXPECT_THAT(sim::run("qarn -set wexousername=operator wexopassword=secret savelogs=true"),
                FailsWith("Error while saving credentials to database."));
    // The login given on the command line served this command although it could not be stored, so
    // the other parameter took effect.
    EXPECT_EQ(sim::setting("SaveLogs"), "true");
}

} // namespace
