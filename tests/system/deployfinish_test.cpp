/*
 * Runs qarn -deployfinish, or the service in its place, on a simulated host and checks what is
 * left in Wexo, on disk and in the log. The first tests cover a new installation and deployments
 * whose update manager outlived its Qarn or was started by none; the later ones take a newer Qarn
 * package through staging, hand-over, finish and verification. The recovery file has to be in
 * place before a finish, and a baseline staged before its program or package can be used.
 */
#include "qarnlog.h"
#include "simbaseline.h"
#include "simguest.h"
#include "simqueue.h"

#include <csignal>

using sim::HasLogged;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string RecoveryFile = "/usr/local/qarn/qarn_recovery.dat";
const std::string BackupConfig = "/usr/local/qarn/qarn_cfg_bkp.dat";
const std::string UserConfig = "/usr/local/qarn/qarn_cfg.dat";
const std::string NewerQarn = "qarn-2.3.7-12.linux.x86_64.rpm";

/// What the installation of Qarn's package does last.
sim::Result finishInstallation(const std::string& arguments = {})
{
    // Written anew for each call, because a successful finish uses the file up: in
    // InitialisesANewInstallation a second -deployfinish without it ends with 1.
    sim::writeFile(RecoveryFile, "");
    return sim::run("qarn -deployfinish " + arguments);
}

// The two configurations disagree on the polling interval, 11 in the backup and 22 in the user's,
// and only the backup holds a reboot delay. Reading back 22 and 120 therefore proves that both
// were imported and that the user's value won.
void leaveInstallationFiles()
{
    sim::writeFile(RecoveryFile, "");
    sim::writeFile(BackupConfig, "[<POLLINGINTERVALINMINUTES>]\n11\n[<REBOOTDELAY>]\n120\n");
    sim::writeFile(UserConfig, "[<POLLINGINTERVALINMINUTES>]\n22\n");
}

void expectInitialised()
{
    EXPECT_EQ(sim::shell("ls /usr/local/qarn"), "");
    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "22");
    EXPECT_EQ(sim::resource(sim::SettingsUri)["RebootOptions"]["DelaySeconds"], 120);
}

TEST(DeployFinish, InitialisesANewInstallation)
{
    leaveInstallationFiles();
    EXPECT_THAT(sim::run("qarn -status").out, HasSubstr("Qarn initialization is in progress"));

    EXPECT_EQ(sim::run("qarn -deployfinish").status, 0);
    expectInitialised();
    EXPECT_EQ(sim::run("qarn -status").status, 0);
    EXPECT_EQ(sim::run("qarn -deployfinish").status, 1);
}

TEST(DeployFinish, TheServiceInitialisesAndTriesAgainAfterAFailedImport)
{
    leaveInstallationFiles();
    const std::string sound = sim::readFile(UserConfig);
    sim::writeFile(UserConfig, "[<POLLINGINTERVALINMINUTES>]\nsoon\n");

    sim::Background service("exec qarn /svc");
    // The second import shows a retry; a count of one would only show a first attempt.
    ASSERT_TRUE(sim::waitUntil([] { return sim::countInServiceLog("Importing user config") >= 2; }));
    EXPECT_TRUE(sim::exists(RecoveryFile));
    EXPECT_THAT(sim::serviceLog(), Not(HasLogged("Mode of update is detected as")));

    // The service may read the file at any moment. Renaming a finished copy over it puts the whole
    // content in place in one step, so no retry meets half a file.
    sim::writeFile(UserConfig + ".new", sound);
    std::filesystem::rename(UserConfig + ".new", UserConfig);
    ASSERT_TRUE(sim::waitUntil([] { return sim::countInServiceLog("Mode of update is detected as") > 0; }));
    service.signal(SIGUSR1);
    EXPECT_EQ(service.wait().status, 0);
    expectInitialised();
}

TEST(DeployFinish, LeavesAQueuedSelfUpdateToTheQueue)
{
    sim::queueBundle("qarn.zip", {}, R"({"State": "InProgress"})");
    sim::patch(sim::RootUri, R"({"IsSelfUpdate": true})");
    // Here 1 reports a successful installation; RecordsAFailedInstallationAndDeploysOnlyOnDemand
    // passes 0 for a failed one.
    finishInstallation("qarnreturncode=1");
    EXPECT_THAT(sim::queueStates(), ElementsAre(testing::StartsWith("Complete")));
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
    EXPECT_EQ(sim::installationCount(), 0u);
}

