#include "peer.h"
#include "sim.h"
#include "smbios.h"

#include <gmock/gmock.h>

using namespace peer;
using zqvsrv::SMBIOS;

namespace {

Bytes record(int type, std::size_t length, const Fields& fields, const std::vector<std::string>& strings = {})
{
    Bytes bytes = with(packet(length, fields), {{0, {static_cast<char>(type), static_cast<char>(length)}}});
    for (const std::string& text : strings)
        bytes += text + '\0';
    return bytes + Bytes(strings.empty() ? 2 : 1, '\0');
}

void install(const Bytes& table)
{
    sim::writeFile("/vmfs/devices/char/mem/smbios", packet(31, {{0, "_SM_"}}) + table);
}

Bytes versionRecord(unsigned firmwareType, const std::string& version, const char* data = "")
{
    return record(216, 17, {{4, u16(firmwareType) + hex("01 02")}, {9, hex(data)}}, {"Name", version});
}

const Bytes Bios =
    record(0, 24, {{4, hex("01 02 00 00 03")}, {20, hex("02 05 01 09")}}, {"Maker", "U30", "01/02/2022"});
const Bytes OemRom = record(193, 28, {{6, hex("01 02 03 04")}, {20, hex("34 12")}, {27, hex("05")}},
                            {"boot date", "rom name", "rom date", "pic", "sixth"});

TEST(Smbios, ReadsTheStandardAndOemRecords)
{
    EXPECT_FALSE(zqvsrv::SMBios.IsValid());
    install(Bios
            + record(1, 27, {{4, hex("01 02 00 09") + "0123456789abcdef"}, {25, hex("03 01")}},
                     {"Maker", "First", "SKU"})
            + record(2, 8, {{7, hex("01")}}, {"board"}) + record(3, 9, {{8, hex("01")}}, {"tag"})
            + record(1, 8, {{2, u16(0x1234)}, {5, hex("01")}}, {"Second"})
            + record(195, 7, {{4, hex("01 0b 02")}}, {"$0E11"}) + record(224, 7, {{4, hex("05 00 13")}})
            + record(229, 40, {{4, "$ABC"}, {20, "$XYZ"}}));
    SMBIOS& table = zqvsrv::SMBios;

    EXPECT_STREQ(table.GetRomDate(), "01/02/2022");
    EXPECT_EQ(table.GetEcMinorVersion(), 9);
    EXPECT_STREQ(table.GetSystemProductName(), "First");
    EXPECT_STREQ(table.GetSystemSKU(), "SKU");
    EXPECT_STREQ(table.GetSystemVersionString(), "") << "string number 0";
    EXPECT_STREQ(table.GetSystemSerialNumber(), "") << "string number beyond the last";
    EXPECT_EQ(Bytes(table.GetSystemUUID(), table.GetSystemUUID() + 16), "0123456789abcdef");
    EXPECT_STREQ(table.GetBaseBoardSerialNumber(), "board");
    EXPECT_STREQ(table.GetChassisAssetTag(), "tag");
    EXPECT_EQ(table.GetPlatformIdString(), "!020B");
    EXPECT_TRUE(table.IsTPMEnabled() && table.IsTPMMeasuringOptionROMs() && table.IsTCMInstalled());
    EXPECT_FALSE(table.IsTPMDisabled() || table.IsTPMHidden());

    const auto second = table.GetRecordByType<zqvsrv::SMBIOS_SYSTEM_INFO>(1);
    EXPECT_STREQ(second.ProductName(), "Second");
    EXPECT_EQ(second.UUID(), SMBIOS::EmptyGUID) << "the record ends before it";
    EXPECT_EQ(table.GetRecordByHandle(0x1234), &second.Record());
    EXPECT_EQ(table.CountRecordsByType(1), 2);
    EXPECT_EQ(table.GetRecordByType(256, 0), nullptr);

    const auto areas = table.GetReservedMemoryAreaList();
    ASSERT_EQ(areas.size(), 2U);
    EXPECT_EQ(table.GetReservedMemoryArea(0x2458595A), areas[1]);
    EXPECT_EQ(table.GetReservedMemoryArea(0x5A595824), areas[1]);
    EXPECT_EQ(table.GetReservedMemoryArea(1), nullptr);
}

TEST(Smbios, VersionRecordsComeBeforeTheOlderRecords)
{
    const auto versions = [](const Bytes& bytes) {
        install(bytes);
        SMBIOS table(/*load=*/true);
        return table.GetRomVersionString() + '|' + table.GetBBDate() + '|' + table.GetPowerPICVersionString()
               + '|' + table.GetSPSVersionString() + '|' + table.GetCPLDName(0) + '|'
               + std::to_string(table.GetCPLDVersion(0)) + '|' + table.GetCPLDName(5) + '|'
               + std::to_string(table.GetCPLDVersion(5)) + '|'
               + std::to_string(table.GetCPLDVersion(6) + table.GetCPLDVersion(-1));
    };
    EXPECT_EQ(versions(Bios + OemRom + versionRecord(1, "v1.40 (2020)") + versionRecord(3, "bb")
                       + versionRecord(4, "pp") + versionRecord(8, "c", "00 01 02")
                       + versionRecord(9, "s", "00 04 00 01 00 02 01 ab")),
              "1.40|bb|pp|0004.0001.0002.01ab|Name|258|sixth|4660|0");
    EXPECT_EQ(versions(Bios + OemRom + versionRecord(1, "v1.40(2020)")),
              "2.05|boot date|pic|||0|sixth|4660|0");
    EXPECT_EQ(versions(with(Bios, {{20, hex("ff")}})), "|||||0||0|0");
}

TEST(Smbios, ADamagedTableEndsAtItsLastWholeRecord)
{
    const Bytes system = record(1, 8, {{5, hex("01")}}, {"Product"});
    std::vector<Bytes> tails = {with(system, {{1, hex("00")}}), with(system, {{1, hex("ff")}})};
    for (std::size_t length = 0; length < system.size(); ++length)
        tails.push_back(system.substr(0, length));

    for (const Bytes& tail : tails) {
        install(Bios + tail);
        SMBIOS table(/*load=*/true);
        EXPECT_STREQ(table.GetRomVendor(), "Maker");
        EXPECT_STREQ(table.GetSystemProductName(), "") << tail.size();
    }
    for (const auto& [deviceSize, valid] : {std::pair{65535, true}, {65536, false}}) {
        install(packet(deviceSize - 31, {{0, Bios}}));
        EXPECT_EQ(SMBIOS(/*load=*/false).IsValid(), valid);
    }
}

} // namespace
