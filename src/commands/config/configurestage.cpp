// "-configure stage": the keys and signatures of the scripts, from the floppy image of the tasks.

#include "configurecommandexecutor.h"

#include "global.h"
#include "isomounter.h"
#include "namedpath.h"
#include "ownfiles.h"
#include "textutil.h"
#include "waits.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <memory>
#include <optional>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList SignatureFiles{BIOS_ACTUATOR_ZIP_SIG, LOCALSTORAGE_ACTUATOR_ZIP_SIG};

constexpr int MountAttempts = 3;
constexpr auto MountRetryWait = 60s;
constexpr auto EjectWait = 15s;

/// A key or a signature is a few kilobytes; a floppy image holds less than two megabytes.
constexpr qint64 MaxSignatureFileSize = 2 * 1024 * 1024;

/// The names in the folder, but for those that begin with a dot, by name without regard to case.
QStringList namesIn(const CNamedFolder& folder)
{
    QStringList names;
    const int listing = fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0);
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(listing < 0 ? nullptr : fdopendir(listing), closedir);
    if (!directory) {
        if (listing >= 0)
            close(listing);
        return names;
    }
    while (const dirent* entry = readdir(directory.get())) {
        if (entry->d_name[0] != '.')
            names << QFile::decodeName(entry->d_name);
    }
    std::sort(names.begin(), names.end(), [](const QString& one, const QString& other) {
        return one.compare(other, Qt::CaseInsensitive) < 0;
    });
    return names;
}

/// The content of the regular file `name` of the folder. Empty, with `why` saying so, for anything else:
/// the image is Wexo's or whoever put it on the virtual media, and a link on it could lead to any file of
/// root's, a pipe would never end.
std::optional<QByteArray> readRegularFileIn(const CNamedFolder& folder, const QString& name, QString& why)
{
    // A device is not even opened: opening one may act on it, whatever the image's mount allows.
    const QByteArray encodedName = QFile::encodeName(name);
    struct stat named
    {
    };
    if (fstatat(folder.descriptor(), encodedName.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        why = systemError();
        return std::nullopt;
    }
    if (S_ISLNK(named.st_mode)) {
        why = "it is a link";
        return std::nullopt;
    }
    if (!S_ISREG(named.st_mode)) {
        why = "it is not a regular file";
        return std::nullopt;
    }
    const int descriptor =
        openat(folder.descriptor(), encodedName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        why = errno == ELOOP ? "it is a link" : systemError();
        return std::nullopt;
    }
    const auto closing = qScopeGuard([descriptor] { close(descriptor); });
    struct stat entry
    {
    };
    if (fstat(descriptor, &entry) != 0 || !S_ISREG(entry.st_mode) || entry.st_dev != named.st_dev
        || entry.st_ino != named.st_ino) {
        why = "it is not a regular file";
        return std::nullopt;
    }
    if (entry.st_size > MaxSignatureFileSize) {
        why = QString("it is larger than %1 bytes").arg(MaxSignatureFileSize);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        why = file.errorString();
        return std::nullopt;
    }
    const QByteArray content = file.read(MaxSignatureFileSize + 1);
    if (file.error() != QFile::NoError || content.size() > MaxSignatureFileSize) {
        why = file.error() != QFile::NoError ? file.errorString() : "it grew while it was read";
        return std::nullopt;
    }
    return content;
}

bool isFloppyImageUrl(const QString& uri)
{
    const QString text = uri.toLower();
    return (text.startsWith("http://") || text.startsWith("https://")) && text.endsWith(".img");
}

} // namespace

int CConfigureCommandExecutor::stageSignatures()
{
    QString path;
    const bool hasUsbDrive = CISOMounter::findFloppyMountedPath(path, SignatureFiles);
    const bool mustMount = path.isEmpty();
    if (mustMount && (!hasUsbDrive || freeVirtualFloppy())) {
        LOG_INFO("Qarn will mount the correct image available in TaskSettings.");
        path = mountAndFindMountedPath();
    }
    if (path.isEmpty()) {
        printError("Staging for configuration operation failed. The discovered floppy path is incorrect");
        return RetCode::Failed;
    }

    LOG_INFO(QString("Floppy location = %1").arg(path));
    if (!QDir().mkpath(SignatureFolder)) {
        printError("The creation of the signature folder failed. Cannot continue with configure.");
        return RetCode::Failed;
    }

    const bool copied = copySignatureFiles(path);
    if (!copied)
        printError(QString("The copy of signature files from [%1] failed. Signature verification will fail "
                           "during configure.")
                       .arg(path));
    const bool released = !mustMount || ejectOwnFloppy();
    return copied && released ? RetCode::Ok : RetCode::Failed;
}

/// For when the host has USB drives, but none with a signature: one may be another floppy image.
bool CConfigureCommandExecutor::freeVirtualFloppy()
{
    LOG_INFO("Required files are not available at mounted location.");
    if (!m_adapter.isMediaMounted(MediaKind::Floppy)) {
        LOG_INFO("Wexo Virtual Media USB/Floppy is not mounted, dismount not required.");
        return true;
    }

    LOG_INFO("Qarn will dismount the existing image.");
    if (disMountVirtualMediaFloppy() != RetCode::Ok) {
        printError("Dismounting the existing path failed. Cannot continue with configure.");
        return false;
    }
    waitFor(EjectWait);
    LOG_INFO("Floppy dismounted successfully");
    return true;
}

