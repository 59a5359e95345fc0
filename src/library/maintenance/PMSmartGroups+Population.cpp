// The smart-group engine, matching: which movies belong to a group, and when that changes by itself.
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

namespace {

// One text criterion (actions 0 to 9) on lower-cased text. Answers 1 pass, 0 fail, -1
// for an action without meaning.
int compareText(const QString& text, const QString& value, long long action)
{
    // Text is the movie's value and value the criterion's. The odd actions up to 7 are exact
    // opposites of the even ones before them, so an empty value, which fails 2, 4 and 6, passes 3,
    // 5 and 7. The guards are needed because Qt counts an empty string as a prefix, suffix and
    // part of any text.
    switch (action) {
    // Equality has no guard for empty text: with an empty value, action 0 passes movies that have
    // nothing stored for the tag, and action 1 passes those that do.
    case 0: return text == value;
    case 1: return text != value;
    // An empty value is a prefix, suffix or part of no text.
    case 2: return !value.isEmpty() && text.startsWith(value);
    case 3: return value.isEmpty() || !text.startsWith(value);
    case 4: return !value.isEmpty() && text.endsWith(value);
    case 5: return value.isEmpty() || !text.endsWith(value);
    // Both texts are lower-cased already.
    case 6: return !value.isEmpty() && text.contains(value);
    case 7: return value.isEmpty() || !text.contains(value);
    // These two compare numbers, not characters, so "9" is less than "10" here. Equal numbers fail
    // both actions.
    case 8: return leadingNumber(text) < leadingNumber(value);
    case 9: return leadingNumber(text) > leadingNumber(value);
    default: return -1;
    }
}

QString secondsSince1970Text(const Date& date)
{
    // Rounding down rather than towards zero keeps whole seconds in order before 1970 as well:
    // -0.5 becomes -1, while a plain cast would give 0.
    return QString::number(qlonglong(std::floor(date.secondsSince1970)));
}

DictionaryPtr dictionaryFor(const Dictionary& d, const QString& key)
{
    // A missing key and a value of another type both give null, which isEnabled takes as "not
    // enabled", so callers need no check of their own.
    const Value v = d.value(key);
    return v.isDictionary() ? v.dictionary() : nullptr;
}

bool isEnabled(const DictionaryPtr& d)
{
    return d && boolValueOfObjectForKey(d, QStringLiteral("Enabled"));
}

} // namespace

// ---- Population ---------------------------------------------------------------------------

double PMSmartGroupMatcher::referenceDate(double now, long long value, long long unit)
{
    // The clamp keeps the cast to int exact and the multiplication by 7 below in range, at most
    // 700000 either way. A negative value moves the date forward instead of back.
    const int v = int(std::clamp<long long>(value, -100000, 100000));
    Date moved;
    // Unit 3 is seven steps of unit 0: a value of 2 passes -14 in the argument where unit 0 passes
    // -2. Units other than 0, 1 and 3 fall to the default and count in years.
    switch (unit) {
    case 0: moved = dateByAddingYears(Date{now}, 0, 0, -v); break;
    case 1: moved = dateByAddingYears(Date{now}, 0, -v, 0); break;
    case 3: moved = dateByAddingYears(Date{now}, 0, 0, -7 * v); break;
    default: moved = dateByAddingYears(Date{now}, -v, 0, 0); break;
    }
    return moved.secondsSince1970;
}

