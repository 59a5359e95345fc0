/*
 * Gathers the tags of the edited movies into one list of editable records and writes that list
 * back into each movie. Preparing merges the movies' tags, the library's tags and the kept names
 * into records, then takes the notes out as a record of their own. Filtering, adding and deleting
 * work on a full and a shown list, which share their record objects and are one and the same array
 * while nothing is hidden. Absorbing stores the names first, then rebuilds the movies' tags and
 * sets them. The lists live in the controller, while the notes, the rating and the pending import
 * names live in the editor, so preparing comes before everything else.
 */
#include "library/model/PMInfoTagEditor.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMRange.h"
#include "library/model/PMInfoTagLists.h"
#include "library/model/PMLibraryItem.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "library/model/PMTagType.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSet>

#include <algorithm>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace R = PMInfoTagRecord;

namespace {

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

QString localized(const char* text)
{
    return QCoreApplication::translate("PMInfoTagEditor", text);
}

// A missing record, a missing key and a value that is not a string all give an empty result, so
// callers need only test isEmpty().
QString stringOf(const DictionaryPtr& d, const QString& key)
{
    if (!d)
        return {};
    const Value v = d->value(key);
    return v.isString() ? v.string() : QString();
}

QStringList stringList(const DictionaryPtr& d, const QString& key)
{
    QStringList result;
    if (const ArrayPtr list = d ? d->value(key).array() : nullptr)
        for (const Value& v : *list)
            if (v.isString())
                result << v.string();
    return result;
}

bool containsIgnoringCase(const QStringList& list, const QString& value)
{
    return std::any_of(list.begin(), list.end(), [&](const QString& s) { return s.compare(value, Qt::CaseInsensitive) == 0; });
}

// The values of both texts, each once ignoring case, in the order met.
QString unionOfValues(const QString& a, const QString& b)
{
    QStringList values;
    // The first spelling met wins: the values Drama, Action joined with action, Comedy give Drama,
    // Action, Comedy. Blank values are dropped, but the others are kept with their white space, as
    // trimming serves only the test.
    for (const QString& text : {a, b})
        if (!text.isEmpty())
            for (const QString& v : cachedCSVFields(text))
                if (!v.trimmed().isEmpty() && !containsIgnoringCase(values, v))
                    values << v;
    return PMCSVStringWithFields(values, QString(), false);
}

// Sorts in place, so whoever holds the array sees the new order. Records that compare equal keep
// their relative order.
void sortRecords(const ArrayPtr& records)
{
    if (records)
        std::stable_sort(records->values().begin(), records->values().end(), [](const Value& a, const Value& b) { return PMCompareTagEntries(a, b) < 0; });
}

// Gives the record itself and not a copy, so a change made to it shows in both lists. The first
// match wins, and null means there is none.
DictionaryPtr recordNamed(const ArrayPtr& records, const QString& name)
{
    if (records)
        for (const Value& v : *records)
            if (const DictionaryPtr d = v.dictionary(); d && R::tag(d).compare(name, Qt::CaseInsensitive) == 0)
                return d;
    return nullptr;
}

void removeIdentical(const ArrayPtr& records, const DictionaryPtr& record)
{
    if (!records)
        return;
    // The search is for this very object, so another record with an equal name and value stays.
    const qsizetype i = records->indexOfIdentical(record.get());
    if (i >= 0)
        records->removeAt(i);
}

QString metaReference(const QString& name)
{
    return QStringLiteral("<?meta:%1?>").arg(name);
}

} // namespace

// ---- Records -----------------------------------------------------------------------------

namespace PMInfoTagRecord {

DictionaryPtr make(const QString& tag, const QString& value)
{
    // State 1 together with the immutable mark makes rebuiltTags() write this value to every
    // edited movie in place of the movie's own. No counter is set here; callers that need one add
    // it.
    return Dictionary::make({{kTag, tag}, {kValue, value}, {kState, Value(1LL)}, {kImmutable, Value(1LL)}});
}

QString tag(const DictionaryPtr& record)
{
    return stringOf(record, kTag);
}

QString value(const DictionaryPtr& record)
{
    return stringOf(record, kValue);
}

bool isImmutable(const DictionaryPtr& record)
{
    return record && record->contains(kImmutable) && record->value(kImmutable).toBool();
}

long long counter(const DictionaryPtr& record)
{
    return record ? record->value(kCounter).toLongLong() : 0;
}

} // namespace PMInfoTagRecord

