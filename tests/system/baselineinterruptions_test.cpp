// A baseline whose stage or deployment is interrupted: by an error of Wexo at any request, a kill while the
// update manager deploys, or a second command beside the first. Whatever happens, the update manager deploys
// the request at most once, no request says "Staging" or "Installing" while nobody works on it, a command
// that fails says why, and the way on that the administrator's guide gives leads to "Activated".

#include "simbaseline.h"
#include "simqueue.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>

using testing::AllOf;
using testing::AnyOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

MATCHER_P2(Ends, status, text, "")
{
    return arg.status == status && arg.out.find(text) != std::string::npos;
}

long deployRuns()
{
    const std::vector<std::string> runs = sim::updateManagerRuns();
    return std::count(runs.begin(), runs.end(), "deploy");
}

void awaitRun(const std::string& operation)
{
    ASSERT_TRUE(sim::waitUntil([&] {
        const std::vector<std::string> runs = sim::updateManagerRuns();
        return std::find(runs.begin(), runs.end(), operation) != runs.end();
    }));
}

void releaseUpdateManager()
{
    sim::writeFile("/sim/run/update-manager", "");
    ASSERT_TRUE(sim::waitUntil(
        [] { return sim::run("grep -qsa 'brelo_bin_[x]64' /proc/[0-9]*/cmdline").status != 0; }));
}

/// Kills `qarn -COMMAND` while the update manager's run for it is held. That run goes on, and holds the work
/// lock, until releaseUpdateManager().
void killDuringTheUpdateManagersRun(const std::string& command)
{
    sim::steerUpdateManager(command + " hold");
    sim::Background run("exec qarn -" + command);
    awaitRun(command);
    run.signal(SIGKILL);
    run.wait();
}

/// Runs `qarn -COMMAND` with Wexo refusing every change of the request state from the end of the update
/// manager's run on.
sim::Result refuseTheOutcomeOfTheUpdateManagersRun(const std::string& command)
{
    sim::steerUpdateManager(command + " hold");
    sim::Background run("qarn -" + command);
    awaitRun(command);
    sim::simctl({"fail", "PATCH", "zqvqarn/settings", "500"});
    sim::writeFile("/sim/run/update-manager", "");
    return run.wait();
}

std::string adviceOfStatus()
{
    const std::string report = sim::shell("qarn -status");
    const std::string label = "User Action Needed";
    const size_t start = report.find(':', report.find(label));
    return report.substr(start + 2, report.find('\n', start) - start - 2);
}

/// What the guide says to do in each state, up to the end of the request.
void goOnAsTheGuideSays()
{
    const std::string state = sim::setting("RequestStatus");
    if (state != "Activated") {
        if (state == "StageFailed" || state == "InstallFailed")
            sim::requestBaseline(sim::BrandedImage);
        if (state != "InstalledPendingReboot" && state != "Activating") {
            // A deployment that needs no reboot verifies itself.
            EXPECT_THAT(sim::run("qarn -deploy"),
                        AnyOf(Ends(0, "Reboot required"), Ends(0, "Verification successful")))
                << "from " << state;
        }
        if (sim::setting("RequestStatus") != "Activated") {
            sim::simctl({"reboot"});
            EXPECT_THAT(sim::run("qarn -verify"), Ends(0, "Verification successful")) << "from " << state;
        }
    }
    EXPECT_EQ(sim::requestOutcome(), "Activated Success") << "from " << state;
}

