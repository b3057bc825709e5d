#include "lockholder.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr char LockList[] = "/proc/locks";
const QString AnotherProcess = "another process";

bool isSameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool statOf(const QString& path, struct stat& entry)
{
    return stat(QFile::encodeName(path).constData(), &entry) == 0;
}

/// A line of the list reads "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", the device in hex; one
/// with "->" is a waiter, not a holder. 0 when no process is listed for the file.
pid_t listedHolder(const struct stat& file)
{
    QFile list(LockList);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QString device = QString("%1:%2:%3")
                               .arg(major(file.st_dev), 2, 16, QChar('0'))
                               .arg(minor(file.st_dev), 2, 16, QChar('0'))
                               .arg(static_cast<qulonglong>(file.st_ino));
    for (QByteArray line = list.readLine(); !line.isEmpty(); line = list.readLine()) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields.contains("->"))
            continue;
        if (fields[5].compare(device, Qt::CaseInsensitive) == 0)
            return fields[4].toInt();
    }
    return 0;
}

bool hasFileOpen(pid_t pid, const struct stat& file)
{
    const QDir descriptors(QString("/proc/%1/fd").arg(pid));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat entry = {};
        if (statOf(descriptors.filePath(name), entry) && isSameFile(entry, file))
            return true;
    }
    return false;
}

bool runsQarn(pid_t pid)
{
    struct stat own = {};
    struct stat other = {};
    return statOf("/proc/self/exe", own) && statOf(QString("/proc/%1/exe").arg(pid), other)
           && isSameFile(own, other);
}

} // namespace

QString LockHolder::describe(int descriptor)
{
    struct stat file = {};
    if (fstat(descriptor, &file) != 0)
        return AnotherProcess;
    const pid_t pid = listedHolder(file);
    // This process's own number would be a lock of another of its descriptors, which Qarn does not take.
    if (pid <= 0 || pid == getpid() || !hasFileOpen(pid, file))
        return AnotherProcess;
    if (runsQarn(pid))
        return QString("another process of Qarn (process %1)").arg(pid);
    return QString("process %1").arg(pid);
}
