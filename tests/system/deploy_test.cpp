/*
 * Drives whole deployments through the `qarn` command against a simulated Wexo host, from the
 * stage over the deployment and the reboot to the verification. Most tests request a baseline,
 * steer the simulated update manager by lines in its steering file, run a command, and then
 * compare its exit status and output with the recorded request outcome and the list of update
 * manager runs. That list tells which operations were really started, which output alone would not
 * show. Order matters: a fault or setting is put in just before the command that is to meet it,
 * and `simctl reboot` stands between deployment and verification.
 */
#include "qarnlog.h"
#include "simbaseline.h"
#include "simguest.h"
#include "simqueue.h"
#include "simservice.h"

#include <csignal>
#include <memory>
#include <vector>

using testing::AllOf;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

const std::string ResultsFile = "/var/tmp/qarn/logs/qarn_deploy_results.txt";
const std::string SettingsBackup = "/opt/qarn/config/backup_cfg_installing.dat";
// One package of the baseline. Tests look for it in the reports, delete it to make a staged file
// missing, or steer it alone, as in "cp000101.vqexe stuck".
const std::string SystemRom = "cp000101.vqexe";

// Needs the exact exit status, but the text may stand anywhere in the standard output. An empty
// text fits any output, so only the status counts then.
MATCHER_P2(Ends, status, text, "")
{
    return arg.status == status && arg.out.find(text) != std::string::npos;
}

// Takes the results in inventory order, one for each component. A component without a
// DeploymentResult gives an empty string, and an inventory without components gives an empty list.
std::vector<std::string> deploymentResults()
{
    const Json::Value inventory = sim::resource(sim::InventoryUri);
    std::vector<std::string> results;
    for (const Json::Value& component : inventory["ComponentInventory"])
        results.push_back(component["DeploymentResult"].asString());
    return results;
}

void stage(const std::string& image)
{
    sim::requestBaseline(image);
    sim::shell("qarn -stage");
}

// The assertion sits in a helper, so when it fails it ends the helper and marks the test as
// failed, but the calling test goes on.
void deployUpToTheReboot(const std::string& image)
{
    stage(image);
    sim::shell("qarn -deploy");
    ASSERT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
}

// Polls until the update manager has recorded the operation. Together with a "hold" line this
// gives a test a moment at which the command is known to be in the middle of that run.
// testing::Value turns the matcher into the bool that waitUntil needs.
void awaitRun(const std::string& operation)
{
    ASSERT_TRUE(
        sim::waitUntil([&] { return testing::Value(sim::updateManagerRuns(), Contains(operation)); }));
}

class DeployEdition : public testing::TestWithParam<std::string>
{
};

// The test name is the image name up to its first dot, because GoogleTest takes no dots in names:
// "a.b" would become "a".
INSTANTIATE_TEST_SUITE_P(, DeployEdition, testing::Values(sim::BrandedImage, sim::DebrandedImage),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

TEST_P(DeployEdition, IsActivatedAfterARebootAndAVerification)
{
    stage(GetParam());
    EXPECT_THAT(sim::run("qarn -deploy"), AllOf(Ends(0, "Reboot required"), Ends(0, ResultsFile)));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    // Contains compares whole strings, so "Success" does not match "SuccessRebootRequired". Three
    // components wait for the reboot here, and after the verification below five stand at plain
    // "Success".
    EXPECT_THAT(deploymentResults(), Contains("SuccessRebootRequired").Times(3));
    EXPECT_THAT(sim::readFile(ResultsFile), AllOf(HasSubstr(SystemRom), HasSubstr("SuccessRebootRequired")));
    EXPECT_TRUE(sim::isServiceRegistered());
    // Without "reboot" in its name the command only tells that one is needed.
    EXPECT_FALSE(sim::rebootRequested());
    EXPECT_FALSE(sim::exists(SettingsBackup));

    // Both refusals must leave the outcome alone, since the verification after the reboot starts
    // from InstalledPendingReboot.
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "InstalledPendingReboot. Deployment not allowed"));
    EXPECT_THAT(sim::run("qarn -verify"), Ends(1, "Requires reboot to activate some of the components"));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");

    sim::simctl({"reboot"});
    EXPECT_THAT(sim::run("qarn -verify"), Ends(0, "Verification successful"));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_THAT(deploymentResults(), Contains("Success").Times(5));
    EXPECT_THAT(sim::shell("qarn -status"),
                AllOf(HasSubstr("Activated"), HasSubstr(SystemRom), Not(HasSubstr("SuccessRebootRequired"))));
    EXPECT_FALSE(sim::isServiceRegistered());
    EXPECT_THAT(sim::run("qarn -verify"), Ends(1, "verification is already performed"));
}