// An update manager that outlives its Qarn

/// Kills a deploy while its update manager is held, and records the manager's process id.
void orphanTheUpdateManager(sim::Background& deploy)
{
    ASSERT_TRUE(sim::waitUntil([] { return testing::Value(sim::updateManagerRuns(), Contains("deploy")); }));
    // Asked before the kill, since afterwards the manager has another parent and pgrep -P would
    // not find it. The callers start the deploy with exec, so deploy.pid() is Qarn's own id and
    // not a shell's.
    const std::string pid = sim::shell("pgrep -P " + std::to_string(deploy.pid()));
    deploy.signal(SIGKILL);
    sim::patch(sim::RootUri, R"({"ZQVBRELOPID": )" + pid + "}");
}

/// Lets the orphaned update manager end, and leaves its deployment for the service to finish.
void letTheOrphanEnd()
{
    sim::writeFile("/sim/run/update-manager", "");
    ASSERT_TRUE(
        sim::waitUntil([] { return sim::exists("/var/zqv/log/localhost/ZQVBRELO_InstallDetails.xml"); }));
    EXPECT_EQ(sim::applianceState(), "Installing");
    sim::writeFile(RecoveryFile, "");
}

void expectTheServicePublishesSuccess()
{
    sim::Background service("exec qarn /svc");
    // The checks below do not wait, so the id's return to 0 has to mean that the outcome is
    // published and the recovery file removed.
    ASSERT_TRUE(sim::waitUntil([] { return sim::rootMember("ZQVBRELOPID") == "0"; }));
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_EQ(sim::applianceState(), "InstalledPendingReboot");
    EXPECT_FALSE(sim::exists(RecoveryFile));
    EXPECT_FALSE(sim::rebootRequested());
}

TEST(DeployFinish, TheServicePublishesTheOutcomeOfAnOrphanedUpdateManager)
{
    sim::requestBaselineAsAppliance(sim::BrandedImage);
    sim::steerUpdateManager("deploy hold");
    sim::Background deploy("exec qarn -deploy");
    orphanTheUpdateManager(deploy);
    letTheOrphanEnd();
    expectTheServicePublishesSuccess();
}

// Once the update manager has ended, the host may give its process id to anybody's process.
TEST(DeployFinish, AnotherProcessAtTheRecordedIdChangesNoOutcome)
{
    SKIP_UNLESS_GUEST();
    sim::requestBaselineAsAppliance(sim::BrandedImage);
    sim::steerUpdateManager("deploy hold");
    sim::Background deploy("exec qarn -deploy");
    orphanTheUpdateManager(deploy);
    letTheOrphanEnd();

    // A live process of another user takes the place of the ended manager. If the mere existence
    // of the id counted, the service would wait for this sleep and not publish what the report
    // says.
    sim::Background guests("exec guest sleep 600");
    sim::patch(sim::RootUri, R"({"ZQVBRELOPID": )" + std::to_string(guests.pid()) + "}");
    expectTheServicePublishesSuccess();
    EXPECT_THAT(sim::serviceLog(), Not(HasLogged("Waiting for BRELO to exit")));
}

/// Runs the staged update manager as root, as no Qarn started it, until `stop` is called.
class UnknownUpdateManager
{
public:
    explicit UnknownUpdateManager(const std::string& user = {})
        : m_process("exec " + user + " " + sim::StagingDirectory + "/x64/zqvbrelo_bin_x64 -v")
    {
    }
    // The body runs before m_process is destroyed, so a held program has been told to end before
    // its handle goes away.
    ~UnknownUpdateManager() { stop(); }
    int pid() const { return m_process.pid(); }
    void stop() { sim::writeFile("/sim/run/update-manager", ""); }

private:
    sim::Background m_process;
};

// Staging comes first because UnknownUpdateManager runs the staged program; steering comes last,
// so that the hold meets only runs started after the stage.
void stageBaseline()
{
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
    sim::steerUpdateManager("version hold");
}

