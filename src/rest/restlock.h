#pragma once

#include <QString>

#include <chrono>
#include <functional>

/// The lock file by which Qarn's processes take turns at the management processor. Locking nests
/// within a process.
class CRestLock
{
public:
    enum class Outcome {
        Taken,
        /// Another process held it for as long as this one waits.
        Held,
        /// The lock file cannot be had; logged.
        Failed,
    };

    CRestLock() = default;
    ~CRestLock();
    CRestLock(const CRestLock&) = delete;
    CRestLock& operator=(const CRestLock&) = delete;

    /// Waits for other processes as long as a sound turn may last, ten minutes; once a turn has not come
    /// so, takes only a free turn until it has had one or waitForTurnsAgain(). A process that is to end
    /// (stopWaitingForWexo()) waits ten seconds at most in all its waits together. A wait of more than a
    /// moment is told, with the holder, to the log and to tellWaitsAlso()'s teller, once for each holder;
    /// so is a holder that is no longer waited for. A failure has been logged.
    bool lock();
    /// Waits for them at most `limit`; false also when they hold it longer.
    bool lockWithin(std::chrono::milliseconds limit);
    void unlock();
    /// A new run of the service waits for a turn again as long as a sound one lasts, and has missed none.
    static void waitForTurnsAgain();
    /// Why this run could not ask Wexo: the holder of a turn that it waited for no longer, for the user;
    /// empty when it missed none.
    static QString missedTurnFailure();
    /// Who is told besides the log that the process waits for another's turn: a command's console.
    static void tellWaitsAlso(std::function<void(const QString&)> tell);

private:
    Outcome take(const std::function<Outcome(int)>& lockExclusively);

    int m_descriptor = -1;
    int m_depth = 0;
};

/// Holds the lock for a scope; false when it could not be taken.
class CRestLocker
{
public:
    explicit CRestLocker(CRestLock& lock) : m_lock(lock), m_isHeld(lock.lock()) {}
    /// Waits for the lock only when `isWanted`: a process that will send nothing to Wexo has no turn to
    /// wait for behind another's round.
    CRestLocker(CRestLock& lock, bool isWanted) : m_lock(lock), m_isHeld(isWanted && lock.lock()) {}
    ~CRestLocker()
    {
        if (m_isHeld)
            m_lock.unlock();
    }
    CRestLocker(const CRestLocker&) = delete;
    CRestLocker& operator=(const CRestLocker&) = delete;

    explicit operator bool() const { return m_isHeld; }

private:
    CRestLock& m_lock;
    const bool m_isHeld;
};