bool CConfigureCommandExecutor::ejectOwnFloppy()
{
    const bool ejected = disMountVirtualMediaFloppy() == RetCode::Ok;
    LOG_INFO(ejected ? "Floppy dismounted successfully" : "Dismounting the Floppy failed.");
    if (!ejected)
        printWarning(CISOMounter::leftInsertedWarning(MediaKind::Floppy));
    return ejected;
}

QString CConfigureCommandExecutor::getFloppyUriPath()
{
    for (const HSharedPtr& task : naxoInterface.getHIntentList(taskNamespace(), Member::TaskSettings)) {
        const HSharedPtr baseline = baselineSettingsOf(task);
        if (QString uri = baseline ? baseline->text(Member::SourceUri) : QString(); !uri.isEmpty()) {
            LOG_INFO(QString("Floppy URI found = [%1]").arg(oneLine(maskUriCredentials(uri))));
            return uri;
        }
    }
    printError("Floppy URI not found in TaskSettings.");
    return {};
}

int CConfigureCommandExecutor::mountVirtualMediaFloppy()
{
    const QString uri = getFloppyUriPath();
    if (uri.isEmpty())
        return RetCode::Failed;
    if (!isFloppyImageUrl(uri)) {
        printError(QString("The task's image %1 is no http or https URI of an .img file")
                       .arg(oneLine(maskUriCredentials(uri))));
        return RetCode::Failed;
    }

    CISOMounter mounter(m_adapter);
    for (int attempt = 1;; ++attempt) {
        LOG_INFO(QString("Floppy URI [%1] mount attempt %2 retry count %3\n")
                     .arg(maskUriCredentials(uri), QString::number(attempt), QString::number(MountAttempts)));
        QString mountedPath;
        const int rc = mounter.mountISO(uri, mountedPath, MediaKind::Floppy);
        if (rc == RetCode::Ok)
            LOG_INFO("Successfully mounted the floppy drive.");
        if (rc == RetCode::MediaInUse)
            LOG_INFO("Wexo Virtual Media is busy.");
        if (rc != RetCode::Ok && attempt == MountAttempts && mounter.isImageLeftInserted())
            printWarning(CISOMounter::leftInsertedWarning(MediaKind::Floppy));
        if (rc != RetCode::Ok && attempt == MountAttempts)
            printError(
                QString("Unable to mount the image %1 from Wexo Virtual Media (Floppy)%2")
                    .arg(oneLine(maskUriCredentials(uri)), rc == RetCode::MediaInUse ? ": it is busy" : ""));
        if (rc == RetCode::Ok || attempt == MountAttempts)
            return rc;

        LOG_INFO(
            QString("Mount attempt failed sleeping for %1 seconds before retry %2 out of total %3 retries.")
                .arg(MountRetryWait.count())
                .arg(attempt + 1)
                .arg(attempt + MountAttempts));
        waitFor(MountRetryWait);
    }
}

QString CConfigureCommandExecutor::mountAndFindMountedPath()
{
    QString path;
    if (mountVirtualMediaFloppy() == RetCode::Ok)
        CISOMounter::findFloppyMountedPath(path, SignatureFiles);
    return path;
}

int CConfigureCommandExecutor::disMountVirtualMediaFloppy()
{
    return CISOMounter(m_adapter).disMount(MediaKind::Floppy);
}

bool CConfigureCommandExecutor::copySignatureFiles(const QString& mountPath)
{
    LOG_INFO(QString("The Floppy image has been successfully mounted on [%1]").arg(mountPath));
    CGlobal::clearFolder(SignatureFolder);
    // A drive that the host lists may be mounted anywhere: its folder is walked like any that others name.
    QString refusal;
    const CNamedFolder image = openNamedFolder(mountPath, /*createMissing=*/false, refusal);
    const CNamedFolder signatures = openNamedFolder(SignatureFolder, /*createMissing=*/false, refusal);
    if (!image.isOpen() || !signatures.isOpen()) {
        LOG_ERROR(QString("Unable to copy the signature files: %1").arg(oneLine(refusal)));
        return false;
    }
    for (const QString& name : namesIn(image)) {
        QString why;
        if (struct stat entry{};
            fstatat(image.descriptor(), QFile::encodeName(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(entry.st_mode))
            continue;
        const std::optional<QByteArray> content = readRegularFileIn(image, name, why);
        if (!content) {
            LOG_WARN(
                QString("Not copying %1 from the floppy image: %2").arg(oneLine(image.pathOf(name)), why));
            continue;
        }
        if (!writeFileIn(signatures, name, *content, refusal, LinkAtName::Replace)) {
            LOG_ERROR(QString("Unable to copy %1: %2").arg(oneLine(image.pathOf(name)), oneLine(refusal)));
            return false;
        }
    }
    LOG_INFO(QString("The contents of the floppy image have been copied from %1 to /opt/qarn/signature_files")
                 .arg(mountPath));
    return true;
}
