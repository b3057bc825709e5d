// Loading the table, cutting it into records, and finding them.

#include "smbios.h"

#include "bytes.h"
#include "stdiofile.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace zqvsrv {

SMBIOS SMBios(/*load=*/false);

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char DevicePath[] = "/vmfs/devices/char/mem/smbios";
constexpr long MaxDeviceSize = 65535;
constexpr unsigned long long BiosAreaAddress = 0xF'0000;
constexpr std::size_t BiosAreaSize = 0x1'0000;

namespace EntryPoint {
constexpr long Size = 31;
constexpr std::string_view Anchor = "_SM_";
constexpr std::string_view SecondAnchor = "_DMI_";
constexpr std::size_t SecondAnchorOffset = 16;
constexpr std::size_t TableLengthOffset = 22;
constexpr std::size_t TableAddressOffset = 24;
} // namespace EntryPoint

constexpr std::size_t RecordHeaderSize = 4;
constexpr std::size_t RecordLengthOffset = 1;
constexpr std::size_t FirmwareTypeOffset = 4;

/// The device holds the entry point and, right after it, the table.
Bytes ReadFromDevice(std::FILE* device)
{
    const long size = std::fseek(device, 0, SEEK_END) == 0 ? std::ftell(device) : 0;
    if (size <= EntryPoint::Size || size > MaxDeviceSize
        || std::fseek(device, EntryPoint::Size, SEEK_SET) != 0)
        return {};
    Bytes table(size - EntryPoint::Size);
    table.resize(std::fread(table.data(), 1, table.size(), device));
    return table;
}

Bytes ReadPhysical(unsigned long long address, std::size_t length)
{
    Bytes bytes(length);
    return System::ReadPhysicalMemory(address, bytes.data(), length) ? bytes : Bytes();
}

bool StartsWith(const std::uint8_t* bytes, std::string_view anchor)
{
    return std::equal(anchor.begin(), anchor.end(), bytes);
}

Bytes ReadFromBiosArea()
{
    using namespace EntryPoint;
    const Bytes area = ReadPhysical(BiosAreaAddress, BiosAreaSize);
    for (std::size_t position = 0; position + Size <= area.size(); ++position) {
        const std::uint8_t* entry = &area[position];
        if (StartsWith(entry, Anchor) && StartsWith(entry + SecondAnchorOffset, SecondAnchor))
            return ReadPhysical(LoadU32(entry + TableAddressOffset), LoadU16(entry + TableLengthOffset));
    }
    return {};
}

/// Takes the record at `position` and moves past it; nothing when it does not end within the table.
std::optional<SMBIOS_RECORD> TakeRecord(Bytes::const_iterator& position, Bytes::const_iterator end)
{
    const auto available = static_cast<std::size_t>(end - position);
    const std::size_t length = available >= RecordHeaderSize ? position[RecordLengthOffset] : 0;
    if (length < RecordHeaderSize || length > available)
        return std::nullopt;

    constexpr int TerminatorSize = 2;
    const auto strings = position + length;
    const auto terminator = std::search_n(strings, end, TerminatorSize, 0);
    if (terminator == end)
        return std::nullopt;

    SMBIOS_RECORD record;
    record.formatted.assign(position, strings);
    for (auto text = strings; text < terminator;) {
        const auto textEnd = std::find(text, end, 0);
        record.strings.emplace_back(text, textEnd);
        text = textEnd + 1;
    }
    position = terminator + TerminatorSize;
    return record;
}

const SMBIOS_RECORD* Nth(const std::vector<const SMBIOS_RECORD*>& records, int n)
{
    return n >= 0 && static_cast<std::size_t>(n) < records.size() ? records[n] : nullptr;
}

} // namespace

std::uint8_t SMBIOS_RECORD::Byte(std::size_t offset) const
{
    return offset < Length() ? formatted[offset] : 0;
}

