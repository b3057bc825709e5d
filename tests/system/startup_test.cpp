#include "qarnlog.h"
#include "simnamespaces.h"

#include <csignal>
#include <optional>
#include <tuple>

using sim::HasLogged;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

const std::string Version = "Qarn version 2.3.6.0 \"30\"\n";
const std::string Invalid = "Command or parameter(s) is invalid or out-of-range. Use qarn /help to get "
                            "available commands and syntax.\n";

struct Run
{
    std::string line;
    int status;
    std::string output;
};

void expectRuns(const std::vector<Run>& runs)
{
    for (const Run& expected : runs) {
        const sim::Result result = sim::run(expected.line);
        EXPECT_EQ(result.status, expected.status) << expected.line;
        EXPECT_EQ(result.out, expected.output) << expected.line;
        EXPECT_EQ(result.err, "") << expected.line;
    }
}

TEST(StartUp, AnswersWhatNeedsNoManagementProcessor)
{
    const std::string help = sim::readFile("/opt/qarn/doc/OnDemandHelp.txt") + "\n";
    expectRuns({
        {"qarn -version", 0, Version},
        {"qarn /VERSION Short", 0, "2.3.6.0 \"30\"\n"},
        {"qarn --silent -version -installer", 0, Version},
        {"cd /etc && qarn -help", 0, help},
        {"qarn '/?'", 0, help},
        {"qarn", 1, Invalid},
        {"qarn -installer", 1, Invalid},
        {"qarn -svc", 1, Invalid},
        {"qarn -version /svc", 1, Invalid},
        {"qarn -version --SILENT", 1, Invalid},
        {"qarn -set rebootdelay=30", 1, "Invalid options: Value given is out of range (60-3600)\n" + Invalid},
        {"qarn -importconfig /tmp/none.dat", 1,
         "Unable to read the configuration file /tmp/none.dat: No such file or directory\n" + Invalid},
        {"qarn /waitforupgrade", 1, ""},
        {"qarn -migratedb", 1, ""},
        {"rm /opt/qarn/doc/*; qarn -help", 1, "Failed to read the ../doc/OnDemandHelp.txt content\n"},
    });
    EXPECT_THAT(sim::requests(), IsEmpty());
    EXPECT_THAT(sim::commandLog(), Not(HasLogged("EXIT STATUS")));
}

TEST(StartUp, RefusesAServerWithoutTheManagementProcessor)
{
    sim::writeScript("/usr/local/bin/lspci", "echo '0000:01:00.0 7e21:5b17 6d4a:0001'");
    expectRuns({{"qarn -version", 1, "Qarn is not supported on pre-Yrk10(Yrk9/Yrk8) systems.\n"}});
    EXPECT_FALSE(sim::exists("/var/tmp/qarn"));
}

TEST(StartUp, OnlyTheInstallerPassesItsLock)
{
    const std::string busy = "Qarn installation is in progress, please retry the command later.\n";
    sim::writeFile("/tmp/installer.lock", "");
    expectRuns({
        {"qarn -version", 1, busy},
        {"qarn -version -installer", 1, busy},
        {"qarn -installer -version", 0, Version},
        {"qarn -migratedb", 1, ""},
    });
}

TEST(StartUp, CommandsWaitForAnUnfinishedInitialisation)
{
    const std::string busy = "Qarn initialization is in progress, please retry the command later.\n";
    sim::writeFile("/usr/local/qarn/qarn_recovery.dat", "");
    expectRuns({{"qarn -status", 1, busy}, {"qarn -deregister", 1, busy}, {"qarn -version", 0, Version}});
    EXPECT_THAT(sim::requests(), IsEmpty());
    EXPECT_THAT(sim::run("qarn -status SERVERSETTINGS").out, Not(HasSubstr(busy)));
}

TEST(StartUp, DeploymentsAreRefusedWhenThereIsNothingToDeploy)
{
    const std::string empty =
        "No action needed, firmware deployment request and Wexo task queue both are empty.\n";
    sim::patch(sim::ManagerUri, R"({"FirmwareVersion": "Wexo 5 v2.10"})");
    expectRuns({{"qarn -stage", 1, empty}, {"qarn -deploy", 1, empty}, {"qarn -deployreboot", 1, empty}});

    sim::patch(sim::SettingsUri, R"({"EnableWexoQueuedUpdates": false})");
    expectRuns({{"qarn -deploy", 1, "Firmware update request is not supported\n"}});

    EXPECT_THAT(sim::commandLog(), HasLogged("| WEXO Type: Wexo5 || Firmware Version: 2.10 |"));
    EXPECT_THAT(sim::commandLog(), HasLogged("| OS Name: VMware ESXi || OS Version: 7.0.3 |"));
}

