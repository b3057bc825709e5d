/*
 * Holds CGlobal's encryption and signature check against the openssl command, so that the formats
 * are confirmed by another program and not just by their own inverse. The library is loaded at run
 * time: setupCryptoLibraryFunctions() must succeed before encrypt() or verifyHashSignature() can
 * work. The Crypto fixture sees to that for its own tests and for those of Signature, while the
 * CryptoLibrary tests make the loading itself go wrong.
 */
#include "productlog.h"

#include <memory>

using namespace testing;

namespace {

const std::string Key128 = "000102030405060708090a0b0c0d0e0f";
// Keys are passed as hex text, two digits a byte. The second half is in upper case, so both cases
// must be understood.
const std::string Key256 = Key128 + "F0E1D2C3B4A5968778695A4B3C2D1E0F";

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// Gives count bytes that each hold the value count, so padding(11) is eleven bytes of 11 and
// padding(0) is empty.
std::string padding(int count)
{
    return std::string(count, static_cast<char>(count));
}

// The key's length selects the cipher: 32 digits times 4 make 128 bits, 64 digits make 256. With
// -nopad the padding stays in the output, where the tests can compare it byte by byte.
std::string decryptWithOpenssl(const QString& hexCipher, const std::string& key)
{
    const std::string bits = std::to_string(key.size() * 4);
    const sim::Result result =
        sim::run("openssl enc -d -nopad -aes-" + bits + "-cbc -K " + key + " -iv " + std::string(32, '0'),
                 QByteArray::fromHex(hexCipher.toLatin1()).toStdString());
    EXPECT_EQ(result.status, 0) << result;
    return result.out;
}

using CryptoLibrary = LoggingTest;

TEST_F(CryptoLibrary, ACandidateThatDoesNotOpenIsPassedOver)
{
    // The empty libcrypto.so.9 has the highest number but cannot be opened as a library, so the
    // search has to go on to a lower one.
    sim::shell("cp -a /usr/lib64 /tmp/lib64; touch /tmp/lib64/libcrypto.so.9; /usr/bin/mount --bind "
               "/tmp/lib64 /usr/lib64");
    EXPECT_EQ(CGlobal::setupCryptoLibraryFunctions(), 0);
    EXPECT_THAT(logText(),
                ContainsRegex("Failed opening library libcrypto.so.9.*OpenSSL library libcrypto.so.[0-8]"));
}

TEST_F(CryptoLibrary, NothingWorksWithALibraryThatLacksTheFunctions)
{
    // libresolv can be opened, unlike the empty file above, so the failure comes only when the
    // functions are looked up.
    sim::shell(
        "cd /usr/lib/*-linux-gnu; for f in libcrypto.so.*; do /usr/bin/mount --bind libresolv.so.2 $f; done");
    EXPECT_EQ(CGlobal::setupCryptoLibraryFunctions(), 1);
    EXPECT_THAT(logText(), HasSubstr("Unable to find symbol AES_set_decrypt_key, error is : ["));

    QString out;
    // After a failed setup the calls must report failure instead of jumping through function
    // pointers that were never filled.
    EXPECT_EQ(CGlobal::encrypt("text", out, qt(Key128)), 1);
    EXPECT_FALSE(CGlobal::verifyHashSignature("/etc/passwd", "/etc/passwd", "/etc/passwd", true));
}

class Crypto : public LoggingTest
{
protected:
    // A fatal failure in SetUp() keeps the test body from running, so no test goes on without the
    // library.
    void SetUp() override { ASSERT_EQ(CGlobal::setupCryptoLibraryFunctions(), 0); }
};

// This format puts one block in front whose sixteen bytes each hold the number of padding bytes,
// and encodes the text as Latin-1.
TEST_F(Crypto, OpensslReadsThe128BitFormat)
{
    const std::string zeros(16, '\0');
    // In Latin-1 "größe" has 5 bytes, so 16 - 5 = 11 fills both the first block and the padding.
    // Sixteen characters need no padding and get zeros in front. The literal is split before the
    // e, which would otherwise be read as part of the hex escape.
    const std::pair<std::string, std::string> cases[] = {
        {"", zeros},
        {"größe", std::string(16, 11)
                      + "gr\xF6\xDF"
                        "e"
                      + padding(11)},
        {"0123456789abcdef", zeros + "0123456789abcdef"},
        {"0123456789abcdefg", std::string(16, 15) + "0123456789abcdefg" + padding(15)},
    };
    for (const auto& [text, expected] : cases) {
        QString cipher;
        ASSERT_EQ(CGlobal::encrypt(qt(text), cipher, qt(Key128)), 0);
        EXPECT_THAT(cipher.toStdString(), MatchesRegex("[0-9a-f]+"));
        EXPECT_EQ(decryptWithOpenssl(cipher, Key128), expected);
    }
}

TEST_F(Crypto, OpensslReadsThe256BitFormatAndSoDoesQarn)
{
    // This format has no block in front, uses UTF-8 and pads to 32 bytes, not to the cipher's 16.
    // "größe" takes 7 bytes and gets 25 more, 33 bytes get 31, and a full 32 get none.
    const std::pair<std::string, int> cases[] = {{"", 0},
                                                 {"größe", 25},
                                                 {std::string(31, 'a'), 1},
                                                 {std::string(32, 'b'), 0},
                                                 {std::string(33, 'c'), 31}};
    for (const auto& [text, paddingBytes] : cases) {
        QString cipher;
        ASSERT_TRUE(CGlobal::encryptAES256(qt(text), qt(Key256), cipher, /*dataIsHex=*/false));
        EXPECT_EQ(decryptWithOpenssl(cipher, Key256), text + padding(paddingBytes));

        QString plain = "stale";
        ASSERT_TRUE(CGlobal::decryptAES256(cipher, qt(Key256), plain, /*hexOut=*/false));
        EXPECT_EQ(plain.toStdString(), text);
    }
}

TEST_F(Crypto, RawBuffersMakeTheRoundTrip)
{
    // length goes in as the size of the input and comes back as that of the result. The operation
    // allocates out with new[], and the caller must release it.
    const auto apply = [](auto operation, const std::string& in, const std::string& key) {
        char* out = nullptr;
        long length = in.size();
        const bool done = operation(in.data(), key.c_str(), out, length);
        const std::unique_ptr<char[]> owner(out);
        return done ? std::string(out, length) : "failed";
    };
    const std::string text("a\0b", 3);
    // The 128-bit pair does not restore the length: 3 bytes come back as 32, filled up with zeros.
    // The 256-bit pair returns exactly the 3.
    EXPECT_EQ(apply(CGlobal::cbcDecrypt, apply(CGlobal::cbcEncrypt, text, Key128), Key128),
              text + std::string(29, '\0'));
    EXPECT_EQ(apply(CGlobal::cbcDecrypt256, apply(CGlobal::cbcEncrypt256, text, Key256), Key256), text);
    EXPECT_EQ(apply(CGlobal::cbcDecrypt, "", Key128), "failed");
    EXPECT_EQ(apply(CGlobal::cbcDecrypt256, std::string(16, 'x'), Key256), "failed");
}

TEST_F(Crypto, ABadKeyFailsAndLeavesTheResultAlone)
{
    QString out = "untouched";
    // The keys are empty, one digit short, and of the right length for 256 bits but not hex.
    for (const std::string& key : {std::string(), Key128.substr(1), std::string(64, 'x')}) {
        EXPECT_EQ(CGlobal::encrypt("text", out, qt(key)), 1);
        EXPECT_FALSE(CGlobal::encryptAES256("text", qt(key), out, /*dataIsHex=*/false));
        // Key256 serves as cipher text here: its 64 digits make 32 bytes, a length that fits,
        // which leaves the key as the reason for the failure.
        EXPECT_FALSE(CGlobal::decryptAES256(qt(Key256), qt(key), out, /*hexOut=*/false));
    }
    EXPECT_EQ(out, "untouched");
}

class Signature : public Crypto
{
protected:
    Signature()
    {
        // The tests use relative file names from here on. One key pair yields the public key in
        // two PEM forms, and the umlaut in a file name checks that paths are encoded properly.
        QDir::setCurrent("/tmp");
        sim::shell(
            "openssl genrsa -out private.pem 2048; openssl rsa -in private.pem -pubout -out öffentlich.pem;"
            "openssl rsa -in private.pem -RSAPublicKey_out -out pkcs1.pem; echo digests >data");
    }

