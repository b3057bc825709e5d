#include "verifierfixture.h"

using sim::HasLogged;
using testing::AllOf;
using testing::UnorderedElementsAreArray;

namespace {

const std::string StrangersKey = Samples + "/stranger-keys/*.pub";

class SigningKeys : public VerifierTest
{
protected:
    static std::vector<std::string> makersKeys()
    {
        return sim::lines(sim::readFile(MakersData + "/signing_keys.txt"));
    }
    static std::vector<std::string> installedKeys() { return sim::lines(sim::shell("rpm -qa")); }

    static std::string makersEntries()
    {
        std::string entries;
        for (const std::string& key : makersKeys())
            entries += key + ";";
        return entries;
    }

    int import()
    {
        return verifier.importPublicKeys(QString::fromStdString(Staging), /*keysInDirectory=*/true);
    }
};

TEST_F(SigningKeys, TheMakersMissingKeysAreImportedOnceDespiteLeftoverCopies)
{
    sim::shell("cd " + MakersData
               + " && rpm --import $(ls *.pub | head -n 1)"
                 " && for key in $(ls *.pub | tail -n 2); do echo stale >/var/tmp/qarn/$key; done");

    EXPECT_EQ(verifier.importKnownComponentKeys(), 0);
    EXPECT_THAT(installedKeys(), UnorderedElementsAreArray(makersKeys()));
    EXPECT_EQ(sim::shell("find /var/tmp/qarn -name '*.pub'"), "");

    newLog();
    EXPECT_EQ(verifier.importKnownComponentKeys(), 0);
    EXPECT_THAT(newLog(), HasLogged("All needed Keys are installed on the system"));
}

TEST_F(SigningKeys, AFailedImportOfTheMakersKeysLeavesNoCopies)
{
    sim::writeScript("/usr/local/bin/rpm", "echo database is locked >&2; exit 1");

    EXPECT_EQ(verifier.importKnownComponentKeys(), 1);
    EXPECT_THAT(newLog(), HasLogged("failed with output : [database is locked]"));
    EXPECT_EQ(sim::shell("find /var/tmp/qarn -name '*.pub'"), "");
}

TEST_F(SigningKeys, TheKeyFileGainsTheMakersKeysOnceAndIsNotCreatedByReading)
{
    EXPECT_EQ(sim::readFile(KeyFile), "") << "as installed";
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(CSecurityUtilityLinux::readGPGKeyFile().size(), 5);
        EXPECT_EQ(sim::readFile(KeyFile), makersEntries());
    }

    sim::shell("rm " + KeyFile);
    EXPECT_TRUE(CSecurityUtilityLinux::readGPGKeyFile().isEmpty());
    EXPECT_FALSE(sim::exists(KeyFile));
}

TEST_F(SigningKeys, AKeyInAnArchiveIsRecordedOnceWhateverFailsBesideIt)
{
    sim::writeFile("/etc/precious", "kept");
    inStaging("cp " + StrangersKey
              + " . && tar -czf 'my keys;.tar.GZ' --remove-files *.pub && ln -s /etc/precious outfile.txt"
                " && echo junk >broken.gz && echo junk >00000000.pub");

    EXPECT_EQ(import(), 0);
    EXPECT_THAT(newLog(), AllOf(HasLogged("broken.gz is not unpacked, because its members cannot be listed"),
                                HasLogged("Failed to import the public key=[00000000.pub]")));
    const std::string entries = makersEntries() + installedKeys().at(0) + ";";
    EXPECT_EQ(sim::readFile(KeyFile), entries);
    EXPECT_EQ(sim::readFile("/etc/precious"), "kept");

    inStaging("rm 00000000.pub");
    EXPECT_EQ(import(), 0);
    EXPECT_THAT(newLog(), HasLogged("Found no new keys to import"));
    EXPECT_EQ(sim::readFile(KeyFile), entries);
}

TEST_F(SigningKeys, AnImportFailsWhenNoKeyCameOfIt)
{
    ASSERT_TRUE(QDir::setCurrent("/tmp"));
    const struct
    {
        std::string preparation, logged;
    } cases[] = {
        {"true", "No Keys to import."},
        {"echo junk >00000000.pub", "Failed to import the public key=[00000000.pub]"},
        {"cp " + StrangersKey + " '%(touch ran).pub'", "Failed to import the public key=[%(touch ran).pub]"},
        {"echo junk >'--pipe=touch ran;.pub'", "Failed to import the public key=[--pipe=touch ran;.pub]"},
        {"cp " + StrangersKey + " . && rm " + KeyFile + " && mkdir " + KeyFile, "Failed to write the key="},
    };

    for (const auto& each : cases) {
        emptyStaging();
        inStaging(each.preparation);
        EXPECT_EQ(import(), 1) << each.preparation;
        EXPECT_THAT(newLog(), HasLogged(each.logged));
        EXPECT_EQ(sim::shell("find /tmp " + Staging + " -name ran"), "");
    }
}

} // namespace