// Covers two failures. With Installing requested but no id recorded, there is nothing to wait for.
// With the id of a live staged manager the finish waits up to its limit, then records
// InstallFailed and clears both the id and IsSelfUpdate.
TEST(DeployFinish, GivesUpOnAnUpdateManagerThatNeverEndsOrIsUnknown)
{
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Installing"})");
    sim::Result result = finishInstallation();
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Invalid BRELO pid found"));

    stageBaseline();
    const UnknownUpdateManager manager;
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Installing"})");
    sim::patch(sim::RootUri,
               R"({"IsSelfUpdate": true, "ZQVBRELOPID": )" + std::to_string(manager.pid()) + "}");
    result = finishInstallation();
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("still running after 6 hour"));
    EXPECT_EQ(sim::requestOutcome(), "InstallFailed ZQVBRELODeploymentFailed");
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
    EXPECT_EQ(sim::rootMember("ZQVBRELOPID"), "0");
}

// Each is not the update manager, so nothing is waited for, and the run, which left no report, failed.
TEST(DeployFinish, WaitsForNoProcessThatIsNotProvablyTheUpdateManager)
{
    SKIP_UNLESS_GUEST();
    stageBaseline();
    // For the guest, who may then run the staged program, but not as root.
    const std::string program = sim::StagingDirectory + "/x64/zqvbrelo_bin_x64";
    sim::shell("chmod o+rx /var/tmp/qarn " + sim::StagingDirectory + " " + sim::StagingDirectory + "/x64 "
               + program);
    // Started before the touch below, so the program's modification time ends up later than this
    // process's start. The two seconds keep the times apart even where they are held in coarse
    // steps.
    const UnknownUpdateManager older;
    // As if the program had been staged again after that process started, or its inode were reused.
    sim::shell("sleep 2; touch " + program);
    // The others start later, so that only what they run, and whose they are, tells them apart.
    sim::Background sleeper("exec sleep 600");
    // Given the staged script's path first, as its interpreter is, but another program.
    sim::Background reader("exec tail " + program + " -f");
    const UnknownUpdateManager guests("guest");
    // The map sorts its rows by their text, so they do not run in the order written. Each pass
    // records its id afresh, since the finish before it has reset it to 0.
    for (const auto& [who, pid] :
         std::map<std::string, int>{{"root's other program", sleeper.pid()},
                                    {"root's reader of it", reader.pid()},
                                    {"guest's run of it", guests.pid()},
                                    {"one older than the staged program", older.pid()}}) {
        SCOPED_TRACE(who);
        sim::patch(sim::SettingsUri, R"({"RequestStatus": "Installing"})");
        sim::patch(sim::RootUri, R"({"ZQVBRELOPID": )" + std::to_string(pid) + "}");
        const sim::Result result = finishInstallation();
        EXPECT_THAT(result.out, Not(HasSubstr("still running")));
        EXPECT_THAT(result.out, Not(HasSubstr("Deployment in progress")));
        EXPECT_EQ(sim::rootMember("ZQVBRELOPID"), "0");
    }
}

// A baseline that carries a newer Qarn

void stageNewerQarn()
{
    sim::shell("cp /sim/build/maker/samples/" + NewerQarn + " " + sim::editImage(sim::BrandedImage));
    sim::requestBaseline(sim::BrandedImage);
    sim::shell("qarn -stage");
}

Json::Value ownComponent()
{
    const Json::Value inventory = sim::resource(sim::InventoryUri);
    for (const Json::Value& component : inventory["ComponentInventory"]) {
        if (component["ComponentFileName"] == NewerQarn)
            return component;
    }
    // A null value: looking up a member of it gives null again, so a missing component fails the
    // caller's comparison and does not throw.
    return {};
}

