#include "library/model/PMLibraryItemArrays.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerNumbers.h"
#include "foundation/PMFunctions.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItem.h"
#include "library/model/PMLibraryContext.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMMovieMeasures.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/ConcurrentApply.h"
#include "platform/DelayedPerform.h"
#include "platform/Format.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

using platform::Value;

Value objectWithUniqueLibraryID(const platform::Array& items, const QString& uniqueLibraryID)
{
    for (const Value& v : items)
        if (PMLibraryItem* item = PMItem(v); item && item->uniqueLibraryID() == uniqueLibraryID)
            return v;
    return {};
}

bool containsMovieRepresentationsOnly(const platform::Array& items)
{
    for (const Value& v : items)
        if (!PMMovie(v))
            return false;
    return true;
}

bool containsOnlineItem(const platform::Array& items)
{
    for (const Value& v : items)
        if (PMLibraryItem* item = PMItem(v); item && item->isOnlineItem())
            return true;
    return false;
}

namespace {

// The answers come in batches, thousands of them for a large library: the status line
// follows them a few times a second, not once per batch (each sum reads every shown
// movie). A refresh already waiting is not put off by the next batch.
void refreshStatus()
{
    static bool waiting = false;
    static const char target = 0; // a target of its own: nobody else cancels the refresh
    if (std::exchange(waiting, true))
        return;
    platform::performAfterDelay(&target, QStringLiteral("updateStatusFields"), Value(), 0.25, [] {
        waiting = false;
        PMLibraryContext::library().librarySumsChanged();
    });
}

// What a sum over movies found: the totals, the files it claimed for the size measuring
// queue (a list per slice: a hundred thousand claims are not moved into one) and the
// movies whose durations are not known.
struct Sum {
    long long duration = 0;
    std::uint64_t size = 0;
    bool doubtful = false;
    std::vector<std::vector<PMFileSizeClaim>> sizeClaims;
    std::vector<PMMovieRepresentationPrototype*> undurated;
};

// Sums `count` items, `movieAt(i)` answering the movie of each (or nothing); a large
// content a slice per core when asked to. Reads only what the records hold (under their
// locks), so it may run on any thread.
template <class MovieAt>
Sum sumMovies(std::size_t count, const MovieAt& movieAt, bool durations, bool sizes, bool concurrently, bool claimSizes)
{
    // Sizes come from memory and the records (never the disk: a sum over a large folder
    // would ask for every file); those not measured this session are claimed here for the
    // background queue (when the sum is to hand them over), and the status line is
    // brought up to date when one differed.
    const auto sumSlice = [&](std::size_t begin, std::size_t end, Sum& sum) {
        std::vector<PMFileSizeClaim> claims;
        // Each record, its settings and their entries are each a place in memory of their
        // own, rarely in the cache: each is asked for a few items before it is read, so
        // that the waits overlap instead of following one another.
        constexpr std::size_t kFieldsAhead = 12, kSettingsAhead = 8, kEntriesAhead = 4;
        const auto ahead = [&](std::size_t i, std::size_t distance) -> const PMMovieRepresentationOriginal* {
            if (i + distance >= end)
                return nullptr;
            PMMovieRepresentationPrototype* movie = movieAt(i + distance);
            return movie ? &movie->original() : nullptr;
        };
        for (std::size_t i = begin; i < end; ++i) {
            if (const PMMovieRepresentationOriginal* next = ahead(i, kFieldsAhead))
                next->prefetchMeasures();
            if (const PMMovieRepresentationOriginal* next = ahead(i, kSettingsAhead))
                next->prefetchMeasuresSettings();
            if (const PMMovieRepresentationOriginal* next = ahead(i, kEntriesAhead))
                next->prefetchMeasuresSettingsEntries();
            PMMovieRepresentationPrototype* shown = movieAt(i);
            if (!shown)
                continue;
            // A search result stands for its record: every question below goes to the
            // record, found once here rather than once per question.
            PMMovieRepresentationOriginal* movie = &shown->original();
            if (durations) {
                // Durations not known yet are measured in one batch in the background,
                // never one job per movie from here: the sum runs over whole libraries.
                // One already waiting for its measure (or found unmeasurable) is left out
                // here, on the slice's thread, so the main thread does not ask it again.
                const long long seconds = movie->durationIfCached(true);
                if (seconds < 0) {
                    std::lock_guard lock(movie->m_mutex);
                    if (!movie->m_durationQueued && !movie->m_durationUnmeasurable)
                        sum.undurated.push_back(movie);
                }
                sum.duration += std::max(0LL, seconds);
            }
            if (sizes) {
                if (movie->isOnlineItem()) {
                    sum.doubtful = true;
                } else {
                    bool known = false;
                    sum.size += movie->movieFileSizeWithoutDisk(&known);
                    if (!known && claimSizes) {
                        if (claims.capacity() == 0)
                            claims.reserve(end - i);
                        PMClaimFileSizeMeasure(*movie, claims);
                    }
                }
            }
        }
        if (!claims.empty())
            sum.sizeClaims.push_back(std::move(claims));
    };
    // Slices of a few thousand: a content of some tens of thousands is shared evenly
    // among the cores, and the last slice to end does not keep the others waiting long.
    constexpr std::size_t kSlice = 2048;
    Sum total;
    if (count >= 2 * kSlice && concurrently) {
        std::vector<Sum> sums((count + kSlice - 1) / kSlice);
        platform::concurrentApply(sums.size(), [&](std::size_t slice) {
            sumSlice(slice * kSlice, std::min(count, (slice + 1) * kSlice), sums[slice]);
        });
        for (Sum& sum : sums) {
            total.duration += sum.duration;
            total.size += sum.size;
            total.doubtful = total.doubtful || sum.doubtful;
            std::move(sum.sizeClaims.begin(), sum.sizeClaims.end(), std::back_inserter(total.sizeClaims));
            total.undurated.insert(total.undurated.end(), sum.undurated.begin(), sum.undurated.end());
        }
    } else {
        sumSlice(0, count, total);
    }
    return total;
}

// The sums over `count` items, `movieAt(i)` answering the movie of each (or nothing); the
// unknown measures go to the background (the durations from the main thread).
template <class MovieAt>
void aggregateDuration(std::size_t count, const MovieAt& movieAt, long long* getAggregateDuration, std::uint64_t* getAggregateSize,
                       bool returnZeroSizeIfInDoubt)
{
    // Off the main thread a sum claims no file: only the main thread's sums ask for them.
    const bool main = platform::isMainThread();
    Sum total = sumMovies(count, movieAt, getAggregateDuration != nullptr, getAggregateSize != nullptr, main, main);
    for (std::vector<PMFileSizeClaim>& claims : total.sizeClaims)
        PMRefreshMovieFileSizesInBackground(std::move(claims), refreshStatus);
    if (!total.undurated.empty() && main)
        PMMeasureMovieDurationsInBackground(total.undurated, refreshStatus);
    if (getAggregateDuration)
        *getAggregateDuration = total.duration;
    if (getAggregateSize)
        *getAggregateSize = total.doubtful && returnZeroSizeIfInDoubt ? 0 : total.size;
}

// The sums of the last few large contents, each known by its movies (in any order) and
// the count of changes to the records' measures when it was made. The status line sums
// the shown content again on every refresh: a rating, a selection put back, a smart group
// taken over, the same hundred thousand movies of another group holding them all.
struct KeptSum {
    std::size_t items = 0, movies = 0;
    quint64 mixedSum = 0, mixedXor = 0;
    quint64 generation = 0;
    long long duration = 0;
    std::uint64_t size = 0;
};
constexpr std::size_t kKeptSumMinimum = 4096;
constexpr std::size_t kKeptSums = 4;

quint64 mixedAddress(const void* address)
{
    // splitmix64's finaliser: addresses that differ in a few bits spread over all of them.
    quint64 z = quint64(reinterpret_cast<quintptr>(address)) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Which records `count` items are, whatever their order or the proxies that stand for
// them (count, movies and their mixed addresses), at the measures' present generation.
template <class MovieAt>
KeptSum identityOf(std::size_t count, const MovieAt& movieAt)
{
    KeptSum key;
    key.items = count;
    key.generation = PMMovieMeasuresGeneration();
    // Each record is reached in memory, so slices are worked out on every core while this
    // thread waits (the sums and the exclusive or come out the same in any order).
    constexpr std::size_t kSlice = 4096;
    struct Part {
        quint64 mixedSum = 0, mixedXor = 0;
        std::size_t movies = 0;
    };
    std::vector<Part> parts((count + kSlice - 1) / kSlice);
    platform::concurrentApply(parts.size(), [&](std::size_t slice) {
        Part& part = parts[slice];
        for (std::size_t i = slice * kSlice, end = std::min(count, (slice + 1) * kSlice); i < end; ++i)
            if (PMMovieRepresentationPrototype* movie = movieAt(i)) {
                const quint64 mixed = mixedAddress(&movie->original());
                part.mixedSum += mixed;
                part.mixedXor ^= mixed * 0xff51afd7ed558ccdULL + 1;
                ++part.movies;
            }
    });
    for (const Part& part : parts) {
        key.mixedSum += part.mixedSum;
        key.mixedXor ^= part.mixedXor;
        key.movies += part.movies;
    }
    return key;
}

// Whether a kept sum is of the same content as `key` (the same items of the same records).
auto sameContentAs(const KeptSum& key)
{
    return [&key](const KeptSum& k) {
        return k.items == key.items && k.movies == key.movies && k.mixedSum == key.mixedSum && k.mixedXor == key.mixedXor
            && k.generation == key.generation;
    };
}

// The kept sums, newest first (the main thread's).
std::vector<KeptSum>& keptSums()
{
    static std::vector<KeptSum> kept;
    return kept;
}

template <class MovieAt>
void keptOrNewSums(std::size_t count, const MovieAt& movieAt, long long* duration, std::uint64_t* size)
{
    if (count < kKeptSumMinimum || !platform::isMainThread()) {
        aggregateDuration(count, movieAt, duration, size, true);
        return;
    }
    std::vector<KeptSum>& kept = keptSums();
    KeptSum key = identityOf(count, movieAt);
    if (const auto it = std::find_if(kept.begin(), kept.end(), sameContentAs(key)); it != kept.end()) {
        *duration = it->duration;
        *size = it->size;
        std::rotate(kept.begin(), it, it + 1);
        return;
    }
    aggregateDuration(count, movieAt, duration, size, true);
    // A sum that measured something as it went is not kept under the count it began with.
    if (PMMovieMeasuresGeneration() != key.generation)
        return;
    key.duration = *duration;
    key.size = *size;
    kept.insert(kept.begin(), key);
    if (kept.size() > kKeptSums)
        kept.pop_back();
}

template <class MovieAt>
QString describeDurationAndSize(std::size_t count, const MovieAt& movieAt)
{
    long long duration = 0;
    std::uint64_t size = 0;
    keptOrNewSums(count, movieAt, &duration, &size);
    if (duration < 1)
        return size == 0 ? QString() : fileSizeDescriptionWithBytesCount(size);
    const QString durationText = PMDurationString(double(duration), false, count >= 2, false);
    if (size == 0)
        return durationText;
    return platform::format("%@ · %@", durationText, fileSizeDescriptionWithBytesCount(size));
}

QString spacedParanthesized(const QString& description)
{
    if (description.isEmpty())
        return description;
    return platform::format(QCoreApplication::translate("PMLibraryItemArrays", " (%@)").toUtf8().constData(), description);
}

} // namespace

void getAggregateDuration(const platform::Array& items, long long* getAggregateDuration, std::uint64_t* getAggregateSize, bool returnZeroSizeIfInDoubt)
{
    const std::vector<Value>& values = items.values();
    aggregateDuration(values.size(), [&](std::size_t i) { return PMMovie(values[i]); }, getAggregateDuration, getAggregateSize, returnZeroSizeIfInDoubt);
}

void PMSumDurationsAndSizesAhead(const platform::ArrayPtr& items)
{
    if (!items || std::size_t(items->count()) < kKeptSumMinimum || !platform::isMainThread())
        return;
    // The same content again at the same measures (a refresh for a rating): its sum is kept.
    static std::weak_ptr<platform::Array> lastItems;
    static quint64 lastGeneration = 0;
    if (lastItems.lock() == items && lastGeneration == PMMovieMeasuresGeneration())
        return;
    lastItems = items;
    lastGeneration = PMMovieMeasuresGeneration();
    // Summed here on every processor while this thread waits (the durations and sizes are
    // read from the records' settings, which only this thread changes), and kept for the
    // status line; a content whose sum is kept already is not summed again.
    const std::vector<Value>& values = items->values();
    long long duration = 0;
    std::uint64_t size = 0;
    keptOrNewSums(values.size(), [&](std::size_t i) { return PMMovie(values[i]); }, &duration, &size);
}

QString durationAndMovieFileSizeDescription(const platform::Array& items)
{
    const std::vector<Value>& values = items.values();
    return describeDurationAndSize(values.size(), [&](std::size_t i) { return PMMovie(values[i]); });
}

QString spacedParanthesizedDurationAndMovieFileSizeDescription(const platform::Array& items)
{
    return spacedParanthesized(durationAndMovieFileSizeDescription(items));
}

QString spacedParanthesizedDurationAndMovieFileSizeDescription(std::span<PMMovieRepresentationPrototype* const> movies)
{
    return spacedParanthesized(describeDurationAndSize(movies.size(), [&](std::size_t i) { return movies[i]; }));
}

long long commonRatingAmongRatings(const platform::Array& items, std::vector<double>* amongRatings)
{
    if (items.isEmpty())
        return -1;
    bool differ = false;
    long long first = 0;
    bool haveFirst = false;
    for (const Value& v : items) {
        PMLibraryItem* item = PMItem(v);
        const double rating = item ? item->rating() : 0.0;
        if (amongRatings)
            amongRatings->push_back(rating);
        if (!haveFirst) {
            first = (long long)rating;
            haveFirst = true;
        } else if ((long long)rating != first) {
            differ = true;
            if (!amongRatings)
                return -1;
        }
    }
    return differ ? -1 : first;
}

QStringList uniqueTrimmedStrings(const QStringList& strings)
{
    QStringList result;
    QSet<QString> taken;
    for (const QString& s : strings) {
        const QString trimmed = s.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString lower = trimmed.toLower();
        if (taken.contains(lower))
            continue;
        taken.insert(lower);
        result << trimmed;
    }
    return result;
}

QString uniqueTagName(const platform::Array& elements, const QString& proposedName, const Value& ignore)
{
    QString name = proposedName;
    if (name == QLatin1String("?"))
        name = QCoreApplication::translate("PMLibraryItemArrays", "Question Mark (Pellis uses \"?\" as a placeholder)");
    else if (name.compare(QLatin1String("notes"), Qt::CaseInsensitive) == 0)
        name = QCoreApplication::translate("PMLibraryItemArrays", "Listed Notes");
    QString candidate = name;
    unsigned long counter = 0;
    for (qsizetype i = 0; i < elements.count(); ++i) {
        const Value& element = elements.at(i);
        if (!ignore.isNull() && element.isObject() && ignore.isObject() && element.object() == ignore.object())
            continue;
        const platform::DictionaryPtr d = element.dictionary();
        if (!d)
            continue;
        if (d->value(QStringLiteral("Tag")).string().compare(candidate, Qt::CaseInsensitive) == 0) {
            candidate = platform::format("%@ %lu", name, ++counter);
            i = -1; // scan again from the first element
        }
    }
    return candidate;
}

namespace {

// Folders are searched at most this deep, so a tree made of links or a hostile layout
// cannot run away.
constexpr int kMaximumFolderDepth = 64;

void sortPaths(QStringList& paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return PMCompareSortStrings(a, b) < 0; });
}

