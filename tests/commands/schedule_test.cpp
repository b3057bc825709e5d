// The schedule: its decisions, with held executors that only report a given result, and then its whole
// course as the factory builds it. No command asks for it.

#include "commandexecutorfactory.h"
#include "productlog.h"
#include "schedulecommandexecutor.h"
#include "simbaseline.h"
#include "simqueue.h"

#include <QCoreApplication>

using namespace testing;
using State = ScheduleState;

namespace {

const std::string Noon = "2031-05-01T12:00:00Z";
const std::string AtOnce = "StageImmediately";
const std::string AtOnceWithRetry = "StageImmediatelyAndRetryAtDeployTime";
const std::string WithDeploy = "StageAlongWithDeploy";

class CScriptedExecutor : public CCommandExecutor
{
public:
    CScriptedExecutor(CNAXOInterface& naxoInterface, std::function<int()> work)
        : CCommandExecutor(/*isAutoMode=*/true, /*isSilent=*/true, naxoInterface), m_work(std::move(work))
    {
    }

    int execute() override { return m_work(); }

private:
    std::function<int()> m_work;
};

class ScheduleStep : public LoggingTest
{
protected:
    ScheduleStep() { sim::patch(sim::RootUri, R"({"Mode": "autodeployreboot"})"); }

    /// Has the appliance ask for a deployment, and moves the schedule to the state.
    void request(const std::string& option, State state, const std::string& time = Noon)
    {
        sim::applianceRequest(
            R"({"BaselineUri": "http://repo/debranded.iso", "InstallState": {"State": "Pending"},
            "Schedule": {"DateTime": ")"
            + time + R"(", "ScheduleOptions": ")" + option + R"("}})");
        synchronise();
        interface.syncOStoZQVTools(/*queuedMode=*/false);
        interface.setScheduleState(state);
    }

    void synchronise()
    {
        interface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/true, /*taskQueue=*/false,
                               /*setOperationRequestor=*/true);
        interface.takeUpRequest();
    }

    static void setClock(const std::string& time)
    {
        sim::patch(sim::ManagerUri, R"({"DateTime": "2031-05-01T)" + time + R"(Z"})");
    }

    /// One step at that time of the day; gives the held executors that ran.
    std::string stepAt(const std::string& time, int stageResult = RetCode::Success,
                       int deployResult = RetCode::Success)
    {
        setClock(time);
        std::string ran;
        const auto held = [&](const char* letter, int result) {
            return QSharedPointer<CScriptedExecutor>::create(interface, [&ran, letter, result] {
                ran += letter;
                return result;
            });
        };
        CScheduleCommandExecutor(/*isAutoMode=*/true, /*isSilent=*/false, interface, held("S", stageResult),
                                 held("D", deployResult), /*offlineEnvironment=*/false)
            .execute();
        return ran;
    }

    CNAXOAdapter adapter{"/opt/qarn/bin", /*zenthraMode=*/false, /*yrk10OrHigher=*/true};
    CNAXOInterface interface {
        adapter, /*zenthraMode=*/false
    };
};

