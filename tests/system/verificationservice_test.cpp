// The service that an on-demand deployment registers for its verification: it verifies that request
// alone, after the reboot, and removes itself once the request is settled or gone.

#include "qarnlog.h"
#include "simbaseline.h"
#include "simcommand.h"
#include "simservice.h"

#include <functional>
#include <string>

using sim::SucceedsWith;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string ServiceRuns = "Mode of update is detected";
const std::string OtherImage = "other.iso";

MATCHER_P2(Ends, status, text, "")
{
    return arg.status == status && arg.out.find(text) != std::string::npos;
}

/// Up to the reboot that the deployment asks for, with the service registered to verify it.
void deployForVerification(const std::string& image = sim::BrandedImage)
{
    sim::requestBaseline(image);
    sim::shell("qarn -stage");
    ASSERT_THAT(sim::run("qarn -deploy"), Ends(0, "Registering QARN service for autoVerification"));
    ASSERT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    ASSERT_TRUE(sim::isServiceRegistered());
}

/// A service that has nothing to do may be gone by the time this returns.
void startService()
{
    sim::shell("/etc/init.d/qarnd start");
}

[[nodiscard]] bool logsAgain(const std::string& message)
{
    const int runs = sim::countInServiceLog(message);
    return sim::waitUntil([&] { return sim::countInServiceLog(message) > runs; });
}

bool isAlive(const std::string& pid)
{
    return sim::run("kill -0 " + pid).status == 0;
}

struct Replacement
{
    std::string name;
    std::function<void()> make;
    std::string stateAfter;
};

class VerifyingServiceReplaced : public testing::TestWithParam<Replacement>
{
};

INSTANTIATE_TEST_SUITE_P(
    , VerifyingServiceReplaced,
    testing::Values(Replacement{"ByANewRequest",
                                [] { sim::shell("qarn -set baselineuri=" + sim::imageUri(OtherImage)); },
                                "Pending"},
                    Replacement{"ByItsUriAlone",
                                [] {
                                    sim::patch(sim::SettingsUri,
                                               R"({"UriBaseline": ")" + sim::imageUri(OtherImage) + R"("})");
                                },
                                // The state beside the new URI is the earlier request's: the new one starts
                                // from its stage.
                                "Pending"}),
    [](const auto& row) { return row.param.name; });

// Another client's request past the reboot, or its change of the baseline URI alone, is no request that the
// deployment made: the service writes nothing of the deployment's on it, and goes after its first run.
TEST_P(VerifyingServiceReplaced, WritesNothingOnTheRequestThatTookThePlaceOfItsOwnAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(deployForVerification());
    sim::simctl({"reboot"});
    GetParam().make();

    ASSERT_NO_FATAL_FAILURE(startService());
    EXPECT_TRUE(sim::waitUntil([] { return !sim::isServiceRunning(); }));
    EXPECT_EQ(sim::countInServiceLog(ServiceRuns), 1);
    EXPECT_FALSE(sim::isServiceRegistered());
    EXPECT_EQ(sim::setting("RequestStatus"), GetParam().stateAfter);
    EXPECT_EQ(sim::setting("UriBaseline"), sim::imageUri(OtherImage));
    EXPECT_THAT(sim::updateManagerRuns(), Not(Contains("verify")));
    EXPECT_EQ(sim::rootMember("ServiceState"), "Stopped");
}

// While it waits for the reboot, its request replaced goes within one interval too.
TEST(VerifyingService, EndsWithinAnIntervalOfItsRequestBeingReplaced)
{
    ASSERT_NO_FATAL_FAILURE(deployForVerification());
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    ASSERT_TRUE(logsAgain(ServiceRuns));
    ASSERT_TRUE(logsAgain(ServiceRuns));

    // Another client opens the new request: a -set of the baseline would be refused while a run is under way.
    sim::patch(sim::SettingsUri,
               R"({"RequestStatus": "Pending", "UriBaseline": ")" + sim::imageUri(OtherImage) + R"("})");
    const int runsBefore = sim::countInServiceLog(ServiceRuns);
    EXPECT_TRUE(sim::waitUntil([] { return !sim::isServiceRunning(); }));
    // The run under way when the request changed may have read the earlier one.
    EXPECT_LE(sim::countInServiceLog(ServiceRuns), runsBefore + 2);
    EXPECT_FALSE(sim::isServiceRegistered());
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
}

// Wexo went away as the outcome was written, and took neither it nor the end of the verification's mark:
// once Wexo is back, the service verifies again.
TEST(VerifyingService, VerifiesAgainOnceWexoIsBackAfterItLeftAtTheOutcome)
{
    ASSERT_NO_FATAL_FAILURE(deployForVerification());
    sim::simctl({"reboot"});
    sim::simctl({"strike", "1", "PATCH", "zqvqarn/settings", "stop"});
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_TRUE(sim::waitUntil([] {
        return sim::countInServiceLog("The outcome of the verification could not be recorded in Wexo") > 0;
    }));
    // While Wexo is away it stays, and tries nothing that would fail.
    ASSERT_TRUE(logsAgain("Polling interval reached"));
    ASSERT_TRUE(logsAgain("Polling interval reached"));
    EXPECT_TRUE(sim::isServiceRunning());
    EXPECT_EQ(sim::countInServiceLog("Unable to clear the mark of an interrupted verification"), 0);

    sim::simctl({"start"});
    sim::breakTaskQueue();
    EXPECT_TRUE(sim::waitUntil([] { return !sim::isServiceRunning(); }));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_EQ(sim::rootMember("Verify"), "noVerify");
    EXPECT_FALSE(sim::isServiceRegistered());
}

