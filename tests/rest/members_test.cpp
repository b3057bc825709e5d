#include "resttest.h"

using namespace testing;

namespace {

struct Members : RestTest
{
    QarnRun run;
    CNAXOInterface& interface = run.interface;
};

HIntentList nodesWith(const QString& member, const QStringList& values)
{
    HIntentList nodes;
    for (const QString& value : values) {
        nodes << HSharedPtr::create();
        nodes.last()->amm(member, value);
    }
    return nodes;
}

TEST_F(Members, AMissingOneOrAnotherKindThrows)
{
    EXPECT_THAT([&] { interface.getString(ZQVTOOLS_NS, "Absent"); },
                ThrowsMessage<std::runtime_error>("Type mismatch when reading field Absent from Wexo"));
    EXPECT_THROW(interface.getString(ZQVTOOLS_NS, "PollingIntervalInMinutes"), std::runtime_error);
    EXPECT_THROW(interface.getInteger(ZQVTOOLS_NS, "Mode"), std::runtime_error);
    EXPECT_THROW(interface.getBool(ZQVTOOLS_NS, "Mode"), std::runtime_error);
    EXPECT_EQ(interface.getHIntent(ZQVTOOLS_NS, "Mode"), nullptr);
    EXPECT_TRUE(interface.getHIntentList(ZQVTOOLS_NS, "Absent").isEmpty());
}

TEST_F(Members, AFailedWriteIsSentAgainAndAnUnchangedValueIsNot)
{
    fail("PATCH", "settings", 400);
    EXPECT_EQ(interface.setString(ZQVTOOLS_SETTINGS_NS, "RequestStatus", "Staged"), 20);
    EXPECT_EQ(interface.getString(ZQVTOOLS_SETTINGS_NS, "RequestStatus"), "Idle");

    stopFailing();
    forgetRequests();
    EXPECT_EQ(interface.setString(ZQVTOOLS_SETTINGS_NS, "RequestStatus", "Staged"), 0);
    EXPECT_EQ(interface.setString(ZQVTOOLS_SETTINGS_NS, "RequestStatus", "Staged"), 0);
    // A write of the request reads it first, to see that it is still the one taken up.
    EXPECT_EQ(sim::simctl({"requests", "--bodies"}), "GET " + sim::SettingsUri + " 200\nPATCH "
                                                         + sim::SettingsUri
                                                         + R"( 204 {"RequestStatus":"Staged"})");
}

TEST_F(Members, AValueThatWouldMakeTheNamespaceInvalidIsRefused)
{
    EXPECT_EQ(interface.setInteger(ZQVTOOLS_NS, "PollingIntervalInMinutes", 1), 1);
    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "5");
}

TEST_F(Members, AnyTextReadsBackAsItWasWritten)
{
    for (const QString text : {"null", "NULL", "", "\"a\\b\"\n\x01 \u00e9"}) {
        const HSharedPtr options = interface.getHIntent(ZQVTOOLS_SETTINGS_NS, "RebootOptions");
        options->amm("RebootMessage", text);
        ASSERT_EQ(interface.setHIntent(ZQVTOOLS_SETTINGS_NS, "RebootOptions", options), 0);
        ASSERT_EQ(interface.setString(ZQVTOOLS_SETTINGS_NS, "UriBaselineVersion", text), 0);
        ASSERT_EQ(interface.setZQVToolsSettingsNS(interface.getZQVToolsSettingsNS()), 0);

        interface.unInitialize(ZQVTOOLS_SETTINGS_NS);
        EXPECT_EQ(interface.getString(ZQVTOOLS_SETTINGS_NS, "UriBaselineVersion"), text);
        EXPECT_EQ(interface.getHIntent(ZQVTOOLS_SETTINGS_NS, "RebootOptions")->text("RebootMessage", "?"),
                  text);
    }
}

