/*
 * Mounts images through CISOMounter on a simulated host and checks the traces of a mount: the
 * inserted medium, the entry in the mount table and the mount point folder. mountISO() takes an
 * image's URL, has it inserted, and hands back the path where its files appear; disMount() takes
 * all of that back. A result of 0 means success, and a failure after the insert has to eject the
 * image again.
 */
#include "isomounter.h"

#include "logmatcher.h"
#include "naxoadapter.h"
#include "productlog.h"

#include <gmock/gmock.h>

using testing::HasSubstr;
using testing::Not;

namespace {

const QString Image = "http://images.example.com/packs/branded.iso";
const std::string MountPoint = "/media/zqvqarnvmediaiso";
const std::string BundleFile = "/packages/bp000100.xml";

class ImageMounting : public LoggingTest
{
protected:
    // Asks the adapter directly, so it also counts an image that the mounter did not insert
    // itself.
    bool isInserted() { return adapter.isMediaMounted(MediaKind::Dvd); }

    CNAXOAdapter adapter{"/opt/qarn/bin", /*zenthraMode=*/false, /*yrk10OrHigher=*/true};
    CISOMounter mounter{adapter};
    // Starts with text in it, so that a path which was emptied differs from one that was left
    // alone.
    QString path = "stale";
};

TEST_F(ImageMounting, ANewDriveIsMountedAndLeavesNothingBehind)
{
    ASSERT_EQ(mounter.mountISO(Image, path, MediaKind::Dvd), 0);
    EXPECT_EQ(path.toStdString(), MountPoint);
    EXPECT_TRUE(sim::exists(MountPoint + BundleFile));
    // Read-only, nosuid and nodev keep setuid programs and device nodes in an image from taking
    // effect on the host.
    EXPECT_THAT(sim::shell("mount"), HasSubstr(MountPoint + " type iso9660 (ro,nosuid,nodev)"));

    EXPECT_EQ(mounter.disMount(MediaKind::Dvd), 0);
    EXPECT_FALSE(isInserted());
    EXPECT_THAT(sim::shell("mount"), Not(HasSubstr(MountPoint)));
    EXPECT_FALSE(sim::exists(MountPoint));
}

TEST_F(ImageMounting, AMountPointThatTheHostMadeIsUsedAsItIs)
{
    // With this file present the host mounts the disc itself, so the mounter must report the
    // host's folder and create none of its own.
    sim::writeFile("/sim/run/automount", "");

    ASSERT_EQ(mounter.mountISO(Image, path, MediaKind::Dvd), 0);
    EXPECT_EQ(path.toStdString(), "/media/dvd");
    EXPECT_TRUE(sim::exists("/media/dvd" + BundleFile));
    EXPECT_FALSE(sim::exists(MountPoint));

    EXPECT_EQ(mounter.disMount(MediaKind::Dvd), 0);
    EXPECT_FALSE(isInserted());
}

TEST_F(ImageMounting, BusyMediaKeepsTheOtherImage)
{
    // Goes past the mounter, which then meets a drive that it did not fill. It must answer 28
    // rather than the general 1, and must not eject the other image.
    ASSERT_EQ(adapter.mountISOViaWEXO("http://elsewhere/debranded.iso", MediaKind::Dvd), 0);

    EXPECT_EQ(mounter.mountISO(Image, path, MediaKind::Dvd), 28);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(isInserted());
}

TEST_F(ImageMounting, ARefusedInsertFails)
{
    sim::simctl({"fail", "PATCH", "VirtualMedia", "500"});
    EXPECT_EQ(mounter.mountISO(Image, path, MediaKind::Dvd), 1);
}

TEST_F(ImageMounting, EveryFailureAfterTheInsertEjectsTheImage)
{
    // The replaced mount prints an empty line and a line with too few words first, so reading the
    // list must cope with both.
    const std::string listing = "echo; echo short line; echo 'visorfs on / type visorfs (rw)'\n";
    // Each case breaks another step: no device appears, an unrelated mount turns up along with the
    // device, the device gets another vendor, mount exits with 32, or mount exits with 0 but
    // mounts nothing. The test on $# tells a call with arguments from a plain listing.
    const struct
    {
        QString url;
        std::string mount, logged;
    } cases[] = {
        {"http://images.example.com/absent.iso", listing, "No new Virtual DVD-ROM devices are created"},
        {Image, listing + "[ ! -e /dev/sr0 ] || echo 'other on / type ext4 (rw)'",
         "Error in getting drive letter"},
        {Image, listing + "[ ! -e /dev/sr0 ] || echo Other >/sys/block/sr0/device/vendor",
         "Device sr0 is not an Wexo virtual device"},
        {Image, "[ $# -eq 0 ] || exit 32\n" + listing, "Mount command failed with status [32]"},
        {Image, "[ $# -eq 0 ] || exit 0\n" + listing,
         "Error while mounting the Wexo virtual device /dev/sr0"},
    };

    for (const auto& each : cases) {
        SCOPED_TRACE(each.logged);
        sim::writeScript("/usr/local/bin/mount", each.mount);
        // All cases share one drive. An image left in it by one case would make the next end with
        // 28 instead of 1.
        EXPECT_EQ(mounter.mountISO(each.url, path, MediaKind::Dvd), 1);
        EXPECT_FALSE(isInserted());
        EXPECT_THAT(logText(), sim::HasLogged(each.logged));
    }
}

TEST_F(ImageMounting, AnImageThatAnEarlierRunLeftMountedNeverPassesForTheNewOne)
{
    const std::string debrandedOnly = "/packages/health-agent-5.2.0-7.x86_64.compsig";
    const std::string leaveMounted = "vmedia insert DVD http://old/debranded.iso && mkdir -p " + MountPoint
                                     + " && mount /dev/sr0 " + MountPoint + " && vmedia eject DVD";
    // Running it twice stacks two mounts on the same folder, so a single unmount would still leave
    // an old image showing.
    sim::shell(leaveMounted + " && " + leaveMounted);

    ASSERT_EQ(mounter.mountISO(Image, path, MediaKind::Dvd), 0);
    EXPECT_TRUE(sim::exists(MountPoint + BundleFile));
    EXPECT_FALSE(sim::exists(MountPoint + debrandedOnly));
    EXPECT_EQ(mounter.disMount(MediaKind::Dvd), 0);
    EXPECT_THAT(sim::shell("mount"), Not(HasSubstr(MountPoint)));

    sim::shell(leaveMounted);
    // If the old mount cannot be removed, mounting must fail instead of handing out a path that
    // shows the old files.
    sim::writeScript("/usr/local/bin/umount", "exit 1");
    EXPECT_EQ(mounter.mountISO(Image, path, MediaKind::Dvd), 1);
    EXPECT_FALSE(isInserted());
    EXPECT_THAT(logText(),
                sim::HasLogged("/media/zqvqarnvmediaiso is still mounted and cannot be unmounted"));
}

TEST_F(ImageMounting, AFloppyIsFoundAmongTheUsbDrivesByItsFiles)
{
    EXPECT_FALSE(CISOMounter::findFloppyMountedPath(path, {"installset.json"}));

    // Here installset.json is a folder, not a file, so the drive does not qualify. The result is
    // true all the same, and only the empty path tells that nothing was found.
    sim::shell("mkdir -p /media/usb-stick/installset.json && ln -s /media/usb-stick /dev/sda"
               " && mount /dev/sda /media/usb-stick");
    EXPECT_TRUE(CISOMounter::findFloppyMountedPath(path, {"installset.json"}));
    EXPECT_TRUE(path.isEmpty());

    sim::writeFile("/srv/images/floppy.img/installset.json", "{}");
    ASSERT_EQ(mounter.mountISO("http://appliance/floppy.img", path, MediaKind::Floppy), 0);
    // One matching pattern is enough: no file fits other.sig, but installset.json fits *.json.
    EXPECT_TRUE(CISOMounter::findFloppyMountedPath(path, {"other.sig", "*.json"}));
    EXPECT_EQ(path.toStdString(), "/media/usb0");
    EXPECT_FALSE(sim::exists("/var/tmp/qarn/output.txt"));

    EXPECT_EQ(mounter.disMount(MediaKind::Floppy), 0);
    EXPECT_FALSE(sim::exists("/media/usb0"));
}

} // namespace
