#include "qarnlog.h"
#include "simcommand.h"
#include "simguest.h"
#include "simnamespaces.h"
#include "simqueue.h"

#include <sstream>

using sim::FailsWith;
using sim::SucceedsWith;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string Backup = "/var/tmp/qarn/backup_cfg.dat";

sim::Result set(const std::string& parameters)
{
    return sim::run("qarn -set " + parameters);
}

void setState(const std::string& state)
{
    sim::patch(sim::SettingsUri, R"({"RequestStatus": ")" + state + "\"}");
}

Json::Value settingsNode(const std::string& name)
{
    return sim::resource(sim::SettingsUri)[name];
}

TEST(Set, StoresAndConfirmsEverySetting)
{
    const sim::Result result = set(
        "pollingintervalinminutes=30 stageretrycount=0 rebootallowed=yes savelogs=true tpmbypassflag=TRUE "
        "ignorewarnings=true action=Never rebootdelay=120 rebootmessage=Later force=rewrite "
        "optionalcomponents=snmp,wbem installstageoccurredmode=StagedInAutoMode");

    const std::string nextActivation =
        "RebootOptions settings will take effect during the next activation operation\n";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Set StageRetryCount: 0\nSuccessfully set reboot allowed flag to : true\n"
              "Set SaveLogs: True\nSet TpmByPassFlag: True\nSet IgnoreWarnings: True\n"
              "Set RebootAction: Never\n"
                  + nextActivation + "Set RebootDelay: 120\n" + nextActivation + "Set RebootMessage: Later\n"
                  + nextActivation
                  + "Set ForceOptions: rewrite\n"
                    "Force options will take effect during next stage/deploy operation\n"
                    "Set OptionalComponents: snmp,wbem\n"
                    "OptionalComponents settings will take effect during next stage/deploy operation\n"
                    "Set PollingIntervalInMinutes : 30\n");

    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "30");
    const Json::Value expected = sim::parseJson(R"({
        "StageRetryCount": 0, "RebootAllowed": true, "SaveLogs": true, "TpmByPassFlag": true,
        "IgnoreWarnings": true, "InstallOrStageOccurredViaMode": "StagedInAutoMode",
        "RebootOptions": {"Action": "Never", "DelaySeconds": 120, "RebootMessage": "Later"},
        "InstallationOptions": {"Rewrite": true, "Downgrade": false, "FirmwareOnly": false, "SoftwareOnly": false},
        "OptionalComponents": {"KUVO": false, "SNMP": true, "WBEM": true}})");
    for (const std::string& name : expected.getMemberNames())
        EXPECT_EQ(settingsNode(name), expected[name]) << name;
}

TEST(Set, ForceOptionsAddUpUntilNoneClearsThem)
{
    const std::pair<const char*, const char*> steps[] = {
        {"downgrade", "DOWNGRADE"},
        {"firmware,rewrite", "REWRITE,DOWNGRADE,FIRMWARE"},
        {"software,none", "None"},
        {"all", "REWRITE,DOWNGRADE,FIRMWARE,SOFTWARE"},
    };
    for (const auto& [words, stored] : steps) {
        EXPECT_EQ(set(std::string("force=") + words).status, 0);
        EXPECT_THAT(sim::readFile(Backup), HasSubstr(std::string("[<FORCE>]\n") + stored + "\n"));
    }

    setState("Staged");
    EXPECT_THAT(set("force=none"),
                SucceedsWith("For force options to take effect reissue the stage command\n"));
    setState("Pending");
    EXPECT_EQ(set("force=none").out, "Set ForceOptions: none\n");
}

