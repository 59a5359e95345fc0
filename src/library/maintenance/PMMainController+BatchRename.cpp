// The batch rename of the info panel: new names for every movie it shows, from find and
// replace, a prefix and suffix, a letter case, a composed name or numbering (with groups
// and sequences of series), the names that clash, the status line and the renaming.
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerNumbers.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMExtendedRegularExpression.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "platform/CallStack.h"
#include "platform/DelayedPerform.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"

#include <algorithm>

using namespace pmmaintenance;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::Value;

namespace {

// Names come in composed or decomposed Unicode form; both sides of a comparison, and the find
// text, go through here so that an accented letter matches however it was stored.
QString precomposed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Both the names to be changed and the names searched for clashes and for numbers to resume are
// read through this, so they share one form: no extension, composed.
QString nameWithoutExtension(PMMovieRepresentationPrototype& movie)
{
    return precomposed(movie.displayNameWithExtension(false));
}

// Every word with its first letter in upper case and the rest in lower case.
QString capitalized(const QString& text)
{
    // The length is read from the lowered text, since lowering a whole string may change its size;
    // the per-character upper case below keeps it.
    QString result = text.toLower();
    bool atWordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        // A digit uses up the start of a word as a letter does, so "3RD man" gives "3rd Man".
        // After punctuation a new word starts, as in "Spider-Man", but not after a symbol such as
        // "+".
        if (c.isLetterOrNumber()) {
            if (atWordStart)
                result[i] = c.toUpper();
            atWordStart = false;
        } else {
            atWordStart = c.isSpace() || c.isPunct();
        }
    }
    return result;
}

// The leading integer of a text, as the platform's integer reading gives it (blanks
// skipped, an optional sign, then digits; 0 for none).
long long leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    // The limit is tested before each digit is added, so the value stays below about 9.1e16 and
    // cannot overflow; further digits are ignored.
    long long value = 0;
    for (; i < text.size() && text.at(i).isDigit() && value < (1LL << 53); ++i)
        value = value * 10 + text.at(i).digitValue();
    return negative ? -value : value;
}

} // namespace

