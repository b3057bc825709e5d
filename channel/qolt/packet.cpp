#include "qoltpacket.h"

#include "bytes.h"

#include <algorithm>

using namespace zqvsrv;

namespace {

enum : std::size_t {
    LengthOffset = 0,
    SequenceOffset = 2,
    CommandOffset = 4,
    ServiceOffset = 6,
    FlagsOffset = 7
};

} // namespace

QOLTHDR QOLTHDR::Read(const void* packet)
{
    const auto* bytes = static_cast<const std::uint8_t*>(packet);
    return {LoadU16(bytes + LengthOffset), LoadU16(bytes + SequenceOffset), LoadU16(bytes + CommandOffset),
            bytes[ServiceOffset], bytes[FlagsOffset]};
}

void QOLTHDR::Write(void* packet) const
{
    auto* bytes = static_cast<std::uint8_t*>(packet);
    StoreU16(bytes + LengthOffset, length);
    StoreU16(bytes + SequenceOffset, sequence);
    StoreU16(bytes + CommandOffset, command);
    bytes[ServiceOffset] = service;
    bytes[FlagsOffset] = flags;
}

namespace QOLT {

std::size_t PACKET::Length() const
{
    return std::min<std::size_t>(Header().length, m_capacity);
}

void PACKET::ClearPayload()
{
    if (Length() > HeaderSize)
        std::memset(Bytes(HeaderSize), 0, Length() - HeaderSize);
}

bool PACKET::Holds(std::size_t offset, std::size_t length) const
{
    return offset <= Length() && length <= Length() - offset;
}

std::uint16_t PACKET::U16(std::size_t offset) const
{
    return LoadU16(Bytes(offset));
}

std::uint32_t PACKET::U32(std::size_t offset) const
{
    return LoadU32(Bytes(offset));
}

std::string PACKET::Text(std::size_t offset) const
{
    if (offset >= Length())
        return {};
    return {Bytes(offset), std::find(Bytes(offset), Bytes(Length()), 0)};
}

void PACKET::PutU16(std::size_t offset, std::uint16_t value)
{
    StoreU16(Bytes(offset), value);
}

void PACKET::PutU32(std::size_t offset, std::uint32_t value)
{
    StoreU32(Bytes(offset), value);
}

void PACKET::PutBytes(std::size_t offset, const void* data, std::size_t length)
{
    if (length > 0)
        std::memcpy(Bytes(offset), data, length);
}

void PACKET::PutText(std::size_t offset, std::size_t fieldSize, const char* text)
{
    StoreText(Bytes(offset), fieldSize, text);
}

} // namespace QOLT
