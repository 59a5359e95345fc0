// The update pipeline: every change of the library reaches the screen by this road. It
// rebuilds the state derived from the tree (the lookup tables, the missing state of files,
// downloads and conversions, series, static playlists, smart groups), then
// refreshes the interface with the selections frozen around it. Steps that belong to parts
// of the program not present yet keep their place in the sequence as hooks that do nothing.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMListAppearance.h"
#include "library/maintenance/PMApplicationIconState.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMMissingFiles.h"
#include "library/model/PMSmartGroupMaintenance.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMSearch.h"
#include "library/maintenance/PMRebuildFileTests.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Bookmark.h"
#include "platform/ConcurrentApply.h"
#include "platform/DelayedPerform.h"
#include "platform/Paths.h"
#include "platform/ThreadSanitizer.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"

#include <QtCore/QPointer>

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <tuple>

using platform::Array;
using platform::ArrayPtr;
using platform::Date;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

std::atomic<bool> gBlendsSubgroupPreviews{false};
PMListAppearance::ListMetrics gListMetrics;

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// The number after the colon of an indexed series ID ("<prefix>:<index>").
qulonglong seriesIndex(const QString& indexedSeriesID)
{
    const qsizetype colon = indexedSeriesID.lastIndexOf(u':');
    return colon < 0 ? 0 : QStringView(indexedSeriesID).mid(colon + 1).toULongLong();
}

} // namespace

bool PMListAppearance::blendsSubgroupPreviews()
{
    return gBlendsSubgroupPreviews.load();
}

const PMListAppearance::ListMetrics& PMListAppearance::listMetrics()
{
    return gListMetrics;
}

bool PMUsesLargeContentFont()
{
    return PMListAppearance::listMetrics().largeContentFont;
}

void PMMainController::updateLibraryAfterDelay(double delay, bool forceUpdateMissingStatus)
{
    if (forceUpdateMissingStatus)
        missingFiles().setSkipMissingStatusUpdate(false);
    platform::performAfterDelay(this, QStringLiteral("updateLibrary"), Value(), delay, [this] { updateLibrary(); });
}

void PMMainController::updateLibrary()
{
    platform::cancelPreviousPerformRequests(this, QStringLiteral("updateLibrary"), Value());
    libraryUpkeep().maintenanceWindow().freezeSelections();
    updateLibraryWithFrozenSelections();
}

void PMMainController::updateLibraryWithFrozenSelections()
{
    updateLibraryAndInvalidateDependencies(true, false, true);
    libraryUpkeep().maintenanceWindow().unfreezeSelections();
}

void PMMainController::updateLibraryAndInvalidateDependencies(bool invalidateDependencies, bool forceUpdateFileLocations,
                                                             bool saveExpansionStateFirst)
{
    auto step = [this](const char* name) {
        if (libraryIndex().libraryUpdateStepObserver())
            libraryIndex().libraryUpdateStepObserver()(QString::fromUtf8(name));
    };
    step("closeInterface");
    playbackDelegate().closeInterfaceForLibraryUpdate();
    if (saveExpansionStateFirst && libraryIndex().libraryWasBuiltOnce()) {
        step("storeLibraryListExpansionState");
        libraryUpkeep().maintenanceWindow().storeLibraryListExpansionState();
    }
    if (invalidateDependencies) {
        step("invalidateLibraryDependencies");
        invalidateLibraryDependencies();
        if (forceUpdateFileLocations && !defaults().boolForKey(prefs::keys::DoNotOrganizeLibraryFolder)) {
            step("organize");
            libraryUpkeep().organizeLibraryFolderForUpdate();
            step("invalidateLibraryDependencies");
            invalidateLibraryDependencies();
        }
        step("invalidateCurrentOrMonitoredMovieRepresentationAncestors");
        invalidateCurrentOrMonitoredMovieRepresentationAncestors();
    }

    step("listMetrics");
    const long long listFontSize = defaults().integerForKey(prefs::keys::ListFontSize);
    const long long contentFontSize = defaults().integerForKey(prefs::keys::ContentFontSize);
    PMListAppearance::ListMetrics metrics;
    metrics.largeListFont = listFontSize == 2
        || (listFontSize != 1 && defaults().integerForKey(prefs::keys::NSTableViewDefaultSizeMode) != 1);
    metrics.largeContentFont = contentFontSize == 2 || (contentFontSize != 1 && metrics.largeListFont);
    metrics.rowHeights[0] = metrics.largeContentFont ? 26 : 22;
    metrics.rowHeights[1] = metrics.largeContentFont ? 25 : 22;
    const double cellPadding = 5;
    metrics.rowHeights[2] = metrics.rowHeights[0] + 2 * cellPadding;
    gListMetrics = metrics;

    step("reloadInterface");
    libraryUpkeep().maintenanceWindow().reloadInterfaceAfterLibraryUpdate();
    libraryIndex().setLibraryWasBuiltOnce(true);
    libraryUpkeep().maintenanceWindow().libraryFolderDryRunNeedsUpdate();
    // Files found at new places or metadata read again dropped search texts and sort names
    // of many movies: made again in the background, not by the next keystroke.
    if (libraryLifecycle().didFinishLaunching() && !libraryLifecycle().awaitsFirstPaint())
        PMPrepareSearchIndexAgainIfStale(nonProxyFilteredMovieRepresentations());
}

