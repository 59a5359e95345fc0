/*
 * Checks how the mount table is parsed, how paths map to volumes, and how mounts and unmounts are
 * reported. Some tests work on the text of paths or on the real system. The FakeMountTable tests
 * point the code at a table and a by-uuid folder of their own, and rewrite the table to act out
 * disks that come and go. A volume here is a mount directly inside a parent folder such as
 * /media/<user> or /mnt; other absolute paths belong to the system volume "/".
 */
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "MountNamespace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUuid>
#include <QtTest/QSignalSpy>

#include <sys/mount.h>
#include <thread>

using namespace platform;
using namespace testsupport;

namespace {

// The tests build their paths from this folder, so they hold for whichever user runs them.
QString media()
{
    return volumeParentFolders().first(); // /media/<user>
}

// Writes the octal escapes the kernel uses in mountinfo. The backslash has to be replaced first:
// done last, it would turn the "\040" of a space into "\134040".
QByteArray escaped(const QString& path)
{
    return path.toUtf8().replace("\\", "\\134").replace(" ", "\\040").replace("\t", "\\011");
}

// A mount table fixture in the test home, installed for the test's duration.
class FakeMountTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempDir(QStringLiteral("mounts"));
        m_table = m_dir + QStringLiteral("/mountinfo");
        // Device nodes and their by-uuid links, as udev lays them out.
        writeFile(m_dir + QStringLiteral("/dev/sdb1"), {});
        QDir().mkpath(m_dir + QStringLiteral("/by-uuid"));
        QFile::link(m_dir + QStringLiteral("/dev/sdb1"), m_dir + QStringLiteral("/by-uuid/ABCD-1234"));
        setMountInfoPath(m_table);
        setDiskByUUIDPath(m_dir + QStringLiteral("/by-uuid"));
    }
    void TearDown() override
    {
        // Both settings reach beyond the fixture, so they are reset here; other tests in the
        // program read the real mount table.
        setMountInfoPath({});
        setDiskByUUIDPath({});
    }
    // Writes the whole table anew, with the root, /proc and /sys lines ahead of the given ones. A
    // disk whose line is not passed again has therefore been unmounted.
    void writeTable(const QList<QByteArray>& extraLines)
    {
        QByteArray text = "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                          "22 21 0:20 / /proc rw,nosuid shared:12 - proc proc rw\n"
                          "23 21 0:21 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n";
        for (const QByteArray& line : extraLines)
            text += line + '\n';
        writeFile(m_table, text);
    }
    // The tail holds what follows the " - " separator: file system type, source and options. A
    // line reads like "31 21 8:17 / /mnt/Net rw,nosuid - nfs4 server:/export rw". It has no
    // optional field, while the lines for the root, /proc and /sys have a "shared:" one, so a
    // parser has to look for the separator and cannot count fields.
    QByteArray diskLine(int id, const QString& mountPoint, const QByteArray& tail)
    {
        return QByteArray::number(id) + " 21 8:17 / " + escaped(mountPoint) + " rw,nosuid - " + tail;
    }
    QString m_dir;
    QString m_table;
};

} // namespace

TEST(Volumes, UnescapesMountInfoFields)
{
    // A backslash and three octal digits make one byte, and the bytes are put together before they
    // are decoded as UTF-8, so \303\251 becomes a single "é". What is not a full escape stays as
    // it stands.
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"/media/u/My\\040Disk", "/media/u/My Disk"},
        {"a\\011b\\012c", "a\tb\nc"},
        {"back\\134slash", "back\\slash"},
        {"\\303\\251t\\303\\251", "été"},   // UTF-8 bytes written as escapes
        {"odd\\04", "odd\\04"},             // too short: kept as it is
        {"odd\\", "odd\\"},
        {"odd\\999", "odd\\999"},           // not octal
        {"nul\\000x", "nul\\000x"},         // a NUL never enters a path
    };
    for (const auto& c : cases)
        EXPECT_EQ(unescapeMountInfoField(QByteArrayView(c.raw)), QString::fromUtf8(c.expected)) << c.raw;
}

