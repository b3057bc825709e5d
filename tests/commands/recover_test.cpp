#include "commandexecutorfactory.h"
#include "productlog.h"
#include "simbaseline.h"
#include "unrecordedoutcome.h"
#include "worklock.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <optional>

using testing::ElementsAre;

namespace {

class Recover : public LoggingTest
{
protected:
    static void leaveRequestIn(const std::string& state)
    {
        sim::patch(sim::SettingsUri, R"({"MessageID": "Success", "RequestStatus": ")" + state + R"("})");
    }

    int recover(bool isAutoMode = true)
    {
        naxo.syncFromNAXO(true, true, true, true);
        naxo.takeUpRequest();
        CommandExecutorPtr executor;
        CCommandExecutorFactory(adapter, naxo, isAutoMode, false, false, false)
            .create(CommandIndex::Recover, {}, executor);
        return executor->execute();
    }

    int argc = 1;
    char program[5] = "qarn";
    char* argv[2] = {program, nullptr};
    QCoreApplication application{argc, argv};
    CNAXOAdapter adapter{"/opt/qarn/bin", false, true};
    CNAXOInterface naxo{adapter, false};
};

TEST_F(Recover, SettlesOnlyARequestThatNobodyWorksOn)
{
    using Kind = UnrecordedOutcome::Kind;
    enum class Whose { Own, Another, Unknown };
    const struct
    {
        std::string state;
        bool isAutoMode;
        Kind recorded;
        Whose whose;
        bool heldElsewhere;
        int result;
        std::string outcome;
    } cases[] = {
        {"staging", true, Kind::None, Whose::Own, false, 51, "StageFailed RecoveryStageFailed"},
        {"Installing", false, Kind::None, Whose::Own, false, 52, "InstallFailed RecoveryDeployFailed"},
        {"Staging", false, Kind::Staged, Whose::Own, false, 33, "Staged Success"},
        {"Staged", true, Kind::None, Whose::Own, false, 27, "Staged Success"},
        {"Installing", true, Kind::None, Whose::Own, true, 27, "Installing Success"},
        {"Staging", false, Kind::Staged, Whose::Own, true, 27, "Staging Success"},
        // A record that an earlier request left, or one that names no request, settles nothing.
        {"Staging", false, Kind::Staged, Whose::Another, false, 51, "StageFailed RecoveryStageFailed"},
        {"Installing", true, Kind::DeployRun, Whose::Another, false, 52,
         "InstallFailed RecoveryDeployFailed"},
        {"Installing", true, Kind::DeployRun, Whose::Unknown, false, 52,
         "InstallFailed RecoveryDeployFailed"},
    };
    // The report of an earlier deployment, which no deployment of this request wrote.
    sim::writeFile("/var/zqv/log/localhost/ZQVBRELO_InstallDetails.xml",
                   "<InstallDetails><NodeReturnCode>1</NodeReturnCode></InstallDetails>");
    // Only the run that recovers takes the request up: the earlier one is there only for its record.
    const auto requestBaseline = [this](const std::string& uri) {
        sim::patch(sim::SettingsUri, R"({"UriBaseline": ")" + uri + R"("})");
        naxo.syncFromNAXO(true, true, true, true);
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.state + " " + std::to_string(static_cast<int>(row.whose)));
        leaveRequestIn(row.state);
        requestBaseline(row.whose == Whose::Another ? "http://depot.example/earlier.iso"
                                                    : "http://depot.example/this.iso");
        UnrecordedOutcome::leave(row.recorded, naxo);
        requestBaseline("http://depot.example/this.iso");
        if (row.whose == Whose::Unknown)
            sim::writeFile("/var/tmp/qarn/unrecorded-outcome", "DeployRun\n");
        std::optional<sim::Background> holder;
        if (row.heldElsewhere) {
            holder.emplace("exec flock /var/tmp/qarn/queue.lock sleep 60");
            ASSERT_TRUE(sim::waitUntil([] { return CWorkLock::isHeldByAnyone(); }));
        }
        EXPECT_EQ(recover(row.isAutoMode), row.result);
        EXPECT_EQ(sim::requestOutcome(), row.outcome);
        if (row.whose != Whose::Own) {
            EXPECT_FALSE(UnrecordedOutcome::exists());
        }
    }
}

