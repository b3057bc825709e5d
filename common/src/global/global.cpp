#include "global.h"

#include "logger.h"
#include "ownfiles.h"
#include "retcode.h"
#include "waits.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextCodec>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char WorkTreeParent[] = "/var/tmp";
constexpr char WorkTreeName[] = "qarn";
constexpr char SystemTempDir[] = "/tmp";
constexpr char OldInstallationDir[] = "/opt/zqv/zqvqarn";
constexpr auto ShutDownEvent = static_cast<QEvent::Type>(192);

// Set up before the logger exists, and logged once it does.
QString workTreeNotice;
QString workTreeFailure;

// Qt encodes file names and program arguments with the locale's codec, and a service has no locale.
[[maybe_unused]] const bool LocaleIsUtf8 = [] {
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    return true;
}();

QElapsedTimer startedTimer()
{
    QElapsedTimer timer;
    timer.start();
    return timer;
}

/// A fresh tree on a full volume could hold neither the login nor a log. An existing one is kept in use
/// even then: what it holds, a staged baseline, may be what an administrator has to clear.
QString whyFreshTreeCannotBeWritten(const QString& path)
{
    QByteArray probe = QFile::encodeName(path + "/.writable-XXXXXX");
    const int descriptor = mkostemp(probe.data(), O_CLOEXEC);
    if (descriptor < 0)
        return QString("nothing can be written in %1: %2").arg(path, systemError());
    const bool written = write(descriptor, "1", 1) == 1;
    const int error = errno;
    close(descriptor);
    unlink(probe.constData());
    if (written)
        return {};
    errno = error;
    return QString("nothing can be written in %1: %2").arg(path, systemError());
}

/// The parent, /var/tmp, is open to all: whoever is first may create the work tree, or plant links in
/// one that others can write. makePrivateTree() takes the name from him. Qarn never works in a folder
/// that is not its own, so without one the work tree stays unset.
bool createWorkTreeIn(const QString& parentPath)
{
    const QDir parent(parentPath);
    const QString path = parent.absoluteFilePath(WorkTreeName);
    QString notice;
    QString failure;
    const bool isFresh = !QFileInfo::exists(path);
    bool made = parent.mkpath(".") && makePrivateTree(path, notice, failure);
    if (made && isFresh) {
        failure = whyFreshTreeCannotBeWritten(path);
        made = failure.isEmpty();
        // So that the next command does not take it for a tree that already holds Qarn's files.
        if (!made)
            rmdir(QFile::encodeName(path).constData());
    }
    if (!notice.isEmpty()) {
        CGlobal::printOnConsole(notice, /*newline=*/true);
        workTreeNotice = notice;
    }
    if (!made) {
        if (failure.isEmpty())
            failure = QString("%1 cannot be made").arg(parentPath);
        workTreeFailure = QString("Unable to set up the work folder %1, because %2").arg(path, failure);
        CGlobal::printOnConsole("ERROR :: " + workTreeFailure, /*newline=*/true);
        CGlobal::printOnConsole(
            QString("ERROR :: Not able to create the QARN directory in %1\n").arg(parent.canonicalPath()),
            /*newline=*/true);
        return false;
    }
    workTreeFailure.clear();
    CGlobal::g_engineTmpDir.setPath(path);
    return true;
}

bool lockWholeFile(int descriptor)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(descriptor, F_SETLK, &lock) == 0;
}

} // namespace

QDir CGlobal::g_engineTmpDir;
QDir CGlobal::g_tmpDir;
QDir CGlobal::g_oldZQVQARNDir;
QDir CGlobal::g_qarnBinDir;
QElapsedTimer CGlobal::g_timer = startedTimer();
bool CGlobal::isAuto = false;
int CGlobal::m_fdServiceLockFile = 0;
int CGlobal::m_fdOnDemandLockFile = 0;

bool CGlobal::isAutoMode()
{
    return isAuto;
}

bool CGlobal::setTempDir(const QString& parent)
{
    if (!parent.isEmpty() && createWorkTreeIn(parent))
        return true;
    if (!createWorkTreeIn(WorkTreeParent))
        return false;
    QString unused;
    return getOldZQVQARNDir() && getTempDir(unused);
}

