#include "updatemanagerprocess.h"

#include "constants.h"
#include "namedpath.h"
#include "zqvbreloprivate.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Up to 64 KiB of a file of the process's folder in the process table, which the kernel writes and no user
/// can replace. Every check reads through the one folder that was opened for the process: once it has
/// ended, nothing can be read there, even when the host has given its id to another process meanwhile.
QByteArray readProcessFile(int process, const char* name)
{
    const int file = openat(process, name, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {};
    QByteArray content;
    char buffer[4096];
    while (content.size() < 64 * 1024) {
        const ssize_t count = TEMP_FAILURE_RETRY(read(file, buffer, sizeof buffer));
        if (count <= 0)
            break;
        content.append(buffer, int(count));
    }
    close(file);
    return content;
}

/// The real and the effective user of the process are both root's.
bool runsAsRoot(int process)
{
    for (const QByteArray& line : readProcessFile(process, "status").split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        return ids.size() >= 2 && ids[0] == "0" && ids[1] == "0";
    }
    return false;
}

/// When the process started, in seconds since the epoch: its start in clock ticks after the boot, and the
/// boot's own time. The command's name stands in brackets and may hold blanks and brackets itself, so the
/// fields are counted from the last closing bracket.
std::optional<qint64> startTime(int process)
{
    const QByteArray stat = readProcessFile(process, "stat");
    const int nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // After the name: the state is field 3, the start time field 22.
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    constexpr int StartField = 22 - 3;
    bool isNumber = false;
    const qint64 ticks = fields.size() > StartField ? fields[StartField].toLongLong(&isNumber) : 0;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!isNumber || ticksPerSecond <= 0)
        return std::nullopt;
    QFile kernel("/proc/stat");
    if (!kernel.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    for (const QByteArray& line : kernel.readAll().split('\n')) {
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong() + ticks / ticksPerSecond;
    }
    return std::nullopt;
}

/// The staged program as it stands, and, when it is a script, the interpreter that its first line names.
struct StagedProgram
{
    struct stat file = {};
    QByteArray interpreter;
};

/// The interpreter that a script's first line ("#!/usr/bin/python3 -u") names; empty when it names none.
QByteArray interpreterOf(int program)
{
    char head[256] = {};
    const ssize_t count = pread(program, head, sizeof head - 1, 0);
    const QByteArray line = count > 0 ? QByteArray(head, int(count)).split('\n').first() : QByteArray();
    if (!line.startsWith("#!"))
        return {};
    return line.mid(2).simplified().split(' ').first();
}

/// The staged program, found by the walk that follows no link of another user's, and never through a link
/// at its own name.
std::optional<StagedProgram> stagedProgram(const QString& stagingDirectory, const QString& name)
{
    QString refusal;
    const CNamedFolder folder =
        openNamedFolder(stagingDirectory + '/' + BreloPrivate::ProgramFolder, false, refusal);
    if (!folder.isOpen())
        return std::nullopt;
    const int program = openat(folder.descriptor(), QFile::encodeName(name).constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (program < 0)
        return std::nullopt;
    StagedProgram staged;
    const bool isFile = fstat(program, &staged.file) == 0 && S_ISREG(staged.file.st_mode);
    if (isFile)
        staged.interpreter = interpreterOf(program);
    close(program);
    if (!isFile)
        return std::nullopt;
    return staged;
}

bool isSameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

/// The process runs `program`: the kernel's link to what it executes, or, for a program that is a script,
/// the interpreter that the script names, given the script as its first argument (the kernel passes the path
/// that was run, and the process is root's, so nobody else chose it). Another program of root's that was
/// merely given the script's path, a reader of it, is not it.
bool executes(int process, const StagedProgram& program)
{
    struct stat executable = {};
    if (fstatat(process, "exe", &executable, 0) != 0)
        return false;
    if (isSameFile(executable, program.file))
        return true;
    struct stat interpreter = {};
    if (program.interpreter.isEmpty() || stat(program.interpreter.constData(), &interpreter) != 0
        || !isSameFile(executable, interpreter))
        return false;
    const QList<QByteArray> arguments = readProcessFile(process, "cmdline").split('\0');
    struct stat script = {};
    return arguments.size() > 1 && arguments[1].startsWith('/')
           && lstat(arguments[1].constData(), &script) == 0 && S_ISREG(script.st_mode)
           && isSameFile(script, program.file);
}

} // namespace

bool UpdateManagerProcess::runs(qint64 pid, const QString& stagingDirectory)
{
    if (pid <= 0 || stagingDirectory.isEmpty())
        return false;
    const int process =
        open(QFile::encodeName(QString("/proc/%1").arg(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (process < 0)
        return false;
    bool isManager = false;
    const std::optional<qint64> started = runsAsRoot(process) ? startTime(process) : std::nullopt;
    for (const QString& name : {ZQVBRELOBINARY, ZQVBRELOBINARY_DEBRANDED}) {
        const std::optional<StagedProgram> program =
            started ? stagedProgram(stagingDirectory, name) : std::nullopt;
        // The start time counts whole seconds, the file's change time is finer: a second's grace.
        if (program && executes(process, *program) && *started + 1 >= program->file.st_ctim.tv_sec) {
            isManager = runsAsRoot(process);
            break;
        }
    }
    close(process);
    return isManager;
}
