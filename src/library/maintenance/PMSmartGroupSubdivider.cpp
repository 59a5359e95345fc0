// The smart-group engine, subdivision: a group's movies divided into buckets, level by level.
#include "library/maintenance/PMSmartGroups.h"
#include "library/maintenance/PMSmartGroupsShared.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/CallStack.h"
#include "platform/ConcurrentApply.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QMap>

#include <algorithm>
#include <cmath>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::Date;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using namespace pmsmartgroups;

namespace pmsmartgroups {

// Adds the record behind v to the list unless it is there already. A proxy is replaced by its
// original first, so that a record and a proxy of the same movie count as one. The caller passes
// the same set to each call that should share this memory; values that are no movies are passed
// over.
void addRecordOnce(const Value& v, std::vector<Value>& into, QSet<const void*>& seen)
{
    PMMovieRepresentationPrototype* movie = PMMovie(v);
    if (!movie)
        return;
    const Value original = movie->isProxy() ? Value(movie->proxyOriginal()) : v;
    if (!seen.contains(original.objectPointer())) {
        seen.insert(original.objectPointer());
        into.push_back(original);
    }
}

} // namespace pmsmartgroups

// ---- Subdivision ----------------------------------------------------------------------------

struct PMSmartGroupSubdivider::Level {
    // None to Location stand in the same order as the enum in emulatedKind, whose result
    // parseLevel casts to this type. A kind inserted in one list has to be inserted at the same
    // place in the other. Boolean and Values have no counterpart there and therefore follow at the
    // end.
    enum Kind { None, FirstLetter, Name, Rating, DateAdded, LastPlayback, Counter, Time, FileSize, Location, Boolean, Values };
    Kind kind = None;
    QStringList tags;           // lower-case tags of a value level, or the restriction of a boolean level
    QSet<QString> stop;         // alternates marked ">>"
    QSet<QString> raiseNormal;  // "<"
    QSet<QString> raiseLate;    // ">"
    // Set when the level starts with "+" and at least one alternate lacks the ">" mark. Buckets
    // are then kept apart by tag as well as by value.
    bool late = false;
    bool combinedNames = false;
    // The largest number of made buckets, the others bucket not counted; mergeBucketsToLimit joins
    // neighbours until it is met. Zero means no limit.
    int limit = 0;              // N
    // The length to which names and values are cut before they become bucket keys; zero leaves
    // them whole, except at a first-letter level, which uses 1.
    int maxLength = 0;          // M
    bool moreLevels = false;
    // The level number handed to subdivide for the buckets. Zero and above is a place in the list
    // of levels; a negative number is the complement of a boolean level's place and asks for the
    // values of that level's tag. For the boolean level at place 1 this is ~1 = -2, and parseLevel
    // turns -2 back into 1.
    long long nextLevel = 0;
    // The others bucket of a boolean level has no tag whose values could divide it: it goes
    // on with the level after the values, when there is one.
    bool othersMoreLevels = false;
    long long othersNextLevel = 0;
    bool valuesFollow = false;  // a boolean level whose buckets are subdivided by their values
};

// A bucket while it is being filled. The list keeps the order in which movies arrive and the set
// mirrors it for quick lookup, so movies should go in through add. The container gets its children
// later, in subdivideBuckets.
struct PMSmartGroupSubdivider::Bucket {
    PMLibraryContainerPtr container;
    std::vector<Value> movies; // originals (or representatives)
    QSet<const void*> seen;
    // The number that orders buckets of numeric kinds when they are merged to a limit. It comes
    // from the movie that created the bucket; later movies leave it alone.
    double sortValue = 0;
    QString raisedTag;
    void add(const Value& movie)
    {
        if (!seen.contains(movie.objectPointer())) {
            seen.insert(movie.objectPointer());
            movies.push_back(movie);
        }
    }
};

// Buckets are found by key through the index, which stores places in the vector and not pointers,
// because the vector may move its elements as it grows. No bucket may be removed while the index
// is still in use; subdivide therefore moves the vector out before the stages that drop or merge.
struct PMSmartGroupSubdivider::Pass {
    std::mutex lock;
    QHash<QString, int> index; // dictionary key -> bucket
    std::vector<Bucket> buckets;
};

PMSmartGroupSubdivider::PMSmartGroupSubdivider(const PMSmartGroupSettings& settings) : m_settings(settings) {}

namespace {

// "<level> <= M <= N" -> name, M, N.
QString parseLimits(QString field, bool limitsDisabled, int* maxLength, int* limit)
{
    *maxLength = 0;
    *limit = 0;
    field = field.trimmed();
    if (!limitsDisabled) {
        // Limits are read from the right, so a single one is N. "genre <= 3 <= 20" gives the name
        // "genre", M = 3 and N = 20, while "genre <= 20" gives N = 20 and leaves M at 0. Text that
        // is no number also yields 0, which means no limit. With limits disabled the "<=" stays
        // part of the name.
        qsizetype at = field.lastIndexOf(QStringLiteral("<="));
        if (at >= 0) {
            *limit = QStringView(field).mid(at + 2).trimmed().toInt();
            field = field.left(at);
            at = field.lastIndexOf(QStringLiteral("<="));
            if (at >= 0) {
                *maxLength = QStringView(field).mid(at + 2).trimmed().toInt();
                field = field.left(at);
            }
        }
    }
    return field.trimmed().toLower();
}

using LevelKind = int;

// Maps a level name to a built-in kind, or to None when the name should be taken as a tag. Names
// are compared exactly, so they must already be trimmed and in lower case, as parseLimits returns
// them.
LevelKind emulatedKind(const QString& name)
{
    // Repeats the first values of Level::Kind in the same order, since the caller casts the
    // number.
    enum { None, FirstLetter, Name, Rating, DateAdded, LastPlayback, Counter, Time, FileSize, Location };
    if (name == QLatin1String("name")) return Name;
    if (name == QLatin1String("first letter")) return FirstLetter;
    if (name == QLatin1String("rating")) return Rating;
    if (name == QLatin1String("date added")) return DateAdded;
    if (name == QLatin1String("time") || name == QLatin1String("duration")) return Time;
    if (name == QLatin1String("size") || name == QLatin1String("file size")) return FileSize;
    if (name == QLatin1String("last opened") || name == QLatin1String("last playback date")) return LastPlayback;
    if (name == QLatin1String("counter")) return Counter;
    if (name == QLatin1String("location")) return Location;
    return None;
}

// Splits "+a + <b + c>>" into alternates with their marks.
struct Alternate {
    QString tag;
    bool stop = false, raise = false, late = false;
};
// Works on one level's text, for example "+genre + >mood>>": the leading "+" sets the late
// variant, then the pieces give "genre" without marks and "mood" with late and stop set. Empty
// pieces yield no alternate, so the result can be empty.
std::vector<Alternate> alternatesOf(const QString& level, bool* lateVariant)
{
    QString text = level.trimmed();
    *lateVariant = text.startsWith(u'+');
    if (*lateVariant)
        text = text.mid(1);
    std::vector<Alternate> result;
    for (QString part : text.split(u'+')) {
        part = part.trimmed();
        Alternate a;
        // The trailing ">>" is taken off before the leading mark is looked at. A piece that
        // consists of ">>" alone thus becomes empty and is dropped, instead of being read as a ">"
        // mark with a tag named ">".
        if (part.endsWith(QStringLiteral(">>"))) {
            a.stop = true;
            part.chop(2);
            part = part.trimmed();
        }
        if (part.startsWith(u'<')) {
            a.raise = true;
            part = part.mid(1).trimmed();
        } else if (part.startsWith(u'>')) {
            a.late = true;
            part = part.mid(1).trimmed();
        }
        if (part.isEmpty())
            continue;
        a.tag = part.toLower();
        result.push_back(a);
    }
    return result;
}

// What a level reads of one movie: the values taken for the update, or (without them,
// on the main thread) the record's own.
struct LevelSource {
    // When this is null, the values come from the record m, and i has no meaning.
    const PMSmartGroupMovieFacts* f;
    size_t i;
    PMMovieRepresentationPrototype* m;
    bool fuzzy;
    template <class T>
    static T taken(const PMSmartGroupMovieFacts::Column<T>& column, size_t i)
    {
        // A column that was not filled for this update answers with an empty value instead of
        // being read past its end.
        return i < column.size() ? column[i] : T();
    }
    QString displayName() const { return f ? taken(f->displayNames, i) : m->displayName(); }
    QString sortName() const { return f ? taken(f->sortNames, i) : m->sortName(); }
    QString path() const { return f ? taken(f->livePaths, i) : m->path(); }
    // Ratings, durations, counters and both date columns are read without the length check of
    // taken, so they need an entry for each movie whenever facts are given.
    long long rating() const { return f ? f->ratings[i] : (long long)m->rating(); }
    long long duration() const { return f ? f->durations[i] : m->duration(); }
    std::uint64_t counter() const { return f ? f->counters[i] : m->counter(); }
    std::uint64_t fileSize() const { return f ? taken(f->fileSizes, i) : m->movieFileSize(); }
    QString fileSizeDescription() const { return f ? taken(f->fileSizeDescriptions, i) : m->movieFileSizeDescriptionIncludingEditedSize(false); }
    // The fuzzy choice between the two dates is made here for a record only; with facts, the date
    // in the column is used as it stands.
    Date date() const { return f ? f->dates[i] : fuzzy ? m->oldestDate() : m->additionDate(); }
    Date playbackDate() const { return f ? f->playbackDates[i] : m->lastPlaybackDate(); }
    DictionaryPtr subdivisionTags() const
    {
        DictionaryPtr tags = f ? taken(f->subdivisionTags, i) : m->cachedSubdivisionTags();
        // Answers an empty dictionary in place of null, so that callers can look up tags without a
        // check.
        return tags ? tags : Dictionary::make();
    }
};

// The local calendar day as text. Rounding down matters before 1970: -0.5 has to become -1, the
// second before the epoch, and not 0, which could already be the next day.
QString dayKey(double seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds))).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The day as shown to the user: the month name follows the locale, the order of the parts is
// fixed. Rounded as in dayKey, so that key and name of a movie agree on the day.
QString dayName(double seconds)
{
    const QDate day = QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds))).date();
    return QLocale().toString(day, QStringLiteral("MMMM d, yyyy"));
}

} // namespace

