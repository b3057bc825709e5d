// The answers that take more than reading one field. Newer servers describe each firmware component in a
// version record; older ones keep the same facts in the OEM ROM record.

#include "smbios.h"

#include "bytes.h"
#include "zqvsrvtext.h"

namespace zqvsrv {

namespace {

enum FirmwareType : unsigned short { SystemRom = 1, BootBlock = 3, PowerPic = 4, Cpld = 8, Sps = 9 };

// The offsets of the fields, by record type.
namespace VersionRecord {
enum : std::size_t { Name = 6, Version = 7, SpsVersion = 9, CpldVersion = 10 };
}
namespace OemRomRecord {
enum : std::size_t { BootBlockDate = 6, PowerPicVersion = 9, CpldVersions = 10, CpldNames = 22 };
}
constexpr std::size_t BiosMinorVersionOffset = 21;
constexpr std::size_t SystemUuidOffset = 8;
constexpr std::size_t ReservedAreasOffset = 4;

constexpr int CpldsInOemRomRecord = 6;
constexpr int UnknownBiosVersion = 0xFF;
constexpr std::uint8_t TcmModuleType = 3;

unsigned BigEndianWord(const SMBIOS_RECORD& record, std::size_t offset)
{
    return __builtin_bswap16(record.Word(offset));
}

/// The "2.40" of a text such as "v2.40 (02/17/2021)"; empty for any other form.
std::string ShortRomVersion(std::string_view text)
{
    constexpr std::string_view Pattern = "v?.?? ";
    if (text.size() < Pattern.size())
        return {};
    for (std::size_t i = 0; i < Pattern.size(); ++i) {
        if (Pattern[i] != '?' && Pattern[i] != text[i])
            return {};
    }
    return std::string(text.substr(1, Pattern.size() - 2));
}

} // namespace

const std::uint8_t* SMBIOS_SYSTEM_INFO::UUID() const
{
    const bool present = Record().Length() >= SystemUuidOffset + sizeof SMBIOS::EmptyGUID;
    return present ? &Record().formatted[SystemUuidOffset] : SMBIOS::EmptyGUID;
}

std::string SMBIOS::GetRomVersionString()
{
    const SMBIOS_VIEW rom(GetVersionRecordByFirmwareType(SystemRom, 0));
    if (std::string version = ShortRomVersion(rom.Record().String(VersionRecord::Version)); !version.empty())
        return version;

    const SMBIOS_BIOS_INFO bios = Bios();
    const int major = bios.MajorVersion();
    if (bios.Record().Length() <= BiosMinorVersionOffset || major == 0 || major == UnknownBiosVersion)
        return {};
    return WUFormatA("%d.%02d", major, bios.MinorVersion());
}

std::string SMBIOS::GetPlatformIdString()
{
    const int id = GetPlatformId();
    return id != 0 ? WUFormatA("!%04X", id) : std::string();
}

bool SMBIOS::IsTCMInstalled()
{
    return GetTPMType() == TcmModuleType;
}

const SMBIOS_RECORD* SMBIOS::OemRomRecordWithCpld(int index)
{
    const SMBIOS_RECORD& record = First(SmbiosOemRom);
    const bool listsCplds = record.Length() >= OemRomRecord::CpldNames + CpldsInOemRomRecord;
    return listsCplds && index >= 0 && index < CpldsInOemRomRecord ? &record : nullptr;
}

const char* SMBIOS::GetCPLDName(int index)
{
    if (const SMBIOS_RECORD* version = GetVersionRecordByFirmwareType(Cpld, index))
        return version->String(VersionRecord::Name);
    const SMBIOS_RECORD* rom = OemRomRecordWithCpld(index);
    return rom != nullptr ? rom->String(OemRomRecord::CpldNames + index) : EmptyString;
}

int SMBIOS::GetCPLDVersion(int index)
{
    if (const SMBIOS_RECORD* version = GetVersionRecordByFirmwareType(Cpld, index))
        return static_cast<int>(BigEndianWord(*version, VersionRecord::CpldVersion));
    const SMBIOS_RECORD* rom = OemRomRecordWithCpld(index);
    return rom != nullptr ? rom->Word(OemRomRecord::CpldVersions + index * sizeof(std::uint16_t)) : 0;
}

const char* SMBIOS::GetPowerPICVersionString()
{
    if (const SMBIOS_RECORD* version = GetVersionRecordByFirmwareType(PowerPic, 0))
        return version->String(VersionRecord::Version);
    return First(SmbiosOemRom).String(OemRomRecord::PowerPicVersion);
}

const char* SMBIOS::GetBBDate()
{
    if (const SMBIOS_RECORD* version = GetVersionRecordByFirmwareType(BootBlock, 0))
        return version->String(VersionRecord::Version);
    return First(SmbiosOemRom).String(OemRomRecord::BootBlockDate);
}

std::string SMBIOS::GetSPSVersionString()
{
    const SMBIOS_RECORD* version = GetVersionRecordByFirmwareType(Sps, 0);
    if (version == nullptr)
        return {};
    const auto number = [version](std::size_t n) {
        return BigEndianWord(*version, VersionRecord::SpsVersion + n * sizeof(std::uint16_t));
    };
    return WUFormatA("%04x.%04x.%04x.%04x", number(0), number(1), number(2), number(3));
}

std::vector<const std::uint8_t*> SMBIOS::GetReservedMemoryAreaList()
{
    std::vector<const std::uint8_t*> areas;
    for (const SMBIOS_RECORD* record : GetRecordListByType(SmbiosOemReservedMemory)) {
        for (std::size_t offset = ReservedAreasOffset; offset + ReservedMemoryAreaSize <= record->Length();
             offset += ReservedMemoryAreaSize)
            areas.push_back(&record->formatted[offset]);
    }
    return areas;
}

const std::uint8_t* SMBIOS::GetReservedMemoryArea(unsigned signature)
{
    for (const std::uint8_t* area : GetReservedMemoryAreaList()) {
        if (LoadU32(area) == signature || LoadU32(area) == __builtin_bswap32(signature))
            return area;
    }
    return nullptr;
}

} // namespace zqvsrv
