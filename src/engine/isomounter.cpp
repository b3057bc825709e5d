#include "isomounter.h"

#include "constants.h"
#include "global.h"
#include "logger.h"
#include "namedtree.h"
#include "naxoadapter.h"
#include "retcode.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "waits.h"

#include <QDir>
#include <QRegularExpression>

namespace {

const QString MountProgram = "mount";
constexpr std::chrono::milliseconds MountListingTimeout = 5min;
constexpr int MountPointField = 2; // "<device> on <mount point> type ..."

constexpr auto DetectionWait = 15s;
constexpr auto MountWait = 5s;

/// Runs that were killed in turn may each have left an image mounted over the one before.
constexpr int StaleMountsRemoved = 4;

} // namespace

CISOMounter::CISOMounter(CNAXOAdapter& adapter) : restAdapter(adapter) {}

int CISOMounter::mountISO(QString imageUrl, QString& mountedPath, QString mediaKind)
{
    mountedPath.clear();
    drivesBeforeMount.clear();
    drivesAfterMount.clear();
    driveCountAfterMount = 0;

    getDriveDetails(driveCountBeforeMount, drivesBeforeMount);
    LOG_INFO(QString("driveCountBeforeMount=%1").arg(driveCountBeforeMount));
    QStringList devicesBefore;
    CGlobal::getCDROMDevicesOnLinux(devicesBefore);

    const int inserted = restAdapter.mountISOViaWEXO(imageUrl, mediaKind, &m_insertRefusal);
    if (inserted == RetCode::MediaInUse) {
        LOG_ERROR("Wexo Virtual Media is busy\n");
        return RetCode::MediaInUse;
    }
    if (inserted == RetCode::MediaRefused) {
        LOG_ERROR(QString("Wexo's virtual drive turns the insert down (%1)").arg(m_insertRefusal));
        return RetCode::MediaRefused;
    }
    if (inserted != RetCode::Ok) {
        LOG_INFO("Failed to mount iso\n");
        return RetCode::Failed;
    }

    if (!locateImage(devicesBefore, mountedPath)) {
        // An image left inserted would keep the virtual media busy for every later attempt.
        ejectImage(mediaKind);
        return RetCode::Failed;
    }
    NamedTree::keepLinksOutBelow(mountedPath);
    return RetCode::Ok;
}

bool CISOMounter::mayMountGoOtherwise(int result)
{
    return result != RetCode::Ok && result != RetCode::MediaRefused;
}

bool CISOMounter::locateImage(const QStringList& devicesBefore, QString& mountedPath)
{
    LOG_INFO("Waiting 15s for the OS to detect the mounted device");
    waitFor(DetectionWait);
    LOG_INFO("ISO Mounted successfully\n");

    getDriveDetails(driveCountAfterMount, drivesAfterMount);
    LOG_INFO(QString("driveCountAfterMount=%1").arg(driveCountAfterMount));

    const bool hostMountedIt = driveCountAfterMount > driveCountBeforeMount;
    return hostMountedIt ? findNewMountPoint(mountedPath) : mountNewDevice(devicesBefore, mountedPath);
}

bool CISOMounter::findNewMountPoint(QString& mountedPath) const
{
    for (const QString& mountPoint : drivesAfterMount) {
        LOG_INFO(QString("Checking whether %1 is there in drivesBeforeMount").arg(mountPoint));
        if (drivesBeforeMount.contains(mountPoint)) {
            LOG_INFO("It was present before mount");
        } else {
            LOG_INFO("Found a new path");
            mountedPath = mountPoint;
        }
    }
    if (mountedPath.isEmpty())
        LOG_INFO("Error in getting drive letter\n");
    return !mountedPath.isEmpty();
}

bool CISOMounter::mountNewDevice(const QStringList& devicesBefore, QString& mountedPath)
{
    LOG_INFO("No new mount points found, checking whether any new Virtual DVD-ROM device is created\n");
    QStringList newDevices;
    CGlobal::getCDROMDevicesOnLinux(newDevices);
    for (const QString& device : devicesBefore)
        newDevices.removeAll(device);
    if (newDevices.isEmpty()) {
        LOG_INFO("No new Virtual DVD-ROM devices are created");
        return false;
    }

    for (QString device : newDevices) {
        if (CGlobal::isVMediaDevice(device) != RetCode::Ok) {
            LOG_INFO(QString("Device %1 is not an Wexo virtual device\n").arg(device));
            continue;
        }
        if (!mountDevice(device))
            return false;
        mountedPath = VMEDIA_MOUNT_POINT;
        return true;
    }
    return false;
}

