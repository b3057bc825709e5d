#include "walklock.h"

#include "global.h"
#include "logger.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

CWalkLock::CWalkLock() : m_file(CGlobal::g_engineTmpDir.absoluteFilePath("queue.lock"))
{
    if (m_file.open(QIODevice::Append))
        m_isHeldElsewhere = flock(m_file.handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    else
        LOG_WARN(QString("Unable to open %1, going on without the lock").arg(path()));
}

CWalkLock::~CWalkLock()
{
    // Closing alone would leave the lock with a daemon that an installer has started.
    if (m_file.isOpen())
        flock(m_file.handle(), LOCK_UN);
}

void CWalkLock::shareWithChildren(bool share)
{
    if (m_file.isOpen())
        fcntl(m_file.handle(), F_SETFD, share ? 0 : FD_CLOEXEC);
}
