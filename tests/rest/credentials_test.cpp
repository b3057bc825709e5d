#include "resttest.h"

using namespace testing;

namespace {

struct Credentials : RestTest
{
    Credentials() { sim::setSecurity(4, "admin:first-secret"); }
};

const std::string KeyFile = "/var/tmp/qarn/qarn_aes";

TEST_F(Credentials, AreSavedRestoredAndRemoved)
{
    EXPECT_FALSE(QarnRun().adapter.isWEXOAccessible());
    EXPECT_EQ(QarnRun().adapter.removeWexoCredentials(), CredentialStore::Removal::NoneStored);

    ASSERT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "first-secret"), 0);
    EXPECT_EQ(sim::shell("stat -c %a " + KeyFile), "600");
    EXPECT_THAT(sim::readFile(KeyFile), MatchesRegex("[0-9a-f]{64}"));
    {
        QarnRun run;
        QString user, password;
        run.adapter.getWexoCredentials(user, password);
        EXPECT_EQ(user + ':' + password, "admin:first-secret");
        EXPECT_TRUE(run.adapter.isWEXOAccessible());
    }
    EXPECT_EQ(sim::run("grep -r first-secret /var/log /var/tmp").status, 1);

    EXPECT_EQ(QarnRun().adapter.removeWexoCredentials(), CredentialStore::Removal::Removed);
    EXPECT_FALSE(sim::exists(KeyFile));
    EXPECT_FALSE(QarnRun().adapter.isWEXOAccessible());
}

TEST_F(Credentials, ChangedOnesReachTheChannelAndAreNotReplacedByStoredOnes)
{
    ASSERT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "first-secret"), 0);
    QarnRun run;
    ASSERT_TRUE(run.adapter.isWEXOAccessible());

    run.adapter.setWexoCredentials("admin", "wrong");
    EXPECT_FALSE(run.adapter.isWEXOAccessible());
    run.adapter.readWexoCredentials();
    EXPECT_FALSE(run.adapter.isWEXOAccessible());
    EXPECT_EQ(openSessions(), 0);

    run.adapter.setWexoCredentials("admin", "first-secret");
    EXPECT_TRUE(run.adapter.isWEXOAccessible());
}

TEST_F(Credentials, TheServiceLearnsOfANewPassword)
{
    ASSERT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "first-secret"), 0);
    QarnRun service;
    ASSERT_TRUE(service.adapter.isWEXOAccessible());

    sim::setSecurity(4, "admin:second-secret");
    EXPECT_FALSE(service.adapter.isWEXOAccessible());
    // As the command that stores them does, from a process of its own.
    ASSERT_TRUE(CredentialStore::save({"admin", "second-secret"}));

    service.adapter.readWexoCredentials();
    EXPECT_TRUE(service.adapter.isWEXOAccessible());
}

TEST_F(Credentials, ARefusedLoginIsSentOnceUntilTheyChangeOrTheServiceTriesAgain)
{
    const auto refusedLogins = [] { return std::stoi(sim::simctl({"logins"})); };
    ASSERT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "first-secret"), 0);
    sim::setSecurity(4, "admin:second-secret");

    QarnRun run;
    run.sync();
    QString state;
    EXPECT_EQ(run.adapter.getSecurityStatus(state), 1);
    run.adapter.readWexoCredentials();
    EXPECT_FALSE(run.adapter.isWEXOAccessible());
    EXPECT_TRUE(run.adapter.wasLoginRefused());
    EXPECT_EQ(run.adapter.channelFailure(), "");
    EXPECT_EQ(refusedLogins(), 1);

    run.adapter.tryWexoAgain(/*loginToo=*/true);
    EXPECT_FALSE(run.adapter.isWEXOAccessible());
    EXPECT_EQ(refusedLogins(), 2);

    run.adapter.setWexoCredentials("admin", "second-secret");
    EXPECT_FALSE(run.adapter.wasLoginRefused());
    EXPECT_TRUE(run.adapter.isWEXOAccessible());
}

TEST_F(Credentials, ALoginThatTheProcessorCannotServeNowIsNoRefusalAndIsAskedAgainOnItsChannel)
{
    ASSERT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "first-secret"), 0);
    const auto opensOfARun = [](const std::string& status) {
        const int before = std::stoi(sim::simctl({"opens"}));
        QarnRun run;
        EXPECT_TRUE(run.adapter.isWEXOAccessible()) << status;
        EXPECT_FALSE(run.adapter.wasLoginRefused()) << status;
        return std::stoi(sim::simctl({"opens"})) - before;
    };
    const int opens = opensOfARun("none");
    for (const std::string status : {"500", "503"}) {
        sim::simctl({"strike", "1", "POST", "Sessions", status});
        EXPECT_EQ(opensOfARun(status), opens) << status;
    }

    // Without a session every request would log in again, so the run gives up after one request's tries.
    sim::simctl({"fail", "POST", "Sessions", "500"});
    forgetRequests();
    QarnRun run;
    EXPECT_FALSE(run.adapter.isWEXOAccessible());
    EXPECT_FALSE(run.adapter.isWEXOAccessible());
    EXPECT_FALSE(run.adapter.wasLoginRefused());
    EXPECT_EQ(run.adapter.channelFailure(), "");
    EXPECT_EQ(countRequests("POST"), 4);
}

TEST_F(Credentials, AnEndedSessionIsOpenedAgainForTheSameRequest)
{
    ASSERT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "first-secret"), 0);
    QarnRun run;
    ASSERT_EQ(run.interface.setString(ZQVTOOLS_NS, "Mode", "AutoStage"), 0);
    const Json::Value sessions = sim::resource("/redfish/v1/SessionService/Sessions/")["Members"];
    ASSERT_EQ(sessions.size(), 1u);
    sim::simctl({"delete", sessions[0]["@odata.id"].asString()});
    forgetRequests();

    EXPECT_EQ(run.interface.setString(ZQVTOOLS_NS, "Mode", "AutoDeploy"), 0);
    EXPECT_EQ(sim::rootMember("Mode"), "AutoDeploy");
    EXPECT_EQ(countRequests("POST"), 1);
    EXPECT_EQ(countRequests("PATCH"), 2);
}

TEST_F(Credentials, SavingAgainMendsALostOrDamagedKeyFile)
{
    for (const std::string& damage : {"rm " + KeyFile, "echo junk >" + KeyFile}) {
        ASSERT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "first-secret"), 0);
        sim::shell(damage);
        EXPECT_FALSE(QarnRun().adapter.isWEXOAccessible()) << damage;
        ASSERT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "first-secret"), 0);
        EXPECT_TRUE(QarnRun().adapter.isWEXOAccessible()) << damage;
    }
}

} // namespace
