/*
 * Connects the library's upkeep to the user interface by handing its requests to the main
 * controller, or to the library window controller or menu controller reached through it. `install`
 * registers one instance as the standard delegate and wires the window's signals to the menus.
 * Apart from that, the methods pass arguments and results through unchanged, except the two
 * refresh requests: these call nobody and only set two shared flags, which record that a refresh
 * is owed and whether ratings alone need it.
 */
#include "ui/commands/PMLibraryWindowCalls.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

using platform::ArrayPtr;
using platform::Value;

void PMLibraryWindowCalls::install()
{
    static bool installed = false;
    if (installed)
        return;
    // Set before the work below, so that a call coming back here while it runs returns at once
    // instead of connecting everything twice.
    installed = true;
    PMMainController& c = PMMainController::mainController();
    // The delegate keeps a reference to the controller, not a share in it, so the controller has
    // to outlive the delegate.
    PMMaintenanceWindowDelegate::setStandard(std::make_shared<PMLibraryWindowCalls>(c));
    // Direct: the fields are updated inside the emit, before the emitter goes on, and not on a
    // later turn of the event loop.
    QObject::connect(&c, &PMMainController::statusFieldsNeedUpdate, &c, [&c] { c.updateStatusFields(); }, Qt::DirectConnection);
    // What the library window asks of the menus.
    PMLibraryWindowController& window = c.libraryWindowController();
    QObject::connect(&window, &PMLibraryWindowController::columnMenuAboutToShow, &c, [&c](QMenu* menu) { c.menuController().populateColumnMenu(menu); });
    QObject::connect(&window, &PMLibraryWindowController::infoMovieRepresentationsForMenuItemRequested, &c,
                     [&c](const QAction* item, bool orShownItems, ArrayPtr* movies) {
                         // The signal returns nothing, so the answer travels through the pointer.
                         // An array already filled in by an earlier listener is kept.
                         if (!*movies)
                             *movies = c.menuController().infoMovieRepresentationsForMenuItem(item, orShownItems);
                     });
}

void PMLibraryWindowCalls::hideProgressSheetIfVisible()
{
    _controller.hideProgressSheetIfVisible();
}

// No count is kept here: every freeze, unfreeze and release reaches the controller, so pairing
// them is up to the callers and the controller.
void PMLibraryWindowCalls::freezeSelections()
{
    _controller.freezeSelections();
}

void PMLibraryWindowCalls::unfreezeSelections()
{
    _controller.unfreezeSelections();
}

void PMLibraryWindowCalls::releaseFrozenSelections()
{
    _controller.releaseFrozenSelections();
}

void PMLibraryWindowCalls::refreshInterfaceWhenSelectionsRestored()
{
    // A whole refresh overrides an owed ratings-only one, so both flags are written whatever they
    // held before.
    PMInterfaceRefreshAwaitsUnfreeze = true;
    PMInterfaceRefreshShowsNewRatingsOnly = false;
}

void PMLibraryWindowCalls::refreshInterfaceForNewRatingsWhenSelectionsRestored()
{
    // A refresh owed for anything else stays a whole one.
    PMInterfaceRefreshShowsNewRatingsOnly = !PMInterfaceRefreshAwaitsUnfreeze || PMInterfaceRefreshShowsNewRatingsOnly;
    // Has to come after the line above, which reads the old value. Nothing owed (false) gives
    // ratings only; a whole refresh owed (true, with ratings-only false) stays whole; ratings owed
    // (true, true) stays ratings only. Set first, it would leave ratings-only at whatever an
    // earlier refresh had put there.
    PMInterfaceRefreshAwaitsUnfreeze = true;
}

ArrayPtr PMLibraryWindowCalls::selectedLibraryItems()
{
    return _controller.selectedLibraryItems();
}

PMLibraryContainerPtr PMLibraryWindowCalls::selectedContainer()
{
    return _controller.selectedContainer();
}

ArrayPtr PMLibraryWindowCalls::selectedGroupListItems()
{
    return _controller.selectedGroupListItems();
}

