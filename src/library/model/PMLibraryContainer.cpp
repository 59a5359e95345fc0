/*
 * Implements the group node of a library tree: a dictionary whose entries hold child movies and
 * groups, settings and cached results. Children pass from the stored array through filtering to
 * sorting, and separately into flat lists of movie records that feed dates, sums and counts.
 * Results stay in the dictionary under cache keys, so code that changes children or settings has
 * to invalidate afterwards. Settings of subdivisions and external items live in an ancestor, in
 * entries keyed by unique ID. Several getters also write: they create IDs, set parent IDs on child
 * groups or fill caches.
 */
#include "library/model/PMLibraryContainer.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMLog.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMLibraryContext.h"
#include "library/model/PMLibraryIndex.h"
#include "library/model/PMLibrarySeries.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMParsedQuery.h"
#include "library/model/PMSearch.h"
#include "library/model/PMSortLibraryItems.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/ConcurrentApply.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerTouchedAllocator.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>

#include <algorithm>
#include <atomic>
#include <mutex>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

// These flags start as false and are atomic, so they can be read while another thread sets them.
// Here, newestDateInSortingContext() needs two of them to be true before it leaves its ordinary
// path.
std::atomic<bool> PMCachedSettings::determineFuzzyOldestDate{false};
std::atomic<bool> PMCachedSettings::convertAnimatedImagesToMovies{false};
std::atomic<bool> PMCachedSettings::determineFuzzyOldestDateUseCreationDate{false};
std::atomic<bool> PMCachedSettings::determineFuzzyNewestDateUseSortingContext{false};
std::atomic<bool> PMCachedSettings::determineNamesAutomatically{false};

