#include "zqvsrvtext.h"

#include "bytes.h"
#include "umemory.h"

#include <mbedtls/base64.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>

using namespace zqvsrv;

namespace {

constexpr std::size_t BytesPerDumpLine = 16;

// Not std::tolower: header names and keywords must compare alike in every locale.
char LowerAscii(char letter)
{
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

template <typename Char, typename Convert>
Char* ConvertInPlace(Char* text, Convert convert)
{
    for (Char* letter = text; letter != nullptr && *letter != 0; ++letter)
        *letter = static_cast<Char>(convert(static_cast<std::make_unsigned_t<Char>>(*letter)));
    return text;
}

template <typename Char>
Char* CopyCut(const std::basic_string<Char>& text, Char* buffer, unsigned long size)
{
    if (size > 0)
        buffer[text.copy(buffer, size - 1)] = 0;
    return buffer;
}

std::string DumpColumns(const unsigned char* bytes, std::size_t count)
{
    std::string hex;
    std::string letters(BytesPerDumpLine, ' ');
    for (std::size_t column = 0; column < count; ++column) {
        hex += WUFormatA("%c%02X", column == BytesPerDumpLine / 2 ? '-' : ' ', bytes[column]);
        letters[column] = std::isprint(bytes[column]) ? static_cast<char>(bytes[column]) : '.';
    }
    for (std::size_t column = count; column < BytesPerDumpLine; ++column)
        hex += "   ";
    return hex + "  " + letters;
}

} // namespace

char* Base64Encode(const void* data, std::size_t length, const char* prefix)
{
    if (data == nullptr || length == 0)
        return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t size = 0;
    mbedtls_base64_encode(nullptr, 0, &size, bytes, length);

    const std::string_view front = OrEmpty(prefix);
    UBuffer<char> text(static_cast<char*>(umalloc(front.size() + size)));
    auto* encoded = reinterpret_cast<unsigned char*>(text.get() + front.copy(text.get(), front.size()));
    return mbedtls_base64_encode(encoded, size, &size, bytes, length) == 0 ? text.release() : nullptr;
}

unsigned char* Base64Decode(const char* text, std::size_t length, std::size_t* decodedLength)
{
    *decodedLength = 0;
    const auto* encoded = reinterpret_cast<const unsigned char*>(text);
    std::size_t size = 0;
    if (text == nullptr
        || mbedtls_base64_decode(nullptr, 0, &size, encoded, length) != MBEDTLS_ERR_BASE64_BUFFER_TOO_SMALL)
        return nullptr;

    UBuffer<unsigned char> bytes(static_cast<unsigned char*>(umalloc(size)));
    if (mbedtls_base64_decode(bytes.get(), size, &size, encoded, length) != 0 || size == 0)
        return nullptr;
    *decodedLength = size;
    return bytes.release();
}

char* strupr(char* text)
{
    return ConvertInPlace(text, toupper);
}

char* strlwr(char* text)
{
    return ConvertInPlace(text, tolower);
}

wchar_t* wcsupr(wchar_t* text)
{
    return ConvertInPlace(text, towupper);
}

wchar_t* wcslwr(wchar_t* text)
{
    return ConvertInPlace(text, towlower);
}

char* ASCIItoTSTR(const char* text)
{
    return ustrdup(text);
}

char* UTF8toTSTR(const char* text)
{
    return ustrdup(text);
}

std::string WUFormatA(const char* format, ...)
{
    char* text = nullptr;
    va_list arguments;
    va_start(arguments, format);
    const int length = vasprintf(&text, format, arguments);
    va_end(arguments);
    if (length < 0)
        throw std::bad_alloc();
    const UBuffer<char> owner(text);
    return {text, static_cast<std::size_t>(length)};
}

namespace zqvsrv {

bool EqualsIgnoringCase(std::string_view left, std::string_view right)
{
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::wstring UTF8toCStrW(const char* /*text*/)
{
    return {};
}

std::string GUIDtoCStrA(const _GUID& guid, bool braces)
{
    const std::uint8_t* tail = guid.Data4;
    return WUFormatA("%s%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x%s", braces ? "{" : "", guid.Data1,
                     guid.Data2, guid.Data3, tail[0], tail[1], tail[2], tail[3], tail[4], tail[5], tail[6],
                     tail[7], braces ? "}" : "");
}

std::wstring GUIDtoCStrW(const _GUID& guid, bool braces)
{
    const std::string text = GUIDtoCStrA(guid, braces);
    return {text.begin(), text.end()};
}

char* GUIDtoStringA(const _GUID& guid, char* buffer, unsigned long size, bool braces)
{
    return CopyCut(GUIDtoCStrA(guid, braces), buffer, size);
}

wchar_t* GUIDtoStringW(const _GUID& guid, wchar_t* buffer, unsigned long size, bool braces)
{
    return CopyCut(GUIDtoCStrW(guid, braces), buffer, size);
}

std::vector<std::string> HexDump(const void* data, std::size_t length, unsigned long long startOffset,
                                 const char* offsetFormat)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<std::string> lines;
    for (std::size_t done = 0; done < length; done += BytesPerDumpLine) {
        lines.push_back(WUFormatA(offsetFormat != nullptr ? offsetFormat : "%04llX: ", startOffset + done)
                        + DumpColumns(bytes + done, std::min(BytesPerDumpLine, length - done)));
    }
    return lines;
}

} // namespace zqvsrv