std::string lastLine(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

enum class Prelude {
    DeployAndReboot,
    Deploy,
    /// A deployment whose Qarn was killed, and whose update manager then ended on its own.
    OrphanedRun,
};

struct Strike
{
    std::string command;
    int request;
    /// "500", or "kill" for Qarn killed while it waits for the answer.
    std::string fault;
    /// How many requests in a row fail: one that asking again gets over, or as many as Qarn asks.
    int times;
    bool isLast;
    /// A line that steers the update manager for the whole row.
    std::string steering;
    /// For a verification: what came before it.
    Prelude prelude;
};

/// A verification before the reboot that the deployment asked for can only say that the reboot is due.
bool isRebootDue(const Strike& strike)
{
    return strike.command == "verify" && strike.prelude != Prelude::DeployAndReboot;
}

/// The state in which the command leaves the request when nothing goes wrong.
std::string reachedBy(const Strike& strike)
{
    if (strike.command == "stage")
        return "Staged";
    if ((strike.command == "deploy" && strike.steering.empty()) || isRebootDue(strike))
        return "InstalledPendingReboot";
    return "Activated";
}

/// How the command ends when nothing goes wrong.
int exitStatusOf(const Strike& strike)
{
    return isRebootDue(strike) ? 1 : 0;
}

class ErrorAtEachRequest : public testing::TestWithParam<Strike>
{
};

// A little more than each command makes, so that the last row finds no request to fail, and every request
// that the command makes has a row.
std::vector<Strike> strikes(const std::string& command, int requests, const std::string& steering = "",
                            Prelude prelude = Prelude::DeployAndReboot)
{
    const std::pair<std::string, int> faults[] = {{"500", 1}, {"500", 3}, {"kill", 1}};
    std::vector<Strike> rows;
    for (const auto& [fault, times] : faults) {
        for (int request = 1; request <= requests; ++request)
            rows.push_back({command, request, fault, times, request == requests, steering, prelude});
    }
    return rows;
}

std::string rowName(const testing::TestParamInfo<Strike>& row)
{
    const Strike& strike = row.param;
    return "Request" + std::to_string(strike.request)
           + (strike.fault == "kill" ? std::string("Kills") : "Fails" + std::to_string(strike.times));
}

INSTANTIATE_TEST_SUITE_P(Stage, ErrorAtEachRequest, testing::ValuesIn(strikes("stage", 48)), rowName);
INSTANTIATE_TEST_SUITE_P(Deploy, ErrorAtEachRequest, testing::ValuesIn(strikes("deploy", 34)), rowName);
// Without a reboot, the deployment verifies itself at once.
INSTANTIATE_TEST_SUITE_P(DeployWithoutReboot, ErrorAtEachRequest,
                         testing::ValuesIn(strikes("deploy", 40, "* no-reboot")), rowName);
INSTANTIATE_TEST_SUITE_P(Verify, ErrorAtEachRequest, testing::ValuesIn(strikes("verify", 32)), rowName);
// Before the reboot, a verification only puts its mark back; after an orphaned run it first records the run.
INSTANTIATE_TEST_SUITE_P(VerifyBeforeReboot, ErrorAtEachRequest,
                         testing::ValuesIn(strikes("verify", 24, "", Prelude::Deploy)), rowName);
INSTANTIATE_TEST_SUITE_P(VerifyAfterOrphanedRun, ErrorAtEachRequest,
                         testing::ValuesIn(strikes("verify", 44, "", Prelude::OrphanedRun)), rowName);

TEST_P(ErrorAtEachRequest, IsToldAndLeadsOnWithoutASecondDeployment)
{
    const Strike& strike = GetParam();
    // Qarn has registered in Wexo before, as it has on any server where a baseline is set.
    sim::shell("qarn -clearstaging");
    if (!strike.steering.empty())
        sim::steerUpdateManager(strike.steering);
    sim::requestBaseline(sim::BrandedImage);
    if (strike.command != "stage")
        sim::shell("qarn -stage");
    if (strike.prelude == Prelude::OrphanedRun && strike.command == "verify") {
        killDuringTheUpdateManagersRun("deploy");
        releaseUpdateManager();
    } else if (strike.command == "verify") {
        sim::shell("qarn -deploy");
        if (strike.prelude == Prelude::DeployAndReboot)
            sim::simctl({"reboot"});
    }
    for (int failure = 0; failure < strike.times; ++failure)
        sim::simctl({"strike", std::to_string(strike.request), "*", ".", strike.fault});

    const sim::Result result = sim::run("qarn -" + strike.command);
    const bool hasFallen = sim::shell("simctl strikes").empty();
    if (strike.isLast) {
        EXPECT_FALSE(hasFallen) << "the command made no more requests than the table has rows";
    }
    // Such a row is past the command's requests, and its kill would fall on the next Qarn.
    if (!hasFallen && strike.fault == "kill")
        return;
    const std::string reached = sim::setting("RequestStatus");
    if (strike.fault == "500" && strike.times == 1 && hasFallen) {
        // A request refused once is got over by asking again, and the command reaches its own end.
        EXPECT_EQ(result.status, exitStatusOf(strike)) << result;
        EXPECT_EQ(reached, reachedBy(strike)) << result;
    } else if (result.status == 0) {
        EXPECT_THAT(reached, AnyOf("Staged", "InstalledPendingReboot", "Activated")) << result;
    } else if (result.status != 128 + SIGKILL) {
        // Wexo's refusal is the only fault here, so the last word names it, unless the reboot is still due.
        EXPECT_THAT(lastLine(result.out),
                    AnyOf(HasSubstr("Wexo"), HasSubstr(isRebootDue(strike) ? "Requires reboot" : "Wexo")))
            << result;
    }

    // The next command records what the interrupted one could not, and ejects the image that it left.
    sim::shell("qarn -status");
    EXPECT_THAT(sim::setting("RequestStatus"), Not(AnyOf("Staging", "Installing", "Activating"))) << result;
    EXPECT_TRUE(sim::isImageEjected()) << result;
    EXPECT_LE(deployRuns(), 1);

    goOnAsTheGuideSays();
    EXPECT_EQ(deployRuns(), 1) << "the request is deployed once";
}

TEST(Interruption, AKilledDeploymentIsFinishedOnceItsUpdateManagerHasEnded)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    killDuringTheUpdateManagersRun("deploy");

    // The update manager still works, and keeps every other Qarn away from the request.
    EXPECT_THAT(adviceOfStatus(), StartsWith("Deploy is in progress"));
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "Another Qarn process"));
    EXPECT_THAT(sim::run("qarn -deployfinish"), Ends(1, "Another Qarn process"));

    releaseUpdateManager();
    EXPECT_THAT(sim::run("qarn -deployfinish"), Ends(0, "Deployment successful"));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_THAT(adviceOfStatus(), StartsWith(R"(Execute "activate")"));

    goOnAsTheGuideSays();
    EXPECT_EQ(deployRuns(), 1);
}