std::uint16_t SMBIOS_RECORD::Word(std::size_t offset) const
{
    return offset + 1 < Length() ? LoadU16(&formatted[offset]) : 0;
}

const char* SMBIOS_RECORD::String(std::size_t offset) const
{
    return SMBIOS::GetString(this, Byte(offset));
}

const SMBIOS_RECORD& SMBIOS_VIEW::Record() const
{
    static const SMBIOS_RECORD absent;
    return m_record != nullptr ? *m_record : absent;
}

SMBIOS::SMBIOS(bool load)
{
    if (load)
        Load();
}

bool SMBIOS::Load()
{
    if (m_records.empty()) {
        LoadVMware();
        CountRecordsAndCreateIndex();
    }
    return !m_records.empty();
}

void SMBIOS::LoadVMware()
{
    const StdioFile device(std::fopen(DevicePath, "rbe"));
    m_table = device ? ReadFromDevice(device.get()) : ReadFromBiosArea();
}

void SMBIOS::CountRecordsAndCreateIndex()
{
    auto position = m_table.cbegin();
    while (auto record = TakeRecord(position, m_table.cend()))
        m_records.push_back(std::move(*record));
    for (const SMBIOS_RECORD& record : m_records) {
        if (m_firstOfType[record.Type()] == nullptr)
            m_firstOfType[record.Type()] = &record;
    }
}

const SMBIOS_RECORD* SMBIOS::GetFirstRecordOfType(unsigned type)
{
    return IsValid() && type < m_firstOfType.size() ? m_firstOfType[type] : nullptr;
}

const SMBIOS_RECORD* SMBIOS::_GetNextRecord(const SMBIOS_RECORD* record) const
{
    return record != nullptr && !m_records.empty() && record != &m_records.back() ? record + 1 : nullptr;
}

std::vector<const SMBIOS_RECORD*> SMBIOS::GetRecordListByType(unsigned type)
{
    std::vector<const SMBIOS_RECORD*> records;
    for (const auto* record = GetFirstRecordOfType(type); record != nullptr;
         record = _GetNextRecord(record)) {
        if (record->Type() == type)
            records.push_back(record);
    }
    return records;
}

const SMBIOS_RECORD* SMBIOS::GetRecordByType(unsigned type, int n)
{
    return Nth(GetRecordListByType(type), n);
}

int SMBIOS::CountRecordsByType(unsigned type)
{
    return static_cast<int>(GetRecordListByType(type).size());
}

const SMBIOS_RECORD* SMBIOS::GetRecordByHandle(unsigned short handle)
{
    Load();
    const auto found =
        std::find_if(m_records.begin(), m_records.end(),
                     [handle](const SMBIOS_RECORD& record) { return record.Handle() == handle; });
    return found != m_records.end() ? &*found : nullptr;
}

std::vector<const SMBIOS_RECORD*> SMBIOS::GetVersionRecordListByFirmwareType(unsigned short firmwareType)
{
    std::vector<const SMBIOS_RECORD*> records;
    for (const SMBIOS_RECORD* record : GetRecordListByType(SmbiosOemVersion)) {
        if (record->Word(FirmwareTypeOffset) == firmwareType)
            records.push_back(record);
    }
    return records;
}

const SMBIOS_RECORD* SMBIOS::GetVersionRecordByFirmwareType(unsigned short firmwareType, int n)
{
    return Nth(GetVersionRecordListByFirmwareType(firmwareType), n);
}

int SMBIOS::CountVersionRecordsByFirmwareType(unsigned short firmwareType)
{
    return static_cast<int>(GetVersionRecordListByFirmwareType(firmwareType).size());
}

const char* SMBIOS::GetString(const SMBIOS_RECORD* record, int number)
{
    if (record == nullptr || number < 1 || static_cast<std::size_t>(number) > record->strings.size())
        return EmptyString;
    return record->strings[number - 1].c_str();
}

} // namespace zqvsrv
