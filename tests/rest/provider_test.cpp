#include "resttest.h"

using namespace testing;

namespace {

using Provider = RestTest;

const std::string RegistryUri = "/redfish/v1/RegistryStore/registries/en/qarnreg.2.3.6/";

bool isRegistered()
{
    return sim::run("simctl get " + sim::ProviderUri).status == 0;
}

std::string registrationError(CNAXOAdapter& adapter)
{
    try {
        adapter.initializeZQVQARNNS(true);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

TEST_F(Provider, FirstUseCreatesTheDefaults)
{
    QarnRun run;
    EXPECT_THAT(run.interface.getZQVQARNProviderType().toStdString(), HasSubstr("2_3_6"));

    EXPECT_EQ(sim::rootMember("Mode"), "ondemand");
    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "5");
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/var/tmp/qarn/stagingdirectory");
    EXPECT_EQ(sim::rootMember("OperationRequestor"), "OS Administrator");
    EXPECT_EQ(sim::rootMember("ServiceVersion"), QarnVersion::Number.toStdString());
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
    EXPECT_EQ(sim::setting("EnableWexoQueuedUpdates"), "true");
    EXPECT_EQ(sim::resource(sim::SettingsUri)["RebootOptions"],
              sim::parseJson(
                  R"({"Action": "IfNeeded", "DelaySeconds": 60, "RebootMessage": "Rebooting this server"})"));
    EXPECT_TRUE(run.interface.getZQVToolsSettingsNS().isValid());
    // The report takes any member of the inventory for the result of a run.
    EXPECT_THAT(sim::resource(sim::InventoryUri).getMemberNames(), ElementsAre("@odata.id", "@odata.type"));
    EXPECT_THAT(logText(), Not(HasSubstr("[ERROR]")));
}

TEST_F(Provider, TheRegistryExplainsEveryMessageId)
{
    QarnRun().adapter.initializeZQVQARNNS(false);

    Json::Value messages = sim::resource(RegistryUri)["Messages"];
    for (int code = 0; code < 128; ++code) {
        const std::string id = convertRetCodeToMessageID(code).toStdString();
        if (id.empty())
            continue;
        EXPECT_NE(messages[id]["Message"].asString(), "") << id;
        EXPECT_NE(messages[id]["Resolution"].asString(), "") << id;
        messages.removeMember(id);
    }
    // The one id that no result code carries.
    EXPECT_NE(messages[QueuedUpdateStoppedMessageId]["Resolution"].asString(), "");
    messages.removeMember(QueuedUpdateStoppedMessageId);
    EXPECT_THAT(messages.getMemberNames(), IsEmpty());
}

TEST_F(Provider, RegisteringAgainRenewsAllButTheValues)
{
    QarnRun run;
    ASSERT_EQ(run.interface.setString(ZQVTOOLS_NS, "Mode", "AutoDeploy"), 0);
    forgetRequests();
    EXPECT_EQ(run.adapter.initializeZQVQARNNS(false), 0);
    EXPECT_EQ(countRequests("PUT"), 0);

    sim::simctl({"put", RegistryUri, "{}"});
    sim::simctl({"delete", sim::SettingsUri});
    EXPECT_EQ(run.adapter.initializeZQVQARNNS(true), 0);
    EXPECT_TRUE(sim::resource(RegistryUri).isMember("Messages"));
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
    EXPECT_EQ(sim::rootMember("Mode"), "AutoDeploy");
}

TEST_F(Provider, AFailedFirstRegistrationKeepsWhatWexoHasTaken)
{
    QarnRun run;
    fail("PUT", "Providers");
    EXPECT_EQ(registrationError(run.adapter), "Failed to register Qarn as external provider");

    // A run registers once.
    forgetRequests();
    stopFailing();
    EXPECT_EQ(registrationError(run.adapter), "Failed to register Qarn as external provider");
    EXPECT_EQ(countRequests("PUT"), 0);

    // Wexo holds values for the settings before they exist, and the root namespace fails. Each try is that
    // of another run.
    sim::patch(sim::SettingsUri, R"({"RebootOptions": {"DelaySeconds": 70, "RebootMessage": "Mine"}})");
    for (const int status : {500, 404}) {
        run.adapter.tryWexoAgain(/*loginToo=*/false);
        fail("PUT", "Systems/1/zqvqarn/$", status);
        EXPECT_THAT(registrationError(run.adapter), EndsWith("What Wexo has taken is kept, and the next "
                                                             "command registers the rest"));
        EXPECT_TRUE(isRegistered());
        stopFailing();
    }
    run.adapter.tryWexoAgain(/*loginToo=*/false);

    EXPECT_EQ(run.interface.getString(ZQVTOOLS_NS, "Mode"), "ondemand");
    EXPECT_EQ(sim::resource(sim::SettingsUri)["RebootOptions"],
              sim::parseJson(R"({"Action": "IfNeeded", "DelaySeconds": 70, "RebootMessage": "Mine"})"));
}

TEST_F(Provider, NoFailureReplacesStoredSettings)
{
    ASSERT_EQ(QarnRun().interface.setString(ZQVTOOLS_NS, "Mode", "AutoDeploy"), 0);

    const struct
    {
        const char* uri;
        int status;
    } failures[] = {{"zqvqarn/$", 500}, {"zqvqarn/$", 401}, {"zqvqarn/$", 200}, {"Providers", 404},
                    {"Providers", 200}, {"v1/$", 404},      {"v1/$", 200}};
    for (const auto& [uri, status] : failures) {
        SCOPED_TRACE(uri + std::to_string(status));
        fail("GET", uri, status);
        forgetRequests();
        QarnRun run;
        EXPECT_EQ(run.interface.getString(ZQVTOOLS_NS, "Mode"), "");
        EXPECT_NE(run.interface.setString(ZQVTOOLS_NS, "Mode", "AutoStage"), 0);
        EXPECT_EQ(countRequests("GET"), sim::requests().size());
        stopFailing();
    }
    EXPECT_THAT(logText(), sim::HasLogged("GET /redfish/v1/Systems/1/zqvqarn/ failed with status 500"));

    QarnRun run;
    fail("PUT", "SchemaStore");
    EXPECT_THAT(registrationError(run.adapter), StartsWith("Failed to register Qarn as external provider"));
    EXPECT_EQ(sim::rootMember("Mode"), "AutoDeploy");
}

TEST_F(Provider, AnOlderProviderIsRecognisedEvenWhenItsDataIsNotValid)
{
    sim::patch(sim::RootUri, R"({"@odata.type": "#QARN.v2_3_5.QARN", "Mode": "manual"})");
    QarnRun run;
    EXPECT_EQ(run.interface.getZQVQARNProviderType(), "#QARN.v2_3_5.QARN");
    EXPECT_EQ(run.interface.getString(ZQVTOOLS_NS, "Mode"), "");
    EXPECT_EQ(sim::rootMember("Mode"), "manual");

    EXPECT_EQ(run.adapter.deregisterZQVToolsNS(), 0);
    EXPECT_FALSE(run.adapter.doesZQVQARNNameSpaceExists());
    run.interface.unInitialize(ZQVTOOLS_NS);
    EXPECT_EQ(run.interface.getString(ZQVTOOLS_NS, "Mode"), "ondemand");
}

TEST_F(Provider, ANamespaceCanBePutBackToItsDefaults)
{
    QarnRun run;
    ASSERT_EQ(run.interface.setString(ZQVTOOLS_SETTINGS_NS, "OperationMode", "Offline"), 0);

    CZQVToolsSettingsNS settings;
    EXPECT_EQ(run.adapter.initZQVToolsSettingsNS(settings), 0);
    EXPECT_EQ(settings.text("OperationMode"), "Online");
    EXPECT_EQ(sim::setting("OperationMode"), "Online");
}

} // namespace
