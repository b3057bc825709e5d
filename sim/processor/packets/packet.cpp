#include "packet.h"

#include <climits>
#include <stdexcept>

namespace wexosim {
namespace {

namespace Header {
constexpr size_t Length = 0, Command = 4, Service = 6, Flags = 7;
}

constexpr uint8_t ProtectionFlag = 0x01;

} // namespace

Packet Packet::withPayload(std::string_view payload, bool isProtected) const
{
    Packet packet(std::string(field(0, HeaderSize)).append(payload));
    packet.setU16(Header::Length, packet.size()).setU8(Header::Flags, isProtected ? ProtectionFlag : 0);
    return packet;
}

Packet Packet::reply(size_t size) const
{
    return withPayload(std::string(size - HeaderSize, '\0'), /*isProtected=*/false);
}

Packet Packet::failureReply(Status status) const
{
    return reply().setU32(StatusOffset, static_cast<uint32_t>(status));
}

Packet Packet::errorReply(ErrorCode code) const
{
    return reply().setU16(Header::Command, Command::Error).setU32(StatusOffset, static_cast<uint32_t>(code));
}

uint16_t Packet::declaredSize() const
{
    return u16(Header::Length);
}

uint16_t Packet::command() const
{
    return u16(Header::Command);
}

uint8_t Packet::service() const
{
    return u8(Header::Service);
}

bool Packet::hasProtectionFlag() const
{
    return u8(Header::Flags) & ProtectionFlag;
}

std::string_view Packet::field(size_t offset, size_t size) const
{
    require(offset <= m_bytes.size() && size <= m_bytes.size() - offset);
    return std::string_view(m_bytes).substr(offset, size);
}

std::string Packet::text(size_t offset, size_t fieldSize) const
{
    const std::string_view bytes = field(offset, fieldSize);
    const size_t end = bytes.find('\0');
    require(end != std::string_view::npos);
    return std::string(bytes.substr(0, end));
}

Packet& Packet::setField(size_t offset, std::string_view bytes)
{
    if (offset + bytes.size() > m_bytes.size())
        throw std::logic_error("a field does not fit its reply");
    m_bytes.replace(offset, bytes.size(), bytes);
    return *this;
}

uint32_t Packet::number(size_t offset, size_t size) const
{
    const std::string_view bytes = field(offset, size);
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint32_t{static_cast<uint8_t>(bytes[i])} << (CHAR_BIT * i);
    return value;
}

Packet& Packet::setNumber(size_t offset, size_t size, uint32_t value)
{
    for (size_t i = 0; i < size; ++i)
        m_bytes.at(offset + i) = static_cast<char>(value >> (CHAR_BIT * i));
    return *this;
}

} // namespace wexosim
