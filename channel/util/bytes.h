#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zqvsrv {

inline std::uint16_t LoadU16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t LoadU32(const std::uint8_t* bytes)
{
    return LoadU16(bytes) | static_cast<std::uint32_t>(LoadU16(bytes + 2)) << 16;
}

inline void StoreU16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreU32(std::uint8_t* bytes, std::uint32_t value)
{
    StoreU16(bytes, static_cast<std::uint16_t>(value));
    StoreU16(bytes + 2, static_cast<std::uint16_t>(value >> 16));
}

inline bool IsEmpty(const char* text)
{
    return text == nullptr || *text == '\0';
}

inline const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

/// Fills a NUL-terminated field completely, cutting a longer text. Null is the empty text.
inline void StoreText(void* field, std::size_t fieldSize, const char* text)
{
    std::memset(field, 0, fieldSize);
    if (text != nullptr)
        std::memcpy(field, text, strnlen(text, fieldSize - 1));
}

inline constexpr std::uint8_t WipePattern = 0xFF;

/// Overwrites a secret in a way that the compiler may not drop as a dead store.
inline void Wipe(void* secret, std::size_t length, std::uint8_t pattern = WipePattern)
{
    volatile std::uint8_t* bytes = static_cast<std::uint8_t*>(secret);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = pattern;
}

class ScopedWipe
{
public:
    ScopedWipe(void* secret, std::size_t length, std::uint8_t pattern = WipePattern)
        : m_secret(secret), m_length(length), m_pattern(pattern)
    {
    }
    ~ScopedWipe() { Wipe(m_secret, m_length, m_pattern); }
    ScopedWipe(const ScopedWipe&) = delete;
    ScopedWipe& operator=(const ScopedWipe&) = delete;

private:
    void* m_secret;
    std::size_t m_length;
    std::uint8_t m_pattern;
};

} // namespace zqvsrv
