#include "qarnlog.h"
#include "simcommand.h"
#include "simnamespaces.h"

using sim::FailsWith;
using sim::HasLogged;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string Image = "/srv/images/update.iso/";
const std::string ConfigFolder = "zqvqarn-1.0.1-12.linux.x86_64_conf/";
const std::string ConfigFile = ConfigFolder + "qarn_cfg.dat";
const std::string GoodSettings = "[<POLLINGINTERVALINMINUTES>]\n42\n";

class ImportFromImage : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::patch(sim::RootUri, R"({"IsSelfUpdate": true, "PollingIntervalInMinutes": 7})");
        sim::patch(sim::SettingsUri,
                   R"({"RequestStatus": "Installing", "UriBaseline": "http://repo/update.iso"})");
    }

    static sim::Result import() { return sim::run("qarn -importconfigfromdorlo"); }
    static std::string interval() { return sim::rootMember("PollingIntervalInMinutes"); }
    static bool isInserted() { return sim::resource(sim::DvdUri)["Inserted"].asBool(); }
};

TEST_F(ImportFromImage, AppliesTheFileOfEitherLayoutSilentlyAndEjects)
{
    sim::writeFile(Image + "zqv/swpackages/" + ConfigFile, GoodSettings);
    const sim::Result result = import();
    EXPECT_EQ(result.status, 0) << result << sim::commandLog();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(interval(), "42");
    EXPECT_FALSE(isInserted());

    sim::writeFile(Image + "packages/ZQVQARN-1.0.1-9.LINUX.X86_64_CONF/qarn_cfg.dat",
                   "[<POLLINGINTERVALINMINUTES>]\n43\n");
    EXPECT_EQ(import().status, 0);
    EXPECT_EQ(interval(), "43");
}

TEST_F(ImportFromImage, AMissingOrBadFileChangesNothingAndTheImageIsEjected)
{
    // An image with "packages" is searched nowhere else.
    sim::writeFile(Image + "zqv/swpackages/" + ConfigFile, GoodSettings);
    sim::writeFile(Image + "packages/readme", "");
    EXPECT_THAT(import(), FailsWith("does not exist in DORLO"));
    EXPECT_FALSE(isInserted());

    sim::writeFile(Image + "packages/" + ConfigFile, GoodSettings + "[<MODE>]\nsometimes\n");
    const sim::Result result = import();
    EXPECT_EQ(result.status, 1);
    // Told once, though the import runs inside the installation.
    EXPECT_THAT(result.out,
                HasSubstr("Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or "
                          "AutoDeployReboot\nError while reading config file"))
        << result;
    EXPECT_EQ(interval(), "7");
    EXPECT_FALSE(isInserted());
}

TEST_F(ImportFromImage, SomeoneElsesImageIsLeftInserted)
{
    sim::patch(sim::DvdUri, R"({"Image": "http://repo/other.iso"})");

    EXPECT_THAT(import(), FailsWith("Unable to mount DORLO because Wexo virtual media is busy"));
    EXPECT_TRUE(isInserted());
}

// Run inside the installation it prints nothing on its way, but a failure names its cause, once.
TEST_F(ImportFromImage, AnImageThatCannotBeMountedIsNamedAsTheCause)
{
    const sim::Result result = import();
    EXPECT_THAT(result, FailsWith("Unable to mount DORLO\n")) << result;
    EXPECT_THAT(result.out, Not(HasSubstr("Importing configuration settings")));
    EXPECT_THAT(result.out, Not(HasSubstr("log file")));
}

TEST_F(ImportFromImage, IsRefusedUnlessASelfUpdateIsInstalling)
{
    sim::writeFile(Image + "packages/" + ConfigFile, GoodSettings);
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Staged"})");
    EXPECT_THAT(import(), FailsWith("Current deploy status is Staged. ImportConfig command is not allowed"));

    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Installing"})");
    sim::patch(sim::RootUri, R"({"IsSelfUpdate": false})");
    EXPECT_EQ(import().status, 1);
    EXPECT_THAT(sim::requests(), Not(testing::Contains(HasSubstr("VirtualMedia"))));
}

} // namespace
