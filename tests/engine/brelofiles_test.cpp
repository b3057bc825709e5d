// The service pack, the staged files, the database cache and the log archives.

#include "brelofixture.h"

using namespace testing;

namespace {

class BreloFiles : public BreloTest
{
protected:
    bool gatherStaged(const QString& operation)
    {
        return CZQVBRELOAdapter::gatherLogs(operation, /*useStagedScript=*/true, /*moveToLogFolder=*/true,
                                            StagingDir, archive, /*withOwnLogs=*/false,
                                            /*withDebugLogDir=*/true);
    }

    QString archive;
};

TEST_F(BreloFiles, AServicePackIsKnownByTheBundleFileAtItsTop)
{
    use(Branded);
    EXPECT_EQ(CZQVBRELOAdapter::isDORLOValid(StagingDir), 0);
    EXPECT_EQ(CZQVBRELOAdapter::isDORLOValid("/srv/images/branded.iso"), 1);
    EXPECT_FALSE(CZQVBRELOAdapter::isBRELODebranded(StagingDir));
    EXPECT_TRUE(CZQVBRELOAdapter::isBRELODebranded("/srv/images/debranded.iso/packages"));

    QString version;
    EXPECT_EQ(brelo->readDORLOVersion(version), 0);
    EXPECT_EQ(version.toStdString(), "2024.04.0 1");

    const std::string first = Staging + "/BP000001.xml";
    sim::writeFile(first, R"(<bundle><version value="3.0"/></bundle>)");
    EXPECT_EQ(brelo->readDORLOVersion(version), 0);
    EXPECT_EQ(version.toStdString(), "3.0");

    for (const char* broken : {"<bundle><name>x</name></bundle>", "<bundle"}) {
        sim::writeFile(first, broken);
        EXPECT_EQ(brelo->readDORLOVersion(version), 1) << broken;
    }
}

TEST_F(BreloFiles, AMissingStagedFileIsNoticed)
{
    use(Debranded);
    ASSERT_EQ(stage(), 2);
    ASSERT_EQ(brelo->getInventoryResults(inventory), 0);
    EXPECT_FALSE(brelo->compareZQVBRELOFiles());

    sim::shell("cd " + sim::quote(Staging) + " && rm x64/rest/redfish.conf cp000101.vqexe");
    EXPECT_TRUE(brelo->compareZQVBRELOFiles());
    EXPECT_EQ(brelo->compareComponents(inventory, {}), 1);
    EXPECT_EQ(brelo->compareComponents(inventory, {"CP000101.vqexe"}), 0);
    EXPECT_EQ(brelo->compareComponents(CZQVToolsSystemInventoryNS(), {}), 1);
}

TEST_F(BreloFiles, TheCacheCleanUpFollowsNoLinkAndChangesNoPermission)
{
    for (const char* path : {"/tmp/ZQVBRELO/a.pdb", "/tmp/ZQVBRELO/a.pdb-wal",
                             "/tmp/ZQVBRELO/d.pdb-wal/e/b.pdb-shm", "/tmp/victim/c.pdb-wal"})
        sim::writeFile(path, "data");
    sim::shell(
        "cd /tmp && chmod 600 victim/c.pdb-wal && ln -s /tmp/victim ZQVBRELO/folder && ln -s victim top"
        " && ln -s /tmp/victim/c.pdb-wal ZQVBRELO/soft.pdb-wal && ln victim/c.pdb-wal ZQVBRELO/hard.pdb-wal");

    EXPECT_TRUE(CZQVBRELOAdapter::removeDbCacheFiles("/tmp/ZQVBRELO/"));
    EXPECT_FALSE(CZQVBRELOAdapter::removeDbCacheFiles("/tmp/top/"));
    EXPECT_EQ(sim::shell("find /tmp/ZQVBRELO -type f"), "/tmp/ZQVBRELO/a.pdb");
    EXPECT_EQ(sim::shell("stat -c %a /tmp/victim/c.pdb-wal"), "600");
}

TEST_F(BreloFiles, TheSixNewestLogArchivesAreKept)
{
    use(Debranded);
    sim::shell("mkdir /var/tmp/qarn/logs && cd /var/tmp/qarn/logs && touch -d 2001-01-01 other.zip"
               " && for day in 1 2 3 4 5 6; do touch -d 2020-01-0$day Stage_BRELO_QARN_Logs_$day.zip; done");

    ASSERT_TRUE(gatherStaged("Deploy"));
    EXPECT_THAT(archive.toStdString(), StartsWith(Staging + "/Deploy_BRELO_QARN_Logs_"));
    EXPECT_FALSE(sim::exists(archive.toStdString()));
    EXPECT_EQ(sim::shell("tar -xzOf /var/tmp/qarn/logs/Deploy_*.tar.gz gatherlogs.arguments"),
              "--debuglogdir /var/tmp/qarn/brelo");
    EXPECT_THAT(sim::lines(sim::shell("ls /var/tmp/qarn/logs")),
                AllOf(SizeIs(7), Contains("other.zip"), Not(Contains("Stage_BRELO_QARN_Logs_1.zip"))));
}

TEST_F(BreloFiles, WithoutAWorkTreeTheDebugLogsAreSoughtBesideTheUpdateManager)
{
    CGlobal::g_tmpDir.setPath("/var/tmp/absent");
    sim::writeScript(Staging + "/gatherlogs.sh", R"(echo "$@" >/tmp/arguments)");
    gatherStaged("Stage");
    EXPECT_EQ(sim::readFile("/tmp/arguments"), "--debuglogdir " + Staging + "/brelo\n");
}

TEST_F(BreloFiles, QarnsOwnScriptPacksItsLogsAndNoSecret)
{
    use(Branded);
    sim::writeFile("/var/tmp/qarn/qarn_aes", "key");
    sim::writeFile("/var/zqv/log/localhost/brelo.log", "text");

    ASSERT_TRUE(CZQVBRELOAdapter::gatherLogs("Stage", /*useStagedScript=*/false, /*moveToLogFolder=*/false,
                                             StagingDir, archive, /*withOwnLogs=*/true,
                                             /*withDebugLogDir=*/true));
    EXPECT_THAT(archive.toStdString(), StartsWith("/opt/qarn/bin/Stage_BRELO_QARN_Logs_"));
    EXPECT_THAT(sim::shell("tar -tzf " + archive.toStdString()),
                AllOf(HasSubstr("localhost/brelo.log"), ContainsRegex("qarn_[0-9]+\\.log"),
                      Not(HasSubstr("qarn_aes"))));
}

TEST_F(BreloFiles, GatheringFailsUnlessTheScriptLeavesTheArchiveThatItNames)
{
    const std::string script = Staging + "/gatherlogs.sh";
    for (const char* body : {"echo done", "echo BRELO_QARN_Logs_absent.zip"}) {
        sim::writeScript(script, body);
        EXPECT_FALSE(gatherStaged("Stage")) << body;
        EXPECT_TRUE(archive.isEmpty());
    }

    for (const char* body : {"n=ZQVBRELO_Logs_2.zip; echo Making $n; touch $n; echo Made $n",
                             "n=BRELO_QARN_Logs_1.tar.gz; touch $n; echo $n; kill -KILL $$"}) {
        sim::writeScript(script, body);
        EXPECT_TRUE(gatherStaged("Stage")) << body;
    }
    EXPECT_TRUE(sim::exists(Staging + "/Stage_ZQVBRELO_Logs_2.zip"));
    EXPECT_TRUE(sim::exists("/var/tmp/qarn/logs/Stage_BRELO_QARN_Logs_1.tar.gz"));

    sim::shell("rm /opt/qarn/bin/gatherlogs.sh " + sim::quote(script));
    EXPECT_FALSE(gatherStaged("Stage"));
}

} // namespace
