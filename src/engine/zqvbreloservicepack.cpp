// The service pack's bundle file, and the update manager's database cache.

#include "zqvbreloadapter.h"

#include "logger.h"
#include "retcode.h"
#include "textutil.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString NoBundleMessage = "Bundle XML file is not found in this ISO; ISO is not a valid DORLO";
const QStringList CacheFilePatterns = {"*.pdb-wal", "*.pdb-shm"};

struct Removals
{
    int done = 0;
    int failed = 0;
};

struct FolderCloser
{
    void operator()(DIR* folder) const { closedir(folder); }
};
using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

/// Null for a link.
OpenFolder openFolder(int parent, const char* name)
{
    const int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    OpenFolder folder(fdopendir(descriptor));
    if (!folder)
        close(descriptor);
    return folder;
}

// Anybody can write to /tmp. Going by descriptors, the walk cannot be led elsewhere even by a folder that
// is swapped for a link while it runs.
void removeCacheFiles(int parent, const char* folderName, Removals& removals)
{
    const OpenFolder folder = openFolder(parent, folderName);
    if (!folder)
        return;
    const int here = dirfd(folder.get());
    while (const dirent* entry = readdir(folder.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        struct stat status = {};
        if (name == "." || name == ".." || fstatat(here, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            removeCacheFiles(here, entry->d_name, removals);
        else if (S_ISREG(status.st_mode) && QDir::match(CacheFilePatterns, name))
            ++(unlinkat(here, entry->d_name, 0) == 0 ? removals.done : removals.failed);
    }
}

} // namespace

bool CZQVBRELOAdapter::getBPXMLFile(const QString& directory, QString& path)
{
    const QFileInfoList bundles = QDir(directory).entryInfoList({"bp*.xml"});
    if (bundles.isEmpty())
        return false;
    path = bundles.first().absoluteFilePath();
    return true;
}

int CZQVBRELOAdapter::isDORLOValid(const QString& directory)
{
    if (QString path; getBPXMLFile(directory, path))
        return RetCode::Ok;
    LOG_ERROR(NoBundleMessage);
    return RetCode::Failed;
}

int CZQVBRELOAdapter::readDORLOVersion(QString& version) const
{
    QString path;
    if (!getBPXMLFile(m_sourcePath, path)) {
        LOG_ERROR(NoBundleMessage);
        return RetCode::Failed;
    }
    const HSharedPtr bundle = CHIntent::toHIntentFromNormalXMLFile(path);
    if (!bundle) {
        LOG_ERROR(QString("Failed to read the contents of file %1").arg(path));
        return RetCode::Failed;
    }
    const HSharedPtr element = bundle->child("version");
    if (!element) {
        LOG_INFO(QString("version field is empty in xml file %1").arg(path));
        return RetCode::Failed;
    }

    version = element->text("value__attr");
    if (const QString revision = element->text("revision__attr"); !revision.isEmpty())
        version += ' ' + revision;
    LOG_HEALTH(
        QString("Bundle XML file is : %1 and DORLO version is : %2").arg(oneLine(path), oneLine(version)));
    return RetCode::Ok;
}

bool CZQVBRELOAdapter::removeDbCacheFiles(const QString& directory)
{
    // Without its trailing slash, which would lead through a link.
    Removals removals;
    removeCacheFiles(AT_FDCWD, QFile::encodeName(QDir::cleanPath(directory)).constData(), removals);
    return removals.done > 0 && removals.failed == 0;
}
