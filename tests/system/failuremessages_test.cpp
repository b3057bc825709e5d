// A command that ends with exit status 1 says why on the console, also where the executor that failed runs
// inside another operation, or only logs its reason.

#include "simbaseline.h"
#include "simservice.h"

#include <gmock/gmock.h>

#include <functional>

using testing::HasSubstr;
using testing::Not;

namespace {

struct Case
{
    std::string name;
    std::function<void()> arrange;
    std::string command;
    std::string reason;
};

void deployAndReboot()
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage && qarn -deploy");
    sim::simctl({"reboot"});
}

/// Wexo answers every GET of a URI that holds `uriPart` with a server error.
std::function<void()> wexoRefusesToRead(const std::string& uriPart)
{
    return [uriPart] { sim::simctl({"fail", "GET", uriPart, "500"}); };
}

class FailureMessage : public testing::TestWithParam<Case>
{
};

INSTANTIATE_TEST_SUITE_P(
    , FailureMessage,
    testing::Values(
        // Built to run inside the installation, so its own refusal reaches only the log.
        Case{"ImportFromImageRefused", [] {}, "qarn -importconfigfromdorlo",
             "Current deploy status is Idle. ImportConfig command is not allowed"},
        Case{"StopWithoutService", [] { sim::patch(sim::RootUri, R"({"Mode": "autodeploy"})"); },
             "qarn -stop", "Qarn may not be registered as a service"},
        Case{"VerifyOfMissingPackage",
             [] {
                 deployAndReboot();
                 sim::shell("rm " + sim::StagingDirectory + "/legacy-tools-1.4.0-1.x86_64.rpm");
             },
             "qarn -verify", "Verification failed due to missing BRELO files/components"},
        Case{"VerifyOfAnUnreadableInventory",
             [] {
                 deployAndReboot();
                 sim::simctl({"fail", "GET", "systeminventory", "500"});
             },
             "qarn -verify", "Unable to read the system inventory from Wexo"},
        // Without the settings the request's state is unknown, which is no state that refuses the command.
        Case{"VerifyWhileWexoRefuses", wexoRefusesToRead("zqvqarn"), "qarn -verify",
             "Unable to read the Qarn settings from Wexo"},
        Case{"ActivateWhileWexoRefuses", wexoRefusesToRead("zqvqarn"), "qarn -activate",
             "Unable to read the Qarn settings from Wexo"},
        // Unread, the mode would pass for onDemand, which needs no service.
        Case{"StartWhileWexoRefuses", wexoRefusesToRead("zqvqarn/$"), "qarn -start",
             "Unable to read the Qarn settings from Wexo. Command will not proceed"},
        Case{"RegisterWhileWexoRefuses", wexoRefusesToRead("zqvqarn/settings"), "qarn -register",
             "Unable to read the Qarn settings from Wexo. Command will not proceed"},
        Case{"VerifyWithABadMode", [] { sim::patch(sim::RootUri, R"({"Mode": "autoXYZ"})"); }, "qarn -verify",
             "Invalid Qarn setting on Wexo: Mode holds \"autoXYZ\""},
        Case{"ActivateWithABadMode", [] { sim::patch(sim::RootUri, R"({"Mode": "autoXYZ"})"); },
             "qarn -activate", "Invalid Qarn setting on Wexo: Mode holds \"autoXYZ\""},
        Case{"RegisterWithABadMode", [] { sim::patch(sim::RootUri, R"({"Mode": "autoXYZ"})"); },
             "qarn -register", "Invalid Qarn setting on Wexo: Mode holds \"autoXYZ\""},
        Case{"ClearStagingWhileWexoRefuses", wexoRefusesToRead("zqvqarn/$"), "qarn -clearstaging",
             "Unable to read the Qarn settings from Wexo. Command will not proceed"},
        // Without a login to blame, a channel that cannot be secured is what keeps Wexo away.
        Case{"KeyAgreementFails", [] { sim::simctl({"garble-certificate"}); }, "qarn -deploy",
             "Wexo could not be reached: the channel could not be secured (Access denied)"},
        Case{"ImportOfAFolder", [] {}, "qarn -importconfig /var/tmp",
             "Unable to read the configuration file /var/tmp: /var/tmp is a folder"}),
    [](const auto& row) { return row.param.name; });

TEST_P(FailureMessage, SaysWhy)
{
    const Case& row = GetParam();
    // Qarn has registered in Wexo, as on any server where it has run before.
    sim::shell("qarn -clearstaging");
    row.arrange();
    const sim::Result result = sim::run(row.command);
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_THAT(result.out, HasSubstr(row.reason)) << result;
}

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(UnreadableProviderDirectory, CostsOneRegistrationTryAndIsTold)
{
    sim::shell("qarn -clearstaging");
    // One read of the directory, asked again as a server error is: four GETs in all. A directory that
    // Wexo does not have is no want of credentials.
    for (const auto& [status, reads] : {std::pair{"500", 4}, std::pair{"404", 1}}) {
        sim::simctl({"fail", "GET", "Providers", status});
        for (const std::string command : {"qarn -status", "qarn -deploy"}) {
            sim::simctl({"requests", "clear"});
            const sim::Result result = sim::run(command);
            EXPECT_EQ(result.status, 1) << result;
            EXPECT_EQ(occurrences(result.out, "Failed to register Qarn as external provider"), 1) << result;
            EXPECT_THAT(result.out, Not(HasSubstr("credentials"))) << result;
            EXPECT_EQ(occurrences(sim::simctl({"requests"}), "GET /redfish/v1/Providers/"), reads)
                << status << command;
        }
    }
}

TEST(StopMessages, NameNoServiceThatIsNotThere)
{
    sim::shell("qarn -clearstaging");
    // On an on-demand host Wexo fails, so the mode cannot be read: the host tells that there is no
    // service.
    sim::simctl({"fail", "*", ".", "500"});
    const sim::Result unread = sim::run("qarn -stop");
    EXPECT_THAT(unread.out, HasSubstr("Qarn is not registered as a service, so there is no service to stop"));
    EXPECT_THAT(unread.out, Not(HasSubstr("may not be registered")));

    // A busy Wexo met by the stop of a running service: that service no longer tries anything again.
    sim::simctl({"fail", "off"});
    ASSERT_EQ(sim::run("qarn -set mode=autodeploy").status, 0);
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    sim::simctl({"fail", "*", ".", "503"});
    const sim::Result stopped = sim::run("qarn -stop");
    EXPECT_THAT(stopped.out, HasSubstr("Qarn Service stopped successfully"));
    EXPECT_THAT(stopped.out, HasSubstr("Wexo is busy (status 503"));
    EXPECT_THAT(stopped.out, Not(HasSubstr("the service tries again"))) << stopped;
}

TEST(UnrecordedVerification, LeavesTheRequestToBeVerifiedAgain)
{
    deployAndReboot();
    sim::simctl({"fail", "PATCH", "zqvqarn/settings", "500"});
    EXPECT_THAT(sim::run("qarn -verify").out,
                HasSubstr("The outcome of the verification could not be recorded in Wexo"));
    EXPECT_EQ(sim::setting("RequestStatus"), "InstalledPendingReboot");

    sim::simctl({"fail", "off"});
    sim::breakTaskQueue();
    // Without another reboot: this verification has seen the one that counts.
    EXPECT_THAT(sim::run("qarn -verify").out, HasSubstr("Verification successful"));
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
}

} // namespace
