#include "resttest.h"

using namespace testing;

namespace {

struct Appliance : RestTest
{
    static void moveTo(const std::string& state)
    {
        sim::applianceRequest(R"({"InstallState": {"State": ")" + state + R"("}})");
    }

    void takeOver(bool queuedMode = false)
    {
        run.sync();
        interface.syncOStoZQVTools(queuedMode);
    }

    void startRequest()
    {
        sim::applianceRequest(
            R"({"BaselineUri": "http://repo/a.iso", "InstallState": {"State": "Pending"}})");
        takeOver();
    }

    int publish(const QString& state, const QString& messageId = "Success")
    {
        interface.setString(ZQVTOOLS_SETTINGS_NS, "MessageID", messageId);
        interface.setString(ZQVTOOLS_SETTINGS_NS, "RequestStatus", state);
        return interface.syncZQVToolstoOS(false);
    }

    QarnRun run;
    CNAXOInterface& interface = run.interface;
};

TEST_F(Appliance, IsTheRequestorWhileItIsInCharge)
{
    const auto requestor = [&] {
        run.sync();
        return sim::rootMember("OperationRequestor");
    };
    EXPECT_EQ(requestor(), "OS Administrator");
    sim::applianceRequest();
    EXPECT_EQ(requestor(), "ZQVTandor");

    fail("GET", "zqvserversettings");
    EXPECT_EQ(requestor(), "ZQVTandor");
    EXPECT_EQ(interface.syncZQVToolstoOS(false), 1);
    stopFailing();

    sim::applianceRequest(R"({"ApplianceUri": ""})");
    EXPECT_EQ(requestor(), "OS Administrator");
    sim::applianceRequest(R"({"ApplianceUri": "https://other"})");
    EXPECT_EQ(requestor(), "ZQVTandor");
    sim::simctl({"appliance", "leave"});
    EXPECT_EQ(interface.syncZQVToolstoOS(false), 0);
    EXPECT_EQ(requestor(), "OS Administrator");

    sim::patch(sim::RootUri, R"({"OperationRequestor": "Sorbane"})");
    EXPECT_EQ(requestor(), "Sorbane");
}

TEST_F(Appliance, NothingIsCopiedWhileNoneIsInCharge)
{
    sim::applianceRequest(R"({"ApplianceUri": "", "InstallState": {"State": "Pending"}})");
    takeOver();
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
    EXPECT_EQ(publish("Staging"), 0);
    EXPECT_EQ(sim::applianceState(), "Pending");
}

TEST_F(Appliance, ItsRequestIsTakenOverAndTheProgressCopiedBack)
{
    sim::patch(sim::SettingsUri, R"({"MessageID": "RebootError", "UriBaselineVersion": "old"})");
    sim::applianceRequest(
        R"({"ForceInstall": true, "InstallType": "FirmwareOnly", "OperationMode": "Offline"})");
    startRequest();

    const Json::Value settings = sim::resource(sim::SettingsUri);
    EXPECT_EQ(settings["RequestStatus"], "Pending");
    EXPECT_EQ(settings["UriBaseline"], "http://repo/a.iso");
    EXPECT_EQ(settings["UriBaselineVersion"], "");
    EXPECT_EQ(settings["MessageID"], "");
    EXPECT_EQ(settings["OperationMode"], "Offline");
    EXPECT_EQ(settings["InstallationOptions"],
              sim::parseJson(
                  R"({"Downgrade": true, "Rewrite": true, "FirmwareOnly": true, "SoftwareOnly": false})"));

    EXPECT_EQ(publish("Staging"), 0);
    sim::patch(sim::SettingsUri, R"({"AdditionalMessageIDs": [{"MessageID": "FileCopyError"}]})");
    interface.unInitialize(ZQVTOOLS_SETTINGS_NS);
    EXPECT_EQ(publish("StageFailed", "FileCopyError"), 0);
    EXPECT_EQ(sim::resource(sim::ServerSettingsUri)["InstallState"],
              sim::parseJson(R"({"State": "StageFailed",
        "MessageID": "FileCopyError", "AdditionalMessageIDs": [{"MessageID": "FileCopyError"}]})"));
}

TEST_F(Appliance, ARequestThatChangedMeanwhileIsNeverOverwritten)
{
    for (const char* change :
         {R"({"InstallState": {"State": "Pending"}})", R"({"InstallState": {"State": "Idle"}})",
          R"({"BaselineUri": "http://repo/b.iso"})"}) {
        SCOPED_TRACE(change);
        startRequest();
        ASSERT_EQ(publish("Staging"), 0);
        sim::applianceRequest(change);
        const Json::Value request = sim::resource(sim::ServerSettingsUri);

        EXPECT_EQ(publish("Staged"), 16);
        EXPECT_EQ(publish("StageFailed"), 16);
        EXPECT_EQ(sim::resource(sim::ServerSettingsUri), request);
    }
}

// Its InstallState still holds Qarn's work on the earlier baseline, which is none of the new one's.
TEST_F(Appliance, ABaselineChangedAloneIsANewRequestThatStartsPending)
{
    for (const char* left : {"Staged", "InstalledPendingReboot", "Activated"}) {
        SCOPED_TRACE(left);
        startRequest();
        ASSERT_EQ(publish("Staging"), 0);
        ASSERT_EQ(publish(left), 0);
        sim::applianceRequest(R"({"BaselineUri": "http://repo/b.iso"})");
        takeOver();
        EXPECT_EQ(sim::setting("UriBaseline"), "http://repo/b.iso");
        EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    }
}

TEST_F(Appliance, OnlyQueuedUpdatesFollowItsStateAndQarnsResultsStay)
{
    startRequest();
    interface.setString(ZQVTOOLS_SETTINGS_NS, "UriBaselineVersion", "2024.1");
    interface.setString(ZQVTOOLS_SETTINGS_NS, "MessageID", "WexoQueuedUpdateCompleted");
    interface.setString(ZQVTOOLS_SETTINGS_NS, "RequestStatus", "Staged");
    moveTo("Installing");

    takeOver(/*queuedMode=*/false);
    EXPECT_EQ(sim::setting("RequestStatus"), "Staged");
    takeOver(/*queuedMode=*/true);
    EXPECT_EQ(sim::setting("RequestStatus"), "Installing");
    EXPECT_EQ(sim::setting("MessageID"), "WexoQueuedUpdateCompleted");
    EXPECT_EQ(sim::setting("UriBaselineVersion"), "2024.1");

    forgetRequests();
    takeOver(/*queuedMode=*/true);
    EXPECT_EQ(countRequests("PATCH"), 0);
}

TEST_F(Appliance, WhatQarnCannotUnderstandIsRefused)
{
    startRequest();
    EXPECT_EQ(interface.validateTDNameSpace(), 0);

    moveTo("Dreaming");
    takeOver(/*queuedMode=*/true);
    EXPECT_EQ(interface.validateTDNameSpace(), 1);
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");

    sim::applianceRequest(R"({"Colour": "red", "InstallState": {"State": "Pending"}})");
    run.sync();
    EXPECT_EQ(interface.validateTDNameSpace(), 1);
    EXPECT_THAT(logText(), sim::HasLogged("QARN cannot understand member Colour on zqvserversettings"));
}

TEST_F(Appliance, ABaselineThatSettingsWouldRefuseFailsTheRequestOnce)
{
    startRequest();
    for (const char* uri : {"ftp://repo/b.iso", "http://repo/branded.img"}) {
        SCOPED_TRACE(uri);
        sim::applianceRequest(std::string(R"({"InstallState": {"State": "Pending"}, "BaselineUri": ")") + uri
                              + "\"}");
        run.sync();
        EXPECT_EQ(interface.syncOStoZQVTools(false), RetCode::InvalidBaselineUri);
        const Json::Value outcome = sim::resource(sim::ServerSettingsUri)["InstallState"];
        EXPECT_EQ(outcome["State"], "StageFailed");
        EXPECT_EQ(outcome["MessageID"], "InvalidBaselineUri");
        // Nothing of an earlier request is left to be carried out in its place.
        EXPECT_EQ(sim::setting("UriBaseline"), "None");
        EXPECT_EQ(sim::setting("RequestStatus"), "StageFailed");
        EXPECT_EQ(sim::setting("MessageID"), "InvalidBaselineUri");

        forgetRequests();
        takeOver();
        EXPECT_EQ(countRequests("PATCH"), 0) << "told once";
    }
    EXPECT_THAT(logText(), ContainsRegex("\\[ERROR\\][^\n]*Invalid baselineuri provided. Staging failed"));
}

TEST_F(Appliance, AScheduleStartsPendingAndKeepsWhatBecameOfIt)
{
    const auto status = [] {
        return sim::resource(sim::SettingsUri)["Schedule"]["ScheduleStatus"].asString();
    };
    const auto stateInANewRun = [] {
        QarnRun next;
        next.sync();
        next.interface.syncOStoZQVTools(true);
        return next.interface.getScheduleState();
    };

    sim::applianceRequest(R"({"Schedule": {"DateTime": "2030-01-01T10:00:00Z"}})");
    startRequest();
    EXPECT_EQ(interface.getScheduleState(), ScheduleState::Pending);
    EXPECT_TRUE(interface.isScheduleRequest());
    EXPECT_EQ(interface.getScheduleTime(), "2030-01-01T10:00:00Z");
    EXPECT_EQ(interface.getScheduleOption(), "StageImmediatelyAndRetryAtDeployTime");
    EXPECT_EQ(status(), "Waiting");

    interface.setScheduleState(ScheduleState::WaitingForStageAndDeploy);
    takeOver();
    EXPECT_EQ(interface.getScheduleState(), ScheduleState::WaitingForStageAndDeploy);

    ASSERT_EQ(publish("Scheduled"), 0);
    EXPECT_EQ(stateInANewRun(), ScheduleState::WaitingForDeploy);

    interface.setScheduleState(ScheduleState::CouldNotHonor);
    EXPECT_EQ(stateInANewRun(), ScheduleState::CouldNotHonor);
    EXPECT_EQ(status(), "Missed");

    sim::applianceRequest(R"({"Schedule": {"DateTime": "2031-01-01T10:00:00Z"}})");
    startRequest();
    EXPECT_EQ(interface.getScheduleState(), ScheduleState::Pending);

    sim::applianceRequest(R"({"Schedule": null})");
    takeOver();
    EXPECT_FALSE(interface.isScheduleRequest());
    EXPECT_EQ(status(), "Idle");
}

std::string task(const std::string& type, const std::string& state)
{
    return R"({"Properties": {"BaselineSettings": {"Type": ")" + type
           + R"(", "Order": 1, "ProgramName": "/tmp/script"}, "TaskResults": {"TaskState": ")" + state
           + R"("}}})";
}