TEST_F(ScheduleStep, MovesByTheClockAndByWhatItsExecutorsReport)
{
    using namespace RetCode;
    const struct
    {
        State from;
        std::string option;
        std::string time;
        int stageResult;
        int deployResult;
        std::string ran;
        State to;
        std::string failure = {};
    } rows[] = {
        {State::Pending, AtOnce, "11:00:00", Success, Success, "S", State::WaitingForDeploy},
        {State::Pending, AtOnce, "12:00:00", Success, Success, "SD", State::Completed},
        {State::Pending, AtOnce, "12:00:00", Success, Refused, "SD", State::WaitingForDeploy},
        {State::Pending, AtOnce, "11:00:00", Refused, Success, "S", State::Pending},
        {State::Pending, AtOnce, "11:00:00", FileCopyError, Success, "S", State::CouldNotHonor,
         "FileCopyError"},
        {State::Pending, AtOnceWithRetry, "11:00:00", FileCopyError, Success, "S",
         State::WaitingForRetryStageAndDeploy},
        {State::Pending, AtOnce, "12:16:00", Success, Success, "", State::CouldNotHonor, "ScheduleMissed"},
        {State::Pending, WithDeploy, "11:58:59", Success, Success, "", State::WaitingForStageAndDeploy},
        {State::Pending, WithDeploy, "11:59:30", Success, Success, "D", State::Completed},
        {State::Pending, WithDeploy, "12:00:00", Success, BreloRunningInstanceFound, "D",
         State::WaitingForStageAndDeploy},
        {State::WaitingForRetryStageAndDeploy, AtOnceWithRetry, "12:00:00", Success, Refused, "D",
         State::WaitingForStageAndDeploy},
        {State::WaitingForStageAndDeploy, WithDeploy, "12:15:59", Success, Success, "D", State::Completed},
        {State::WaitingForDeploy, AtOnce, "11:00:00", Success, Success, "", State::WaitingForDeploy},
        {State::WaitingForDeploy, AtOnce, "12:00:00", Success, Refused, "D", State::WaitingForDeploy},
        {State::WaitingForDeploy, AtOnce, "12:16:00", Success, Success, "", State::CouldNotHonor,
         "ScheduleMissed"},
        {State::ScheduleDeployInProgress, AtOnce, "12:00:00", Success, Success, "",
         State::ScheduleDeployInProgress},
        {State::CouldNotHonor, AtOnce, "12:00:00", Success, Success, "", State::CouldNotHonor},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row " + std::to_string(&row - rows));
        request(row.option, row.from);

        EXPECT_EQ(stepAt(row.time, row.stageResult, row.deployResult), row.ran);

        EXPECT_EQ(interface.getScheduleState(), row.to);
        EXPECT_THAT(sim::requestOutcome(),
                    StartsWith(row.failure.empty() ? "Pending" : "ScheduleFailed " + row.failure));
    }
}

TEST_F(ScheduleStep, ATimeThatIsNoneFailsTheRequest)
{
    request(AtOnce, State::Pending, "tomorrow");

    EXPECT_EQ(stepAt("12:00:00"), "");

    EXPECT_EQ(sim::requestOutcome(), "ScheduleFailed InvalidScheduleTime");
    EXPECT_EQ(sim::applianceState(), "ScheduleFailed");
}

TEST_F(ScheduleStep, TheApplianceNeedsTheModeThatReboots)
{
    sim::patch(sim::RootUri, R"({"Mode": "autodeploy"})");
    request(AtOnce, State::Pending);

    EXPECT_EQ(stepAt("12:00:00"), "");
    EXPECT_THAT(sim::additionalMessageIds(), ElementsAre("UnsupportedModeForSchedule"));

    EXPECT_EQ(stepAt("12:16:00"), "");
    EXPECT_EQ(sim::requestOutcome(), "ScheduleFailed ScheduleMissed");
}

TEST_F(ScheduleStep, ADeploymentByHandEndsTheSchedule)
{
    for (const char* time : {"11:00:00", "12:00:00"}) {
        request(AtOnce, State::WaitingForDeploy);
        sim::patch(sim::SettingsUri, R"({"RequestStatus": "Activated"})");
        sim::applianceRequest(R"({"InstallState": {"State": "Activated"}})");
        synchronise();

        EXPECT_EQ(stepAt(time), "");

        EXPECT_EQ(interface.getScheduleState(), State::CouldNotHonor) << time;
        EXPECT_EQ(sim::setting("RequestStatus"), "Activated");
        EXPECT_THAT(sim::additionalMessageIds(), ElementsAre("ScheduleMissed"));
    }
}

TEST_F(ScheduleStep, ASelfUpdateStaysInProgress)
{
    sim::patch(sim::RootUri, R"({"IsSelfUpdate": true})");
    request(AtOnce, State::WaitingForDeploy);

    EXPECT_EQ(stepAt("12:00:00"), "D");

    EXPECT_EQ(interface.getScheduleState(), State::ScheduleDeployInProgress);
}

