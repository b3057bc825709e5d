#pragma once

#include "hintent.h"

#include <QString>

/// The configuration file: UTF-8 text with two lines for each parameter of the set command.
///
///     [<MODE>]
///     autodeploy
///
/// Lines are trimmed, and those that are then empty or begin with "#" or "//" are ignored. So is a key
/// that no value follows.
namespace ConfigFile {

/// The value as it can stand in the file: line breaks become blanks.
QString onOneLine(const QString& value);

/// The two lines of a SetParameterId. Empty for a value that would be read back as a key.
QString entryText(int id, const QString& value);

/// What no configuration file exceeds: a larger one is not read.
constexpr qint64 MostBytes = 1024 * 1024;

/// Empty when the file can be read; otherwise what the user is told, with the reason. The file is read as
/// readNamedFile() reads what others name.
QString whyUnreadable(const QString& path);

/// What the user is told of a file that could not be read, for `reason`.
QString unreadableText(const QString& path, const QString& reason);

/// The settings in a file's `content`, in order, as entries for the set executor. False, with no entries,
/// when it holds any bad line: then `problem` names it, or is empty where the check of a value has told the
/// console already, as it does unless `silent` is set. A baseline URI whose credentials were masked is
/// left out.
bool readConfigFileContents(const QByteArray& content, HIntentList& entries, bool silent, QString& problem);

} // namespace ConfigFile
