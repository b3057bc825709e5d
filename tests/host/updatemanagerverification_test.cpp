#include "verifierfixture.h"

using sim::HasLogged;

namespace {

class UpdateManagerVerification : public VerifierTest
{
protected:
    /// Copies the edition as staging does, with those of its signature files that match the wildcard.
    static void stage(const std::string& edition, const std::string& signatureFiles)
    {
        emptyStaging();
        inStaging("cp -R " + packagesOf(edition) + "/. .");
        if (!signatureFiles.empty())
            inStaging("cp assets/signature/" + signatureFiles + " .");
    }

    int verify() { return verifier.verifyZQVBRELOFiles(QString::fromStdString(Staging)); }
};

TEST_F(UpdateManagerVerification, EachMethodAcceptsTheGenuineFilesAndRefusesAChangedByteInAnyOfThem)
{
    const struct
    {
        std::string edition, prefix, signatureFiles, accepted, refused;
    } methods[] = {
        {"debranded", "brelo", "*", "Verification of x64/brelo_migration_x64 has succeeded",
         "Verification failed for"},
        {"debranded", "brelo", "brelo_linux64.*", "Verification of brelo hash has succeeded",
         "did not match"},
        {"branded", "zqvbrelo", "*", "Verification of brelo hash has succeeded", "did not match"},
        {"branded", "zqvbrelo", "", "BRELO Files for version=[753] has succeeded", ": FAILED"},
    };
    const QString workingDirectory = QDir::currentPath();

    for (const auto& method : methods) {
        SCOPED_TRACE(method.edition + " " + method.signatureFiles);
        stage(method.edition, method.signatureFiles);
        EXPECT_EQ(verify(), 0);
        EXPECT_THAT(newLog(), HasLogged(method.accepted));

        const std::string program = "x64/" + method.prefix;
        for (const std::string& file : std::vector<std::string>{
                 "gatherlogs.sh", "x64/zqvoncfg", "x64/libzqvoncfg64.so", program + "_bin_x64",
                 program + "_service_x64", program + "_drop_table_x64", program + "_migration_x64"}) {
            const std::string genuine = sim::readFile(Staging + "/" + file);
            sim::writeFile(Staging + "/" + file, "X" + genuine.substr(1));
            EXPECT_EQ(verify(), 1) << file;
            EXPECT_THAT(newLog(), HasLogged(method.refused)) << file;
            sim::writeFile(Staging + "/" + file, genuine);
        }

        EXPECT_EQ(verify(), 0) << "what the earlier runs left must not matter";
        inStaging("rm x64/zqvoncfg");
        EXPECT_EQ(verify(), 1);
        EXPECT_EQ(QDir::currentPath(), workingDirectory);
    }
}

TEST_F(UpdateManagerVerification, AnImageCannotVouchForItself)
{
    const std::string tamper = "echo evil >>gatherlogs.sh && ";
    const std::string listing =
        "sha512sum gatherlogs.sh x64/zqvoncfg x64/brelo_bin_x64 x64/brelo_service_x64 "
        "x64/brelo_drop_table_x64 x64/libzqvoncfg64.so x64/brelo_migration_x64";
    const std::string signWithOwnKey =
        " && openssl genrsa -out own.pem 1024 && openssl rsa -in own.pem -pubout -out brelo_key.pem"
        " && printf 'Signature: %s\\nFingerprint Length' \"$(openssl dgst -sha512 -sign own.pem"
        " brelo_aggr_linux64.hash | base64 -w0)\" >brelo_aggr_linux64.compsig";
    const struct
    {
        std::string edition, signatureFiles, forgery;
    } forgeries[] = {
        {"debranded", "*", tamper + listing + " >brelo_aggr_linux64.hash"},
        {"debranded", "*", tamper + listing + " >brelo_aggr_linux64.hash" + signWithOwnKey},
        {"debranded", "brelo_linux64.*", tamper + listing + " | sha512sum >brelo_linux64.hash"},
        {"branded", "", tamper + "sha512sum gatherlogs.sh >brelo753.sha512"},
        {"branded", "", tamper + "mv *_b18.txt brelo760_b1.txt && sha512sum gatherlogs.sh >brelo760.sha512"},
    };

    for (const auto& forgery : forgeries) {
        stage(forgery.edition, forgery.signatureFiles);
        inStaging(forgery.forgery);
        EXPECT_EQ(verify(), 1) << forgery.forgery;
    }
    EXPECT_THAT(newLog(), HasLogged("This build of Qarn lacks the maker's file brelo760.sha512"));
}

TEST_F(UpdateManagerVerification, NothingIsWrittenThroughALinkFromTheImage)
{
    sim::writeFile("/etc/precious", "kept");
    stage("branded", "*");
    inStaging("ln -s /etc/precious brelo_legacy_key.pem && ln -s /etc/precious qarn-brelo.hash");

    EXPECT_EQ(verify(), 0);
    EXPECT_EQ(sim::readFile("/etc/precious"), "kept");
}

TEST_F(UpdateManagerVerification, WithoutAHashFileTheBuildFilesNameTheManifests)
{
    const struct
    {
        std::string buildFiles;
        int result;
        std::string logged;
    } cases[] = {
        {"readme.txt", 1, "The ZQVBRELO version cannot be determined at stagingDirectory=[/var/tmp/staging]"},
        {"BRELO753_b18.txt", 1, "The ZQVBRELO version cannot be determined"},
        {"brelo_b18.txt", 1, "The version string is empty."},
        {"brelo700_b1.txt brelo753_b18.txt", 0, "The SHA512 file=[brelo700.sha512] could not be copied"},
    };

    for (const auto& each : cases) {
        stage("branded", "");
        inStaging("rm *_b18.txt && touch " + each.buildFiles);
        EXPECT_EQ(verify(), each.result) << each.buildFiles;
        EXPECT_THAT(newLog(), HasLogged(each.logged));
    }
}

} // namespace
