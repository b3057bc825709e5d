#include "restlock.h"

#include "logger.h"
#include "ownfiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr char LockFile[] = "/tmp/wexorest.lock";
constexpr int OpenAttempts = 3;

bool lockExclusively(int descriptor)
{
    int result = 0;
    do {
        result = flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool isSameFile(const struct stat& left, const struct stat& right)
{
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

/// Only a file that others cannot open is one that they cannot hold: anyone may lock what he can
/// read. What another user left under the name is set aside, not deleted, and a new file made. So is
/// one of root's that others may open, as an earlier version of Qarn left it: whoever opened it then
/// keeps his descriptor, and his lock, however the file's mode changes afterwards.
/// A file of root's with a second name is no lock file of Qarn's: where the system lets users link
/// files that they do not own, it is another file of root's, whose mode must stay as it is.
int openOwnLockFile()
{
    const TrustDemand lockFile = {TrustDemand::Kind::RegularFile, /*closedToOthers=*/true,
                                  /*singleName=*/true};
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        const int descriptor = openWithoutFollowing(LockFile, O_RDWR | O_CREAT);
        struct stat opened = {};
        if (descriptor >= 0 && fstat(descriptor, &opened) == 0
            && exposureOf(opened, lockFile) == Exposure::RootsAlone)
            return descriptor;
        if (descriptor >= 0)
            close(descriptor);

        // Set aside only what is still there, not a file that another Qarn process has just made.
        struct stat found = {};
        if (lstat(LockFile, &found) != 0)
            continue;
        if (descriptor >= 0 && !isSameFile(found, opened))
            continue;
        const Exposure exposure = exposureOf(found, lockFile);
        if (exposure == Exposure::RootsAlone)
            continue;
        const QString aside = setAside(LockFile);
        if (aside.isEmpty())
            return -1;
        LOG_WARN(
            QString("Set aside %1, which %2, as %3").arg(LockFile, exposureText(exposure, found), aside));
    }
    return -1;
}

/// Whether the name still leads to the locked file. Another Qarn process may have set that file
/// aside between our open and our lock; the lock then guards nothing.
bool stillNamesTheFile(int descriptor)
{
    struct stat locked = {};
    struct stat named = {};
    return fstat(descriptor, &locked) == 0 && lstat(LockFile, &named) == 0 && isSameFile(locked, named);
}

} // namespace

CRestLock::~CRestLock()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

bool CRestLock::lock()
{
    if (m_depth > 0) {
        ++m_depth;
        return true;
    }
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        // A child that inherited the descriptor would share the lock.
        if (m_descriptor < 0)
            m_descriptor = openOwnLockFile();
        if (m_descriptor < 0 || !lockExclusively(m_descriptor))
            break;
        if (stillNamesTheFile(m_descriptor)) {
            ++m_depth;
            return true;
        }
        close(std::exchange(m_descriptor, -1));
    }
    LOG_ERROR("Unable to lock wexorest.lock");
    return false;
}

void CRestLock::unlock()
{
    if (m_depth > 0 && --m_depth == 0)
        flock(m_descriptor, LOCK_UN);
}
