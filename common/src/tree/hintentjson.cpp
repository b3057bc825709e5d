// Reading and writing JSON.

#include "hintent.h"
#include "memberkind.h"

#include <json/reader.h>
#include <json/value.h>

#include <cmath>
#include <memory>

namespace {

constexpr char RootName[] = "anonymous";
constexpr char JsonNull[] = "null";

/// Integers outside this range are read as doubles, whatever the parser could hold.
constexpr qlonglong MinInteger = -2147483639;
constexpr qlonglong MaxInteger = 4294967289;
/// Up to here a double holds every integer exactly.
constexpr double MaxExactInteger = 0x1p53;

bool isInIntegerRange(double number)
{
    return number >= MinInteger && number <= MaxInteger;
}

/// Null for a text that does not parse.
Json::Value parse(const QByteArray& utf8)
{
    Json::CharReaderBuilder builder;
    builder["allowTrailingCommas"] = false;
    builder["stackLimit"] = CHIntent::MaxDepth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());

    Json::Value root;
    const char* begin = utf8.constData();
    try {
        return reader->parse(begin, begin + qstrlen(begin), &root, nullptr) ? root : Json::Value();
    } catch (const Json::Exception&) {
        return {}; // Nested too deeply.
    }
}

QString upToFirstNul(const std::string& utf8)
{
    return QString::fromUtf8(utf8.c_str());
}

bool readArray(CHIntent& node, const QString& key, const Json::Value& array)
{
    QStringList texts;
    HIntentList nodes;
    for (const Json::Value& element : array) {
        if (element.isArray() || element.isNumeric())
            return false;
        if (!element.isObject()) {
            texts.append(upToFirstNul(element.asString()));
            continue;
        }
        nodes.append(CHIntent::toHIntentFromJsonObject(element, key));
        if (!nodes.last())
            return false;
    }
    if (nodes.size() > texts.size())
        node.amm(key, nodes);
    else
        node.amm(key, texts);
    return true;
}

/// False when the value spoils the whole text. A member that the node refuses is only skipped.
bool readMember(CHIntent& node, const QString& key, const Json::Value& value)
{
    switch (value.type()) {
    case Json::arrayValue:
        return readArray(node, key, value);
    case Json::objectValue: {
        const HSharedPtr object = CHIntent::toHIntentFromJsonObject(value, key);
        node.amm(key, object);
        return !object.isNull();
    }
    case Json::nullValue:
        node.amm(key, HSharedPtr::create());
        break;
    case Json::intValue:
    case Json::uintValue:
        if (isInIntegerRange(value.asDouble()))
            node.amm(key, static_cast<qlonglong>(value.asInt64()));
        else
            node.amm(key, value.asDouble());
        break;
    case Json::realValue:
        node.amm(key, value.asDouble());
        break;
    case Json::stringValue:
        node.amm(key, value.asString());
        break;
    case Json::booleanValue:
        node.amm(key, value.asBool());
        break;
    }
    return true;
}

QString jsonString(const QString& text)
{
    return '"' + CHIntent::removeJSONSpecialCharacters(text) + '"';
}

QString jsonNumber(double number)
{
    if (!std::isfinite(number))
        return JsonNull;
    if (std::trunc(number) != number || std::abs(number) > MaxExactInteger)
        return exactText(number);
    // A whole number keeps its point so as to read back as a double, unless it is one of the large
    // integers that the reader made a double of: the peer expects those back as integers.
    return QString::number(number, 'f', isInIntegerRange(number) ? 1 : 0);
}

QString jsonItem(const QVariant& item, CHIntent::NullText nullText)
{
    if (holds<HSharedPtr>(&item))
        return item.value<HSharedPtr>()->toJsonFromHIntent(nullText);
    if (holds<double>(&item))
        return jsonNumber(item.toDouble());
    return holds<QString>(&item) ? jsonString(item.toString()) : item.toString();
}

QString jsonValue(const QVariant& value, CHIntent::NullText nullText)
{
    if (nullText == CHIntent::NullText::AsNull && holds<QString>(&value)
        && value.toString().compare(JsonNull, Qt::CaseInsensitive) == 0)
        return JsonNull;
    if (!kindOf(value).isList())
        return jsonItem(value, nullText);
    QStringList items;
    for (const QVariant& item : itemsOf(value))
        items.append(jsonItem(item, nullText));
    return '[' + items.join(',') + ']';
}

} // namespace

HSharedPtr CHIntent::toHIntentFromJson(const QString& json)
{
    const Json::Value root = parse(json.toUtf8());
    return root.empty() ? HSharedPtr() : toHIntentFromJsonObject(root, RootName);
}

HSharedPtr CHIntent::toHIntentFromJsonObject(const Json::Value& value, const QString& name)
{
    if (!value.isObject())
        return {};
    HSharedPtr node(factory(name, /*create=*/true));
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (!readMember(*node, upToFirstNul(member.name()), *member))
            return {};
    }
    return node;
}

QString CHIntent::generateJson(NullText nullText) const
{
    QStringList members;
    for (auto member = m_members.cbegin(); member != m_members.cend(); ++member) {
        if (!isDefaultMember(member.key()))
            members.append(jsonString(member.key()) + ':' + jsonValue(*member, nullText));
    }
    return '{' + members.join(',') + '}';
}

QString CHIntent::removeJSONSpecialCharacters(const QString& text)
{
    static const QString special = "\\\"\n\r\t\b\f";
    static const QString escapes = "\\\"nrtbf";

    QString escaped;
    escaped.reserve(text.size());
    for (const QChar character : text) {
        if (const int index = special.indexOf(character); index >= 0)
            escaped.append('\\').append(escapes.at(index));
        else if (character < QChar::Space)
            escaped += QString::asprintf("\\u%04X", character.unicode());
        else
            escaped += character;
    }
    return escaped;
}
