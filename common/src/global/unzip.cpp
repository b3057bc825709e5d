#include "global.h"
#include "logger.h"
#include "ownfiles.h"
#include "retcode.h"
#include "textutil.h"

#include <unzip.h>

#include <array>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr unsigned BlockBytes = 64 * 1024;

using Archive = std::unique_ptr<std::remove_pointer_t<unzFile>, decltype(&unzClose)>;

struct Entry
{
    QString name;
    quint64 size;
};

std::optional<Entry> currentEntry(unzFile archive)
{
    unz_file_info64 info = {};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    QByteArray name(static_cast<int>(info.size_filename), '\0');
    if (unzGetCurrentFileInfo64(archive, nullptr, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    return Entry{QString::fromLatin1(name), info.uncompressed_size};
}

bool isWithin(const QString& path, const QString& folder)
{
    return (path + '/').startsWith(folder.endsWith('/') ? folder : folder + '/');
}

/// Also through the links that the destination may hold already; an archive creates none.
bool staysInside(const QString& target, const QString& destination)
{
    if (!isWithin(target, destination))
        return false;
    const QString realDestination = QFileInfo(destination).canonicalFilePath();
    for (QFileInfo step(target); step.filePath() != destination; step.setFile(step.path())) {
        if (step.isSymLink() && !isWithin(step.canonicalFilePath(), realDestination))
            return false;
    }
    return true;
}

bool reportShortTransfer(const QString& complaint, quint64 done, const Entry& entry)
{
    LOG_ERROR(complaint.arg(QString::number(done), entry.name, QString::number(entry.size)));
    return false;
}

/// In blocks, because the size that an archive claims cannot be trusted with memory.
bool copyEntryData(unzFile archive, const Entry& entry, QFile& file)
{
    std::array<char, BlockBytes> block;
    quint64 done = 0;
    while (done < entry.size) {
        const int count = unzReadCurrentFile(archive, block.data(), BlockBytes);
        if (count <= 0)
            return reportShortTransfer("Only %1 bytes are read from %2 whereas actual file size is %3", done,
                                       entry);
        if (file.write(block.data(), count) != count)
            return reportShortTransfer("Only %1 bytes are written to %2 whereas actual file size is %3",
                                       file.size(), entry);
        done += count;
    }
    // Closing the entry is what compares its checksum.
    if (unzCloseCurrentFile(archive) != UNZ_OK) {
        LOG_ERROR(QString("The checksum of %1 does not match its content").arg(oneLine(entry.name)));
        return false;
    }
    return true;
}

bool extractFile(unzFile archive, const Entry& entry, const QString& target)
{
    const QString folder = QFileInfo(target).path();
    if (!QDir().mkpath(folder))
        LOG_ERROR(QString("Failed to create directory with absolute path %1").arg(folder));

    // What is unpacked is later run as root: it is written only to a file of its own, never through a link.
    const int descriptor = openWithoutFollowing(target, O_WRONLY | O_CREAT | O_TRUNC);
    QFile file(target);
    if (descriptor < 0
        || !file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                      QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0)
            close(descriptor);
        LOG_ERROR(QString("Failed to open %1 for writing").arg(target));
        return false;
    }
    if (copyEntryData(archive, entry, file))
        return true;
    // A damaged file must not be left where it could be installed.
    file.close();
    QFile::remove(target);
    return false;
}

bool extractFolder(const Entry& entry, const QString& target, const QString& destination)
{
    if (QDir().mkpath(target))
        return true;
    LOG_ERROR(
        QString("Failed to create sub directory [%1] inside %2").arg(entry.name.chopped(1), destination));
    return false;
}

bool extractCurrentEntry(unzFile archive, const QString& destination)
{
    const std::optional<Entry> entry = currentEntry(archive);
    if (!entry || unzOpenCurrentFile(archive) != UNZ_OK)
        return false;

    const QString target = QDir::cleanPath(destination + '/' + entry->name);
    if (entry->name.startsWith('/') || !staysInside(target, destination)) {
        LOG_ERROR(
            QString("The zip entry %1 leads outside %2").arg(oneLine(entry->name), oneLine(destination)));
        return false;
    }
    return entry->name.endsWith('/') ? extractFolder(*entry, target, destination)
                                     : extractFile(archive, *entry, target);
}

} // namespace

int CGlobal::unzipComponent(const QString& archivePath, const QString& destinationDir)
{
    const Archive archive(unzOpen64(qUtf8Printable(archivePath)), &unzClose);
    if (!archive) {
        LOG_ERROR(QString("Unable to open the zip file %1").arg(archivePath));
        return RetCode::Failed;
    }

    const QString destination = QDir::cleanPath(QDir(destinationDir).absolutePath());
    int status = UNZ_OK;
    for (; status == UNZ_OK; status = unzGoToNextFile(archive.get())) {
        if (!extractCurrentEntry(archive.get(), destination))
            return RetCode::Failed;
    }
    return status == UNZ_END_OF_LIST_OF_FILE ? RetCode::Ok : RetCode::Failed;
}
