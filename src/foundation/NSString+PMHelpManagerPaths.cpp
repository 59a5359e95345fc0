/*
 * Answers questions about paths partly from their text and partly from the file system: which
 * volume a path names, how it reads to a person, whether it lies in another path and whether
 * something is there. The readable texts pass down a chain of functions to the longer
 * `pathComponentsRelativeToPath`, which normally takes components from the text only after `lstat`
 * has found the item. Existence tests that name a volume go to the disk for "/" and otherwise
 * through one process-wide cache behind a mutex. `PMFileExistenceProbe` is a cheaper way to the
 * disk for runs of paths in one folder and keeps that folder open between calls. Cached answers do
 * not expire, so the cache has to be cleared when volumes come or go.
 */
#include "foundation/NSString+PMHelpManagerPaths.h"

#include "platform/Paths.h"
#include "platform/FileOperations.h"
#include "platform/FileStatus.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lone "/" stays, because the loop stops at one character; "/a//" becomes "/a".
QString stripTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The file-system form of a path or name. A rebuild tests every file of the library:
// plain ASCII texts, nearly all of them, are copied into the buffer as they are rather
// than converted through the locale (into `converted`).
template <size_t N>
const char* nativeText(QStringView text, char (&ascii)[N], QByteArray& converted)
{
    // The returned pointer leads into one of the caller's two buffers, so both must outlive its
    // use. The closing NUL needs a place too: a buffer of 512 takes at most 511 characters.
    const qsizetype n = text.size();
    if (n < qsizetype(N)) {
        qsizetype i = 0;
        // A NUL or the first non-ASCII character stops the copying with `i` short of `n`; the
        // whole text is then converted from its start.
        while (i < n && text[i].unicode() != 0 && text[i].unicode() < 0x80) {
            ascii[i] = char(text[i].unicode());
            ++i;
        }
        if (i == n) {
            ascii[n] = '\0';
            return ascii;
        }
    }
    converted = platform::encodeFileName(text.toString());
    return converted.constData();
}

// `lstat` does not follow links, so a symbolic link whose target is gone still counts as existing.
bool lexists(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    char ascii[512];
    QByteArray converted;
    return lstat(nativeText(path, ascii, converted), &st) == 0;
}

bool isVolumePresent(const QString& volumePath)
{
    return volumePath == QLatin1String("/") || platform::isVolumeMounted(volumePath);
}

// The readable components of a path by its text: the volume's name and what lies below it,
// or the components below "/" on the system volume.
QStringList textComponents(const QString& path)
{
    // "/media/me/Disk/a/b.mov" lies on the volume "/media/me/Disk" and gives "Disk", "a", "b.mov";
    // "/home/me" gives "home", "me". The volume is taken from the cleaned text, so that its length
    // can be used to cut that same text.
    const QString clean = QDir::cleanPath(path);
    const QString volume = volumePathOrSlash(clean);
    QStringList components;
    if (volume != QLatin1String("/")) {
        components.append(volume.mid(volume.lastIndexOf(u'/') + 1));
        components += clean.mid(volume.size()).split(u'/', Qt::SkipEmptyParts);
    } else {
        components = clean.split(u'/', Qt::SkipEmptyParts);
    }
    return components;
}

// What a file browser shows for an existing path; nothing for a missing one.
QStringList displayComponents(const QString& path)
{
    // Relative paths are turned away before the disk is asked, as `lstat` would resolve them
    // against the working directory.
    if (!path.startsWith(u'/') || !lexists(path))
        return {};
    return textComponents(path);
}

bool statTimes(const QString& path, struct statx* sx)
{
    // With flags of 0 `statx` follows a symbolic link, so the times are those of the target. A
    // dangling link therefore exists for `lexists` but has no dates. Success does not promise a
    // birth time; the caller has to look at the mask.
    return !path.isEmpty() && statx(AT_FDCWD, platform::encodeFileName(path).constData(), 0, STATX_MTIME | STATX_BTIME, sx) == 0;
}

platform::Date dateOf(const struct statx_timestamp& t)
{
    // Near 1.7e9 seconds neighbouring doubles are about 0.24 microseconds apart, so timestamps
    // closer together than that can give the same value.
    return platform::Date{double(t.tv_sec) + double(t.tv_nsec) / 1e9};
}