// Turns a level number into what this level does and which level follows it. The container matters
// too, because marks left on it by the level above can end the subdivision, name the tag to divide
// by or rule out alternates. When ok comes back false, subdivide returns with the container
// already emptied, and subdivideBuckets then leaves such a bucket out.
PMSmartGroupSubdivider::Level PMSmartGroupSubdivider::parseLevel(const Dictionary& criteria, long long level, const PMLibraryContainer& container,
                                                                   bool* ok) const
{
    *ok = true;
    Level l;
    const Value subdividerTag = criteria.value(kSubdividerTag);
    // The list of levels in the subdivider tag takes precedence. Only when it is missing or empty
    // do the single "Subdivide By" flags count.
    const QStringList fields = subdividerTag.isString() ? cachedCSVFields(subdividerTag.string()) : QStringList();
    // Set on a boolean bucket whose alternate carries ">>" when its values follow: the level being
    // parsed still applies, but it gets no next level.
    const bool stopped = container.contains(kSubdivisionStop);
    if (fields.isEmpty()) {
        const auto flag = [&](const char* key) { return boolValueOfObjectForKey(&criteria, QString::fromLatin1(key)); };
        if (level < 0) {
            // The values of the tag of a boolean bucket.
            l.kind = Level::Values;
            // The boolean bucket left its tag's name in this key when sortByBooleanTags made it;
            // in lower case it serves to look up the movies' tags.
            l.tags = {container.value(kSubdivisionIntermediate).string().toLower()};
            return l;
        }
        // The flags describe a single level, so anything after level 0 other than the values of a
        // boolean tag is out of range.
        if (level > 0) {
            *ok = false;
            return l;
        }
        // The first flag that is set wins, in the order of these tests; with none set the kind
        // stays None and the movies are kept undivided.
        if (flag("Subdivide By First Letter")) {
            l.kind = Level::FirstLetter;
            l.maxLength = 1;
        } else if (flag("Subdivide By Rating")) {
            l.kind = Level::Rating;
        } else if (flag("Subdivide By Date Added")) {
            l.kind = Level::DateAdded;
        } else if (flag("Subdivide By Last Playback Date")) {
            l.kind = Level::LastPlayback;
        } else if (flag("Subdivide By Time")) {
            l.kind = Level::Time;
        } else if (flag("Subdivide By File Size")) {
            l.kind = Level::FileSize;
        } else if (flag("Subdivide By Library Folder")) {
            l.kind = Level::Location;
        } else if (flag("Subdivide By Boolean Tag")) {
            l.kind = Level::Boolean;
            if (m_settings.subdivideByValues) {
                l.valuesFollow = true;
                l.moreLevels = !stopped;
                // Level is 0 here, so the buckets are divided at level -1, which the branch above
                // answers with the values of their tag.
                l.nextLevel = ~level;
            }
        }
        return l;
    }

    const long long k = fields.size();
    long long index = level;
    if (level < 0) {
        // The values of the tag of a boolean bucket; the list goes on after it.
        index = ~level;
        // With the list "?, rating", the "?" is place 0 and its buckets come here with level -1.
        // The index is 0 again, this level divides by the tag's values, and the next one is place
        // 1, the rating.
        l.kind = Level::Values;
        l.tags = {container.value(kSubdivisionIntermediate).string().toLower()};
        l.moreLevels = !stopped && index < k - 1;
        l.nextLevel = index + 1;
        return l;
    }
    if (index >= k) {
        PMLog("subdivision recursion out of bounds: %@", platform::callStackDescription());
        *ok = false;
        return l;
    }
    const QString name = parseLimits(fields.at(qsizetype(index)), m_settings.limitsDisabled, &l.maxLength, &l.limit);
    l.moreLevels = !stopped && index < k - 1;
    l.nextLevel = index + 1;
    // The order of the tests decides what an ambiguous name means: "?" first, then a built-in kind
    // if those are emulated, then a group of alternates, and at last a plain tag. With emulation
    // on, "rating" is therefore the star rating even if a tag has that name.
    if (name == QLatin1String("?")) {
        l.kind = Level::Boolean;
    } else if (m_settings.emulateOtherSubdivisionTypes && emulatedKind(name) != Level::None) {
        l.kind = Level::Kind(emulatedKind(name));
        // One letter, whatever M the level text gave.
        if (l.kind == Level::FirstLetter)
            l.maxLength = 1;
    } else if (m_settings.useAlternates && (name.contains(u'+') || name.contains(u'<') || name.contains(u'>'))) {
        bool late = false;
        const std::vector<Alternate> alternates = alternatesOf(name, &late);
        int lateMarked = 0;
        for (const Alternate& a : alternates) {
            l.tags.append(a.tag);
            if (a.stop)
                l.stop.insert(a.tag);
            // A "<" counts only without the leading "+", a ">" only with it. A mark of the other
            // variant has been stripped from the tag by alternatesOf and has no further effect.
            if (a.raise && !late)
                l.raiseNormal.insert(a.tag);
            if (a.late && late) {
                l.raiseLate.insert(a.tag);
                ++lateMarked;
            }
        }
        // Alternates that the way to this container has fixed already are left out.
        if (m_settings.skipPreviouslyUsedAlternates) {
            // The branch is keyed by tag, so a tag whose value was fixed further up is recognised
            // by its key alone. The counts compared below are taken from the full list of
            // alternates and do not change with what is removed here.
            const DictionaryPtr branch = container.value(kSubdivisionBranch).dictionary();
            if (branch)
                l.tags.removeIf([&](const QString& t) { return branch->contains(t); });
        }
        // Four outcomes. "genre + mood" makes one bucket per tag. "+genre + mood" puts the values
        // of both tags side by side, with the tag in their names. "+genre + >mood" does so too,
        // without combined names, and has the mood buckets gathered under one bucket afterwards.
        // "+>genre + >mood" would gather all of them, which is one bucket per tag again.
        if (!late) {
            l.kind = Level::Boolean;
        } else if (lateMarked == 0) {
            l.kind = Level::Values;
            l.late = true;
            l.combinedNames = true;
        } else if (lateMarked < qsizetype(alternates.size())) {
            l.kind = Level::Values;
            l.late = true;
        } else {
            // Boolean buckets carry no raised tag, so nothing would be left for
            // raiseLateAlternates to gather.
            l.kind = Level::Boolean;
            l.raiseLate.clear();
        }
    } else {
        l.kind = Level::Values;
        l.tags = {name};
    }
    // Copied before the next block redirects the buckets to the values of their tag; after it, the
    // others bucket would be sent there as well.
    l.othersMoreLevels = l.moreLevels;
    l.othersNextLevel = l.nextLevel;
    // The values come in between: a "?" at place 1 sends its buckets to level -2, and that level
    // goes on with place 2 if the list has one. Its others bucket goes to place 2 directly.
    if (l.kind == Level::Boolean && m_settings.subdivideByValues && !stopped) {
        l.valuesFollow = true;
        l.moreLevels = true;
        l.nextLevel = ~index;
    }
    return l;
}

