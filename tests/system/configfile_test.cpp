// Export and import, and the backups by which settings outlive their provider.

#include "qarnlog.h"
#include "simcommand.h"
#include "simguest.h"
#include "simnamespaces.h"
#include "simservice.h"

using sim::FailsWith;
using sim::HasLogged;
using sim::SucceedsWith;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

const std::string File = "/tmp/settings.dat";
const std::string Imported = "Configuration settings imported successfully";

const std::string Defaults =
    "[<FORCE>]\nNone\n[<ACTION>]\nIfNeeded\n[<REBOOTMESSAGE>]\nRebooting this server\n"
    "[<REBOOTDELAY>]\n60\n[<STAGINGDIRECTORY>]\n/var/tmp/qarn/stagingdirectory\n"
    "[<SAVELOGS>]\nfalse\n[<TPMBYPASSFLAG>]\nfalse\n[<POLLINGINTERVALINMINUTES>]\n5\n"
    "[<IGNOREWARNINGS>]\nfalse\n[<OPTIONALCOMPONENTS>]\nNone\n[<MODE>]\nondemand\n"
    "[<STAGERETRYCOUNT>]\n3\n[<ENABLEWEXOQUEUEDUPDATES>]\ntrue\n[<REBOOTALLOWED>]\nfalse\n";

sim::Result importText(const std::string& content)
{
    sim::writeFile(File, content);
    return sim::run("qarn -importconfig " + File);
}

std::string exported()
{
    sim::shell("qarn -exportconfig " + File);
    return sim::readFile(File);
}

std::string bothNamespaces()
{
    return sim::simctl({"get", sim::RootUri}) + sim::simctl({"get", sim::SettingsUri});
}

/// Leaves the namespaces as an update of Qarn itself does.
void beginSelfUpdate()
{
    sim::shell("qarn -set stagingdirectory=/tmp/stage savelogs=true");
    sim::patch(sim::RootUri,
               R"({"IsSelfUpdate": true, "QARNCompName": "qarn.rpm", "SelfUpdateStatus": "InProgress",
                                 "ZQVBRELOPID": 4711, "Verify": "noAutoVerify"})");
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Installing", "UriBaselineVersion": "2031.1",
        "UriBaseline": "http://alice:hunter2@repo/pack.iso", "EnableWexoQueuedUpdates": false, "DirectDeploy": true})");
    sim::patch(sim::InventoryUri, R"({"ComponentCount": 7})");
}

TEST(Export, WritesEverySettingBesideTheExecutableUnlessAFileIsNamed)
{
    EXPECT_THAT(sim::run("qarn -exportconfig"),
                SucceedsWith("\nMode" + std::string(46, '.') + ":  ondemand" + std::string(42, ' ') + "\n"));
    EXPECT_EQ(sim::run("cat /opt/qarn/bin/QarnConfiguration_?\?-?\?-????_?\?-?\?-??.dat").out, Defaults);

    EXPECT_THAT(sim::run("qarn -exportconfig /mnt/new/a.dat"),
                SucceedsWith("Exported to /mnt/new/a.dat successfully"));
    EXPECT_THAT(sim::run("qarn -exportconfig /mnt/new"), FailsWith("Unable to create /mnt/new file"));
}

