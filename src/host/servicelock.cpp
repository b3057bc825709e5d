#include "servicelock.h"

#include "global.h"
#include "ownfiles.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char LockFile[] = "/var/run/qarnd.lock";

// A record lock ends with the process that holds it, and any other process can ask who holds it. It
// also ends when the holder closes any descriptor of the file: the service therefore never opens the
// file a second time, and holder() answers for it without opening it.
bool isHeldHere = false;

struct flock wholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

CServiceLock::~CServiceLock()
{
    if (m_descriptor < 0)
        return;
    CGlobal::deleteLinuxServicePidFile();
    close(m_descriptor);
    isHeldHere = false;
}

bool CServiceLock::take(QString& refusal)
{
    m_descriptor = openWithoutFollowing(LockFile, O_RDWR | O_CREAT);
    struct stat status = {};
    if (m_descriptor < 0 || fstat(m_descriptor, &status) != 0) {
        refusal = QString("Unable to open the service lock %1: %2").arg(LockFile, systemError());
        return false;
    }
    // Whoever may write the file may lock it.
    const Exposure exposure = exposureOf(status, {TrustDemand::Kind::RegularFile, /*closedToOthers=*/false,
                                                  /*singleName=*/true});
    if (exposure != Exposure::RootsAlone) {
        refusal = QString("The service lock %1 %2").arg(LockFile, exposureText(exposure, status));
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (fcntl(m_descriptor, F_SETLK, &lock) == 0) {
        isHeldHere = true;
        return true;
    }
    const int error = errno;
    close(std::exchange(m_descriptor, -1));
    if (error != EACCES && error != EAGAIN) {
        errno = error;
        refusal = QString("Unable to lock the service lock %1: %2").arg(LockFile, systemError());
        return false;
    }
    const std::optional<int> other = holder();
    refusal = QString("Qarn Service is already running as process %1; this instance does not start")
                  .arg(other ? QString::number(*other) : QString("unknown"));
    return false;
}

std::optional<int> CServiceLock::holder()
{
    if (isHeldHere)
        return static_cast<int>(QCoreApplication::applicationPid());
    const int descriptor = openWithoutFollowing(LockFile, O_RDONLY);
    if (descriptor < 0)
        return std::nullopt;
    struct flock lock = wholeFile(F_WRLCK);
    const bool asked = fcntl(descriptor, F_GETLK, &lock) == 0;
    close(descriptor);
    if (!asked || lock.l_type == F_UNLCK)
        return std::nullopt;
    return lock.l_pid;
}
