#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wexosim {

/// The codes of an error reply. Only access denied means anything in particular to the host.
enum class ErrorCode : uint32_t {
    Malformed = 0xFFFF0001,
    UnknownCommand = 0xFFFF0002,
    AccessDenied = 0xFFFF0004,
};

/// Thrown to answer a packet with an error reply.
struct Refusal
{
    ErrorCode code;
};

/// The status word of a reply. The host only tells zero from the rest.
enum class Status : uint32_t {
    Ok = 0,
    Failed = 1,
    BadParameter = 2,
    NotFound = 12,
    TagMismatch = 13,
};

/// Thrown to answer a well-formed command with a status word.
struct CommandFailure
{
    Status status;
};

namespace Command {
constexpr uint16_t GetStatus = 0x0002;
constexpr uint16_t LegacyFlash = 0x0050;
constexpr uint16_t Login = 0x0078;
constexpr uint16_t Blob = 0x011C;
constexpr uint16_t GetInformation = 0x0124;
constexpr uint16_t Repository = 0x0129;
constexpr uint16_t GetCertificate = 0x0140;
constexpr uint16_t KeyAgreement = 0x0141;
constexpr uint16_t Ping = 0x0FFF;
constexpr uint16_t Error = 0xFFFF;
} // namespace Command

/// A packet of the host channel, with little-endian fields. Reading beyond its end, or a text field
/// without its NUL, throws the refusal of a malformed packet.
class Packet
{
public:
    static constexpr size_t HeaderSize = 8;
    static constexpr size_t MaxSize = 4096;
    static constexpr size_t StatusOffset = 8;
    static constexpr size_t BareReplySize = 12;
    static constexpr uint8_t OwnService = 0;
    static constexpr uint8_t HealthLogService = 0x11;

    explicit Packet(std::string bytes) : m_bytes(std::move(bytes)) {}

    /// A reply of `size` bytes to this packet: zero but for its header.
    Packet reply(size_t size = BareReplySize) const;
    Packet failureReply(Status status) const;
    Packet errorReply(ErrorCode code) const;

    /// This header, with the length and the protection flag set anew, before another payload.
    Packet withPayload(std::string_view payload, bool isProtected) const;

    const std::string& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }
    std::string_view payload() const { return field(HeaderSize, size() - HeaderSize); }

    uint16_t declaredSize() const;
    uint16_t command() const;
    uint8_t service() const;
    bool hasProtectionFlag() const;

    uint8_t u8(size_t offset) const { return number(offset, sizeof(uint8_t)); }
    uint16_t u16(size_t offset) const { return number(offset, sizeof(uint16_t)); }
    uint32_t u32(size_t offset) const { return number(offset, sizeof(uint32_t)); }
    std::string_view field(size_t offset, size_t size) const;
    std::string text(size_t offset, size_t fieldSize) const;

    Packet& setU8(size_t offset, uint8_t value) { return setNumber(offset, sizeof value, value); }
    Packet& setU16(size_t offset, uint16_t value) { return setNumber(offset, sizeof value, value); }
    Packet& setU32(size_t offset, uint32_t value) { return setNumber(offset, sizeof value, value); }
    Packet& setField(size_t offset, std::string_view bytes);

private:
    uint32_t number(size_t offset, size_t size) const;
    Packet& setNumber(size_t offset, size_t size, uint32_t value);

    std::string m_bytes;
};

inline void require(bool condition, ErrorCode code = ErrorCode::Malformed)
{
    if (!condition)
        throw Refusal{code};
}

inline void require(bool condition, Status status)
{
    if (!condition)
        throw CommandFailure{status};
}

} // namespace wexosim
