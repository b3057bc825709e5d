#include "childprocess.h"
#include "constants.h"
#include "global.h"
#include "logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

constexpr const char* ManagerServiceNames[] = {"zqvbrelo_service_x86", "brelo_service_x86",
                                               "zqvbrelo_service_x64", "brelo_service_x64"};

QStringList outputLines(const ChildResult& result)
{
    return QString::fromUtf8(result.output).split('\n');
}

/// The kernel keeps a program's name in 16 bytes with its terminating NUL; plain `ps` shows no more.
constexpr int ShortNameLength = 15;

/// The command lines of the processes that root started and that run as root: their real and effective
/// user are both root. The update manager and Qarn run as root; a process of another user that bears one
/// of their names, or a program of root's that such a user started through a link, is not theirs, and
/// must not make Qarn refuse. A command line may be blank: any program may give itself blank arguments,
/// and `ps` then shows nothing after the users. Nothing when `ps` takes no such output format, or prints a
/// line that is not of it: what it printed then may be no list of users at all.
std::optional<QStringList> rootsCommandLines()
{
    const ChildResult listed = runChild("ps", {"-A", "-o", "ruid=,euid=,args="});
    if (!listed.succeeded())
        return std::nullopt;
    static const QRegularExpression ownedLine(R"(\A\s*(\d+)\s+(\d+)(\s.*)?\z)");
    QStringList commandLines;
    for (const QString& line : outputLines(listed)) {
        if (line.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch match = ownedLine.match(line);
        if (!match.hasMatch())
            return std::nullopt;
        if (match.captured(1) == "0" && match.captured(2) == "0")
            commandLines << match.captured(3).trimmed();
    }
    return commandLines;
}

/// What is known of the processes that may be the update manager: the program of every process of root's,
/// without its folder, or, where `ps` takes no output format, its plain list. Only the program counts: a
/// command line that merely mentions a name, as a search for it does, is no such process. The plain list
/// shows the kernel's short names and no owner: there every process counts, since missing an update
/// manager at work is worse than a refusal that waiting does not end. So does a process of root's whose
/// command line is blank, which tells nothing of what it runs.
struct ProcessList
{
    QStringList programs;
    bool hasShortNames = false;
    bool hasUnknownProgram = false;

    bool shows(const QString& name) const
    {
        QString alternatives = name;
        // A name that is a pattern has no prefix that could be cut from it safely.
        if (hasShortNames && QRegularExpression::escape(name) == name && name.size() > ShortNameLength)
            alternatives += '|' + name.left(ShortNameLength);
        const QRegularExpression pattern(QString(R"((%1)($|\s))").arg(alternatives));
        return hasUnknownProgram
               || std::any_of(programs.begin(), programs.end(),
                              [&pattern](const QString& line) { return line.contains(pattern); });
    }
};

ProcessList processList()
{
    const std::optional<QStringList> commandLines = rootsCommandLines();
    if (!commandLines)
        return {outputLines(runChild("ps", {})), /*hasShortNames=*/true, /*hasUnknownProgram=*/false};
    ProcessList list;
    for (const QString& line : *commandLines) {
        list.hasUnknownProgram |= line.isEmpty();
        list.programs << line.section(' ', 0, 0).section('/', -1);
    }
    return list;
}

/// The kind of Qarn process that a line of the process list shows, if any.
std::optional<InstanceToCheck> instanceShownBy(const QString& line)
{
    const int program = line.lastIndexOf(ZQVQARNNAME, -1, Qt::CaseInsensitive);
    if (program < 0)
        return std::nullopt;
    const QString tail = line.mid(program);
    const QChar optionMark = tail.contains('/') ? '/' : '-';
    const QStringList parts = tail.split(optionMark);
    if (parts.size() < 2 || parts[0].trimmed() != ZQVQARNNAME)
        return std::nullopt;
    if (optionMark == '-')
        return InstanceToCheck::OnDemand;
    if (parts[1].trimmed() == "svc")
        return InstanceToCheck::Service;
    return std::nullopt;
}

} // namespace