// Finds the bucket for a key or makes it, and answers its place in pass.buckets. Name, date and
// parent ID are used only when the bucket is new, so the first movie of a bucket decides how it is
// shown.
int PMSmartGroupSubdivider::bucketFor(Pass& pass, const QString& keyComponent, const QString& raisedTagName, const QString& name,
                                                        const double* date, const QString& parentID, bool* isNew) const
{
    QString shownName = name;
    QString key = keyComponent;
    // Key and name stand in for each other when one is empty; if both are, the bucket becomes one
    // with the general others name. The key made from that name can equal othersKey, in which case
    // mergeBucketOfOthersKey joins the two.
    if (key.isEmpty() && shownName.isEmpty()) {
        PMLog("missing ID component and name");
        shownName = m_settings.otherName;
        key = shownName.toLower();
    } else if (key.isEmpty()) {
        key = shownName.toLower();
    } else if (shownName.isEmpty()) {
        PMLog("missing name for subdivision: %@", key);
        shownName = key;
    }
    // In the late variant two tags may have the same value. With the tag in front, "genre::live"
    // and "mood::live" remain two buckets; without it, they would be one.
    const QString dictionaryKey = raisedTagName.isEmpty() ? key : raisedTagName + QStringLiteral("::") + key;
    // Lookup and insertion happen under one lock, so that a key cannot get two buckets.
    std::lock_guard lock(pass.lock);
    if (auto it = pass.index.constFind(dictionaryKey); it != pass.index.constEnd()) {
        if (isNew)
            *isNew = false;
        return *it;
    }
    // The ID is the parent's ID followed by the key, for example "G::jazz" below "G". The same
    // parent and key give the same ID on the next update, so a change in how keys are formed
    // changes the identity of the buckets. The subdivision key is stored without the raised tag.
    auto bucket = PMLibraryContainer::make({{QStringLiteral("Name"), Value(shownName)},
                                           {kUniqueID, Value(parentID + QStringLiteral("::") + dictionaryKey)},
                                           {QStringLiteral("Smart"), Value(true)},
                                           {kSubdivision, Value(key)}});
    // raiseLateAlternates reads this to see which tag the bucket came from.
    if (!raisedTagName.isEmpty())
        bucket->setValue(kSubdividingTagRaised, raisedTagName);
    if (date)
        bucket->setValue(QStringLiteral("Year-Month-Day Name"), dayKey(*date));
    // Taken before the bucket is appended, so it is the place the new bucket will have.
    const int index = int(pass.buckets.size());
    pass.index.insert(dictionaryKey, index);
    Bucket b;
    b.container = bucket;
    b.raisedTag = raisedTagName;
    pass.buckets.push_back(std::move(b));
    if (isNew)
        *isNew = true;
    return index;
}

namespace {

// The container holds the movies as their records; their proxies are made when a view
// first reads the container (see `PMLibraryContainer::rawChildren`).
void setMembers(PMLibraryContainer& container, const Array& movies)
{
    // A new array is built and then set, leaving the given one unchanged. Proxies among the movies
    // are replaced by their originals, because the container is about to be marked as holding
    // records without proxies.
    auto children = Array::make();
    children->reserve(movies.count());
    for (const Value& v : movies)
        if (PMMovieRepresentationPrototype* movie = PMMovie(v))
            children->append(movie->isProxy() ? Value(movie->proxyOriginal()) : v);
    container.setValue(kChildren, Value(children));
    container.setMembersAwaitProxies(true);
}

// The records of the movies below the container, each once: its own first, then those of
// each of its containers in turn.
void moviesBelow(PMLibraryContainer& container, std::vector<Value>& into, QSet<const void*>& seen)
{
    // Containers are put aside in the first pass, which is what brings the movies lying directly
    // here before those further down. The set is handed on through the recursion, so a movie in
    // several buckets is added at its first place.
    std::vector<PMLibraryContainer*> containers;
    for (const Value& v : *container.storedChildren()) {
        if (PMLibraryContainer* c = PMContainer(v)) {
            containers.push_back(c);
            continue;
        }
        addRecordOnce(v, into, seen);
    }
    for (PMLibraryContainer* c : containers)
        moviesBelow(*c, into, seen);
}

} // namespace

// One subdivision of one container at one level: what the level fixes, the buckets as
// the movies fill them, and the movies of the others bucket.
struct PMSmartGroupSubdivider::Division {
    // Keeps references to the container, the criteria and the level, all of which have to outlive
    // it; subdivide makes it as a local for one container. The stages share its members: sorting
    // fills pass.buckets and othersMovies, and the later stages change buckets and othersMovies.
    Division(PMSmartGroupSubdivider& subdivider, PMLibraryContainer& container, const Dictionary& criteria, const Level& l, long long othersBehavior,
             long long threshold, int depth);

    PMSmartGroupSubdivider& subdivider;
    const PMSmartGroupSettings& m_settings;
    const PMSmartGroupMovieFacts* facts;
    PMLibraryContainer& container;
    const Dictionary& criteria;
    const Level& l;
    // Behavior 2 drops movies that would go to the others bucket through toOthers; 1 is also
    // passed on to the post-processing as a flag. The threshold is the size up to which a bucket
    // is dissolved, with values below 1 switching this off.
    const long long othersBehavior, threshold;
    const int depth;
    QString others, othersKey, parentID;
    DictionaryPtr branch;
    // True if the level has N or M. A value bucket may then stand for several values, so
    // sortByValues records a pseudo-index instead of fixing one value in the branch.
    bool limited = false;
    // Complete once sortIntoBuckets is done; subdivide then moves its buckets to the member below
    // and the index is no longer valid.
    Pass pass;
    std::vector<Bucket> buckets;
    std::vector<Value> othersMovies;
    QSet<const void*> othersSeen;

    void toOthers(const Value& movie);
    PMLibraryContainerPtr put(const Value& movie, const QString& key, const QString& name, const double* date, double sortValue, const QString& raised,
                              bool* isNew);

    // The stages, in their order.
    void sortIntoBuckets(const std::vector<Value>& movies);
    void sortByBooleanTags(const Value& v, const LevelSource* movie);
    void sortByValues(const Value& v, const LevelSource* movie);
    void dropBucketsOutsidePseudoIndex();
    void mergeBucketOfOthersKey();
    void mergeBucketsToLimit();
    void moveSmallBucketsToOthers();
    std::vector<PMLibraryContainerPtr> subdivideBuckets();
    PMLibraryContainerPtr makeOthersContainer();
    std::vector<PMLibraryContainerPtr> raiseNormalAlternates(const std::vector<PMLibraryContainerPtr>& children, PMLibraryContainerPtr& othersContainer);
    std::vector<PMLibraryContainerPtr> raiseLateAlternates(const std::vector<PMLibraryContainerPtr>& children);
};

PMSmartGroupSubdivider::Division::Division(PMSmartGroupSubdivider& subdivider, PMLibraryContainer& container, const Dictionary& criteria, const Level& l,
                                           long long othersBehavior, long long threshold, int depth)
    : subdivider(subdivider), m_settings(subdivider.m_settings), facts(subdivider.facts), container(container), criteria(criteria), l(l),
      othersBehavior(othersBehavior), threshold(threshold), depth(depth)
{

    // Movies without a rating and movies without a playback get names of their own; the other
    // kinds share the general one.
    others = l.kind == Level::Rating ? m_settings.noRatingName
        : (l.kind == Level::LastPlayback || l.kind == Level::Counter) ? m_settings.neverName
                                                                      : m_settings.otherName;
    // In lower case like the keys made from names, so that an ordinary bucket of the same name can
    // be recognised as the others bucket.
    othersKey = others.toLower();
    parentID = container.uniqueLibraryID();
    // The values already fixed on the way down, as tag -> "Tag" and "Values"; null where nothing
    // is fixed. It is handed to the buckets and must not be changed in place, since siblings share
    // it.
    branch = container.value(kSubdivisionBranch).dictionary();

    // Fixed per level: the tags a value level looks at, and the branch values to skip.
    limited = l.limit >= 1 || l.maxLength >= 1;
}

