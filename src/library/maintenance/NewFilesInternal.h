// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/PMLog.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "platform/Bookmark.h"
#include "platform/FileOperations.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

#include <QtCore/QSet>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <optional>
#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;

namespace newFilesInternal {

const QString kTimestamps = QStringLiteral("Library Check Timestamps");

using RecordsByPath = QHash<QString, PMMovieRepresentationOriginalPtr>;

inline bool isKnownPath(const RecordsByPath& table, const QString& path)
{
    bool ascii = true;
    for (QChar ch : path)
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    return table.contains(ascii ? path : precomposedStringWithCanonicalMapping(path));
}

struct FolderEntry {
    QString name;
    bool mayBeFolder = false;
    bool mayBeLink = false;
};

// The names in a folder, each with whether it is (or, for a link or an unknown kind, may
// be) a folder, and whether it may be a link. Unreadable: none.
inline QList<FolderEntry> folderEntries(const QString& folder)
{
    QList<FolderEntry> entries;
    DIR* dir = opendir(platform::encodeFileName(folder).constData());
    if (!dir)
        return entries;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const bool mayBeFolder = entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        entries.append({platform::decodeFileName(name), mayBeFolder, entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN});
    }
    closedir(dir);
    return entries;
}

// A hidden partial copy that a copy killed half-way left behind: a regular file with the
// name of the copies' temporary files that no copy of this program is writing. Removed.
inline bool removeLeftoverCopy(const QString& folder, const QString& name)
{
    if (!platform::isTemporaryCopyName(name))
        return false;
    const QString path = folder + u'/' + name;
    const QByteArray native = platform::encodeFileName(path);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode) || platform::isTemporaryCopyInProgress(path))
        return false;
    if (::unlink(native.constData()) == 0)
        PMLog("removed the partial copy <%@>", path);
    return true;
}

struct Crawl {
    const RecordsByPath& table;
    QString settingsPath;
    bool timestampsOn = false;
    DictionaryPtr storedTimestamps;
    DictionaryPtr newTimestamps; // made on first need
    QStringList found;
    bool debugLog = false;
    // Prepared once for the crawl: a blacklist of thousands of entries is then a hash
    // lookup (and the few wildcard patterns) per path.
    PMBlacklistMatcher blacklist = PMBlacklistMatcher::fromUserDefaults();
    // Each folder is read once and each file found once, however many paths (links to
    // folders above, to themselves, to another library folder) lead to them.
    QSet<std::pair<quint64, quint64>> visitedFolders{};
    QSet<std::pair<quint64, quint64>> foundFiles{};
    // Entries that may be links, taken after every real folder: a file is found under its
    // own path before any path through a link.
    struct Deferred {
        QString folder;
        QString name;
        int depth = 0;
        bool unchanged = false;
    };
    QList<Deferred> links{};
};

// Whether the identity is new to the set, which keeps it from now on.
inline bool firstTime(QSet<std::pair<quint64, quint64>>& seen, const struct stat& status)
{
    const std::pair<quint64, quint64> identity{quint64(status.st_dev), quint64(status.st_ino)};
    if (seen.contains(identity))
        return false;
    seen.insert(identity);
    return true;
}

inline void visitEntry(Crawl& crawl, const QString& folder, const QString& name, bool mayBeFolder, int depth, bool unchanged, bool viaLink);

