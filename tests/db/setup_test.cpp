#include "databasetest.h"
#include "dbstatement.h"

using testing::HasSubstr;

namespace {

using SetUpDatabase = WorkTreeTest;
using Tables = DatabaseTest;
using Statements = DatabaseTest;

TEST_F(SetUpDatabase, CreatesAPrivateFileWithTheTablesOfTheLogin)
{
    EXPECT_EQ(outputOf([] { EXPECT_EQ(CGlobal::setDatabase(), 0); }), "");

    EXPECT_EQ(sim::shell("stat -c %a " + DatabaseFile), "600");
    EXPECT_EQ(sql("SELECT name FROM sqlite_master WHERE name LIKE 'CQARN%' ORDER BY name"),
              "CQARNWexoDetails\nCQARNWexoDetails_index_ONE\nCQARNWexoDetails_index_THREE\n"
              "CQARNWexoDetails_index_TWO\nCQARNWexoDetails_polymorphic");
    EXPECT_EQ(
        sql("SELECT name, type, pk FROM pragma_table_info('CQARNWexoDetails') ORDER BY name"),
        "attachable_id_h_LONGLONG|INTEGER|0\nattachable_type_h_STRING|TEXT|0\ncreated_at_h_STRING|TEXT|0\n"
        "h_id_h_LONGLONG|INTEGER|1\npassphrase_h_STRING|TEXT|0\npassword_h_STRING|TEXT|0\n"
        "providertype_h_LONGLONG|INTEGER|0\nupdate_at_h_STRING|TEXT|0\nusername_h_STRING|TEXT|0\n"
        "wexoname_h_STRING|TEXT|0");
    EXPECT_THAT(sim::readFile("/var/tmp/qarn/database.log"), HasSubstr("Database Log"));

    ASSERT_EQ(CQARNWexoDetails().save(), 1);
    const std::string before = sql(".dump");
    EXPECT_EQ(CGlobal::setDatabase(), 0);
    EXPECT_EQ(sql(".dump"), before);
}

TEST_F(SetUpDatabase, FailsWhenTheVersionFolderCannotBeMade)
{
    sim::writeFile("/var/tmp/qarn/2_3_6_0", "");
    EXPECT_EQ(outputOf([] { EXPECT_EQ(CGlobal::setDatabase(), 1); }),
              "Failed to the create the database version folder 2_3_6_0 in directory /var/tmp/qarn\n");
    EXPECT_EQ(CQARNWexoDetails().save(), 0);
}

TEST_F(SetUpDatabase, FailsWithoutAWorkTreeOrALogger)
{
    sim::shell("mv /var/tmp/qarn /var/tmp/away");
    EXPECT_EQ(CGlobal::setDatabase(), 1);
    sim::shell("mv /var/tmp/away /var/tmp/qarn");
    CGlobal::unInitializeQARNLogger();
    EXPECT_EQ(CGlobal::setDatabase(), 1);
    EXPECT_FALSE(sim::exists("/2_3_6_0"));
    EXPECT_FALSE(sim::exists(DatabaseFile));
}

TEST_F(Tables, GainColumnsAndKeysButAreNeverRetyped)
{
    ASSERT_EQ(Part("old").save(), 1);
    Part newer;
    newer.amm("serial", "");
    ASSERT_TRUE(newer.addPrimaryKey("serial"));
    newer.changeMemberToType("name", QMetaType::LongLong);

    EXPECT_EQ(outputOf([&] { EXPECT_TRUE(newer.createTable()); }),
              "Error Part data mismatch for variable name got STRING type from table\n");
    EXPECT_EQ(sql("SELECT name_h_STRING, serial_h_STRING FROM Part"), "old|0");
    EXPECT_EQ(sql("SELECT name FROM pragma_index_info('Part_index')"), "serial_h_STRING");
}

TEST_F(Tables, StayAsTheyWereWhenAChangeFails)
{
    ASSERT_TRUE(Part("same").save() && Part("same").save());
    const std::string before = sql(".dump");
    Part newer;
    newer.amm("serial", "");
    newer.addPrimaryKey("name");
    EXPECT_FALSE(newer.createTable());
    EXPECT_EQ(sql(".dump"), before);
}

TEST_F(Tables, AreListedCountedAndDropped)
{
    EXPECT_EQ(CHIntent::recordCount("Part"), 0);
    EXPECT_FALSE(CHIntent::dropTables({"Missing", "Part"}));
    EXPECT_EQ(CHIntent::recordCount("Part"), -1);
    EXPECT_THAT(CHIntent::getTableList(),
                testing::AllOf(testing::Contains("Machine"), testing::Not(testing::Contains("Part"))));
}

TEST_F(Statements, AreBoundExecutedAndReadOnce)
{
    const CPooledConnection connection;
    const CScopedStatement statement(connection.get(), "SELECT :text, NULL");
    EXPECT_TRUE(statement->bind(statement->bindParameterIndex(":text"), "é"));
    ASSERT_TRUE(statement->execute());

    bool ok = false;
    EXPECT_EQ(statement->getText(0, ok), "é");
    EXPECT_TRUE(statement->getText(1, ok).isNull() && ok);
    EXPECT_TRUE(statement->getText(2, ok).isEmpty() && !ok);
    EXPECT_FALSE(statement->bindInt(1, 0));
    EXPECT_FALSE(statement->nextRow());
    EXPECT_FALSE(statement->execute());

    EXPECT_FALSE(CScopedStatement(connection.get(), "SELECT 1", {"no such parameter"})->execute());
    EXPECT_THAT(outputOf([&] { EXPECT_FALSE(CScopedStatement(connection.get(), "nonsense")->execute()); }),
                testing::StartsWith("Error while executing the statement  1 :: "));
}

TEST_F(Statements, WorkAgainOnceTheFileCanBeOpened)
{
    sim::shell("mv /var/tmp/qarn/2_3_6_0 /var/tmp/away");
    CDBConnectionPool::getInstance().setFileName(QString::fromStdString(DatabaseFile));
    EXPECT_EQ(CHIntent::recordCount("Part"), -1);
    sim::shell("mv /var/tmp/away /var/tmp/qarn/2_3_6_0");
    EXPECT_EQ(CHIntent::recordCount("Part"), 0);
}

} // namespace
