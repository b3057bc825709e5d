#include "simbaseline.h"

#include <gmock/gmock.h>

using testing::EndsWith;
using testing::HasSubstr;

namespace {

const std::string KeyFile = "/opt/qarn/.GPGimportkeys";
const std::string SignerFile = "/opt/qarn/.GPGtrustedsigners";
const std::string CopyKeys = "cp -R /sim/build/maker/samples/stranger-keys /root/keys";

TEST(ImportKeys, AKeyBecomesKnownToRpmAndTrusted)
{
    sim::shell(CopyKeys);
    const std::string fingerprint = sim::shell(
        "GNUPGHOME=$(mktemp -d) gpg --with-colons --import-options show-only --import /root/keys/*.pub"
        " | grep -m1 ^fpr | cut -d: -f10");
    // Under a name that is not its id a key is not trusted, although rpm learns it.
    sim::shell("cp /root/keys/*.pub /root/keys/DEADBEEF.pub");

    const sim::Result result = sim::run("cd /root && qarn -importkeys dir=keys");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_THAT(result.out, HasSubstr("The Import of the public keys has been successfully done.\n"));
    EXPECT_THAT(sim::readFile(KeyFile), EndsWith(";" + sim::shell("rpm -q gpg-pubkey") + ";"));
    EXPECT_THAT(sim::shell("rpm --checksig /sim/build/maker/samples/stranger.rpm"),
                EndsWith("signatures OK"));
    EXPECT_EQ(sim::readFile(SignerFile), fingerprint + "\n");

    EXPECT_EQ(sim::run("qarn -importkeys dir=/root/keys").status, 0);
    EXPECT_EQ(sim::readFile(SignerFile), fingerprint + "\n");
}

TEST(ImportKeys, AStrangersPackageIsStagedOnceHisKeyIsImported)
{
    sim::shell(CopyKeys + " && cp /sim/build/maker/samples/stranger.rpm "
               + sim::editImage(sim::BrandedImage));
    sim::requestBaseline(sim::BrandedImage);
    EXPECT_EQ(sim::run("qarn -stage").status, 1);
    EXPECT_EQ(sim::requestOutcome(), "StageFailed CompSecurityVerficationFailed");

    ASSERT_EQ(sim::run("qarn -importkeys dir=/root/keys").status, 0);
    sim::requestBaseline(sim::BrandedImage);
    const sim::Result result = sim::run("qarn -stage");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_THAT(result.out, HasSubstr("Staging stranger.rpm : A Stranger's Package\n"));
    EXPECT_EQ(sim::requestOutcome(), "Staged Success");
}

TEST(ImportKeys, AFolderWithoutKeysFails)
{
    const sim::Result result = sim::run("qarn -importkeys dir=/mnt");
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_THAT(result.out,
                HasSubstr("The Import of public keys has failed. Check Logs for more details.\n"));
}

TEST(ImportKeys, NothingIsImportedDuringAnInstallation)
{
    sim::shell(CopyKeys);
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "installing"})");

    const sim::Result result = sim::run("qarn -importkeys dir=/root/keys");
    EXPECT_EQ(result.status, 1) << result;
    // The state is the whole reason: the command was sound.
    EXPECT_THAT(result.out,
                EndsWith("The Import of public keys has failed since the status is Installing.\n"));
    EXPECT_EQ(sim::shell("rpm -qa"), "");
}

} // namespace