TEST(StartUp, NoSecretOfTheCommandLineReachesTheLog)
{
    for (const char* arguments : {
             "wexopassword=hush",
             "'-status wexopassword=hush hush'",
             "set 'WexoPassword=very hush'",
             "-installer -set baselineuri=HTTP://me:hush@host/a.zip",
             "-http://me:hush@host/a.iso",
             "-deployfinish 'wexopassword=very hush'",
         }) {
        EXPECT_EQ(sim::run(std::string("qarn ") + arguments).status, 1) << arguments;
        EXPECT_EQ(sim::run("cat /var/tmp/qarn/*.log | tr -d '[:space:]' | grep -ci hush").out, "0\n")
            << arguments;
    }
}

TEST(StartUp, CredentialsOfACommandServeThatRunOnly)
{
    const std::string reachedQueue = "Wexo task queue both are empty";
    sim::setSecurity(4, "operator:open sesame=1");

    const sim::Result prompted = sim::run("qarn -deploy wexousername=operator", "open sesame=1\n");
    EXPECT_THAT(prompted.out, HasSubstr("Provide Wexo password for Wexo username: "));
    EXPECT_THAT(prompted.out, HasSubstr(reachedQueue));
    EXPECT_EQ(sim::resource("/redfish/v1/SessionService/Sessions/")["Members"].size(), 0u);

    EXPECT_THAT(sim::run("qarn -deploy").out, Not(HasSubstr(reachedQueue)));
}

TEST(StartUp, SetStoresOnlyCredentialsThatWork)
{
    sim::setSecurity(4, "operator:secret");

    const sim::Result refused = sim::run("qarn -set wexousername=operator wexopassword=wrong");
    EXPECT_THAT(refused.out, HasSubstr("Wexo cannot be accessed with the username and password supplied."));
    EXPECT_EQ(refused.status, 1);

    // A folder in place of the key file, so that nothing can be stored.
    sim::shell("mkdir -p /var/tmp/qarn/qarn_aes");
    const sim::Result unsaved =
        sim::run("qarn -set wexousername=operator wexopassword=secret stageretrycount=6");
    EXPECT_THAT(unsaved.out, HasSubstr("Error while saving credentials to database."));
    EXPECT_EQ(unsaved.status, 1);
    EXPECT_EQ(sim::setting("StageRetryCount"), "6");
    sim::shell("rmdir /var/tmp/qarn/qarn_aes");

    EXPECT_THAT(sim::run("qarn -set wexousername=operator wexopassword=secret").out,
                HasSubstr("Successfully saved Wexo credentials."));
    EXPECT_THAT(sim::run("qarn -deploy").out, HasSubstr("Wexo task queue both are empty"));

    EXPECT_EQ(sim::run("qarn -set wexousername=operator wexopassword=wrong stageretrycount=7").status, 1);
    EXPECT_EQ(sim::setting("StageRetryCount"), "7");
}

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

int refusedLogins()
{
    return std::stoi(sim::simctl({"logins"}));
}

TEST(StartUp, ARefusedLoginIsSentOnceAndNamed)
{
    sim::setSecurity(4, "operator:secret");
    ASSERT_EQ(sim::run("qarn -set wexousername=operator wexopassword=secret").status, 0);
    sim::simctl({"login", "operator:changed"});

    const std::string refusal =
        "Wexo refused the login of user operator. Store a user name and password that "
        "Wexo accepts with qarn -set wexousername=NAME wexopassword=PASSWORD.\n";
    // A login given for the one run is not the stored one, and storing it is no advice.
    const std::string refusalOfTheRun =
        "Wexo refused the login of user operator given with the command. Give "
        "the user name and password of a Wexo account.\n";
    const std::string ofTheRun = " wexousername=operator wexopassword=wrong";
    const std::pair<std::string, std::string> runs[] = {
        {"qarn -status", refusal},
        {"qarn -status SERVERSETTINGS", refusal},
        {"qarn -set mode=autostage", refusal},
        {"qarn -stage", refusal},
        {"qarn -deploy", refusal},
        {"qarn -exportconfig /tmp/backup.dat", refusal},
        {"qarn -importconfig /var/tmp/qarn/backup_cfg.dat", refusal},
        {"qarn -exportconfig /tmp/backup.dat" + ofTheRun, refusalOfTheRun},
        {"qarn -importconfig /var/tmp/qarn/backup_cfg.dat" + ofTheRun, refusalOfTheRun},
        {"qarn -status" + ofTheRun, refusalOfTheRun},
    };
    for (const auto& [command, message] : runs) {
        const int before = refusedLogins();
        const sim::Result result = sim::run(command);
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_EQ(result.out, message) << command;
        EXPECT_EQ(refusedLogins() - before, 1) << command;
    }

    // Other credentials are tried once each: the ones given, then the stored ones.
    const int before = refusedLogins();
    const sim::Result wrong = sim::run("qarn -set wexousername=operator wexopassword=wrong mode=autostage");
    EXPECT_EQ(wrong.out, "Wexo cannot be accessed with the username and password supplied.\n" + refusal);
    EXPECT_EQ(refusedLogins() - before, 2);
}

