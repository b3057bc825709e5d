// An encoded credential is the Base64 form of: the text, its check word, and the four random bytes with
// which those two are scrambled.

#include "bytes.h"
#include "qoltcredentials.h"
#include "umemory.h"
#include "zqvsrvtext.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace zqvsrv;

namespace {

constexpr std::size_t CheckWordSize = 4;
constexpr std::size_t ScrambleSize = 4;
constexpr std::size_t TrailerSize = CheckWordSize + ScrambleSize;

std::uint32_t CheckWord(const std::uint8_t* text, std::size_t length)
{
    std::uint32_t word = CredentialCheckSeed;
    for (std::size_t i = 0; i < length; ++i)
        word = word * CredentialCheckFactor + text[i];
    return word;
}

/// Works backwards from the end of the check word, and is its own inverse.
void Scramble(std::uint8_t* bytes, std::size_t size)
{
    const std::size_t count = size - ScrambleSize;
    const std::uint8_t* key = bytes + count;
    for (std::size_t i = 0; i < count; ++i)
        bytes[count - 1 - i] ^= key[i % ScrambleSize];
}

} // namespace

int RandomByte()
{
    int value = 0;
    while (static_cast<std::uint8_t>(value) == 0)
        value = std::rand();
    return value;
}

char* EncodeCredentialData(const char* text)
{
    if (IsEmpty(text))
        return nullptr;
    const std::size_t length = std::strlen(text);
    std::vector<std::uint8_t> bytes(length + TrailerSize);
    const ScopedWipe wipe(bytes.data(), bytes.size());

    std::copy_n(text, length, bytes.begin());
    StoreU32(&bytes[length], CheckWord(bytes.data(), length));
    std::generate(bytes.end() - ScrambleSize, bytes.end(), RandomByte);
    Scramble(bytes.data(), bytes.size());
    return Base64Encode(bytes.data(), bytes.size(), /*prefix=*/nullptr);
}

char* DecodeCredentialData(const char* encoded)
{
    std::size_t size = 0;
    UBuffer<std::uint8_t> bytes(Base64Decode(encoded, std::strlen(OrEmpty(encoded)), &size));
    if (size < TrailerSize)
        return nullptr;

    Scramble(bytes.get(), size);
    const std::size_t length = size - TrailerSize;
    if (LoadU32(&bytes[length]) != CheckWord(bytes.get(), length)) {
        Wipe(bytes.get(), size);
        return nullptr;
    }
    std::fill_n(&bytes[length], TrailerSize, 0);
    return reinterpret_cast<char*>(bytes.release());
}

void FreeCredentialDataBuffer(char* text)
{
    Wipe(text, std::strlen(OrEmpty(text)));
    ufree(text);
}