namespace {

// Fuzzy dates of series members come from the series records of the last rebuild; wired
// once, by the first rebuild.
void wireRebuildServicesOnce(PMMainController& c)
{
    static const bool servicesWired = [controller = &c] {
        auto& services = PMMovieRepresentationServices::shared();
        services.oldestDateForSeriesIDPrefix = [controller](const QString& prefix) -> std::optional<Date> {
            const Value date = controller->libraryIndex().seriesByIDPrefix().value(prefix)
                ? controller->libraryIndex().seriesByIDPrefix().value(prefix)->value(QStringLiteral("Date"))
                : Value();
            return date.isDate() ? std::optional<Date>(date.date()) : std::nullopt;
        };
        services.newestDateForSeriesIDPrefix = [controller](const QString& prefix) -> std::optional<Date> {
            const Value date = controller->libraryIndex().seriesByIDPrefix().value(prefix)
                ? controller->libraryIndex().seriesByIDPrefix().value(prefix)->value(QStringLiteral("Newest"))
                : Value();
            return date.isDate() ? std::optional<Date>(date.date()) : std::nullopt;
        };
        if (!services.updateLibraryAfterDelay)
            services.updateLibraryAfterDelay = [controller](double delay) { controller->updateLibraryAfterDelay(delay, false); };
        return true;
    }();
    Q_UNUSED(servicesWired);
}

// Downloads and conversions: oldest first; the long-term counts remember the largest
// number seen since the storage was last empty (the Dock badge shows progress by them).
// (The storages are not created here: a rebuild never changes the tree.) Answers the
// items of both.
std::pair<ArrayPtr, ArrayPtr> sortDownloadsAndConversions(PMMainController& c, std::int64_t& longTermNumberOfDownloads,
                                                          std::int64_t& longTermNumberOfConversions)
{
    const PMLibraryContainerPtr downloads = c.storageWithName(QStringLiteral("Downloads"), nullptr, false);
    const PMLibraryContainerPtr conversions = c.storageWithName(QStringLiteral("Conversions"), nullptr, false);
    ArrayPtr downloadItems = Array::make();
    ArrayPtr conversionItems = Array::make();
    for (auto [storage, items, longTerm] : {std::tuple{downloads, &downloadItems, &longTermNumberOfDownloads},
                                            std::tuple{conversions, &conversionItems, &longTermNumberOfConversions}}) {
        if (storage)
            *items = storage->rawChildren();
        if ((*items)->isEmpty()) {
            *longTerm = 0;
            continue;
        }
        PMSortLibraryItemsInPlace(*items, QString::fromLatin1(kGroupListDate), false, nullptr);
        storage->invalidateChildren();
        *longTerm = std::max<std::int64_t>(*longTerm, (*items)->count());
    }
    return {downloadItems, conversionItems};
}

// Series: each record gets its dates and its members in series order.
void orderSeriesRecords(QList<DictionaryPtr> records)
{
    const bool fuzzy = PMCachedSettings::determineFuzzyOldestDate;
    platform::concurrentApply(size_t(records.size()), [&](size_t index) {
        Dictionary& record = *records[qsizetype(index)];
        const ArrayPtr items = record.value(QStringLiteral("Items")).array();
        if (!items)
            return;
        std::optional<Date> oldest, newest;
        std::vector<std::pair<qulonglong, PMMovieRepresentationOriginalPtr>> members;
        members.reserve(size_t(items->count()));
        for (const Value& v : *items) {
            auto movie = std::static_pointer_cast<PMMovieRepresentationOriginal>(v.object());
            movie->invalidateFuzzyDates();
            movie->invalidateSeriesSortName();
            movie->invalidateSortNameRecursively();
            (void)movie->sortName();
            if (fuzzy) {
                const Date o = movie->individualOldestDate();
                if (!isNeverDate(o) && (!oldest || o < *oldest))
                    oldest = o;
                const Date n = movie->individualNewestDate();
                if (!isNeverDate(n) && (!newest || n > *newest))
                    newest = n;
            }
            members.emplace_back(seriesIndex(movie->indexedSeriesID()), movie);
        }
        if (fuzzy) {
            record.setValue(QStringLiteral("Date"), oldest ? Value(*oldest) : Value());
            record.setValue(QStringLiteral("Newest"), newest ? Value(*newest) : Value());
        }
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first < b.first;
            return PMCompareLibraryItemsByName(*a.second, *b.second) < 0;
        });
        items->removeAll();
        for (const auto& member : members)
            items->append(Value(member.second));
    });
}

