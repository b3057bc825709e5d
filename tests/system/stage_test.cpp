// qarn -stage on a sound baseline. Its failures are in stagefaults_test.cpp.

#include "qarnlog.h"
#include "simbaseline.h"

using namespace testing;
using sim::HasLogged;
using sim::StagingDirectory;

namespace {

const std::string Nic =
    "firmware-nic-1.20.0-1.x86_64.rpm"; // the image's one package that discovers by itself
const std::string Agent = "health-agent-5.2.0-7.x86_64.rpm";
const std::string NewerQarn = "qarn-2.3.7-12.linux.x86_64.rpm";

std::string stage()
{
    return sim::shell("qarn -stage");
}

void requestDirectDeploy(const std::vector<std::string>& installSet)
{
    Json::Value settings;
    settings["DirectDeploy"] = true;
    for (const std::string& name : installSet)
        settings["InstallSet"][settings["InstallSet"].size()]["InstallComponent"] = name;
    sim::patch(sim::SettingsUri, settings.toStyledString());
}

class Stage : public TestWithParam<std::string>
{
protected:
    Stage() { sim::requestBaseline(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Editions, Stage, Values(sim::BrandedImage, sim::DebrandedImage),
                         [](const auto& row) { return row.param.substr(0, row.param.find('.')); });

TEST_P(Stage, StagesWhatAppliesAndPublishesTheInventory)
{
    const std::string image = sim::editImage(GetParam());
    sim::writeFile(image + "/health-agent-5.2.0-7.x86_64_conf/etc/agent.ini", "kept");
    sim::steerUpdateManager("legacy-tools* current");

    EXPECT_THAT(stage(), AllOf(HasSubstr("Staging " + Agent + " : Health Agent\n"),
                               EndsWith("Staged 4 components to [" + StagingDirectory + "]")));

    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    EXPECT_EQ(sim::setting("UriBaselineVersion"), "2024.04.0 1");
    EXPECT_THAT(sim::stagedPackages(),
                ElementsAre("cp000101.vqexe", "driver-sata-3.1.0-2.x86_64.rpm", Nic, Agent));
    EXPECT_TRUE(sim::exists(StagingDirectory + "/bp000100.xml"));
    EXPECT_TRUE(sim::exists(StagingDirectory + "/health-agent-5.2.0-7.x86_64_conf/etc/agent.ini"));
    for (const char* file :
         {"/health-agent-5.2.0-7.x86_64.compsig", "/x64/rest/wexorest", "/x64/qoltdriver/qolt.ko"})
        EXPECT_EQ(sim::exists(StagingDirectory + file), GetParam() == sim::DebrandedImage) << file;

    const Json::Value inventory = sim::resource(sim::InventoryUri);
    EXPECT_EQ(inventory["NodeStatus"], "ReadyToDeploy");
    EXPECT_EQ(inventory["ComponentInventory"].size(), 4u);
    EXPECT_TRUE(sim::isImageEjected());

    sim::steerUpdateManager("*.rpm current");
    stage();
    EXPECT_THAT(sim::stagedPackages(), ElementsAre("cp000101.vqexe")) << "a second stage starts afresh";
}

TEST_P(Stage, AServerThatIsUpToDateIsActivated)
{
    sim::steerUpdateManager("* current");

    EXPECT_THAT(stage(), HasSubstr("No applicable components found"));

    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_EQ(sim::resource(sim::InventoryUri)["ComponentCount"], 0);
    EXPECT_TRUE(sim::isImageEjected());
}

TEST_P(Stage, RecordsANewerQarnAndLeavesOutAnEarlierOne)
{
    const std::string image = sim::editImage(GetParam());
    sim::shell("cp /sim/build/maker/samples/" + NewerQarn + " " + image);
    sim::writeFile(image + "/qarn-2.2.0-5.linux.x86_64.rpm", "name: Qarn\nversion: 2.2.0\n");

    stage();

    EXPECT_THAT(sim::stagedPackages(), AllOf(SizeIs(6), Contains(NewerQarn)));
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "true");
    EXPECT_EQ(sim::rootMember("QARNCompName"), NewerQarn);
    EXPECT_EQ(sim::rootMember("SelfUpdateStatus"), "Pending");
}

TEST_P(Stage, ADirectDeployStagesItsInstallSetWithoutAnInventory)
{
    requestDirectDeploy({"cp000101.vqexe", Nic, Agent, "HEALTH-AGENT-5.2.0-7.x86_64.rpm"});

    EXPECT_THAT(stage(), HasSubstr("Staged 3 components"));

    EXPECT_THAT(sim::stagedPackages(), ElementsAre("cp000101.vqexe", Nic, Agent));
    EXPECT_TRUE(sim::exists(StagingDirectory + "/bp000100.xml"));
    EXPECT_EQ(sim::exists(StagingDirectory + "/firmware-nic-1.20.0-1.x86_64.compsig"),
              GetParam() == sim::DebrandedImage);
    EXPECT_THAT(sim::updateManagerRuns(), IsEmpty());
}

TEST_P(Stage, TheApplianceSeesEachState)
{
    sim::simctl({"fail", "off"});
    sim::requestBaselineAsAppliance(GetParam());
    sim::steerUpdateManager("stage hold");

    sim::Background command("qarn -stage");
    ASSERT_TRUE(sim::waitUntil([] { return !sim::updateManagerRuns().empty(); }));
    EXPECT_EQ(sim::applianceState(), "Staging");
    sim::writeFile("/sim/run/update-manager", "");

    EXPECT_EQ(command.wait().status, 0);
    EXPECT_EQ(sim::applianceState(), "Staged");
}

TEST_P(Stage, OfflineItUsesTheImageThatIsThere)
{
    sim::shell("ln -s /srv/images/" + GetParam() + " /mnt/boot");
    sim::patch(sim::SettingsUri, R"({"OperationMode": "offline"})");

    sim::shell("ZENTHRA=1 qarn -stage");

    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    EXPECT_THAT(sim::requests(), Not(Contains(HasSubstr("VirtualMedia"))));
    // The branded update manager installs from the image.
    EXPECT_EQ(sim::stagedPackages().size(), GetParam() == sim::DebrandedImage ? 5u : 0u);
}

TEST(StageBranded, WithoutABaselineDatabaseAllIsCopiedAndThenPruned)
{
    const std::string staging = "/var/tmp/my_conf/staging";
    const std::string image = sim::editImage(sim::BrandedImage);
    sim::writeFile(image + "/db/BaselineDB.pdb", "not a database");
    sim::writeFile(image + "/health-agent-5.2.0-7.x86_64_conf/agent.ini", "kept");
    sim::writeFile(image + "/legacy-tools-1.4.0-1.x86_64_conf/tools.ini", "pruned");
    sim::shell("cd " + image + "/.. && mkdir zqv && mv packages zqv/swpackages");
    sim::patch(sim::RootUri, R"({"StagingDirectory": ")" + staging + R"("})");
    sim::requestBaseline(sim::BrandedImage);
    for (const char* line : {"legacy-tools* current", "driver* current", "cp* current"})
        sim::steerUpdateManager(line);

    stage();

    EXPECT_THAT(sim::commandLog(), HasLogged("all components will be downloaded."));
    EXPECT_THAT(sim::stagedPackages(staging), ElementsAre(Nic, Agent));
    EXPECT_TRUE(sim::exists(staging + "/health-agent-5.2.0-7.x86_64_conf/agent.ini"));
    EXPECT_FALSE(sim::exists(staging + "/legacy-tools-1.4.0-1.x86_64_conf"));
    EXPECT_TRUE(sim::exists(staging + "/brelo_linux64.compsig"));
}

TEST(StageBranded, AnEarlierQarnIsNoReasonToCallTheServerUpToDate)
{
    const std::string image = sim::editImage(sim::BrandedImage);
    sim::shell("rm " + image + "/" + Nic);
    sim::writeFile(image + "/qarn-2.2.0-5.linux.x86_64.rpm", "name: Qarn\nversion: 2.2.0\n");
    sim::requestBaseline(sim::BrandedImage);

    EXPECT_THAT(stage(), HasSubstr("Staged 4 components"));
}

TEST(StageBranded, AnImageWithoutPackagesIsActivated)
{
    sim::shell("cd " + sim::editImage(sim::BrandedImage) + " && rm -r db *.rpm *.vqexe");
    sim::requestBaseline(sim::BrandedImage);

    stage();

    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_THAT(sim::updateManagerRuns(), IsEmpty());
}

TEST(StageBranded, AnImageThatAKilledRunLeftMountedIsNotStaged)
{
    sim::shell("vmedia insert DVD http://old/debranded.iso && mkdir -p /media/zqvqarnvmediaiso"
               " && mount /dev/sr0 /media/zqvqarnvmediaiso && vmedia eject DVD");
    sim::requestBaseline(sim::BrandedImage);

    EXPECT_THAT(stage(), HasSubstr("Staged 5 components"));

    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    EXPECT_FALSE(sim::exists(StagingDirectory + "/health-agent-5.2.0-7.x86_64.compsig"))
        << "a file of the other edition";
    EXPECT_TRUE(sim::isImageEjected());
}

TEST(StageDirectDeploy, ASelfUpdateStandsOnlyWithANewerQarn)
{
    const std::string sameQarn = "qarn-2.3.6-30.linux.x86_64.rpm";
    const std::string image = sim::editImage(sim::DebrandedImage);
    sim::writeFile(image + "/" + sameQarn, "");
    sim::writeFile(image + "/" + NewerQarn, "");
    sim::requestBaseline(sim::DebrandedImage);
    sim::patch(sim::RootUri, R"({"IsSelfUpdate": true})");

    requestDirectDeploy({Agent, NewerQarn});
    stage();
    EXPECT_EQ(sim::rootMember("QARNCompName"), NewerQarn);
    EXPECT_EQ(sim::rootMember("SelfUpdateStatus"), "Pending");

    requestDirectDeploy({Agent, sameQarn});
    sim::patch(sim::RootUri, R"({"QARNCompName": ")" + sameQarn + R"("})");
    stage();
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
    EXPECT_THAT(sim::stagedPackages(), ElementsAre(Agent));
}

TEST(StageSettings, TheUriKeepsItsSecretAndTheOptionsAreHonoured)
{
    sim::requestBaseline(sim::DebrandedImage);
    sim::patch(sim::SettingsUri,
               R"({"UriBaseline": "HTTPS://admin:hunter2@repo/debranded.iso", "SaveLogs": true,
                                     "RebootOptions": {"Action": "Always", "DelaySeconds": 300}})");

