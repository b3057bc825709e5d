// Wexo that goes away, falls silent or refuses at some packet of a run: the run gives it up once, on every
// channel, says why, and leaves nothing in a state that the next run cannot take up.

#include "qarnlog.h"
#include "simcommand.h"
#include "simqueue.h"
#include "simservice.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

// The cause follows this text in the same message, so the tests can look for the beginning alone
// or add the cause they expect.
const std::string Unreachable = "Wexo could not be reached: ";
// Names the user that SetUp configures, so the two must change together.
const std::string RefusedLogin = "Wexo refused the login of user admin.";

// Reads one of the simulator's counters. They run on through a test, so callers take the
// difference of two readings. Output that is no number makes stoi throw, which fails the test.
int simNumber(const std::string& command)
{
    return std::stoi(sim::simctl({command}));
}

// Counts without overlap, so "aa" is found twice in "aaaa". The part must not be empty: the search
// would then find it at the same place for ever.
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class WexoAway : public testing::Test
{
protected:
    // A fatal failure in here keeps the test's body from running, so no test goes on without a
    // working login.
    void SetUp() override
    {
        sim::setSecurity(4, "admin:secret");
        // The same credentials that the simulated Wexo was just given. Without them the later runs
        // would be refused at the login and not meet the fault under test.
        ASSERT_EQ(sim::run("qarn -set wexousername=admin wexopassword=secret").status, 0);
        // Removes the log of the -set above, so that what a test finds in the logs comes from its
        // own runs.
        sim::shell("rm -f /var/tmp/qarn/qarn_*.log");
    }
};

// "stop" and "silence" differ in what the run can see: the first takes Wexo away, the second
// leaves it taking channels but never replying. Both must end in the same way.
TEST_F(WexoAway, InTheMiddleOfARunCostsOneResetAndVerifyAndNothingIsSentAfterIt)
{
    for (const std::string fault : {"stop", "silence"}) {
        // Lifts the fault of the round before; on the first round there is none to lift.
        sim::simctl({"start"});
        sim::shell("rm -f /var/tmp/qarn/qarn_*.log");
        const int opens = simNumber("opens");
        // A strike names the matching request to hit by its number, then a method, a pattern for
        // the target, and the fault. Here it is the tenth request of any kind, so the run is well
        // under way.
        sim::simctl({"strike", "10", "*", ".", fault});

        const sim::Result result = sim::run("qarn -status");
        EXPECT_THAT(result.out, HasSubstr(Unreachable)) << fault;
        // The run uses several channels, and each could report the loss on its own. One message
        // shows that they share the knowledge that Wexo is gone.
        EXPECT_EQ(occurrences(result.out, Unreachable), 1) << fault;
        const std::string log = sim::commandLog();
        // Either text would mean that the run took up its work again after it had given Wexo up.
        EXPECT_THAT(log, Not(HasSubstr("connecting again"))) << fault;
        EXPECT_THAT(log, Not(HasSubstr("trying again"))) << fault;
        // A silent processor takes every open; a reset and verify makes a few in its minute.
        EXPECT_LE(simNumber("opens") - opens, 8) << fault;
    }
}

TEST_F(WexoAway, OneBadReplyIsRepairedOnANewChannelAndToldForWhatItWas)
{
    // The run's first request is the login, on a channel that has served nothing yet.
    const struct
    {
        // The fault that the simulator puts in place of a good reply.
        const char* fault;
        // The number of the request that is hit, kept as text because it is passed on to simctl as
        // it stands.
        const char* request;
        // What the log must contain. The row for damage at request 3 leaves out which request it
        // was, so a change in the order of later requests does not break it.
        const char* told;
    } cases[] = {
        {"damage", "1",
         "Wexo's reply to the login before GET /redfish/v1/ arrived damaged, connecting again"},
        {"damage", "3", "arrived damaged, connecting again"},
        {"error", "1", "The connection to Wexo was lost (I/O error), connecting again"},
        {"error", "3", "The connection to Wexo was lost (I/O error), connecting again"},
    };
    for (const auto& row : cases) {
        const std::string what = std::string(row.fault) + " at request " + row.request;
        // Each row needs a log of its own, or a message from an earlier row with the same text
        // would satisfy it.
        sim::shell("rm -f /var/tmp/qarn/qarn_*.log");
        sim::simctl({"strike", row.request, "*", ".", row.fault});
        const sim::Result result = sim::run("qarn -status");
        EXPECT_EQ(result.status, 0) << what << result;
        EXPECT_THAT(result.out, Not(HasSubstr(Unreachable))) << what;
        EXPECT_THAT(sim::commandLog(), HasSubstr(row.told)) << what;
        // An empty list means that the strike was used up. Without this check a row would pass
        // even if the run had never reached the request.
        EXPECT_EQ(sim::simctl({"strikes"}), "") << what;
    }
}

