#include "library/model/PMSortLibraryItems.h"

#include "foundation/NSString+PMHelpManagerLibraryFiles.h"

#include "foundation/NSArray+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerMarks.h"
#include "foundation/PMCSVParser.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItem.h"
#include "library/model/PMLibraryContext.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Collation.h"
#include "platform/ConcurrentApply.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

const QString kIgnorableSortingPrefixes = QStringLiteral("Ignorable Sorting Prefixes");
const QString kImageHashPrefix = QStringLiteral("GroupListImageHash: dHash");
const QString kImageHashDeltaPrefix = QStringLiteral("GroupListImageHashDelta: dHash");

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

int compareNumbers(auto a, auto b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The integer at the start of the text (after blanks, with an optional sign), 0 when there
// is none.
long long leadingInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        negative = text.at(i++) == u'-';
    long long value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        if (value > (std::numeric_limits<long long>::max() - 9) / 10)
            return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
        value = value * 10 + (text.at(i).unicode() - u'0');
    }
    return negative ? -value : value;
}

long long wholeSeconds(const platform::Date& date)
{
    return (long long)std::floor(date.secondsSinceReferenceDate());
}

// ---------------------------------------------------------------------------
// Sort strings

struct SortPrefix {
    QString key;    // lower case; an ignorable word ends in a blank
    QString number; // the text a sort-last name sorts by, before the name
    bool sortLast = false;
};

struct SortStringState {
    platform::ConcurrentQueue queue{QStringLiteral("com.tolvane.Pellis.SortStringQueue")};
    bool built = false;
    quint64 generation = 0;
    QHash<QString, QString> cache;
    std::vector<SortPrefix> prefixes;
};

SortStringState& sortStringState()
{
    // Never destroyed: sorts on pool threads may still run while the process ends.
    static SortStringState* state = new SortStringState;
    return *state;
}

QString computeSortString(const QString& name, const std::vector<SortPrefix>& prefixes)
{
    // Parsed here rather than through the shared table of parsed fields: that table takes
    // its write lock for every text it learns, and a sort that makes the sort names of a
    // whole library at once on every core spent most of its time waiting there, to fill
    // the table with names nothing else looks up. The fields are the same either way.
    const QString s = PMCSVJoinedFieldsFromString(name, PMCSVDefaultFieldSeparator(), QStringLiteral(", "));
    if (prefixes.empty() || s.isEmpty())
        return s;
    // Only the start is compared with the prefixes: only the start is lowered (each
    // character lowers on its own, to one or more, so this is the start of the whole
    // name lowered).
    qsizetype longest = 0;
    for (const SortPrefix& prefix : prefixes)
        longest = std::max(longest, prefix.key.size());
    const QString lower = s.size() <= longest + 2 ? s.toLower() : QStringView(s).left(longest + 2).toString().toLower();
    for (const SortPrefix& prefix : prefixes) {
        if (!lower.startsWith(prefix.key))
            continue;
        if (!prefix.sortLast)
            return s.mid(prefix.key.size());
        // A text of its own, so that the mark does not travel to the name it came from.
        QString sortString = prefix.number.isEmpty() ? QString(s.constData(), s.size()) : prefix.number + u' ' + s;
        setAssociatedSortLastFlag(sortString, true);
        return sortString;
    }
    return s;
}

std::atomic<bool> g_subgroupsTreatedAsFiles{false};

// ---------------------------------------------------------------------------
// Keys: every value a comparison reads, worked out once per item before the sort

// A sort string as PMCompareSortStrings compares it, with its collation key when the
// sort compares it often.
struct SortText {
    QString text;
    QByteArray collationKey;
    // The key's first bytes, most significant first (zeros past its end): most comparisons
    // of a large sort are settled by these, without reaching the key's bytes in memory.
    quint64 collationKeyPrefix = 0;
    bool sortLast = false;
    bool hasCollationKey = false;

    void set(const QString& string, bool makeCollationKey)
    {
        text = string;
        sortLast = associatedSortLastFlag(string);
        hasCollationKey = makeCollationKey;
        if (makeCollationKey && !string.isEmpty())
            setCollationKey(platform::localizedStandardCollationKey(string));
    }

    // A movie's sort name, with the key the record keeps for it.
    void setSortNameOf(PMMovieRepresentationPrototype& movie, bool makeCollationKey)
    {
        set(movie.sortName(), false);
        hasCollationKey = makeCollationKey;
        if (makeCollationKey && !text.isEmpty())
            setCollationKey(movie.sortNameCollationKey(text));
    }

    void setCollationKey(QByteArray key)
    {
        collationKey = std::move(key);
        collationKeyPrefix = 0;
        const qsizetype n = std::min<qsizetype>(collationKey.size(), 8);
        for (qsizetype i = 0; i < 8; ++i)
            collationKeyPrefix = collationKeyPrefix << 8 | (i < n ? quint64(quint8(collationKey.at(i))) : 0);
    }
};

int compareSortTexts(const SortText& a, const SortText& b)
{
    const bool aEmpty = a.text.isEmpty();
    const bool bEmpty = b.text.isEmpty();
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty ? 0 : (aEmpty ? 1 : -1);
    if (a.sortLast != b.sortLast)
        return a.sortLast ? 1 : -1;
    if (a.hasCollationKey && b.hasCollationKey) {
        // Prefixes that differ differ where the keys first do, or where the shorter key
        // ends (its zeros below the other's byte): either way, as the whole keys compare.
        if (a.collationKeyPrefix != b.collationKeyPrefix)
            return a.collationKeyPrefix < b.collationKeyPrefix ? -1 : 1;
        return platform::compareCollationKeys(a.collationKey, b.collationKey);
    }
    return platform::localizedStandardCompare(a.text, b.text);
}

// The same for texts that are no sort strings (display names, IDs, paths, URLs, hashes):
// only sort strings ever carry the sort-last mark (PMSortString marks a text of its own),
// so these skip the look-up of the mark.
int comparePlainTexts(const QString& a, const QString& b)
{
    const bool aEmpty = a.isEmpty();
    const bool bEmpty = b.isEmpty();
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty ? 0 : (aEmpty ? 1 : -1);
    return platform::localizedStandardCompare(a, b);
}

// The parts of an item's key that only some orders read: the series name (the order by
// series and name) and the path (when names come from files). Kept apart, so that the keys
// of a sort by name alone, a hundred thousand of them at a time, take less memory.
struct RareKeyParts {
    SortText seriesSortName;
    QString path;
};

// What every comparison may read of an item.
struct ItemKey {
    bool intermediate = false;
    bool others = false;
    bool movie = false;
    SortText sortName;
    const RareKeyParts* rare = nullptr; // when the order reads those parts
    QString displayName;
    QString uniqueID;
    // A movie's unique ID is read only when all else ties (rarely): a look-up in every
    // record's settings for it was a third of the keys' making. Held by the sorted items.
    PMLibraryItem* uniqueIDSource = nullptr;
    long long nameDate = 0;

    const SortText& seriesSortName() const
    {
        static const SortText none;
        return rare ? rare->seriesSortName : none;
    }
    const QString& path() const
    {
        static const QString none;
        return rare ? rare->path : none;
    }
};

// The settings that the kinds and names orders read, taken once per sort.
struct NameOrderSettings {
    bool fuzzyOldest = false;
    bool namesAutomatically = false;
    bool subgroupsAsFiles = false;

    bool operator==(const NameOrderSettings&) const = default;
    static NameOrderSettings current()
    {
        return {PMCachedSettings::determineFuzzyOldestDate, PMCachedSettings::determineNamesAutomatically, g_subgroupsTreatedAsFiles};
    }
};

// The kind and name parts of an item's key; the series name only when asked for. The rare
// parts go where `rare` says (needed for the series name, and for the path when names come
// from files).
void setNameKey(PMLibraryItem& item, ItemKey& key, RareKeyParts* rare, const NameOrderSettings& settings, bool withSeries, bool makeCollationKeys,
                const platform::Date& added)
{
    key.rare = rare;
    key.movie = item.isMovieRepresentation();
    key.intermediate = item.isIntermediate();
    key.others = item.isOthers();
    if (key.movie)
        key.uniqueIDSource = &item;
    else
        key.uniqueID = item.uniqueLibraryID();
    if (auto* movie = key.movie ? dynamic_cast<PMMovieRepresentationPrototype*>(&item) : nullptr)
        key.sortName.setSortNameOf(*movie, makeCollationKeys);
    else
        key.sortName.set(item.sortName(), makeCollationKeys);
    key.displayName = item.displayName();
    if (withSeries && rare)
        rare->seriesSortName.set(item.seriesSortName(), makeCollationKeys);
    key.nameDate = wholeSeconds(settings.fuzzyOldest ? item.oldestDate() : added);
    if (settings.namesAutomatically && rare)
        rare->path = item.path();
}

