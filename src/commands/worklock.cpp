#include "worklock.h"

#include "global.h"
#include "logger.h"
#include "ownfiles.h"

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

// One descriptor for the whole process: a second open file would conflict with the first one's lock.
int g_descriptor = -1;
int g_holders = 0;

} // namespace

CWorkLock::CWorkLock()
{
    if (g_holders > 0) {
        ++g_holders;
        m_held = true;
        return;
    }
    g_descriptor = openLockFile();
    if (g_descriptor < 0) {
        LOG_ERROR(QString("Unable to open %1: %2").arg(path(), systemError()));
        return;
    }
    m_held = flock(g_descriptor, LOCK_EX | LOCK_NB) == 0;
    m_heldElsewhere = !m_held && errno == EWOULDBLOCK;
    if (m_held) {
        g_holders = 1;
        return;
    }
    if (!m_heldElsewhere)
        LOG_ERROR(QString("Unable to lock %1: %2").arg(path(), systemError()));
    close(g_descriptor);
    g_descriptor = -1;
}

CWorkLock::~CWorkLock()
{
    if (!m_held || --g_holders > 0)
        return;
    // Closing alone would leave the lock with a daemon that an installer has started.
    flock(g_descriptor, LOCK_UN);
    close(g_descriptor);
    g_descriptor = -1;
}

QString CWorkLock::path()
{
    return CGlobal::g_engineTmpDir.absoluteFilePath("queue.lock");
}

void CWorkLock::shareWithChildren(bool share)
{
    if (m_held)
        fcntl(g_descriptor, F_SETFD, share ? 0 : FD_CLOEXEC);
}

bool CWorkLock::isHeldByAnyone()
{
    if (g_holders > 0)
        return true;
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
