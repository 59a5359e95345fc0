// The one pass that brings the main window in line with the library after anything has
// changed: where the player sits, which container's content the grid shows and how, the
// container history, the sort of the shown content, the scope bar, the header row (back
// button, mode buttons, smart-group buttons, search field, preview size slider, status
// line) and the window levels. Selections are frozen around it so that they survive it.
//
// There is no list table yet: a container whose stored mode is the list shows through the
// grid (the list's sort column is still kept), and the header layout moves only controls
// that the window places by hand (a layout-managed header places its own).
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMListAppearance.h"
#include "platform/Memory.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMAppearance.h"
#include "ui/kit/PMSmallControls.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMGroupViewLayout.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMToolbarButtons.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "playback/PMPlaybackController.h"
#include "library/model/PMLibraryWindowState.h"
#include "ui/library_window/InterfaceRefreshInternal.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>

#include <cmath>
#include <optional>
#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;
using namespace interfaceRefreshInternal;

bool PMUsesLightThumbnailBackground = false;
bool PMBlendsSubgroupPreviews = false;
bool PMInterfaceRefreshAwaitsUnfreeze = false;
bool PMInterfaceRefreshShowsNewRatingsOnly = false;

namespace {

// Lets go of the last reference to a large array a slice per turn, once the window has
// been painted: neither the refresh that replaced the array nor its paint waits for that.
void releaseInSlicesLater(ArrayPtr array)
{
    if (array && array.use_count() == 1 && array->count() > 8192)
        platform::releaseValuesInSlices(std::move(array->values()), 1);
}

} // namespace

// ---- The arithmetic -------------------------------------------------------------------

long long PMEffectiveDisplayMode(long long storedMode, bool modeButtonsEnabled, bool modeButtonsHidden)
{
    if (!modeButtonsEnabled)
        return PMPreviewDisplayMode;
    if (storedMode != PMListDisplayMode && storedMode != PMPreviewDisplayMode && storedMode != PMCoverDisplayMode)
        return PMPreviewDisplayMode;
    if (modeButtonsHidden && storedMode != PMCoverDisplayMode)
        return PMPreviewDisplayMode;
    return storedMode;
}

double PMPreviewSizeSliderCanvasWidth(const PMGroupView* grid)
{
    if (!grid)
        return 0;
    const double spacing = PMGroupView::spacing();
    double width = grid->canvasSize().width();
    if (grid->adjustsSpacingForGlass() && spacing < 8)
        width += 2 * spacing - 16;
    return width;
}

unsigned PMPreviewSizeSliderMostColumns(const PMGroupView* grid, double minimum, double spacing, double canvasWidth)
{
    const unsigned most = numberOfColumnsForWidth(minimum, spacing, canvasWidth);
    if (!grid)
        return most;
    return std::max(1u, std::min(most, grid->columnsShownForWidth(minimum)));
}

double PMPreviewSizeSliderValue(double width, double minimum, double maximum, double spacing, double canvasWidth, unsigned mostColumns)
{
    if (width < minimum)
        return minimum;
    if (width > maximum)
        return maximum;
    const unsigned most = mostColumns ? mostColumns : numberOfColumnsForWidth(minimum, spacing, canvasWidth);
    if (most < 2)
        return (minimum + maximum) / 2;
    const double columns = (canvasWidth - spacing) / (spacing + width);
    if (columns <= 1)
        return maximum;
    return std::max(minimum, maximum - (maximum - minimum) * (columns - 1) / double(most - 1));
}

PMHeaderLayout PMComputeHeaderLayout(const PMHeaderLayoutInput& in)
{
    PMHeaderLayout out;
    const double gap = in.showsButtonShapes ? 8 : 12;
    const double margin = in.showsButtonShapes && in.spacing > 4.5 && in.spacing < 20.5 ? in.spacing : 8;
    double run = in.showsButtonShapes ? in.tabViewX + margin : in.tabViewX + 8 - (in.highlightsViaColor ? 7 : 1) + (in.usesGlass ? 1 : 0);
    // A control (or a row of them) moves to the run unless it is already within a hair of it.
    auto shiftTo = [](double x, double target) { return std::abs(x - target) > kPlacementTolerance ? target - x : 0.0; };

    out.backX = in.back.x;
    if (in.back.shown) {
        out.backX += shiftTo(in.back.x, run);
        run = out.backX + in.back.width + gap;
    }
    if (in.listMode.shown) {
        out.modeButtonsShift = shiftTo(in.listMode.x, run);
        run = in.coverMode.x + out.modeButtonsShift + in.coverMode.width + gap;
    }
    if (in.increaseUnits.shown) {
        out.relativeDateButtonsShift = shiftTo(in.increaseUnits.x, run);
        run = in.decreaseUnits.x + out.relativeDateButtonsShift + in.decreaseUnits.width + gap;
    }
    out.editX = in.edit.x;
    out.editWidth = in.edit.width + 6;
    if (in.edit.shown) {
        out.editX = run;
        run += out.editWidth + gap;
    }

    out.searchFieldX = in.headerWidth - margin - in.searchField.width;
    if (in.canGetMoreOnlineChildren) {
        out.moreButtonWidth = in.moreButtonWidth + 6;
        out.searchFieldX -= out.moreButtonWidth + 5;
        out.moreButtonX = out.searchFieldX + in.searchField.width + 5;
    } else if (in.usesGlass && !in.usesConcentricGlass && margin < 8.5) {
        out.searchFieldX -= 1;
    }
    out.sliderViewX = out.searchFieldX - in.sliderViewWidth - 30;

    const double limit = in.sliderShown ? out.sliderViewX : out.searchFieldX;
    const double width = limit - in.spacing - run;
    out.statusShown = width > 50;
    out.statusX = out.statusShown ? run : 0;
    out.statusWidth = out.statusShown ? width : 0;
    return out;
}