// The administrator may name a file in a folder that others can change: what they put there never leads
// root's write elsewhere, nor the folders that it makes for the file.
TEST(Export, NeverWritesOrMakesFoldersThroughAnotherUsersLinkOrFolder)
{
    SKIP_UNLESS_GUEST();
    sim::shell("echo kept >/etc/victim && guest mkdir /tmp/gdir && guest ln -s /etc/victim /tmp/exp.dat && "
               "guest ln -s /etc/victim /tmp/gdir/x.dat && guest ln -s /etc /tmp/gdir/etc");
    const struct
    {
        std::string path;
        std::string reason;
    } cases[] = {
        {"/tmp/exp.dat", "Unable to create /tmp/exp.dat file, because /tmp/exp.dat is a link of user 1000"},
        {"/tmp/gdir/x.dat", "Unable to create /tmp/gdir/x.dat file, because /tmp/gdir belongs to user 1000"},
        {"/tmp/gdir/new/x.dat",
         "Could not create the folder /tmp/gdir/new, because /tmp/gdir belongs to user 1000"},
        {"/tmp/gdir/etc/new/x.dat",
         "Could not create the folder /tmp/gdir/etc/new, because /tmp/gdir belongs to user 1000"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_THAT(sim::run("qarn -exportconfig " + path), FailsWith(reason)) << path;
        EXPECT_EQ(sim::readFile("/etc/victim"), "kept\n") << path;
    }
    EXPECT_EQ(sim::shell("ls /etc | grep -c '^new$' || true"), "0");
    EXPECT_EQ(sim::shell("ls -A /tmp/gdir"), "etc\nx.dat");

    // Not even root's own link is followed to a file; one to a device or a pipe is written to.
    sim::shell("ln -s /etc/mine.dat /tmp/mine.dat");
    EXPECT_THAT(sim::run("qarn -exportconfig /tmp/mine.dat"),
                FailsWith("Unable to create /tmp/mine.dat file, because /tmp/mine.dat is a link"));
    EXPECT_FALSE(sim::exists("/etc/mine.dat"));
    EXPECT_EQ(sim::shell("qarn -exportconfig /dev/stdout | head -n 2"), "[<FORCE>]\nNone");
}

// Each of these is refused by a guard of the walk of its own: without it, root would write into /etc
// through a guest's link, replace a guest's file in /tmp, or walk a loop of its own links for ever.
TEST(Export, FollowsNoOtherUsersLinkReplacesNoOtherUsersFileAndEndsInALoopOfLinks)
{
    SKIP_UNLESS_GUEST();
    sim::shell("guest ln -s /etc /tmp/getc && guest sh -c 'echo mine >/tmp/notes.txt' && "
               "ln -s /tmp/b /tmp/a && ln -s /tmp/a /tmp/b");
    const struct
    {
        std::string path;
        std::string reason;
    } cases[] = {
        {"/tmp/getc/planted.dat", "because /tmp/getc is a link of user 1000"},
        {"/tmp/notes.txt",
         "Unable to create /tmp/notes.txt file, because /tmp/notes.txt belongs to user 1000"},
        {"/tmp/a/x.dat", "because /tmp/a leads through too many links"},
    };
    for (const auto& [path, reason] : cases)
        EXPECT_THAT(sim::run("timeout 20 qarn -exportconfig " + path), FailsWith(reason)) << path;
    EXPECT_FALSE(sim::exists("/etc/planted.dat"));
    EXPECT_EQ(sim::readFile("/tmp/notes.txt"), "mine\n");
}

TEST(Export, NoValueCanSpoilTheFileOrAddAKey)
{
    sim::patch(sim::SettingsUri,
               R"({"RebootOptions": {"RebootMessage": "Bye\n[<MODE>]\rautodeploy"}, "SaveLogs": null})");
    sim::patch(sim::RootUri, R"({"ServiceVersion": "2.3.5.1"})");
    const std::string text = exported();
    EXPECT_THAT(
        text,
        HasSubstr("[<REBOOTMESSAGE>]\nBye [<MODE>] autodeploy\n[<REBOOTDELAY>]\n60\n[<TPMBYPASSFLAG>]"));
    EXPECT_THAT(importText(text), SucceedsWith(Imported));

    sim::patch(sim::SettingsUri, R"({"RebootOptions": {"RebootMessage": " [<COLOUR>]"}})");
    EXPECT_THAT(importText(exported()), SucceedsWith(Imported));
}

TEST(Export, AFailureLeavesTheEarlierFileWhole)
{
    const std::string file = "/mnt/settings.dat";
    sim::shell("/usr/bin/mount -t tmpfs -o size=4k none /mnt && qarn -exportconfig " + file);
    sim::shell("qarn -set savelogs=true");

    EXPECT_THAT(sim::run("qarn -exportconfig " + file), FailsWith("Unable to create " + file + " file"));
    sim::simctl({"fail", "GET", "zqvqarn/settings", "500"});
    EXPECT_THAT(sim::run("qarn -exportconfig " + file), FailsWith("Unable to read the settings from Wexo"));
    EXPECT_EQ(sim::run("cat /mnt/*").out, Defaults);
}

TEST(Export, ALoginForThisRunIsUsedAndNeverBecomesPartOfTheFileName)
{
    sim::shell("qarn -status");
    sim::setSecurity(4, "admin:secret");
    const std::string login = " wexousername=admin wexopassword=secret";

    EXPECT_THAT(sim::run("qarn -exportconfig " + File + login), SucceedsWith("Exported to " + File));
    EXPECT_EQ(sim::readFile(File), Defaults);
    EXPECT_THAT(sim::run("qarn -importconfig " + File + login), SucceedsWith(Imported));
    EXPECT_THAT(sim::run("qarn -exportconfig" + login), SucceedsWith("Exported to"));
    EXPECT_EQ(sim::run("ls / /tmp /opt/qarn/bin | grep -c secret").out, "0\n");
}

TEST(Export, DuringASelfUpdateAddsItsStateAndTheInventory)
{
    beginSelfUpdate();
    EXPECT_THAT(
        exported(),
        StartsWith("[<ISSELFUPDATE>]\ntrue\n[<QARNCOMPNAME>]\nqarn.rpm\n[<SELFUPDATESTATUS>]\nInProgress\n"
                   "[<OPERATIONREQUESTOR>]\nOS Administrator\n[<ZQVBRELOPID>]\n4711\n"
                   "[<REQUESTSTATUS>]\nInstalling\n[<BASELINEVERSION>]\n2031.1\n"
                   "[<BASELINEURI>]\nhttp://<********>repo/pack.iso\n[<INSTALLSTAGEOCCURREDMODE>]\n\n"
                   "[<VERIFY>]\nnoAutoVerify\n[<DIRECTDEPLOY>]\ntrue\n[<FORCE>]\n"));

    sim::patch(sim::InventoryUri, R"({"ComponentCount": 0})");
    EXPECT_THAT(sim::run("qarn -importconfig " + File), SucceedsWith(Imported));
    EXPECT_EQ(sim::resource(sim::InventoryUri)["ComponentCount"], 7);
    EXPECT_EQ(sim::setting("UriBaseline"), "http://alice:hunter2@repo/pack.iso");
    EXPECT_THAT(sim::commandLog(),
                HasLogged("BASELINEURI is not imported, because its credentials are masked"));
    EXPECT_THAT(sim::readFile("/var/tmp/qarn/backup_cfg.dat"), StartsWith("[<FORCE>]"));
}

TEST(Import, BringsExportedSettingsBack)
{
    sim::shell("qarn -set force=rewrite optionalcomponents=kuvo rebootdelay=90 stagingdirectory=/tmp/one");
    const std::string before = bothNamespaces();
    const std::string text = exported();

    sim::shell(
        "qarn -set force=downgrade optionalcomponents=snmp rebootdelay=600 action=Always rebootmessage=Bye "
        "stagingdirectory=/tmp/two savelogs=true tpmbypassflag=true ignorewarnings=true rebootallowed=true "
        "pollingintervalinminutes=60 stageretrycount=9 enablewexoqueuedupdates=false");
    EXPECT_THAT(importText(text), SucceedsWith(Imported));
    EXPECT_EQ(bothNamespaces(), before);
    EXPECT_TRUE(sim::exists("/tmp/one"));
}

TEST(Import, ReadsAFileWrittenByHand)
{
    sim::writeFile("/tmp/used/file", "");
    const sim::Result imported =
        importText("# A comment\r\n\r\n  [<  rebootmessage >] \r\n// another\r\n  Back in ≈5 minutes \r\n"
                   "[<SAVELOGS>]\n[<RebootAllowed>]\nyes\n[<STAGINGDIRECTORY>]\n/tmp/used\n"
                   "[<BASELINEURI>]\nhttp://repo/pack.iso\n[<MODE>]\nautostage\n[<FORCE>]");
    // What was refused is named, and the rest applies, as with the set command.
    EXPECT_THAT(
        imported,
        FailsWith("Failed to set StagingDirectory: /tmp/used holds files that Qarn did not put there\n"));
    EXPECT_THAT(imported.out,
                EndsWith("Configuration settings imported except STAGINGDIRECTORY, which was not "
                         "taken; the others will take effect during stage/deploy operation\n"));

    EXPECT_EQ(sim::resource(sim::SettingsUri)["RebootOptions"]["RebootMessage"], "Back in ≈5 minutes");
    EXPECT_EQ(sim::setting("SaveLogs"), "false");
    EXPECT_EQ(sim::setting("RebootAllowed"), "true");
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/var/tmp/qarn/stagingdirectory");
    EXPECT_TRUE(sim::exists("/tmp/used/file"));
    EXPECT_EQ(sim::setting("UriBaseline"), "http://repo/pack.iso");
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
    EXPECT_TRUE(sim::awaitService(/*running=*/true));
}

TEST(Import, OneBadLineChangesNothing)
{
    const std::pair<std::string, std::string> cases[] = {
        {"[<REBOOTDELAY>]\n30", "Parameter value 30 for parameter REBOOTDELAY is invalid"},
        {"[<colour>]\nred", "Parameter name COLOUR is invalid"},
        {"[< >]\nred", "Parameter name is an empty string; config file incorrect"},
        {"false", "Parameter followed by multiple values"},
        {"[<BASELINEURI>]\nftp://alice:hunter2/x@repo/a.iso",
         "value ftp://<********>repo/a.iso for parameter"},
        {"[<BASELINEURI>]\nalice:hunter2@repo/b.iso", "value <********>repo/b.iso for parameter"},
    };
    sim::shell("qarn -status");
    const std::string before = bothNamespaces();
    for (const auto& [badLines, reason] : cases) {
        const sim::Result result =
            importText("[<SAVELOGS>]\ntrue\n" + badLines + "\n[<POLLINGINTERVALINMINUTES>]\n9\n");
        EXPECT_THAT(result, FailsWith("Error while reading config file " + File));
        EXPECT_THAT(sim::commandLog(), HasLogged(reason));
        // The check of a value names its own rule instead.
        if (reason.find("Parameter name") == 0 || reason.find("Parameter followed") == 0) {
            EXPECT_THAT(result.out, HasSubstr(reason + "\nError while reading config file")) << result;
        }
    }
    EXPECT_EQ(bothNamespaces(), before);
    EXPECT_THAT(sim::commandLog(), Not(HasLogged("hunter2")));
}

TEST(Import, TakesInternalKeysOnlyAfterTheMarkOfASelfUpdate)
{
    EXPECT_THAT(importText("[<QARNCOMPNAME>]\nearly"), FailsWith("Failed to import configuration settings"));

    EXPECT_THAT(importText("[<QARNCOMPNAME>]\nearly\n[<ISSELFUPDATE>]\ntrue\n[<ZQVBRELOPID>]\n12"),
                SucceedsWith(Imported));
    EXPECT_EQ(sim::rootMember("QARNCompName"), "");
    EXPECT_EQ(sim::rootMember("ZQVBRELOPID"), "12");
}

TEST(Import, IsRefusedInTheMiddleOfARequest)
{
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Staged"})");
    EXPECT_THAT(importText("[<SAVELOGS>]\ntrue"),
                FailsWith("Current deploy status is Staged. ImportConfig command is not allowed"));
    EXPECT_EQ(sim::setting("SaveLogs"), "false");
}