PMInfoTagEditor::PMInfoTagEditor(PMMainController& controller) : m_controller(controller) {}

qsizetype PMInfoTagEditor::numberOfMovies() const
{
    return m_controller.infoPanelState().infoMovieRepresentations() ? m_controller.infoPanelState().infoMovieRepresentations()->count() : 0;
}

void PMInfoTagEditor::prepareInfoTagEditorIncludingRating(const ArrayPtr& movies, bool includingRating)
{
    PMMainController& c = m_controller;
    // The list is copied so that later changes to the caller's array don't alter the edit. Null
    // becomes an empty list, because the loops below go through it without a null test.
    if (!movies)
        c.infoPanelState().setInfoMovieRepresentations(Array::make());
    else if (movies != c.infoPanelState().infoMovieRepresentations())
        c.infoPanelState().setInfoMovieRepresentations(std::make_shared<Array>(*movies));
    c.infoPanelState().clearInfoDecodedMetaReferenceCache();
    // Renames and replacement import names are edits still waiting to be written. Left over from
    // an earlier edit, they would be carried out by the next absorbInfoTags().
    c.infoTagLists().setInfoGloballyRenamedTagNames(nullptr);
    m_replacementImportTagNames.reset();
    // The values and carriers come from the tag types: bring them up to date first.
    c.invalidateTagTypes();

    // 1. Every tag of every edited movie, once per lower-case name.
    QHash<QString, DictionaryPtr> records;
    QStringList order;
    for (const Value& v : *c.infoPanelState().infoMovieRepresentations()) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie)
            continue;
        const DictionaryPtr tags = movie->cachedTags();
        if (!tags)
            continue;
        for (auto it = tags->begin(); it != tags->end(); ++it) {
            const QString key = it.key().toLower();
            // The first movie with the tag supplies the record and later ones only raise the
            // counter. If two of three edited movies have "Year", its counter ends at 2, which
            // step 3 compares with the count for the whole library.
            if (DictionaryPtr existing = records.value(key)) {
                existing->setValue(R::kCounter, Value(R::counter(existing) + 1));
                continue;
            }
            const DictionaryPtr entry = it.value().dictionary();
            // The copy is deep because the record is edited in place; sharing the entry would
            // change the movie's cached tags before anything is absorbed.
            DictionaryPtr record = entry ? deeplyMutableCopy(entry) : Dictionary::make();
            if (R::tag(record).isEmpty())
                record->setValue(R::kTag, it.key());
            record->setValue(R::kCounter, Value(1LL));
            records.insert(key, record);
            order << key;
        }
    }
    for (const QString& key : order) {
        const DictionaryPtr record = records.value(key);
        bool unambiguous = false;
        c.determineEffectiveValueAndStateForInfoTag(record, &unambiguous);
        // Only a record with an unambiguous value gets the mark. The others stay mutable, so that
        // rebuiltTags() can keep or merge each movie's own values according to the state.
        if (unambiguous)
            record->setValue(R::kImmutable, Value(1LL));
    }

    // 2. The rating.
    if (includingRating) {
        const long long common = commonRatingAmongRatings(*c.infoPanelState().infoMovieRepresentations(), nullptr);
        m_rating = {};
        // A negative result with movies present means there is no common rating: the switch starts
        // off but can be used. With no movies the other branch raises the negative result to 0.
        if (common < 0 && c.infoPanelState().infoMovieRepresentations()->count() > 0) {
            m_rating.rating = 5;
            m_rating.switchOn = false;
            m_rating.switchEnabled = true;
        } else {
            m_rating.rating = std::max(0LL, common);
        }
        // With the setting on, only a single movie hides the switch, even where several movies
        // agree. With it off, the switch shows just when the branch above enabled it.
        m_rating.switchHidden = defaults().boolForKey(prefs::keys::ShowAllTagEditorCheckboxes) ? c.infoPanelState().infoMovieRepresentations()->count() == 1
                                                                                                         : !m_rating.switchEnabled;
    }

    // 3. Every tag of the library, and which ones movies outside the edit carry too.
    for (auto it = c.libraryIndex().tagTypes().constBegin(); it != c.libraryIndex().tagTypes().constEnd(); ++it) {
        if (DictionaryPtr existing = records.value(it.key())) {
            // If two edited movies carry the tag and the library counts five, 2 < 5 marks the
            // record as shared, and deleteInfoTag() will then clear it rather than remove it.
            // Equal counts mean only edited movies carry the tag, and the number stays.
            if (R::counter(existing) < it->counter)
                existing->setValue(R::kCounter, Value(R::kSharedCounter));
            continue;
        }
        // No edited movie has this tag, so its record is empty and immutable: the kind of row the
        // filter hides and canDeleteInfoTag() refuses.
        DictionaryPtr record = R::make(it->tag.isEmpty() ? it.key() : it->tag);
        record->setValue(R::kCounter, Value(R::kSharedCounter));
        records.insert(it.key(), record);
        order << it.key();
    }

    // 4. The tags kept even where no movie has them.
    c.infoTagLists().setInfoPersistentTagNames(Dictionary::make());
    if (const DictionaryPtr persistent = defaults().dictionaryForKey(prefs::keys::PersistentTags)) {
        for (auto it = persistent->begin(); it != persistent->end(); ++it) {
            const QString name = it.value().isString() ? it.value().string() : it.key();
            const QString key = name.toLower();
            if (name.trimmed().isEmpty())
                continue;
            // The name is noted even when a record exists already, since this list is also what
            // storePersistentTagNames() extends and stores.
            c.infoTagLists().infoPersistentTagNames()->setValue(key, name);
            if (!records.contains(key)) {
                records.insert(key, R::make(name));
                order << key;
            }
        }
    }

    // 5. The plain tags are always there.
    if (!records.contains(QStringLiteral("tags"))) {
        records.insert(QStringLiteral("tags"), R::make(QStringLiteral("Tags")));
        order << QStringLiteral("tags");
    }

    // 6. The notes have a field of their own.
    m_notes = records.take(QStringLiteral("notes"));
    // The key must leave the order as well as the hash; otherwise the loop in step 7 would look it
    // up in vain and append a null record.
    order.removeAll(QStringLiteral("notes"));
    if (!m_notes)
        m_notes = R::make(QStringLiteral("Notes"));

    // 7. The records in the tag-name order, filtered.
    c.infoPanelState().setInfoTags(Array::make());
    for (const QString& key : order)
        c.infoPanelState().infoTags()->append(Value(records.value(key)));
    sortRecords(c.infoPanelState().infoTags());
    filterInfoTags(false);
}

