/*
 * Starts real child processes through runChild and the CGlobal helpers and checks what the caller
 * learns about their end, output and environment. The runProcess overloads differ in what they
 * hand back, so the same killed child is a failure in one and a success in another. Later tests
 * cover detached processes, waits under a stream of signals, and the service lock, which the test
 * process takes while other processes probe it.
 */
#include "childprocess.h"
#include "productlog.h"
#include "simguest.h"
#include "waits.h"

#include <csignal>
#include <sys/time.h>
#include <unistd.h>

using namespace testing;
using Outcome = ChildResult::Outcome;

namespace {

using Process = LoggingTest;

constexpr int Patience = 60'000;

TEST_F(Process, TheWaysInWhichAChildEndsAreToldApart)
{
    // A death by signal is reported as 128 plus the signal number, as a shell does it: SIGHUP is
    // 1, so 128 + 1 = 129.
    const std::tuple<const char*, Outcome, int> cases[] = {
        {"exit 0", Outcome::Exited, 0},
        {"exit 3", Outcome::Exited, 3},
        {"kill -HUP $$", Outcome::Signalled, 129},
    };
    for (const auto& [line, outcome, exitCode] : cases) {
        const ChildResult result = runChild("sh", {"-c", line});
        EXPECT_EQ(result.outcome, outcome) << line;
        EXPECT_EQ(result.exitCode, exitCode) << line;
        EXPECT_EQ(CGlobal::executeSystemCommand(line, /*logResult=*/false), exitCode) << line;
    }

    EXPECT_EQ(runChild("no-such-program", {}).outcome, Outcome::NotStarted);
    // The program true exists, so only the change to the missing folder can keep it from starting.
    ChildOptions nowhere;
    nowhere.workingDirectory = "/missing";
    EXPECT_EQ(runChild("true", {}, nowhere).outcome, Outcome::NotStarted);
    EXPECT_EQ(runChild("sleep", {"100"}, 50ms).outcome, Outcome::TimedOut);
}

TEST_F(Process, AKilledProgramNeverReadsAsSuccess)
{
    const QStringList suicide{"-c", "echo output; kill -HUP $$"};
    QByteArray output;
    QByteArray error;
    int exitCode = 0;
    // Forms without an exit code parameter can tell of the kill only by returning false, even
    // though output arrived. The form that hands out 129 returns true.
    EXPECT_FALSE(CGlobal::runProcess("/", "sh", suicide, Patience));
    EXPECT_FALSE(CGlobal::runProcess("/", "sh", suicide, output, Patience));
    EXPECT_FALSE(CGlobal::runProcess("/", "sh", suicide, output, error, Patience));
    EXPECT_FALSE(CGlobal::execCmdWithOutput(suicide[1], output));
    EXPECT_TRUE(CGlobal::runProcess("/", "sh", suicide, output, error, exitCode, Patience));
    EXPECT_EQ(exitCode, 129);
}

TEST_F(Process, ATimeOutKillsTheChildAndLeavesTheOutputsAlone)
{
    // The outputs start with values that sleep would not produce, so a write to them after the
    // timeout would show.
    QByteArray output = "untouched";
    QByteArray error;
    int exitCode = -5;
    EXPECT_FALSE(CGlobal::runProcess("/", "sleep", {"100"}, output, error, exitCode, 100));
    EXPECT_EQ(output, "untouched");
    EXPECT_EQ(exitCode, -5);
    EXPECT_THAT(logText(), HasSubstr("Timeout occurred = 100"));
    // The pattern wants sleep in the first word, so a shell whose command line merely quotes the
    // pattern is not counted.
    EXPECT_EQ(sim::run("pgrep -f '^[^ ]*sleep 100'").out, "");
}

TEST_F(Process, LargeInputAndOutputDoNotBlockEachOther)
{
    ChildOptions options;
    // A million bytes exceed the default 64 KiB buffer of a Linux pipe. Writing all input before
    // reading any output would leave the parent and cat waiting for each other.
    options.input = QByteArray(1'000'000, 'x');
    EXPECT_TRUE(runChild("cat", {}, options).output == options.input);
    // true exits without reading its input, and the pipe that breaks must not turn its success
    // into a failure.
    EXPECT_TRUE(runChild("true", {}, options).succeeded());
}

TEST_F(Process, TheUpdateManagerGetsItsKeyLineRootAndFolder)
{
    // The word after an sh -c script becomes its $0, which shows that blanks and non-ASCII letters
    // survive. The blanks that echo puts around the line are missing from the expected output
    // because it is trimmed.
    const QStringList script{
        "-c", R"(read key; echo " $key|$BRELO_ROOT|$ZQVBRELO_ROOT|$PWD|$0 "; echo oops >&2; exit 3)",
        "größe x"};
    // The last argument picks the variable that carries the root: BRELO_ROOT if true,
    // ZQVBRELO_ROOT if false. With an empty root both expand to nothing.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"/root", true, "key|/root||/tmp|größe x"},
        {"/root", false, "key||/root|/tmp|größe x"},
        {"", true, "key|||/tmp|größe x"},
    };
    for (const auto& [root, debranded, expected] : cases) {
        QByteArray output;
        QByteArray error;
        int exitCode = 0;
        ASSERT_TRUE(
            CGlobal::runProcess("/tmp", "sh", script, "key", output, error, exitCode, -1, root, debranded));
        EXPECT_EQ(output.toStdString(), expected);
        EXPECT_EQ(error, "oops");
        EXPECT_EQ(exitCode, 3);
    }
}

