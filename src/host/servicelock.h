#pragma once

#include <QString>

#include <optional>

/// The lock that makes one process the service. The service takes it before any other work and holds it
/// for its whole life, so a second service started at the same moment never gets past its start, and
/// whoever holds it is the service that runs: a pid file may outlive its process, a lock cannot.
class CServiceLock
{
public:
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

private:
    int m_descriptor = -1;
};