// Static playlists: the plain folders of the "Smart Groups" storage show their folders,
// then a proxy of each movie they name that is still in the library.
void fillStaticPlaylists(const Array& smartGroupFolders, const PMLibraryIndex& index)
{
    for (const Value& v : smartGroupFolders) {
        PMLibraryContainer* folder = PMContainer(v);
        auto children = Array::make();
        for (const Value& child : *folder->rawChildren())
            if (PMContainer(child))
                children->append(child);
        if (const Value proxies = folder->value(QStringLiteral("Static Proxies")); proxies.isArray())
            for (const Value& id : *proxies.array()) {
                const auto original = index.filteredMovieRepresentationsByID().value(id.string());
                if (!original)
                    continue;
                if (PMMovieRepresentationProxyPtr proxy = original->staticPlaylistProxy())
                    children->append(Value(proxy));
            }
        folder->setValue(QStringLiteral("Children"), Value(children));
        folder->invalidateChildren();
    }
}

} // namespace

// Rebuilds the lookup tables (the walk: PMLibraryIndex) and drops every container's caches.
void PMMainController::invalidateLibraryDependencies()
{
    // Files moved or deleted together are looked for once, not once each.
    const platform::BookmarkSearchSession bookmarkSearch;
    wireRebuildServicesOnce(*this);
    gBlendsSubgroupPreviews = defaults().boolForKey(prefs::keys::SubgroupPreviewsPositionAllowBlending)
        && defaults().integerForKey(prefs::keys::SubgroupPreviewsPosition) == 2;

    // The tables are rebuilt from scratch, at about the size they had. The old ones are
    // released here, on the main thread, while the new ones are filled by workers.
    PMLibraryIndex::TablesBefore old{std::move(libraryIndex().containersByIDForUpdate()), std::move(libraryIndex().movieRepresentationsByPathForUpdate()),
                     std::move(libraryIndex().movieRepresentationsByIDForUpdate()),
                     std::move(libraryIndex().filteredMovieRepresentationsByIDForUpdate())};
    libraryIndex().containersByIDForUpdate() = {};
    libraryIndex().containersByIDForUpdate().reserve(old.containers.size());
    libraryIndex().seriesByIDPrefixForUpdate() = {};
    libraryIndex().setAvailableMovieRepresentationsByOriginalURL(std::nullopt);
    libraryIndex().walkedMoviesForUpdate().clear();
    libraryIndex().walkedMoviesForUpdate().reserve(libraryIndex().previousWalkSize());

    // What every existence test of this rebuild reads.
    RebuildFileTests fileTests;
    fileTests.testsMissingStatus = !missingFiles().skipMissingStatusUpdate() || defaults().boolForKey(prefs::keys::AlwaysUpdateMissingStatusOnInvalidation);
    fileTests.useSimplifiedVolumeCache = defaults().boolForKey(prefs::keys::UseSimplifiedCacheForExternalVolumeFileChecks);
    fileTests.missingMoviesMode = defaults().integerForKey(prefs::keys::MissingMoviesMode);
    {
        auto& services = PMMovieRepresentationServices::shared();
        fileTests.libraryPaths = services.libraryPaths ? services.libraryPaths() : QStringList();
    }

    PMUpdateSubgroupsTreatedAsFiles();
    Array smartGroups;
    Array smartGroupFolders;
    fileTests.movieValues.reserve(libraryIndex().previousWalkSize());
    invalidateLibraryDependencies(libraryIndex().library(), &smartGroupFolders, &smartGroups, false, fileTests);
    missingFiles().walkMovies(fileTests);
    smartGroupMaintenance().setRebuiltSmartGroups(smartGroups);
    // A folder that moved is found by the first of its files whose search reaches it; the
    // files met before that (whose searches gave up) are looked for where it went.
    for (const auto& [index, movesKnown] : fileTests.notFoundByBookmark) {
        if (movesKnown == platform::bookmarkSearchMovedFoldersLearned())
            continue;
        PMLibraryIndex::WalkedMovie& walked = libraryIndex().walkedMoviesForUpdate()[index];
        PMMovieRepresentationOriginal* movie = walked.original.get();
        const QString fixed = PMMovieRepresentationPrototype::fixedPath(walked.path, QString(), movie->storedBookmark(), movie);
        if (fixed.isEmpty())
            continue;
        walked.path = fixed;
        walked.filteredIn = true;
        movie->setMissing(false, false);
    }

    libraryIndex().registerWalk(old);

    const auto [downloadItems, conversionItems] = sortDownloadsAndConversions(*this, applicationIconState().longTermNumberOfDownloads(), applicationIconState().longTermNumberOfConversions());
    updateApplicationIconWithDownloads(downloadItems, conversionItems, Date::now().secondsSinceReferenceDate());

    // External media sections (music, photos): rebuilt from the external media library.
    libraryUpkeep().invalidateExternalMediaSections();

    if (!libraryIndex().seriesByIDPrefix().isEmpty())
        orderSeriesRecords(libraryIndex().seriesByIDPrefix().values());
    invalidateTagTypes();

    // Smart groups: filled, subdivided and shaped off this thread with one shared "now";
    // the earliest moment one of them changes by itself schedules the next update.
    smartGroupMaintenance().startSmartGroupPopulation(smartGroups, Date::now().secondsSince1970);

    fillStaticPlaylists(smartGroupFolders, libraryIndex());

    missingFiles().setSkipMissingStatusUpdate(true);
}

