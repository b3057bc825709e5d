/*
 * Exercises two XML forms of a CHIntent tree. The typed form, written by toXml and read by
 * toHIntent, states the type of each member and must restore a tree exactly. The plain form turns
 * ordinary elements and attributes into members and is written back by generateNormalXML. Results
 * are mostly compared as JSON through jsonOf.
 */
#include "sim.h"
#include "treetesting.h"

#include <QXmlStreamWriter>

namespace {

HSharedPtr readTyped(const QString& members)
{
    return CHIntent::toHIntent(R"(<CHIntent CType="T">)" + members + "</CHIntent>");
}

// The plain reader takes a path, so the text passes through one fixed file that all calls share.
HSharedPtr readPlain(const QString& xml)
{
    sim::writeFile("/tmp/report.xml", xml.toStdString());
    return CHIntent::toHIntentFromNormalXMLFile("/tmp/report.xml");
}

TEST(TypedXml, ANestedTreeSurvivesUnchanged)
{
    CHIntent tree = treeOfEveryKind();
    const HSharedPtr copy = CHIntent::toHIntent(tree.toXml());
    ASSERT_EQ(jsonOf(copy), JsonOfEveryKind);
    EXPECT_EQ(copy->getName(), "Tree");
    EXPECT_EQ(copy->children("nodes").last()->getName(), "Leaf");
    // JSON text does not name the types, so they are compared separately.
    for (const QString& member : tree.getMemberList())
        EXPECT_EQ(copy->type(member), tree.type(member)) << member.toStdString();

    // The sequence ]]> would end the CDATA section that strings are written in, and the outer
    // white space must not be trimmed.
    tree.amm("string", "  ]]> & \n");
    EXPECT_EQ(CHIntent::toHIntent(tree.toXml())->text("string"), "  ]]> & \n");
}

TEST(TypedXml, IsWrittenInTheStatedForm)
{
    CHIntent node("T");
    node.amm("a", true);
    node.amm("b", QList<bool>{true});
    node.amm("c", "x y");
    // The expected text begins with a line break, so anything may come before the root element as
    // long as that starts on its own line.
    EXPECT_THAT(node.toXml().toStdString(), testing::EndsWith(R"(
<CHIntent CType="T">
  <Member Name="a" Type="Bool">True</Member>
  <Member Name="b" Type="BoolList">
    <bool>true</bool>
  </Member>
  <Member Name="c" Type="String"><![CDATA[x y]]></Member>
</CHIntent>
)"));
}

TEST(TypedXml, WhatCannotBeUsedIsPassedOver)
{
    // An unusable member disappears, while an unusable list element costs only itself: x and 2
    // give [2]. A Bool of "yes" is not skipped but reads as false, and a member inside an unknown
    // element is still found.
    const std::pair<const char*, const char*> cases[] = {
        {R"(<Member Name="a" Type="LongLong">1.5</Member><Member Name="b" Type="Double">x</Member>)", ""},
        {R"(<Member Name="a" Type="Other">1</Member><Member Type="String">1</Member>)", ""},
        {R"(<Member Name="a" Type="CHIntent"/>)", ""},
        {R"(<Member Name="a" Type="CHIntent"><CHIntent CType="NULL"><x/></CHIntent></Member>)", ""},
        {R"(<x><Member Name="a" Type="Bool">yes</Member></x>)", R"("a":false,)"},
        {R"(<Member Name="a" Type="StringList"><STRING>x</STRING><str>y</str></Member>)", R"("a":["x"],)"},
        {R"(<Member Name="a" Type="IntList"><qlonglong>x</qlonglong><qlonglong>2</qlonglong></Member>)",
         R"("a":[2],)"},
        {R"(<Member Name="a" Type="HIntentList"><chintent/><CHIntent/></Member>)", R"("a":[{}],)"},
    };
    // Follows the members of each case to prove that reading goes on after whatever was passed
    // over.
    const QString last = R"(<Member Name="z" Type="Bool">1</Member>)";
    // Each non-empty expectation ends in a comma, so "a":[2], yields {"a":[2],"z":true} and an
    // empty one yields {"z":true}.
    for (const auto& [members, expected] : cases)
        EXPECT_EQ(jsonOf(readTyped(members + last)), QString("{%1\"z\":true}").arg(expected)) << members;
}

TEST(TypedXml, FaultyTextGivesNoTree)
{
    for (const char* text :
         {" ", "text", "<Other/>", R"(<CHIntent CType="NULL"/>)", "<CHIntent/><CHIntent/>"})
        EXPECT_FALSE(CHIntent::toHIntent(text)) << text;
    // An element inside a value fails the whole text instead of being passed over.
    EXPECT_FALSE(readTyped(R"(<Member Name="a" Type="String"><b/></Member>)"));
    EXPECT_FALSE(readTyped(R"(<Member Name="a" Type="IntList"><qlonglong><b/></qlonglong></Member>)"));

    // Without trimming, the longest prefix would lack only trailing white space and would still be
    // a complete document.
    const QString whole = treeOfEveryKind().toXml().trimmed();
    for (int length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(CHIntent::toHIntent(whole.left(length))) << length;

    const auto nested = [](int depth) {
        return readTyped(QString(R"(<Member Name="a" Type="CHIntent"><CHIntent>)").repeated(depth)
                         + QString("</CHIntent></Member>").repeated(depth));
    };
    EXPECT_TRUE(nested(100));
    // The text is well formed, so depth alone must be the reason for refusing it.
    EXPECT_FALSE(nested(20000));
}

TEST(PlainXml, ElementsBecomeMembers)
{
    const HSharedPtr report = readPlain(R"(<?xml version="1.0"?>
        <report id="7">
          <!-- comment -->
          <name>a &amp; <![CDATA[<b>]]></name>
          <empty/>
          <version value="1.2"/>
          <size unit="kB">12</size>
          <tag>x</tag> <tag>y</tag>
          <component><file>one</file></component>
          <component>bare</component>
        </report>)");
    // Attributes get the suffix __attr, and text beside attributes becomes a __value member: size
    // holds size__value 12 and unit__attr kB. Repeated text elements form a string list, but as
    // one component has a child element, the bare one is wrapped in a node too.
    ASSERT_EQ(jsonOf(report),
              R"({"component":[{"file":"one"},{"component__value":"bare"}],"empty":"",)"
              R"("id__attr":"7","name":"a & <b>","size":{"size__value":"12","unit__attr":"kB"},)"
              R"("tag":["x","y"],"version":{"value__attr":"1.2"}})");
    EXPECT_EQ(report->getName(), "report");

    QString xml;
    QXmlStreamWriter writer(&xml);
    report->generateNormalXML(writer);
    // The suffixes turn back into attributes and text. Elements come out in name order, and the
    // comment, CDATA section and layout are not restored.
    EXPECT_EQ(xml, R"(<report id="7"><component><file>one</file></component><component>bare</component>)"
                   R"(<empty></empty><name>a &amp; &lt;b&gt;</name><size unit="kB">12</size><tag>x</tag>)"
                   R"(<tag>y</tag><version value="1.2"/></report>)");
}

TEST(PlainXml, AFaultyFileGivesNoTree)
{
    // The last path exists but is a directory, so opening or reading it must fail cleanly.
    for (const char* path : {"", "/tmp/missing.xml", "/tmp"})
        EXPECT_FALSE(CHIntent::toHIntentFromNormalXMLFile(path)) << path;
    for (const char* text : {"", "<a><b>x</b>", "<a><b></a></b>", "<a/><a/>", "<a>&unknown;</a>"})
        EXPECT_FALSE(readPlain(text)) << text;
    // Every tag is closed here, so this must be refused for its depth and not for its syntax.
    EXPECT_FALSE(readPlain(QString("<a>").repeated(100000) + QString("</a>").repeated(100000)));
}

} // namespace
