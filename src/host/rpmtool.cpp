#include "rpmtool.h"

#include "constants.h"
#include "logger.h"
#include "textutil.h"
#include "waits.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr auto Timeout = 5min;
const QString ListInstalled = "-qa";

} // namespace

namespace Rpm {

std::optional<QString> fileArgument(const QString& path)
{
    // rpm expands macros anywhere in a path, and "%(...)" runs a command. Its queries also expand
    // wildcards, through which a file could be taken for another, and a line break could forge output.
    static const QRegularExpression wildcardOrControl(R"([*?\[\]{}\\\x00-\x1f])");

    const QFileInfo file(path);
    const QString absolutePath = file.absoluteFilePath();
    if (path.isEmpty() || absolutePath.contains('%') || file.fileName().contains(wildcardOrControl)) {
        LOG_WARN(QString("The path [%1] cannot be handed to rpm safely").arg(oneLine(absolutePath)));
        return std::nullopt;
    }
    return absolutePath;
}

QString commandLine(const QStringList& arguments)
{
    return RPM_COMMAND + " " + arguments.join(' ');
}

std::optional<ChildResult> run(const QStringList& arguments, bool mergeErrorIntoOutput)
{
    LOG_DEBUG(QString("command : [%1]").arg(commandLine(arguments)));

    ChildOptions options;
    options.timeout = Timeout;
    options.mergeErrorIntoOutput = mergeErrorIntoOutput;
    options.environment = {{"LC_ALL", "C"}};
    const ChildResult result = runChild(RPM_COMMAND, arguments, options);

    if (result.outcome == ChildResult::Outcome::NotStarted)
        LOG_ERROR(QString("Process start failed with command : %1").arg(commandLine(arguments)));
    if (result.outcome == ChildResult::Outcome::TimedOut)
        LOG_ERROR(QString("RPM query [%1] timed out").arg(commandLine(arguments)));
    return result.ended() ? std::optional(result) : std::nullopt;
}

QStringList installedPackagesContaining(const QString& text)
{
    const auto result = run({ListInstalled}, /*mergeErrorIntoOutput=*/false);
    if (!result || !result->succeeded())
        return {};
    return QString::fromUtf8(result->output).split('\n', Qt::SkipEmptyParts).filter(text);
}

QString installedPackagesQuery(const QString& text)
{
    return commandLine({ListInstalled}) + " | grep " + text;
}

} // namespace Rpm
