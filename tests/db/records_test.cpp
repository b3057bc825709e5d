/*
 * Saves, loads, updates and removes trees of records, and compares the result in memory with the
 * stored rows. The fixture builds a machine with nested parts but does not save it, so each test
 * decides when the first write happens. save() answers the h_id of the record, or 0 if it fails.
 * Triggers make a chosen statement fail halfway, which shows whether the whole tree is rolled
 * back, in the database and in the ids held in memory.
 */
#include "databasetest.h"

using testing::HasSubstr;

namespace {

class Records : public DatabaseTest
{
protected:
    /// A machine with a board and two disks, the first of which has a part of its own.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        machine.amm("on", true);
        machine.amm("load", 0.1);
        // The empty entry and the accented letter must survive the joining of the list into one
        // text, and 5000000000 below does not fit into 32 bits.
        machine.amm("tags", QStringList{"a", "", "é"});
        machine.amm("ports", QList<qlonglong>{-1, 5000000000});
        machine.amm("volts", QList<double>{3.3, 12});
        machine.amm("fans", QList<bool>{true, false});
        machine.child("board")->amm("name", "board");
        machine.amm("disks", HIntentList{part("first"), part("second")});
        machine.children("disks").first()->append("parts", part("platter"));
    }

    static HSharedPtr part(const QString& name) { return HSharedPtr(new Part(name)); }
    static std::string partNames() { return sql("SELECT group_concat(name_h_STRING) FROM Part"); }
    // Counts the link tables as well, so "0" also rules out links left behind by removed records.
    static std::string rowCount()
    {
        return sql("SELECT (SELECT count(*) FROM Machine) + (SELECT count(*) FROM Machine_polymorphic) + "
                   "(SELECT count(*) FROM Part) + (SELECT count(*) FROM Part_polymorphic)");
    }
    // The trigger has a fixed name, so it must be dropped before another one can be set up in the
    // same database.
    static void forbid(const std::string& change)
    {
        sql("CREATE TRIGGER forbid BEFORE " + change + " BEGIN SELECT RAISE(ABORT, 'forbidden'); END");
    }

    // Loads the tree afresh from the database. A failed query and a missing record both give "not
    // found", so a comparison with the JSON of a tree cannot pass by accident.
    QString storedJson() const
    {
        bool ok = false;
        const HSharedPtr stored = CHIntent::findOne("Machine", ok, "name", machine.text("name"));
        return stored && ok ? stored->toJsonFromHIntent() : "not found";
    }

    // The name holds a quote, a placeholder of QString::arg and the end of a statement, so it
    // would break SQL that is put together as text.
    Machine machine{"it's %1'); DROP TABLE Part; --", 7};
};

TEST_F(Records, ANestedTreeSurvivesUnchanged)
{
    ASSERT_EQ(machine.save(), 1);
    EXPECT_EQ(storedJson(), machine.toJsonFromHIntent());

    // List entries are joined with |$|, so the empty middle tag shows as two separators in a row.
    // The columns for children hold just the class name; the links are in the polymorphic table. A
    // record without a parent has the id -1 and an empty type that is not NULL.
    EXPECT_EQ(sql("SELECT on_h_BOOL, load_h_DOUBLE, tags_h_STRINGLIST, ports_h_INTLIST, volts_h_DOUBLELIST, "
                  "fans_h_BOOLLIST, board_h_HINTENT, disks_h_HINTENTLIST, attachable_id_h_LONGLONG, "
                  "quote(attachable_type_h_STRING) FROM Machine"),
              "TRUE|0.1|a|$||$|é|-1|$|5000000000|3.3|$|12|1|$|0|Part|Part|-1|''");
    // The second disk has id 4 because the first disk, 2, is saved together with its platter, 3,
    // before the next disk has its turn.
    EXPECT_EQ(sql("SELECT parent_id, child_id, child_type, child_name FROM Machine_polymorphic"),
              "1|1|Part|board\n1|2|Part|disks\n1|4|Part|disks");
    EXPECT_EQ(sql("SELECT attachable_type_h_STRING, attachable_id_h_LONGLONG FROM Part WHERE "
                  "name_h_STRING='platter'"),
              "Part|2");
    EXPECT_THAT(sql("SELECT created_at_h_STRING FROM Machine"),
                testing::MatchesRegex("[A-Z][a-z]{2}-[0-9]{2}-[0-9]{4} ([0-9]{2}:){3}[0-9]{3} [ap]m"));
    // The value joins the class and the member name of the child with _h_.
    EXPECT_THAT(Part().getChildsFromPolymorphic(CPooledConnection().get(), "board", "Machine", 1).values(),
                testing::ElementsAre("Part_h_board"));
}