    EXPECT_THAT(stage(), Not(HasSubstr("hunter2")));

    EXPECT_THAT(sim::commandLog(), Not(HasLogged("hunter2")));
    EXPECT_THAT(sim::shell("ls /var/tmp/qarn/logs"), StartsWith("Stage_"));
    const Json::Value options = sim::resource(sim::SettingsUri)["RebootOptions"];
    EXPECT_EQ(options["Action"], "IfNeeded");
    EXPECT_EQ(options["DelaySeconds"], 60);
}

} // namespace

namespace {

// Links in an image: a configuration folder that is a link to a folder of root's, or to the whole host, and
// one inside a real configuration folder. Each is left out, on both roads that copy such folders.
void expectTheImagesLinksAreNotFollowed(bool withoutDatabase)
{
    sim::shell("mkdir -p /etc/roots && echo secret >/etc/roots/private.key && chmod -R go= /etc/roots");
    const std::string image = sim::editImage(sim::BrandedImage);
    sim::writeFile(image + "/legacy-tools-1.4.0-1.x86_64_conf/tools.ini", "kept");
    sim::shell("cd " + image + " && ln -s /etc/roots health-agent-5.2.0-7.x86_64_conf"
               + " && ln -s / driver-sata-3.1.0-2.x86_64_conf"
               + " && ln -s /etc/roots legacy-tools-1.4.0-1.x86_64_conf/roots"
               + " && ln -s /etc/roots/private.key legacy-tools-1.4.0-1.x86_64_conf/key.ini");
    if (withoutDatabase) {
        sim::writeFile(image + "/db/BaselineDB.pdb", "not a database");
        sim::shell("cd " + image + "/.. && mkdir zqv && mv packages zqv/swpackages");
    }
    sim::requestBaseline(sim::BrandedImage);

    const sim::Result result = sim::run("qarn -stage");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    EXPECT_EQ(sim::readFile(StagingDirectory + "/legacy-tools-1.4.0-1.x86_64_conf/tools.ini"), "kept");
    EXPECT_EQ(sim::shell("find " + StagingDirectory + " -type l -o -name private.key"), "");
    for (const char* link : {"health-agent-5.2.0-7.x86_64_conf", "legacy-tools-1.4.0-1.x86_64_conf/roots"})
        EXPECT_THAT(sim::commandLog(), HasLogged(std::string(link) + ": a link is never followed"));
}

} // namespace

