// The library window as the controller builds and drives it: the "MainWindow" builder,
// the sidebar's hiding and showing, the divider's limits, the window's frame kept across
// runs, the window order, and the grid's content until the interface refresh shows it.
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMDropWindow.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/ResponderChain.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/kit/PMSmallControls.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMLiveResize.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "ui/library_window/PMStatusFields.h"
#include "ui/library_window/PMToolbarButtons.h"
#include "ui/library_window/PMZiruderShiftButton.h"
#include "ui/kit/PMControlSupport.h"
#include "ui/library_window/PMSliderExtremeView.h"
#include "images/NSImage+PMImageHash.h"
#include "playback/PMPlaybackController.h"
#include "library/model/PMLibraryWindowState.h"
#include "ui/library_window/MainWindowInternal.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;
using namespace mainWindowInternal;

void PMMainController::hideSidebar(bool hide, bool inResponseToUserActivity, bool tileGroupView)
{
    PMMainWindow* main = libraryWindow();
    if (inResponseToUserActivity) {
        // A name being typed in the sidebar is not taken away from under the typing.
        if (hide && libraryWindowController().libraryListView() && libraryWindowController().libraryListView()->isEditing())
            return;
        if (hide == defaults().boolForKey(prefs::keys::HideLibrary))
            return;
        defaults().setBool(hide, prefs::keys::HideLibrary);
    }
    libraryWindowController().setCanShowSidebarWhileDragging(hide);
    if (!main)
        return;
    ++PMGroupView::animationSuppressionCounter();
    main->adjustToHiddenSidebar(hide);
    QWidget* sidebar = main->sourceListContainer();
    const int d = sidebar->width();
    const bool wasHidden = sidebar->isHidden();
    const bool fullScreen = isFullscreenContentWindow(main);
    // With the player in the window, the window gives up or takes the sidebar's room (its
    // width and the seam), so that the picture keeps its size.
    const bool playerInWindow = !fullScreen && playbackController().playerIsInMainWindow() && main->playerContainerView()->isVisible();
    if (wasHidden != hide && playerInWindow && (hide || inResponseToUserActivity)) {
        const int contentWidth = main->contentView()->width();
        sidebar->setHidden(hide);
        main->layoutNow();
        const int room = contentWidth - main->contentView()->width();
        updateMainWindowMinimumSizeAndLibraryListWidthConstraints();
        main->resize(std::max(main->minimumWidth(), main->width() + room), main->height());
    } else {
        if (!hide && inResponseToUserActivity && wasHidden && !fullScreen && d + 560 > main->width())
            main->resize(d + 560, main->height());
        sidebar->setHidden(hide);
    }
    main->layoutNow();
    if (tileGroupView && wasHidden != hide && main->groupView()->isVisible())
        main->groupView()->tileWithAdjustedSize(true, false, false);
    main->libraryListVisibilitySwitch()->setToolTip(hide ? QObject::tr("Show Sidebar") : QObject::tr("Hide Sidebar"));
    updateMainWindowMinimumSizeAndLibraryListWidthConstraints();
    updateButtons();
    if (inResponseToUserActivity)
        updateStatusFields();
    --PMGroupView::animationSuppressionCounter();
}

void PMMainController::toggleLibrary(QObject*)
{
    if (defaults().boolForKey(prefs::keys::AutomaticallyHideAndShowSidebar))
        defaults().setBool(false, prefs::keys::AutomaticallyHideAndShowSidebar);
    hideSidebar(!defaults().boolForKey(prefs::keys::HideLibrary), true, true);
}

double PMMainController::ziruderShiftButtonRightMinimumWidth() const
{
    PMMainWindow* main = libraryWindow();
    if (main && playbackController().currentMovieHasVideo() && playbackController().playerView() && playbackController().playerView()->window() == main && main->playerContainerView()->isVisible())
        return -1;
    return 560;
}

void PMMainController::ziruderShiftButtonDidShift(bool done)
{
    updateMainWindowMinimumSizeAndLibraryListWidthConstraints();
    PMMainWindow* main = libraryWindow();
    if (!main)
        return;
    // While the divider drags, the grid lays out as in a live resize.
    main->groupView()->setLiveResize(PMLiveResizeCount > 0 && !done);
    updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
    if (main->groupView()->isVisible()) {
        // The tiles may not grow past the new width of the grid.
        trimPreviewSize();
        main->groupView()->tileWithAdjustedSize(true, false, false);
        saveMainWindowSize();
    } else if (playbackController().playerView() && playbackController().playerView()->window() == main) {
        playbackController().playerView()->update();
    }
}