TEST_F(Members, AListIsReplacedEvenWhenItsCachedNodesWereChangedInPlace)
{
    const QString ids = "AdditionalMessageIDs";
    ASSERT_EQ(interface.setHIntentList(ZQVTOOLS_SETTINGS_NS, ids, nodesWith("MessageID", {"A", "", "B"})), 0);
    const HIntentList cached = interface.getHIntentList(ZQVTOOLS_SETTINGS_NS, ids);
    EXPECT_EQ(interface.getAddMsgIDStrList(cached).join(' '), "A B");

    cached[0]->amm("MessageID", "C");
    ASSERT_EQ(interface.setHIntentList(ZQVTOOLS_SETTINGS_NS, ids, cached), 0);
    EXPECT_EQ(sim::resource(sim::SettingsUri)["AdditionalMessageIDs"][0]["MessageID"], "C");
}

TEST_F(Members, AWholeNamespaceThatIsNotWrittenStaysInTheCacheAlone)
{
    CZQVToolsNS root = interface.getZQVToolsNS();
    root.amm("Mode", "AutoDeploy");
    root.amm("OperationRequestor", "A stranger");
    EXPECT_EQ(interface.setZQVToolsNS(root), 1);
    EXPECT_THAT(logText(), sim::HasLogged("Failed to put into zqvqarn name space"));
    EXPECT_EQ(interface.getString(ZQVTOOLS_NS, "Mode"), "AutoDeploy");
    EXPECT_EQ(sim::rootMember("Mode"), "ondemand");

    EXPECT_EQ(interface.setString(ZQVTOOLS_NS, "Mode", "AutoDeploy"), 0);
    EXPECT_EQ(sim::rootMember("Mode"), "AutoDeploy");
    EXPECT_EQ(sim::rootMember("OperationRequestor"), "OS Administrator");
}

TEST_F(Members, AWholeNamespaceKeepsWhatAnotherProcessWroteMeanwhile)
{
    CZQVToolsNS root = interface.getZQVToolsNS();
    root.amm("Mode", "AutoDeploy");
    sim::patch(sim::RootUri, R"({"LastBootUptime": "20240301120000", "Mode": "AutoStage"})");

    EXPECT_EQ(interface.setZQVToolsNS(root), 0);
    EXPECT_EQ(sim::rootMember("Mode"), "AutoDeploy");
    EXPECT_EQ(sim::rootMember("LastBootUptime"), "20240301120000");
}

TEST_F(Members, TheInventoryIsWrittenWholeAndCleared)
{
    CZQVToolsSystemInventoryNS inventory;
    inventory.amm("ComponentInventory", HIntentList());
    ASSERT_EQ(interface.setZQVToolsSystemInventoryNS(inventory), 0);

    run.sync();
    ASSERT_EQ(interface.getZQVToolsSystemInventoryNS(inventory), 0);
    const QStringList names = QString("component.rpm ").repeated(500).split(' ', Qt::SkipEmptyParts);
    EXPECT_TRUE(inventory.amm("ComponentInventory", nodesWith("ComponentFileName", names)));
    ASSERT_EQ(interface.setZQVToolsSystemInventoryNS(inventory), 0);
    run.sync();
    EXPECT_EQ(interface.getHIntentList(ZQVTOOLS_SYSTEM_INVENTORY_NS, "ComponentInventory").size(), 500);

    EXPECT_EQ(interface.clearZQVToolsSystemInventoryNS(), 0);
    run.sync();
    EXPECT_EQ(interface.getZQVToolsSystemInventoryNS(inventory), 0);
    EXPECT_FALSE(inventory.hasMember("ComponentInventory"));
}

TEST_F(Members, TheLastGoodSettingsOutlastAFailedSynchronisationButTheQueueDoesNot)
{
    sim::queueItem("{}");
    run.sync();
    sim::patch(sim::RootUri, R"({"PollingIntervalInMinutes": 0})");
    run.sync();
    EXPECT_EQ(interface.getInteger(ZQVTOOLS_NS, "PollingIntervalInMinutes"), 5);

    fail("GET", ".");
    run.sync();
    EXPECT_EQ(interface.getInteger(ZQVTOOLS_NS, "PollingIntervalInMinutes"), 5);
    EXPECT_EQ(interface.checkUpdateMode(), 1);

    stopFailing();
    sim::patch(sim::RootUri, R"({"PollingIntervalInMinutes": 7})");
    run.sync();
    EXPECT_EQ(interface.getInteger(ZQVTOOLS_NS, "PollingIntervalInMinutes"), 7);
    EXPECT_EQ(interface.checkUpdateMode(), 76);
}

} // namespace
