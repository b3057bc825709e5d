#pragma once

#include "waits.h"

#include <QString>
#include <QStringList>

class CNAXOAdapter;

/// Presents an image on a web server to the host through the management processor's virtual media.
///
/// Call disMount() on the object that mounted the image: only that one knows whether there is a device to
/// unmount. Destroying a mounter neither unmounts nor ejects. A mediaKind is a MediaKind (naxoadapter.h).
class CISOMounter
{
public:
    // One lost request or reply, or a processor that restarts, must not leave an image inserted.

    explicit CISOMounter(CNAXOAdapter& adapter);

    /// Inserts the image and sets mountedPath to the directory that holds its content. Returns 0, 28 when
    /// the virtual media is busy, 29 when the drive turns every such insert down, or 1. After a failure
    /// nothing that this call inserted is left inserted.
    int mountISO(QString imageUrl, QString& mountedPath, QString mediaKind);

    /// Whether a failed mountISO() may go otherwise when it is tried again: a busy drive frees itself, and
    /// a host may see the image at the next insert. Whether Wexo is away, or its answer was asked again
    /// already, retryRequest() judges for every loop alike.
    static bool mayMountGoOtherwise(int result);

    /// Unmounts the device if this object mounted it, and ejects the image, asking up to three times.
    /// Returns 0 when it was ejected.
    int disMount(QString mediaKind);

    /// Whether the last eject, by disMount() or by a failed mountISO(), failed.
    bool isImageLeftInserted() const { return imageLeftInserted; }
    /// What Wexo said when it refused the last insert; empty when it did not refuse or said nothing.
    QString insertRefusal() const { return m_insertRefusal; }
    /// What to tell the user then: the image stays inserted, and keeps the media busy.
    static QString leftInsertedWarning(const QString& mediaKind);

    /// Unmounts what an earlier run left mounted at Qarn's mount point. False when something stays there.
    static bool clearMountPoint();

    /// Appends the host's mount points to the list; count is how many were appended.
    static void getDriveDetails(int& count, QStringList& mountPoints);

    /// Looks for a floppy image, which the host sees as a USB drive. Returns whether any USB drive is
    /// mounted; mountPath is the first that holds a file matching one of the wildcards, or else empty.
    static bool findFloppyMountedPath(QString& mountPath, QStringList nameFilters);

    /// The mount points of USB drives, each followed by a blank.
    static QString getFloppyDevicePath();

    /// The first of the directories that holds a file matching one of the wildcards, or the empty text.
    static QString findCorrectFloppyMountPath(QStringList candidates, QStringList nameFilters);

private:
    int ejectImage(const QString& mediaKind);
    bool locateImage(const QStringList& devicesBefore, QString& mountedPath);
    bool findNewMountPoint(QString& mountedPath) const;
    bool mountNewDevice(const QStringList& devicesBefore, QString& mountedPath);
    bool mountDevice(const QString& devicePath);

    CNAXOAdapter& restAdapter;
    int driveCountBeforeMount = 0;
    int driveCountAfterMount = 0;
    QStringList drivesBeforeMount;
    QStringList drivesAfterMount;
    bool isDeviceMounted = false;
    bool imageLeftInserted = false;
    QString m_insertRefusal;
};