// ---- The refresh ----------------------------------------------------------------------

// The library window's refresh.
void PMMainController::updateUserInterface()
{
    platform::UserDefaults& d = defaults();
    // The selection restored at the end may refresh once more from inside this one.
    libraryWindowController().userInterfaceRefreshWillStart();
    // One status update at the end, however often the steps select.
    std::optional<PMStatusFieldsHold> statusHold(std::in_place);

    // 1. Selections survive the pass; the content of the last one is forgotten.
    freezeSelections();
    const bool hideSubgroups = d.boolForKey(prefs::keys::HideSubgroupsInPreviewMode);
    const bool hideFlattenedOnly = d.boolForKey(prefs::keys::HideSubgroupsInPreviewModeFlattenedOnly);
    // The toolbar buttons draw their shapes unless they are simplified; increased contrast
    // keeps them. Linux desktops have no setting of their own that asks for button shapes.
    PMToolbarButtonsShowShapes = !PMAdaptiveToolbarButton::isSimplified() || PMShouldIncreaseContrast();
    if (QWidget* window = mainWindow())
        for (PMAdaptiveToolbarButton* button : window->findChildren<PMAdaptiveToolbarButton*>())
            button->updateShapes();
    PMUsesLightThumbnailBackground = false;
    libraryWindowState().setGroupItemsParent(nullptr);
    ArrayPtr formerSubgroups = libraryWindowController().releaseSearchReferenceAndSubgroups();
    ArrayPtr formerMovies = libraryWindowState().exchangeGroupMovieItems(Array::make());

    // 2. The player takes its place first; the rest of the window follows it.
    const PMPlaybackController::PlayerPlacement placement = playbackController().updatePlayerPlacement();

    // 3, 4. The shown container, the history, the searched container and its content (the
    // rows shown before, when it is the same).
    const ArrayPtr items = libraryWindowController().updateGroupContent(placement.computesGroupContent, hideSubgroups, hideFlattenedOnly, formerMovies, formerSubgroups);
    releaseInSlicesLater(std::move(formerMovies));
    releaseInSlicesLater(std::move(formerSubgroups));
    const PMLibraryContainerPtr reference = libraryWindowController().groupItemsParentOrSearchReferenceContainer();
    const bool showsScopeBar = libraryWindowController().groupShowsScopeBar();
    const bool showsSubgroups = libraryWindowController().groupShowsSubgroups();
    const bool modeButtonsEnabled = libraryWindowController().groupModeButtonsEnabled();
    const bool modeButtonsHidden = libraryWindowController().groupModeButtonsHidden();

    // 5. The grid is refilled below (it keeps its proxies when the content is the same);
    // with the player in the window, or the list shown instead, it is left empty.
    if (placement.showsPlayer) {
        if (libraryWindowController().groupView())
            libraryWindowController().groupView()->clear();
        // 6. The player fills the right-hand side: the group goes, and the selections
        // frozen for it are let go rather than restored into an empty grid.
        setShownInWindow(libraryWindowController().groupView(), false);
        setShownInWindow(libraryWindowController().groupScopeBar(), false);
        releaseFrozenSelections();
    } else {
        libraryWindowController().showGroupContent(reference, items, showsScopeBar, showsSubgroups, modeButtonsEnabled, modeButtonsHidden);
    }

    // 15. Titles, status, buttons and window levels, on every path.
    updateWindowTitles();
    updateStatusFields();
    statusHold.reset(); // the status now (unless an outer refresh or restore still runs)
    updateButtons();
    libraryWindowController().updateWindowLevels();
    if (libraryLifecycle().mainWindow())
        libraryLifecycle().mainWindow()->update();
    if (libraryWindowController().userInterfaceRefreshDidEnd() && libraryWindowController().updateUserInterfaceHook())
        libraryWindowController().updateUserInterfaceHook()();
}
