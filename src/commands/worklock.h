#pragma once

#include <QString>

/// Lets one Qarn process at a time work on what the task queue, a baseline and the staging directory share: a
/// walk, a stage, a deploy, a verify, a deploy-finish, and a clear or move of the staging directory. A second
/// one would empty the staging directory under the first, or take its work for interrupted.
class CWorkLock
{
public:
    /// Does not wait. The lock lasts until this object ends, or the process and those that share it die.
    /// Within one process the lock nests: a command that holds it may run another that takes it, and the lock
    /// ends with the last holder.
    CWorkLock();
    ~CWorkLock();
    CWorkLock(const CWorkLock&) = delete;
    CWorkLock& operator=(const CWorkLock&) = delete;

    /// False when another process holds the lock, and when the lock file could not be opened: work that needs
    /// the lock does not go on without it.
    bool isHeld() const { return m_held; }
    bool isHeldElsewhere() const { return m_heldElsewhere; }
    static QString path();

    /// Whether the children that are started from now on keep the lock when they outlive this process.
    void shareWithChildren(bool share);

    /// Whether some process, this one included, holds the lock now. For reports that must not claim that work
    /// is in progress while nobody does it.
    static bool isHeldByAnyone();

    /// The console line for a command refused because another holds the lock.
    static QString refusal(const QString& what);

private:
    bool m_held = false;
    bool m_heldElsewhere = false;
};
