// "-configure stage": the keys and signatures of the scripts, from the floppy image of the tasks.

#include "configurecommandexecutor.h"

#include "global.h"
#include "isomounter.h"
#include "namedpath.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "waits.h"

#include <QFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QStringList SignatureFiles{BIOS_ACTUATOR_ZIP_SIG, LOCALSTORAGE_ACTUATOR_ZIP_SIG};

constexpr auto EjectWait = 15s;

/// A key or a signature is a few kilobytes; a floppy image holds less than two megabytes.
constexpr qint64 MaxSignatureFileSize = 2 * 1024 * 1024;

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

    // Whether to try again is the request layer's policy, as for every repetition.
    CISOMounter mounter(m_adapter);
    int attempt = 0;
    int rc = RetCode::Failed;
    const auto mount = [&] {
        ++attempt;
        LOG_INFO(QString("Floppy URI [%1] mount attempt %2 retry count %3\n")
                     .arg(maskUriCredentials(uri), QString::number(attempt),
                          QString::number(Retry::FloppyMount.attempts)));
        QString mountedPath;
        rc = mounter.mountISO(uri, mountedPath, MediaKind::Floppy);
        if (rc == RetCode::Ok)
            LOG_INFO("Successfully mounted the floppy drive.");
        if (rc == RetCode::MediaInUse)
            LOG_INFO("Wexo Virtual Media is busy.");
        return rc;
    };
    const auto announceRetry = [&] {
        if (!CISOMounter::mayMountGoOtherwise(rc))
            return false;
        LOG_INFO(
            QString("Mount attempt failed sleeping for %1 seconds before retry %2 out of total %3 retries.")
                .arg(Retry::FloppyMount.pause.count())
                .arg(attempt + 1)
                .arg(Retry::FloppyMount.attempts));
        return true;
    };
    if (retryRequest(Retry::FloppyMount, mount, announceRetry) == RetCode::Ok)
        return RetCode::Ok;

    if (mounter.isImageLeftInserted())
        printWarning(CISOMounter::leftInsertedWarning(MediaKind::Floppy));
    const QString why = rc == RetCode::MediaInUse ? ": it is busy"
                        : rc == RetCode::MediaRefused
                            ? QString(": its drive turns the insert down (%1)").arg(mounter.insertRefusal())
                            : QString();
    printError(QString("Unable to mount the image %1 from Wexo Virtual Media (Floppy)%2")
                   .arg(oneLine(maskUriCredentials(uri)), why));
    return rc;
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
    QStringList names;
    if (!namesInFolder(image, names, refusal)) {
        LOG_ERROR(QString("Unable to copy the signature files: %1").arg(oneLine(refusal)));
        return false;
    }
    for (const QString& name : names) {
        if (name.startsWith('.'))
            continue;
        if (struct stat entry{};
            fstatat(image.descriptor(), QFile::encodeName(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(entry.st_mode))
            continue;
        QByteArray content;
        if (readFileIn(image, name, MaxSignatureFileSize, content, refusal) != NamedRead::Done) {
            LOG_WARN(QString("Not copying from the floppy image: %1").arg(oneLine(refusal)));
            continue;
        }
        if (!writeFileIn(signatures, name, content, refusal, LinkAtName::Replace)) {
            LOG_ERROR(QString("Unable to copy %1: %2").arg(oneLine(image.pathOf(name)), oneLine(refusal)));
            return false;
        }
    }
    LOG_INFO(QString("The contents of the floppy image have been copied from %1 to /opt/qarn/signature_files")
                 .arg(mountPath));
    return true;
}
