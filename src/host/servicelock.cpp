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
constexpr int LockAttempts = 10;

// A record lock ends with the process that holds it, and any other process can ask who holds it. It
// also ends when the holder closes any descriptor of the file: the service therefore never opens the
// file a second time, and holder() answers for it without opening it.
CServiceLock* heldHere = nullptr;
bool isEndingHere = false;

struct flock wholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

} // namespace

CServiceLock::~CServiceLock()
{
    releaseHere();
}

void CServiceLock::releaseHere()
{
    if (m_descriptor < 0)
        return;
    CGlobal::deleteLinuxServicePidFile();
    close(std::exchange(m_descriptor, -1));
    heldHere = nullptr;
    isEndingHere = false;
}

bool CServiceLock::take(QString& refusal)
{
    // Whoever may open the file may lock it, and would pass for the service: so it is one of root's alone,
    // and one that others could open is replaced.
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        m_descriptor = openOwnLockFile(LockFile);
        if (m_descriptor < 0) {
            refusal = QString("Unable to open the service lock %1: %2").arg(LockFile, systemError());
            return false;
        }
        struct flock lock = wholeFile(F_WRLCK);
        if (fcntl(m_descriptor, F_SETLK, &lock) != 0)
            break;
        // Another service may have set the file aside between the open and the lock.
        if (stillNamesTheFile(m_descriptor, LockFile)) {
            heldHere = this;
            return true;
        }
        close(std::exchange(m_descriptor, -1));
    }
    const int error = errno;
    if (m_descriptor >= 0)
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
    const std::optional<Holder> found = holding();
    return found ? std::optional<int>(found->pid) : std::nullopt;
}

std::optional<CServiceLock::Holder> CServiceLock::holding()
{
    if (heldHere)
        return Holder{static_cast<int>(QCoreApplication::applicationPid()), isEndingHere};
    const int descriptor = openWithoutFollowing(LockFile, O_RDONLY);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status = {};
    struct flock lock = wholeFile(F_WRLCK);
    // Only a lock on a file that others cannot open can be the service's.
    const bool asked = fstat(descriptor, &status) == 0
                       && exposureOf(status, LockFileDemand) == Exposure::RootsAlone
                       && fcntl(descriptor, F_GETLK, &lock) == 0;
    close(descriptor);
    if (!asked || lock.l_type == F_UNLCK)
        return std::nullopt;
    // The ending service holds the file shared, which still keeps every other service out.
    return Holder{lock.l_pid, lock.l_type == F_RDLCK};
}

// Changing the type of a lock over the same range replaces it at once: the file is never free between.
bool CServiceLock::markEnding()
{
    struct flock lock = wholeFile(F_RDLCK);
    if (!heldHere || fcntl(heldHere->m_descriptor, F_SETLK, &lock) != 0)
        return false;
    isEndingHere = true;
    return true;
}

bool CServiceLock::unmarkEnding()
{
    struct flock lock = wholeFile(F_WRLCK);
    if (!heldHere || fcntl(heldHere->m_descriptor, F_SETLK, &lock) != 0)
        return false;
    isEndingHere = false;
    return true;
}

void CServiceLock::release()
{
    if (heldHere)
        heldHere->releaseHere();
}