void PMMainController::invalidateLibraryDependencies(const ArrayPtr& items, Array* collectSmartGroupFolders, Array* collectSmartGroups,
                                                     bool inSmartGroupStorage, RebuildFileTests& fileTests)
{
    if (!items)
        return;
    for (const Value& v : *items) {
        if (PMLibraryContainer* container = PMContainer(v)) {
            libraryIndex().insertContainer(container->uniqueLibraryID(), PMContainerPtr(v));
            container->invalidateChildren();
            const QString section = container->value(QStringLiteral("Library Section")).string();
            const QString role = container->topLevelRole();
            if (role == QLatin1String("Downloads") || role == QLatin1String("Conversions") || section == QLatin1String("iTunes")
                || section == QLatin1String("iPhoto") || section == QLatin1String("Aperture") || section == QLatin1String("Online"))
                continue;
            if (container->isSmartGroup()) {
                // The group shows what it showed until its new content arrives: its buckets
                // stay known by their IDs meanwhile, so selections of them survive.
                smartGroupMaintenance().registerSmartGroupBuckets(*container);
                if (collectSmartGroups)
                    collectSmartGroups->append(v);
            } else if (inSmartGroupStorage) {
                if (collectSmartGroupFolders)
                    collectSmartGroupFolders->append(v);
                container->setValue(QStringLiteral("Smart Playlists Folder"), Value(true));
                invalidateLibraryDependencies(container->rawChildren(), collectSmartGroupFolders, collectSmartGroups, true, fileTests);
            } else {
                container->remove(QStringLiteral("Smart Playlists Folder"));
                container->remove(QStringLiteral("Static Proxies"));
                invalidateLibraryDependencies(container->rawChildren(), collectSmartGroupFolders, collectSmartGroups,
                                              role == QLatin1String("Smart Groups"), fileTests);
            }
            continue;
        }
        if (v.type() == Value::Type::Object)
            fileTests.movieValues.push_back(&v);
    }
}