// With series preferred, the prefix is decoded once for a whole series (or for a movie outside
// one) and kept in that group's record. Groups whose prefixes come out equal get a running number
// appended, so their movies do not share one sequence. Without the preference, without a movie, or
// when the group yields no text, the pattern is decoded for the movie itself.
QString PMMainController::decodeMetaReferencesInBatchRenamingPrefix(const QString& pattern, PMMovieRepresentationPrototype* movie,
                                                                   bool usePrettyButBrokenCSV, bool preferSeriesPrefix,
                                                                   bool suppressSingleItemSequences, qsizetype index,
                                                                   QSet<QString>* decodedLowercaseTagNames)
{
    if (!preferSeriesPrefix || !movie)
        return decodeMetaReferencesInString(pattern, movie, QString(), true, usePrettyButBrokenCSV, index, decodedLowercaseTagNames);
    // The pattern is part of the key, so one record can hold results for several patterns, and a
    // pattern not decoded yet counts as missing below.
    const QString key = platform::format("Decoded Pattern: <%@>", pattern);
    const QString tagsKey = key + QStringLiteral(": Decoded Tags");
    // A series in the index wins. A movie without one is looked up by its own library ID among the
    // pseudo-series, which the rebuild below fills.
    auto groupRecordOf = [&](PMMovieRepresentationPrototype* m) -> DictionaryPtr {
        const QString prefix = m->seriesIDPrefix();
        if (!prefix.isEmpty())
            if (DictionaryPtr series = libraryIndex().seriesByIDPrefix().value(prefix))
                return series;
        return nameBatches().infoBatchRenamePseudoSeriesByID().value(m->uniqueLibraryID());
    };
    DictionaryPtr record = groupRecordOf(movie);
    // One missing or invalid result rebuilds all records: a group's number depends on every other
    // group with the same prefix, so a single record cannot be decoded alone.
    if (!record || !record->contains(key) || !nameBatches().infoBatchRenamePseudoSeriesValid()) {
        // Every series and every movie outside one at once, so that groups sharing a prefix
        // are numbered together.
        nameBatches().infoBatchRenamePseudoSeriesByID().clear();
        QList<DictionaryPtr> records;
        // A series without a "Dummy" movie gets an empty text. It is then left out of the
        // grouping, and its movies end at the plain decoding at the bottom.
        auto decodeFor = [&](const DictionaryPtr& r, PMMovieRepresentationPrototype* dummy) {
            QSet<QString> used;
            const QString decoded = dummy ? decodeMetaReferencesInString(pattern, dummy, QString(), false, usePrettyButBrokenCSV, 0, &used) : QString();
            r->setValue(key, decoded);
            QStringList usedList(used.begin(), used.end());
            // The tag names are kept beside the text because later calls answer from the record
            // without decoding, yet must still report which tags the prefix used.
            r->setValue(tagsKey, Value(platform::Array::make()));
            for (const QString& u : usedList)
                r->value(tagsKey).array()->append(Value(u));
            records << r;
        };
        for (const DictionaryPtr& series : std::as_const(libraryIndex().seriesByIDPrefix())) {
            if (!series)
                continue;
            displayNameForSeries(series);
            decodeFor(series, PMMovie(series->value(QStringLiteral("Dummy"))));
        }
        if (libraryIndex().filteredMovieRepresentations())
            for (const Value& v : *libraryIndex().filteredMovieRepresentations()) {
                PMMovieRepresentationPrototype* m = PMMovie(v);
                // Movies with a series prefix are represented by their series; a pseudo-series of
                // their own would count them twice.
                if (!m || !m->seriesIDPrefix().isEmpty())
                    continue;
                // A pseudo-series has the same "Items" and "Date" entries as a series, so the
                // sorting and numbering below treat both alike.
                auto pseudo = platform::Dictionary::make({{QStringLiteral("Items"), Value(platform::Array::make({v}))}});
                if (PMCachedSettings::determineFuzzyOldestDate) {
                    pseudo->setValue(QStringLiteral("Date"), Value(m->oldestDate()));
                    pseudo->setValue(QStringLiteral("Newest"), Value(m->newestDate()));
                }
                decodeFor(pseudo, m);
                nameBatches().infoBatchRenamePseudoSeriesByID().insert(m->uniqueLibraryID(), pseudo);
            }
        // Set before the numbering, and not cleared in this function: the records stay in use
        // until the flag is reset elsewhere or a pattern is missing from them.
        nameBatches().infoBatchRenamePseudoSeriesValid() = true;
        QHash<QString, QList<DictionaryPtr>> byPrefix;
        for (const DictionaryPtr& r : std::as_const(records))
            if (const QString p = r->value(key).string(); !p.isEmpty())
                byPrefix[p] << r;
        // Keyed by the original's address, so a proxy shown in the panel and the item held by a
        // group are recognised as the same movie.
        QHash<const void*, qsizetype> infoIndex;
        if (infoPanelState().infoMovieRepresentations())
            for (qsizetype i = 0; i < infoPanelState().infoMovieRepresentations()->count(); ++i)
                if (PMMovieRepresentationPrototype* m = PMMovie(infoPanelState().infoMovieRepresentations()->at(i)))
                    infoIndex.insert(&m->original(), i);
        // The default applies when the setting holds no string; an empty string that was set is
        // taken as it is and joins the two numbers directly.
        const QString separator = defaults().objectForKey(prefs::keys::BatchRenameSequencesPreferSeriesPrefixIndexSeparator).isString()
                                      ? defaults().stringForKey(prefs::keys::BatchRenameSequencesPreferSeriesPrefixIndexSeparator)
                                      : QStringLiteral(".");
        for (auto it = byPrefix.begin(); it != byPrefix.end(); ++it) {
            QList<DictionaryPtr>& group = it.value();
            // A prefix used by one group needs no number and stays as decoded.
            if (group.size() < 2)
                continue;
            auto firstOf = [](const DictionaryPtr& r) {
                const ArrayPtr items = r->value(QStringLiteral("Items")).array();
                return items && !items->isEmpty() ? PMMovie(items->at(0)) : nullptr;
            };
            // Panel positions may break ties only when every group of the prefix has one. Mixing
            // groups with and without a position would give the sort an inconsistent order. It
            // also keeps a position left in a record by an earlier run from being read.
            bool allInPanel = true;
            for (const DictionaryPtr& r : group) {
                PMMovieRepresentationPrototype* first = firstOf(r);
                const auto found = first ? infoIndex.constFind(&first->original()) : infoIndex.cend();
                if (found == infoIndex.cend())
                    allInPanel = false;
                else
                    r->setValue(QStringLiteral("Info Index"), Value(std::int64_t(*found)));
            }
            // Groups are ordered by date (the fuzzy oldest date if that is enabled, else when
            // their first item was added), then by panel position, then by name. The sort is
            // stable, so full ties keep series before pseudo-series.
            std::stable_sort(group.begin(), group.end(), [&](const DictionaryPtr& a, const DictionaryPtr& b) {
                PMMovieRepresentationPrototype* fa = firstOf(a);
                PMMovieRepresentationPrototype* fb = firstOf(b);
                const double da = PMCachedSettings::determineFuzzyOldestDate ? a->value(QStringLiteral("Date")).date().secondsSince1970
                                                                             : (fa ? fa->additionDate().secondsSince1970 : 0);
                const double db = PMCachedSettings::determineFuzzyOldestDate ? b->value(QStringLiteral("Date")).date().secondsSince1970
                                                                             : (fb ? fb->additionDate().secondsSince1970 : 0);
                if (da != db)
                    return da < db;
                if (allInPanel) {
                    const auto ia = a->value(QStringLiteral("Info Index")).toLongLong(), ib = b->value(QStringLiteral("Info Index")).toLongLong();
                    if (ia != ib)
                        return ia < ib;
                }
                return fa && fb && PMCompareNamesBySortString(fa->displayName(), fb->displayName()) < 0;
            });
            // The number goes behind the shared prefix: two groups decoded to "Show " become "Show
            // 1." and "Show 2." with the default separator. A group of one item, when single
            // sequences are suppressed, becomes "Show 2", since no item number follows it.
            for (qsizetype k = 0; k < group.size(); ++k) {
                const ArrayPtr items = group[k]->value(QStringLiteral("Items")).array();
                const bool single = suppressSingleItemSequences && (!items || items->count() < 2);
                group[k]->setValue(key, it.key() + QString::number(k + 1) + (single ? QString() : separator));
            }
        }
        // Looked up again, because the rebuild replaced all pseudo-series records.
        record = groupRecordOf(movie);
    }
    if (!record) {
        PMLog("found neither series nor pseudo-series for file: %@", movie->description());
    } else if (const QString decoded = record->value(key).string(); !decoded.isEmpty()) {
        if (decodedLowercaseTagNames)
            if (const ArrayPtr used = record->value(tagsKey).array())
                for (const Value& u : *used)
                    decodedLowercaseTagNames->insert(u.string());
        return decoded;
    }
    return decodeMetaReferencesInString(pattern, movie, QString(), true, usePrettyButBrokenCSV, index, decodedLowercaseTagNames);
}