TEST(Set, TheStateOfTheRequestDecidesWhatMayChange)
{
    const struct
    {
        const char* state;
        const char* parameter;
        const char* refusal;
    } cases[] = {
        {"Activating", "stagingdirectory=/tmp/s",
         "Current deploy status is Activating. Staging directory cannot be changed"},
        {"Staging", "force=all", "ForceOptions cannot be set in the Staging state"},
        {"Staging", "optionalcomponents=snmp", "OptionalComponents cannot be set in the Staging state"},
        {"Staging", "baselineuri=None", "Baseline URI cannot be set in the Staging state"},
        {"Installing", "baselineuri=None", "Baseline URI cannot be set in the Installing state"},
        {"Activating", "force=all", "ForceOptions cannot be set in the Activating state"},
        {"Installing", "optionalcomponents=snmp", "OptionalComponents cannot be set in the Installing state"},
        {"Activating", "enablewexoqueuedupdates=false", "is not allowed in state Activating"},
        {"Staging", "stageretrycount=9", "StageRetryCount cannot be set in the Staging state"},
        {"Installing", "installstageoccurredmode=StagedInAutoMode",
         "InstallStageOccurredMode cannot be set in the Installing state"},
        {"Pending", "enablewexoqueuedupdates=false", "is not allowed in state Pending"},
    };
    for (const auto& [state, parameter, refusal] : cases) {
        setState(state);
        EXPECT_THAT(set(parameter), FailsWith(refusal)) << parameter;
        EXPECT_FALSE(sim::exists(Backup)) << parameter;
    }

    setState("Idle");
    sim::applianceRequest();
    EXPECT_THAT(set("baselineuri=None"), FailsWith("Server is under Tandor control"));
    EXPECT_THAT(set("enablewexoqueuedupdates=true"), FailsWith("when system is under ZQVTandor control"));
}

// The work lock keeps the request as it is until the one at work has recorded its outcome.
TEST(Set, NothingChangesTheRequestWhileAnotherWorksOnIt)
{
    sim::shell("mkdir -p /var/tmp/qarn");
    setState("Staged");
    for (const std::string parameter :
         {"baselineuri=None", "force=all", "optionalcomponents=snmp", "enablewexoqueuedupdates=false"}) {
        EXPECT_THAT(sim::run("flock /var/tmp/qarn/queue.lock qarn -set " + parameter),
                    FailsWith("Another Qarn process, or an installer that it started, is working on the Wexo "
                              "task queue."))
            << parameter;
        EXPECT_EQ(sim::setting("RequestStatus"), "Staged") << parameter;
        EXPECT_FALSE(sim::exists(Backup)) << parameter;
    }
    EXPECT_EQ(sim::run("flock /var/tmp/qarn/queue.lock qarn -set pollingintervalinminutes=30").status, 0);
}

TEST(Set, TheModeChangesOnlyWhereNoRequestIsLeftHalfDone)
{
    const struct
    {
        std::string from, to, state;
        bool allowed;
        std::string isSelfUpdate = "false";
    } cases[] = {
        {"autostage", "autodeploy", "Staging", true},
        {"autostage", "ondemand", "Staging", false},
        {"autodeploy", "autostage", "Idle", true},
        {"autodeploy", "ondemand", "Staged", false},
        {"autodeploy", "autodeployreboot", "InstalledPendingReboot", true},
        {"autodeployreboot", "autodeploy", "InstalledPendingReboot", false},
        {"autodeployreboot", "autostage", "InstallFailed", true},
        {"autodeploy", "autostage", "Installing", false},
        {"autodeploy", "autostage", "Installing", true, "true"},
        {"autodeploy", "autodeploy", "Installing", true},
    };
    for (const auto& [from, to, state, allowed, isSelfUpdate] : cases) {
        SCOPED_TRACE(from + " to " + to + " in " + state);
        sim::patch(sim::RootUri, R"({"Mode": ")" + from + R"(", "IsSelfUpdate": )" + isSelfUpdate + "}");
        setState(state);
        const sim::Result result = set("mode=" + to);
        if (allowed)
            EXPECT_EQ(result.status, 0) << result;
        else
            EXPECT_THAT(result, FailsWith("Mode cannot be set from " + from + " to " + to + " in the " + state
                                          + " state"));
        EXPECT_EQ(sim::rootMember("Mode"), allowed ? to : from);
    }
}

TEST(Set, AParameterThatIsNotAppliedFailsTheCommandButNotTheOthers)
{
    EXPECT_THAT(set("stagingdirectory=/no/such/parent savelogs=true"),
                FailsWith("Target directory could not be created"));
    EXPECT_EQ(sim::setting("SaveLogs"), "true");
    EXPECT_THAT(sim::readFile(Backup), HasSubstr("[<SAVELOGS>]\ntrue\n"));

    setState("Staging");
    EXPECT_THAT(set("force=all pollingintervalinminutes=9"), FailsWith("Set PollingIntervalInMinutes : 9"));
    EXPECT_THAT(sim::readFile(Backup), HasSubstr("[<POLLINGINTERVALINMINUTES>]\n9\n"));
}