// Turns the criteria dictionary into plain members once, so that testing a movie needs no
// dictionary look-ups. Disabled entries are not counted in m_count. Relative dates are worked out
// against now here, so a matcher answers for that moment and a later one needs a new matcher.
PMSmartGroupMatcher::PMSmartGroupMatcher(const DictionaryPtr& criteria, double now, const PMSmartGroupSettings& settings)
    : m_settings(settings)
{
    // Null criteria leave m_count at 0, which makes matchesWith pass any movie.
    // PMSmartGroupMovieFacts::make also relies on this form when it needs a matcher only for its
    // pseudoTagValue.
    if (!criteria)
        return;
    if (const Value tags = criteria->value(QStringLiteral("Tags")); tags.isArray()) {
        for (const Value& v : *tags.array()) {
            const DictionaryPtr entry = v.dictionary();
            if (!isEnabled(entry))
                continue;
            TagCriterion c;
            // Lower-casing here, once per criterion, is what lets compareText and the comparisons
            // in pseudoTagValue work without regard to case. Both expect text that is lower-cased
            // already.
            c.lowercaseTag = entry->value(QStringLiteral("Tag")).string().toLower();
            // The value is split into CSV fields and joined again, so movies are compared with the
            // rejoined text, not with the text as the criteria hold it.
            c.lowercaseValue = PMCSVStringWithFields(cachedCSVFields(entry->value(QStringLiteral("Value")).string().toLower()), QString(), true);
            c.action = longLongValueOfObjectForKey(entry, QStringLiteral("Action"));
            // Playing a movie can change these two values, so the group's members may change
            // without an edit. PMPopulateSmartGroupMovies passes the flag on in its result.
            if (c.lowercaseTag == QLatin1String("counter") || c.lowercaseTag == QLatin1String("last playback date"))
                m_playbackDependent = true;
            m_tags.push_back(std::move(c));
            ++m_count;
        }
    }
    if (const DictionaryPtr name = dictionaryFor(*criteria, QStringLiteral("Name")); isEnabled(name)) {
        m_nameEnabled = true;
        m_nameAction = longLongValueOfObjectForKey(name, QStringLiteral("Action"));
        m_nameValue = name->value(QStringLiteral("Value")).string().toLower();
        // The prefix is lower-cased because m_nameValue already is. With a prefix of "p:", the
        // value "P:/Films" becomes "/films" and is tested against the path instead of the name.
        // The check for an empty prefix matters: any text starts with an empty one, so each name
        // criterion would turn into a path criterion.
        const QString prefix = settings.pathIndicatorPrefix.toLower();
        if (!prefix.isEmpty() && m_nameValue.startsWith(prefix)) {
            m_nameValue = m_nameValue.mid(prefix.size());
            m_nameUsesPath = true;
        }
        ++m_count;
    }
    if (const DictionaryPtr rating = dictionaryFor(*criteria, QStringLiteral("Rating")); isEnabled(rating)) {
        m_ratingEnabled = true;
        m_ratingAction = longLongValueOfObjectForKey(rating, QStringLiteral("Action"));
        m_ratingValue = longLongValueOfObjectForKey(rating, QStringLiteral("Value"));
        ++m_count;
    }
    if (const DictionaryPtr time = dictionaryFor(*criteria, QStringLiteral("Time")); isEnabled(time)) {
        m_timeEnabled = true;
        m_timeAction = longLongValueOfObjectForKey(time, QStringLiteral("Action"));
        const long long value = longLongValueOfObjectForKey(time, QStringLiteral("Value"));
        const long long unit = longLongValueOfObjectForKey(time, QStringLiteral("Unit"));
        // A stored value of any size: the limit saturates instead of overflowing.
        const long long factor = unit == 1 ? 60 : unit == 2 ? 3600 : 1;
        // Dividing first gives the largest value whose product still fits. A value of 90 with unit
        // 1 becomes 5400 and a value of 2 with unit 2 becomes 7200; with other units the value is
        // taken as it is.
        const long long bound = std::numeric_limits<long long>::max() / factor;
        m_timeLimit = std::clamp(value, -bound, bound) * factor;
        ++m_count;
    }
    // Fills one date criterion and answers whether it is enabled. The caller needs that answer
    // below, as only the playback date makes the group depend on playback.
    const auto date = [&](const QString& key, DateCriterion& into) {
        const DictionaryPtr d = dictionaryFor(*criteria, key);
        if (!isEnabled(d))
            return false;
        into.enabled = true;
        into.action = longLongValueOfObjectForKey(d, QStringLiteral("Action"));
        into.reference = referenceDate(now, longLongValueOfObjectForKey(d, QStringLiteral("Value")), longLongValueOfObjectForKey(d, QStringLiteral("Unit")));
        ++m_count;
        return true;
    };
    date(QStringLiteral("Relative Date"), m_date);
    if (date(QStringLiteral("Relative Playback Date"), m_playbackDate))
        m_playbackDependent = true;
    // With a single criterion, "any" and "all" ask for the same thing, so all-mode is chosen and
    // its rules apply: the first failure rejects the movie, and an empty tag value fails actions 2
    // to 9.
    m_allMode = m_count == 1 || !boolValueOfObjectForKey(criteria, QStringLiteral("Match Any"));
}