// ---- Notes -------------------------------------------------------------------------------

QString PMInfoTagEditor::notesText() const
{
    const QString value = R::value(m_notes);
    if (value.isEmpty())
        return {};
    // Each value becomes a paragraph of its own: the two values A and B are shown as A, an empty
    // line, then B.
    return cachedCSVFields(value).join(QStringLiteral("\n\n"));
}

bool PMInfoTagEditor::notesSwitchHidden() const
{
    return !m_notes || R::isImmutable(m_notes);
}

bool PMInfoTagEditor::notesSwitchOn() const
{
    return m_notes && m_notes->value(R::kState).toLongLong() != 0;
}

// ---- Filtering ----------------------------------------------------------------------------

ArrayPtr PMInfoTagEditor::updateInfoTagFilterButtonVisibility() const
{
    const ArrayPtr all = m_controller.infoPanelState().infoTags();
    // With fewer than two rows there is nothing to filter, as the first row is always shown. Null
    // tells the caller that filtering would hide nothing.
    if (!all || all->count() < 2)
        return nullptr;
    auto filtered = Array::make();
    filtered->append(all->at(0));
    for (qsizetype i = 1; i < all->count(); ++i) {
        const DictionaryPtr record = all->at(i).dictionary();
        // Just the immutable records without a value are left out. A mutable one stays even when
        // empty, because the edited movies may still hold values of their own for it.
        if (record && (!R::isImmutable(record) || !R::value(record).isEmpty()))
            filtered->append(all->at(i));
    }
    return filtered->count() < all->count() ? filtered : nullptr;
}

bool PMInfoTagEditor::filterIsOn()
{
    return defaults().boolForKey(prefs::keys::FilterTagEditor);
}

