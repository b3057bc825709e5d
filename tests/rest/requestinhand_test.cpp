#include "resttest.h"

using namespace testing;

namespace {

struct RequestInHand : RestTest
{
    QarnRun run;
    CNAXOInterface& interface = run.interface;

    static void anotherClientWrites(const std::string& json) { sim::patch(sim::SettingsUri, json); }
};

// The long-lived service takes its request up anew at each round: one that was replaced in an earlier round
// leaves the next round's request free to be written.
TEST_F(RequestInHand, IsReplacedForTheRestOfTheRunAndTakenUpAnewByTheNext)
{
    anotherClientWrites(R"({"RequestStatus": "Pending", "UriBaseline": "http://h/a.iso"})");
    run.sync();
    ASSERT_EQ(interface.setString(ZQVTOOLS_SETTINGS_NS, "RequestStatus", "Staging"), 0);

    anotherClientWrites(R"({"RequestStatus": "Pending", "UriBaseline": "http://h/b.iso"})");
    for (const char* state : {"Staged", "StageFailed"})
        EXPECT_EQ(interface.setString(ZQVTOOLS_SETTINGS_NS, "RequestStatus", state), 16) << state;
    EXPECT_EQ(interface.setString(ZQVTOOLS_SETTINGS_NS, "UriBaselineVersion", "2.0"), 16);
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_EQ(sim::setting("UriBaselineVersion"), "");
    // Settings that are no part of the request are the administrator's, whoever's the request is.
    EXPECT_EQ(interface.setInteger(ZQVTOOLS_SETTINGS_NS, "StageRetryCount", 2), 0);

    run.sync();
    EXPECT_EQ(interface.setString(ZQVTOOLS_SETTINGS_NS, "RequestStatus", "Staging"), 0);
    EXPECT_EQ(sim::setting("RequestStatus"), "Staging");
}

// Nothing but the interface's writer may write a namespace, whatever URI names it.
TEST_F(RequestInHand, ARawPatchOfANamespaceIsNotSent)
{
    run.sync();
    forgetRequests();
    const HSharedPtr body = HSharedPtr::create();
    body->amm("RequestStatus", QString("Activated"));
    EXPECT_NE(run.adapter.executeRawPatchCommand(body, QString::fromStdString(sim::SettingsUri)), 0);
    EXPECT_EQ(countRequests("PATCH"), 0);
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
}

} // namespace
