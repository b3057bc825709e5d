/*
 * Exercises the file helpers of CGlobal on small trees below /tmp: removing, copying, measuring,
 * reading and writing. The tests build a tree with create() or the shell, run one helper and
 * compare what tree() lists afterwards. A rule that runs through them is that links are not
 * followed, neither on the way down a tree nor as the target of a write.
 */
#include "logmatcher.h"
#include "productlog.h"
#include "waits.h"

using namespace testing;

namespace {

class Files : public LoggingTest
{
protected:
    // Each file holds five bytes, so expected sizes are multiples of 5.
    static void create(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
            sim::writeFile("/tmp/" + path, "12345");
    }

    // Lists everything except folders, links and hidden files included, on one line. The C locale
    // sorts capitals before small letters on every host.
    static std::string tree(const std::string& folder)
    {
        return sim::shell("find /tmp/" + folder + " ! -type d -printf '%P\\n' | LC_ALL=C sort | xargs");
    }

    // The limit of 0 is for copies that must not run out of time.
    static bool copyAll(const QString& source, const QString& destination, int timeoutMs = 0)
    {
        return CGlobal::copyFolder("/tmp/" + source, "/tmp/" + destination, {}, /*recursive=*/true,
                                   /*ownerExecutable=*/false, /*moveFiles=*/false, {}, timeoutMs);
    }
};

TEST_F(Files, RemovingNeverReachesThroughALink)
{
    create({"work/a", "work/sub/deep/b", "outside/precious"});
    sim::shell("cd /tmp; chmod 600 outside/precious; ln -s /tmp/outside work/folder; ln -s "
               "/tmp/outside/precious work/file;"
               "ln -s /tmp/outside toplink; ln -s /tmp/outside/precious single");

    EXPECT_TRUE(CGlobal::clearFolder("/tmp/work"));
    EXPECT_EQ(sim::shell("ls -A /tmp/work"), "");
    EXPECT_TRUE(CGlobal::removeFolder("/tmp/work"));
    // With a slash at the end the system would resolve the link to its target folder, yet only the
    // link may go.
    EXPECT_TRUE(CGlobal::removeFolder("/tmp/toplink/"));
    EXPECT_TRUE(CGlobal::deleteFile("/tmp/single"));

    EXPECT_FALSE(sim::exists("/tmp/work") || sim::exists("/tmp/toplink") || sim::exists("/tmp/single"));
    // The unchanged mode shows that the file was not even made writable through a link.
    EXPECT_EQ(sim::shell("stat -c %a /tmp/outside/precious"), "600");
}

TEST_F(Files, RemovingReportsWhatItCannotDo)
{
    create({"work/.hidden", "work/a", "current/precious"});
    // The hidden file makes the removal fail, but the visible one is already gone: nothing is
    // rolled back.
    EXPECT_FALSE(CGlobal::removeFolder("/tmp/work"));
    EXPECT_EQ(tree("work"), ".hidden");
    EXPECT_FALSE(CGlobal::removeFolder("/tmp/missing"));
    EXPECT_FALSE(CGlobal::deleteFile("/tmp/work"));
    // A missing file counts as deleted, whereas removeFolder() reports a missing folder as a
    // failure.
    EXPECT_TRUE(CGlobal::deleteFile("/tmp/missing"));

    // An empty path must not be taken for the current folder, so the test stands in one that has
    // something to lose.
    QDir::setCurrent("/tmp/current");
    EXPECT_FALSE(CGlobal::clearFolder(""));
    EXPECT_FALSE(CGlobal::removeFolder(""));
    EXPECT_FALSE(CGlobal::deleteFile(""));
    EXPECT_EQ(tree("current"), "precious");

    EXPECT_TRUE(CGlobal::removeZqvbreloDir(true));
    create({"ZQVBRELO/localhost/report.xml"});
    EXPECT_TRUE(CGlobal::removeZqvbreloDir(false));
    EXPECT_FALSE(sim::exists("/tmp/ZQVBRELO"));
}

TEST_F(Files, TheUpdateManagersFolderIsOnlySetAsideWhenOthersCouldHaveMadeIt)
{
    for (const auto& [planted, reason] : std::vector<std::pair<std::string, std::string>>{
             {"mkdir -m 777 ZQVBRELO && touch ZQVBRELO/theirs", "can be written by others"},
             {"mkdir elsewhere && touch elsewhere/theirs && ln -s elsewhere ZQVBRELO", "is a link"}}) {
        // Also clears what the round before set aside, so the pattern further down can match only
        // this round's folder.
        sim::shell("cd /tmp && rm -rf ZQVBRELO* elsewhere && " + planted);
        EXPECT_TRUE(CGlobal::removeZqvbreloDir(true)) << planted;
        EXPECT_FALSE(sim::exists("/tmp/ZQVBRELO")) << planted;
        // The foreign content must survive under the new name; it is moved away, not deleted.
        EXPECT_EQ(sim::run("test -e /tmp/ZQVBRELO.untrusted-*/theirs").status, 0) << planted;
        EXPECT_THAT(logText(), sim::HasLogged("Set aside /tmp/ZQVBRELO, which " + reason
                                              + ", as /tmp/ZQVBRELO.untrusted-"))
            << planted;
    }
}

TEST_F(Files, CopyingHonoursFiltersExclusionsAndFlags)
{
    create({"from/a.ZIP", "from/skip.zip", "from/b.txt", "from/.c.zip", "from/sub/skip.zip"});
    EXPECT_TRUE(CGlobal::copyFolder("/tmp/from", "/tmp/flat", {}, /*recursive=*/false,
                                    /*ownerExecutable=*/false,
                                    /*moveFiles=*/false, {}, 0));
    // Without filters all files of the top level are copied except the hidden one.
    EXPECT_EQ(tree("flat"), "a.ZIP b.txt skip.zip");

    EXPECT_TRUE(CGlobal::copyFolder("/tmp/from", "/tmp/to", {"*.zip"}, /*recursive=*/true,
                                    /*ownerExecutable=*/true,
                                    /*moveFiles=*/true, {"SKIP.ZIP"}, 0));
    // Filters and exclusions ignore case, but the exclusion holds only at the top level: skip.zip
    // stays behind there and is taken from sub.
    EXPECT_EQ(tree("to"), "a.ZIP sub/skip.zip");
    EXPECT_EQ(tree("from"), ".c.zip b.txt skip.zip");
    // The two are the files in /tmp/to; the copy made without the flag adds none.
    EXPECT_EQ(sim::shell("find /tmp/to /tmp/flat -type f -perm -u+x | wc -l"), "2");
}

TEST_F(Files, CopyingFailsAtTheFirstFileThatItCannotWrite)
{
    create({"from/a", "from/b", "from/c"});
    // An existing target is not overwritten. The copy of b is tried three times and then ends the
    // run, so a stays and c is never reached.
    sim::writeFile("/tmp/to/b", "kept");
    EXPECT_FALSE(copyAll("from", "to"));
    EXPECT_EQ(tree("to"), "a b");
    EXPECT_EQ(sim::readFile("/tmp/to/b"), "kept");
    EXPECT_EQ(QString::fromStdString(logText()).count("File : /tmp/from/b copy failed"), 3);

    EXPECT_FALSE(copyAll("missing", "new"));
    // Only the last folder of a destination is created, and here its parent is missing too.
    EXPECT_FALSE(copyAll("from", "two/levels"));
}

TEST_F(Files, ACopyThatRunsOutOfTimeFails)
{
    sim::shell("mkdir /tmp/from; cd /tmp/from; touch $(seq 15)");
    // The limit counts from the start of g_timer, not from the start of the copy, so one second is
    // over before the first file.
    CGlobal::g_timer.restart();
    waitFor(2s);
    EXPECT_FALSE(copyAll("from", "late", 1000));
    // Ten of the fifteen files still arrive, as the time is not looked at before each file.
    EXPECT_EQ(sim::shell("ls /tmp/late | wc -l"), "10");
    EXPECT_TRUE(copyAll("from", "timely", 7'200'000));
}

TEST_F(Files, WalksEndAtLoopsAndAtTheirOwnCopy)
{
    create({"from/a.zip", "from/a.txt", "from/sub/b.ZIP"});
    sim::shell("ln -s .. /tmp/from/sub/loop");

    // Sizes are added to what is there: 1 + 5 + 5 = 11. The missing folder adds nothing.
    quint64 size = 1;
    CGlobal::getZQVBRELOFilesSize("/tmp/from", {"*.zip"}, size);
    CGlobal::getZQVBRELOFilesSize("/tmp/missing", {"*.zip"}, size);
    EXPECT_EQ(size, 11u);

    // The destination lies inside the source, so the walk must not enter the copy that it is
    // making.
    EXPECT_TRUE(copyAll("from", "from/sub/copy"));
    EXPECT_EQ(tree("from/sub/copy"), "a.txt a.zip sub/b.ZIP");
}

TEST_F(Files, CopyingAndSizingNeverFollowALink)
{
    create({"from/a", "from/sub/b", "outside/private.key"});
    sim::shell(
        "cd /tmp; chmod 600 outside/private.key; ln -s /tmp/outside from/folder;"
        "ln -s /tmp/outside/private.key from/key; ln -s /tmp/outside from/sub/deeper; ln -s / from/all;"
        "ln -s /tmp/from fromlink");

    EXPECT_TRUE(copyAll("from", "to"));
    EXPECT_EQ(tree("to"), "a sub/b");
    EXPECT_FALSE(copyAll("fromlink", "again"));
    EXPECT_FALSE(CGlobal::copyFile("/tmp/from/key", "/tmp/to/key", /*overwrite=*/false));
    EXPECT_FALSE(sim::exists("/tmp/to/key"));
    EXPECT_THAT(logText(), sim::HasLogged("Skipped /tmp/from/folder: a link is never followed"));

    quint64 size = 0;
    CGlobal::getZQVBRELOFilesSize("/tmp/from", {"a", "b", "*.key"}, size);
    // Only a and b count, 5 bytes each. Following a link would add private.key, which fits *.key.
    EXPECT_EQ(size, 10u);
}

TEST_F(Files, ASingleFileIsOverwrittenOnlyOnRequest)
{
    sim::writeFile("/tmp/new", "new");
    sim::writeFile("/tmp/old", "old");
    EXPECT_FALSE(CGlobal::copyFile("/tmp/new", "/tmp/old", /*overwrite=*/false));
    EXPECT_FALSE(CGlobal::copyFile("/tmp/missing", "/tmp/old", /*overwrite=*/true));
    // Both paths name the same file. Deleting the target before copying would destroy the only
    // content.
    EXPECT_TRUE(CGlobal::copyFile("/tmp/old", "/tmp/./old", /*overwrite=*/true));
    EXPECT_EQ(sim::readFile("/tmp/old"), "old");
    EXPECT_TRUE(CGlobal::copyFile("/tmp/new", "/tmp/old", /*overwrite=*/true));
    EXPECT_EQ(sim::readFile("/tmp/old"), "new");
}

TEST_F(Files, TextIsUtf8AndAShortWriteFails)
{
    sim::writeFile("/tmp/größe", "a longer text than the next");
    // The new text is shorter than the old one, so anything left of the old would show.
    ASSERT_TRUE(CGlobal::writeToFile(" ä \t b\n\n€", "/tmp/größe"));
    EXPECT_EQ(sim::readFile("/tmp/größe"), " ä \t b\n\n€");

    QStringList lines{"earlier"};
    EXPECT_EQ(CGlobal::readLinuxFile("/tmp/größe", lines), 0);
    // Lines are added to the list, with runs of blanks reduced to one and empty lines left out.
    EXPECT_EQ(lines.join('|').toStdString(), "earlier|ä b|€");

    QString text = "untouched";
    EXPECT_FALSE(CGlobal::readFromFile(text, "/tmp/missing"));
    EXPECT_EQ(text, "untouched");
    // /dev/full can be opened but refuses the data, so success may not be reported on opening
    // alone.
    EXPECT_FALSE(CGlobal::writeToFile("text", "/dev/full"));
    // The link points to a file that does not exist; writing through it would create that file.
    sim::shell("ln -s /etc/victim /tmp/link");
    EXPECT_FALSE(CGlobal::writeToFile("text", "/tmp/link"));
    EXPECT_FALSE(sim::exists("/etc/victim"));
}

TEST_F(Files, FreeSpaceIsReadForAnyPathAndAnySize)
{
    // The quote, blank and $( would break or run something if the path went through a shell
    // unquoted.
    const QString path = "/tmp/it's $(big)";
    sim::shell("mkdir " + sim::quote(path.toStdString()) + " && /usr/bin/mount -t tmpfs -o size=5t none "
               + sim::quote(path.toStdString()));
    quint64 bytes = 0;
    EXPECT_TRUE(CGlobal::getFreeDiskSpace(path, bytes));
    // 5 TiB exceeds 32 bits even when counted in KiB.
    EXPECT_EQ(bytes, 5ULL << 40);
    EXPECT_FALSE(CGlobal::getFreeDiskSpace("/tmp/missing", bytes));
}

TEST_F(Files, TheBundleMustBeTheOnlyZipBesideTheMetadata)
{
    create({"bundle/metadata.zip", "bundle/driver.ZIP", "bundle/readme.txt"});
    QString name;
    EXPECT_EQ(CGlobal::getBundleZip("/tmp/bundle", name), 0);
    EXPECT_EQ(name, "driver.ZIP");

    // The ending is matched in any case, but the name metadata.zip only as written. METADATA.zip
    // therefore counts as a second bundle.
    create({"bundle/METADATA.zip"});
    EXPECT_EQ(CGlobal::getBundleZip("/tmp/bundle", name), 1);
    EXPECT_THAT(logText(), HasSubstr("One zip file is expected in path /tmp/bundle, but 2 number"));
    EXPECT_EQ(CGlobal::getvmexeName("/tmp/bundle", name), 1);
}

} // namespace