TEST_P(DeployEdition, StagesAndIsActivatedAtOnceWhenNoRebootIsNeeded)
{
    // With no component asking for a reboot, the one command stages, deploys and verifies, and
    // nothing is left for a service to do.
    sim::steerUpdateManager("* no-reboot");
    sim::requestBaseline(GetParam());
    EXPECT_THAT(sim::run("qarn -deployreboot"), Ends(0, "Verification successful"));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_THAT(deploymentResults(), Contains("Success").Times(5));
    EXPECT_THAT(sim::readFile(ResultsFile), HasSubstr(SystemRom));
    // The verification of the debranded image is an update manager run of its own, while for the
    // branded image the deployment stays the last run.
    EXPECT_EQ(sim::updateManagerRuns().back(), GetParam() == sim::DebrandedImage ? "verify" : "deploy");
    EXPECT_FALSE(sim::rebootRequested());
    EXPECT_FALSE(sim::isServiceRegistered());
    EXPECT_TRUE(sim::isImageEjected());
}

TEST(Deploy, WithRebootRebootsAndCanBeRepeatedForTheRebootAlone)
{
    stage(sim::BrandedImage);
    // The setting "Never" wins over the command: the deployment stands, but the exit status is 1
    // and the reboot is left to the user. With noautoverify no service is registered either.
    sim::patch(sim::SettingsUri, R"({"RebootOptions": {"Action": "Never"}})");
    EXPECT_THAT(sim::run("qarn -deployreboot noautoverify"), Ends(1, "Manual reboot is required"));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_FALSE(sim::isServiceRegistered());

    sim::patch(sim::SettingsUri, R"({"RebootOptions": {"Action": "IfNeeded"}})");
    EXPECT_THAT(sim::run("qarn -deployreboot"), Ends(0, "System is going to be rebooted"));
    EXPECT_TRUE(sim::rebootRequested());
    EXPECT_EQ(sim::requestOutcome(), "Activating Success");
    // The second command found the deployment done and only asked for the reboot, so there is
    // still one stage and one deploy.
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage", "deploy"));

    sim::simctl({"reboot"});
    sim::shell("qarn -verify");
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
}

TEST(Deploy, EndsWithAStageThatFailsOrFindsNothing)
{
    sim::steerUpdateManager("stage exit 255");
    sim::requestBaseline(sim::BrandedImage);
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "Staging failed; could not proceed to deploy"));
    EXPECT_EQ(sim::setting("RequestStatus"), "StageFailed");

    // Writes the steering file anew, which drops the "exit 255" line, and makes every component
    // current. The stage then finds nothing to install, and the request goes to Activated without
    // a deploy run.
    sim::writeFile("/sim/run/update-manager", "* current\n");
    sim::requestBaseline(sim::BrandedImage);
    EXPECT_EQ(sim::run("qarn -deploy").status, 0);
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_THAT(sim::updateManagerRuns(), Each("stage"));
}