namespace {

// The new names of one batch rename, by its mode: the settings and what the mode works out
// for all the panel's movies (the expression found, the numbering prefixes and groups) are
// read once, when it is made; then each movie's name is asked for in turn.
class BatchRenaming {
public:
    // The fields, the movie list and the status are held by reference and must outlive this
    // object. The list has to be complete by now: its size is taken here and the numbering is
    // prepared from it.
    BatchRenaming(PMMainController& controller, const PMNameBatches::BatchRenameFields& fields,
                  const QList<PMMovieRepresentationPrototype*>& panelMovies, int& findFieldStatus)
        : c(controller), f(fields), mode(fields.mode), movies(panelMovies), n(panelMovies.size()), findFieldStatus(findFieldStatus)
    {
        separately = defaults().boolForKey(prefs::keys::DecodeBatchRenamePrefixAndSuffixSeparately);
        pretty = defaults().boolForKey(prefs::keys::DumbDownDecodedBatchRenameCSV);
        // Without any series the grouping is switched off and prefixes are decoded movie by movie.
        preferSeries = defaults().boolForKey(prefs::keys::BatchRenameSequencesPreferSeriesPrefix)
            && !c.libraryIndex().seriesByIDPrefix().isEmpty();
        suppressSingle = defaults().boolForKey(prefs::keys::BatchRenameSuppressSingleItemSequences);
        const bool resumeWanted = defaults().boolForKey(prefs::keys::BatchRenameResumePrefixGroupSequences);
        // Modes 2 to 6 need no preparation. Any value outside 1 to 6 means numbering, here as in
        // the default case of newName.
        if (mode == 1)
            setUpFind();
        else if (mode < 1 || mode > 6)
            setUpNumbering(resumeWanted);
    }

