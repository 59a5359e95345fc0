/*
 * Turns the kernel's mount table into a list of volumes, answers which volume a path lies on, and
 * reports volumes that come and go. The table's text is parsed into mount entries, and volumesFrom
 * keeps the root and the mounts sitting directly below the removable-media folders, giving each an
 * identity that lasts across mounts. mountedVolumes caches that list under a mutex, and the
 * lookups and the watcher both go through it. The watcher compares each new list with its last
 * one, prompted by the kernel or, failing that, by a timer. volumeRootForPath works on the text of
 * a path alone, so it can name a volume that is not mounted.
 */
#include "platform/Volumes.h"

#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/ThreadCache.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSocketNotifier>
#include <QtCore/QStorageInfo>
#include <QtCore/QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kProcMountInfo = QStringLiteral("/proc/self/mountinfo");
const QString kDiskByUUID = QStringLiteral("/dev/disk/by-uuid");
// A real mount table is a few hundred kilobytes at most; anything larger is refused.
constexpr qsizetype kMaximumMountInfoSize = 16 * 1024 * 1024;

// Guards the two override paths below. An empty override means the default path, and the getters
// return copies so that nothing refers to the strings after the lock is released.
std::mutex g_pathsMutex;
QString g_mountInfoPath;
QString g_diskByUUIDPath;

QString configuredMountInfoPath()
{
    std::lock_guard lock(g_pathsMutex);
    return g_mountInfoPath.isEmpty() ? kProcMountInfo : g_mountInfoPath;
}

QString configuredDiskByUUIDPath()
{
    std::lock_guard lock(g_pathsMutex);
    return g_diskByUUIDPath.isEmpty() ? kDiskByUUID : g_diskByUUIDPath;
}

QString userName()
{
    QString user = QString::fromLocal8Bit(qgetenv("USER"));
    // The name becomes one component of a folder path, so a name with a slash is refused: "a/b"
    // would turn /media/<user> into a folder two levels down.
    if (user.isEmpty() || user.contains(u'/')) {
        // The account database is read once: every path's volume is asked for through
        // here, and a lookup reads the password file each time.
        static const QString accountName = [] {
            const passwd* pw = getpwuid(getuid());
            return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
        }();
        user = accountName;
    }
    // The account name gets the same test. An empty result makes volumeParentFolders leave out the
    // per-user folders.
    return user.contains(u'/') ? QString() : user;
}

// Accepts only whole, non-negative numbers. On failure `*out` keeps its old value.
bool parseInt(QByteArrayView text, int* out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok && v >= 0)
        *out = v;
    return ok && v >= 0;
}

// Reads a whole file of unknown size (proc files report 0) from an open descriptor.
bool readAllFrom(int fd, QByteArray* out, QString* error)
{
    out->clear();
    (void)lseek(fd, 0, SEEK_SET); // what cannot seek is read on from where it stands
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            // A signal interrupted the read before any bytes arrived, so the read is simply
            // repeated.
            if (errno == EINTR)
                continue;
            if (error)
                *error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        // Tested before appending, so the buffer never grows past the limit. After a failure `out`
        // may hold part of the table, so callers must go by the result.
        if (out->size() + got > kMaximumMountInfoSize) {
            if (error)
                *error = QStringLiteral("the mount table is larger than %1 bytes").arg(kMaximumMountInfoSize);
            return false;
        }
        out->append(buffer, qsizetype(got));
    }
}