TEST(StartUp, AWexoThatIsAwayCostsOneTryAndIsNamed)
{
    sim::setSecurity(4, "operator:secret");
    ASSERT_EQ(sim::run("qarn -set wexousername=operator wexopassword=secret").status, 0);
    const std::tuple<const char*, std::string, std::string> faults[] = {
        {"Stopped", "simctl stop", "I/O error"},
        {"Busy", "mkdir /tmp/away && mv /vmfs/devices/char/vmkdriver/zqvwexo-d0ccb[1-9]* /tmp/away",
         "I/O error"},
        {"NoKeyAgreement", "simctl garble-certificate", "the channel could not be secured (Access denied)"},
    };
    for (const auto& [name, fault, cause] : faults) {
        SCOPED_TRACE(name);
        const std::string away =
            "Wexo could not be reached: " + cause
            + ". Check that Wexo is running and that no other program holds its channel, "
              "then try again.\n";
        sim::shell(fault);
        // A device that another process holds is busy for Qarn.
        std::optional<sim::Background> holder;
        if (std::string(name) == "Busy")
            holder.emplace("exec 3<>/vmfs/devices/char/vmkdriver/zqvwexo-d0ccb0; touch /tmp/held; sleep 600");
        ASSERT_TRUE(sim::waitUntil([&] { return !holder || sim::exists("/tmp/held"); }));

        for (const char* command : {"qarn -status", "qarn -status SERVERSETTINGS", "qarn -set mode=autostage",
                                    "qarn -set wexousername=operator wexopassword=secret"}) {
            sim::shell("rm -f /var/tmp/qarn/qarn_*.log");
            const sim::Result result = sim::run(command);
            EXPECT_EQ(result.status, 1) << command;
            EXPECT_EQ(result.out, away) << command;
            // Each try costs a minute on the channel: the first one that fails is the last, and the health
            // log, whose channel would fail alike, is not opened.
            const std::string log = sim::commandLog();
            EXPECT_EQ(occurrences(log, "Wexo could not be reached ("), 1) << command;
            EXPECT_LE(occurrences(log, "failed with status 0"), 1) << command;
            EXPECT_THAT(log, Not(HasSubstr("AllocateBlackboxClass"))) << command;
        }
        if (holder)
            holder->signal(SIGKILL);
        sim::shell("simctl start; simctl mend-certificate; mv /tmp/away/* /vmfs/devices/char/vmkdriver/ "
                   "2>/dev/null; "
                   "true");
    }
}

} // namespace

TEST(StartUp, AFailedFirstRegistrationKeepsTheSettingsThatWexoHolds)
{
    // A server error is asked again; a refusal ends the run's one registration, and the next one registers
    // what Wexo did not take.
    for (const auto& [status, firstStatus] : {std::pair{"500", 0}, std::pair{"404", 1}}) {
        // What the administrator chose before Qarn first registered, and a root namespace that Wexo refuses
        // once.
        sim::patch(sim::SettingsUri, R"({"RebootOptions": {"DelaySeconds": 70, "RebootMessage": "Mine"}})");
        sim::simctl({"strike", "1", "PUT", "Systems/1/zqvqarn/$", status});
        const sim::Result first = sim::run("qarn -set savelogs=true");
        EXPECT_EQ(first.status, firstStatus) << status;
        if (firstStatus != 0) {
            EXPECT_THAT(first.out, HasSubstr("Failed to register Qarn as external provider. What Wexo has "
                                             "taken is kept, and the next command registers the rest"));
            EXPECT_EQ(sim::run("qarn -set savelogs=true").status, 0);
        }
        EXPECT_EQ(sim::resource(sim::SettingsUri)["RebootOptions"],
                  sim::parseJson(R"({"Action": "IfNeeded", "DelaySeconds": 70, "RebootMessage": "Mine"})"))
            << status;
        EXPECT_EQ(sim::setting("SaveLogs"), "true") << status;
        sim::simctl({"delete", sim::ProviderUri});
    }
}

// Each namespace that is missing asks for the registration, and each try would send the whole sequence
// again against the same refusal: a run registers once, and says why it could not.
TEST(StartUp, ARefusedPartOfTheRegistrationIsToldAndTriedOnceACommand)
{
    sim::simctl({"fail", "PUT", "RegistryStore", "500"});
    for (const char* command : {"qarn -status", "qarn -set savelogs=true", "qarn -deploy"}) {
        sim::simctl({"requests", "clear"});
        const sim::Result result = sim::run(command);
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_THAT(result.out,
                    HasSubstr("Failed to register Qarn as external provider. What Wexo has taken is "
                              "kept, and the next command registers the rest"))
            << command;
        EXPECT_THAT(result.out, Not(HasSubstr("credentials"))) << command;
        int providerPuts = 0;
        for (const std::string& request : sim::requests())
            providerPuts += request.rfind("PUT " + sim::ProviderUri + " ", 0) == 0;
        EXPECT_EQ(providerPuts, 1) << command;
    }
}
