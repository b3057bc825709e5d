#include "global.h"
#include "qarnlog.h"
#include "simbaseline.h"
#include "simnamespaces.h"
#include "waits.h"
#include "zqvtoolsapplication.h"

using sim::HasLogged;
using testing::Not;

namespace {

/// The service's application object, stepped by hand. The simulated clock skips the waits.
class ServiceStep : public testing::Test
{
protected:
    ServiceStep() { CGlobal::setAppSettings("qarnservice"); }
    ~ServiceStep() override { CGlobal::cleanUp(); }

    static int automaticRuns() { return sim::countInServiceLog("Mode of update is detected as"); }

    /// Two steps, because a step acts on the time that the step before it has read.
    void pollAfter(std::chrono::seconds pause)
    {
        waitFor(pause);
        application.doPolling();
        application.doPolling();
    }

    int argc = 1;
    char program[5] = "qarn";
    char* argv[2] = {program, nullptr};
    CZQVTOOLSApplication application{argc, argv, false, true};
};

TEST_F(ServiceStep, RunsTheAutomaticModeAtOnceAndThenOnItsInterval)
{
    sim::patch(sim::RootUri, R"({"PollingIntervalInMinutes": 20})");
    application.doPolling();
    EXPECT_EQ(automaticRuns(), 1);

    pollAfter(17min);
    EXPECT_EQ(automaticRuns(), 1);
    pollAfter(3min);
    EXPECT_EQ(automaticRuns(), 2);
}

TEST_F(ServiceStep, AnUnreadableRootNamespaceGivesTheDefaultIntervalAndOnlyARunAsksForIt)
{
    sim::simctl({"fail", "GET", "zqvqarn/$", "500"});
    application.doPolling();
    EXPECT_EQ(automaticRuns(), 1);

    pollAfter(4min);
    sim::simctl({"requests", "clear"});
    pollAfter(30s);
    EXPECT_EQ(automaticRuns(), 1);
    const std::vector<std::string> requests = sim::requests();
    EXPECT_EQ(
        std::count_if(requests.begin(), requests.end(),
                      [](const std::string& line) { return line.find("zqvqarn/ ") != std::string::npos; }),
        0);
    pollAfter(30s);
    EXPECT_EQ(automaticRuns(), 2);
}

TEST_F(ServiceStep, APendingScheduleShortensALongInterval)
{
    sim::patch(sim::RootUri, R"({"PollingIntervalInMinutes": 60, "Mode": "autostage"})");
    sim::applianceRequest(R"({"BaselineUri": "http://h/a.iso", "InstallState": {"State": "Pending"},
                              "Schedule": {"DateTime": "2090-01-01T00:00:00Z"}})");
    sim::queueItem(R"({"Command": "Wait"})");
    application.doPolling();

    pollAfter(10min);
    EXPECT_EQ(automaticRuns(), 2);
}

TEST_F(ServiceStep, ASelfUpdateSuspendsTheAutomaticModeUntilItEnds)
{
    sim::patch(sim::RootUri, R"({"PollingIntervalInMinutes": 10, "SelfUpdateStatus": "inprogress"})");
    application.doPolling();
    pollAfter(11min);
    EXPECT_EQ(automaticRuns(), 0);
    EXPECT_THAT(sim::serviceLog(), HasLogged("Self update is in progress; skipping automode execution"));

    sim::patch(sim::RootUri, R"({"SelfUpdateStatus": "Completed"})");
    pollAfter(30s);
    EXPECT_EQ(automaticRuns(), 1);
}

/// A self-update without a status, deploying, whose update manager has the id `pid`.
void recordSelfUpdateBy(pid_t pid)
{
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Installing"})");
    sim::patch(sim::RootUri, R"({"IsSelfUpdate": true, "ZQVBRELOPID": )" + std::to_string(pid) + "}");
}

void stageAndHoldTheUpdateManager()
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    sim::steerUpdateManager("version hold");
}

TEST_F(ServiceStep, ASelfUpdateWithoutStatusLastsAsLongAsItsUpdateManager)
{
    stageAndHoldTheUpdateManager();
    sim::Background manager("exec " + sim::StagingDirectory + "/x64/zqvbrelo_bin_x64 -v");
    recordSelfUpdateBy(manager.pid());
    EXPECT_TRUE(application.isSelfUpdateInProgress());

    sim::writeFile("/sim/run/update-manager", "");
    manager.wait();
    EXPECT_FALSE(application.isSelfUpdateInProgress());
}

