// The installed Qarn against a Wexo that speaks another of the forms that the standard allows.

#include "qarnlog.h"
#include "simbaseline.h"
#include "simcommand.h"

#include <algorithm>

using testing::HasSubstr;
using testing::Not;
using testing::Values;

namespace {

const std::string SessionsUri = "/redfish/v1/SessionService/Sessions/";

int countServed(const std::string& start)
{
    int count = 0;
    for (const std::string& line : sim::requests())
        count += line.rfind(start, 0) == 0;
    return count;
}

void logIn()
{
    sim::setSecurity(4, "admin:secret");
    sim::shell("qarn -set wexousername=admin wexopassword=secret");
}

/// A form of the standard, as `simctl form` names it; empty for the simulated Wexo's defaults.
class StandardForm : public testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        logIn();
        // A secured Wexo takes only an update manager that is new enough.
        sim::steerUpdateManager("version 8.1.0");
        if (!GetParam().empty())
            sim::simctl({"form", GetParam(), GetParam() == "expand" ? "off" : "on"});
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, StandardForm,
                         Values("", "absolute-location", "expand", "if-match", "media-actions",
                                "system-media", "paging", "no-expand", "task-monitors", "conflict", "counted",
                                "count-only-providers", "network-path-links", "url-links", "relative-links"),
                         [](const auto& info) {
                             std::string name = info.param.empty() ? "today" : info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_P(StandardForm, ABaselineIsStagedAndDeployedAndEveryLoginEnded)
{
    sim::requestBaseline(sim::BrandedImage);
    EXPECT_EQ(sim::run("qarn -stage").status, 0) << sim::commandLog();
    EXPECT_EQ(sim::run("qarn -deploy").status, 0) << sim::commandLog();
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_TRUE(sim::isImageEjected());
    EXPECT_EQ(sim::run("qarn -status").status, 0);

    EXPECT_EQ(sim::resource(SessionsUri)["Members@odata.count"].asInt(), 0);
    EXPECT_EQ(countServed("POST " + SessionsUri + " 201"), countServed("DELETE " + SessionsUri));

    // Every link was followed on Wexo's own host, and a query that Wexo does not offer was never asked.
    EXPECT_THAT(sim::commandLog(), Not(HasSubstr("is not sent")));
    for (const std::string& line : sim::requests())
        EXPECT_THAT(line, Not(HasSubstr(" 501")));

    // One status reads the provider directory once, and registers at most once: a directory that lists
    // none of the members that it counts does not show Qarn as registered.
    const size_t before = sim::requests().size();
    EXPECT_EQ(sim::run("qarn -status").status, 0) << sim::commandLog();
    const std::vector<std::string> served = sim::requests();
    const auto reads = std::count_if(served.begin() + before, served.end(), [](const std::string& line) {
        const bool directory = line.rfind("GET /redfish/v1/Providers/ ", 0) == 0
                               || line.rfind("GET /redfish/v1/Providers/?", 0) == 0;
        return directory && line.find("skip") == std::string::npos;
    });
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(std::count_if(served.begin() + before, served.end(),
                            [](const std::string& line) { return line.rfind("PUT ", 0) == 0; }),
              GetParam() == "count-only-providers" ? 7 : 0);
}

TEST(LoginAnswers, ABusyLoginIsWaitedOutAndAMissingSessionServiceIsNamed)
{
    logIn();
    sim::simctl({"retry-after", "5"});
    sim::simctl({"strike", "1", "POST", "Sessions", "429"});
    EXPECT_EQ(sim::run("qarn -status").status, 0);
    EXPECT_THAT(sim::commandLog(),
                sim::HasLogged("GET /redfish/v1/ with status 429; asking again in 5000 ms"));

    for (const std::string status : {"404", "405"}) {
        sim::simctl({"fail", "POST", "Sessions", status});
        const sim::Result result = sim::run("qarn -status");
        EXPECT_THAT(result,
                    sim::FailsWith("Wexo offers no session service at " + SessionsUri + " (status " + status
                                   + ": Base.1.8.GeneralError: simctl fail). Qarn needs one to log in: "
                                     "update Wexo's firmware, then try again."));
        EXPECT_THAT(result.out, Not(HasSubstr("refused"))) << status;
    }

    // Each other answer is told for what it is, with what Wexo said.
    const std::pair<std::string, std::string> answers[] = {
        {"403",
         "Wexo does not let user admin log in. Give that account the right to log in on Wexo, or store "
         "another with qarn -set wexousername=NAME wexopassword=PASSWORD. Wexo said: "
         "Base.1.8.GeneralError: simctl fail\n"},
        {"503", "Wexo is busy (status 503: Base.1.8.GeneralError: simctl fail) after 4 tries. Try again "
                "later.\n"},
    };
    for (const auto& [status, message] : answers) {
        sim::simctl({"fail", "POST", "Sessions", status});
        EXPECT_THAT(sim::run("qarn -status"), sim::FailsWith(message)) << status;
    }
}

TEST(LoginAnswers, ABusyLogoutIsAskedAgainAndLeavesNoSessionOpen)
{
    logIn();
    sim::simctl({"retry-after", "1"});
    for (const std::string status : {"429", "503"}) {
        sim::shell("rm -f /var/tmp/qarn/qarn_*.log");
        sim::simctl({"strike", "1", "DELETE", "Sessions", status});
        const int deletes = countServed("DELETE " + SessionsUri);
        EXPECT_EQ(sim::run("qarn -status").status, 0) << status;
        EXPECT_EQ(sim::resource(SessionsUri)["Members@odata.count"].asInt(), 0) << status;
        // Asked once more, and not again once the session is gone.
        EXPECT_EQ(countServed("DELETE " + SessionsUri) - deletes, 2) << status;
        EXPECT_THAT(sim::commandLog(),
                    sim::HasLogged(" with status " + status + "; asking again in 1000 ms"));
        EXPECT_THAT(sim::commandLog(), Not(HasSubstr("did not end the session"))) << status;
    }
}

TEST(LoginAnswers, AWaitLongerThanQarnWaitsFailsTheStatusAndShowsNothingUnread)
{
    logIn();
    sim::simctl({"retry-after", "3600"});
    sim::simctl({"fail", "GET", "Managers", "503"});
    const sim::Result result = sim::run("qarn -status");
    EXPECT_THAT(result,
                sim::FailsWith("Wexo is busy (status 503: Base.1.8.GeneralError: simctl fail) and asks to "
                               "wait 3600 s, longer than Qarn waits. Try again later.\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("Wexo Security Mode")));
}

TEST(RedirectAnswers, ARedirectToAnotherHostIsToldAsTheCauseRatherThanTheCredentials)
{
    logIn();
    sim::simctl({"redirect", "308", "other.example"});
    const std::string cause =
        "\nGET /redfish/v1/ was answered 308: it leads to https://other.example/redfish/v1/?moved, which is "
        "not "
        "followed: it names the host other.example, not Wexo's own 127.0.0.1. Qarn asks Wexo on its own host "
        "alone: check where Wexo's Redfish service sends its clients, then try again.\n";
    const std::pair<std::string, std::string> commands[] = {
        {"qarn -status", "\nThe report is incomplete: the settings could not be read from Wexo.\n"},
        {"qarn -stage", "Unable to read the Qarn settings from Wexo. Command will not proceed\n"},
    };
    for (const auto& [command, consequence] : commands) {
        const sim::Result result = sim::run(command);
        EXPECT_THAT(result, sim::FailsWith(consequence + cause.substr(1))) << command;
        EXPECT_THAT(result.out, Not(HasSubstr("credentials"))) << command;
    }
}

TEST(RedirectAnswers, ARedirectOfWhatACommandDidNotNeedIsLoggedAndNotToldAsItsFailure)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::simctl({"strike", "1", "GET", "Managers", "308=other.example"});
    const sim::Result result = sim::run("qarn -stage");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_THAT(result.out, Not(HasSubstr("try again"))) << result;
    EXPECT_NE(sim::commandLog().find("other.example"), std::string::npos);
}

TEST(RedirectAnswers, WithEveryReadRedirectedElsewhereTheServiceRootIsAskedForOnce)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::simctl({"redirect", "308", "other.example"});
    for (const std::string command : {"qarn -status", "qarn -stage"}) {
        sim::simctl({"requests", "clear"});
        EXPECT_EQ(sim::run(command).status, 1) << command;
        const std::vector<std::string> sent = sim::requests();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "GET /redfish/v1/ 308"), 1) << command;
    }
}

TEST(InsertAnswers, WhatWexoSaysOfARefusedInsertIsShown)
{
    sim::requestBaseline(sim::BrandedImage);
    sim::simctl({"fail", "PATCH", "VirtualMedia", "400"});
    const sim::Result result = sim::run("qarn -stage");
    EXPECT_THAT(result,
                sim::FailsWith("Wexo refused to insert the image: Base.1.8.GeneralError: simctl fail\n"));
    EXPECT_THAT(sim::commandLog(), HasSubstr("Base.1.8.GeneralError: simctl fail"));
}

} // namespace
