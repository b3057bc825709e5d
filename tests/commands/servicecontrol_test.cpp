// The executors that control the service, over a host that answers what a real one seldom does.

#include "deregistercommandexecutor.h"
#include "productlog.h"
#include "registercommandexecutor.h"
#include "registerprovidercommandexecutor.h"
#include "simnamespaces.h"
#include "startcommandexecutor.h"
#include "stopcommandexecutor.h"

using namespace RetCode;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

class CScriptedHost : public CZQVToolsServiceManager
{
public:
    int getServiceStatus() override { return statuses.size() > 1 ? statuses.takeFirst() : statuses.first(); }
    bool isServiceProcessRunning() override { return processRuns; }
    bool isServiceThisProcess() override { return isThisProcess; }
    int startService() override { return record("start"); }
    int stopService() override { return record("stop"); }
    int installService(const QString&) override { return record("install"); }
    int unInstallService() override { return record("uninstall"); }

    QList<int> statuses; ///< The last one stays.
    bool processRuns = false;
    bool isThisProcess = false;
    std::string failingCall;
    std::string calls;

private:
    int record(const std::string& call)
    {
        calls += (calls.empty() ? "" : " ") + call;
        return call == failingCall ? Failed : Ok;
    }
};

struct Case
{
    const char* root;
    const char* state;
    QList<int> statuses;
    int result;
    const char* calls;
    const char* lastLine;
    const char* failingCall = "";
};

constexpr char Automatic[] = R"({"Mode": "autodeploy"})";
constexpr char OnDemand[] = R"({"Mode": "ondemand", "Verify": "noVerify"})";
constexpr char Verifying[] = R"({"Mode": "ondemand", "Verify": "autoVerify"})";
constexpr char SelfUpdating[] = R"({"Mode": "autodeploy", "IsSelfUpdate": true})";

class ServiceControl : public LoggingTest
{
protected:
    CommandExecutorPtr start(bool isQueuedUpdateMode = false)
    {
        return QSharedPointer<CStartCommandExecutor>::create(false, false, host, adapter, settings,
                                                             isQueuedUpdateMode);
    }

    CommandExecutorPtr stop()
    {
        // Each case is a run of its own.
        CStopCommandExecutor::countBudgetFromNow();
        return QSharedPointer<CStopCommandExecutor>::create(false, false, host, adapter, settings);
    }

    CommandExecutorPtr registration(bool inAnyMode, bool withoutStart)
    {
        return QSharedPointer<CRegisterCommandExecutor>::create(
            false, false, host, start(), "/opt/qarn/bin/qarn", adapter, settings, inAnyMode, withoutStart);
    }

    CommandExecutorPtr deregistration(bool removesProvider)
    {
        return QSharedPointer<CDeregisterCommandExecutor>::create(false, false, host, stop(), adapter,
                                                                  settings, removesProvider);
    }

    /// Gives all that was printed.
    std::string check(const CommandExecutorPtr& executor, const Case& given)
    {
        SCOPED_TRACE(std::string(given.root) + " " + given.state + ": " + given.lastLine);
        sim::patch(sim::RootUri, R"({"IsSelfUpdate": false})");
        sim::patch(sim::RootUri, given.root);
        sim::patch(sim::SettingsUri, std::string(R"({"RequestStatus": ")") + given.state + "\"}");
        settings.syncFromNAXO(true, true, true, true);
        settings.takeUpRequest();
        settings.checkUpdateMode();
        host->statuses = given.statuses;
        host->failingCall = given.failingCall;
        host->calls.clear();

        testing::internal::CaptureStdout();
        const int result = executor->execute();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, given.result);
        EXPECT_EQ(host->calls, given.calls);
        EXPECT_THAT(printed, EndsWith(std::string(given.lastLine) + "\n"));
        return printed;
    }

    CNAXOAdapter adapter{"/opt/qarn/bin", false, true};
    CNAXOInterface settings{adapter, false};
    QSharedPointer<CScriptedHost> host = QSharedPointer<CScriptedHost>::create();
};