// Unlike a stop, a blink ends by itself, so the same run can finish the download and install the
// component.
TEST_F(WexoAway, ABlinkDuringADownloadIsGotOverInTheSameRun)
{
    sim::queueBundle("d.zip", "--size 1");
    // Hits the second chunk, so the download has begun and is cut in its middle.
    sim::simctl({"strike", "2", "CHUNK", "d.zip", "blink3"});
    const sim::Result result = sim::run("qarn -deploy");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete Success"));
}

// Two runs: the first loses Wexo in the middle of the download, and the second must find the item
// as if it had not been tried.
TEST_F(WexoAway, DuringADownloadLeavesTheItemPendingForTheNextRun)
{
    sim::queueBundle("d.zip", "--size 1");
    sim::simctl({"strike", "2", "CHUNK", "d.zip", "stop"});
    const sim::Result away = sim::run("qarn -deploy");
    // The run fails although the item does not: what went wrong lies with Wexo and not with the
    // component.
    EXPECT_EQ(away.status, 1);
    EXPECT_THAT(away.out,
                HasSubstr("its component could not be downloaded while Wexo is away; it stays Pending"));
    EXPECT_THAT(away.out, HasSubstr(Unreachable));

    // Wexo has to be back before the states are looked at and before the second run.
    sim::simctl({"start"});
    EXPECT_THAT(sim::queueStates(), ElementsAre("Pending"));
    // Shows that the Pending state is of use: the next run downloads and installs the item with no
    // repair by hand.
    EXPECT_EQ(sim::run("qarn -deploy").status, 0);
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete Success"));
}

// The password changes in the middle of the download, so the login that the run already had does
// not help a channel opened after that.
TEST_F(WexoAway, ALoginRefusedOnTheDownloadsChannelIsTheRunsOnlyOneAndIsTold)
{
    sim::queueBundle("d.zip", "--size 1");
    // This counter takes refused logins only; runs whose logins succeed leave it as it was.
    const int refused = simNumber("logins");
    sim::simctl({"strike", "2", "CHUNK", "d.zip", "new-password"});

    const sim::Result result = sim::run("qarn -deploy");
    EXPECT_EQ(result.status, 1);
    // One message and one refused login belong together: once one channel is refused, no other
    // channel may try the same password again.
    EXPECT_EQ(occurrences(result.out, RefusedLogin), 1) << result;
    EXPECT_EQ(simNumber("logins") - refused, 1);
    // A refused login says nothing about the component, so the item is left for a run that has the
    // right password.
    EXPECT_THAT(sim::queueStates(), ElementsAre("Pending"));
}

// Every key agreement is refused here, so the repair cannot succeed and the run has to end with
// the reason. The test after the next helper run shows the single refusal that is repaired.
TEST_F(WexoAway, ARefusedKeyAgreementIsToldAsSuch)
{
    sim::simctl({"refuse-key-agreements"});
    const int opens = simNumber("opens");
    const sim::Result result = sim::run("qarn -status");
    EXPECT_EQ(result.status, 1);
    // The cause in brackets has to come through to the console, so that this is not taken for a
    // Wexo that does not answer.
    EXPECT_THAT(result.out, HasSubstr(Unreachable + "the channel could not be secured (Access denied)"));
    // The first refusal may be a processor that restarts, and costs one reset and verify, which the second
    // refusal ends at once.
    EXPECT_LE(simNumber("opens") - opens, 3);
}