inline void visitFolder(Crawl& crawl, const QString& folder, int depth)
{
    if (depth > 256)
        return;
    struct stat status;
    if (::stat(platform::encodeFileName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    if (!firstTime(crawl.visitedFolders, status))
        return;
    bool unchanged = false;
    if (crawl.timestampsOn) {
        const QString key = platform::stringByAbbreviatingWithTildeInPath(folder);
        const double value = platform::Date{double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9}.secondsSinceReferenceDate();
        const Value stored = crawl.storedTimestamps ? crawl.storedTimestamps->value(key) : Value();
        const double storedValue = stored.isNumber() ? stored.toDouble() : 0;
        if (value - storedValue < 0.1) {
            // Its own entries are as they were; folders below may have changed all the same.
            unchanged = true;
            if (crawl.debugLog)
                PMLog("[Debug] skipping non-library file check for folder: %@", key);
            // Where the file system counts subfolders in the link count (2 + subfolders), a
            // folder without any needs no reading at all.
            if (status.st_nlink == 2)
                return;
        } else {
            if (!crawl.newTimestamps) {
                crawl.newTimestamps = Dictionary::make();
                if (crawl.storedTimestamps)
                    crawl.newTimestamps->map() = crawl.storedTimestamps->map();
            }
            crawl.newTimestamps->setValue(key, value);
        }
    }
    for (const FolderEntry& entry : folderEntries(folder)) {
        if (removeLeftoverCopy(folder, entry.name))
            continue;
        if (unchanged && !entry.mayBeFolder)
            continue;
        if (entry.mayBeLink)
            crawl.links.append({folder, entry.name, depth, unchanged});
        else
            visitEntry(crawl, folder, entry.name, entry.mayBeFolder, depth, unchanged, false);
    }
}

inline void visitEntry(Crawl& crawl, const QString& folder, const QString& name, bool mayBeFolder, int depth, bool unchanged, bool viaLink)
{
    const std::optional<QString> path = itemPathWithBasePath(name, folder, nullptr, true, true, &crawl.blacklist);
    if (!path)
        return;
    if (isKnownPath(crawl.table, *path) || path->compare(crawl.settingsPath, Qt::CaseInsensitive) == 0
        || path->contains(QStringLiteral("no auto-check"), Qt::CaseInsensitive))
        return;
    const bool descend = mayBeFolder && isFolderPath(*path) && !isPackagePath(*path);
    if (descend) {
        visitFolder(crawl, *path, depth + 1);
        return;
    }
    if (unchanged)
        return;
    if (viaLink) {
        // A link to a file of the library's own is that file.
        if (char* real = ::realpath(platform::encodeFileName(*path).constData(), nullptr)) {
            const QString target = platform::decodeFileName(QByteArray(real));
            std::free(real);
            if (isKnownPath(crawl.table, target))
                return;
        }
    }
    struct stat status;
    if (::stat(platform::encodeFileName(*path).constData(), &status) == 0
        && !firstTime(crawl.foundFiles, status))
        return; // the same file by another path
    crawl.found.append(*path);
}

// After the library folders' own folders: what the links in them lead to.
inline void visitLinks(Crawl& crawl)
{
    while (!crawl.links.isEmpty()) {
        const QList<Crawl::Deferred> links = std::exchange(crawl.links, {});
        for (const Crawl::Deferred& link : links)
            visitEntry(crawl, link.folder, link.name, true, link.depth, link.unchanged, true);
    }
}

// The found files that are files of the library's own records under another name: a file
// renamed or moved by the program just before it was stopped (the index still names its old
// place until the search for missing files finds it there), or reached through another
// link. Its record's bookmark knows it by device and inode; offering it as new would give
// one file two records, or ask the user about files the library holds.
inline QStringList withoutFilesOfRecords(const QStringList& found, const RecordsByPath& table)
{
    if (found.isEmpty())
        return found;
    struct Identity {
        quint64 device = 0, inode = 0;
        qint64 birth = 0; // 0 where the file system keeps none
    };
    QList<std::optional<Identity>> identities;
    identities.reserve(found.size());
    QSet<QByteArray> inodeTexts;
    for (const QString& path : found) {
        struct statx status;
        if (::statx(AT_FDCWD, platform::encodeFileName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0) {
            identities.append(std::nullopt);
            continue;
        }
        const qint64 birth = (status.stx_mask & STATX_BTIME) ? qint64(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec : 0;
        identities.append(Identity{quint64(makedev(status.stx_dev_major, status.stx_dev_minor)), quint64(status.stx_ino), birth});
        inodeTexts.insert(QByteArray::number(quint64(status.stx_ino)));
    }
    // Only the bookmarks that mention one of those inode numbers are read: the others
    // cannot name any of the files, and a library holds many.
    QHash<std::pair<quint64, quint64>, platform::Bookmark> heldByIdentity;
    for (const PMMovieRepresentationOriginalPtr& record : table) {
        if (!record)
            continue;
        const QByteArray data = record->storedBookmark();
        if (data.isEmpty() || std::none_of(inodeTexts.cbegin(), inodeTexts.cend(), [&](const QByteArray& text) { return data.contains(text); }))
            continue;
        platform::Bookmark bookmark;
        if (platform::Bookmark::fromData(data, &bookmark) && bookmark.inode != 0)
            heldByIdentity.insert({bookmark.device, bookmark.inode}, bookmark);
    }
    if (heldByIdentity.isEmpty())
        return found;
    QStringList result;
    result.reserve(found.size());
    QStringList held;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (const std::optional<Identity>& identity = identities.at(i)) {
            const auto record = heldByIdentity.constFind({identity->device, identity->inode});
            // A later file given the freed inode number is told apart by its birth time.
            if (record != heldByIdentity.cend() && (identity->birth == 0 || record->birthTime == 0 || identity->birth == record->birthTime)) {
                held.append(found.at(i));
                continue;
            }
        }
        result.append(found.at(i));
    }
    if (!held.isEmpty())
        PMLog("not offering %lu files as new: the library holds them under other names (<%@>, ...)", qulonglong(held.size()), held.first());
    return result;
}

// Searches the folders; the timestamps the search recorded come back through `getTimestamps`.
inline QStringList crawlLibraryFolders(const QStringList& folders, const QString& settingsPath, bool allVolumes, const RecordsByPath& table,
                                DictionaryPtr* getTimestamps)
{
    Crawl crawl{table, settingsPath, false, nullptr, nullptr, {}, false};
    crawl.timestampsOn = defaults().boolForKey(prefs::keys::CheckForNonLibraryFilesViaTopLevelModificationDate);
    crawl.debugLog = defaults().boolForKey(prefs::keys::PMDebugLog);
    if (crawl.timestampsOn)
        crawl.storedTimestamps = defaults().dictionaryForKey(kTimestamps);
    for (const QString& folder : folders) {
        // External volumes are the folders that do not lie on the system volume.
        if (!allVolumes && platform::volumeRootForPath(folder) != QLatin1String("/"))
            continue;
        visitFolder(crawl, folder, 0);
    }
    visitLinks(crawl);
    crawl.found = withoutFilesOfRecords(crawl.found, table);
    std::sort(crawl.found.begin(), crawl.found.end(), [](const QString& a, const QString& b) { return PMCompareSortStrings(a, b) < 0; });
    if (getTimestamps)
        *getTimestamps = crawl.newTimestamps;
    return crawl.found;
}

} // namespace newFilesInternal