TEST(StageLinks, AnImagesLinksAreNeverFollowed)
{
    expectTheImagesLinksAreNotFollowed(/*withoutDatabase=*/false);
}

TEST(StageLinks, AnImagesLinksAreNeverFollowedWhenAllIsCopied)
{
    expectTheImagesLinksAreNotFollowed(/*withoutDatabase=*/true);
}

namespace {

// The image's own packages folder a link to a copy of it in a folder of root's, whose database is no
// database: nothing below it on the image's paths is taken through that link.
TEST(StageLinks, ALinkOnTheWayBelowTheImageIsNeverFollowed)
{
    const std::string image = sim::editImage(sim::BrandedImage);
    sim::shell("mkdir -p /etc/roots && cp -R " + image + " /etc/roots/packages"
               + " && mkdir -p /etc/roots/packages/db /etc/roots/packages/health-agent-5.2.0-7.x86_64_conf"
               + " && echo secret >/etc/roots/packages/db/BaselineDB.pdb"
               + " && echo secret >/etc/roots/packages/health-agent-5.2.0-7.x86_64_conf/private.key"
               + " && chmod -R go= /etc/roots && rm -r " + image + " && ln -s /etc/roots/packages " + image);
    sim::requestBaseline(sim::BrandedImage);

    const sim::Result result = sim::run("qarn -stage");

    // The database is read from its staged copy: a copy taken through the link would be read here.
    EXPECT_THAT(result.out, Not(HasSubstr("not a database"))) << result;
    EXPECT_EQ(sim::shell("grep -rl secret " + StagingDirectory + " ; true"), "");
    EXPECT_THAT(sim::commandLog(), HasLogged("packages: a link is never followed"));
}

} // namespace