TEST(Interruption, AKilledDeploymentIsSettledByAnyCommandThatFollows)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    killDuringTheUpdateManagersRun("deploy");
    releaseUpdateManager();

    EXPECT_THAT(sim::run("qarn -status"),
                AllOf(Ends(0, "recording the outcome of its run"), Ends(0, "InstalledPendingReboot")));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    goOnAsTheGuideSays();
    EXPECT_EQ(deployRuns(), 1);
}

TEST(Interruption, AStateThatWexoKeepsRefusingIsRecordedWhenItAnswersAgain)
{
    sim::requestBaseline(sim::BrandedImage);
    EXPECT_THAT(refuseTheOutcomeOfTheUpdateManagersRun("stage"),
                Ends(1, "Qarn records the staged baseline at its next command"));
    EXPECT_EQ(sim::setting("RequestStatus"), "Staging");
    EXPECT_THAT(adviceOfStatus(), StartsWith("Staging was interrupted"));

    sim::simctl({"fail", "off"});
    sim::breakTaskQueue();
    EXPECT_THAT(sim::run("qarn -status"), Ends(0, "the request is now Staged"));
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");

    sim::simctl({"fail", "PATCH", "zqvqarn/settings", "500"});
    sim::simctl({"requests", "clear"});
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "Unable to record the request state Installing in Wexo"));
    EXPECT_EQ(deployRuns(), 0);
    // The request layer asks a server error again; no layer above it multiplies its tries.
    const std::string requests = sim::simctl({"requests"});
    int writes = 0;
    for (size_t at = requests.find("PATCH"); at != std::string::npos; at = requests.find("PATCH", at + 1))
        ++writes;
    EXPECT_EQ(writes, 4) << requests;
    sim::simctl({"fail", "off"});
    sim::breakTaskQueue();
    goOnAsTheGuideSays();
    EXPECT_EQ(deployRuns(), 1);
}

