/*
 * Checks how the records of an earlier installation reach the database of the running version.
 * Each test lays out version folders under the work tree, runs the migration and reads the new
 * database with sqlite3. Together they cover the choice of the source, a copy that happens once
 * and completely or not at all, and the results for a missing and a damaged source.
 */
#include "databasetest.h"
#include "migrationsequence.h"

namespace {

class Migration : public WorkTreeTest
{
protected:
    // Creates the folder but not the file, so a call on its own leaves a version without a
    // database.
    static std::string databaseOf(const std::string& version)
    {
        sim::shell("mkdir -p /var/tmp/qarn/" + version);
        return "/var/tmp/qarn/" + version + "/qarn.pdb";
    }

    /// A database whose login table lacks some of today's columns and has one that is gone.
    static std::string installOlder(const std::string& version, const std::string& user)
    {
        const std::string file = databaseOf(version);
        sql("CREATE TABLE CQARNWexoDetails (h_id_h_LONGLONG INTEGER PRIMARY KEY, attachable_type_h_STRING "
            "TEXT, "
            "wexoname_h_STRING TEXT, username_h_STRING TEXT, password_h_STRING TEXT, gone_h_BOOL VARCHAR(6));"
            "CREATE TABLE CQARNWexoDetails_polymorphic (h_id, parent_id, child_id, child_type, child_name);"
            "INSERT INTO CQARNWexoDetails VALUES (9, '', 'localwexo', '"
                + user + "', 'A1B2', 'TRUE')",
            file);
        return file;
    }

    static std::string logins()
    {
        return sql("SELECT h_id_h_LONGLONG, username_h_STRING, password_h_STRING, providertype_h_LONGLONG "
                   "FROM CQARNWexoDetails");
    }
};

TEST_F(Migration, CopiesTheLoginOfTheNewestOlderVersionOnce)
{
    const std::string older = installOlder("2_2_10_0", "wanted");
    // As text, 2_2_9_0 would sort after 2_2_10_0 and 2_10_0_0 before 2_3_6_0, so the versions must
    // be compared as numbers. Each login is named after its folder, which shows a wrong choice in
    // the result.
    for (const char* other : {"2_2_9_0", "2_10_0_0", "2_3_0_0_copy"})
        installOlder(other, other);
    databaseOf("2_3_5_0");
    const std::string before = sim::readFile(older);

    EXPECT_EQ(CMigrationSequence().migrateDB(), 0);
    // The row gets a new id, 1 instead of 9, and the column that the old table lacks gets its
    // default of 0.
    EXPECT_EQ(logins(), "1|wanted|A1B2|0");
    EXPECT_EQ(sim::readFile(older), before);
    // This folder is newer than the source but holds no database. It must be passed over, and
    // looking at it must not create an empty file there.
    EXPECT_FALSE(sim::exists("/var/tmp/qarn/2_3_5_0/qarn.pdb"));

    // The second run has to leave alone what was changed since the first.
    sql("UPDATE CQARNWexoDetails SET username_h_STRING = 'changed'");
    EXPECT_EQ(CMigrationSequence().migrateDB(), 0);
    EXPECT_EQ(logins(), "1|changed|A1B2|0");
}

TEST_F(Migration, CopiesChildrenWithTheirParentsAllOrNothing)
{
    // The old database is written with today's record classes by pointing the pool at its file.
    // The reset further down closes it before the current database is set up.
    CDBConnectionPool::getInstance().setFileName(QString::fromStdString(databaseOf("2_0_0_0")));
    CHIntent::initializeDataBase();
    Machine machine("m");
    machine.child("board")->amm("name", "board");
    ASSERT_TRUE(machine.save() && Part("loose").save());
    CDBConnectionPool::getInstance().reset();

    ASSERT_EQ(CGlobal::setDatabase(), 0);
    sql("CREATE TRIGGER forbid BEFORE INSERT ON Part WHEN new.name_h_STRING = 'loose' "
        "BEGIN SELECT RAISE(ABORT, 'forbidden'); END");
    EXPECT_EQ(CMigrationSequence().migrateDB(), 1);
    // The refused insert of the loose part must take the machine with it.
    EXPECT_EQ(sql("SELECT count(*) FROM Machine"), "0");

    sql("DROP TRIGGER forbid");
    EXPECT_EQ(CMigrationSequence().migrateDB(), 0);
    // The board still names Machine as its parent type, while the loose part has none.
    EXPECT_EQ(sql("SELECT name_h_STRING, attachable_type_h_STRING FROM Part"), "board|Machine\nloose|");
}

TEST_F(Migration, SucceedsOnAFirstInstallationAndFailsOnADamagedDatabase)
{
    EXPECT_EQ(CMigrationSequence().migrateDB(), 0);

    // The content is no SQLite header, so the file exists but cannot be read as a database.
    sim::writeFile(databaseOf("2_0_0_0"), std::string(4096, 'x'));
    EXPECT_EQ(CMigrationSequence().migrateDB(), 1);
    // The current database stays usable after the failure, and id 1 shows that it had no login
    // yet.
    EXPECT_EQ(CQARNWexoDetails().save(), 1);
    EXPECT_EQ(logins(), "1|||0");
}

} // namespace