TEST(Set, AFailedWriteEndsTheCommandBeforeAnythingIsDeletedOrStarted)
{
    sim::shell("qarn -set stagingdirectory=/tmp/old && rm " + Backup);

    // Only what Wexo took is called set, and what it did not take is named.
    sim::simctl({"fail", "PUT", "zqvqarn/?$", "500"});
    sim::Result result = set("savelogs=true pollingintervalinminutes=9");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Set SaveLogs: True\nFailed to write into Qarn namespace\n"
                          "Not set, as Wexo did not take it: PollingIntervalInMinutes\n");
    EXPECT_EQ(sim::setting("SaveLogs"), "true");
    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "5");
    // The backup holds what Wexo took, and nothing that it refused.
    EXPECT_THAT(sim::readFile(Backup),
                AllOf(HasSubstr("[<SAVELOGS>]\ntrue\n"), HasSubstr("[<POLLINGINTERVALINMINUTES>]\n5\n")));
    sim::shell("rm " + Backup);

    sim::simctl({"fail", "PUT", "zqvqarn/settings", "500"});
    result = set("savelogs=false pollingintervalinminutes=9 baselineuri=http://repo/pack.iso action=IfNeeded "
                 "rebootdelay=90");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Failed to write into Qarn settings namespace\n"
                          "Not set, as Wexo did not take it: SaveLogs, Baseline URI, RebootOptions, "
                          "PollingIntervalInMinutes\n");
    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "5");
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");

    EXPECT_THAT(set("stagingdirectory=/tmp/new mode=autodeploy"),
                FailsWith("Failed to write into Qarn namespace\n"
                          "Not set, as Wexo did not take it: StagingDirectory, Mode\n"));
    EXPECT_TRUE(sim::exists("/tmp/old"));
    EXPECT_FALSE(sim::exists("/etc/init.d/qarnd"));
    EXPECT_FALSE(sim::exists(Backup));
}

TEST(Set, FailsWhenWhatMustFollowTheSettingsIsNotWritten)
{
    sim::patch(sim::RootUri, R"({"OperationRequestor": "Sorbane"})");
    const std::pair<const char*, const char*> cases[] = {
        {"zqvqarn/?$", "Unable to set operation requestor to OS Administrator"},
        {"zqvqarn/settings", "Failed to set deploy state to pending"},
    };
    for (const auto& [uri, error] : cases) {
        setState("Idle");
        sim::simctl({"fail", "PATCH", uri, "500"});
        EXPECT_THAT(set("baselineuri=http://repo/pack.iso"), FailsWith(error));
        sim::simctl({"fail", "off"});
    }

    sim::shell("rm " + Backup + " && mkdir " + Backup);
    EXPECT_THAT(set("savelogs=true"), FailsWith("Failed to back up the settings"));
    EXPECT_EQ(sim::setting("SaveLogs"), "true");
}

TEST(Set, ABaselineAndQueuedUpdatesDisplaceEachOther)
{
    const std::string uri = "https://alice:hunter2@repo/pack.iso";
    sim::patch(sim::SettingsUri, R"({"UriBaselineVersion": "2020.1", "DirectDeploy": true})");
    sim::patch(sim::RootUri, R"({"OperationRequestor": "Sorbane"})");

    EXPECT_THAT(
        set("baselineuri=" + uri),
        SucceedsWith("Set Baseline URI: https://<********>repo/pack.iso\nIssue stage/deploy/deployreboot"));
    EXPECT_EQ(sim::setting("UriBaseline"), uri);
    EXPECT_EQ(sim::setting("UriBaselineVersion"), "");
    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_EQ(sim::setting("EnableWexoQueuedUpdates"), "false");
    EXPECT_EQ(sim::setting("DirectDeploy"), "false");
    EXPECT_EQ(sim::rootMember("OperationRequestor"), "OS Administrator");
    EXPECT_THAT(sim::commandLog(), Not(sim::HasLogged("hunter2")));

    setState("Activated");
    EXPECT_THAT(
        set("enablewexoqueuedupdates=true"),
        SucceedsWith("Successfully set Enable Wexo queued update to : true\nSet Baseline URI: None\n"));
    EXPECT_EQ(sim::setting("UriBaseline"), "None");
    EXPECT_EQ(sim::setting("RequestStatus"), "Activated");

    sim::queueItem(R"({"Command": "Wait"})");
    EXPECT_THAT(set("baselineuri=" + uri), FailsWith("only when Wexo task queue is empty"));
}