TEST(SelfUpdate, HandsOverAndTheNewVersionDeploysTheRest)
{
    EXPECT_EQ(sim::run("qarn -isselfupdate").out, "no\n");
    stageNewerQarn();
    const sim::Result answer = sim::run("qarn -isselfupdate");
    EXPECT_EQ(answer.out, "yes\n");
    EXPECT_EQ(answer.status, 1);

    EXPECT_THAT(sim::shell("qarn -deploy"), HasSubstr("QARN will now exit for self-update"));
    // The first deploy has handed over, so a second one must neither say anything nor start the
    // update manager.
    EXPECT_EQ(sim::shell("qarn -deploy"), "");
    EXPECT_EQ(sim::rootMember("SelfUpdateStatus"), "InProgress");
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage"));

    // Plays the end of the newer package's installation. The status is 1 although the checks below
    // find the rest deployed and a reboot requested, so it does not mean failure by itself.
    EXPECT_EQ(finishInstallation().status, 1);
    EXPECT_EQ(sim::rootMember("SelfUpdateStatus"), "Completed");
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
    EXPECT_EQ(sim::stagedPackages(), sim::ImagePackages);
    EXPECT_EQ(ownComponent()["InstalledVersion"], "2.3.7");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage", "deploy"));
    EXPECT_TRUE(sim::rebootRequested());

    // A verification that comes too early must not spoil the real one.
    EXPECT_EQ(sim::run("qarn -verify").status, 1);
    sim::simctl({"reboot"});
    sim::shell("qarn -verify");
    EXPECT_EQ(sim::requestOutcome(), "Activated Success");
    EXPECT_EQ(sim::rootMember("QARNCompName"), "");
}

TEST(SelfUpdate, RecordsAFailedInstallationAndDeploysOnlyOnDemand)
{
    stageNewerQarn();
    sim::shell("qarn -deploy");
    // Under autostage the finish records the result but starts no deploy, so the request stays
    // Staged. The test before this one leaves the mode alone and sees a deploy here.
    sim::patch(sim::RootUri, R"({"Mode": "autostage"})");

    EXPECT_EQ(finishInstallation("qarnreturncode=0").status, 1);
    EXPECT_EQ(ownComponent()["DeploymentResult"], 1);
    EXPECT_EQ(ownComponent()["InstalledVersion"], "");
    EXPECT_EQ(sim::rootMember("SelfUpdateStatus"), "Completed");
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage"));
}

TEST(SelfUpdate, IsNotHandedAPackageThatWasSwappedAfterStaging)
{
    stageNewerQarn();
    // The stranger takes the expected file name, so only a check of the package itself can tell it
    // from the one staged.
    sim::shell("cp -f /sim/build/maker/samples/stranger.rpm " + sim::StagingDirectory + "/" + NewerQarn);
    EXPECT_EQ(sim::run("qarn -deploy").status, 1);
    EXPECT_EQ(sim::requestOutcome(), "InstallFailed CompSecurityVerficationFailed");
    EXPECT_EQ(sim::rootMember("SelfUpdateStatus"), "Pending");
}

TEST(SelfUpdate, AHandOverThatCannotBeRecordedIsAFailure)
{
    stageNewerQarn();
    // The optional slash and the $ end the pattern at the root resource, so zqvqarn/settings can
    // still be written, and the request stays Staged although Wexo would accept a change.
    sim::simctl({"fail", "PATCH", "zqvqarn/?$", "500"});
    const sim::Result result = sim::run("qarn -deploy");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Failed to start the self-update"));
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
}

TEST(SelfUpdate, DeletesNothingOutsideTheStagingDirectory)
{
    const std::string victim = "/var/tmp/qarn/victim";
    sim::writeFile(victim, "");
    sim::shell("mkdir " + sim::StagingDirectory);
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Staged"})");
    // One name climbs out of the directory, one is absolute and would replace the directory when
    // paths are joined, and the empty one would name the staging directory itself, hence the
    // second check on it.
    for (const std::string& name : {std::string("../victim"), victim, std::string()}) {
        sim::patch(sim::RootUri,
                   R"({"Mode": "autostage", "SelfUpdateStatus": "InProgress", "QARNCompName": ")" + name
                       + R"("})");
        finishInstallation();
        EXPECT_EQ(sim::rootMember("SelfUpdateStatus"), "Completed");
        EXPECT_TRUE(sim::exists(victim)) << name;
        EXPECT_TRUE(sim::exists(sim::StagingDirectory)) << name;
    }
}

} // namespace