TEST(Interruption, ADeploymentWhoseOutcomeWexoRefusedIsRecordedAndNotRepeated)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    EXPECT_THAT(refuseTheOutcomeOfTheUpdateManagersRun("deploy"),
                AllOf(Ends(1, "Unable to record the request state InstalledPendingReboot"),
                      Ends(1, "Qarn records the outcome of this deployment at its next command")));
    EXPECT_THAT(adviceOfStatus(), StartsWith("Deploy was interrupted"));
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "Unable to record the request state"));

    sim::simctl({"fail", "off"});
    sim::breakTaskQueue();
    EXPECT_THAT(sim::run("qarn -status"), Ends(0, "Deployment successful"));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    goOnAsTheGuideSays();
    EXPECT_EQ(deployRuns(), 1);
}

struct KeptOutcome
{
    std::string command;
    bool queueReadable;
    /// "status", or "service" for one automatic run of the service.
    std::string recorder;
    std::string recorded;
};

class KeptOutcomeOnceWexoAnswers : public testing::TestWithParam<KeptOutcome>
{
};

INSTANTIATE_TEST_SUITE_P(
    , KeptOutcomeOnceWexoAnswers,
    testing::Values(KeptOutcome{"stage", true, "status", "Staged Success"},
                    KeptOutcome{"stage", false, "status", "Staged Success"},
                    KeptOutcome{"stage", true, "service", "Staged Success"},
                    KeptOutcome{"stage", false, "service", "Staged Success"},
                    KeptOutcome{"deploy", true, "status", "InstalledPendingReboot Success"},
                    KeptOutcome{"deploy", false, "status", "InstalledPendingReboot Success"},
                    KeptOutcome{"deploy", true, "service", "InstalledPendingReboot Success"}),
    [](const auto& row) {
        return row.param.command + (row.param.queueReadable ? "QueueReadable" : "QueueBroken")
               + (row.param.recorder == "status" ? "ByStatus" : "ByService");
    });

// Whatever the update mode says once Wexo answers again: with queued updates enabled and an empty queue it
// refuses every stage and deployment, which would otherwise be the only commands to record it.
TEST_P(KeptOutcomeOnceWexoAnswers, IsRecordedBeforeTheUpdateModeDecidesAnything)
{
    const KeptOutcome& row = GetParam();
    sim::requestBaseline(sim::BrandedImage);
    if (row.command == "deploy")
        sim::shell("qarn -stage");
    ASSERT_EQ(refuseTheOutcomeOfTheUpdateManagersRun(row.command).status, 1);
    ASSERT_TRUE(sim::exists("/var/tmp/qarn/unrecorded-outcome"));

    sim::simctl({"fail", "off"});
    if (!row.queueReadable)
        sim::breakTaskQueue();
    if (row.recorder == "status") {
        EXPECT_EQ(sim::run("qarn -status").status, 0);
    } else {
        sim::Background service("exec qarn /svc");
        EXPECT_TRUE(sim::waitUntil([] { return !sim::exists("/var/tmp/qarn/unrecorded-outcome"); }));
        service.signal(SIGUSR1);
        service.wait();
    }
    EXPECT_EQ(sim::requestOutcome(), row.recorded);
    EXPECT_FALSE(sim::exists("/var/tmp/qarn/unrecorded-outcome"));
    EXPECT_EQ(deployRuns(), row.command == "deploy" ? 1 : 0);
}

TEST(Interruption, ABaselineSetDuringADeploymentWaitsForItsOutcome)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    sim::steerUpdateManager("deploy hold");
    sim::Background deploy("exec qarn -deploy");
    awaitRun("deploy");

    const std::string other = sim::imageUri(sim::DebrandedImage);
    EXPECT_THAT(sim::run("qarn -set baselineuri=" + other),
                Ends(1, "Failed to set Baseline URI: Baseline URI cannot be set in the Installing state"));
    sim::writeFile("/sim/run/update-manager", "");
    EXPECT_THAT(deploy.wait(), Ends(0, "Reboot required"));
    EXPECT_EQ(sim::setting("UriBaseline"), sim::imageUri(sim::BrandedImage));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");

    // Once the outcome is recorded, the next baseline opens a request of its own.
    EXPECT_THAT(sim::run("qarn -set baselineuri=" + other), Ends(0, ""));
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_EQ(deployRuns(), 1);
}

