// The main controller's share of the tag model: the tag types of the whole library, the
// tag names imported from files, and the values offered for completion and for the
// menus of tag-value switches.
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"

#include "foundation/NSArray+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerMatching.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMLog.h"
#include "foundation/PMRange.h"
#include "library/model/PMImportTagNames.h"
#include "library/model/PMLibraryItem.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/ConcurrentApply.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/ThreadCache.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>

using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::Value;

namespace {

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

QStringList csvSetting(const QString& key)
{
    QStringList result;
    for (const QString& field : cachedCSVFields(defaults().stringForKey(key)))
        if (!field.trimmed().isEmpty())
            result << field.trimmed();
    return result;
}

bool containsIgnoringCase(const QStringList& list, const QString& string)
{
    return list.contains(string, Qt::CaseInsensitive);
}

void sortByName(QStringList& values)
{
    std::stable_sort(values.begin(), values.end(), [](const QString& a, const QString& b) { return PMCompareNamesBySortString(a, b) < 0; });
}

} // namespace

bool PMContainsNonNumericCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isDigit() && !c.isPunct(); });
}

namespace {

struct TagSlots {
    std::mutex mutex;
    QHash<QString, qsizetype> tags;
    QHash<std::pair<qsizetype, QString>, qsizetype> values;
};

TagSlots& tagSlots()
{
    static TagSlots slots;
    return slots;
}

// The table keeps texts of its own: one that lies over the caller's memory would change
// with it.
QString ownedText(const QString& text)
{
    QString owned = text;
    owned.detach();
    return owned;
}

qsizetype tagSlotLocked(TagSlots& slots, const QString& lowercaseTag)
{
    const auto found = slots.tags.constFind(lowercaseTag);
    return found != slots.tags.constEnd() ? *found : *slots.tags.insert(ownedText(lowercaseTag), slots.tags.size());
}

qsizetype valueSlotLocked(TagSlots& slots, qsizetype tagSlot, const QString& lowercaseValue)
{
    const auto found = slots.values.constFind(std::pair<qsizetype, QString>(tagSlot, lowercaseValue));
    return found != slots.values.constEnd() ? *found : *slots.values.insert({tagSlot, ownedText(lowercaseValue)}, slots.values.size());
}

} // namespace

qsizetype PMTagTypeSlot(const QString& lowercaseTag)
{
    TagSlots& slots = tagSlots();
    std::lock_guard lock(slots.mutex);
    return tagSlotLocked(slots, lowercaseTag);
}

qsizetype PMTagValueSlot(qsizetype tagSlot, const QString& lowercaseValue)
{
    TagSlots& slots = tagSlots();
    std::lock_guard lock(slots.mutex);
    return valueSlotLocked(slots, tagSlot, lowercaseValue);
}

namespace {

// The numbers given last on this thread, by the storage of the text they were given for.
// Movies share the storage of repeated tag names and values (their lists come from the
// CSV cache), so most texts are answered here without the lock and without hashing the
// text. An entry holds its text, so no other text can come to use that storage.
struct RecentSlots {
    struct Entry {
        QString text;
        qsizetype tagSlot = -1; // -1 for a tag name
        qsizetype slot = -1;
    };
    static constexpr size_t kSize = 256;
    Entry entries[kSize];

    Entry& entryFor(const QString& text, qsizetype tagSlot)
    {
        const auto address = reinterpret_cast<quintptr>(text.constData());
        return entries[((address >> 4) ^ (address >> 12) ^ size_t(tagSlot)) & (kSize - 1)];
    }
    static bool holds(const Entry& e, const QString& text, qsizetype tagSlot)
    {
        return e.slot >= 0 && e.tagSlot == tagSlot && e.text.constData() == text.constData() && e.text.size() == text.size();
    }
    // Texts whose storage is their own (counted, so held by an entry): not literals nor
    // texts over someone else's memory, which another text could later stand at.
    static bool remembers(const QString& text) { return const_cast<QString&>(text).data_ptr().d_ptr() != nullptr; }
};

platform::ThreadCache<RecentSlots> recentSlotsByThread;

} // namespace

