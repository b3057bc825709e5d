#include "qarnlog.h"
#include "reportlines.h"
#include "simnamespaces.h"

#include <gmock/gmock.h>

using sim::NoSuchLine;
using sim::reportValue;
using sim::statusReport;
using testing::Each;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

const std::string Advice = "User Action Needed";
const std::string Registry = "/opt/qarn/schemas/QARNRegistryEN_Redfish.json";

std::string resolutionOf(const std::string& messageId)
{
    return sim::parseJson(sim::readFile(Registry))["Messages"][messageId]["Resolution"].asString();
}

void setRequest(const std::string& state, const std::string& mode, const std::string& additionalId = {})
{
    sim::patch(sim::RootUri, R"({"Mode": ")" + mode + R"("})");
    sim::patch(sim::SettingsUri, R"({"RequestStatus": ")" + state
                                     + R"(", "AdditionalMessageIDs": [{"MessageID": ")" + additionalId
                                     + R"("}]})");
}

void setSchedule(const std::string& time, const std::string& status = "Waiting")
{
    sim::patch(sim::ManagerUri, R"({"DateTime": "2031-01-01T12:00:00Z"})");
    sim::patch(sim::SettingsUri,
               R"({"Schedule": {"DateTime": ")" + time + R"(", "ScheduleStatus": ")" + status + R"("}})");
}

std::string task(const std::string& type, const std::string& state)
{
    return R"({"Properties": {"BaselineSettings": {"Type": ")" + type
           + R"(", "ProgramName": "run.py", "Order": 1}, "TaskResults": {"TaskState": ")" + state + R"("}}})";
}

TEST(Status, AFreshServerGetsTheWholeReportToTheCharacter)
{
    EXPECT_EQ(
        statusReport(),
        "System Update Manager...................: OS Administrator                        \n"
        "Task Status.............................: Bios:N/A; LocalStorage:N/A; Deploy:Idle \n"
        "Staging Directory.......................: /var/tmp/qarn/stagingdirectory          \n"
        "Baseline URI............................: None                                    \n"
        "Baseline Version........................: Waiting for staging                     \n"
        "Mode of Operation.......................: ondemand                                \n"
        "Polling Interval In Minutes.............: 5                                       \n"
        "Force Deploy............................: No                                      \n"
        "Optional Components.....................: None                                    \n"
        "EnableWexoQueuedUpdates.................: true                                    \n"
        "User Action Needed......................: To perform the firmware updates import the server to "
        "Tandor or use Sorbane. If imported into Tandor create a server profile with a firmware baseline "
        "and apply the profile to the server.\n"
        "Wexo Security Mode......................: Production                              \n");
}

TEST(Status, OnlyReadsAndNeedsFewRequests)
{
    statusReport();
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Activated"})");
    setSchedule("2031-01-01T13:00:00Z");
    sim::simctl({"requests", "clear"});

    statusReport();
    EXPECT_THAT(sim::requests(), Each(StartsWith("GET ")));
    EXPECT_LE(sim::requests().size(), 25U);
}

TEST(Status, ShowsTheSettingsAndMasksTheBaselinesLogin)
{
    sim::patch(sim::SettingsUri,
               R"({"UriBaseline": "http://bob:hush@repo/a%2Fb%1.iso", "UriBaselineVersion": "2031.1",
        "EnableWexoQueuedUpdates": false, "InstallationOptions": {"Downgrade": true},
        "OptionalComponents": {"WBEM": true, "KUVO": true}})");

    const std::string report = statusReport();
    EXPECT_EQ(reportValue(report, "Baseline URI"), "http://<********>repo/a%2Fb%1.iso");
    EXPECT_EQ(reportValue(report, "Baseline Version"), "2031.1");
    EXPECT_EQ(reportValue(report, "Force Deploy"), "Yes");
    EXPECT_EQ(reportValue(report, "Optional Components"), "KUVO,WBEM");
    EXPECT_EQ(reportValue(report, "EnableWexoQueuedUpdates"), "false");
    EXPECT_THAT(sim::commandLog(), Not(sim::HasLogged("hush")));
}

TEST(Status, NamesTheApplianceThatIsInCharge)
{
    sim::applianceRequest();

    const std::string report = statusReport();
    EXPECT_THAT(sim::withoutTrailingBlanks(report),
                StartsWith("System Update Manager...................: Vyrn Tandor\n"
                           "Update Manager URL......................: https://tandor.example.com\n"
                           "Deploy Type.............................: FirmwareAndSoftware\n"
                           "Task Status."));
    EXPECT_THAT(reportValue(report, Advice), StartsWith("Wait for the service to start the operation"));
}