// Files that file managers of several systems leave in folders, and nothing else.
bool isClutterName(const QString& name)
{
    return name == QLatin1String(".DS_Store") || name.startsWith(QLatin1String("._")) || name == QLatin1String("Icon\r")
        || name.compare(QLatin1String("Thumbs.db"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("desktop.ini"), Qt::CaseInsensitive) == 0 || name == QLatin1String(".directory");
}

// Guards the pointer below as well as the table behind it, because clearing deletes the table and
// the next test on an external volume makes a new one.
std::mutex g_cacheMutex;
// Volume paths and file paths share this table. A volume's value says whether it is mounted; a
// file's value is the answer taken over from its volume, not the result of a look at the file.
QHash<QString, bool>* g_existenceCache = nullptr;

} // namespace

QString displayFilename(const QString& path)
{
    // Trailing slashes go first, otherwise the last section of "/a/b/" would be empty instead of
    // "b".
    const QString name = stripTrailingSlashes(path).section(u'/', -1);
    if (prefs::get(prefs::keys::ShowFileExtensions))
        return name;
    QString base;
    platform::splitPathExtension(name, &base, nullptr);
    return base;
}

QString volumePathOrSlash(const QString& path)
{
    return platform::volumeRootForPath(path);
}

QString pathByDeletingNumericVolumeSuffix(const QString& path)
{
    QString result = path;
    for (const QString& parent : platform::volumeParentFolders()) {
        // With the parent "/media/me", the path "/media/me/Disk 1/a.mov" splits into
        // "/media/me/Disk" and "/a.mov", which are put together without the " 1". The parent is
        // escaped so that a dot or bracket in it is matched literally.
        const QRegularExpression pattern(u'(' + QRegularExpression::escape(parent) + QStringLiteral(R"(/[^/]+)\s\d+(/.*)?)"));
        result.replace(pattern, QStringLiteral("\\1\\2"));
    }
    return result;
}

QString missingVolumeDescription(const QString& path)
{
    // The volume's own path goes through the readable form: "/media/me/Disk" gives "Disk" even
    // when the mount folder is gone, because the fallback reads the text. "/" has no components
    // and comes back as "/", which leads to the short answer.
    const QString volume = readablePathRepresentationIndicatingAvailability(volumePathOrSlash(path), false);
    if (volume.isEmpty() || volume == QLatin1String("/"))
        return QStringLiteral("Not Available");
    return QStringLiteral("Not Available: %1").arg(volume);
}

QStringList pathComponentsRelativeToPath(const QString& path, const QString& basePath, bool includeFilename)
{
    return pathComponentsRelativeToPath(path, basePath, includeFilename, false, nullptr);
}

QStringList pathComponentsRelativeToPath(const QString& path, const QString& basePath, bool includeFilename, bool useFallback,
                                         bool* didUseFallback)
{
    if (didUseFallback)
        *didUseFallback = false;
    QStringList components = displayComponents(path);
    // The flag tells the caller that the components come from the text alone, which
    // `readablePathRepresentationRelativeToPath` takes as "not there".
    if (components.isEmpty() && useFallback && basePath.isEmpty() && path.startsWith(u'/') && volumePathOrSlash(path) != QLatin1String("/")) {
        components = textComponents(path);
        if (didUseFallback)
            *didUseFallback = true;
    }
    const QStringList base = basePath.isEmpty() ? QStringList() : displayComponents(basePath);
    // A base that is missing, or "/" itself, has no components, so `n` is 0 and the list stays
    // whole. Equal component texts do not prove containment: "/Disk" and "/media/me/Disk" both
    // read as "Disk", which is why the paths themselves are compared as well.
    const qsizetype n = base.size();
    // Below the base only when the path really lies below it.
    if (n >= 1 && components.size() > n && components.mid(0, n) == base && isEqualToOrChildOfPath(path, basePath)) {
        // The size test above leaves at least one component here, so there is one to remove. A
        // file directly in the base gives an empty list when its name is not wanted.
        QStringList below = components.mid(n);
        if (!includeFilename)
            below.removeLast();
        return below;
    }
    // A single component is kept even when the file name is not wanted, so "/media/me/Disk" still
    // reads as "Disk".
    if (components.size() < 2 || includeFilename)
        return components;
    components.removeLast();
    return components;
}

QString readablePathRepresentationRelativeToPath(const QString& path, const QString& basePath, bool includeFilename,
                                                 bool indicateAvailability)
{
    bool fallback = false;
    const QStringList components = pathComponentsRelativeToPath(path, basePath, includeFilename, true, &fallback);
    QString text = components.join(QStringLiteral(" \u25B8 "));
    // Only components found by a real lookup count as there; an empty list shows the raw path and
    // counts as not there.
    bool isThere = !fallback;
    if (components.isEmpty()) {
        text = path;
        isThere = false;
    }
    if (isThere || !indicateAvailability)
        return text;
    const bool volumePresent = isVolumePresent(volumePathOrSlash(path));
    return QStringLiteral("%1 \u2014 %2").arg(text, volumePresent ? QStringLiteral("Missing") : QStringLiteral("Not Available"));
}

