#pragma once

#include <QString>
#include <QStringList>

bool equalsIgnoreCase(const QString& left, const QString& right);
bool containsIgnoreCase(const QString& text, const QString& part);
bool isOneOfIgnoreCase(const QString& text, const QStringList& candidates);

/// The text as one word of a shell line. It is put in quotes only when it needs them, so that logged
/// command lines stay readable.
QString shellQuote(const QString& word);

/// Whether the line breaks and tabs of a text survive printableText().
enum class LineBreaks { Keep, Replace };

/// The text made safe for a terminal: each control character, with which text from outside could move
/// the cursor, rewrite the screen or start an escape sequence, becomes "?", as does each line or
/// paragraph separator, and each embedding, override or isolate of bidirectional text, with which it could
/// reorder what the line shows. Line breaks and tabs stay only with LineBreaks::Keep; a value that fills one
/// row of a table or listing takes LineBreaks::Replace, so that it stays one row and keeps its columns.
QString printableText(const QString& text, LineBreaks lineBreaks);

/// A value from Wexo, an image or a file, fit to stand inside a message, a log record or the health log:
/// printableText() with LineBreaks::Replace, so that no line break or other separator in it can begin a
/// line of its own that a reader would take for Qarn's.
QString oneLine(const QString& value);

/// Whether a name from outside may be joined to a folder's path: it is not empty, "." or "..", and
/// holds neither "/" nor NUL.
bool isPlainFileName(const QString& name);

/// One URI or argument with its user name and password, which may hold blanks, replaced by "<********>".
QString maskUriCredentials(const QString& value);

/// For running text, where a blank ends a secret: masks the credentials of every URI and the value
/// after every "WEXOPASSWORD=" (any case).
/// The logger does this to every record; the console and exported files are the caller's concern.
QString maskSecrets(const QString& text);

/// The SHA-256 digest of a text, in 64 hex digits: it tells a URI that may carry a user name and password
/// apart from others without keeping the secret in a file.
QString digestOf(const QString& text);
constexpr int DigestTextLength = 64;

/// The arguments joined by blanks and masked. Prefer this to masking the joined line: only here is
/// it known where a secret that holds a blank ends.
QString maskedArguments(const QStringList& arguments);