TEST(Status, AnApplianceRequestWithoutInstallTypeShowsAnEmptyDeployType)
{
    sim::applianceRequest();
    Json::Value request = sim::resource(sim::ServerSettingsUri);
    request.removeMember("InstallType");
    sim::simctl({"put", sim::ServerSettingsUri, Json::FastWriter().write(request)});

    const sim::Result result = sim::run("qarn -status");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_EQ(reportValue(result.out, "Deploy Type"), "");
    EXPECT_EQ(reportValue(result.out, "System Update Manager"), "Vyrn Tandor");
}

TEST(Status, TheAdviceFollowsStateAndMode)
{
    const std::string managerRuns = "BreloRunningInstanceFound";
    const struct
    {
        std::string state, mode, additionalId, advice;
    } cases[] = {
        {"Pending", "ondemand", managerRuns, R"(Execute "stage" or "deploy" or "deployreboot" command)"},
        {"Pending", "autostage", "", "None"},
        {"Scheduled", "autostage", managerRuns, "An instance of BRELO is found to be running."},
        {"Staging", "ondemand", "", "Staging was interrupted, and its outcome could not be recorded"},
        {"Staged", "autostage", managerRuns, R"(Execute "deploy" or "deployreboot" command)"},
        {"Staged", "autodeploy", managerRuns, "An instance of BRELO is found to be running."},
        {"Installing", "ondemand", "", "Deploy was interrupted, and its outcome could not be recorded"},
        {"InstalledPendingReboot", "autodeploy", "", R"(Execute "activate" or "deployreboot" command)"},
        {"InstalledPendingReboot", "autodeployreboot", "", "None"},
        {"Activating", "ondemand", "", "Verification is automatic"},
        {"Activating", "autodeploy", "", "None"},
        {"Activated", "ondemand", "", "None. Activation is complete"},
    };
    for (const auto& row : cases) {
        setRequest(row.state, row.mode, row.additionalId);
        EXPECT_THAT(reportValue(statusReport(), Advice), StartsWith(row.advice))
            << row.state << ' ' << row.mode;
    }

    setRequest("Activating", "ondemand");
    sim::patch(sim::RootUri, R"({"Verify": "noAutoVerify"})");
    EXPECT_EQ(reportValue(statusReport(), Advice), "Execute verify command after the system gets rebooted");
}

TEST(Status, AFailedRequestIsAdvisedFromTheRegistry)
{
    const std::string resolution = resolutionOf("VirtualMediaBusy");
    ASSERT_NE(resolution, "");
    sim::patch(sim::SettingsUri, R"({"MessageID": "VirtualMediaBusy"})");
    for (const char* state :
         {"StageFailed", "InstallFailed", "ActivateFailed", "ScheduleFailed", "Scheduled"}) {
        setRequest(state, "ondemand", "retrystageatscheduletime");
        EXPECT_EQ(reportValue(statusReport(), Advice), resolution) << state;
    }

    for (const std::string damaged : {R"({"Messages": {"Other": {}}})", "not JSON"}) {
        sim::writeFile(Registry, damaged);
        EXPECT_EQ(reportValue(statusReport(), Advice), "") << damaged;
    }
}

TEST(Status, AWaitingScheduleCountsWholeMinutes)
{
    const std::string passed =
        " minutes have passed since the scheduled time, schedule will be executed in next polling interval)";
    const std::pair<std::string, std::string> cases[] = {
        {"2031-01-01T12:01:30Z", "Waiting (1 minutes remaining until deployment)"},
        {"2031-01-01T15:00:00+02:00", "Waiting (60 minutes remaining until deployment)"},
        {"2031-01-01T12:00:30Z", "Waiting (0" + passed},
        {"2031-01-01T11:44:01Z", "Waiting (15" + passed},
        {"2031-01-01T11:44:00Z",
         "Missed (More than 15 minutes have passed since the scheduled time, schedule could not be honored)"},
    };
    for (const auto& [time, status] : cases) {
        setSchedule(time);
        const std::string report = statusReport();
        EXPECT_EQ(reportValue(report, "Scheduled Status"), status);
        EXPECT_EQ(reportValue(report, "Scheduled Time in UTC"),
                  time + "(+15 minutes window to execute the schedule)");
        EXPECT_EQ(reportValue(report, "Current Wexo Time in UTC"), "2031-01-01T12:00:00Z");
    }

    setSchedule("2031-01-01T10:00:00Z", "Completed");
    sim::patch(sim::ManagerUri, R"({"DateTime": ""})");
    const std::string report = statusReport();
    EXPECT_EQ(reportValue(report, "Scheduled Status"), "Completed");
    EXPECT_EQ(reportValue(report, "Current Wexo Time in UTC"), NoSuchLine);
}

