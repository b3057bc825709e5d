#include "blackbox.h"
#include "peer.h"

#include <gmock/gmock.h>

using namespace peer;

namespace {

struct HealthLog : testing::Test
{
    HealthLog() { EXPECT_TRUE(InitializeBlackboxLibrary()); }
    ~HealthLog() override { TerminateBlackboxLibrary(); }

    Script processor;
    QOLT::ModuleUse module;
    const Bytes data = noise(1056);
    char buffer[4096] = {};
    int feeder = 0;
    BLACKBOX_DIR_ENTRY entry = {};
};

TEST_F(HealthLog, RequestsOnTheWire)
{
    const std::uint32_t filters[] = {0x11223344, 5};
    const Bytes longName(70, 'n');
    const struct
    {
        std::function<long()> call;
        std::uint32_t group, operation;
        Fields fields;
        long result;
    } cases[] = {
        {[&] { return RegisterBlackboxFeeder(longName.c_str(), 255, 3, 976, &feeder); },
         2,
         1,
         {{16, Bytes(31, 'n')}, {48, u32(255) + u32(3) + u32(976)}},
         0},
        {[&] { return RegisterBlackboxArrayFeeder("Q", 1, 3, 8, 4, &feeder); },
         2,
         1,
         {{16, "Q"}, {48, u32(1) + u32(0x08000003) + u32(8) + u32(4)}},
         0},
        {[&] { return UnregisterBlackboxFeeder(feeder); }, 2, 2, {{16, u32(12)}}, 0},
        {[&] { return SetBlackboxFeederCode(9, 255); }, 2, 3, {{16, u32(9) + u32(2)}, {28, u32(255)}}, 0},
        {[&] { return DescribeBlackboxClass(9, 96, data.data()); },
         2,
         4,
         {{16, u32(9) + u32(1) + u32(96) + data.substr(0, 96)}},
         0},
        {[&] { return DescribeBlackboxCode(9, 960, data.data()); },
         2,
         4,
         {{16, u32(9) + u32(2) + u32(960) + data.substr(0, 960)}},
         0},
        {[&] { return DescribeBlackboxField(9, 96, data.data()); },
         2,
         4,
         {{16, u32(9) + u32(3) + u32(96) + data.substr(0, 96)}},
         0},
        {[&] { return SetBlackboxFilter(9, 1, 2, filters); },
         2,
         5,
         {{16, u32(9) + u32(1) + u32(2) + hex("44 33 22 11 05")}},
         0},
        {[&] { return LogBlackboxData(9, data.data(), 976); },
         2,
         6,
         {{16, u32(9) + u32(976)}, {32, data.substr(0, 976)}},
         0},
        {[&] { return LogBlackboxText(9, ""); }, 2, 6, {{16, u32(9) + u32(1)}}, 0},
        {[&] { return LogBlackboxDataArray(9, nullptr, 0); }, 2, 7, {{16, u32(9)}}, 0},
        {[&] { return LogBlackboxDataField(9, 2, 3, "x", 1); },
         2,
         8,
         {{16, u32(9) + u32(1) + u32(2) + u32(3) + "x"}},
         0},
        {[&] { return LogBlackboxDataInstance(9, 2, "x", 1); },
         2,
         9,
         {{16, u32(9) + u32(1) + u32(2)}, {32, "x"}},
         0},
        {[&] { return LogBlackboxDataStatic(9, "x", 1); }, 2, 11, {{16, u32(9) + u32(1)}, {32, "x"}}, 0},
        {[&] { return AllocateBlackboxClass("Q"); }, 2, 13, {{20, "Q"}}, 0},
        {[&] { return OpenBlackboxFile("f", "rb"); }, 1, 1, {{24, "f"}, {60, "rb"}}, 20},
        {[&] { return CloseBlackboxFile(9); }, 1, 2, {{20, u32(9)}}, 0},
        {[&] { return ReadBlackboxFile(9, buffer, 4096); }, 1, 3, {{20, u32(9)}, {68, u32(512)}}, 16},
        {[&] { return WriteBlackboxFile(9, data.data(), 513); },
         1,
         4,
         {{20, u32(9)}, {68, u32(512)}, {80, data.substr(0, 512)}},
         16},
        {[&] { return SeekBlackboxFile(9, -2, 2); }, 1, 5, {{20, u32(9)}, {72, hex("fe ff ff ff 02")}}, 0},
        {[&] { return DeleteBlackboxFile("f"); }, 1, 6, {{24, "f"}}, 0},
        {[&] { return OpenBlackboxDir(longName.c_str()); }, 1, 7, {{16, Bytes(63, 'n')}}, 80},
        {[&] { return ReadBlackboxDir(9, &entry); }, 1, 8, {{80, u32(9)}}, -3},
        {[&] { return CloseBlackboxDir(9); }, 1, 9, {{80, u32(9)}}, 0},
        {[&] { return ChangeBlackboxDir("d"); }, 1, 10, {{16, "d"}}, 0},
        {[&] { return GetBlackboxFileSize("f"); }, 1, 11, {{24, "f"}}, 68},
        {[&] { return RewindBlackboxDir(9); }, 1, 12, {{80, u32(9)}}, 0},
    };
    // Each word of the reply that may be returned holds its own offset.
    processor.answerWith(592, {{12, u32(12) + u32(16) + u32(20)}, {68, u32(68)}, {80, u32(80)}});
    unsigned sequence = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(++sequence);
        EXPECT_EQ(row.call(), row.result);
        const Bytes front =
            hex("f0 03") + u16(sequence) + hex("00 00 11 00") + u32(row.group) + u32(row.operation);
        EXPECT_EQ(processor.handled().back(), with(packet(1008, row.fields), {{0, front}}));
    }
}

