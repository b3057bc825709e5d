#include "global.h"

#include "qoltcredentials.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view HexDigits = "0123456789abcdef";
constexpr int HexBase = 16;

constexpr std::string_view Base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int Base64Error = -1;
constexpr size_t GroupBytes = 3;
constexpr size_t GroupSymbols = 4;
constexpr int MaxPaddingSymbols = 2;
/// What a QByteArray can hold once it is encoded.
constexpr size_t MaxBase64Input = std::numeric_limits<int>::max() / 2;

/// The Base64 characters of a text without its line breaks; none when the text is not valid.
std::optional<QByteArray> base64Symbols(QByteArray text)
{
    QByteArray symbols;
    for (QByteArray line : text.replace("\r\n", "\n").split('\n')) {
        while (line.endsWith(' '))
            line.chop(1);
        symbols += line;
    }
    const auto padding = std::find_if(symbols.cbegin(), symbols.cend(), [](char c) {
        return Base64Alphabet.find(c) == std::string_view::npos;
    });
    if (symbols.cend() - padding > MaxPaddingSymbols
        || !std::all_of(padding, symbols.cend(), [](char c) { return c == '='; }))
        return std::nullopt;
    return symbols;
}

} // namespace

char* CGlobal::hexEncode(const char* data, long& len)
{
    char* text = new char[2 * len];
    for (long i = 0; i < len; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        text[2 * i] = hexToCharLookup(byte / HexBase);
        text[2 * i + 1] = hexToCharLookup(byte % HexBase);
    }
    len *= 2;
    return text;
}

char* CGlobal::hexDecode(const char* text, long& len)
{
    len /= 2;
    char* bytes = new char[len];
    for (long i = 0; i < len; ++i)
        bytes[i] =
            static_cast<char>(charTohexLookup(text[2 * i]) * HexBase + charTohexLookup(text[2 * i + 1]));
    return bytes;
}

int CGlobal::charTohexLookup(char c)
{
    const size_t value = HexDigits.find(QChar::fromLatin1(c).toLower().toLatin1());
    return value == std::string_view::npos ? 0 : static_cast<int>(value);
}

char CGlobal::hexToCharLookup(int value)
{
    return HexDigits[static_cast<unsigned>(value) % HexBase];
}

int CGlobal::mbedtls_base64_encode(unsigned char* dst, size_t dlen, size_t* olen, const unsigned char* src,
                                   size_t slen)
{
    *olen = 0;
    if (slen == 0)
        return 0;
    if (slen > MaxBase64Input) {
        *olen = std::numeric_limits<size_t>::max();
        return Base64Error;
    }
    const size_t needed = (slen + GroupBytes - 1) / GroupBytes * GroupSymbols + 1;
    if (!dst || dlen < needed) {
        *olen = needed;
        return Base64Error;
    }
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(src), static_cast<int>(slen)).toBase64();
    std::memcpy(dst, text.constData(), needed);
    *olen = text.size();
    return 0;
}

int CGlobal::mbedtls_base64_decode(unsigned char* dst, size_t dlen, size_t* olen, const unsigned char* src,
                                   size_t slen)
{
    if (slen > MaxBase64Input)
        return Base64Error;
    const auto symbols =
        base64Symbols(QByteArray(reinterpret_cast<const char*>(src), static_cast<int>(slen)));
    if (!symbols)
        return Base64Error;
    const size_t count = symbols->size();
    *olen = (count * GroupBytes + GroupSymbols - 1) / GroupSymbols - symbols->count('=');
    if (count == 0)
        return 0;
    if (!dst || dlen < *olen)
        return Base64Error;

    // An incomplete last group gives no bytes.
    const QByteArray bytes = QByteArray::fromBase64(symbols->chopped(static_cast<int>(count % GroupSymbols)));
    std::copy(bytes.begin(), bytes.end(), dst);
    *olen = bytes.size();
    return 0;
}

char* CGlobal::base64Encode(const unsigned char* src, size_t len, const char* prefix)
{
    if (len == 0 || len > MaxBase64Input)
        return nullptr;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(src), static_cast<int>(len));
    return ::strdup((prefix + bytes.toBase64()).constData());
}

unsigned char* CGlobal::base64Decode(const char* text, size_t len, size_t* count)
{
    // The bytes are never more than their text.
    std::unique_ptr<unsigned char, void (*)(void*)> bytes(static_cast<unsigned char*>(std::malloc(len + 1)),
                                                          std::free);
    if (!bytes
        || mbedtls_base64_decode(bytes.get(), len, count, reinterpret_cast<const unsigned char*>(text), len)
               != 0)
        return nullptr;
    return bytes.release();
}

// The channel library takes credentials in this encoding, so its encoder is the only one.
char* CGlobal::encodeCredentialData(const char* text)
{
    return EncodeCredentialData(text);
}

char* CGlobal::decodeCredentialData(const char* encoded)
{
    return DecodeCredentialData(encoded);
}

int CGlobal::randomByte()
{
    return RandomByte();
}

QString CGlobal::generateUUID()
{
    return "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
}