    // The new name of the movie at `i` (untrimmed), from its `current` name.
    QString newName(qsizetype i, PMMovieRepresentationPrototype* movie, const QString& current)
    {
        // Numbering advances a counter per group, so the names must be asked for once per movie
        // and in panel order.
        switch (mode) {
        case 1:
            return foundAndReplaced(i, movie, current);
        case 2: {
            QSet<QString> used, suffixUsed;
            const QString prefix = c.decodeMetaReferencesInString(f.prefix, movie, QString(), true, pretty, i, &used);
            // Sharing one set lets the suffix's decoding see the tag names the prefix used;
            // decoded separately, it starts with an empty set.
            const QString suffix = c.decodeMetaReferencesInString(f.suffix, movie, QString(), true, pretty, i, separately ? &suffixUsed : &used);
            return prefix + current + suffix;
        }
        case 3:
            return current.toUpper();
        case 4:
            return current.toLower();
        case 5:
            return capitalized(current);
        case 6:
            return c.decodeMetaReferencesInString(f.composeText, movie, QString(), true, pretty, i, nullptr);
        default:
            return numbered(i, movie);
        }
    }

private:
    // The status tells the find field's state: 1 for an expression that compiled, -1 for one that
    // did not, 0 for a plain search or an empty text. A text of blanks that fails to compile also
    // stays at 0.
    void setUpFind()
    {
        findText = precomposed(f.findText);
        findFieldStatus = 0;
        if (f.regularExpression) {
            findExpression = platform::RegularExpression::make(findText, f.ignoreCase ? platform::RegularExpression::CaseInsensitive : 0);
            if (findExpression)
                findFieldStatus = findText.isEmpty() ? 0 : 1;
            else if (!findText.trimmed().isEmpty())
                findFieldStatus = -1;
        }
    }

    void setUpNumbering(bool resumeWanted)
    {
        start = f.startIndex;
        // The field holds a choice counted from 0, so choice 0 means a step of 1 and no step can
        // be 0 for choices from 0 up. The division when resuming relies on that.
        increment = f.incrementIndex + 1;
        digits = f.digitsIndex;
        QString identifier = f.groupIdentifier;
        // An explicit identifier forms the groups. With an empty one that shows its placeholder,
        // the numbering prefix takes its place, so movies with equal prefixes are counted
        // together.
        if (!identifier.isEmpty())
            useGroups = true;
        else if (f.groupIdentifierShowsPlaceholder && !f.numberingPrefix.isEmpty()) {
            useGroups = true;
            identifierIsPrefix = true;
        }
        // Resuming needs a fixed number of digits, and a panel with fewer movies than the list:
        // otherwise no other movie could carry a number. The test for the list also covers
        // firstNumberResumed, which reads it unchecked.
        resume = identifierIsPrefix && digits > 0 && c.libraryIndex().filteredMovieRepresentations()
            && n < c.libraryIndex().filteredMovieRepresentations()->count() && resumeWanted;
        // The numbering prefix of every panel movie, worked out once.
        for (qsizetype i = 0; i < n; ++i) {
            QSet<QString> used;
            // A missing movie still gets an empty entry, so positions here match those in the
            // panel.
            numberingPrefixes << (movies[i] ? c.decodeMetaReferencesInBatchRenamingPrefix(f.numberingPrefix, movies[i], pretty, preferSeries,
                                                                                          suppressSingle, i, &used)
                                            : QString());
        }
        // Sizes are needed in two cases: to fit the width to a group's last number, and to
        // recognise groups of one.
        if (useGroups && (digits == 0 || suppressSingle))
            for (qsizetype i = 0; i < n; ++i) {
                const QString groupKey = identifierIsPrefix ? numberingPrefixes[i]
                                                            : c.decodeMetaReferencesInString(identifier, movies[i], QString(), true, pretty, i, nullptr);
                ++groupSizes[groupKey];
            }
        // Width of the last number when nothing is grouped: start 5, step 10 and 11 movies end at
        // 5 + 10 * 10 = 105, so three digits.
        if (!useGroups && digits == 0)
            digits = int(QString::number(start + (n - 1) * increment).size());
    }