// The administrator names the file: no link, pipe or folder of another user's makes root read a file of
// its own, or wait.
TEST(Import, ReadsTheNamedFileOnlyAsARegularFileAndNeverWaitsOnIt)
{
    SKIP_UNLESS_GUEST();
    sim::shell("printf '[<SAVELOGS>]\\ntrue\\n' >/root/mine.dat && chmod 600 /root/mine.dat && "
               "guest ln -s /root/mine.dat /tmp/glink.dat && mkfifo /tmp/pipe.dat /root/pipe.dat && guest "
               "mkdir /tmp/gdir && "
               "guest touch /tmp/gdir/cfg.dat && cp /root/mine.dat /tmp/gown.dat && "
               "chown guest /tmp/gown.dat && ln /root/mine.dat /tmp/second.dat && head -c 2000000 /dev/zero "
               ">/tmp/big.dat");
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/glink.dat", "/tmp/glink.dat is a link of user 1000"},
        {"/tmp/pipe.dat", "/tmp/pipe.dat is no regular file"},
        {"/root/pipe.dat", "/root/pipe.dat is no regular file"},
        {"/tmp/gdir/cfg.dat", "/tmp/gdir belongs to user 1000"},
        {"/tmp/gown.dat", "/tmp/gown.dat belongs to user 1000"},
        {"/tmp/second.dat", "/tmp/second.dat is a second name of another file"},
        {"/tmp/big.dat", "/tmp/big.dat is larger than 1048576 bytes"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_THAT(sim::run("timeout 20 qarn -importconfig " + path),
                    FailsWith("Unable to read the configuration file " + path + ": " + reason))
            << path;
    }
    EXPECT_EQ(sim::setting("SaveLogs"), "false");
}