TEST_F(Records, EmptyListsComeBackEmpty)
{
    machine = Machine("bare");
    ASSERT_EQ(machine.save(), 1);
    EXPECT_EQ(storedJson(), machine.toJsonFromHIntent());
}

TEST_F(Records, AnUpdateFollowsTheTree)
{
    ASSERT_EQ(machine.save(), 1);
    machine.amm("size", 8);
    machine.child("board")->amm("name", "renamed");
    // The first disk is dropped, and the new one stands before the kept one despite its later id,
    // so the comparison below also covers the order of the list.
    machine.amm("disks", HIntentList{part("new"), machine.children("disks").last()});

    EXPECT_EQ(machine.save(), 1);
    EXPECT_EQ(storedJson(), machine.toJsonFromHIntent());
    // The platter was a part of the dropped disk and goes with it, as does the link between them.
    EXPECT_EQ(partNames(), "renamed,second,new");
    EXPECT_EQ(sql("SELECT count(*) FROM Part_polymorphic"), "0");
}

TEST_F(Records, AFailedSaveLeavesNoTraceAndCanBeRepeated)
{
    // The second disk is the last part to be inserted, so the machine, the board and the first
    // disk with its platter are already written when the save fails.
    forbid("INSERT ON Part WHEN new.name_h_STRING = 'second'");
    EXPECT_EQ(machine.save(), 0);
    EXPECT_EQ(rowCount(), "0");
    // The ids must return to -1 too, or the repeated save would try to update rows that were
    // rolled back.
    EXPECT_EQ(machine.child("board")->integer("h_id"), -1);

    sql("DROP TRIGGER forbid");
    EXPECT_EQ(machine.save(), 1);
    EXPECT_EQ(storedJson(), machine.toJsonFromHIntent());
}

TEST_F(Records, AFailedUpdateIsReported)
{
    ASSERT_EQ(machine.save(), 1);
    const QString before = machine.toJsonFromHIntent();
    forbid("UPDATE ON Part");
    machine.amm("size", 8);
    EXPECT_EQ(machine.save(), 0);
    // The new size must not stay behind when the update of a part fails.
    EXPECT_EQ(storedJson(), before);

    // The machine in memory still has its id but its row is gone, so the update finds nothing to
    // change. The new machine on the last line has no id at all.
    sql("DROP TRIGGER forbid; DELETE FROM Machine");
    EXPECT_EQ(machine.update(true), 0);
    EXPECT_EQ(Machine().update(true), 0);
}

TEST_F(Records, OnlyTreesThatMatchTheirClassesAreSaved)
{
    const auto refusal = [](CHIntent& record) { return outputOf([&] { EXPECT_EQ(record.save(), 0); }); };
    CHIntent plain("Unknown");
    EXPECT_EQ(refusal(plain), "Save failed : class Unknown is not registered with CHIntent\n");

    // The pointer is shared with the tree, so changing the disk here makes the machine invalid
    // from within.
    const HSharedPtr disk = machine.children("disks").last();
    disk->removeMember("name");
    EXPECT_THAT(refusal(machine), HasSubstr("Original registered members list"));
    // The extra member restores the number of members but not their names, which leads to a
    // different message.
    disk->amm("other", "");
    EXPECT_THAT(refusal(machine), HasSubstr("Part registered member name type is different"));
    // The second entry is a bare record and not a Part, which the class of the list does not
    // allow.
    machine.amm("disks", HIntentList{part("fine"), HSharedPtr::create()});
    EXPECT_THAT(refusal(machine), HasSubstr("HIntent array disks has mismatched objects"));
    EXPECT_EQ(rowCount(), "0");
}