QString CGlobal::workTreeFailure()
{
    return ::workTreeFailure;
}

void CGlobal::logWorkTreeNotice()
{
    if (!workTreeNotice.isEmpty())
        LOG_WARN(std::exchange(workTreeNotice, {}));
}

bool CGlobal::getTempDir(QString&)
{
    g_tmpDir.setPath(QDir(WorkTreeParent).absoluteFilePath(WorkTreeName));
    return true;
}

bool CGlobal::getZQVBRELOTempDir(QString& dir)
{
    return getTempPath(dir);
}

bool CGlobal::getTempPath(QString& dir)
{
    dir = SystemTempDir;
    return true;
}

bool CGlobal::getOldZQVQARNDir()
{
    g_oldZQVQARNDir.setPath(OldInstallationDir);
    return true;
}

bool CGlobal::getAppDataStagingDirPath(QString&)
{
    return false;
}

void CGlobal::sleep(int milliseconds)
{
    waitUnlessSignalled(std::chrono::milliseconds(milliseconds));
}

void CGlobal::initiateShutDown()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        QCoreApplication::postEvent(application, new QEvent(ShutDownEvent));
}

bool CGlobal::checkStringWithinSubstrings(const QString& text, const QString& start, const QString& end)
{
    return !extractStringWithinSubstrings(text, start, end).isEmpty();
}

QString CGlobal::extractStringWithinSubstrings(const QString& text, const QString& start, const QString& end)
{
    QString rest = text;
    if (const int position = rest.lastIndexOf(end); position >= 0)
        rest.remove(position, end.size());
    if (const int position = rest.indexOf(start); position >= 0)
        rest.remove(position, start.size());
    return rest.trimmed();
}

bool CGlobal::isProcessRunning(qint64 pid)
{
    // To kill() the other ids mean groups of processes, and one of those always exists.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool CGlobal::isZQVQARNOnDemandRunning()
{
    return false;
}

bool CGlobal::isZQVQARNServiceRunning()
{
    return checkForRunningZQVToolsInstance(InstanceToCheck::Service);
}

bool CGlobal::checkForFileLock(InstanceToCheck)
{
    return true;
}

bool CGlobal::lockRunningZQVToolsInstance(InstanceToCheck)
{
    return false;
}

bool CGlobal::checkForRunningZQVToolsInstance(InstanceToCheck)
{
    return true;
}

int CGlobal::unlockFileForConcurrency(InstanceToCheck)
{
    return RetCode::Ok;
}

int CGlobal::lockFileForConcurrency(InstanceToCheck kind)
{
    LOG_INFO("In lockFileForConcurrency\n");
    const bool onDemand = kind == InstanceToCheck::OnDemand;
    const QString path = QDir(SystemTempDir).absoluteFilePath(onDemand ? "ondemand.lock" : "service.lock");
    LOG_INFO(QString("lockFile = [%1]").arg(path));
    if (onDemand)
        LOG_INFO("Inside the Ondemand lock attempt");

    int& descriptor = onDemand ? m_fdOnDemandLockFile : m_fdServiceLockFile;
    if (descriptor <= 0)
        descriptor = openOwnLockFile(path); // anyone may put a file of that name in /tmp, and lock it
    if (descriptor < 0) {
        LOG_ERROR(QString("Unable to create %1 file").arg(path));
        return RetCode::Failed;
    }
    if (!lockWholeFile(descriptor)) {
        LOG_ERROR(
            QString(onDemand ? "Could not lock ondemand lock file=%1" : "Could not lock service lock file=%1")
                .arg(path));
        return RetCode::Failed;
    }
    LOG_INFO(QString(onDemand ? "Locked the on demand file lock=%1" : "Locked the service file lock=%1")
                 .arg(path));
    return RetCode::Ok;
}

bool CGlobal::closeStandardFds()
{
    LOG_INFO("ZQVTools: closeStandardFds\n");
    return true;
}