TEST(Deploy, StagesAScheduledRequestOnlyWhenThatIsToBeRetried)
{
    sim::requestBaseline(sim::BrandedImage);
    // The message ID decides whether a scheduled request is staged again. The first command stages
    // and deploys, the second has no such message and only deploys, hence "stage", "deploy",
    // "deploy". The small "scheduled" of the second patch shows that case does not matter.
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Scheduled",
                                     "AdditionalMessageIDs": [{"MessageID": "RetryStageAtScheduleTime"}]})");
    sim::shell("qarn -deploy");
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "scheduled", "AdditionalMessageIDs": []})");
    sim::shell("qarn -deploy");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage", "deploy", "deploy"));
}

TEST(Deploy, IsRefusedInTheWrongEnvironmentAndBesideAnUpdateManager)
{
    stage(sim::BrandedImage);
    // The variable makes the environment count as offline while the settings still say online, and
    // the command refuses the mismatch before any deploy run.
    EXPECT_THAT(sim::run("ZENTHRA=1 qarn -deploy"), Ends(1, "Online but Environment is Offline"));

    const sim::UpdateManagerService running("brelo_service_x64");
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "An instance of BRELO is already running"));
    EXPECT_THAT(sim::additionalMessageIds(), ElementsAre("BreloRunningInstanceFound"));
    // A refusal is no failure of the request: it stays Staged and can be deployed later.
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage"));
}

// The update manager runs as root. Any user may give his own program its names, which must not stop
// Qarn, while root's process of one of them still does.
TEST(Deploy, AnotherUsersProcessUnderTheUpdateManagersNamesRefusesNothing)
{
    SKIP_UNLESS_GUEST();
    // Keeps the four processes of the other user alive until the test ends, so they run beside
    // every command below.
    std::vector<std::unique_ptr<sim::UpdateManagerService>> guests;
    for (const char* name :
         {"zqvbrelo_service_x86", "brelo_service_x86", "zqvbrelo_service_x64", "brelo_service_x64"})
        guests.push_back(std::make_unique<sim::UpdateManagerService>(name, sim::Owner::Guest));

    stage(sim::BrandedImage);
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    {
        // The block ends root's process before the next deployment, while those of the other user
        // run on. The same command is so refused and then let through, with the owner as the only
        // difference.
        const sim::UpdateManagerService roots("brelo_service_x86");
        EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "An instance of BRELO is already running"));
    }
    EXPECT_EQ(sim::run("qarn -deploy").status, 0);
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage", "deploy"));
}

// A program may give itself one blank for its whole command line, which `ps` shows as nothing at all. That
// must not leave Qarn with a list in which the update manager cannot be found.
TEST(Deploy, AProcessWithABlankCommandLineHidesNoUpdateManager)
{
    SKIP_UNLESS_GUEST();
    // The program replaces itself by a shell whose only argument, its own name, is one blank. The
    // shell gets the sleep as its input, since an argument would show in the command line.
    const sim::Background blank("exec guest python3 -c \"import os; os.execv('/bin/sh', [' '])\"",
                                "sleep 3600\n");
    // Waits until `ps` shows a line of user 1000 with nothing but blanks after it. Before that the
    // python command line is still visible, and the test would not meet its case.
    ASSERT_TRUE(
        sim::waitUntil([] { return sim::run("ps -A -o ruid=,args= | grep -q '^ *1000 *$'").status == 0; }));
    stage(sim::BrandedImage);

    const sim::UpdateManagerService roots("zqvbrelo_service_x64");
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "An instance of BRELO is already running"));
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage"));
}