QString readablePathRepresentationIndicatingAvailability(const QString& path, bool indicateAvailability)
{
    return readablePathRepresentationRelativeToPath(path, QString(), true, indicateAvailability);
}

QString readablePathRepresentation(const QString& path)
{
    return readablePathRepresentationIndicatingAvailability(path, true);
}

bool isEqualToOrChildOfPath(const QString& path, const QString& otherPath)
{
    if (otherPath.isEmpty() || path.isEmpty())
        return false;
    // Composition makes an "é" stored as one character equal to an "e" followed by a combining
    // accent.
    const QString a = stripTrailingSlashes(path.normalized(QString::NormalizationForm_C));
    const QString b = stripTrailingSlashes(otherPath.normalized(QString::NormalizationForm_C));
    if (a == b)
        return true;
    // The root already ends in a slash, so the last test would look at index 1 of "/a", find "a"
    // and refuse it.
    if (b == QLatin1String("/"))
        return a.startsWith(u'/');
    // For "/a/bc" and "/a/b" the character at index 4 is "c", not a slash, so the answer is false.
    // The size test must come first to keep `at` inside the text.
    return a.size() > b.size() && a.startsWith(b) && a.at(b.size()) == u'/';
}

bool isEqualToOrChildOrParentOfPath(const QString& path, const QString& otherPath)
{
    return isEqualToOrChildOfPath(path, otherPath) || isEqualToOrChildOfPath(otherPath, path);
}

bool checkFolderPathAndCreateIfNecessary(const QString& path)
{
    const QString folder = platform::stringByExpandingTildeInPath(path);
    if (folder.isEmpty())
        return false;
    // A folder that is already there answers at once; the volume matters only when something would
    // have to be made.
    if (platform::fileStatus(folder).isFolder)
        return true;
    // On a disk that is not mounted the folder would land in the empty mount point.
    if (platform::isPathOnMissingVolume(QFileInfo(folder).absoluteFilePath()))
        return false;
    return platform::makeFolders(QFileInfo(folder).absoluteFilePath());
}