void PMMainController::invalidateCurrentOrMonitoredMovieRepresentationAncestors()
{
    // The old parent is where a proxy that the rebuild replaced is looked for again.
    QString oldParentID;
    if (playingMovies().currentOrMonitoredMovieRepresentationAncestors() && !playingMovies().currentOrMonitoredMovieRepresentationAncestors()->isEmpty())
        if (PMLibraryItem* parent = PMItem(playingMovies().currentOrMonitoredMovieRepresentationAncestors()->at(0)))
            oldParentID = parent->uniqueLibraryID();
    playingMovies().setCurrentOrMonitoredMovieRepresentationAncestors(nullptr);

    const bool hasCurrent = !playingMovies().currentMovieRepresentation().isNull();
    const Value subject = hasCurrent ? playingMovies().currentMovieRepresentation() : playingMovies().externalViewerMovieRepresentation();
    if (subject.isNull())
        return;
    playingMovies().setCurrentOrMonitoredMovieRepresentationAncestors(ancestorsOfLibraryItem(subject));
    if (!playingMovies().currentOrMonitoredMovieRepresentationAncestors()) {
        Value replacement;
        if (PMLibraryItem* item = PMItem(subject); item && item->isProxy()) {
            if (const PMLibraryContainerPtr oldParent = libraryIndex().containersByID().value(oldParentID))
                replacement = oldParent->childWithUniqueLibraryID(item->uniqueLibraryID());
            if (replacement.isNull())
                if (PMMovieRepresentationOriginalPtr original = item->proxyOriginal())
                    replacement = Value(original);
        }
        if (!replacement.isNull()) {
            if (hasCurrent) {
                playingMovies().setCurrentMovieRepresentation(replacement);
                playingMovies().setCurrentOrMonitoredMovieRepresentationAncestors(ancestorsOfLibraryItem(replacement));
                playingMovies().setExternalViewerMovieRepresentation(Value());
            } else {
                playingMovies().setExternalViewerMovieRepresentation(replacement);
                if (playingMovies().isMonitoringExternalViewer())
                    playingMovies().setCurrentOrMonitoredMovieRepresentationAncestors(ancestorsOfLibraryItem(replacement));
            }
        }
    }
    if (!hasCurrent && !(playingMovies().isMonitoringExternalViewer() && !playingMovies().externalViewerMovieRepresentation().isNull()))
        playingMovies().setCurrentOrMonitoredMovieRepresentationAncestors(nullptr);
}

void PMMainController::updateCachedFileMetadataTagsForMovieRepresentations(const ArrayPtr& movies)
{
    if (!defaults().boolForKey(prefs::keys::ImportMetadataInternal))
        return;
    // Without names taken from the files, only the tags named for import are read; with
    // none named there is nothing to read.
    if (!defaults().boolForKey(prefs::keys::ImportMetadataName)) {
        auto& services = PMMovieRepresentationServices::shared();
        if (!services.importTagNames || services.importTagNames().isEmpty())
            return;
    }
    std::vector<PMMovieRepresentationOriginal*> records;
    if (movies) {
        records.reserve(size_t(movies->count()));
        for (const Value& v : *movies)
            if (PMMovieRepresentationPrototype* movie = PMMovie(v))
                records.push_back(&movie->original());
    } else {
        records.reserve(size_t(libraryIndex().movieRepresentationsByPath().size()));
        for (const PMMovieRepresentationOriginalPtr& movie : std::as_const(libraryIndex().movieRepresentationsByPath()))
            records.push_back(movie.get());
    }
    PMMovieRepresentationOriginal::refreshFileMetadataTags(records);
}

// Mount and unmount: the missing state is tested again and the library updated.
void PMMainController::volumeWasMountedOrUnmounted(const QString& volumePath)
{
    Q_UNUSED(volumePath);
    clearSimplifiedExternalVolumesCache();
    missingFiles().setSkipMissingStatusUpdate(false);
    updateLibrary();
    updateCachedFileMetadataTagsForMovieRepresentations(nullptr);
    autoDetectAndIncludeNonLibraryFiles();
}