bool readMountTableText(const QString& path, QByteArray* text, QString* error)
{
    // O_CLOEXEC keeps the descriptor from leaking into programs this process starts.
    const int fd = ::open(platform::encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot read <%1>: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const bool ok = readAllFrom(fd, text, error);
    ::close(fd);
    return ok;
}

QString cleanPath(const QString& path)
{
    return QDir::cleanPath(path);
}

// Both paths must be clean already. The character after the folder's name has to be a slash:
// "/mnt/usb2/a" starts with "/mnt/usb", but its character 8 is '2', so it is outside. That index
// is in range because a path that starts with the folder without equalling it is longer. The root
// needs its own case, since its slash is already part of the prefix.
bool isInside(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(u'/');
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

// Device node -> file-system UUID, from the links udev keeps.
QHash<QString, QString> uuidsByDevice()
{
    QHash<QString, QString> uuids;
    QDirIterator it(configuredDiskByUUIDPath(), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    int seen = 0;
    // Bounds the work in an unexpectedly large folder: at most 4095 entries are looked at.
    while (it.hasNext() && ++seen < 4096) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Empty when the link's target does not exist; the link's own target, cleaned, then serves
        // as the key. identityFor falls back in the same way, so both sides still meet on the same
        // text.
        QString target = info.canonicalFilePath();
        if (target.isEmpty() && info.isSymLink())
            target = cleanPath(info.symLinkTarget());
        // The first link found for a device wins; later ones to the same device are ignored.
        if (!target.isEmpty() && !uuids.contains(target))
            uuids.insert(target, info.fileName());
    }
    return uuids;
}

// The identity of the disk behind a mount: its file-system UUID when it has one, else its
// type and source; either with the folder of the file system that is mounted (a btrfs
// subvolume, a bind mount), which all stay the same across mounts of the same disk.
QString identityFor(const MountEntry& entry, const QHash<QString, QString>& uuids)
{
    // A mount of the whole file system (root "/") gets no suffix, while a subvolume mounted from
    // "/@home" gets ":/@home", which tells it apart from other mounts of the same disk.
    const QString rootSuffix = !entry.root.isEmpty() && entry.root != QLatin1String("/") ? u':' + entry.root : QString();
    // Only a source that is a path can be a device node. A source such as "tmpfs" goes straight to
    // the type-and-source form, giving "tmpfs:tmpfs".
    if (entry.source.startsWith(u'/')) {
        const QString device = QFileInfo(entry.source).canonicalFilePath();
        const auto it = uuids.find(device.isEmpty() ? cleanPath(entry.source) : device);
        if (it != uuids.end())
            return QStringLiteral("UUID:") + *it + rootSuffix;
    }
    return entry.fileSystemType + u':' + entry.source + rootSuffix;
}

Volume volumeFor(const MountEntry& entry, bool system, const QHash<QString, QString>& uuids)
{
    Volume v;
    v.path = system ? QStringLiteral("/") : entry.mountPoint;
    // The root is named explicitly because the file name of "/" is empty.
    v.name = system ? QStringLiteral("/") : QFileInfo(entry.mountPoint).fileName();
    v.identity = identityFor(entry, uuids);
    v.fileSystemType = entry.fileSystemType;
    v.source = entry.source;
    v.isSystemVolume = system;
    return v;
}

std::vector<Volume> volumesFrom(const std::vector<MountEntry>& entries)
{
    std::vector<Volume> volumes;
    const QHash<QString, QString> uuids = uuidsByDevice();
    // The last mount of a mount point hides the earlier ones.
    const MountEntry* systemEntry = nullptr;
    // There is no break here: each later match replaces the earlier one, which leaves the last
    // root mount.
    for (const MountEntry& e : entries)
        if (e.mountPoint == QLatin1String("/"))
            systemEntry = &e;
    if (systemEntry) {
        volumes.push_back(volumeFor(*systemEntry, true, uuids));
    } else {
        // Without a root entry, as when the table could not be read, a bare system volume with no
        // identity stands in. The list therefore always starts with the system volume and is never
        // empty.
        Volume system;
        system.path = system.name = QStringLiteral("/");
        system.isSystemVolume = true;
        volumes.push_back(system);
    }
    // Inserting replaces the earlier index, so each mount point ends up with the position of its
    // last mount.
    QHash<QString, size_t> lastMount;
    for (size_t i = 0; i < entries.size(); ++i)
        lastMount.insert(entries[i].mountPoint, i);
    for (size_t i = 0; i < entries.size(); ++i) {
        const MountEntry& e = entries[i];
        // The last test keeps only mounts directly below a parent folder: "/mnt/usb" is its own
        // volume root and stays, "/mnt/usb/sub" has the root "/mnt/usb" and "/boot" has the root
        // "/", so both are dropped.
        if (lastMount.value(e.mountPoint) != i || e.mountPoint == QLatin1String("/") || volumeRootForPath(e.mountPoint) != e.mountPoint)
            continue;
        volumes.push_back(volumeFor(e, false, uuids));
    }
    return volumes;
}

} // namespace

// Works on bytes and decodes the file name only at the end, because a character of several bytes
// may be escaped one byte at a time.
QString unescapeMountInfoField(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        const auto isOctal = [](char d) { return d >= '0' && d <= '7'; };
        // The length test comes first so that the three digits can be read. A backslash without
        // three octal digits after it is copied as it is.
        if (c == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            // A space is written as \040: 0 * 64 + 4 * 8 + 0 = 32.
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Values that do not fit a byte (\777 is 511) and the null byte, which no path can
            // contain, stay as written.
            if (value <= 0xff && value != 0) {
                out.append(char(value));
                // With the loop's own increment this passes all four characters of the escape.
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QFile::decodeName(out);
}

// A malformed line is skipped and counted rather than failing the whole table. `error`, when
// given, is always assigned, and is empty if no line was skipped.
std::vector<MountEntry> parseMountInfo(const QByteArray& text, QString* error)
{
    std::vector<MountEntry> entries;
    int bad = 0;
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        qsizetype dash = -1;
        // Fields 0 to 5 are fixed and any number of optional ones may follow, so the type and
        // source are found from the lone dash. In "36 25 8:17 / /mnt/usb rw shared:1 - ext4
        // /dev/sdb1 rw" the dash is field 7, the type field 8 and the source field 9.
        for (qsizetype i = 6; i < fields.size(); ++i) {
            if (fields[i] == "-") {
                dash = i;
                break;
            }
        }
        MountEntry e;
        const qsizetype colon = fields.size() > 2 ? fields[2].indexOf(':') : -1;
        int major = 0, minor = 0;
        // The order matters: the size tests short-circuit before any field is indexed, and `dash +
        // 3` guarantees that a type and a source follow the dash.
        if (fields.size() < 6 || dash < 0 || fields.size() < dash + 3 || colon < 0 || !parseInt(fields[0], &e.mountId)
            || !parseInt(fields[1], &e.parentId) || !parseInt(fields[2].left(colon), &major) || !parseInt(fields[2].mid(colon + 1), &minor)
            || !fields[4].startsWith('/')) {
            ++bad;
            continue;
        }
        e.deviceMajor = unsigned(major);
        e.deviceMinor = unsigned(minor);
        e.root = unescapeMountInfoField(fields[3]);
        e.mountPoint = unescapeMountInfoField(fields[4]);
        e.mountOptions = unescapeMountInfoField(fields[5]);
        e.fileSystemType = unescapeMountInfoField(fields[dash + 1]);
        e.source = unescapeMountInfoField(fields[dash + 2]);
        if (fields.size() > dash + 3)
            e.superOptions = unescapeMountInfoField(fields[dash + 3]);
        entries.push_back(std::move(e));
    }
    if (error)
        *error = bad ? QStringLiteral("%1 malformed mount table lines skipped").arg(bad) : QString();
    return entries;
}

QStringList volumeParentFolders()
{
    // Asked for every path whose volume is looked up: the list is made again only when
    // the user name it depends on changed (each thread keeps its own, in a cache that does
    // not wait for a library being loaded on another thread).
    // (Read without a copy: this runs for every file a rebuild tests.)
    struct Cached {
        bool made = false;
        QByteArray userVariable;
        QStringList parents;
    };
    static ThreadCache<Cached> cachedByThread;
    Cached& cached = cachedByThread.get();
    const char* variable = std::getenv("USER");
    const QByteArrayView userVariable(variable ? variable : "");
    // `made` is needed because a fresh cache holds an empty variable, which would match an unset
    // USER and return an empty list. Unset and empty count as the same, as they do in userName.
    if (cached.made && cached.userVariable == userVariable)
        return cached.parents;
    QStringList parents;
    const QString user = userName();
    if (!user.isEmpty()) {
        parents << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    }
    parents << QStringLiteral("/mnt");
    // The variable is copied, since the view points into the environment, which may change later.
    cached = Cached{true, userVariable.toByteArray(), parents};
    return parents;
}

// Goes by the text alone and touches no disk. Relative and empty paths, and paths outside the
// parent folders, belong to "/".
QString volumeRootForPath(const QString& path)
{
    // Nearly every path is clean already (no "//", no "." or ".." component, no trailing
    // slash): it is then taken as it is rather than copied clean.
    const QString clean = path.startsWith(u'/') ? (isCleanAbsolutePath(path) ? path : cleanPath(path)) : QString();
    if (clean.isEmpty())
        return QStringLiteral("/");
    for (const QString& parent : volumeParentFolders()) {
        // Something must follow the parent's slash, so "/mnt" itself belongs to "/". For
        // "/mnt/usb/a" the search for the next slash starts at 5 and finds it at 8, giving
        // "/mnt/usb".
        if (clean.size() > parent.size() + 1 && clean.startsWith(parent) && clean.at(parent.size()) == u'/') {
            const qsizetype end = clean.indexOf(u'/', parent.size() + 1);
            return end < 0 ? clean : clean.left(end);
        }
    }
    return QStringLiteral("/");
}

void setMountInfoPath(const QString& path)
{
    // No cache needs clearing here: mountedVolumes compares the configured paths with those its
    // list was made from.
    std::lock_guard lock(g_pathsMutex);
    g_mountInfoPath = path;
}

void setDiskByUUIDPath(const QString& path)
{
    std::lock_guard lock(g_pathsMutex);
    g_diskByUUIDPath = path;
}

bool readMountTable(std::vector<MountEntry>* getEntries, QString* error)
{
    QByteArray text;
    const bool ok = readMountTableText(configuredMountInfoPath(), &text, error);
    // The entries are replaced even on failure, by an empty list, so the caller never keeps stale
    // ones.
    if (getEntries)
        *getEntries = ok ? parseMountInfo(text) : std::vector<MountEntry>();
    return ok;
}

std::vector<Volume> mountedVolumes()
{
    // The volumes, with their identities, are made again only when the table changed. The
    // kernel's own table tells of a change through poll() on a descriptor kept open, so an
    // unchanged table is not even read; another table (tests) is read and compared.
    static std::mutex cacheMutex;
    static int procFd = -1;
    static QByteArray cachedText;
    static QString cachedSources;
    static std::vector<Volume> cachedVolumes;
    static bool cached = false;
    const QString path = configuredMountInfoPath();
    // Everything besides the table that the list depends on. Comparing it makes a changed path or
    // user name rebuild the list even when the table is the same.
    const QString sources = path + u'\n' + configuredDiskByUUIDPath() + u'\n' + volumeParentFolders().join(u'\n');

    // Held to the end, because the kept descriptor has a single read position that concurrent
    // readers would move under each other.
    std::lock_guard lock(cacheMutex);
    QByteArray text;
    if (path == kProcMountInfo) {
        // An open table keeps showing the mount namespace it was opened in.
        static QByteArray namespaceLink;
        char link[64] = {};
        const ssize_t len = readlink("/proc/self/ns/mnt", link, sizeof link - 1);
        const QByteArray currentNamespace(link, len > 0 ? qsizetype(len) : 0);
        // The process has moved to another mount namespace: the old descriptor would go on showing
        // the former one, so it is reopened and the cached list dropped.
        if (procFd >= 0 && currentNamespace != namespaceLink) {
            ::close(procFd);
            procFd = -1;
            cached = false;
        }
        namespaceLink = currentNamespace;
        if (procFd < 0)
            procFd = ::open(platform::encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (procFd >= 0) {
            // A timeout of 0 only asks whether a change is pending and never waits.
            pollfd p{procFd, POLLPRI, 0};
            const bool changed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR));
            if (cached && !changed && sources == cachedSources)
                return cachedVolumes;
            if (!readAllFrom(procFd, &text, nullptr))
                return volumesFrom({});
        }
    }
    // The text is still empty here when another table is configured or the kernel's could not be
    // opened. If this read fails too, the answer is the bare system volume, which is not cached.
    if (text.isEmpty() && !readMountTableText(path, &text, nullptr))
        return volumesFrom({});
    // The text can be unchanged even after a reported change; the list is then reused without
    // looking up the UUIDs again.
    if (cached && text == cachedText && sources == cachedSources)
        return cachedVolumes;
    cachedVolumes = volumesFrom(parseMountInfo(text));
    cachedText = text;
    cachedSources = sources;
    cached = true;
    return cachedVolumes;
}

bool isVolumeMounted(const QString& volumePath)
{
    return getVolume(volumePath, nullptr);
}

// Matches a volume's own path only: "/mnt/usb/" is cleaned and matches, a file inside it does not.
// The output may be null when only the answer is wanted, as in isVolumeMounted.
bool getVolume(const QString& volumePath, Volume* getVolume)
{
    if (volumePath.isEmpty() || !volumePath.startsWith(u'/'))
        return false;
    const QString path = cleanPath(volumePath);
    for (const Volume& v : mountedVolumes()) {
        if (v.path == path) {
            if (getVolume)
                *getVolume = v;
            return true;
        }
    }
    return false;
}

bool getVolumeForPath(const QString& path, Volume* getVolume)
{
    if (path.isEmpty() || !path.startsWith(u'/'))
        return false;
    const QString clean = cleanPath(path);
    // Kept in a local because `best` points into it.
    const std::vector<Volume> volumes = mountedVolumes();
    const Volume* best = nullptr;
    // The longest containing path is the innermost volume: "/mnt/usb/a" lies inside both "/" and
    // "/mnt/usb", and the second wins.
    for (const Volume& v : volumes)
        if (isInside(clean, v.path) && (!best || v.path.size() > best->path.size()))
            best = &v;
    if (!best)
        return false;
    if (getVolume)
        *getVolume = *best;
    return true;
}

// Paths belonging to "/" are never missing. For "/mnt/usb/a" the answer depends on whether
// "/mnt/usb" is in the mounted list.
bool isPathOnMissingVolume(const QString& path)
{
    const QString root = volumeRootForPath(path);
    return root != QLatin1String("/") && !isVolumeMounted(root);
}

// Either output may be null, and neither is touched when the result is false.
bool getVolumeSizes(const QString& path, qint64* getTotalBytes, qint64* getAvailableBytes)
{
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return false;
    if (getTotalBytes)
        *getTotalBytes = info.bytesTotal();
    if (getAvailableBytes)
        *getAvailableBytes = info.bytesAvailable();
    return true;
}

VolumeWatcher::VolumeWatcher(QObject* parent)
    : QObject(parent)
{
}

VolumeWatcher::~VolumeWatcher()
{
    stop();
}

void VolumeWatcher::start()
{
    // Makes a repeated start replace the earlier watch instead of adding a second one.
    stop();
    // The baseline for rescan: volumes mounted already are not announced.
    m_volumes = mountedVolumes();
    const QString path = configuredMountInfoPath();
    if (path == kProcMountInfo) {
        // A descriptor of the watcher's own. Read position and change report belong to each
        // opening of the table, so the watcher and the cache in mountedVolumes do not use up each
        // other's reports.
        m_fd = ::open(platform::encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0) {
            // The kernel marks the open table exceptional (POLLPRI) whenever mounts change;
            // reading it through the same descriptor arms the next report.
            QByteArray ignored;
            readAllFrom(m_fd, &ignored, nullptr);
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &VolumeWatcher::onChange);
            return;
        }
    }
    // Reached when another table is configured or the kernel's cannot be opened: neither gives a
    // change report, so the list is compared every two seconds.
    m_timer = new QTimer(this);
    m_timer->setInterval(2000);
    connect(m_timer, &QTimer::timeout, this, &VolumeWatcher::rescan);
    m_timer->start();
}