TEST_F(ServiceControl, StartSaysWhatBecameOfTheService)
{
    const QList<int> comesUp = {ServiceStopped, ServiceRunning};
    const char* started = "Qarn Service started successfully";
    const char* notOnDemand = "This operation is not allowed as the mode is onDemand";
    const Case cases[] = {
        {Automatic, "Activating", comesUp, Ok, "start", started},
        {Automatic,
         "Idle",
         {ServiceStopped, ServiceStartPending},
         Ok,
         "start",
         "Qarn Service accepted the start request successfully Check the service status after some time"},
        {Automatic, "Idle", {ServiceStopped}, Failed, "start", "Failed to start Qarn Service"},
        {Automatic, "Idle", comesUp, Failed, "start", "Failed to start Qarn Service", "start"},
        {Automatic, "Idle", {ServiceRunning}, Ok, "", "Qarn Service is already running"},
        {Automatic, "Idle", {ServiceNotRegistered}, Failed, "", "Qarn may not be registered as a service"},
        {Automatic, "Installing", comesUp, Failed, "",
         "Current deploy status is Installing. start command is not allowed"},
        {SelfUpdating, "Installing", comesUp, Ok, "start", started},
        {OnDemand, "Idle", comesUp, Failed, "", notOnDemand},
        {Verifying, "Idle", comesUp, Ok, "start", started},
    };
    for (const Case& given : cases)
        check(start(), given);

    check(start(/*isQueuedUpdateMode=*/true), {Automatic, "Staging", comesUp, Ok, "start", started});
    check(start(/*isQueuedUpdateMode=*/true), {Verifying, "Idle", comesUp, Failed, "", notOnDemand});
}

TEST_F(ServiceControl, StopWaitsForTheServiceAndRecordsItsState)
{
    const char* stopped = "Qarn Service stopped successfully";
    const std::pair<Case, const char*> cases[] = {
        {{Automatic, "Idle", {ServiceRunning, ServiceStopped}, Ok, "stop", stopped}, "Stopped"},
        {{OnDemand,
          "Idle",
          {ServiceRunning, ServiceStopPending, ServiceStopPending, ServiceStopped},
          Ok,
          "stop",
          stopped},
         "Disabled"},
        {{Automatic,
          "Idle",
          {ServiceRunning, ServiceStopPending},
          ServiceStopPending,
          "stop",
          "after the operation is completed"},
         "Running"},
        {{Automatic, "Idle", {ServiceRunning}, Failed, "stop", "Qarn Service could not be stopped"},
         "Running"},
        {{Automatic, "Idle", {ServiceStopped}, Ok, "", "Qarn is not running as a service"}, "Stopped"},
        {{OnDemand, "Idle", {ServiceNotRegistered}, Failed, "", "not allowed as the mode is onDemand"},
         "Running"},
        {{Automatic, "Idle", {ServiceNotRegistered}, Failed, "", "Qarn may not be registered as a service"},
         "Running"},
        {{Automatic,
          "Idle",
          {ServiceStartPending},
          Failed,
          "",
          "was not stopped. Check the service status after "
          "some time, and stop it then"},
         "Running"},
    };
    for (const auto& [given, serviceState] : cases) {
        sim::patch(sim::RootUri, R"({"ServiceState": "Running"})");
        check(stop(), given);
        EXPECT_EQ(sim::rootMember("ServiceState"), serviceState) << given.lastLine;
    }
}

TEST_F(ServiceControl, AStopThatFindsNoServiceClaimsNoStop)
{
    EXPECT_EQ(
        check(stop(), {Automatic, "Idle", {ServiceStopped}, Ok, "", "Qarn is not running as a service"}),
        "Qarn is not running as a service\n");
    EXPECT_THAT(logText(), testing::Not(HasSubstr("stopped successfully")));
}

TEST_F(ServiceControl, StopIsRefusedInTheMiddleOfAnUpdate)
{
    const QList<int> goesDown = {ServiceRunning, ServiceStopped};
    const std::string item = sim::queueItem(R"({"Command": "Wait"})");
    check(stop(), {Automatic, "Installing", goesDown, Ok, "stop", "stopped successfully"});

    sim::patch(item, R"({"State": "InProgress"})");
    check(stop(), {Automatic, "Installing", goesDown, Refused, "",
                   "Stop command is not allowed when Wexo queued update is in progress"});

    sim::patch(sim::SettingsUri,
               R"({"EnableWexoQueuedUpdates": false, "Schedule": {"DateTime": "2090-01-01T00:00:00Z"}})");
    check(stop(), {Automatic, "Staging", goesDown, Refused, "",
                   "Current deploy status is Staging. stop command is not allowed"});
    EXPECT_THAT(check(stop(), {Automatic, "Scheduled", goesDown, Ok, "stop", "stopped successfully"}),
                HasSubstr("A deploy request has been Scheduled at 2090-01-01T00:00:00Z."));
}