TEST(Deploy, TheApplianceSeesEachState)
{
    sim::requestBaselineAsAppliance(sim::DebrandedImage);
    sim::shell("qarn -stage");
    EXPECT_EQ(sim::applianceState(), "Staged");

    // Holds the deployment open so that Installing can be seen at all. Emptying the steering file
    // further down lets the run finish, and only then can wait return.
    sim::steerUpdateManager("deploy hold");
    sim::Background deploy("qarn -deploy");
    awaitRun("deploy");
    EXPECT_EQ(sim::applianceState(), "Installing");
    sim::writeFile("/sim/run/update-manager", "");
    EXPECT_EQ(deploy.wait().status, 0);
    EXPECT_EQ(sim::applianceState(), "InstalledPendingReboot");

    sim::shell("qarn -activate force");
    EXPECT_EQ(sim::applianceState(), "Activating");
    sim::simctl({"reboot"});
    sim::shell("qarn -verify");
    EXPECT_EQ(sim::applianceState(), "Activated");
}

TEST(Deploy, StartsNothingForARequestThatTheApplianceHasReplaced)
{
    sim::requestBaselineAsAppliance(sim::BrandedImage);
    sim::shell("qarn -stage");
    ASSERT_EQ(sim::applianceState(), "Staged");
    // While the task queue cannot be read, no command takes the new request over.
    sim::applianceRequest(R"({"InstallState": {"State": "Pending"}, "BaselineUri": ")"
                          + sim::imageUri(sim::DebrandedImage) + R"("})");

    // The command compares the request with what the appliance asks now and stops before the
    // update manager starts. It writes neither side: the setting stays Staged and the appliance
    // keeps its Pending.
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "Operation request was changed unexpectedly"));
    EXPECT_EQ(sim::setting("RequestStatus"), "Staged");
    EXPECT_EQ(sim::applianceState(), "Pending");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage"));

    // Once the queue can be read again, even `-status` takes the new request over, so the baseline
    // changes to the debranded image and the status to Pending.
    sim::simctl({"fail", "off"});
    sim::shell("qarn -status");
    EXPECT_EQ(sim::setting("UriBaseline"), sim::imageUri(sim::DebrandedImage));
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_EQ(sim::applianceState(), "Pending");
}

TEST(Deploy, RestoresTheNamespacesThatTheRunTookAway)
{
    // A value set beforehand, so that finding 17 again after the run shows that the old settings
    // were put back and not just an empty namespace created.
    sim::patch(sim::RootUri, R"({"PollingIntervalInMinutes": 17})");
    stage(sim::BrandedImage);
    sim::steerUpdateManager("deploy hold");
    sim::Background deploy("qarn -deploy");
    awaitRun("deploy");
    // Must happen while the run is held: the command has read its settings by now and has yet to
    // record the results, for which it needs the namespace.
    sim::simctl({"delete", sim::ProviderUri});
    sim::writeFile("/sim/run/update-manager", "");

    EXPECT_THAT(deploy.wait(), Ends(0, "Deployment successful"));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "17");
    EXPECT_THAT(deploymentResults(), Contains("SuccessRebootRequired").Times(3));
    EXPECT_FALSE(sim::exists(SettingsBackup));

    sim::simctl({"reboot"});
    EXPECT_THAT(sim::run("qarn -verify"), Ends(0, "Verification successful"));
}

TEST(Deploy, TellsTheRebootAlsoWhenWexoRefusedTheBootTime)
{
    sim::patch(sim::RootUri, R"({"LastBootUptime": ""})");
    stage(sim::BrandedImage);
    // The pattern ends with the root resource, so patches of the settings below it still work. The
    // outcome is thus recorded, but the boot time is not, as the empty LastBootUptime shows.
    sim::simctl({"fail", "PATCH", "zqvqarn/?$", "500"});
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(0, "Reboot required"));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_EQ(sim::rootMember("LastBootUptime"), "");
    sim::simctl({"fail", "off"});
    sim::breakTaskQueue();

    // Wexo holds no boot time, yet the command can tell that the host has not rebooted. It needs
    // its own record for this, the lastboot file that the next test deletes.
    EXPECT_THAT(sim::run("qarn -verify"), Ends(1, "Requires reboot to activate some of the components"));
    sim::simctl({"reboot"});
    EXPECT_THAT(sim::run("qarn -verify"), Ends(0, "Verification successful"));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
}

