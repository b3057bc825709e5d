#include "simbaseline.h"

#include <gmock/gmock.h>

namespace {

TEST(GatherLogs, AScriptThatWasCopiedButNeverVerifiedIsNotRun)
{
    // The copy fails after the script has arrived, and before the verification that would discard it.
    const std::string packages = sim::editImage(sim::DebrandedImage);
    sim::writeScript(packages + "/gatherlogs.sh", "touch /tmp/intruder");
    sim::shell("rm -r " + packages + "/x64/rest");
    sim::writeFile("/var/log/brelo/localhost/brelo.log", "text");
    sim::requestBaseline(sim::DebrandedImage);
    sim::patch(sim::SettingsUri, R"({"SaveLogs": true})");

    EXPECT_THAT(sim::shell("qarn -deploy 2>&1 || true"), testing::HasSubstr("could not be copied"));

    EXPECT_FALSE(sim::exists("/tmp/intruder"));
    EXPECT_THAT(sim::shell("ls /var/tmp/qarn/logs"), testing::HasSubstr("Deploy_BRELO_QARN_Logs_"));
}

} // namespace
