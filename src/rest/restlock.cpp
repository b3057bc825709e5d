#include "restlock.h"

#include "lockholder.h"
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
/// A turn that has not come by then is no pause between two requests of another process: the user is told
/// whom Qarn waits for, long before the wait ends.
constexpr auto WaitNoticeDelay = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

/// Once a turn has not come within LongestTurn, the holder is stuck, and would cost each request the whole
/// time: the process then takes a turn only when it is free at once, until it has had one or tries Wexo
/// again.
std::atomic<bool> g_hasMissedATurn{false};

/// The holder whose turn this run waited for no longer, for the run's last word on why it failed.
struct MissedTurn
{
    /// As LockHolder::describe() names it; empty when no turn was missed.
    QString holder;
    /// The run was to end, and waited only seconds.
    bool wasStopping = false;
};
MissedTurn g_missedTurn;
/// Whom the log has named as the holder of a turn waited for, and as one given up: a service waits for
/// the same holder at each interval, and says so once.
QString g_toldWaitFor;
QString g_toldGaveUpOn;
std::function<void(const QString&)> g_tellAlso;

QString longestWait(bool isStopping)
{
    using std::chrono::duration_cast;
    return isStopping
               ? QString("%1 seconds").arg(duration_cast<std::chrono::seconds>(StoppingLockBudget).count())
               : QString("%1 minutes").arg(duration_cast<std::chrono::minutes>(LongestTurn).count());
}

void tellWait(int descriptor, bool isStopping)
{
    const QString holder = LockHolder::describe(descriptor);
    if (holder == g_toldWaitFor)
        return;
    g_toldWaitFor = holder;
    const QString notice =
        QString(
            "Waiting for another process's turn at Wexo to end: %1 holds %2. Qarn waits for it up to %3%4")
            .arg(holder, LockFile, longestWait(isStopping), isStopping ? ", as it is to end" : "");
    LOG_INFO(notice);
    if (g_tellAlso)
        g_tellAlso(notice);
}

void noteMissedTurn(int descriptor, bool isStopping)
{
    const QString holder = LockHolder::describe(descriptor);
    g_missedTurn = {holder, isStopping};
    if (holder == g_toldGaveUpOn)
        return;
    g_toldGaveUpOn = holder;
    QString named = holder;
    named[0] = named[0].toUpper();
    LOG_ERROR(isStopping
                  ? QString("%1 has held its turn at Wexo longer than a process that is to end waits "
                            "for it; this run waits for it no more")
                        .arg(named)
                  : QString("%1 has held its turn at Wexo for more than %2; this run waits for it no more")
                        .arg(named, longestWait(/*isStopping=*/false)));
}

/// A process that is to end waits for the others' turns only so long, in all: a stop must end whatever
/// another process and Wexo do. The budget begins with its first wait.
Clock::time_point stoppingDeadline()
{
    static const auto deadline = Clock::now() + StoppingLockBudget;
    return deadline;
}

/// Polls rather than blocks, so that every wait has its end, and a signal that asks the process to end
/// shortens the wait already under way.
CRestLock::Outcome lockBefore(int descriptor, const std::function<Clock::time_point()>& deadline)
{
    const auto start = Clock::now();
    bool isWaitTold = false;
    for (;;) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return CRestLock::Outcome::Taken;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return CRestLock::Outcome::Failed;
        if (Clock::now() >= deadline())
            return CRestLock::Outcome::Held;
        if (!isWaitTold && Clock::now() - start >= WaitNoticeDelay) {
            isWaitTold = true;
            tellWait(descriptor, QoltIsStopWaiting());
        }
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
    const Outcome outcome = take([&](int descriptor) {
        return lockBefore(descriptor, [&] {
            return QoltIsStopWaiting() ? std::min(start + limit, stoppingDeadline()) : start + limit;
        });
    });
    if (outcome == Outcome::Taken)
        g_hasMissedATurn = false;
    if (outcome != Outcome::Held)
        return outcome == Outcome::Taken;
    // A holder that has kept its turn since an earlier wait ended has been told already.
    if (QoltIsStopWaiting() || limit > std::chrono::milliseconds(0))
        noteMissedTurn(m_descriptor, QoltIsStopWaiting());
    if (!QoltIsStopWaiting())
        g_hasMissedATurn = true;
    return false;
}

void CRestLock::waitForTurnsAgain()
{
    g_hasMissedATurn = false;
    g_missedTurn = {};
}

QString CRestLock::missedTurnFailure()
{
    if (g_missedTurn.holder.isEmpty())
        return {};
    if (g_missedTurn.wasStopping)
        return QString(
                   "Wexo could not be asked: %1 held its turn at Wexo (%2) longer than a stop waits for it.")
            .arg(g_missedTurn.holder, LockFile);
    return QString(
               "Wexo could not be asked: %1 has held its turn at Wexo (%2) for more than %3, longer than a "
               "sound turn lasts. Wait until that process has ended, or end it if it is stuck, then try "
               "again.")
        .arg(g_missedTurn.holder, LockFile, longestWait(/*isStopping=*/false));
}

void CRestLock::tellWaitsAlso(std::function<void(const QString&)> tell)
{
    g_tellAlso = std::move(tell);
}

bool CRestLock::lockWithin(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    const Outcome outcome =
        take([deadline](int descriptor) { return lockBefore(descriptor, [deadline] { return deadline; }); });
    if (outcome == Outcome::Held)
        noteMissedTurn(m_descriptor, QoltIsStopWaiting());
    return outcome == Outcome::Taken;
}

CRestLock::Outcome CRestLock::take(const std::function<Outcome(int)>& lockExclusively)
{
    if (m_depth > 0) {
        ++m_depth;
        return Outcome::Taken;
    }
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        // A child that inherited the descriptor would share the lock.
        if (m_descriptor < 0)
            m_descriptor = openOwnLockFile(LockFile);
        if (m_descriptor < 0)
            break;
        // Another process's turn is told by the caller, once; only a lock that cannot be had is an error.
        if (const Outcome outcome = lockExclusively(m_descriptor); outcome != Outcome::Taken) {
            if (outcome == Outcome::Held)
                return outcome;
            break;
        }
        if (stillNamesTheFile(m_descriptor, LockFile)) {
            ++m_depth;
            return Outcome::Taken;
        }
        close(std::exchange(m_descriptor, -1));
    }
    LOG_ERROR("Unable to lock wexorest.lock");
    return Outcome::Failed;
}

void CRestLock::unlock()
{
    if (m_depth > 0 && --m_depth == 0)
        flock(m_descriptor, LOCK_UN);
}