void PMSmartGroupSubdivider::Division::toOthers(const Value& movie)
{
        // This applies to dissolved small buckets as well, as their movies also come through here.
        if (othersBehavior == 2)
            return;
        // A movie with several values can arrive more than once, for instance from two buckets
        // below the threshold.
        if (!othersSeen.contains(movie.objectPointer())) {
            othersSeen.insert(movie.objectPointer());
            othersMovies.push_back(movie);
        }
}

PMLibraryContainerPtr PMSmartGroupSubdivider::Division::put(const Value& movie, const QString& key, const QString& name, const double* date,
                                                            double sortValue, const QString& raised, bool* isNew)
{
        bool created = false;
        // The reference holds only until another bucket is made, because the vector may then move
        // its elements. Callers get the container pointer instead, which stays valid.
        Bucket& b = pass.buckets[size_t(subdivider.bucketFor(pass, key, raised, name, date, parentID, &created))];
        if (created)
            b.sortValue = sortValue;
        b.add(movie);
        if (isNew)
            *isNew = created;
        return b.container;
}

// Used where the level has no kind: the movies become direct children of the container. The result
// can mix records and reused proxies, unlike that of setMembers.
void PMSmartGroupSubdivider::keepMoviesUndivided(PMLibraryContainer& container, const std::vector<Value>& movies, int depth) const
{
    // The group's own proxies of the last update stand for the same movies again (the
    // order of both is the library's); the others stay records until a view reads them.
    const std::vector<Value>* previous = depth == 0 && previousChildren ? &previousChildren->values() : nullptr;
    size_t at = 0;
    const auto reused = [&](const platform::Object* original) -> const Value* {
        if (!previous)
            return nullptr;
        // Both lists are walked side by side with a window of eight. With A B C D before and A C D
        // now, A moves the window to B, C is found at its second place and D right after. A new
        // movie is not found and leaves the window where it is. After eight or more removed movies
        // in a row, the rest are no longer matched and go in as records, which keeps the search
        // short.
        for (size_t look = at; look < previous->size() && look < at + 8; ++look) {
            // The same record where no view made a proxy for it: nothing to take again.
            if ((*previous)[look].objectPointer() == original) {
                // Moves past the match although there is no proxy to reuse; otherwise the window
                // would fall behind the movies.
                at = look + 1;
                return nullptr;
            }
            PMMovieRepresentationPrototype* old = PMMovie((*previous)[look]);
            // Only ordinary proxies of this very record qualify. Those of a static playlist and
            // those made by fanning out are not taken over.
            if (old && old->isProxy() && !old->isStaticPlaylistProxy() && old->proxyOriginal().get() == original
                && !dynamic_cast<PMMovieRepresentationFanOutProxy*>(old)) {
                at = look + 1;
                return &(*previous)[look];
            }
        }
        return nullptr;
    };
    // The array is the container's own and subdivide has just emptied it, so appending here builds
    // the children from the start.
    ArrayPtr raw = container.storedChildren();
    raw->reserve(qsizetype(movies.size()));
    for (const Value& v : movies) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie)
            continue;
        // Converted to the common base first, so that the address compares equal to the one
        // objectPointer gives.
        const platform::Object* original = movie->isProxy() ? static_cast<const platform::Object*>(movie->proxyOriginal().get()) : v.objectPointer();
        if (const Value* same = reused(original))
            raw->append(*same);
        else
            raw->append(movie->isProxy() ? Value(movie->proxyOriginal()) : v);
    }
    return;
}

void PMSmartGroupSubdivider::Division::sortIntoBuckets(const std::vector<Value>& movies)
{
    for (const Value& v : movies) {
        PMMovieRepresentationPrototype* m = PMMovie(v);
        if (!m)
            continue;
        const size_t* index = facts ? facts->find(v) : nullptr;
        // A movie without facts is left out altogether, and does not go to the others bucket
        // either. Reading its record instead could meet changes made on the main thread.
        if (facts && !index)
            continue;
        const LevelSource source{facts, index ? *index : 0, m, m_settings.fuzzyDates};
        const LevelSource* movie = &source;
        switch (l.kind) {
        case Level::FirstLetter:
        case Level::Name: {
            // A name level without M uses the whole display name. With M, and at a first-letter
            // level, the start of the sort name is used, so that names which differ only further
            // on share a bucket.
            QString name = l.kind == Level::Name && l.maxLength < 1 ? movie->displayName().trimmed()
                                                                    : stringFromNonEmptyTrimmedStringWithMaximumLength(movie->sortName(), std::max(1, l.maxLength), m_settings.stripWhitespace);
            if (name.isEmpty())
                toOthers(v);
            else
                put(v, name.toLower(), name, nullptr, 0, QString(), nullptr);
            break;
        }
        case Level::Rating: {
            // The key is the star character repeated, three of them for a rating of 3. The number
            // itself goes along as the sort value.
            const long long rating = (long long)movie->rating();
            if (rating < 1)
                toOthers(v);
            else
                put(v, QString(int(rating), QChar(0x2605)), QString(int(rating), QChar(0x2605)), nullptr, double(rating), QString(), nullptr);
            break;
        }
        case Level::DateAdded:
        case Level::LastPlayback: {
            const Date date = l.kind == Level::LastPlayback ? movie->playbackDate() : movie->date();
            // A movie without a date has no day to belong to and goes to the others bucket, which
            // is named "never" style for playback and generally for the date added.
            if (isNeverDate(date)) {
                toOthers(v);
                break;
            }
            const double seconds = date.secondsSince1970;
            // A day is one bucket: its key is the day, its name the day's description.
            const QString name = dayName(seconds);
            // The two kinds use different keys: the date added takes the year-month-day text, the
            // last playback the lower-case day name. The keys are part of the bucket IDs.
            put(v, l.kind == Level::DateAdded ? dayKey(seconds) : name.toLower(), name, &seconds, seconds, QString(), nullptr);
            break;
        }
        case Level::Counter: {
            const auto counter = movie->counter();
            if (counter == 0)
                toOthers(v);
            else
                put(v, QString::number(counter), QString::number(counter), nullptr, double(counter), QString(), nullptr);
            break;
        }
        case Level::Time: {
            const long long duration = movie->duration();
            // A negative duration has no bucket of its own; zero does, unlike in the size level
            // below.
            if (duration < 0) {
                toOthers(v);
                break;
            }
            const QString name = PMDurationString(double(duration), false, true, false);
            bool isNew = false;
            // Buckets are formed by the text of the duration, so lengths that are written alike
            // share one. The sort value is the exact length of the first movie in it.
            PMLibraryContainerPtr bucket = put(v, name.toLower(), name, nullptr, double(duration), QString(), &isNew);
            if (isNew)
                bucket->setValue(QStringLiteral("Use Sample Duration"), true);
            break;
        }
        case Level::FileSize: {
            if (movie->fileSize() == 0) {
                toOthers(v);
                break;
            }
            // Grouped by the description and not by the bytes: files whose sizes read the same
            // fall into one bucket.
            const QString name = movie->fileSizeDescription();
            bool isNew = false;
            PMLibraryContainerPtr bucket = put(v, name.toLower(), name, nullptr, double(movie->fileSize()), QString(), &isNew);
            if (isNew)
                bucket->setValue(QStringLiteral("Use Sample Size"), true);
            break;
        }
        case Level::Location: {
            const QString path = movie->path();
            QString name;
            // The first library folder that contains the file wins. If one library folder lies
            // within another, their order in the settings decides.
            for (const QString& library : m_settings.libraryPaths) {
                if (!path.isEmpty() && isEqualToOrChildOfPath(path, library)) {
                    if (m_settings.groupByVolumeName) {
                        const QString volume = volumePathOrSlash(library);
                        const QString readable = m_settings.readableFolderName ? m_settings.readableFolderName(volume) : volume;
                        // A volume called "Media HD" is listed as "Media"; a name without that
                        // ending is kept whole. Two volumes that end up with the same name share a
                        // bucket, since the key is the name.
                        name = substringBeforeSuffix(readable, QStringLiteral(" HD"), true).value_or(readable);
                    } else {
                        name = m_settings.readableFolderName ? m_settings.readableFolderName(library) : library;
                    }
                    break;
                }
            }
            if (name.isEmpty())
                toOthers(v);
            else
                put(v, name.toLower(), name, nullptr, 0, QString(), nullptr);
            break;
        }
        case Level::Boolean:
            sortByBooleanTags(v, movie);
            break;
        case Level::Values:
            sortByValues(v, movie);
            break;
        case Level::None:
            break;
        }
    }
}