TEST(Status, AWaitingScheduleNeedsAModeThatCarriesItOut)
{
    setSchedule("2031-01-01T13:00:00Z");
    setRequest("Scheduled", "autostage");
    EXPECT_THAT(reportValue(statusReport(), Advice),
                HasSubstr("changed to AutoDeploy/AutoDeployReboot before"));
    setRequest("Scheduled", "autodeploy");
    EXPECT_EQ(reportValue(statusReport(), Advice), "None");

    sim::applianceRequest(R"({"BaselineUri": "http://repo/branded.iso", "EnableWexoQueuedUpdates": false,
        "InstallState": {"State": "Pending"}, "Schedule": {"DateTime": "2031-01-01T14:00:00Z"}})");
    EXPECT_THAT(reportValue(statusReport(), Advice), HasSubstr("changed to AutoDeployReboot before"));
}

TEST(Status, OnlyTheOfflineEnvironmentShowsConfigurationTasks)
{
    sim::applianceRequest(R"({"OperationMode": "Offline"})");
    sim::applianceTasks("[" + task("BIOS", "Activated") + "," + task("storage", "Failed") + "]");

    const std::string offline = statusReport("ZENTHRA=1 qarn -status");
    EXPECT_EQ(reportValue(offline, "Task Status"), "Bios:Activated; LocalStorage:Failed; Deploy:Idle");
    EXPECT_THAT(reportValue(offline, Advice), StartsWith("Wait for the service"));

    const std::string online = statusReport();
    EXPECT_EQ(reportValue(online, "Task Status"), "Bios:N/A; LocalStorage:N/A; Deploy:Idle");
    EXPECT_THAT(reportValue(online, Advice), StartsWith("Mode is recognised as Offline"));
}

TEST(Status, FailsWhenTheSettingsCannotBeRead)
{
    sim::setSecurity(4, "admin:secret");

    const sim::Result refused = sim::run("qarn -status");
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_THAT(refused.out, HasSubstr("The report is incomplete"));
    EXPECT_EQ(reportValue(refused.out, "Wexo Security Mode"), "High Security");
    // What was not read shows as unread, not as a value: an interval of 0, queued updates off, no forced
    // deployment, a baseline waiting for its stage.
    for (const char* label :
         {"Polling Interval In Minutes", "EnableWexoQueuedUpdates", "Force Deploy", "Baseline Version"})
        EXPECT_EQ(reportValue(refused.out, label), "") << label;

    const std::string report = statusReport("qarn -status wexousername=admin wexopassword=secret");
    EXPECT_EQ(reportValue(report, "Mode of Operation"), "ondemand");
}

TEST(ServerSettingsStatus, ShowsTheAppliancesRequestWithoutRegistering)
{
    EXPECT_EQ(statusReport("qarn -status serversettings"), "");

    sim::applianceRequest(R"({"BaselineUri": "https://bob:hush@repo/sp.iso", "ForceInstall": true,
                              "InstallState": {"State": "Installing"}})");
    sim::applianceTasks("[" + task("BIOS", "Failed") + "," + task("bios", "Running") + ","
                        + task("Other", "Idle") + "]");
    EXPECT_EQ(statusReport("qarn -status ServerSettings"),
              "Update Manager URL......................: https://tandor.example.com              \n"
              "Deploy Type.............................: FirmwareAndSoftware                     \n"
              "Task Status.............................: Bios:Running; LocalStorage:N/A; Deploy:Pending\n"
              "Baseline URI............................: https://<********>repo/sp.iso           \n"
              "Force Deploy............................: Yes                                     \n"
              "Wexo Security Mode......................: Production                              \n");
    EXPECT_THAT(sim::requests(), Each(StartsWith("GET ")));
}

TEST(ServerSettingsStatus, ARequestThatCannotBeReadDoesNotPassForNone)
{
    sim::applianceRequest();
    sim::applianceTasks("[" + task("BIOS", "Failed") + "]");
    for (const std::string& uri : {sim::ApplianceTasksUri, std::string("zqvserversettings/?$")}) {
        sim::simctl({"fail", "GET", uri, "500"});
        const sim::Result result = sim::run("qarn -status serversettings");
        EXPECT_EQ(result.status, 1) << uri;
        EXPECT_THAT(result.out, HasSubstr("The report is incomplete"));
        sim::simctl({"fail", "off"});
    }
}

TEST(ServerSettingsStatus, InHighSecurityAFloppyIsTheRequest)
{
    sim::setSecurity(5, "admin:secret");
    EXPECT_EQ(statusReport("qarn -status serversettings"),
              "Task Status.............................: Bios:NA; LocalStorage:NA; Deploy:Uninitialized\n"
              "Wexo Security Mode......................: High Security                           \n");

    sim::writeFile("/srv/images/request.img/installset.json", "{}");
    sim::shell("vmedia insert Floppy request.img");
    EXPECT_EQ(reportValue(statusReport("qarn -status serversettings"), "Task Status"),
              "Bios:NA; LocalStorage:NA; Deploy:Pending");
}

} // namespace
