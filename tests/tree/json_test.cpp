/*
 * Checks both directions between JSON text and CHIntent trees. Several tests parse a text with
 * toHIntentFromJson and compare the tree, written back through jsonOf, with an exact expected
 * text. Preset is registered under its class name, which lets the parser build it when a key
 * carries that name.
 */
#include "hintentinheritor.h"
#include "sim.h"
#include "treetesting.h"

namespace {

struct Preset : CNodeClass<Preset>
{
    static constexpr char ClassName[] = "Preset";
    using CNodeClass::operator=;
    Preset()
    {
        // These values also fix each member's kind: a parsed 6 replaces count, while the number 1
        // for label is refused.
        amm("count", 5);
        amm("label", "default");
        enableActiveRecord();
    }
};
const CRegisterHelper<Preset> registration(Preset::ClassName);

// The value is pasted in unescaped, so a case can add members or close the object early.
HSharedPtr readValue(const QString& value)
{
    return CHIntent::toHIntentFromJson("{\"m\":" + value + '}');
}

TEST(Json, WritesEveryKind)
{
    EXPECT_EQ(treeOfEveryKind().toJsonFromHIntent(), JsonOfEveryKind);
}

TEST(Json, ANestedTreeSurvivesUnchanged)
{
    const QString json =
        R"({"a":{"b":[{"c":["x","null"],"d":1.0},{"e":{}}],"f":-7},"big":12345678901,"g":[],)"
        R"("h":0.1,"k\"ey":"é\n"})";
    const HSharedPtr tree = CHIntent::toHIntentFromJson(json);
    ASSERT_EQ(jsonOf(tree), json);
    EXPECT_EQ(tree->getName(), "anonymous");
    EXPECT_EQ(tree->child("a")->children("b").last()->getName(), "b");
}

TEST(Json, OnlyIntegersOf32BitsStayIntegers)
{
    for (const char* number : {"0", "-2147483639", "2147483648", "4294967289"}) {
        EXPECT_EQ(readValue(number)->type("m"), QMetaType::LongLong) << number;
        EXPECT_EQ(readValue(number)->text("m"), number);
    }
    // The first two lie one step outside the accepted integer range; a fraction or exponent gives
    // a double even for whole numbers.
    for (const char* number :
         {"-2147483640", "4294967290", "18446744073709551615", "99999999999999999999", "1.0", "1e3"})
        EXPECT_EQ(readValue(number)->type("m"), QMetaType::Double) << number;
}

TEST(Json, OddValuesAreReadByFixedRules)
{
    // The first element decides the kind of a list: after "x", true becomes text and null an empty
    // string, but an object is dropped. Of two members named m the first wins.
    const std::pair<const char*, const char*> cases[] = {
        {"null", R"({"m":{}})"},
        {R"(["x",true,null])", R"({"m":["x","true",""]})"},
        {R"(["x",{"a":1}])", R"({"m":["x"]})"},
        {R"([{},"x",{"a":1}])", R"({"m":[{},{"a":1}]})"},
        {R"("a\u0000b")", R"({"m":"a"})"},
        {R"(1,"m":"later","":3)", R"({"m":"later"})"},
        {"/* comment */ 1} trailing {", R"({"m":1})"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(jsonOf(readValue(value)), expected) << value;
}

TEST(Json, FaultyTextGivesNoTree)
{
    // A list of numbers or of lists fails the whole text, rather than being dropped like the odd
    // elements above.
    for (const char* text :
         {"", " ", "{}", "null", "7", R"("x")", "[]", R"([{"a":1}])", R"({"a":1,})", R"({"a":"\q"})",
          R"({"a":[1]})", R"({"a":[["x"]]})", R"({"a":{"b":[{"c":[1.5]}]}})"})
        EXPECT_FALSE(CHIntent::toHIntentFromJson(text)) << text;

    const QString whole = R"({"a":{"b":["x",{"c":-1.5e3}],"d":true}})";
    for (int length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(CHIntent::toHIntentFromJson(whole.left(length))) << length;

    // nested(2) gives {"a":{"a":1}}, so only the depth varies.
    const auto nested = [](int depth) {
        return QString(R"({"a":)").repeated(depth) + '1' + QString(depth, '}');
    };
    EXPECT_TRUE(CHIntent::toHIntentFromJson(nested(100)));
    EXPECT_FALSE(CHIntent::toHIntentFromJson(nested(100000)));
}

TEST(Json, AKeyThatNamesARegisteredClassGivesThatClass)
{
    const HSharedPtr tree = CHIntent::toHIntentFromJson(R"({"Preset":{"count":6,"label":1},"h_id":3})");
    EXPECT_TRUE(tree->child("Preset").dynamicCast<Preset>());
    // The record's bookkeeping is left out, but not a plain node's member of the same name.
    EXPECT_EQ(jsonOf(tree), R"({"Preset":{"count":6,"label":"default"},"h_id":3})");
}

TEST(Json, AnotherParserReadsBackEveryControlCharacter)
{
    std::string text = "\"\\n/é";
    for (char control = 1; control < ' '; ++control)
        text += control;
    CHIntent node;
    node.amm("log", text);
    node.amm("none", "NULL");

    // The byte streams keep Python from translating line ends or using the locale's encoding.
    const std::string program =
        "import json, sys; d = json.load(sys.stdin.buffer); assert d['none'] is None; "
        "sys.stdout.buffer.write(d['log'].encode())";
    const sim::Result result =
        sim::run("python3 -c " + sim::quote(program), node.toJsonFromHIntent().toStdString());
    EXPECT_EQ(result.out, text) << result;
}

} // namespace