void PMInfoTagEditor::filterInfoTags(bool toggle)
{
    if (toggle)
        defaults().setBool(!filterIsOn(), prefs::keys::FilterTagEditor);
    const ArrayPtr filtered = updateInfoTagFilterButtonVisibility();
    // When the filter is off or would hide nothing, the shown list is the same array as the full
    // one and not a copy. hidesRecords(), infoAddTag() and deleteInfoTag() compare the pointers to
    // tell the two cases apart.
    m_controller.infoTagLists().setFilteredInfoTags(filtered && filterIsOn() ? filtered : (m_controller.infoPanelState().infoTags() ? m_controller.infoPanelState().infoTags() : Array::make()));
}

bool PMInfoTagEditor::hidesRecords() const
{
    const ArrayPtr all = m_controller.infoPanelState().infoTags();
    const ArrayPtr shown = m_controller.infoTagLists().filteredInfoTags();
    return all && shown && shown != all && shown->count() < all->count();
}

// ---- Adding -----------------------------------------------------------------------------

DictionaryPtr PMInfoTagEditor::infoAddTag(const QString& tagName, bool* getIsNewProperty)
{
    PMMainController& c = m_controller;
    if (!c.infoPanelState().infoTags())
        c.infoPanelState().setInfoTags(Array::make());
    if (getIsNewProperty)
        *getIsNewProperty = false;
    const QString name = tagName.trimmed();

    // 1. A hidden record of that name is shown again; a shown one is simply chosen (a second
    // record of the same name would only make "Year 1").
    if (!name.isEmpty()) {
        if (const DictionaryPtr shown = recordNamed(c.infoTagLists().filteredInfoTags(), name))
            return shown;
        // The search of the shown list has failed by now, so a match in the full list is a hidden
        // record. Without a shown list nothing counts as hidden.
        const DictionaryPtr hidden = c.infoTagLists().filteredInfoTags() ? recordNamed(c.infoPanelState().infoTags(), name) : nullptr;
        if (hidden) {
            // With ten records and nine shown, this is the last hidden one, so the filter is
            // switched off and the full list is shown. With seven shown, the record alone joins
            // the shown list and the filter stays on.
            if (c.infoPanelState().infoTags()->count() - c.infoTagLists().filteredInfoTags()->count() <= 1) {
                defaults().setBool(false, prefs::keys::FilterTagEditor);
                c.infoTagLists().setFilteredInfoTags(c.infoPanelState().infoTags());
            } else {
                c.infoTagLists().filteredInfoTags()->append(Value(hidden));
                sortRecords(c.infoTagLists().filteredInfoTags());
            }
            return hidden;
        }
    }

    // 2. A new record; a named one refers to each movie's own metadata of that name.
    DictionaryPtr record;
    if (name.isEmpty()) {
        record = R::make(uniqueTagName(*c.infoPanelState().infoTags(), localized("New Property"), Value()));
        if (getIsNewProperty)
            *getIsNewProperty = true;
    } else {
        // A free name such as Year gets the value <?meta:Year?>, which rebuiltTags() hands to the
        // decoder for each movie separately. If the name had to be altered to be unique, the value
        // stays empty, since the altered name is not the one asked for.
        const QString unique = uniqueTagName(*c.infoPanelState().infoTags(), name, Value());
        record = R::make(unique, unique == name ? metaReference(name) : QString());
    }
    // This has to be settled before the append. If both lists are one array, the append below
    // reaches both, and a second one would show the record twice.
    const bool separateShownList = c.infoTagLists().filteredInfoTags() && c.infoTagLists().filteredInfoTags() != c.infoPanelState().infoTags();
    const std::int64_t priority = defaults().integerForKey(prefs::keys::PropertySortingPriority);
    c.infoPanelState().infoTags()->append(Value(record));
    // The two lists have different thresholds: at priority 0 a separate shown list is sorted while
    // the full list keeps the new record at its end, and below 0 neither is sorted.
    if (priority >= 1)
        sortRecords(c.infoPanelState().infoTags());
    if (separateShownList) {
        c.infoTagLists().filteredInfoTags()->append(Value(record));
        if (priority >= 0)
            sortRecords(c.infoTagLists().filteredInfoTags());
    } else if (!c.infoTagLists().filteredInfoTags()) {
        c.infoTagLists().setFilteredInfoTags(c.infoPanelState().infoTags());
    }
    c.infoPanelState().clearInfoDecodedMetaReferenceCache();
    return record;
}

