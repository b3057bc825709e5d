#include "childprocess.h"
#include "constants.h"
#include "global.h"
#include "logger.h"
#include "textutil.h"
#include "waits.h"

#include <QProcess>

#include <cstdlib>
#include <sys/wait.h>

namespace {

constexpr auto ShellOutputTimeout = 5s;

int toExitStatus(int waitStatus)
{
    if (waitStatus == -1)
        return ExitStatus::NotRun;
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : ExitStatus::SignalBase + WTERMSIG(waitStatus);
}

ChildOptions processOptions(const QString& workingDirectory, int timeoutMs)
{
    ChildOptions options;
    options.workingDirectory = workingDirectory;
    options.keepInputOpen = true;
    if (timeoutMs >= 0)
        options.timeout = std::chrono::milliseconds(timeoutMs);
    return options;
}

bool takeResult(const ChildResult& result, int timeoutMs, QByteArray& output, QByteArray& error,
                int& exitCode)
{
    if (result.outcome == ChildResult::Outcome::TimedOut)
        LOG_INFO(QString("Timeout occurred = %1 \n").arg(timeoutMs));
    if (!result.ended())
        return false;
    output = result.output.trimmed();
    error = result.error.trimmed();
    exitCode = result.exitCode;
    return true;
}

} // namespace

int CGlobal::executeSystemCommand(const QString& command, bool logResult)
{
    const int waitStatus = std::system(qUtf8Printable(command));
    const int exitStatus = toExitStatus(waitStatus);
    if (logResult) {
        LOG_INFO(QString("System command completed with return code (%1)").arg(waitStatus));
        LOG_INFO(QString("The operation return code is : (%1)").arg(exitStatus));
    }
    return exitStatus;
}

bool CGlobal::execute(const QString& command, QByteArray& output, const QString& outputFile,
                      const QStringList&, bool removeFile)
{
    const bool isTemporary = removeFile && !outputFile.endsWith(DEV_NULL_REDIRECT);
    if (isTemporary)
        QFile::remove(outputFile);
    executeSystemCommand(command + QString(" > %1").arg(shellQuote(outputFile)), /*logResult=*/false);

    QFile file(outputFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR("Could not open the file : " + outputFile);
        return false;
    }
    output = file.readAll();
    if (isTemporary)
        file.remove();
    return true;
}

bool CGlobal::execCmdWithOutput(const QString& command, QByteArray& output)
{
    LOG_DEBUG(QString("exec command: %1").arg(command));
    const ChildResult result = runChild("sh", {"-c", command}, ShellOutputTimeout);
    if (!result.ended()) {
        LOG_ERROR(QString("Failed to exec %1.").arg(command));
        return false;
    }
    output = result.output.trimmed();
    if (result.succeeded() && !output.isEmpty())
        return true;
    LOG_ERROR(QString("The command %1 failed with return code (%2)")
                  .arg(command, QString::number(result.exitCode)));
    return false;
}

bool CGlobal::runProcess(const QString& workingDirectory, const QString& program,
                         const QStringList& arguments, int timeoutMs)
{
    ChildOptions options = processOptions(workingDirectory, timeoutMs);
    options.environment.insert("TERM", "vt100");
    return runChild(program, arguments, options).exited();
}

bool CGlobal::runProcess(const QString& workingDirectory, const QString& program,
                         const QStringList& arguments, QByteArray& output, int timeoutMs)
{
    const ChildResult result = runChild(program, arguments, processOptions(workingDirectory, timeoutMs));
    if (!result.exited())
        return false;
    output = result.output.trimmed();
    return true;
}

bool CGlobal::runProcess(const QString& workingDirectory, const QString& program,
                         const QStringList& arguments, QByteArray& output, QByteArray& error, int timeoutMs)
{
    ChildOptions options = processOptions(workingDirectory, timeoutMs);
    options.mergeErrorIntoOutput = true;
    const ChildResult result = runChild(program, arguments, options);
    if (!result.exited())
        return false;
    output = result.output.trimmed();
    error.clear();
    return true;
}

bool CGlobal::runProcess(const QString& workingDirectory, const QString& program,
                         const QStringList& arguments, QByteArray& output, QByteArray& error, int& exitCode,
                         int timeoutMs)
{
    const ChildResult result = runChild(program, arguments, processOptions(workingDirectory, timeoutMs));
    return takeResult(result, timeoutMs, output, error, exitCode);
}

bool CGlobal::runProcess(const QString& workingDirectory, const QString& program,
                         const QStringList& arguments, const QByteArray& input, QByteArray& output,
                         QByteArray& error, int& exitCode, int timeoutMs, const QString& rootDirectory,
                         bool debranded)
{
    ChildOptions options = processOptions(workingDirectory, timeoutMs);
    options.input = input + '\n';
    if (!rootDirectory.isEmpty())
        options.environment.insert(debranded ? "BRELO_ROOT" : "ZQVBRELO_ROOT", rootDirectory);
    return takeResult(runChild(program, arguments, options), timeoutMs, output, error, exitCode);
}

bool CGlobal::runProcessDetached(const QString& workingDirectory, const QString& program,
                                 const QStringList& arguments, qint64& pid)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached(&pid);
}
