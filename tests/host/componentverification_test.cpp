/*
 * Puts good and bad packages into a staging folder and checks whether the verifier accepts them. A
 * package passes if its signature belongs to a key in the key file or if its digest is on the
 * maker's list; one failure fails the whole folder. Checks of a single file go by the signature
 * alone. Many cases use names, lists or keys that could mislead rpm or the reading of its output,
 * so the tests look at the result, the log and any side effects.
 */
#include "verifierfixture.h"

using sim::HasLogged;
using testing::AllOf;

namespace {

const std::string Signed = packagesOf("branded") + "/health-agent-5.2.0-7.x86_64.rpm";
const std::string Firmware = packagesOf("branded") + "/cp000101.vqexe";
// This rpm fails the signature check and passes only through the digest list.
const std::string UnsignedButListed = packagesOf("branded") + "/legacy-tools-1.4.0-1.x86_64.rpm";

class ComponentVerification : public VerifierTest
{
protected:
    static void add(const std::string& package, const std::string& name = {})
    {
        // Without a name the target is the folder itself and the file keeps its own name. A given
        // name is quoted, so it may hold blanks, newlines or shell syntax.
        sim::shell("cp " + package + " " + sim::quote(Staging + "/" + name));
    }

    int verify() { return verifier.verifyComponents(QString::fromStdString(Staging)); }
    int verifyOne(const std::string& path) { return verifier.verifyComponent(QString::fromStdString(path)); }
};

TEST_F(ComponentVerification, TheMakersPackagesPassBySignatureOrByDigest)
{
    EXPECT_EQ(verify(), 0) << "no packages at all";

    // Both ways are needed here: the health agent passes by signature, the legacy tools and the
    // firmware by digest.
    inStaging("cp " + packagesOf("branded") + "/*.rpm " + Firmware + " .");
    EXPECT_EQ(verify(), 0);
    EXPECT_THAT(newLog(), AllOf(HasLogged("component=[health-agent-5.2.0-7.x86_64.rpm] verified."),
                                HasLogged("1 components could not be verified through signature"),
                                HasLogged("component=[legacy-tools-1.4.0-1.x86_64.rpm] succeeded"),
                                HasLogged("component=[cp000101.vqexe] succeeded")));
}

TEST_F(ComponentVerification, OneBadPackageAmongGoodOnesFailsTheCheck)
{
    // Each command adds a bad file or spoils a good one. The text file list.rpm names a good
    // package, which rpm could follow as a manifest. 000101.vqexe has listed content, but its name
    // is only the tail of the listed one. The last case brings its own list with matching digests,
    // which must not count.
    const struct
    {
        std::string name, command;
    } cases[] = {
        {"unsigned.rpm", "cp " + Samples + "/unsigned.rpm ."},
        {"forged.rpm", "cp " + Samples + "/forged.rpm ."},
        {"stranger.rpm", "cp " + Samples + "/stranger.rpm ."},
        {"UNSIGNED.RPM", "cp " + Samples + "/unsigned.rpm UNSIGNED.RPM"},
        {"changed.rpm", "sed 's/Health Agent/Health Agenx/' " + Signed + " >changed.rpm"},
        {"list.rpm", "echo " + Signed + " >list.rpm"},
        {"cp000101.vqexe", "echo x >>cp000101.vqexe"},
        {"legacy-tools-1.4.0-1.x86_64.rpm",
         "cp " + Samples + "/unsigned.rpm legacy-tools-1.4.0-1.x86_64.rpm"},
        {"000101.vqexe", "cp " + Firmware + " 000101.vqexe"},
        {"own.Vqexe", "echo x >own.Vqexe && sha512sum *exe >unsigned_components.sha512"},
    };

    for (const auto& each : cases) {
        // Every round starts afresh, because some commands overwrite the good files.
        emptyStaging();
        add(Signed);
        add(Firmware);
        inStaging(each.command);
        EXPECT_EQ(verify(), 1) << each.name;
        // The closing bracket right after the name shows that none of the good packages is
        // reported along with it.
        EXPECT_THAT(newLog(), HasLogged("The components not verified are=[" + each.name + "]"));
    }
}

TEST_F(ComponentVerification, AKeyThatRpmKnowsIsNotTrustedUntilItIsInTheKeyFile)
{
    // rpm itself now accepts the stranger's signature, so the refusal can only come from the
    // comparison with the key file.
    sim::shell("rpm --import " + Samples + "/stranger-keys/*.pub");
    add(Samples + "/stranger.rpm");
    EXPECT_EQ(verify(), 1);
    EXPECT_THAT(newLog(), HasLogged("not available in the list of verified VYRN public keys"));

    // This adds the stranger's key to the accepted ones, and the same file passes without any
    // other change.
    ASSERT_EQ(verifier.importPublicKeys(QString::fromStdString(Samples + "/stranger-keys"), true), 0);
    EXPECT_EQ(verify(), 0);
}

TEST_F(ComponentVerification, WithoutTheKeyFileOnlyDigestsCount)
{
    sim::shell("rm " + KeyFile);
    add(UnsignedButListed);
    EXPECT_EQ(verify(), 0);

    // The listed package is still there and still passes, so the failure comes from the signed
    // one.
    add(Signed);
    EXPECT_EQ(verify(), 1);
    EXPECT_THAT(newLog(), HasLogged("GPG key imported list was empty."));
}

TEST_F(ComponentVerification, AListThatCannotBeReplacedIsNotConsulted)
{
    // The folder brings a list that matches its own file. The read-only mount keeps the verifier
    // from replacing it, and the check has to fail rather than use what it finds.
    inStaging("echo x >own.vqexe && sha512sum own.vqexe >unsigned_components.sha512");
    sim::shell("/usr/bin/mount --bind -o ro " + Staging + " " + Staging);

    EXPECT_EQ(verify(), 1);
    EXPECT_THAT(newLog(), HasLogged("could not be copied to the stagingDirectory"));
}

TEST_F(ComponentVerification, AFileNameRunsNoCommand)
{
    // With staging as the current folder, a bare name reaches rpm's command line with its leading
    // dashes, and a command that did run would leave its file there.
    ASSERT_TRUE(QDir::setCurrent(staging()));
    // rpm could take the first name for an option and expand %(...) in the second by running the
    // command. A signed package passes under the dashed name, but a name with a percent sign is
    // refused even then.
    const struct
    {
        std::string package, name;
        int result;
    } cases[] = {
        {Samples + "/unsigned.rpm", "--pipe=touch ran;.rpm", 1},
        {Samples + "/unsigned.rpm", "%(touch ran).rpm", 1},
        {Signed, "--pipe=touch ran;.rpm", 0},
        {Signed, "%(touch ran).rpm", 1},
    };

    for (const auto& each : cases) {
        SCOPED_TRACE(each.package + " as " + each.name);
        add(each.package, each.name);
        // The folder check has to come first: a single check fails while rpm lacks the key, and
        // nothing else here brings it in.
        EXPECT_EQ(verify(), each.result);
        EXPECT_EQ(verifyOne(each.name), each.result);
        EXPECT_EQ(verifier.checkComponentForKnownKey(QString::fromStdString(each.name)), each.result);
        EXPECT_FALSE(sim::exists(Staging + "/ran"));
        // The double dash keeps rm from reading a name as an option.
        inStaging("rm -- *.rpm");
    }
}

TEST_F(ComponentVerification, AFileNameBorrowsNoVerdict)
{
    sim::shell("rpm --import " + Samples + "/stranger-keys/*.pub");
    // The first name is a pattern that matches good.rpm, so rpm might check that file instead. The
    // others imitate rpm's output, one of them with a newline that yields a complete line with a
    // good verdict for good.rpm.
    const struct
    {
        std::string package, name;
    } cases[] = {
        {"stranger.rpm", "[g]ood.rpm"},
        {"unsigned.rpm", "good.rpm: digests signatures OK\nx.rpm"},
        {"unsigned.rpm", "good.rpm: digests signatures x.rpm"},
        {"unsigned.rpm", "good.rpm: signatures x.RPM"},
    };

    for (const auto& each : cases) {
        emptyStaging();
        add(Signed, "good.rpm");
        add(Samples + "/" + each.package, each.name);
        EXPECT_EQ(verify(), 1) << each.name;
        EXPECT_EQ(verifyOne(Staging + "/" + each.name), 1) << each.name;
    }
}

TEST_F(ComponentVerification, InAFolderWithAPercentSignOnlyDigestsCount)
{
    // rpm would run the command in this path while expanding macros. The listed package still
    // passes by its digest.
    const std::string folder = Staging + "/%(touch ran)";
    ASSERT_TRUE(QDir::setCurrent(staging()));
    sim::shell("mkdir " + sim::quote(folder) + " && cp " + UnsignedButListed + " " + sim::quote(folder));

    EXPECT_EQ(verifier.verifyComponents(QString::fromStdString(folder)), 0);
    EXPECT_FALSE(sim::exists(Staging + "/ran"));
}

TEST_F(ComponentVerification, ASinglePackageNeedsAVerifiedSignature)
{
    // The key file alone is not enough for a single check; rpm must have imported the keys first.
    EXPECT_EQ(verifyOne(Signed), 1) << "rpm does not have the key yet";
    ASSERT_EQ(verifier.importKnownComponentKeys(), 0);
    EXPECT_EQ(verifyOne(Signed), 0);
    EXPECT_EQ(verifier.checkComponentForKnownKey(QString::fromStdString(Signed)), 0);

    // A file that does not exist fails in the same way, with the same message, as one with a bad
    // signature.
    for (const std::string name : {"unsigned.rpm", "forged.rpm", "stranger.rpm", "absent.rpm"}) {
        const std::string path = Samples + "/" + name;
        EXPECT_EQ(verifyOne(path), 1) << name;
        EXPECT_THAT(newLog(), HasLogged("RPM Checksig verification failed for rpm : [" + path + "]"));
        EXPECT_EQ(verifier.checkComponentForKnownKey(QString::fromStdString(path)), 1) << name;
    }
}

TEST_F(ComponentVerification, TheVerdictsOfOlderRpmVersionsAreUnderstood)
{
    // The scripts stand in for rpm and print its verdict after their second argument, the package
    // path. A pass needs OK together with a signature word such as rsa or gpg; digests alone are
    // not enough. In the last case the text is good but the process dies by a signal, so its end
    // counts too.
    const struct
    {
        std::string script;
        int result;
    } cases[] = {
        {"echo $2: rsa sha1 '(md5)' pgp md5 OK", 0},
        {"echo $2: '(sha1)' dsa sha1 md5 gpg OK", 0},
        {"echo $2: sha1 md5 OK", 1},
        {"echo $2: RSA sha1 '((MD5) PGP)' md5 NOT OK", 1},
        {"echo $2: digests signatures OK; kill -SEGV $$", 1},
    };

    for (const auto& each : cases) {
        sim::writeScript("/usr/local/bin/rpm", each.script);
        EXPECT_EQ(verifyOne(Signed), each.result) << each.script;
    }
}

} // namespace