struct Replacement
{
    std::string command;
    std::string operation;
    std::string before;
    /// What the other Redfish client writes into the settings while the update manager runs.
    std::string change;
};

class AnotherClientsRequest : public testing::TestWithParam<Replacement>
{
};

const std::string BrandedRequest =
    R"({"RequestStatus": "Pending", "UriBaseline": ")" + sim::imageUri(sim::BrandedImage) + R"("})";

INSTANTIATE_TEST_SUITE_P(
    , AnotherClientsRequest,
    testing::Values(Replacement{"stage", "stage", "", BrandedRequest},
                    Replacement{"stage", "stage", "",
                                R"({"UriBaseline": ")" + sim::imageUri(sim::BrandedImage) + R"("})"},
                    Replacement{"deploy", "deploy", "qarn -stage", BrandedRequest},
                    Replacement{"deployreboot", "deploy", "qarn -stage", BrandedRequest},
                    Replacement{"verify", "verify", "qarn -stage && qarn -deploy && simctl reboot",
                                BrandedRequest}),
    [](const auto& row) {
        return row.param.command + (row.param.change == BrandedRequest ? "" : "BaselineAlone");
    });

// An outcome belongs to the request that the command began with: one that any client opened meanwhile is not
// settled by it, and nothing is installed for it that it did not name.
TEST_P(AnotherClientsRequest, IsLeftAsItIsAndGetsNoOutcomeOfTheEarlierOne)
{
    const Replacement& row = GetParam();
    sim::requestBaseline(sim::DebrandedImage);
    sim::shell(row.before);
    sim::steerUpdateManager(row.operation + " hold");
    sim::Background command("qarn -" + row.command);
    awaitRun(row.operation);
    sim::patch(sim::SettingsUri, row.change);
    sim::writeFile("/sim/run/update-manager", "");

    const sim::Result result = command.wait();
    EXPECT_THAT(result, Ends(1, "The request in Wexo was changed while Qarn worked on the one before"));
    EXPECT_THAT(result.out, Not(HasSubstr("at its next command")));
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending") << result;
    EXPECT_EQ(sim::setting("UriBaseline"), sim::imageUri(sim::BrandedImage));
    EXPECT_FALSE(sim::exists("/var/tmp/qarn/unrecorded-outcome"));

    // What the next deployment installs for it is staged from its own image first.
    const size_t runsBefore = sim::updateManagerRuns().size();
    EXPECT_EQ(sim::run("qarn -status && qarn -deploy").status, 0);
    const std::vector<std::string> runs = sim::updateManagerRuns();
    ASSERT_GT(runs.size(), runsBefore);
    EXPECT_EQ(runs[runsBefore], "stage");
}

// The registration that begins -deployfinish, and its reading of the request, ask again as any request does.
TEST(Interruption, AKilledDeploymentIsFinishedOverAnErrorOfWexo)
{
    const std::pair<std::string, std::string> requests[] = {
        {"GET", "zqvqarn/settings"}, {"PUT", "Providers/zqvqarn"}, {"PUT", "SchemaStore"}};
    for (const auto& [method, uri] : requests) {
        sim::shell("rm -f /var/log/update-manager.log");
        sim::requestBaseline(sim::BrandedImage);
        sim::shell("qarn -stage");
        killDuringTheUpdateManagersRun("deploy");
        releaseUpdateManager();
        sim::simctl({"strike", "1", method, uri, "500"});
        EXPECT_THAT(sim::run("qarn -deployfinish"), Ends(0, "Deployment successful")) << method << " " << uri;
        EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success") << method << " " << uri;
    }

    // Wexo that keeps refusing fails the command once, and the deployment waits for the next command.
    sim::shell("rm -f /var/log/update-manager.log");
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    killDuringTheUpdateManagersRun("deploy");
    releaseUpdateManager();
    sim::simctl({"fail", "GET", "zqvqarn/settings", "500"});
    EXPECT_THAT(sim::run("qarn -deployfinish"), Ends(1, "Failed to register Qarn as external provider"));
    sim::simctl({"fail", "off"});
    EXPECT_EQ(sim::setting("RequestStatus"), "Installing");
    sim::breakTaskQueue();
    EXPECT_THAT(sim::run("qarn -deployfinish"), Ends(0, "Deployment successful"));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
}

TEST(Interruption, ARunRecordedOnlyAfterTheRebootNeedsNoOtherReboot)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    killDuringTheUpdateManagersRun("deploy");
    releaseUpdateManager();
    sim::simctl({"reboot"});

    EXPECT_THAT(sim::run("qarn -verify"),
                AllOf(Ends(0, "recording the outcome of its run"), Ends(0, "Verification successful")));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_EQ(deployRuns(), 1);
}

