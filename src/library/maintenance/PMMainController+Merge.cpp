// Merging the records of duplicates into one, merging movie parts into a sequence bundle
// (a folder with the extension "mseq") and splitting such a bundle again. Files move only
// for sequences; records of the parts go only once the bundle's record exists, and a
// bundle's record only once its parts have records, so no file is left without one.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/NSArray+PMExtensions.h"
#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/maintenance/PMMergeableMovies.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/FileOperations.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

using namespace pmmaintenance;
using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::Value;

namespace {

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

void showStatus(PMMainController& c, const QString& text)
{
    c.libraryUpkeep().maintenanceWindow().progressUpdate(text, -1);
}

// Removes the item from its siblings; false when it is not found there.
bool removeFromSiblings(PMMainController& c, const Value& item)
{
    // The index is checked against the item itself before anything is removed, so a stale or
    // missing position cannot take out a neighbour.
    qsizetype index = -1;
    const ArrayPtr siblings = c.siblingsOfLibraryItem(item, &index);
    if (!siblings || index < 0 || index >= siblings->count() || !PMIsSameItem(siblings->at(index), item))
        return false;
    siblings->removeAt(index);
    return true;
}

} // namespace

// Asks for the sorted form, which has an effect only for sequence parts and only while Serialize
// is off.
ArrayPtr PMMainController::mergeableMovieRepresentations(const ArrayPtr& items)
{
    return PMMergeableMovieRepresentations(items, true);
}

// Reads a selection in one of two ways. If it splits cleanly into present records and the
// duplicates they name, the result is a list of dictionaries with "Revenant" and "Duplicates".
// Otherwise, if the items are distinct present files, it is a list of their records, to be joined
// as a sequence. Null means neither reading fits. mergeSequence() tells the two apart by whether
// the first element is a movie.
ArrayPtr PMMergeableMovieRepresentations(const ArrayPtr& items, bool sortSequence)
{
    if (!items || items->count() < 2)
        return nullptr;
    for (const Value& v : *items) {
        PMMovieRepresentationPrototype* m = PMMovie(v);
        if (!m || m->isExternalMediaItem())
            return nullptr;
    }
    QSet<QString> metPaths;
    metPaths.reserve(items->count());
    auto revenants = Array::make();
    QHash<QString, Value> duplicatesByID;
    auto candidates = Array::make();
    bool revenantReadingPossible = true;
    for (const Value& v : *items) {
        PMMovieRepresentationPrototype* m = PMMovie(v);
        const Value record = m->nonProxySelf();
        const QString path = m->path();
        const bool present = !m->isMissing();
        // An empty path counts as new, so records without a path are not taken for copies of one
        // another.
        const bool pathIsNew = path.isEmpty() || !metPaths.contains(path);
        // Among items that carry duplicate IDs, a present one with a path not met before is a
        // revenant. One that is missing, or repeats a path already met, is filed by its ID as a
        // duplicate to be claimed. With two present records on the same path, the selection order
        // therefore decides which one survives.
        if (m->duplicateIDs()) {
            if (present && pathIsNew) {
                revenants->append(v);
                if (!path.isEmpty()) {
                    metPaths.insert(path);
                    // A package can be a revenant but not a part of a sequence. Leaving it out of
                    // the candidates makes the count test at the end refuse the sequence reading.
                    if (!isPackagePath(path))
                        candidates->append(record);
                }
            } else {
                duplicatesByID.insert(m->uniqueLibraryID(), v);
            }
        } else {
            // An item without duplicate IDs can only be a sequence part, so one that is missing,
            // has no path, repeats a path or is a package rules out both readings at once.
            if (!present || path.isEmpty() || !pathIsNew || isPackagePath(path))
                return nullptr;
            metPaths.insert(path);
            candidates->append(record);
            revenantReadingPossible = false;
        }
    }
    // Each revenant claims the selected duplicates it lists. Say A is present and lists B and C,
    // which are missing: A takes both, nothing is left over and one set results. Add a missing D
    // that A does not list, and D stays unclaimed; the sequence reading then has one candidate for
    // four items, and the result is null.
    if (revenantReadingPossible && !revenants->isEmpty()) {
        auto sets = Array::make();
        bool allTook = true;
        for (const Value& r : *revenants) {
            PMMovieRepresentationPrototype* m = PMMovie(r);
            const QString ownID = m->uniqueLibraryID();
            QSet<const void*> taken;
            auto duplicates = Array::make();
            for (const Value& idValue : *m->duplicateIDs()) {
                const QString id = idValue.string();
                // The ID list may contain the record's own ID, which must not make it a duplicate
                // of itself.
                if (id == ownID)
                    continue;
                const auto found = duplicatesByID.find(id);
                if (found == duplicatesByID.end())
                    continue;
                duplicates->append(found.value());
                // A claimed duplicate leaves the table, so two revenants that list the same ID
                // cannot both absorb it.
                duplicatesByID.erase(found);
            }
            // A revenant with nothing to absorb spoils the whole reading. Two present files that
            // carry duplicate IDs but have no duplicates selected therefore end up as sequence
            // candidates.
            if (duplicates->isEmpty()) {
                allTook = false;
                break;
            }
            sets->append(Value(platform::Dictionary::make({{QStringLiteral("Revenant"), r}, {QStringLiteral("Duplicates"), Value(duplicates)}})));
        }
        if (allTook && duplicatesByID.isEmpty())
            return sets;
    }
    // Fewer candidates than items means something selected cannot be a part, and a partial
    // sequence is not offered.
    if (candidates->count() != items->count())
        return nullptr;
    // With Serialize on, the order of the selection is meaningful and is kept; mergeSequence() may
    // write it into the file names.
    if (sortSequence && !defaults().boolForKey(prefs::keys::Serialize))
        PMSortLibraryItemsInPlace(candidates, QStringLiteral("GroupListName"), false, nullptr);
    return candidates;
}

