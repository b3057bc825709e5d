#include "peer.h"
#include "sim.h"
#include "wexo.h"
#include "wexoblob.h"

#include <gmock/gmock.h>

using namespace peer;
using testing::ElementsAre;
namespace BLOB = Wexo::BLOB;

namespace {

struct Vorb : testing::Test
{
    /// The handled requests, with the sequence numbers blanked.
    Packets sent()
    {
        Packets requests = processor.handled();
        for (Bytes& request : requests)
            request = with(request, {{2, u16(0)}});
        return requests;
    }

    std::vector<int> subCommands()
    {
        std::vector<int> codes;
        for (const Bytes& request : processor.handled())
            codes.push_back(request[8]);
        return codes;
    }

    Script processor;
    QOLT::ModuleUse module;
    QOLT::Channel channel{ChannelPurposeDefault};
    std::vector<unsigned char> data;
};

Bytes transferRequest(std::uint32_t offset, const Bytes& name)
{
    return packet(152, {{0, hex("98 00 00 00 29 01 00 00 07")}, {16, u32(offset)}, {24, name}});
}

Bytes blobRequest(const char* subCommand, const Fields& fields)
{
    return with(packet(4016, {{0, hex("b0 0f 00 00 1c 01")}, {8, hex(subCommand)}, {12, "ns"}, {28, "name"}}),
                fields);
}

TEST_F(Vorb, ReadsVersionGenerationAndSecurityState)
{
    const struct
    {
        const char* typeToState;
        const char* date;
        const char* text;
        int securityState;
    } cases[] = {
        {"03 00 00 05 06", "00 00 00 00", "Wexo 1 version 2.07", 3},
        {"04 00 00 05 06", "00 00 00 00", "Wexo 2 version 2.07", 3},
        {"05 00 00 05 06", "00 00 00 00", "Wexo 3 version 2.07", 3},
        {"06 00 00 00 06", "00 00 00 00", "Wexo 3 version 2.07", 3},
        {"06 00 00 04 06", "3f 7b 00 00", "Wexo 4 version 2.07 (12/31/2020)", 3},
        {"06 00 00 05 06", "48 82 00 00", "Wexo 5 version 2.07 (09/04/2022)", 6},
    };
    for (const auto& row : cases) {
        processor.answerWith(100, {{16, hex("07 02") + hex(row.date)}, {68, hex(row.typeToState)}}, true);
        EXPECT_EQ(Wexo::GetFirmwareVersionString(&channel), row.text);
        EXPECT_EQ(Wexo::GetSecurityState(&channel), row.securityState) << row.text;
    }
    EXPECT_EQ(Wexo::GetPackedFirmwareVersion(&channel), 0x05020700U);
    zqvsrv::FwVersion version;
    ASSERT_TRUE(Wexo::GetFirmwareVersion(&channel, &version));
    EXPECT_EQ(std::tuple(version.generation, version.major, version.minor, version.year, version.month,
                         version.day),
              std::tuple(5, 2, 7, 2022, 9, 4));

    processor.answerWith(72, {{68, hex("06 00 00 05")}}, /*alsoStatus=*/true);
    EXPECT_EQ(Wexo::GetPackedFirmwareVersion(&channel), 0U) << "the reply ends too early";
}

TEST_F(Vorb, ThePassStringEndsWithItsReply)
{
    processor.answerWith(189, {{66, Bytes(123, 'x')}});
    EXPECT_EQ(Wexo::GetPassString(&channel), Bytes(123, 'x'));
    EXPECT_THAT(sent(), ElementsAre(hex("0c 00 00 00 50 00 00 00 04 00 00 00")));
}

TEST_F(Vorb, OnlyAChannelFailureIsRepeatedAndOnlyOnce)
{
    const struct
    {
        Script::Handler answer;
        int transactionStatus;
        std::size_t attempts;
    } cases[] = {
        {[](const Bytes& r) { return Packets{r.substr(0, 7)}; }, EPROTO, 2},
        {[](const Bytes& r) { return Packets{errorReplyTo(r, 1)}; }, ENOEXEC, 1},
        {[](const Bytes& r) { return Packets{errorReplyTo(r, 0xFFFF0004)}; }, EACCES, 1},
        {[](const Bytes& r) {
             return Packets{replyTo(r, 24, {{8, u32(9)}})};
         },
         0, 1},
        {[](const Bytes& r) { return Packets{replyTo(r, 8)}; }, EPROTO, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        processor.answerWith(row.answer);
        VORB::CMD::GetTobbleInfo command(&channel);
        EXPECT_FALSE(command.ExecuteCommand(0));
        EXPECT_EQ(command.TransactionStatus(), row.transactionStatus);
        EXPECT_EQ(processor.handled().size(), row.attempts);
    }
}

TEST_F(Vorb, ABrokenDownloadKeepsItsChunksAndResetsTheTransfer)
{
    const Fields secondReplies[] = {{{8, u32(1)}},
                                    {{24, u32(2049)}},
                                    {{24, u32(0xFFFFFFFF)}},
                                    {{0, u16(100)}, {24, u32(61)}},
                                    {{0, u16(12)}}};
    for (const Fields& fault : secondReplies) {
        SCOPED_TRACE(&fault - secondReplies);
        processor.answerWith([&](const Bytes& request) {
            const Fields chunk = {{24, u32(2048)}, {40, noise(2048)}};
            return Packets{replyTo(request, 2088, u32At(request, 16) == 0 ? chunk : fault)};
        });
        EXPECT_EQ(Wexo::GetFileFromRepo(&channel, "a.zip", "/tmp/a.zip"), 1);
        EXPECT_TRUE(sim::readFile("/tmp/a.zip") == noise(2048));
        EXPECT_THAT(sent(), ElementsAre(transferRequest(0, "a.zip"), transferRequest(2048, "a.zip"),
                                        transferRequest(0, "")));
    }
}

TEST_F(Vorb, ADownloadOfAKnownSizeEndsThereOrFails)
{
    // Full chunks for as long as they are asked for, and then the last one of 10 bytes.
    const auto fileOf = [&](std::uint32_t lastOffset) {
        processor.answerWith([lastOffset](const Bytes& request) {
            const bool last = u32At(request, 16) == lastOffset;
            return Packets{
                replyTo(request, 2088, {{24, u32(last ? 10 : 2048)}, {40, noise(last ? 10 : 2048)}})};
        });
    };
    const struct
    {
        std::uint32_t lastOffset;
        std::uint64_t expectedSize;
        int result;
        std::size_t kept;
    } cases[] = {
        {2048, 2058, 0, 2058},
        {2048, 5000, Wexo::WrongSize, 2058},
        {0xFFFFF000, 4096, Wexo::WrongSize, 4096},
        {0xFFFFF000, 4095, Wexo::WrongSize, 2048},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.expectedSize);
        fileOf(each.lastOffset);
        EXPECT_EQ(Wexo::GetFileFromRepo(&channel, "a.zip", "/tmp/a.zip", each.expectedSize), each.result);
        EXPECT_EQ(sim::readFile("/tmp/a.zip").size(), each.kept);
        EXPECT_LE(sent().size(), 4u) << "no chunk is asked for past the size";
    }
}

TEST_F(Vorb, ADownloadThatCannotBeWrittenFails)
{
    // A short file fails only when it is closed, an endless one at a write.
    for (const auto& [chunkLength, path] :
         {std::pair{10, "/dev/full"}, {2048, "/dev/full"}, {10, "/tmp/no/folder"}}) {
        processor.answerWith(2088, {{24, u32(chunkLength)}});
        EXPECT_EQ(Wexo::GetFileFromRepo(&channel, "a.zip", path), 1) << chunkLength << path;
        EXPECT_EQ(sent().back(), transferRequest(0, ""));
    }
}

TEST_F(Vorb, AnEndlessFileEndsBeforeItsOffsetWraps)
{
    processor.answerWith(2088, {{24, u32(2048)}});
    VORB::CMD::GetOEM transfer(&channel);
    EXPECT_TRUE(transfer.ReadChunk("a.zip", 0xFFFFF000));
    EXPECT_FALSE(transfer.ReadChunk("a.zip", 0xFFFFF800));
}

TEST_F(Vorb, BlobRequestsOnTheWire)
{
    const Bytes content = noise(3821);
    processor.answerWith([](const Bytes& request) {
        return Packets{replyTo(request, 4096, {{12, u32(request[8] == 3 ? 5000 : u32At(request, 64))}})};
    });
    BLOB::Create(&channel, "ns", "name", nullptr, "*");
    BLOB::Write(&channel, "ns", "name", content.data(), content.size(), "old", nullptr);
    BLOB::Finalize(&channel, "ns", "name", "old");
    BLOB::Read(&channel, "ns", "name", data, nullptr, "old");
    BLOB::Delete(&channel, "ns", "name", nullptr);
    EXPECT_EQ(BLOB::Delete(&channel, "ns", "", nullptr), 2U);

    const Bytes keepETag(63, '\xFF');
    EXPECT_THAT(
        sent(),
        ElementsAre(
            blobRequest("01", {{60, hex("02")},
                               {64, "application/json"},
                               {128, "identity"},
                               {160, "00000000"},
                               {224, "libzqvsrv"},
                               {288, "none"},
                               {428, "*"}}),
            blobRequest("02",
                        {{60, "old"}, {124, u32(0) + u32(3820) + keepETag}, {196, content.substr(0, 3820)}}),
            blobRequest("02",
                        {{60, "old"}, {124, u32(3820) + u32(1) + keepETag}, {196, content.substr(3820)}}),
            blobRequest("06", {{60, "old"}}), blobRequest("03", {}),
            blobRequest("04", {{60, u32(0) + u32(3820) + "old"}}),
            blobRequest("04", {{60, u32(3820) + u32(1180) + "old"}}), blobRequest("05", {})));
}

TEST_F(Vorb, HostileBlobLengthsEndTheRead)
{
    const struct
    {
        std::uint32_t blobLength, chunkLength, replySize;
        int error;
    } cases[] = {
        {0x2000001, 0, 4096, EINVAL}, {100, 0, 4096, EPROTO},           {100, 101, 4096, EPROTO},
        {100, 100, 115, EPROTO},      {5000, 0xFFFFFFFF, 4096, EPROTO}, {100, 100, 12, EPROTO},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        processor.answerWith([&](const Bytes& request) {
            const Bytes length = u32(request[8] == 3 ? row.blobLength : row.chunkLength);
            return Packets{replyTo(request, 4096, {{0, u16(row.replySize)}, {12, length}})};
        });
        EXPECT_EQ(BLOB::Read(&channel, "ns", "name", data, nullptr, nullptr), 0xFFFFU);
        EXPECT_EQ(channel.LastStatus(), row.error);
    }
}

TEST_F(Vorb, TheTextsOfABlobHeaderAreTerminated)
{
    processor.answerWith(384, {{16, Bytes(368, 'x')}});
    BLOB::HEADER header;
    ASSERT_EQ(BLOB::GetInfo(&channel, "ns", "name", &header, nullptr), 0U);
    EXPECT_EQ(header.contentEncoding, Bytes(31, 'x'));
    EXPECT_EQ(header.description, Bytes(139, 'x'));
}

TEST_F(Vorb, ARedfishRequestUsesAndDeletesOnlyTheBlobsItNeeds)
{
    const struct
    {
        std::size_t size;
        int refusedSubCommand;
        bool responseInBlob;
        std::vector<int> subCommands;
    } cases[] = {
        {3820, 0, false, {7}},    {3821, 0, false, {1, 2, 2, 7, 5}}, {3820, 0, true, {7, 3, 5}},
        {3821, 1, false, {1, 5}}, {3821, 2, false, {1, 2, 5, 5}},    {3820, 3, true, {7, 3, 5}},
        {3820, 7, false, {7, 5}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        processor.answerWith([&](const Bytes& request) {
            return Packets{replyTo(request, 400,
                                   {{8, u32(request[8] == row.refusedSubCommand ? 42 : 0)},
                                    {12, u32(request[8] == 7 && row.responseInBlob)}})};
        });
        EXPECT_EQ(BLOB::Redfish(&channel, noise(row.size).data(), row.size, data),
                  row.refusedSubCommand ? 42U : 0U);
        EXPECT_EQ(subCommands(), row.subCommands);
    }
}

} // namespace