    // The signature covers signedPart followed by the first 32 MiB of data. In data.sig the signed
    // part comes last, byte for byte, after the header lines.
    static void sign(const std::string& signedPart, const std::string& lineBreak = "\n")
    {
        const std::string signature =
            sim::run("{ cat; head -c 32M data; } | openssl dgst -sha512 -sign private.pem | base64 -w0",
                     signedPart)
                .out;
        sim::writeFile("/tmp/data.sig", "Key: 1\nSignature: " + signature + lineBreak
                                            + "Fingerprint Length: 4\n" + signedPart);
    }

    static bool verify(const QString& key = "öffentlich.pem", bool publicKeyForm = true)
    {
        return CGlobal::verifyHashSignature("data", "data.sig", key, publicKeyForm);
    }

    // The length is given because the text contains zero bytes, at which a plain C string would
    // end.
    const std::string signedPart{"ZQVIMAGE\0one ZQVIMAGE\0two", 25};
};

TEST_F(Signature, VerifiesOnlyWithTheKeyInItsOwnForm)
{
    sign(signedPart);
    EXPECT_TRUE(verify());
    EXPECT_TRUE(verify("pkcs1.pem", /*publicKeyForm=*/false));
    EXPECT_FALSE(verify("öffentlich.pem", /*publicKeyForm=*/false));
    EXPECT_FALSE(verify("data"));
    EXPECT_FALSE(verify("missing.pem"));

    // An empty signed part and a Windows line break after the signature are both valid.
    sign("", "\r\n");
    EXPECT_TRUE(verify());
}

TEST_F(Signature, AnyChangeIsNoticed)
{
    for (const char* change :
         {"sed -i s/digests/Digests/ data", "sed -i s/two/twO/ data.sig", "echo >>data",
          "sed -i s/Signature:/Signatur:/ data.sig", "sed -i s/Fingerprint/Finger/ data.sig",
          "sed -i 's/Signature: /&AAAA/' data.sig", "rm data.sig", "rm data"}) {
        // Signing afresh makes the altered data valid again, so each change is judged alone.
        // Removing data comes last because sign() needs it.
        sign(signedPart);
        ASSERT_TRUE(verify());
        sim::shell(change);
        EXPECT_FALSE(verify()) << change;
    }
}

TEST_F(Signature, CoversTheFirst32MiB)
{
    // The tail lies behind the 32 MiB that are signed, so it does not matter to the check.
    sim::shell("truncate -s 32M data; echo tail >>data");
    sign(signedPart);
    EXPECT_TRUE(verify());
    // One byte less than 32 MiB moves the t of "tail" into the last covered place, where a zero
    // was signed.
    sim::shell("truncate -s 33554431 data; echo tail >>data");
    EXPECT_FALSE(verify());
}

} // namespace