// Without the request nothing tells whose a record is; it waits for a command that can tell.
TEST_F(Recover, KeepsARecordWhileWexoShowsNoBaseline)
{
    leaveRequestIn("Installing");
    sim::patch(sim::SettingsUri, R"({"UriBaseline": "http://depot.example/this.iso"})");
    naxo.syncFromNAXO(true, true, true, true);
    naxo.takeUpRequest();
    ASSERT_TRUE(UnrecordedOutcome::leave(UnrecordedOutcome::Kind::DeployRun, naxo));

    // A Qarn that starts while Wexo refuses its settings.
    sim::simctl({"fail", "GET", "zqvqarn/settings", "500"});
    CNAXOInterface starting{adapter, false};
    EXPECT_EQ(UnrecordedOutcome::read(starting), UnrecordedOutcome::Kind::None);
    EXPECT_TRUE(UnrecordedOutcome::exists());
    sim::simctl({"fail", "off"});
    EXPECT_EQ(UnrecordedOutcome::read(starting), UnrecordedOutcome::Kind::DeployRun);
}

TEST_F(Recover, TheScheduleDecidesWhatBecomesOfAnInterruptedStage)
{
    const std::tuple<ScheduleState, std::string, std::string, std::string> cases[] = {
        {ScheduleState::WaitingForStageAndDeploy, "StageImmediatelyAndRetryAtDeployTime", "Scheduled",
         "RetryStageAtScheduleTime"},
        {ScheduleState::WaitingForStageAndDeploy, "StageImmediately", "ScheduleFailed", "ScheduleMissed"},
        {ScheduleState::ScheduleDeployInProgress, "StageImmediately", "StageFailed", "RecoveryStageFailed"},
    };
    for (const auto& [schedule, option, state, additionalId] : cases) {
        naxo.setScheduleState(schedule);
        leaveRequestIn("Staging");
        sim::patch(sim::SettingsUri, R"({"Schedule": {"ScheduleOptions": ")" + option + R"("}})");
        EXPECT_EQ(recover(), 51);
        EXPECT_EQ(sim::requestOutcome(), state + " RecoveryStageFailed");
        EXPECT_THAT(sim::additionalMessageIds(), ElementsAre(additionalId));
    }
}

TEST_F(Recover, ASelfUpdateFailsOnlyOnceItsUpdateManagerIsGone)
{
    leaveRequestIn("Installing");
    sim::patch(sim::RootUri, R"({"IsSelfUpdate": true})");
    {
        const sim::UpdateManagerService running;
        EXPECT_EQ(recover(), 27);
        EXPECT_EQ(sim::requestOutcome(), "Installing Success");
    }

    EXPECT_EQ(recover(), 52);
    EXPECT_EQ(sim::requestOutcome(), "InstallFailed RecoveryDeployFailed");
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
}

TEST_F(Recover, ASelfUpdateWhoseReportIsWrittenIsFinished)
{
    leaveRequestIn("Installing");
    sim::patch(sim::RootUri, R"({"IsSelfUpdate": true, "ZQVBRELOPID": )" + sim::shell("echo $$") + "}");
    sim::writeFile("/var/zqv/log/localhost/ZQVBRELO_InstallDetails.xml",
                   "<InstallDetails><NodeReturnCode>1</NodeReturnCode></InstallDetails>");
    EXPECT_EQ(recover(), 27);
    EXPECT_EQ(sim::requestOutcome(), "InstalledPendingReboot Success");
    EXPECT_EQ(sim::rootMember("IsSelfUpdate"), "false");
}

} // namespace
