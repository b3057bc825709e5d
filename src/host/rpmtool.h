#pragma once

#include "childprocess.h"

#include <QString>
#include <QStringList>

#include <optional>

/// Runs the host's rpm: without a shell, untranslated, and for five minutes at most.
namespace Rpm {

/// The path as it may be handed to rpm, which is absolute, so that it is never an option. Nothing, after
/// a warning in the log, when rpm would not take the path literally.
std::optional<QString> fileArgument(const QString& path);

/// The command as text, for the log.
QString commandLine(const QStringList& arguments);

/// Nothing, after an error in the log, when rpm did not start or did not end in time.
std::optional<ChildResult> run(const QStringList& arguments, bool mergeErrorIntoOutput);

/// The names of the installed packages that contain the text; none also when rpm cannot list them.
QStringList installedPackagesContaining(const QString& text);

/// What installedPackagesContaining() does, as text for the log.
QString installedPackagesQuery(const QString& text);

} // namespace Rpm
