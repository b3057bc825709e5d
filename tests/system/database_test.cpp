/*
 * Runs the `qarn` command and looks at the SQLite credential store that it leaves: its mode and
 * tables, what a stored login puts there, and how `-migratedb` brings in the login of an older
 * version. Logins go in through the command, rows are read back with sqlite3, and logsIn tells
 * whether the stored login still works. The migration tests store a login first and then rename
 * the directory of this version, so that only an older database is left.
 */
#include "qarnlog.h"

using sim::HasLogged;
using testing::Not;
using testing::UnorderedElementsAre;

namespace {

const std::string Database = "/var/tmp/qarn/2_3_6_0/qarn.pdb";
const std::string OlderDatabase = "/var/tmp/qarn/2_3_5_0/qarn.pdb";
const std::string MigrationFailed = "Error While migrating database";

// Quotes the statement so that the shell hands it to sqlite3 as one argument. It reads this
// version's file, never the older one.
std::string sql(const std::string& statement)
{
    return sim::shell("sqlite3 " + Database + " " + sim::quote(statement));
}

std::string storedUsers()
{
    return sql("SELECT username_h_STRING FROM CQARNWexoDetails");
}

// Gives the simulated side the same user and password that the command then stores, so that a
// later logsIn can succeed.
void storeLogin(const std::string& user, const std::string& password)
{
    sim::setSecurity(4, user + ":" + password);
    sim::shell("qarn -set wexousername=" + user + " wexopassword=" + password);
}

bool logsIn()
{
    return sim::run("qarn -status").status == 0;
}

/// Leaves the work tree as an upgrade finds it.
void makeThisVersionTheOlderOne()
{
    sim::shell("mv /var/tmp/qarn/2_3_6_0 /var/tmp/qarn/2_3_5_0");
}

TEST(Database, AnyCommandCreatesAPrivateFileWithTheCredentialTable)
{
    // A umask of 0 takes no permission bit away, so the mode 600 must come from the command
    // itself.
    sim::shell("umask 0; qarn -version");

    EXPECT_EQ(sim::shell("stat -c %a " + Database), "600");
    EXPECT_THAT(sim::lines(sql("SELECT name FROM sqlite_master WHERE type = 'table'")),
                UnorderedElementsAre("CQARNWexoDetails", "CQARNWexoDetails_polymorphic", "sqlite_sequence"));
    EXPECT_THAT(sim::lines(sql("SELECT name, type FROM pragma_table_info('CQARNWexoDetails')")),
                UnorderedElementsAre("h_id_h_LONGLONG|INTEGER", "attachable_id_h_LONGLONG|INTEGER",
                                     "attachable_type_h_STRING|TEXT", "created_at_h_STRING|TEXT",
                                     "update_at_h_STRING|TEXT", "wexoname_h_STRING|TEXT",
                                     "passphrase_h_STRING|TEXT", "username_h_STRING|TEXT",
                                     "password_h_STRING|TEXT", "providertype_h_LONGLONG|INTEGER"));
    EXPECT_EQ(sql("SELECT count(*) FROM CQARNWexoDetails"), "0");
}

TEST(Database, HoldsTheLatestLoginOnlyAndNoPasswordInTheClear)
{
    storeLogin("first", "hush-one");
    storeLogin("second", "hush-two");

    EXPECT_EQ(
        sql("SELECT wexoname_h_STRING, username_h_STRING, length(password_h_STRING) FROM CQARNWexoDetails"),
        "localwexo|second|64");
    // Both passwords contain "hush", so one search covers the two logins.
    EXPECT_EQ(sim::run("grep -rl hush /var/tmp/qarn").out, "");
    EXPECT_TRUE(logsIn());
}

TEST(Database, TheLoginOfTheOlderVersionWorksAfterTheMigration)
{
    storeLogin("operator", "secret");
    makeThisVersionTheOlderOne();
    // Kept from before any command runs, to show at the end that two migrations left the older
    // file as it was.
    const std::string older = sim::readFile(OlderDatabase);
    // A command that comes too early must spoil neither the migration nor the key file.
    ASSERT_FALSE(logsIn());

    // The exit status is 1 whatever the outcome.
    const sim::Result migration = sim::run("qarn -migratedb");
    EXPECT_EQ(migration.status, 1);
    EXPECT_EQ(migration.out + migration.err, "");
    EXPECT_EQ(storedUsers(), "operator");
    EXPECT_TRUE(logsIn());

    // A second migration must not bring "operator" back over a login stored since.
    storeLogin("successor", "other");
    sim::run("qarn -migratedb");
    EXPECT_EQ(storedUsers(), "successor");
    EXPECT_EQ(sim::readFile(OlderDatabase), older);
    EXPECT_THAT(sim::commandLog(), Not(HasLogged(MigrationFailed)));
}

TEST(Database, AFailedMigrationIsLoggedAndLeavesAUsableDatabase)
{
    storeLogin("operator", "secret");
    makeThisVersionTheOlderOne();
    sim::shell("truncate -s 5000 " + OlderDatabase);

    EXPECT_EQ(sim::run("qarn -migratedb").status, 1);
    EXPECT_THAT(sim::commandLog(), HasLogged(MigrationFailed));
    EXPECT_EQ(storedUsers(), "");

    storeLogin("operator", "secret");
    EXPECT_TRUE(logsIn());
}

} // namespace
