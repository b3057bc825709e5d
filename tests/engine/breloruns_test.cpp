// Runs of the simulated update manager, which decrypts what it is given with openssl.

#include "brelofixture.h"

using namespace testing;

namespace {

class BreloRuns : public BreloTest
{
protected:
    static std::vector<std::string> lastOptions()
    {
        const Json::Value arguments = lastRun()["arguments"];
        std::vector<std::string> options;
        for (Json::ArrayIndex i = 0; i + 2 < arguments.size(); ++i)
            options.push_back(arguments[i].asString());
        return options;
    }

    static std::string lastInput() { return lastRun()["input"].asString(); }

    int checkVersion(const std::string& version)
    {
        steer("version " + version);
        renew();
        return brelo->checkZQVBRELOVersion();
    }
};

TEST_F(BreloRuns, ABaselineIsStagedDeployedAndActiveAfterAReboot)
{
    use(Debranded);
    ASSERT_EQ(brelo->checkZQVBRELOVersion(), 0);
    ASSERT_EQ(stage(), 2);
    EXPECT_EQ(lastRun()["root"], Staging);
    ASSERT_EQ(brelo->getInventoryResults(inventory), 0);
    ASSERT_EQ(interface.setZQVToolsSystemInventoryNS(inventory), 0);

    Json::Value published = sim::resource(sim::InventoryUri);
    EXPECT_EQ(published["NodeStatus"], "ReadyToDeploy");
    EXPECT_EQ(published["ComponentCount"], 5);
    EXPECT_EQ(published["FirmwareComponentCount"], 2);
    EXPECT_EQ(published["SoftwareAndDriverComponentCount"], 3);
    EXPECT_EQ(published["RebootRequiredAfterDeploy"], true);
    EXPECT_EQ(published["ComponentInventory"][0], sim::parseJson(R"({
        "ComponentFileName": "cp000101.vqexe", "ComponentName": "System ROM", "ComponentType": "Firmware",
        "VersionInBaseline": "2.40", "InstalledVersion": "1.00", "RebootRequired": "Yes"})"));

    renew();
    EXPECT_FALSE(brelo->compareZQVBRELOFiles());
    EXPECT_EQ(brelo->compareComponents(inventory, {}), 0);
    ASSERT_EQ(brelo->install(), 3);
    EXPECT_EQ(lastRun()["root"], "");
    ASSERT_EQ(brelo->updateDeployResults(inventory), 3);
    ASSERT_EQ(interface.setZQVToolsSystemInventoryNS(inventory), 0);

    published = sim::resource(sim::InventoryUri);
    EXPECT_EQ(published["NodeStatus"], "SuccessRebootRequired");
    EXPECT_EQ(published["IsInstallerSuccess"], true);
    EXPECT_THAT(records("InstalledVersion"), ElementsAre("2.40", "3.1.0", "1.20.0", "5.2.0", "1.4.0"));
    EXPECT_THAT(records("PreviousInstalledVersion"),
                ElementsAre("1.00", "NotInstalled", "1.00", "NotInstalled", "NotInstalled"));

    // Too early: the firmware stays pending, and only the storage driver is taken on trust.
    renew();
    EXPECT_EQ(brelo->verify(), 68);
    EXPECT_EQ(brelo->updateActivationResults(inventory, /*activateAll=*/false), 0);
    EXPECT_THAT(records("DeploymentResult"), ElementsAre("SuccessRebootRequired", "Success",
                                                         "SuccessRebootRequired", "Success", "Success"));

    sim::simctl({"reboot"});
    renew();
    EXPECT_EQ(brelo->verify(), 0);
    EXPECT_EQ(brelo->updateActivationResults(inventory, /*activateAll=*/false), 0);
    EXPECT_THAT(records("DeploymentResult"), Each("Success"));
    EXPECT_EQ(nodeStatus(), "Success");
}

TEST_F(BreloRuns, TheBrandedEditionReportsAFailedComponentAndAFailedDependency)
{
    use(Branded);
    steer("health-* blocked\nlegacy-* fails\ndriver-* current\n* no-reboot");
    ASSERT_EQ(stage(), 2);
    EXPECT_EQ(lastRun()["root"], Staging);
    EXPECT_TRUE(brelo->getFailedDependencyCompFlag());
    ASSERT_EQ(brelo->getInventoryResults(inventory), 0);
    EXPECT_FALSE(inventory.flag("RebootRequiredAfterDeploy"));
    EXPECT_THAT(column(inventory.children("FailedDependencyComponents"), "ComponentName"),
                ElementsAre("Health Agent"));

    EXPECT_EQ(brelo->install(), 7);
    EXPECT_EQ(brelo->updateDeployResults(inventory), 7);
    EXPECT_EQ(nodeStatus(), "FailedToRunComponent");
    EXPECT_THAT(records("DeploymentResult"), ElementsAre("Success", "Success", "Failed"));

    EXPECT_EQ(CZQVBRELOAdapter::removeInstallDetailsXML(/*debranded=*/false), 0);
    EXPECT_EQ(brelo->updateDeployResults(inventory), 1);
}

TEST_F(BreloRuns, ATamperedPackageIsReportedEvenWhenNothingElseIsLeft)
{
    use(Debranded);
    sim::shell("echo >>" + sim::quote(Staging + "/cp000101.vqexe"));
    steer("*.rpm current");

    ASSERT_EQ(stage(), 4);
    EXPECT_TRUE(components.isEmpty());
    EXPECT_TRUE(brelo->hasSignatureFailures());
    EXPECT_EQ(brelo->getInventoryResults(inventory), 73);
    EXPECT_THAT(
        column(inventory.children("FailedDependencyVerificationFailedComponents"), "ComponentFileName"),
        ElementsAre("cp000101.vqexe"));
    EXPECT_NE(nodeStatus(), "ReadyToDeploy");
}

TEST_F(BreloRuns, ExitCodesAreMappedAndACrashIsNeverASuccess)
{
    use(Branded);
    const std::pair<std::string, int> cases[] = {
        {"exit 0", 2},   {"exit 1", 3},   {"exit 3", 4}, {"exit 255", 5}, {"exit 254", 6},
        {"exit 253", 7}, {"exit 252", 1}, {"exit 2", 1}, {"crash 1", 1},  {"crash 3", 1}};
    for (const auto& [ending, result] : cases) {
        steer("deploy " + ending);
        EXPECT_EQ(brelo->install(), result) << ending;
    }
}

TEST_F(BreloRuns, ADryRunFailsWithoutItsOwnReportOrInTime)
{
    use(Debranded);
    steer("stage exit 0");
    EXPECT_EQ(stage(), 5);

    steer("stage hold");
    EXPECT_EQ(stage(/*timeoutMs=*/200), 1);

    // The stage's report says that all is well, and must not be taken for the verify run's.
    steer("* current\nverify no-report");
    ASSERT_EQ(stage(), 4);
    EXPECT_EQ(brelo->verify(), 5);
}

TEST_F(BreloRuns, OnlyALoneStorageDriverMayStayBehind)
{
    use(Debranded);
    steer("* no-reboot");
    ASSERT_EQ(brelo->install(), 2);

    const std::pair<std::string, int> cases[] = {
        {"driver-sata* stuck", 0}, {"health* stuck", 68}, {"driver-sata* stuck\nhealth* stuck", 68}};
    for (const auto& [steering, result] : cases) {
        steer(steering);
        EXPECT_EQ(brelo->verify(), result) << steering;
    }
}

TEST_F(BreloRuns, OldVersionsAreRefused)
{
    use(Branded);
    for (const char* version : {"7.4.0", "8", "10.0.0"})
        EXPECT_EQ(checkVersion(version), 0) << version;
    for (const char* version : {"7.3.1", "7", "6.9", "v8.1"})
        EXPECT_EQ(checkVersion(version), 45) << version;

    sim::shell("rm -r " + sim::quote(Staging + "/x64"));
    EXPECT_EQ(brelo->checkZQVBRELOVersion(), 42);
    EXPECT_EQ(brelo->install(), 1);
    EXPECT_EQ(
        CZQVBRELOAdapter(StagingDir, StagingDir, interface, adapter, false, true).checkZQVBRELOVersion(), 91);
}

TEST_F(BreloRuns, HighSecurityNeedsAVersionThatTakesCredentialsAndTheyStaySecret)
{
    sim::setSecurity(4, "admin:s3cr3t-word");
    adapter.setWexoCredentials("admin", "s3cr3t-word");
    use(Debranded);
    EXPECT_EQ(checkVersion("8"), 98);
    EXPECT_EQ(checkVersion("8.0.9"), 98);
    EXPECT_THAT(brelo->prepareInputFileContents("Deploy").toStdString(), Not(HasSubstr("admin")));

    ASSERT_EQ(checkVersion("8.1.0"), 0);
    ASSERT_EQ(brelo->install(), 3);
    EXPECT_EQ(lastInput(), "DEBUGLOGDIR=/var/tmp/qarn\nSILENT=YES\nSOURCEPATH=" + Staging
                               + "\n\n[TARGETS]\nHOST=localhost\nUSECURRENTCREDENTIAL=YES\n"
                                 "WEXO_USERNAME=admin\nWEXO_PASSWORD=s3cr3t-word\n[END]");
    EXPECT_EQ(sim::run("grep -rl s3cr3t /var/tmp/qarn").out, "");
}

TEST_F(BreloRuns, InstallationOptionsBecomeDirectivesButAVerifyRunForcesNothing)
{
    use(Branded);
    const std::string head = "SILENT=YES\nSOURCEPATH=" + Staging;
    const std::string dryRun =
        head + "\nDRYRUN=YES\nONFAILEDDEPENDENCY=OMITCOMPONENT\nCOMBINED_REPORT=YES\nREPORTDIR=" + Staging;
    const struct
    {
        std::string change, forcing, verifying;
    } steps[] = {
        {R"("FirmwareOnly": false)", "", ""},
        {R"("FirmwareOnly": true)", "\nROMONLY=YES", "\nROMONLY=YES"},
        {R"("SoftwareOnly": true, "Downgrade": true)", "\nFORCEALL=YES\nDOWNGRADE=YES", ""},
        {R"("FirmwareOnly": false, "Rewrite": true)", "\nSOFTWAREONLY=YES\nREWRITE=YES\nDOWNGRADE=YES",
         "\nSOFTWAREONLY=YES"},
    };
    for (const auto& step : steps) {
        setSettings(R"({"InstallationOptions": {)" + step.change + "}}");
        EXPECT_EQ(brelo->prepareInputFileContents("Stage").toStdString(), dryRun + step.forcing);
        EXPECT_EQ(brelo->prepareInputFileContents("Deploy").toStdString(), head + step.forcing);
        EXPECT_EQ(brelo->prepareInputFileContents("Verify").toStdString(), dryRun + step.verifying);
    }
}

TEST_F(BreloRuns, ALineBreakInAPathOrACredentialStopsTheRun)
{
    use(Debranded);
    CZQVBRELOAdapter hostile(StagingDir, StagingDir + "\nFORCEALL=YES", interface, adapter, false, true);
    EXPECT_EQ(hostile.install(), 1);

    ASSERT_EQ(brelo->checkZQVBRELOVersion(), 0);
    adapter.setWexoCredentials("admin", "s3cr3t\rDOWNGRADE=YES");
    EXPECT_EQ(brelo->install(), 1);

    EXPECT_FALSE(sim::exists("/var/log/update-manager.log"));
    EXPECT_THAT(logText(), sim::HasLogged("WEXO_PASSWORD holds a line break"));
    EXPECT_THAT(logText(), Not(sim::HasLogged("s3cr3t")));
}

TEST_F(BreloRuns, EachVersionPassesATpmByInItsOwnWay)
{
    use(Branded);
    sim::setTpmEnabled(true);
    checkVersion("7.4.1");
    stage();
    EXPECT_THAT(lastOptions(), ElementsAre("-tpmbypass", "-overridedb"));
    EXPECT_THAT(lastInput(), StartsWith("SILENT=YES"));

    checkVersion("7.5.0");
    brelo->verify();
    EXPECT_THAT(lastOptions(), ElementsAre("-ignore_tpm"));

    checkVersion("8.0.0");
    brelo->verify();
    EXPECT_THAT(lastOptions(), IsEmpty());
    EXPECT_THAT(lastInput(), StartsWith("TPMBYPASS=YES\nSILENT=YES"));
}

TEST_F(BreloRuns, ADeploymentPassesATpmByOnlyWhenAllowed)
{
    use(Branded);
    sim::setTpmEnabled(true);
    steer("deploy exit 0");
    ASSERT_EQ(brelo->checkZQVBRELOVersion(), 0);

    setSettings(R"({"TpmByPassFlag": true, "IgnoreWarnings": true})");
    brelo->install();
    EXPECT_THAT(lastOptions(), ElementsAre("-ignore_tpm", "-ignore_warnings"));

    setSettings(R"({"TpmByPassFlag": false, "IgnoreWarnings": false})");
    brelo->install();
    EXPECT_THAT(lastOptions(), IsEmpty());

    ASSERT_EQ(interface.setString(ZQVTOOLS_NS, "OperationRequestor", "ZQVTandor"), 0);
    brelo->install();
    EXPECT_THAT(lastOptions(), ElementsAre("-ignore_tpm"));
}

} // namespace
