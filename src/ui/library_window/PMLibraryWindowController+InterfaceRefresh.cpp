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

namespace {

// "Thumbnail Appearance": 0 follows the desktop's style (light tiles in a light desktop),
// any other value keeps the dark grid; missing, 1.
bool usesLightThumbnailBackground()
{
    const Value appearance = defaults().objectForKey(prefs::keys::ThumbnailAppearance);
    return appearance.hasNumericValue() && appearance.toLongLong() == 0 && !PMIsDarkInterfaceStyle();
}

// Gives a widget the dark look of its own, or lets it follow the desktop again.
void setDarkLook(QWidget* widget, bool dark)
{
    if (!widget || widget->testAttribute(Qt::WA_SetPalette) == dark)
        return;
    if (dark) {
        widget->setPalette(PMDarkPalette());
    } else {
        widget->setPalette(QPalette());
        widget->setAttribute(Qt::WA_SetPalette, false);
    }
}

bool isShown(const QWidget* widget)
{
    return widget && (!widget->parentWidget() || widget->isVisibleTo(widget->parentWidget()));
}

// The header's controls are moved only where the window places them by hand: not in a
// layout, and not in a view that lays out its own controls whenever it changes size.
bool isPlacedByHand(const QWidget* widget)
{
    if (!widget)
        return false;
    const QWidget* parent = widget->parentWidget();
    return !parent || (!parent->layout() && !parent->property(PMPlacesItsOwnControlsProperty).toBool());
}

void moveTo(QWidget* widget, double x)
{
    if (isPlacedByHand(widget) && std::abs(widget->x() - x) > kPlacementTolerance)
        widget->move(int(std::lround(x)), widget->y());
}

void shiftBy(QWidget* widget, double dx)
{
    if (isPlacedByHand(widget) && dx != 0)
        widget->move(int(std::lround(widget->x() + dx)), widget->y());
}

PMHeaderControlFrame frameOf(const QWidget* widget)
{
    PMHeaderControlFrame frame;
    if (widget) {
        frame.shown = isShown(widget);
        frame.x = widget->x();
        frame.width = widget->width();
    }
    return frame;
}

void setSmallSystemFont(QWidget* widget)
{
    if (!widget)
        return;
    QFont font = widget->font();
    font.setPointSizeF(PMUsesLargeContentFont() ? 13 : 11);
    widget->setFont(font);
}

void setWindowFloats(QWidget* window, bool floats)
{
    if (!window || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floats)
        return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, floats); // hides a shown window
    if (visible)
        window->show();
}

} // namespace

// The interface refresh's steps (src/ui/library_window/PMMainController+InterfaceRefresh.cpp):
// the shown content (which also sets the `_group...` flags), the group shown in
// place of the player, the list or grid filled, the header laid out.