std::vector<PMInfoAddMenuEntry> PMInfoTagEditor::addMenuEntries() const
{
    const PMMainController& c = m_controller;
    std::vector<PMInfoAddMenuEntry> entries;
    QSet<QString> offered;
    // 1. The hidden records.
    if (hidesRecords()) {
        QSet<QString> shownNames;
        for (const Value& v : *c.infoTagLists().filteredInfoTags())
            shownNames.insert(R::tag(v.dictionary()).toLower());
        // This entry carries an empty name, and infoAddTag() answers an empty name with a new
        // property under a made-up unique name.
        entries.push_back({localized("New..."), QString(), false});
        entries.push_back({QString(), QString(), true});
        for (const Value& v : *c.infoPanelState().infoTags()) {
            const QString tag = R::tag(v.dictionary());
            if (!tag.isEmpty() && !shownNames.contains(tag.toLower())) {
                entries.push_back({tag, tag, false});
                offered.insert(tag.toLower());
            }
        }
    }
    // 2. The metadata names that are not kept already (nor shown: choosing one would only
    // select its row).
    QSet<QString> shown;
    if (c.infoTagLists().filteredInfoTags())
        for (const Value& v : *c.infoTagLists().filteredInfoTags())
            shown.insert(R::tag(v.dictionary()).toLower());
    std::vector<PMInfoAddMenuEntry> importable;
    for (const QString& name : PMImportableMetadataTagNames()) {
        // The translated title is what the entry offers as the tag's name, so the title, and not
        // the untranslated name, is compared with the kept, offered and shown names.
        const QString title = QCoreApplication::translate("PMTagType", name.toUtf8().constData());
        const QString key = title.toLower();
        if ((c.infoTagLists().infoPersistentTagNames() && c.infoTagLists().infoPersistentTagNames()->contains(key)) || offered.contains(key) || shown.contains(key))
            continue;
        importable.push_back({title, title, false});
    }
    if (!importable.empty()) {
        // The separator is added only between two groups; when no records are hidden, the menu
        // starts directly with the metadata names.
        if (!entries.empty())
            entries.push_back({QString(), QString(), true});
        entries.insert(entries.end(), importable.begin(), importable.end());
    }
    return entries;
}

// ---- Deleting and clearing ---------------------------------------------------------------

bool PMInfoTagEditor::canDeleteInfoTag(const DictionaryPtr& record) const
{
    if (!record)
        return false;
    // Refused only when all three hold: other movies carry the tag, the record is immutable and
    // its value is empty. Then there is neither a row to remove nor a value to clear.
    return R::counter(record) != R::kSharedCounter || !R::isImmutable(record) || !R::value(record).isEmpty();
}

void PMInfoTagEditor::deleteInfoTag(const DictionaryPtr& record, bool clearValueOnly)
{
    if (!canDeleteInfoTag(record))
        return;
    PMMainController& c = m_controller;
    const QString tag = R::tag(record);
    c.infoPanelState().clearInfoDecodedMetaReferenceCache();
    // The plain tags are never removed, whatever their counter, because
    // prepareInfoTagEditorIncludingRating() promises that their row exists. They fall through to
    // the clearing below.
    if (!clearValueOnly && tag.toLower() != QLatin1String("tags") && R::counter(record) != R::kSharedCounter) {
        // Only the edited movies carry it: it goes away, and is no longer imported.
        if (c.infoTagLists().filteredInfoTags() != c.infoPanelState().infoTags())
            removeIdentical(c.infoTagLists().filteredInfoTags(), record);
        removeIdentical(c.infoPanelState().infoTags(), record);
        if (c.infoTagLists().infoPersistentTagNames())
            c.infoTagLists().infoPersistentTagNames()->remove(tag.toLower());
        // Starting from the names left by an earlier deletion lets several deletions in one edit
        // add up. Nothing reaches the settings until absorbInfoTags() runs.
        const QStringList current = m_replacementImportTagNames ? *m_replacementImportTagNames : PMImportMetadataTagNames();
        QStringList kept;
        for (const QString& name : current) {
            const bool pseudo = name.compare(QLatin1String("Notes"), Qt::CaseInsensitive) == 0 || name.compare(QLatin1String("Tags"), Qt::CaseInsensitive) == 0;
            const QString title = QCoreApplication::translate("PMTagType", name.toUtf8().constData());
            // A record may bear the translated title or the untranslated name, so either match
            // drops the name. Notes and Tags are kept in the list even if they match.
            if (!pseudo && (title.compare(tag, Qt::CaseInsensitive) == 0 || name.compare(tag, Qt::CaseInsensitive) == 0))
                continue;
            kept << name;
        }
        if (kept.size() != current.size())
            m_replacementImportTagNames = kept;
        return;
    }
    // Other movies carry it too (or it is the plain tags): only its values go, here.
    auto unchecked = Array::make();
    // The values found for the tag go into the unchecked list, so they remain on the record as
    // values that are switched off. An empty list is removed instead of being stored.
    for (const QString& v : c.valuesForTag(tag, QString(), nullptr, PMNotFound))
        unchecked->append(Value(v));
    if (unchecked->isEmpty())
        record->remove(R::kUnchecked);
    else
        record->setValue(R::kUnchecked, Value(unchecked));
    record->remove(R::kChecked);
    // State 1 with an empty value is what does the clearing: rebuiltTags() then writes an empty
    // value to every edited movie, where state 0 would keep the movie's own.
    record->setValue(R::kState, Value(1LL));
    record->setValue(R::kValue, Value(QString()));
}