// The service says that it is deregistered only once it is no longer the service, so that a service set up
// right after runs.
TEST(VerifyingService, IsGoneBeforeItSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(deployForVerification(sim::DebrandedImage));
    sim::simctl({"reboot"});
    // The update manager's verification waits, so that the verifying service can be told by its id.
    sim::steerUpdateManager("verify hold");
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    const std::string verifyingPid = sim::readFile("/var/run/qarnd.pid");
    sim::writeFile("/sim/run/update-manager", "");
    ASSERT_TRUE(
        sim::waitUntil([] { return sim::countInServiceLog("Service deregistration successful") > 0; }));

    EXPECT_THAT(sim::run("qarn -set mode=autodeploy"), SucceedsWith("Registration successful"));
    ASSERT_TRUE(sim::waitUntil([&] { return !isAlive(verifyingPid); }));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_TRUE(sim::isServiceRegistered());
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    EXPECT_THAT(sim::shell("/etc/init.d/qarnd status"), HasSubstr("Qarn is running"));
    EXPECT_NE(sim::readFile("/var/run/qarnd.pid"), verifyingPid);
}

// The same, where the service is slow to let its lock go: until it has, it has not said so.
TEST(VerifyingService, SaysItIsDeregisteredOnlyOnceItHasLetItsLockGo)
{
    ASSERT_NO_FATAL_FAILURE(deployForVerification());
    sim::simctl({"reboot"});
    sim::writeFile("/sim/run/held-releases", "/var/run/qarnd.lock\n");
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_TRUE(sim::waitUntil([] { return sim::run("test -e /sim/run/release-held").status == 0; }));
    EXPECT_EQ(sim::countInServiceLog("Service deregistration successful"), 0);

    sim::writeFile("/sim/run/release", "");
    EXPECT_TRUE(
        sim::waitUntil([] { return sim::countInServiceLog("Service deregistration successful") > 0; }));
}

int countInCommandLog(const std::string& message)
{
    const std::string log = sim::commandLog();
    int count = 0;
    for (size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + message.size()))
        ++count;
    return count;
}

// Deploys, reboots and starts the service, which after its verification stops as it removes its script until
// the test writes /tmp/may-remove; `pid` is the ending service's.
void holdTheVerifyingServiceAsItEnds(std::string& pid)
{
    ASSERT_NO_FATAL_FAILURE(deployForVerification());
    sim::simctl({"reboot"});
    sim::writeScript("/usr/local/bin/rm",
                     "until [ -e /tmp/may-remove ]; do /usr/bin/sleep 0.05; done\nexec /usr/bin/rm \"$@\"\n");
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_TRUE(sim::waitUntil([] {
        return sim::countInServiceLog("Stopping and deregistering the service used for autoverification") > 0;
    }));
    pid = sim::readFile("/var/run/qarnd.pid");
}

// A service set up while the verifying one ends waits for it to be gone, and runs.
TEST(VerifyingService, ASetUpWhileItEndsStartsANewService)
{
    std::string verifyingPid;
    ASSERT_NO_FATAL_FAILURE(holdTheVerifyingServiceAsItEnds(verifyingPid));

    const int registrations = countInCommandLog("Wexo Accessibility");
    sim::Background set("exec qarn -set mode=autodeploy");
    ASSERT_TRUE(sim::waitUntil([&] { return countInCommandLog("Wexo Accessibility") > registrations; }));
    sim::writeFile("/tmp/may-remove", "");
    EXPECT_THAT(set.wait(), SucceedsWith("Registration successful"));
    ASSERT_TRUE(sim::waitUntil([&] { return !isAlive(verifyingPid); }));
    EXPECT_TRUE(sim::isServiceRegistered());
    EXPECT_THAT(sim::run("/etc/init.d/qarnd status").out, HasSubstr("Qarn is running"));
}

// Its init script, run while it ends, waits for it, and starts no service from the script that it removed.
TEST(VerifyingService, IsNotStartedAgainByItsScriptWhileItEnds)
{
    std::string verifyingPid;
    ASSERT_NO_FATAL_FAILURE(holdTheVerifyingServiceAsItEnds(verifyingPid));

    sim::Background start("exec /etc/init.d/qarnd start");
    sim::run("/usr/bin/sleep 2");
    sim::writeFile("/tmp/may-remove", "");
    const sim::Result started = start.wait();
    EXPECT_EQ(started.status, 1) << started;
    EXPECT_THAT(started.err, HasSubstr("Qarn has ended and deregistered itself; it is not started"));
    ASSERT_TRUE(sim::waitUntil([&] { return !isAlive(verifyingPid); }));
    EXPECT_FALSE(sim::isServiceRunning());
    EXPECT_FALSE(sim::isServiceRegistered());
    EXPECT_EQ(sim::rootMember("ServiceState"), "Stopped");
}

// A -verify before the reboot leaves the service to verify after it, also where it finds the mark of a
// verification that was killed in place of the deployment's choice.
TEST(VerifyingService, IsKeptByAVerificationBeforeTheReboot)
{
    ASSERT_NO_FATAL_FAILURE(deployForVerification());
    sim::patch(sim::RootUri, R"({"Verify": "verifying"})");
    EXPECT_THAT(sim::run("qarn -verify"), Ends(1, "Use -activate command to reboot"));
    EXPECT_TRUE(sim::isServiceRegistered());
    EXPECT_EQ(sim::rootMember("Verify"), "autoVerify");

    sim::simctl({"reboot"});
    EXPECT_EQ(sim::run("qarn -start").status, 0);
    EXPECT_TRUE(sim::waitUntil([] { return !sim::isServiceRunning(); }));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_FALSE(sim::isServiceRegistered());
}

} // namespace