bool CGlobal::isQOLTDriverAvailable()
{
    return executeSystemCommand("esxcli software vib get -n wexo >/dev/null 2>&1", /*logResult=*/true) == 0;
}

bool CGlobal::getLastBootTime(QDateTime& bootTime)
{
    const QStringList arguments{"system", "stats", "uptime", "get"};
    const QString command = "esxcli " + arguments.join(' ');
    LOG_INFO(QString("Executing the command %1").arg(command));
    const ChildResult result = runChild("esxcli", arguments);
    if (!result.succeeded()) {
        LOG_ERROR(QString("system call failed to execute %1 command").arg(command));
        return false;
    }
    const std::chrono::microseconds uptime(result.output.simplified().toLongLong());
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(uptime).count();
    bootTime = QDateTime::currentDateTime().addSecs(-seconds);
    return seconds > 0;
}

bool CGlobal::getOSDetails(QString& osName, QString& osVersion)
{
    constexpr int VersionWord = 2; // "VMware ESXi 6.7.0 build-8169922"
    osName = "VMware ESXi";
    const QStringList words = QString::fromLatin1(runChild("vmware", {"-v"}).output).split(' ');
    if (words.size() <= VersionWord)
        return false;
    osVersion = words[VersionWord];
    return true;
}

bool CGlobal::checkInstanceisRunninginLinux(const QString& processName)
{
    return processList().shows(processName);
}

bool CGlobal::checkForRunningZQVBRELOInstance()
{
    const ProcessList processes = processList();
    return std::any_of(std::begin(ManagerServiceNames), std::end(ManagerServiceNames),
                       [&processes](const char* name) { return processes.shows(name); });
}

bool CGlobal::checkZQVQARNInstanceisRunninginLinux(int& serviceCount, int& onDemandCount)
{
    serviceCount = 0;
    onDemandCount = 0;
    QStringList commandLines;
    if (const std::optional<QStringList> roots = rootsCommandLines()) {
        for (const QString& line : *roots) {
            if (line.section(' ', 0, 0).section('/', -1) == ZQVQARNNAME)
                commandLines << line;
        }
    } else {
        // A `ps` without output formats may still select by name; its first column is the user.
        // The exit code says nothing: ps also fails when it finds no such process.
        const ChildResult result = runChild("ps", {"-fC", ZQVQARNNAME});
        if (!result.exited())
            return false;
        for (const QString& line : outputLines(result)) {
            const QString user = line.simplified().section(' ', 0, 0);
            if (user == "root" || user == "0")
                commandLines << line;
        }
    }
    for (const QString& line : commandLines) {
        if (const auto kind = instanceShownBy(line))
            ++(*kind == InstanceToCheck::Service ? serviceCount : onDemandCount);
    }
    return true;
}

bool CGlobal::writeLinuxServicePidToFile()
{
    LOG_INFO("ZQVTools: writeLinuxServicePidToFile\n");
    // Whoever reads the file finds the whole number or none: it takes its name in one step.
    QByteArray temporary = QFile::encodeName(SERVICE_PID_FILE + ".XXXXXX");
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    const bool written = write(descriptor, pid.constData(), pid.size()) == pid.size();
    const bool closed = close(descriptor) == 0;
    if (written && closed
        && rename(temporary.constData(), QFile::encodeName(SERVICE_PID_FILE).constData()) == 0)
        return true;
    unlink(temporary.constData());
    return false;
}

bool CGlobal::readLinuxServicePidFile(int& pid)
{
    QString text;
    if (!readFromFile(text, SERVICE_PID_FILE))
        return false;
    pid = text.section('\n', 0, 0).trimmed().toInt();
    return true;
}

void CGlobal::deleteLinuxServicePidFile()
{
    LOG_INFO("ZQVTools: deleteLinuxServicePidFile\n");
    // A file that names another process is another service's, or its start's.
    int pid = 0;
    if (readLinuxServicePidFile(pid) && pid == QCoreApplication::applicationPid())
        QFile::remove(SERVICE_PID_FILE);
}