// Wexo names the staging directory where a self-update left the inventory: what others put there never
// sends a file of root's to Wexo, nor makes the import wait, and the import is not called a success.
TEST(Import, TheInventoryIsNeverReadThroughAnotherUsersLinkOrPipe)
{
    SKIP_UNLESS_GUEST();
    beginSelfUpdate();
    sim::writeFile(File, "[<SAVELOGS>]\ntrue\n");
    const std::string inventory = "ExportedSystemInventoryData.json";
    sim::shell(R"(echo '{"ComponentCount": 99, "Secret": "root only"}' >/root/inventory.json && )"
               "chmod 600 /root/inventory.json && guest mkdir /tmp/glink /tmp/gpipe && "
               "guest ln -s /root/inventory.json /tmp/glink/"
               + inventory + " && guest mkfifo /tmp/gpipe/" + inventory);
    const struct
    {
        std::string folder;
        std::string setup;
        std::string reason;
    } cases[] = {
        {"/tmp/glink", "true", "/tmp/glink belongs to user 1000"},
        {"/tmp/gpipe", "true", "/tmp/gpipe belongs to user 1000"},
        {"/tmp", "guest ln -s /root/inventory.json /tmp/" + inventory,
         "/tmp/" + inventory + " is a link of user 1000"},
        {"/tmp", "rm /tmp/" + inventory + " && guest mkfifo /tmp/" + inventory,
         "/tmp/" + inventory + " is no regular file"},
    };
    for (const auto& [folder, setup, reason] : cases) {
        sim::shell(setup);
        sim::patch(sim::RootUri, R"({"StagingDirectory": ")" + folder + R"("})");
        const sim::Result result = sim::run("timeout 20 qarn -importconfig " + File);
        EXPECT_THAT(result, FailsWith("Failed to import system inventory name space content: " + reason))
            << folder;
        EXPECT_THAT(result.out, Not(HasSubstr(Imported))) << folder;
        EXPECT_EQ(sim::resource(sim::InventoryUri)["ComponentCount"], 7) << folder;
    }
}

