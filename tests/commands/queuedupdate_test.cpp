// What the queue's system tests cannot reach through the command line.

#include "boottime.h"
#include "commandexecutorfactory.h"
#include "productlog.h"
#include "simnamespaces.h"
#include "simqueue.h"
#include "wexoqueuedupdateexecutor.h"

#include <gmock/gmock.h>

namespace {

class QueuedUpdate : public LoggingTest
{
protected:
    Json::Value readItem(const std::string& uri)
    {
        const HSharedPtr item = CWEXOUpdateTask(&m_adapter).getUpdateTaskQueueItem(uri.c_str());
        return sim::parseJson(item->toJsonFromHIntent().toStdString());
    }

    int finishSelfUpdate(const char* returnCode)
    {
        m_interface.syncFromNAXO(true, true, true, true);
        m_interface.takeUpRequest();
        m_interface.checkUpdateMode();
        const CCommandExecutorFactory factory(m_adapter, m_interface, /*isAutoMode=*/false,
                                              /*zenthraMode=*/false,
                                              /*isSilent=*/true, /*isQueuedUpdateMode=*/true);
        CommandExecutorPtr executor;
        factory.create(CommandIndex::WexoQueuedUpdate, {Parameters::entry("qarnreturncode", returnCode)},
                       executor);
        return executor->execute();
    }

    CNAXOAdapter m_adapter{"/opt/qarn/bin", /*zenthraMode=*/false, /*yrk10OrHigher=*/true};
    CNAXOInterface m_interface{m_adapter, /*zenthraMode=*/false};
};

TEST_F(QueuedUpdate, AnItemIsReadWithItsComponent)
{
    const std::string uri = sim::queueBundle(
        "a.zip", "",
        R"({"Name": "", "State": "complete", "UpdatableBy": "RuntimeAgent", "Created": "today", "StartAfter": "later",
            "WaitTimeSeconds": 30, "Result": {"MessageId": "Success"}})",
        R"({"Locked": false, "SizeBytes": 4294967297, "UpdatableBy": ["bmc", "RUNTIMEAGENT", "Uefi"],
            "Targets": "t1", "Activates": "afterreboot", "Criticality": "Urgent", "DeviceClass": "d1"})");
    const std::string componentUri = sim::resource(uri)["Component"].asString();

    Json::Value expected = sim::parseJson(R"({
        "Filename": "a.zip", "state": 3, "statetext": "complete", "updatableby": ["RuntimeAgent"], "command": "ApplyUpdate",
        "waittimeseconds": "30", "date": "today", "scheduledatetime": "later", "StartAfter": "later",
        "result": {"MessageId": "Success"},
        "component": {
            "name": "a", "filename": "a.zip", "version": "1.0.0", "locked": false, "activates": 2,
            "updatableby": ["WEXO", "BRELO/QARN", "Uefi"], "criticality": 0, "sizebytes": 4294967297,
            "deviceguid": "d1", "targetguids": ["t1"], "executionparameters": ""
        }})");
    expected["id"] = 'T' + uri;
    expected["uri"] = uri;
    expected["component"]["id"] = 'C' + componentUri;
    EXPECT_EQ(readItem(uri), expected);

    sim::simctl({"fail", "GET", componentUri, "500"});
    expected["component"] = Json::objectValue;
    expected["unreadcomponent"] = componentUri;
    EXPECT_EQ(readItem(uri), expected);
}

TEST_F(QueuedUpdate, ASelfUpdateEndsAsItsReturnCodeSays)
{
    const auto interruptSelfUpdate = [] {
        sim::patch(sim::RootUri, R"({"IsSelfUpdate": true, "ZQVBRELOPID": 4711})");
        sim::queueBundle("qarn.zip", "", R"({"State": "InProgress", "ResultLog": "!QARN!"})");
    };
    sim::patch(sim::SettingsUri, R"({"RebootAllowed": true})");

    interruptSelfUpdate();
    const std::string reset = sim::queueReset();
    EXPECT_EQ(finishSelfUpdate("0"), 0);
    EXPECT_TRUE(sim::rebootRequested());
    EXPECT_EQ(sim::rootMember("ZQVBRELOPID"), "0");
    sim::simctl({"delete", reset});

    interruptSelfUpdate();
    EXPECT_EQ(finishSelfUpdate(" 86 "), 86);
    EXPECT_THAT(sim::queueStates(), testing::ElementsAre("Complete Success", "Exception UpdateFailed"));
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
}

TEST_F(QueuedUpdate, OnlyANewerVersionOrBuildIsAnUpgrade)
{
    const struct
    {
        const char* version;
        const char* file;
        bool isUpgrade;
    } cases[] = {
        {"2019", "a.zip", true},
        {"2018.12", "a.zip", true},
        {"2018.9.30", "a.zip", false},
        {"", "a.zip", false},
        {"2018.11.13", "qarn-2.3.6-31.linux.zip", true},
        {"2018.11.13.9", "qarn-2.3.6-30.linux.zip", false},
    };
    for (const auto& [version, file, isUpgrade] : cases)
        EXPECT_EQ(CWEXOQueuedUpdateExecutor::checkForUpgrade(version, "2018.11.13", file), isUpgrade)
            << version;
}

TEST(BootTimes, ABootMoreThanFiveSecondsAfterTheRecordedOneIsAReboot)
{
    const QDateTime noon(QDate(2024, 3, 1), QTime(12, 0));
    EXPECT_FALSE(BootTime::isLaterBoot("20240301120000", noon.addMSecs(5999)));
    EXPECT_TRUE(BootTime::isLaterBoot("20240301120000", noon.addSecs(6)));

    EXPECT_FALSE(BootTime::isLaterBoot("20240301120000", QDateTime()));
    for (const char* unreadable : {"", "None", "20241301120000"})
        EXPECT_FALSE(BootTime::isLaterBoot(unreadable, noon)) << unreadable;
}

} // namespace