qsizetype PMTagSlots(const QString& lowercaseTag, const QStringList& lowercaseValues, std::vector<qsizetype>& valueSlots)
{
    RecentSlots& recent = recentSlotsByThread.get();
    RecentSlots::Entry& tagEntry = recent.entryFor(lowercaseTag, -1);
    const bool tagKnown = RecentSlots::holds(tagEntry, lowercaseTag, -1);
    bool valuesKnown = tagKnown;
    for (qsizetype k = 0; valuesKnown && k < lowercaseValues.size(); ++k)
        valuesKnown = RecentSlots::holds(recent.entryFor(lowercaseValues.at(k), tagEntry.slot), lowercaseValues.at(k), tagEntry.slot);
    if (valuesKnown) {
        for (const QString& value : lowercaseValues)
            valueSlots.push_back(recent.entryFor(value, tagEntry.slot).slot);
        return tagEntry.slot;
    }
    TagSlots& slots = tagSlots();
    std::lock_guard lock(slots.mutex);
    const qsizetype tagSlot = tagSlotLocked(slots, lowercaseTag);
    if (RecentSlots::remembers(lowercaseTag))
        tagEntry = {lowercaseTag, -1, tagSlot};
    for (const QString& value : lowercaseValues) {
        const qsizetype slot = valueSlotLocked(slots, tagSlot, value);
        valueSlots.push_back(slot);
        if (RecentSlots::remembers(value))
            recent.entryFor(value, tagSlot) = {value, tagSlot, slot};
    }
    return tagSlot;
}

QStringList PMImportableMetadataTagNames()
{
    return {QStringLiteral("Album"), QStringLiteral("Artist"), QStringLiteral("Cast"), QStringLiteral("Codirectors"),
            QStringLiteral("Composer"), QStringLiteral("Directors"), QStringLiteral("Episode Identifier"), QStringLiteral("Episode"),
            QStringLiteral("Genre"), QStringLiteral("Producers"), QStringLiteral("Screenwriters"), QStringLiteral("Season"),
            QStringLiteral("Series"), QStringLiteral("Source"), QStringLiteral("Studio"), QStringLiteral("Tempo"), QStringLiteral("Year")};
}

QStringList PMImportMetadataTagNames()
{
    const Value stored = defaults().objectForKey(prefs::keys::ImportMetadataNames);
    if (const ArrayPtr names = stored.array()) {
        QStringList result;
        for (const Value& v : *names)
            if (v.isString())
                result << v.string();
        return result;
    }
    return {QStringLiteral("Album"), QStringLiteral("Artist"), QStringLiteral("Cast"), QStringLiteral("Composer"), QStringLiteral("Directors"),
            QStringLiteral("Episode"), QStringLiteral("Genre"), QStringLiteral("Notes"), QStringLiteral("Screenwriters"),
            QStringLiteral("Season"), QStringLiteral("Series"), QStringLiteral("Source"), QStringLiteral("Studio"), QStringLiteral("Tags"),
            QStringLiteral("Tempo"), QStringLiteral("Year")};
}

QSet<QString> PMMainController::updateImportTagNames(bool update)
{
    if (!update)
        return libraryIndex().importTagNames();
    const QStringList pseudoTags = {QStringLiteral("Notes"), QStringLiteral("Tags")};
    const QStringList importable = PMImportableMetadataTagNames();
    QSet<QString> names;
    // Persistent tags are named as the user sees them (localized); the imported list in English.
    QStringList persistent;
    if (const DictionaryPtr tags = defaults().dictionaryForKey(prefs::keys::PersistentTags))
        persistent = tags->keys();
    for (const QString& candidate : persistent) {
        for (const QString& pseudo : pseudoTags)
            if (candidate.compare(pseudo, Qt::CaseInsensitive) == 0)
                names.insert(pseudo);
        for (const QString& name : importable)
            if (candidate.compare(QCoreApplication::translate("PMTagType", name.toUtf8().constData()), Qt::CaseInsensitive) == 0)
                names.insert(name);
    }
    for (const QString& candidate : PMImportMetadataTagNames()) {
        for (const QString& name : pseudoTags + importable)
            if (candidate.compare(name, Qt::CaseInsensitive) == 0)
                names.insert(name);
    }
    libraryIndex().setImportTagNames(names);
    PMPublishImportTagNames(names);
    return names;
}

