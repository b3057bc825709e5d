#include "restlock.h"

#include "logger.h"
#include "ownfiles.h"
#include "qolt.h"
#include "waits.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

constexpr char LockFile[] = "/tmp/wexorest.lock";
constexpr int OpenAttempts = 10;
/// Short enough to be a real pause also where long ones are skipped.
constexpr auto LockPollPause = std::chrono::milliseconds(20);
/// How long a process that is to end waits for the lock, in all its requests together.
constexpr auto StoppingLockBudget = std::chrono::seconds(10);

/// A signal that asks the process to end interrupts the wait, which lock() then bounds.
bool lockExclusively(int descriptor)
{
    int result = 0;
    do {
        result = flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR && !QoltIsStopWaiting());
    return result == 0;
}

bool isSameFile(const struct stat& left, const struct stat& right)
{
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

const TrustDemand LockFileDemand = {TrustDemand::Kind::RegularFile, /*closedToOthers=*/true,
                                    /*singleName=*/true};

/// A new file of mode 600 under a random name beside the lock, open for reading and writing.
int makeFreshLockFile(QByteArray& name)
{
    name = QByteArray(LockFile) + ".new-XXXXXX";
    return mkostemp(name.data(), O_CLOEXEC);
}

/// Puts a fresh file of root's alone under the lock's name in one step: linked there when the name is
/// free, swapped with what stands there otherwise. Another user can then no longer take the name: in
/// /tmp only a file's owner may remove or rename it. -1 when the name must be looked at again.
int placeFreshLockFile(const struct stat* foreign)
{
    QByteArray fresh;
    const int descriptor = makeFreshLockFile(fresh);
    if (descriptor < 0)
        return -1;
    const auto discard = [&] {
        unlink(fresh.constData());
        close(descriptor);
        return -1;
    };
    if (!foreign) {
        if (link(fresh.constData(), LockFile) != 0)
            return discard();
        unlink(fresh.constData());
        return descriptor;
    }
    if (renameat2(AT_FDCWD, fresh.constData(), AT_FDCWD, LockFile, RENAME_EXCHANGE) != 0) {
        // Without the exchange, the name is freed first, and another user may take it again meanwhile.
        if (errno == ENOSYS || errno == EINVAL) {
            if (const QString aside = setAside(LockFile); !aside.isEmpty())
                LOG_WARN(
                    QString("Set aside %1, which %2, as %3")
                        .arg(LockFile, exposureText(exposureOf(*foreign, LockFileDemand), *foreign), aside));
        }
        return discard();
    }
    // What was swapped out may be a sound lock that another Qarn process made a moment ago: it goes back.
    struct stat swapped = {};
    if (lstat(fresh.constData(), &swapped) == 0
        && exposureOf(swapped, LockFileDemand) == Exposure::RootsAlone) {
        renameat2(AT_FDCWD, fresh.constData(), AT_FDCWD, LockFile, RENAME_EXCHANGE);
        return discard();
    }
    const QString aside = setAsideAs(fresh, LockFile);
    LOG_WARN(QString("Set aside %1, which %2, as %3")
                 .arg(LockFile, exposureText(exposureOf(*foreign, LockFileDemand), *foreign),
                      aside.isEmpty() ? QFile::decodeName(fresh) : aside));
    return descriptor;
}

/// Only a file that others cannot open is one that they cannot hold: anyone may lock what he can
/// read. What another user left under the name is set aside, not deleted. So is one of root's that
/// others may open, as an earlier version of Qarn left it: whoever opened it then keeps his descriptor,
/// and his lock, however the file's mode changes afterwards. A file of root's with a second name is no
/// lock file of Qarn's: where the system lets users link files that they do not own, it is another file
/// of root's, whose mode must stay as it is.
int openOwnLockFile()
{
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        const int descriptor = openWithoutFollowing(LockFile, O_RDWR);
        struct stat found = {};
        if (descriptor >= 0 && fstat(descriptor, &found) == 0
            && exposureOf(found, LockFileDemand) == Exposure::RootsAlone)
            return descriptor;
        if (descriptor >= 0)
            close(descriptor);
        const bool exists = lstat(LockFile, &found) == 0;
        if (exists && exposureOf(found, LockFileDemand) == Exposure::RootsAlone)
            continue;
        if (const int placed = placeFreshLockFile(exists ? &found : nullptr); placed >= 0)
            return placed;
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
    if (!QoltIsStopWaiting() && take(lockExclusively))
        return true;
    if (!QoltIsStopWaiting())
        return false;
    // A process that is to end waits for the others' turns only so long, in all: a stop must end whatever
    // another process and Wexo do. The budget begins with the first wait.
    static const auto deadline = std::chrono::steady_clock::now() + StoppingLockBudget;
    const auto left = deadline - std::chrono::steady_clock::now();
    return lockWithin(
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds(0)));
}

bool CRestLock::lockWithin(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    return take([deadline](int descriptor) {
        for (;;) {
            if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
                return true;
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
                return false;
            waitFor(LockPollPause);
        }
    });
}

bool CRestLock::take(const std::function<bool(int)>& lockExclusively)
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
