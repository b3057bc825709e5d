// Reports that the simulated update manager would not write.

#include "brelofixture.h"

using namespace testing;

namespace {

std::string element(const std::string& name, const std::string& content)
{
    return "<" + name + ">" + content + "</" + name + ">";
}

std::string component(const std::string& file, const std::string& more = {})
{
    return element("component", element("filename", file) + more);
}

std::string ownPackage(const std::string& version, const std::string& build)
{
    return component("qarn-" + version + "-" + build + ".linux.x86_64.rpm",
                     element("name", "Qarn for Linux") + element("version", version));
}

class BreloReports : public BreloTest
{
protected:
    BreloReports() { renew(); }

    static void writeReport(const std::string& needsInstall, const std::string& failed = {},
                            const std::string& path = Staging + "/ZQVBRELO_Combined_Report_1.xml")
    {
        const std::string summary = element("needs_install", needsInstall)
                                    + element("has_failed_dependencies", failed.empty() ? "false" : "true");
        sim::writeFile(path,
                       element("report", element("updatetobeappliedreport", element("system", summary))
                                             + element("faileddependencyreport", element("system", failed))));
    }

    int read()
    {
        bool noNeedsInstall = false;
        return brelo->readComponentsfromXML(components, ownFound, ownFile, noNeedsInstall,
                                            /*verifyMode=*/false);
    }

    int readDetails(const std::string& content)
    {
        sim::writeFile("/var/zqv/log/localhost/ZQVBRELO_InstallDetails.xml", element("details", content));
        return brelo->updateDeployResults(inventory);
    }

    const std::string oneResult = R"(<NodeReturnCode>1</NodeReturnCode><ComponentResults><Component>
        <ComponentName>a.rpm</ComponentName><ComponentDescription>A</ComponentDescription>
        <InstalledVersion>2</InstalledVersion><PreviousVersion/><ResultCode>1</ResultCode>
        <ComponentReturnCode>success, REBOOT required to activate new version</ComponentReturnCode>
        </Component></ComponentResults>)";
};

TEST_F(BreloReports, ExactlyOneWellFormedReportIsNeeded)
{
    writeReport(component("a.rpm"), {}, "/tmp/ZQVBRELO/localhost/ZQVBRELO_Combined_Report.xml");
    EXPECT_EQ(read(), 1);
    renew(/*specialMode=*/true);
    EXPECT_EQ(read(), 0);
    EXPECT_THAT(column(components, "filename"), ElementsAre("a.rpm"));

    sim::writeFile(Staging + "/ZQVBRELO_Combined_Report_1.xml", "<report><cut");
    EXPECT_EQ(read(), 1);

    writeReport(component("a.rpm"));
    writeReport(component("b.rpm"), {}, Staging + "/zqvbrelo_combined_report_2.xml");
    EXPECT_EQ(read(), 1);
    EXPECT_TRUE(components.isEmpty());
}

TEST_F(BreloReports, AReportInTheSharedFolderCountsOnlyWhenNoOtherUserCouldHavePutItThere)
{
    const std::string report = "/tmp/ZQVBRELO/localhost/ZQVBRELO_Combined_Report.xml";
    for (const char* opening : {"chown -R guest /tmp/ZQVBRELO", "chmod 1777 /tmp/ZQVBRELO/localhost"}) {
        sim::shell("rm -rf /tmp/ZQVBRELO");
        writeReport(component("a.rpm"), {}, report);
        sim::shell(opening);
        renew(/*specialMode=*/true);
        components.clear();
        EXPECT_EQ(read(), 1) << opening;
        EXPECT_TRUE(components.isEmpty()) << opening;
    }
}

TEST_F(BreloReports, ALastComponentWithoutARebootElementHidesNothing)
{
    const std::string reasons =
        element("failed_dependency", "Too old")
        + element("failed_dependency",
                  "SIGNATURE validation failed on this component.Please download it from "
                  "downloads.example.com again");
    writeReport(component("a.rpm", "<reboot_required>required</reboot_required>") + component("b.rpm"),
                component("c.rpm", element("failed_dependencies_list", reasons)) + component("d.rpm"));
    ASSERT_EQ(read(), 0);

    EXPECT_EQ(brelo->getInventoryResults(inventory), 73);
    EXPECT_THAT(records("ComponentFileName"), ElementsAre("a.rpm", "b.rpm"));
    EXPECT_TRUE(inventory.flag("RebootRequiredAfterDeploy"));
    EXPECT_EQ(inventory.children("FailedDependencyComponents").size(), 2);
    EXPECT_THAT(
        column(inventory.children("FailedDependencyVerificationFailedComponents"), "ComponentFileName"),
        ElementsAre("c.rpm"));
}

