// qarn -stage when it may not run, or something is wrong with the baseline or the host.

#include "qarnlog.h"
#include "simbaseline.h"

#include <gmock/gmock.h>

using namespace testing;
using sim::BrandedImage;
using sim::DebrandedImage;
using sim::StagingDirectory;

namespace {

/// The output of a stage that must end with status 1.
std::string failingStage(const std::string& environment = {})
{
    const sim::Result result = sim::run(environment + " qarn -stage");
    EXPECT_EQ(result.status, 1) << result;
    return result.out;
}

/// Each of these brings a fault about, given the name of the image.
using Arrangement = std::function<void(const std::string& image)>;

Arrangement onImage(const std::string& line)
{
    return [line](const std::string& image) { sim::shell("cd " + sim::editImage(image) + " && " + line); };
}

Arrangement onHost(const std::string& line)
{
    return [line](const std::string&) { sim::shell(line); };
}

Arrangement steering(const std::string& line)
{
    return [line](const std::string&) { sim::steerUpdateManager(line); };
}

Arrangement settings(const std::string& json)
{
    return [json](const std::string&) { sim::patch(sim::SettingsUri, json); };
}

Arrangement installSet(const std::string& name)
{
    return settings(R"({"DirectDeploy": true, "InstallSet": [{"InstallComponent": ")" + name + R"("}]})");
}

/// What a killed run leaves behind: the other edition mounted where Qarn mounts its image.
const std::string LeaveAnImageMounted =
    "vmedia insert DVD http://old/debranded.iso && mkdir -p /media/zqvqarnvmediaiso"
    " && mount /dev/sr0 /media/zqvqarnvmediaiso && vmedia eject DVD";

void failToMountOverAnOldImage(const std::string&)
{
    sim::shell(LeaveAnImageMounted);
    sim::writeScript("/usr/local/bin/mount",
                     "[ $# -eq 0 ] || exit 32\nexec /sim/source/sim/bin/mount \"$@\"");
}

/// The first mount fails, and the wait for the second uses up all but 200 seconds of the two hours.
void useUpTheTime(const std::string&)
{
    sim::writeScript("/usr/local/bin/vmedia",
                     "[ $1 = insert ] && mkdir /tmp/tried && exit\nexec /sim/source/sim/bin/vmedia \"$@\"");
    sim::patch(sim::SettingsUri, R"({"StageRetryCount": 1, "StageRetryDelay": 7000})");
}

struct Fault
{
    std::string name;
    std::string image;
    Arrangement arrange;
    std::string messageId;
    std::string message;
    bool clearsStaging = false;
};

std::vector<Fault> faultsOf(const std::string& image)
{

    const std::string manager = image == DebrandedImage ? "BRELO" : "ZQVBRELO";
    return {
        {"NoSuchImage", image, onHost("rm /srv/images/" + image), "VirtualMediaMountingFailed",
         "ISO Mounting failed; Staging Failed"},
        {"NoServicePack", image, onImage("rm bp*.xml"), "BaselineUriIsNotAnDORLO",
         "Mounted ISO is not an DORLO image Staging Failed"},
        {"NoUpdateManager", image, onImage("rm x64/*_bin_x64"), "ZQVBRELOExecutionError",
         "Mounted DORLO does not contain BRELO"},
        {"TooLittleSpace", image,
         onHost("mkdir -p " + StagingDirectory + " && /usr/bin/mount -t tmpfs -o size=1m,mode=700 none "
                + StagingDirectory),
         "InsufficientDiskSpace", "Insufficient available disk space to copy BRELO files"},
        {"TamperedUpdateManager", image, onImage("echo >>$(ls x64/*_bin_x64)"),
         "BRELOSecurityVerficationFailed", "Signature verification of BRELO files failed", true},
        {"TamperedPackage", image, onImage("echo >>cp000101.vqexe"), "CompSecurityVerficationFailed",
         "Signature verification of components failed", true},
        {"EveryPackageTampered", image, onImage("for p in *.rpm *.vqexe; do echo >>$p; done"),
         "CompSecurityVerficationFailed", "Signature verification of components failed", true},
        {"FailingUpdateManager", image, steering("stage exit 255"), manager + "InventoryFailed",
         "BRELO Inventory could not be completed successfully; Staging Failed"},
        {"PathInTheReport", image, steering("health* reported-as ../packages/bp000100.xml"), "FileCopyError",
         "Components could not be copied"},
    };
}

const std::vector<Fault> OtherFaults = {
    {"NoBaseline", BrandedImage, settings(R"({"UriBaseline": "None"})"), "InvalidBaselineUri",
     "Invalid baselineuri provided"},
    // Settings refuses these too, and the stage still fails the request for them.
    {"FtpBaseline", BrandedImage, settings(R"({"UriBaseline": "ftp://repo/branded.iso"})"),
     "InvalidBaselineUri", "Invalid baselineuri provided. Staging failed"},
    {"NoImageBaseline", BrandedImage, settings(R"({"UriBaseline": "http://repo/branded.img"})"),
     "InvalidBaselineUri", "Invalid baselineuri provided. Staging failed"},
    {"StagingDirectoryIsAFile", BrandedImage, onHost("mkdir -p /var/tmp/qarn && touch " + StagingDirectory),
     "StagingDirectoryCreationFailed", "Staging directory creation failed"},
    {"StagingDirectoryCannotBeCleared", BrandedImage,
     onHost("mkdir -p " + StagingDirectory + "/a && touch " + StagingDirectory
            + "/a/.hidden && /usr/bin/mount "
              "--bind -o ro "
            + StagingDirectory + "/a " + StagingDirectory + "/a"),
     "ClearStagingFailed",
     "Unable to remove " + StagingDirectory
         + "/a: another file system is mounted there\n"
           "Failed to clear staging directory\nCould not clear the staging directory"},
    {"StagingDirectoryIsNotQarns", BrandedImage,
     onHost("mkdir -p /srv/keep && touch /srv/keep/mine && simctl patch /redfish/v1/Systems/1/zqvqarn/ "
            "'{\"StagingDirectory\": \"/srv/keep\"}'"),
     "ClearStagingFailed",
     "Staging directory /srv/keep holds files that Qarn did not put there. Nothing was "
     "removed\nCould not clear the staging directory"},
    {"NoRestTool", DebrandedImage, onImage("rm -r x64/rest"), "FileCopyError",
     "wexorest files could not be copied", true},
    {"NoChannelDriver", DebrandedImage, onImage("rm -r x64/qoltdriver"), "FileCopyError",
     "qolt drivers could not be copied"},
    {"OldUpdateManager", BrandedImage, steering("version 7.3.1"), "ZQVBRELOVersionMismatch",
     "lower than 7.4"},
    {"NoSpaceForThePackages", BrandedImage, onImage("truncate -s 4T huge.rpm"), "InsufficientDiskSpace",
     "Insufficient available disk space to copy the components", true},
    {"NoTimeForTheInventory", DebrandedImage, useUpTheTime, "StagingTimeOutOccurred", "because of time out"},
    {"FailingMountOverAnOldOne", BrandedImage, failToMountOverAnOldImage, "VirtualMediaMountingFailed",
     "ISO Mounting failed; Staging Failed"},
    {"CrashingUpdateManager", DebrandedImage, steering("stage crash"), "BRELOExecutionError",
     "The update manager ended with the status 137 during the inventory; Staging Failed"},
    {"EmptyNameInTheReport", DebrandedImage, steering("health* reported-as"), "FileCopyError",
     "could not be copied"},
    {"PathInTheInstallSet", DebrandedImage, installSet("../packages/cp000101.vqexe"), "FileCopyError",
     "could not be copied"},
    {"InstallSetNotOnTheImage", DebrandedImage, installSet("absent.rpm"), "FileCopyError",
     "could not be copied"},
};

class StageFault : public TestWithParam<Fault>
{
};

const auto nameOfFault = [](const TestParamInfo<Fault>& row) { return row.param.name; };
INSTANTIATE_TEST_SUITE_P(Branded, StageFault, ValuesIn(faultsOf(BrandedImage)), nameOfFault);
INSTANTIATE_TEST_SUITE_P(Debranded, StageFault, ValuesIn(faultsOf(DebrandedImage)), nameOfFault);
INSTANTIATE_TEST_SUITE_P(Other, StageFault, ValuesIn(OtherFaults), nameOfFault);

TEST_P(StageFault, FailsTheRequestAndEjectsTheImage)
{
    const Fault& fault = GetParam();
    sim::requestBaseline(fault.image);
    fault.arrange(fault.image);

    EXPECT_THAT(failingStage(), HasSubstr(fault.message));

    EXPECT_EQ(sim::requestOutcome(), "StageFailed " + fault.messageId);
    EXPECT_THAT(sim::simctl({"requests", "--bodies"}), Not(ContainsRegex("\"(Staged|Activated)\"")))
        << "not even for a moment";
    EXPECT_TRUE(sim::isImageEjected());
    if (fault.clearsStaging) {
        EXPECT_EQ(sim::shell("ls -A " + StagingDirectory), ".qarn-staging");
    }
}

TEST(StageFailure, TheApplianceIsToldThatItsBaselineIsRefused)
{
    sim::requestBaselineAsAppliance("branded.img");

    EXPECT_EQ(sim::applianceState(), "StageFailed");
    EXPECT_EQ(sim::resource(sim::ServerSettingsUri)["InstallState"]["MessageID"], "InvalidBaselineUri");
    EXPECT_EQ(sim::requestOutcome(), "StageFailed InvalidBaselineUri");
    EXPECT_THAT(failingStage(), HasSubstr("Current deploy status is StageFailed. Staging not allowed"));

    // A command takes the request over only while the task queue can be read.
    sim::simctl({"fail", "off"});
    sim::applianceRequest(
        R"({"BaselineUri": "ftp://repo/branded.iso", "InstallState": {"State": "Pending"}})");
    EXPECT_THAT(sim::run("qarn -clearstaging").out,
                HasSubstr("Invalid baselineuri provided. Staging failed"));
    EXPECT_EQ(sim::applianceState(), "StageFailed");
}

TEST(StageFailure, BusyMediaIsTriedAgainAndLeftToItsUser)
{
    const std::string otherImage = "http://repo/other.iso";
    sim::requestBaseline(BrandedImage);
    sim::patch(sim::SettingsUri, R"({"StageRetryCount": 2, "StageRetryDelay": 30})");
    sim::patch(sim::DvdUri, R"({"Image": ")" + otherImage + R"("})");

    const std::vector<std::string> output = sim::lines(failingStage());

    EXPECT_THAT(output, Contains("Wexo Virtual Media is busy").Times(3));
    EXPECT_THAT(
        output,
        Contains("Mount attempt failed sleeping for 30 seconds before retry 2 out of total 2 retries."));
    EXPECT_EQ(sim::requestOutcome(), "StageFailed VirtualMediaBusy");
    EXPECT_EQ(sim::resource(sim::DvdUri)["Image"], otherImage);
}

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(StageFailure, AnInsertThatAskingAgainCannotMendIsNotRepeated)
{
    const std::string insert = "PATCH " + sim::DvdUri;
    const struct
    {
        std::vector<std::string> fault;
        int inserts;
        std::string told;
    } cases[] = {
        // Wexo goes away at the insert, which it never answers: nothing more is sent, and nothing waits.
        {{"strike", "1", "PATCH", "VirtualMedia", "stop"}, 0, "Wexo could not be reached"},
        // The request layer asks a busy Wexo again; the stage does not ask that again.
        {{"fail", "PATCH", "VirtualMedia", "503"}, 4, "Wexo is busy (status 503"},
        {{"fail", "PATCH", "VirtualMedia", "405"},
         1,
         "Wexo's virtual drive turns the insert of the image down (status 405: Base.1.8.GeneralError: "
         "simctl fail), however often it is asked. Check in Wexo that its virtual media is enabled"},
        {{"fail", "PATCH", "VirtualMedia", "409"},
         1,
         "Wexo's virtual drive turns the insert of the image down (status 409"},
    };
    for (const auto& row : cases) {
        const std::string what = row.fault[0] + " " + row.fault.back();
        sim::simctl({"start"});
        sim::simctl({"fail", "off"});
        sim::requestBaseline(BrandedImage);
        sim::simctl({"requests", "clear"});
        sim::simctl(row.fault);

        const std::string output = failingStage();

        EXPECT_THAT(output, HasSubstr(row.told)) << what;
        EXPECT_THAT(output, Not(HasSubstr("Mount attempt failed"))) << what;
        EXPECT_EQ(occurrences(sim::simctl({"requests"}), insert), row.inserts) << what;
    }
}

TEST(StageFailure, AnInsertWhoseTaskEndsOnABusyDriveIsToldAsBusy)
{
    sim::simctl({"form", "task-monitors", "on"});
    sim::simctl({"form", "task-resources", "on"});
    sim::patch(sim::DvdUri, R"({"Image": "http://repo/other.iso"})");
    for (const std::string ending : {"Exception", "Killed"}) {
        sim::simctl({"form", "killed-tasks", ending == "Killed" ? "on" : "off"});
        sim::requestBaseline(BrandedImage);
        sim::patch(sim::SettingsUri, R"({"StageRetryCount": 0})");

        EXPECT_THAT(failingStage(), HasSubstr("Wexo Virtual Media is busy")) << ending;

        EXPECT_EQ(sim::requestOutcome(), "StageFailed VirtualMediaBusy") << ending;
        EXPECT_NE(sim::commandLog().find("ended in the state " + ending), std::string::npos) << ending;
    }
}

TEST(StageFailure, APathAsQarnsOwnPackageDeletesNothing)
{
    sim::writeFile("/var/tmp/qarn/precious", "");
    sim::requestBaseline(DebrandedImage);
    installSet("cp000101.vqexe")(DebrandedImage);
    sim::patch(sim::RootUri, R"({"IsSelfUpdate": true, "QARNCompName": "../precious"})");

    failingStage();

    EXPECT_EQ(sim::requestOutcome(), "StageFailed FileCopyError");
    EXPECT_TRUE(sim::exists("/var/tmp/qarn/precious"));
}

TEST(StageFailure, FailedDependenciesAreNamedBesideIt)
{
    sim::requestBaseline(DebrandedImage);
    sim::steerUpdateManager("driver* blocked");
    sim::steerUpdateManager("health* reported-as absent.rpm");

    EXPECT_THAT(failingStage(), HasSubstr("Staging failed absent.rpm : Health Agent"));

    EXPECT_THAT(sim::additionalMessageIds(), ElementsAre("FailedDependencyComponent", "FileCopyError"));
}

TEST(StageFailure, APackageThatIsNotTheMakersIsRefusedAndNothingOfItRuns)
{
    const std::string samples = "/sim/build/maker/samples/";
    const std::string signedPackage = "health-agent-5.2.0-7.x86_64.rpm";
    const struct
    {
        std::string source, name;
    } packages[] = {
        {samples + "unsigned.rpm", "unsigned.rpm"},
        {samples + "stranger.rpm", "stranger.rpm"},
        {samples + "forged.rpm", "forged.rpm"},
        {samples + "unsigned.rpm", "--pipe=touch ran;.rpm"},
        // rpm never sees this name, so the maker's signature cannot help: only the digest list could.
        {signedPackage, "%(touch ran).rpm"},
    };

    for (const auto& package : packages) {
        SCOPED_TRACE(package.name);
        const std::string image = sim::editImage(BrandedImage);
        sim::shell("cd " + image + " && cp " + sim::quote(package.source) + " ./" + sim::quote(package.name));
        sim::requestBaseline(BrandedImage);

        const sim::Result result = sim::run("cd /root && qarn -stage");
        EXPECT_EQ(result.status, 1) << result;
        EXPECT_THAT(result.out, HasSubstr("Signature verification of components failed"));
        EXPECT_EQ(sim::requestOutcome(), "StageFailed CompSecurityVerficationFailed");
        EXPECT_EQ(sim::shell("find /root /var/tmp /tmp -name ran"), "");
        sim::shell("rm " + image + "/" + sim::quote(package.name));
    }
}

TEST(StageFailure, AnApplianceRequestWithUnknownMembersIsTurnedDown)
{
    sim::requestBaselineAsAppliance(BrandedImage, R"({"Surprise": 1})");

    failingStage();

    EXPECT_EQ(sim::requestOutcome(), "StageFailed UnknownDataInZQVServerSettings");
    EXPECT_EQ(sim::applianceState(), "StageFailed");
}

TEST(StageFailure, OfflineItsLogsGoToTheBlobStore)
{
    sim::requestBaseline(BrandedImage);
    sim::patch(sim::SettingsUri, R"({"OperationMode": "Offline"})");

    EXPECT_THAT(failingStage("ZENTHRA=1"),
                HasSubstr("Successful collection of gatherlogs during offline mode"));

    EXPECT_EQ(sim::requestOutcome(), "StageFailed BaselineUriIsNotAnDORLO");
    EXPECT_THAT(sim::simctl({"blob", "list"}), HasSubstr("Stage"));
}

TEST(StageRefusal, LeavesTheRequestAndTheStagingDirectoryAlone)
{
    sim::writeFile(StagingDirectory + "/in-use.rpm", "");
    sim::requestBaseline(BrandedImage);

    EXPECT_THAT(failingStage("ZENTHRA=1"),
                HasSubstr("Mode is recognised as Online but Environment is Offline"));

    sim::patch(sim::SettingsUri, R"({"RequestStatus": "InstalledPendingReboot"})");
    EXPECT_THAT(failingStage(),
                HasSubstr("Current deploy status is InstalledPendingReboot. Staging not allowed"));

    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Pending"})");
    {
        const sim::UpdateManagerService running;
        EXPECT_THAT(failingStage(),
                    HasSubstr("An instance of BRELO is already running. Staging not allowed"));
        EXPECT_THAT(sim::additionalMessageIds(), ElementsAre("BreloRunningInstanceFound"));
    }

    EXPECT_EQ(sim::setting("RequestStatus"), "Pending");
    EXPECT_THAT(sim::stagedPackages(), ElementsAre("in-use.rpm"));
}

TEST(StageRefusal, WithQueuedUpdatesItOnlyClearsTheStagingDirectory)
{
    sim::writeFile(StagingDirectory + "/old.rpm", "");
    sim::queueItem(R"({"Command": "Wait"})");

    EXPECT_THAT(failingStage(), HasSubstr("staging operation is not required"));

    EXPECT_THAT(sim::stagedPackages(), IsEmpty());
}

} // namespace