namespace {

const QString kUniqueID = QStringLiteral("Unique ID");
const QString kName = QStringLiteral("Name");
const QString kChildren = QStringLiteral("Children");
const QString kTopLevel = QStringLiteral("Top Level");
const QString kLibrarySection = QStringLiteral("Library Section");
const QString kLibraryMovies = QStringLiteral("Library Movies");
const QString kSmart = QStringLiteral("Smart");
const QString kSubdivision = QStringLiteral("Subdivision");
const QString kExternal = QStringLiteral("External");
const QString kOnline = QStringLiteral("Online");
const QString kParentID = QStringLiteral("Parent ID");
const QString kSearch = QStringLiteral("Search");
const QString kSubgroupSettings = QStringLiteral("Subgroup Settings");
const QString kGroupSortingCriterion = QStringLiteral("Group Sorting Criterion");
const QString kGroupSortingDirection = QStringLiteral("Group Sorting Direction");
const QString kIndexSequence = QStringLiteral("Index Sequence");
const QString kGroupContentDisplayMode = QStringLiteral("Group Content Display Mode");
// Added to a setting's key to form the key under which its replaced value is kept.
const QString kPreviousSuffix = QStringLiteral(": Previous");
// Has to equal kGroupSortingCriterion followed by kPreviousSuffix: setVolatilityResistantSetting()
// builds the key by joining the two, while sortedChildren() and the removal of sort settings read
// it through this constant.
const QString kGroupSortingCriterionPrevious = QStringLiteral("Group Sorting Criterion: Previous");

// From here on the keys name derived results kept beside the real entries of the same dictionary.
// A new key of this kind has to join the invalidation list below, or its value outlives the
// children it was made from.
const QString kFilteredChildren = QStringLiteral("Filtered Children");
const QString kSortedChildren = QStringLiteral("Sorted Children");
const QString kSortedGroupChildren = QStringLiteral("Sorted Group Children");
const QString kFilteredMovieChildren = QStringLiteral("Filtered Movie Children");
const QString kSortedMovieChildren = QStringLiteral("Sorted Movie Children");
const QString kAllNonProxyChildren = QStringLiteral("All Non-Proxy Children");
const QString kAllNonProxyMovieChildren = QStringLiteral("All Non-Proxy Movie Children");
const QString kAllNonProxyMovieCount = QStringLiteral("All Non-Proxy Movie Count");

// The cache keys dropped by invalidation ("Search" is handled apart).
const QStringList kCacheKeys{kFilteredChildren,
                             kSortedChildren,
                             kSortedGroupChildren,
                             kFilteredMovieChildren,
                             kSortedMovieChildren,
                             kAllNonProxyChildren,
                             kAllNonProxyMovieChildren,
                             kAllNonProxyMovieCount,
                             QStringLiteral("Aggregate Duration"),
                             QStringLiteral("Aggregate Size"),
                             QStringLiteral("Aggregate Counter"),
                             QStringLiteral("Last Movie Date"),
                             QStringLiteral("Last Movie Creation"),
                             QStringLiteral("Last Movie Playback"),
                             QStringLiteral("Did Sort Based On Playback"),
                             QStringLiteral("Determined Fuzzy Newest Dates"),
                             kParentID};

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// A boolean default that reads as `fallback` while it is not set at all.
bool boolDefault(const QString& key, bool fallback)
{
    // The object is fetched first because boolForKey() alone cannot tell a default that was set to
    // false from one that was not set.
    const Value v = defaults().objectForKey(key);
    return v.isNull() ? fallback : defaults().boolForKey(key);
}

bool debugLogging()
{
    return PMDebugLogEnabled();
}

QString localized(const char* text)
{
    return QCoreApplication::translate("PMLibraryContainer", text);
}

// Gives a new array in the order of the input, empty for a null input, so callers can use the
// result without a null check and reorder it without touching the source.
ArrayPtr moviesOf(const ArrayPtr& items)
{
    auto result = Array::make();
    if (items)
        for (const Value& v : *items)
            if (PMMovie(v))
                result->append(v);
    return result;
}

// The counterpart of moviesOf() for groups. The result is a fresh array, which
// sortedGroupChildren() relies on when it sorts it in place.
ArrayPtr containersOf(const ArrayPtr& items)
{
    auto result = Array::make();
    if (items)
        for (const Value& v : *items)
            if (PMContainer(v))
                result->append(v);
    return result;
}

// Empty fields are kept: "name, ,date" gives "name", "" and "date", and an empty string gives one
// empty field. The caller that joins the fields again has to remove them.
QStringList csvFields(const QString& csv)
{
    QStringList fields;
    for (const QString& f : csv.split(u','))
        fields << f.trimmed();
    return fields;
}

// Compares movies position by position and leaves groups out, so two lists that differ only in
// where their groups stand count as the same. Order matters: [a, b] and [b, a] are different.
bool sameMovies(const ArrayPtr& a, const ArrayPtr& b)
{
    const ArrayPtr x = moviesOf(a);
    const ArrayPtr y = moviesOf(b);
    if (x->count() != y->count())
        return false;
    for (qsizetype i = 0; i < x->count(); ++i)
        if (!PMIsSameItem(x->at(i), y->at(i)))
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

PMLibraryContainer::PMLibraryContainer(std::initializer_list<std::pair<QString, Value>> entries)
    : Dictionary(entries)
{
}

// Containers have to be owned by a shared pointer, because sharedContainer() builds on
// shared_from_this(). Create them through this method or withEntries(), not on the stack.
std::shared_ptr<PMLibraryContainer> PMLibraryContainer::make(std::initializer_list<std::pair<QString, Value>> entries)
{
    return std::make_shared<PMLibraryContainer>(entries);
}

// Takes over the whole map of the given dictionary, including any cache keys in it. Results cached
// for other children would be returned as they are until the new container is invalidated.
std::shared_ptr<PMLibraryContainer> PMLibraryContainer::withEntries(const Dictionary& dictionary)
{
    auto container = std::make_shared<PMLibraryContainer>();
    container->map() = dictionary.map();
    return container;
}

// Throws std::bad_weak_ptr when no shared pointer owns the object, thus also when called from a
// constructor.
std::shared_ptr<PMLibraryContainer> PMLibraryContainer::sharedContainer()
{
    return std::static_pointer_cast<PMLibraryContainer>(shared_from_this());
}

QString PMLibraryContainer::description() const
{
    return platform::format("<PMLibraryContainer: %@ %p>", value(kName), static_cast<const void*>(this));
}

// ---------------------------------------------------------------------------
// Identity and roles

QString PMLibraryContainer::uniqueLibraryID()
{
    // The ID is made on first request and stored at once, so later calls return the same one. That
    // matters because subgroup settings and the parent IDs of child groups are keyed by it. An
    // empty or non-string entry counts as missing.
    const Value* id = find(kUniqueID);
    if (id && id->isString() && !id->string().isEmpty())
        return id->string();
    const QString created = availableUniqueLibraryID();
    setValue(kUniqueID, created);
    return created;
}

// A null string is passed on as a null Value, while an empty one is passed on as text, which
// uniqueLibraryID() then treats as missing and replaces by a new ID.
void PMLibraryContainer::setUniqueLibraryID(const QString& uniqueLibraryID)
{
    setOrRemoveObject(*this, uniqueLibraryID.isNull() ? Value() : Value(uniqueLibraryID), kUniqueID);
}

// An empty result marks an ordinary container. Filtering, sorting, naming and the settings lookup
// branch on that emptiness, so a role given to a container changes far more than its label.
QString PMLibraryContainer::topLevelRole() const
{
    return value(kTopLevel).string();
}

bool PMLibraryContainer::isSmartGroup() const
{
    return boolValueOfObjectForKey(this, kSmart);
}

// The subdivision entry is tested by its presence and the smart flag by its value, so a container
// with a subdivision entry but no true smart flag is neither kind of smart group.
bool PMLibraryContainer::isSmartGroupSubdivision() const
{
    return contains(kSubdivision) && isSmartGroup();
}

bool PMLibraryContainer::isNonSubdivisionSmartGroup() const
{
    return !contains(kSubdivision) && isSmartGroup();
}

bool PMLibraryContainer::isIntermediate() const
{
    return contains(QStringLiteral("Subdivision Intermediate"));
}

bool PMLibraryContainer::isOthers() const
{
    return contains(QStringLiteral("Subdivision Others"));
}

// Tells whether the group is marked for it, whatever the user's preference says;
// emancipatesChildren() adds the preference.
bool PMLibraryContainer::emancipatesChildrenIfEnabled() const
{
    return isNonSubdivisionSmartGroup() && boolValueOfObjectForKey(this, QStringLiteral("Emancipate"));
}

bool PMLibraryContainer::emancipatesChildren() const
{
    return defaults().boolForKey(prefs::keys::EnableSmartPlaylistEmancipation) && emancipatesChildrenIfEnabled();
}

QString PMLibraryContainer::externalMediaRole() const
{
    return value(kExternal).string();
}

bool PMLibraryContainer::isExternalMediaItem() const
{
    return contains(kExternal);
}

QString PMLibraryContainer::onlineRole() const
{
    return value(kOnline).string();
}

bool PMLibraryContainer::isOnlineItem() const
{
    return contains(kOnline);
}

// True for the main media section and for every container with a library section entry, whereas
// isPellisSourceStorageSection() accepts just one section value besides the flag.
bool PMLibraryContainer::isSourceStorageSection() const
{
    return boolValueOfObjectForKey(this, kLibraryMovies) || contains(kLibrarySection);
}

bool PMLibraryContainer::isPellisSourceStorageSection() const
{
    return boolValueOfObjectForKey(this, kLibraryMovies) || value(kLibrarySection).string() == QLatin1String("Movies");
}

// Cuts the parent's ID out of this one. The ID has to end in the pseudo-parent text P, two more
// characters' worth of separators, and the subdivision text S. With P "2019", S "05" and the ID
// "A:2019::05", the four characters from index 2 equal P, and dropping the last 2 + 2 characters
// leaves "A:2019". Only the lengths of S and the separators count, not their content.
QString PMLibraryContainer::pseudoParentUniqueLibraryID() const
{
    const Value pseudoParent = value(QStringLiteral("Pseudo-Parent"));
    const Value subdivision = value(kSubdivision);
    const QString id = value(kUniqueID).string();
    if (!pseudoParent.isString() || !subdivision.isString())
        return {};
    const QString p = pseudoParent.string();
    const QString s = subdivision.string();
    // Something has to stand before P: an ID of exactly P, S and two characters gives no parent.
    // The test also keeps the position computed below above zero.
    if (id.size() <= p.size() + s.size() + 2)
        return {};
    if (id.mid(id.size() - (p.size() + s.size() + 2), p.size()) != p)
        return {};
    return id.left(id.size() - (s.size() + 2));
}

// ---------------------------------------------------------------------------
// Names

QString PMLibraryContainer::displayName()
{
    // The tests run from the most specific role to the plain stored name, and the first match
    // wins. The name is worked out on each call, and since group children are counted on the way,
    // asking for it can fill the filter cache.
    PMLibraryContext& library = PMLibraryContext::library();
    if (isOnlineItem())
        return localized("Web");
    if (isPellisSourceStorageSection()) {
        // The section's name depends on its siblings: as soon as the source storage shows more
        // than one group, the general label would be ambiguous. The index may still be null, and
        // then the general label is used.
        const PMLibraryContainerPtr sources = library.index() ? library.index()->existingSourceStorage() : nullptr;
        if (sources && sources->sortedGroupChildren()->count() > 1)
            return QStringLiteral("Pellis");
        return localized("All Media");
    }
    const QString role = topLevelRole();
    if (!role.isEmpty()) {
        if (role == QLatin1String("Library")) {
            // Counted after filtering, so a source that the preferences hide does not turn the
            // label into the plural.
            if (sortedGroupChildren()->count() >= 2)
                return localized("Sources");
            return localized("Library");
        }
        if (role == QLatin1String("Smart Groups")) {
            // Trimming only decides whether there is a custom name. A name of blanks gives the
            // standard label, but a name with blanks around it is returned with them.
            const QString custom = defaults().stringForKey(prefs::keys::SmartGroupsStorageName).trimmed();
            return custom.isEmpty() ? localized("Playlists") : defaults().stringForKey(prefs::keys::SmartGroupsStorageName);
        }
        // The role itself is the source text of the translation; where there is no translation Qt
        // returns it unchanged.
        return QCoreApplication::translate("PMLibraryContainer", role.toUtf8().constData());
    }
    if (value(kLibrarySection).string() == QLatin1String("iPhoto"))
        return localized("Photos");
    const Value prefix = value(QStringLiteral("Series ID Prefix"));
    if (prefix.isString()) {
        // An empty answer falls through to the stored name, so a series unknown to the library
        // context still has a label.
        const QString name = library.displayNameForSeriesIDPrefix(prefix.string());
        if (!name.isEmpty())
            return name;
    }
    return value(kName).string();
}

QString PMLibraryContainer::sortName()
{
    // This entry is used as it stands, ahead of the display name and without the conversion by
    // PMSortString().
    const Value ymd = value(QStringLiteral("Year-Month-Day Name"));
    if (ymd.isString())
        return ymd.string();
    return PMSortString(displayName());
}

// Joins name and prefix so that series of the same name are kept apart: name "lost" and prefix
// "tv:" give "lost:tv::0". A container without a series prefix gives a null string, and a series
// without a sort name of its own uses sortName().
QString PMLibraryContainer::seriesSortName()
{
    const Value prefix = value(QStringLiteral("Series ID Prefix"));
    if (!prefix.isString())
        return {};
    PMLibrarySeries* series = PMLibraryContext::library().series();
    QString name = series ? series->sortNameForSeriesIDPrefix(prefix.string()) : QString();
    if (name.isEmpty())
        name = sortName();
    return platform::format("%@:%@:0", name, prefix.string());
}

// Nothing is removed at this level, since displayName() keeps no result; the call only carries the
// request down to children that may hold one.
void PMLibraryContainer::invalidateDisplayNameRecursively()
{
    // Members without proxies yet have nothing cached of their own to drop.
    for (const Value& child : *storedChildren())
        if (PMLibraryItem* item = PMItem(child))
            item->invalidateDisplayNameRecursively();
}

void PMLibraryContainer::invalidateSortNameRecursively()
{
    // Members without proxies yet have nothing cached of their own to drop.
    for (const Value& child : *storedChildren())
        if (PMLibraryItem* item = PMItem(child))
            item->invalidateSortNameRecursively();
}

// Returns a role, not a file or theme name; icon() maps it to artwork. Staleness outranks
// everything, then come containers with neither section nor external role, then external ones,
// then the library sections. A new role needs an entry in the table of icon(), or it gets the
// plain folder.
QString PMLibraryContainer::iconName()
{
    if (boolValueOfObjectForKey(this, QStringLiteral("External: Stale")))
        return QStringLiteral("PMStale");
    const QString section = value(kLibrarySection).string();
    const QString external = externalMediaRole();
    if (section.isEmpty() && external.isEmpty()) {
        if (emancipatesChildren())
            return QStringLiteral("PMMedia");
        if (isSmartGroup()) {
            if (contains(kSubdivision)) {
                const Value intermediate = value(QStringLiteral("Subdivision Intermediate"));
                // Requires a non-empty text, unlike isIntermediate(), which is satisfied when the
                // key is present.
                return intermediate.isString() && !intermediate.string().isEmpty() ? QStringLiteral("PMSmartIntermediateFolder")
                                                                                     : QStringLiteral("PMSmartSubdivisionFolder");
            }
            return QStringLiteral("PMSmartFolder");
        }
        if (boolValueOfObjectForKey(this, QStringLiteral("Smart Playlists Folder"))) {
            const ArrayPtr filtered = filteredChildren();
            // An empty folder or one with movies directly in it looks like a playlist; a folder
            // that holds groups and no direct movie looks like a folder.
            return filtered->isEmpty() || moviesOf(filtered)->count() > 0 ? QStringLiteral("PMPlaylist") : QStringLiteral("PMBasicFolder");
        }
        if (isOnlineItem())
            return QStringLiteral("NSMenuGlobe");
        return QStringLiteral("PMFolder");
    }
    if (!external.isEmpty()) {
        // Below separation level 1 the kinds of external media are not told apart, so every
        // external role gets the same folder.
        if (PMExternalMediaKindSeparationLevel() < 1)
            return QStringLiteral("PMBasicFolder");
        if (external == QLatin1String("Movies") || external == QLatin1String("TV Shows") || external == QLatin1String("iTunes U")
            || external == QLatin1String("Podcasts"))
            return QStringLiteral("PMMediaApplication");
        return QStringLiteral("PMMusic");
    }
    if (section == QLatin1String("Movies"))
        return QStringLiteral("PMLibraryArchive");
    if (section == QLatin1String("iTunes"))
        return QStringLiteral("PMMusic");
    if (section == QLatin1String("iPhoto") || section == QLatin1String("Aperture"))
        return QStringLiteral("PMPhotos");
    if (section == QLatin1String("Online") || section == QLatin1String("YouTube"))
        return QStringLiteral("NSMenuGlobe");
    return QStringLiteral("PMBasicFolder");
}

QIcon PMLibraryContainer::icon()
{
    // The artwork is chosen from the desktop theme, by the role that `iconName` gives.
    static const QHash<QString, QString> themeNames{
        {QStringLiteral("PMStale"), QStringLiteral("content-loading-symbolic")},
        {QStringLiteral("PMMedia"), QStringLiteral("view-list-symbolic")},
        {QStringLiteral("PMPlaylist"), QStringLiteral("media-playlist-symbolic")},
        {QStringLiteral("PMSmartFolder"), QStringLiteral("folder-saved-search")},
        {QStringLiteral("PMSmartIntermediateFolder"), QStringLiteral("go-jump-symbolic")},
        {QStringLiteral("PMSmartSubdivisionFolder"), QStringLiteral("folder-saved-search")},
        {QStringLiteral("PMBasicFolder"), QStringLiteral("folder")},
        {QStringLiteral("PMFolder"), QStringLiteral("folder")},
        {QStringLiteral("PMMusic"), QStringLiteral("folder-music")},
        {QStringLiteral("PMMediaApplication"), QStringLiteral("folder-videos")},
        {QStringLiteral("PMPhotos"), QStringLiteral("folder-pictures")},
        {QStringLiteral("PMLibraryArchive"), QStringLiteral("folder-videos")},
        {QStringLiteral("NSMenuGlobe"), QStringLiteral("applications-internet")},
    };
    // Shared by all containers and without a lock, so icon() belongs on one thread. Entries stay
    // for the life of the process.
    static QHash<QString, QIcon> cache;
    const QString name = iconName();
    auto it = cache.find(name);
    // There are two fallbacks: a role missing from the table asks for the theme's "folder", and a
    // theme without the wanted icon supplies its folder icon.
    if (it == cache.end())
        it = cache.insert(name, QIcon::fromTheme(themeNames.value(name, QStringLiteral("folder")), QIcon::fromTheme(QStringLiteral("folder"))));
    return it.value();
}

// ---------------------------------------------------------------------------
// Dates and aggregates

namespace {

// Newest and IndividualNewest read the same date of a movie. They differ in the cache key that the
// callers pair with them, which keeps the two results of a container apart.
platform::Date movieDate(PMMovieRepresentationPrototype& movie, PMLibraryContainer::DateSelector selector)
{
    using S = PMLibraryContainer::DateSelector;
    switch (selector) {
    case S::Addition: return movie.additionDate();
    case S::Creation: return movie.creationDate();
    case S::Oldest: return movie.oldestDate();
    case S::Newest: return movie.newestDate();
    case S::IndividualNewest: return movie.newestDate();
    case S::LastPlayback: return movie.lastPlaybackDate();
    }
    // Reached only with a value outside the cases above.
    return neverDate();
}

} // namespace

// Works in one of two ways. An ordinary container answers with its own timestamp and ignores both
// key and selector. A smart subdivision, or any container when the last argument is true, answers
// with the latest date among its movies and caches it under the key. Each selector therefore needs
// a key of its own, or one kind of date would be returned for another.
platform::Date PMLibraryContainer::dateWithAggregateKey(const QString& key, DateSelector forSelector, bool inferFromMovieChildrenRegardlessOfType)
{
    if (!inferFromMovieChildrenRegardlessOfType && !isSmartGroupSubdivision()) {
        if (std::optional<platform::Date> own = dateForKey(*this, QStringLiteral("Generic Timestamp"), QStringLiteral("Date")))
            return *own;
        const platform::Date now = canonicalMainQueueDate();
        // The time of the first question becomes the container's date for good. Without storing it
        // the container would look newer at each call and move about in lists sorted by date.
        setDate(*this, now, QStringLiteral("Generic Timestamp"));
        return now;
    }
    if (const Value* cached = find(key); cached && cached->isDate())
        return cached->date();
    const long long priority = defaults().integerForKey(prefs::keys::SubdivisionDateSortingPriority);
    const bool series = contains(QStringLiteral("Series ID Prefix"));
    std::optional<platform::Date> latest;
    // Decides whether the movies are looked at. With priority 1 or more they are, with 0 only for
    // containers with a series prefix, and with -1 or less for none. A container that is passed
    // over gets neverDate(), which spares the walk through its movies.
    if (priority > 0 || (series && priority > -1)) {
        for (const Value& v : *allNonProxyMovieChildren()) {
            if (PMMovieRepresentationPrototype* movie = PMMovie(v)) {
                const platform::Date d = movieDate(*movie, forSelector);
                if (!latest || *latest < d)
                    latest = d;
            }
        }
    }
    const platform::Date result = latest ? *latest : neverDate();
    // The absence of a date is cached as well, so an empty container is not walked again. A
    // changed priority has no effect on the result until the key is removed.
    setValue(key, Value(result));
    return result;
}

platform::Date PMLibraryContainer::additionDate()
{
    return dateWithAggregateKey(QStringLiteral("Last Movie Date"), DateSelector::Addition, false);
}

platform::Date PMLibraryContainer::creationDate()
{
    return dateWithAggregateKey(QStringLiteral("Last Movie Creation"), DateSelector::Creation, false);
}

platform::Date PMLibraryContainer::oldestDate()
{
    return dateWithAggregateKey(QStringLiteral("Last Movie Oldest Date"), DateSelector::Oldest, false);
}

platform::Date PMLibraryContainer::newestDate()
{
    return dateWithAggregateKey(QStringLiteral("Last Movie Newest Date"), DateSelector::Newest, false);
}

platform::Date PMLibraryContainer::newestDateInSortingContext()
{
    // Both flags have to be set. The separate key keeps this result from being mistaken for the
    // one of newestDate().
    if (PMCachedSettings::determineFuzzyOldestDate && PMCachedSettings::determineFuzzyNewestDateUseSortingContext)
        return dateWithAggregateKey(QStringLiteral("Last Movie Individual Newest Date"), DateSelector::IndividualNewest, false);
    return newestDate();
}

platform::Date PMLibraryContainer::lastPlaybackDate()
{
    // Passing true makes ordinary folders look at their movies too. With false they would answer
    // with their own timestamp, and a folder never played would seem to have been played when it
    // was first asked.
    return dateWithAggregateKey(QStringLiteral("Last Movie Playback"), DateSelector::LastPlayback, true);
}

long long PMLibraryContainer::duration()
{
    if (const Value* cached = find(QStringLiteral("Aggregate Duration")); cached && cached->isInteger())
        return cached->integer();
    long long total = 0;
    const ArrayPtr movies = allNonProxyMovieChildren();
    // With this entry one movie stands for the whole: the last in the list gives the duration
    // instead of the sum. For movies of 10, 20 and 30 the result is 30, not 60. An empty list
    // gives 0, which is cached like any other result.
    if (boolValueOfObjectForKey(this, QStringLiteral("Use Sample Duration"))) {
        if (!movies->isEmpty())
            if (PMMovieRepresentationPrototype* last = PMMovie(movies->at(movies->count() - 1)))
                total = last->duration();
    } else {
        getAggregateDuration(*movies, &total, nullptr, false);
    }
    setValue(QStringLiteral("Aggregate Duration"), Value(total));
    return total;
}

std::uint64_t PMLibraryContainer::movieFileSize()
{
    if (const Value* cached = find(QStringLiteral("Aggregate Size")); cached && cached->isInteger())
        return cached->unsignedInteger();
    std::uint64_t total = 0;
    const ArrayPtr movies = allNonProxyMovieChildren();
    // The same rule as for the duration: the size of the last movie replaces the sum when the
    // entry is set.
    if (boolValueOfObjectForKey(this, QStringLiteral("Use Sample Size"))) {
        if (!movies->isEmpty())
            if (PMMovieRepresentationPrototype* last = PMMovie(movies->at(movies->count() - 1)))
                total = last->movieFileSize();
    } else {
        for (const Value& v : *movies)
            if (PMMovieRepresentationPrototype* movie = PMMovie(v))
                total += movie->movieFileSize();
    }
    setValue(QStringLiteral("Aggregate Size"), Value((unsigned long long)total));
    return total;
}

// Adds up the counters of all movies below. In a plain folder a movie listed in two groups counts
// twice, since repeats are dropped only where dropsRepeatedMoviesBelow() says so.
std::uint64_t PMLibraryContainer::counter()
{
    if (const Value* cached = find(QStringLiteral("Aggregate Counter")); cached && cached->isInteger())
        return cached->unsignedInteger();
    std::uint64_t total = 0;
    for (const Value& v : *allNonProxyMovieChildren())
        if (PMMovieRepresentationPrototype* movie = PMMovie(v))
            total += movie->counter();
    setValue(QStringLiteral("Aggregate Counter"), Value((unsigned long long)total));
    return total;
}

// The entry may be one dictionary or an array of them; a single one is wrapped so that callers
// have just one form to deal with. With neither form the result is null, not an empty array.
platform::ArrayPtr PMLibraryContainer::subdivisionBranches() const
{
    const platform::Value branch = value(QStringLiteral("Subdivision Branch"));
    if (branch.isDictionary())
        return platform::Array::make({branch});
    return branch.isArray() ? branch.array() : nullptr;
}

void PMLibraryContainer::addTagValuesFromSubdivisionBranch(const ArrayPtr& branch)
{
    for (const Value& v : *allNonProxyMovieChildren())
        if (PMLibraryItem* movie = PMItem(v))
            movie->addTagValuesFromSubdivisionBranch(branch);
}

ArrayPtr PMLibraryContainer::populatorObjects() const
{
    return value(QStringLiteral("Populator Objects")).array();
}

// Replaces the former list. The main object comes first and the additional ones follow in their
// order, so a reader of populatorObjects() can rely on index 0.
void PMLibraryContainer::setPopulatorObject(const Value& object, const ArrayPtr& additionalObjects)
{
    auto objects = Array::make();
    objects->append(object);
    if (additionalObjects)
        for (const Value& v : *additionalObjects)
            objects->append(v);
    setValue(QStringLiteral("Populator Objects"), Value(objects));
}

// ---------------------------------------------------------------------------
// Children

ArrayPtr PMLibraryContainer::cachedArray(const QString& key) const
{
    // Null means that nothing is cached. An empty array is a valid cached result, so callers have
    // to test the pointer and not the count.
    const Value* v = find(key);
    return v ? v->array() : nullptr;
}

// Writes into the children, not into this container. The parent ID is among the keys that
// invalidation drops, so it is set again each time the children are filtered. Asking for this
// container's own ID may create it.
void PMLibraryContainer::setParentIDOfChildContainers(const ArrayPtr& children)
{
    const QString id = uniqueLibraryID();
    for (const Value& child : *children)
        if (PMLibraryContainer* container = PMContainer(child))
            container->setValue(kParentID, id);
}

// Returns the children as they are, with movies possibly still records instead of proxies. The
// result is not null: a missing entry is replaced by an empty array, which is stored too.
ArrayPtr PMLibraryContainer::storedChildren()
{
    if (const Value* v = find(kChildren); v && v->isArray())
        return v->array();
    auto children = Array::make();
    setValue(kChildren, Value(children));
    return children;
}

// Returns the children with every movie as a proxy, converting them on the first request if the
// container was marked as waiting for that. Code that only reads records, such as counts and sums,
// uses storedChildren() to avoid making the proxies.
ArrayPtr PMLibraryContainer::rawChildren()
{
    // Searches read children from several threads at once: the marks are read and cleared
    // atomically (and only written when set), and one thread alone makes a group's proxies.
    std::atomic_ref<bool> holdsNoContainers(m_holdsNoContainers);
    if (holdsNoContainers.load(std::memory_order_relaxed))
        holdsNoContainers.store(false, std::memory_order_relaxed); // the caller may change them
    std::atomic_ref<bool> awaiting(m_membersAwaitProxies);
    // The fast path takes no lock. The acquire pairs with the release below: a thread that sees
    // the mark cleared also sees the converted array.
    if (!awaiting.load(std::memory_order_acquire))
        return storedChildren();
    // One mutex serves all containers, so two groups convert one after the other. It is not
    // recursive: nothing that runs under it may ask for the raw children of a container that still
    // waits for proxies.
    static std::mutex makingProxies;
    std::lock_guard guard(makingProxies);
    const ArrayPtr stored = storedChildren();
    // Checked again because another thread may have finished the work while this one waited for
    // the lock. The mutex already orders the two threads, so a relaxed load is enough.
    if (!awaiting.load(std::memory_order_relaxed))
        return stored;
    // A new array: the old one may still be read by a population on its way.
    auto children = Array::make();
    std::vector<Value>& made = children->values();
    platform::reserveTouchedOnWorkers(made, size_t(stored->count()));
    // Sized before the workers start, so each writes to its own places and nothing is reallocated
    // under them.
    made.resize(size_t(stored->count()));
    // The proxies of a large group (each a new object) are made on the workers too, a run
    // of members each, while this thread makes its share.
    constexpr size_t kPerRun = 4096;
    // The division rounds up to cover a last, shorter run. For 10,000 members (10,000 + 4,095) /
    // 4,096 gives 3 runs: 0 to 4,095, 4,096 to 8,191 and 8,192 to 9,999, the last one cut off by
    // std::min.
    platform::concurrentApply((made.size() + kPerRun - 1) / kPerRun, [&](size_t run) {
        const size_t end = std::min(made.size(), (run + 1) * kPerRun);
        for (size_t i = run * kPerRun; i < end; ++i) {
            const Value& v = stored->at(qsizetype(i));
            PMMovieRepresentationPrototype* movie = PMMovie(v);
            // Groups and movies that are proxies already are carried over, so positions stay the
            // same as in the stored array.
            made[i] = movie && !movie->isProxy() ? Value(movie->original().proxy()) : v;
        }
    });
    // The array has to be in place before the mark is cleared. The other way round, a thread on
    // the fast path could pick up the unconverted children.
    setValue(kChildren, Value(children));
    awaiting.store(false, std::memory_order_release);
    return children;
}

// Replaces all children by the proxies of the movies in the given list. Anything else in it,
// groups included, is left out, and a null list empties the container. Cached lists are not
// dropped here, so the caller has to see to that.
void PMLibraryContainer::populateRawChildrenWithMovieRepresentationProxies(const ArrayPtr& items)
{
    auto children = Array::make();
    if (items) {
        children->reserve(items->count());
        for (const Value& v : *items)
            if (PMMovieRepresentationPrototype* movie = PMMovie(v))
                children->append(Value(movie->original().proxy()));
    }
    setValue(kChildren, Value(children));
}

// Folders leave out the movies of volumes that are away (and in one mode every missing
// movie); the containers among their children learn their parent as they are kept.
bool PMLibraryContainer::hidesMissingMovies(const QString& role, long long missingMoviesMode, const Array& raw) const
{
    // Mode 1 shows missing movies, so nothing is filtered. Smart groups, external items, top-level
    // containers and empty ones are left alone as well, which lets filteredChildren() reuse the
    // raw array for them.
    return role.isEmpty() && missingMoviesMode != 1 && !raw.isEmpty() && !isExternalMediaItem() && !isSmartGroup();
}

// Besides answering it sets the parent ID of a group, so counting through it leaves the groups in
// the same state as filtering does. A movie on a missing volume is dropped here in any mode; one
// that is missing otherwise only in mode -1.
bool PMLibraryContainer::keepsChildAmongFilteredChildren(const Value& child, long long missingMoviesMode, const QString& id)
{
    if (PMMovieRepresentationPrototype* movie = PMMovie(child)) {
        if (movie->isMissingVolume() || (missingMoviesMode == -1 && movie->isMissing()))
            return false;
    } else if (PMLibraryContainer* container = PMContainer(child)) {
        container->setValue(kParentID, id);
    }
    return true;
}

// Applies the visibility rules and caches the result. The library root picks its sections by
// preference, other top-level containers may hide empty smart groups, folders leave out missing
// movies, and the rest pass their raw children through. In every branch the groups that are kept
// learn their parent ID.
ArrayPtr PMLibraryContainer::filteredChildren()
{
    if (ArrayPtr cached = cachedArray(kFilteredChildren))
        return cached;
    const ArrayPtr raw = rawChildren();
    ArrayPtr result;
    const QString role = topLevelRole();
    if (role == QLatin1String("Library")) {
        result = Array::make();
        const long long separation = PMExternalMediaKindSeparationLevel();
        for (const Value& child : *raw) {
            PMLibraryContainer* container = PMContainer(child);
            if (!container)
                continue;
            const QString section = container->value(kLibrarySection).string();
            if (section == QLatin1String("iTunes")) {
                if (defaults().boolForKey(prefs::keys::IgnoreITunesMovies))
                    continue;
                // From separation level 1 a section made up entirely of groups is replaced by
                // these groups: one holding groups A and B shows as A and B, while one holding A
                // and a movie, or nothing, stays as a section of its own.
                if (separation >= 1) {
                    const ArrayPtr sectionChildren = container->filteredChildren();
                    const bool allContainers = !sectionChildren->isEmpty()
                        && std::all_of(sectionChildren->begin(), sectionChildren->end(), [](const Value& v) { return PMContainer(v) != nullptr; });
                    if (allContainers) {
                        for (const Value& v : *sectionChildren)
                            result->append(v);
                        continue;
                    }
                }
            } else if (section == QLatin1String("iPhoto")) {
                if (defaults().boolForKey(prefs::keys::IgnoreIPhotoMovies))
                    continue;
            } else if (section == QLatin1String("Aperture")) {
                if (!defaults().boolForKey(prefs::keys::IncludeApertureMovies))
                    continue;
            } else if (section == QLatin1String("Online") || section == QLatin1String("YouTube")) {
                // Online sections are left out whatever the preferences say.
                continue;
            }
            result->append(child);
        }
        // Runs after the list is complete, because groups lifted out of a section were given the
        // section's ID while it was filtered. Here that is overwritten with the ID of the root
        // under which they now appear.
        setParentIDOfChildContainers(result);
    } else {
        const long long mode = defaults().integerForKey(prefs::keys::MissingMoviesMode);
        if (!role.isEmpty() && mode == -1 && defaults().boolForKey(prefs::keys::MissingMoviesModeHideAllHideEmptySmartGroups)) {
            result = Array::make();
            // Applied to the raw list, so smart groups that are hidden below know their parent
            // too.
            setParentIDOfChildContainers(raw);
            for (const Value& child : *raw) {
                PMLibraryContainer* container = PMContainer(child);
                if (container && container->isSmartGroup() && container->rawChildren()->isEmpty())
                    continue;
                result->append(child);
            }
        } else if (hidesMissingMovies(role, mode, *raw)) {
            result = Array::make();
            const QString id = uniqueLibraryID();
            for (const Value& child : *raw)
                if (keepsChildAmongFilteredChildren(child, mode, id))
                    result->append(child);
        } else {
            // No copy is made: the filtered and the raw children are then one and the same array.
            result = raw;
            setParentIDOfChildContainers(raw);
        }
    }
    setValue(kFilteredChildren, Value(result));
    return result;
}

ArrayPtr PMLibraryContainer::filteredChildrenOrRecords()
{
    // A smart group's filtered children are its raw children: while its members wait for
    // their proxies, the stored children stand for them with the same containers and the
    // same movies' records.
    if (!m_membersAwaitProxies || !isSmartGroup() || !topLevelRole().isEmpty() || cachedArray(kFilteredChildren))
        return filteredChildren();
    // Deliberately not cached as the filtered children: a later filteredChildren() has to deliver
    // proxies, and a cached list of records would keep it from doing so.
    const ArrayPtr stored = storedChildren();
    setParentIDOfChildContainers(stored);
    return stored;
}

// Sorts the filtered children by the criterion in force and caches the order. When the criterion
// is the container's own manual order, it also tests whether that order equals the one an
// inherited or earlier criterion would give; if so, it gives up the manual setting. Reading the
// sorted children can thus change settings.
ArrayPtr PMLibraryContainer::sortedChildren()
{
    if (ArrayPtr cached = cachedArray(kSortedChildren))
        return cached;
    const ArrayPtr filtered = filteredChildren();
    // Top-level containers are not sorted: their filtered order is the one shown.
    if (!topLevelRole().isEmpty()) {
        setValue(kSortedChildren, Value(filtered));
        return filtered;
    }
    ArrayPtr sorted = filtered;
    QString criterion;
    Value criterionSource;
    // There is nothing to sort, but the criterion is still needed to decide about the return from
    // manual order. One that comes from an ancestor leaves nothing of this container's own to
    // undo.
    if (filtered->count() < 2) {
        primarySortCriterionFromCSVString(&criterion, &criterionSource, true);
        if (!criterionSource.isNull()) {
            setValue(kSortedChildren, Value(sorted));
            return sorted;
        }
    } else {
        bool fromAncestor = false;
        sorted = sortLibraryItems(filtered, nullptr, &criterion, &fromAncestor, true);
        // True only when criterion and direction are both inherited.
        if (fromAncestor) {
            setValue(kSortedChildren, Value(sorted));
            return sorted;
        }
    }

    // Automatic return from manual order.
    if (criterion.startsWith(kGroupListIndex) && boolDefault(QStringLiteral("Automatically Toggle Manual Sorting"), true)) {
        bool done = false;
        // A subdivision first tries to fall back to what it would inherit. With fewer than two
        // children any order fits, so its own settings are removed without a comparison.
        if (isSmartGroupSubdivision()) {
            if (filtered->count() < 2) {
                if (removeVolatileSortCriterionAndIndexSequence(true) && debugLogging())
                    PMLog("[Debug] [Automatically Toggle Manual Sorting] reverting <%@> to inherited criterion", displayName());
                done = true;
            } else {
                ArrayPtr ancestors;
                nonVolatileAncestorOrSelfWithAncestors(&ancestors);
                // The first ancestor in the list serves as reference. The overload called with it
                // returns an array only if the movies keep their present order, and has by then
                // removed this container's own sort settings.
                PMLibraryContainer* parent = ancestors && !ancestors->isEmpty() ? PMContainer(ancestors->at(0)) : nullptr;
                if (parent) {
                    if (ArrayPtr result = sortedChildren(filtered, *parent)) {
                        sorted = result;
                        done = true;
                        if (debugLogging())
                            PMLog("[Debug] [Automatically Toggle Manual Sorting] reverting <%@> to matching inherited criterion", displayName());
                    }
                }
            }
        }
        // Reached by containers that are no subdivisions and by those whose inherited order did
        // not fit: now the criterion that was in force before the manual one is tried.
        if (!done) {
            std::shared_ptr<PMLibraryContainer> ancestor;
            DictionaryPtr settings = volatilityResistantSettingsFromNonVolatileAncestor(&ancestor);
            const Value previous = settings ? settings->value(kGroupSortingCriterionPrevious) : Value();
            if (previous.isString() && !previous.string().isEmpty()) {
                // Read before anything is changed, since the comparison below can remove the
                // direction from the settings. The criterion that returns is stored together with
                // this value.
                const bool descending = sortsDescendingAccordingToAncestor(nullptr);
                if (filtered->count() < 2) {
                    setSortCriterion(previous.string(), false, false);
                    setSortsDescending(descending, false);
                    if (debugLogging())
                        PMLog("[Debug] [Automatically Toggle Manual Sorting] reverting <%@> to previous criterion <%@>", displayName(), previous.string());
                } else {
                    // A throwaway container with just a criterion and a direction, so the same
                    // comparison serves for the earlier criterion as for an ancestor.
                    auto reference = PMLibraryContainer::make({{kGroupSortingCriterion, previous}, {kGroupSortingDirection, Value(descending)}});
                    if (ArrayPtr result = sortedChildren(filtered, *reference)) {
                        // Stored after the comparison, which may have cleared the settings.
                        // Invalidation is switched off in both calls because the sorted list is
                        // being built here and is cached right below.
                        setSortCriterion(previous.string(), false, false);
                        setSortsDescending(descending, false);
                        sorted = result;
                        if (debugLogging())
                            PMLog("[Debug] [Automatically Toggle Manual Sorting] reverting <%@> to matching previous criterion <%@>", displayName(),
                                  previous.string());
                    }
                }
            }
        }
    }
    setValue(kSortedChildren, Value(sorted));
    return sorted;
}

ArrayPtr PMLibraryContainer::sortedGroupChildren()
{
    // Picks the groups out of an existing order. Otherwise only the groups are sorted, without
    // ordering the movies or making their proxies, and the result is not cached.
    if (ArrayPtr sorted = cachedArray(kSortedChildren))
        return containersOf(sorted);
    ArrayPtr groups = containersOf(filteredChildrenOrRecords());
    // The returned array is ignored because the last argument asks for sorting in place; the array
    // is this method's own.
    sortLibraryItems(groups, nullptr, nullptr, nullptr, false);
    return groups;
}

ArrayPtr PMLibraryContainer::filteredMovieChildren()
{
    // A cached sorted list holds the same movies, so it saves filtering them again. The order of
    // the result therefore depends on what was asked before, and callers should use it for
    // counting or membership.
    if (ArrayPtr cached = cachedArray(kSortedMovieChildren))
        return cached;
    return moviesOf(filteredChildren());
}

ArrayPtr PMLibraryContainer::sortedMovieChildren()
{
    if (ArrayPtr cached = cachedArray(kSortedMovieChildren))
        return cached;
    ArrayPtr movies = moviesOf(sortedChildren());
    setValue(kSortedMovieChildren, Value(movies));
    return movies;
}

// Collects records at all depths into two lists, one with movies and groups and one with movies
// alone. Direct children come first, then what the groups contribute: [m1, G, m3] with m2 in G
// gives [m1, G, m3, m2] and [m1, m3, m2]. Only the walk over filtered children reads or fills the
// caches; the one over stored children is done anew each time.
ArrayPtr PMLibraryContainer::allNonProxyChildrenFromFilteredChildren(bool fromFilteredChildren, bool includeContainers)
{
    if (fromFilteredChildren) {
        if (ArrayPtr cached = cachedArray(includeContainers ? kAllNonProxyChildren : kAllNonProxyMovieChildren))
            return cached;
    }
    auto items = Array::make();
    auto movies = Array::make();
    std::vector<PMLibraryContainer*> groups;
    // Only the records are collected here: counts and sums read members that no view has
    // asked for without making their proxies.
    const ArrayPtr direct = fromFilteredChildren ? filteredChildrenOrRecords() : storedChildren();
    platform::reserveTouchedOnWorkers(items->values(), size_t(direct->count()));
    // The places of the direct movies among the items: a list of its own is made of them
    // only when groups follow (without, the items are the movies).
    std::vector<quint32> directMovies;
    directMovies.reserve(size_t(direct->count()));
    QSet<const platform::Object*> seen;
    for (const Value& child : *direct) {
        if (PMLibraryItem* item = PMItem(child)) {
            if (item->isMovieRepresentation()) {
                directMovies.push_back(quint32(items->count()));
                // The record stands in for its proxy, so a movie reached by different ways is the
                // same object and can be compared by pointer further down.
                items->append(item->nonProxySelf());
            } else if (PMLibraryContainer* container = PMContainer(child)) {
                items->append(child);
                groups.push_back(container);
            }
        }
    }
    if (!groups.empty()) {
        movies->reserve(qsizetype(directMovies.size()));
        for (quint32 i : directMovies)
            movies->append(items->at(qsizetype(i)));
        // A flattened container counts its direct movies alone. The groups below add groups but no
        // movies, and when just movies are wanted they are not visited.
        const bool flattened = boolValueOfObjectForKey(this, QStringLiteral("Flattened"));
        if (!(flattened && !includeContainers)) {
            const bool filterDuplicates = dropsRepeatedMoviesBelow();
            // The movies met so far, known only when groups below may repeat them: a
            // library's worth of direct movies is not hashed for nothing.
            if (filterDuplicates && !flattened) {
                // Seeded with the direct movies, so a group that repeats one of them does not add
                // it again. A smart group with m1 and the groups [m1, m2] and [m2] yields m1 and
                // m2.
                seen.reserve(movies->count());
                for (const Value& v : *movies)
                    seen.insert(v.objectPointer());
            }
            // The lists are sized once for all the groups' items (a section of 2,000 folders
            // would otherwise grow them to twice the library's length as they fill).
            std::vector<ArrayPtr> belowGroups;
            belowGroups.reserve(groups.size());
            qsizetype belowCount = 0;
            for (PMLibraryContainer* group : groups) {
                // Asks for groups as well, whatever this call wants, since deeper groups belong in
                // the list of all items. The group itself is not in its own result; it was added
                // above as a direct child.
                belowGroups.push_back(group->allNonProxyChildrenFromFilteredChildren(fromFilteredChildren, true));
                belowCount += belowGroups.back()->count();
            }
            platform::reserveTouchedOnWorkers(items->values(), size_t(items->count() + belowCount));
            if (!flattened)
                platform::reserveTouchedOnWorkers(movies->values(), size_t(movies->count() + belowCount));
            for (const ArrayPtr& below : belowGroups) {
                for (const Value& v : *below) {
                    if (PMContainer(v)) {
                        items->append(v);
                        continue;
                    }
                    if (flattened)
                        continue;
                    if (filterDuplicates && seen.contains(v.objectPointer()))
                        continue;
                    if (filterDuplicates)
                        seen.insert(v.objectPointer());
                    items->append(v);
                    movies->append(v);
                }
            }
        }
    }
    // Without groups the two lists are the same (every item a movie): one array serves as
    // both, rather than two copies of a list as long as the library.
    if (groups.empty())
        movies = items;
    if (fromFilteredChildren) {
        // One walk fills both keys, so asking for the movies after the full list, or the other way
        // round, costs nothing more.
        setValue(kAllNonProxyChildren, Value(items));
        setValue(kAllNonProxyMovieChildren, Value(movies));
    }
    return includeContainers ? items : movies;
}

ArrayPtr PMLibraryContainer::allNonProxyMovieChildrenFromFilteredChildren(bool fromFilteredChildren)
{
    return allNonProxyChildrenFromFilteredChildren(fromFilteredChildren, false);
}

ArrayPtr PMLibraryContainer::allNonProxyMovieChildren()
{
    return allNonProxyChildrenFromFilteredChildren(true, false);
}

// Smart groups and the folder of smart playlists list a movie met in several groups below
// them once.
bool PMLibraryContainer::dropsRepeatedMoviesBelow() const
{
    return isSmartGroup() || boolValueOfObjectForKey(this, QStringLiteral("Smart Playlists Folder"));
}

// Gives the length that allNonProxyMovieChildren() would have, taking the cheapest way to it: the
// cached list, the cached count, or a count level by level. A folder with 3 movies and groups of 5
// and 2 gives 10, even if the groups share a movie.
qsizetype PMLibraryContainer::numberOfNonProxyMovieChildren()
{
    if (ArrayPtr cached = cachedArray(kAllNonProxyMovieChildren))
        return cached->count();
    if (const Value* cached = find(kAllNonProxyMovieCount); cached && cached->isInteger())
        return qsizetype(cached->integer());
    // The source list shows the counts of containers that nobody has opened (a library
    // folder's 100,000 movies below 2,000 folders): the list of them would be made only
    // to be counted. The count is the direct movies and, unless the container is
    // flattened, the counts of its groups, as the list is made of them; where repeats are
    // dropped (smart groups with groups below) only the list can tell.
    qsizetype movies = 0;
    std::vector<PMLibraryContainer*> groups;
    const auto countChild = [&](const Value& child) {
        if (PMLibraryItem* item = PMItem(child)) {
            if (item->isMovieRepresentation())
                ++movies;
            else if (PMLibraryContainer* container = PMContainer(child))
                groups.push_back(container);
        }
    };
    // A folder's children are counted as its filtered children would keep them, without
    // copying them into that list (2,000 folders make a copy of the whole library).
    const long long mode = defaults().integerForKey(prefs::keys::MissingMoviesMode);
    // Null for smart groups, which are not filtered this way, and where a filtered list exists
    // that can simply be counted.
    const ArrayPtr raw = isSmartGroup() || cachedArray(kFilteredChildren) ? nullptr : storedChildren();
    if (raw && hidesMissingMovies(topLevelRole(), mode, *raw)) {
        const QString id = uniqueLibraryID();
        for (const Value& child : *raw)
            if (keepsChildAmongFilteredChildren(child, mode, id))
                countChild(child);
    } else {
        for (const Value& child : *filteredChildrenOrRecords())
            countChild(child);
    }
    if (!groups.empty() && !boolValueOfObjectForKey(this, QStringLiteral("Flattened"))) {
        // The list made here is cached, so the next call is answered at the top and the count
        // needs no entry of its own.
        if (dropsRepeatedMoviesBelow())
            return allNonProxyMovieChildren()->count();
        for (PMLibraryContainer* group : groups)
            movies += group->numberOfNonProxyMovieChildren();
    }
    setValue(kAllNonProxyMovieCount, Value(static_cast<long long>(movies)));
    return movies;
}

// A movie listed several times gives one ID, so the set can be smaller than the number of movies.
QSet<QString> PMLibraryContainer::allMovieChildrenUniqueLibraryIDs()
{
    QSet<QString> ids;
    for (const Value& v : *allNonProxyMovieChildren())
        if (PMLibraryItem* item = PMItem(v))
            ids.insert(item->uniqueLibraryID());
    return ids;
}

std::uint64_t PMLibraryContainer::numberOfChildrenToDisplay()
{
    const long long mode = defaults().integerForKey(prefs::keys::ItemCountMode);
    // Counts movies whose counter is below 1.
    auto unplayed = [](const ArrayPtr& movies) {
        std::uint64_t n = 0;
        for (const Value& v : *movies)
            if (PMLibraryItem* item = PMItem(v); item && item->counter() < 1)
                ++n;
        return n;
    };
    // Mode 2 counts direct children with groups, 1 direct movies, and 4 direct movies with a
    // counter below 1. Mode 3 and anything above 4 count such movies at all depths; 0 and negative
    // values count all movies at all depths.
    switch (mode) {
    case 2: return std::uint64_t(filteredChildren()->count());
    case 1: return std::uint64_t(filteredMovieChildren()->count());
    case 4: return unplayed(filteredMovieChildren());
    default:
        if (mode == 3 || mode > 4)
            return unplayed(allNonProxyMovieChildren());
        return std::uint64_t(numberOfNonProxyMovieChildren());
    }
}

// Looks for the very object, not an equal one, so the caller has to pass the movie in the form in
// which the lists hold it. If it is not among the sorted movies, the cached results of the current
// query are tried, and the sibling count then refers to them. On false both outputs stay
// untouched; either pointer may be null.
bool PMLibraryContainer::getIndex(qsizetype* index, qsizetype* andNumberOfMovieSiblings, const Value& forMovieRepresentation)
{
    const ArrayPtr movies = sortedMovieChildren();
    qsizetype position = movies->indexOfIdentical(forMovieRepresentation.objectPointer());
    qsizetype count = movies->count();
    if (position < 0) {
        const ArrayPtr results = cachedSortedChildrenForCurrentQuery();
        if (!results)
            return false;
        const ArrayPtr resultMovies = moviesOf(results);
        position = resultMovies->indexOfIdentical(forMovieRepresentation.objectPointer());
        count = resultMovies->count();
        if (position < 0)
            return false;
    }
    if (index)
        *index = position;
    if (andNumberOfMovieSiblings)
        *andNumberOfMovieSiblings = count;
    return true;
}

// Results of the current query come first, then the raw children rather than the filtered ones, so
// an item hidden by the preferences can still be found by its ID.
Value PMLibraryContainer::childWithUniqueLibraryID(const QString& uniqueLibraryID)
{
    if (ArrayPtr results = sortedChildrenForCurrentQueryAfterGettingMoreOnlineItems(false)) {
        Value found = objectWithUniqueLibraryID(*results, uniqueLibraryID);
        if (!found.isNull())
            return found;
    }
    return objectWithUniqueLibraryID(*rawChildren(), uniqueLibraryID);
}

// ---------------------------------------------------------------------------
// Sorting

ArrayPtr PMLibraryContainer::sortLibraryItems(const ArrayPtr& items, const PMParsedQuery* applyIndexSequenceForParsedQuery, QString* getCriterion,
                                              bool* didSortAccordingToAncestor, bool returnNewArrayIfNecessary)
{
    // The outputs are reset before anything else, so a caller with fewer than two items gets an
    // empty criterion. sortedChildren() therefore looks the criterion up itself in that case.
    if (getCriterion)
        getCriterion->clear();
    if (didSortAccordingToAncestor)
        *didSortAccordingToAncestor = false;
    if (!items || items->count() < 2)
        return items;

    QString criterion;
    Value criterionSource;
    primarySortCriterionFromCSVString(&criterion, &criterionSource, true);
    Value directionSource;
    const bool descending = sortsDescendingAccordingToAncestor(&directionSource);
    if (getCriterion)
        *getCriterion = criterion;
    // The order counts as inherited only if both parts of it are; with either set here, the
    // container has a sort setting of its own.
    if (didSortAccordingToAncestor)
        *didSortAccordingToAncestor = !criterionSource.isNull() && !directionSource.isNull();

    // The prefix test also accepts a comma-separated list that begins with the manual criterion.
    const bool manual = criterion.startsWith(kGroupListIndex);
    // A new array is made by the sort itself, in its order: a copy made first would count a
    // reference in every item (rarely in the cache) only to be reordered.
    if (!manual)
        return PMSortLibraryItems(nullptr, !returnNewArrayIfNecessary, items, criterion, descending, this);
    // A manual order needs no sorting, so the array is copied only when it is about to be reversed
    // and the caller wants its own left alone. In ascending order the result can be the array that
    // was passed in.
    ArrayPtr target = items;
    if (returnNewArrayIfNecessary && descending)
        target = std::make_shared<Array>(items->values());

    auto reverse = [](const ArrayPtr& a) { std::reverse(a->begin(), a->end()); };
    const QStringList sequence = indexSequenceFromNonVolatileAncestor(nullptr);
    if (!applyIndexSequenceForParsedQuery) {
        // Outside a search a stored sequence means that the items stand in manual order already,
        // and only the direction remains to be applied.
        if (!sequence.isEmpty()) {
            if (descending)
                reverse(target);
            return target;
        }
    } else {
        // Within search results a series comes first: if the query names a series prefix,
        // recognised by its final colon, and at least two results belong to it, the results are
        // sorted with an empty criterion instead of the manual one.
        for (const QString& component : applyIndexSequenceForParsedQuery->filterIdentifierComponents) {
            if (!component.endsWith(u':'))
                continue;
            int members = 0;
            for (const Value& v : *target)
                if (PMMovieRepresentationPrototype* movie = PMMovie(v); movie && movie->seriesIDPrefix() == component)
                    ++members;
            if (members >= 2) {
                PMSortLibraryItems(nullptr, true, target, QString(), descending, this);
                return target;
            }
        }
        if (!sequence.isEmpty()) {
            auto containers = Array::make();
            Dictionary moviesByID;
            int movieCount = 0;
            for (const Value& v : *target) {
                if (PMMovie(v)) {
                    moviesByID.setValue(PMItem(v)->uniqueLibraryID(), v);
                    ++movieCount;
                } else {
                    containers->append(v);
                }
            }
            // Search results arrive in no manual order, so it is rebuilt from the stored IDs,
            // starting from the groups. A single movie has no order to restore.
            if (movieCount >= 2) {
                addSequence(*containers, sequence, moviesByID);
                target->values() = containers->values();
            }
            if (descending)
                reverse(target);
            return target;
        }
    }
    // Without a stored sequence a smart group has no manual order and is sorted with an empty
    // criterion. In a folder the order of the children is itself the manual order, so it is
    // reversed at most.
    if (isSmartGroup())
        PMSortLibraryItems(nullptr, true, target, QString(), descending, this);
    else if (descending)
        reverse(target);
    return target;
}

// Tests whether the reference's criterion would leave the movies as they stand. A null result
// means no and changes no settings; otherwise this container's own sort settings are removed and
// the sorted array is returned.
ArrayPtr PMLibraryContainer::sortedChildren(const ArrayPtr& children, PMLibraryContainer& inAccordanceWithReference)
{
    const ArrayPtr sorted = inAccordanceWithReference.sortLibraryItems(children, nullptr, nullptr, nullptr, true);
    QString criterion;
    inAccordanceWithReference.primarySortCriterionFromCSVString(&criterion, nullptr, true);
    // A reference that is itself in manual order offers no criterion to return to.
    if (criterion.startsWith(kGroupListIndex))
        return nullptr;
    // With [b, a, c] in manual order and [a, b, c] by the reference the user's order would be
    // lost, so the manual setting stays.
    if (!sameMovies(sorted, children))
        return nullptr;
    removeVolatileSortCriterionAndIndexSequence(true);
    return sorted;
}

// ---------------------------------------------------------------------------
// Settings

std::shared_ptr<PMLibraryContainer> PMLibraryContainer::nonVolatileAncestorOrSelfWithAncestors(ArrayPtr* ancestors)
{
    if (ancestors)
        *ancestors = nullptr;
    const QString role = topLevelRole();
    // Three roles keep their settings in themselves. For any other role the null result means that
    // there is no place for settings, and the callers then neither read nor write an inherited
    // one.
    if (!role.isEmpty()) {
        if (role == QLatin1String("iTunes") || role == QLatin1String("iPhoto") || role == QLatin1String("Aperture"))
            return sharedContainer();
        return nullptr;
    }
    // An ordinary container holds its own settings. Subdivisions and external items are referred
    // to an ancestor found by the library context, and only on that path can the list of ancestors
    // be filled.
    if (!isSmartGroupSubdivision() && !isExternalMediaItem())
        return sharedContainer();
    return PMLibraryContext::library().nonVolatileAncestorOfLibraryItem(itemValue(), ancestors);
}

// Returns the dictionary into which a setting of this container is to be written. That is the
// container itself if it keeps its own settings, and the ancestor output is then null, which is
// how callers tell the cases apart. Otherwise it is this container's entry in the ancestor's
// subgroup settings. Null means that settings cannot be stored.
DictionaryPtr PMLibraryContainer::volatilityResistantSettingsFromNonVolatileAncestor(std::shared_ptr<PMLibraryContainer>* ancestor)
{
    if (ancestor)
        *ancestor = nullptr;
    std::shared_ptr<PMLibraryContainer> nonVolatile = nonVolatileAncestorOrSelfWithAncestors(nullptr);
    if (!nonVolatile)
        return nullptr;
    if (nonVolatile.get() == this)
        return nonVolatile;
    if (ancestor)
        *ancestor = nonVolatile;
    // The entry is handed out to be written: it and the dictionary that holds it are
    // replaced by copies first, so that whoever holds the former ones (the smart-group job
    // that cleans them) sees that they changed, and never sees them change.
    const DictionaryPtr stored = nonVolatile->value(kSubgroupSettings).dictionary();
    DictionaryPtr subgroupSettings = stored ? std::make_shared<Dictionary>(*stored) : Dictionary::make();
    nonVolatile->setValue(kSubgroupSettings, Value(subgroupSettings));
    const QString id = uniqueLibraryID();
    const DictionaryPtr storedEntry = subgroupSettings->value(id).dictionary();
    DictionaryPtr entry = storedEntry ? std::make_shared<Dictionary>(*storedEntry) : Dictionary::make();
    // Put in place before it is returned, since callers only write to the entry and do not store
    // it again. An empty entry is thus left behind even if nothing is written.
    subgroupSettings->setValue(id, Value(entry));
    return entry;
}

// Looks a setting up from near to far: the container's own entry, its entry in the ancestor's
// subgroup settings, that of its pseudo-parent if the preference allows, those of the containers
// in between, and at last the ancestor's own value. The first hit wins. The output names the
// source only if the value is inherited, and stays null for this container's own settings.
Value PMLibraryContainer::volatilityResistantSettingForKey(const QString& key, const std::shared_ptr<PMLibraryContainer>& nonVolatileAncestor,
                                                           bool checkAncestors, Value* didUseSettingFromAncestor)
{
    if (didUseSettingFromAncestor)
        *didUseSettingFromAncestor = Value();
    if (key.isEmpty())
        return {};
    if (const Value* own = find(key))
        return *own;
    ArrayPtr ancestors;
    std::shared_ptr<PMLibraryContainer> ancestor = nonVolatileAncestor;
    if (!ancestor)
        ancestor = nonVolatileAncestorOrSelfWithAncestors(&ancestors);
    // If the container is its own ancestor, its dictionary was searched just above.
    if (!ancestor || ancestor.get() == this)
        return {};
    const DictionaryPtr subgroupSettings = ancestor->value(kSubgroupSettings).dictionary();
    auto entryValue = [&](const QString& id) -> Value {
        if (!subgroupSettings || id.isEmpty())
            return {};
        const DictionaryPtr entry = subgroupSettings->value(id).dictionary();
        return entry ? entry->value(key) : Value();
    };
    // Reads the stored ID directly instead of calling uniqueLibraryID(), so a mere lookup does not
    // create one. Without an ID there is no entry to find.
    if (Value v = entryValue(value(kUniqueID).string()); !v.isNull())
        return v;
    if (!checkAncestors)
        return {};
    const bool pseudo = defaults().boolForKey(prefs::keys::SubgroupSettingsCheckPseudoAncestors);
    if (pseudo) {
        if (Value v = entryValue(pseudoParentUniqueLibraryID()); !v.isNull()) {
            if (didUseSettingFromAncestor)
                *didUseSettingFromAncestor = value(QStringLiteral("Pseudo-Parent"));
            return v;
        }
    }
    // The list exists only if this method searched for the ancestor itself. A caller that passes
    // an ancestor skips the containers in between.
    if (!nonVolatileAncestor && ancestors) {
        for (const Value& a : *ancestors) {
            PMLibraryContainer* container = PMContainer(a);
            // The walk ends at the ancestor, whose value is not in an entry but under the key
            // itself and is read after the loop.
            if (!container || container == ancestor.get())
                break;
            if (Value v = entryValue(container->value(kUniqueID).string()); !v.isNull()) {
                if (didUseSettingFromAncestor)
                    *didUseSettingFromAncestor = a;
                return v;
            }
            if (pseudo) {
                if (Value v = entryValue(container->pseudoParentUniqueLibraryID()); !v.isNull()) {
                    if (didUseSettingFromAncestor)
                        *didUseSettingFromAncestor = container->value(QStringLiteral("Pseudo-Parent"));
                    return v;
                }
            }
        }
    }
    if (const Value* inherited = ancestor->find(key)) {
        if (didUseSettingFromAncestor)
            *didUseSettingFromAncestor = ancestor->itemValue();
        return *inherited;
    }
    return {};
}

// Writes a setting where it outlasts the container. It can also keep the replaced value under the
// key with the previous suffix, and add the new value to a comma-separated list instead of
// replacing it. A null setting is ignored; it does not remove anything.
void PMLibraryContainer::setVolatilityResistantSetting(const Value& setting, const QString& forKey, const QStringList& storePreviousValueForNewValues,
                                                       const QStringList& appendWithExceptions, bool invalidateChildren)
{
    if (setting.isNull())
        return;
    std::shared_ptr<PMLibraryContainer> ancestor;
    DictionaryPtr settings = volatilityResistantSettingsFromNonVolatileAncestor(&ancestor);
    if (!settings)
        return;
    const Value old = settings->value(forKey);
    // Both values are compared as text, so numbers and booleans can be checked against the string
    // lists too.
    const QString newText = setting.isString() ? setting.string() : setting.description();
    const QString oldText = old.isString() ? old.string() : old.description();
    if (!old.isNull() && !storePreviousValueForNewValues.isEmpty()) {
        // Going from "name" to a listed value keeps "name" as the previous one. Setting a listed
        // value again leaves that untouched, so the listed value does not become its own
        // predecessor. Any unlisted value makes the kept one obsolete and removes it.
        if (storePreviousValueForNewValues.contains(newText)) {
            if (!storePreviousValueForNewValues.contains(oldText))
                settings->setValue(forKey + kPreviousSuffix, old);
        } else {
            settings->remove(forKey + kPreviousSuffix);
        }
    }
    Value stored = setting;
    if (!old.isNull() && !appendWithExceptions.isEmpty() && !appendWithExceptions.contains(newText) && !appendWithExceptions.contains(oldText)) {
        QStringList fields = csvFields(oldText);
        // Removed first so that a value moves instead of appearing twice: "name,date" with the new
        // value "date" stays "name,date" when appending and becomes "date,name" when prepending.
        // If no other field is left, the setting is stored by itself.
        fields.removeAll(newText);
        fields.removeAll(QString());
        if (!fields.isEmpty()) {
            if (defaults().boolForKey(prefs::keys::PrependTieredSettings))
                fields.prepend(newText);
            else
                fields.append(newText);
            stored = Value(fields.join(u','));
        }
    }
    settings->setValue(forKey, stored);
    // An ancestor without any value for the key takes this one, which then serves as the inherited
    // value for its other subgroups. An existing value is left alone.
    if (ancestor && !ancestor->contains(forKey))
        ancestor->setValue(forKey, setting);
    // Other subgroups may inherit what was just written, so the whole tree below the ancestor is
    // invalidated and not just this container.
    if (invalidateChildren) {
        if (ancestor)
            ancestor->invalidateChildrenRecursively(true);
        else
            invalidateChildrenRecursively(true);
    }
}

void PMLibraryContainer::setSortCriterion(const QString& criterion, bool asAuxiliaryCriterion, bool invalidateChildren)
{
    // While the preference is on, the search's own criterion outranks the stored one in
    // primarySortCriterionFromCSVString(). Choosing a different criterion therefore removes the
    // preference; otherwise the choice would have no visible effect.
    const DictionaryPtr search = value(kSearch).dictionary();
    if (search) {
        const Value duplicate = search->value(QStringLiteral("Duplicate Sort Criterion"));
        if (duplicate.isString() && duplicate.string() != criterion)
            defaults().removeObjectForKey(prefs::keys::GroupSearchSortsByDuplicateQueryComponent);
    }
    // An empty criterion stands for manual order. That is also the one value whose predecessor is
    // remembered and which is not combined with others in a list.
    const QString name = criterion.isEmpty() ? kGroupListIndex : criterion;
    setVolatilityResistantSetting(Value(name), kGroupSortingCriterion, {kGroupListIndex},
                                  asAuxiliaryCriterion ? QStringList{kGroupListIndex} : QStringList{}, invalidateChildren);
}

void PMLibraryContainer::setSortsDescending(bool descending, bool invalidateChildren)
{
    setVolatilityResistantSetting(Value(descending), kGroupSortingDirection, {}, {}, invalidateChildren);
}

bool PMLibraryContainer::removeVolatileSortCriterionAndIndexSequence(bool includeIndexSequence)
{
    std::shared_ptr<PMLibraryContainer> nonVolatile = nonVolatileAncestorOrSelfWithAncestors(nullptr);
    // A container that keeps its own settings has nothing to fall back to, so nothing is removed.
    // The result tells whether there was an entry to clear, not whether it held any of these keys.
    if (nonVolatile.get() == this)
        return false;
    std::shared_ptr<PMLibraryContainer> ancestor;
    DictionaryPtr settings = volatilityResistantSettingsFromNonVolatileAncestor(&ancestor);
    if (!settings)
        return false;
    settings->remove(kGroupSortingCriterion);
    settings->remove(kGroupSortingCriterionPrevious);
    settings->remove(kGroupSortingDirection);
    if (includeIndexSequence)
        settings->remove(kIndexSequence);
    return true;
}

void PMLibraryContainer::setIndexSequence(const QStringList& uniqueLibraryIDs)
{
    std::shared_ptr<PMLibraryContainer> ancestor;
    DictionaryPtr settings = volatilityResistantSettingsFromNonVolatileAncestor(&ancestor);
    if (settings) {
        // A sequence of fewer than two IDs orders nothing and is removed. The IDs are joined by
        // commas and split at commas when read, so they must not contain any.
        if (uniqueLibraryIDs.size() >= 2)
            settings->setValue(kIndexSequence, uniqueLibraryIDs.join(u','));
        else
            settings->remove(kIndexSequence);
    }
    invalidateChildren();
}

void PMLibraryContainer::setDisplayMode(long long mode)
{
    // Negative values are refused because displayModeByCheckingAncestors() uses -1 for "not set".
    if (mode < 0)
        return;
    setVolatilityResistantSetting(Value(mode), kGroupContentDisplayMode, {}, {}, false);
}

// Returns the first criterion and hands out the whole list through the first argument: "name,
// date" returns "name" and gives the full text. Without any setting, smart groups are sorted by
// name and other containers keep their manual order.
QString PMLibraryContainer::primarySortCriterionFromCSVString(QString* csvString, Value* accordingToAncestor, bool observeDuplicateSearchOverride)
{
    if (accordingToAncestor)
        *accordingToAncestor = Value();
    // The override counts as the container's own choice: the ancestor output stays null.
    if (observeDuplicateSearchOverride && defaults().boolForKey(prefs::keys::GroupSearchSortsByDuplicateQueryComponent)) {
        const DictionaryPtr search = value(kSearch).dictionary();
        const Value duplicate = search ? search->value(QStringLiteral("Duplicate Sort Criterion")) : Value();
        if (duplicate.isString() && !duplicate.string().isEmpty()) {
            if (csvString)
                *csvString = duplicate.string();
            return duplicate.string();
        }
    }
    const Value v = volatilityResistantSettingForKey(kGroupSortingCriterion, nullptr, true, accordingToAncestor);
    if (v.isString() && !v.string().isEmpty()) {
        if (csvString)
            *csvString = v.string();
        const QString first = v.string().section(u',', 0, 0).trimmed();
        // A list that begins with a comma has an empty first field, and then the whole text is
        // returned so that the result is not empty.
        return first.isEmpty() ? v.string() : first;
    }
    const QString fallback = isSmartGroup() ? kGroupListName : kGroupListIndex;
    if (csvString)
        *csvString = fallback;
    return fallback;
}

bool PMLibraryContainer::sortsDescendingAccordingToAncestor(Value* ancestor)
{
    return volatilityResistantSettingForKey(kGroupSortingDirection, nullptr, true, ancestor).toBool();
}

QStringList PMLibraryContainer::indexSequenceFromNonVolatileAncestor(const std::shared_ptr<PMLibraryContainer>& ancestor)
{
    // Ancestors are not consulted: a sequence lists the members of one container and says nothing
    // about those of another.
    const Value v = volatilityResistantSettingForKey(kIndexSequence, ancestor, false, nullptr);
    if (!v.isString() || v.string().isEmpty())
        return {};
    return v.string().split(u',');
}

long long PMLibraryContainer::displayModeByCheckingAncestors(bool checkAncestors, bool convertOldSettings)
{
    const Value v = volatilityResistantSettingForKey(kGroupContentDisplayMode, nullptr, checkAncestors, nullptr);
    if (v.hasNumericValue())
        return v.toLongLong();
    // Older entries of the ancestor are translated on reading and not rewritten: a true list entry
    // becomes 0, a preview value of 1 becomes 11 and any other preview value 10.
    if (convertOldSettings) {
        std::shared_ptr<PMLibraryContainer> ancestor = nonVolatileAncestorOrSelfWithAncestors(nullptr);
        if (ancestor) {
            if (ancestor->value(QStringLiteral("List Group")).toBool())
                return 0;
            const Value preview = ancestor->value(QStringLiteral("Preview Mode"));
            if (!preview.isNull())
                return preview.toLongLong() == 1 ? 11 : 10;
        }
    }
    // Without the inherited settings the caller wants to know whether this container has a mode,
    // so -1 is returned instead of a default.
    if (!checkAncestors)
        return -1;
    const Value fallback = defaults().objectForKey(kGroupContentDisplayMode);
    return fallback.hasNumericValue() ? fallback.toLongLong() : 10;
}

// ---------------------------------------------------------------------------
// Rearranging and invalidation

bool PMLibraryContainer::rearrangeChildrenAsPreflightCheck(bool preflight, const QString& currentSortCriterion)
{
    // Manual order is refused for online items, for fewer than two children and for a query over
    // several selected containers.
    if (isOnlineItem() || filteredChildren()->count() < 2 || hasMultipleSelectionQuery())
        return false;
    if (currentSortCriterion.startsWith(kGroupListIndex))
        return true;
    const bool toggle = boolDefault(QStringLiteral("Automatically Toggle Manual Sorting"), true);
    // A preflight stops here and reports whether a switch to manual order would be made, without
    // making it.
    if (!toggle || preflight)
        return toggle;
    const ArrayPtr sorted = sortedChildren();
    const ArrayPtr raw = rawChildren();
    // The visible order comes first, and children hidden by the filter follow so that they are not
    // lost. With the raw children [a, b, c, d] and the sorted ones [c, a, b] the result is [c, a,
    // b, d].
    auto order = std::make_shared<Array>(sorted->values());
    for (const Value& v : *raw)
        if (order->indexOfIdentical(v.objectPointer()) < 0)
            order->append(v);
    // More items than raw children means that the sorted list holds something that is not a child
    // here. The method gives up before it has written anything.
    if (order->count() != raw->count())
        return false;
    const bool descending = sortsDescendingAccordingToAncestor(nullptr);
    // A descending direction stays in force and reverses the manual order when it is shown. So the
    // order is stored reversed: [c, a, b, d] is kept as [d, b, a, c] and appears as before.
    if (descending)
        std::reverse(order->begin(), order->end());
    // Smart groups need the sequence of IDs as well, since sortLibraryItems() sorts them anew when
    // there is none. It is reversed for the same reason as the children.
    if (isSmartGroup()) {
        QStringList ids;
        for (const Value& v : *moviesOf(sorted))
            ids << PMItem(v)->uniqueLibraryID();
        if (descending)
            std::reverse(ids.begin(), ids.end());
        setIndexSequence(ids);
    }
    setValue(kChildren, Value(order));
    // Storing the manual criterion also saves the one it replaces, to which sortedChildren() can
    // later return.
    setSortCriterion(kGroupListIndex, false, false);
    if (debugLogging())
        PMLog("[Debug] [Automatically Toggle Manual Sorting] switching <%@> to manual sorting", displayName());
    return true;
}

bool PMLibraryContainer::rearrangeChildrenAsPreflightCheck(bool preflight)
{
    return rearrangeChildrenAsPreflightCheck(preflight, primarySortCriterionFromCSVString(nullptr, nullptr, true));
}

void PMLibraryContainer::invalidateSortsAndSearches()
{
    // Filtered lists, counts and totals stay, because an order or a search does not change which
    // children there are.
    for (const QString* key : {&kSortedChildren, &kSortedGroupChildren, &kSortedMovieChildren})
        remove(*key);
    // For online items the search entry is part of what they are and not a cached result, so it is
    // kept. The prepared search is dropped in either case.
    if (!isOnlineItem())
        remove(kSearch);
    m_preparedSearch.reset();
}

void PMLibraryContainer::invalidateAfterRatingChange()
{
    // Search results may match ratings: they go. A sort keeps its order unless one of its
    // criteria reads ratings (a tag criterion may name one); a container that searched
    // may sort by the search's own criterion, so its sorts go with the search.
    QString criteria;
    primarySortCriterionFromCSVString(&criteria, nullptr, true);
    const bool searched = !isOnlineItem() && (!value(kSearch).isNull() || m_preparedSearch);
    // Tests the whole comma-separated list, so a rating used as second criterion counts too.
    const bool readsRatings = criteria.contains(QLatin1String(kGroupListRating)) || criteria.contains(QLatin1String(kAccessoryTagListNamePrefix));
    if (searched || readsRatings)
        invalidateSortsAndSearches();
}

// Works downwards only: containers above keep their cached lists and counts, so a caller has to
// start at the highest one affected. The children and the settings are not touched.
void PMLibraryContainer::invalidateChildrenRecursively(bool recursively)
{
    for (const QString& key : kCacheKeys)
        remove(key);
    if (!isOnlineItem())
        remove(kSearch);
    m_preparedSearch.reset();
    if (!recursively)
        return;
    // Reads the entry directly, so invalidating neither creates an empty array nor makes proxies.
    if (const Value* children = find(kChildren); children && children->isArray())
        for (const Value& child : *children->array())
            if (PMLibraryContainer* container = PMContainer(child))
                container->invalidateChildrenRecursively(true);
}
