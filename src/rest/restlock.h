#pragma once

#include <chrono>
#include <functional>

/// The lock file by which Qarn's processes take turns at the management processor. Locking nests
/// within a process.
class CRestLock
{
public:
    CRestLock() = default;
    ~CRestLock();
    CRestLock(const CRestLock&) = delete;
    CRestLock& operator=(const CRestLock&) = delete;

    /// Waits for other processes as long as a sound turn may last, ten minutes; once a turn has not come
    /// so, takes only a free turn until it has had one or waitForTurnsAgain(). A process that is to end
    /// (stopWaitingForWexo()) waits ten seconds at most in all its waits together. A failure has been
    /// logged.
    bool lock();
    /// Waits for them at most `limit`; false also when they hold it longer.
    bool lockWithin(std::chrono::milliseconds limit);
    void unlock();
    /// A new run of the service waits for a turn again as long as a sound one lasts.
    static void waitForTurnsAgain();

private:
    bool take(const std::function<bool(int)>& lockExclusively);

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
