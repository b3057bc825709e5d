// An image that a stage inserted is ejected although a request of the eject fails once; an eject that
// keeps failing changes no outcome, the user learns what to do, and the next command ejects the image.

#include "simbaseline.h"

#include <gmock/gmock.h>

using namespace testing;

namespace {

const std::string Warning =
    "Unable to eject the image from Wexo Virtual Media (DVD); eject it in Wexo, or "
    "every later mount of an image fails as busy; Qarn tries again at its next command";

/// Faults at the eject's look-up of the drive or its PATCH: the first such request is the insert's.
void strikeEject(const std::string& method, const std::string& fault, int times = 1)
{
    for (int strike = 0; strike < times; ++strike)
        sim::simctl({"strike", "2", method, "VirtualMedia", fault});
}

TEST(Eject, OneFailedRequestOfTheEjectIsAskedAgain)
{
    const std::pair<std::string, std::string> faults[] = {
        {"GET", "500"}, {"GET", "reset"}, {"PATCH", "500"}, {"PATCH", "reset"}, {"PATCH", "kill"},
    };
    for (const auto& [method, fault] : faults) {
        SCOPED_TRACE(method + " " + fault);
        sim::requestBaseline(sim::BrandedImage);
        strikeEject(method, fault);

        const sim::Result result = sim::run("qarn -stage");
        EXPECT_EQ(result.status, 0) << result;
        EXPECT_THAT(result.out, Not(HasSubstr("Unable to eject")));
        EXPECT_EQ(sim::requestOutcome(), "Staged Success");
        EXPECT_TRUE(sim::isImageEjected());
        EXPECT_EQ(sim::simctl({"strikes"}), "") << "the fault has fallen";
    }
}

TEST(Eject, AnEjectThatKeepsFailingLeavesTheOutcomeAndSaysWhatToDo)
{
    sim::requestBaseline(sim::BrandedImage);
    // The stage's eject and the next command's.
    strikeEject("PATCH", "500", 6);

    const sim::Result staged = sim::run("qarn -stage");
    EXPECT_EQ(staged.status, 0) << staged;
    EXPECT_THAT(sim::lines(staged.out), Contains(Warning));
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    EXPECT_FALSE(sim::isImageEjected());
    EXPECT_THAT(
        sim::run("qarn -status").out,
        AllOf(HasSubstr(Warning), HasSubstr("User Action Needed......................: Qarn could not "
                                            "eject the image that its stage inserted")));
    EXPECT_FALSE(sim::isImageEjected());
    EXPECT_THAT(sim::run("qarn -status").out,
                AllOf(HasSubstr("Ejected the image that the last stage had left"),
                      Not(HasSubstr("could not eject"))));
    EXPECT_TRUE(sim::isImageEjected());

    sim::requestBaseline(sim::BrandedImage);
    sim::shell("cd " + sim::editImage(sim::BrandedImage) + " && rm bp*.xml");
    strikeEject("PATCH", "kill", 3);

    const sim::Result failed = sim::run("qarn -stage");
    EXPECT_EQ(failed.status, 1) << failed;
    EXPECT_THAT(sim::lines(failed.out), Contains(Warning));
    EXPECT_EQ(sim::requestOutcome(), "StageFailed BaselineUriIsNotAnDORLO");
    EXPECT_FALSE(sim::isImageEjected());
    sim::shell("qarn -status");
    EXPECT_TRUE(sim::isImageEjected());
}

} // namespace
