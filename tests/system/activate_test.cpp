/*
 * Runs "qarn -activate" on a deployed baseline and checks its exit status, its exact output, the
 * recorded request state and whether esxcli was told to reboot. SetUp() leaves a request for which
 * a reboot is due, and the tests then change the conditions under which Qarn may carry it out.
 */
#include "simnamespaces.h"
#include "simqueue.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const std::string Question = "Ready to activate need to reboot the server proceed with reboot?[yes/no]:";

/// A baseline waits for its reboot, and the task queue plays no part.
class Activate : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::patch(sim::SettingsUri,
                   R"({"RequestStatus": "InstalledPendingReboot", "EnableWexoQueuedUpdates": false})");
        // The recorded boot time is the simulated server's present one, so Qarn sees no reboot
        // since the deployment until a test makes one.
        sim::patch(sim::RootUri, R"({"LastBootUptime": ")"
                                     + sim::shell("date -d @$(cat /sim/run/boot-time) +%Y%m%d%H%M%S")
                                     + "\"}");
    }

    static void expectRefusal(const std::string& output, const std::string& input = "yes\n")
    {
        const sim::Result result = sim::run("qarn -activate", input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, output);
        // The esxcli log is read from its beginning, so this also covers the refusals before this
        // one.
        EXPECT_FALSE(sim::rebootRequested());
    }
};

TEST_F(Activate, RebootsOnceConfirmed)
{
    // A shell that read this message again would change the quotes and run $(id); the esxcli call
    // below must show the text untouched.
    sim::patch(
        sim::SettingsUri,
        R"json({"RebootOptions": {"Action": "No", "DelaySeconds": 90, "RebootMessage": "it's \"$(id)\"; %1"}})json");

    // An answer in capitals with a word after it still confirms.
    const sim::Result result = sim::run("qarn -activate", "YES please\n");

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Question + "System is going to be rebooted in 90 seconds\n");
    EXPECT_THAT(sim::esxcliCalls("system shutdown"),
                ElementsAre("system shutdown reboot -d 90 -r it's \"$(id)\"; %1"));
    EXPECT_EQ(sim::setting("RequestStatus"), "Activating");
    EXPECT_THAT(sim::simctl({"health"}), HasSubstr("Qarn is requesting system reboot"));
}

TEST_F(Activate, IsRefusedUnlessARebootIsDueAllowedAndConfirmed)
{
    expectRefusal(Question + "Activate aborted\n", "no\n");
    // Input that ends without an answer counts as a refusal.
    expectRefusal(Question + "Activate aborted\n", "");

    for (const std::string action : {"Never", "always"}) {
        sim::patch(sim::SettingsUri, R"({"RebootOptions": {"Action": ")" + action + R"("}})");
        expectRefusal("Manual reboot is required as Operation requestor requested a manual reboot\n");
    }

    // The action is still "always" from the loop, yet the reboot is what Qarn reports: it looks
    // for a reboot before it weighs the action. In the same way the Idle state below wins over the
    // reboot, so the order of these cases matters.
    sim::simctl({"reboot"});
    expectRefusal("Reboot detected. Use -verify command to move the state to activated\n");

    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Idle"})");
    expectRefusal("Current deploy status is Idle. Activation cannot be performed.\n");
}

TEST_F(Activate, FailsOutsideMaintenanceMode)
{
    sim::writeFile("/sim/run/maintenance-mode", "Disabled");

    const sim::Result result = sim::run("qarn -activate force");
    EXPECT_EQ(result.status, 1);
    // The question is absent from the output, as force skips the confirmation.
    EXPECT_EQ(result.out, "Reboot Failed\n");
    EXPECT_EQ(sim::setting("RequestStatus"), "ActivateFailed");
    EXPECT_EQ(sim::setting("MessageID"), "RebootError");

    // With queued updates the request state is neither asked nor written, and the reason stays.
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Idle", "EnableWexoQueuedUpdates": true})");
    EXPECT_EQ(sim::run("qarn -activate force").status, 1);
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
    EXPECT_EQ(sim::setting("MessageID"), "SystemNotInMaintenanceMode");
}

} // namespace
