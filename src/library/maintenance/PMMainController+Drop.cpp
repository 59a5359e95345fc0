// Files and library items entering or moving inside the library tree: drags from the
// source list and the list, the validation and acceptance of drops on the three views,
// the import they lead to (its steps: PMImportController+Import.cpp), and the placing of
// new movie records.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMDropWindow.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMPasteboard.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/FilePromises.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <algorithm>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

const QString kSubdivisionBranch = QStringLiteral("Subdivision Branch");
// Both strings are looked up on containers as keys, and the code here asks whether the key is
// present, not what value it holds.
const QString kLibrarySection = QStringLiteral("Library Section");
const QString kURIListType = QStringLiteral("text/uri-list");
// collectMoviesByLocation starts at depth 0 and still walks siblings at depth 256; at 257 it turns
// back. This bounds the recursion however deeply the containers are nested.
constexpr int kMaximumWalkDepth = 256;

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// The container counts as manually sorted when its primary sort criterion begins with
// kGroupListIndex. The criterion is handed out whatever the answer, because callers pass it on to
// rearrangeChildrenAsPreflightCheck when the order is not manual yet.
bool isManuallySorted(PMLibraryContainer& container, QString* getCriterion = nullptr)
{
    const QString criterion = container.primarySortCriterionFromCSVString(nullptr, nullptr, true);
    if (getCriterion)
        *getCriterion = criterion;
    return criterion.startsWith(kGroupListIndex);
}

// A null container answers false, so callers may ask before they know whether there is a proposed
// parent.
bool hasSubdivisionBranch(const PMLibraryContainerPtr& container)
{
    return container && container->contains(kSubdivisionBranch);
}

// Where the library window's list or source list shows `display` (in display order, which
// runs against the raw order when the container sorts descending), the raw index at which
// a drop above display row `row` lands.
qsizetype rawDropIndex(const ArrayPtr& raw, qsizetype row, const ArrayPtr& display, bool descending)
{
    // In ascending order the new item takes the raw place of the row it is dropped above, which is
    // what dropIndexInRawArray finds.
    if (!descending)
        return PMMainController::dropIndexInRawArray(raw, row, display);
    // Above row r lies right after the r-th item in raw order; below the last row is the
    // start of the raw children.
    const qsizetype count = display ? display->count() : 0;
    // With raw children A, B, C shown as C, B, A, a drop below the last row (row 3) has to show up
    // under A, which is raw index 0.
    if (row >= count)
        return 0;
    // In the same example a drop above row 1 (B, raw index 1) gives 2, so the new item sits
    // between B and C in raw order and shows between C and B. A negative row is treated as row 0,
    // and a displayed item that is missing from the raw children sends the drop to their end.
    const qsizetype index = raw->indexOfIdentical(display->at(std::max<qsizetype>(row, 0)).objectPointer());
    return index < 0 ? raw->count() : index + 1;
}

// The movies below the siblings (not below smart groups), first occurrence per location,
// in the order a search of the tree meets them.
void collectMoviesByLocation(const ArrayPtr& siblings, QHash<QString, Value>& byLocation, int depth)
{
    if (!siblings || depth > kMaximumWalkDepth)
        return;
    for (const Value& sibling : *siblings) {
        if (PMMovieRepresentationPrototype* movie = PMMovie(sibling)) {
            const QString key = PMMovieLocationKey(movie->URL());
            // The map keeps the sibling met first, so a later occurrence of the same location does
            // not replace the record that addLibraryItems will find.
            if (!byLocation.contains(key))
                byLocation.insert(key, sibling);
        } else if (PMLibraryContainer* container = PMContainer(sibling); container && !container->isSmartGroup()) {
            collectMoviesByLocation(container->rawChildren(), byLocation, depth + 1);
        }
    }
}

