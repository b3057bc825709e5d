#include "textutil.h"

#include "constants.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

QRegularExpression caseBlindPattern(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
}

/// Replaces each match by its first group and the mask.
QString masked(QString text, const QRegularExpression& secret)
{
    return text.replace(secret, "\\1" + REPLACINGSTRING);
}

/// The embeddings, overrides and isolates of bidirectional text, which reorder what follows them on the
/// screen, so that outside text could make a line show what it does not say. The marks (U+200E, U+200F)
/// only steer neutral characters, and stay.
bool isDirectionalFormatting(QChar c)
{
    const char16_t code = c.unicode();
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

bool equalsIgnoreCase(const QString& left, const QString& right)
{
    return left.compare(right, Qt::CaseInsensitive) == 0;
}

bool containsIgnoreCase(const QString& text, const QString& part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

bool isOneOfIgnoreCase(const QString& text, const QStringList& candidates)
{
    return candidates.contains(text, Qt::CaseInsensitive);
}

QString shellQuote(const QString& word)
{
    static const QRegularExpression harmless(R"(\A[A-Za-z0-9_./:,+@-]+\z)");
    if (harmless.match(word).hasMatch())
        return word;
    return '\'' + QString(word).replace('\'', R"('\'')") + '\'';
}

QString printableText(const QString& text, LineBreaks lineBreaks)
{
    constexpr QChar Replacement('?');
    QString printable = text;
    for (QChar& c : printable) {
        if ((c == '\n' || c == '\t') && lineBreaks == LineBreaks::Keep)
            continue;
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || isDirectionalFormatting(c))
            c = Replacement;
    }
    return printable;
}

QString oneLine(const QString& value)
{
    return printableText(value, LineBreaks::Replace);
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

QString maskUriCredentials(const QString& value)
{
    static const QRegularExpression credentials("(://)[^/?#]*@");
    return masked(value, credentials);
}

QString maskSecrets(const QString& text)
{
    static const QRegularExpression credentials(R"((://)[^/?#\s]*@)");
    static const QRegularExpression password = caseBlindPattern(R"((WEXOPASSWORD=)\S+)");
    return masked(masked(text, credentials), password);
}

QString maskedArguments(const QStringList& arguments)
{
    static const QRegularExpression password = caseBlindPattern("(WEXOPASSWORD=).+");
    QStringList words;
    for (const QString& argument : arguments)
        words << masked(maskUriCredentials(argument), password);
    return words.join(' ');
}

QString digestOf(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}
