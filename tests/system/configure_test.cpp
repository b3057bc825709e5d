#include "qarnlog.h"
#include "simnamespaces.h"

using sim::HasLogged;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string Floppy = "/srv/images/signatures.img";
const std::string FloppyUrl = "https://admin:s3cret@appliance/signatures.img";
const std::string SignatureFolder = "/opt/qarn/signature_files";
const std::string BiosProgram = "blob://localhost/tmp/biosActuatorZIP";
const std::string StorageProgram = "blob://localhost/tmp/localStorageActuatorZIP";

struct Task
{
    std::string type;
    int order;
    std::string program;
    std::string state = "Pending";
    std::string floppyUrl = FloppyUrl;
};

const Task Bios{"BIOS", 1, BiosProgram};
const Task Storage{"STORAGE", 2, StorageProgram};

void setTasks(const std::vector<Task>& tasks)
{
    Json::Value list(Json::arrayValue);
    for (const Task& task : tasks) {
        Json::Value& properties = list.append({})["Properties"];
        properties["BaselineSettings"]["Type"] = task.type;
        properties["BaselineSettings"]["Order"] = task.order;
        properties["BaselineSettings"]["ProgramName"] = task.program;
        properties["BaselineSettings"]["SourceUri"] = task.floppyUrl;
        properties["TaskResults"]["TaskState"] = task.state;
        properties["TaskResults"]["MessageID"] = "";
    }
    sim::applianceTasks(list.toStyledString());
}

/// "STATE MESSAGE-ID" of each task.
std::vector<std::string> results(const std::string& uri = sim::ApplianceTasksUri)
{
    std::vector<std::string> found;
    const Json::Value tasks = sim::resource(uri)["TaskSettings"];
    for (const Json::Value& task : tasks) {
        const Json::Value& result = task["Properties"]["TaskResults"];
        found.push_back(result["TaskState"].asString() + " " + result["MessageID"].asString());
    }
    return found;
}

/// The script notes its run, and then does what setEnding() last said.
void publishScript(const std::string& kind, int chunks = 1, const std::string& signer = "maker1")
{
    const std::string script = "import os, sys\nprint('" + kind
                               + "', file=open('/tmp/runs', 'a'), flush=True)\n"
                               + "if os.path.exists('/tmp/ending'): exec(open('/tmp/ending').read())\n";
    const sim::Result result =
        sim::run("mkactuator " + kind + " " + std::to_string(chunks) + " " + signer, script);
    ASSERT_EQ(result.status, 0) << result;
}

void setEnding(const std::string& python)
{
    sim::writeFile("/tmp/ending", python);
}

std::string runs()
{
    return sim::run("cat /tmp/runs").out;
}

sim::Result configure(const std::string& parameters)
{
    return sim::run("ZENTHRA=1 qarn -configure " + parameters);
}

/// Both scripts, with their signatures where a stage run leaves them.
void publishAndStage()
{
    publishScript("bios");
    publishScript("storage");
    sim::shell("cp -R " + Floppy + " " + SignatureFolder);
}

bool isFloppyInserted()
{
    return sim::resource(sim::FloppyUri)["Inserted"].asBool();
}

TEST(Configure, RunsSignedScriptsInOrderAndReportsToTheAppliance)
{
    publishScript("bios", 12);
    publishScript("storage");
    setTasks({Storage, {"bios", -1, BiosProgram}});
    setEnding("os.system('simctl get " + sim::ApplianceTasksUri + " | grep -c Running >>/tmp/running')");

    const sim::Result staged = configure("stage");
    ASSERT_EQ(staged.status, 0) << staged << sim::commandLog();
    EXPECT_EQ(staged.out, "");
    EXPECT_FALSE(isFloppyInserted());

    const sim::Result result = configure("options=bios,localstorage");
    EXPECT_EQ(result.status, 0) << result << sim::commandLog();
    EXPECT_EQ(runs(), "bios\nstorage\n");
    EXPECT_EQ(sim::readFile("/tmp/running"), "1\n1\n");
    EXPECT_THAT(results(), ElementsAre("Activated Success", "Activated Success"));
    EXPECT_EQ(results(sim::TaskSettingsUri), results());
    EXPECT_THAT(sim::shell("ZENTHRA=1 qarn -status serversettings"),
                HasSubstr("Bios:Activated; LocalStorage:Activated"));

    EXPECT_THAT(sim::commandLog(),
                HasLogged("Floppy URI found = [https://<********>appliance/signatures.img]"));
    EXPECT_THAT(sim::commandLog(), Not(HasLogged("s3cret")));

    const sim::Result again = configure("options=bios");
    EXPECT_EQ(again.status, 0) << again;
    EXPECT_THAT(again.out,
                HasSubstr("No configuration requested for bios; skipping configuration for bios\n"));
    EXPECT_EQ(runs(), "bios\nstorage\n");
}