QString PMSmartGroupMatcher::pseudoTagValue(PMMovieRepresentationPrototype& movie, const QString& tag) const
{
    // Expects a lower-cased tag and answers lower-cased text or plain decimal digits, the form
    // compareText and its leading-number comparison work on. A tag that is not in this list gives
    // empty text, just like a movie without a value.
    if (tag == QLatin1String("name"))
        return movie.displayName().toLower();
    if (tag == QLatin1String("rating"))
        return QString::number(qlonglong(movie.rating()));
    // Without fuzzy dates this tag has no value at all, while "date added" below only switches to
    // another date of the movie.
    if (tag == QLatin1String("date"))
        return m_settings.fuzzyDates ? secondsSince1970Text(movie.oldestDate()) : QString();
    if (tag == QLatin1String("date added"))
        return secondsSince1970Text(m_settings.fuzzyDates ? movie.newestDate() : movie.additionDate());
    if (tag == QLatin1String("date created")) {
        const Date d = movie.creationDate();
        // A date that stands for "never" becomes empty text, not a number, so that it reads as a
        // missing value and not as a very early or late time.
        return isNeverDate(d) ? QString() : secondsSince1970Text(d);
    }
    if (tag == QLatin1String("time"))
        return QString::number(movie.duration());
    if (tag == QLatin1String("file size"))
        return QString::number(movie.movieFileSize());
    if (tag == QLatin1String("last playback date")) {
        const Date d = movie.lastPlaybackDate();
        return isNeverDate(d) ? QString() : secondsSince1970Text(d);
    }
    if (tag == QLatin1String("counter"))
        return QString::number(movie.counter());
    if (tag == QLatin1String("location"))
        return movie.locationKey().toLower();
    return QString();
}

namespace {

// A movie's values read from the movie itself.
struct LiveSource {
    // Tells matchesWith at compile time whether an empty tag value still has to be replaced by a
    // pseudo-tag. For FactsSource that was done when the columns were filled.
    static constexpr bool live = true;
    PMMovieRepresentationPrototype& m;
    bool fuzzy;
    PMMovieRepresentationPrototype& movie() const { return m; }
    QString tagValue(const QString& tag) const { return m.cachedLowercaseValueForLowercaseTag(tag); }
    QString name() const { return m.displayName().toLower(); }
    QString path() const { return m.path().toLower(); }
    long long rating() const { return (long long)m.rating(); }
    long long duration() const { return m.duration(); }
    // The choice between the two dates must stay the same as in PMSmartGroupMovieFacts::make, or a
    // group would get different members with and without facts.
    Date date() const { return fuzzy ? m.oldestDate() : m.additionDate(); }
    Date playbackDate() const { return m.lastPlaybackDate(); }
};

// The same values as taken for the update (pseudo-tags included): the record itself is
// never read.
struct FactsSource {
    static constexpr bool live = false;
    const PMSmartGroupMovieFacts& f;
    size_t i;
    PMMovieRepresentationPrototype& movie() const { return *f.movies[i]; }
    QString tagValue(const QString& tag) const
    {
        const auto it = f.tagValues.constFind(tag);
        // A tag that no criterion asked for has no column and reads as empty, the same as a movie
        // without that tag.
        return it == f.tagValues.constEnd() ? QString() : (*it)[i];
    }
    QString name() const { return f.names.empty() ? QString() : f.names[i]; }
    QString path() const { return f.paths.empty() ? QString() : f.paths[i]; }
    // From here on the columns are indexed without a check for an empty one. The facts must
    // therefore be made from a list of criteria that includes this group's, since make sizes a
    // column only when some criteria or level in its list needs it.
    long long rating() const { return f.ratings[i]; }
    long long duration() const { return f.durations[i]; }
    Date date() const { return f.dates[i]; }
    Date playbackDate() const { return f.playbackDates[i]; }
};

} // namespace