// One walk over dropped or imported paths: each folder is entered once, and a file reached
// through links is offered once by (device, inode), however many links lead to it.
struct PathWalk {
    const platform::Dictionary* existing = nullptr;
    const PMBlacklistMatcher& blacklist;
    QSet<std::pair<quint64, quint64>> folders{};
    QSet<std::pair<quint64, quint64>> files{};
};

// Whether the identity is new to the set, which keeps it from now on.
bool firstTime(QSet<std::pair<quint64, quint64>>& seen, const platform::FileStatus& status)
{
    const std::pair<quint64, quint64> identity{status.device, status.inode};
    if (seen.contains(identity))
        return false;
    seen.insert(identity);
    return true;
}

bool addMovieURLsFromPathsAtDepth(QList<QUrl>& urls, const QStringList& givenPaths, const QString& basePath, PathWalk& walk,
                                  platform::Array* collect, int depth)
{
    if (depth > kMaximumFolderDepth)
        return false;
    QStringList paths = givenPaths;
    sortPaths(paths);
    const bool keepFolders = collect && !prefs::get(prefs::keys::IgnoreExternalFolderStructure);
    const bool belowBase = !basePath.isEmpty();
    // Links come after the real entries, so that a file is offered under its own path
    // rather than through a link beside it.
    struct Entry {
        QString path;
        platform::FileStatus status;
    };
    QList<Entry> entries, links;
    for (const QString& path : paths) {
        const QString name = belowBase ? QFileInfo(path).fileName() : path;
        const std::optional<QString> itemPath = itemPathWithBasePath(name, belowBase ? basePath : QString(), nullptr, belowBase, belowBase, &walk.blacklist);
        if (!itemPath)
            continue;
        // Asked with the name's bytes kept: a folder whose name is not UTF-8 is a folder too.
        const platform::FileStatus status = platform::fileStatus(*itemPath);
        (status.isLink ? links : entries).append({*itemPath, status});
    }
    entries += links;
    bool added = false;
    for (const auto& [itemPath, info] : std::as_const(entries)) {
        // Folders are entered only as themselves, never through a link, so a loop of links
        // is not followed.
        if (info.isFolder && !info.isLink && !isPackagePath(itemPath)) {
            if (!firstTime(walk.folders, info))
                continue;
            QStringList contents;
            for (const QString& entry : platform::folderEntryNames(itemPath))
                contents << itemPath + u'/' + entry;
            if (!keepFolders) {
                added |= addMovieURLsFromPathsAtDepth(urls, contents, itemPath, walk, collect, depth + 1);
                continue;
            }
            auto folder = PMLibraryContainer::make();
            platform::Array* folderChildren = folder->rawChildren().get();
            if (addMovieURLsFromPathsAtDepth(urls, contents, itemPath, walk, folderChildren, depth + 1)) {
                folder->setValue(QStringLiteral("Name"), QFileInfo(itemPath).fileName());
                collect->append(platform::Value(folder));
                added = true;
            }
            continue;
        }
        if (info.isFolder && info.isLink && !isPackagePath(itemPath))
            continue;
        // A link to a file the walk has offered already is that file. Files of their own
        // names (hard links among them) are each offered.
        if (info.exists && !firstTime(walk.files, info) && info.isLink)
            continue;
        const QUrl url = QUrl::fromLocalFile(itemPath);
        urls.append(url);
        added = true;
        if (collect) {
            const bool known = walk.existing && walk.existing->contains(precomposedStringWithCanonicalMapping(itemPath));
            if (!known)
                if (PMMovieRepresentationOriginalPtr movie = PMMovieRepresentationOriginal::movieRepresentationWithURL(url))
                    collect->append(platform::Value(movie));
        }
    }
    return added;
}

} // namespace

