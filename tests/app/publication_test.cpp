#include "commandexecutor.h"
#include "logmatcher.h"
#include "productlog.h"
#include "simnamespaces.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

namespace {

class CPublisher : public CCommandExecutor
{
public:
    CPublisher(bool isAutoMode, bool isSilent, CNAXOInterface& interface)
        : CCommandExecutor(isAutoMode, isSilent, interface)
    {
    }

    int execute() override { return setStatusAndMessageID("Installing", RetCode::Success); }
};

class Publication : public LoggingTest
{
protected:
    /// The ids up to the first empty one.
    static std::vector<std::string> additionalIds()
    {
        const Json::Value entries = sim::resource(sim::SettingsUri)["AdditionalMessageIDs"];
        std::vector<std::string> ids;
        for (Json::ArrayIndex i = 0; i < entries.size() && entries[i]["MessageID"] != ""; ++i)
            ids.push_back(entries[i]["MessageID"].asString());
        return ids;
    }

    void takeOverApplianceRequest()
    {
        sim::applianceRequest(R"({"BaselineUri": "http://h/a.iso", "InstallState": {"State": "Pending"}})");
        interface.syncFromNAXO(true, true, true, true);
        interface.takeUpRequest();
        interface.syncOStoZQVTools(/*queuedMode=*/false);
    }

    CNAXOAdapter adapter{"/opt/qarn/bin", false, true};
    CNAXOInterface interface {
        adapter, false
    };
    CPublisher onDemand{false, false, interface};
    CPublisher automatic{true, false, interface};
};

TEST_F(Publication, RecordsStateMessageAndHowTheOperationWasStarted)
{
    const std::tuple<CPublisher&, std::string, std::string> cases[] = {
        {onDemand, "Staging", "StagedInOnDemandMode"},
        {automatic, "Staging", "StagedInAutoMode"},
        {onDemand, "Installing", "DeployedInOnDemandMode"},
        {automatic, "Activating", "DeployedInOnDemandMode"},
        {automatic, "Activated", "DeployedInAutoMode"},
    };
    for (const auto& [executor, state, viaMode] : cases) {
        EXPECT_EQ(executor.setStatusAndMessageID(state.c_str(), RetCode::Success), 0) << state;
        EXPECT_EQ(sim::setting("RequestStatus"), state);
        EXPECT_EQ(sim::setting("MessageID"), "Success");
        EXPECT_EQ(sim::setting("InstallOrStageOccurredViaMode"), viaMode) << state;
    }
}

TEST_F(Publication, ACodeWithoutMessageIdPublishesNothing)
{
    EXPECT_EQ(onDemand.setStatusAndMessageID("Staging", 20), 20);
    EXPECT_THAT(sim::requests(), IsEmpty());
}

TEST_F(Publication, AFailureListsItsOwnIdAlsoBeforeAnyInventoryExists)
{
    EXPECT_EQ(onDemand.setStatusAndMessageID("InstallFailed", 44, {RetCode::FileCopyError}), 0);
    EXPECT_THAT(additionalIds(), ElementsAre("FileCopyError", "ZQVBRELODeploymentFailed"));
    EXPECT_EQ(sim::resource(sim::SettingsUri)["AdditionalMessageIDs"].size(), 10u);
}

TEST_F(Publication, FailedDependenciesAreReportedOnlyAfterADeployment)
{
    ASSERT_EQ(interface.setBool("SystemInventory", "HasFailedDependencies", true), 0);

    onDemand.setStatusAndMessageID("Staged", RetCode::Success);
    onDemand.setStatusAndMessageID("Activated", RetCode::Success, {}, /*activatedWithoutDeploy=*/true);
    EXPECT_THAT(additionalIds(), IsEmpty());

    onDemand.setStatusAndMessageID("Activated", RetCode::Success);
    EXPECT_THAT(additionalIds(), ElementsAre("FailedDependencyComponent"));
}

TEST_F(Publication, KeepsTheFirstTenAdditionalIds)
{
    EXPECT_EQ(onDemand.setAdditionalMessageID({}), 1);
    EXPECT_EQ(onDemand.setAdditionalMessageID({34, 35, 36, 37, 38, 40, 41, 42, 43, 44, 45}), 0);
    ASSERT_EQ(additionalIds().size(), 10u);
    EXPECT_EQ(additionalIds().back(), "ZQVBRELODeploymentFailed");
}

TEST_F(Publication, AFailedWriteNeverReadsAsSuccess)
{
    interface.syncFromNAXO(true, false, false, false);
    interface.takeUpRequest();
    sim::simctl({"fail", "PATCH", "zqvqarn/settings", "500"});

    EXPECT_EQ(onDemand.execute(), 1);
    EXPECT_EQ(onDemand.setAdditionalMessageID({RetCode::FileCopyError}), 1);
    EXPECT_EQ(sim::setting("RequestStatus"), "Idle");
}

TEST_F(Publication, ProgressReachesTheApplianceUntilItChangesItsRequest)
{
    takeOverApplianceRequest();
    EXPECT_EQ(onDemand.setStatusAndMessageID("Staging", RetCode::Success), 0);
    EXPECT_EQ(sim::applianceState(), "Staging");

    sim::applianceRequest(R"({"BaselineUri": "http://h/b.iso", "InstallState": {"State": "Pending"}})");
    testing::internal::CaptureStdout();
    EXPECT_EQ(onDemand.setStatusAndMessageID("Staged", RetCode::Success), 16);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Operation request was changed unexpectedly while processing previous request\n");
    EXPECT_EQ(sim::applianceState(), "Pending");
}

TEST_F(Publication, OnlyACommandOfTheUserPrints)
{
    CPublisher silent(false, true, interface);

    testing::internal::CaptureStdout();
    onDemand.printUserMessage(" two \n words ", true, false, CCommandExecutor::MsgInfo, 0);
    onDemand.printUserMessage(" unlogged ", false, true, CCommandExecutor::MsgConsoleOnly, 0);
    onDemand.printUserMessage("", false, true, CCommandExecutor::MsgInfo, 0);
    automatic.printUserMessage("from the service", true, true, CCommandExecutor::MsgWarning, 0);
    silent.printUserMessage("from inside", true, true, CCommandExecutor::MsgError, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "two words unlogged \n");

    for (const char* message : {"two words", "from the service", "from inside"})
        EXPECT_THAT(logText(), sim::HasLogged(message));
    EXPECT_THAT(logText(), Not(sim::HasLogged("unlogged")));
}

} // namespace
