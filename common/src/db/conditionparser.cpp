#include "conditionparser.h"
#include "dbscheme.h"
#include "storeconsole.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace {

constexpr char Mark[] = "|$|";

bool isIdentCharacter(QChar character)
{
    constexpr ushort LastAscii = 0x7f;
    return (character.unicode() <= LastAscii && character.isLetterOrNumber()) || character == '.'
           || character == '_';
}

/// Hides the spaces of a value. A percent sign is hidden only where it would read as an escape,
/// as in the pattern {%2026%}.
QString encodeValue(QString text)
{
    return text.replace(QRegularExpression("%(?=2[05])"), "%25").replace(' ', "%20");
}

QString decodeValue(QString text)
{
    return text.replace("%20", " ").replace("%25", "%");
}

QString comparisonToSql(const QString& token, const std::function<QString(const QString&)>& columnOf)
{
    const QString left = columnOf(token.section(Mark, 0, 0));
    // Any further mark is part of the value.
    const QString operand = token.section(Mark, 2);
    const QString right = operand.startsWith('"') ? DBScheme::literal(decodeValue(operand.mid(1).chopped(1)))
                                                  : columnOf(operand);
    if (left.isEmpty() || right.isEmpty())
        return {};
    return left + ' ' + token.section(Mark, 1, 1) + ' ' + right;
}

} // namespace

CConditionParser::CConditionParser(const QString& condition) : m_condition(condition.trimmed()) {}

QString CConditionParser::start()
{
    try {
        while (true) {
            openingPhase();
            condition();
            const bool blankBefore = closingPhase();
            if (atEnd())
                break;
            stringOperator();
            if (!blankBefore || !skipBlanks())
                fail("Error parsing, expecting a space at ");
        }
        if (m_parenDepth != 0)
            fail("Error parsing, expecting a ) at ");
        return m_result;
    } catch (const CParserException& error) {
        printStoreMessage(error.message + '\n');
        return {};
    }
}

void CConditionParser::openingPhase()
{
    do
        skipBlanks();
    while (LPARENTHSES());
}

bool CConditionParser::closingPhase()
{
    bool blank = skipBlanks();
    while (RPARENTHSES())
        blank = skipBlanks();
    return blank;
}

void CConditionParser::condition()
{
    lhs();
    skipBlanks();
    operatar();
    skipBlanks();
    rhs();
}

void CConditionParser::lhs()
{
    if (!ident())
        fail("Error parsing ident at ");
}

void CConditionParser::operatar()
{
    skip(Mark);
    m_result += Mark;
    if (!(LT() || GT() || EQ() || LTE() || GTE() || NEQ() || LIKE()))
        fail("Error parsing operator at ");
    skip(Mark);
    m_result += Mark;
}

void CConditionParser::rhs()
{
    if (!(lookAhead(1) == '{' ? value() : ident()))
        fail("Error parsing ident/value at ");
}

void CConditionParser::stringOperator()
{
    if (skip("AND"))
        m_result += " AND ";
    else if (skip("OR"))
        m_result += " OR ";
    else
        fail("Error parsing string operator at ");
}

bool CConditionParser::ident()
{
    const int before = m_pos;
    while (isIdentCharacter(lookAhead(1)))
        m_result += readNext();
    return m_pos != before;
}

bool CConditionParser::value()
{
    if (!LFLOWERB())
        return false;
    QString text;
    while (!atEnd() && lookAhead(1) != '{' && lookAhead(1) != '}')
        text += readNext();
    if (text.isEmpty() || !RFLOWERB())
        return false;
    m_result += '"' + encodeValue(text) + '"';
    return true;
}

bool CConditionParser::LPARENTHSES()
{
    if (!skip("("))
        return false;
    ++m_parenDepth;
    m_result += "( ";
    return true;
}

bool CConditionParser::RPARENTHSES()
{
    if (!skip(")"))
        return false;
    if (--m_parenDepth < 0)
        fail("Error parsing, additional parenthese  ");
    m_result += " )";
    return true;
}

bool CConditionParser::skipBlanks()
{
    bool found = false;
    while (SPACE())
        found = true;
    return found;
}

bool CConditionParser::skip(const QString& token)
{
    if (!m_condition.midRef(m_pos + 1).startsWith(token, Qt::CaseInsensitive))
        return false;
    m_pos += token.size();
    return true;
}

bool CConditionParser::copy(const QString& token)
{
    const int first = m_pos + 1;
    if (!skip(token))
        return false;
    m_result += m_condition.midRef(first, token.size());
    return true;
}

QChar CConditionParser::readNext()
{
    if (atEnd())
        return {};
    ++m_pos;
    return current();
}

QChar CConditionParser::lookAhead(int distance) const
{
    const int index = m_pos + distance;
    return index >= 0 && index < m_condition.size() ? m_condition.at(index) : QChar();
}

void CConditionParser::fail(const char* message) const
{
    throw CParserException(message + (m_pos < 0 ? m_condition : m_condition.left(m_pos)));
}

QString conditionToSql(const QString& condition, const std::function<QString(const QString&)>& columnOf)
{
    static const QStringList structure{"AND", "OR", "(", ")"};
    if (condition.isEmpty())
        return {};

    QString sql;
    for (const QString& token : CConditionParser(condition).start().split(' ', Qt::SkipEmptyParts)) {
        const QString piece =
            structure.contains(token) ? ' ' + token + ' ' : comparisonToSql(token, columnOf);
        if (piece.isEmpty())
            return {};
        sql += piece;
    }
    return sql;
}
