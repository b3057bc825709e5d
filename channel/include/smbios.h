#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqvsrv {

enum SMBIOS_RECTYPE : unsigned {
    SmbiosBios = 0,
    SmbiosSystem = 1,
    SmbiosBaseBoard = 2,
    SmbiosChassis = 3,
    SmbiosOemRom = 193,
    SmbiosOemPlatformId = 195,
    SmbiosOemVersion = 216,
    SmbiosOemTpmStatus = 224,
    SmbiosOemReservedMemory = 229,
};

/// One structure of the table. Offsets count from its first byte, and a field that lies beyond its
/// formatted area reads as 0.
struct SMBIOS_RECORD
{
    std::vector<std::uint8_t> formatted;
    std::vector<std::string> strings;

    unsigned Type() const { return Byte(0); }
    std::size_t Length() const { return formatted.size(); }
    std::uint16_t Handle() const { return Word(2); }
    std::uint8_t Byte(std::size_t offset) const;
    std::uint16_t Word(std::size_t offset) const;
    /// The string whose number stands at `offset`; never null.
    const char* String(std::size_t offset) const;
};

/// Typed views of a record, for GetRecordByType<T>. A view of an absent record is false, and reads as
/// empty texts and zeros.
class SMBIOS_VIEW
{
public:
    explicit SMBIOS_VIEW(const SMBIOS_RECORD* record) : m_record(record) {}
    explicit operator bool() const { return m_record != nullptr; }

    const SMBIOS_RECORD& Record() const;

private:
    const SMBIOS_RECORD* m_record;
};

struct SMBIOS_BIOS_INFO : SMBIOS_VIEW
{
    static constexpr SMBIOS_RECTYPE Type = SmbiosBios;
    using SMBIOS_VIEW::SMBIOS_VIEW;

    const char* Vendor() const { return Record().String(4); }
    const char* Family() const { return Record().String(5); }
    const char* Date() const { return Record().String(8); }
    int MajorVersion() const { return Record().Byte(20); }
    int MinorVersion() const { return Record().Byte(21); }
    int EcMajorVersion() const { return Record().Byte(22); }
    int EcMinorVersion() const { return Record().Byte(23); }
};

struct SMBIOS_SYSTEM_INFO : SMBIOS_VIEW
{
    static constexpr SMBIOS_RECTYPE Type = SmbiosSystem;
    using SMBIOS_VIEW::SMBIOS_VIEW;

    const char* Manufacturer() const { return Record().String(4); }
    const char* ProductName() const { return Record().String(5); }
    const char* Version() const { return Record().String(6); }
    const char* SerialNumber() const { return Record().String(7); }
    const std::uint8_t* UUID() const;
    const char* SKU() const { return Record().String(25); }
    const char* Family() const { return Record().String(26); }
};

struct SMBIOS_OEM_TPM_STATUS : SMBIOS_VIEW
{
    static constexpr SMBIOS_RECTYPE Type = SmbiosOemTpmStatus;
    using SMBIOS_VIEW::SMBIOS_VIEW;

    enum : std::uint8_t { Enabled = 1, Disabled = 2, MeasuresOptionRoms = 4, Hidden = 8 };
    std::uint8_t Status() const { return Record().Byte(4); }
    std::uint8_t ModuleType() const { return Record().Byte(6) & 0x0F; }
};

/// The host's SMBIOS table, loaded by the first question. Whatever is absent or damaged reads as an empty
/// text, 0, false or (for records) null. Pointers stay valid for the reader's life. Loading is not locked.
class SMBIOS
{
public:
    static constexpr char EmptyString[] = "";
    static constexpr std::uint8_t EmptyGUID[16] = {};
    static constexpr std::size_t ReservedMemoryAreaSize = 16;

    explicit SMBIOS(bool load);
    SMBIOS(const SMBIOS&) = delete;
    SMBIOS& operator=(const SMBIOS&) = delete;

    /// Both are true once at least one record has been found.
    bool Load();
    bool IsValid() { return Load(); }

    const SMBIOS_RECORD* GetFirstRecordOfType(unsigned type);
    const SMBIOS_RECORD* _GetNextRecord(const SMBIOS_RECORD* record) const;
    /// `n` counts from 0.
    const SMBIOS_RECORD* GetRecordByType(unsigned type, int n);
    template <typename View>
    View GetRecordByType(int n)
    {
        return View(GetRecordByType(View::Type, n));
    }
    const SMBIOS_RECORD* GetRecordByHandle(unsigned short handle);
    int CountRecordsByType(unsigned type);
    std::vector<const SMBIOS_RECORD*> GetRecordListByType(unsigned type);
    const SMBIOS_RECORD* GetVersionRecordByFirmwareType(unsigned short firmwareType, int n);
    int CountVersionRecordsByFirmwareType(unsigned short firmwareType);
    std::vector<const SMBIOS_RECORD*> GetVersionRecordListByFirmwareType(unsigned short firmwareType);
    /// `number` counts from 1.
    static const char* GetString(const SMBIOS_RECORD* record, int number);

