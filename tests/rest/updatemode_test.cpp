/*
 * Checks how the update mode follows from the states in the task queue, the stored settings and
 * the request of the appliance. The tests prepare these through the simulator or the interface,
 * let a run read them, and compare the number that checkUpdateMode() returns.
 */
#include "resttest.h"

using namespace testing;

namespace {

using Mode = RestTest;

TEST_F(Mode, FollowsFromTheQueueAndTheSettings)
{
    const char* const completed = "WexoQueuedUpdateCompleted";
    // While queued updates are disabled, even a pending item leaves the mode at 75. In the mixed
    // queues the first unfinished item differs: pending gives 76, InProgress 78. Once all items
    // are finished, the message ID tells 79 (completed) from 77.
    const struct
    {
        std::vector<std::string> states;
        bool enabled;
        const char* messageId;
        int mode;
    } cases[] = {
        {{}, false, "", 75},
        {{"Pending"}, false, "", 75},
        {{}, true, completed, 74},
        {{"Complete", "pending", "InProgress"}, true, completed, 76},
        {{"Exception", "InProgress", "Pending"}, true, "", 78},
        {{"Complete", "Expired", "Exception", "Canceled"}, true, "WexoQueuedUpdateInProgress", 77},
        {{"Complete", "Exception"}, true, completed, 79},
    };

    // One run serves all rows, so sync() must replace what the row before left in it.
    QarnRun run;
    for (const auto& [states, enabled, messageId, mode] : cases) {
        SCOPED_TRACE(PrintToString(states));
        std::vector<std::string> items;
        for (const std::string& state : states)
            items.push_back(sim::queueItem(R"({"State": ")" + state + R"("})"));
        run.interface.setBool(ZQVTOOLS_SETTINGS_NS, "EnableWexoQueuedUpdates", enabled);
        run.interface.setString(ZQVTOOLS_SETTINGS_NS, "MessageID", messageId);

        run.sync();
        EXPECT_EQ(run.interface.checkUpdateMode(), mode);
        EXPECT_EQ(run.interface.isVostrelMode(), mode >= 76);
        EXPECT_EQ(run.interface.isWexoTaskQueueNonEmpty(), !states.empty());
        // Empties the queue again, as the next row counts on finding just its own items.
        for (const std::string& item : items)
            sim::simctl({"delete", item});
    }
}

TEST_F(Mode, IsUndeterminedWhenTheQueueIsUnreadable)
{
    sim::patch(sim::SettingsUri, R"({"EnableWexoQueuedUpdates": false})");
    // With updates disabled a readable queue would give 75. Even a forced 200 leaves the mode
    // undetermined, so a good status alone is not enough.
    for (const int status : {500, 404, 200}) {
        fail("GET", "UpdateTaskQueue", status);
        EXPECT_EQ(QarnRun().interface.checkUpdateMode(), 1) << status;
    }
}

TEST_F(Mode, TheApplianceInChargeDecidesWhetherQueuedUpdatesAreEnabled)
{
    sim::applianceRequest(R"({"EnableWexoQueuedUpdates": false})");
    EXPECT_EQ(QarnRun().interface.checkUpdateMode(), 75);
    sim::applianceRequest(R"({"ApplianceUri": ""})");
    EXPECT_EQ(QarnRun().interface.checkUpdateMode(), 74);
}

TEST_F(Mode, ARequestThatIsNotQueuedCanBeCleared)
{
    sim::patch(sim::SettingsUri,
               R"({"RequestStatus": "Staged", "MessageID": "Success", "UriBaselineVersion": "1",
        "UriBaseline": "http://repo/a.iso", "AdditionalMessageIDs": [{"MessageID": "Success"}]})");
    QarnRun().interface.clearNonVostrelMode();

    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
    EXPECT_EQ(sim::setting("UriBaseline"), "None");
    // The joined text is empty only if both settings are.
    EXPECT_EQ(sim::setting("MessageID") + sim::setting("UriBaselineVersion"), "");
    EXPECT_TRUE(sim::resource(sim::SettingsUri)["AdditionalMessageIDs"].empty());
}

} // namespace
