/*
 * Pins down how CGlobal writes and reads hex, Base64 and scrambled credentials, including the
 * input that it refuses. The caller owns the returned buffers and must release them in the
 * matching way: delete[] for hex, free() for Base64 and credentials. The helpers copy such a
 * buffer, free it, and turn a null result into an empty optional.
 */
#include "global.h"

#include <gmock/gmock.h>

#include <memory>
#include <optional>

namespace {

using MaybeText = std::optional<std::string>;

MaybeText take(char* text)
{
    const std::unique_ptr<char, void (*)(void*)> owner(text, std::free);
    return text ? MaybeText(text) : std::nullopt;
}

// Uses the reported count, as decoded bytes may include zeros. Empty but valid input gives an
// empty text, which differs from a refusal.
MaybeText decodeBase64(const std::string& text)
{
    size_t count = 0;
    const std::unique_ptr<unsigned char, void (*)(void*)> bytes(
        CGlobal::base64Decode(text.data(), text.size(), &count), std::free);
    return bytes ? MaybeText(std::string(bytes.get(), bytes.get() + count)) : std::nullopt;
}

TEST(Encoding, HexIsWrittenInLowerCaseAndReadLeniently)
{
    long length = 3;
    const std::unique_ptr<char[]> text(CGlobal::hexEncode("\x00\xAB\x7F", length));
    EXPECT_EQ(std::string(text.get(), length), "00ab7f");

    // The pairs are aB, 1G and ff. G counts as 0, which gives 0x10, and the odd 5 at the end is
    // dropped.
    length = 7;
    const std::unique_ptr<char[]> bytes(CGlobal::hexDecode("aB1Gff5", length));
    EXPECT_EQ(std::string(bytes.get(), length), "\xAB\x10\xFF");
}

TEST(Encoding, Base64AllowsLineBreaksAndNothingElse)
{
    // Blanks may stand only before a line break or at the end. An incomplete group without padding
    // is dropped, so "Zm9vYg" gives "foo", while misplaced padding is an error.
    const std::pair<const char*, MaybeText> cases[] = {{"Zm9vYmFy", "foobar"}, {"Zm9v  \r\nYg\n== ", "foob"},
                                                       {"Zm9vYmE=", "fooba"},  {"\n", ""},
                                                       {"Zm9vYg", "foo"},      {"Zm9v YmFy", {}},
                                                       {"Zm9v\rYmFy", {}},     {"Z===", {}},
                                                       {"Zg==Zg==", {}},       {"Zm9\xE4", {}}};
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(decodeBase64(text), bytes) << text;
}

TEST(Encoding, Base64TellsTheRoomThatItNeeds)
{
    const unsigned char bytes[] = {'f', 'o', 'o', 'b'};
    unsigned char text[9];
    size_t size = 0;
    // Four bytes need 8 characters and a closing zero. Room for 8 therefore fails, and size tells
    // the 9 to provide.
    EXPECT_EQ(CGlobal::mbedtls_base64_encode(text, 8, &size, bytes, 4), -1);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(CGlobal::mbedtls_base64_encode(text, 9, &size, bytes, 4), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "Zm9vYg==");
    EXPECT_EQ(CGlobal::mbedtls_base64_decode(nullptr, 0, &size, text, 8), -1);
    EXPECT_EQ(size, 4u);

    EXPECT_EQ(take(CGlobal::base64Encode(bytes, 4, "Basic ")), "Basic Zm9vYg==");
    EXPECT_EQ(take(CGlobal::base64Encode(bytes, 0, "Basic ")), std::nullopt);
}

TEST(Encoding, ACredentialIsScrambledAnewAndChecksItself)
{
    const std::string first = take(CGlobal::encodeCredentialData("pässword")).value();
    std::string second = take(CGlobal::encodeCredentialData("pässword")).value();
    EXPECT_NE(first, second);
    EXPECT_EQ(take(CGlobal::decodeCredentialData(first.c_str())), "pässword");

    // Changes the first character to one that surely differs, so the damage never depends on the
    // random scrambling.
    second[0] = second[0] == 'A' ? 'B' : 'A';
    for (const char* damaged :
         {second.c_str(), "AAAAAAAAAA==", "not base64", static_cast<const char*>(nullptr)})
        EXPECT_EQ(take(CGlobal::decodeCredentialData(damaged)), std::nullopt);
    EXPECT_EQ(take(CGlobal::encodeCredentialData("")), std::nullopt);
}

} // namespace