ArrayPtr PMMainController::mergeableMovieRepresentations()
{
    return mergeableMovieRepresentations(libraryUpkeep().maintenanceWindow().cachedInfoMovieRepresentationsSorted(false));
}

// Folds the metadata of the duplicates into their revenant and drops their records; no file is
// moved or deleted. The earliest addition date, the latest playback, the sum of the counters and
// the highest rating win. For example, a revenant added at 200 with counter 3 and rating 2, merged
// with a duplicate added at 100 with counter 2 and rating 4, ends with 100, 5 and 4.
bool PMMainController::mergeRevenantDuplicates(const ArrayPtr& revenantSets)
{
    if (!revenantSets || revenantSets->isEmpty())
        return false;
    platform::Alert alert;
    alert.messageText = localized("Merge duplicate references?");
    alert.informativeText = localized("Are you sure you want to merge metadata for the selected duplicate sets and eliminate the redundant references?");
    alert.buttons = {localized("Merge & Eliminate"), localized("Cancel")};
    // Button 0 is the first in the list, the one that confirms. Any other answer leaves before a
    // record is changed.
    if (platform::runAlert(alert).button != 0)
        return false;
    libraryUpkeep().maintenanceWindow().freezeSelections();
    auto removed = Array::make();
    for (const Value& setValue : *revenantSets) {
        const DictionaryPtr set = setValue.dictionary();
        PMMovieRepresentationPrototype* revenant = set ? PMMovie(set->value(QStringLiteral("Revenant"))) : nullptr;
        const ArrayPtr duplicates = set ? set->value(QStringLiteral("Duplicates")).array() : nullptr;
        if (!revenant || !duplicates)
            continue;
        platform::Date added = revenant->additionDate();
        platform::Date lastPlayed = revenant->lastPlaybackDate();
        std::uint64_t counter = revenant->counter();
        double rating = revenant->rating();
        // A date of zero seconds and the "never" date both mean that there is none. Without this
        // test a zero would win as the earliest addition date.
        auto known = [](const platform::Date& d) { return d.secondsSince1970 != 0 && !isNeverDate(d); };
        for (const Value& d : *duplicates) {
            PMMovieRepresentationPrototype* duplicate = PMMovie(d);
            if (!duplicate)
                continue;
            const Value record = duplicate->nonProxySelf();
            qsizetype index = -1;
            const ArrayPtr siblings = siblingsOfLibraryItem(record, &index);
            // A duplicate without a place in the library is passed over completely: it gives
            // neither tags nor counts and is not listed as removed.
            if (!siblings || index < 0) {
                PMLog("no siblings");
                continue;
            }
            // A tag holds its values in one separated string, so it is split and the values are
            // added one by one; adding the string whole would make a single value of it.
            if (const DictionaryPtr tags = duplicate->cachedTags())
                for (auto it = tags->begin(); it != tags->end(); ++it)
                    if (const DictionaryPtr tag = it.value().dictionary())
                        for (const QString& value : PMCSVFieldsFromString(tag->value(QStringLiteral("Value")).string(), PMCSVDefaultFieldSeparator()))
                            revenant->addValue(value, tag->value(QStringLiteral("Tag")).string());
            const platform::Date otherAdded = duplicate->additionDate();
            if (known(otherAdded) && (!known(added) || otherAdded.secondsSince1970 < added.secondsSince1970))
                added = otherAdded;
            const platform::Date otherPlayed = duplicate->lastPlaybackDate();
            if (known(otherPlayed) && (!known(lastPlayed) || otherPlayed.secondsSince1970 > lastPlayed.secondsSince1970))
                lastPlayed = otherPlayed;
            counter += duplicate->counter();
            rating = std::max(rating, duplicate->rating());
            if (PMIsSameItem(siblings->at(index), record))
                siblings->removeAt(index);
            removed->append(record);
        }
        if (known(added))
            revenant->setAdditionDate(added);
        // Playback date and counter are written as a pair. If no playback date is known or the
        // counter is zero, the revenant keeps what it had.
        if (known(lastPlayed) && counter >= 1) {
            revenant->setLastPlaybackDate(lastPlayed);
            revenant->userSettings()->setValue(QStringLiteral("Counter"), Value(std::uint64_t(counter)));
        }
        revenant->setRating(rating);
    }
    // Playback is stopped if the current movie is among the dropped records, before the update
    // runs without them.
    playbackDelegate().chooseNoMovieIfMovieRepresentationsContainCurrent(removed);
    libraryLifecycle().setCleanUpCachedImages(true);
    updateLibraryWithFrozenSelections();
    // A deferred save is enough here because no files moved, unlike in mergeSequence() and
    // splitSequence().
    saveLibrarySoon();
    return true;
}