namespace {
// The import tag names as the records see them: the sort engine and the metadata reads ask
// from worker threads while the main thread may rebuild the set, so they read a copy that
// is replaced whole under the lock. Every record asks (twice when its tags are merged):
// each thread keeps a copy of its own, made again only when the names change, so that
// the workers making many records' tags at once do not queue on the lock nor share the
// counts of the same texts.
struct ImportTagNamesSnapshot {
    std::mutex mutex;
    QStringList names;
    std::atomic<std::uint64_t> generation{1};
};

ImportTagNamesSnapshot& importTagNamesSnapshot()
{
    static ImportTagNamesSnapshot snapshot;
    return snapshot;
}
} // namespace

void PMPublishImportTagNames(const QSet<QString>& set)
{
    QStringList names(set.cbegin(), set.cend());
    names.sort();
    ImportTagNamesSnapshot& snapshot = importTagNamesSnapshot();
    std::lock_guard lock(snapshot.mutex);
    if (snapshot.names == names)
        return;
    snapshot.names = std::move(names);
    snapshot.generation.fetch_add(1, std::memory_order_release);
}

void PMInstallImportTagNamesService()
{
    PMMovieRepresentationServices::shared().importTagNames = [] {
        thread_local std::uint64_t seen = 0;
        static platform::ThreadCache<QStringList> namesByThread;
        QStringList& names = namesByThread.get();
        ImportTagNamesSnapshot& snapshot = importTagNamesSnapshot();
        if (snapshot.generation.load(std::memory_order_acquire) != seen) {
            std::lock_guard lock(snapshot.mutex);
            names.clear();
            for (const QString& name : std::as_const(snapshot.names))
                names << QString(name.constData(), name.size()); // texts of this thread's own
            seen = snapshot.generation.load(std::memory_order_relaxed);
        }
        return names;
    };
}

// Rebuilds the tag types (by lower-case tag name) from every movie of the library at once.
void PMMainController::invalidateTagTypes()
{
    updateImportTagNames(true);
    libraryIndex().rebuildTagTypes(defaults().boolForKey(prefs::keys::ImportMetadataInternal));
}

// Tag names for completion (all of them without a prefix).
QStringList PMMainController::tagNamesWithPrefix(const QString& prefix) const
{
    QStringList names;
    if (prefix.isEmpty()) {
        for (const PMTagType& type : libraryIndex().tagTypes())
            names << type.tag;
    } else if (!defaults().boolForKey(prefs::keys::DisableFuzzySearchNames)) {
        for (const PMTagType& type : libraryIndex().tagTypes())
            names << type.tag;
        return fuzzyMatchesForQuery(names, prefix);
    } else {
        const QString lowercasePrefix = prefix.toLower();
        for (auto it = libraryIndex().tagTypes().begin(); it != libraryIndex().tagTypes().end(); ++it)
            if (it.key().startsWith(lowercasePrefix))
                names << it->tag;
    }
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return PMCompareSortStrings(a, b) < 0; });
    return names;
}

// Whether a tag (lower-case name) has a value anywhere in the library.
bool PMMainController::isRelevantTag(const QString& lowercaseTag) const
{
    const auto found = libraryIndex().tagTypes().constFind(lowercaseTag);
    return found != libraryIndex().tagTypes().constEnd() && !found->values.isEmpty();
}

// Whether every value of the tag (lower-case name) is made of digits and punctuation.
bool PMMainController::isNumericTag(const QString& lowercaseTag) const
{
    const auto found = libraryIndex().tagTypes().constFind(lowercaseTag);
    return found != libraryIndex().tagTypes().constEnd() && !found->nonNumeric;
}