TEST(Deploy, ABootTimeThatNoneKeptIsTakenFromTheNextVerificationAtTheCostOfOneReboot)
{
    stage(sim::BrandedImage);
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(0, "Reboot required"));
    // Takes the boot time from both places, Wexo and the file, before the reboot.
    sim::patch(sim::RootUri, R"({"LastBootUptime": ""})");
    sim::shell("rm /var/tmp/qarn/lastboot");
    sim::simctl({"reboot"});

    // The host did reboot, but with nothing to compare against the command cannot know it. It asks
    // for a reboot and keeps the current boot time, so that after the next one the two differ and
    // the verification goes through.
    EXPECT_THAT(sim::run("qarn -verify"), Ends(1, "Requires reboot to activate some of the components"));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    sim::simctl({"reboot"});
    EXPECT_THAT(sim::run("qarn -verify"), Ends(0, "Verification successful"));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
}

TEST(Deploy, OfflineIsActivatedWithoutARebootAndStoresItsLogs)
{
    stage(sim::DebrandedImage);
    // The mode is changed after the stage, which ran online. The deployment then needs both this
    // setting and the variable, as either one alone is a mismatch.
    sim::patch(sim::SettingsUri, R"({"OperationMode": "Offline", "WaitTimeInSeconds": 90})");
    EXPECT_THAT(sim::run("ZENTHRA=1 qarn -deploy"), Ends(0, "Deployment successful"));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_THAT(deploymentResults(), Contains("Success").Times(5));
    // An offline deployment ends at Activated by itself, so no verification is marked as due and
    // no service is registered.
    EXPECT_EQ(sim::rootMember("Verify"), "noVerify");
    EXPECT_FALSE(sim::isServiceRegistered());
    EXPECT_THAT(sim::commandLog(), AllOf(sim::HasLogged("Waiting for 90 seconds"),
                                         sim::HasLogged("Successful written logs to Wexo BLOB")));
}

TEST(Deploy, SavesTheLogsOfEachRunWhenAsked)
{
    sim::patch(sim::SettingsUri, R"({"SaveLogs": true})");
    deployUpToTheReboot(sim::DebrandedImage);
    sim::simctl({"reboot"});
    sim::shell("qarn -verify");
    EXPECT_THAT(sim::shell("ls /var/tmp/qarn/logs"), AllOf(HasSubstr("Deploy"), HasSubstr("Verify")));
}

struct Fault
{
    // Becomes the test name, so it must be unique and made of letters, digits and underscores.
    std::string name;
    std::string image;
    std::string cause; ///< A shell line, run in the staging directory.
    std::string messageId;
    std::string message;
};

// Gives a shell line that replaces the whole steering file. The single quotes keep a `*` from
// being expanded in the staging directory, so the line itself must hold no single quote. The
// absolute path lets it work from any directory.
std::string steer(const std::string& line)
{
    return "echo '" + line + "' >/sim/run/update-manager";
}

// Each row is staged without trouble and then damaged, so the deployment is what fails. The
// message ID depends on the image for a failed component or manager, with ZQV in front for the
// branded one. An exit status of 255 and a missing report come out alike, since neither tells what
// was installed.
const Fault Faults[] = {
    {"FailingComponent", sim::BrandedImage, steer("cp* fails"), "ZQVBRELODeploymentFailed",
     "Deployment Failed"},
    {"FailingManager", sim::DebrandedImage, steer("deploy exit 255"), "BRELODeploymentFailed",
     "The update manager ended without a report of its deployment, so nothing tells what it installed; "
     "Deployment Failed"},
    {"NoReport", sim::DebrandedImage, steer("deploy no-report"), "BRELODeploymentFailed",
     "The update manager ended without a report of its deployment, so nothing tells what it installed; "
     "Deployment Failed"},
    {"OldManager", sim::BrandedImage, steer("version 7.3.1"), "ZQVBRELOVersionMismatch", "lower than 7.4"},
    {"MissingPackage", sim::BrandedImage, "rm " + SystemRom, "InstallFailedDueToMissingFiles",
     "missing BRELO files"},
    {"MissingManagerFile", sim::DebrandedImage, "rm x64/brelo_bin_x64", "InstallFailedDueToMissingFiles",
     "missing BRELO files"},
    {"MissingDirectory", sim::BrandedImage, "rm -r \"$PWD\"", "StagingDirectoryValidationFailed",
     "Staging directory does not exists"},
    // Its update manager would run as root.
    {"CopiedDirectory", sim::BrandedImage,
     "cp -a . /srv/copy && rm /srv/copy/.qarn-staging && simctl patch " + sim::RootUri
         + " '{\"StagingDirectory\": \"/srv/copy\"}'",
     "StagingDirectoryValidationFailed",
     "Staging directory /srv/copy holds files that Qarn did not put there; deploy failed"},
};