// Takes the items handed over or, failing that, the current selection. The steps run in an order
// that can be undone: confirm, create the bundle, move the files, make the bundle's record, and
// only then drop the records of the parts. Returns true only when the bundle has a record.
bool PMMainController::mergeSequence(const Value& representedObject)
{
    ArrayPtr items = representedObject.array();
    if (!items)
        items = mergeableMovieRepresentations();
    if (!items || items->isEmpty()) {
        PMLog("no mergeable items");
        platform::beep();
        return false;
    }
    // Elements that are not movies are the revenant sets built by
    // PMMergeableMovieRepresentations(), which need a different merge.
    if (!PMMovie(items->at(0)))
        return mergeRevenantDuplicates(items);
    // Parts are files: a record without a path would put the bundle nowhere in particular.
    for (const Value& v : *items)
        if (!PMMovie(v) || PMMovie(v)->path().isEmpty()) {
            PMLog("no mergeable items");
            platform::beep();
            return false;
        }
    const bool serialize = defaults().boolForKey(prefs::keys::Serialize);
    QStringList names;
    for (const Value& v : *items)
        names << PMMovie(v)->displayName();
    // "Trip 1" and "Trip 2" share "Trip ", which is trimmed to "Trip". Names with nothing in
    // common give an empty prefix, and the first item lends its name instead.
    QString bundleName = commonPrefix(names).trimmed();
    if (bundleName.isEmpty())
        bundleName = PMMovie(items->at(0))->displayNameWithExtension(false);
    // Numbers are needed only when the chosen order differs from the order by name. If the two
    // agree, the names alone already keep the parts in sequence.
    const bool numbered = serialize && !PMLibraryItemsAreSorted(items, QStringLiteral("GroupListName"), false);
    platform::Alert alert;
    alert.messageText = serialize ? localized("Bundle files?") : localized("Merge sequence?");
    // clang-format off
    const char* text = "Do you want the following files to be treated as one combined file?\n\n%@\n\nAll listed files will be moved inside one bundle named:\n\n%@";
    // clang-format on
    alert.informativeText = platform::format(localized(text), namesListForItems(items, !serialize), bundleName);
    alert.buttons = {serialize ? localized("Bundle") : localized("Move & Merge"), localized("Cancel")};
    // Nothing on disk or in the library has been touched up to here, so cancelling needs no
    // undoing.
    if (platform::runAlert(alert).button != 0)
        return false;

    PMMovieRepresentationPrototype* first = PMMovie(items->at(0));
    const QString safeBundleName = cleanFilename(bundleName);
    // The bundle is placed beside the first part, even if other parts come from elsewhere, under a
    // name that is still free.
    const QString bundlePath = availablePath(folderOf(first->path()) + QLatin1Char('/') + safeBundleName + QStringLiteral(".mseq"));
    if (bundlePath.isEmpty()) {
        PMLog("no bundle path");
        platform::beep();
        return false;
    }
    if (!checkFolderPathAndCreateIfNecessary(bundlePath)) {
        PMLog("cannot create bundle at <%@>", bundlePath);
        platform::beep();
        return false;
    }
    // The bundle's record will later take the first part's place. The position is looked up before
    // any file moves, so that a failure costs no more than deleting the new, still empty folder.
    qsizetype firstIndex = -1;
    const ArrayPtr firstSiblings = siblingsOfLibraryItem(first->nonProxySelf(), &firstIndex);
    if (!firstSiblings || firstIndex < 0) {
        PMLog("no merge siblings");
        platform::beep();
        deleteFolder(bundlePath, QStringList());
        return false;
    }
    // Playback of a part has to end before its file is moved away. From here to the end there is
    // no early return, because the frozen selections and the progress sheet are released by the
    // last steps.
    playbackDelegate().chooseNoMovieIfMovieRepresentationsContainCurrent(items);
    libraryUpkeep().maintenanceWindow().freezeSelections();
    importController().showProgressSheet(false);

    // Both paths are kept so that the move can be undone if the bundle gets no record.
    struct MovedPart {
        Value record;
        QString from, to;
    };
    QList<MovedPart> moved;
    long long totalDuration = 0;
    for (const Value& v : *items) {
        PMMovieRepresentationPrototype* part = PMMovie(v);
        showStatus(*this, platform::format(localized("Moving: %@..."), part->displayName()));
        qsizetype index = -1;
        // A part that has no place in the library stays where it is; the others are still merged.
        if (!siblingsOfLibraryItem(part->nonProxySelf(), &index) || index < 0) {
            PMLog("freak item <%@>", part->displayName());
            continue;
        }
        const QString from = part->path();
        QString name = cleanFilename(part->displayNameWithExtension(true));
        if (numbered) {
            const QString extension = QFileInfo(from).suffix();
            // Counting the parts already moved leaves no gap when one is skipped. The third part
            // moved into "Trip" with extension "avi" becomes "Trip.3.avi"; without an extension
            // the number goes in front of its own name, as in "3.Name".
            const unsigned long count = (unsigned long)moved.size() + 1;
            name = extension.isEmpty() ? platform::format("%lu.%@", count, name) : platform::format("%@.%lu.%@", safeBundleName, count, extension);
        }
        const QString target = availablePath(bundlePath + QLatin1Char('/') + name);
        if (target.isEmpty()) {
            PMLog("no bundle path for item <%@>", part->displayName());
            continue;
        }
        QString finalPath, error;
        if (!platform::moveItem(from, target, platform::NameConflict::UseFreeName, &finalPath, &error)) {
            PMLog("cannot move item <%@> to path <%@>", part->displayName(), target);
            continue;
        }
        // The move may settle on another free name, so the path actually used is recorded; moving
        // back from the planned one could miss the file.
        moved.append({part->nonProxySelf(), from, finalPath.isEmpty() ? target : finalPath});
        // A negative cached duration counts as zero and does not shorten the total.
        totalDuration += std::max(0LL, part->durationIfCached(true));
    }
    bool merged = false;
    // One moved part is enough to go on. Parts that could not be moved keep their records, since
    // only those in this list are taken out of the library below.
    if (!moved.isEmpty()) {
        const PMMovieRepresentationOriginalPtr bundle = PMMovieRepresentationOriginal::movieRepresentationWithPath(bundlePath);
        if (!bundle) {
            // Without a record for the bundle its parts go back where they were, with theirs.
            PMLog("cannot create merged item with path <%@>", bundlePath);
            // Going back must not replace anything, so a file that has meanwhile taken the old
            // place makes the move fail. The part then stays in the bundle folder and the failure
            // is logged.
            for (const MovedPart& part : std::as_const(moved))
                if (!platform::moveItem(part.to, part.from, platform::NameConflict::Fail))
                    PMLog("cannot move path <%@> back to path <%@>", part.to, part.from);
            deleteFolder(bundlePath, QStringList());
        } else {
            showStatus(*this, platform::format(localized("Moving: %@..."), bundleName));
            std::optional<platform::Date> added;
            double rating = 0;
            for (const Value& v : *items) {
                PMMovieRepresentationPrototype* part = PMMovie(v);
                // The addition date comes from the first part alone, not from the earliest one; if
                // that part has none, the bundle's own date is left as it is.
                if (!added && PMMovie(items->at(0)) == part && part->additionDate().secondsSince1970 != 0)
                    added = part->additionDate();
                bundle->addTagValuesFromMovieRepresentation(*part, false);
                rating = std::max(rating, part->rating());
            }
            for (const MovedPart& part : std::as_const(moved))
                removeFromSiblings(*this, part.record);
            const Value bundleValue(std::static_pointer_cast<platform::Object>(bundle));
            // Taking out the parts may have shortened this list. If the first part was at 3 and
            // two others at 1 and 2 in a list of four, one entry remains, and 3 is cut to 1, the
            // end of the list.
            qsizetype at = std::min(firstIndex, firstSiblings->count());
            firstSiblings->insert(at, bundleValue);
            // Date, rating and duration are set only when the parts supplied a value, so the new
            // record is not overwritten with zeros.
            if (added)
                bundle->setAdditionDate(*added);
            if (rating > 0)
                bundle->setRating(rating);
            if (totalDuration > 0)
                bundle->setDuration(totalDuration);
            libraryLifecycle().setCleanUpCachedImages(true);
            merged = true;
        }
    } else {
        // No part could be moved, so the folder made for the bundle is taken away again and the
        // records stay as they were.
        deleteFolder(bundlePath, QStringList());
    }
    updateLibraryWithFrozenSelections();
    // Files moved: the index says so at once, so that a crash cannot leave it naming the
    // parts where they no longer are.
    saveLibrary();
    libraryUpkeep().maintenanceWindow().hideProgressSheetIfVisible();
    return merged;
}

