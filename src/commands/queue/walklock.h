#pragma once

#include <QFile>

/// Lets one process at a time work through the task queue. A second walk would empty the staging directory
/// under the first, and take its item for interrupted.
class CWalkLock
{
public:
    /// Does not wait. The lock lasts until this object ends, or the process and those that share it die.
    CWalkLock();
    ~CWalkLock();

    bool isHeldElsewhere() const { return m_isHeldElsewhere; }
    QString path() const { return m_file.fileName(); }

    /// Whether the children that are started from now on keep the lock when they outlive this process.
    void shareWithChildren(bool share);

private:
    QFile m_file;
    bool m_isHeldElsewhere = false;
};
