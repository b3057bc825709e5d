/*
 * Looks records up by value, by condition and across classes, and checks the parser that turns a
 * condition into tokens. The fixture stores five machines numbered by their size, so a result can
 * be written as a string of digits. The searches report through ok whether they were answered at
 * all, which keeps an empty result apart from a failed query. The parser tests need no database
 * and compare the tokens or the message printed for a faulty condition.
 */
#include "conditionparser.h"
#include "databasetest.h"

namespace {

class Search : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        int size = 0;
        // The names contain a space, a quote, digits and the list separator, each of which could
        // upset a parser. The machines are saved in this order into an empty database, so h_id
        // equals size.
        for (const char* name : {"c", "a b", "o'x", "y2026", "p|$|q"}) {
            Machine machine(name, ++size);
            machine.child("board")->amm("name", QString("board%1").arg(size));
            ASSERT_GT(machine.save(), 0);
        }
    }

    /// The sizes of the machines found, or "failed".
    std::string sizes(const HIntentList& machines) const
    {
        std::string text = ok ? "" : "failed";
        for (const HSharedPtr& machine : machines)
            text += machine->text("size").toStdString();
        return text;
    }

    bool ok = false;
};

TEST_F(Search, SortsAndCutsTheResult)
{
    // By name the order is a b, c, o'x, p|$|q, y2026, which gives the sizes 21354. The count of -1
    // sets no limit.
    EXPECT_EQ(sizes(CHIntent::all("Machine", ok, 0, -1, "name", true)), "21354");
    // With an unknown sort member the order falls back to the id: descending it is 54321, and
    // skipping one and taking two leaves 43.
    EXPECT_EQ(sizes(CHIntent::all("Machine", ok, 1, 2, "no member", false)), "43");
    EXPECT_EQ(sizes(CHIntent::find("Machine", ok, "on", "FALSE", 0, 3, "", true)), "123");
    // With several keys the unknown one is ignored, unlike a single unknown key, which fails the
    // search in the next test.
    EXPECT_EQ(sizes(CHIntent::find("Machine", ok, QStringList{"unknown", "size", "name"}, {"x", "3", "o'x"},
                                   0, 9, "", true)),
              "3");
}

TEST_F(Search, TellsNoMatchFromNoAnswer)
{
    const std::tuple<const char*, const char*, const char*, bool, bool> cases[] = {
        {"Machine", "name", "o'x", true, true},
        {"Machine", "name", "' OR ''='", false, true},
        {"Machine", "unknown", "c", false, false},
        {"Unknown", "name", "c", false, false},
        {"CQARNWexoDetails", "wexoname", "localwexo", false, false},
    };
    // The class is still registered, but its table is gone, so the query itself fails.
    sql("DROP TABLE CQARNWexoDetails");
    for (const auto& [className, key, value, found, answered] : cases) {
        SCOPED_TRACE(testing::Message() << className << ' ' << key << ' ' << value);
        EXPECT_EQ(CHIntent::isPresent(className, ok, key, value), found);
        EXPECT_EQ(ok, answered);
        EXPECT_EQ(!CHIntent::findOne(className, ok, key, value).isNull(), found);
        EXPECT_EQ(ok, answered);
    }
}

TEST_F(Search, ByCondition)
{
    // Braces mark a value and a bare word names a member, so size=unknown fails while name={x' OR
    // 1=1 --} just finds nothing. In the bracketed case the sizes 1, 4 and 5 pass the first part,
    // and y2026, size 4, is then excluded.
    const std::pair<const char*, const char*> cases[] = {
        {"name = {a b}", "2"},
        {"name=={o'x}", "3"},
        {"name={p|$|q}", "5"},
        {"name LIKE {%2026%}", "4"},
        {"size|$|>=|$|{4}", "45"},
        {"(size<{2} or size>{3} ) and name<>{y2026}", "15"},
        {"size <= h_id AND size != {1}", "2345"},
        {"name={x' OR 1=1 --}", ""},
        {"unknown={1}", "failed"},
        {"size=unknown", "failed"},
        {"", "failed"},
    };
    for (const auto& [condition, expected] : cases)
        EXPECT_EQ(sizes(CHIntent::find("Machine", ok, condition, 0, 9, "size", true)), expected) << condition;
}

TEST_F(Search, AcrossClasses)
{
    // Machines 3, 4 and 5 qualify. Sorted by part id in descending order they are 5, 4, 3, and
    // skipping one and taking two leaves 4 and 3. The members of a row are named by class and
    // member.
    const HIntentList rows =
        CHIntent::join({"Machine.size", "Part.*"}, ok,
                       "Part.attachable_id = Machine.h_id AND Machine.size > {2}", "Part.h_id", false, 1, 2);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->integer("Machine.size"), 4);
    EXPECT_EQ(rows[1]->text("Part.name"), "board3");

    EXPECT_EQ(outputOf([&] { CHIntent::join({"Machine.x"}, ok, "", "", true, 0, 9); }),
              "Variable x not found in class Machine\n");
    EXPECT_FALSE(ok);
}

TEST(ConditionParser, WritesOneTokenForEachComparison)
{
    // The space inside a value becomes %20, so that spaces separate just the tokens. Values in
    // braces come out quoted, bare words do not.
    EXPECT_EQ(CConditionParser(" (a={1 2} or b<>c) AND d Like {x%} ").start(),
              R"(( a|$|=|$|"1%202" OR b|$|<>|$|c ) AND d|$|Like|$|"x%")");
}

TEST(ConditionParser, SaysWhereAConditionIsFaulty)
{
    // Each message ends with the part of the condition read up to the fault, which shows the user
    // where to look.
    const std::pair<const char*, std::string> cases[] = {
        {"={1}", "Error parsing ident at ={1}"},
        {"a ? {1}", "Error parsing operator at a"},
        {"a={}", "Error parsing ident/value at a="},
        {"a={1", "Error parsing ident/value at a={"},
        {"a={1} xor b={2}", "Error parsing string operator at a={1}"},
        {"a={1}AND b={2}", "Error parsing, expecting a space at a={1}AN"},
        {"a={1} AND", "Error parsing, expecting a space at a={1} AN"},
        {"(a={1}", "Error parsing, expecting a ) at (a={1"},
        {"a={1})", "Error parsing, additional parenthese  a={1}"},
        // A value may come from Wexo, and must not reach the terminal as an escape sequence.
        {"a={\x1b]0;x\a} AND", "Error parsing, expecting a space at a={?]0;x?} AN"},
    };
    for (const auto& [condition, message] : cases) {
        CConditionParser parser(condition);
        // A faulty condition gives a null string and exactly one line on stdout.
        EXPECT_EQ(outputOf([&] { EXPECT_TRUE(parser.start().isNull()); }), message + '\n');
    }
}

} // namespace