bool addMovieURLsFromPaths(QList<QUrl>& urls, const QStringList& paths, const QString& basePath,
                           const platform::Dictionary* existingMovieRepresentationsByPath, platform::Array* collectLibraryItems)
{
    // One blacklist for the whole walk, prepared once.
    const PMBlacklistMatcher blacklist = PMBlacklistMatcher::fromUserDefaults();
    PathWalk walk{existingMovieRepresentationsByPath, blacklist};
    return addMovieURLsFromPathsAtDepth(urls, paths, basePath, walk, collectLibraryItems, 0);
}

bool addMovieURLs(QList<QUrl>& urls, const QList<QUrl>& movieURLs)
{
    bool added = false;
    for (const QUrl& url : movieURLs) {
        if (url.isLocalFile()) {
            added |= addMovieURLsFromPaths(urls, {url.toLocalFile()}, QString(), nullptr, nullptr);
        } else {
            urls.append(url);
            added = true;
        }
    }
    return added;
}

void addSequence(platform::Array& items, const QStringList& sequence, platform::Dictionary& byConsumingMovieRepresentations)
{
    for (const QString& id : sequence) {
        const Value movie = byConsumingMovieRepresentations.value(id);
        if (movie.isNull())
            continue;
        items.append(movie);
        byConsumingMovieRepresentations.remove(id);
    }
    if (byConsumingMovieRepresentations.isEmpty())
        return;
    auto rest = platform::Array::make();
    for (const Value& v : byConsumingMovieRepresentations)
        rest->append(v);
    if (rest->count() > 1)
        rest = PMSortedLibraryItems(rest, QString(), false);
    for (const Value& v : *rest)
        items.append(v);
    byConsumingMovieRepresentations.removeAll();
}

long long PMExternalMediaKindSeparationLevel()
{
    const Value v = prefs::get(prefs::keys::ExternalMediaKindSeparationLevel);
    return v.isNumber() ? v.toLongLong() : 1;
}

QString PMMovieLocationKey(const QUrl& url)
{
    if (url.isLocalFile())
        return QStringLiteral("f:") + QDir::cleanPath(url.toLocalFile());
    return QStringLiteral("u:") + url.toString(QUrl::FullyEncoded);
}
