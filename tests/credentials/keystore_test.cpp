/*
 * Checks how keys are made, wrapped, passed between stores and used to encrypt. One test moves a
 * passphrase and a session key from one store to another, which must then read the first one's
 * cipher text. Another compares the output of a 128-bit store with what the openssl program
 * decrypts. The last one asks for operations without a suitable key, type or size and expects code
 * 1, an untouched output and a log entry for the unknown type and size.
 */
#include "cryptointerfacelinux.h"
#include "productlog.h"

using namespace testing;
using Store = CCryptoInterfaceLinux;

namespace {

class KeyStore : public LoggingTest
{
protected:
    // The library functions must be set up before a store is used; if that fails, the assertion
    // keeps the test body from running.
    void SetUp() override { ASSERT_EQ(CGlobal::setupCryptoLibraryFunctions(), 0); }

    // A failed export is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value.
    static QString exported(Store& store, Store::cryptokeytypes type, bool wrapped = false)
    {
        QString key;
        EXPECT_EQ(store.exportKey(type, key, wrapped), 0);
        return key;
    }
};

TEST_F(KeyStore, AnotherStoreDecryptsWithThePassphraseAndTheWrappedKey)
{
    // It ends in a byte that would be padding in a text.
    const QString sessionKey = QString(62, 'a') + "05";
    Store first;
    ASSERT_EQ(first.generateKey(Store::Passphrase), 0);
    ASSERT_EQ(first.importKey(Store::SessionKey, sessionKey, /*wrapped=*/false), 0);
    QString cipher;
    ASSERT_EQ(first.encrypt("pässword", cipher), 0);
    const QString wrapped = exported(first, Store::SessionKey, /*wrapped=*/true);
    // The key is 32 bytes, 64 hex digits, and its wrapped form is just as long, so wrapping adds
    // no padding block.
    EXPECT_THAT(wrapped.toStdString(), AllOf(MatchesRegex("[0-9a-f]{64}"), Ne(sessionKey.toStdString())));

    Store second;
    // The passphrase goes in first, because the session key that follows is wrapped with it.
    ASSERT_EQ(second.importKey(Store::Passphrase, exported(first, Store::Passphrase, /*wrapped=*/true),
                               /*wrapped=*/true),
              0);
    ASSERT_EQ(second.importKey(Store::SessionKey, wrapped, /*wrapped=*/true), 0);
    // 62 digits are one byte short of the key. Both refused imports must leave the earlier session
    // key in place, as the decryption below still needs it.
    for (const QString& damaged : {wrapped.left(62), QString()})
        EXPECT_EQ(second.importKey(Store::SessionKey, damaged, /*wrapped=*/true), 1);

    QString plain;
    EXPECT_EQ(second.decrypt(cipher, plain), 0);
    EXPECT_EQ(plain.toStdString(), "pässword");
}

TEST_F(KeyStore, TheSmallStoreWritesTheUpdateManagersFormatWithAFreshKey)
{
    Store store(Store::KeySize128);
    ASSERT_EQ(store.generateKey(Store::SessionKey), 0);
    const QString earlierKey = exported(store, Store::SessionKey);
    // A second generation replaces the key, and the two exports must differ.
    ASSERT_EQ(store.generateKey(Store::SessionKey), 0);
    const std::string key = exported(store, Store::SessionKey).toStdString();
    EXPECT_THAT(key, AllOf(MatchesRegex("[0-9a-f]{32}"), Ne(earlierKey.toStdString())));

    QString cipher;
    ASSERT_EQ(store.encrypt("SILENT=YES", cipher), 0);
    const sim::Result plain = sim::run("openssl enc -d -aes-128-cbc -iv 0 -K " + key,
                                       QByteArray::fromHex(cipher.toLatin1()).toStdString());
    // The text follows a leading block of 16 bytes of value 6. Together they make 26 bytes, which
    // openssl's padding fills up to 32 and its decryption strips again.
    EXPECT_EQ(plain.out, std::string(16, 6) + "SILENT=YES");
    // The store cannot read this format back, not even with the key that wrote it.
    EXPECT_EQ(store.decrypt(cipher, cipher), 1);
}

TEST_F(KeyStore, RefusesWhatItHasNoKeyFor)
{
    QString out = "untouched";
    Store store;
    EXPECT_EQ(store.encrypt("text", out), 1);
    ASSERT_EQ(store.generateKey(Store::SessionKey), 0);
    // There is a session key now, but no passphrase to wrap it with.
    EXPECT_EQ(store.exportKey(Store::SessionKey, out, /*wrapped=*/true), 1);

    const auto unknown = static_cast<Store::cryptokeytypes>(2);
    EXPECT_EQ(store.generateKey(unknown), 1);
    EXPECT_EQ(store.exportKey(unknown, out, /*wrapped=*/false), 1);
    EXPECT_EQ(store.importKey(unknown, "key", /*wrapped=*/false), 1);
    // The constructor accepts the size without an error; the refusal shows when the store is used.
    EXPECT_EQ(Store(24).encrypt("text", out), 1);

    EXPECT_EQ(out, "untouched");
    EXPECT_THAT(logText(), AllOf(HasSubstr("Key generation of an unknown type [2] is requested"),
                                 HasSubstr("Key Size [24] is not supported")));
}

} // namespace
