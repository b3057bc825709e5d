/*
 * Builds small archives with Python, unpacks them with CGlobal::unzipComponent and checks the
 * files, the result and the log. The tests share fixed paths, /tmp/bundle.zip and /tmp/out, and
 * expect 0 for success and 1 for an archive that is refused or not fully written.
 */
#include "productlog.h"

#include <sys/resource.h>

using namespace testing;

namespace {

class Unzip : public LoggingTest
{
protected:
    /// `entries` is a Python dictionary of names and contents, which are stored uncompressed.
    static void makeZip(const std::string& entries)
    {
        // The entries are pasted in as Python source, so expressions like 'x' * 100000 are
        // evaluated there. Mode 'w' replaces an earlier bundle, which lets a test call this
        // repeatedly.
        sim::shell("python3 -c "
                   + sim::quote("import zipfile\n"
                                "with zipfile.ZipFile('/tmp/bundle.zip', 'w') as z:\n"
                                "    for name, content in "
                                + entries + ".items(): z.writestr(name, content)"));
    }

    static int unzip() { return CGlobal::unzipComponent("/tmp/bundle.zip", "/tmp/out"); }

    static long peakMemoryKiB()
    {
        // Linux gives ru_maxrss in KiB as a high-water mark that never falls, so only its growth
        // says something about a single step.
        rusage usage = {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
};

TEST_F(Unzip, WritesFoldersAndFilesOverWhatIsThere)
{
    sim::writeFile("/tmp/out/old.txt", "a longer, older text");
    // The older text is longer than 'new', so a file that was not truncated would keep its tail.
    // The last name has 401 characters, but each of its two parts stays below the usual limit of
    // 255.
    makeZip("{'a/b/': '', 'docs/x/readme.txt': 'read', 'empty': '', 'docs/../old.txt': 'new', 'n' * 200 + "
            "'/' + 'm' * 200: 'long'}");
    ASSERT_EQ(unzip(), 0);
    EXPECT_TRUE(std::filesystem::is_directory("/tmp/out/a/b"));
    EXPECT_EQ(sim::shell("cd /tmp/out; cat docs/x/readme.txt empty old.txt n*/m*"), "readnewlong");
}

TEST_F(Unzip, RefusesEntriesThatLeadOutside)
{
    // Writing through link would land in /tmp, and creating dangling would create its target
    // there. The entry ../out-escaped resolves to /tmp/out-escaped, which passes a bare comparison
    // with the prefix /tmp/out.
    sim::shell("mkdir /tmp/out; ln -s /tmp /tmp/out/link; ln -s /tmp/escaped /tmp/out/dangling");
    for (const std::string name :
         {"../escaped", "a/../../escaped/", "/tmp/escaped", "../out-escaped", "link/escaped", "dangling"}) {
        makeZip("{'" + name + "': ''}");
        EXPECT_EQ(unzip(), 1) << name;
        EXPECT_EQ(sim::shell("find /tmp -name '*escaped'"), "") << name;
    }
}

TEST_F(Unzip, RefusesDamagedArchivesAndKeepsNoDamagedFile)
{
    makeZip("{'good': 'fine', 'bad': 'payload'}");
    // The content is stored as it is and the replacement has the same length, so sizes and offsets
    // still fit and only the checksum is wrong.
    sim::shell("sed -i s/payload/paYload/ /tmp/bundle.zip");
    EXPECT_EQ(unzip(), 1);
    EXPECT_EQ(sim::shell("ls /tmp/out"), "good");
    EXPECT_THAT(logText(), HasSubstr("The checksum of bad"));

    // A zip file ends with its directory record of at least 22 bytes, so cutting 30 removes it.
    sim::shell("truncate -s -30 /tmp/bundle.zip");
    EXPECT_EQ(unzip(), 1);
    makeZip("{}");
    EXPECT_EQ(unzip(), 1);
}

TEST_F(Unzip, FailsWhenTheVolumeRunsFull)
{
    // The volume holds 64 * 1024 = 65536 bytes, less than the 100000 of the entry.
    sim::shell("mkdir /tmp/out; /usr/bin/mount -t tmpfs -o size=64k none /tmp/out");
    makeZip("{'big': 'x' * 100000}");
    EXPECT_EQ(unzip(), 1);
    EXPECT_THAT(logText(),
                HasSubstr("Only 65536 bytes are written to big whereas actual file size is 100000"));
}

TEST_F(Unzip, AHugeEntryTakesLittleMemory)
{
    sim::shell("cd /tmp; truncate -s 256M huge; zip -q -1 bundle.zip huge");
    const long before = peakMemoryKiB();
    ASSERT_EQ(unzip(), 0);
    // The limit is 10 MiB for an entry of 256 MiB, so the content has to be written in pieces.
    EXPECT_LT(peakMemoryKiB() - before, 10 * 1024);
    EXPECT_EQ(sim::run("cmp /tmp/huge /tmp/out/huge").status, 0);
}

} // namespace