class DeployFault : public testing::TestWithParam<Fault>
{
};

INSTANTIATE_TEST_SUITE_P(, DeployFault, testing::ValuesIn(Faults),
                         [](const auto& info) { return info.param.name; });

// Uses the command that would reboot after a success, so that a missing reboot request really
// shows the effect of the fault.
TEST_P(DeployFault, FailsTheRequestAndDoesNotReboot)
{
    const Fault& fault = GetParam();
    sim::requestBaselineAsAppliance(fault.image);
    sim::shell("qarn -stage");
    // The `&&` matters: if the directory could not be entered, a cause such as `rm -r "$PWD"`
    // would otherwise delete the directory that the shell happens to be in.
    sim::shell("cd " + sim::StagingDirectory + " && " + fault.cause);

    const sim::Result result = sim::run("qarn -deployreboot");
    EXPECT_THAT(result, Ends(1, fault.message));
    // That message says that the deployment stands.
    EXPECT_THAT(result.out, Not(HasSubstr("Failed to update deploy results")));
    EXPECT_EQ(sim::requestOutcome(), "InstallFailed " + fault.messageId);
    EXPECT_EQ(sim::applianceState(), "InstallFailed");
    EXPECT_TRUE(sim::isImageEjected());
    EXPECT_FALSE(sim::rebootRequested());
    // A failed deployment writes no results file, so nothing can be taken for the report of a
    // successful one.
    EXPECT_FALSE(sim::exists(ResultsFile));
}

struct ServiceStart
{
    std::string command;
    std::string startedBy;
    // Differs by command: `deploy` leaves InstalledPendingReboot, while `deployreboot` has already
    // asked for the reboot and stands at Activating.
    std::string stateBeforeReboot;
};

class VerificationService : public testing::TestWithParam<ServiceStart>
{
};

INSTANTIATE_TEST_SUITE_P(
    , VerificationService,
    testing::Values(ServiceStart{"deploy", "/etc/init.d/qarnd start", "InstalledPendingReboot"},
                    ServiceStart{"deploy", "qarn -start", "InstalledPendingReboot"},
                    ServiceStart{"deployreboot", "/etc/init.d/qarnd start", "Activating"}),
    [](const auto& row) {
        // The command alone would give "deploy" twice, so the way of starting is added:
        // deployStartedByHost, deployStartedByCommand and deployrebootStartedByHost.
        return row.param.command
               + (row.param.startedBy == "qarn -start" ? "StartedByCommand" : "StartedByHost");
    });