namespace {

// A value of the tag offered for completion or a menu, with the quality of its fuzzy match.
struct TagValueCandidate {
    QString value;
    const PMTagValue* stored;
    std::uint64_t quality;
};

// 6-7. The values of the tag grouped for a menu of tag-value switches: those the movies
// carry, the pinned ones and the others, separated by empty strings when there are many.
QStringList groupedTagValues(const std::vector<TagValueCandidate>& candidates, const QHash<QString, ArrayPtr>& carriersByValue,
                             const QSet<QString>& checkedLowercaseValues, const QString& tag, bool nonNumeric, std::uint64_t separationThreshold)
{
    // 6. Carried, pinned and the others.
    const QStringList pinnedSetting = csvSetting(QStringLiteral("Toggle Tag Values Via Context Menu: Pinned Values"));
    const bool inverted = containsIgnoringCase(csvSetting(QStringLiteral("Toggle Tag Values Via Context Menu: Inverted Tags")), tag);
    QStringList carried, pinned, others;
    for (const TagValueCandidate& c : candidates) {
        if (carriersByValue.contains(c.value) || checkedLowercaseValues.contains(c.value.toLower()))
            carried << c.value;
        else if (containsIgnoringCase(pinnedSetting, c.value))
            pinned << c.value;
        else
            others << c.value;
    }
    auto order = [inverted](QStringList& list) {
        sortByName(list);
        if (inverted)
            std::reverse(list.begin(), list.end());
    };
    order(carried);
    order(pinned);
    order(others);

    // 7. Separation.
    const std::int64_t mode = defaults().integerForKey(prefs::keys::ToggleTagValuesViaContextMenuMatchSeparationMode);
    const bool separate = (mode >= 1 || (mode == 0 && nonNumeric))
        && std::uint64_t(carried.size() + others.size()) > separationThreshold;
    QStringList result;
    if (separate) {
        for (const QStringList* group : {&carried, &pinned, &others}) {
            if (group->isEmpty())
                continue;
            if (!result.isEmpty())
                result << QString();
            result << *group;
        }
    } else {
        QStringList merged = carried + others;
        order(merged);
        if (!pinned.isEmpty())
            result << pinned << QString();
        result << merged;
    }
    return result;
}

} // namespace