TEST(Volumes, VolumeRootsByPathText)
{
    // In the /run/media rows, mid(7) drops the seven characters of "/media/" and leaves the user
    // name.
    const QString m = media();
    // The answer comes from the text of the path, so nothing needs to be mounted. A parent folder
    // is no volume itself, and a longer name that merely begins like it, such as "/media/uX" for
    // user "u", does not lie inside it. Double slashes, "." and ".." are resolved first, so
    // "/mnt/Net/.." is "/mnt" and belongs to "/".
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {m + QStringLiteral("/Disk/Movies/a.mov"), m + QStringLiteral("/Disk")},
        {m + QStringLiteral("/Disk"), m + QStringLiteral("/Disk")},
        {m + QStringLiteral("/Disk/"), m + QStringLiteral("/Disk")},
        {m, QStringLiteral("/")},
        {m + QStringLiteral("X/a"), QStringLiteral("/")},
        {QStringLiteral("/run/media/") + m.mid(7) + QStringLiteral("/Stick/a"), QStringLiteral("/run/media/") + m.mid(7) + QStringLiteral("/Stick")},
        {QStringLiteral("/mnt/Net/share/a.mov"), QStringLiteral("/mnt/Net")},
        {QStringLiteral("/mnt"), QStringLiteral("/")},
        {QStringLiteral("/mnt//Net/a.mov"), QStringLiteral("/mnt/Net")},
        {QStringLiteral("/home/../mnt/Net/./a.mov"), QStringLiteral("/mnt/Net")},
        {QStringLiteral("/mnt/Net/.."), QStringLiteral("/")},
        {QStringLiteral("/mnt/.Hidden/a.mov"), QStringLiteral("/mnt/.Hidden")},
        {QStringLiteral("/home/u/Movies/a.mov"), QStringLiteral("/")},
        {QStringLiteral("relative/mnt/x"), QStringLiteral("/")},
        {QString(), QStringLiteral("/")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(volumeRootForPath(c.path), c.expected) << c.path.toStdString();
}

TEST(Volumes, ParentFoldersFollowTheUserNameOnEveryThread)
{
    const QByteArray saved = qgetenv("USER");
    // The thread is joined before the function returns, so the local it writes to is still there,
    // and the environment does not change while the thread reads it.
    const auto firstOn = [](bool otherThread) {
        QString first;
        if (otherThread)
            std::thread([&first] { first = volumeParentFolders().first(); }).join();
        else
            first = volumeParentFolders().first();
        return first;
    };
    // Each name is asked for twice, on this thread and another; a name seen before comes
    // back as it was.
    for (const char* user : {"alice", "bob", "alice", "Zoë"}) {
        // "alice" comes back after "bob", so an answer kept from the name before would be noticed.
        // "Zoë" shows that the name is decoded as UTF-8.
        qputenv("USER", user);
        for (bool otherThread : {false, true, false})
            EXPECT_EQ(firstOn(otherThread), QStringLiteral("/media/") + QString::fromUtf8(user)) << user << " other thread " << otherThread;
    }
    // A variable that was unset has to be unset again, since qputenv() with a null array would
    // leave it set but empty.
    if (saved.isNull())
        qunsetenv("USER");
    else
        qputenv("USER", saved);
    EXPECT_EQ(volumeParentFolders().last(), QStringLiteral("/mnt"));
}

TEST(Volumes, CleanAbsolutePaths)
{
    // Clean: absolute, with no empty, "." or ".." component and no trailing "/".
    for (const char* path : {"/", "/a", "/a/b.mov", "/.hidden/x", "/a/..b/c", "/a/b.", "/a/.../b", "/Été/ø"})
        EXPECT_TRUE(isCleanAbsolutePath(QString::fromUtf8(path))) << path;
    for (const char* path : {"relative", "", "//", "/a/", "/a//b", "/a/./b", "/a/../b", "/a/.", "/a/..", "/.", "/..", "./a", "~/a"})
        EXPECT_FALSE(isCleanAbsolutePath(QString::fromUtf8(path))) << path;
}

TEST_F(FakeMountTable, PresentAndAbsentVolumes)
{
    const QString m = media();
    writeTable({
        diskLine(30, m + QStringLiteral("/My Disk"), "vfat " + m_dir.toUtf8() + "/dev/sdb1 rw"),
        diskLine(31, QStringLiteral("/mnt/Net"), "nfs4 server:/export rw"),
        diskLine(32, m + QStringLiteral("/My Disk/inner"), "tmpfs tmpfs rw"),
        "garbage line without fields",
        "33 21 8:33 / relative rw - ext4 /dev/x rw",
        diskLine(34, m + QStringLiteral("/Twice"), "ext4 /dev/sdc1 rw"),
        diskLine(35, m + QStringLiteral("/Twice"), "ext4 /dev/sdd1 rw"),
    });
    std::vector<MountEntry> entries;
    QString error;
    ASSERT_TRUE(readMountTable(&entries, &error));
    // Three standing lines and seven more make ten. The garbage line and the one with a relative
    // mount point are dropped, and both "Twice" lines are kept at this stage.
    EXPECT_EQ(entries.size(), 8u);
    const QByteArray table = readFile(m_table);
    parseMountInfo(table, &error);
    // Bad lines do not make reading fail; they are skipped and only counted in the error text.
    EXPECT_EQ(error, QStringLiteral("2 malformed mount table lines skipped"));

    const std::vector<Volume> volumes = mountedVolumes();
    // The eight entries come down to "/", "My Disk", "Net" and "Twice". /proc, /sys and "inner" do
    // not lie directly in a parent folder, and the two "Twice" lines share one mount point.
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_TRUE(volumes[0].isSystemVolume);
    EXPECT_EQ(volumes[0].path, QStringLiteral("/"));
    EXPECT_EQ(volumes[1].path, m + QStringLiteral("/My Disk"));
    EXPECT_EQ(volumes[1].name, QStringLiteral("My Disk"));
    // SetUp() linked ABCD-1234 to this device node, so the disk is known by its UUID. Where no
    // such link is found, the identity is made of the file system type and the source.
    EXPECT_EQ(volumes[1].identity, QStringLiteral("UUID:ABCD-1234"));
    EXPECT_EQ(volumes[2].path, QStringLiteral("/mnt/Net"));
    EXPECT_EQ(volumes[2].identity, QStringLiteral("nfs4:server:/export"));
    EXPECT_EQ(volumes[3].identity, QStringLiteral("ext4:/dev/sdd1")); // the later mount hides the earlier

    // Present means mounted: a folder that exists but holds no mount is absent.
    QDir().mkpath(m_dir + QStringLiteral("/Backup"));
    EXPECT_TRUE(isVolumeMounted(m + QStringLiteral("/My Disk")));
    EXPECT_TRUE(isVolumeMounted(m + QStringLiteral("/My Disk/")));
    EXPECT_TRUE(isVolumeMounted(QStringLiteral("/")));
    EXPECT_FALSE(isVolumeMounted(m + QStringLiteral("/Backup")));
    EXPECT_FALSE(isVolumeMounted(m + QStringLiteral("/My Disk/inner"))); // a mount, but not a volume
    EXPECT_FALSE(isVolumeMounted(QStringLiteral("/proc")));
    // Nothing may be created on a volume that is not there.
    EXPECT_TRUE(isPathOnMissingVolume(m + QStringLiteral("/Backup/Movies")));
    EXPECT_FALSE(isPathOnMissingVolume(m + QStringLiteral("/My Disk/Movies")));
    // This path belongs to the system volume, which is mounted, so it cannot be on a missing one.
    EXPECT_FALSE(isPathOnMissingVolume(QStringLiteral("/home/u/Movies")));

    Volume v;
    ASSERT_TRUE(getVolumeForPath(m + QStringLiteral("/My Disk/Movies/a.mov"), &v));
    EXPECT_EQ(v.path, m + QStringLiteral("/My Disk"));
    // "Backup" is not in the table, so the path falls to the system volume. volumeRootForPath()
    // would still name the "Backup" folder here, as it goes by the text alone.
    ASSERT_TRUE(getVolumeForPath(m + QStringLiteral("/Backup/a.mov"), &v));
    EXPECT_TRUE(v.isSystemVolume);
    EXPECT_FALSE(getVolumeForPath(QStringLiteral("relative"), &v));
}

TEST_F(FakeMountTable, UnreadableTableLeavesOnlyTheSystemVolume)
{
    setMountInfoPath(m_dir + QStringLiteral("/missing"));
    QString error;
    // Null may be passed for the entries when only success and the error matter.
    EXPECT_FALSE(readMountTable(nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    // With no table to read, the list still holds "/", so callers find the system volume in front.
    const std::vector<Volume> volumes = mountedVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_TRUE(volumes[0].isSystemVolume);
}

TEST_F(FakeMountTable, WatcherReportsMountsAndUnmounts)
{
    const QString m = media();
    writeTable({diskLine(30, m + QStringLiteral("/My Disk"), "vfat /dev/sdb1 rw")});
    VolumeWatcher watcher;
    NotificationCenter center;
    QStringList posted;
    // The empty name asks for notices of whatever name, as long as the watcher sent them.
    center.addObserver(this, QString(), &watcher, [&](const Notification& n) {
        posted << n.name + u' ' + n.userInfo->value(QString::fromLatin1(kVolumeDevicePathKey)).string();
    });
    watcher.setNotificationCenter(&center);
    QStringList mountedByCallback, unmountedByCallback;
    watcher.setCallbacks([&](const Volume& v) { mountedByCallback << v.name; }, [&](const Volume& v) { unmountedByCallback << v.name; });
    QSignalSpy mounted(&watcher, &VolumeWatcher::volumeMounted);
    QSignalSpy unmounted(&watcher, &VolumeWatcher::volumeUnmounted);
    watcher.start();
    EXPECT_TRUE(watcher.isWatching());

    // "My Disk" was in the table before start(), so it counts as known and is not announced. A
    // rescan of an unchanged table reports nothing.
    watcher.rescan();
    EXPECT_EQ(mounted.count() + unmounted.count(), 0);

    // One rescan finds a disk gone and another arrived. The tab in the new name is written as \011
    // and has to come back as a tab.
    writeTable({diskLine(31, m + QStringLiteral("/Stick\tA"), "exfat /dev/sdc1 rw")});
    watcher.rescan();
    ASSERT_EQ(mounted.count(), 1);
    EXPECT_EQ(mounted.at(0).at(0).toString(), m + QStringLiteral("/Stick\tA"));
    ASSERT_EQ(unmounted.count(), 1);
    EXPECT_EQ(unmounted.at(0).at(0).toString(), m + QStringLiteral("/My Disk"));
    EXPECT_EQ(mountedByCallback, QStringList{QStringLiteral("Stick\tA")});
    EXPECT_EQ(unmountedByCallback, QStringList{QStringLiteral("My Disk")});
    // The order matters here: the unmount is posted before the mount, though both were found by
    // the same rescan.
    EXPECT_EQ(posted, (QStringList{QStringLiteral("NSWorkspaceDidUnmountNotification ") + m + QStringLiteral("/My Disk"),
                                   QStringLiteral("NSWorkspaceDidMountNotification ") + m + QStringLiteral("/Stick\tA")}));

    // A different disk at the same mount point is an unmount and a mount.
    writeTable({diskLine(32, m + QStringLiteral("/Stick\tA"), "exfat /dev/sde1 rw")});
    // The mount point is the same and only the disk behind it has changed, so a watcher that
    // compared paths alone would miss the swap. Each count goes from 1 to 2.
    watcher.rescan();
    EXPECT_EQ(mounted.count(), 2);
    EXPECT_EQ(unmounted.count(), 2);
    watcher.stop();
    EXPECT_FALSE(watcher.isWatching());
}

TEST(Volumes, RealMountTableHasTheSystemVolume)
{
    const std::vector<Volume> volumes = mountedVolumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_TRUE(volumes[0].isSystemVolume);
    qint64 total = 0, available = 0;
    EXPECT_TRUE(getVolumeSizes(QStringLiteral("/"), &total, &available));
    EXPECT_GT(total, 0);
    // The kernel's change signal is watched on the real table.
    VolumeWatcher watcher;
    watcher.start();
    EXPECT_TRUE(watcher.isWatching());
}

TEST(Volumes, KernelReportsARealMount)
{
    // In a mount namespace of its own the process can mount without the rest of the system seeing
    // it.
    if (!enterPrivateMountNamespace())
        GTEST_SKIP() << "mounting needs root and a private mount namespace";
    // The folder lies directly in /mnt, so a mount on it counts as a volume. Eight digits of a new
    // UUID keep the names of separate runs apart.
    const QString point = QStringLiteral("/mnt/pellis-test-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    ASSERT_TRUE(QDir().mkpath(point));
    VolumeWatcher watcher;
    QSignalSpy mounted(&watcher, &VolumeWatcher::volumeMounted);
    QSignalSpy unmounted(&watcher, &VolumeWatcher::volumeUnmounted);
    watcher.start();
    // The folder exists by now, but nothing is mounted on it yet.
    EXPECT_FALSE(isVolumeMounted(point));
    // A tmpfs needs no device. Its source is free text, which turns up again in the identity
    // below.
    ASSERT_EQ(mount("pellis-test", QFile::encodeName(point).constData(), "tmpfs", 0, "size=1m"), 0);
    // No rescan() is called in this test, so the watcher has to learn of the mount by itself
    // within five seconds.
    EXPECT_TRUE(waitUntil([&] { return mounted.count() > 0; }, 5000));
    EXPECT_TRUE(isVolumeMounted(point));
    Volume v;
    EXPECT_TRUE(getVolume(point, &v));
    EXPECT_EQ(v.identity, QStringLiteral("tmpfs:pellis-test"));
    umount(QFile::encodeName(point).constData());
    EXPECT_TRUE(waitUntil([&] { return unmounted.count() > 0; }, 5000));
    EXPECT_FALSE(isVolumeMounted(point));
    // The count is asserted first because at(0) needs a signal to have been recorded.
    ASSERT_GE(mounted.count(), 1);
    EXPECT_EQ(mounted.at(0).at(0).toString(), point);
}