// The kinds order: intermediate items first, "others" last, and (unless subgroups count
// as files) containers before movies.
int compareKinds(const ItemKey& a, const ItemKey& b, const NameOrderSettings& settings)
{
    if (a.intermediate != b.intermediate)
        return a.intermediate ? -1 : 1;
    if (a.others != b.others)
        return a.others ? 1 : -1;
    if (settings.subgroupsAsFiles)
        return 0;
    if (a.movie != b.movie)
        return a.movie ? 1 : -1;
    return 0;
}

// The names order: sort name, name, date, path (when names come from files), and the
// unique ID last, so that no two items are ever the same.
int compareByName(const ItemKey& a, const ItemKey& b, const NameOrderSettings& settings)
{
    if (int c = compareSortTexts(a.sortName, b.sortName))
        return c;
    if (int c = comparePlainTexts(a.displayName, b.displayName))
        return c;
    if (int c = compareNumbers(a.nameDate, b.nameDate))
        return c;
    if (settings.namesAutomatically)
        if (int c = comparePlainTexts(a.path(), b.path()))
            return c;
    const auto uniqueID = [](const ItemKey& key) { return key.uniqueIDSource ? key.uniqueIDSource->uniqueLibraryID() : key.uniqueID; };
    return comparePlainTexts(uniqueID(a), uniqueID(b));
}

int compareBySeriesAndName(const ItemKey& a, const ItemKey& b, const NameOrderSettings& settings)
{
    if (int c = compareSortTexts(a.seriesSortName(), b.seriesSortName()))
        return c;
    return compareByName(a, b, settings);
}

// The value of one item for one criterion.
struct CriterionValue {
    long long first = 0;  // durations, whole seconds, sizes, counters, widths, distances
    long long second = 0; // what breaks ties within a criterion: heights, widths, aspect ratios
    double real = 0;      // creation and playback dates, ratings
};

// The text of one item for a criterion of texts: locations, hashes, tag values.
struct CriterionText {
    SortText sortString; // tag values: the value's sort string
    QString text;
};

