// Names made from tags: the automatic display name of a movie record, and the names, dates,
// positions and numbering of series (the part PMLibrarySeries, and the controller's display
// names of series).
#include "library/model/PMLibrarySeries.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "library/model/PMPartMadeOnce.h"

#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include "platform/ConcurrentApply.h"
#include "library/model/SeriesInternal.h"

#include <algorithm>
#include <mutex>

using platform::ArrayPtr;
using platform::Date;
using platform::DictionaryPtr;
using platform::Value;

using namespace seriesInternal;

namespace {

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

const QString kPatternKey = prefs::keys::DetermineNamesAutomaticallyPattern;

} // namespace

// The stored pattern wins as soon as it is a string, even an empty one. Only while nothing is
// stored is it derived from the batch rename settings, so the first call also writes to the user
// defaults.
QString PMLibrarySeries::tagBasedDisplayNamePattern()
{
    const Value stored = defaults().objectForKey(kPatternKey);
    if (stored.isString())
        return stored.string().trimmed();
    // First use: made from the batch rename's prefix and suffix, and kept.
    const QString prefix = defaults().stringForKey(prefs::keys::BatchRenameSequencePrefix).trimmed();
    const QString suffix = defaults().stringForKey(prefs::keys::BatchRenameSequenceSuffix).trimmed();
    QString pattern;
    // With prefix "A" and suffix "B" the pattern is "A B"; with only one of them it is that one,
    // without a stray space; with neither it is empty.
    if (!prefix.isEmpty() && !suffix.isEmpty())
        pattern = platform::format("%@ %@", prefix, suffix);
    else if (!suffix.isEmpty())
        pattern = suffix;
    else
        pattern = prefix;
    // An empty pattern is stored too. From here on, changes to the batch rename's prefix or suffix
    // no longer reach the pattern.
    defaults().setObject(Value(pattern), kPatternKey);
    return pattern;
}

// Tries the pattern first and falls back to the joined tag values when the pattern is empty or
// decodes to nothing but white space. The answer is empty when the movie has no cached tags
// either.
QString PMLibrarySeries::tagBasedDisplayNameForMovieRepresentation(PMMovieRepresentationPrototype& movie)
{
    const QString pattern = tagBasedDisplayNamePattern();
    if (!pattern.isEmpty()) {
        // The decoder is a service that may not be set; the undecoded pattern then serves as the
        // name.
        const auto& decode = PMMovieRepresentationServices::shared().decodeMetaReferencesInString;
        const QString name = (decode ? decode(pattern, &movie, QString(), false, defaults().boolForKey(prefs::keys::DumbDownDecodedBatchRenameCSV), 0, nullptr)
                                     : pattern)
                                 .trimmed();
        if (!name.isEmpty())
            return name;
    }
    const DictionaryPtr tags = movie.cachedTags();
    if (!tags || tags->isEmpty())
        return {};
    QStringList keys = tags->keys();
    // Sorting by tag key fixes the order of the values, so the same tags give the same name
    // however the dictionary lists them.
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return PMCompareNamesBySortString(a, b) < 0; });
    QStringList values;
    for (const QString& key : keys)
        if (const DictionaryPtr tag = tags->value(key).dictionary())
            values << tag->value(QStringLiteral("Value")).string();
    return values.join(QStringLiteral(" \u00B7 "));
}

QString PMLibrarySeries::sortNameForSeriesIDPrefix(const QString& prefix) const
{
    const ArrayPtr members = prefix.isEmpty() ? nullptr : membersOf(_controller.libraryIndex().seriesByIDPrefix().value(prefix));
    if (!members || members->isEmpty())
        return {};
    PMMovieRepresentationPrototype* first = PMMovie(members->at(0));
    return first ? first->sortName() : QString();
}

std::optional<Date> PMLibrarySeries::oldestDateForSeriesIDPrefix(const QString& prefix) const
{
    const DictionaryPtr series = prefix.isEmpty() ? nullptr : _controller.libraryIndex().seriesByIDPrefix().value(prefix);
    const Value date = series ? series->value(QStringLiteral("Date")) : Value();
    return date.isDate() ? std::optional<Date>(date.date()) : std::nullopt;
}

std::optional<Date> PMLibrarySeries::newestDateForSeriesIDPrefix(const QString& prefix) const
{
    const DictionaryPtr series = prefix.isEmpty() ? nullptr : _controller.libraryIndex().seriesByIDPrefix().value(prefix);
    const Value date = series ? series->value(QStringLiteral("Newest")) : Value();
    return date.isDate() ? std::optional<Date>(date.date()) : std::nullopt;
}

// Answers the movie's place among the members of its series, or an empty text when it has no
// series or is not among them. In those cases the display name is left unwritten.
QString PMLibrarySeries::seriesIndexDescriptionForMovieRepresentation(PMMovieRepresentationPrototype& movie, QString* getSeriesDisplayName)
{
    const QString prefix = movie.seriesIDPrefix();
    const DictionaryPtr series = prefix.isEmpty() ? nullptr : _controller.libraryIndex().seriesByIDPrefix().value(prefix);
    const ArrayPtr members = membersOf(series);
    if (!members || members->isEmpty())
        return {};
    // Members are compared by address, so a proxy has to be resolved to its record first or it
    // would match none.
    const platform::Object* original = movie.nonProxySelf().objectPointer();
    qsizetype position = -1;
    for (qsizetype i = 0; i < members->count(); ++i)
        if (members->at(i).objectPointer() == original) {
            position = i;
            break;
        }
    if (position < 0)
        return {};
    if (getSeriesDisplayName)
        *getSeriesDisplayName = _controller.displayNameForSeries(series);
    // Positions count from 0 but are shown from 1: the third of five members, at position 2, reads
    // 3/5, with narrow spaces around the slash.
    return QStringLiteral("%1\u2006/\u2006%2").arg(position + 1).arg(members->count());
}

// Renumbers every series from the order of its members, the ID of the first member becoming the
// series ID of them all.
void PMLibrarySeries::organizeSeriesIDs()
{
    if (_controller.libraryIndex().seriesByIDPrefix().isEmpty())
        return;
    QList<DictionaryPtr> allSeries = _controller.libraryIndex().seriesByIDPrefix().values();
    // Each block touches the members of one series only.
    platform::concurrentApply(std::size_t(allSeries.size()), [&allSeries](std::size_t at) {
        // The list is shared by all blocks, so it is read with at(), which never detaches it.
        const DictionaryPtr& series = allSeries.at(qsizetype(at));
        const ArrayPtr members = membersOf(series);
        if (!members || members->isEmpty())
            return;
        // A single member is no series: its series ID is cleared and its index set to 0, a value
        // the numbering below does not use.
        if (members->count() == 1) {
            if (PMMovieRepresentationPrototype* lone = PMMovie(members->at(0)))
                lone->setSeriesID(QString(), 0);
            return;
        }
        PMMovieRepresentationPrototype* first = PMMovie(members->at(0));
        const QString seriesID = first ? first->uniqueLibraryID() : QString();
        // Without an ID from the first member the whole series keeps the IDs and indexes it had.
        if (seriesID.isEmpty())
            return;
        // Only movies use up a number: if the second of three members is not a movie, the others
        // get 1 and 2.
        std::uint64_t index = 1;
        for (const Value& v : *members)
            if (PMMovieRepresentationPrototype* member = PMMovie(v))
                member->setSeriesID(seriesID, index++);
    });
}
