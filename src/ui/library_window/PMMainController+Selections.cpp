// The selections of the library window: the source list's items and the shown group
// content's items (the grid, or the list table of the shown movies). Every library
// update rebuilds the tree, so the objects behind a selection may be replaced: freezing
// records a selection in a form that survives that (the objects, "parent>>item" IDs for
// proxies, the group items' IDs) and unfreezing finds the new objects again.
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "library/model/PMLibraryWindowState.h"
#include "ui/library_window/SelectionsInternal.h"

#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <functional>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;
using namespace selectionsInternal;

namespace {

// Reads, changes and preserves the two selections of the library window, the source list's and the
// shown group's. Selecting library items opens their ancestors, looks up their rows and selects
// those, while group items are found by ID in the grid or the list table. Around a rebuild,
// freezeSelections records both in the window controller, and unfreezeSelections turns the record
// back into current objects and rows. A freeze level counts nesting, so each freeze needs a
// matching unfreeze or release. The outermost unfreeze also corrects the selection, runs a refresh
// that is owed, and restores focus and scroll position.
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

} // namespace

bool PMMainController::isSelectionFrozen() const
{
    return libraryWindowController().selectionFreezeLevel() > 0;
}

// ---------------------------------------------------------------------------
// Selection access

ArrayPtr PMMainController::groupListItemsForIndexSet(const QList<qsizetype>& indexes)
{
    // The result is not null, but it may be empty. Rows outside the shown movies are skipped: with
    // five movies, rows 1 and 7 give one item.
    auto items = Array::make();
    for (qsizetype index : indexes)
        if (libraryWindowState().groupMovieItems() && index >= 0 && index < libraryWindowState().groupMovieItems()->count())
            items->append(libraryWindowState().groupMovieItems()->at(index));
    return items;
}

ArrayPtr PMMainController::selectedGroupListItems()
{
    return groupListItemsForIndexSet(libraryWindowController().groupListAccess().selectedRows());
}

void PMMainController::selectGroupItemsWithIDs(const QStringList& ids)
{
    if (libraryWindowController().isGroupViewShown()) {
        libraryWindowController().groupView()->selectItemsWithIDs(ids);
        return;
    }
    // An empty list of IDs selects no rows, which is how callers clear the selection.
    const QSet<QString> wanted(ids.begin(), ids.end());
    QList<qsizetype> rows;
    if (libraryWindowState().groupMovieItems() && !wanted.isEmpty())
        for (qsizetype row = 0; row < libraryWindowState().groupMovieItems()->count(); ++row)
            if (PMLibraryItem* item = PMItem(libraryWindowState().groupMovieItems()->at(row)); item && wanted.contains(item->uniqueLibraryID()))
                rows.append(row);
    PMGroupListAccess& list = libraryWindowController().groupListAccess();
    list.selectRows(rows);
    if (!rows.isEmpty())
        list.scrollRowToVisible(rows.first());
}

void PMMainController::clearGroupItemSelection(QObject*)
{
    selectGroupItemsWithIDs({});
}

ArrayPtr PMMainController::libraryItemsForIndexSet(const QList<qsizetype>& indexes)
{
    // Null, not an empty array, stands for "nothing selected" here, both for no rows and for rows
    // that hold no item.
    if (indexes.isEmpty())
        return nullptr;
    PMLibraryListAccess& list = libraryWindowController().libraryListAccess();
    const qsizetype rows = list.numberOfRows();
    auto items = Array::make();
    for (qsizetype row : indexes)
        if (row >= 0 && row < rows)
            if (const Value item = list.itemAtRow(row); !item.isNull())
                items->append(item);
    return items->isEmpty() ? nullptr : items;
}

ArrayPtr PMMainController::selectedLibraryItems()
{
    return libraryItemsForIndexSet(libraryWindowController().libraryListAccess().selectedRows());
}

QSet<QString> PMMainController::selectedLibraryContainerIDs()
{
    QSet<QString> ids;
    // Files in the selection are passed over, and so are containers without an ID.
    if (const ArrayPtr items = selectedLibraryItems())
        for (const Value& v : *items)
            if (PMLibraryContainer* container = PMContainer(v))
                if (const QString id = container->uniqueLibraryID(); !id.isEmpty())
                    ids.insert(id);
    return ids;
}