void VolumeWatcher::stop()
{
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number. Resetting every member makes a second stop harmless and isWatching correct.
    delete m_notifier;
    m_notifier = nullptr;
    delete m_timer;
    m_timer = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool VolumeWatcher::isWatching() const
{
    return m_notifier || m_timer;
}

void VolumeWatcher::setCallbacks(std::function<void(const Volume&)> mounted, std::function<void(const Volume&)> unmounted)
{
    m_mounted = std::move(mounted);
    m_unmounted = std::move(unmounted);
}

void VolumeWatcher::setNotificationCenter(NotificationCenter* center)
{
    m_center = center;
}

void VolumeWatcher::onChange()
{
    if (m_fd >= 0) {
        // The table must be read through this descriptor to arm the next report; the text itself
        // is not used, as rescan gets its list from mountedVolumes.
        QByteArray ignored;
        readAllFrom(m_fd, &ignored, nullptr);
    }
    rescan();
}

void VolumeWatcher::rescan()
{
    std::vector<Volume> now = mountedVolumes();
    // Path and identity must both match, so a different disk at the same mount point counts as one
    // volume gone and another added.
    const auto find = [](const std::vector<Volume>& list, const Volume& v) {
        return std::find_if(list.begin(), list.end(), [&](const Volume& o) { return o.path == v.path && o.identity == v.identity; }) != list.end();
    };
    std::vector<Volume> gone, added;
    for (const Volume& v : m_volumes)
        if (!find(now, v))
            gone.push_back(v);
    for (const Volume& v : now)
        if (!find(m_volumes, v))
            added.push_back(v);
    // Stored before anyone is told, so a rescan set off from a callback compares with the new list
    // and does not report the same changes again. `gone` and `added` hold copies and stay valid.
    m_volumes = std::move(now);
    const auto post = [this](const char* name, const Volume& v) {
        if (m_center)
            m_center->postNotificationName(QString::fromLatin1(name), this,
                                           Dictionary::make({{QString::fromLatin1(kVolumeDevicePathKey), Value(v.path)}}));
    };
    // Departures are reported before arrivals, so when disks are swapped at one path, listeners
    // see the old one leave first. Each volume goes to the callback, then the notification center,
    // then the signal.
    for (const Volume& v : gone) {
        if (m_unmounted)
            m_unmounted(v);
        post(kVolumeDidUnmountNotification, v);
        Q_EMIT volumeUnmounted(v.path);
    }
    for (const Volume& v : added) {
        if (m_mounted)
            m_mounted(v);
        post(kVolumeDidMountNotification, v);
        Q_EMIT volumeMounted(v.path);
    }
}

} // namespace platform
