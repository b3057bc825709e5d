#include "peer.h"
#include "qoltcredentials.h"
#include "sim.h"

#include <gmock/gmock.h>

namespace {

constexpr char File[] = "/tmp/credentials";

std::string decoded(const char* encoded)
{
    char* text = DecodeCredentialData(encoded);
    const std::string copy = text != nullptr ? text : "(null)";
    FreeCredentialDataBuffer(text);
    return copy;
}

TEST(Credentials, DecodesOnlyWhatCarriesItsCheckWord)
{
    // "admin", the check word 0x0f12fc8e, and the scramble bytes 1, 2, 3, 4.
    EXPECT_EQ(decoded("YGBua2+K/xAOAQIDBA=="), "admin");
    for (const char* damaged :
         {"YWBua2+K/xAOAQIDBA==", "AQIDBAUGBw==", "not base64!", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(decoded(damaged), "(null)");
}

TEST(Credentials, AreSavedEncodedForTheOwnerAlone)
{
    sim::writeFile(File, "readable by all");
    const CREDENTIALS plain = {CredentialsPlain, "admin", "pass word\xE4"};
    ASSERT_EQ(QoltSaveCredentialsToFile(&plain, File), 0);
    EXPECT_THAT(sim::readFile(File),
                testing::MatchesRegex("# Management processor credentials\ncredfmt=encoded\n"
                                      "user=[A-Za-z0-9+/]{18}==\npassword=[A-Za-z0-9+/]{24}\n"));
    EXPECT_EQ(sim::shell(std::string("stat -c %a ") + File), "600");

    CREDENTIALS loaded;
    ASSERT_EQ(QoltLoadCredentialsFromFile(&loaded, File), 0);
    EXPECT_EQ(loaded.Type, CredentialsEncoded);
    EXPECT_EQ(decoded(loaded.pszUserName), "admin");
    EXPECT_EQ(decoded(loaded.pszPassword), "pass word\xE4");
    QoltFreeLoadedCredentials(&loaded);

    const CREDENTIALS none = {CredentialsNone};
    EXPECT_EQ(QoltSaveCredentialsToFile(&none, File), EPROTO);
    EXPECT_EQ(QoltSaveCredentialsToFile(&plain, "/dev/full"), EIO);
    EXPECT_EQ(QoltSaveCredentialsToFile(&plain, "/tmp/no/folder"), EIO);
}

TEST(Credentials, LoadsAHandWrittenFile)
{
    CREDENTIALS loaded;
    EXPECT_EQ(QoltLoadCredentialsFromFile(&loaded, File), EIO);

    sim::writeFile(File,
                   "CREDFMT = Plain\r\nuser=first\n\n  USER = admin \ncredfmt=odd\ncolour=red\nnonsense\n"
                   " # user=hidden\n;user=hidden\nPassword= a=b c");
    ASSERT_EQ(QoltLoadCredentialsFromFile(&loaded, File), 0);
    EXPECT_EQ(loaded.Type, CredentialsPlain);
    EXPECT_STREQ(loaded.pszUserName, "admin");
    EXPECT_STREQ(loaded.pszPassword, "a=b c");

    sim::writeFile(File, "user=admin\n");
    EXPECT_EQ(QoltLoadCredentialsFromFile(&loaded, File), EPROTO);
    EXPECT_EQ(loaded.pszUserName, nullptr);
}

TEST(Credentials, ARefusedRegistrationLeavesNone)
{
    const std::pair<CREDENTIALS, int> cases[] = {
        {{CredentialsDefault}, 0},
        {{CredentialsSystemService}, 0},
        {{CredentialsStored}, EOPNOTSUPP},
        {{CredentialsPlain, "admin", nullptr}, EINVAL},
        {{CredentialsCertificate, nullptr, nullptr, "c", 1, "k", 0}, EINVAL},
        {{CredentialsCertificate, nullptr, nullptr, "c", 1, "k", 1}, EOPNOTSUPP},
        {{CredentialsSmartCard}, EOPNOTSUPP},
        {{static_cast<CREDENTIALTYPE>(8)}, EINVAL},
    };
    for (const auto& [credentials, expected] : cases) {
        peer::useLogin("admin", "secret");
        EXPECT_EQ(QoltUseCredentials(&credentials), expected) << credentials.Type;
        EXPECT_EQ(QoltHasCredentials(), expected == 0) << credentials.Type;
    }

    peer::useLogin("admin", "secret");
    QOLT::ModuleUse();
    EXPECT_FALSE(QoltHasCredentials()) << "the last termination forgets them";
}

} // namespace