TEST_F(Process, OutputIsCapturedAsEachFormPromises)
{
    QByteArray output;
    QByteArray error;
    // In this form the text from stderr also ends up behind the regular output, although a
    // separate error buffer is passed.
    EXPECT_TRUE(CGlobal::runProcess("/", "sh", {"-c", "echo one; echo two >&2"}, output, error, Patience));
    EXPECT_EQ(output, "one\ntwo");

    EXPECT_TRUE(CGlobal::execCmdWithOutput("echo ' a ' | tr a b; echo noise >&2", output));
    EXPECT_EQ(output, "b");
    // Output that is empty after trimming counts as a failure, even with exit code 0.
    EXPECT_FALSE(CGlobal::execCmdWithOutput("echo ' '", output));
    EXPECT_THAT(logText(), HasSubstr("The command echo ' ' failed with return code (0)"));

    // The blank and the semicolon in the file name would split an unquoted command line. Unlike
    // above, the newline at the end of the output is kept.
    EXPECT_TRUE(CGlobal::execute("echo größe", output, "/tmp/a b;c", {}, /*removeFile=*/true));
    EXPECT_EQ(output.toStdString(), "größe\n");
    EXPECT_FALSE(sim::exists("/tmp/a b;c"));
    EXPECT_TRUE(CGlobal::execute("echo gone", output, "/dev/null", {}, /*removeFile=*/true));
    EXPECT_EQ(output, "");
}

TEST_F(Process, ADetachedProgramRunsOnItsOwn)
{
    qint64 pid = 0;
    EXPECT_FALSE(CGlobal::runProcessDetached("/", "no-such-program", {}, pid));
    ASSERT_TRUE(CGlobal::runProcessDetached("/tmp", "sleep", {"100"}, pid));
    EXPECT_EQ(sim::shell("cd /proc/" + std::to_string(pid) + "; readlink cwd fd/1 fd/2"),
              "/tmp\n/dev/null\n/dev/null");
    EXPECT_TRUE(CGlobal::isProcessRunning(pid));

    ::kill(pid, SIGKILL);
    EXPECT_TRUE(sim::waitUntil([pid] { return !CGlobal::isProcessRunning(pid); }));
    // To kill(), 0 means the caller's own process group and -1 every process it may signal, so
    // neither may pass for a running process.
    EXPECT_FALSE(CGlobal::isProcessRunning(0));
    EXPECT_FALSE(CGlobal::isProcessRunning(-1));
}

TEST_F(Process, OnlyTheInterruptibleWaitIsCutShortByASignal)
{
    ::setenv("SIM_REAL_TIME", "1", 1);
    // Without a handler SIGALRM would end the test process, and an ignored signal would not
    // interrupt a wait.
    std::signal(SIGALRM, [](int) {});
    const itimerval everyTenMilliseconds = {{0, 10'000}, {0, 10'000}};
    ::setitimer(ITIMER_REAL, &everyTenMilliseconds, nullptr);

    EXPECT_FALSE(waitUnlessSignalled(1h));
    // About ten alarms arrive during these 100 ms, and waitFor has to go on with the remaining
    // time after each.
    const auto start = sim::realClock();
    waitFor(100ms);
    EXPECT_GE(sim::realClock() - start, 100ms);

    // A zero value disarms the timer, so that no alarm reaches code that runs later.
    const itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

TEST_F(Process, TheInstanceLockExcludesOtherProcesses)
{
    // These locks belong to a process, so only another process can notice a conflict. Python exits
    // with an error if the lock is taken, and its exit frees a lock it did get.
    const std::string tryLock = "python3 -c \"import fcntl; fcntl.lockf(open('/tmp/service.lock', 'w'), "
                                "fcntl.LOCK_EX | fcntl.LOCK_NB)\"";
    EXPECT_EQ(sim::run(tryLock).status, 0);
    EXPECT_EQ(CGlobal::lockFileForConcurrency(InstanceToCheck::Service), 0);
    EXPECT_NE(sim::run(tryLock).status, 0);
}

TEST_F(Process, AGuestsLockFileOfThatNameHoldsNoInstanceOff)
{
    SKIP_UNLESS_GUEST();
    // The marker /tmp/locked is created only after the lock is held, and the pause keeps the
    // process, and with it the lock, alive.
    const sim::Background guest(
        "exec guest python3 -c \"import fcntl, signal; lock = open('/tmp/service.lock', 'w'); "
        "fcntl.lockf(lock, fcntl.LOCK_EX); open('/tmp/locked', 'w'); signal.pause()\"");
    sim::shell("for i in $(seq 100); do [ -e /tmp/locked ] && break; sleep 0.1; done; [ -e /tmp/locked ]");

    EXPECT_EQ(CGlobal::lockFileForConcurrency(InstanceToCheck::Service), 0);
    // The name must now lead to a file that belongs to root and that the guest cannot open.
    EXPECT_EQ(sim::shell("stat -c %U:%a /tmp/service.lock"), "root:600");
}

} // namespace