TEST(Configure, TasksOfTheSameOrderAllRunInListOrder)
{
    publishAndStage();
    setTasks({{"STORAGE", 1, StorageProgram}, Bios});

    EXPECT_EQ(configure("options=bios,localstorage").status, 0);
    EXPECT_EQ(runs(), "storage\nbios\n");
}

TEST(Configure, WithServerSettingsOnlyTheChosenTaskOfTheApplianceChanges)
{
    publishAndStage();
    setTasks({Bios, Storage});

    EXPECT_EQ(configure("options=localstorage serversettings").status, 0);
    EXPECT_THAT(results(), ElementsAre("Pending ", "Activated Success"));
    EXPECT_THAT(sim::requests(), Not(testing::Contains(HasSubstr("/zqvqarn/"))));
}

TEST(Configure, AResultThatCannotBeRecordedFailsTheCommandButHoldsUpNoTask)
{
    publishAndStage();
    for (const std::string& uri : {sim::TaskSettingsUri, sim::ApplianceTasksUri}) {
        setTasks({Bios, Storage});
        sim::simctl({"fail", "PATCH", uri, "500"});
        const sim::Result result = configure("options=bios,localstorage");
        sim::simctl({"fail", "off"});

        EXPECT_EQ(result.status, 1) << uri;
        EXPECT_THAT(result.out, HasSubstr("Failed to record the result Success of the BIOS task"));
        EXPECT_EQ(sim::shell("cat /tmp/runs && rm /tmp/runs"), "bios\nstorage");
    }
}

TEST(Configure, AScriptThatCannotBeVerifiedIsNeverRun)
{
    publishAndStage();
    const std::string sabotages[] = {
        "rm maker1.pub",
        "rm biosActuatorZIP.sig",
        "cp localStorageActuatorZIP.sig biosActuatorZIP.sig",
        "simctl blob get tmp biosActuatorZIP >/tmp/forged && echo >>/tmp/forged && "
        "simctl blob put tmp biosActuatorZIP /tmp/forged",
    };
    for (const std::string& sabotage : sabotages) {
        SCOPED_TRACE(sabotage);
        sim::shell("cd " + SignatureFolder + " && cp " + Floppy + "/* . && " + sabotage);
        setTasks({Bios});

        const sim::Result result = configure("options=bios serversettings");
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.out, HasSubstr("SignatureValidationFailed\n"));
        EXPECT_THAT(results(), ElementsAre("Failed SignatureValidationFailed"));
    }
    EXPECT_EQ(runs(), "");
}

TEST(Configure, OnlyTheMakerAndSignersThatTheAdministratorImportedAreTrusted)
{
    publishScript("bios", 1, "stranger");
    sim::shell("cp -R " + Floppy + " " + SignatureFolder);
    setTasks({Bios});

    const sim::Result refused = configure("options=bios serversettings");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.out, HasSubstr("SignatureValidationFailed\n"));
    EXPECT_THAT(results(), ElementsAre("Failed SignatureValidationFailed"));
    EXPECT_THAT(sim::commandLog(),
                HasLogged("which is neither the maker's nor one imported with -importkeys"));
    EXPECT_EQ(runs(), "");
    EXPECT_FALSE(sim::exists("/root/.gnupg")) << "root's own keyring";
    EXPECT_EQ(sim::shell("ls /var/tmp/qarn | grep -c keyring || true"), "0");

    sim::shell("cp -R /sim/build/maker/samples/stranger-keys /root/keys");
    ASSERT_EQ(sim::run("qarn -importkeys dir=/root/keys").status, 0);
    setTasks({Bios});
    EXPECT_EQ(configure("options=bios serversettings").status, 0) << sim::commandLog();
    EXPECT_EQ(runs(), "bios\n");
}

