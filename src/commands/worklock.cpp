#include "worklock.h"

#include "global.h"
#include "logger.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Root alone may open the file, so no other user can hold the lock to stop Qarn.
int openLockFile()
{
    return open(QFile::encodeName(CWorkLock::path()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                S_IRUSR | S_IWUSR);
}

} // namespace

CWorkLock::CWorkLock() : m_descriptor(openLockFile())
{
    if (m_descriptor < 0) {
        LOG_ERROR(QString("Unable to open %1: %2").arg(path(), QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    m_held = flock(m_descriptor, LOCK_EX | LOCK_NB) == 0;
    m_heldElsewhere = !m_held && errno == EWOULDBLOCK;
    if (!m_held && !m_heldElsewhere)
        LOG_ERROR(QString("Unable to lock %1: %2").arg(path(), QString::fromLocal8Bit(strerror(errno))));
}

CWorkLock::~CWorkLock()
{
    if (m_descriptor < 0)
        return;
    // Closing alone would leave the lock with a daemon that an installer has started.
    if (m_held)
        flock(m_descriptor, LOCK_UN);
    close(m_descriptor);
}

QString CWorkLock::path()
{
    return CGlobal::g_engineTmpDir.absoluteFilePath("queue.lock");
}

void CWorkLock::shareWithChildren(bool share)
{
    if (m_descriptor >= 0)
        fcntl(m_descriptor, F_SETFD, share ? 0 : FD_CLOEXEC);
}

bool CWorkLock::isHeldByAnyone()
{
    const int descriptor = open(QFile::encodeName(path()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    const bool held = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(descriptor);
    return held;
}

QString CWorkLock::refusal(const QString& what)
{
    return QString(
               "Another Qarn process, or an installer that it started, is working on the Wexo task queue. %1")
        .arg(what);
}