    QString foundAndReplaced(qsizetype i, PMMovieRepresentationPrototype* movie, const QString& current)
    {
        if (findText.isEmpty())
            return current;
        // Decoded anew for each movie, so references in the replacement give that movie's own
        // values.
        const QString replacement = c.decodeMetaReferencesInString(f.replacementText, movie, QString(), true, pretty, i, nullptr);
        if (!f.regularExpression) {
            QString replaced = current;
            replaced.replace(findText, replacement, f.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return replaced;
        }
        // Empty for an expression that did not compile and after a failed match below; the name
        // then stays as it is.
        if (!findExpression)
            return current;
        QString failure;
        const QString replaced = stringByReplacingMatchesInString(*findExpression, current, replacement, &failure);
        if (failure.isEmpty())
            return replaced;
        PMLog("ignoring regular expression exception: %@ (reason: %@) <= %@", QStringLiteral("RegularExpressionMatchException"), failure,
              platform::callStackDescription());
        // A pattern that ran out of time on one name would on the next ones too (each costs
        // the whole time limit): it counts as failed for them all.
        findExpression.reset();
        // Reaches the caller through the reference and replaces the 1 set when the expression
        // compiled. Names already worked out before the failure keep their replacements.
        findFieldStatus = -1;
        return current;
    }

    QString numbered(qsizetype i, PMMovieRepresentationPrototype* movie)
    {
        QSet<QString> used, suffixUsed;
        // The text comes from the table made in the setup; the call below repeats the decoding
        // just to collect the tag names it uses.
        const QString g = numberingPrefixes.value(i);
        // The prefix's used names count for the suffix unless decoded separately.
        if (!separately)
            c.decodeMetaReferencesInBatchRenamingPrefix(f.numberingPrefix, movie, pretty, preferSeries, suppressSingle, i, &used);
        const QString s = c.decodeMetaReferencesInString(f.numberingSuffix, movie, QString(), true, pretty, i, separately ? &suffixUsed : &used);
        long long counter = i;
        qsizetype groupSize = n;
        int width = digits;
        if (useGroups) {
            const QString groupKey = identifierIsPrefix ? g : c.decodeMetaReferencesInString(f.groupIdentifier, movie, QString(), true, pretty, i, nullptr);
            auto found = groupCounters.find(groupKey);
            // The first movie of a group opens its counter, at 0 or behind the numbers already
            // given out; each later one takes the next value.
            if (found == groupCounters.end())
                found = groupCounters.insert(groupKey, resume ? firstNumberResumed(g) : 0);
            counter = found.value()++;
            groupSize = groupSizes.value(groupKey, 1);
            if (width == 0)
                width = int(QString::number(start + (groupSize - 1) * increment).size());
        }
        // A lone movie goes without a number, and the blank meant to precede it is trimmed: "Show
        // " with the suffix " (HD)" gives "Show (HD)". When resumed numbering starts above 0, the
        // movie does get its number.
        if (counter == 0 && suppressSingle && groupSize == 1)
            return g.trimmed() + s;
        // Start 1, step 1 and counter 2 at width 2 give "03". The number is formatted apart from
        // the prefix and suffix, so a "%1" in either is left alone.
        return g + QStringLiteral("%1").arg(start + counter * increment, width, 10, QLatin1Char('0')) + s;
    }

    // A group's numbering goes on after the highest number that shown movies outside the
    // panel with the same prefix already carry.
    long long firstNumberResumed(const QString& g)
    {
        // Compared without outer blanks: for the prefix "Show " the name "Show 7" leaves " 7", and
        // reading the integer skips the blank.
        const QString trimmedPrefix = g.trimmed();
        long long highest = -1;
        // The panel's own movies are about to be renamed, so their present numbers do not count.
        QSet<const void*> inPanel;
        for (PMMovieRepresentationPrototype* m : std::as_const(movies))
            if (m)
                inPanel.insert(&m->original());
        for (const Value& v : *c.libraryIndex().filteredMovieRepresentations()) {
            PMMovieRepresentationPrototype* other = PMMovie(v);
            if (!other || inPanel.contains(&other->original()))
                continue;
            const QString otherName = nameWithoutExtension(*other);
            // The cheap text test comes first; the decoding below is done just for names that pass
            // it.
            if (!otherName.startsWith(trimmedPrefix))
                continue;
            // Starting with the same text is not enough: the movie's own prefix must decode to
            // exactly this group's, so a name that merely begins alike does not push the numbering
            // up.
            if (c.decodeMetaReferencesInBatchRenamingPrefix(f.numberingPrefix, other, pretty, preferSeries, suppressSingle, 0, nullptr) != g)
                continue;
            highest = std::max(highest, leadingInteger(otherName.mid(trimmedPrefix.size())));
        }
        if (highest < 0)
            return 0;
        // The result is a counter, not the number itself. Start 1, step 5 and highest 8 give (8 -
        // 1) / 5 + 1 = 2, and counter 2 is later written as 1 + 2 * 5 = 11, the first number of
        // the sequence above 8.
        return (highest < start ? highest : highest - start) / increment + 1;
    }

    PMMainController& c;
    const PMNameBatches::BatchRenameFields& f;
    const int mode;
    const QList<PMMovieRepresentationPrototype*>& movies;
    const qsizetype n;
    int& findFieldStatus;
    bool separately = false, pretty = false, preferSeries = false, suppressSingle = false;
    // Find and replace.
    QString findText;
    // Null means there is nothing to match with: no regular expression was asked for, it did not
    // compile, or it failed on a name.
    platform::RegularExpressionPtr findExpression;
    // Numbering.
    long long start = 0, increment = 1;
    // 0 asks for a width that fits the largest number, of all movies or of each group.
    int digits = 0;
    bool useGroups = false, identifierIsPrefix = false, resume = false;
    QHash<QString, qsizetype> groupSizes;
    // The counter value the next movie of each group receives.
    QHash<QString, long long> groupCounters;
    QList<QString> numberingPrefixes;
};

} // namespace

// Works out the new name of every panel movie and returns how many would change. Without
// performRenaming it is a dry run, though the stored names, the find field's status and the caches
// are still updated. The optional array is the caller's: movies whose new name clashes are
// appended to it.
qsizetype PMMainController::updateBatchRenameNamesAndPerformRenaming(bool performRenaming, ArrayPtr getConflictingItems)
{
    nameBatches().infoBatchRenameNewNames().clear();
    // This cache lives for one run: it is created empty here and dropped after the loop, so no tag
    // values carry over to a later run.
    nameBatches().infoBatchRenameInfoTagCache().emplace();
    QList<PMMovieRepresentationPrototype*> movies;
    if (infoPanelState().infoMovieRepresentations())
        for (const Value& v : *infoPanelState().infoMovieRepresentations())
            movies << PMMovie(v);
    const qsizetype n = movies.size();
    BatchRenaming renaming(*this, nameBatches().infoBatchRenameFields(), movies, nameBatches().infoBatchRenameFindFieldStatus());

    // Maps each present name, in lower case, to the positions that carry it. It is filled before
    // the loop because renaming changes the names on the way. Clashes are looked for among these
    // present names of the panel's movies.
    QHash<QString, QList<qsizetype>> byLowercaseName;
    if (getConflictingItems)
        for (qsizetype i = 0; i < n; ++i)
            if (movies[i])
                byLowercaseName[nameWithoutExtension(*movies[i]).toLower()] << i;

    qsizetype changes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        PMMovieRepresentationPrototype* movie = movies[i];
        if (!movie) {
            // An empty entry keeps the list of new names parallel to the panel's movies.
            nameBatches().infoBatchRenameNewNames() << QString();
            continue;
        }
        const QString current = nameWithoutExtension(*movie);
        const QString newName = renaming.newName(i, movie, current).trimmed();
        // An empty result is no change and leaves the movie's name alone. The composed form is
        // compared, so a mere difference in Unicode form does not count as one.
        if (!newName.isEmpty() && precomposed(newName) != current) {
            ++changes;
            if (getConflictingItems) {
                const QList<qsizetype> holders = byLowercaseName.value(precomposed(newName).toLower());
                for (qsizetype holder : holders)
                    if (holder != i) {
                        getConflictingItems->append(infoPanelState().infoMovieRepresentations()->at(i));
                        break;
                    }
            }
            if (performRenaming)
                movie->setDisplayName(newName);
        }
        // Stored for unchanged movies too, and also when the name came out empty.
        nameBatches().infoBatchRenameNewNames() << newName;
    }
    nameBatches().infoBatchRenameInfoTagCache().reset();
    nameBatches().infoBatchRenameCachedCommonPrefix().reset();
    return changes;
}