// The tag's values for completion, the info panel or a menu of tag-value switches. With
// movies, `getAssociatedMovieRepresentations` receives, by value, the originals among them
// that carry it (values without carriers are left out). With a threshold (not PMNotFound)
// the values are grouped, and empty strings separate the groups.
QStringList PMMainController::valuesForTag(const QString& tag, const QString& prefix, const ArrayPtr& movies, std::uint64_t separationThreshold,
                                           QHash<QString, ArrayPtr>* getAssociatedMovieRepresentations)
{
    const QString lowercaseTag = tag.toLower();
    const auto type = libraryIndex().tagTypes().constFind(lowercaseTag);
    if (type == libraryIndex().tagTypes().constEnd())
        return {};

    // 1-2. The candidates, filtered by the prefix.
    std::vector<TagValueCandidate> candidates;
    const bool autoAutoComplete = defaults().boolForKey(prefs::keys::AutoAutoComplete);
    const bool fuzzy = !prefix.isEmpty() && !autoAutoComplete && !defaults().boolForKey(prefs::keys::DisableFuzzySearchValues);
    const QString lowercasePrefix = prefix.toLower();
    for (auto it = type->values.constBegin(); it != type->values.constEnd(); ++it) {
        if (prefix.isEmpty()) {
            candidates.push_back({it->value, &*it, 0});
        } else if (fuzzy) {
            const std::uint64_t quality = matchingQualityOfQuery(it->value, prefix, true);
            if (quality != PMNotFound)
                candidates.push_back({it->value, &*it, quality});
        } else if (it.key().startsWith(lowercasePrefix)) {
            candidates.push_back({autoAutoComplete ? prefix + it->value.mid(prefix.size()) : it->value, &*it, 0});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [fuzzy](const TagValueCandidate& a, const TagValueCandidate& b) {
        if (fuzzy && a.quality != b.quality)
            return a.quality < b.quality;
        return PMCompareNamesBySortString(a.value, b.value) < 0;
    });

    // 3. Without movies: every kept value.
    if (!movies || movies->isEmpty()) {
        QStringList result;
        for (const TagValueCandidate& c : candidates)
            result << c.value;
        return result;
    }

    // 4. Which of the movies carry each value. When the movies are the whole library the
    // identifiers gathered by the rebuild answer at once. As many movies as the library
    // holds are not enough for that: a movie and its proxy count twice, so the distinct
    // originals must be the library's own.
    QList<PMMovieRepresentationPrototype*> originals;
    QList<Value> originalValues;
    QSet<const platform::Object*> distinctOriginals;
    bool onlyLibraryMovies = true;
    for (const Value& v : *movies) {
        PMLibraryItem* item = PMItem(v);
        if (!item)
            continue;
        const Value original = item->nonProxySelf();
        PMMovieRepresentationPrototype* movie = PMMovie(original);
        if (!movie || distinctOriginals.contains(original.objectPointer()))
            continue;
        distinctOriginals.insert(original.objectPointer());
        originals << movie;
        originalValues << original;
        if (onlyLibraryMovies && libraryIndex().movieRepresentationsByID().value(movie->uniqueLibraryID()).get() != original.objectPointer())
            onlyLibraryMovies = false;
    }
    const bool wholeLibrary = onlyLibraryMovies && originals.size() == libraryIndex().movieRepresentationsByID().size();
    const bool isNotes = lowercaseTag == QLatin1String("notes");
    // Each movie's values of the tag, read once and concurrently (the cached tag getters
    // are safe from any thread); notes count as one value.
    QList<QSet<QString>> valuesByMovie;
    bool valuesByMovieRead = false;
    auto readValuesByMovie = [&] {
        if (valuesByMovieRead)
            return;
        valuesByMovieRead = true;
        valuesByMovie.resize(originals.size());
        QSet<QString>* const out = valuesByMovie.data();
        platform::concurrentApply(std::size_t(originals.size()), [&](std::size_t i) {
            PMMovieRepresentationPrototype* movie = originals[qsizetype(i)];
            if (isNotes) {
                const QString note = movie->cachedLowercaseValueForLowercaseTag(lowercaseTag);
                if (!note.isEmpty())
                    out[i] = QSet<QString>{note};
                return;
            }
            const QStringList values = movie->cachedLowercaseValuesForLowercaseTag(lowercaseTag);
            out[i] = QSet<QString>(values.begin(), values.end());
        });
    };
    QHash<QString, ArrayPtr> carriersByValue;
    for (const TagValueCandidate& c : candidates) {
        auto carriers = Array::make();
        const QString lowercaseValue = c.stored->value.toLower();
        if (wholeLibrary && !c.stored->associatedIdentifiers.isEmpty()) {
            for (const QString& id : c.stored->associatedIdentifiers)
                if (PMMovieRepresentationOriginalPtr movie = libraryIndex().movieRepresentationsByID().value(id))
                    carriers->append(Value(movie));
        } else {
            readValuesByMovie();
            for (qsizetype i = 0; i < valuesByMovie.size(); ++i)
                if (valuesByMovie[i].contains(lowercaseValue))
                    carriers->append(originalValues[i]);
        }
        if (!carriers->isEmpty())
            carriersByValue.insert(c.value, carriers);
    }
    if (getAssociatedMovieRepresentations)
        *getAssociatedMovieRepresentations = carriersByValue;

    // 5. No grouping asked for.
    if (separationThreshold == PMNotFound) {
        QStringList result;
        for (const TagValueCandidate& c : candidates)
            result << c.value;
        return result;
    }

    // A value ticked in the open info panel for its movies is carried already, though
    // none of them has it until OK.
    QSet<QString> checkedLowercaseValues;
    if (movies == infoPanelState().infoMovieRepresentations() && infoPanelState().isInfoPanelVisible() && infoPanelState().infoTags()) {
        for (const Value& row : *infoPanelState().infoTags()) {
            const platform::DictionaryPtr entry = row.dictionary();
            if (!entry || entry->value(QStringLiteral("Tag")).string().toLower() != lowercaseTag)
                continue;
            if (const ArrayPtr checked = entry->value(QStringLiteral("Checked Separate Values")).array())
                for (const Value& v : *checked)
                    checkedLowercaseValues.insert(v.string().toLower());
        }
    }
    return groupedTagValues(candidates, carriersByValue, checkedLowercaseValues, tag, type->nonNumeric, separationThreshold);
}

// Enters values of an info tag entry ({"Tag", ...}) into the tag types.
void PMMainController::storeValues(const QStringList& values, const DictionaryPtr& forInfoTag)
{
    const QString tag = forInfoTag ? forInfoTag->value(QStringLiteral("Tag")).string() : QString();
    if (tag.isEmpty()) {
        if (defaults().boolForKey(prefs::keys::PMDebugLog))
            PMLog(QStringLiteral("[Debug] missing name for property: %@"), forInfoTag ? Value(forInfoTag) : Value());
        return;
    }
    libraryIndex().storeTagValues(tag, values);
}

// ---------------------------------------------------------------------------
// The info panel's pending edits of one tag

namespace {

const QString kChecked = QStringLiteral("Checked Separate Values");
const QString kUnchecked = QStringLiteral("Unchecked Separate Values");

QStringList stringList(const DictionaryPtr& entry, const QString& key)
{
    QStringList result;
    if (const ArrayPtr list = entry->value(key).array())
        for (const Value& v : *list)
            if (v.isString())
                result << v.string();
    return result;
}

void setStringList(const DictionaryPtr& entry, const QString& key, const QStringList& list)
{
    if (list.isEmpty()) {
        entry->remove(key);
        return;
    }
    auto array = Array::make();
    for (const QString& s : list)
        array->append(Value(s));
    entry->setValue(key, array);
}

void removeIgnoringCase(QStringList& list, const QString& value)
{
    list.removeIf([&](const QString& s) { return s.compare(value, Qt::CaseInsensitive) == 0; });
}

} // namespace

// Sets "Value" (CSV) and "State" (0 unchanged, 1 changed, -1 changed with values that only
// some movies carry) from the movies and the check lists.
void PMMainController::determineEffectiveValueAndStateForInfoTag(const DictionaryPtr& infoTag, bool* isUnambiguous)
{
    if (!infoTag)
        return;
    const qsizetype n = infoPanelState().infoMovieRepresentations() ? infoPanelState().infoMovieRepresentations()->count() : 0;
    QHash<QString, ArrayPtr> carriers;
    QStringList values = valuesForTag(infoTag->value(QStringLiteral("Tag")).string(), QString(), infoPanelState().infoMovieRepresentations(), PMNotFound, &carriers);
    if (values.isEmpty())
        values << checkMarkString(); // a tag without value
    const QStringList checked = stringList(infoTag, kChecked);
    const QStringList unchecked = stringList(infoTag, kUnchecked);
    QStringList effective;
    bool changed = false, partial = false;
    for (const QString& value : values) {
        const bool isChecked = containsIgnoringCase(checked, value);
        const bool isUnchecked = containsIgnoringCase(unchecked, value);
        const qsizetype carried = carriers.contains(value) ? carriers[value]->count() : 0;
        if (carried == 0) {
            if (isChecked) {
                effective << value;
                changed = true;
            }
            continue;
        }
        if (!isUnchecked)
            effective << value;
        else
            changed = true;
        if (carried < n) {
            if (isChecked)
                changed = true;
            else
                partial = true;
        }
    }
    infoTag->setValue(QStringLiteral("Value"), PMCSVStringWithFields(effective, QString(), false));
    infoTag->setValue(QStringLiteral("State"), qint64(!changed ? 0 : partial ? -1 : 1));
    if (isUnambiguous)
        *isUnambiguous = !partial;
}

void PMMainController::setState(int state, const DictionaryPtr& forInfoTag)
{
    if (!forInfoTag)
        return;
    if (state == 0) {
        forInfoTag->remove(kChecked);
        forInfoTag->remove(kUnchecked);
    } else {
        QHash<QString, ArrayPtr> carriers;
        const QStringList values =
            valuesForTag(forInfoTag->value(QStringLiteral("Tag")).string(), QString(), infoPanelState().infoMovieRepresentations(), PMNotFound, &carriers);
        QStringList checked = stringList(forInfoTag, kChecked);
        const QStringList unchecked = stringList(forInfoTag, kUnchecked);
        for (const QString& value : values)
            if (carriers.contains(value) && !containsIgnoringCase(checked, value) && !containsIgnoringCase(unchecked, value))
                checked << value;
        setStringList(forInfoTag, kChecked, checked);
    }
    determineEffectiveValueAndStateForInfoTag(forInfoTag, nullptr);
}

// A tag-value switch: 1 checks the value, 0 unchecks it, -1 leaves it as the movies have it.
void PMMainController::toggleInfoTagValue(const QString& tagName, const QString& tagValue, int state)
{
    if (tagName.isEmpty() || tagValue.isEmpty() || !infoPanelState().infoTags())
        return;
    DictionaryPtr entry;
    for (const Value& v : *infoPanelState().infoTags())
        if (const DictionaryPtr d = v.dictionary(); d && d->value(QStringLiteral("Tag")).string().compare(tagName, Qt::CaseInsensitive) == 0) {
            entry = d;
            break;
        }
    if (!entry)
        return;
    QStringList checked = stringList(entry, kChecked);
    QStringList unchecked = stringList(entry, kUnchecked);
    removeIgnoringCase(checked, tagValue);
    removeIgnoringCase(unchecked, tagValue);
    if (state == 1)
        checked << tagValue;
    else if (state == 0)
        unchecked << tagValue;
    setStringList(entry, kChecked, checked);
    setStringList(entry, kUnchecked, unchecked);
    determineEffectiveValueAndStateForInfoTag(entry, nullptr);
}
