// Another Redfish client changes the request while Qarn works on it, or between two commands: it opens a new
// request, or changes the baseline URI alone. From then on nothing of the earlier request is written for the
// new one, neither a state nor a message id, baseline version, inventory or boot time, and the next command
// works the new one from its stage.

#include "simbaseline.h"
#include "simqueue.h"

#include <gmock/gmock.h>

#include <csignal>
#include <regex>
#include <sstream>

using testing::HasSubstr;
using testing::Not;

namespace {

const std::string Earlier = sim::imageUri(sim::DebrandedImage);
const std::string Later = sim::imageUri(sim::BrandedImage);

const std::string NewRequest = R"({"RequestStatus": "Pending", "UriBaseline": ")" + Later + R"("})";
const std::string UriAlone = R"({"UriBaseline": ")" + Later + R"("})";

struct Change
{
    std::string name;
    /// What brings the earlier request as far as the command takes it up.
    std::string before;
    std::string command;
    /// Just before which of Qarn's requests the other client writes: "N METHOD REGEX".
    std::vector<std::string> moment;
    std::string change;
    /// Wexo demands the ETag of what it changes, so that the moment may fall between the comparison of the
    /// request and its write.
    bool demandsETag = false;
};

std::vector<std::string> servedRequests()
{
    std::vector<std::string> lines;
    std::istringstream text(sim::simctl({"requests", "--bodies"}));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

/// The writes of the request that Wexo took after the moment. The write at the moment itself was compared
/// with the request before the change: only Wexo's ETag refuses it, and then it is not sent again.
std::vector<std::string> writesAfterTheMoment(const std::vector<std::string>& moment)
{
    const std::regex method(moment[1] == "*" ? std::string(".*") : moment[1]);
    const std::regex uri(moment[2]);
    const std::regex ofTheRequest(
        R"re(^(PATCH|PUT) \S*(systeminventory/|zqvserversettings/) 2|LastBootUptime":"[0-9])re"
        R"re(|"RequestStatus":"(?!Pending")|"(MessageID|UriBaselineVersion)":"[^"]|InstallOrStageOccurredViaMode)re");
    const std::regex landed("^(PATCH|PUT) \\S+ 2");
    std::vector<std::string> writes;
    int left = std::stoi(moment[0]);
    for (const std::string& line : servedRequests()) {
        if (left == 0 && std::regex_search(line, landed) && std::regex_search(line, ofTheRequest))
            writes.push_back(line);
        std::istringstream words(line);
        std::string requestMethod, requestUri;
        words >> requestMethod >> requestUri;
        if (left > 0 && std::regex_match(requestMethod, method) && std::regex_search(requestUri, uri))
            --left;
    }
    return writes;
}

class AChangedRequest : public testing::TestWithParam<Change>
{
};

const std::string Stage = "qarn -stage";
const std::string StageAndDeploy = "qarn -stage && qarn -deploy";
const std::string DeployedAndRebooted = "qarn -stage && qarn -deploy && simctl reboot";

INSTANTIATE_TEST_SUITE_P(
    , AChangedRequest,
    testing::Values(
        // Between the stage's Staging and its baseline version, and at each of them with Wexo's ETags.
        Change{"StageMount", "", "stage", {"1", "PATCH", "VirtualMedia"}, NewRequest},
        Change{"StageMountUriAlone", "", "stage", {"1", "PATCH", "VirtualMedia"}, UriAlone},
        Change{"StageVersion", "", "stage", {"5", "PATCH", "zqvqarn/settings"}, NewRequest, true},
        Change{"StageViaMode", "", "stage", {"4", "PATCH", "zqvqarn/settings"}, UriAlone, true},
        // At Installing, after it, and at the deployment's inventory results, before its boot time.
        Change{"DeployInstalling", Stage, "deploy", {"1", "PATCH", "zqvqarn/settings"}, NewRequest, true},
        Change{"DeployViaMode", Stage, "deploy", {"2", "PATCH", "zqvqarn/settings"}, UriAlone, true},
        Change{"DeployResults", Stage, "deploy", {"1", "PUT", "systeminventory"}, NewRequest},
        // In the stage of a deployment, which tells no failed stage.
        Change{"DeployRebootInItsStage", "", "deployreboot", {"1", "PATCH", "VirtualMedia"}, UriAlone},
        // Between InstalledPendingReboot and Activating, which asks the reboot.
        Change{"DeployRebootActivating",
               Stage,
               "deployreboot",
               {"4", "PATCH", "zqvqarn/settings"},
               NewRequest,
               true},
        Change{"DeployRebootActivatingUriAlone",
               Stage,
               "deployreboot",
               {"4", "PATCH", "zqvqarn/settings"},
               UriAlone,
               true},
        // At the activation results, and at Activated.
        Change{"VerifyResults", DeployedAndRebooted, "verify", {"1", "PUT", "systeminventory"}, NewRequest},
        Change{"VerifyActivated",
               DeployedAndRebooted,
               "verify",
               {"1", "PATCH", "zqvqarn/settings"},
               UriAlone,
               true}),
    [](const auto& row) { return row.param.name; });

TEST_P(AChangedRequest, GetsNothingOfTheEarlierOneAndIsStagedByTheNextCommand)
{
    const Change& row = GetParam();
    sim::requestBaseline(sim::DebrandedImage);
    sim::shell(row.before);
    if (row.demandsETag)
        sim::simctl({"form", "if-match", "on"});
    sim::simctl({"requests", "clear"});
    sim::simctl({"change", row.moment[0], row.moment[1], row.moment[2], sim::SettingsUri, row.change});

    const sim::Result result = sim::run("qarn -" + row.command);
    EXPECT_EQ(sim::simctl({"strikes"}), "") << "the change never came";
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_THAT(result.out, HasSubstr("The request in Wexo was changed while Qarn worked on the one before"));
    EXPECT_THAT(result.out, Not(HasSubstr("Staging failed")));
    EXPECT_THAT(result.out, Not(HasSubstr("could not be recorded")));
    EXPECT_THAT(writesAfterTheMoment(row.moment), testing::IsEmpty());
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_EQ(sim::setting("UriBaseline"), Later);
    EXPECT_FALSE(sim::rebootRequested());

    // The guide's next command stages the new request from its own image before anything is deployed.
    sim::simctl({"form", "if-match", "off"});
    EXPECT_THAT(sim::shell("qarn -status"), HasSubstr("Execute \"stage\" or \"deploy\""));
    const size_t runsBefore = sim::updateManagerRuns().size();
    EXPECT_EQ(sim::run("qarn -deploy").status, 0);
    const std::vector<std::string> runs = sim::updateManagerRuns();
    ASSERT_GT(runs.size(), runsBefore);
    EXPECT_EQ(runs[runsBefore], "stage");
    EXPECT_THAT(sim::requestOutcome(), testing::AnyOf("InstalledPendingReboot Success", "Activated Success"));
}

struct LeftState
{
    std::string name;
    /// What leaves the earlier request in its state.
    std::string before;
    std::string command;
};

class ABaselineChangedAlone : public testing::TestWithParam<LeftState>
{
};

INSTANTIATE_TEST_SUITE_P(, ABaselineChangedAlone,
                         testing::Values(LeftState{"StagedThenStatus", Stage, "status"},
                                         LeftState{"StagedThenDeploy", Stage, "deploy"},
                                         LeftState{"StagedThenService", Stage, "service"},
                                         LeftState{"InstalledThenVerify", StageAndDeploy, "verify"},
                                         LeftState{"InstalledThenDeployReboot", StageAndDeploy,
                                                   "deployreboot"},
                                         LeftState{"RebootedThenVerify", DeployedAndRebooted, "verify"},
                                         LeftState{"RebootedThenService", DeployedAndRebooted, "service"}),
                         [](const auto& row) { return row.param.name; });

// Between two commands: a state beside another URI is the earlier request's, whichever command comes next.
TEST_P(ABaselineChangedAlone, IsANewRequestOnEveryRoad)
{
    const LeftState& row = GetParam();
    sim::requestBaseline(sim::DebrandedImage);
    sim::shell(row.before);
    sim::patch(sim::SettingsUri, UriAlone);
    const size_t runsBefore = sim::updateManagerRuns().size();

    if (row.command == "service") {
        sim::Background service("exec qarn /svc");
        EXPECT_TRUE(sim::waitUntil([] { return sim::setting("RequestStatus") == "Pending"; }));
        service.signal(SIGUSR1);
        service.wait();
    } else {
        const sim::Result result = sim::run("qarn -" + row.command);
        if (row.command == "status") {
            EXPECT_THAT(result.out, HasSubstr("Execute \"stage\" or \"deploy\""));
        }
        if (row.command == "verify") {
            EXPECT_THAT(result.out, HasSubstr("Current deploy status is Pending"));
        }
    }
    EXPECT_NE(sim::setting("RequestStatus"), "Activated");
    const std::vector<std::string> runs = sim::updateManagerRuns();
    if (row.command.rfind("deploy", 0) == 0) {
        ASSERT_GT(runs.size(), runsBefore);
        EXPECT_EQ(runs[runsBefore], "stage");
    } else {
        EXPECT_EQ(runs.size(), runsBefore);
        EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    }
}

// A stage whose outcome Wexo refused is kept, and belongs to the earlier URI: the new request is neither
// settled nor failed by it, and is staged.
TEST(ABaselineChangedAloneAfterAKeptStage, IsStagedAndNotFailed)
{
    sim::requestBaseline(sim::DebrandedImage);
    sim::steerUpdateManager("stage hold");
    sim::Background stage("qarn -stage");
    ASSERT_TRUE(sim::waitUntil([] { return !sim::updateManagerRuns().empty(); }));
    sim::simctl({"fail", "PATCH", "zqvqarn/settings", "500"});
    sim::writeFile("/sim/run/update-manager", "");
    EXPECT_EQ(stage.wait().status, 1);
    sim::simctl({"fail", "off"});
    sim::breakTaskQueue();
    ASSERT_TRUE(sim::exists("/var/tmp/qarn/unrecorded-outcome"));

    sim::patch(sim::SettingsUri, UriAlone);
    EXPECT_EQ(sim::run("qarn -status").status, 0);
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_EQ(sim::run("qarn -stage").status, 0);
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
}

// A change of a setting alone writes Settings whole, and with them the request as the command read it. Wexo's
// refusal of the old ETag tells that another client wrote since: the request that it wrote stays, and the
// command says that its setting was not taken.
TEST(ASettingWrittenWhole, LeavesTheRequestThatAnotherClientWroteSinceItWasRead)
{
    sim::requestBaseline(sim::DebrandedImage);
    sim::shell(Stage);
    sim::simctl({"form", "if-match", "on"});
    sim::simctl({"change", "1", "PUT", "zqvqarn/settings", sim::SettingsUri, NewRequest});

    const sim::Result result = sim::run("qarn -set savelogs=true");
    EXPECT_EQ(sim::simctl({"strikes"}), "") << "the change never came";
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_EQ(sim::setting("UriBaseline"), Later);
    EXPECT_NE(result.status, 0) << result;
    EXPECT_THAT(result.out, HasSubstr("Not set, as Wexo did not take it: SaveLogs"));
}

} // namespace