// ---- Backups

const std::string OlderType = "#QARN.v2_3_4.QARN";
const std::string CurrentType = "#QARN.v2_3_6.QARN";
const std::string DeploymentBackup = "/opt/qarn/config/backup_cfg_installing.dat";

void ageProvider()
{
    sim::patch(sim::RootUri, R"({"@odata.type": ")" + OlderType + R"(", "ServiceVersion": "2.3.4.0"})");
}

TEST(Migration, AnOlderProviderIsReplacedAndTheSettingsStay)
{
    sim::shell(
        "qarn -set force=firmware rebootdelay=90 pollingintervalinminutes=30 stagingdirectory=/tmp/stage");
    sim::writeFile("/tmp/stage/a.rpm", "a");
    const std::string before = bothNamespaces();
    ageProvider();

    EXPECT_THAT(sim::shell("qarn -status"), Not(HasSubstr("Importing")));
    EXPECT_EQ(bothNamespaces(), before);
    EXPECT_TRUE(sim::exists("/tmp/stage/a.rpm"));
}

TEST(Migration, TheServiceMigratesByItselfAndRunsOn)
{
    sim::shell("qarn -set mode=autodeploy savelogs=true");
    ASSERT_TRUE(sim::awaitService(/*running=*/true));
    sim::simctl({"reboot"});
    ageProvider();

    sim::shell("/etc/init.d/qarnd start");
    ASSERT_TRUE(sim::waitUntil([] { return sim::countInServiceLog(Imported) > 0; }));
    EXPECT_EQ(sim::rootMember("@odata.type"), CurrentType);
    EXPECT_EQ(sim::rootMember("Mode"), "autodeploy");
    EXPECT_EQ(sim::setting("SaveLogs"), "true");
    EXPECT_THAT(sim::serviceLog(), HasLogged("Qarn Service is already running"));
}