bool hasLoggedError(const std::string& message)
{
    std::istringstream log(sim::commandLog());
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("[ERROR]", 0) == 0 && line.find(message) != std::string::npos)
            return true;
    }
    return false;
}

struct BadValue
{
    std::string uri;
    std::string json;
    std::string named;  ///< What the console says of it.
    std::string logged; ///< The error that the log holds.
    std::string mend;
};

// Written by an appliance or any Redfish user, such a value keeps the namespace from being used; but the
// user is told where it is, and may mend it without throwing every other setting away.
TEST(Set, ABadValueIsNamedAndOnlyAChangeThatMendsItIsWritten)
{
    const BadValue cases[] = {
        {sim::RootUri, R"({"Mode": "autoXYZ"})",
         R"(Mode holds "autoXYZ", but must be OnDemand, AutoStage, AutoDeploy or AutoDeployReboot)",
         "Mode value autoXYZ is invalid", "mode=ondemand"},
        {sim::SettingsUri, R"({"RebootOptions": {"Action": "sometimes"}})",
         R"(RebootOptions/Action holds "sometimes", but must be Always, Never, Yes, No or IfNeeded)",
         "Reboot action value sometimes is invalid", "action=Never"},
        {sim::SettingsUri, R"({"RebootOptions": {"DelaySeconds": 5}})",
         R"(RebootOptions/DelaySeconds holds "5", but must be a whole number from 60 to 3600)",
         "Reboot delay value 5 is invalid", "rebootdelay=120"},
        {sim::RootUri, R"({"StagingDirectory": ""})",
         R"(StagingDirectory holds "", but must be a path that is not empty)",
         "Staging directory value  is invalid", "stagingdirectory=/tmp/mended"},
        {sim::SettingsUri, R"({"UriBaseline": "ftp://bob:hush@repo/x.iso"})",
         R"(UriBaseline holds "ftp://<********>repo/x.iso", but must be None, or a URI)",
         "Baseline uri value ftp://<********>repo/x.iso is invalid", "baselineuri=None"},
        // Of another kind than the member's: a word is no answer to whether Qarn may reboot.
        {sim::SettingsUri, R"({"RebootAllowed": "maybe"})",
         R"(RebootAllowed holds "maybe", but must be true or false)",
         "Reboot allowed flag value maybe is invalid", "rebootallowed=false"},
        {sim::SettingsUri, R"({"RebootOptions": {"DelaySeconds": "abc"}})",
         R"(RebootOptions/DelaySeconds holds "abc", but must be a whole number from 60 to 3600)",
         "Reboot delay value abc is invalid", "rebootdelay=120"},
    };
    sim::shell("qarn -status");
    int interval = 10;
    for (const BadValue& bad : cases) {
        SCOPED_TRACE(bad.json);
        sim::patch(bad.uri, bad.json);
        const std::string named = "Invalid Qarn setting on Wexo: " + bad.named;

        const std::string before = sim::rootMember("PollingIntervalInMinutes");
        const sim::Result other = set("pollingintervalinminutes=" + std::to_string(++interval));
        EXPECT_THAT(other, FailsWith(named));
        EXPECT_THAT(other.out,
                    HasSubstr("Nothing was set: the Qarn settings on Wexo would still be invalid"));
        EXPECT_THAT(other.out, Not(HasSubstr("Unable to read")));
        EXPECT_THAT(other.out, Not(HasSubstr("Wexo did not take it"))) << "nothing was sent";
        EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), before);

        const sim::Result status = sim::run("qarn -status");
        EXPECT_THAT(status, FailsWith(named));
        EXPECT_THAT(status.out,
                    HasSubstr("\nThe report is incomplete: the Qarn settings on Wexo hold an invalid "
                              "value. Mend it with qarn -set or qarn -importconfig.\n"));
        EXPECT_THAT(status.out, Not(HasSubstr("Check the Wexo credentials")));
        EXPECT_TRUE(hasLoggedError(bad.logged)) << "where the guide sends the administrator";

        // A backup with the bad value would not import.
        const sim::Result exported = sim::run("qarn -exportconfig /tmp/backup.dat");
        EXPECT_THAT(exported, FailsWith(named));
        EXPECT_THAT(exported.out,
                    HasSubstr("Failed to export: the Qarn settings on Wexo hold an invalid value"));
        EXPECT_FALSE(sim::exists("/tmp/backup.dat"));

        EXPECT_THAT(set("pollingintervalinminutes=" + std::to_string(interval) + " " + bad.mend),
                    SucceedsWith("Set PollingIntervalInMinutes : " + std::to_string(interval)));
        EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), std::to_string(interval));
        EXPECT_EQ(sim::run("qarn -status").status, 0);
    }
}