TEST_F(Records, RemovalTakesAllDescendantsEvenThoseNotInMemory)
{
    ASSERT_EQ(machine.save(), 1);
    // Takes the first disk out of memory only. Its row and that of its platter are still stored,
    // so the removal has to follow the links in the database.
    machine.lremove("disks", 0);
    EXPECT_TRUE(machine.remove());
    EXPECT_EQ(rowCount(), "0");
    EXPECT_EQ(machine.integer("h_id"), -1);
    // Removing a record that is no longer stored counts as success.
    EXPECT_TRUE(machine.remove());
    // The record is inserted anew with id 2, as the id of the removed row is not used again.
    EXPECT_EQ(machine.save(), 2);
}

TEST_F(Records, AFailedDeletionDeepDownUndoesTheRemoval)
{
    ASSERT_EQ(machine.save(), 1);
    const QString before = storedJson();
    // The platter is no longer in memory, so the trigger fires only if the removal reaches it
    // through the stored links.
    machine.children("disks").first()->lremove("parts", 0);
    forbid("DELETE ON Part WHEN old.name_h_STRING = 'platter'");

    EXPECT_FALSE(machine.remove());
    EXPECT_FALSE(CHIntent::removeAll("Machine"));
    EXPECT_EQ(storedJson(), before);
    // After the rollback the records in memory must keep their ids, since their rows still exist.
    EXPECT_EQ(machine.child("board")->integer("h_id"), 1);
}

TEST_F(Records, RemovalByValueTakesNoMoreThanWasAsked)
{
    ASSERT_EQ(machine.save(), 1);
    EXPECT_FALSE(CHIntent::remove("Part", "name", "nobody"));
    EXPECT_FALSE(CHIntent::remove("Part", "unknown", "first"));
    // An unknown member fails the whole call instead of being left out, which would remove more
    // than was asked.
    EXPECT_FALSE(CHIntent::remove("Part", QStringList{"name", "unknown"}, {"first", "x"}));
    // The name matches but the parent type does not; each pair has to match.
    EXPECT_FALSE(CHIntent::remove("Part", QStringList{"name", "attachable_type"}, {"first", ""}));
    EXPECT_EQ(partNames(), "board,first,platter,second");

    EXPECT_TRUE(CHIntent::remove("Part", QStringList{"name", "attachable_type"}, {"first", "Machine"}));
    EXPECT_EQ(partNames(), "board,second");
    // Brings the tree in memory in line with the database, where the first disk, its platter and
    // its link are gone.
    machine.lremove("disks", 0);
    EXPECT_EQ(storedJson(), machine.toJsonFromHIntent());

    EXPECT_TRUE(CHIntent::removeAll("Part"));
    // The row left is the machine itself, so the links to its parts went with them.
    EXPECT_EQ(rowCount(), "1");
    EXPECT_FALSE(CHIntent::removeAll("Part"));
}

TEST_F(Records, ACycleInTheLinksFailsTheLoadButNotTheRemoval)
{
    ASSERT_EQ(machine.save(), 1);
    // The platter, 3, already belongs to the first disk, 2; this link makes the disk a part of its
    // own platter.
    sql("INSERT INTO Part_polymorphic VALUES (NULL, 3, 2, 'Part', 'parts')");
    EXPECT_EQ(storedJson(), "not found");
    // The removal must end in spite of the cycle and still reach each of the parts.
    EXPECT_TRUE(CHIntent::removeAll("Machine"));
    EXPECT_EQ(rowCount(), "0");
}

TEST_F(Records, ASaveWaitsForAnotherProcess)
{
    sim::Background other("sqlite3 " + DatabaseFile,
                          "BEGIN EXCLUSIVE;\n.shell touch /tmp/locked; sleep 0.3\nCOMMIT;\n");
    // The file appears after BEGIN EXCLUSIVE has run, so the lock is held from here until the
    // other process commits about 0.3 seconds later.
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/locked"); }));
    // Gives the pool its file again while the database is locked, so opening it has to cope with
    // the lock as well.
    CDBConnectionPool::getInstance().setFileName(QString::fromStdString(DatabaseFile));
    EXPECT_TRUE(CDBConnectionPool::getInstance().isInitialized());
    EXPECT_EQ(machine.save(), 1);
}

} // namespace