TEST(Migration, ASelfUpdateCarriesItsStateOverOrLeavesTheProviderAlone)
{
    const std::string backup = "/var/tmp/qarn/backup_cfg_selfupdate.dat";
    beginSelfUpdate();
    ageProvider();
    sim::patch(sim::SettingsUri, R"({"UriBaseline": "http://repo/pack.iso", "StageRetryCount": 8})");

    sim::shell("mkdir " + backup + " && qarn -status");
    EXPECT_EQ(sim::rootMember("@odata.type"), OlderType);

    sim::shell("rmdir " + backup + " && qarn -status");
    EXPECT_EQ(sim::rootMember("@odata.type"), CurrentType);
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
    EXPECT_EQ(sim::rootMember("QARNCompName"), "qarn.rpm");
    EXPECT_EQ(sim::setting("RequestStatus"), "Installing");
    EXPECT_EQ(sim::setting("UriBaseline"), "http://repo/pack.iso");
    EXPECT_EQ(sim::setting("StageRetryCount"), "8");
    EXPECT_EQ(sim::resource(sim::InventoryUri)["ComponentCount"], 7);
}

TEST(Migration, TheBackupOfAnEarlierSelfUpdateIsNotRestoredAgain)
{
    beginSelfUpdate();
    ageProvider();
    sim::shell("qarn -status");
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Activated"})");
    sim::shell("qarn -set stageretrycount=8");
    ageProvider();

    sim::shell("qarn -status");
    EXPECT_EQ(sim::rootMember("@odata.type"), CurrentType);
    EXPECT_EQ(sim::setting("StageRetryCount"), "8");
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
}

TEST(Migration, TheHostTakesItsSettingsBackAfterAnOfflineRun)
{
    sim::shell("qarn -set rebootdelay=90 stagingdirectory=/tmp/stage");
    sim::patch(sim::SettingsUri,
               R"({"OperationMode": "Offline", "RequestStatus": "Staging", "SaveLogs": true})");
    // A value of the backup that is no longer taken must not hold the host offline for good.
    sim::patch(sim::RootUri, R"({"StagingDirectory": "/var/tmp/qarn/stagingdirectory"})");
    sim::shell("rm -r /tmp/stage && mkdir /tmp/stage && touch /tmp/stage/other");

    sim::shell("qarn -status");
    EXPECT_EQ(sim::setting("OperationMode"), "Online");
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
    EXPECT_EQ(sim::setting("SaveLogs"), "false");
    EXPECT_EQ(sim::rootMember("StagingDirectory"), "/var/tmp/qarn/stagingdirectory");
}

TEST(Restore, ALostProviderComesBackFromTheBackupOfADeployment)
{
    sim::writeFile(DeploymentBackup, "[<ISSELFUPDATE>]\nfalse\n[<REQUESTSTATUS>]\nInstalling\n"
                                     "[<STAGINGDIRECTORY>]\n/tmp/stage\n[<SAVELOGS>]\ntrue\n");
    // Staged by an earlier version of Qarn, which left no mark.
    sim::writeFile("/tmp/stage/ExportedSystemInventoryData.json",
                   R"({"@odata.type": "#Old", "ComponentCount": 7})");
    sim::writeFile("/tmp/stage/cp000101.vqexe", "");

    sim::shell("qarn -exportconfig " + File);
    EXPECT_EQ(sim::setting("SaveLogs"), "true");
    EXPECT_EQ(sim::resource(sim::InventoryUri)["ComponentCount"], 7);
    EXPECT_NE(sim::resource(sim::InventoryUri)["@odata.type"], "#Old");
    EXPECT_FALSE(sim::exists(DeploymentBackup));
}

TEST(Restore, ABackupThatCouldNotBeImportedIsKept)
{
    const std::string backup = "[<SAVELOGS>]\ntrue\n[<REBOOTDELAY>]\nsoon\n";
    sim::writeFile(DeploymentBackup, backup);

    sim::shell("qarn -status");
    EXPECT_EQ(sim::readFile(DeploymentBackup), backup);
    sim::shell("qarn -status");
    EXPECT_EQ(sim::readFile(DeploymentBackup + ".failed"), backup);
}

} // namespace