void PMSmartGroupSubdivider::Division::sortByBooleanTags(const Value& v, const LevelSource* movie)
{
    // Makes one bucket per tag, and a movie can go into several. The buckets themselves are
    // divided further by subdivideBuckets, by the values of the tag if valuesFollow is set.
    const DictionaryPtr tags = movie->subdivisionTags();
    QStringList candidates;
    // With values following, every tag's bucket holds every movie, so that the
    // value level gathers the movies without the tag in its others bucket.
    const bool everyTag = l.valuesFollow && (othersBehavior == 0 || (othersBehavior == 1 && !l.late));
    if (everyTag) {
        if (!l.tags.isEmpty()) {
            candidates = l.tags;
        } else {
            // No tags named at this level means all known ones. They are sorted so that the
            // buckets are made in the same order whatever order the settings store them in.
            candidates = m_settings.tagTypes.keys();
            std::sort(candidates.begin(), candidates.end());
        }
    } else {
        // Without values following, or if the others are to be dropped, a movie goes only to the
        // tags it has, narrowed to those the level names, if it names any.
        for (const QString& key : tags->keys())
            if (l.tags.isEmpty() || l.tags.contains(key))
                candidates.append(key);
    }
    bool any = false;
    for (const QString& key : candidates) {
        if (key == QLatin1String("notes") && !m_settings.includeNotes)
            continue;
        // The known tag type gives the name; failing that, the movie's own entry does, and with
        // neither the bare key is shown.
        QString name = m_settings.tagTypes.value(key).name;
        if (name.isEmpty()) {
            const DictionaryPtr entry = tags->value(key).dictionary();
            name = entry ? entry->value(QStringLiteral("Tag")).string() : key;
        }
        bool isNew = false;
        PMLibraryContainerPtr bucket = put(v, key, name, nullptr, 0, QString(), &isNew);
        if (isNew) {
            // parseLevel reads this to learn which tag to divide by when the bucket comes back
            // with a negative level.
            bucket->setValue(kSubdivisionIntermediate, name);
            if (branch)
                bucket->setValue(kSubdivisionBranch, Value(branch));
            // With values following, the bucket still has to be divided once more, so the mark is
            // the one that parseLevel reads to end the list after that level. Otherwise the bucket
            // gets the mark that keeps subdivideBuckets from dividing it at all.
            if (l.stop.contains(key))
                bucket->setValue(l.valuesFollow ? kSubdivisionStop : kSubdivisionStopNow, true);
        }
        any = true;
    }
    if (!any)
        toOthers(v);
}

void PMSmartGroupSubdivider::Division::sortByValues(const Value& v, const LevelSource* movie)
{
    // Puts a movie into one bucket per value of each tag of the level, so a genre of "Drama,
    // Comedy" leads to two. It goes to the others bucket only if no tag gave it a place.
    const DictionaryPtr tags = movie->subdivisionTags();
    bool any = false;
    for (const QString& tag : l.tags) {
        const DictionaryPtr entry = tags->value(tag).dictionary();
        if (!entry)
            continue;
        const QString tagName = entry->value(QStringLiteral("Tag")).string();
        const QString text = entry->value(QStringLiteral("Value")).string();
        // The text of a series is an ID whose name is looked up in the settings, and notes are
        // running text; neither is split at commas.
        const bool series = tag == QLatin1String("sequence") && m_settings.seriesNames.contains(text);
        const QStringList values = series || tag == QLatin1String("notes") ? QStringList{text} : cachedCSVFields(text);
        // Values the way to this container has fixed for the same tag. If genre is used at two
        // levels, a movie with "Drama, Comedy" goes only to "Comedy" below "Drama", and one with
        // "Drama" alone goes to the others there.
        QStringList fixed;
        if (branch)
            if (const DictionaryPtr b = branch->value(tag).dictionary())
                if (const ArrayPtr vs = b->value(QStringLiteral("Values")).array())
                    for (const Value& f : *vs)
                        fixed.append(f.string().toLower());
        for (QString value : values) {
            value = value.trimmed();
            if (value.isEmpty() || fixed.contains(value.toLower()))
                continue;
            QString name = series ? m_settings.seriesNames.value(text) : value;
            // Key and shown name are cut alike: with M = 1, "Drama" and "Documentary" meet in "D".
            // The comparison with the fixed values above uses the uncut value, so it has to come
            // first.
            if (l.maxLength >= 1 && !series)
                value = name = stringFromNonEmptyTrimmedStringWithMaximumLength(value, l.maxLength, m_settings.stripWhitespace);
            // Unless case counts, "Jazz" and "jazz" are one bucket, shown in the spelling of the
            // movie that came first.
            const QString key = m_settings.acknowledgeValueCase ? value : value.toLower();
            QString shown = name;
            // Values of several tags stand side by side, so the name says which tag is meant: a
            // non-numeric tag is joined with the separator, a numeric one with a space, as in
            // "Season 2".
            if (l.late && l.combinedNames && m_settings.showCombinedNames) {
                const PMSmartGroupSettings::TagType type = m_settings.tagTypes.value(tag);
                const QString typeName = type.name.isEmpty() ? tagName : type.name;
                shown = type.nonNumeric ? typeName + m_settings.nameSeparator + name : typeName + u' ' + name;
            }
            bool isNew = false;
            // The tag is passed as the raised tag in the late variant, which keeps equal values of
            // different tags in separate buckets. A number at the start of the value serves for
            // sorting.
            PMLibraryContainerPtr bucket = put(v, key, shown, nullptr, leadingNumber(value), l.late ? tag : QString(), &isNew);
            if (isNew) {
                bucket->setValue(kSubdividingTag, tagName.isEmpty() ? tag : tagName);
                if (series) {
                    bucket->setValue(QStringLiteral("Series ID Prefix"), text);
                } else if (limited) {
                    // The bucket may stand for several values, by cutting now or by merging later,
                    // so no value is fixed in the branch. Its list of values is what
                    // dropBucketsOutsidePseudoIndex checks if the same tag divides it again.
                    bucket->setValue(kPseudoIndex, Value(Array::make({Value(value)})));
                    if (branch)
                        bucket->setValue(kSubdivisionBranch, Value(branch));
                } else {
                    // Copied in depth because the sibling buckets start from the same branch;
                    // appending to a shared list would make each sibling's value look fixed in the
                    // others.
                    DictionaryPtr extended = branch ? deeplyMutableCopy(branch) : Dictionary::make();
                    DictionaryPtr entryOfTag = extended->value(tag).dictionary();
                    if (!entryOfTag) {
                        entryOfTag = Dictionary::make({{QStringLiteral("Tag"), Value(tagName)}, {QStringLiteral("Values"), Value(Array::make())}});
                        extended->setValue(tag, Value(entryOfTag));
                    }
                    // A tag used at several levels collects its values here: after "Drama" and
                    // then "Comedy", both are skipped at a third level.
                    ArrayPtr fixedValues = entryOfTag->value(QStringLiteral("Values")).array();
                    if (!fixedValues) {
                        fixedValues = Array::make();
                        entryOfTag->setValue(QStringLiteral("Values"), Value(fixedValues));
                    }
                    fixedValues->append(Value(value));
                    bucket->setValue(kSubdivisionBranch, Value(extended));
                }
                // No value level follows within this one, so the stop takes effect on the bucket
                // at once.
                if (l.stop.contains(tag))
                    bucket->setValue(kSubdivisionStopNow, true);
            }
            any = true;
        }
    }
    if (!any)
        toOthers(v);
}

