#pragma once

// The packets of the host channel: a header of 8 bytes and a payload of fixed little-endian fields.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct QOLTHDR
{
    std::uint16_t length = 0; ///< of the whole packet
    std::uint16_t sequence = 0;
    std::uint16_t command = 0;
    std::uint8_t service = 0;
    std::uint8_t flags = 0;

    static QOLTHDR Read(const void* packet);
    void Write(void* packet) const;
};

namespace QOLT {

inline constexpr std::size_t HeaderSize = 8;
inline constexpr std::size_t MaxPacketSize = 4096;
/// Every reply begins its payload with a 32-bit status, 0 for success.
inline constexpr std::size_t StatusOffset = 8;

inline constexpr std::uint8_t ServiceProcessor = 0x00;
inline constexpr std::uint8_t ServiceHealthLog = 0x11;
inline constexpr std::uint8_t FlagProtected = 0x01;

namespace Command {
enum : std::uint16_t {
    Status = 0x0002,
    LegacyFlash = 0x0050,
    Login = 0x0078,
    Blob = 0x011C,
    TobbleInfo = 0x0124,
    Oem = 0x0129,
    Certificate = 0x0140,
    KeyAgreement = 0x0141,
    Ping = 0x0FFF,
    ErrorReply = 0xFFFF,
};
}

/// Field access to the buffer of a PacketBuffer. Offsets must lie inside that buffer; whatever depends
/// on bytes from the processor is first checked with Holds.
class PACKET
{
public:
    PACKET(const PACKET&) = delete;
    PACKET& operator=(const PACKET&) = delete;

    std::uint8_t* Bytes(std::size_t offset = 0) { return m_bytes + offset; }
    const std::uint8_t* Bytes(std::size_t offset = 0) const { return m_bytes + offset; }
    int Capacity() const { return static_cast<int>(m_capacity); }

    QOLTHDR Header() const { return QOLTHDR::Read(m_bytes); }
    void SetHeader(const QOLTHDR& header) { header.Write(m_bytes); }
    /// Zeroes the bytes between the header and the length that it gives.
    void ClearPayload();

    /// Whether these bytes lie inside both the packet, as long as its header says, and the buffer.
    bool Holds(std::size_t offset, std::size_t length) const;
    bool HoldsU32(std::size_t offset) const { return Holds(offset, sizeof(std::uint32_t)); }

    std::uint8_t U8(std::size_t offset) const { return m_bytes[offset]; }
    std::uint16_t U16(std::size_t offset) const;
    std::uint32_t U32(std::size_t offset) const;
    /// The text at `offset`, up to its NUL or the end of the packet.
    std::string Text(std::size_t offset) const;

    void PutU8(std::size_t offset, std::uint8_t value) { m_bytes[offset] = value; }
    void PutU16(std::size_t offset, std::uint16_t value);
    void PutU32(std::size_t offset, std::uint32_t value);
    void PutBytes(std::size_t offset, const void* data, std::size_t length);
    /// Fills a NUL-terminated field, cutting a longer text. Null is the empty text.
    void PutText(std::size_t offset, std::size_t fieldSize, const char* text);

protected:
    explicit PACKET(std::size_t capacity) : m_capacity(capacity) {}
    ~PACKET() = default;

    std::uint8_t* m_bytes = nullptr;

private:
    std::size_t Length() const;

    std::size_t m_capacity;
};

template <std::size_t Size>
class PacketBuffer : public PACKET
{
    static_assert(Size >= HeaderSize && Size <= MaxPacketSize);

public:
    /// All zero, to receive into.
    PacketBuffer() : PACKET(Size) { m_bytes = m_storage.data(); }
    /// A request that fills the buffer, with a payload of zeros.
    PacketBuffer(std::uint16_t sequence, std::uint16_t command, std::uint8_t service = ServiceProcessor,
                 std::uint8_t flags = 0)
        : PacketBuffer()
    {
        SetHeader({Size, sequence, command, service, flags});
    }

private:
    std::array<std::uint8_t, Size> m_storage{};
};

} // namespace QOLT