// Tests tags, name, rating, time and then the dates. In all-mode the first failure ends the test;
// in any-mode all the criteria are tested. A result of -1 neither passes nor rejects, so in
// all-mode 1 and -1 together give a match, but -1 alone does not, because nothing has passed.
template <class Source>
bool PMSmartGroupMatcher::matchesWith(const Source& source, double& expiry) const
{
    if (m_count == 0)
        return true;
    bool passed = false;
    // Answers false when the movie is rejected (all-mode failure).
    const auto apply = [&](int result) {
        if (result > 0)
            passed = true;
        return !(result == 0 && m_allMode);
    };
    // Keeps the soonest delay. The caller passes the same expiry for movie after movie, starting
    // at -1 for "none", so it must not be reset here.
    const auto takeExpiry = [&](double seconds) {
        if (seconds >= 0 && (expiry < 0 || seconds < expiry))
            expiry = seconds;
    };

    for (const TagCriterion& c : m_tags) {
        QString value = source.tagValue(c.lowercaseTag);
        if constexpr (Source::live)
            if (value.isEmpty() && m_settings.emulateOtherSubdivisionTypes)
                value = pseudoTagValue(source.movie(), c.lowercaseTag);
        int result;
        // In all-mode an unfilled value fails even the negated actions 3, 5 and 7, which
        // compareText would pass. In any-mode it goes to compareText, and those three pass.
        if (c.action >= 2 && c.action <= 9 && c.lowercaseValue.isEmpty() && m_allMode)
            result = 0;
        else
            result = compareText(value, c.lowercaseValue, c.action);
        if (!apply(result))
            return false;
    }
    // A name action above 7 is skipped, which has the same effect as a result of -1. The numeric
    // actions 8 and 9 are thus open to tags but not to names and paths.
    if (m_nameEnabled && m_nameAction <= 7) {
        const QString text = m_nameUsesPath ? source.path() : source.name();
        if (!apply(compareText(text, m_nameValue, m_nameAction)))
            return false;
    }
    if (m_ratingEnabled) {
        const long long rating = source.rating();
        int result = -1;
        switch (m_ratingAction) {
        case 0: result = rating == m_ratingValue; break;
        case 1: result = rating != m_ratingValue; break;
        case 2: result = rating < m_ratingValue; break;
        case 3: result = rating > m_ratingValue; break;
        default: break;
        }
        if (!apply(result))
            return false;
    }
    if (m_timeEnabled) {
        const long long duration = source.duration();
        // The limit itself belongs to action 4: with a limit of 5400, a duration of 5400 passes
        // action 4 and 5401 passes action 5. Other actions have no effect on the outcome.
        const int result = m_timeAction == 4 ? duration <= m_timeLimit : m_timeAction == 5 ? duration > m_timeLimit : -1;
        if (!apply(result))
            return false;
    }
    // A relative date passes or fails until the reference date (which moves on with the
    // clock) crosses the movie's date: that moment is when the group changes by itself.
    const auto relative = [&](const DateCriterion& c, const Date& date) {
        const double seconds = date.secondsSince1970;
        // A movie with no date counts as earlier than any reference. Earlier movies give no
        // expiry: the reference only moves further away from them as time passes, so their answer
        // stays as it is.
        const bool earlier = seconds < c.reference || isNeverDate(date);
        if (c.action == 5) {
            if (!earlier)
                takeExpiry(seconds - c.reference);
            return apply(earlier);
        }
        if (c.action == 4) {
            if (!earlier)
                takeExpiry(seconds - c.reference);
            return apply(!earlier);
        }
        return apply(-1);
    };
    // The dates come last, so in all-mode a movie already rejected by another criterion adds no
    // expiry, and its date does not bring on an update for nothing.
    if (m_date.enabled && !relative(m_date, source.date()))
        return false;
    if (m_playbackDate.enabled && !relative(m_playbackDate, source.playbackDate()))
        return false;
    // Reached in all-mode when nothing failed and in any-mode whatever the results were. In both,
    // at least one criterion must have passed.
    return passed;
}

bool PMSmartGroupMatcher::matches(PMMovieRepresentationPrototype& movie, double& expiry) const
{
    return matchesWith(LiveSource{movie, m_settings.fuzzyDates}, expiry);
}

bool PMSmartGroupMatcher::matches(const PMSmartGroupMovieFacts& facts, size_t index, double& expiry) const
{
    return matchesWith(FactsSource{facts, index}, expiry);
}