void PMSmartGroupSubdivider::Division::dropBucketsOutsidePseudoIndex()
{
    // Pseudo-index: below a merged bucket, only the buckets of its own values stay.
    if (!m_settings.keepAllSubdivisions && container.contains(kPseudoIndex) && container.contains(kSubdividingTag)) {
        // A movie in the merged bucket "a" and "b" may also have the value "gamma". Dividing by
        // the same tag again would show it, so "alpha" and "beta" stay and "gamma" is removed. Its
        // movies are not moved to the others.
        QStringList names;
        if (const ArrayPtr index = container.value(kPseudoIndex).array())
            for (const Value& n : *index)
                names.append(n.string().toLower());
        const QString tag = container.value(kSubdividingTag).string();
        std::erase_if(buckets, [&](const Bucket& b) {
            // Buckets made from another tag have nothing to do with these values and stay.
            if (b.container->value(kSubdividingTag).string() != tag)
                return false;
            // Entries may be values cut to M characters, hence the comparison with the start of
            // the key instead of the whole.
            const QString key = b.container->value(kSubdivision).string().toLower();
            return std::none_of(names.cbegin(), names.cend(), [&](const QString& n) { return key.startsWith(n); });
        });
    }
}

// An others bucket of the same key as a made bucket is that bucket.
void PMSmartGroupSubdivider::Division::mergeBucketOfOthersKey()
{
    // Has to run before merging, or the bucket could disappear into a neighbour and no longer be
    // recognised. The movies are added directly and not through toOthers, so they are kept under
    // others behavior 2 as well. Keys without a raised tag are unique, so the search ends with the
    // first match.
    for (auto it = buckets.begin(); it != buckets.end(); ++it) {
        if (it->container->value(kSubdivision).string() == othersKey && it->raisedTag.isEmpty()) {
            for (const Value& m : it->movies)
                if (!othersSeen.contains(m.objectPointer())) {
                    othersSeen.insert(m.objectPointer());
                    othersMovies.push_back(m);
                }
            buckets.erase(it);
            break;
        }
    }
}

void PMSmartGroupSubdivider::Division::mergeBucketsToLimit()
{
    // Limit N: buckets in the kind's order, merged into N.
    if (l.limit >= 1 && qsizetype(buckets.size()) > l.limit) {
        // Neighbours in this order are merged, so it decides which buckets end up together.
        // Numeric kinds go by value, with names breaking ties; everything else goes by name.
        std::stable_sort(buckets.begin(), buckets.end(), [&](const Bucket& a, const Bucket& b) {
            const bool numeric = l.kind == Level::DateAdded || l.kind == Level::LastPlayback || l.kind == Level::Time || l.kind == Level::FileSize
                || l.kind == Level::Rating || l.kind == Level::Counter;
            if (numeric && a.sortValue != b.sortValue)
                return a.sortValue < b.sortValue;
            return PMCompareSortStrings(a.container->displayName(), b.container->displayName()) < 0;
        });
        const qsizetype count = qsizetype(buckets.size());
        // The remainder is spread over the first buckets, so sizes differ by one at most: ten
        // buckets with a limit of 4 give q = 2 and r = 2, thus groups of 3, 3, 2 and 2. There are
        // more buckets than the limit here, so q is at least 1 and each group has a first bucket.
        const qsizetype q = count / l.limit, r = count % l.limit;
        std::vector<Bucket> merged;
        qsizetype at = 0;
        for (qsizetype i = 0; i < l.limit; ++i) {
            const qsizetype take = q + (i < r ? 1 : 0);
            // The group lives on in its first bucket, which keeps its key and its ID; only name,
            // movies and pseudo-index grow.
            Bucket first = std::move(buckets[size_t(at)]);
            QStringList names = {first.container->value(QStringLiteral("Name")).string()};
            ArrayPtr index = first.container->value(kPseudoIndex).array();
            // Value buckets have a list already when a limit is set. Other kinds get one here as
            // soon as something is merged in, which is why the loop below can append without a
            // check.
            if (!index && take > 1) {
                index = Array::make({Value(first.container->value(QStringLiteral("Name")).string())});
                first.container->setValue(kPseudoIndex, Value(index));
            }
            for (qsizetype j = 1; j < take; ++j) {
                Bucket& other = buckets[size_t(at + j)];
                names.append(other.container->value(QStringLiteral("Name")).string());
                for (const Value& m : other.movies)
                    first.add(m);
                if (const ArrayPtr otherIndex = other.container->value(kPseudoIndex).array())
                    for (const Value& n : *otherIndex)
                        index->append(n);
                else
                    index->append(Value(other.container->value(QStringLiteral("Name")).string()));
            }
            // Two names are written as a list, more as a span from the first to the last: A, B, C
            // become "A – C". The order from the sort above is what makes the span meaningful.
            if (names.size() == 2)
                first.container->setValue(QStringLiteral("Name"), PMCSVStringWithFields(names, QString(), false));
            else if (names.size() > 2)
                first.container->setValue(QStringLiteral("Name"), names.first() + QStringLiteral("\u2006\u2013\u2006") + names.last());
            merged.push_back(std::move(first));
            at += take;
        }
        buckets = std::move(merged);
    }
}

void PMSmartGroupSubdivider::Division::moveSmallBucketsToOthers()
{
    // Threshold T: small buckets go to the others bucket.
    if (threshold >= 1 && !buckets.empty()) {
        std::vector<Bucket> kept;
        for (Bucket& b : buckets) {
            // The size must exceed the threshold: with 3, a bucket of 3 movies is dissolved and
            // one of 4 stays. As merging has come first, small buckets that were joined count with
            // their common size.
            if (qsizetype(b.movies.size()) > threshold) {
                kept.push_back(std::move(b));
                continue;
            }
            for (const Value& m : b.movies)
                toOthers(m);
        }
        buckets = std::move(kept);
    }
}

std::vector<PMLibraryContainerPtr> PMSmartGroupSubdivider::Division::subdivideBuckets()
{
    // Raising of "<" alternates needs to know which bucket belongs to which tag.
    std::vector<PMLibraryContainerPtr> children;
    for (Bucket& b : buckets) {
        auto arrayOfMovies = Array::make();
        // The movies are moved out, so the bucket's own list must not be used after this; its set
        // still names them.
        arrayOfMovies->values() = std::move(b.movies);
        // Depth is capped at 100 so that a list of levels that refers back to itself cannot
        // recurse without end. At the cap the bucket gets its movies undivided.
        const bool deeper = l.moreLevels && !b.container->contains(kSubdivisionStopNow) && depth < 100;
        if (l.moreLevels && depth >= 100)
            PMLog("excessive subdivision: %@", platform::callStackDescription());
        if (deeper) {
            subdivider.subdivide(*b.container, arrayOfMovies, criteria, l.nextLevel, othersBehavior, threshold, depth + 1);
            // A lower level may find no place for any movie; an empty bucket is not shown.
            if (b.container->storedChildren()->isEmpty())
                continue;
        } else {
            setMembers(*b.container, *arrayOfMovies);
        }
        children.push_back(b.container);
    }
    return children;
}

PMLibraryContainerPtr PMSmartGroupSubdivider::Division::makeOthersContainer()
{
    PMLibraryContainerPtr othersContainer;
    if (!othersMovies.empty()) {
        // Built like the buckets of bucketFor, with the same form of ID, plus the mark that makes
        // it the others bucket. It inherits the branch unchanged, since no value was fixed for it.
        othersContainer = PMLibraryContainer::make({{QStringLiteral("Name"), Value(others)},
                                                    {kUniqueID, Value(parentID + QStringLiteral("::") + othersKey)},
                                                    {QStringLiteral("Smart"), Value(true)},
                                                    {kSubdivision, Value(othersKey)},
                                                    {kSubdivisionOthers, Value(others)}});
        if (l.kind == Level::Boolean)
            othersContainer->setValue(kSubdivisionIntermediate, QString());
        if (branch)
            othersContainer->setValue(kSubdivisionBranch, Value(branch));
        auto arrayOfMovies = Array::make();
        arrayOfMovies->values() = othersMovies;
        // The others of a boolean level hold the movies without any tag: nothing to divide
        // by values there.
        if (l.othersMoreLevels && depth < 100)
            subdivider.subdivide(*othersContainer, arrayOfMovies, criteria, l.othersNextLevel, othersBehavior, threshold, depth + 1);
        else
            setMembers(*othersContainer, *arrayOfMovies);
        // As with the buckets, one that came back empty from the next level is left out.
        if (othersContainer->storedChildren()->isEmpty())
            othersContainer.reset();
    }
    return othersContainer;
}