void PMInfoTagEditor::clearShownInfoTags()
{
    if (!m_controller.infoTagLists().filteredInfoTags())
        return;
    // The values are copied first because deleteInfoTag() may take records out of the shown list
    // while this loop runs.
    const std::vector<Value> shown = m_controller.infoTagLists().filteredInfoTags()->values();
    for (const Value& v : shown)
        deleteInfoTag(v.dictionary(), false);
}

// ---- Writing back -------------------------------------------------------------------------

void PMInfoTagEditor::applyGlobalRenames()
{
    PMMainController& c = m_controller;
    const DictionaryPtr renames = c.infoTagLists().infoGloballyRenamedTagNames();
    if (!renames || renames->isEmpty())
        return;
    // This goes through all the movies of the library and not just the edited ones, since a global
    // rename applies to each movie that has the old name.
    for (auto movieIt = c.libraryIndex().movieRepresentationsByID().cbegin(); movieIt != c.libraryIndex().movieRepresentationsByID().cend(); ++movieIt) {
        PMMovieRepresentationOriginal* movie = movieIt.value().get();
        const DictionaryPtr cached = movie ? movie->cachedTags() : nullptr;
        if (!cached)
            continue;
        DictionaryPtr tags;
        for (auto it = renames->begin(); it != renames->end(); ++it) {
            const QString oldKey = it.key().toLower();
            const QString newName = it.value().isString() ? it.value().string() : QString();
            const QString newKey = newName.toLower();
            // Keys are lower-case, so a change from "year" to "Year" leaves the key as it was, and
            // the movies are not rewritten for it here.
            if (newName.isEmpty() || newKey == oldKey)
                continue;
            const DictionaryPtr source = tags ? tags : cached;
            const DictionaryPtr moved = source->value(oldKey).dictionary();
            if (!moved)
                continue;
            // The copy is made at the first rename that applies, and later renames read from it,
            // so they see the earlier results. A movie with none of the old names is neither
            // copied nor written.
            if (!tags)
                tags = deeplyMutableCopy(cached);
            // Onto a name the movie has already: both sets of values, each once.
            const QString value = unionOfValues(stringOf(tags->value(newKey).dictionary(), R::kValue), stringOf(moved, R::kValue));
            tags->remove(oldKey);
            tags->setValue(newKey, Dictionary::make({{R::kTag, newName}, {R::kValue, value}}));
        }
        if (tags)
            movie->setTags(tags);
    }
    if (c.infoTagLists().infoPersistentTagNames())
        for (const QString& old : renames->keys())
            c.infoTagLists().infoPersistentTagNames()->remove(old.toLower());
}