namespace {

// Whether the group is subdivided at all (a level of any kind, known or not).
bool hasSubdivisionLevels(const DictionaryPtr& criteria)
{
    if (!criteria)
        return false;
    // A string under this key is enough, whatever its text.
    if (criteria->value(kSubdividerTag).isString())
        return true;
    // Keys are matched by their beginning and not against a list, so kinds of level unknown here
    // count too. The value must be true, and a key with a colon is not taken as a level.
    for (auto it = criteria->begin(); it != criteria->end(); ++it)
        if (it.key().startsWith(QLatin1String("Subdivide By ")) && !it.key().contains(u':') && boolValueOfObjectForKey(criteria, it.key()))
            return true;
    return false;
}

} // namespace

// Works in three steps: find out which values the criteria read, size those columns, then fill
// them on several threads. Sizing must be finished before the threads start, because they write to
// their own positions without a lock and a column that grew meanwhile would move.
std::shared_ptr<PMSmartGroupMovieFacts> PMSmartGroupMovieFacts::make(const ArrayPtr& movies, const std::vector<DictionaryPtr>& criteria,
                                                                      const PMSmartGroupSettings& settings, bool uniqueIDs)
{
    auto facts = std::make_shared<PMSmartGroupMovieFacts>();
    const size_t count = movies ? size_t(movies->count()) : 0;
    facts->m_source = movies;
    // (Each record is told from the other items in the loop below, on every core.)
    facts->movies.resize(count);
    // Which values the criteria and the levels read.
    bool names = false, paths = false;
    bool subdivisionTags = false, displayNames = false, livePaths = false, sizeDescriptions = false;
    // Each of these is a look-up in every record: only those the criteria test are taken,
    // and all of them once any group is subdivided (its levels may read any).
    bool ratings = false, durations = false, dates = false, playbackDates = false, counters = false;
    QStringList tags;
    for (const DictionaryPtr& c : criteria) {
        // Built with a time of 0 because only the enabled flags and tags are read from it, not the
        // reference dates. Using the matcher itself keeps the columns in step with what
        // matchesWith will ask for.
        const PMSmartGroupMatcher matcher(c, 0, settings);
        ratings = ratings || matcher.m_ratingEnabled;
        durations = durations || matcher.m_timeEnabled;
        dates = dates || matcher.m_date.enabled;
        playbackDates = playbackDates || matcher.m_playbackDate.enabled;
        if (hasSubdivisionLevels(c))
            ratings = durations = dates = playbackDates = counters = true;
        // Several groups may test the same tag; it gets one column that they share.
        for (const PMSmartGroupMatcher::TagCriterion& t : matcher.m_tags)
            if (!tags.contains(t.lowercaseTag))
                tags.append(t.lowercaseTag);
        if (matcher.m_nameEnabled)
            (matcher.m_nameUsesPath ? paths : names) = true;
        if (!c)
            continue;
        const bool tagLevels = c->value(kSubdividerTag).isString();
        subdivisionTags = subdivisionTags || tagLevels || boolValueOfObjectForKey(c, QStringLiteral("Subdivide By Boolean Tag"));
        // With the emulation on, a level of the list may be any of the built-in kinds.
        const bool anyKind = tagLevels && settings.emulateOtherSubdivisionTypes;
        displayNames = displayNames || anyKind || boolValueOfObjectForKey(c, QStringLiteral("Subdivide By First Letter"));
        sizeDescriptions = sizeDescriptions || anyKind || boolValueOfObjectForKey(c, QStringLiteral("Subdivide By File Size"));
        livePaths = livePaths || anyKind || boolValueOfObjectForKey(c, QStringLiteral("Subdivide By Library Folder"));
    }
    // These descriptions are taken only when fast track is on and some group is also subdivided by
    // tags.
    const bool fastTrackDescriptions = settings.fastTrack && subdivisionTags;
    if (ratings)
        facts->ratings.resize(count);
    if (durations)
        facts->durations.resize(count);
    if (counters)
        facts->counters.resize(count);
    if (dates)
        facts->dates.resize(count);
    if (playbackDates)
        facts->playbackDates.resize(count);
    if (names)
        facts->names.resize(count);
    if (paths)
        facts->paths.resize(count);
    if (displayNames) {
        facts->displayNames.resize(count);
        facts->sortNames.resize(count);
    }
    if (livePaths)
        facts->livePaths.resize(count);
    // A file's size is asked of the disk when the record does not know it yet: only a
    // level by size reads it, so without one no file is looked at here.
    if (sizeDescriptions) {
        facts->fileSizes.resize(count);
        facts->fileSizeDescriptions.resize(count);
    }
    if (subdivisionTags)
        facts->subdivisionTags.resize(count);
    if (fastTrackDescriptions)
        facts->fastTrackDescriptions.resize(count);
    if (uniqueIDs)
        facts->uniqueIDs.resize(count);
    std::vector<Column<QString>*> tagColumns;
    for (const QString& tag : tags) {
        Column<QString>& column = facts->tagValues[tag];
        column.resize(count);
    }
    // A second loop, so that pointers are taken only once all columns have been inserted and no
    // later insertion can move one. The order follows tags, which lets the threads find a column
    // by position without touching the table.
    for (const QString& tag : tags)
        tagColumns.push_back(&facts->tagValues[tag]);
    const PMSmartGroupMatcher pseudo(nullptr, 0, settings);
    const size_t chunk = 1024;
    // The division rounds up so that a remainder gets its own chunk: 2500 movies make three, the
    // last covering 2048 to 2499. No movies make no chunks.
    platform::concurrentApply((count + chunk - 1) / chunk, [&](size_t c) {
        PMSideEffectFreeGetters quiet;
        for (size_t i = c * chunk; i < std::min(count, (c + 1) * chunk); ++i) {
            PMMovieRepresentationPrototype* m = PMMovie(movies->at(qsizetype(i)));
            facts->movies[i] = m;
            // An item that is not a movie keeps its place with a null pointer and default values,
            // so positions still agree with the source array. PMPopulateSmartGroupMovies skips it
            // by that null.
            if (!m)
                continue;
            if (uniqueIDs)
                facts->uniqueIDs[i] = m->storedUniqueLibraryID();
            if (ratings)
                facts->ratings[i] = (long long)m->rating();
            if (durations)
                facts->durations[i] = m->duration();
            if (counters)
                facts->counters[i] = m->counter();
            if (dates)
                facts->dates[i] = settings.fuzzyDates ? m->oldestDate() : m->additionDate();
            if (playbackDates)
                facts->playbackDates[i] = m->lastPlaybackDate();
            if (names)
                facts->names[i] = m->displayName().toLower();
            if (paths)
                facts->paths[i] = m->path().toLower();
            if (displayNames) {
                facts->displayNames[i] = m->displayName();
                facts->sortNames[i] = m->sortName();
            }
            if (livePaths)
                facts->livePaths[i] = m->path();
            if (sizeDescriptions) {
                facts->fileSizes[i] = m->movieFileSize();
                facts->fileSizeDescriptions[i] = m->movieFileSizeDescriptionIncludingEditedSize(false);
            }
            if (subdivisionTags)
                facts->subdivisionTags[i] = m->cachedSubdivisionTags();
            if (fastTrackDescriptions)
                facts->fastTrackDescriptions[i] = m->fastTrackSubdivisionTagsDescription();
            for (qsizetype t = 0; t < tags.size(); ++t) {
                QString value = m->cachedLowercaseValueForLowercaseTag(tags.at(t));
                // The same fallback as matchesWith applies to live movies, done here so that the
                // matching can run on the columns alone.
                if (value.isEmpty() && settings.emulateOtherSubdivisionTypes)
                    value = pseudo.pseudoTagValue(*m, tags.at(t));
                (*tagColumns[size_t(t)])[i] = std::move(value);
            }
        }
    });
    return facts;
}