// One value per item, each made where the item's key is worked out (on the thread pool for
// most items). A table made and cleared before the work would have the calling thread touch
// every page of it first: tens of megabytes for a large sort, each page a fault.
template <class T>
class Slots {
public:
    Slots() = default;
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    Slots(Slots&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_count(std::exchange(other.m_count, 0))
    {
    }
    Slots& operator=(Slots&& other) noexcept
    {
        Slots gone(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_count = std::exchange(other.m_count, 0);
        return *this;
    }
    // Every slot is made (once) before the storage goes.
    ~Slots()
    {
        if (!m_data)
            return;
        std::destroy_n(m_data, m_count);
        std::allocator<T>().deallocate(m_data, m_count);
    }

    void allocate(size_t count)
    {
        *this = Slots();
        m_data = count ? std::allocator<T>().allocate(count) : nullptr;
        m_count = count;
    }
    T& make(size_t index) { return *std::construct_at(m_data + index); }
    T& operator[](size_t index) { return m_data[index]; }
    const T& operator[](size_t index) const { return m_data[index]; }
    size_t size() const { return m_count; }

private:
    T* m_data = nullptr;
    size_t m_count = 0;
};

// What a sort by name compares first, in an entry of its own: the kinds order, where the
// leading sort text stands (before the texts sent to the end, or empty) and the first
// bytes of its collation key. The entries lie side by side, so that most comparisons of a
// large sort end without reaching the items' keys, each in a place of its own in memory
// and rarely in the cache; entries alike in all of it are compared in full. (No member is
// set by default: a table of them is made without clearing it.)
struct LeadingEntry {
    quint64 keyWords[3];
    quint32 index;
    quint8 kinds;
    quint8 place;
};

struct Keys {
    Slots<ItemKey> items;
    Slots<RareKeyParts> rare; // one per item when the order reads them, else none
    // A sort by name's leading entries, made with the items' keys.
    std::unique_ptr<LeadingEntry[]> entries;
    std::vector<CriterionValue> values; // one row of `criteria` per item
    std::vector<CriterionText> texts;   // one row of `textCriteria` per item
    size_t criteria = 0;
    size_t textCriteria = 0;
};

// The bytes of a collation key from `from` on, most significant first (zeros past its end).
quint64 collationKeyWord(const QByteArray& key, qsizetype from)
{
    quint64 word = 0;
    for (qsizetype i = from; i < from + 8; ++i)
        word = word << 8 | (i < key.size() ? quint64(quint8(key.at(i))) : 0);
    return word;
}

class Engine {
public:
    // An order test compares each item with its neighbours only: collation keys would
    // cost more than they save.
    Engine(const QString& criterion, bool descending, PMLibraryContainer* container, bool testingOrder);

    void prepareSortingContextDates() const;
    void prepare(Keys& keys, size_t count) const;
    // Makes the key of the item at `index` (an empty one for a value that is no item), and
    // its leading entry when the sort compares those. Each index once.
    void makeKey(PMLibraryItem* item, Keys& keys, size_t index) const;
    int compare(const Keys& keys, size_t x, size_t y) const;

    // Whether the order begins with the kinds and a sort text with its collation key, so
    // that LeadingEntry settles comparisons as compare() would.
    bool comparesLeadingEntries() const { return m_fastPath && m_makeCollationKeys; }
    // Whether it is the order by name alone (no series first), with collation keys.
    bool sortsByNameAlone() const { return comparesLeadingEntries() && !m_fastPathBySeries; }
    LeadingEntry leadingEntry(const Keys& keys, size_t index) const;
    int compareLeadingEntries(const Keys& keys, const LeadingEntry& a, const LeadingEntry& b) const;
    // The order of two leading entries, 0 where they agree (the items then compare in full).
    int compareLeads(const LeadingEntry& a, const LeadingEntry& b) const;
    // A movie's leading entry in the order by name alone from what its record keeps (its
    // sort name and that name's collation key), without making a key; false for an item
    // that is no movie, or a record that keeps neither. `key`, when given, receives the
    // whole collation key (none for an empty name).
    bool keptLeadingEntry(const Value& item, LeadingEntry& entry, QByteArray* key = nullptr) const;
    // Two movies whose leading entries agree, by the whole keys their records keep for their
    // sort names; 0 where those agree too or either keeps none.
    int compareKeptKeys(const Value& a, const Value& b, const LeadingEntry& lead) const;
    // Two items compared in full, through the keys a sort makes.
    int compareInFull(const Value& a, const Value& b) const;

    bool playbackCompared() const { return m_playbackCompared.load(std::memory_order_relaxed); }
    const NameOrderSettings& settings() const { return m_settings; }

private:
    void makeValues(PMLibraryItem& item, Keys& keys, size_t index) const;
    int compareCriterion(size_t index, const Keys& keys, size_t x, size_t y) const;

    bool m_descending = false;
    PMLibraryContainer* m_container = nullptr;
    NameOrderSettings m_settings;
    QString m_nameEquivalentTag;

    bool m_fastPath = false;
    bool m_fastPathBySeries = false;
    std::vector<PMParsedSortingCriterion> m_criteria;
    std::vector<int> m_textSlots; // per criterion: its column in Keys::texts, or -1
    size_t m_textCriteria = 0;
    bool m_hasNameCriterion = false;
    bool m_dateWithFuzzyOldest = false;
    long long m_hashResolution = 0;
    long long m_deltaResolution = 0;
    QByteArray m_referenceHash;
    bool m_needsSeries = false;
    bool m_makeCollationKeys = false;

    mutable std::atomic<bool> m_playbackCompared{false};
};

Engine::Engine(const QString& criterion, bool descending, PMLibraryContainer* container, bool testingOrder)
    : m_descending(descending)
    , m_container(container)
    , m_settings(NameOrderSettings::current())
{
    if (m_settings.subgroupsAsFiles)
        m_nameEquivalentTag = defaults().stringForKey(prefs::keys::SubgroupPreviewsPositionTreatSubgroupsAsFilesNameEquivalent).toLower();
    if (criterion.isNull() || criterion == kGroupListName) {
        m_fastPath = true;
        m_fastPathBySeries = criterion.isNull();
        m_needsSeries = m_fastPathBySeries;
        m_makeCollationKeys = !testingOrder;
        return;
    }
    for (const QString& field : PMCSVFieldsFromString(criterion, QStringLiteral(","))) {
        if (field == kGroupListIndex)
            continue;
        PMParsedSortingCriterion c;
        if (field == kGroupListName) {
        } else if (field == QLatin1String(kGroupListTime)) {
            c.compareDuration = true;
        } else if (field == QLatin1String(kGroupListDate)) {
            c.compareAdditionDate = true;
            m_dateWithFuzzyOldest = m_settings.fuzzyOldest;
        } else if (field == QLatin1String(kGroupListCreationDate)) {
            c.compareCreationDate = true;
        } else if (field == QLatin1String(kGroupListOldestDate)) {
            c.compareOldestDate = true;
        } else if (field == QLatin1String(kGroupListPlaybackDate)) {
            c.comparePlaybackDate = true;
        } else if (field == QLatin1String(kGroupListSize)) {
            c.compareFileSize = true;
        } else if (field == QLatin1String(kGroupListWidth) || field == QLatin1String(kGroupListResolution)) {
            c.compareWidth = true;
        } else if (field == QLatin1String(kGroupListHeight)) {
            c.compareHeight = true;
        } else if (field == QLatin1String(kGroupListCounter)) {
            c.compareCounter = true;
        } else if (field == QLatin1String(kGroupListLocation)) {
            c.compareLocation = true;
        } else if (field == QLatin1String(kGroupListRating)) {
            c.compareRating = true;
        } else if (field.startsWith(QLatin1String(kAccessoryTagListNamePrefix))) {
            c.lowercaseTagName = field.mid(qsizetype(qstrlen(kAccessoryTagListNamePrefix)));
        } else if (field.startsWith(kImageHashPrefix)) {
            const long long resolution = leadingInteger(QStringView(field).mid(kImageHashPrefix.size()));
            if (resolution >= 1) {
                if (m_hashResolution >= 1)
                    continue; // one resolution per sort: the first entry counts
                c.compareImageHash = true;
                m_hashResolution = resolution;
            }
        } else if (field.startsWith(kImageHashDeltaPrefix)) {
            const long long resolution = leadingInteger(QStringView(field).mid(kImageHashDeltaPrefix.size()));
            if (resolution >= 1) {
                if (!m_referenceHash.isEmpty())
                    continue;
                const qsizetype separator = field.lastIndexOf(QLatin1String(": "));
                const QString id = separator >= 0 ? field.mid(separator + 2) : QString();
                if (!id.isEmpty()) {
                    const ArrayPtr found = PMLibraryContext::library().nonProxyFilteredItemsForUniqueLibraryIDs({id}, false);
                    PMLibraryItem* reference = found && !found->isEmpty() ? PMItem(found->at(0)) : nullptr;
                    if (reference)
                        m_referenceHash = PMImageHashData(reference->imageHashWithResolution(resolution));
                }
                if (!m_referenceHash.isEmpty()) {
                    c.compareImageHashDelta = true;
                    m_deltaResolution = resolution;
                }
                // Without a reference hash the entry sorts by name.
            }
        }
        const bool text = c.compareLocation || c.compareImageHash || !c.lowercaseTagName.isNull();
        if (c.isNameCriterion())
            m_hasNameCriterion = true;
        m_criteria.push_back(c);
        m_textSlots.push_back(text ? int(m_textCriteria++) : -1);
    }
    // Without a name criterion every tie ends in the series-and-name order.
    m_needsSeries = !m_hasNameCriterion;
    m_makeCollationKeys = !testingOrder && (m_criteria.empty() || m_criteria.front().isNameCriterion());
}

// Members of one series share the newest date of the series in this container.
void Engine::prepareSortingContextDates() const
{
    if (!m_dateWithFuzzyOldest || !m_container || !PMCachedSettings::determineFuzzyNewestDateUseSortingContext
        || m_container->value(QStringLiteral("Determined Fuzzy Newest Dates")).toBool())
        return;
    struct Series {
        std::vector<PMMovieRepresentationPrototype*> members;
        std::optional<platform::Date> newest;
    };
    QHash<QString, Series> series;
    const ArrayPtr children = m_container->filteredChildren();
    for (const Value& child : *children) {
        PMMovieRepresentationPrototype* movie = PMMovie(child);
        if (!movie)
            continue;
        const QString prefix = movie->seriesIDPrefix();
        if (prefix.isEmpty()) {
            movie->setNewestDateInSortingContext(std::nullopt);
            continue;
        }
        Series& s = series[prefix];
        s.members.push_back(movie);
        const platform::Date date = movie->original().individualNewestDate();
        if (!s.newest || *s.newest < date)
            s.newest = date;
    }
    for (const Series& s : std::as_const(series))
        for (PMMovieRepresentationPrototype* member : s.members)
            member->setNewestDateInSortingContext(s.newest);
    m_container->setValue(QStringLiteral("Determined Fuzzy Newest Dates"), true);
}

void Engine::prepare(Keys& keys, size_t count) const
{
    keys.criteria = m_criteria.size();
    keys.textCriteria = m_textCriteria;
    keys.items.allocate(count);
    if (m_needsSeries || m_settings.namesAutomatically)
        keys.rare.allocate(count);
    if (comparesLeadingEntries())
        keys.entries = std::make_unique_for_overwrite<LeadingEntry[]>(count);
    keys.values.resize(count * keys.criteria);
    keys.texts.resize(count * keys.textCriteria);
}

void Engine::makeKey(PMLibraryItem* itemOrNull, Keys& keys, size_t index) const
{
    keys.items.make(index);
    if (keys.rare.size())
        keys.rare.make(index);
    if (itemOrNull)
        makeValues(*itemOrNull, keys, index);
    if (keys.entries)
        keys.entries[index] = leadingEntry(keys, index);
}

void Engine::makeValues(PMLibraryItem& item, Keys& keys, size_t index) const
{
    ItemKey& key = keys.items[index];
    const platform::Date added = item.additionDate();
    setNameKey(item, key, keys.rare.size() ? &keys.rare[index] : nullptr, m_settings, m_needsSeries, m_makeCollationKeys, added);

    bool assetSizeWarmed = false;
    for (size_t i = 0; i < m_criteria.size(); ++i) {
        const PMParsedSortingCriterion& c = m_criteria[i];
        CriterionValue& value = keys.values[index * keys.criteria + i];
        CriterionText* text = m_textSlots[i] >= 0 ? &keys.texts[index * keys.textCriteria + size_t(m_textSlots[i])] : nullptr;
        if (c.compareDuration)
            value.first = item.duration();
        else if (c.compareAdditionDate)
            value.first = wholeSeconds(m_settings.fuzzyOldest ? item.newestDateInSortingContext() : added);
        else if (c.compareCreationDate)
            value.real = item.creationDate().secondsSince1970;
        else if (c.compareOldestDate)
            value.first = wholeSeconds(item.oldestDate());
        else if (c.comparePlaybackDate)
            value.real = item.lastPlaybackDate().secondsSince1970;
        else if (c.compareFileSize)
            value.first = (long long)std::min<std::uint64_t>(item.movieFileSize(), std::numeric_limits<long long>::max());
        else if (c.compareCounter)
            value.first = (long long)std::min<std::uint64_t>(item.counter(), std::numeric_limits<long long>::max());
        else if (c.compareLocation)
            text->text = item.URLString();
        else if (c.compareRating)
            value.real = item.rating();
        else if (c.compareWidth || c.compareHeight) {
            if (!assetSizeWarmed) {
                item.assetSizeIfCached(false);
                assetSizeWarmed = true;
            }
            const QSizeF size = item.assetSizeIfCached(true);
            const long long width = std::llround(size.width());
            const long long height = std::llround(size.height());
            value.first = c.compareWidth ? width : height;
            value.second = c.compareWidth ? height : width;
        } else if (c.compareImageHash) {
            text->text = item.imageHashWithResolution(m_hashResolution);
            const QSizeF size = item.assetSizeIfCached(false);
            value.second = size.height() < 1 ? 0 : std::llround(size.width() * 100 / size.height());
        } else if (c.compareImageHashDelta) {
            value.first = key.movie ? PMImageHashDistance(m_referenceHash, PMImageHashData(item.imageHashWithResolution(m_deltaResolution))) : 0;
        } else if (!c.lowercaseTagName.isNull()) {
            QString tagValue = item.cachedLowercaseValueForLowercaseTag(c.lowercaseTagName);
            if (tagValue.isEmpty() && m_settings.subgroupsAsFiles && c.lowercaseTagName == m_nameEquivalentTag)
                tagValue = key.displayName;
            text->sortString.set(PMSortString(tagValue), false);
            text->text = tagValue;
        }
    }
}

int Engine::compareCriterion(size_t index, const Keys& keys, size_t x, size_t y) const
{
    const PMParsedSortingCriterion& c = m_criteria[index];
    const CriterionValue& a = keys.values[x * keys.criteria + index];
    const CriterionValue& b = keys.values[y * keys.criteria + index];
    const int slot = m_textSlots[index];
    const CriterionText* s = slot >= 0 ? &keys.texts[x * keys.textCriteria + size_t(slot)] : nullptr;
    const CriterionText* t = slot >= 0 ? &keys.texts[y * keys.textCriteria + size_t(slot)] : nullptr;
    if (c.compareCreationDate || c.compareRating)
        return compareNumbers(a.real, b.real);
    if (c.comparePlaybackDate || c.compareCounter) {
        m_playbackCompared.store(true, std::memory_order_relaxed);
        return c.compareCounter ? compareNumbers(a.first, b.first) : compareNumbers(a.real, b.real);
    }
    if (c.compareDuration || c.compareAdditionDate || c.compareOldestDate || c.compareFileSize || c.compareImageHashDelta)
        return compareNumbers(a.first, b.first);
    if (c.compareWidth || c.compareHeight) {
        if (int r = compareNumbers(a.first, b.first))
            return r;
        return compareNumbers(a.second, b.second);
    }
    if (c.compareLocation)
        return comparePlainTexts(s->text, t->text);
    if (c.compareImageHash) {
        if (int r = comparePlainTexts(s->text, t->text))
            return r;
        return compareNumbers(a.second, b.second);
    }
    if (!c.lowercaseTagName.isNull()) {
        if (int r = compareSortTexts(s->sortString, t->sortString))
            return r;
        return comparePlainTexts(s->text, t->text);
    }
    return compareByName(keys.items[x], keys.items[y], m_settings);
}

int Engine::compare(const Keys& keys, size_t x, size_t y) const
{
    const ItemKey& a = keys.items[x];
    const ItemKey& b = keys.items[y];
    // The kinds order holds in either direction.
    if (int kinds = compareKinds(a, b, m_settings))
        return kinds;
    if (m_fastPath) {
        const int result = m_fastPathBySeries ? compareBySeriesAndName(a, b, m_settings) : compareByName(a, b, m_settings);
        return m_descending ? -result : result;
    }
    // Only the first criterion (or, without any, the final tie-break) follows the
    // direction; later criteria and the tie-break after them stay ascending.
    for (size_t i = 0; i < m_criteria.size(); ++i) {
        if (int result = compareCriterion(i, keys, x, y))
            return m_descending && i == 0 ? -result : result;
    }
    if (m_hasNameCriterion)
        return 0;
    const int result = compareBySeriesAndName(a, b, m_settings);
    return m_descending && m_criteria.empty() ? -result : result;
}

// compareKinds as one number: intermediate items first, "others" last, and then (unless
// subgroups count as files) containers before movies.
quint8 kindsNumber(bool intermediate, bool others, bool movie, const NameOrderSettings& settings)
{
    return quint8((intermediate ? 0 : 4) | (others ? 2 : 0) | (movie && !settings.subgroupsAsFiles ? 1 : 0));
}

LeadingEntry Engine::leadingEntry(const Keys& keys, size_t index) const
{
    const ItemKey& key = keys.items[index];
    const SortText& text = m_fastPathBySeries ? key.seriesSortName() : key.sortName;
    LeadingEntry entry{};
    entry.index = quint32(index);
    entry.kinds = kindsNumber(key.intermediate, key.others, key.movie, m_settings);
    // compareSortTexts: empty texts last, then those sent to the end, then the keys.
    entry.place = text.text.isEmpty() ? 2 : (text.sortLast ? 1 : 0);
    if (entry.place != 2)
        for (qsizetype w = 0; w < 3; ++w)
            entry.keyWords[w] = collationKeyWord(text.collationKey, w * 8);
    return entry;
}

int Engine::compareLeads(const LeadingEntry& a, const LeadingEntry& b) const
{
    if (a.kinds != b.kinds)
        return a.kinds < b.kinds ? -1 : 1;
    // Words that differ differ where the keys first do, or where the shorter key ends (its
    // zeros below the other's byte): either way, as the whole keys compare.
    int result = 0;
    if (a.place != b.place)
        result = a.place < b.place ? -1 : 1;
    else
        for (int w = 0; w < 3 && !result; ++w)
            if (a.keyWords[w] != b.keyWords[w])
                result = a.keyWords[w] < b.keyWords[w] ? -1 : 1;
    return m_descending ? -result : result;
}

int Engine::compareLeadingEntries(const Keys& keys, const LeadingEntry& a, const LeadingEntry& b) const
{
    if (const int result = compareLeads(a, b))
        return result;
    return compare(keys, a.index, b.index);
}

bool Engine::keptLeadingEntry(const Value& item, LeadingEntry& entry, QByteArray* key) const
{
    PMMovieRepresentationPrototype* movie = PMMovie(item);
    if (!movie)
        return false;
    entry = LeadingEntry{};
    entry.kinds = kindsNumber(movie->isIntermediate(), movie->isOthers(), true, m_settings);
    PMMovieRepresentationOriginal& o = movie->original();
    std::lock_guard lock(o.m_mutex);
    if (!o.m_sortName)
        return false;
    const QString& sort = *o.m_sortName;
    if (sort.isEmpty()) {
        entry.place = 2;
        return true;
    }
    // The key answers for the name it was made of (most often the very same text).
    const QString& keyName = o.m_collationKeySortName;
    const bool sameText = keyName.constData() == sort.constData() ? keyName.size() == sort.size() : keyName == sort;
    if (o.m_sortNameCollationKey.isEmpty() || !sameText)
        return false;
    entry.place = associatedSortLastFlag(sort) ? 1 : 0;
    for (qsizetype w = 0; w < 3; ++w)
        entry.keyWords[w] = collationKeyWord(o.m_sortNameCollationKey, w * 8);
    if (key)
        *key = o.m_sortNameCollationKey;
    return true;
}

int Engine::compareKeptKeys(const Value& a, const Value& b, const LeadingEntry& lead) const
{
    if (lead.place == 2)
        return 0; // both names empty: no keys
    const auto kept = [](const Value& item) {
        PMMovieRepresentationOriginal& o = PMMovie(item)->original();
        std::lock_guard lock(o.m_mutex);
        return o.m_sortNameCollationKey;
    };
    const QByteArray x = kept(a);
    const QByteArray y = kept(b);
    const int result = x.isEmpty() || y.isEmpty() ? 0 : platform::compareCollationKeys(x, y);
    return m_descending ? -result : result;
}

int Engine::compareInFull(const Value& a, const Value& b) const
{
    Keys pair;
    prepare(pair, 2);
    makeKey(PMItem(a), pair, 0);
    makeKey(PMItem(b), pair, 1);
    return compare(pair, 0, 1);
}

// How many items of the sorted run `a` the stable merge of `a` with the sorted run `b` puts
// among its first `k` (an item of `a` goes before the items of `b` that are not less than
// it): `a[p]` lands after the `p` items before it and the items of `b` less than it, a place
// that grows with `p`.
template <class T, class Less>
size_t itemsOfFirstRunAmongFirst(std::span<const T> a, std::span<const T> b, size_t k, const Less& less)
{
    size_t lo = k > b.size() ? k - b.size() : 0;
    size_t hi = std::min(k, a.size());
    while (lo < hi) {
        const size_t p = lo + (hi - lo) / 2;
        const size_t bBefore = size_t(std::lower_bound(b.begin(), b.end(), a[p], less) - b.begin());
        if (p + bBefore < k)
            lo = p + 1;
        else
            hi = p;
    }
    return lo;
}

// Sorts runs of the order side by side, then merges neighbouring runs pairwise, the pairs
// of one round side by side. A round with fewer pairs than threads (the last one merges
// the whole order) cuts each merge into parts of its output, found by a binary search, so
// that no round leaves the other processors idle. The merges write into a table made
// without clearing it, whose pages are first touched by the merges themselves; the order
// ends in whichever table the last round wrote.
template <class T, class Less>
void concurrentSort(std::unique_ptr<T[]>& order, size_t n, const Less& less)
{
    const size_t threads = size_t(std::max(1, QThread::idealThreadCount()));
    const size_t runCount = std::clamp<size_t>(n / 4096, 1, threads);
    if (runCount == 1) {
        std::stable_sort(order.get(), order.get() + n, less);
        return;
    }
    std::vector<size_t> bounds(runCount + 1);
    for (size_t r = 0; r <= runCount; ++r)
        bounds[r] = n * r / runCount;
    platform::concurrentApply(runCount, [&](size_t r) { std::stable_sort(order.get() + bounds[r], order.get() + bounds[r + 1], less); });
    std::unique_ptr<T[]> buffer = std::make_unique_for_overwrite<T[]>(n);
    // A part of a merge: the items [a, aEnd) and [b, bEnd) of the order merged into the
    // table from `into` on (a lone last run is copied: its `b` part is empty).
    struct Part {
        size_t a, aEnd, b, bEnd, into;
    };
    constexpr size_t kFewestItemsInAPart = 4096;
    std::vector<Part> parts;
    while (bounds.size() > 2) {
        const size_t pairCount = (bounds.size() - 1 + 1) / 2;
        std::vector<size_t> next;
        next.reserve(pairCount + 1);
        for (size_t k = 0; k < pairCount; ++k)
            next.push_back(bounds[2 * k]);
        next.push_back(n);
        const T* from = order.get();
        T* into = buffer.get();
        parts.clear();
        for (size_t k = 0; k < pairCount; ++k) {
            const size_t first = bounds[2 * k];
            const size_t middle = bounds[2 * k + 1];
            const size_t last = 2 * k + 2 < bounds.size() ? bounds[2 * k + 2] : middle;
            const std::span<const T> a(from + first, middle - first);
            const std::span<const T> b(from + middle, last - middle);
            const size_t pieces = std::max<size_t>(1, std::min(threads / pairCount, (last - first) / kFewestItemsInAPart));
            size_t aAt = first;
            size_t bAt = middle;
            for (size_t piece = 1; piece <= pieces; ++piece) {
                size_t aTo = middle;
                size_t bTo = last;
                if (piece < pieces) {
                    const size_t cut = (last - first) * piece / pieces;
                    const size_t fromA = itemsOfFirstRunAmongFirst(a, b, cut, less);
                    aTo = first + fromA;
                    bTo = middle + (cut - fromA);
                }
                parts.push_back(Part{aAt, aTo, bAt, bTo, aAt + (bAt - middle)});
                aAt = aTo;
                bAt = bTo;
            }
        }
        platform::concurrentApply(parts.size(), [&](size_t p) {
            const Part& part = parts[p];
            std::merge(from + part.a, from + part.aEnd, from + part.b, from + part.bEnd, into + part.into, less);
        });
        order.swap(buffer);
        bounds = std::move(next);
    }
}

// Works out the keys of every item. The movies side by side, each original once, so that
// no two threads ever ask one record at a time: the first of a record's stand-ins claims it
// in a table shared by the threads. Then, on this thread, the containers (their values come
// from caches in their dictionaries and from the movies below them) and the stand-ins of a
// record claimed before them, in the items' order.
void makeKeys(const Engine& engine, const Array& items, Keys& keys, bool concurrently)
{
    // Asking for values must not change the records: no reads start, no dates are stamped.
    const PMSideEffectFreeGetters calm;
    const size_t n = size_t(items.count());
    engine.prepare(keys, n);
    constexpr size_t kChunk = 512;
    const size_t chunks = (n + kChunk - 1) / kChunk;
    const bool sideBySide = concurrently && chunks > 1;
    // The originals claimed so far, in an open-addressing table of twice the size needed,
    // cleared side by side.
    size_t capacity = 16;
    while (capacity < 2 * n)
        capacity *= 2;
    std::unique_ptr<const void*[]> originals = std::make_unique_for_overwrite<const void*[]>(capacity);
    constexpr size_t kClearing = size_t(1) << 15;
    const auto clear = [&](size_t part) {
        std::fill_n(originals.get() + part * kClearing, std::min(kClearing, capacity - part * kClearing), nullptr);
    };
    const size_t parts = (capacity + kClearing - 1) / kClearing;
    if (sideBySide)
        platform::concurrentApply(parts, clear);
    else
        for (size_t part = 0; part < parts; ++part)
            clear(part);
    const auto claim = [&](const void* original) {
        size_t slot = (std::hash<const void*>()(original) * 0x9E3779B97F4A7C15ULL) & (capacity - 1);
        for (;;) {
            std::atomic_ref<const void*> entry(originals[slot]);
            const void* held = entry.load(std::memory_order_relaxed);
            if (!held && entry.compare_exchange_strong(held, original, std::memory_order_relaxed))
                return true;
            if (held == original)
                return false;
            slot = (slot + 1) & (capacity - 1);
        }
    };
    std::vector<std::vector<quint32>> later(chunks);
    const auto makeChunk = [&](size_t chunk) {
        const PMSideEffectFreeGetters calmHere;
        // Each item is a record of its own in memory, rarely in the cache: the one a few
        // items on is asked for ahead, so that the waits overlap.
        constexpr size_t kAhead = 4;
        const size_t end = std::min(n, (chunk + 1) * kChunk);
        for (size_t i = chunk * kChunk; i < end; ++i) {
            if (i + kAhead < end)
                if (const platform::Object* ahead = items.at(qsizetype(i + kAhead)).objectPointer())
                    __builtin_prefetch(ahead);
            const Value& v = items.at(qsizetype(i));
            PMMovieRepresentationPrototype* movie = PMMovie(v);
            if (movie && claim(&movie->original()))
                engine.makeKey(movie, keys, i);
            else if (movie || PMItem(v))
                later[chunk].push_back(quint32(i));
            else
                engine.makeKey(nullptr, keys, i);
        }
    };
    if (sideBySide)
        platform::concurrentApply(chunks, makeChunk);
    else
        for (size_t chunk = 0; chunk < chunks; ++chunk)
            makeChunk(chunk);
    for (const std::vector<quint32>& indices : later)
        for (quint32 i : indices)
            engine.makeKey(PMItem(items.at(qsizetype(i))), keys, i);
}

// Whether the items stand in the engine's order by name already (a search of the whole
// library answers its matches in the order of the last sort of all its movies): told from
// the leading part of each sort name's key that the records keep, side by side, and from
// the items' keys in full only where two neighbours' leading parts agree. No as soon as one
// neighbour is out of order, an item is no movie or a record keeps no key.
bool inNameOrderAlready(const Engine& engine, const Array& items)
{
    const size_t n = size_t(items.count());
    std::atomic<bool> inOrder{true};
    constexpr size_t kSlice = 4096;
    platform::concurrentApply((n + kSlice - 1) / kSlice, [&](size_t slice) {
        const PMSideEffectFreeGetters calm;
        // Each slice begins with the last item of the one before, so that every neighbour
        // is compared once.
        const size_t first = slice == 0 ? 0 : slice * kSlice - 1;
        const size_t end = std::min(n, (slice + 1) * kSlice);
        // Each item, its record and the record's key lie apart in memory, rarely in the
        // cache: the item a few on is asked for ahead, the record of one nearer, and the key
        // of one nearer still (its record has come in by then).
        constexpr size_t kItemAhead = 8;
        constexpr size_t kRecordAhead = 4;
        constexpr size_t kKeyAhead = 2;
        LeadingEntry previous{};
        for (size_t i = first; i < end; ++i) {
            if (i % 256 == 0 && !inOrder.load(std::memory_order_relaxed))
                return;
            if (i + kItemAhead < end)
                if (const platform::Object* ahead = items.at(qsizetype(i + kItemAhead)).objectPointer())
                    __builtin_prefetch(ahead);
            if (i + kRecordAhead < end)
                if (PMMovieRepresentationPrototype* ahead = PMMovie(items.at(qsizetype(i + kRecordAhead)))) {
                    const PMMovieRepresentationOriginal& o = ahead->original();
                    __builtin_prefetch(&o.m_mutex);
                    __builtin_prefetch(&o.m_sortName);
                    __builtin_prefetch(&o.m_sortNameCollationKey);
                }
            if (i + kKeyAhead < end)
                if (PMMovieRepresentationPrototype* ahead = PMMovie(items.at(qsizetype(i + kKeyAhead)))) {
                    const PMMovieRepresentationOriginal& o = ahead->original();
                    std::lock_guard lock(o.m_mutex);
                    __builtin_prefetch(o.m_sortNameCollationKey.constData());
                }
            LeadingEntry entry;
            if (!engine.keptLeadingEntry(items.at(qsizetype(i)), entry)) {
                inOrder.store(false, std::memory_order_relaxed);
                return;
            }
            if (i > first) {
                int order = engine.compareLeads(previous, entry);
                if (order == 0)
                    order = engine.compareKeptKeys(items.at(qsizetype(i - 1)), items.at(qsizetype(i)), entry);
                if (order == 0)
                    order = engine.compareInFull(items.at(qsizetype(i - 1)), items.at(qsizetype(i)));
                if (order >= 0) {
                    inOrder.store(false, std::memory_order_relaxed);
                    return;
                }
            }
            previous = entry;
        }
    });
    return inOrder.load();
}

// The order by name of the library's movies that the last sort of all of them found on the
// window's thread ("All Movies" shows stand-ins of them in the library's order): the rank of
// each place of the library's list of movies. A list made again of the same movies in the
// same places (after an update that added or removed none) has the same ranks.
struct LibraryNameOrder {
    std::mutex mutex;
    // Counts the orders noted and the orders begun ahead: an order worked out ahead is kept
    // only when nothing was noted since it began.
    quint64 generation = 0;
    std::vector<const platform::Object*> places; // the record at each place, by address
    std::shared_ptr<const std::vector<quint32>> ranks;
    std::weak_ptr<const Array> confirmed; // the last list found to hold the same places
    // What the ranks are known to put in order without a test: the list of movies whose
    // facts they were worked out from or tested on (it keeps those records alive), with the
    // settings of that order and the count of changes to what it compares when the reading
    // of those facts began. While that list is the library's and the count stays, the
    // order holds.
    std::weak_ptr<const Array> knownList;
    NameOrderSettings knownSettings;
    std::optional<quint64> knownChanges;

    void know(const ArrayPtr& list, const NameOrderSettings& settings, std::optional<quint64> changes)
    {
        knownList = list;
        knownSettings = settings;
        knownChanges = settings.fuzzyOldest || settings.namesAutomatically ? std::nullopt : changes;
    }
};

std::atomic<quint64> g_nameOrderChanges{0};

// Grows with every change of what the order by name compares of a record (its sort name,
// that name's key and sort-last mark, its addition date and unique ID). Oldest dates and
// paths are not followed: an order that compares them is never known without a test.
quint64 nameOrderChanges()
{
    return g_nameOrderChanges.load(std::memory_order_acquire) + sortLastFlagChanges();
}

LibraryNameOrder& libraryNameOrder()
{
    static LibraryNameOrder order;
    return order;
}

// Whether the items are the movies of the list, or stand-ins of them, in the list's order.
// The list holds the records themselves: an item that is one is told by its address, without
// reaching it in memory.
bool alignedWith(const Array& items, const Array& movies)
{
    const size_t n = size_t(items.count());
    if (size_t(movies.count()) != n)
        return false;
    std::atomic<bool> aligned{true};
    constexpr size_t kSlice = 8192;
    platform::concurrentApply((n + kSlice - 1) / kSlice, [&](size_t slice) {
        for (size_t i = slice * kSlice, end = std::min(n, (slice + 1) * kSlice); i < end; ++i) {
            const platform::Object* record = movies.at(qsizetype(i)).objectPointer();
            if (items.at(qsizetype(i)).objectPointer() == record && record)
                continue;
            PMMovieRepresentationPrototype* item = PMMovie(items.at(qsizetype(i)));
            if (!item || static_cast<const platform::Object*>(&item->original()) != record) {
                aligned.store(false, std::memory_order_relaxed);
                return;
            }
        }
    });
    return aligned.load();
}

// The size from which a sort by name of the library's movies notes their order, or takes it.
constexpr size_t kLibraryOrderFrom = 4096;

// Notes the order of a sort by name of the items when they are the library's movies, or
// stand-ins of them, in the library's order; `order` holds the items' places, first to last,
// and `changes` the count of changes when the sort began reading the items.
void noteLibraryNameOrder(const Array& items, const quint32* order, size_t n, bool descending, const NameOrderSettings& settings, quint64 changes)
{
    const ArrayPtr movies = PMLibraryContext::library().nonProxyFilteredMovieRepresentations();
    if (!movies || !alignedWith(items, *movies))
        return;
    // Ranks ascend by name whatever the sort's direction: among movies alone a descending
    // order is the ascending one reversed.
    auto ranks = std::make_shared<std::vector<quint32>>(n);
    for (size_t k = 0; k < n; ++k)
        (*ranks)[order[k]] = quint32(descending ? n - 1 - k : k);
    std::vector<const platform::Object*> places(n);
    for (size_t i = 0; i < n; ++i)
        places[i] = movies->at(qsizetype(i)).objectPointer();
    LibraryNameOrder& noted = libraryNameOrder();
    std::lock_guard lock(noted.mutex);
    ++noted.generation;
    noted.places = std::move(places);
    noted.ranks = std::move(ranks);
    noted.confirmed = movies;
    noted.know(movies, settings, changes);
}

// What the order by name compares of a movie that comes from its settings: copied while
// the window's thread waits.
struct NameOrderFacts {
    QString uniqueID;
    long long nameDate = 0;
};

// What it compares of a movie's name: the leading entry and whole key of its sort name, and
// the name, copied from the record as the pool makes the key.
struct NameOrderKey {
    LeadingEntry entry{};
    QByteArray key;
    QString name;
};

// The order by name of the library's movies worked out on the thread pool after a load,
// while the window is being built, so that the window's first content ("All Movies" by
// name, as a rule) takes it and only tests it.
struct NameOrderAhead {
    ArrayPtr movies;
    Engine engine{kGroupListName, false, nullptr, false};
    quint64 ticket = 0;
    quint64 changes = 0; // the count of changes before any fact was read
    // Made where the facts are copied, on every processor: a table made here would be first
    // touched by the window's thread, page by page. The keys' table is made on the pool.
    Slots<NameOrderFacts> facts;
    std::vector<NameOrderKey> keys;
    std::atomic<size_t> slicesLeft{0};
    std::atomic<bool> failed{false};
};

// A new order ahead of the library's movies, or null when the movies are not the library's
// list, the order by name reads more than what it keeps (dates of series, paths) or the
// library is too small to note its order.
std::shared_ptr<NameOrderAhead> beginNameOrderAhead(const ArrayPtr& movies, size_t slices)
{
    const NameOrderSettings settings = NameOrderSettings::current();
    if (settings.fuzzyOldest || settings.namesAutomatically || size_t(movies->count()) < kLibraryOrderFrom
        || movies != PMLibraryContext::library().nonProxyFilteredMovieRepresentations())
        return nullptr;
    auto ahead = std::make_shared<NameOrderAhead>();
    if (!ahead->engine.sortsByNameAlone())
        return nullptr;
    ahead->movies = movies;
    ahead->changes = nameOrderChanges();
    ahead->facts.allocate(size_t(movies->count()));
    ahead->slicesLeft.store(slices);
    LibraryNameOrder& noted = libraryNameOrder();
    std::lock_guard lock(noted.mutex);
    ahead->ticket = ++noted.generation;
    return ahead;
}

// Copies what the order compares of the movie at `index` from its record and its settings
// (none for an item that is no movie): only while the window's thread waits.
void copyNameOrderFacts(NameOrderAhead& ahead, PMMovieRepresentationPrototype* movie, size_t index)
{
    NameOrderFacts& facts = ahead.facts.make(index);
    if (!movie) {
        ahead.failed.store(true, std::memory_order_relaxed);
        return;
    }
    // The name is made now and copied with the key, from the record.
    (void)movie->displayName();
    // A date not yet stamped is read as the sort would read it, and not stamped here.
    const PMSideEffectFreeGetters calm;
    facts.uniqueID = movie->storedUniqueLibraryID();
    facts.nameDate = wholeSeconds(movie->additionDate());
}

// Takes the movie's sort name's key, just made, and its name into the order ahead.
void takeNameOrderKey(NameOrderAhead& ahead, PMMovieRepresentationPrototype* movie, size_t index)
{
    NameOrderKey& key = ahead.keys[index];
    const Value& item = ahead.movies->at(qsizetype(index));
    if (!movie || !ahead.engine.keptLeadingEntry(item, key.entry, &key.key)) {
        ahead.failed.store(true, std::memory_order_relaxed);
        return;
    }
    PMMovieRepresentationOriginal& o = movie->original();
    std::lock_guard lock(o.m_mutex);
    if (o.m_displayName)
        key.name = *o.m_displayName;
    else
        ahead.failed.store(true, std::memory_order_relaxed);
}

// Sorts the movies by what the order ahead keeps of them (the last slice of keys does, on
// its pool thread) and notes their order, unless an order was noted meanwhile. A name
// changed since its facts were copied leaves the noted order wrong: its sort tests it.
void finishNameOrderAhead(NameOrderAhead& ahead)
{
    if (ahead.failed.load(std::memory_order_relaxed))
        return;
    const size_t n = ahead.keys.size();
    auto order = std::make_unique_for_overwrite<quint32[]>(n);
    std::iota(order.get(), order.get() + n, quint32(0));
    concurrentSort(order, n, [&](quint32 x, quint32 y) {
        const NameOrderKey& a = ahead.keys[x];
        const NameOrderKey& b = ahead.keys[y];
        int c = ahead.engine.compareLeads(a.entry, b.entry);
        if (c == 0 && a.entry.place != 2)
            c = platform::compareCollationKeys(a.key, b.key);
        if (c == 0)
            c = comparePlainTexts(a.name, b.name);
        if (c == 0)
            c = compareNumbers(ahead.facts[x].nameDate, ahead.facts[y].nameDate);
        if (c == 0)
            c = comparePlainTexts(ahead.facts[x].uniqueID, ahead.facts[y].uniqueID);
        return c != 0 ? c < 0 : x < y;
    });
    auto ranks = std::make_shared<std::vector<quint32>>(n);
    for (size_t k = 0; k < n; ++k)
        (*ranks)[order[k]] = quint32(k);
    std::vector<const platform::Object*> places(n);
    for (size_t i = 0; i < n; ++i)
        places[i] = ahead.movies->at(qsizetype(i)).objectPointer();
    LibraryNameOrder& noted = libraryNameOrder();
    std::lock_guard lock(noted.mutex);
    if (noted.generation != ahead.ticket)
        return;
    noted.places = std::move(places);
    noted.ranks = std::move(ranks);
    noted.confirmed = ahead.movies;
    noted.know(ahead.movies, ahead.engine.settings(), ahead.changes);
}

// The items in the order of the library's last sort by name, when they are the library's
// movies (or stand-ins of them) in the library's order and stand in order that way: taken
// as they come while nothing the order compares has changed since it was found or last
// tested, tested by the engine otherwise; null when not in order.
ArrayPtr inLibraryNameOrder(const Engine& engine, const Array& items, bool descending)
{
    const ArrayPtr movies = PMLibraryContext::library().nonProxyFilteredMovieRepresentations();
    const std::shared_ptr<const std::vector<quint32>> ranks = PMLibraryMovieNameRanks(movies);
    const size_t n = size_t(items.count());
    if (!ranks || ranks->size() != n || !alignedWith(items, *movies))
        return nullptr;
    std::vector<Value> ordered(n);
    constexpr size_t kSlice = 8192;
    platform::concurrentApply((n + kSlice - 1) / kSlice, [&](size_t slice) {
        for (size_t i = slice * kSlice, end = std::min(n, (slice + 1) * kSlice); i < end; ++i) {
            const size_t rank = (*ranks)[i];
            ordered[descending ? n - 1 - rank : rank] = items.at(qsizetype(i));
        }
    });
    auto candidate = std::make_shared<Array>(std::move(ordered));
    // Among movies alone the order is total, and the descending order the ascending one
    // turned round: known one way, it is known both.
    const quint64 changes = nameOrderChanges();
    LibraryNameOrder& noted = libraryNameOrder();
    {
        std::lock_guard lock(noted.mutex);
        if (noted.ranks == ranks && noted.knownChanges == changes && noted.knownSettings == engine.settings() && noted.knownList.lock() == movies)
            return candidate;
    }
    if (!inNameOrderAlready(engine, *candidate))
        return nullptr;
    std::lock_guard lock(noted.mutex);
    if (noted.ranks == ranks)
        noted.know(movies, engine.settings(), changes);
    return candidate;
}

// A new array of the items in the given order.
ArrayPtr itemsInOrder(const Array& items, const quint32* order, size_t n)
{
    const auto at = [&](size_t k) -> const Value& { return items.at(qsizetype(order[k])); };
    std::vector<Value> sorted;
    if (n < 16384) {
        sorted.reserve(n);
        for (size_t k = 0; k < n; ++k)
            sorted.push_back(at(k));
        return std::make_shared<Array>(std::move(sorted));
    }
    // Each copy counts a reference in its record, rarely in the cache: slices side by side.
    sorted.resize(n);
    constexpr size_t kSlice = 8192;
    platform::concurrentApply((n + kSlice - 1) / kSlice, [&](size_t slice) {
        for (size_t k = slice * kSlice, end = std::min(n, (slice + 1) * kSlice); k < end; ++k)
            sorted[k] = at(k);
    });
    return std::make_shared<Array>(std::move(sorted));
}

} // namespace

void PMNoteNameOrderChange()
{
    g_nameOrderChanges.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<const std::vector<quint32>> PMLibraryMovieNameRanks(const ArrayPtr& movies)
{
    LibraryNameOrder& noted = libraryNameOrder();
    std::lock_guard lock(noted.mutex);
    if (!movies || !noted.ranks || size_t(movies->count()) != noted.places.size())
        return nullptr;
    if (noted.confirmed.lock() != movies) {
        for (size_t i = 0; i < noted.places.size(); ++i)
            if (movies->at(qsizetype(i)).objectPointer() != noted.places[i])
                return nullptr;
        noted.confirmed = movies;
    }
    return noted.ranks;
}

// ---------------------------------------------------------------------------

bool PMParsedSortingCriterion::isNameCriterion() const
{
    return !(compareDuration || compareAdditionDate || compareCreationDate || compareOldestDate || comparePlaybackDate || compareFileSize
             || compareCounter || compareLocation || compareRating || compareWidth || compareHeight || compareImageHash
             || compareImageHashDelta || !lowercaseTagName.isNull());
}

QString PMImageHashSortCriterion(long long resolution)
{
    return kImageHashPrefix + QString::number(resolution);
}

QString PMImageHashDeltaSortCriterion(long long resolution, const QString& referenceUniqueLibraryID)
{
    return kImageHashDeltaPrefix + QString::number(resolution) + QStringLiteral(": ") + referenceUniqueLibraryID;
}

ArrayPtr PMSortLibraryItems(bool* getIsSorted, bool inPlace, const ArrayPtr& items, const QString& criterion, bool descending,
                            PMLibraryContainer* container)
{
    if (!items || items->count() < 2) {
        if (getIsSorted)
            *getIsSorted = true;
        return items;
    }
    Engine engine(criterion, descending, container, getIsSorted != nullptr);
    engine.prepareSortingContextDates();
    // Items found in order (a search's matches) need no keys made and no sort; items out of
    // order are most often told by their first few. The library's movies (the stand-ins "All
    // Movies" shows, a folder of them all) are put in the order of its last sort by name
    // and tested the same way.
    constexpr qsizetype kInOrderTestFrom = 1024;
    if (!getIsSorted && engine.sortsByNameAlone() && items->count() >= kInOrderTestFrom) {
        if (inNameOrderAlready(engine, *items))
            return items;
        if (items->count() >= qsizetype(kLibraryOrderFrom) && platform::isMainThread())
            if (ArrayPtr ordered = inLibraryNameOrder(engine, *items, descending)) {
                if (!inPlace)
                    return ordered;
                items->values() = std::move(ordered->values());
                return items;
            }
    }
    const quint64 changesBeforeKeys = nameOrderChanges();
    Keys keys;
    makeKeys(engine, *items, keys, !getIsSorted);
    auto setPlaybackMark = [&] {
        if (container && engine.playbackCompared())
            container->setValue(QStringLiteral("Did Sort Based On Playback"), true);
    };

    if (getIsSorted) {
        bool sorted = true;
        for (size_t i = 1; i < keys.items.size() && sorted; ++i)
            sorted = engine.compare(keys, i - 1, i) <= 0;
        *getIsSorted = sorted;
        setPlaybackMark();
        return items;
    }

    const size_t n = keys.items.size();
    std::unique_ptr<quint32[]> order;
    if (keys.entries) {
        concurrentSort(keys.entries, n, [&](const LeadingEntry& a, const LeadingEntry& b) { return engine.compareLeadingEntries(keys, a, b) < 0; });
        order = std::make_unique_for_overwrite<quint32[]>(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = keys.entries[i].index;
    } else {
        order = std::make_unique_for_overwrite<quint32[]>(n);
        std::iota(order.get(), order.get() + n, quint32(0));
        concurrentSort(order, n, [&](quint32 x, quint32 y) { return engine.compare(keys, x, y) < 0; });
    }
    setPlaybackMark();
    if (engine.sortsByNameAlone() && n >= kLibraryOrderFrom && platform::isMainThread())
        noteLibraryNameOrder(*items, order.get(), n, descending, engine.settings(), changesBeforeKeys);

    // The keys of a large sort (a hundred thousand names and collation keys) go on the
    // thread pool: letting go of them here would hold the window.
    struct KeysGoing {
        std::shared_ptr<Keys> keys;
        ~KeysGoing()
        {
            if (keys)
                (void)QtConcurrent::run(platform::carried([keys = std::move(keys)]() mutable { keys.reset(); }));
        }
    } going;
    if (keys.items.size() >= 4096 && platform::isMainThread())
        going.keys = std::make_shared<Keys>(std::move(keys));

    if (inPlace) {
        std::vector<Value> sorted;
        sorted.reserve(n);
        std::vector<Value>& values = items->values();
        for (quint32 i : std::span<const quint32>(order.get(), n))
            sorted.push_back(std::move(values[i]));
        items->values() = std::move(sorted);
        return items;
    }
    return itemsInOrder(*items, order.get(), n);
}

void PMMakeSortNameKeysAhead(const ArrayPtr& movies)
{
    QThreadPool* pool = platform::sharedThreadPool();
    if (!movies || movies->isEmpty() || !pool)
        return;
    constexpr qsizetype kSlice = 2048;
    const qsizetype count = movies->count();
    const qsizetype slices = (count + kSlice - 1) / kSlice;
    std::shared_ptr<NameOrderAhead> ahead = beginNameOrderAhead(movies, size_t(slices));
    // The names come from the records' settings, which the main thread changes in place: they
    // are made while it waits, on every processor.
    platform::concurrentApply(size_t(slices), [&](size_t slice) {
        for (qsizetype i = qsizetype(slice) * kSlice, end = std::min(count, qsizetype(slice + 1) * kSlice); i < end; ++i) {
            PMMovieRepresentationPrototype* movie = PMMovie(movies->at(i));
            if (ahead)
                copyNameOrderFacts(*ahead, movie, size_t(i));
            else if (movie)
                (void)movie->displayName();
        }
    });
    // Their sort strings and keys (most of the time) read nothing but the names, and are made
    // below the pool's usual priority: the helpers of a sort or a rebuild queued later run
    // first, and wait at most for the slices already running.
    constexpr int kBelowUsualWork = -1;
    const auto startSlices = [pool, movies, ahead, count] {
        for (qsizetype from = 0; from < count; from += kSlice)
            pool->start(platform::carried([movies, ahead, from, end = std::min(count, from + kSlice)] {
                        qsizetype i = from;
                        for (; i < end && !QCoreApplication::closingDown(); ++i) {
                            PMMovieRepresentationPrototype* movie = PMMovie(movies->at(i));
                            if (movie)
                                movie->makeSortNameKeyFromKeptName();
                            if (ahead)
                                takeNameOrderKey(*ahead, movie, size_t(i));
                        }
                        if (!ahead)
                            return;
                        if (i < end)
                            ahead->failed.store(true, std::memory_order_relaxed);
                        if (ahead->slicesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1)
                            finishNameOrderAhead(*ahead);
                    }),
                    kBelowUsualWork);
    };
    if (!ahead) {
        startSlices();
        return;
    }
    // The table of the keys' copies is made on the pool too: a few megabytes, each page a
    // fault for the thread that allocates them.
    pool->start(platform::carried([ahead, startSlices] {
                    ahead->keys.resize(ahead->facts.size());
                    startSlices();
                }),
                kBelowUsualWork);
}

bool PMLibraryItemsAreSorted(const ArrayPtr& items, const QString& criterion, bool descending)
{
    bool sorted = true;
    PMSortLibraryItems(&sorted, false, items, criterion, descending, nullptr);
    return sorted;
}

void PMSortLibraryItemsInPlace(const ArrayPtr& items, const QString& criterion, bool descending, PMLibraryContainer* container)
{
    PMSortLibraryItems(nullptr, true, items, criterion, descending, container);
}

ArrayPtr PMSortedLibraryItems(const ArrayPtr& items, const QString& criterion, bool descending)
{
    return PMSortLibraryItems(nullptr, false, items, criterion, descending, nullptr);
}

// ---------------------------------------------------------------------------
// Sort strings

void PMRebuildSortPrefixTable()
{
    static const QRegularExpression sortLastEntry(QStringLiteral("^(.+)\\*(\\d*)$"));
    std::vector<SortPrefix> prefixes;
    for (const QString& part : sortPrefixesString().split(u' ')) {
        const QString entry = part.toLower().trimmed();
        if (entry.isEmpty())
            continue;
        SortPrefix prefix;
        const QRegularExpressionMatch match = sortLastEntry.match(entry);
        if (match.hasMatch()) {
            prefix.key = match.captured(1);
            prefix.number = match.captured(2);
            prefix.sortLast = true;
        } else {
            prefix.key = entry + u' ';
        }
        // A repeated entry replaces the earlier one in its place.
        auto same = std::find_if(prefixes.begin(), prefixes.end(), [&](const SortPrefix& p) { return p.key == prefix.key; });
        if (same != prefixes.end())
            *same = prefix;
        else
            prefixes.push_back(prefix);
    }
    // Longest first, so that of two entries that both begin a name the more specific one
    // applies, whatever order they were written in.
    std::stable_sort(prefixes.begin(), prefixes.end(), [](const SortPrefix& a, const SortPrefix& b) { return a.key.size() > b.key.size(); });

    SortStringState& state = sortStringState();
    state.queue.barrierSync([&] {
        state.built = true;
        ++state.generation;
        state.cache = QHash<QString, QString>();
        state.prefixes = std::move(prefixes);
    });

    static std::once_flag installed;
    std::call_once(installed, [] {
        PMSetNameOrdering({PMCompareNamesBySortString, PMSortString});
        setSequencePartNameComparison(PMCompareNamesBySortString);
    });
}

void setSortPrefixesString(const QString& prefixes)
{
    defaults().setObject(prefixes, kIgnorableSortingPrefixes);
    PMRebuildSortPrefixTable();
}

QString sortPrefixesString()
{
    const Value stored = defaults().objectForKey(kIgnorableSortingPrefixes);
    if (stored.isString())
        return stored.string();
    return QCoreApplication::translate("PMSortLibraryItems", "a an the");
}

QString PMSortStringWithoutKeepingIt(const QString& name)
{
    if (name.isEmpty())
        return name;
    SortStringState& state = sortStringState();
    QString sortString = name;
    state.queue.sync([&] {
        if (!state.built)
            return;
        const auto it = state.cache.constFind(name);
        sortString = it != state.cache.cend() ? *it : computeSortString(name, state.prefixes);
    });
    return sortString;
}

QString PMSortString(const QString& name)
{
    if (name.isEmpty())
        return name;
    SortStringState& state = sortStringState();
    bool built = false;
    bool found = false;
    quint64 generation = 0;
    QString sortString;
    state.queue.sync([&] {
        built = state.built;
        if (!built)
            return;
        const auto it = state.cache.constFind(name);
        if (it != state.cache.cend()) {
            found = true;
            sortString = *it;
            return;
        }
        generation = state.generation;
        sortString = computeSortString(name, state.prefixes);
    });
    if (!built)
        return name;
    if (found)
        return sortString;
    state.queue.barrierSync([&] {
        if (state.generation != generation)
            return; // the table changed meanwhile: answer what this one gave, keep nothing
        // Whoever stored first wins, so that one name always has one sort string (and mark).
        const auto it = state.cache.constFind(name);
        if (it != state.cache.cend())
            sortString = *it;
        else
            state.cache.insert(name, sortString);
    });
    return sortString;
}

void PMUpdateSubgroupsTreatedAsFiles()
{
    g_subgroupsTreatedAsFiles = defaults().boolForKey(prefs::keys::SubgroupPreviewsPositionAllowBlending)
        && defaults().integerForKey(prefs::keys::SubgroupPreviewsPosition) == 2;
}

bool PMSubgroupsTreatedAsFiles()
{
    return g_subgroupsTreatedAsFiles;
}

// ---------------------------------------------------------------------------
// Comparison functions

int PMCompareSortStrings(const QString& a, const QString& b)
{
    SortText x;
    SortText y;
    x.set(a, false);
    y.set(b, false);
    return compareSortTexts(x, y);
}

int PMCompareNamesBySortString(const QString& a, const QString& b)
{
    if (int c = PMCompareSortStrings(PMSortString(a), PMSortString(b)))
        return c;
    return PMCompareSortStrings(a, b);
}

int PMCompareURLsByAbsoluteString(const QUrl& a, const QUrl& b)
{
    return PMCompareSortStrings(a.toString(QUrl::FullyEncoded), b.toString(QUrl::FullyEncoded));
}

int PMCompareTagNames(const QString& a, const QString& b)
{
    const bool aTags = a == QLatin1String("tags");
    const bool bTags = b == QLatin1String("tags");
    if (aTags || bTags)
        return aTags == bTags ? 0 : (aTags ? -1 : 1);
    const bool aNotes = a == QLatin1String("notes");
    const bool bNotes = b == QLatin1String("notes");
    if (aNotes || bNotes)
        return aNotes == bNotes ? 0 : (aNotes ? 1 : -1);
    return PMCompareNamesBySortString(a, b);
}

int PMCompareTagEntries(const Value& a, const Value& b)
{
    auto tag = [](const Value& entry) {
        const platform::DictionaryPtr d = entry.dictionary();
        return d ? d->value(QStringLiteral("Tag")).string().toLower() : QString();
    };
    return PMCompareTagNames(tag(a), tag(b));
}

int PMCompareObjectsByTitle(const QObject* a, const QObject* b)
{
    auto title = [](const QObject* object) {
        if (!object)
            return QString();
        const QVariant title = object->property("title");
        return (title.isValid() ? title : object->property("text")).toString();
    };
    return PMCompareNamesBySortString(title(a), title(b));
}

int PMCompareItemDates(PMLibraryItem& a, PMLibraryItem& b, int mode)
{
    auto date = [mode](PMLibraryItem& item) {
        if (mode == 1)
            return item.newestDateInSortingContext();
        if (mode == -1)
            return item.oldestDate();
        return item.additionDate();
    };
    return compareNumbers(wholeSeconds(date(a)), wholeSeconds(date(b)));
}

namespace {

// Two items compared once, through the keys a sort would make of them.
template <class Compare>
int compareItemsThroughKeys(PMLibraryItem& a, PMLibraryItem& b, bool withSeries, Compare compare)
{
    const NameOrderSettings settings = NameOrderSettings::current();
    ItemKey x;
    ItemKey y;
    RareKeyParts xRare;
    RareKeyParts yRare;
    setNameKey(a, x, &xRare, settings, withSeries, false, a.additionDate());
    setNameKey(b, y, &yRare, settings, withSeries, false, b.additionDate());
    return compare(x, y, settings);
}

} // namespace

int PMCompareLibraryItemsByName(PMLibraryItem& a, PMLibraryItem& b)
{
    return compareItemsThroughKeys(a, b, false, compareByName);
}

int PMCompareLibraryItemsBySeriesAndName(PMLibraryItem& a, PMLibraryItem& b)
{
    return compareItemsThroughKeys(a, b, true, compareBySeriesAndName);
}

int PMCompareItemKinds(PMLibraryItem& a, PMLibraryItem& b)
{
    return compareItemsThroughKeys(a, b, false, compareKinds);
}

QByteArray PMImageHashData(const QString& imageHash)
{
    // A movie's hash is the hashes of its frames joined as they are, each with its own
    // padding ("…==…=="), which no decoder takes in one piece: decode piece by piece, each
    // piece ending after its padding.
    const QByteArray text = imageHash.toLatin1();
    QByteArray data;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('=', start);
        if (end < 0)
            end = text.size();
        while (end < text.size() && text.at(end) == '=')
            ++end;
        const QByteArray::FromBase64Result piece = QByteArray::fromBase64Encoding(text.mid(start, end - start), QByteArray::AbortOnBase64DecodingErrors);
        if (!piece)
            return {};
        data += *piece;
        start = end;
    }
    return data;
}

long long PMImageHashDistance(const QByteArray& reference, const QByteArray& hash)
{
    const qsizetype common = std::min(reference.size(), hash.size());
    long long distance = 8 * std::abs((long long)reference.size() - (long long)hash.size());
    for (qsizetype i = 0; i < common; ++i)
        distance += std::popcount(static_cast<unsigned char>(reference.at(i) ^ hash.at(i)));
    return distance;
}
