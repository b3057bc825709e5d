#include "commandlineparser.h"
#include "sim.h"

#include <gmock/gmock.h>

namespace {

const std::string Refused = "refused";

struct Parsed
{
    std::string command; ///< "INDEX NAME=value ...", with "#id" after a parameter of the set command.
    std::string printed;
};

std::string describe(const HSharedPtr& node)
{
    QString text = QString::number(node->integer("command_index"));
    for (const HSharedPtr& entry : node->child("parameters")->children("parameter")) {
        text += " " + entry->text("parameter_name") + "=" + entry->text("parameter_value");
        if (const int id = entry->integer("parameter_index"); id != -1)
            text += QString("#%1").arg(id);
    }
    return text.toStdString();
}

Parsed parse(const std::string& line)
{
    CCommandLineParser parser;
    testing::internal::CaptureStdout();
    const bool accepted = parser.parseCommandLine(QString::fromStdString(line));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(accepted, !parser.getCommandHIntent().isNull()) << line;
    return {accepted ? describe(parser.getCommandHIntent()) : Refused, printed};
}

void expectParsedSilently(const std::vector<std::pair<std::string, std::string>>& cases)
{
    for (const auto& [line, expected] : cases) {
        const Parsed parsed = parse(line);
        EXPECT_EQ(parsed.command, expected) << line;
        EXPECT_EQ(parsed.printed, "") << line;
    }
}

TEST(CommandLine, KeywordSelectsTheCommand)
{
    expectParsedSilently({
        {"/?", "1"},
        {"/HeLp", "1"},
        {"-status", "2"},
        {"-stage", "3"},
        {"-deploy", "4"},
        {"-deployreboot", "5"},
        {"-register", "9"},
        {"-deregister", "10"},
        {"-clearstaging", "11"},
        {"-activate", "12"},
        {"-stop", "13"},
        {"-start", "14"},
        {"-version", "15"},
        {"-deployfinish", "16"},
        {"-verify   ", "17"},
        {"-isselfupdate", "19"},
        {"-importconfigfromdorlo", "23"},
        {"-clearwexocreds", "26"},
        {"", Refused},
        {"-", Refused},
        {"help", Refused},
        {"--help", Refused},
        {" -help", Refused},
        {"-recover", Refused},
        {"-schedule", Refused},
    });
}

TEST(CommandLine, EachCommandTakesOnlyItsOwnParameters)
{
    expectParsedSilently({
        {"-help me", Refused},
        {"-register wexousername=a", Refused},
        {"-status ServerSettings=x", "2 SERVERSETTINGS=x"},
        {"-status bogus serversettings", Refused},
        {"-stage  simulate", "3 SIMULATE="},
        {"-deploy offlinehighsecurity noautoverify", "4 OFFLINEHIGHSECURITY= NOAUTOVERIFY="},
        {"-deploy simulate  noautoverify", Refused},
        {"-deployreboot offlinehighsecurity", Refused},
        {"-activate force", "12 FORCE="},
        {"-stop wexousername=Op wexopassword=a=b", "13 WEXOUSERNAME=Op WEXOPASSWORD=a"},
        {"-version SHORT", "15 SHORT="},
        {"-version short extra", Refused},
        {"-deployfinish foo qarnreturncode=3", "16 QARNRETURNCODE=3"},
        {"-deployfinish qarnreturncode=5 other", Refused},
        {"-deployfinish qarnreturncode", Refused},
        {"-configure options=bios,raid stage serversettings=x",
         "20 OPTIONS=bios,raid STAGE= SERVERSETTINGS="},
        {"-configure options=raid", Refused},
        {"-configure options", Refused},
        {"-configure", Refused},
    });
}

TEST(CommandLine, PathsMustExistOrBeCreatable)
{
    sim::writeFile("/tmp/my settings.dat", "");
    expectParsedSilently({
        {"-importconfig /tmp/my settings.dat", "7 FILENAME=/tmp/my settings.dat"},
        {"-importconfig", Refused},
        {"-exportconfig", "8 FILENAME="},
        {"-exportconfig /tmp/new/folder/a.dat", "8 FILENAME=/tmp/new/folder/a.dat"},
        {"-importkeys DIR=/tmp", "22 IMPORTKEYS=/tmp"},
        {"-importkeys dir=/tmp/missing", Refused},
        {"-importkeys path=/tmp", Refused},
        {"-importkeys", Refused},
    });
    EXPECT_TRUE(sim::exists("/tmp/new/folder"));

    // The folder of an export is made one folder at a time, and what stops it is named.
    const Parsed underFile = parse("-exportconfig /tmp/my settings.dat/a.dat");
    EXPECT_EQ(underFile.command, Refused);
    EXPECT_EQ(underFile.printed,
              "Could not create the folder /tmp/my settings.dat, because /tmp/my settings.dat "
              "cannot be opened: Not a directory\n");

    const Parsed missing = parse("-importconfig /tmp/missing.dat");
    EXPECT_EQ(missing.command, Refused);
    EXPECT_EQ(missing.printed,
              "Unable to read the configuration file /tmp/missing.dat: No such file or directory\n");
}

TEST(CommandLine, ARefusedLineDoesNotHandOutThePreviousCommand)
{
    CCommandLineParser parser;
    ASSERT_TRUE(parser.parseCommandLine("-activate force"));
    const HSharedPtr first = parser.getCommandHIntent();

    EXPECT_FALSE(parser.parseCommandLine("-bogus"));
    EXPECT_TRUE(parser.getCommandHIntent().isNull());
    EXPECT_EQ(describe(first), "12 FORCE=");
}

TEST(SetParameters, AcceptedValuesAreRecordedWithTheirIds)
{
    const std::string longestMessage(256, 'm');
    expectParsedSilently({
        {"-set pollingintervalinminutes=1440 mode=AutoDeploy",
         "6 POLLINGINTERVALINMINUTES=1440#1 MODE=AutoDeploy#2"},
        {"-set stagingdirectory=/a/B", "6 STAGINGDIRECTORY=/a/B#3"},
        {"-set force=firmware,all force=firmware,Downgrade", "6 FORCE=ALL#4 FORCE=firmware,Downgrade#4"},
        {"-set ignorewarnings=True optionalcomponents=wbem,snmp",
         "6 IGNOREWARNINGS=True#5 OPTIONALCOMPONENTS=wbem,snmp#6"},
        {"-set action=yes rebootmessage=" + longestMessage,
         "6 ACTION=yes#7 REBOOTMESSAGE=" + longestMessage + "#8"},
        {"-set rebootdelay=60 rebootdelay=3600", "6 REBOOTDELAY=60#9 REBOOTDELAY=3600#9"},
        {"-set baselineuri=HTTPS://H/A.ISO baselineuri=none",
         "6 BASELINEURI=HTTPS://H/A.ISO#10 BASELINEURI=none#10"},
        {"-set savelogs=false stageretrycount=0", "6 SAVELOGS=false#11 STAGERETRYCOUNT=0#12"},
        {"-set tpmbypassflag=true enablewexoqueuedupdates=true",
         "6 TPMBYPASSFLAG=true#13 ENABLEWEXOQUEUEDUPDATES=true#24"},
        {"-set installstageoccurredmode=stagedinautomode", "6 INSTALLSTAGEOCCURREDMODE=stagedinautomode#21"},
        {"-set rebootallowed=yes rebootallowed=No", "6 REBOOTALLOWED=True#23 REBOOTALLOWED=False#23"},
        {"-set wexousername=op wexopassword=pw", "6 WEXOUSERNAME=op#25 WEXOPASSWORD=pw#26"},
        {"-set", Refused},
        {"-set mode", Refused},
        {"-set foo=1 mode=autostage", Refused},
        {"-set operationrequestor=x", Refused},
        {"-set installstageoccurredmode=bogus", Refused},
    });
}

TEST(SetParameters, TheFirstRefusedValueIsExplained)
{
    const std::string force = "Supported values are DOWNGRADE, REWRITE, FIRMWARE, SOFTWARE, ALL or None";
    const std::pair<std::string, std::string> cases[] = {
        {"pollingintervalinminutes=1 mode=auto", "Value given is out of range (2-1440)"},
        {"foo=1 rebootdelay=59", "Value given is out of range (60-3600)"},
        {"mode=autodeploy rebootdelay=3601", "Value given is out of range (60-3600)"},
        {"stageretrycount=-1", "Value given is out of range (0-10)"},
        {"stageretrycount=many", "Value given is out of range (0-10)"},
        {"mode=auto", "Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot"},
        {"stagingdirectory=", "Staging directory path cannot be empty"},
        {"force=", force},
        {"force=firmware,,rewrite", force},
        {"optionalcomponents=none,xyz", "Supported values are SNMP, KUVO, WBEM, or None"},
        {"savelogs=yes", "Supported values are true or false"},
        {"rebootallowed=1", "Supported values are true or false"},
        {"action=sometimes", "Supported values for rebootaction are Always, Never or IfNeeded"},
        {"rebootmessage=" + std::string(257, 'm'),
         "Maximum allowed length for rebootmessage is 256 characters"},
        {"baselineuri=ftp://h/a.iso", "Baselineuri value must start with http/https and end with .iso"},
    };
    for (const auto& [parameters, reason] : cases) {
        const Parsed parsed = parse("-set " + parameters);
        EXPECT_EQ(parsed.command, Refused) << parameters;
        EXPECT_EQ(parsed.printed, "Invalid options: " + reason + "\n") << parameters;
    }
}

TEST(SetParameters, TheHelpTextNamesEverySetting)
{
    QHash<QString, int> publicNames;
    QHash<QString, int> internalNames;
    CCommand::initSetCommandParamHash(publicNames, internalNames);

    const std::string help = sim::readFile("/opt/qarn/doc/OnDemandHelp.txt");
    for (const QString& name : publicNames.keys())
        EXPECT_THAT(help, testing::HasSubstr(" " + name.toLower().toStdString() + "="));
}

} // namespace