void PMInfoTagEditor::storePersistentTagNames()
{
    PMMainController& c = m_controller;
    if (!c.infoTagLists().infoPersistentTagNames())
        c.infoTagLists().setInfoPersistentTagNames(Dictionary::make());
    // Names are only added here; deleteInfoTag() and applyGlobalRenames() are what take them away.
    // The record list must not be null, which absorbInfoTags() checks before calling.
    for (const Value& v : *c.infoPanelState().infoTags()) {
        const QString tag = R::tag(v.dictionary());
        if (!tag.trimmed().isEmpty())
            c.infoTagLists().infoPersistentTagNames()->setValue(tag.toLower(), tag);
    }
    const DictionaryPtr stored = defaults().dictionaryForKey(prefs::keys::PersistentTags);
    // The setting is written only when the names differ, and as a deep copy, so later changes to
    // the live dictionary don't reach the stored one.
    if (!stored || !stored->isEqual(*c.infoTagLists().infoPersistentTagNames()))
        defaults().setObject(Value(deeplyMutableCopy(c.infoTagLists().infoPersistentTagNames())), prefs::keys::PersistentTags);
    // The kept names decide which metadata is imported as tags: only when that changed do
    // the movies' tags need reading again (a library-wide rebuild).
    const QSet<QString> importedBefore = c.libraryIndex().importTagNames();
    if (c.updateImportTagNames(true) != importedBefore)
        for (auto it = c.libraryIndex().movieRepresentationsByID().cbegin(); it != c.libraryIndex().movieRepresentationsByID().cend(); ++it)
            if (it.value())
                it.value()->invalidateCachedTags();
}

// Gives the movie's complete new set of tags: apart from the notes, a tag with no record in the
// list is left out and so lost once the set is applied. The value must hold a movie, as it is used
// without a null test.
DictionaryPtr PMInfoTagEditor::rebuiltTags(const Value& movieValue, qsizetype index, const std::optional<QString>& notes)
{
    PMMainController& c = m_controller;
    PMMovieRepresentationPrototype* movie = PMMovie(movieValue);
    const DictionaryPtr current = movie->cachedTags();
    const bool single = numberOfMovies() == 1;
    auto tags = Dictionary::make();
    auto put = [&](const QString& key, const QString& tag, const QString& value) {
        // Two records that end under one name keep the values of both.
        const QString merged = tags->contains(key) ? unionOfValues(stringOf(tags->value(key).dictionary(), R::kValue), value) : value;
        tags->setValue(key, Dictionary::make({{R::kTag, tag}, {R::kValue, merged}}));
    };
    auto decoded = [&](const QStringList& values, const QString& key) {
        const auto& decode = PMMovieRepresentationServices::shared().decodeMetaReferencesInStrings;
        return PMCSVStringWithFields(decode ? decode(values, movie, key, index) : values, QString(), false);
    };
    for (const Value& v : *c.infoPanelState().infoTags()) {
        const DictionaryPtr record = v.dictionary();
        const QString tag = R::tag(record);
        if (tag.trimmed().isEmpty())
            continue;
        const QString key = tag.toLower();
        const QString original = stringOf(record, R::kOriginal);
        // A record with an original name finds the movie's entry under that name but is written
        // under its present one: with original "Year" and tag "Released", the lookup uses "year"
        // and the result goes to "released".
        const QString lookup = original.isEmpty() ? key : original.toLower();
        const DictionaryPtr entry = current ? current->value(lookup).dictionary() : nullptr;
        const long long state = record->value(R::kState).toLongLong();
        // One value for all: the record's text replaces whatever the movie had. An empty value is
        // still put under its key, so the tag stays with no values.
        if (single || R::isImmutable(record) || state == 1) {
            const QString value = R::value(record);
            put(key, tag, value.isEmpty() ? QString() : decoded(cachedCSVFields(value), key));
        } else if (state == 0) {
            // Switched off, the movie keeps its own value exactly as it is, without decoding, and
            // a movie that lacks the tag does not gain it.
            if (entry)
                put(key, tag, stringOf(entry, R::kValue));
        } else {
            // Merged per movie: the values switched on for all, and the movie's own values
            // that were not switched off.
            const QStringList checked = stringList(record, R::kChecked);
            const QStringList unchecked = stringList(record, R::kUnchecked);
            QStringList values;
            // With Drama checked and Action unchecked, a movie holding action, Comedy ends with
            // Drama, Comedy. A value in neither list is the movie's own and survives.
            for (const QString& value : checked)
                if (!containsIgnoringCase(values, value))
                    values << value;
            const QString own = stringOf(entry, R::kValue);
            if (!own.isEmpty())
                for (const QString& value : cachedCSVFields(own))
                    if (!value.trimmed().isEmpty() && !containsIgnoringCase(unchecked, value) && !containsIgnoringCase(values, value))
                        values << value;
            put(key, tag, values.isEmpty() ? QString() : decoded(values, key));
        }
    }
    // No notes given means each movie keeps its own, an empty text removes them, and any other
    // text replaces them.
    if (!notes) {
        if (const DictionaryPtr entry = current ? current->value(QStringLiteral("notes")).dictionary() : nullptr)
            tags->setValue(QStringLiteral("notes"), deeplyMutableCopy(entry));
    } else if (!notes->isEmpty()) {
        const auto& decode = PMMovieRepresentationServices::shared().decodeMetaReferencesInString;
        const QString text = decode ? decode(*notes, movie, QString(), true, false, index, nullptr) : *notes;
        // The text is tested again after decoding, because its references may have come out as
        // nothing but white space.
        if (!text.trimmed().isEmpty())
            tags->setValue(QStringLiteral("notes"), Dictionary::make({{R::kTag, QStringLiteral("Notes")}, {R::kValue, text}}));
    }
    return tags;
}

