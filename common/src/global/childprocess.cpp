#include "childprocess.h"

#include "waits.h"

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <limits>

namespace {

constexpr std::chrono::milliseconds StartTimeout = 30s;

int toQtTimeout(std::optional<std::chrono::milliseconds> timeout)
{
    constexpr int NoLimit = -1;
    if (!timeout)
        return NoLimit;
    return static_cast<int>(std::clamp<qint64>(timeout->count(), 0, std::numeric_limits<int>::max()));
}

void configure(QProcess& process, const ChildOptions& options)
{
    process.setWorkingDirectory(options.workingDirectory);
    if (options.mergeErrorIntoOutput)
        process.setProcessChannelMode(QProcess::MergedChannels);
    if (options.environment.isEmpty())
        return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto variable = options.environment.begin(); variable != options.environment.end(); ++variable)
        environment.insert(variable.key(), variable.value());
    process.setProcessEnvironment(environment);
}

ChildResult awaitEnd(QProcess& process, std::optional<std::chrono::milliseconds> timeout)
{
    ChildResult result;
    process.waitForFinished(toQtTimeout(timeout));
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        result.outcome = ChildResult::Outcome::TimedOut;
        result.exitCode = ExitStatus::SignalBase + SIGKILL;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        // Here Qt's exit code is the number of the signal.
        result.outcome = ChildResult::Outcome::Signalled;
        result.exitCode = ExitStatus::SignalBase + process.exitCode();
    } else {
        result.outcome = ChildResult::Outcome::Exited;
        result.exitCode = process.exitCode();
    }
    return result;
}

} // namespace

ChildResult runChild(const QString& program, const QStringList& arguments, const ChildOptions& options)
{
    QProcess process;
    configure(process, options);
    process.start(program, arguments);
    if (!process.waitForStarted(toQtTimeout(StartTimeout)))
        return {};

    if (!options.input.isEmpty())
        process.write(options.input);
    if (!options.keepInputOpen)
        process.closeWriteChannel();

    ChildResult result = awaitEnd(process, options.timeout);
    result.output = process.readAllStandardOutput();
    if (!options.mergeErrorIntoOutput)
        result.error = process.readAllStandardError();
    return result;
}

ChildResult runChild(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    ChildOptions options;
    options.timeout = timeout;
    return runChild(program, arguments, options);
}