Json::Value tasksAt(const std::string& uri)
{
    return sim::resource(uri)["TaskSettings"];
}

TEST_F(Appliance, ItsTasksReplaceQarnsWhenTheyAreValid)
{
    const auto copy = [&](const std::string& tasks) {
        sim::applianceTasks(tasks);
        run.sync();
        interface.syncTaskSettingsFromTD();
        return interface.getHIntentList(ZQVTOOLS_TASKSETTINGS_NS, "TaskSettings").size();
    };
    EXPECT_EQ(copy('[' + task("BIOS", "Pending") + ',' + task("STORAGE", "Pending") + ']'), 2);
    EXPECT_EQ(copy('[' + task("BIOS", "pending") + ']'), 2);
    EXPECT_THAT(logText(), sim::HasLogged("Invalid data found in zqvserversetting/tasksettings"));
    EXPECT_EQ(copy('[' + task("STORAGE", "Idle") + ']'), 1);
    EXPECT_EQ(copy("[]"), 0);
}

TEST_F(Appliance, ATaskResultChangesThatTaskAloneInBothLists)
{
    sim::applianceTasks('[' + task("BIOS", "Pending") + ',' + task("STORAGE", "Pending") + ']');
    interface.syncTaskSettingsFromTD();

    const HSharedPtr body = CHIntent::toHIntentFromJson(
        R"({"list": [{"Properties": "null"}, {"Properties": {"TaskResults": {"TaskState": "Running"}}}]})");
    ASSERT_EQ(interface.setHIntentList(ZQVTOOLS_TASKSETTINGS_NS, "TaskSettings", body->children("list")), 0);
    ASSERT_EQ(interface.syncTaskSettingsToTD(1), 0);

    const Json::Value expected =
        sim::parseJson('[' + task("BIOS", "Pending") + ',' + task("STORAGE", "Running") + ']');
    EXPECT_EQ(tasksAt(sim::TaskSettingsUri), expected);
    EXPECT_EQ(tasksAt(sim::ApplianceTasksUri), expected);
    EXPECT_EQ(interface.syncTaskSettingsToTD(2), 1);
}

} // namespace
