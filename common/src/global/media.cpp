/*
 * Finds CD-ROM drives, tells which of them is virtual media, and mounts and unmounts such devices
 * and ISO images through shell commands. The kernel's drive table gives bare device names, the
 * form in which isVMediaDevice() looks them up under /sys/block; on success it turns the name into
 * the /dev path that a mount needs. Both mount functions create the mount point first and leave
 * the command and the tidying after a failure to runMount(). The last functions work on URIs
 * alone.
 */
#include "constants.h"
#include "global.h"
#include "logger.h"
#include "retcode.h"
#include "textutil.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr char DriveTable[] = "/proc/sys/dev/cdrom/info";
constexpr char DiscardOutput[] = ">/dev/null 2>&1";
// An image comes from outside and its mount point can be read by every user: no program of it may
// gain rights, and no device file of it may open a device.
constexpr char ImageMountOptions[] = "-o ro,nosuid,nodev";
// An image is a regular file, not a block device, so `loop` has mount attach it to a loop device.
constexpr char LoopMountOptions[] = "-o loop,ro,nosuid,nodev";
constexpr char VirtualDvdModel[] = "Virtual DVD-ROM";
const QStringList VirtualDvdVendors{"ZQV", "VYRN", "Wexo", "BMC"};

bool createMountPoint(const QString& path)
{
    // mkpath() also succeeds when the folder already exists, so a leftover mount point is simply
    // used again.
    if (QDir().mkpath(path))
        return true;
    LOG_INFO(QString("Creating path [%1] failed").arg(path));
    return false;
}

/// Only the mount point itself: the folders above it may be the host's, and empty.
bool removeMountPoint(const QString& path)
{
    // rmdir() takes only an empty folder: one that still holds files stays, and the result is
    // false.
    if (QDir().rmdir(path))
        return true;
    LOG_INFO(QString("Removing path [%1] failed").arg(path));
    return false;
}

/// A failed mount leaves no mount point behind.
bool runMount(const QString& command, const QString& mountPoint)
{
    const int status = CGlobal::executeSystemCommand(command, /*logResult=*/true);
    if (status == 0)
        return true;
    LOG_INFO(QString("Mount command failed with status [%1]").arg(status));
    removeMountPoint(mountPoint);
    return false;
}

} // namespace

void CGlobal::getCDROMDevicesOnLinux(QStringList& devices)
{
    QStringList lines;
    if (readLinuxFile(DriveTable, lines) != RetCode::Ok)
        return;
    LOG_INFO(QString("Searching file [%1] contents").arg(DriveTable));
    for (const QString& line : lines) {
        LOG_INFO(QString("Line %1").arg(line));
        if (line.startsWith("drive name:", Qt::CaseInsensitive)) {
            // "drive name: sr1 sr0" gives "sr1" and "sr0". Without such a line, or when the table
            // cannot be read, the caller's list stays as it was.
            devices = line.section(':', 1, 1).split(' ', Qt::SkipEmptyParts);
            break;
        }
    }
    LOG_INFO(QString("Found [%1] number of CDROm devices").arg(devices.size()));
}

// `device` goes in as a bare name such as "sr0" and comes back as "/dev/sr0" when vendor and model
// both match exactly. On failure it is unchanged.
int CGlobal::isVMediaDevice(QString& device)
{
    QStringList vendor;
    QStringList model;
    if (readLinuxFile(QString("/sys/block/%1/device/vendor").arg(device), vendor) != RetCode::Ok
        || readLinuxFile(QString("/sys/block/%1/device/model").arg(device), model) != RetCode::Ok)
        return RetCode::Failed;

    const QString description =
        QString("CDROM device %1 vendor %2 model %3").arg(device, vendor.join(' '), model.join(' '));
    LOG_INFO(description);
    if (!VirtualDvdVendors.contains(vendor.first()) || model.first() != VirtualDvdModel) {
        LOG_ERROR("Mounted devices does not match Wexo virtual media");
        LOG_ERROR(description);
        return RetCode::Failed;
    }
    device.prepend("/dev/");
    LOG_INFO(QString("Found Wexo virtual media created device at %1").arg(device));
    return RetCode::Ok;
}

int CGlobal::mountNewDeviceOnLinux(const QString& devicePath)
{
    if (!createMountPoint(VMEDIA_MOUNT_POINT))
        return RetCode::Failed;
    // The path is quoted because a shell reads the command; the redirection has to stay unquoted
    // to work as one.
    const QString command =
        QStringList{"mount", ImageMountOptions, shellQuote(devicePath), VMEDIA_MOUNT_POINT, DiscardOutput}
            .join(' ');
    LOG_INFO(QString("Mounting virtual media using command [%1]").arg(command));
    // What may still be listed at the mount point after a failure is not this image.
    return runMount(command, VMEDIA_MOUNT_POINT) ? RetCode::Ok : RetCode::Failed;
}

bool CGlobal::unMountNewDeviceOnLinux(const QString& mountPoint)
{
    const QString command = QStringList{"umount", shellQuote(mountPoint), DiscardOutput}.join(' ');
    LOG_INFO(QString("Unmounting virtual media using command [%1]").arg(command));
    const int status = executeSystemCommand(command, /*logResult=*/true);
    LOG_INFO(QString("Unmount command returned %1").arg(status));
    return status == 0 && removeMountPoint(VMEDIA_MOUNT_POINT);
}

int CGlobal::mountISOInLinux(const QString& imagePath, const QString& mountPoint)
{
    if (!createMountPoint(mountPoint))
        return RetCode::Failed;
    const QString command =
        QStringList{"mount", LoopMountOptions, shellQuote(imagePath), shellQuote(mountPoint), DiscardOutput}
            .join(' ');
    LOG_INFO(QString("Mounting ISO using command [%1]").arg(command));
    return runMount(command, mountPoint) ? RetCode::Ok : RetCode::Failed;
}

QString CGlobal::extractDORLOPathFromURI(const QString& uri)
{
    return uri.section('/', -1);
}

void CGlobal::maskUsernameAndPassword(QString& uri)
{
    static const QRegularExpression withCredentials(REGEX_URI_CHECK,
                                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression authorityEnd("[/?#]");
    if (!uri.contains(withCredentials))
        return;

    const QString separator = "://";
    const int authorityStart = uri.indexOf(separator) + separator.size();
    const int at = uri.left(uri.indexOf(authorityEnd, authorityStart)).lastIndexOf('@');
    if (at < authorityStart)
        return;

    const QString beforeAuthority = uri.left(authorityStart);
    const int schemeStart = std::max(0, beforeAuthority.lastIndexOf("http", -1, Qt::CaseInsensitive));
    uri = beforeAuthority.mid(schemeStart) + REPLACINGSTRING + uri.mid(at + 1);
    LOG_INFO(QString("the masked uri is : %1").arg(uri));
}