void PMSmartGroupMovieFacts::makeIndex() const
{
    // Maps the objects of the source array to their positions, which are also the positions in the
    // columns. An object that occurs twice keeps its last position, since a later insert replaces
    // the earlier one.
    const size_t count = m_source ? size_t(m_source->count()) : 0;
    m_indexOf.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        m_indexOf.insert(m_source->at(qsizetype(i)).objectPointer(), i);
}

bool PMSmartGroupMatcher::readsRatings() const
{
    // A tag criterion called "rating" counts as well, because pseudoTagValue can answer it with
    // the movie's rating. It counts whether or not the emulation is on.
    return m_ratingEnabled
        || std::any_of(m_tags.begin(), m_tags.end(), [](const TagCriterion& t) { return t.lowercaseTag == QLatin1String("rating"); });
}

bool PMSmartGroupContentMayDependOnRatings(const DictionaryPtr& criteria, const PMSmartGroupSettings& settings)
{
    if (!criteria)
        return false;
    // Tags, names, durations and dates keep a group's members whatever the ratings are.
    if (PMSmartGroupMatcher(criteria, 0, settings).readsRatings())
        return true;
    // Any level of subdivision counts, whatever it reads: a list of tags may stand for a
    // rating, and a kind this does not know of may read one.
    return hasSubdivisionLevels(criteria);
}

