// The library menu: the whole library as nested submenus that fill themselves when they
// open, with a filter field at the top that narrows it to the matching movies, and the
// two actions that reveal a library item in the library window.
#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"

#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMParsedQuery.h"
#include "library/model/PMSearch.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/DelayedPerform.h"
#include "platform/Paths.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMSlowMenuDelegate.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMGroupView.h"
#include "playback/PMPlaybackController.h"
#include "ui/commands/LibraryMenuInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtGui/QAction>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidgetAction>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;
using namespace libraryMenuInternal;

namespace {

bool isKeptItem(QAction* item)
{
    return item && (item == gFilterItem.data() || item == gCriteriaItem.data());
}

// Takes the item out of the menu; an item made for this filling goes, with its submenu.
void removeItem(QMenu* menu, QAction* item)
{
    menu->removeAction(item);
    if (isKeptItem(item))
        return;
    if (QMenu* submenu = item->menu(); submenu && submenu->parent() == menu)
        submenu->deleteLater();
    if (item->parent() == menu)
        item->deleteLater();
}

} // namespace

bool PMMainController::populateSlowMenusProperly()
{
    QWidget* field = libraryWindowController().libraryMenuFilterField();
    return field && field->window() && field->window()->isVisible();
}

void PMMainController::clearLibraryMenuForUpdate(bool forUpdate, int spareAtTop)
{
    QMenu* menu = menuController().libraryMenu();
    if (!menu)
        return;
    const QList<QAction*> items = menu->actions();
    if (!forUpdate) {
        for (qsizetype i = 1; i + 1 < items.size(); ++i)
            removeItem(menu, items.at(i));
        return;
    }
    if (!items.isEmpty() && gFilterItem && items.constFirst() == gFilterItem.data()) {
        for (qsizetype i = spareAtTop; i < items.size(); ++i)
            removeItem(menu, items.at(i));
        return;
    }
    for (QAction* item : items)
        removeItem(menu, item);
    if (gFilterItem)
        menu->addAction(gFilterItem);
}

void PMMainController::showGroupItemFromMenuItem(const Value& representedObject)
{
    PMMovieRepresentationPrototype* movie = PMMovie(representedObject);
    const PMLibraryContainerPtr parent = movie ? parentOfLibraryItem(representedObject) : nullptr;
    if (!parent)
        return;
    selectLibraryItem(Value(parent));
    // The movie alone selected in the shown view, scrolled to (and spotlit in the grid),
    // and that view takes the keys. (Restoring a selection never scrolls; this does.)
    const auto select = [this, representedObject, id = movie->uniqueLibraryID()](bool spotlight) {
        if (libraryWindowController().isGroupViewShown()) {
            libraryWindowController().groupView()->selectItems(Array::make({representedObject}), {}, {id}, true, false, true, spotlight);
            if (libraryWindowController().groupView()->focusPolicy() != Qt::NoFocus)
                libraryWindowController().groupView()->setFocus(Qt::OtherFocusReason);
            return;
        }
        selectGroupItemsWithIDs({id});
        if (!libraryWindowController().groupListAccess().selectedRows().isEmpty())
            libraryWindowController().groupListAccess().makeFirstResponder();
    };
    select(false);
    // The newly shown container is laid out again on the next turn (its place in the grid
    // restored): the movie is scrolled to once more after that, and spotlit.
    platform::performAfterDelay(this, QStringLiteral("showGroupItemFromMenuItem"), Value(), 0, [select] { select(true); });
}

const QPointer<QMenu>& PMMainController::libraryMenu() const
{
    return menuController().libraryMenu();
}