TEST_F(ServiceControl, RegistrationInstallsAndStartsAsFarAsItIsNeeded)
{
    const QList<int> fresh = {ServiceNotRegistered, ServiceStopped, ServiceRunning};
    const char* registered = "Registration successful";
    const Case cases[] = {
        {OnDemand, "Idle", fresh, Ok, "", registered},
        {Automatic, "Pending", fresh, Ok, "install start", registered},
        {Automatic, "Idle", {ServiceStopped, ServiceStopped, ServiceRunning}, Ok, "start", registered},
        {Automatic, "Idle", fresh, Failed, "install", "Registration failed", "install"},
        {Automatic, "Idle", fresh, Failed, "install start", "Registration failed", "start"},
        {Automatic, "Activating", fresh, Refused, "",
         "Current deploy status is Activating. Register command is not allowed"},
        {SelfUpdating, "Installing", fresh, Ok, "install start", registered},
    };
    sim::patch(sim::RootUri, R"({"StagingDirectory": "/vmfs/volumes/one/stage"})");
    for (const Case& given : cases)
        check(registration(/*inAnyMode=*/false, /*withoutStart=*/false), given);
    check(registration(/*inAnyMode=*/true, /*withoutStart=*/true),
          {OnDemand, "Idle", fresh, Ok, "install", registered});

    EXPECT_TRUE(sim::exists("/vmfs/volumes/one/stage"));
}

TEST_F(ServiceControl, DeregistrationLeavesAServiceThatDoesNotStop)
{
    const Case cases[] = {
        {Automatic,
         "Idle",
         {ServiceRunning, ServiceRunning, ServiceStopped},
         Ok,
         "stop uninstall",
         "Service deregistration successful"},
        {Automatic, "Idle", {ServiceNotRegistered}, Ok, "", "so there is no service to deregister"},
        {Automatic,
         "Idle",
         {ServiceStopped},
         Failed,
         "uninstall",
         "Service deregistration failed",
         "uninstall"},
        {Automatic,
         "Idle",
         {ServiceRunning},
         Failed,
         "stop",
         "Failed to stop service. Service deregistration failed"},
    };
    for (const Case& given : cases)
        check(deregistration(/*removesProvider=*/false), given);

    // The provider goes, as the service could not, but the command does not end as though all were gone.
    EXPECT_THAT(
        check(deregistration(/*removesProvider=*/true),
              {Automatic,
               "Idle",
               {ServiceRunning},
               Failed,
               "stop",
               "The Qarn Naxo Provider was removed, but the service is still registered on this host. "
               "Service deregistration failed"}),
        HasSubstr("Successfully removed Qarn Naxo Provider"));
    EXPECT_EQ(settings.getString(ZQVTOOLS_NS, Member::Mode), "ondemand") << "the cache outlived the provider";

    check(deregistration(/*removesProvider=*/true),
          {Automatic, "Idle", {ServiceNotRegistered}, Ok, "", "Successfully removed Qarn Naxo Provider"});
}

TEST_F(ServiceControl, OnlyTheServiceThatRunsThisCommandMayBeUninstalledWhileBusy)
{
    const QList<int> busy = {ServiceRunning, ServiceRunning, ServiceStopPending};
    const char* failed = "Failed to stop service. Service deregistration failed";
    check(deregistration(/*removesProvider=*/true),
          {Automatic, "Idle", busy, ServiceStopPending, "stop", failed});
    EXPECT_EQ(sim::rootMember("Mode"), "autodeploy");
    check(deregistration(/*removesProvider=*/false),
          {Verifying, "Idle", busy, ServiceStopPending, "stop", failed});

    // The verification that the service runs removes that very service, which ends with its command.
    host->isThisProcess = true;
    check(deregistration(/*removesProvider=*/false),
          {Verifying, "Idle", busy, Ok, "stop uninstall", "Service deregistration successful"});
    EXPECT_THAT(logText(), testing::Not(HasSubstr("stopped successfully")));
}

TEST_F(ServiceControl, AServiceWhoseScriptIsGoneIsStoppedBeforeItsProviderGoes)
{
    host->processRuns = true;
    check(deregistration(/*removesProvider=*/true),
          {Automatic,
           "Idle",
           {ServiceNotRegistered, ServiceNotRegistered, ServiceStopPending},
           ServiceStopPending,
           "stop",
           "Failed to stop service. Service deregistration failed"});
    EXPECT_EQ(sim::rootMember("Mode"), "autodeploy");

    check(deregistration(/*removesProvider=*/true),
          {Automatic,
           "Idle",
           {ServiceNotRegistered, ServiceNotRegistered, ServiceStopped},
           Ok,
           "stop uninstall",
           "Successfully removed Qarn Naxo Provider"});
}

TEST_F(ServiceControl, ProviderRegistrationKeepsTheSettingsAndThrowsWhenItFails)
{
    CRegisterProviderCommandExecutor executor(false, false, adapter, settings);
    ASSERT_EQ(executor.execute(), Ok);
    sim::patch(sim::RootUri, Automatic);
    EXPECT_EQ(executor.execute(), Ok);
    EXPECT_EQ(sim::rootMember("Mode"), "autodeploy");

    sim::simctl({"fail", "PUT", "Providers", "500"});
    EXPECT_THROW(executor.execute(), std::runtime_error);
}

} // namespace