// The service that a deployment registers for its verification verifies once the host has rebooted, whatever
// the update mode says, and then removes itself; before the reboot it leaves the request as it is.
TEST_P(VerificationService, VerifiesAfterTheRebootAndRemovesItself)
{
    const ServiceStart& row = GetParam();
    stage(sim::BrandedImage);
    EXPECT_THAT(sim::run("qarn -" + row.command), Ends(0, "Registering QARN service for autoVerification"));
    ASSERT_TRUE(sim::isServiceRegistered());

    sim::shell(row.startedBy);
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    // Counts first and then waits for more. If the log holds the line once, the test goes on at
    // the second, so the service has made a pass since the count and still left the request as it
    // was.
    const int runs = sim::countInServiceLog("Mode of update is detected");
    ASSERT_TRUE(sim::waitUntil([&] { return sim::countInServiceLog("Mode of update is detected") > runs; }));
    EXPECT_EQ(sim::setting("RequestStatus"), row.stateBeforeReboot);
    EXPECT_TRUE(sim::isServiceRegistered());

    // The reboot ends the service.
    sim::simctl({"reboot"});
    sim::shell(row.startedBy);
    EXPECT_TRUE(sim::waitUntil([] { return !sim::isServiceRunning(); }));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_FALSE(sim::isServiceRegistered());
    EXPECT_EQ(sim::countInServiceLog("Stopping and deregistering the service used for autoverification"), 1);
    EXPECT_THAT(sim::run("qarn -verify"), Ends(1, "verification is already performed"));
}

// Until Wexo takes the outcome, the service stays to verify again at its next run.
TEST(AutomaticVerification, TheServiceStaysWhileWexoRefusesTheOutcome)
{
    stage(sim::BrandedImage);
    sim::shell("qarn -deploy");
    sim::simctl({"reboot"});
    // Fails the patches of the settings, where the request status is kept. The verification itself
    // can run, but its outcome finds no place.
    sim::simctl({"fail", "PATCH", "zqvqarn/settings", "500"});
    sim::shell("/etc/init.d/qarnd start");
    ASSERT_TRUE(sim::waitUntil([] {
        return sim::countInServiceLog("The outcome of the verification could not be recorded in Wexo") > 0;
    }));
    EXPECT_TRUE(sim::isServiceRunning());
    EXPECT_TRUE(sim::isServiceRegistered());

    // No command is run after this. The service has to try again by itself, record the outcome,
    // and only then stop and remove itself.
    sim::simctl({"fail", "off"});
    EXPECT_TRUE(sim::waitUntil([] { return !sim::isServiceRunning(); }));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_FALSE(sim::isServiceRegistered());
}

TEST(Verify, FailsWhenAVersionHasNotTakenEffect)
{
    deployUpToTheReboot(sim::DebrandedImage);
    // Steered after the deployment, which therefore reports success; only the verification after
    // the reboot sees the old version.
    sim::steerUpdateManager(SystemRom + " stuck");
    sim::simctl({"reboot"});
    EXPECT_THAT(sim::run("qarn -verify"), Ends(1, "Verification failed"));
    EXPECT_EQ(sim::requestOutcome(), "ActivateFailed ActivationFailed");
}

TEST(Verify, FailsTheDeploymentThatItEnds)
{
    // Without a reboot the verification runs inside `-deploy`, so its failure becomes the exit
    // status and the outcome of that command.
    sim::steerUpdateManager("* no-reboot");
    sim::steerUpdateManager(SystemRom + " stuck");
    sim::requestBaseline(sim::DebrandedImage);
    EXPECT_THAT(sim::run("qarn -deploy"), Ends(1, "Verification failed"));
    EXPECT_EQ(sim::requestOutcome(), "ActivateFailed ActivationFailed");
}

TEST(Verify, FailsWhenAStagedFileIsGone)
{
    deployUpToTheReboot(sim::BrandedImage);
    // The file is removed only now, because a deployment would already have refused to start
    // without it.
    sim::shell("rm " + sim::StagingDirectory + "/" + SystemRom);
    sim::simctl({"reboot"});
    EXPECT_EQ(sim::run("qarn -verify").status, 1);
    EXPECT_EQ(sim::requestOutcome(), "ActivateFailed ActivationFailedDueToMissingFiles");
}