bool removeFolderIfVirtuallyEmpty(const QString& path)
{
    // `lstat` keeps a symbolic link to a folder from passing as a folder.
    struct stat st;
    if (path.isEmpty() || lstat(platform::encodeFileName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The decision rests on the folder's names and on the status of each entry, so permission to
    // read and to search is required before either is asked for.
    if (::access(platform::encodeFileName(path).constData(), R_OK | X_OK) != 0)
        return false;
    const QStringList names = platform::folderEntryNames(path);
    // This pass only looks. Nothing is removed until each entry has passed, so a folder with
    // ".DS_Store" and "a.mov" keeps both. A folder or link with a clutter name also makes the
    // folder stay.
    for (const QString& name : names) {
        const platform::FileStatus entry = platform::fileStatus(path + u'/' + name);
        if (!isClutterName(name) || entry.isFolder || entry.isLink)
            return false;
    }
    // When one removal fails the folder stays, but the clutter removed before it is gone.
    for (const QString& name : names)
        if (!platform::removeFile(path + u'/' + name))
            return false;
    return platform::removeEmptyFolder(path);
}

std::optional<platform::Date> creationDateFromPath(const QString& path)
{
    struct statx sx;
    if (!statTimes(path, &sx))
        return std::nullopt;
    // The mask says whether the file system filled in the birth time.
    return dateOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
}

std::optional<platform::Date> modificationDateFromPath(const QString& path)
{
    struct statx sx;
    if (!statTimes(path, &sx))
        return std::nullopt;
    return dateOf(sx.stx_mtime);
}

bool hasModificationDate(const QString& path, const std::optional<platform::Date>& date, std::optional<platform::Date>* getActualDate)
{
    const std::optional<platform::Date> actual = modificationDateFromPath(path);
    if (getActualDate)
        *getActualDate = actual;
    // Two reads of an unchanged timestamp go through the same arithmetic in `dateOf`, so exact
    // comparison is workable. A missing date on either side gives false.
    return date && actual && *date == *actual;
}

bool removeItemAtPath(const QString& path)
{
    // The test looks at the link itself, so a dangling link can still be removed.
    return lexists(path) && platform::removeItemAndContents(path);
}

bool removeItemAtAbbreviatedPath(const QString& path)
{
    return removeItemAtPath(platform::stringByExpandingTildeInPath(path));
}

bool fileExistsAtPath(const QString& path, bool useSimplifiedCacheForExternalVolumes)
{
    // An empty path may go on with an empty volume, because the function called deals with it
    // before it looks at the volume.
    return fileExistsAtPathOnVolume(path, path.isEmpty() ? QString() : volumePathOrSlash(path), useSimplifiedCacheForExternalVolumes);
}

namespace {

// A folder's names are read once this many of its files came in a row (asking for a
// few files of a large folder one by one is cheaper), unless the folder is so large
// that reading its names would cost more than it saves.
constexpr int kTestsBeforeListing = 8;
// Compared with the size `fstat` gives for the folder itself, not for the files in it: 8 << 20 is
// 8,388,608 bytes.
constexpr off_t kLargestListedFolderBytes = 8 << 20;

} // namespace

// A folder's names in one buffer, found through an open-addressing table of their places:
// a library's folders hold a hundred thousand names between them, none of which should
// cost an allocation of its own.
struct PMFileExistenceProbe::Listing {
    std::string buffer;                                  // the names, each followed by a NUL
    // Offsets rather than pointers, because the buffer may move while it grows.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places; // start and length of each
    std::vector<std::uint32_t> slots;                    // place number + 1; 0 for a free slot

    std::string_view nameAt(std::uint32_t place) const { return {buffer.data() + places[place].first, places[place].second}; }
    static size_t hashOf(std::string_view name) { return std::hash<std::string_view>()(name); }

    void index()
    {
        // A power of two lets a mask stand in for the remainder. At least twice as many slots as
        // names keeps some free, which is what ends a search in `contains`: 100 names need 200
        // slots and get 256.
        size_t capacity = 16;
        while (capacity < places.size() * 2)
            capacity *= 2;
        slots.assign(capacity, 0);
        for (std::uint32_t place = 0; place < places.size(); ++place) {
            size_t s = hashOf(nameAt(place)) & (capacity - 1);
            while (slots[s] != 0)
                s = (s + 1) & (capacity - 1);
            slots[s] = place + 1;
        }
    }

    bool contains(std::string_view name) const
    {
        // `index` must have run first. It makes at least 16 slots, whereas with none the mask
        // would wrap round to the largest `size_t`.
        const size_t mask = slots.size() - 1;
        for (size_t s = hashOf(name) & mask;; s = (s + 1) & mask) {
            // A free slot ends the search, since `index` would have put the name there; this holds
            // as long as names are not taken out of the table.
            if (slots[s] == 0)
                return false;
            if (nameAt(slots[s] - 1) == name)
                return true;
        }
    }
};

PMFileExistenceProbe::PMFileExistenceProbe() = default;

PMFileExistenceProbe::~PMFileExistenceProbe()
{
    forgetFolder();
}

// `m_folder` keeps its old text; the Unknown state alone makes the next `exists` look the folder
// up again.
void PMFileExistenceProbe::forgetFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_state = Folder::Unknown;
    m_mayList = false;
    m_testsInFolder = 0;
    m_listing.reset();
}

bool PMFileExistenceProbe::readListing()
{
    m_mayList = false; // read once, whatever comes of it
    struct stat folder;
    if (::fstat(m_descriptor, &folder) != 0 || folder.st_size > kLargestListedFolderBytes)
        return false;
    // `closedir` also closes the descriptor it works on, so the stream gets a duplicate and
    // `m_descriptor` stays open for `fstatat`. Both share one read position, which does not matter
    // as a folder is listed at most once per opening.
    const int descriptor = ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
    DIR* directory = descriptor >= 0 ? ::fdopendir(descriptor) : nullptr;
    if (!directory) {
        // `fdopendir` takes the descriptor over only when it succeeds; otherwise it still has to
        // be closed here.
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    auto listing = std::make_unique<Listing>();
    bool complete = true;
    for (;;) {
        // `readdir` returns null at the end and on an error alike, and only `errno` tells them
        // apart, so it is zeroed before each call.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) {
            complete = errno == 0;
            break;
        }
        const size_t length = std::strlen(entry->d_name);
        listing->places.emplace_back(std::uint32_t(listing->buffer.size()), std::uint32_t(length));
        listing->buffer.append(entry->d_name, length + 1);
    }
    ::closedir(directory);
    // A partial list would deny files that exist, so it is dropped and names go on being asked one
    // by one.
    if (!complete)
        return false;
    listing->index();
    m_listing = std::move(listing);
    return true;
}

bool PMFileExistenceProbe::exists(const QString& path)
{
    // Paths that cleaning would change ("..", "//") are asked as they are.
    if (path.size() < 2 || !platform::isCleanAbsolutePath(path))
        return lexists(path);
    // "/a/b.mov" splits into "/a" and "b.mov"; with the only slash at index 0, as in "/a", the
    // folder is "/" itself.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView folder = slash == 0 ? QStringView(u"/") : QStringView(path).left(slash);
    // For the same folder the descriptor, the list of names or the Missing answer is used again. A
    // folder or listed name that changes meanwhile is not noticed until a path in another folder
    // has been asked.
    if (m_state == Folder::Unknown || folder != m_folder) {
        forgetFolder();
        m_folder = folder.toString();
        char ascii[512];
        QByteArray converted;
        const char* native = nativeText(folder, ascii, converted);
        // A folder that may be searched but not read still answers name by name.
        m_descriptor = ::open(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Set before the second attempt, because an `O_PATH` descriptor serves `fstatat` but
        // cannot be used to read names.
        m_mayList = m_descriptor >= 0;
        if (m_descriptor < 0 && errno == EACCES)
            m_descriptor = ::open(native, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_descriptor >= 0)
            m_state = Folder::Open;
        else
            // No folder (or not a folder): nothing in it exists. Anything else (no
            // permission, no descriptor left) is left to `lstat`, path by path.
            m_state = errno == ENOENT || errno == ENOTDIR ? Folder::Missing : Folder::Unusable;
    }
    switch (m_state) {
    case Folder::Missing: return false;
    case Folder::Open: {
        char ascii[256];
        QByteArray converted;
        const char* name = nativeText(QStringView(path).mid(slash + 1), ascii, converted);
        // Tests 1 to 8 in a folder go name by name; the ninth sets off the listing. `readListing`
        // clears `m_mayList`, so a failed attempt is not repeated.
        if (m_mayList && ++m_testsInFolder > kTestsBeforeListing)
            readListing();
        if (m_listing)
            return m_listing->contains(std::string_view(name, std::strlen(name)));
        struct stat st;
        return ::fstatat(m_descriptor, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    default: return lexists(path);
    }
}

namespace {
// One counter per thread needs no lock. Only `fileExistsAtPathOnVolume` adds to it, empty paths
// included.
thread_local quint64 tExistenceTests = 0;
} // namespace

quint64 fileExistenceTestsOnThisThread()
{
    return tExistenceTests;
}

bool fileExistsAtPathOnVolume(const QString& path, const QString& volume, bool useSimplifiedCacheForExternalVolumes,
                              PMFileExistenceProbe* probe)
{
    ++tExistenceTests;
    if (path.isEmpty()) {
        // Has to run before this function takes the lock, as clearing locks the same mutex and
        // that is not recursive.
        clearSimplifiedExternalVolumesCache();
        return false;
    }
    const auto onDisk = [&] { return probe ? probe->exists(path) : lexists(path); };
    if (volume == QLatin1String("/"))
        return onDisk();
    // Held through the disk test below too, so tests on external volumes run one at a time.
    std::lock_guard lock(g_cacheMutex);
    if (!g_existenceCache)
        g_existenceCache = new QHash<QString, bool>;
    // A stored answer is returned whichever mode this call asks for.
    const auto cachedPath = g_existenceCache->find(path);
    if (cachedPath != g_existenceCache->end())
        return *cachedPath;
    auto cachedVolume = g_existenceCache->find(volume);
    if (cachedVolume == g_existenceCache->end())
        cachedVolume = g_existenceCache->insert(volume, platform::isVolumeMounted(volume));
    // Copied out of the table, because the insertion below may rehash it and invalidate the
    // iterator.
    const bool volumePresent = *cachedVolume;
    // A mounted volume without the simplified cache is the one case here that reaches the disk,
    // and its answer is not stored. Otherwise the volume's state becomes the file's answer: true
    // for a mounted one, false for an absent one.
    if (!useSimplifiedCacheForExternalVolumes && volumePresent)
        return onDisk();
    g_existenceCache->insert(path, volumePresent);
    return volumePresent;
}

void clearSimplifiedExternalVolumesCache()
{
    std::lock_guard lock(g_cacheMutex);
    // Deleting a null pointer is allowed, so clearing before the first test or twice in a row does
    // nothing.
    delete g_existenceCache;
    g_existenceCache = nullptr;
}