// Steps 3 and 4: the shown container and the history; the content of the searched
// container, split into movies and subgroups; what the header shows of it.
ArrayPtr PMLibraryWindowController::updateGroupContent(bool computesGroupContent, bool hideSubgroups, bool hideFlattenedOnly, const ArrayPtr& formerMovies,
                                                const ArrayPtr& formerSubgroups)
{
    platform::UserDefaults& d = defaults();
    bool showsScopeBar = false;
    bool showsSubgroups = true;
    bool modeButtonsEnabled = false;
    bool modeButtonsHidden = true;
    ArrayPtr items;
    if (computesGroupContent) {
        updateGroupItemsParentAndContainerHistory();
        if (const PMLibraryContainerPtr reference = groupItemsParentOrSearchReferenceContainer()) {
            bool forceModeButtonsHidden = false;
            items = reference->sortedChildrenForCurrentQueryAfterGettingMoreOnlineItems(false);
            if (!items) {
                if (owner().libraryWindowState().groupItemsParent())
                    items = owner().libraryWindowState().groupItemsParent()->sortedChildren();
                showsSubgroups = !hideSubgroups;
                if (hideSubgroups && hideFlattenedOnly && owner().libraryWindowState().groupItemsParent() && !owner().libraryWindowState().groupItemsParent()->value(QStringLiteral("Flattened")).toBool())
                    showsSubgroups = !owner().libraryWindowState().groupItemsParent()->value(QStringLiteral("Flattened Non-Others")).toBool();
            } else if (reference->isOnlineItem() || (reference->query().isEmpty() && !owner().canIntersectSearch())) {
                showsSubgroups = !hideSubgroups;
            } else {
                showsScopeBar = true;
                showsSubgroups = !hideSubgroups;
                if (owner().libraryWindowState().selectedLibraryFileCount() == 0) {
                    if (d.boolForKey(prefs::keys::GroupSearchCriterionGroups)) {
                        // Found groups are the point of such a search: they show, and so
                        // does the grid whatever mode the container is in.
                        forceModeButtonsHidden = true;
                        showsSubgroups = true;
                    } else {
                        showsSubgroups = !hideSubgroups || hideFlattenedOnly;
                    }
                }
            }
            if (items)
                owner().libraryWindowState().appendGroupContent(*items, *groupSubgroupItems(), formerMovies, *formerSubgroups);
            if (!owner().libraryWindowState().groupItemsParent() || owner().libraryWindowState().groupItemsParent()->topLevelRole().isEmpty()) {
                modeButtonsEnabled = true;
                modeButtonsHidden = forceModeButtonsHidden || owner().libraryWindowState().groupMovieItems()->isEmpty();
            }
        }
    }
    setGroupHeaderState(showsScopeBar, showsSubgroups, modeButtonsEnabled, modeButtonsHidden);
    return items;
}