// The library's own movie section as it stands (validation must not make it).
PMLibraryContainerPtr existingOwnSection(const PMLibraryContainerPtr& libraryStorage)
{
    if (!libraryStorage)
        return nullptr;
    // A section has to carry the section key and also be the library's own storage section; other
    // sections below the same storage are passed over. Callers treat a null answer as a refused
    // drop.
    for (const Value& child : *libraryStorage->rawChildren())
        if (PMLibraryContainer* section = PMContainer(child); section && section->contains(kLibrarySection) && section->isPellisSourceStorageSection())
            return PMContainerPtr(child);
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Placing movies

// Places the given items (or, without items, records for the URLs that the library's own
// movie section does not hold yet) into the siblings at the index (-1 appends); every
// occurrence of the URLs' files leaves the temporary storage first. The movie records
// concerned are collected; answers whether there are any.
bool PMMainController::addLibraryItems(const ArrayPtr& libraryItems, const QList<QUrl>& withURLs, const ArrayPtr& defaultSiblings,
                                       qsizetype atIndex, Array* collectMovieRepresentations)
{
    Array ownCollection;
    Array& collection = collectMovieRepresentations ? *collectMovieRepresentations : ownCollection;
    // The caller's array may already hold records from earlier steps. Success is therefore judged
    // by growth since this point, not by whether the array is empty.
    const qsizetype collectedBefore = collection.count();
    const bool givenItems = libraryItems && !libraryItems->isEmpty();

    // First decide what is placed and collected, so that a placement that collects
    // nothing leaves the library as it was.
    std::vector<Value> toPlace;
    const PMLibraryContainerPtr temporary = storageWithName(QStringLiteral("Temporary"), nullptr, false);
    // Keys are movie locations in the library's own section. URLs found here are collected but not
    // placed again, and the temporary storage is not searched for them further down.
    QHash<QString, Value> known;
    if (const PMLibraryContainerPtr section = pellisSourceStorageSection())
        collectMoviesByLocation(section->rawChildren(), known, 0);
    if (!givenItems) {
        for (const QUrl& url : withURLs) {
            const QString key = PMMovieLocationKey(url);
            const auto found = known.constFind(key);
            if (found != known.constEnd()) {
                // The existing record stays where it is in the tree: it is collected for the
                // caller but not added to toPlace.
                collection.append(*found);
                continue;
            }
            // A URL for which no record can be made is skipped, and the remaining URLs are still
            // handled.
            const PMMovieRepresentationOriginalPtr record = PMMovieRepresentationOriginal::movieRepresentationWithURL(url);
            if (!record)
                continue;
            // A file named twice in one drop gets one record.
            known.insert(key, Value(record));
            collection.append(Value(record));
            toPlace.push_back(Value(record));
        }
    } else {
        for (const Value& item : *libraryItems) {
            // A container is placed as one item, while the records it contributes to the
            // collection are the movies below it. The two lists can therefore differ in length: a
            // dropped group with three movies gives one placement and three collected records.
            if (PMLibraryContainer* container = PMContainer(item)) {
                for (const Value& movie : *container->allNonProxyMovieChildren())
                    collection.append(movie);
            } else {
                collection.append(item);
            }
            toPlace.push_back(item);
        }
        // A file that is known only from the temporary storage moves to the drop position
        // with its record, instead of leaving the library together with its settings.
        if (temporary) {
            // Locations covered by the given items, directly or through a container, must not be
            // fetched from the temporary storage as well, or the file would be placed twice.
            QSet<QString> placed;
            for (const Value& item : *libraryItems) {
                if (PMMovieRepresentationPrototype* movie = PMMovie(item))
                    placed.insert(PMMovieLocationKey(movie->URL()));
                else if (PMLibraryContainer* container = PMContainer(item))
                    for (const Value& movie : *container->allNonProxyMovieChildren())
                        placed.insert(PMMovieLocationKey(PMMovie(movie)->URL()));
            }
            for (const QUrl& url : withURLs) {
                const QString key = PMMovieLocationKey(url);
                if (placed.contains(key) || known.contains(key))
                    continue;
                Value inTemporary;
                if (!nonSmartPlaylistSiblingsOfLibraryItemWithURL(url.toString(QUrl::FullyEncoded), temporary->rawChildren(), &inTemporary, nullptr,
                                                                  nullptr, nullptr))
                    continue;
                PMLibraryItem* item = PMItem(inTemporary);
                // The search may meet a proxy, so the record behind it is resolved first. The
                // proxy itself is removed from the temporary storage below, and placing the
                // original keeps the record in the library.
                const Value original = item ? item->nonProxySelf() : Value();
                if (!PMMovie(original))
                    continue;
                // Noting the location at once keeps a second URL for the same file from placing
                // the record again.
                placed.insert(key);
                collection.append(original);
                toPlace.push_back(original);
            }
        }
    }
    // This return has to come before the removal below, since from there on the temporary storage
    // is changed.
    if (collection.count() == collectedBefore)
        return false;

    // A file that is placed somewhere leaves the temporary storage (every occurrence).
    qsizetype index = atIndex;
    // Items to place were gathered beforehand, so they are still held in toPlace when their old
    // occurrences are taken out here.
    if (temporary) {
        for (const QUrl& url : withURLs) {
            const QString urlString = url.toString(QUrl::FullyEncoded);
            // Every removal shifts the positions behind it and a file may occur several times, so
            // the search starts afresh until it finds nothing or gives no usable index.
            for (;;) {
                qsizetype found = -1;
                const ArrayPtr siblings = nonSmartPlaylistSiblingsOfLibraryItemWithURL(urlString, temporary->rawChildren(), nullptr, &found,
                                                                                       nullptr, nullptr);
                if (!siblings || found < 0 || found >= siblings->count())
                    break;
                siblings->removeAt(found);
                // When the item leaves the very array it will be placed into, the target slides
                // down with the items behind the gap. With a target of 3, removing index 1 makes
                // it 2; removing index 3 or later leaves it alone, and -1 (append) is not touched.
                if (siblings == defaultSiblings && index >= 0 && found < index)
                    --index;
            }
        }
    }

    // Without siblings nothing is inserted, yet the removals above have happened and the collected
    // records are still reported.
    if (defaultSiblings) {
        for (Value& item : toPlace) {
            // Advancing the index keeps the given order: three items placed at 2 end up at 2, 3
            // and 4. An index of -1 or one beyond the end appends instead.
            if (index >= 0 && index <= defaultSiblings->count())
                defaultSiblings->insert(index++, std::move(item));
            else
                defaultSiblings->append(std::move(item));
        }
    }
    return true;
}

// The library window's share of a drag. The source list's members ask the source list
// (src/ui/library_window/PMMainController+SourceList.cpp) and work without it; the
// others follow the window's answers (PMDropWindow) once the window has installed them.
void PMMainController::showSidebarWhileDragging()
{
    if (importController().dropWindow())
        importController().dropWindow()->showSidebarWhileDragging();
}

void PMMainController::updateButtons()
{
    // The drop window may not be installed yet; the player's buttons are updated regardless.
    if (importController().dropWindow())
        importController().dropWindow()->updateButtons();
    playbackDelegate().updatePlayerButtons();
}

// ---------------------------------------------------------------------------
// Drag sources

bool PMMainController::tableView(PMLibraryView tableView, const QList<qsizetype>& writeRowsWithIndexes, QMimeData& toPasteboard)
{
    // Answering false means no drag starts and nothing is written to the pasteboard. The view is
    // written along with the items as the place they were dragged from.
    if (tableView != PMLibraryView::GroupList)
        return false;
    // A drag in the rating column sets the rating instead.
    if (importController().dropWindow() && importController().dropWindow()->groupListColumnOfCurrentEvent() == QLatin1String("GroupListRating"))
        return false;
    setLibraryItems(toPasteboard, libraryUpkeep().maintenanceWindow().groupListItemsForIndexSet(writeRowsWithIndexes), Value(int(PMLibraryView::GroupList)));
    return true;
}

// The whole selection has to pass canDragOrDeleteItems; if it does not, the pasteboard is left as
// it was.
bool PMMainController::outlineView(PMLibraryView outlineView, const ArrayPtr& writeItems, QMimeData& toPasteboard)
{
    if (outlineView != PMLibraryView::LibraryList || !canDragOrDeleteItems(writeItems, nullptr, nullptr))
        return false;
    setLibraryItems(toPasteboard, writeItems, Value(int(PMLibraryView::LibraryList)));
    return true;
}

// ---------------------------------------------------------------------------
// Rules

int PMMainController::externalDragOperation()
{
    // The mode setting counts only while moving or copying to the library is switched on. With it
    // off the answer is a link even if the mode is 1; with it on, mode 1 copies and any other
    // value moves.
    if (!defaults().boolForKey(prefs::keys::MoveCopyToLibrary))
        return PMDragOperationLink;
    return defaults().integerForKey(prefs::keys::MoveCopyToLibraryMode) == 1 ? PMDragOperationCopy : PMDragOperationMove;
}

// Decides by pasteboard types and destination whether files from outside may be dropped. It does
// not look at the files themselves, and the kind of operation comes separately from
// externalDragOperation.
bool PMMainController::shouldDragExternalItemsWithTypes(const QStringList& types, const PMLibraryContainerPtr& toProposedParent)
{
    if (!types.contains(kURIListType) && !types.contains(platform::filesPromisePasteboardType()) && !types.contains(PMImportController::trackListPasteboardType()))
        return false;
    // This type vetoes the drag even when a file type is present as well.
    if (types.contains(PMImportController::imageViewSourcePasteboardType()))
        return false;
    // The sidebar is brought up before the destination is judged, so a drag over a place that
    // refuses it still reveals the sidebar and the other places to drop on.
    showSidebarWhileDragging();
    if (!toProposedParent)
        return true;
    // A null list refuses the drop, while an empty one means the parent is itself at the top
    // level. The list runs from the nearest ancestor to the topmost, so the last entry is the
    // storage the parent belongs to.
    const ArrayPtr ancestors = ancestorsOfLibraryItem(Value(toProposedParent));
    if (!ancestors)
        return false;
    const PMLibraryContainerPtr top = ancestors->isEmpty() ? toProposedParent : PMContainerPtr(ancestors->at(ancestors->count() - 1));
    if (!top)
        return false;
    if (toProposedParent->isSmartGroup()) {
        if (top != storageWithName(QStringLiteral("Smart Groups"), nullptr, false))
            return false;
        // A negative strictness lets files onto any smart group below the Smart Groups storage, 0
        // limits them to groups with the subdivision key, and a positive value refuses them all.
        const long long strictness = defaults().integerForKey(prefs::keys::DragDropStrictness);
        if (strictness < 0)
            return true;
        return strictness == 0 && hasSubdivisionBranch(toProposedParent);
    }
    // Top is not null here, so a storage that does not exist yet cannot match by accident.
    return top == libraryIndex().existingSourceStorage() || top == storageWithName(QStringLiteral("Temporary"), nullptr, false);
}

// Answers which operation a drag of library items would be, without changing the library. The
// index is a raw index among the parent's children, or -1 for a drop on the parent itself. One
// unsuitable item refuses the whole drag, because the loop returns at once instead of skipping it.
int PMMainController::operationForDraggingLibraryItems(const ArrayPtr& items, const PMLibraryContainerPtr& toProposedParent,
                                                       qsizetype atProposedChildIndex, PMLibraryView inOutlineView,
                                                       PMLibraryContainerPtr* createPlaylist)
{
    if (!items || items->isEmpty())
        return PMDragOperationNone;
    showSidebarWhileDragging();
    const PMLibraryContainerPtr& parent = toProposedParent;
    const qsizetype index = atProposedChildIndex;
    const PMLibraryContainerPtr smartGroups = storageWithName(QStringLiteral("Smart Groups"), nullptr, false);
    const PMLibraryContainerPtr temporary = storageWithName(QStringLiteral("Temporary"), nullptr, false);
    const PMLibraryContainerPtr library = libraryIndex().existingSourceStorage();
    const bool outline = inOutlineView != PMLibraryView::None;

    // Movies dropped on the "Smart Groups" storage (or the empty area) make a playlist.
    if (index == -1 && (outline || createPlaylist) && smartGroups && (!parent || parent == smartGroups)) {
        // The storage is handed back so that the source list can retarget the drop to it, and so
        // that the accepting method can tell this case from other copies.
        if (createPlaylist)
            *createPlaylist = smartGroups;
        return PMDragOperationCopy;
    }

    // The flag survives only for a parent inside the Smart Groups tree but below its storage; the
    // branches below clear it elsewhere. Its one use is to let external movies through in the
    // loop.
    bool parentIsSmartPlaylistsFolder = parent && parent->value(QStringLiteral("Smart Playlists Folder")).toBool();
    PMLibraryContainerPtr parentStorage;
    ArrayPtr parentAncestors;
    if (parent) {
        if (parent->isOnlineItem())
            return PMDragOperationNone;
        parentAncestors = ancestorsOfLibraryItem(Value(parent));
        if (!parentAncestors)
            return PMDragOperationNone;
        parentStorage = parentAncestors->isEmpty() ? parent : PMContainerPtr(parentAncestors->at(parentAncestors->count() - 1));
        if (parentStorage && parentStorage == smartGroups) {
            if (parent == smartGroups)
                parentIsSmartPlaylistsFolder = false;
        } else if (parentStorage && (parentStorage == temporary || parentStorage == library)) {
            parentIsSmartPlaylistsFolder = false;
        } else {
            // Parents outside the Smart Groups, Temporary and library storages take no library
            // items.
            return PMDragOperationNone;
        }
    }

    const bool preventProxies = defaults().boolForKey(prefs::keys::PreventMovingOfOriginalsViaProxy);
    const bool parentHasSubdivisionBranch = hasSubdivisionBranch(parent);
    const bool manual = parent && isManuallySorted(*parent);
    const long long sourceListDisplayMode = defaults().integerForKey(prefs::keys::SourceListDisplayMode);

    bool copy = false;
    // Matters only for drops on the parent itself: at least one item has to come from another
    // container, otherwise the drop would change nothing.
    bool someFromElsewhere = false;
    ArrayPtr siblings;
    PMLibraryContainerPtr itemParent;
    for (const Value& draggedItem : *items) {
        PMLibraryItem* item = PMItem(draggedItem);
        if (!item)
            return PMDragOperationNone;
        // Dragged items often share a parent, so the parent and siblings found for the previous
        // item are reused while the next item is among them. Otherwise the ancestors are looked up
        // again; an item without ancestors belongs to the library's top level.
        if (!siblings || siblings->indexOfIdentical(draggedItem.objectPointer()) < 0) {
            const ArrayPtr ancestors = ancestorsOfLibraryItem(draggedItem);
            if (!ancestors)
                return PMDragOperationNone;
            itemParent = ancestors->isEmpty() ? nullptr : PMContainerPtr(ancestors->at(0));
            siblings = itemParent ? itemParent->rawChildren() : libraryIndex().library();
        }
        if (item->isOnlineItem())
            return PMDragOperationNone;
        // Movies from external media can go into a smart playlists folder and nowhere else;
        // containers from there are refused everywhere.
        if (item->isExternalMediaItem() && !(parentIsSmartPlaylistsFolder && item->isMovieRepresentation()))
            return PMDragOperationNone;
        const qsizetype ownIndex = siblings->indexOfIdentical(draggedItem.objectPointer());
        // Dropping an item directly before or after itself leaves the order unchanged. For an item
        // at raw index 3 those are the indexes 3 and 4. The test is limited to single items, since
        // a drag of several may still bring scattered ones together.
        if (items->count() == 1 && itemParent == parent && ownIndex >= 0 && index >= ownIndex && index <= ownIndex + 1)
            return PMDragOperationNone; // at its own place
        if (index == -1 && itemParent != parent)
            someFromElsewhere = true;

        if (PMLibraryContainer* container = PMContainer(draggedItem)) {
            if (!container->topLevelRole().isEmpty() && (index == -1 || parent))
                return PMDragOperationNone;
            if (container->contains(kLibrarySection))
                return PMDragOperationNone;
            if (container->isSmartGroup()) {
                // Smart groups stay inside the Smart Groups tree, and subdivisions of a smart
                // group cannot be moved at all.
                if (!(parentStorage && parentStorage == smartGroups && !container->isSmartGroupSubdivision() && parent))
                    return PMDragOperationNone;
            } else {
                const ArrayPtr ancestors = ancestorsOfLibraryItem(draggedItem);
                const bool belowSmartGroups = smartGroups && ancestors && ancestors->indexOfIdentical(smartGroups.get()) >= 0;
                const bool intoSmartGroups = parentStorage && parentStorage == smartGroups;
                // A plain container keeps to its side of the border between the Smart Groups tree
                // and the rest of the library. It may cross only while it has no children, so no
                // movies change sides along with it.
                if (intoSmartGroups != belowSmartGroups) {
                    if (!(parent && container->rawChildren()->isEmpty()))
                        return PMDragOperationNone;
                } else if (!parent) {
                    return PMDragOperationNone;
                }
            }
            // A smart group takes in no containers, whatever their kind.
            if (parent && parent->isSmartGroup())
                return PMDragOperationNone;
            // A container dropped into itself or into one of its own descendants would cut that
            // branch off from the tree and make it its own ancestor.
            if (parent && (container == parent.get() || (parentAncestors && parentAncestors->indexOfIdentical(container) >= 0)))
                return PMDragOperationNone;
        } else {
            // Movies need a container to go into; they cannot stand at the top level.
            if (!parentStorage)
                return PMDragOperationNone;
            // Between the children of a source-list container movies are placed only where
            // the source list shows them.
            if ((sourceListDisplayMode != 0 || parentStorage != temporary) && sourceListDisplayMode != 1 && outline && index != -1)
                return PMDragOperationNone;
            if (parentStorage == smartGroups) {
                if (!parent->isSmartGroup()) {
                    if (parent == smartGroups || !item->isMovieRepresentation())
                        return PMDragOperationNone;
                    // A playlist receives movies from other containers as copies, so the source
                    // keeps them. One such movie turns the whole drag into a copy, while a drag
                    // purely within the playlist stays a move.
                    if (itemParent != parent)
                        copy = true;
                } else if (manual && itemParent == parent) {
                    // A manually sorted smart group lets its own movies be reordered, which needs
                    // a position between them; a drop on the group gives none.
                    if (index == -1)
                        return PMDragOperationNone;
                } else if (!(parentHasSubdivisionBranch && index == -1)) {
                    // Movies from elsewhere are accepted by a smart group only if it has the
                    // subdivision key and the drop is on the group as a whole.
                    return PMDragOperationNone;
                }
            } else if (preventProxies && item->isProxy()) {
                // With this setting on, a proxy cannot be dragged into the library or temporary
                // tree, where moving it would stand for moving its original.
                return PMDragOperationNone;
            }
        }
    }
    if (index == -1 && !someFromElsewhere)
        return PMDragOperationNone; // all of them are there already
    return copy ? PMDragOperationCopy : PMDragOperationMove;
}

// Translates a position in the shown, possibly filtered list into one in the raw children. With
// raw A, B, C, D and only A and C shown, a drop above row 1 (C) gives 2, behind the hidden B. A
// position past the last shown row gives the raw end; a negative one, or a shown item missing from
// the raw array, gives 0.
qsizetype PMMainController::dropIndexInRawArray(const ArrayPtr& rawArray, qsizetype forIndex, const ArrayPtr& inFilteredArray)
{
    if (forIndex < 0 || !rawArray)
        return 0;
    if (!inFilteredArray || forIndex >= inFilteredArray->count())
        return rawArray->count();
    const qsizetype index = rawArray->indexOfIdentical(inFilteredArray->at(forIndex).objectPointer());
    return index < 0 ? 0 : index;
}

// ---------------------------------------------------------------------------
// The grid

int PMMainController::validateGroupViewDrop(const PMDraggingInfo& info)
{
    // The grid offers no positions between items, so validation uses -1 throughout. A container
    // that stands for a multiple selection is no single destination and refuses the drop.
    const PMLibraryContainerPtr container = libraryWindowState().groupItemsParent();
    if (!container || container->hasMultipleSelectionQuery() || !info.draggingPasteboard)
        return PMDragOperationNone;
    // A null answer means the pasteboard holds no library items, and the drag is then judged by
    // its file types.
    if (const ArrayPtr items = libraryItems(*info.draggingPasteboard))
        return operationForDraggingLibraryItems(items, container, -1, PMLibraryView::None, nullptr);
    return shouldDragExternalItemsWithTypes(info.draggingPasteboard->formats(), container) ? externalDragOperation() : PMDragOperationNone;
}

bool PMMainController::acceptGroupViewDrop(const PMDraggingInfo& info)
{
    const PMLibraryContainerPtr container = libraryWindowState().groupItemsParent();
    if (!container)
        return false;
    // New items go behind the last raw child, and the drop counts as one on the container.
    const ArrayPtr siblings = container->rawChildren();
    return dropFileURLs({}, &info, siblings->count(), siblings, container, true);
}

// ---------------------------------------------------------------------------
// The list

int PMMainController::tableView(PMLibraryView tableView, const PMDraggingInfo& validateDrop, qsizetype* proposedRow,
                                PMTableViewDropOperation* proposedDropOperation)
{
    const PMLibraryContainerPtr container = libraryWindowState().groupItemsParent();
    if (tableView != PMLibraryView::GroupList || !container || !validateDrop.draggingPasteboard || !proposedRow || !proposedDropOperation)
        return PMDragOperationNone;
    if (container->hasMultipleSelectionQuery())
        return PMDragOperationNone;
    const ArrayPtr items = libraryItems(*validateDrop.draggingPasteboard);
    QString criterion;
    // Called here for the criterion alone; the answer is not needed, as the preflight check below
    // decides about positions.
    isManuallySorted(*container, &criterion);
    // Validation only asks whether the container could be rearranged; a switch to manual
    // sorting waits for the drop itself.
    const bool canRearrange = container->rearrangeChildrenAsPreflightCheck(true, criterion);
    // The first item speaks for the whole drag: if it belongs to the shown container, the drag is
    // treated as a rearrangement.
    const bool firstIsChild = items && !items->isEmpty() && parentOfLibraryItem(items->at(0)) == container;
    // Row -1 with On makes the list as a whole the target. It is applied only to accepted drops,
    // so a refusal leaves the proposal as it came.
    auto retargetOnList = [&] {
        *proposedRow = -1;
        *proposedDropOperation = PMTableViewDropOperation::On;
    };
    auto external = [&](bool retarget) {
        if (!shouldDragExternalItemsWithTypes(validateDrop.draggingPasteboard->formats(), container))
            return int(PMDragOperationNone);
        if (retarget)
            retargetOnList();
        return externalDragOperation();
    };

    // Items from elsewhere, or files, on a smart group: there is no position to choose, so an
    // accepted drop is retargeted to the whole list.
    if (container->isSmartGroup() && !firstIsChild) {
        if (!hasSubdivisionBranch(container))
            return PMDragOperationNone;
        if (!items)
            return external(true);
        const int operation = operationForDraggingLibraryItems(items, container, -1, PMLibraryView::None, nullptr);
        if (operation != PMDragOperationNone)
            retargetOnList();
        return operation;
    }
    // What remains for a smart group is moving its own children, which needs a place between rows
    // and an order that can become manual.
    if (container->isSmartGroup() && (*proposedDropOperation != PMTableViewDropOperation::Above || !canRearrange))
        return PMDragOperationNone;
    if (container->isOnlineItem() || *proposedDropOperation == PMTableViewDropOperation::On)
        return PMDragOperationNone;
    // Files keep the proposed row if the container can be rearranged; otherwise they are offered
    // the whole list.
    if (!items)
        return external(!canRearrange);
    if (canRearrange)
        return operationForDraggingLibraryItems(items, container, rawDropIndex(container->rawChildren(), *proposedRow, libraryWindowState().groupMovieItems(), libraryWindowState().groupListSortsDescending()),
                                                PMLibraryView::None, nullptr);
    // Without a rearrangeable order the drop is tried once more as one on the container. Items
    // already in it are refused there, since none of them comes from elsewhere.
    const int operation = operationForDraggingLibraryItems(items, container, -1, PMLibraryView::None, nullptr);
    if (operation != PMDragOperationNone)
        retargetOnList();
    return operation;
}

bool PMMainController::tableView(PMLibraryView tableView, const PMDraggingInfo& acceptDrop, qsizetype row, PMTableViewDropOperation dropOperation)
{
    const PMLibraryContainerPtr container = libraryWindowState().groupItemsParent();
    if (tableView != PMLibraryView::GroupList || !container)
        return false;
    qsizetype index;
    if (dropOperation == PMTableViewDropOperation::Above) {
        QString criterion;
        // The switch to manual sorting has to precede the index, because the index must refer to
        // the raw order into which the items are then inserted.
        if (!isManuallySorted(*container, &criterion))
            container->rearrangeChildrenAsPreflightCheck(false, criterion);
        index = rawDropIndex(container->rawChildren(), row, libraryWindowState().groupMovieItems(), libraryWindowState().groupListSortsDescending());
    } else {
        index = container->rawChildren()->count();
    }
    return dropFileURLs({}, &acceptDrop, index, container->rawChildren(), container, dropOperation == PMTableViewDropOperation::On);
}

// ---------------------------------------------------------------------------
// The source list

int PMMainController::outlineView(PMLibraryView outlineView, const PMDraggingInfo& validateDrop, PMLibraryContainerPtr* proposedItem,
                                  qsizetype* proposedChildIndex)
{
    if (outlineView != PMLibraryView::LibraryList || !validateDrop.draggingPasteboard || !proposedItem || !proposedChildIndex)
        return PMDragOperationNone;
    // Item and child index are working copies. The caller's proposal is overwritten in finish, and
    // only when the drop is accepted at a place other than the proposed one.
    PMLibraryContainerPtr item = *proposedItem;
    qsizetype childIndex = *proposedChildIndex;
    const ArrayPtr items = libraryItems(*validateDrop.draggingPasteboard);
    const QStringList types = validateDrop.draggingPasteboard->formats();
    qsizetype rawIndex = -1;

    auto finish = [&](int operation) {
        if (operation != PMDragOperationNone && (item != *proposedItem || childIndex != *proposedChildIndex)) {
            *proposedItem = item;
            *proposedChildIndex = childIndex;
        }
        // Returns go through finish so that the highlighted row follows the outcome: the
        // container's row for an accepted drop on it, and -1 to clear it for a refusal or a drop
        // between rows.
        libraryUpkeep().maintenanceWindow().setDraggingDestinationDropOnRow(childIndex == -1 && operation != PMDragOperationNone && item ? libraryUpkeep().maintenanceWindow().libraryListRowForItem(Value(item)) : -1);
        return operation;
    };

    if (!item) {
        if (childIndex == -1) {
            // Below the last row library items are taken to land behind the last visible top-level
            // item, which dropIndexInRawArray turns into the raw end of the library.
            if (items)
                childIndex = visibleTopLevelLibraryItems()->count();
        } else if (!items) {
            // Files cannot be placed between top-level rows. On the empty area they pass with
            // index -1 and are directed to the library's own section further down.
            return finish(PMDragOperationNone);
        }
        if (items)
            rawIndex = dropIndexInRawArray(libraryIndex().library(), childIndex, visibleTopLevelLibraryItems());
    } else {
        if (item->isExternalMediaItem())
            return finish(PMDragOperationNone);
        QString criterion;
        const bool manual = isManuallySorted(*item, &criterion);
        const bool canRearrange = item->rearrangeChildrenAsPreflightCheck(true, criterion);
        bool childIndexAllowed = true;
        if (item->isSmartGroup()) {
            const bool firstIsChild = items && !items->isEmpty() && parentOfLibraryItem(items->at(0)) == item;
            if (firstIsChild) {
                // Children of a smart group can be moved between one another but not dropped on
                // the group that already holds them.
                if (childIndex == -1 || !canRearrange)
                    return finish(PMDragOperationNone);
            } else {
                if (!hasSubdivisionBranch(item))
                    return finish(PMDragOperationNone);
                // Other items enter a smart group as a whole, so a proposed position between its
                // children is turned into a drop on it.
                childIndexAllowed = false;
            }
        }
        const PMLibraryContainerPtr library = libraryIndex().existingSourceStorage();
        // The library storage and sections other than the library's own do not take drops
        // themselves; the own section stands in for them. If it does not exist the drop is
        // refused, not answered by creating it.
        if ((library && item == library) || (item->contains(kLibrarySection) && !item->isPellisSourceStorageSection())) {
            item = existingOwnSection(library);
            childIndex = -1;
            if (!item)
                return finish(PMDragOperationNone);
        }
        if (childIndex != -1) {
            // Items are placed between children only in manual order: the container has it
            // or may be switched to it, which the drop itself does.
            Q_UNUSED(manual);
            // The position is kept if the source list shows movies under this container, or if
            // library items other than movies are dragged. Movies, or files, over a container
            // whose movies are not shown there fall back to a drop on the container.
            const bool keep = childIndexAllowed && canRearrange
                              && (outlineViewShowMovieChildrenOfContainer(item) || (items && !containsMovieRepresentationsOnly(*items)));
            if (keep)
                rawIndex = rawDropIndex(item->rawChildren(), childIndex, outlineViewChildrenOfContainer(item), item->sortsDescendingAccordingToAncestor(nullptr));
            else
                childIndex = -1;
        }
    }

    if (!items) {
        if (!shouldDragExternalItemsWithTypes(types, item))
            return finish(PMDragOperationNone);
        if (childIndex != -1 || item)
            return finish(externalDragOperation());
        // Files on the empty area go to the library's own section, provided it has a row in the
        // source list for the highlight to appear on.
        item = existingOwnSection(libraryIndex().existingSourceStorage());
        return finish(item && libraryUpkeep().maintenanceWindow().libraryListRowForItem(Value(item)) >= 0 ? externalDragOperation() : int(PMDragOperationNone));
    }
    PMLibraryContainerPtr playlistStorage;
    const int operation = operationForDraggingLibraryItems(items, item, childIndex == -1 ? -1 : rawIndex, PMLibraryView::LibraryList, &playlistStorage);
    // The Smart Groups storage becomes the target as a whole, so the source list highlights its
    // row instead of a gap between rows.
    if (operation != PMDragOperationNone && playlistStorage) {
        item = playlistStorage;
        childIndex = -1;
    }
    return finish(operation);
}

bool PMMainController::outlineView(PMLibraryView outlineView, const PMDraggingInfo& acceptDrop, const PMLibraryContainerPtr& item, qsizetype childIndex)
{
    if (outlineView != PMLibraryView::LibraryList || !acceptDrop.draggingPasteboard)
        return false;
    bool accepted = false;
    // A drop between rows clears the row highlight and inserts at a raw index. Without an item the
    // siblings are the library's top level, and the index comes from its visible items.
    if (childIndex != -1) {
        libraryUpkeep().maintenanceWindow().setDraggingDestinationDropOnRow(-1);
        ArrayPtr siblings = libraryIndex().library();
        qsizetype rawIndex = dropIndexInRawArray(libraryIndex().library(), childIndex, visibleTopLevelLibraryItems());
        if (item) {
            QString criterion;
            // As in the list, the order is made manual first and the raw index is worked out from
            // the children afterwards.
            if (!isManuallySorted(*item, &criterion))
                item->rearrangeChildrenAsPreflightCheck(false, criterion);
            siblings = item->rawChildren();
            rawIndex = rawDropIndex(siblings, childIndex, outlineViewChildrenOfContainer(item), item->sortsDescendingAccordingToAncestor(nullptr));
        }
        accepted = dropFileURLs({}, &acceptDrop, rawIndex, siblings, item, false);
    } else {
        libraryUpkeep().maintenanceWindow().setDraggingDestinationDropOnRow(item ? libraryUpkeep().maintenanceWindow().libraryListRowForItem(Value(item)) : -1);
        if (!item)
            return false;
        const ArrayPtr siblings = item->rawChildren();
        qsizetype index = siblings->count();
        // The drop rules are asked again to recognise items dropped on the Smart Groups storage.
        // That case is passed on with index -1, while other drops on a container carry the child
        // count, so the import can tell them apart.
        if (const ArrayPtr items = libraryItems(*acceptDrop.draggingPasteboard)) {
            PMLibraryContainerPtr playlistStorage;
            if (operationForDraggingLibraryItems(items, item, -1, PMLibraryView::LibraryList, &playlistStorage) == PMDragOperationCopy && playlistStorage == item)
                index = -1;
        }
        accepted = dropFileURLs({}, &acceptDrop, index, siblings, item, true);
    }
    if (accepted && importController().dropWindow())
        importController().dropWindow()->reloadGroupList();
    return accepted;
}

// ---------------------------------------------------------------------------
// The import

// The import: file URLs (the Open panel's "Add") or a drop, at the raw index of the
// siblings (-1 appends), which are the parent's raw children or the library.
bool PMMainController::dropFileURLs(const QList<QUrl>& fileURLs, const PMDraggingInfo* orDraggedItems, qsizetype atIndex, const ArrayPtr& ofSiblings,
                                    const PMLibraryContainerPtr& parent, bool dropOnParent)
{
    // The suppression and the freeze are raised before anything can fail, so the early failures
    // below have to leave through fail, which undoes both. A plain return false would leave the
    // check suppressed and the selections frozen.
    importController().suppressNonLibraryFilesCheck();
    libraryUpkeep().maintenanceWindow().freezeSelections();
    auto fail = [this] {
        libraryUpkeep().maintenanceWindow().releaseFrozenSelections();
        importController().endNonLibraryFilesCheckSuppression();
        return false;
    };
    // Without a dragging info the call comes with file URLs alone, and both pasteboard and items
    // stay null.
    const QMimeData* pasteboard = orDraggedItems ? orDraggedItems->draggingPasteboard : nullptr;
    const ArrayPtr items = pasteboard ? libraryItems(*pasteboard) : nullptr;
    if (!ofSiblings)
        return fail();
    // The import steps fill this with the items whose files are to go into the library folder. If
    // it stays empty, the import is finished right here.
    ArrayPtr transfer = Array::make();
    ArrayPtr dropped;

    if (!items || items->isEmpty()) {
        // Files from outside (or the Open panel).
        if (!importController().importExternalFiles(fileURLs, pasteboard, atIndex, ofSiblings, parent, *transfer, &dropped))
            return fail();
    } else {
        // Library items dragged inside the program.
        dropped = items;
        if (!importController().importLibraryItems(items, atIndex, ofSiblings, parent, dropOnParent, *transfer))
            return fail();
    }

    // Completion
    const bool organize = !defaults().boolForKey(prefs::keys::DoNotOrganizeLibraryFolder);
    if (!transfer->isEmpty()) {
        const bool copy = defaults().integerForKey(prefs::keys::MoveCopyToLibraryMode) == 1;
        Array collection;
        // The preflight request gathers in collection the records whose files need a transfer. The
        // collection is read right after the call, and if it is empty the import ends as if there
        // were nothing to transfer.
        FileLocationsRequest preflight;
        preflight.items = transfer;
        preflight.move = !copy;
        preflight.copy = copy;
        preflight.preflightCollection = &collection;
        updateFileLocations(preflight);
        if (!collection.isEmpty()) {
            if (copy)
                importController().showProgressSheet(true);
            // The queued transfer runs after this method has returned, so the records go into a
            // shared array that the closure keeps; the local collection is gone by then.
            const ArrayPtr records = Array::make();
            for (const Value& v : collection)
                if (PMMovieRepresentationPrototype* movie = PMMovie(v)) {
                    // The records are marked as moving before the transfer is queued and before
                    // the library update below, so the update already meets them in that state.
                    movie->setIsMoving(true);
                    records->append(v);
                }
            ++PMImportController::layoutCounter();
            // Queued on the main queue, the transfer starts only after the update and the
            // refreezing below. It finishes the import with the same dropped items and organize
            // setting that finishImport gets on the direct path.
            platform::dispatchAsyncMain([this, records, copy, dropped, organize] { importController().transferFilesToLibraryFolder(records, copy, dropped, organize); });
            updateLibraryAndInvalidateDependencies(true, false, true);
            // The selections are let go once after the library update and frozen again, so they
            // are still frozen while the transfer is pending.
            libraryUpkeep().maintenanceWindow().unfreezeSelections();
            libraryUpkeep().maintenanceWindow().freezeSelections();
            return true; // the suppression level stays raised until the transfer ends
        }
    }
    // Reached when no file has to be transferred: the import is finished at once, the library is
    // scheduled for saving, and the suppression raised at the start is lowered again.
    importController().finishImport(dropped, organize);
    saveLibrarySoon();
    importController().endNonLibraryFilesCheckSuppression();
    return true;
}
