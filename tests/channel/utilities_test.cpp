#include "debugprint.h"
#include "sim.h"
#include "umemory.h"
#include "zqvsrvfiles.h"
#include "zqvsrvtext.h"

#include <gmock/gmock.h>

using namespace zqvsrv;
using testing::ElementsAre;

namespace {

TEST(Utilities, Paths)
{
    std::filesystem::current_path("/tmp");
    const char* const parts[] = {"a", nullptr, "/b", "", "c"};
    const std::pair<std::string, const char*> cases[] = {
        {Path::GetDirectoryName("/a/b"), "/a/"},
        {Path::GetDirectoryName("b"), ""},
        {Path::GetFileName("/a/"), ""},
        {Path::GetFileNameWithoutExtension("/a/b.tar.gz"), "b.tar"},
        {Path::GetFileNameWithoutExtension("/a/.profile"), ""},
        {Path::GetExtension("/a/b.tar.gz"), "gz"},
        {Path::GetExtension("a.d/b"), ""},
        {Path::Combine(5, parts), "/b/c"},
        {Path::Combine("a:", "b"), "a:b"},
        {Path::GetFullPath("a"), "/tmp/a"},
        {Path::Normalize("/a/./b/../c/"), "/a/c"},
        {Path::Normalize("a//../../.."), "/"},
        {Path::ChangeExtension("x.txt", ".log"), "x.log"},
        {Path::ChangeExtension("dir.d/x", "log"), "dir.d/x.log"},
        {Path::ChangeExtension("x.txt", ""), "x"},
        {Path::FileInApplicationDirectory("x"), "./x"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.first, row.second) << &row - cases;
}

TEST(Utilities, Texts)
{
    EXPECT_STREQ(UBuffer<char>(Base64Encode("fooba", 5, "Basic ")).get(), "Basic Zm9vYmE=");
    std::size_t length = 0;
    const UBuffer<unsigned char> bytes(Base64Decode("Zm9vYmE=", 8, &length));
    EXPECT_EQ(std::string(bytes.get(), bytes.get() + length), "fooba");
    EXPECT_EQ(Base64Decode("Zm9v!", 5, &length), nullptr);

    const _GUID guid = {0x1b4e28ba, 0x2fa1, 0x01d2, {0x88, 0x3f, 0x00, 0x16, 0xd3, 0xcc, 0xa4, 0x27}};
    EXPECT_EQ(GUIDtoCStrA(guid, true), "{1b4e28ba-2fa1-01d2-883f-0016d3cca427}");
    wchar_t cut[5];
    EXPECT_STREQ(wcsupr(GUIDtoStringW(guid, cut, std::size(cut), false)), L"1B4E");

    EXPECT_THAT(HexDump("0123456789abcde\nxy", 18, 0xF0),
                ElementsAre("00F0:  30 31 32 33 34 35 36 37-38 39 61 62 63 64 65 0A  0123456789abcde.",
                            "0100:  78 79                                            xy              "));
}

TEST(Utilities, Files)
{
    sim::writeFile("/tmp/d/a.txt", "ab");
    sim::writeFile("/tmp/d/.b.txt", "cd");
    sim::shell("truncate -s 67108863 /tmp/d/large");
    EXPECT_THAT(GetFileList("/tmp/d/*.txt"), ElementsAre("/tmp/d/a.txt"));
    EXPECT_EQ(FindFirstMatchingFile("*"), "");
    EXPECT_TRUE(Path::IsFile(GenerateTempFileName()));

    FileData file;
    EXPECT_FALSE(file.Load("/tmp/d"));
    EXPECT_TRUE(file.Load("/tmp/d/a.txt") && file.LoadAndAppend("/tmp/d/.b.txt"));
    EXPECT_FALSE(file.LoadAndAppend("/tmp/d/large"));
    EXPECT_EQ(std::string(file.data(), file.data() + file.size() + 2), std::string("abcd\0\0", 6));
}

TEST(Utilities, TheDebugLogIsOffUntilAProgramAsksForIt)
{
    setenv("VYRNDEBUGLOG", "/tmp/debug.log", 1);
    setenv("VYRNDEBUGLEVEL", "w", 1);
    _DebugPrint("unasked\n");
    EXPECT_FALSE(_DebugPrintEnabled(DebugError));
    EXPECT_FALSE(sim::exists("/tmp/debug.log"));

    _DebugPrintInitialize(nullptr, nullptr, "Heading");
    EXPECT_TRUE(_DebugPrintEnabled(DebugWarning));
    EXPECT_FALSE(_DebugPrintEnabled(DebugTrace));
    EXPECT_EQ(_DebugPrintSetMaxLevel(0x300, DebugDetail), DebugWarning);
    EXPECT_TRUE(_DebugPrintEnabled(0x300 | DebugDetail));
    EXPECT_FALSE(_DebugPrintEnabled(DebugDetail));
    _DebugPrint("line %d\n", 1);
    _DebugPrintTerminate();
    EXPECT_THAT(sim::readFile("/tmp/debug.log"),
                testing::MatchesRegex(
                    "-{79}\n\n\t\tHeading\n\n\t\t[^\n]{24}\n\n-{79}\n\n[0-9/]{10} [0-9:.]{12} line 1\n\n"));

    setenv("VYRNDEBUGLOG", "NONE", 1);
    _DebugPrintInitialize(nullptr, nullptr, nullptr);
    EXPECT_FALSE(_DebugPrintEnabled(DebugError));

    _DebugPrintInitialize("APP", nullptr, nullptr);
    _DebugPrint("shared\n");
    EXPECT_THAT(sim::readFile("/tmp/server.debug.log"), testing::EndsWith(" <APP> shared\n"));
}

} // namespace