TEST_F(HealthLog, BadParametersAreRefusedWithoutAnExchange)
{
    const std::uint32_t filters[246] = {};
    const std::vector<long> results = {
        RegisterBlackboxFeeder("Q", 0, 0, 8, &feeder),
        RegisterBlackboxFeeder("Q", 256, 0, 8, &feeder),
        RegisterBlackboxFeeder("Q", 1, 0, 0, &feeder),
        RegisterBlackboxFeeder("Q", 1, 0x08000000, 8, &feeder),
        RegisterBlackboxArrayFeeder("Q", 1, 0, 8, 0, &feeder),
        SetBlackboxFeederCode(9, 256),
        DescribeBlackboxCode(9, 0, data.data()),
        DescribeBlackboxCode(9, 100, data.data()),
        DescribeBlackboxCode(9, 1056, data.data()),
        SetBlackboxFilter(9, 1, 246, filters),
        LogBlackboxData(0, "x", 1),
        LogBlackboxData(9, data.data(), 977),
        LogBlackboxData(9, nullptr, 1),
        LogBlackboxDataField(9, 0, -1, "x", 1),
        ReadBlackboxFile(9, buffer, 0),
        SeekBlackboxFile(9, 0, 3),
    };
    EXPECT_THAT(results, testing::Each(-1));
    EXPECT_THAT(processor.handled(), testing::IsEmpty());
}

TEST_F(HealthLog, CopiesOnlyWhatTheReplyHoldsAndTheCallerAskedFor)
{
    processor.answerWith(592, {{16, u32(4)}, {80, "abcd"}, {84, u32(1)}, {95, hex("02") + "up"}});
    EXPECT_EQ(ReadBlackboxFile(9, buffer, 3), -1);
    EXPECT_EQ(ReadBlackboxFile(9, buffer, 4), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(ReadBlackboxDir(9, &entry), 0);
    EXPECT_EQ(std::string(entry.name, entry.nameLength), "up");

    processor.answerWith(592, {{84, u32(1)}, {95, hex("41")}});
    EXPECT_EQ(ReadBlackboxDir(9, &entry), -1);
    processor.answerWith(83, {{16, u32(4)}});
    EXPECT_EQ(ReadBlackboxFile(9, buffer, 4), -1);
    processor.answerWith(8);
    EXPECT_EQ(LogBlackboxText(9, "x"), -1);
}

TEST_F(HealthLog, PassesResultsOnAndRepeatsOnlyAfterAReset)
{
    processor.answerWith(592, {{8, u32(5)}});
    EXPECT_EQ(LogBlackboxText(9, "x"), 5);
    EXPECT_EQ(OpenBlackboxFile("f", "r"), -1);
    EXPECT_EQ(GetBlackboxFileSize("f"), -1);
    processor.disconnect();
    EXPECT_EQ(LogBlackboxText(9, "x"), 5);

    processor.answerWith([](const Bytes& request) { return Packets{errorReplyTo(request, 1)}; });
    EXPECT_EQ(LogBlackboxText(9, "x"), -1);
    EXPECT_EQ(processor.handled().size(), 1U);
}

TEST(HealthLogChannel, IsCreatedAgainAfterTheChannelModuleClosedIt)
{
    EXPECT_FALSE(InitializeBlackboxLibrary());
    {
        const QOLT::ModuleUse module;
        EXPECT_TRUE(InitializeBlackboxLibrary());
        EXPECT_GT(AllocateBlackboxClass("QARN"), 0);
    }
    EXPECT_EQ(AllocateBlackboxClass("QARN"), -1);

    const QOLT::ModuleUse module;
    const QOLT::Channel stranger(ChannelPurposeDefault);
    EXPECT_EQ(AllocateBlackboxClass("QARN"), -1);
    EXPECT_TRUE(InitializeBlackboxLibrary());
    TerminateBlackboxLibrary();
    TerminateBlackboxLibrary();
    EXPECT_GT(AllocateBlackboxClass("QARN"), 0);
    TerminateBlackboxLibrary();
    EXPECT_EQ(AllocateBlackboxClass("QARN"), -1);
}

} // namespace