// Splitting needs exactly one item that is present and is a package; otherwise the result is an
// empty value. The real record is returned, not a proxy for it, because its place among its
// siblings is needed later.
Value PMMainController::splittableMovieRepresentation(const ArrayPtr& items)
{
    if (!items || items->count() != 1)
        return {};
    PMMovieRepresentationPrototype* m = PMMovie(items->at(0));
    if (!m || m->isMissing() || !isPackagePath(m->path()))
        return {};
    return m->nonProxySelf();
}

Value PMMainController::splittableMovieRepresentation()
{
    return splittableMovieRepresentation(libraryUpkeep().maintenanceWindow().cachedInfoMovieRepresentationsSorted(false));
}

// The reverse of mergeSequence(): moves the parts out beside the bundle and makes a record for
// each one that arrives. Returns true as soon as one part has a record, even if the bundle itself
// has to remain.
bool PMMainController::splitSequence(const Value& representedObject)
{
    Value recordValue = PMMovie(representedObject) ? PMMovie(representedObject)->nonProxySelf() : splittableMovieRepresentation();
    PMMovieRepresentationPrototype* bundle = PMMovie(recordValue);
    // Tested again because a movie handed over directly has not passed through
    // splittableMovieRepresentation().
    if (!bundle || !isPackagePath(bundle->path())) {
        PMLog("no splittable item");
        platform::beep();
        return false;
    }
    const QString bundlePath = bundle->path();
    QStringList parts;
    // A stable order: the names as the sort engine compares them.
    QStringList entries = platform::folderEntryNames(bundlePath);
    std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) { return PMCompareNamesBySortString(a, b) < 0; });
    for (const QString& entry : std::as_const(entries)) {
        if (isTabooFilenameOrSequence(entry))
            continue;
        const QString path = bundlePath + QLatin1Char('/') + entry;
        // A package inside the bundle counts as a part and is moved whole.
        if (isFolderPath(path) && !isPackagePath(path))
            continue; // a plain subfolder stays
        parts << path;
    }
    if (parts.isEmpty()) {
        PMLog("no sequence movies");
        platform::beep();
        return false;
    }
    const bool serialize = defaults().boolForKey(prefs::keys::Serialize);
    platform::Alert alert;
    alert.messageText = serialize ? localized("Unbundle files?") : localized("Split sequence?");
    alert.informativeText =
        platform::format(localized("Do you want these files to be extracted from their enclosing bundle?\n\n%@"), namesListForItems(nullptr, parts, true, false, {}));
    alert.buttons = {serialize ? localized("Unbundle") : localized("Split"), localized("Cancel")};
    if (platform::runAlert(alert).button != 0)
        return false;
    qsizetype bundleIndex = -1;
    // The bundle's position is fixed before any file moves; without one the new records would have
    // nowhere to go.
    const ArrayPtr siblings = siblingsOfLibraryItem(recordValue, &bundleIndex);
    if (!siblings || bundleIndex < 0) {
        PMLog("no split siblings");
        platform::beep();
        return false;
    }
    playbackDelegate().chooseNoMovieIfMovieRepresentationsContainCurrent(Array::make({recordValue}));
    libraryUpkeep().maintenanceWindow().freezeSelections();
    importController().showProgressSheet(false);
    // Read once up front and given to each new record. The bundle's playback counter and last
    // playback date are not handed on.
    const platform::Date added = bundle->additionDate();
    const DictionaryPtr tags = bundle->cachedTags();
    const double rating = bundle->rating();
    const QString outside = folderOf(bundlePath);
    QList<PMMovieRepresentationOriginalPtr> made;
    for (const QString& part : std::as_const(parts)) {
        const QString fileName = QFileInfo(part).fileName();
        showStatus(*this, platform::format(localized("Extracting: %@..."), fileName));
        // Goes into the folder that holds the bundle, under a free name, so a file of the same
        // name there is not replaced.
        const QString target = availablePath(outside + QLatin1Char('/') + fileName);
        QString finalPath;
        if (target.isEmpty() || !platform::moveItem(part, target, platform::NameConflict::UseFreeName, &finalPath)) {
            PMLog("cannot move path <%@> to path <%@>", part, target);
            continue;
        }
        // When the move reports no path of its own, the planned target is the one used.
        if (finalPath.isEmpty())
            finalPath = target;
        const PMMovieRepresentationOriginalPtr record = PMMovieRepresentationOriginal::movieRepresentationWithPath(finalPath);
        if (!record) {
            // A part that gets no record of its own goes back into the bundle.
            PMLog("cannot create item with path <%@>", finalPath);
            // Its old name in the bundle must still be free, otherwise the move fails and is
            // logged. A part that returns keeps the bundle from being deleted below.
            if (!platform::moveItem(finalPath, part, platform::NameConflict::Fail))
                PMLog("cannot move path <%@> back to path <%@>", finalPath, part);
            continue;
        }
        if (added.secondsSince1970 != 0)
            record->setAdditionDate(added);
        if (tags && !tags->isEmpty())
            for (auto it = tags->begin(); it != tags->end(); ++it)
                if (const DictionaryPtr tag = it.value().dictionary())
                    for (const QString& value : PMCSVFieldsFromString(tag->value(QStringLiteral("Value")).string(), PMCSVDefaultFieldSeparator()))
                        record->addValue(value, tag->value(QStringLiteral("Tag")).string());
        if (rating > 0)
            record->setRating(rating);
        made << record;
    }
    // The bundle's record goes only when the bundle is gone; one that still holds parts
    // (that could not move, or a plain subfolder) keeps its record, the new ones after it.
    const bool bundleGone = deleteFolder(bundlePath, QStringList()) || !platform::pathExists(bundlePath);
    // With the bundle at 4 and three new records, they go to 4, 5 and 6 if the bundle is gone, or
    // to 5, 6 and 7 if it stays. Counting up after each insertion keeps them in the sorted order
    // of the parts.
    qsizetype at = bundleIndex;
    if (bundleGone) {
        if (PMIsSameItem(siblings->at(bundleIndex), recordValue))
            siblings->removeAt(bundleIndex);
    } else {
        ++at;
    }
    // The position is capped at the end of the list, since inserting beyond it is not possible.
    for (const PMMovieRepresentationOriginalPtr& record : std::as_const(made))
        siblings->insert(std::min(at++, siblings->count()), Value(std::static_pointer_cast<platform::Object>(record)));
    libraryLifecycle().setCleanUpCachedImages(true);
    updateLibraryWithFrozenSelections();
    // Files moved: saved at once, as after a merge.
    saveLibrary();
    libraryUpkeep().maintenanceWindow().hideProgressSheetIfVisible();
    return !made.isEmpty();
}