PMLibraryContainerPtr PMMainController::selectedContainer()
{
    // The first container in the order the list reports its rows. Files before it are skipped.
    if (const ArrayPtr items = selectedLibraryItems())
        for (const Value& v : *items)
            if (PMContainer(v))
                return PMContainerPtr(v);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Revealing and selecting

bool PMMainController::revealLibraryItems(const ArrayPtr& items, bool select)
{
    PMLibraryListAccess& list = libraryWindowController().libraryListAccess();
    // Opening the ancestors comes first and happens even when nothing is to be selected, since an
    // item inside a closed container has no row to find.
    if (items)
        for (const Value& item : *items)
            if (const ArrayPtr ancestors = ancestorsOfLibraryItem(item))
                for (const Value& ancestor : *ancestors) // nearest first
                    if (!list.isItemExpanded(ancestor))
                        list.expandItem(ancestor);
    // The return value tells whether something was selected, so revealing alone answers false.
    if (!select || !items)
        return false;
    QList<qsizetype> rows;
    // Items without a row are left out, and one that has a row is enough for success. When none
    // has, the old selection stays.
    for (const Value& item : *items)
        if (const qsizetype row = list.rowForItem(item); row >= 0)
            rows.append(row);
    if (rows.isEmpty())
        return false;
    // Duplicates go and the rows are put in order, so the one scrolled to is the topmost.
    rows = sortedUnique(rows);
    list.selectRows(rows);
    list.scrollRowToVisible(rows.first());
    return true;
}

bool PMMainController::revealLibraryItem(const Value& item, bool select)
{
    // A null item becomes an empty list, which selects nothing and returns false.
    return revealLibraryItems(item.isNull() ? Array::make() : Array::make({item}), select);
}

bool PMMainController::selectLibraryItems(const ArrayPtr& items)
{
    return revealLibraryItems(items, true);
}

bool PMMainController::selectLibraryItem(const Value& item)
{
    return revealLibraryItem(item, true);
}

void PMMainController::addAndSelectLibraryItem(const Value& item, const PMLibraryContainerPtr& toStorage, ArrayPtr* getSiblings)
{
    // The last of the selected items decides where the new one goes. With no selection a null
    // reference is passed on.
    const ArrayPtr selected = selectedLibraryItems();
    addAndSelectLibraryItem(item, toStorage, selected && !selected->isEmpty() ? selected->at(selected->count() - 1) : Value(), false,
                            getSiblings);
}

void PMMainController::addAndSelectLibraryItem(const Value& item, const PMLibraryContainerPtr& toStorage, const Value& withSelectedItem,
                                               bool assumeExpanded, ArrayPtr* getSiblings)
{
    // Two storages matter below: the library's own section, and the index's source storage, which
    // as a destination stands for that section.
    const PMLibraryContainerPtr own = pellisSourceStorageSection();
    const PMLibraryContainerPtr library = libraryIndex().existingSourceStorage();
    ArrayPtr target;
    qsizetype index = -1; // -1 appends
    // The two helpers cover the cases where the selected item gives no position: append to the
    // storage asked for, or to the own section when none was.
    auto appendToStorage = [&] {
        const PMLibraryContainerPtr storage = toStorage == library ? own : toStorage;
        target = storage ? storage->rawChildren() : nullptr;
        index = -1;
    };
    auto withoutReference = [&] {
        if (toStorage) {
            appendToStorage();
        } else {
            target = own ? own->rawChildren() : nullptr;
            index = -1;
        }
    };

    const PMLibraryContainerPtr reference = PMContainerPtr(withSelectedItem);
    // From here the place is chosen in order: no selected item, a selected item outside the wanted
    // storage, then inside or beside the selected item.
    if (!PMItem(withSelectedItem)) {
        withoutReference();
    } else if (toStorage && (topLevelAncestorOfItem(withSelectedItem) != toStorage
                             || (toStorage == library && reference != own
                                 && !(own && ancestorsOfLibraryItem(withSelectedItem)
                                      && ancestorsOfLibraryItem(withSelectedItem)->indexOfIdentical(own.get()) >= 0)))) {
        // The selected item lies under another top-level ancestor or, when the whole library was
        // asked for, outside its own section. The new item must not follow it there.
        appendToStorage();
    } else {
        bool placed = false;
        if (reference) {
            const bool expanded = assumeExpanded || libraryWindowController().libraryListAccess().isItemExpanded(withSelectedItem);
            // A top-level section takes the item in even when closed: as first child when open, so
            // that it shows right below, and at the end when closed.
            if (!reference->topLevelRole().isEmpty() || reference == own) {
                target = reference->rawChildren();
                index = expanded ? 0 : -1;
                placed = true;
            } else if (expanded && !reference->isSmartGroup()) {
                // An open ordinary group takes the item as its first child. A closed group or a
                // smart group does not, and the item goes beside it.
                target = reference->rawChildren();
                index = 0;
                placed = true;
            }
        }
        if (!placed) {
            qsizetype referenceIndex = -1;
            const ArrayPtr siblings = siblingsOfLibraryItem(withSelectedItem, libraryIndex().library(), &referenceIndex, nullptr, nullptr);
            const PMLibraryContainerPtr parent = parentOfLibraryItem(withSelectedItem);
            // A smart group's children are not a place to insert into, so a selected item inside
            // one gives no position.
            if (siblings && !(parent && parent->isSmartGroup())) {
                target = siblings;
                // Right after the selected item: found at index 2, the new one goes to 3. An item
                // not found among its siblings means appending.
                index = referenceIndex < 0 ? -1 : referenceIndex + 1;
            } else {
                withoutReference();
            }
        }
    }
    // Without a target nothing is added, and the caller's siblings pointer is left unwritten.
    if (!target)
        return;
    // Both -1 and an index past the end append. With three children, index 3 still counts as a
    // valid insertion at the end.
    if (index < 0 || index > target->count())
        target->append(item);
    else
        target->insert(index, item);
    // The library is updated before selecting, because the new item has no row in the source list
    // until then.
    updateLibraryAndInvalidateDependencies(true, false, true);
    selectLibraryItem(item);
    if (getSiblings)
        *getSiblings = target;
}

// ---------------------------------------------------------------------------
// Correcting the library selection, and the first selection

void PMMainController::correctLibrarySelection()
{
    // The token is held until the method returns, spanning the selection changes made below. A
    // call that gets none leaves before the counts are touched.
    const std::shared_ptr<void> correcting = libraryWindowController().beginCorrectingLibrarySelection();
    if (!correcting)
        return;
    // The counts start again from zero and grow with each item kept, so they describe the
    // corrected selection and not the one found.
    libraryWindowState().setSelectedLibraryContainerCount(0);
    libraryWindowState().setSelectedLibraryFileCount(0);

    PMLibraryListAccess& list = libraryWindowController().libraryListAccess();
    const ArrayPtr selected = selectedLibraryItems();
    auto kept = Array::make();
    ArrayPtr referenceSiblings;
    bool sawOnlineItem = false;
    bool sawSubdivision = false;
    if (selected) {
        for (const Value& item : *selected) {
            PMLibraryItem* libraryItem = PMItem(item);
            if (!libraryItem || !list.shouldSelectItem(item))
                continue;
            // These two flags gather over the selection so far, including items that are dropped
            // further down, so the order of the items matters.
            sawOnlineItem = sawOnlineItem || libraryItem->isOnlineItem();
            sawSubdivision = sawSubdivision || libraryItem->isSmartGroupSubdivision();
            if (kept->isEmpty()) {
                // The first item that has siblings sets the group the others must belong to. With
                // A and B in one container and C in another, A and B stay and C goes. The
                // exception is a selection with a smart group subdivision and no online item so
                // far, which may span containers.
                referenceSiblings = siblingsOfLibraryItem(item);
                if (!referenceSiblings)
                    continue;
            } else if (!(referenceSiblings && referenceSiblings->indexOfIdentical(item.objectPointer()) >= 0)
                       && !(!sawOnlineItem && sawSubdivision)) {
                continue;
            }
            kept->append(item);
            if (libraryItem->isContainer())
                libraryWindowState().setSelectedLibraryContainerCount(libraryWindowState().selectedLibraryContainerCount() + 1);
            else
                libraryWindowState().setSelectedLibraryFileCount(libraryWindowState().selectedLibraryFileCount() + 1);
        }
    }
    // Items that may not be selected leave the selection; none left clears it.
    if (selected && kept->count() < selected->count() && !selectLibraryItems(kept))
        list.selectRows({});

    // Runs after the selection and its counts are settled, since the refresh shows the window for
    // them.
    updateUserInterface();
    // An online container with no movies to show is waiting for a search, so the cursor goes to
    // the search field if that is empty and not yet in use.
    if (libraryWindowState().groupItemsParent() && !libraryWindowState().groupItemsParent()->onlineRole().isEmpty() && (!libraryWindowState().groupMovieItems() || libraryWindowState().groupMovieItems()->isEmpty())
        && libraryWindowController().searchField() && libraryWindowController().searchField()->text().isEmpty() && !libraryWindowController().searchField()->hasFocus())
        libraryWindowController().searchField()->setFocus(Qt::OtherFocusReason);
}

void PMMainController::selectFirstLibraryItem()
{
    PMLibraryListAccess& list = libraryWindowController().libraryListAccess();
    const qsizetype rows = list.numberOfRows();
    if (rows >= 2) {
        // The first child of the smart groups is preferred. If there is none, or it has no row
        // because its section is closed, the rows are searched instead.
        if (const PMLibraryContainerPtr smartGroups = storageWithName(QStringLiteral("Smart Groups"), nullptr, false)) {
            const ArrayPtr children = smartGroups->sortedChildren();
            if (children && !children->isEmpty())
                if (const qsizetype row = list.rowForItem(children->at(0)); row >= 0) {
                    list.selectRows({row});
                    return;
                }
        }
        // Top-level rows are headings and are passed over: with rows at levels 0, 0 and 1, the
        // third is chosen, provided it may be selected.
        for (qsizetype row = 1; row < rows; ++row)
            if (list.levelForRow(row) >= 1 && list.shouldSelectItem(list.itemAtRow(row))) {
                list.selectRows({row});
                return;
            }
    }
    list.selectRows({});
}

void PMMainController::setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem()
{
    // The stored ID may be empty, belong to a container that no longer exists, or to one without a
    // row. All three lead to the first item.
    const QString id = defaults().stringForKey(prefs::keys::LibrarySelection);
    if (const PMLibraryContainerPtr container = id.isEmpty() ? nullptr : libraryIndex().containersByID().value(id))
        if (selectLibraryItem(Value(container)))
            return;
    selectFirstLibraryItem();
}

// ---------------------------------------------------------------------------
// Freezing

// The selections survive a rebuild of the library tree; freezes nest.
void PMMainController::freezeSelections()
{
    // An inner freeze just raises the level. The outer record has to stay, since the tree may
    // already have been rebuilt and the selection lost.
    if (libraryWindowController().selectionFreezeLevel() > 0) {
        libraryWindowController().nestSelectionFreeze();
        return;
    }
    PMLibraryListAccess& list = libraryWindowController().libraryListAccess();
    PMLibraryWindowController::FrozenSelections frozen;
    frozen.libraryRect = list.visibleRect();

    // Proxies and external media records are made anew by every rebuild: they are found
    // again through their parent's ID and their own.
    auto library = Array::make();
    PMLibraryContainerPtr parent;
    if (const ArrayPtr selected = selectedLibraryItems()) {
        for (const Value& item : *selected) {
            PMLibraryItem* libraryItem = PMItem(item);
            if (!libraryItem)
                continue;
            // Containers and ordinary files are recorded as objects. A container of external media
            // is among them, and unfreezing looks it up by its ID.
            if (libraryItem->isContainer() || !(libraryItem->isProxy() || libraryItem->isExternalMediaItem())) {
                library->append(item);
                continue;
            }
            // The parent found for the previous item is tried first, which spares a search for
            // each of several siblings.
            if (!(parent && parent->rawChildren()->indexOfIdentical(item.objectPointer()) >= 0))
                parent = parentOfLibraryItem(item);
            if (!parent)
                continue;
            library->append(Value(parent->uniqueLibraryID() + QStringLiteral(">>") + libraryItem->uniqueLibraryID()));
        }
    }
    frozen.library = library;

    QStringList group;
    const bool grid = libraryWindowController().isGroupViewShown();
    const ArrayPtr groupItems = grid ? libraryWindowController().groupView()->selectedItems() : selectedGroupListItems();
    if (groupItems)
        for (const Value& v : *groupItems)
            if (PMLibraryItem* item = PMItem(v))
                if (const QString id = item->uniqueLibraryID(); !id.isEmpty())
                    group.append(id);
    // Set even when the list is empty, so that unfreezing also restores the state of nothing being
    // selected.
    frozen.group = group;
    frozen.groupViewHadFocus = grid ? libraryWindowController().groupView()->hasFocus() : libraryWindowController().groupListAccess().isFirstResponder();
    // The freeze begins after everything has been read, and the record moves into the window
    // controller.
    libraryWindowController().beginSelectionFreeze(std::move(frozen));
}

void PMMainController::unfreezeSelections()
{
    // The call returns the level before it was lowered: zero or less means there was no freeze to
    // end, and 1 means this is the outermost one.
    const long long levelBefore = libraryWindowController().leaveSelectionFreeze();
    if (levelBefore <= 0)
        return;
    // Restoring both selections updates the status once, at the end.
    const PMStatusFieldsHold statusHold;
    PMLibraryListAccess& list = libraryWindowController().libraryListAccess();
    // The rows and the refresh count are noted before restoring. Comparing them later shows
    // whether restoring changed the rows or already refreshed the window.
    const QList<qsizetype> rowsBefore = list.selectedRows();
    const int refreshesBefore = libraryWindowController().userInterfaceRefreshCount();

    auto resolved = Array::make();
    if (libraryWindowController().frozenSelections().library) {
        for (const Value& recorded : *libraryWindowController().frozenSelections().library) {
            if (recorded.isString()) {
                const QString text = recorded.string();
                const qsizetype separator = text.indexOf(QStringLiteral(">>"));
                // Both halves need text: "P>>" and ">>I" are skipped.
                if (separator <= 0 || separator + 2 >= text.size())
                    continue;
                if (const PMLibraryContainerPtr parent = libraryIndex().containersByID().value(text.left(separator))) {
                    // The child as the source list shows it: a search active in the parent
                    // has results of its own that are not the list's rows.
                    const QString childID = text.mid(separator + 2);
                    const ArrayPtr shown = outlineViewChildrenOfContainer(parent);
                    Value child = shown ? objectWithUniqueLibraryID(*shown, childID) : Value();
                    // A child that the source list does not show at the moment is still looked for
                    // in the parent itself.
                    if (child.isNull())
                        child = parent->childWithUniqueLibraryID(childID);
                    if (!child.isNull())
                        resolved->append(child);
                }
                continue;
            }
            PMLibraryItem* item = PMItem(recorded);
            // Other objects are used as recorded. If such an object is gone from the tree, it
            // simply has no row when the selection is made.
            if (!item || !(item->isSmartGroupSubdivision() || item->isExternalMediaItem())) {
                resolved->append(recorded);
                continue;
            }
            // Subdivisions and media categories are made anew by every rebuild: the one with
            // the same ID, else the one whose ID starts alike and that holds the same movies.
            const QString id = item->uniqueLibraryID();
            if (const PMLibraryContainerPtr same = libraryIndex().containersByID().value(id)) {
                // Two recorded items can lead to the same new container, which is added once.
                if (resolved->indexOfIdentical(same.get()) < 0)
                    resolved->append(Value(same));
                continue;
            }
            // The part before the last "::" is the prefix: an ID "A::x" gives "A". Keys starting
            // with it are just candidates, and the set of movies decides.
            const qsizetype cut = id.lastIndexOf(QStringLiteral("::"));
            PMLibraryContainer* recordedContainer = PMContainer(recorded);
            if (cut < 0 || !recordedContainer)
                continue;
            const QString prefix = id.left(cut);
            const QSet<QString> movies = recordedContainer->allMovieChildrenUniqueLibraryIDs();
            // An empty set would equal that of any other empty container and pick one at random.
            if (movies.isEmpty())
                continue;
            QStringList keys = libraryIndex().containersByID().keys();
            // A hash has no fixed order. Sorting makes the same container win each time when
            // several hold the same movies.
            std::sort(keys.begin(), keys.end());
            for (const QString& key : keys) {
                if (!key.startsWith(prefix))
                    continue;
                const PMLibraryContainerPtr candidate = libraryIndex().containersByID().value(key);
                if (candidate && candidate->allMovieChildrenUniqueLibraryIDs() == movies) {
                    if (resolved->indexOfIdentical(candidate.get()) < 0)
                        resolved->append(Value(candidate));
                    break;
                }
            }
        }
    }
    // The fallback waits for the outermost unfreeze, because an inner one still leaves the record
    // for a later try.
    if (!selectLibraryItems(resolved) && libraryWindowController().selectionFreezeLevel() == 0) {
        // What was selected is gone (deleted): rather than a blank header over an empty
        // grid, the containers selected before it come back, else the first item.
        const bool hadSelection = libraryWindowController().frozenSelections().library && !libraryWindowController().frozenSelections().library->isEmpty();
        // A selection that was empty when frozen stays empty. The fallback is for selections that
        // have been lost.
        if (!hadSelection)
            list.selectRows({});
        else if (!goBackToRelevantPreviouslySelectedContainersAsPreflightCheck(false))
            selectFirstLibraryItem();
    }

    // An inner unfreeze stops short of this part, so that correction and refresh happen once for a
    // whole nest of freezes.
    if (libraryWindowController().selectionFreezeLevel() == 0) {
        // The same rows announce no change: the selection is corrected (and the window
        // refreshed) all the same, since the objects behind them (or their content) may be
        // new. At the end of a refresh that froze the very objects now selected, that
        // refresh has just shown them as they are: a second one would show the same.
        const auto selectedAsFrozen = [&] {
            const ArrayPtr& frozen = libraryWindowController().frozenSelections().library;
            const ArrayPtr now = selectedLibraryItems();
            if (!frozen || !now || frozen->count() != now->count())
                return false;
            // Items are compared by address and in order. A proxy was recorded as text, so a
            // selection with one in it does not count as the same.
            for (qsizetype i = 0; i < frozen->count(); ++i)
                if (!frozen->at(i).isObject() || frozen->at(i).objectPointer() != now->at(i).objectPointer())
                    return false;
            return true;
        };
        // The correction is spared only inside a running refresh, with the same rows and the same
        // objects behind them.
        const bool unchanged = libraryWindowController().userInterfaceRefreshDepth() > 0 && list.selectedRows() == rowsBefore && selectedAsFrozen();
        // Cleared after the comparison above, which still reads it.
        libraryWindowController().frozenSelections().library = nullptr;
        if (list.selectedRows() == rowsBefore && !unchanged) {
            // The level is raised during the correction, so that a freeze and unfreeze made inside
            // it nest and do not come through this outermost part again.
            libraryWindowController().nestSelectionFreeze();
            correctLibrarySelection();
            libraryWindowController().leaveSelectionFreeze();
        }
        // The refresh a library update left for now, unless restoring the selection ran one.
        if (PMInterfaceRefreshAwaitsUnfreeze) {
            // The flag is cleared before the refresh, so that an unfreeze inside that refresh does
            // not find it set and start another.
            PMInterfaceRefreshAwaitsUnfreeze = false;
            if (libraryWindowController().userInterfaceRefreshCount() == refreshesBefore)
                updateUserInterface();
        }
        PMInterfaceRefreshShowsNewRatingsOnly = false;
    }

    // The group's items follow the source list's selection, so they are selected after it. Before
    // that, the IDs might be looked for in the wrong container's content.
    if (libraryWindowController().frozenSelections().group)
        selectGroupItemsWithIDs(*libraryWindowController().frozenSelections().group);

    if (libraryWindowController().selectionFreezeLevel() == 0) {
        libraryWindowController().frozenSelections().group.reset();
        // Focus goes to whichever of the grid and the list table is shown now, even if it was the
        // other one that had it when frozen.
        if (libraryWindowController().frozenSelections().groupViewHadFocus) {
            if (libraryWindowController().groupView() && libraryWindowController().isGroupViewShown()) {
                if (!libraryWindowController().groupView()->hasFocus() && libraryWindowController().groupView()->focusPolicy() != Qt::NoFocus)
                    libraryWindowController().groupView()->setFocus(Qt::OtherFocusReason);
            } else if (!libraryWindowController().groupListAccess().isFirstResponder()) {
                libraryWindowController().groupListAccess().makeFirstResponder();
            }
        }
        libraryWindowController().frozenSelections().groupViewHadFocus = false;
        const QRectF recorded = libraryWindowController().frozenSelections().libraryRect;
        if (recorded.height() > 0.1) {
            // The list may have become shorter: a recorded rectangle from 900 to 1200 in a list of
            // height 1000 leaves 900 to 1000.
            QRectF visible = recorded.intersected(list.bounds());
            if (!visible.isEmpty()) {
                // The height is also held to that of the scroll view, which may have shrunk since
                // the freeze.
                visible.setHeight(std::min(visible.height(), list.enclosingScrollViewHeight()));
                list.scrollRectToVisible(visible);
                libraryWindowController().frozenSelections().libraryRect = QRectF();
            }
        }
    }
}

void PMMainController::releaseFrozenSelections()
{
    // With an outer freeze still open the record is kept for it. Otherwise it is let go without
    // restoring anything, in contrast to unfreezeSelections.
    if (libraryWindowController().leaveSelectionFreeze() > 1)
        return;
    libraryWindowController().releaseSelectionFreeze();
    // Let go inside a refresh (the player took the window): that refresh is the one owed.
    PMInterfaceRefreshAwaitsUnfreeze = false;
    // Cleared together with the flag above, so that no later refresh is narrowed to ratings by a
    // request that has been settled.
    PMInterfaceRefreshShowsNewRatingsOnly = false;
}
