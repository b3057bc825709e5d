// The typed XML form, which names the class of each node and the kind of each member.

#include "hintent.h"
#include "memberkind.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QLatin1String NodeElement("CHIntent");
const QLatin1String ClassAttribute("CType");
const QLatin1String NoClass("NULL");
const QLatin1String MemberElement("Member");
const QLatin1String NameAttribute("Name");
const QLatin1String TypeAttribute("Type");
constexpr int Indentation = 2;

/// Calls `consume` on each start tag up to the end of the current element. Where it declines to
/// read an element, the elements inside that one are offered in its place.
void visitElements(QXmlStreamReader& reader, const std::function<bool()>& consume)
{
    for (int open = 1; open > 0 && !reader.atEnd();) {
        reader.readNext();
        if (reader.isEndElement())
            --open;
        else if (reader.isStartElement() && !consume())
            ++open;
    }
}

bool parseBool(const QString& text)
{
    return text.toLongLong() > 0 || text.toLower() == "true";
}

template <typename T>
std::optional<T> parse(const QString& text)
{
    bool ok = true;
    T value{};
    if constexpr (std::is_same_v<T, bool>)
        value = parseBool(text);
    else if constexpr (std::is_same_v<T, double>)
        value = text.toDouble(&ok);
    else
        value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

template <typename T>
void storeScalar(CHIntent& node, const QString& name, const QString& text)
{
    if (const auto value = parse<T>(text))
        node.amm(name, *value);
}

template <typename T>
void storeList(CHIntent& node, const QString& name, const QStringList& texts)
{
    QList<T> values;
    for (const QString& text : texts) {
        if (const auto value = parse<T>(text))
            values.append(*value);
    }
    node.amm(name, values);
}

bool isItem(const QXmlStreamReader& reader, const KindInfo& info)
{
    return reader.name().compare(QLatin1String(info.xmlItem), Qt::CaseInsensitive) == 0;
}

QStringList readItemTexts(QXmlStreamReader& reader, const KindInfo& info)
{
    QStringList texts;
    while (reader.readNextStartElement()) {
        const bool wanted = isItem(reader, info);
        const QString text = reader.readElementText();
        if (wanted)
            texts.append(text);
    }
    return texts;
}

/// Reads a member that holds no nodes.
void populateMembers(QXmlStreamReader& reader, const KindInfo& info, const QString& name, CHIntent& node)
{
    const QStringList texts =
        info.isList() ? readItemTexts(reader, info) : QStringList{reader.readElementText()};
    switch (info.kind) {
    case MemberKind::Bool:
        return storeScalar<bool>(node, name, texts.first());
    case MemberKind::Integer:
        return storeScalar<qlonglong>(node, name, texts.first());
    case MemberKind::Double:
        return storeScalar<double>(node, name, texts.first());
    case MemberKind::BoolList:
        return storeList<bool>(node, name, texts);
    case MemberKind::IntList:
        return storeList<qlonglong>(node, name, texts);
    case MemberKind::DoubleList:
        return storeList<double>(node, name, texts);
    default:
        info.isList() ? node.amm(name, texts) : node.amm(name, texts.first());
    }
}

HSharedPtr readNode(QXmlStreamReader& reader, int depth);

void populateNodes(QXmlStreamReader& reader, const KindInfo& info, const QString& name, CHIntent& node,
                   int depth)
{
    HIntentList nodes;
    visitElements(reader, [&] {
        if (reader.name().compare(NodeElement, Qt::CaseInsensitive) != 0)
            return false;
        nodes.append(readNode(reader, depth + 1));
        return true;
    });
    if (info.isList())
        node.amm(name, nodes);
    else
        node.amm(name, nodes.value(0));
}

/// False, with the reader unmoved, when the current element is no member.
bool readMember(QXmlStreamReader& reader, CHIntent& node, int depth)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString name = attributes.value(NameAttribute).toString();
    const KindInfo* info =
        findKind([&](const KindInfo& kind) { return attributes.value(TypeAttribute) == kind.xmlType; });
    if (reader.name() != MemberElement && !(info && info->kind == MemberKind::Node))
        return false;

    if (!info)
        reader.readElementText();
    else if (info->holdsNodes())
        populateNodes(reader, *info, name, node, depth);
    else
        populateMembers(reader, *info, name, node);
    return true;
}

/// Reads from an element's start tag to its end tag; null when it stands for no node.
HSharedPtr readNode(QXmlStreamReader& reader, int depth)
{
    if (depth > CHIntent::MaxDepth) {
        reader.raiseError();
        return {};
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString className = attributes.value(ClassAttribute).toString();
    if (reader.name() != NodeElement || className == NoClass) {
        reader.skipCurrentElement();
        return {};
    }
    HSharedPtr node(
        CHIntent::factory(attributes.hasAttribute(ClassAttribute) ? className : NoClass, /*create=*/true));
    visitElements(reader, [&] { return readMember(reader, *node, depth); });
    return node;
}

/// Six digits, as is usual in this form, unless they would change the number.
QString doubleText(double value)
{
    const QString usual = QString::number(value);
    return usual.toDouble() == value ? usual : exactText(value);
}

void writeItem(QXmlStreamWriter& writer, const QVariant& item)
{
    if (holds<HSharedPtr>(&item))
        item.value<HSharedPtr>()->generateHIntentXML(writer);
    else if (holds<QString>(&item))
        writer.writeCDATA(item.toString());
    else
        writer.writeCharacters(holds<double>(&item) ? doubleText(item.toDouble()) : item.toString());
}

void writeValue(QXmlStreamWriter& writer, const QVariant& value)
{
    const KindInfo& info = kindOf(value);
    if (info.kind == MemberKind::Bool)
        return writer.writeCharacters(value.toBool() ? "True" : "False");

    const bool wrapped = info.isList() && !info.holdsNodes();
    for (const QVariant& item : itemsOf(value)) {
        if (wrapped)
            writer.writeStartElement(info.xmlItem);
        writeItem(writer, item);
        if (wrapped)
            writer.writeEndElement();
    }
}

} // namespace

HSharedPtr CHIntent::readHIntentNextNode(QXmlStreamReader& reader)
{
    return readNode(reader, 1);
}

HSharedPtr CHIntent::toHIntent(const QString& xml)
{
    QXmlStreamReader reader(xml);
    return readXML(reader, /*normal=*/false);
}

void CHIntent::generateHIntentXML(QXmlStreamWriter& writer) const
{
    writer.writeStartElement(NodeElement);
    writer.writeAttribute(ClassAttribute, m_name);
    for (auto member = m_members.cbegin(); member != m_members.cend(); ++member) {
        writer.writeStartElement(MemberElement);
        writer.writeAttribute(NameAttribute, member.key());
        writer.writeAttribute(TypeAttribute, kindOf(*member).xmlType);
        writeValue(writer, *member);
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

QString CHIntent::toXml() const
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(Indentation);
    writer.writeStartDocument();
    generateHIntentXML(writer);
    writer.writeEndDocument();
    return xml;
}