// Steps 7 to 14, with the group shown (not the player): the smart group's buttons, the
// sort, the display mode, the list or the grid filled, the scope bar, the back button and
// the header.
void PMLibraryWindowController::showGroupContent(const PMLibraryContainerPtr& reference, const ArrayPtr& items, bool showsScopeBar, bool showsSubgroups,
                                        bool modeButtonsEnabled, bool modeButtonsHidden)
{
    platform::UserDefaults& d = defaults();
    // 7. Smart-group buttons.
    const bool isSmartGroup = owner().libraryWindowState().groupItemsParent() && owner().libraryWindowState().groupItemsParent()->isSmartGroup();
    if (smartGroupEditButton()) {
        // Simplified buttons leave the edit to the header's status field, which offers it.
        const PMMainWindow* window = qobject_cast<PMMainWindow*>(owner().mainWindow());
        const bool statusFieldOffersIt = window && window->statusField() == window->groupStatusField();
        smartGroupEditButton()->setVisible(isSmartGroup && !(PMAdaptiveToolbarButton::isSimplified() && statusFieldOffersIt));
        setSmallSystemFont(smartGroupEditButton());
    }
    // The unit steps of relative dates: asked of the group as a preflight, both shown when
    // either step can be taken, each enabled by its own answer and telling what it gives.
    {
        const PMLibraryContainerPtr shown = owner().libraryWindowState().groupItemsParent();
        const PMLibraryContainerPtr group = isSmartGroup ? shown->nonVolatileAncestorOrSelfWithAncestors(nullptr) : nullptr;
        QString increaseDescription, decreaseDescription;
        const bool canIncrease = group && owner().changeRelativeDateCriteriaForSmartGroup(group, true, &increaseDescription);
        const bool canDecrease = group && owner().changeRelativeDateCriteriaForSmartGroup(group, false, &decreaseDescription);
        const std::pair<QWidget*, std::pair<bool, QString>> steps[] = {
            {smartGroupIncreaseRelativeDateCriteriaUnitsButton().data(), {canIncrease, increaseDescription}},
            {smartGroupDecreaseRelativeDateCriteriaUnitsButton().data(), {canDecrease, decreaseDescription}}};
        for (const auto& [button, answer] : steps) {
            if (!button)
                continue;
            button->setVisible(canIncrease || canDecrease);
            button->setEnabled(answer.first);
            button->setToolTip(answer.second);
        }
    }

    // 8. The sort of the shown content.
    if (!reference) {
        setGroupListPrimarySortCriterion(d.stringForKey(prefs::keys::GroupSortingCriterion));
        if (groupListPrimarySortCriterion().isEmpty())
            setGroupListPrimarySortCriterion(QStringLiteral("GroupListIndex"));
        owner().libraryWindowState().setGroupListSortsDescending(d.boolForKey(prefs::keys::GroupSortingDirection));
    } else {
        const platform::DictionaryPtr search = reference->value(QStringLiteral("Search")).dictionary();
        setGroupListPrimarySortCriterion(search && search->value(QStringLiteral("Disable Sorting")).toBool()
                                             ? QString()
                                             : reference->primarySortCriterionFromCSVString(nullptr, nullptr, true));
        owner().libraryWindowState().setGroupListSortsDescending(reference->sortsDescendingAccordingToAncestor(nullptr));
    }

    // 9. The display mode and the three mode buttons.
    long long stored = PMPreviewDisplayMode;
    if (modeButtonsEnabled && reference) {
        stored = reference->displayMode();
        const std::pair<QWidget*, long long> buttons[] = {
            {groupViewListModeButton(), PMListDisplayMode}, {groupViewPreviewModeButton(), PMPreviewDisplayMode}, {groupViewCoverModeButton(), PMCoverDisplayMode}};
        for (const auto& [widget, mode] : buttons)
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                button->setCheckable(true);
                button->setChecked(stored == mode);
            }
    }
    setEffectiveDisplayMode(PMEffectiveDisplayMode(stored, modeButtonsEnabled, modeButtonsHidden));
    for (QWidget* button : {groupViewListModeButton().data(), groupViewPreviewModeButton().data(), groupViewCoverModeButton().data()})
        if (button) {
            button->setEnabled(modeButtonsEnabled);
            button->setVisible(!modeButtonsHidden);
        }
    PMIsCoverDisplayMode = effectiveDisplayMode() == PMCoverDisplayMode;
    // The grid draws covers (and reads the covers' size and layout) in that mode.
    PMGroupView::coverMode() = PMIsCoverDisplayMode;
    const bool listMode = effectiveDisplayMode() == PMListDisplayMode;
    if (auto* window = qobject_cast<PMMainWindow*>(owner().libraryLifecycle().mainWindow().data()))
        window->showGroupList(listMode);
    if (!listMode || !groupListTable())
        setShownInWindow(groupView(), true);

    // The status line's sums of a large group run on the pool while the grid is filled.
    if (!listMode)
        owner().sumGridStatusAhead();
    fillGroupViews(items, listMode, showsScopeBar, showsSubgroups);

    // 12. The scope bar, with the search settings selected in it.
    setShownInWindow(groupScopeBar(), showsScopeBar);
    if (auto* bar = qobject_cast<PMQuibScopeBar*>(groupScopeBar().data()); bar && showsScopeBar && bar->reloadData() && reference && !reference->isOnlineItem())
        selectGroupScopeBarItemsFromUserDefaults(bar);

    // 13. The back button.
    if (groupBackButton()) {
        const bool canGoBack = owner().goBackToRelevantPreviouslySelectedContainersAsPreflightCheck(true);
        const bool enabled = canGoBack || owner().relevantSelectedContainerHistoryAsPreflightCheck(true).has_value();
        groupBackButton()->setEnabled(enabled);
        if (auto* button = qobject_cast<PMToolbarButton*>(groupBackButton().data()))
            button->setWaitsForMenu(canGoBack);
        else
            groupBackButton()->setProperty("waitsForMenu", canGoBack);
        groupBackButton()->setVisible(enabled || !PMToolbarButtonsShowShapes);
    }

    layoutGroupHeader(reference, showsSubgroups);

    owner().trimPreviewSize();
    if (groupView())
        groupView()->tileWithAdjustedSize(true, true, true);
    owner().unfreezeSelections();
}