void PMInfoTagEditor::absorbInfoTags(const std::optional<QString>& notes, const std::optional<long long>& rating)
{
    PMMainController& c = m_controller;
    if (!c.infoPanelState().infoTags() || !c.infoPanelState().infoMovieRepresentations())
        return;
    // 1. The metadata no longer imported.
    if (m_replacementImportTagNames) {
        // This is stored before storePersistentTagNames(), so that its call of
        // updateImportTagNames() runs with the new setting in place.
        auto names = Array::make();
        for (const QString& name : *m_replacementImportTagNames)
            names->append(Value(name));
        defaults().setObject(Value(names), prefs::keys::ImportMetadataNames);
    }
    // 2-3. Renames for the whole library, then the names kept.
    applyGlobalRenames();
    storePersistentTagNames();
    c.invalidateTagTypes();
    // 4-6. Every edited movie, from the records; the notes as typed (white space alone is none).
    std::optional<QString> notesText = notes;
    // White space becomes an empty text and not an absent one, so it removes the notes; an absent
    // text would leave each movie's notes alone.
    if (notesText && notesText->trimmed().isEmpty())
        notesText = QString();
    c.infoPanelState().clearInfoDecodedMetaReferenceCache();
    // Every movie's tags are read before any is written, so that every movie is rebuilt from
    // the library as the editor showed it.
    std::vector<std::pair<PMMovieRepresentationPrototype*, DictionaryPtr>> rebuilt;
    qsizetype index = 0;
    for (const Value& v : *c.infoPanelState().infoMovieRepresentations()) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie)
            continue;
        // The index advances only for entries that are movies, so references that use it number
        // the movies without gaps.
        rebuilt.emplace_back(movie, rebuiltTags(v, index++, notesText));
    }
    for (auto& [movie, tags] : rebuilt) {
        // Without a rating the movies keep theirs. A given one is held to the range 0 to 5, so 7
        // is set as 5.
        if (rating)
            movie->setRating(double(std::clamp(*rating, 0LL, 5LL)));
        movie->setTags(tags);
    }
    // The tag types were refreshed after the renames for the rebuild; the tags just set have
    // outdated them again.
    c.invalidateTagTypes();
}

void PMInfoTagEditor::forgetInfoTagEditorState(bool forgetEdits)
{
    PMMainController& c = m_controller;
    // New arrays are put in place instead of emptying the old ones, so a caller still holding an
    // old list keeps its contents. Full and shown list start as the same array, as
    // filterInfoTags() leaves them when nothing is hidden. The edited movies and the rating are
    // not reset here.
    c.infoPanelState().setInfoTags(Array::make());
    c.infoTagLists().setFilteredInfoTags(c.infoPanelState().infoTags());
    c.infoTagLists().setInfoPersistentTagNames(Dictionary::make());
    c.infoTagLists().setInfoGloballyRenamedTagNames(nullptr);
    c.infoPanelState().clearInfoDecodedMetaReferenceCache();
    m_replacementImportTagNames.reset();
    m_notes = nullptr;
    if (forgetEdits)
        c.invalidateTagTypes();
}