bool CISOMounter::mountDevice(const QString& devicePath)
{
    if (!clearMountPoint() || CGlobal::mountNewDeviceOnLinux(devicePath) != RetCode::Ok)
        return false;

    waitFor(MountWait);
    drivesAfterMount.clear();
    getDriveDetails(driveCountAfterMount, drivesAfterMount);
    if (!drivesAfterMount.contains(VMEDIA_MOUNT_POINT)) {
        LOG_INFO(QString("Error while mounting the Wexo virtual device %1 at %2\n")
                     .arg(devicePath, VMEDIA_MOUNT_POINT));
        return false;
    }

    LOG_INFO(QString("Mounted %1 at %2 successfully").arg(devicePath, VMEDIA_MOUNT_POINT));
    isDeviceMounted = true;
    return true;
}

/// An image that an earlier run left mounted at the mount point would pass for the new one.
bool CISOMounter::clearMountPoint()
{
    for (int removed = 0;; ++removed) {
        int count = 0;
        QStringList mountPoints;
        getDriveDetails(count, mountPoints);
        if (!mountPoints.contains(VMEDIA_MOUNT_POINT))
            return true;
        if (removed == StaleMountsRemoved)
            break;
        LOG_WARN(
            QString("Unmounting the image that an earlier run left mounted at %1").arg(VMEDIA_MOUNT_POINT));
        CGlobal::unMountNewDeviceOnLinux(VMEDIA_MOUNT_POINT);
    }
    LOG_ERROR(QString("%1 is still mounted and cannot be unmounted; the image is not mounted there")
                  .arg(VMEDIA_MOUNT_POINT));
    return false;
}

int CISOMounter::disMount(QString mediaKind)
{
    if (isDeviceMounted)
        CGlobal::unMountNewDeviceOnLinux(VMEDIA_MOUNT_POINT);
    return ejectImage(mediaKind);
}

QString CISOMounter::leftInsertedWarning(const QString& mediaKind)
{
    return QString("Unable to eject the image from Wexo Virtual Media (%1); eject it in Wexo, or every later "
                   "mount of an image fails as busy")
        .arg(mediaKind);
}

int CISOMounter::ejectImage(const QString& mediaKind)
{
    const int result = retryRequest(Retry::Eject, [&] { return restAdapter.disMountISO(mediaKind); });
    imageLeftInserted = result != RetCode::Ok;
    return result;
}

void CISOMounter::getDriveDetails(int& count, QStringList& mountPoints)
{
    count = 0;
    QByteArray output;
    QByteArray error;
    if (!CGlobal::runProcess({}, MountProgram, {}, output, error, MountListingTimeout.count())) {
        LOG_INFO("Failed to execute mount command");
        return;
    }

    for (const QString& line : QString::fromUtf8(output).split(QRegularExpression("[\r\n]"))) {
        const QString mountPoint = line.split(' ').value(MountPointField);
        if (mountPoint.isEmpty())
            continue;
        LOG_INFO(QString("Inserting mountPath=%1").arg(mountPoint));
        mountPoints.append(mountPoint);
        ++count;
    }
}

bool CISOMounter::findFloppyMountedPath(QString& mountPath, QStringList nameFilters)
{
    mountPath = getFloppyDevicePath().trimmed();
    if (mountPath.isEmpty()) {
        LOG_INFO("No mount points available for usb");
        return false;
    }

    LOG_INFO(QString("Available mount points for usb are %1").arg(mountPath));
    // An empty candidate would stand for the working directory.
    mountPath = findCorrectFloppyMountPath(mountPath.split(' ', Qt::SkipEmptyParts), nameFilters);
    NamedTree::keepLinksOutBelow(mountPath);
    return true;
}

QString CISOMounter::getFloppyDevicePath()
{
    LOG_INFO("Determining the mounted floppy device location");
    const QString listingFile = CGlobal::g_tmpDir.absoluteFilePath("output.txt");
    const QString command =
        QString("%1 %2 %3")
            .arg(MountProgram, R"( | grep usb | cut -d " " -f3)", "> " + shellQuote(listingFile));
    if (CGlobal::executeSystemCommand(command, /*logResult=*/true) != 0)
        return {};

    QString listing;
    if (!CGlobal::readFromFile(listing, listingFile))
        LOG_ERROR(
            "Mount Command error, the floppy device path could not be found. Configure Staging will fail.");
    CGlobal::deleteFile(listingFile);
    return listing.replace('\n', ' ');
}

QString CISOMounter::findCorrectFloppyMountPath(QStringList candidates, QStringList nameFilters)
{
    for (const QString& candidate : candidates) {
        if (!QDir(candidate).entryList(nameFilters, QDir::Files).isEmpty())
            return candidate;
    }
    return {};
}