TEST(Verify, RunsNothingFromAStagingDirectoryThatIsNotQarnsOwn)
{
    SKIP_UNLESS_GUEST();
    // Saving logs is what would bring gatherlogs.sh into use, the second of the replaced programs
    // below.
    sim::patch(sim::SettingsUri, R"({"SaveLogs": true})");
    deployUpToTheReboot(sim::BrandedImage);
    sim::simctl({"reboot"});
    // A copy of what Qarn staged, with programs of another user's.
    sim::shell("cp -a " + sim::StagingDirectory + "/. /srv/copy && rm /srv/copy/.qarn-staging");
    for (const std::string program : {"/srv/copy/x64/zqvbrelo_bin_x64", "/srv/copy/gatherlogs.sh"}) {
        // Either program would leave /tmp/ran behind if it were started, so one check at the end
        // covers both.
        sim::writeScript(program, "touch /tmp/ran\n");
        sim::shell("chown guest " + program);
    }
    sim::patch(sim::RootUri, R"({"StagingDirectory": "/srv/copy"})");

    EXPECT_THAT(sim::run("qarn -verify"),
                Ends(1, "Staging directory /srv/copy holds files that Qarn did not put there; verification "
                        "failed\n"));
    EXPECT_EQ(sim::requestOutcome(), "ActivateFailed ActivationFailedDueToMissingFiles");
    EXPECT_FALSE(sim::exists("/tmp/ran"));
    // The logs are saved all the same, without the script from that directory.
    EXPECT_THAT(sim::shell("ls /var/tmp/qarn/logs"), HasSubstr("Verify"));
}

TEST(Verify, IsRefusedBesideAnotherButNotAfterOneThatWasKilled)
{
    deployUpToTheReboot(sim::DebrandedImage);
    sim::simctl({"reboot"});
    sim::steerUpdateManager("verify hold");
    // With `exec` the command takes the place of the shell, so the signal below reaches Qarn
    // itself and not a shell around it.
    sim::Background first("exec qarn -verify");
    awaitRun("verify");
    EXPECT_THAT(sim::run("qarn -verify"), Ends(1, "Another Qarn process"));

    // SIGKILL cannot be caught, so the first command has no chance to clean up. What it leaves
    // behind must not block the next verification.
    first.signal(SIGKILL);
    first.wait();
    sim::writeFile("/sim/run/update-manager", "");
    // Its update manager lives on for a moment.
    ASSERT_TRUE(sim::waitUntil(
        [] { return sim::run("grep -qsa 'brelo_bin_[x]64' /proc/[0-9]*/cmdline").status != 0; }));
    EXPECT_THAT(sim::run("qarn -verify"), Ends(0, "Verification successful"));
}

TEST(Verify, RunsNothingUnlessADeploymentAwaitsIt)
{
    // A mark of a verification that no Qarn holds the work lock for is one that was interrupted: it is taken
    // off, and this verification waits for the reboot as any would.
    const std::tuple<std::string, std::string, int, std::string, std::string> cases[] = {
        {"Staged", "autoVerify", 1, "Current deploy status is Staged. Verify command is not allowed",
         "autoVerify"},
        {"Activating", "VERIFYING", 1, "Requires reboot to activate", "noAutoVerify"},
        {"Activated", "autoVerify", 0, "", "autoVerify"},
    };
    for (const auto& [state, verify, status, message, verifyAfter] : cases) {
        sim::patch(sim::SettingsUri, R"({"RequestStatus": ")" + state + R"("})");
        sim::patch(sim::RootUri, R"({"Verify": ")" + verify + R"("})");
        EXPECT_THAT(sim::run("qarn -verify"), Ends(status, message));
        EXPECT_EQ(sim::setting("RequestStatus"), state);
        EXPECT_EQ(sim::rootMember("Verify"), verifyAfter);
    }
    // Checked once after the loop, as a run started by any of the three cases would still be in
    // the list.
    EXPECT_THAT(sim::updateManagerRuns(), IsEmpty());
}

} // namespace