TEST(Set, NoBadValueIsMendedWhileTheOtherNamespaceCannotBeRead)
{
    sim::shell("qarn -status");
    sim::patch(sim::RootUri, R"({"Mode": "autoXYZ"})");
    sim::simctl({"fail", "GET", "zqvqarn/settings", "500"});

    EXPECT_THAT(set("mode=ondemand"),
                FailsWith("Unable to read the Qarn settings from Wexo. Nothing was set"));
    EXPECT_THAT(sim::run("qarn -deploy"),
                FailsWith("Unable to read the Qarn settings from Wexo. Command will not proceed"));
    EXPECT_THAT(sim::run("qarn -status"),
                FailsWith("The report is incomplete: the settings could not be read"));
    sim::simctl({"fail", "off"});
    EXPECT_EQ(sim::rootMember("Mode"), "autoXYZ");
}

TEST(Set, AnImportMendsABadValue)
{
    sim::shell("qarn -exportconfig /tmp/good.cfg");
    sim::patch(sim::RootUri, R"({"Mode": "autoXYZ", "PollingIntervalInMinutes": 1})");
    sim::patch(sim::SettingsUri, R"({"RebootAllowed": "maybe"})");

    const sim::Result imported = sim::run("qarn -importconfig /tmp/good.cfg");
    EXPECT_EQ(imported.status, 0) << imported;
    EXPECT_THAT(imported.out,
                HasSubstr("Invalid Qarn setting on Wexo: PollingIntervalInMinutes holds \"1\""));
    EXPECT_THAT(imported.out, HasSubstr("Successfully set reboot allowed flag to : false"));
    EXPECT_EQ(sim::rootMember("Mode"), "ondemand");
    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "5");
    EXPECT_TRUE(sim::resource(sim::SettingsUri)["RebootAllowed"].isBool());
    EXPECT_EQ(sim::setting("RebootAllowed"), "false");
}

TEST(Set, OnlyQarnsOwnProviderReceivesItsSettings)
{
    const std::string other = "/redfish/v1/Systems/1/other/zqvqarn/";
    sim::simctl({"put", other, R"({"Mode": "ondemand", "PollingIntervalInMinutes": 7})"});
    sim::simctl({"put", other + "settings/", R"({"RequestStatus": "Idle"})"});
    sim::simctl({"put", "/redfish/v1/Providers/other/",
                 R"({"Resources": [{"@odata.id": ")" + other + R"("}, {"@odata.id": ")" + other
                     + R"(settings/"}]})"});

    for (const int minutes : {30, 40}) {
        EXPECT_THAT(set("pollingintervalinminutes=" + std::to_string(minutes)), SucceedsWith("Set Polling"));
        EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), std::to_string(minutes));
    }
    EXPECT_EQ(sim::resource(other)["PollingIntervalInMinutes"], 7);
    EXPECT_FALSE(sim::resource(other + "settings/").isMember("RebootOptions")) << "no defaults there";
    EXPECT_THAT(sim::commandLog(), sim::HasLogged("Another provider lists " + other + " as well"));
}

class StagingDirectory : public testing::Test
{
protected:
    StagingDirectory()
    {
        sim::shell("qarn -set stagingdirectory=/tmp/stage");
        sim::writeFile("/tmp/stage/packages/a.rpm", "a");
        setState("Staged");
    }