void PMMainController::updateBatchRenameStatus()
{
    // A direct call takes the place of a delayed one still waiting, so the work is not done twice.
    platform::cancelPreviousPerformRequests(this, QStringLiteral("updateBatchRenameStatus"), Value());
    nameBatches().infoBatchRenameStatusIsScheduled() = false;
    if (PMCachedSettings::determineNamesAutomatically) {
        nameBatches().infoBatchRenameStatus() = localized("Automatic");
    } else if (!nameBatches().infoBatchRenameFields().enabled) {
        nameBatches().infoBatchRenameStatus() = localized("Batch renaming not checked");
    } else {
        // A dry run, which also refreshes the stored new names. The two cases above skip it and
        // leave those names as they were.
        const qsizetype changes = updateBatchRenameNamesAndPerformRenaming(false, nullptr);
        const qsizetype n = infoPanelState().infoMovieRepresentations() ? infoPanelState().infoMovieRepresentations()->count() : 0;
        nameBatches().infoBatchRenameStatus() = changes > 0 ? platform::format(localized("%@ of %@ names affected"), stringWithInteger(changes), stringWithInteger(n))
                                             : localized("No effect");
    }
    // Taken after the work, so the one-second pause in updateBatchRenameStatusAfterDelay counts
    // from the end of an update, however long it took.
    nameBatches().infoBatchRenameUpdateDate() = platform::Date::now();
    nameBatches().infoBatchRenameHasUpdated() = true;
}

// Limits how often the names are worked out while the fields change. The first call, or one more
// than a second after the last update, runs at once; others wait 0.1 seconds, and each new call
// restarts that wait. During steady typing the status is thus still renewed about once a second,
// as soon as a call finds the second over.
void PMMainController::updateBatchRenameStatusAfterDelay()
{
    // The name must match the one used for scheduling below and for cancelling in
    // updateBatchRenameStatus; otherwise requests would pile up.
    platform::cancelPreviousPerformRequests(this, QStringLiteral("updateBatchRenameStatus"), Value());
    nameBatches().infoBatchRenameStatusIsScheduled() = false;
    if (!nameBatches().infoBatchRenameHasUpdated() || platform::Date::now().secondsSince1970 - nameBatches().infoBatchRenameUpdateDate().secondsSince1970 > 1.0) {
        updateBatchRenameStatus();
        return;
    }
    nameBatches().infoBatchRenameStatusIsScheduled() = true;
    platform::performAfterDelay(this, QStringLiteral("updateBatchRenameStatus"), Value(), 0.1, [this] { updateBatchRenameStatus(); });
}
