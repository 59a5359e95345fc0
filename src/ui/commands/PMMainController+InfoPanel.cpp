// The movies that commands act on: named by the menu item that sends the command, or else
// gathered from the selection of the view that has the keys (uniqueMovieRepresentationsFromItems,
// src/library/model/PMMainController+ItemTree.cpp).
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "ui/commands/PMInfoPanelController.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/ResponderChain.h"
#include "ui/commands/PMApplication.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QAction>

#include <algorithm>
#include <functional>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

// ---- The movies a command acts on ------------------------------------------------------

// The movies the info panel's commands act on.
ArrayPtr PMMainController::cachedInfoMovieRepresentationsSorted(bool sorted)
{
    if (!sorted && infoPanelController().cachedInfoMovieRepresentations())
        return infoPanelController().cachedInfoMovieRepresentations();

    ArrayPtr result;
    bool shownItems = false;
    if (const Value focus = focusCurrentMovieRepresentationAtTimestamp(nullptr); !focus.isNull()) {
        result = Array::make();
        result->append(focus);
    } else if (libraryLifecycle().mainWindow() && libraryLifecycle().mainWindow()->isVisible()) {
        ArrayPtr items;
        bool fromGroupItems = false;
        if (libraryWindowController().groupListAccess().isFirstResponder()) {
            items = selectedGroupListItems();
            fromGroupItems = true;
        } else if (PMApplication::isFirstResponderOfItsWindow(libraryWindowController().groupView())) {
            items = libraryWindowController().groupView()->selectedItems();
            fromGroupItems = true;
        } else if (PMApplication::isFirstResponderOfItsWindow(libraryWindowController().libraryListView())) {
            items = accessibleSelectedLibraryItems();
        }
        result = uniqueMovieRepresentationsFromItems(items ? items : Array::make(), {}, sorted, false, true);
        // Nothing chosen in the list or the grid: the movies and subgroups they show. The
        // sidebar's selection stands alone.
        const auto holdsMovie = [](const ArrayPtr& movies) {
            return std::any_of(movies->begin(), movies->end(), [](const Value& v) { return PMMovie(v) != nullptr; });
        };
        if (fromGroupItems && !holdsMovie(result)) {
            // The grid's tiles when it has them (its subgroups included), else the list's rows.
            ArrayPtr shown = Array::make();
            if (PMGroupView* grid = libraryWindowController().groupView(); grid && !grid->proxies().empty()) {
                shown->values().reserve(grid->proxies().size());
                for (const PMGroupViewItemProxyPtr& proxy : grid->proxies())
                    shown->append(proxy->selectedItem());
            } else if (libraryWindowState().groupMovieItems()) {
                shown = libraryWindowState().groupMovieItems();
            }
            result = uniqueMovieRepresentationsFromItems(shown, {}, sorted, false, true);
            shownItems = true;
        }
    } else if (!libraryLifecycle().mainWindow()) {
        // Without a library window (before it is built) the movies the info panel edits
        // are the only ones chosen; nothing to keep for the turn.
        // Every item of a menu asks: the copy is shared while it is still that list, for
        // this turn of the event loop.
        static std::weak_ptr<Array> copiedFrom;
        static ArrayPtr copy;
        if (!infoPanelState().infoMovieRepresentations())
            return Array::make();
        if (!copy || copiedFrom.lock() != infoPanelState().infoMovieRepresentations() || copy->count() != infoPanelState().infoMovieRepresentations()->count()) {
            copy = std::make_shared<Array>(infoPanelState().infoMovieRepresentations()->values());
            copiedFrom = infoPanelState().infoMovieRepresentations();
            QTimer::singleShot(0, this, [] { copy.reset(); });
        }
        return copy;
    } else {
        result = infoPanelController().cachedInfoMovieRepresentations() ? infoPanelController().cachedInfoMovieRepresentations() : Array::make();
        shownItems = result->count() > 0 && infoPanelController().cachedInfoMovieRepresentationsAreShownItems();
    }

    infoPanelController().cachedInfoMovieRepresentations() = result;
    infoPanelController().cachedInfoMovieRepresentationsAreShownItems() = shownItems;
    infoPanelController().cachedInfoMovieRepresentationsAreSorted() = sorted;
    // The answer holds for this turn of the event loop: menus validated one after another
    // ask once. The next turn asks afresh.
    if (!infoPanelController().cachedInfoMovieRepresentationsDropScheduled()) {
        infoPanelController().cachedInfoMovieRepresentationsDropScheduled() = true;
        QTimer::singleShot(0, this, [this] {
            infoPanelController().cachedInfoMovieRepresentationsDropScheduled() = false;
            infoPanelController().cachedInfoMovieRepresentations() = nullptr;
            infoPanelController().cachedInfoMovieRepresentationsAreShownItems() = false;
        });
    }
    return result;
}

// The sender's movies (and pool): a scope record's (the record a menu item carries to name
// them: PMInfoPanelController::PMInfoScopeRecord), an array's, else the selection's.
ArrayPtr PMMainController::cachedInfoMovieRepresentationsSorted(bool sorted, QObject* fromRepresentingObject, ArrayPtr* getPool)
{
    if (getPool)
        *getPool = nullptr;
    const Value object = platform::menuItemRepresentedObject(qobject_cast<QAction*>(fromRepresentingObject));
    if (const platform::DictionaryPtr record = object.dictionary(); record && record->contains(QStringLiteral("Movies"))) {
        if (getPool)
            *getPool = record->value(QStringLiteral("Pool")).array();
        const ArrayPtr movies = record->value(QStringLiteral("Movies")).array();
        return movies ? movies : Array::make();
    }
    if (const ArrayPtr array = object.array())
        return array;
    return cachedInfoMovieRepresentationsSorted(sorted);
}