// Steps 10 and 11: the list takes its columns, rows and sort column; the grid the content.
void PMLibraryWindowController::fillGroupViews(const ArrayPtr& items, bool listMode, bool showsScopeBar, bool showsSubgroups)
{
    // 10, 11. The list takes its columns, rows and sort column; the grid the content.
    if (PMGroupTableView* list = groupListTable()) {
        list->updateTableColumns();
        list->reloadData();
        if (listMode) {
            owner().setGroupListSortColumn(groupListPrimarySortCriterion());
            groupListAccess().setSortIndicator(groupListSortColumn(), owner().libraryWindowState().groupListSortsDescending());
        }
    } else if (listMode) {
        owner().setGroupListSortColumn(groupListPrimarySortCriterion());
    }
    if (!listMode)
        PMUsesLightThumbnailBackground = usesLightThumbnailBackground();
    if (PMGroupView* grid = listMode && groupListTable() ? nullptr : groupView().data()) {
        // The grid and its scope bar are dark unless the tiles follow a light desktop.
        setDarkLook(grid, !PMUsesLightThumbnailBackground);
        setDarkLook(groupScopeBar(), !PMUsesLightThumbnailBackground);
        grid->setHasScopeBar(showsScopeBar);
        if (PMBlendsSubgroupPreviews && showsSubgroups) {
            std::vector<Value> shown;
            if (items) {
                shown.reserve(size_t(items->count()));
                for (const Value& item : *items) {
                    PMLibraryContainer* container = PMContainer(item);
                    if (container && PMMovie(item) == nullptr && container->numberOfNonProxyMovieChildren() == 0)
                        continue;
                    shown.push_back(item);
                }
            }
            grid->setItems(owner().libraryWindowState().groupItemsParent(), shown);
        } else {
            // The movies, then the subgroups, as they stand: no copy of the content.
            grid->setItems(owner().libraryWindowState().groupItemsParent(), owner().libraryWindowState().groupMovieItems()->values(),
                           showsSubgroups ? std::span<const Value>(groupSubgroupItems()->values()) : std::span<const Value>());
        }
    } else if (groupView()) {
        groupView()->clear();
    }
}

void PMLibraryWindowController::placePreviewSizeSliderKnob(const PMLibraryContainerPtr& reference)
{
    auto* slider = qobject_cast<QAbstractSlider*>(previewSizeSlider().data());
    if (!slider)
        return;
    const double spacing = PMGroupView::spacing();
    const double canvas = PMPreviewSizeSliderCanvasWidth(groupView());
    const double value = PMPreviewSizeSliderValue(PMGroupView::previewViewWidthForContainer(reference), slider->minimum(), slider->maximum(), spacing,
                                                  canvas, PMPreviewSizeSliderMostColumns(groupView(), slider->minimum(), spacing, canvas));
    const QSignalBlocker quiet(slider); // placing the knob is no request to resize
    slider->setValue(int(std::lround(value)));
}