class ScheduleCourse : public ScheduleStep
{
protected:
    ScheduleCourse() { CGlobal::setupCryptoLibraryFunctions(); }

    /// One poll of a service that would ask for the schedule.
    int pollAt(const std::string& time)
    {
        setClock(time);
        synchronise();
        interface.syncOStoZQVTools(/*queuedMode=*/false);
        const CCommandExecutorFactory factory(adapter, interface, /*isAutoMode=*/true, /*zenthraMode=*/false,
                                              /*isSilent=*/false, /*isQueuedUpdateMode=*/false);
        CommandExecutorPtr executor;
        EXPECT_TRUE(factory.create(CommandIndex::Schedule, {}, executor));
        return executor->execute();
    }

    int argc = 1;
    char program[5] = "qarn";
    char* argv[2] = {program, nullptr};
    QCoreApplication application{argc, argv};
};

TEST_F(ScheduleCourse, StagesAtOnceAndDeploysAndRebootsAtItsTime)
{
    request(AtOnce, State::Pending);

    EXPECT_EQ(pollAt("11:00:00"), RetCode::Success);
    EXPECT_EQ(sim::applianceState(), "Scheduled");
    EXPECT_EQ(sim::stagedPackages(), sim::ImagePackages);

    pollAt("11:30:00");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage"));

    pollAt("12:00:00");
    EXPECT_THAT(sim::updateManagerRuns(), ElementsAre("stage", "deploy"));
    EXPECT_EQ(sim::applianceState(), "Activating");
    EXPECT_EQ(sim::resource(sim::SettingsUri)["Schedule"]["ScheduleStatus"], "Completed");
    EXPECT_TRUE(sim::rebootRequested());
}

// The appliance may drop its baseline, or send none. What is staged then belongs to no request, and the
// schedule fails as its stage would for a baseline that is not an image.
TEST_F(ScheduleCourse, ARequestWithoutABaselineFailsAsOneWithABadBaseline)
{
    for (const char* baseline : {"missing", ""}) {
        SCOPED_TRACE(baseline);
        request(AtOnce, State::Pending);
        ASSERT_EQ(pollAt("11:00:00"), RetCode::Success);
        Json::Value changed = sim::resource(sim::ServerSettingsUri);
        if (std::string(baseline) == "missing")
            changed.removeMember("BaselineUri");
        else
            changed["BaselineUri"] = baseline;
        sim::simctl({"put", sim::ServerSettingsUri, Json::FastWriter().write(changed)});

        EXPECT_EQ(pollAt("11:30:00"), RetCode::InvalidBaselineUri);
        EXPECT_EQ(interface.getScheduleState(), State::CouldNotHonor);
        EXPECT_EQ(sim::requestOutcome(), "ScheduleFailed InvalidBaselineUri");
        EXPECT_EQ(sim::applianceState(), "ScheduleFailed");
        EXPECT_EQ(pollAt("12:00:00"), RetCode::Ok);
        EXPECT_THAT(sim::updateManagerRuns(), Not(Contains("deploy")));
    }
}

TEST_F(ScheduleCourse, AFailedStageIsTriedAgainAtItsTime)
{
    request(AtOnceWithRetry, State::Pending);
    sim::steerUpdateManager("stage exit 255");

    EXPECT_EQ(pollAt("11:00:00"), RetCode::BRELOInventoryFailed);
    EXPECT_EQ(sim::requestOutcome(), "Scheduled BRELOInventoryFailed");
    EXPECT_THAT(sim::additionalMessageIds(), ElementsAre("RetryStageAtScheduleTime"));

    sim::writeFile("/sim/run/update-manager", "* no-reboot\n");
    EXPECT_EQ(pollAt("12:00:00"), RetCode::Success);
    EXPECT_EQ(sim::applianceState(), "Activated");
}

} // namespace