struct Crash
{
    std::string name;
    std::string image;
    std::string steering;
    /// The commands before the one whose update manager crashes.
    std::string before;
    std::string command;
    std::string told;
    std::string left;
    /// What then makes the request Activated.
    std::string after;
};

class CrashingUpdateManager : public testing::TestWithParam<Crash>
{
};

INSTANTIATE_TEST_SUITE_P(
    , CrashingUpdateManager,
    // The report of an earlier run's success tells nothing of this run.
    testing::Values(
        Crash{"Stage", sim::BrandedImage, "stage crash", "true", "stage",
              "The update manager ended with the status 137 during the inventory; Staging Failed",
              "StageFailed",
              "qarn -set baselineuri=" + sim::imageUri(sim::BrandedImage)
                  + " && qarn -deploy && simctl reboot && qarn -verify"},
        Crash{"Deploy", sim::BrandedImage, "deploy crash",
              "qarn -stage && mkdir -p /var/zqv/log/localhost && echo '<InstallDetails><NodeReturnCode>0"
              "</NodeReturnCode></InstallDetails>' >/var/zqv/log/localhost/ZQVBRELO_InstallDetails.xml",
              "deploy", "The update manager ended with the status 137 and reported nothing", "Staged",
              "qarn -deploy && simctl reboot && qarn -verify"},
        Crash{"Verify", sim::DebrandedImage, "verify crash", "qarn -stage && qarn -deploy && simctl reboot",
              "verify", "The update manager ended with the status 137 while it verified the deployment",
              "InstalledPendingReboot", "qarn -verify"},
        Crash{"VerifyAfterDeploy", sim::DebrandedImage, "verify crash\n* no-reboot", "qarn -stage", "deploy",
              "The update manager ended with the status 137 while it verified the deployment",
              "InstalledPendingReboot", "simctl reboot && qarn -verify"}),
    [](const auto& row) { return row.param.name; });

// A crash tells nothing of what is in effect: nothing is failed for it, and the command can be run again.
TEST_P(CrashingUpdateManager, IsNamedAndLeavesARequestForTheCommandAgain)
{
    const Crash& crash = GetParam();
    sim::requestBaseline(crash.image);
    sim::steerUpdateManager(crash.steering);
    sim::shell(crash.before);
    const sim::Result result = sim::run("qarn -" + crash.command);
    EXPECT_THAT(result, Ends(1, crash.told));
    EXPECT_THAT(result.out, Not(HasSubstr("Verification failed")));
    EXPECT_EQ(sim::setting("RequestStatus"), crash.left) << result;
    EXPECT_THAT(adviceOfStatus(), Not(HasSubstr("inactive")));

    sim::writeFile("/sim/run/update-manager",
                   crash.steering.find("no-reboot") != std::string::npos ? "* no-reboot" : "");
    sim::shell(crash.after);
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
}

TEST(Interruption, AVerificationWhoseOutcomeWexoRefusedNeedsNoFurtherReboot)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage && qarn -deploy");
    EXPECT_THAT(adviceOfStatus(), StartsWith(R"(Execute "activate")"));
    sim::simctl({"reboot"});
    sim::simctl({"fail", "PATCH", "zqvqarn/settings", "500"});
    EXPECT_THAT(sim::run("qarn -verify"), Ends(1, "The outcome of the verification could not be recorded"));

    sim::simctl({"fail", "off"});
    sim::breakTaskQueue();
    EXPECT_THAT(adviceOfStatus(), StartsWith("Execute verify command"));
    EXPECT_THAT(sim::run("qarn -verify"), Ends(0, "Verification successful"));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
}

