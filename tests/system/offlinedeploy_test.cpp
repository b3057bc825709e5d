#include "qarnlog.h"

using sim::HasLogged;
using testing::Not;

namespace {

const std::string StagingDirectory = "/var/tmp/qarn/stagingdirectory";

/// An entry that is for Qarn, unless `changes` overrides members of it.
Json::Value entry(const std::string& fileName, const std::string& changes = "{}")
{
    Json::Value value = sim::parseJson(R"({"UpdatableBy": ["RuntimeAgent"], "Command": "ApplyUpdate",
                                           "ExecutionParameters": "-s -f", "WaitTimeSeconds": 0})");
    value["Filename"] = fileName;
    const Json::Value overrides = sim::parseJson(changes);
    for (const std::string& name : overrides.getMemberNames())
        value[name] = overrides[name];
    return value;
}

std::string installSet(const std::vector<Json::Value>& entries)
{
    Json::Value set;
    for (const Json::Value& value : entries)
        set["Sequence"].append(value);
    return set.toStyledString();
}

void insertFloppy(const std::string& content, const std::string& fileName = "installset.json")
{
    sim::writeFile("/srv/images/set.img/" + fileName, content);
    sim::shell("vmedia insert Floppy set.img");
}

/// The log of the command, whose exit status never tells anything.
std::string deploy(const std::string& environment = "ZENTHRA=1")
{
    const sim::Result result = sim::run("cd /tmp && " + environment + " qarn -deploy offlinehighsecurity");
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_NE(result.out, "") << "its exit status never tells, so its last line does";
    return sim::commandLog();
}

TEST(OfflineDeploy, CopiesAndAnnouncesTheEntriesThatAreForQarn)
{
    sim::shell("mkdir -p /mnt/boot/packages && cd /mnt/boot/packages && touch a b c d e ../outside");
    insertFloppy(installSet({
        entry("missing"),
        entry("b", R"({"UpdatableBy": ["runtimeagent"], "Command": "applyupdate", "WaitTimeSeconds": "30"})"),
        entry("c", R"({"UpdatableBy": ["RuntimeAgent", "Bmc"]})"),
        entry("d", R"({"Command": "Wait"})"),
        entry("e", R"({"ExecutionParameters": null})"),
        entry("../qarn_1.log"),
        entry("/mnt/boot/outside"),
        entry("a", R"({"ExecutionParameters": "", "WaitTimeSeconds": "soon"})"),
    }));

    const std::string log = deploy();
    EXPECT_THAT(log, HasLogged("Floppy mounted at /media/usb0"));
    EXPECT_THAT(log, HasLogged("Component missing do not exist in the staging directory"));
    EXPECT_EQ(sim::shell("grep -ho 'Deploying.*' /var/tmp/qarn/qarn_*.log | sed 's/ *$//'"),
              "Deploying component (b) with parameters (-s -f)\n"
              "Deploying component (a) with parameters ()");
    EXPECT_EQ(sim::shell("ls " + StagingDirectory), "a\nb");
    EXPECT_THAT(sim::requests(), testing::IsEmpty());
}

TEST(OfflineDeploy, ALargeSetComesFromTheOlderLayoutWithinTheTimeLimit)
{
    std::vector<Json::Value> entries;
    for (int i = 1; i <= 12; ++i) {
        sim::writeFile("/mnt/boot/zqv/swpackages/part" + std::to_string(i), "");
        entries.push_back(entry("part" + std::to_string(i)));
    }
    insertFloppy(installSet(entries));

    EXPECT_THAT(deploy(), HasLogged("Deploying component (part12)"));
}

TEST(OfflineDeploy, AnInstallSetInTheWorkingDirectoryIsNotRead)
{
    sim::writeFile("/mnt/boot/packages/a", "");
    sim::writeFile("/tmp/installset.json", installSet({entry("a")}));
    insertFloppy("", "readme");

    EXPECT_THAT(deploy(), HasLogged("Unable to find installset.json on a floppy or USB drive of the host"));
    EXPECT_FALSE(sim::exists(StagingDirectory + "/a"));
}

TEST(OfflineDeploy, TheLogSaysWhyNothingWasAnnounced)
{
    insertFloppy("{ broken");
    EXPECT_THAT(deploy(""), HasLogged("This command is not supported; it is supported only in offline mode"));
    EXPECT_THAT(sim::commandLog(), Not(HasLogged("Floppy mounted")));
    EXPECT_THAT(deploy(), HasLogged("error while parsing file; file content: { broken"));

    sim::writeFile("/srv/images/set.img/installset.json", installSet({entry("a")}));
    EXPECT_THAT(deploy(), HasLogged("Unable to copy folder"));
    EXPECT_THAT(sim::commandLog(), Not(HasLogged("Deploying")));
}

} // namespace