TEST_F(WexoAway, OneRefusedKeyAgreementIsRepairedByAResetAndVerify)
{
    // Only the -deploy needs the item; the -status before it leaves it Pending.
    sim::queueBundle("d.zip", "--size 1");
    // The first key agreement of a -status is its request channel's, the second of a -deploy its download's.
    for (const auto& [command, agreement] : {std::pair{"qarn -status", "1"}, {"qarn -deploy", "2"}}) {
        // KEY stands for the step of securing a channel where a request's method stands elsewhere,
        // and the number counts those steps over the channels of the run.
        sim::simctl({"strike", agreement, "KEY", "^", "fail"});
        const sim::Result result = sim::run(command);
        EXPECT_EQ(result.status, 0) << result;
        EXPECT_THAT(result.out, Not(HasSubstr(Unreachable))) << command;
        EXPECT_EQ(sim::simctl({"strikes"}), "") << command;
    }
    // Checked after both commands, as it is the -deploy of the second round that installs the
    // item.
    EXPECT_THAT(sim::queueStates(), ElementsAre("Complete Success"));
}

TEST_F(WexoAway, OneBadReplyWhileAnyChannelOfAStatusIsSecuredIsRepaired)
{
    // A -status opens three channels: its requests', the security-state query's and the health log's. A
    // failed status to the login is a refusal of the credentials, and so no fault to repair.
    for (const std::string step : {"CERT", "KEY", "LOGIN"}) {
        // Three steps, two faults and three channels make 18 runs. A single one that is not
        // repaired fails under the name built below.
        for (const std::string fault : {"error", "damage"}) {
            for (const std::string channel : {"1", "2", "3"}) {
                const std::string what = fault + " at " + step + " of channel " + channel;
                const int refused = simNumber("logins");
                // The number counts the same step across channels, so "2" with LOGIN hits the
                // login of the second channel.
                sim::simctl({"strike", channel, step, "^", fault});
                const sim::Result result = sim::run("qarn -status");
                EXPECT_EQ(result.status, 0) << what << result;
                EXPECT_THAT(result.out, HasSubstr("Wexo Security Mode......................: High Security"))
                    << what;
                // The run's output need not show that the third channel was repaired, so the
                // used-up strike is the proof that the fault did happen there.
                EXPECT_EQ(sim::simctl({"strikes"}), "") << what;
                // A damaged or lost reply to a login must not be taken for a refusal, and
                // repeating that login must not produce one.
                EXPECT_EQ(simNumber("logins"), refused) << what;
            }
        }
    }
}

TEST_F(WexoAway, ALostReplyIsLoggedWhenItsChannelHasCarriedTheRequestAgain)
{
    // The reply's wait runs in real time: this costs half a minute.
    sim::simctl({"strike", "5", "*", ".", "lose"});
    // The run has to succeed: one lost reply costs time but no result.
    const sim::Result result = sim::run("qarn -status");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_EQ(sim::simctl({"strikes"}), "");
    // The one message tells the loss and the repair together, so it can only be written after the
    // request has gone through again.
    EXPECT_THAT(sim::commandLog(),
                sim::HasLogged("was lost (it did not come in time); its channel was reset and verified, and "
                               "the request sent again"));
}