TEST(Interruption, AnImageThatAKilledStageLeftIsEjectedOnlyWhileItIsQarnsOwn)
{
    sim::requestBaseline(sim::BrandedImage);
    killDuringTheUpdateManagersRun("stage");
    releaseUpdateManager();
    ASSERT_FALSE(sim::isImageEjected());

    // Someone has put an image of their own in its place.
    sim::patch(sim::DvdUri, R"({"Image": null})");
    const std::string theirs = sim::imageUri(sim::DebrandedImage);
    sim::patch(sim::DvdUri, R"({"Image": ")" + theirs + R"("})");
    EXPECT_THAT(sim::run("qarn -status"), Not(Ends(0, "Ejected the image")));
    EXPECT_EQ(sim::requestOutcome(), "StageFailed RecoveryStageFailed");
    EXPECT_EQ(sim::resource(sim::DvdUri)["Image"].asString(), theirs);
    // The record is gone with Qarn's image: no later command ejects theirs either.
    sim::shell("qarn -status");
    EXPECT_EQ(sim::resource(sim::DvdUri)["Image"].asString(), theirs);
}

TEST(Interruption, AnEarlierRequestsRecordNeverSettlesAnInterruptedStageAsStaged)
{
    // A stage whose "Staged" Wexo refused leaves its record, and the next command records the state from it.
    sim::requestBaseline(sim::DebrandedImage);
    EXPECT_THAT(refuseTheOutcomeOfTheUpdateManagersRun("stage"),
                Ends(1, "Qarn records the staged baseline at its next command"));
    sim::shell("cp /var/tmp/qarn/unrecorded-outcome /sim/run/earlier-record");
    sim::simctl({"fail", "off"});
    sim::breakTaskQueue();
    EXPECT_THAT(sim::run("qarn -status"), Ends(0, "the request is now Staged"));

    // The stage of another baseline is killed, with the earlier record back as if its removal had failed.
    sim::requestBaseline(sim::BrandedImage);
    sim::steerUpdateManager("stage hold");
    sim::Background stage("exec qarn -stage");
    ASSERT_TRUE(sim::waitUntil([] {
        const std::vector<std::string> runs = sim::updateManagerRuns();
        return std::count(runs.begin(), runs.end(), "stage") == 2;
    }));
    sim::shell("cp /sim/run/earlier-record /var/tmp/qarn/unrecorded-outcome");
    stage.signal(SIGKILL);
    stage.wait();
    releaseUpdateManager();

    EXPECT_THAT(sim::run("qarn -status").out, HasSubstr("the request is now StageFailed"));
    EXPECT_EQ(sim::requestOutcome(), "StageFailed RecoveryStageFailed");
    goOnAsTheGuideSays();
    EXPECT_EQ(deployRuns(), 1);
}

TEST(Interruption, ARecordOfTheAppliancesEarlierRequestNeverSettlesItsNextOne)
{
    sim::requestBaselineAsAppliance(sim::BrandedImage);
    EXPECT_THAT(refuseTheOutcomeOfTheUpdateManagersRun("stage"),
                Ends(1, "Qarn records the staged baseline at its next command"));
    ASSERT_EQ(sim::applianceState(), "Staging");
    // The appliance asks for the same image again, while the task queue cannot be read.
    sim::simctl({"fail", "off"});
    sim::breakTaskQueue();
    sim::applianceRequest(R"({"InstallState": {"State": "Pending"}})");

    sim::shell("qarn -status");
    EXPECT_EQ(sim::applianceState(), "Pending");
    sim::simctl({"fail", "off"});
    sim::shell("qarn -status");
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_EQ(sim::applianceState(), "Pending");
}

// The orphaned run has deployed the earlier baseline, and the change of the request does not undo that.
TEST(Interruption, ARequestChangedAfterAnOrphanedRunIsToldThatTheRunsPackagesWaitForAReboot)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    killDuringTheUpdateManagersRun("deploy");
    releaseUpdateManager();
    sim::patch(sim::SettingsUri, R"({"UriBaseline": ")" + sim::imageUri(sim::DebrandedImage) + R"("})");

    const sim::Result status = sim::run("qarn -status");
    EXPECT_THAT(status.out,
                HasSubstr("its packages wait for a reboot to take effect; nothing was deployed for the "
                          "baseline that is requested now"));
    EXPECT_THAT(status.out, Not(HasSubstr("before the update manager ran")));
    // Nothing of the earlier request's deployment is the new one's: it starts from its stage.
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_EQ(deployRuns(), 1);
}

