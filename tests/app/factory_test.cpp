#include "commandexecutorfactory.h"
#include "productlog.h"
#include "simnamespaces.h"
#include "zqvtoolsapplication.h"

namespace {

class Factory : public LoggingTest
{
protected:
    CCommandExecutorFactory factory(bool isQueuedUpdateMode)
    {
        return {adapter, interface, false, false, false, isQueuedUpdateMode};
    }

    int argc = 1;
    char program[5] = "qarn";
    char* argv[2] = {program, nullptr};
    QCoreApplication application{argc, argv};
    CNAXOAdapter adapter{"/opt/qarn/bin", false, true};
    CNAXOInterface interface {
        adapter, false
    };
    CommandExecutorPtr executor;
};

TEST_F(Factory, BuildsNothingForACommandThatItCannotRun)
{
    EXPECT_FALSE(factory(false).create(CommandIndex::WexoQueuedUpdate, {}, executor));
    for (const int index : {-1, 0, 24, 27})
        EXPECT_THROW(factory(true).create(index, {}, executor), std::runtime_error) << index;
    EXPECT_TRUE(executor.isNull());
    EXPECT_EQ(CZQVTOOLSApplication::deployFinishForVostrel(false, interface, adapter, false, "0"), 1);
}

TEST_F(Factory, HasAnExecutorForEveryCommandInEitherMode)
{
    constexpr int UnusedIndex = 24;
    for (int index = CommandIndex::Help; index <= CommandIndex::ClearWexoCreds; ++index) {
        for (const bool queued : {true, false}) {
            if (index == UnusedIndex || (index == CommandIndex::WexoQueuedUpdate && !queued))
                continue;
            executor.reset();
            EXPECT_TRUE(factory(queued).create(index, {}, executor) && executor) << index;
        }
    }
}

TEST_F(Factory, RecordsWhetherADeploymentIsToBeVerified)
{
    const HSharedPtr noAutoVerify = Parameters::entry("NOAUTOVERIFY");
    const HSharedPtr simulate = Parameters::entry("SIMULATE");
    const std::tuple<int, HIntentList, std::string> cases[] = {
        {CommandIndex::Deploy, {simulate, noAutoVerify}, "noAutoVerify"},
        {CommandIndex::Deploy, {}, "autoVerify"},
        {CommandIndex::DeployReboot, {noAutoVerify}, "noAutoVerify"},
        {CommandIndex::DeployReboot, {}, "autoVerify"},
    };
    for (const auto& [index, parameters, recorded] : cases) {
        ASSERT_TRUE(factory(true).create(index, parameters, executor));
        EXPECT_EQ(sim::rootMember("Verify"), recorded) << index;
    }
}

TEST_F(Factory, TheBackupOfADeploymentIsDroppedWhileTheProviderExists)
{
    const std::string backup = "/opt/qarn/config/backup_cfg_installing.dat";
    ASSERT_EQ(interface.setInteger("ZQVQARN", "PollingIntervalInMinutes", 7), 0);
    sim::writeFile(backup, "[<POLLINGINTERVALINMINUTES>]\n99\n");

    EXPECT_EQ(CZQVTOOLSApplication::restoreProvider(false, interface, adapter, false), 1);
    EXPECT_FALSE(sim::exists(backup));
    EXPECT_EQ(sim::rootMember("PollingIntervalInMinutes"), "7");
}

} // namespace