// Step 14: the header from left to right, the slider's knob and the status line.
void PMLibraryWindowController::layoutGroupHeader(const PMLibraryContainerPtr& reference, bool showsSubgroups)
{
    // 14. The header from left to right, the slider's knob and the status line.
    PMHeaderLayoutInput in;
    in.tabViewX = groupView() && groupView()->parentWidget() ? groupView()->x() : 0;
    in.spacing = PMGroupView::spacing();
    in.showsButtonShapes = PMToolbarButtonsShowShapes;
    in.highlightsViaColor = PMAdaptiveToolbarButton::highlightsViaColorForState(false);
    in.usesGlass = PMMainWindow::usesGlass();
    in.back = frameOf(groupBackButton());
    in.listMode = frameOf(groupViewListModeButton());
    in.coverMode = frameOf(groupViewCoverModeButton());
    in.increaseUnits = frameOf(smartGroupIncreaseRelativeDateCriteriaUnitsButton());
    in.decreaseUnits = frameOf(smartGroupDecreaseRelativeDateCriteriaUnitsButton());
    in.edit = frameOf(smartGroupEditButton());
    if (smartGroupEditButton())
        in.edit.width = smartGroupEditButton()->sizeHint().width();
    in.searchField = frameOf(searchField());
    in.headerWidth = searchField() && searchField()->parentWidget() ? searchField()->parentWidget()->width() : 0;
    in.canGetMoreOnlineChildren = reference && reference->canGetMoreOnlineChildren();
    if (searchMoreButton()) {
        setSmallSystemFont(searchMoreButton());
        in.moreButtonWidth = searchMoreButton()->sizeHint().width();
    }
    QWidget* sliderView = previewSizeSlider() ? previewSizeSlider()->parentWidget() : nullptr;
    const bool sliderShown = effectiveDisplayMode() != PMListDisplayMode && (!owner().libraryWindowState().groupMovieItems()->isEmpty() || (showsSubgroups && !groupSubgroupItems()->isEmpty()));
    in.sliderShown = sliderShown && sliderView;
    in.sliderViewWidth = sliderView ? sliderView->width() : 0;
    const PMHeaderLayout layout = PMComputeHeaderLayout(in);

    if (in.back.shown)
        moveTo(groupBackButton(), layout.backX);
    if (in.listMode.shown)
        for (QWidget* button : {groupViewListModeButton().data(), groupViewPreviewModeButton().data(), groupViewCoverModeButton().data()})
            shiftBy(button, layout.modeButtonsShift);
    if (in.edit.shown && isPlacedByHand(smartGroupEditButton()))
        smartGroupEditButton()->setGeometry(int(std::lround(layout.editX)), smartGroupEditButton()->y(), int(std::lround(layout.editWidth)),
                                          smartGroupEditButton()->height());
    if (searchField()) {
        moveTo(searchField(), layout.searchFieldX);
        searchField()->setEnabled(reference != nullptr);
        searchField()->setVisible(reference != nullptr);
    }
    if (searchMoreButton()) {
        searchMoreButton()->setEnabled(in.canGetMoreOnlineChildren);
        searchMoreButton()->setVisible(in.canGetMoreOnlineChildren);
        if (in.canGetMoreOnlineChildren && isPlacedByHand(searchMoreButton()))
            searchMoreButton()->setGeometry(int(std::lround(layout.moreButtonX)), searchMoreButton()->y(), int(std::lround(layout.moreButtonWidth)),
                                          searchMoreButton()->height());
    }
    placePreviewSizeSliderKnob(reference);
    if (sliderView && sliderView != owner().libraryLifecycle().mainWindow()) {
        moveTo(sliderView, layout.sliderViewX);
        sliderView->setVisible(sliderShown);
    }
    if (groupStatusField()) {
        groupStatusField()->setVisible(layout.statusShown);
        if (isPlacedByHand(groupStatusField()))
            groupStatusField()->setGeometry(int(std::lround(layout.statusX)), groupStatusField()->y(), int(std::lround(layout.statusWidth)),
                                          groupStatusField()->height());
    }
}

void PMLibraryWindowController::updateWindowLevels()
{
    QWidget* window = owner().playerWindow();
    setWindowFloats(window, defaults().boolForKey(prefs::keys::StayInFront) && !owner().playbackController().isPresenting());
    if (owner().libraryLifecycle().mainWindow() && window != owner().libraryLifecycle().mainWindow().data())
        setWindowFloats(owner().libraryLifecycle().mainWindow(), false);
}