ArrayPtr PMLibraryWindowCalls::groupListItemsForIndexSet(const QList<qsizetype>& indexes)
{
    return _controller.groupListItemsForIndexSet(indexes);
}

void PMLibraryWindowCalls::selectAllInSelectedGroupTab()
{
    _controller.libraryWindowController().selectAllInSelectedGroupTab();
}

bool PMLibraryWindowCalls::selectLibraryItem(const Value& item)
{
    return _controller.selectLibraryItem(item);
}

bool PMLibraryWindowCalls::selectLibraryItems(const ArrayPtr& items)
{
    return _controller.selectLibraryItems(items);
}

void PMLibraryWindowCalls::selectFirstLibraryItem()
{
    _controller.selectFirstLibraryItem();
}

// The header lists this and `updateBrowseMenu` among the windows and panels, but both are defined
// here.
void PMLibraryWindowCalls::performDockMenuItemAtIndex(qsizetype index)
{
    _controller.performDockMenuItemAtIndex(index);
}

void PMLibraryWindowCalls::updateBrowseMenu()
{
    _controller.menuController().updateBrowseMenu();
}

void PMLibraryWindowCalls::setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem()
{
    _controller.setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem();
}

void PMLibraryWindowCalls::addAndSelectLibraryItem(const Value& item, const PMLibraryContainerPtr& toStorage, const Value& withSelectedItem,
                                                   bool assumeExpanded, ArrayPtr* getSiblings)
{
    _controller.addAndSelectLibraryItem(item, toStorage, withSelectedItem, assumeExpanded, getSiblings);
}

void PMLibraryWindowCalls::editNameOfLibraryItem(const Value& item)
{
    _controller.libraryWindowController().editNameOfLibraryItem(item);
}

ArrayPtr PMLibraryWindowCalls::cachedInfoMovieRepresentationsSorted(bool sorted)
{
    return _controller.cachedInfoMovieRepresentationsSorted(sorted);
}

bool PMLibraryWindowCalls::validateMainMenuItem(QAction* item)
{
    return _controller.menuController().validateMainMenuItem(item);
}

qsizetype PMLibraryWindowCalls::libraryListRowForItem(const Value& item)
{
    return _controller.libraryWindowController().libraryListRowForItem(item);
}

void PMLibraryWindowCalls::setDraggingDestinationDropOnRow(qsizetype row)
{
    _controller.setDraggingDestinationDropOnRow(row);
}

void PMLibraryWindowCalls::storeLibraryListExpansionState()
{
    _controller.storeLibraryListExpansionState();
}

void PMLibraryWindowCalls::reloadInterfaceAfterLibraryUpdate()
{
    _controller.libraryWindowController().reloadInterfaceAfterLibraryUpdate();
}

void PMLibraryWindowCalls::libraryFolderDryRunNeedsUpdate()
{
    _controller.menuController().libraryFolderDryRunNeedsUpdate();
}

void PMLibraryWindowCalls::storeSequence(const ArrayPtr& sequence, const PMLibraryContainerPtr& forSmartGroup)
{
    _controller.storeSequence(sequence, forSmartGroup);
}

// Separate from `storeLibraryListExpansionState` and `saveVisibleGroupViewRects`, which go to the
// main controller: none of the three calls another here.
void PMLibraryWindowCalls::storeLibraryWindowStateForSave()
{
    _controller.libraryWindowController().storeLibraryWindowStateForSave();
}

void PMLibraryWindowCalls::saveVisibleGroupViewRects()
{
    _controller.saveVisibleGroupViewRects();
}

QSizeF PMLibraryWindowCalls::storedMainWindowSize()
{
    return _controller.libraryWindowController().storedMainWindowSize();
}

void PMLibraryWindowCalls::installViewOptions()
{
    _controller.libraryWindowController().installViewOptions();
}

// Applies the size it is given and does not read `storedMainWindowSize` itself, so the caller has
// to supply one.
void PMLibraryWindowCalls::restoreMainWindowSizeAfterFirstLayout(QSizeF size)
{
    _controller.libraryWindowController().restoreMainWindowSizeAfterFirstLayout(size);
}