// When facts are given they must come from this same array in the same order: position i is tested
// in the facts and then used to fetch the item from movies. Without facts the movies are read
// directly, by the same rules.
PMSmartGroupPopulation PMPopulateSmartGroupMovies(const DictionaryPtr& criteria, const ArrayPtr& movies, double now, const PMSmartGroupSettings& settings,
                                                  const PMSmartGroupMovieFacts* facts, const std::atomic<bool>* stop)
{
    PMSmartGroupPopulation result;
    result.children = Array::make();
    if (!movies || movies->isEmpty())
        return result;
    const PMSmartGroupMatcher matcher(criteria, now, settings);
    result.playbackDependent = matcher.isPlaybackDependent();
    // With no enabled criterion the items are taken over as they stand, without a test per movie
    // and without an expiry.
    if (matcher.matchesEverything()) {
        result.children->values() = movies->values();
        return result;
    }
    // Chunks of the library are tested at once; each chunk keeps its members in library
    // order and its own soonest expiry, and the chunks are joined in order afterwards.
    const size_t count = size_t(movies->count());
    // Chunks hold at least 512 movies, and their number stays at 64 or below once the library is
    // large: 100000 movies give chunks of 1563, which makes 64, and 2000 movies give four.
    const size_t chunk = std::max<size_t>(512, count / 64 + 1);
    const size_t chunks = (count + chunk - 1) / chunk;
    std::vector<std::vector<qsizetype>> members(chunks);
    std::vector<double> expiries(chunks, -1);
    platform::concurrentApply(chunks, [&](size_t c) {
        // The flag is looked at once per chunk, so chunks already running finish. A skipped chunk
        // leaves no members and an expiry of -1, which makes the result incomplete: whoever sets
        // the flag must not use it as the group's content.
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        PMSideEffectFreeGetters quiet;
        double expiry = -1;
        std::vector<qsizetype>& mine = members[c];
        const size_t end = std::min(count, (c + 1) * chunk);
        if (facts) {
            for (size_t i = c * chunk; i < end; ++i)
                if (facts->movies[i] && matcher.matches(*facts, i, expiry))
                    mine.push_back(qsizetype(i));
            expiries[c] = expiry;
            return;
        }
        for (size_t i = c * chunk; i < end; ++i)
            if (PMMovieRepresentationPrototype* movie = PMMovie(movies->at(qsizetype(i))); movie && matcher.matches(*movie, expiry))
                mine.push_back(qsizetype(i));
        expiries[c] = expiry;
    });
    size_t total = 0;
    for (const auto& m : members)
        total += m.size();
    result.children->reserve(qsizetype(total));
    for (const auto& m : members)
        for (qsizetype i : m)
            result.children->append(movies->at(i));
    // A chunk without an expiry still holds -1 and must be passed over, or it would win as the
    // smallest number.
    for (double e : expiries)
        if (e >= 0 && (result.expiry < 0 || e < result.expiry))
            result.expiry = e;
    return result;
}

double PMSmartGroupExpiryDelay(const std::vector<double>& answers)
{
    // Takes the soonest of several groups' answers, where a negative one means that the group does
    // not change by itself.
    double expiry = -1;
    for (double a : answers)
        if (a >= 0 && (expiry < 0 || a < expiry))
            expiry = a;
    // The extra second carries the reference past the movie's date, as the test in matchesWith is
    // a strict "less than" and at the exact moment would still give the old answer. Answers of -1,
    // 250 and 100 give 101.
    return expiry > 0 ? expiry + 1 : -1;
}
