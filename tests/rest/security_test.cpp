// The main road of every service of the layer, in each security state.

#include "resttest.h"

using namespace testing;

INSTANTIATE_TEST_SUITE_P(State, AnySecurityState, Values(3, 4, 6), PrintToStringParamName());

// The first run lives in an inner block, so it has ended before its requests and sessions are
// counted and before the next run starts. What the second run reads therefore comes from Wexo and
// not from the memory of the first.
TEST_P(AnySecurityState, OneRunRegistersAndWritesAndTheNextReads)
{
    {
        QarnRun run;
        EXPECT_FALSE(run.adapter.doesZQVQARNNameSpaceExists());
        EXPECT_EQ(run.interface.setString(ZQVTOOLS_NS, "Mode", "AutoDeploy"), 0);
        EXPECT_EQ(run.interface.setInteger(ZQVTOOLS_NS, "PollingIntervalInMinutes", 30), 0);
        EXPECT_EQ(run.interface.setBool(ZQVTOOLS_SETTINGS_NS, "SaveLogs", true), 0);
    }
    // In state 3 no login is needed and no POST is sent. In states 4 and 6 one login must serve
    // all the calls of the run.
    EXPECT_EQ(countRequests("POST"), GetParam() == OpenState ? 0 : 1);
    EXPECT_EQ(openSessions(), 0);

    QarnRun next;
    EXPECT_TRUE(next.adapter.doesZQVQARNNameSpaceExists());
    EXPECT_EQ(next.interface.getString(ZQVTOOLS_NS, "Mode"), "AutoDeploy");
    EXPECT_EQ(next.interface.getInteger(ZQVTOOLS_NS, "PollingIntervalInMinutes"), 30);
    EXPECT_TRUE(next.interface.getBool(ZQVTOOLS_SETTINGS_NS, "SaveLogs"));
}

TEST_P(AnySecurityState, FollowsTheAppliance)
{
    sim::applianceRequest(R"({"BaselineUri": "http://repo/a.iso", "InstallState": {"State": "Pending"}})");
    sim::queueItem(R"({"Command": "Wait"})");
    QarnRun run;
    run.sync();
    EXPECT_EQ(run.interface.checkUpdateMode(), 76);
    run.interface.syncOStoZQVTools(true);
    EXPECT_EQ(sim::setting("UriBaseline"), "http://repo/a.iso");

    run.interface.setString(ZQVTOOLS_SETTINGS_NS, "RequestStatus", "Staging");
    EXPECT_EQ(run.interface.syncZQVToolstoOS(false), 0);
    EXPECT_EQ(sim::applianceState(), "Staging");

    // A new request replaces the one that the run took up in sync(), and the call that returned 0
    // above now returns 16.
    sim::applianceRequest(R"({"InstallState": {"State": "Pending"}})");
    EXPECT_EQ(run.interface.syncZQVToolstoOS(false), 16);
}

TEST_P(AnySecurityState, InsertsAndEjectsMedia)
{
    QarnRun run;
    EXPECT_EQ(run.adapter.mountISOViaWEXO("http://user:pw@repo/branded.iso", "dvd"), 0);
    EXPECT_EQ(sim::resource(sim::DvdUri)["Image"], "http://user:pw@repo/branded.iso");
    EXPECT_EQ(sim::resource(sim::DvdUri)["Oem"]["Vyrn"]["BootOnNextServerReset"], false);
    EXPECT_TRUE(sim::exists("/dev/sr0"));
    EXPECT_TRUE(run.adapter.isMediaMounted("DVD"));
    EXPECT_FALSE(run.adapter.isMediaMounted("Floppy"));

    // An occupied drive is not overwritten: the second insert is refused until the first image is
    // ejected.
    EXPECT_EQ(run.adapter.mountISOViaWEXO("http://repo/other.iso", "DVD"), 28);

    EXPECT_EQ(run.adapter.disMountISO("DVD"), 0);
    EXPECT_FALSE(run.adapter.isMediaMounted("DVD"));
    EXPECT_EQ(sim::shell("find /var/tmp/qarn -name 'JsonPayload*'"), "");
}

TEST_P(AnySecurityState, ABlobComesBackAsItWasWritten)
{
    // The length is given because the literal alone would end at its NUL: four letters, CR, LF,
    // NUL, 0xFF and the four characters " end" make 12 bytes. The space after \xff also ends the
    // hex escape, which would otherwise take in the "e".
    const QByteArray data("line\r\n\0\xff end", 12);
    {
        QarnRun run;
        QByteArray output;
        ASSERT_EQ(run.adapter.writeBlob("tmp", "chunk1", data), 0);
        EXPECT_EQ(run.adapter.runZQVREST("zqvgooey", "--list --namespace tmp", output, false), 0);
        EXPECT_EQ(output, "chunk1\n");
        // A shell would expand the dollar sign and split the command at the semicolon; the file
        // must appear under exactly this name.
        EXPECT_EQ(run.adapter.runZQVREST("zqvgooey", "--read --key chunk1 --namespace tmp -f /tmp/$x;y",
                                         output, true),
                  0);
        EXPECT_EQ(sim::readFile("/tmp/$x;y"), data.toStdString());
        EXPECT_NE(
            run.adapter.runZQVREST("zqvgooey", "--read --key none --namespace tmp -f /tmp/z", output, true),
            0);
    }
    EXPECT_EQ(openSessions(), 0);
    EXPECT_EQ(sim::shell("find /var/tmp/qarn -name 'wexorest*'"), "");
    // grep ends with 1 when it found nothing and with 2 on an error, so comparing with 1 also
    // fails if a directory could not be searched.
    EXPECT_EQ(sim::run("grep -r s3cret /var/log /var/tmp").status, 1);
}

TEST_P(AnySecurityState, GoesOnAfterTheProcessorRestarts)
{
    sim::writeFile("/tmp/driver.zip", std::string(5000, 'x'));
    sim::queueFile("/tmp/driver.zip");
    QarnRun run;
    ASSERT_EQ(run.interface.setString(ZQVTOOLS_NS, "Mode", "AutoStage"), 0);
    ASSERT_EQ(run.adapter.writeBlob("tmp", "before", "1"), 0);

    // The run object outlives the reset, so whatever it holds of its session dates from before.
    // Each call below must succeed with that same object, for settings, blobs and downloads alike.
    sim::simctl({"reset"});

    EXPECT_EQ(run.interface.setString(ZQVTOOLS_NS, "Mode", "AutoDeploy"), 0);
    EXPECT_EQ(sim::rootMember("Mode"), "AutoDeploy");
    EXPECT_EQ(run.adapter.writeBlob("tmp", "after", "2"), 0);
    EXPECT_EQ(run.adapter.executeDownloadCommand("driver.zip", "/tmp/copy.zip"), 0);
    EXPECT_EQ(sim::readFile("/tmp/copy.zip"), sim::readFile("/tmp/driver.zip"));
    EXPECT_EQ(run.adapter.executeDownloadCommand("absent.zip", "/tmp/copy.zip"), 1);
}
