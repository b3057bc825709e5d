#pragma once

#include <QString>

#include <optional>

/// The lock that makes one process the service. The service takes it before any other work and holds it
/// for its whole life, so a second service started at the same moment never gets past its start, and
/// whoever holds it is the service that runs: a pid file may outlive its process, a lock cannot.
///
/// A service that ends by itself marks that while it still holds the lock: no other service starts before
/// it is gone, and whoever would start one can tell that it is to wait for that, not take it for a service
/// that goes on.
class CServiceLock
{
public:
    /// The process that holds the lock.
    struct Holder
    {
        int pid;
        /// It has marked itself as ending.
        bool isEnding;
    };

    CServiceLock() = default;
    /// Removes the pid file when it names this process, and releases the lock.
    ~CServiceLock();
    CServiceLock(const CServiceLock&) = delete;
    CServiceLock& operator=(const CServiceLock&) = delete;

    /// Takes the lock without waiting. False when another process holds it or it cannot be had;
    /// `refusal` then says why.
    bool take(QString& refusal);

    /// The process that holds the lock, this one included; nothing when none does.
    static std::optional<int> holder();
    static std::optional<Holder> holding();

    /// For the service that holds the lock: marks it as ending, or takes the mark back. False when that
    /// could not be done, and the lock is then as it was.
    static bool markEnding();
    static bool unmarkEnding();
    /// For the service that holds the lock and has ended its work: removes its pid file and releases the
    /// lock before the process ends, so that what it still does no longer passes for a service.
    static void release();

private:
    void releaseHere();

    int m_descriptor = -1;
};