TEST(Configure, ASignerFileThatOthersMayChangeTrustsNobodyUntilTheKeysAreImportedAgain)
{
    const std::string signerFile = "/opt/qarn/.GPGtrustedsigners";
    publishScript("bios", 1, "stranger");
    sim::shell("cp -R " + Floppy + " " + SignatureFolder);
    sim::shell("cp -R /sim/build/maker/samples/stranger-keys /root/keys");
    ASSERT_EQ(sim::run("qarn -importkeys dir=/root/keys").status, 0);
    sim::shell("chmod 666 " + signerFile);
    setTasks({Bios});

    const sim::Result refused = configure("options=bios serversettings");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(results(), ElementsAre("Failed SignatureValidationFailed"));
    EXPECT_THAT(sim::commandLog(),
                HasLogged("/opt/qarn/.GPGtrustedsigners can be written by others: the signers "
                          "that it lists are not trusted"));
    EXPECT_EQ(runs(), "");

    ASSERT_EQ(sim::run("qarn -importkeys dir=/root/keys").status, 0);
    EXPECT_EQ(sim::shell("stat -c %a " + signerFile), "600");
    setTasks({Bios});
    EXPECT_EQ(configure("options=bios serversettings").status, 0) << sim::commandLog();
    EXPECT_EQ(runs(), "bios\n");
}

TEST(Configure, AFailureEndsTheRunAndLeavesTheLogsForTheAppliance)
{
    publishAndStage();
    setTasks({Bios, Storage});
    setEnding("sys.exit(3)");

    const sim::Result result = configure("options=bios,localstorage");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(results(), ElementsAre("Failed BiosSettingFailApplySettings", "Pending "));
    EXPECT_THAT(result.out, HasSubstr("Successful collection of gatherlogs during offline mode\n"));
    EXPECT_THAT(sim::simctl({"blob", "list"}), HasSubstr("Configure"));
}

TEST(Configure, TheEndOfAScriptMeansWhatItsTypeSays)
{
    publishAndStage();
    const std::tuple<Task, std::string, std::string> cases[] = {
        {Storage, "sys.exit(16)", "Activated Success"},
        {Bios, "sys.exit(16)", "Failed IncorrectExitCodeForConfigure"},
        {Storage, "sys.exit(3)", "Failed LssFailEstablishReadControllerNode"},
        {Bios, "os.kill(os.getpid(), 9)", "Failed IncorrectExitCodeForConfigure"},
    };
    for (const auto& [task, ending, expected] : cases) {
        SCOPED_TRACE(task.type + " " + ending);
        setTasks({task});
        setEnding(ending);
        EXPECT_EQ(configure("options=bios,localstorage serversettings").status == 0,
                  expected == "Activated Success");
        EXPECT_THAT(results(), ElementsAre(expected));
    }

    setTasks({Bios});
    sim::shell("printf '#!/no/interpreter' >/usr/local/bin/python && chmod +x /usr/local/bin/python");
    EXPECT_EQ(configure("options=bios serversettings").status, 1);
    EXPECT_THAT(results(), ElementsAre("Failed UnableToRunScript"));
}

TEST(Configure, AProgramNameCannotSteerACommandOrLeaveTheFolder)
{
    publishAndStage();
    const std::pair<std::string, std::string> cases[] = {
        {"biosActuatorZIP", "InvalidConfigureScript"},
        {"x/tmp --write/biosActuatorZIP", "InvalidConfigureScript"},
        {"x/--write/biosActuatorZIP", "InvalidConfigureScript"},
        {"x//biosActuatorZIP", "InvalidConfigureScript"},
        {"x/tmp/..", "InvalidConfigureScript"},
        {"tmp/biosActuatorZIP", "ScriptReadFromBlobFailed"},
        {"x/tmp/a;date>injected;", "SignatureValidationFailed"},
    };
    sim::writeFile("/var/tmp/qarn/stagingdirectory/configure/a;date>injected;", "");
    for (const auto& [program, messageId] : cases) {
        SCOPED_TRACE(program);
        setTasks({{"BIOS", 1, program}});
        const sim::Result result =
            sim::run("cd /tmp && ZENTHRA=1 qarn -configure options=bios serversettings");
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.out, HasSubstr(messageId + "\n"));
        EXPECT_THAT(results(), ElementsAre("Failed " + messageId));
    }
    EXPECT_FALSE(sim::exists("/tmp/injected"));
    EXPECT_EQ(runs(), "");
}