TEST_F(BreloReports, WithNothingToInstallOnlyTheCountIsPublished)
{
    writeReport("", component("c.rpm"));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(brelo->getInventoryResults(inventory), 0);
    EXPECT_EQ(inventory.getMemberList(), QStringList{"ComponentCount"});
}

TEST_F(BreloReports, QarnIsReplacedOnlyByANewerQarn)
{
    const std::pair<std::string, std::string> cases[] = {
        {component("CP000011.EXE") + ownPackage("2.2.9", "1") + component("zqvqarn-1.8.0-3.linux.x86_64.rpm"),
         ""},
        {ownPackage("2.3.6", "30"), ""},
        {ownPackage("2.3.6", "31"), "qarn-2.3.6-31.linux.x86_64.rpm"},
        {ownPackage("2.1.0", "99") + ownPackage("2.3.7", "1"), "qarn-2.3.7-1.linux.x86_64.rpm"},
    };
    for (const auto& [offered, kept] : cases) {
        CGlobal::resetQARNRewriteFlag();
        ownFound = false;
        ownFile.clear();
        writeReport(offered + component("other.rpm"));
        ASSERT_EQ(read(), 0);
        EXPECT_EQ(ownFound, !kept.empty()) << offered;
        EXPECT_EQ(ownFile.toStdString(), kept);
        EXPECT_EQ(components.size(), kept.empty() ? 1 : 2) << offered;
    }
}

TEST_F(BreloReports, TheNodeReturnCodeDecidesAndAnUnreadableOneIsNoSuccess)
{
    const struct
    {
        std::string code;
        int result;
        std::string status;
    } cases[] = {{"0", 2, "Success"},        {"3", 4, "UptoDate"},        {"-1", 5, "GeneralFailure"},
                 {"254", 6, "BadParameter"}, {"252", 1, "CommandFailed"}, {"256", 1, "Unknown"},
                 {"", 1, "Unknown"},         {"failed", 1, "Unknown"}};
    for (const auto& expected : cases) {
        EXPECT_EQ(readDetails(element("NodeReturnCode", expected.code)), expected.result) << expected.code;
        EXPECT_EQ(nodeStatus(), expected.status);
        EXPECT_EQ(inventory.integer("ComponentCount", -1), 0);
    }
}

TEST_F(BreloReports, ResultsJoinTheStagedRecordsOrInADirectDeployReplaceThem)
{
    writeReport(component("a.rpm", "<typeofcomponent>Firmware</typeofcomponent>") + component("b.rpm"));
    ASSERT_EQ(read(), 0);
    ASSERT_EQ(brelo->getInventoryResults(inventory), 0);

    EXPECT_EQ(readDetails(oneResult), 3);
    EXPECT_THAT(records("DeploymentResult"),
                ElementsAre(StartsWith("success,"), "ComponentNotSelectedForDeploy"));
    EXPECT_EQ(inventory.integer("FirmwareComponentCount"), 1);

    setSettings(R"({"DirectDeploy": true})");
    EXPECT_EQ(readDetails(oneResult), 3);
    EXPECT_THAT(records("ComponentName"), ElementsAre("A"));
    EXPECT_THAT(records("RebootRequired"), ElementsAre("Yes"));
    EXPECT_THAT(records("PreviousInstalledVersion"), ElementsAre("NotInstalled"));
    EXPECT_EQ(inventory.integer("FirmwareComponentCount"), 0);

    EXPECT_EQ(brelo->updateActivationResults(inventory, /*activateAll=*/true), 0);
    EXPECT_THAT(records("DeploymentResult"), ElementsAre("Success"));
    EXPECT_EQ(brelo->updateActivationResults(inventory, /*activateAll=*/true), 1) << "nothing waits any more";
}

} // namespace