// A server error is an answer, so the channel is sound and must not be opened anew for it. The
// limits below hold the run to that.
TEST_F(WexoAway, ServerErrorsAtEveryRequestKeepTheChannelAndEndTheRunAfterOneRequestsTries)
{
    const int opens = simNumber("opens");
    // Clears the record of requests, so that the logins of the -set in SetUp are not counted
    // below.
    sim::simctl({"requests", "clear"});
    sim::simctl({"fail", "*", ".", "500"});
    const sim::Result result = sim::run("qarn -status");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Wexo is busy (status 500"));
    // The POSTs are the tries of the login. Four of them end the run; were the tries counted for
    // each request or channel anew, there would be more.
    EXPECT_EQ(occurrences(sim::simctl({"requests"}), "POST"), 4);
    // A -status opens three channels when all is well, so this leaves no room for one opened
    // because of the errors.
    EXPECT_LE(simNumber("opens") - opens, 3);
}

// The same errors as in the test above, met by a stop: one try in place of four.
TEST_F(WexoAway, AStopAgainstServerErrorsAsksOnceAndNamesThem)
{
    sim::simctl({"requests", "clear"});
    sim::simctl({"fail", "*", ".", "500"});
    const sim::Result result = sim::run("qarn -stop");
    EXPECT_EQ(result.status, 1);
    // A stop does not wait: the first refused login ends the run's requests.
    EXPECT_EQ(occurrences(sim::simctl({"requests"}), "POST"), 1) << sim::simctl({"requests"});
    // The message must name the status and Wexo's own text for it, as well as why there was no
    // second try.
    EXPECT_THAT(result.out,
                HasSubstr("Wexo is busy (status 500: Base.1.8.GeneralError: simctl fail), and Qarn "
                          "does not ask again while it stops"));
    EXPECT_THAT(sim::commandLog(), Not(HasSubstr("asking again")));
}

// The service is idle here, so the stop has nothing to wait for but Wexo, and must succeed without
// it.
TEST_F(WexoAway, AStopDoesNotWaitOnAWexoThatFellSilent)
{
    ASSERT_EQ(sim::run("qarn -set mode=autodeploy").status, 0);
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    // The service must have finished a run and be waiting for its next one; silenced earlier, it
    // could be caught in the middle of its requests.
    ASSERT_TRUE(sim::waitUntil([] { return sim::countInServiceLog("Polling interval reached") > 0; }));
    sim::simctl({"silence"});

    const auto start = std::chrono::steady_clock::now();
    const sim::Result result = sim::run("qarn -stop");
    const auto took = std::chrono::steady_clock::now() - start;
    // The silence must not turn into a failure: the service did stop, and that is what the command
    // was asked for.
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_TRUE(sim::awaitService(/*running=*/false));
    // Waiting on Wexo would cost at least a minute of verification, after a request that times out.
    EXPECT_LT(took, std::chrono::seconds(75)) << result;
}

// Here the stop cannot succeed, as a flash must not be cut off. It has to say so within the
// minute, whichever of its requests the silence begins at.
TEST_F(WexoAway, AStopEndsWithinAMinuteWhileTheServiceFlashesAndWexoFallsSilent)
{
    // Silent from the stop's first request, or only at its last, after all its waits.
    const std::vector<std::string> silences[] = {{"silence"}, {"strike", "1", "DELETE", ".", "silence"}};
    ASSERT_EQ(sim::run("qarn -set mode=autodeploy").status, 0);
    for (const std::vector<std::string>& silence : silences) {
        // The first file keeps the firmware's script running. The second is that script's sign
        // that it has begun, and one left from the round before would end the wait below too
        // early.
        sim::shell("touch /tmp/hold; rm -f /tmp/flashing");
        // The service ended at the close of the first round, so the second round has to start it
        // again.
        if (!sim::isServiceRunning()) {
            ASSERT_EQ(sim::run("qarn -start").status, 0);
        }
        ASSERT_TRUE(sim::awaitService(/*running=*/true));
        // The file takes the first word of the silence as its name, so the two rounds queue
        // different files, silence.zip and strike.zip.
        sim::queueFirmware(silence.front() + ".zip",
                           "--run 'touch /tmp/flashing; while [ -e /tmp/hold ]; do sleep 0.1; done'");
        // Wexo may fall silent only once the flash is running; before that the service could not
        // even fetch its work.
        ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/flashing"); }));
        sim::simctl(silence);

        // In real time, so that this clock sees every wait of the stop.
        const auto start = std::chrono::steady_clock::now();
        // Without this setting the simulator may shorten waits, and the limit of 60 seconds would
        // then prove nothing.
        const sim::Result result = sim::run("SIM_REAL_TIME=1 qarn -stop");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_THAT(result.out + result.err, HasSubstr("Qarn Service is performing an operation")) << result;
        EXPECT_NE(result.status, 0);
        EXPECT_LT(took, std::chrono::seconds(60)) << silence.front() << result;
        // The stop has given up, but the service must still be there to finish the flash.
        EXPECT_TRUE(sim::isServiceRunning());

        // Wexo comes back before the script is let go, so the service can record the result. It
        // then ends without another command: the request to stop outlived the command that made
        // it.
        sim::simctl({"start"});
        sim::shell("rm /tmp/hold");
        EXPECT_TRUE(sim::awaitService(/*running=*/false));
    }
}

// The signal goes to the service directly, with no -stop beside it, so the time measured is the
// service's own. The shell looks for the process every 0.1 s and turns nanoseconds into
// milliseconds, so 10000 is ten seconds.
TEST_F(WexoAway, AServiceAskedToStopWaitsForASilentWexoOnce)
{
    ASSERT_EQ(sim::run("qarn -set mode=autodeploy").status, 0);
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    ASSERT_TRUE(sim::waitUntil([] { return sim::countInServiceLog("Mode of update is detected") > 0; }));
    sim::simctl({"silence"});

    // After the signal it writes its state and posts its health log; the machine's own clock times that.
    const std::string took =
        sim::shell("pid=$(cat /var/run/qarnd.pid); start=$(date +%s%N); kill -USR1 $pid; "
                   "while kill -0 $pid 2>/dev/null; do sleep 0.1; done; "
                   "echo $(( ($(date +%s%N) - start) / 1000000 ))");
    // One read's wait of 6 s for the reply that does not come, and none for the requests after it.
    EXPECT_LT(std::stoi(took), 10000) << took << " ms";
    // Confirms that the short time was that of a real end.
    EXPECT_FALSE(sim::isServiceRunning());
}

// Wexo itself is well in this test; it is the lock file in front of it that is taken, and a stop
// must not wait the full time for that either.
TEST_F(WexoAway, AStopEndsWhileAnotherProcessHoldsItsTurnAtWexo)
{
    ASSERT_EQ(sim::run("qarn -set mode=autodeploy").status, 0);
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    // The umask keeps a lock file that this command creates to its owner alone. The shell that
    // flock runs holds the lock until the file /tmp/held is removed.
    sim::Background holder("umask 077; flock /tmp/wexorest.lock sh -c "
                           "'touch /tmp/held; while [ -e /tmp/held ]; do sleep 0.05; done'");
    // The file appears only after flock has the lock, so from here on the turn is certain to be
    // taken.
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/held"); }));

    const auto start = std::chrono::steady_clock::now();
    const sim::Result result = sim::run("qarn -stop");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(sim::awaitService(/*running=*/false)) << result;
    EXPECT_LT(took, std::chrono::seconds(60)) << result;
    // Lets the holder's loop end, without which the wait after it would not return.
    sim::shell("rm /tmp/held");
    holder.wait();
}

// Is put between single quotes in the commands below, so it must contain none itself.
const std::string Holding = "touch /tmp/held; while [ -e /tmp/held ]; do sleep 0.05; done";

TEST_F(WexoAway, ACommandWaitsForATurnThatAnotherProcessKeepsNoLongerThanASoundTurnLasts)
{
    // With exec, flock takes the place of the shell, so the pid of the Background is that of the
    // process which took the lock, the one that the messages must name.
    sim::Background holder("umask 077; exec flock /tmp/wexorest.lock sh -c '" + Holding + "'");
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/held"); }));
    const std::string process = "process " + std::to_string(holder.pid());
    const std::string waiting = "Waiting for another process's turn at Wexo to end: " + process
                                + " holds /tmp/wexorest.lock. Qarn waits for it up to 10 minutes\n";
    // The whole text is compared, including the advice, so that the console says no more and no
    // less than this.
    const std::string cause =
        "Wexo could not be asked: " + process
        + " has held its turn at Wexo (/tmp/wexorest.lock) for more than 10 minutes, "
          "longer than a sound turn lasts. Wait until that process has ended, or end it "
          "if it is stuck, then try again.\n";

    // The console names the holder within seconds of real time, long before the wait ends.
    sim::Background status("exec qarn -status >/tmp/status.out");
    // The output goes to a file so that it can be read while the command still runs. Position 0
    // means that the notice is the first thing printed.
    EXPECT_TRUE(sim::waitUntil(
        [&] { return sim::exists("/tmp/status.out") && sim::readFile("/tmp/status.out").find(waiting) == 0; },
        std::chrono::seconds(4)));
    // Shows that the notice came during the wait and not together with the final message.
    EXPECT_TRUE(status.isRunning());
    EXPECT_EQ(status.wait().status, 1);
    EXPECT_EQ(sim::readFile("/tmp/status.out"), waiting + cause);

    // A command that installs and one that only changes a setting must give the same two texts, as
    // both need the turn before anything else.
    for (const std::string command : {"qarn -deploy", "qarn -set pollingintervalinminutes=30"}) {
        sim::shell("rm -f /var/tmp/qarn/qarn_*.log");
        const sim::Result result = sim::run(command);
        EXPECT_THAT(result, sim::FailsWith(waiting + cause)) << command;
        // This would be a second complaint that follows from the first and hides the real cause.
        EXPECT_THAT(result.out, Not(HasSubstr("Unable to read the Qarn settings"))) << command;
        const std::string log = sim::commandLog();
        EXPECT_EQ(occurrences(log, "Waiting for another process's turn"), 1) << log;
        // The log starts its sentence with the holder, so "process 12" is looked for as "Process
        // 12".
        EXPECT_EQ(
            occurrences(log, "P" + process.substr(1) + " has held its turn at Wexo for more than 10 minutes"),
            1)
            << log;
        // Neither of these may appear: the lock works as it should, and the holder is flock and
        // not Qarn.
        EXPECT_THAT(log, Not(HasSubstr("Unable to lock"))) << command;
        EXPECT_THAT(log, Not(HasSubstr("Another process of Qarn"))) << command;
    }
    sim::shell("rm /tmp/held");
    holder.wait();

    // Once the turn is free, the next run must go through and carry nothing over from the wait.
    sim::shell("rm -f /var/tmp/qarn/qarn_*.log");
    EXPECT_EQ(sim::run("qarn -status").status, 0);
    EXPECT_THAT(sim::commandLog(), Not(HasSubstr("has held its turn")));
}

// The kernel names the process that took the lock, which may have left it to its child and closed the file:
// that process holds nothing, and is not named.
TEST_F(WexoAway, AHolderThatCannotBeProvenIsNamedAsAnotherProcess)
{
    // The parent takes the lock and forks. An flock belongs to the open file, which the child
    // shares, so it stays in force when the parent closes its own copy. The parent then only waits
    // for the child.
    sim::writeFile("/tmp/holder.py", "import fcntl, os, time\n"
                                     "lock = open('/tmp/wexorest.lock', 'a')\n"
                                     "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                                     "if os.fork() == 0:\n"
                                     "    open('/tmp/held', 'w').close()\n"
                                     "    while os.path.exists('/tmp/held'):\n"
                                     "        time.sleep(0.05)\n"
                                     "    os._exit(0)\n"
                                     "lock.close()\n"
                                     "os.wait()\n");
    sim::Background holder("umask 077; exec python3 /tmp/holder.py");
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/held"); }));
    // Makes sure of the case under test: the kernel still lists the parent's pid although the
    // child alone keeps the lock.
    ASSERT_THAT(sim::shell("cat /proc/locks"), HasSubstr(" " + std::to_string(holder.pid()) + " "));

    const sim::Result result = sim::run("qarn -status");
    // No pid is given in either sentence, since the one that the kernel offers is not the
    // holder's.
    EXPECT_THAT(result,
                sim::FailsWith("Waiting for another process's turn at Wexo to end: another process holds "
                               "/tmp/wexorest.lock. Qarn waits for it up to 10 minutes\nWexo could not be "
                               "asked: another process has held its turn at Wexo"));
    // Ends the child's loop, which frees the lock and lets the parent return from its wait.
    sim::shell("rm /tmp/held");
    holder.wait();
}

// Here the holder is a real Qarn command, and the message must say so besides giving its pid.
TEST_F(WexoAway, AHolderThatRunsQarnIsNamedAsQarn)
{
    // A command waits for a silent Wexo's reply while it holds its turn.
    sim::simctl({"silence"});
    sim::Background first("exec qarn -status");
    // The second command may start only when the first has the lock, or the two could change
    // places.
    ASSERT_TRUE(
        sim::waitUntil([] { return sim::shell("cat /proc/locks").find("FLOCK") != std::string::npos; }));

    const std::string notice = "Waiting for another process's turn at Wexo to end: another process of Qarn "
                               "(process "
                               + std::to_string(first.pid()) + ") holds /tmp/wexorest.lock";
    // Both are ended as the test ends, once the second has named the first.
    sim::Background second("exec qarn -status >/tmp/second.out");
    EXPECT_TRUE(sim::waitUntil([&] {
        return sim::exists("/tmp/second.out") && sim::readFile("/tmp/second.out").find(notice) == 0;
    })) << sim::readFile("/tmp/second.out");
}

// A single command tells of the wait once because it waits once. The service waits again at each
// interval, so it has to remember what it has already told.
TEST_F(WexoAway, AServiceTellsATurnThatAnotherProcessKeepsOnce)
{
    ASSERT_EQ(sim::run("qarn -set mode=autodeploy").status, 0);
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    ASSERT_TRUE(sim::waitUntil([] { return sim::countInServiceLog("Mode of update is detected") > 0; }));
    sim::Background holder("umask 077; exec flock /tmp/wexorest.lock sh -c '" + Holding + "'");
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/held"); }));

    // Each interval the service waits for the turn again, and gives it up again.
    const int polls = sim::countInServiceLog("Polling interval reached");
    // Three more intervals give the service several chances to repeat itself, without which a
    // count of 1 would prove little.
    ASSERT_TRUE(
        sim::waitUntil([&] { return sim::countInServiceLog("Polling interval reached") >= polls + 3; },
                       std::chrono::seconds(120)));
    const std::string process = "process " + std::to_string(holder.pid());
    EXPECT_EQ(sim::countInServiceLog("Waiting for another process's turn at Wexo to end: " + process), 1);
    // The end of the wait is told once too, apart from its beginning.
    EXPECT_EQ(sim::countInServiceLog("P" + process.substr(1)
                                     + " has held its turn at Wexo for more than 10 minutes"),
              1);
    EXPECT_EQ(sim::countInServiceLog("Unable to lock"), 0);
    sim::shell("rm /tmp/held");
    holder.wait();
    // With the lock free again the service must stop in the normal way, so its long wait has done
    // it no harm.
    ASSERT_EQ(sim::run("qarn -stop").status, 0);
}

TEST_F(WexoAway, AWalkWaitingForAnotherPartysItemDoesNotWaitOutTheHourOnAWexoItGaveUp)
{
    // The returned text identifies the item in a request's path. The item is for another party to
    // install, so the walk can only read it again and again until it is settled.
    const std::string other = sim::queueBundle("a.zip", "", R"({"UpdatableBy": ["Bmc"]})");
    sim::queueBundle("b.zip");
    // The second read of that very item takes Wexo away, when the walk is already waiting for it.
    // The "$" keeps the pattern from matching longer paths.
    sim::simctl({"strike", "2", "GET", other + "$", "stop"});

    const sim::Result result = sim::run("qarn -deploy");
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_THAT(result.out, HasSubstr(Unreachable)) << result;
    // The message blames the reading and promises another try; it does not call the item failed.
    EXPECT_THAT(result.out, HasSubstr("(a.zip): it could not be read from Wexo; the next run tries again"))
        << result;
    // This text belongs to a wait that ran its full hour, which would be wrong here, as the walk
    // ended when Wexo was given up.
    EXPECT_THAT(result.out, Not(HasSubstr("within one hour"))) << result;
    EXPECT_THAT(sim::commandLog(), Not(HasSubstr("Waited for the Wexo task queue")));

    sim::simctl({"start"});
    // b.zip could have been installed by Qarn, but it stands behind a.zip and must not overtake
    // it.
    EXPECT_THAT(sim::queueStates(), ElementsAre("Pending", "Pending"));
}

} // namespace