    static std::string stagedFiles() { return sim::shell("cd /tmp/stage && find . ! -name .qarn-staging"); }
};

TEST_F(StagingDirectory, MovesWithTheStagedComponents)
{
    EXPECT_THAT(set("stagingdirectory=/tmp/Stage"),
                SucceedsWith("Staged components moved to /tmp/Stage\nSet StagingDirectory: /tmp/Stage\n"
                             "Previous staging directory /tmp/stage deleted\n"));
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/tmp/Stage");
    EXPECT_EQ(sim::readFile("/tmp/Stage/packages/a.rpm"), "a");
    EXPECT_FALSE(sim::exists("/tmp/stage"));
}

TEST_F(StagingDirectory, IsNeverCreatedThroughALinkOfAnotherUser)
{
    SKIP_UNLESS_GUEST();
    sim::shell("guest ln -s /srv /tmp/way");
    for (const std::string directory : {"/tmp/way/new", "/tmp/way/new/deeper"}) {
        EXPECT_THAT(set("stagingdirectory=" + directory),
                    FailsWith("Staging directory " + directory
                              + " lies in /tmp/way, which another user may change\nFailed to set "
                                "StagingDirectory: Target directory could not be created\n"));
    }
    EXPECT_FALSE(sim::exists("/srv/new"));
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/tmp/stage");
}

// Only the administrator's own choice on the host makes an existing folder Qarn's: an imported file may come
// from anywhere, as a value from Wexo does.
TEST_F(StagingDirectory, AnExistingFolderThatAnImportOrWexoNamesIsNeverTaken)
{
    setState("Idle");
    sim::shell("mkdir -m 700 /srv/empty");
    sim::writeFile("/tmp/import.cfg", "[<STAGINGDIRECTORY>]\n/srv/empty\n");
    const sim::Result imported = sim::run("qarn -importconfig /tmp/import.cfg");
    EXPECT_EQ(imported.status, 1) << imported;
    EXPECT_THAT(imported.out, HasSubstr("/srv/empty was not made by Qarn"));
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/tmp/stage");

    sim::patch(sim::RootUri, R"({"StagingDirectory": "/srv/empty"})");
    sim::queueBundle("a.zip");
    const sim::Result deployed = sim::run("qarn -deploy");
    EXPECT_EQ(deployed.status, 1) << deployed;
    EXPECT_THAT(deployed.out, HasSubstr("/srv/empty was not made by Qarn"));
    // Registering makes a missing staging directory, and takes none that is there.
    EXPECT_THAT(sim::run("qarn -register"), SucceedsWith("Registration successful"));
    EXPECT_EQ(sim::shell("ls -A /srv/empty"), "");
}

TEST_F(StagingDirectory, IsAPathThatCanBeFoundFromAnywhere)
{
    EXPECT_THAT(sim::run("cd /mnt && qarn -set stagingdirectory=here"),
                FailsWith("Failed to set StagingDirectory: here is not an absolute path\n"));
    EXPECT_FALSE(sim::exists("/mnt/here"));

    sim::shell("mkdir /mnt/here");
    EXPECT_EQ(set("stagingdirectory=/mnt/here/../here2").status, 0);
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/mnt/here2");
    EXPECT_EQ(sim::readFile("/mnt/here2/packages/a.rpm"), "a");
}

TEST_F(StagingDirectory, LeavesAPreviousFolderThatIsNotQarnsOwnInPlace)
{
    sim::writeFile("/srv/keep/file", "");
    const std::pair<std::string, std::string> cases[] = {
        {"Idle", ""},
        // Its files would be deployed as root from the new folder.
        {"Staged", "Staging directory /srv/keep holds files that Qarn did not put there. Its files were not "
                   "moved\n"},
    };
    for (const auto& [state, notMoved] : cases) {
        sim::patch(sim::RootUri, R"({"StagingDirectory": "/srv/keep"})");
        setState(state);
        EXPECT_THAT(set("stagingdirectory=/tmp/new" + state),
                    SucceedsWith(notMoved + "Set StagingDirectory: /tmp/new" + state
                                 + "\nPrevious staging directory /srv/keep holds files that Qarn did not put "
                                   "there. It was left in place\n"));
        EXPECT_EQ(sim::shell("ls -A /tmp/new" + state), ".qarn-staging");
    }
    EXPECT_EQ(sim::shell("ls -A /srv/keep"), "file");

    // An empty folder that Wexo named is not Qarn's either, and nothing in it was ever Qarn's to delete.
    sim::shell("mkdir /srv/empty");
    sim::patch(sim::RootUri, R"({"StagingDirectory": "/srv/empty"})");
    EXPECT_THAT(set("stagingdirectory=/tmp/newEmpty"),
                SucceedsWith("Set StagingDirectory: /tmp/newEmpty\nPrevious staging directory /srv/empty was "
                             "not made by Qarn. It was left in place\n"));
    EXPECT_EQ(sim::shell("ls -A /srv/empty"), "");
}

