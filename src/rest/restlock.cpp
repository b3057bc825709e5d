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
#include <atomic>
#include <utility>

namespace {

constexpr char LockFile[] = "/tmp/wexorest.lock";
constexpr int LockAttempts = 10;
/// Short enough to be a real pause also where long ones are skipped, so that a turn that another process
/// leaves between two of its requests is taken.
constexpr auto LockPollPause = std::chrono::milliseconds(20);
constexpr auto BriskPollTime = std::chrono::seconds(5);
/// A wait that has lasted longer is at no one's request, and asks less often.
constexpr auto SlowPollPause = std::chrono::milliseconds(200);
/// Longer than any sound turn: a round at a silent Wexo takes about two minutes, and a request may wait
/// out a busy Wexo for five more. A process that holds its turn longer is stuck, and is not waited for.
constexpr auto LongestTurn = std::chrono::minutes(10);
/// How long a process that is to end waits for the lock, in all its requests together.
constexpr auto StoppingLockBudget = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

/// Once a turn has not come within LongestTurn, the holder is stuck, and would cost each request the whole
/// time: the process then takes a turn only when it is free at once, until it has had one or tries Wexo
/// again.
std::atomic<bool> g_hasMissedATurn{false};

/// A process that is to end waits for the others' turns only so long, in all: a stop must end whatever
/// another process and Wexo do. The budget begins with its first wait.
Clock::time_point stoppingDeadline()
{
    static const auto deadline = Clock::now() + StoppingLockBudget;
    return deadline;
}

/// Polls rather than blocks, so that every wait has its end, and a signal that asks the process to end
/// shortens the wait already under way.
bool lockBefore(int descriptor, const std::function<Clock::time_point()>& deadline)
{
    const auto start = Clock::now();
    for (;;) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline())
            return false;
        waitFor(Clock::now() - start < BriskPollTime ? LockPollPause : SlowPollPause);
    }
}

} // namespace

CRestLock::~CRestLock()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

bool CRestLock::lock()
{
    const auto start = Clock::now();
    const std::chrono::milliseconds limit = g_hasMissedATurn ? std::chrono::milliseconds(0) : LongestTurn;
    const bool isTaken = take([&](int descriptor) {
        return lockBefore(descriptor, [&] {
            return QoltIsStopWaiting() ? std::min(start + limit, stoppingDeadline()) : start + limit;
        });
    });
    if (isTaken)
        g_hasMissedATurn = false;
    if (isTaken || QoltIsStopWaiting())
        return isTaken;
    if (limit > std::chrono::milliseconds(0) && Clock::now() - start >= limit) {
        g_hasMissedATurn = true;
        LOG_ERROR(
            QString("Another process of Qarn has held its turn at Wexo for more than %1 minutes; this run "
                    "waits for it no more")
                .arg(std::chrono::duration_cast<std::chrono::minutes>(LongestTurn).count()));
    }
    return false;
}

void CRestLock::waitForTurnsAgain()
{
    g_hasMissedATurn = false;
}

bool CRestLock::lockWithin(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    return take(
        [deadline](int descriptor) { return lockBefore(descriptor, [deadline] { return deadline; }); });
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
