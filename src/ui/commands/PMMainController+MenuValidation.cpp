// The controller's share of the main menu: the one validation of every command that
// reaches the controller (enabled, state, title, visibility) and the submenus refilled as
// they open. The commands themselves are in PMMainController+MenuCommands.cpp.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMainControllerParts.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMInfoPanelState.h"
#include "platform/ResponderChain.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMSmartPlaylistEditor.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/PMPreferencesControls.h"
#include <QtGui/QGuiApplication>

#include "foundation/PMLog.h"
#include "library/maintenance/PMMergeableMovies.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "ui/images/PMIndexImageView.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include <QtWidgets/QCheckBox>
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "playback/PMPlayback.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMActionNames.h"
#include "ui/commands/PMMenuValidationSupport.h"
#include "ui/commands/PMMenuItemSwitch.h"
#include "ui/commands/PMTagValueSwitch.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/PMRange.h"
#include "library/model/PMLibraryWindowState.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>
#include <QtWidgets/QWidgetAction>

#include <cmath>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::UserDefaults;
using platform::Value;
using namespace pmmenus;

// ---- Validation -------------------------------------------------------------------------

// The menu controller (src/ui/commands/PMMenuController.h): main-menu validation,
// the context menus' builders and the keys; made on first use, a child of this.
PMMenuController& PMMainController::menuController() const
{
    // Later calls return the same object, so state kept in the menu controller lasts from one menu
    // to the next.
    if (!_parts->menuController) {
        // The accessor is const so that const code can reach the menus, but the menu controller
        // takes a main controller it may change, hence the cast.
        PMMainController& self = const_cast<PMMainController&>(*this);
        _parts->menuController = new PMMenuController(self, &self);
        // Connected in the branch that creates the object, so the connection is made once. A reset
        // requested before the first use finds no menu controller, and a new one has nothing to
        // reset.
        QObject::connect(&self, &PMMainController::resetForTestingRequested, _parts->menuController, &PMMenuController::resetForTesting);
    }
    return *_parts->menuController;
}

// ---- Submenus refilled as they open -------------------------------------------------------

namespace {

// The layout values of the grid and their titles.
struct LayoutItem {
    const char* title;
    unsigned value;
};

} // namespace

// Refills or re-checks a submenu of the main menu that is about to open.
void PMMainController::menuNeedsUpdate(QMenu* menu)
{
    // Leaving on null also means that an outlet which is not set cannot match in the comparisons
    // below.
    if (!menu)
        return;

    // Submenus are told apart by comparing pointers with the main menu's outlets, not by title, so
    // translated titles make no difference. Each branch returns, so one opening leads to one
    // refill.
    if (menu == mainMenu().lastWatchedMenu) {
        menuController().refillLastWatchedMenu(menu);
        return;
    }

    if (menu == mainMenu().openWithMenu) {
        menuController().refillOpenWithMenu(menu);
        return;
    }
    if (menu == mainMenu().libraryFolderMenu) {
        menuController().populateLibraryFolderMenu(menu);
        return;
    }
    if (menu == mainMenu().columnMenu) {
        menuController().populateColumnMenu(menu);
        return;
    }
    // The menu is emptied here before it is filled, unlike the branches above, which hand it over
    // as it stands. QMenu::clear deletes actions the menu owns and shows nowhere else, so a
    // pointer to one of its items must not be kept from one opening to the next.
    if (menu == mainMenu().aspectRatioMenu) {
        menu->clear();
        populateAspectRatioMenu(menu);
        return;
    }
    // Sort and rearrange share the clearing and differ only in what fills them. Both pass an empty
    // Value, since the call comes from the main menu and names no item.
    if (menu == mainMenu().sortMenu || menu == mainMenu().rearrangeMenu) {
        menu->clear();
        if (menu == mainMenu().sortMenu)
            populateSortMenu(menu, false, Value());
        else
            populateRearrangeMenu(menu, Value());
        return;
    }

    if (menu == mainMenu().presentationModeMenu || menu == mainMenu().playbackControlsModeMenu) {
        // The controls menu has two settings and shows the one in force: while presenting it reads
        // the presentation key, otherwise the window key. changePlaybackControlsModeViaMenuItem
        // splits on isPresenting() in the same way when it stores a choice, and the two must agree
        // or the check mark would show the wrong mode.
        const QString key = menu == mainMenu().presentationModeMenu
                                ? QStringLiteral("Presentation Mode")
                                : (playbackController().isPresenting() ? QStringLiteral("Presentation Playback Controls") : QStringLiteral("Window Playback Controls"));
        menuController().checkModeMenuItems(menu, key);
        return;
    }

    // As with the mode menus, the items stay in place and are handed over without being cleared.
    if (menu == mainMenu().ratingMenu) {
        menuController().checkRatingMenuItems(menu);
        return;
    }

    // This menu and the experimental view menu below are passed on uncleared, so removing old
    // items is left to the refill methods.
    if (menu == mainMenu().layoutMenu) {
        menuController().refillLayoutMenu(menu);
        return;
    }

    if (menu == mainMenu().experimentalViewMenu) {
        menuController().refillExperimentalViewMenu(menu);
        return;
    }

    // Every menu that matched no outlet ends up here, whatever it is. A new main menu submenu with
    // its own contents therefore needs a branch above that returns, or it would be passed to the
    // info panel as a tag value menu.
    infoPanelController().populateInfoTagValueMenu(menu);
}

