#include "restlock.h"

#include "logger.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr char LockFile[] = "/tmp/wexorest.lock";

bool lockExclusively(int descriptor)
{
    int result = 0;
    do {
        result = flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

CRestLock::~CRestLock()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

bool CRestLock::lock()
{
    // A child that inherited the descriptor would share the lock, and anyone can plant a link in /tmp.
    if (m_descriptor < 0)
        m_descriptor = open(LockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (m_descriptor < 0 || (m_depth == 0 && !lockExclusively(m_descriptor))) {
        LOG_ERROR("Unable to lock wexorest.lock");
        return false;
    }
    ++m_depth;
    return true;
}

void CRestLock::unlock()
{
    if (m_depth > 0 && --m_depth == 0)
        flock(m_descriptor, LOCK_UN);
}