// Raising: normal variant ("<"): a marked tag's bucket gives its place to its buckets.
std::vector<PMLibraryContainerPtr> PMSmartGroupSubdivider::Division::raiseNormalAlternates(const std::vector<PMLibraryContainerPtr>& children,
                                                                                           PMLibraryContainerPtr& othersContainer)
{
    // With "<genre + mood", the genre bucket vanishes and its values stand next to the mood
    // bucket. This needs the buckets to be subdivided already, since it is their children that
    // move up.
    std::vector<PMLibraryContainerPtr> result;
    std::vector<PMLibraryContainerPtr> raisedOthers;
    int raisedTags = 0;
    for (const PMLibraryContainerPtr& c : children) {
        const QString key = c->value(kSubdivision).string();
        if (!l.raiseNormal.contains(key)) {
            result.push_back(c);
            continue;
        }
        ++raisedTags;
        const QString tagName = c->value(QStringLiteral("Name")).string();
        for (const Value& sub : *c->storedChildren()) {
            PMLibraryContainerPtr s = PMContainerPtr(sub);
            if (!s)
                continue; // movies lying directly in it are dropped
            // Records the tag the bucket came from, because its old parent is no longer part of
            // the tree.
            s->setValue(kSubdividingTagRaised, key);
            s->setValue(kPseudoParent, key);
            if (s->isOthers()) {
                s->setValue(QStringLiteral("Raised Others Tag"), tagName);
                raisedOthers.push_back(s);
                if (m_settings.raiseLateSeparateOthers)
                    result.push_back(s);
            } else {
                result.push_back(s);
            }
        }
    }
    // Each raised tag brings its own others bucket. If they stay separate, the tag's name is put
    // in front, but only when more than one tag was raised and they could be confused.
    if (m_settings.raiseLateSeparateOthers) {
        if (raisedTags > 1)
            for (const PMLibraryContainerPtr& s : raisedOthers)
                s->setValue(QStringLiteral("Name"), s->value(QStringLiteral("Raised Others Tag")).string() + m_settings.nameSeparator + others);
    } else if (!raisedOthers.empty()) {
        // One others bucket with the movies that all raised others buckets hold.
        QSet<const void*> common;
        // A movie belongs to the common others only if no raised tag has a value for it. With {1,
        // 2, 3} left over for one tag and {2, 3, 5} for another, {2, 3} remain: 1 and 5 each have
        // a place under the other tag.
        std::vector<Value> commonMovies;
        bool first = true;
        for (const PMLibraryContainerPtr& s : raisedOthers) {
            QSet<const void*> mine;
            std::vector<Value> mineMovies;
            std::vector<Value> below;
            QSet<const void*> belowSeen;
            moviesBelow(*s, below, belowSeen);
            for (const Value& m : below)
                if (!mine.contains(m.objectPointer())) {
                    mine.insert(m.objectPointer());
                    mineMovies.push_back(m);
                }
            if (first) {
                common = mine;
                commonMovies = mineMovies;
                first = false;
            } else {
                // The list is filtered along with the set, which keeps the order of the first
                // others bucket.
                common.intersect(mine);
                std::erase_if(commonMovies, [&](const Value& m) { return !common.contains(m.objectPointer()); });
            }
        }
        if (!commonMovies.empty()) {
            // The first raised others bucket is reused and given the identity of this container's
            // own others bucket: name, key and ID, without the marks of its tag.
            PMLibraryContainerPtr merged = raisedOthers.front();
            merged->remove(kSubdividingTagRaised);
            merged->remove(kPseudoParent);
            merged->setValue(QStringLiteral("Name"), others);
            merged->setValue(kSubdivision, othersKey);
            merged->setValue(kSubdivisionOthers, others);
            merged->setValue(kUniqueID, parentID + QStringLiteral("::") + othersKey);
            auto arrayOfMovies = Array::make();
            arrayOfMovies->values() = commonMovies;
            // The movies have been collected by now, so the old children can go before the next
            // level fills the container anew.
            merged->storedChildren()->removeAll();
            if (l.othersMoreLevels)
                subdivider.subdivide(*merged, arrayOfMovies, criteria, l.othersNextLevel, othersBehavior, threshold, depth + 1);
            else
                setMembers(*merged, *arrayOfMovies);
            // An others bucket that the level already has keeps its place, and the merged one is
            // then not shown.
            if (!merged->storedChildren()->isEmpty() && !othersContainer)
                othersContainer = merged;
        }
    }
    // The key only carried the tag's name to the renaming above and must not remain on the
    // containers.
    for (const PMLibraryContainerPtr& s : raisedOthers)
        s->remove(QStringLiteral("Raised Others Tag"));
    return result;
}

// Late variant (">"): the buckets of marked tags are gathered per tag.
std::vector<PMLibraryContainerPtr> PMSmartGroupSubdivider::Division::raiseLateAlternates(const std::vector<PMLibraryContainerPtr>& children)
{
    std::vector<PMLibraryContainerPtr> result;
    // Sorted by tag, which the reversal further down relies on.
    QMap<QString, std::vector<PMLibraryContainerPtr>> gathered;
    for (const PMLibraryContainerPtr& c : children) {
        const QString tag = c->value(kSubdividingTagRaised).string();
        if (l.raiseLate.contains(tag)) {
            gathered[tag].push_back(c);
        } else {
            // Unmarked tags stay at this level; the bucket just notes its tag.
            c->setValue(kPseudoParent, tag);
            result.push_back(c);
        }
    }
    std::vector<PMLibraryContainerPtr> intermediates;
    for (auto it = gathered.constBegin(); it != gathered.constEnd(); ++it) {
        const QString name = m_settings.tagTypes.value(it.key()).name.isEmpty() ? it.key() : m_settings.tagTypes.value(it.key()).name;
        // The ID is the parent's ID and the tag. The gathered buckets were given IDs with the
        // raised tag in them, such as "G::mood::calm", so they already extend "G::mood" and need
        // no new ones.
        auto intermediate = PMLibraryContainer::make({{QStringLiteral("Name"), Value(name)},
                                                      {kUniqueID, Value(parentID + QStringLiteral("::") + it.key())},
                                                      {QStringLiteral("Smart"), Value(true)},
                                                      {kSubdivision, Value(it.key())},
                                                      {kSubdivisionIntermediate, Value(it.key())}});
        if (branch)
            intermediate->setValue(kSubdivisionBranch, Value(branch));
        for (const PMLibraryContainerPtr& c : it.value())
            intermediate->storedChildren()->append(Value(c));
        intermediates.push_back(intermediate);
    }
    // At the top, in descending order of tag names.
    std::reverse(intermediates.begin(), intermediates.end());
    result.insert(result.begin(), intermediates.begin(), intermediates.end());
    return result;
}

void PMSmartGroupSubdivider::subdivide(PMLibraryContainer& container, const ArrayPtr& givenMovies, const Dictionary& criteria, long long level,
                                       long long othersBehavior, long long threshold, int depth)
{
    // Results of an earlier subdivision are removed first, so that a return further down leaves
    // none of them behind.
    container.remove(kFlattened);
    container.remove(kFlattenedNonOthers);
    container.remove(kDidSubdivideBasedOnPlayback);
    container.invalidateChildren();
    std::vector<Value> movies;
    // At the top of a group no movies are passed and its own children are divided; they are moved
    // out, not copied. Buckets are passed their movies, as their containers are still empty.
    if (givenMovies)
        movies = givenMovies->values();
    else
        movies = std::move(container.storedChildren()->values());
    container.storedChildren()->removeAll();
    if (movies.empty())
        return;

    bool ok = true;
    const Level l = parseLevel(criteria, level, container, &ok);
    if (!ok)
        return;
    if (l.kind == Level::None) {
        keepMoviesUndivided(container, movies, depth);
        return;
    }
    // Marks the container whose buckets depend on playback, since playing a movie can move it to
    // another bucket.
    if (l.kind == Level::LastPlayback || l.kind == Level::Counter)
        container.setValue(kDidSubdivideBasedOnPlayback, true);

    // The order of the stages matters. The others bucket is separated before the limit is applied,
    // so it does not use up one of the N places. The threshold comes after the limit, and
    // makeOthersContainer after the threshold, which still adds movies to the others. Raising
    // comes last because it takes apart buckets that have been subdivided.
    Division division(*this, container, criteria, l, othersBehavior, threshold, depth);
    division.sortIntoBuckets(movies);
    division.buckets = std::move(division.pass.buckets);
    if (division.buckets.empty() && division.othersMovies.empty())
        return;
    division.dropBucketsOutsidePseudoIndex();
    division.mergeBucketOfOthersKey();
    division.mergeBucketsToLimit();
    division.moveSmallBucketsToOthers();
    std::vector<PMLibraryContainerPtr> children = division.subdivideBuckets();
    PMLibraryContainerPtr othersContainer = division.makeOthersContainer();

    std::vector<PMLibraryContainerPtr> result;
    if (l.kind == Level::Boolean && !l.raiseNormal.isEmpty())
        result = division.raiseNormalAlternates(children, othersContainer);
    else if (l.late && !l.raiseLate.isEmpty())
        result = division.raiseLateAlternates(children);
    else
        result = std::move(children);
    // The others bucket stands at the end, also when raising has made it.
    if (othersContainer)
        result.push_back(othersContainer);

    ArrayPtr raw = container.storedChildren();
    raw->removeAll();
    for (const PMLibraryContainerPtr& c : result)
        raw->append(Value(c));
}