TEST_F(StagingDirectory, StaysWhileAnotherWorksOnTheQueue)
{
    EXPECT_THAT(
        sim::run("flock /var/tmp/qarn/queue.lock qarn -set stagingdirectory=/tmp/new"),
        FailsWith("Failed to set StagingDirectory: Another Qarn process, or an installer that it "
                  "started, is working on the Wexo task queue. Staging directory cannot be changed now"));
    EXPECT_FALSE(sim::exists("/tmp/new"));
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/tmp/stage");
    EXPECT_EQ(stagedFiles(), ".\n./packages\n./packages/a.rpm");
}

TEST_F(StagingDirectory, StaysWithItsComponentsWhileTheRequestCannotBeRead)
{
    sim::shell("qarn -status");
    sim::simctl({"fail", "GET", "zqvqarn/settings", "500"});
    EXPECT_THAT(set("stagingdirectory=/tmp/new mode=autodeploy"),
                FailsWith("Unable to read the Qarn settings from Wexo"));
    EXPECT_EQ(sim::readFile("/tmp/stage/packages/a.rpm"), "a");
    EXPECT_FALSE(sim::exists("/tmp/new"));
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/tmp/stage");
    EXPECT_EQ(sim::rootMember("Mode"), "ondemand");
    EXPECT_FALSE(sim::exists("/etc/init.d/qarnd"));
}

// The way back from a folder that is not Qarn's is its own folder, which holds nothing but the mark.
TEST(StagingDirectoryWayBack, IsQarnsOwnMarkedFolder)
{
    sim::shell("qarn -register");
    sim::writeFile("/srv/foreign/x", "");
    sim::patch(sim::RootUri, R"({"StagingDirectory": "/srv/foreign"})");
    EXPECT_THAT(sim::run("qarn -set stagingdirectory=/var/tmp/qarn/stagingdirectory"),
                SucceedsWith("Set StagingDirectory: /var/tmp/qarn/stagingdirectory"));
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/var/tmp/qarn/stagingdirectory");
    EXPECT_TRUE(sim::exists("/srv/foreign/x"));
}

TEST_F(StagingDirectory, StaysWholeUnlessTheNewOneIsAnotherEmptyFolder)
{
    sim::shell("ln -s stage /tmp/link && ln -s /nowhere /tmp/dangling");
    sim::writeFile("/tmp/used/.hidden", "");
    const std::string inside = "Target directory cannot be inside the current staging directory";
    const struct
    {
        std::string path;
        int status;
        std::string message;
    } cases[] = {
        {"/tmp/stage/", 0, "Set StagingDirectory: /tmp/stage/"},
        {"/tmp/link", 0, "Set StagingDirectory: /tmp/link"},
        {"/tmp/stage/inner", 1, inside},
        {"/tmp/link/inner/", 1, inside},
        {"/tmp/used", 1, "Target directory is not empty"},
        {"/", 1, "Failed to set StagingDirectory: / is the root folder"},
        {"/tmp/dangling", 1, "Failed to set StagingDirectory: /tmp/dangling is a link"},
        {R"('\\server\share')", 1, "Target directory cannot be a UNC path"},
    };
    for (const auto& [path, status, message] : cases) {
        const sim::Result result = set("stagingdirectory=" + path);
        EXPECT_EQ(result.status, status) << path;
        EXPECT_THAT(result.out, HasSubstr(message));
        EXPECT_EQ(sim::rootMember("StagingDirectory"), "/tmp/stage");
        EXPECT_EQ(stagedFiles(), ".\n./packages\n./packages/a.rpm") << path;
    }
}

} // namespace
