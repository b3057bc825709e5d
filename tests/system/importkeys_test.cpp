#include "qarnlog.h"
#include "simbaseline.h"
#include "simcommand.h"
#include "simguest.h"

#include <gmock/gmock.h>

using sim::FailsWith;
using sim::HasLogged;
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

/// The archive "FOLDER/keys.gz" whose members d/planted and d/root-job a link d -> /etc/cron.d in the
/// folder, or one in the archive itself, would lead into /etc/cron.d; `as` runs the commands.
std::string plantArchive(const std::string& folder, const std::string& as)
{
    return as
           + " sh -c 'cd $(mktemp -d) && mkdir d && echo planted >d/planted && echo job >d/root-job && "
             "tar -czf "
           + folder + "/keys.gz d/planted d/root-job'";
}

// A guest's folder may hold a link where an archive's member goes, and may change the files while root
// reads them: it is refused whole, and nothing lands outside root's own folders.
TEST(ImportKeys, AnotherUsersFolderIsRefusedAndNothingIsUnpackedThroughItsLinks)
{
    SKIP_UNLESS_GUEST();
    sim::shell("mkdir -p /etc/cron.d && echo mine >/etc/cron.d/root-job && guest mkdir /tmp/keys && "
               "guest cp /sim/build/maker/samples/stranger-keys/*.pub /tmp/keys && "
               + plantArchive("/tmp/keys", "guest") + " && guest ln -s /etc/cron.d /tmp/keys/d");

    EXPECT_THAT(sim::run("qarn -importkeys dir=/tmp/keys"),
                FailsWith("The Import of public keys has failed, because /tmp/keys belongs to user 1000\n"));
    EXPECT_EQ(sim::shell("ls /etc/cron.d && cat /etc/cron.d/root-job"), "root-job\nmine");
    EXPECT_EQ(sim::shell("rpm -qa"), "");
    EXPECT_EQ(sim::shell("ls -A /tmp/keys | grep -v '[.]pub$'"), "d\nkeys.gz");
}

// In root's own folder an archive's members are unpacked only into a fresh folder of root's, and an
// archive whose members could lead out of it, through a link or by their names, is not unpacked at all.
TEST(ImportKeys, AnArchiveIsUnpackedOnlyWhereNoMemberLeadsOutside)
{
    sim::shell(
        CopyKeys + " && mkdir -p /etc/cron.d && echo mine >/etc/cron.d/root-job && "
        + plantArchive("/root/keys", "")
        + " && cd $(mktemp -d) && mkdir real && "
          "echo planted >real/planted && ln -s /etc/cron.d d && "
          "tar -czf /root/keys/linked.gz d --transform s,^real,d, real/planted && "
          "echo planted >abs && tar -czPf /root/keys/absolute.gz --transform s,^abs,/etc/cron.d/abs, abs");
    sim::shell("ln -s /etc/cron.d /root/keys/d");

    const sim::Result result = sim::run("qarn -importkeys dir=/root/keys");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_THAT(result.out, HasSubstr("The Import of the public keys has been successfully done.\n"));
    EXPECT_EQ(sim::shell("ls /etc/cron.d && cat /etc/cron.d/root-job"), "root-job\nmine");
    EXPECT_THAT(
        sim::commandLog(),
        HasLogged("The archive /root/keys/linked.gz is not unpacked, because its member d is no plain "
                  "file or folder"));
    EXPECT_THAT(sim::commandLog(),
                HasLogged("The archive /root/keys/absolute.gz is not unpacked, because its "
                          "member /etc/cron.d/abs would lead outside the folder"));
    // The link that was in the folder led nowhere: the archive's own members were unpacked beside it.
    EXPECT_THAT(sim::commandLog(), HasLogged("Successfully unzipped the keys.gz file"));
    EXPECT_EQ(sim::shell("ls -A /var/tmp/qarn | grep -c importkeys || true"), "0");
}

// The names in a shared folder such as /tmp are a guest's to choose: a refusal that quotes one keeps
// the whole record on its line and shows no control character of it.
TEST(ImportKeys, AGuestsFileNameInASharedFolderIsQuotedOnOneLine)
{
    SKIP_UNLESS_GUEST();
    sim::shell(R"(guest sh -c 'touch "/tmp/x$(printf "\n\033[2Jforged").pub"')");

    EXPECT_EQ(sim::run("qarn -importkeys dir=/tmp").status, 1);
    EXPECT_THAT(sim::commandLog(),
                HasSubstr("/tmp/x??[2Jforged.pub belongs to user 1000; it is not imported"));
}

// An archive that unpacks to far more than it holds fills no part of root's work tree.
TEST(ImportKeys, AnArchiveThatUnpacksToMoreThanAKeyFileMayHoldIsNotUnpacked)
{
    sim::shell(CopyKeys
               + " && cd $(mktemp -d) && truncate -s 100M zeros && tar -czf /root/keys/zeros.gz zeros");

    const sim::Result result = sim::run("qarn -importkeys dir=/root/keys");
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_THAT(sim::commandLog(), HasLogged("The archive /root/keys/zeros.gz is not unpacked, because its "
                                             "members would take more than 67108864 bytes"));
}

} // namespace
