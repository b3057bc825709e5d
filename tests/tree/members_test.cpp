/*
 * Pins down how a CHIntent stores, converts and hands out its members, and which nodes are copied
 * or shared on the way. Several tests start from treeOfEveryKind, so one comparison with
 * JsonOfEveryKind shows that refused calls or later changes elsewhere left a tree as it was.
 */
#include "hintentinheritor.h"
#include "treetesting.h"

#include <limits>

namespace {

// Adds no members; a dynamicCast to it shows whether a stored copy keeps its derived type.
struct Special : CNodeClass<Special>
{
    static constexpr char ClassName[] = "Special";
    using CNodeClass::operator=;
};

TEST(Members, GettersGiveFixedValuesForWhatTheyCannotRead)
{
    const CHIntent tree = treeOfEveryKind();
    for (const char* name : {"missing", "", "Integer", "node", "nodes", "integers", "strings"}) {
        SCOPED_TRACE(name);
        // Starts as true so that a getter which leaves the flag untouched is noticed.
        bool ok[] = {true, true, true, true};
        EXPECT_EQ(tree.gi(name, ok[0]), -3276890);
        EXPECT_EQ(tree.gd(name, ok[1]), -65335.0);
        EXPECT_FALSE(tree.gb(name, ok[2]));
        EXPECT_TRUE(tree.gs(name, ok[3]).isNull());
        EXPECT_THAT(ok, testing::Each(false));
        EXPECT_EQ(tree.text(name, "fallback"), "fallback");
        EXPECT_EQ(tree.integer(name, 7), 7);
    }
    EXPECT_TRUE(tree.texts("string").isEmpty());
    EXPECT_TRUE(tree.children("node").isEmpty());
    EXPECT_FALSE(tree.child("nodes"));
}

// Stores one value and reads it through four getters. Each must report success, even where text is
// no number: "no" reads as 0 with the flag set.
template <typename Value>
void expectReadsAs(Value value, qlonglong integer, double number, bool flag, const char* text)
{
    SCOPED_TRACE(text);
    CHIntent node;
    node.amm("m", value);
    bool ok[4] = {};
    EXPECT_EQ(node.gll("m", ok[0]), integer);
    EXPECT_EQ(node.gd("m", ok[1]), number);
    EXPECT_EQ(node.gb("m", ok[2]), flag);
    EXPECT_EQ(node.gs("m", ok[3]), text);
    EXPECT_THAT(ok, testing::Each(true));
}

TEST(Members, ScalarsConvertIntoEachOther)
{
    expectReadsAs(true, 1, 1.0, true, "true");
    expectReadsAs(0, 0, 0.0, false, "0");
    // Halves round upwards: 2.5 gives 3, but -2.5 gives -2.
    expectReadsAs(2.5, 3, 2.5, true, "2.5");
    expectReadsAs(-2.5, -2, -2.5, true, "-2.5");
    expectReadsAs(0.1, 0, 0.1, true, "0.10000000000000001");
    // A double too large for the integer type stops at its maximum instead of wrapping.
    expectReadsAs(1e20, std::numeric_limits<qlonglong>::max(), 1e20, true, "1e+20");
    expectReadsAs("17", 17, 17.0, true, "17");
    // Text is not parsed as a double first, so "1.5" gives the integer 0 and not 2.
    expectReadsAs("1.5", 0, 1.5, true, "1.5");
    expectReadsAs("no", 0, 0.0, true, "no");
    expectReadsAs("FALSE", 0, 0.0, false, "FALSE");
    expectReadsAs("", 0, 0.0, false, "");

    CHIntent node;
    // A list holding exactly one string can be read as a single value, unlike the two-element
    // lists above.
    node.amm("one", QStringList{"only"});
    EXPECT_EQ(node.text("one"), "only");
}

TEST(Members, AMemberKeepsItsKind)
{
    CHIntent tree = treeOfEveryKind();
    const CHIntent other;
    EXPECT_FALSE(tree.amm("", 1));
    // Even numeric text is refused by an integer member. The JSON comparison below proves that
    // none of these failed calls changed anything.
    EXPECT_FALSE(tree.amm("integer", "7"));
    EXPECT_FALSE(tree.amm("string", &other));
    EXPECT_FALSE(tree.amm("strings", HIntentList()));
    EXPECT_FALSE(tree.amm("node", HSharedPtr()));
    EXPECT_FALSE(tree.append("strings", 1LL));
    EXPECT_FALSE(tree.append("bools", "true"));
    EXPECT_FALSE(tree.append("missing", "x"));
    EXPECT_FALSE(tree.changeMemberToType("integer", QMetaType::QStringList));
    EXPECT_EQ(tree.toJsonFromHIntent(), JsonOfEveryKind);

    // Storing into an integer member cuts the fraction off, so 2.9 becomes 2, whereas reading a
    // double as an integer rounds.
    EXPECT_TRUE(tree.amm("integer", 2.9));
    EXPECT_EQ(tree.text("integer"), "2");
    EXPECT_TRUE(tree.amm("double", 7));
    EXPECT_EQ(tree.type("double"), QMetaType::Double);
    // An explicit change of type is what lets the former integer accept text.
    EXPECT_TRUE(tree.changeMemberToType("integer", QMetaType::QString));
    EXPECT_TRUE(tree.amm("integer", "text now"));
}

TEST(Members, ListsAreReadAndShortenedOnlyWithinBounds)
{
    CHIntent tree = treeOfEveryKind();
    bool ok = false;
    EXPECT_EQ(tree.gilAt("integers", 1, ok), 5000000000);
    EXPECT_TRUE(ok);
    // Cut down to 32 bits, the last index would become 0 and wrongly hit a valid element.
    for (const long long index : {-1LL, 2LL, 1LL << 32}) {
        EXPECT_EQ(tree.gilAt("integers", index, ok), -32768);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(tree.ghlAt("nodes", index, ok));
        EXPECT_FALSE(tree.lremove("strings", index));
    }
    // Copied before the removals: its lists must keep both elements while those of the tree shrink
    // to one.
    const CHIntent copy(tree);
    for (const char* list : {"bools", "integers", "doubles", "strings", "nodes"}) {
        EXPECT_TRUE(tree.lremove(list, 0)) << list;
        EXPECT_EQ(tree.lcount(list), 1) << list;
        EXPECT_EQ(copy.lcount(list), 2) << list;
    }
    for (const char* other : {"string", "node", "missing"})
        EXPECT_EQ(tree.lcount(other), -1) << other;
}

TEST(Members, ASingleValueBecomesAListOfOne)
{
    CHIntent tree = treeOfEveryKind();
    for (const QString single : {"bool", "integer", "double", "string", "node"}) {
        EXPECT_TRUE(tree.changeBasicToList(single));
        // Adding an s names the list of the same kind in the sample tree, as in "bool" and
        // "bools".
        EXPECT_EQ(tree.type(single), tree.type(single + 's'));
        EXPECT_EQ(tree.lcount(single), 1);
        EXPECT_FALSE(tree.changeBasicToList(single));
    }
    EXPECT_EQ(tree.type("node"), CHIntent::m_hintentlist_id);
}

TEST(Nodes, StoringCopiesAndReadingShares)
{
    Special original;
    original.amm("n", 1);
    CHIntent tree;
    tree.amm("child", &original);
    // The stored node is a copy, so it still reads 1 after this.
    original.amm("n", 2);
    EXPECT_EQ(tree.child("child")->integer("n"), 1);
    EXPECT_EQ(tree.child("child")->getParent(), &tree);
    EXPECT_TRUE(tree.child("child").dynamicCast<Special>());

    // The pointer from child() refers to the node inside the tree, so a member added through it is
    // found by the path lookup below.
    tree.child("child")->amm("inner", &original);
    EXPECT_EQ(tree.getTreePathHIntent({"child", "inner"})->integer("n"), 2);
    EXPECT_FALSE(tree.getTreePathHIntent({"missing", "child"}));
    EXPECT_FALSE(tree.getTreePathHIntent({}));
}

TEST(Nodes, AssignmentIsDeepEvenFromTheTreeItself)
{
    CHIntent source = treeOfEveryKind();
    Special target;
    // Must vanish on assignment, which replaces the members instead of merging them.
    target.amm("stale", 1);
    target = source;
    source.child("node")->amm("n", 9);
    source.children("nodes").first()->amm("n", 9);
    EXPECT_EQ(target.toJsonFromHIntent(), JsonOfEveryKind);
    EXPECT_EQ(target.children("nodes").last()->getParent(), &target);

    const CHIntent& itself = target;
    target = itself;
    EXPECT_EQ(target.toJsonFromHIntent(), JsonOfEveryKind);
    // This node belongs to target, so the assignment must not destroy the old members before it
    // has copied from them.
    const CHIntent& ownChild = *target.child("node");
    target = ownChild;
    EXPECT_EQ(target.toJsonFromHIntent(), R"({"n":1})");
}

TEST(Nodes, RecordsCanBeMarkedAsNotStored)
{
    CHIntent record;
    record.enableActiveRecord();
    record.amm("h_id", 7);
    CHIntent tree;
    // With false the copy keeps h_id 7; with true the copy gets -1.
    tree.amm("kept", &record, false);
    tree.amm("reset", &record, true);
    EXPECT_EQ(tree.child("kept")->integer("h_id"), 7);
    EXPECT_EQ(tree.child("reset")->integer("h_id"), -1);

    // Reaches the records below, but gives no h_id to the tree, which is not a record itself.
    tree.resetActiveRecord();
    EXPECT_EQ(tree.child("kept")->integer("h_id"), -1);
    EXPECT_FALSE(tree.hasMember("h_id"));
}

} // namespace