    const char* GetRomVendor() { return Bios().Vendor(); }
    const char* GetRomFamily() { return Bios().Family(); }
    const char* GetRomDate() { return Bios().Date(); }
    int GetRomMajorVersion() { return Bios().MajorVersion(); }
    int GetRomMinorVersion() { return Bios().MinorVersion(); }
    int GetEcMajorVersion() { return Bios().EcMajorVersion(); }
    int GetEcMinorVersion() { return Bios().EcMinorVersion(); }
    std::string GetRomVersionString();

    const char* GetSystemManufacturer() { return SystemInfo().Manufacturer(); }
    const char* GetSystemProductName() { return SystemInfo().ProductName(); }
    const char* GetSystemVersionString() { return SystemInfo().Version(); }
    const char* GetSystemSerialNumber() { return SystemInfo().SerialNumber(); }
    /// 16 bytes.
    const std::uint8_t* GetSystemUUID() { return SystemInfo().UUID(); }
    const char* GetSystemSKU() { return SystemInfo().SKU(); }
    const char* GetSystemFamily() { return SystemInfo().Family(); }

    const char* GetBaseBoardManufacturer() { return First(SmbiosBaseBoard).String(4); }
    const char* GetBaseBoardProduct() { return First(SmbiosBaseBoard).String(5); }
    const char* GetBaseBoardVersionString() { return First(SmbiosBaseBoard).String(6); }
    const char* GetBaseBoardSerialNumber() { return First(SmbiosBaseBoard).String(7); }
    const char* GetChassisManufacturer() { return First(SmbiosChassis).String(4); }
    const char* GetChassisSerialNumber() { return First(SmbiosChassis).String(7); }
    const char* GetChassisAssetTag() { return First(SmbiosChassis).String(8); }

    const char* GetOemRomName() { return First(SmbiosOemRom).String(7); }
    const char* GetOemRomDate() { return First(SmbiosOemRom).String(8); }
    const char* GetSystemId() { return First(SmbiosOemPlatformId).String(4); }
    int GetPlatformId() { return First(SmbiosOemPlatformId).Word(5); }
    std::string GetPlatformIdString();

    signed char GetTPMStatus() { return static_cast<signed char>(Tpm().Status()); }
    bool IsTPMInstalled() { return IsTPMEnabled() || IsTPMDisabled(); }
    int IsTPMEnabled() { return HasTpmStatus(SMBIOS_OEM_TPM_STATUS::Enabled); }
    int IsTPMDisabled() { return HasTpmStatus(SMBIOS_OEM_TPM_STATUS::Disabled); }
    int IsTPMHidden() { return HasTpmStatus(SMBIOS_OEM_TPM_STATUS::Hidden); }
    int IsTPMMeasuringOptionROMs() { return HasTpmStatus(SMBIOS_OEM_TPM_STATUS::MeasuresOptionRoms); }
    std::uint8_t GetTPMType() { return Tpm().ModuleType(); }
    bool IsTCMInstalled();

    const char* GetCPLDName(int index);
    int GetCPLDVersion(int index);
    const char* GetPowerPICVersionString();
    const char* GetBBDate();
    std::string GetSPSVersionString();

    /// Entries of ReservedMemoryAreaSize bytes. The signature matches in either byte order.
    const std::uint8_t* GetReservedMemoryArea(unsigned signature);
    std::vector<const std::uint8_t*> GetReservedMemoryAreaList();

private:
    void LoadVMware();
    void CountRecordsAndCreateIndex();

    /// The first record of the type, or an empty one.
    const SMBIOS_RECORD& First(unsigned type) { return SMBIOS_VIEW(GetFirstRecordOfType(type)).Record(); }
    const SMBIOS_RECORD* OemRomRecordWithCpld(int index);
    SMBIOS_BIOS_INFO Bios() { return GetRecordByType<SMBIOS_BIOS_INFO>(0); }
    SMBIOS_SYSTEM_INFO SystemInfo() { return GetRecordByType<SMBIOS_SYSTEM_INFO>(0); }
    SMBIOS_OEM_TPM_STATUS Tpm() { return GetRecordByType<SMBIOS_OEM_TPM_STATUS>(0); }
    bool HasTpmStatus(std::uint8_t bit) { return (Tpm().Status() & bit) != 0; }

    std::vector<std::uint8_t> m_table;
    std::vector<SMBIOS_RECORD> m_records;
    std::array<const SMBIOS_RECORD*, 256> m_firstOfType{};
};

/// The process's reader.
extern SMBIOS SMBios;

namespace System {

/// This platform tells neither where the program lives nor what physical memory holds: the results are
/// the empty text, "." and false.
std::string GetApplicationPath();
std::string GetApplicationDirectory();
bool ReadPhysicalMemory(unsigned long long address, void* buffer, unsigned long length);

} // namespace System
} // namespace zqvsrv