// Only what the signature covers runs: no module from the folder where earlier versions fetched the
// scripts, from the environment's import path or from a user's site is imported in its place.
TEST(Configure, AScriptImportsNothingThatOthersCouldHavePlanted)
{
    publishAndStage();
    setEnding("import json");
    const std::string planted = "open('/tmp/hijacked', 'a').write(__file__ + '\\n')\n";
    sim::shell("mkdir -p /var/tmp/qarn/stagingdirectory/configure /tmp/planted");
    sim::writeFile("/var/tmp/qarn/stagingdirectory/configure/json.py", planted);
    sim::writeFile("/tmp/planted/json.py", planted);
    setTasks({Bios});

    const sim::Result result =
        sim::run("PYTHONPATH=/tmp/planted ZENTHRA=1 qarn -configure options=bios serversettings");
    EXPECT_EQ(result.status, 0) << result << sim::commandLog();
    EXPECT_EQ(runs(), "bios\n");
    EXPECT_FALSE(sim::exists("/tmp/hijacked")) << sim::readFile("/tmp/hijacked");
    // Each script has a fresh folder, which goes with its run.
    EXPECT_EQ(sim::shell("ls -d /var/tmp/qarn/configure-* 2>/dev/null || true"), "");
}

TEST(Configure, AChunkWithoutANumberIsTheFirst)
{
    publishAndStage();
    sim::shell("cd /tmp && simctl blob get tmp biosActuatorZIP >script && split -n 2 script && "
               "simctl blob put tmp biosActuatorZIP xaa && simctl blob put tmp biosActuatorZIP1 xab");
    setTasks({Bios});

    EXPECT_EQ(configure("options=bios serversettings").status, 0);
    EXPECT_EQ(runs(), "bios\n");
}

TEST(Configure, AChunkOfAnEarlierRunDoesNotHideAFailedRead)
{
    publishScript("bios", 2);
    sim::shell("cp -R " + Floppy + " " + SignatureFolder);
    setTasks({Bios});
    ASSERT_EQ(configure("options=bios serversettings").status, 0);

    const std::string tool = "/opt/qarn/rest/usr/sbin/wexorest";
    sim::shell("mv " + tool + " /tmp/wexorest");
    sim::writeScript(tool, R"(case "$*" in *ZIP2*) exit 1 ;; esac; exec /tmp/wexorest "$@")");
    setTasks({Bios});
    EXPECT_EQ(configure("options=bios serversettings").status, 1);
    EXPECT_THAT(results(), ElementsAre("Failed ScriptReadFromBlobFailed"));
}

TEST(Configure, DoesNothingOnlineOrWithoutWork)
{
    publishAndStage();
    EXPECT_EQ(configure("options=bios").status, 1) << "no task list";

    setTasks({Bios});
    const sim::Result online = sim::run("qarn -configure options=bios");
    EXPECT_EQ(online.status, 1);
    EXPECT_THAT(online.out,
                HasSubstr("Configure Command, Mode is recognised as Online. Will not continue\n"));
    EXPECT_EQ(configure("serversettings").status, 1);
    EXPECT_EQ(configure("options=localstorage").status, 0);
    EXPECT_THAT(results(), ElementsAre("Pending "));
    EXPECT_EQ(runs(), "");
}