// The id of an update manager that has ended, given to another process.
TEST_F(ServiceStep, AnotherProcessAtTheUpdateManagersIdEndsNoSelfUpdate)
{
    stageAndHoldTheUpdateManager();
    sim::Background stranger("exec sleep 600");
    recordSelfUpdateBy(stranger.pid());
    EXPECT_FALSE(application.isSelfUpdateInProgress());
}

TEST_F(ServiceStep, AnErrorInTheAutomaticModeEndsOnlyThatRun)
{
    sim::patch(sim::RootUri, R"({"PollingIntervalInMinutes": 2, "ServiceState": 7})");
    application.doPolling();
    pollAfter(2min);
    EXPECT_EQ(sim::countInServiceLog("Application error: Type mismatch when reading field ServiceState"), 2);
}

TEST_F(ServiceStep, StartsNoDeploymentUnlessModeAndRequestAllowIt)
{
    struct Case
    {
        std::string mode;
        std::string applianceState;
        std::string logged;
    };
    const Case cases[] = {
        {"ondemand", "Staged", "Mode is not auto mode, exiting"},
        {"AutoStage", "Staged", "auto mode is AutoStage : nothing to be done"},
        {"autodeploy", "InstalledPendingReboot",
         "Operation Requestor is ZQVTandor and Request state is InstalledPendingReboot, not starting"},
        {"autodeployreboot", "Pending", "Operation Requestor is ZQVTandor and Request state is Pending, not"},
    };
    sim::queueItem(R"({"Command": "Wait", "WaitTimeSeconds": 1})");
    for (const Case& row : cases) {
        sim::patch(sim::RootUri, R"({"Mode": ")" + row.mode + R"("})");
        sim::applianceRequest(R"({"InstallState": {"State": ")" + row.applianceState + R"("}})");
        application.executeAutoMode();
        EXPECT_THAT(sim::serviceLog(), HasLogged(row.logged));
    }
    EXPECT_THAT(sim::serviceLog(), Not(HasLogged("Performing deployment")));
}

TEST_F(ServiceStep, WorksOffTheQueueForTheAdministratorOrADueRequest)
{
    sim::patch(sim::RootUri, R"({"Mode": "AutoDeploy"})");
    sim::queueItem(R"({"Command": "Wait", "WaitTimeSeconds": 1})");
    application.executeAutoMode();
    EXPECT_EQ(sim::countInServiceLog("Performing deployment"), 1);

    sim::patch(sim::RootUri, R"({"Mode": "autodeployreboot"})");
    sim::applianceRequest(R"({"InstallState": {"State": "InstalledPendingReboot"}})");
    sim::queueItem(R"({"Command": "Wait", "WaitTimeSeconds": 1})");
    application.executeAutoMode();
    EXPECT_EQ(sim::countInServiceLog("Performing deployment"), 2);
}

TEST_F(ServiceStep, ACompletedQueuePutsTheRebootOptionsBack)
{
    sim::queueItem(R"({"Command": "Wait", "State": "Complete"})");
    sim::patch(sim::SettingsUri, R"({"MessageID": "WexoQueuedUpdateCompleted"})");

    const std::tuple<std::string, std::string, int> cases[] = {{"Never", "IfNeeded", 60},
                                                               {"ifneeded", "IfNeeded", 60},
                                                               {"No", "No", 90},
                                                               {"IfNeeded", "IfNeeded", 90}};
    for (const auto& [before, after, delay] : cases) {
        sim::patch(sim::SettingsUri,
                   R"({"RebootOptions": {"DelaySeconds": 90, "Action": ")" + before + R"("}})");
        application.executeAutoMode();
        const Json::Value options = sim::resource(sim::SettingsUri)["RebootOptions"];
        EXPECT_EQ(options["Action"], after) << before;
        EXPECT_EQ(options["DelaySeconds"], delay) << before;
    }
}

TEST_F(ServiceStep, OfflineSettingsWithoutABackupGiveWayToTheDefaults)
{
    sim::patch(sim::RootUri, R"({"PollingIntervalInMinutes": 99})");
    sim::patch(sim::SettingsUri, R"({"OperationMode": "offline"})");
    application.executeAutoMode();

    EXPECT_EQ(sim::setting("OperationMode"), "Online");
    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "5");
    EXPECT_EQ(sim::rootMember("ServiceState"), "Running");
}

} // namespace
