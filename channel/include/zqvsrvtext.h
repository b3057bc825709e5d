#pragma once

// Text functions of the channel library. A returned pointer to new memory is released with ufree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct _GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

extern "C" {

/// `prefix` (may be null) and the data as Base64 on one line; null for no data.
char* Base64Encode(const void* data, std::size_t length, const char* prefix);
/// The bytes, without a NUL after them; null when nothing decodes.
unsigned char* Base64Decode(const char* text, std::size_t length, std::size_t* decodedLength);

/// These convert in place and return their argument.
char* strupr(char* text);
char* strlwr(char* text);
wchar_t* wcsupr(wchar_t* text);
wchar_t* wcslwr(wchar_t* text);

/// Copies: texts need no conversion on this platform.
char* ASCIItoTSTR(const char* text);
char* UTF8toTSTR(const char* text);
}

std::string WUFormatA(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace zqvsrv {

/// ASCII letters only.
bool EqualsIgnoringCase(std::string_view left, std::string_view right);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

/// Always empty: this platform has no such conversion.
std::wstring UTF8toCStrW(const char* text);

/// `size` counts characters; a longer text is cut.
char* GUIDtoStringA(const _GUID& guid, char* buffer, unsigned long size, bool braces);
wchar_t* GUIDtoStringW(const _GUID& guid, wchar_t* buffer, unsigned long size, bool braces);
std::string GUIDtoCStrA(const _GUID& guid, bool braces);
std::wstring GUIDtoCStrW(const _GUID& guid, bool braces);

/// A line for every 16 bytes. `offsetFormat` takes one unsigned long long; null is the default.
std::vector<std::string> HexDump(const void* data, std::size_t length, unsigned long long startOffset = 0,
                                 const char* offsetFormat = nullptr);

} // namespace zqvsrv
