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
constexpr int LockAttempts = 10;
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
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        // A child that inherited the descriptor would share the lock.
        if (m_descriptor < 0)
            m_descriptor = openOwnLockFile(LockFile);
        if (m_descriptor < 0 || !lockExclusively(m_descriptor))
            break;
        if (stillNamesTheFile(m_descriptor, LockFile)) {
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
