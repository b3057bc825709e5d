// The plain XML form, in which the update manager writes its reports.

#include "hintent.h"
#include "memberkind.h"
#include "namedpath.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

constexpr char AttributeSuffix[] = "__attr";
constexpr qint64 MostReportBytes = 256 * 1024 * 1024;
constexpr char ValueSuffix[] = "__value";

struct Element
{
    HSharedPtr node;
    QString text;
    /// It has neither attributes nor elements inside, so its text says it all.
    bool textOnly = true;
};

/// Stores the elements of one name. As soon as one of them needs a node, all are stored as nodes.
void storeElements(CHIntent& parent, const QString& name, const QList<Element>& elements)
{
    QStringList texts;
    HIntentList nodes;
    for (const Element& element : elements) {
        nodes.append(element.node);
        if (element.textOnly)
            texts.append(element.text);
    }
    const bool asText = texts.size() == elements.size();
    if (elements.size() > 1)
        asText ? parent.amm(name, texts) : parent.amm(name, nodes);
    else
        asText ? parent.amm(name, texts.first()) : parent.amm(name, nodes.first());
}

/// Reads from an element's start tag to its end tag.
Element readElement(QXmlStreamReader& reader, int depth)
{
    const QString name = reader.name().toString();
    Element element{HSharedPtr(CHIntent::factory(name, /*create=*/true)), "", reader.attributes().isEmpty()};
    for (const QXmlStreamAttribute& attribute : reader.attributes())
        element.node->amm(attribute.name().toString() + AttributeSuffix, attribute.value().toString());
    if (depth > CHIntent::MaxDepth)
        reader.raiseError();

    QMap<QString, QList<Element>> inner;
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::EndElement) {
        if (reader.isCharacters()) {
            element.text += reader.text();
        } else if (reader.isStartElement()) {
            QList<Element>& namesakes = inner[reader.name().toString()];
            namesakes.append(readElement(reader, depth + 1));
            element.textOnly = false;
        }
    }

    for (auto group = inner.cbegin(); group != inner.cend(); ++group)
        storeElements(*element.node, group.key(), *group);
    if (!element.text.trimmed().isEmpty())
        element.node->amm(name + ValueSuffix, element.text);
    return element;
}

void writeElements(QXmlStreamWriter& writer, const QString& name, const QVariant& value)
{
    for (const QVariant& item : itemsOf(value)) {
        if (holds<HSharedPtr>(&item))
            item.value<HSharedPtr>()->generateNormalXML(writer, name);
        else
            writer.writeTextElement(name,
                                    holds<double>(&item) ? exactText(item.toDouble()) : item.toString());
    }
}

} // namespace

HSharedPtr CHIntent::readNormalNextNode(QXmlStreamReader& reader)
{
    return readElement(reader, 1).node;
}

HSharedPtr CHIntent::readXML(QXmlStreamReader& reader, bool normal)
{
    if (!reader.readNextStartElement())
        return {};
    const HSharedPtr root = normal ? readNormalNextNode(reader) : readHIntentNextNode(reader);
    // What follows the document element must be well formed too.
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? HSharedPtr() : root;
}

HSharedPtr CHIntent::toHIntentFromNormalXMLFile(const QString& path)
{
    // The update manager's reports and an image's bundle files are read as the walk reads what others name.
    QByteArray content;
    if (QString refusal;
        path.isEmpty() || readNamedFile(path, MostReportBytes, content, refusal) != NamedRead::Done)
        return {};
    QXmlStreamReader reader(content);
    return readXML(reader, /*normal=*/true);
}

void CHIntent::writeAttributes(QXmlStreamWriter& writer) const
{
    for (const QString& name : getMemberList()) {
        if (name.contains(AttributeSuffix))
            writer.writeAttribute(QString(name).remove(AttributeSuffix), text(name));
    }
}

void CHIntent::generateNormalXML(QXmlStreamWriter& writer, const QString& elementName) const
{
    writer.writeStartElement(elementName.isEmpty() ? m_name : elementName);
    writeAttributes(writer);
    for (auto member = m_members.cbegin(); member != m_members.cend(); ++member) {
        const QString& name = member.key();
        if (isDefaultMember(name) || name.contains(AttributeSuffix))
            continue;
        if (name.endsWith(ValueSuffix))
            writer.writeCharacters(text(name));
        else
            writeElements(writer, name, *member);
    }
    writer.writeEndElement();
}
