#include "qolt.h"
#include "resttest.h"

#include <QElapsedTimer>

using namespace testing;

namespace {

struct Adapter : RestTest
{
    static bool isLockFree() { return sim::run("flock --nonblock /tmp/wexorest.lock true").status == 0; }

    QarnRun run;
    CNAXOAdapter& adapter = run.adapter;
};

TEST_F(Adapter, TheLockNestsAndIsFreeBetweenRequests)
{
    ASSERT_TRUE(adapter.lockZQVREST());
    EXPECT_TRUE(adapter.isWEXOAccessible());
    EXPECT_FALSE(isLockFree());
    adapter.unlockZQVREST();
    EXPECT_TRUE(isLockFree());

    EXPECT_TRUE(adapter.isWEXOAccessible());
    EXPECT_TRUE(isLockFree());
}

TEST_F(Adapter, ARequestWaitsForAnotherProcess)
{
    // The holder keeps its turn for a second of the machine's own time, and notes what had been served
    // until it leaves. It makes the file as Qarn does, for root alone.
    sim::Background holder(
        "umask 077; flock /tmp/wexorest.lock sh -c 'touch /tmp/held; sleep 1; simctl requests'");
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/held"); }));

    EXPECT_TRUE(adapter.isWEXOAccessible());
    EXPECT_EQ(holder.wait().out, "");
}

TEST_F(Adapter, ALinkInPlaceOfTheLockFileIsSetAsideAndNotFollowed)
{
    sim::shell("ln -s /etc/nologin /tmp/wexorest.lock");
    QString state = "None";
    EXPECT_EQ(adapter.getSecurityStatus(state), 0);
    EXPECT_FALSE(sim::exists("/etc/nologin"));
    EXPECT_EQ(sim::shell("stat -c '%F %U %a' /tmp/wexorest.lock; readlink /tmp/wexorest.lock.untrusted-*"),
              "regular empty file root 600\n/etc/nologin");
}

TEST_F(Adapter, NamesTheSecurityState)
{
    const std::pair<int, QString> cases[] = {
        {3, "Production"}, {4, "High Security"}, {5, "FIPS"}, {6, "None"}};
    for (const auto& [number, name] : cases) {
        sim::setSecurity(number);
        QString state = "None";
        EXPECT_EQ(adapter.getSecurityStatus(state), 0);
        EXPECT_EQ(state, name);
    }
}

TEST_F(Adapter, JudgesTheFirmwareVersion)
{
    const std::pair<std::string, int> cases[] = {
        {"Wexo 4 v2.29", 24}, {"Wexo 4 v2.30", 0}, {"Wexo 5 v1.3", 1}, {"Wexo 5 v1.10", 0}};
    for (const auto& [text, result] : cases) {
        sim::patch(sim::ManagerUri, R"({"FirmwareVersion": ")" + text + R"("})");
        EXPECT_EQ(adapter.WexoversionAndUDCcheck(), result) << text;
    }
    int generation = 0;
    float version = 0;
    EXPECT_EQ(adapter.getWexoFirmwareVersion(generation, version), 0);
    EXPECT_EQ(generation, 5);
    EXPECT_FLOAT_EQ(version, 1.1F);
}

TEST_F(Adapter, TellsAnAbsentTpmFromAnUnknownOne)
{
    EXPECT_EQ(adapter.tpmCheck(), 1);
    sim::setTpmEnabled(true);
    EXPECT_EQ(adapter.tpmCheck(), 0);
    fail("GET", "Systems/1/");
    EXPECT_THAT(adapter.tpmCheck(), Not(AnyOf(0, 1)));
}

TEST_F(Adapter, AsksForTheTimeAsOftenAsForAnyBusyAnswer)
{
    sim::patch(sim::ManagerUri, R"({"DateTime": "2030-01-01T10:00:00Z"})");
    EXPECT_EQ(run.interface.getWexoCurrentTime(), "2030-01-01T10:00:00Z");

    fail("GET", "Managers/1/");
    forgetRequests();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(run.interface.getWexoCurrentTime(), "");
    EXPECT_EQ(countRequests("GET " + sim::ManagerUri + " 500"), 4);
    EXPECT_GE(clock.elapsed(), 14'000);

    // A function that Wexo lacks is not asked for again.
    fail("GET", "Managers/1/", 501);
    forgetRequests();
    EXPECT_EQ(run.interface.getWexoCurrentTime(), "");
    EXPECT_EQ(countRequests("GET " + sim::ManagerUri + " 501"), 1);
}

TEST_F(Adapter, APlainRequestReportsWhatWentWrong)
{
    const QString uri = QString::fromStdString(sim::queueItem(R"({"Name": "first"})"));
    HSharedPtr node;
    ASSERT_EQ(adapter.executeRawGetCommand(uri, node), 0);
    EXPECT_EQ(adapter.executeRawGetCommand(uri + "absent/", node), 1);
    fail("GET", "UpdateTaskQueue", 204);
    EXPECT_EQ(adapter.executeRawGetCommand(uri + "?empty", node), 1);
    stopFailing();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text("Name"), "first");

    EXPECT_EQ(adapter.executeRawPatchCommand(CHIntent::toHIntentFromJson(R"({"State": "Complete"})"), uri),
              0);
    EXPECT_EQ(adapter.executeRawPatchCommand(CHIntent::toHIntentFromJson(R"({"Name": "x"})"), uri), 20);
    EXPECT_THAT(logText(), sim::HasLogged("PATCH " + uri.toStdString() + " failed with status 400"));

    sim::patch(uri.toStdString(), R"({"Numbers": [1, 2]})");
    EXPECT_EQ(adapter.executeRawGetCommand(uri, node), 1);
    EXPECT_EQ(node, nullptr);
}

TEST_F(Adapter, GivesUpOnAProcessorThatIsAwayUntilToldToTryAgain)
{
    ASSERT_TRUE(adapter.isWEXOAccessible());
    sim::shell("mv /vmfs/devices /vmfs/away && simctl reset");
    EXPECT_FALSE(adapter.isWEXOAccessible());
    EXPECT_THAT(logText(), sim::HasLogged("GET /redfish/v1/Managers/ failed"));
    EXPECT_EQ(adapter.channelFailure(), "I/O error");

    // Each try costs a minute on the channel, so the rest of the run does without, and does not wait for
    // another process's turn at Wexo either, however long that takes.
    sim::shell("mv /vmfs/away /vmfs/devices");
    forgetRequests();
    sim::Background holder("umask 077; flock /tmp/wexorest.lock sh -c 'touch /tmp/held; sleep 3'");
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/held"); }));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(adapter.isWEXOAccessible());
    QString state;
    EXPECT_EQ(adapter.getSecurityStatus(state), 1);
    QByteArray output;
    EXPECT_NE(adapter.runZQVREST(REST_ZQVGOOEY, "--list --namespace tmp", output, false), 0);
    EXPECT_NE(adapter.executeDownloadCommand("d.zip", "/tmp/d.zip", false, std::nullopt), 0);
    EXPECT_FALSE(adapter.lockZQVREST());
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_THAT(sim::requests(), IsEmpty());
    holder.wait();

    adapter.tryWexoAgain(/*loginToo=*/true);
    EXPECT_TRUE(adapter.isWEXOAccessible());
    EXPECT_EQ(adapter.channelFailure(), "");
}

TEST_F(Adapter, AChannelThatTheRequestsGaveUpIsGivenUpOnEveryChannelOfTheRun)
{
    // An error reply to a request and to its second try on a new channel, with no reset between them.
    sim::simctl({"strike", "1", "*", ".", "error"});
    sim::simctl({"strike", "1", "*", ".", "error"});
    EXPECT_FALSE(adapter.isWEXOAccessible());
    EXPECT_EQ(adapter.channelFailure(), "I/O error");

    // The channel library's own channels, the health log's among them, obey the same memory.
    QOLT::Channel channel(ChannelPurposeDefault);
    EXPECT_NE(QoltPing(channel.Handle()), 0);

    adapter.tryWexoAgain(/*loginToo=*/false);
    EXPECT_EQ(QoltPing(channel.Handle()), 0);
    EXPECT_TRUE(adapter.isWEXOAccessible());
}

TEST_F(Adapter, OnlyABusyDriveIsBusy)
{
    EXPECT_EQ(adapter.mountISOViaWEXO("http://repo/a.img", "Tape"), 1);
    EXPECT_EQ(adapter.disMountISO("Tape"), 1);
    EXPECT_THAT(logText(), sim::HasLogged("Not able to retreive the virtual media path"));

    fail("PATCH", "VirtualMedia", 400);
    EXPECT_EQ(adapter.mountISOViaWEXO("http://repo/a.img", "Floppy"), 20);
    EXPECT_NE(adapter.disMountISO("Floppy"), 0);
}

TEST_F(Adapter, AToolThatFailsInAnyWayNeverReadsAsSuccess)
{
    for (const char* ending : {"exit 33", "kill -HUP $$"}) {
        sim::writeScript(REST_BINARY_LOCATION_LINUX.toStdString(),
                         std::string("[ $1 = login ] || ") + ending);
        EXPECT_THAT(adapter.disMountISO("DVD"), Not(AnyOf(0, 33))) << ending;
    }
}

TEST_F(Adapter, OfflineLogsAreStoredInChunksAndTheirCountLast)
{
    sim::shell("head -c 30721 /dev/urandom >/tmp/logs.tar.gz");
    QString archive = "/tmp/logs.tar.gz";
    run.interface.setLogGatherer([&](const QString&, const QString&, QString& result) {
        result = archive;
        return true;
    });

    EXPECT_EQ(run.interface.gatherOfflineLogs("/staging", "Stage"), 0);
    EXPECT_THAT(sim::lines(sim::simctl({"blob", "list"})),
                ElementsAre("tmp StageLogs1 15360", "tmp StageLogs2 15360", "tmp StageLogs3 1",
                            "tmp StageLogsCount 1"));
    EXPECT_EQ(sim::simctl({"blob", "get", "tmp", "StageLogsCount"}), "3");
    sim::shell("for i in 1 2 3; do simctl blob get tmp StageLogs$i; done | cmp - /tmp/logs.tar.gz");

    archive = "/tmp/absent";
    EXPECT_EQ(run.interface.gatherOfflineLogs("/staging", "Deploy"), 1);
    EXPECT_THAT(sim::simctl({"blob", "list"}), Not(HasSubstr("Deploy")));
}

} // namespace