// Representatives share their tags but not their names, dates or sizes. The short way is therefore
// open only if each level looks at nothing but known tags; a single level of another sort rules it
// out.
bool PMSmartGroupSubdivider::qualifiesForFastTrack(const Dictionary& criteria) const
{
    const Value tag = criteria.value(kSubdividerTag);
    if (tag.isString() && !cachedCSVFields(tag.string()).isEmpty()) {
        for (const QString& field : cachedCSVFields(tag.string())) {
            int m = 0, n = 0;
            const QString level = parseLimits(field, m_settings.limitsDisabled, &m, &n);
            // A level of a built-in kind looks at more than tags, whatever tag shares its name.
            if (m_settings.emulateOtherSubdivisionTypes && level != QLatin1String("?") && emulatedKind(level) != Level::None)
                return false;
            // The marks are stripped on both ends because they change the arrangement of the
            // buckets and not what is read of a movie. The leading "+" yields an empty piece,
            // which is passed over.
            for (QString alternate : level.split(u'+')) {
                alternate = alternate.trimmed();
                while (alternate.startsWith(u'<') || alternate.startsWith(u'>'))
                    alternate = alternate.mid(1);
                while (alternate.endsWith(u'>') || alternate.endsWith(u'<'))
                    alternate.chop(1);
                alternate = alternate.trimmed();
                if (alternate.isEmpty())
                    continue;
                // The boolean level: the notes' bucket is made from more than the tags
                // that representatives share.
                if (alternate == QLatin1String("?")) {
                    if (m_settings.includeNotes)
                        return false;
                    continue;
                }
                if (alternate == QLatin1String("notes") || !m_settings.tagTypes.contains(alternate))
                    return false;
            }
        }
        return true;
    }
    // Of the single flags only the one for boolean tags divides by tags, with the same exception
    // for notes as above.
    return boolValueOfObjectForKey(&criteria, QStringLiteral("Subdivide By Boolean Tag")) && !m_settings.includeNotes;
}

namespace {

// Replaces each representative in the tree by proxies of its members that belong to the
// group; answers whether anything is left.
bool expandRepresentatives(PMLibraryContainer& container, const QHash<const void*, std::vector<Value>>& members,
                           const QSet<const void*>& belonging)
{
    // Works from the bottom up: a container whose movies all belong to other groups ends up empty
    // and is left out by its parent.
    ArrayPtr raw = container.storedChildren();
    auto next = Array::make();
    for (const Value& v : *raw) {
        if (PMLibraryContainer* c = PMContainer(v)) {
            if (expandRepresentatives(*c, members, belonging))
                next->append(v);
            continue;
        }
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie)
            continue;
        const void* original = movie->isProxy() ? static_cast<const void*>(static_cast<const platform::Object*>(movie->proxyOriginal().get())) : v.objectPointer();
        const auto it = members.constFind(original);
        if (it == members.constEnd()) {
            next->append(v);
            continue;
        }
        // The list contains the representative itself, so it is checked like the others. It may
        // come from outside this group, as representatives are chosen among all movies, and then
        // gives way to its members that do belong.
        for (const Value& m : *it)
            if (belonging.contains(m.objectPointer()))
                if (PMMovie(m))
                    next->append(m);
    }
    raw->values() = std::move(next->values());
    container.invalidateChildren();
    return !raw->isEmpty();
}

} // namespace

// Entry point for one group: divides the movies that populating left as its children, then hands
// the tree to the post-processing with the registry. The group is changed in place.
void PMSmartGroupSubdivider::subdivideAndPostProcess(PMLibraryContainer& group, PMSmartGroupRegistry& registry)
{
    const DictionaryPtr criteria = group.value(kCriteria).dictionary();
    const Dictionary empty;
    const Dictionary& c = criteria ? *criteria : empty;
    const long long othersBehavior = longLongValueOfObjectForKey(&c, QStringLiteral("Subdivider Others Behavior"));
    const long long threshold = longLongValueOfObjectForKey(&c, QStringLiteral("Subdivider Threshold"));
    // This is the group's own array, which subdivide empties. What the fast track needs of it has
    // to be gathered before that call.
    const ArrayPtr movies = group.storedChildren();

    // Fast track: one representative per set of equal subdivision tags.
    bool fastTracked = false;
    // A threshold counts movies, while the buckets of the fast track hold representatives, one of
    // which may stand for hundreds. The comparison would come out wrong, so groups with a
    // threshold take the long way.
    if (fastTrack && threshold < 1 && qualifiesForFastTrack(c)) {
        QSet<const void*> belonging;
        auto representatives = Array::make();
        QSet<const void*> taken;
        for (const Value& v : *movies) {
            belonging.insert(v.objectPointer());
            // The first movie of each set has no entry here, nor has one with unique tags; both
            // stand for themselves.
            const Value representative = fastTrack->representativeOf.value(v.objectPointer());
            const Value chosen = representative.isNull() ? v : representative;
            if (!taken.contains(chosen.objectPointer())) {
                taken.insert(chosen.objectPointer());
                representatives->append(chosen);
            }
        }
        // Worth it only when many movies share their tags.
        if (representatives->count() * 4 < movies->count() * 3) {
            // Reached with fewer than three representatives for every four movies: of 100 movies,
            // 74 qualify (296 < 300) and 75 do not. Above that, expanding the tree would cost more
            // than it saves.
            fastTracked = true;
            subdivide(group, representatives, c, 0, othersBehavior, threshold);
            expandRepresentatives(group, fastTrack->members, belonging);
        }
    }
    if (!fastTracked)
        subdivide(group, nullptr, c, 0, othersBehavior, threshold);
    postProcessSmartGroup(group, c, othersBehavior == 1, m_settings.fanOutFineTuning, m_settings.cleaningZeal, m_settings.checkPseudoAncestors, registry);
}

// Groups movies with equal tag descriptions and makes the first of each set its representative.
// Answers null if there are fewer than two movies or no two share their tags, and callers then
// take the long way.
std::unique_ptr<PMSmartGroupFastTrack> PMSmartGroupFastTrack::make(const ArrayPtr& movies, const PMSmartGroupMovieFacts* facts)
{
    if (!movies || movies->count() < 2)
        return nullptr;
    const qsizetype count = movies->count();
    PMSmartGroupMovieFacts::Column<QString> descriptions;
    // The descriptions are matched to the movies by position, so they are taken over only if there
    // is one for each movie.
    if (facts && facts->fastTrackDescriptions.size() == size_t(count)) {
        descriptions = facts->fastTrackDescriptions;
    } else {
        descriptions.resize(size_t(count));
        // Each call writes its own element of a list that has its full size already, so the
        // threads need no lock.
        platform::concurrentApply(size_t(count), [&](size_t i) {
            PMSideEffectFreeGetters quiet;
            if (PMMovieRepresentationPrototype* movie = PMMovie(movies->at(qsizetype(i))))
                descriptions[i] = movie->fastTrackSubdivisionTagsDescription();
        });
    }
    auto result = std::make_unique<PMSmartGroupFastTrack>();
    QHash<QString, Value> first;
    bool shared = false;
    for (qsizetype i = 0; i < count; ++i) {
        const Value& movie = movies->at(i);
        auto it = first.find(descriptions[size_t(i)]);
        if (it == first.end()) {
            first.insert(descriptions[size_t(i)], movie);
            // The representative is entered as its own first member; expandRepresentatives relies
            // on finding it in the list.
            result->members[movie.objectPointer()].push_back(movie);
            continue;
        }
        shared = true;
        result->representativeOf.insert(movie.objectPointer(), *it);
        result->members[it->objectPointer()].push_back(movie);
    }
    if (!shared)
        return nullptr;
    return result;
}
