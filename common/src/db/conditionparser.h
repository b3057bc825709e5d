#pragma once

#include <QString>

#include <exception>
#include <functional>

/// Raised and caught inside CConditionParser.
class CParserException : public std::exception
{
public:
    explicit CParserException(QString text) : message(std::move(text)) {}

    QString message;
};

/// Checks a search condition such as `(name = {a b} or size < limit) AND kind like {x%}`.
///
/// A comparison sets a member against a value in braces or against another member, with one of
/// `<`, `>`, `=`, `==`, `<=`, `>=`, `!=`, `<>` and `like`; the operator may stand between marks
/// `|$|`. Comparisons are joined by AND and OR, with blanks on both sides, and grouped by parentheses.
class CConditionParser
{
public:
    explicit CConditionParser(const QString& condition = {});
    virtual ~CConditionParser() = default;

    /// The condition as tokens separated by spaces, each comparison being one token such as
    /// `name|$|=|$|"a%20b"`. Null, with the reason on standard output, when it does not parse.
    /// A parser is started once.
    QString start();

private:
    void openingPhase();
    void condition();
    /// Whether a blank came last.
    bool closingPhase();
    void lhs();
    void operatar();
    void rhs();
    void stringOperator();

    // A recogniser tells whether it found its token; if so the token is consumed and written.
    bool ident();
    bool value();
    bool LT() { return lookAhead(2) != '=' && lookAhead(2) != '>' && copy("<"); }
    bool GT() { return lookAhead(2) != '=' && copy(">"); }
    bool EQ() { return copy("==") || copy("="); }
    bool LTE() { return copy("<="); }
    bool GTE() { return copy(">="); }
    bool NEQ() { return copy("!=") || copy("<>"); }
    bool LIKE() { return copy("like"); }
    bool LPARENTHSES();
    bool RPARENTHSES();

    // These are consumed and not written.
    bool LFLOWERB() { return skip("{"); }
    bool RFLOWERB() { return skip("}"); }
    bool SPACE() { return skip(" ") || skip("\t"); }
    bool skipBlanks();

    bool skip(const QString& token);
    bool copy(const QString& token);
    QChar readNext();
    QChar lookAhead(int distance) const;
    QChar current() const { return lookAhead(0); }
    bool atEnd() const { return m_pos + 1 >= m_condition.size(); }
    [[noreturn]] void fail(const char* message) const;

    /// The index of the last character consumed.
    int m_pos = -1;
    int m_parenDepth = 0;
    QString m_result;
    QString m_condition;
};

/// The condition as an SQL expression, with `columnOf` naming the column of each member. Empty when
/// the condition is empty or faulty, or when `columnOf` gives nothing for one of its members.
QString conditionToSql(const QString& condition, const std::function<QString(const QString&)>& columnOf);