// A stage or a deployment removes any earlier record before it begins: one that a record of the same baseline
// then settled would pass for done. A record is brought back here as if its removal had been skipped.
TEST(Interruption, AnEarlierRecordNeverSettlesAStartThatWasInterrupted)
{
    for (const std::string command : {"stage", "deploy"}) {
        SCOPED_TRACE(command);
        sim::requestBaseline(sim::BrandedImage);
        if (command == "deploy") {
            sim::shell("qarn -stage");
            killDuringTheUpdateManagersRun("deploy");
            sim::shell("cp /var/tmp/qarn/unrecorded-outcome /sim/run/earlier-record");
            releaseUpdateManager();
        } else {
            refuseTheOutcomeOfTheUpdateManagersRun("stage");
            sim::shell("cp /var/tmp/qarn/unrecorded-outcome /sim/run/earlier-record");
            sim::simctl({"fail", "off"});
            sim::breakTaskQueue();
        }
        sim::shell("qarn -status");

        // The same baseline again: the earlier record names it too.
        sim::requestBaseline(sim::BrandedImage);
        if (command == "deploy")
            sim::shell("qarn -stage");
        sim::shell(
            "cp /sim/run/earlier-record /var/tmp/qarn/unrecorded-outcome && rm /var/log/update-manager.log");
        if (command == "stage") {
            killDuringTheUpdateManagersRun("stage");
            releaseUpdateManager();
        } else {
            // Killed once "Installing" is written, before the update manager runs: its own record would
            // replace the earlier one.
            sim::simctl({"strike", "2", "PATCH", "zqvqarn/settings", "kill"});
            EXPECT_EQ(sim::run("exec qarn -deploy").status, 128 + SIGKILL);
        }
        ASSERT_THAT(sim::setting("RequestStatus"), AnyOf("Staging", "Installing"));

        EXPECT_THAT(sim::run("qarn -status").out, HasSubstr("interrupted"));
        EXPECT_EQ(sim::requestOutcome(), command == "stage" ? "StageFailed RecoveryStageFailed"
                                                            : "InstallFailed RecoveryDeployFailed");
        EXPECT_EQ(deployRuns(), 0);
    }
}

struct Pair
{
    std::string command;
    std::string operation;
    bool stagedFirst;
    std::string outcome;
};

class TwoAtOnce : public testing::TestWithParam<Pair>
{
};

INSTANTIATE_TEST_SUITE_P(, TwoAtOnce,
                         testing::Values(Pair{"stage", "stage", false, "Staged Success"},
                                         Pair{"deploy", "deploy", true, "InstalledPendingReboot Success"}),
                         [](const auto& row) { return row.param.command; });

TEST_P(TwoAtOnce, OneWorksAndTheOtherIsRefusedAtOnce)
{
    const Pair& pair = GetParam();
    sim::requestBaseline(sim::BrandedImage);
    if (pair.stagedFirst)
        sim::shell("qarn -stage");
    sim::steerUpdateManager(pair.operation + " hold");
    sim::Background first("exec qarn -" + pair.command);
    sim::Background second("exec qarn -" + pair.command);
    awaitRun(pair.operation);
    ASSERT_TRUE(sim::waitUntil([&] { return !first.isRunning() || !second.isRunning(); }));
    sim::writeFile("/sim/run/update-manager", "");

    const sim::Result results[] = {first.wait(), second.wait()};
    const int refused = results[0].status == 0 ? 1 : 0;
    EXPECT_EQ(results[1 - refused].status, 0) << results[1 - refused];
    EXPECT_THAT(results[refused], Ends(1, "Another Qarn process")) << results[refused];
    EXPECT_EQ(sim::requestOutcome(), pair.outcome);
    const std::vector<std::string> runs = sim::updateManagerRuns();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), pair.operation), 1);
}

} // namespace