TEST(ConfigureStage, AFloppyThatIsThereAlreadyIsCopiedAndLeftInserted)
{
    publishScript("bios");
    sim::patch(sim::FloppyUri, R"({"Image": "http://appliance/signatures.img"})");
    sim::writeFile(SignatureFolder + "/former.pub", "");

    EXPECT_EQ(configure("stage options=bios").status, 0);
    EXPECT_EQ(sim::shell("ls " + SignatureFolder), "biosActuatorZIP.sig\nmaker1.pub");
    EXPECT_TRUE(isFloppyInserted());
}

TEST(ConfigureStage, OnlyTheImagesOwnRegularFilesAreCopied)
{
    publishScript("bios");
    setTasks({Bios});
    sim::shell("umask 077 && echo root-only > /root/secret.key && ln -s /root/secret.key " + Floppy
               + "/stolen.pub && ln -s /root " + Floppy + "/home && mkfifo " + Floppy
               + "/waiting.sig && touch " + Floppy + "/console.sig && /usr/bin/mount --bind /dev/tty "
               + Floppy + "/console.sig");

    const sim::Result result = configure("stage");
    EXPECT_EQ(result.status, 0) << result << sim::commandLog();
    EXPECT_EQ(sim::shell("ls " + SignatureFolder), "biosActuatorZIP.sig\nmaker1.pub");
    EXPECT_THAT(sim::commandLog(), HasLogged("stolen.pub is a link"));
    EXPECT_THAT(sim::commandLog(), HasLogged("waiting.sig is no regular file"));
    // Not opened, so the terminal device tells nothing of its own.
    EXPECT_THAT(sim::commandLog(), HasLogged("console.sig is no regular file"));
}

TEST(ConfigureStage, AnotherFloppyMakesWay)
{
    publishScript("storage");
    setTasks({Storage});
    sim::writeFile("/srv/images/other.img/readme", "");
    sim::patch(sim::FloppyUri, R"({"Image": "http://appliance/other.img"})");

    EXPECT_EQ(configure("stage serversettings").status, 0) << sim::commandLog();
    EXPECT_EQ(sim::shell("ls " + SignatureFolder), "localStorageActuatorZIP.sig\nmaker1.pub");
    EXPECT_FALSE(isFloppyInserted());
}

TEST(ConfigureStage, AFloppyIsEjectedDespiteAFailureAndOtherwiseTheUserIsTold)
{
    publishScript("bios");
    setTasks({Bios});
    sim::simctl({"strike", "2", "PATCH", "VirtualMedia", "500"});
    EXPECT_EQ(configure("stage").status, 0);
    EXPECT_FALSE(isFloppyInserted());

    for (int strike = 0; strike < 3; ++strike)
        sim::simctl({"strike", "2", "PATCH", "VirtualMedia", "500"});
    const sim::Result result = configure("stage");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Unable to eject the image from Wexo Virtual Media (Floppy); eject it in Wexo, or "
                          "every later mount of an image fails as busy\n");
    EXPECT_TRUE(isFloppyInserted());
}

TEST(ConfigureStage, AnInsertThatAskingAgainCannotMendIsNotRepeated)
{
    publishScript("bios");
    setTasks({Bios});
    const struct
    {
        std::vector<std::string> fault;
        int inserts;
        std::string told;
    } cases[] = {
        // The struck insert is never answered, and nothing is sent or waited for after it.
        {{"strike", "1", "PATCH", "VirtualMedia", "stop"}, 0, "Wexo could not be reached"},
        {{"fail", "PATCH", "VirtualMedia", "503"}, 4, "Wexo is busy (status 503"},
        {{"fail", "PATCH", "VirtualMedia", "405"}, 1, "its drive turns the insert down (status 405"},
    };
    for (const auto& row : cases) {
        const std::string what = row.fault[0] + " " + row.fault.back();
        sim::simctl({"start"});
        sim::simctl({"fail", "off"});
        sim::shell("rm -f /var/tmp/qarn/qarn_*.log");
        sim::simctl({"requests", "clear"});
        sim::simctl(row.fault);

        const sim::Result result = configure("stage");

        EXPECT_EQ(result.status, 1) << what;
        EXPECT_THAT(result.out, HasSubstr(row.told)) << what;
        EXPECT_THAT(sim::commandLog(), Not(HasLogged("mount attempt 2"))) << what;
        const std::string requests = sim::simctl({"requests"});
        int inserts = 0;
        for (size_t at = requests.find("PATCH " + sim::FloppyUri); at != std::string::npos;
             at = requests.find("PATCH " + sim::FloppyUri, at + 1))
            ++inserts;
        EXPECT_EQ(inserts, row.inserts) << what;
    }
}

TEST(ConfigureStage, FailsWhenTheImageCannotBeMounted)
{
    publishScript("bios");
    for (const char* url : {"", "ftp://appliance/signatures.img", "http://appliance/branded.iso"}) {
        setTasks({{"BIOS", 1, BiosProgram, "Pending", url}});
        EXPECT_EQ(configure("stage serversettings").status, 1) << url;
    }
    EXPECT_THAT(sim::commandLog(), Not(HasLogged("mount attempt")));

    // The host does not see this image, so Qarn has no reason to eject it.
    sim::patch(sim::FloppyUri, R"({"Image": "http://appliance/unseen.img"})");
    setTasks({Bios});
    EXPECT_EQ(configure("stage serversettings").status, 1);
    EXPECT_THAT(sim::commandLog(), HasLogged("mount attempt 3"));
    EXPECT_THAT(sim::commandLog(), Not(HasLogged("mount attempt 4")));
    EXPECT_THAT(sim::commandLog(), Not(HasLogged("s3cret")));
    EXPECT_FALSE(sim::exists(SignatureFolder));
}

} // namespace
