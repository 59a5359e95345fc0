// The state of the group content views: the list table's sort column, where each
// container was scrolled to in the grid and in the list ("Visible Rects (4703)"), the sort
// criterion of the selected container, its hand-made order, the preview width limits and
// the jump between top and bottom.
#include "foundation/NSArray+PMExtensions.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/model/PMSortLibraryItems.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/GroupViewStateInternal.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;
using namespace groupViewStateInternal;

namespace {

// Returns the children as the window shows them, movies included only when the outline view says
// so. The result is a copy, so a list taken before a sort can still be compared after the
// container has reordered its own. Null without a container.
ArrayPtr shownChildrenOfContainer(PMMainController& c, const PMLibraryContainerPtr& container)
{
    if (!container)
        return nullptr;
    const ArrayPtr children =
        c.outlineViewShowMovieChildrenOfContainer(container) ? container->sortedChildren() : container->sortedGroupChildren();
    return children ? std::make_shared<Array>(children->values()) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The list table's sort column

void PMMainController::setGroupListSortColumn(const QString& columnIdentifier)
{
    if (columnIdentifier == libraryWindowController().groupListSortColumn())
        return;
    libraryWindowController().setGroupListSortColumn(columnIdentifier);
    // The column is read back from the window controller, so the arrow marks what was kept there
    // rather than what was asked for.
    libraryWindowController().groupListAccess().setSortIndicator(libraryWindowController().groupListSortColumn(), libraryWindowState().groupListSortsDescending());
}

// An empty answer from the list ends the matter. Otherwise the sort column moves to the toggled
// column only if that column is also the primary sort criterion; toggling another one leaves the
// sort alone.
void PMMainController::toggleGroupListColumn(const QString& columnIdentifier)
{
    const QString shown = libraryWindowController().groupListAccess().toggleColumn(columnIdentifier);
    if (!shown.isEmpty() && shown == libraryWindowController().groupListPrimarySortCriterion())
        setGroupListSortColumn(shown);
}

// This and the two methods below share one worker, steered by its two flags: both false stores the
// given rect, the second true restores, the first true saves. Only storing passes a rect that
// counts.
void PMMainController::storeVisibleGroupViewRect(const QRectF& rect)
{
    libraryWindowController().saveRestoreOrStoreVisibleGroupViewRect(false, false, rect);
}

void PMMainController::restoreVisibleGroupViewRect()
{
    libraryWindowController().saveRestoreOrStoreVisibleGroupViewRect(false, true, {});
}

// Written at quit and when another library folder is chosen.
void PMMainController::saveVisibleGroupViewRects()
{
    libraryWindowController().saveRestoreOrStoreVisibleGroupViewRect(true, false, {});
}

// ---------------------------------------------------------------------------
// Manual order

void PMMainController::storeSequence(const ArrayPtr& sequence, const PMLibraryContainerPtr& forSmartGroup)
{
    if (!forSmartGroup)
        return;
    qsizetype movies = 0;
    if (sequence)
        for (const Value& v : *sequence)
            if (PMLibraryItem* item = PMItem(v); item && item->isMovieRepresentation())
                ++movies;
    // A hand-made order needs at least two movies. Three groups and one movie, for example, clear
    // the index sequence and leave "Children" as it was.
    if (!sequence || sequence->count() < 2 || movies < 2) {
        forSmartGroup->setIndexSequence({});
        return;
    }
    const ArrayPtr stored = forSmartGroup->rawChildren();
    // A copy, because the merge below inserts into it and the caller's array must stay as it is.
    auto ordered = std::make_shared<Array>(sequence->values());
    // With G1, A, G2, B, C stored and C, A given, G1 and G2 go in at 0 and 1 and B is appended:
    // G1, G2, C, A, B.
    if (ordered->count() < stored->count()) {
        // Children the order leaves out keep their stored order: groups in front, movies last.
        QSet<const platform::Object*> listed;
        for (const Value& v : *ordered)
            if (v.isObject())
                listed.insert(v.objectPointer());
        qsizetype front = 0;
        for (const Value& v : *stored) {
            if (v.isObject() && listed.contains(v.objectPointer()))
                continue;
            if (PMContainer(v))
                ordered->insert(front++, v);
            else
                ordered->append(v);
        }
    }
    // The counts differ when the given order repeats a child or holds a foreign one that the merge
    // could not balance: A, X against the stored A, B, C grows to A, X, B, C, four against three.
    // The index sequence is then cleared and the stored children stay.
    if (ordered->count() != stored->count()) {
        forSmartGroup->setIndexSequence({});
        return;
    }
    QStringList ids;
    // Groups keep their place in "Children" but have no entry in the index sequence, which lists
    // movies alone.
    for (const Value& v : *ordered)
        if (PMLibraryItem* item = PMItem(v); item && item->isMovieRepresentation())
            ids << item->uniqueLibraryID();
    forSmartGroup->setValue(QStringLiteral("Children"), Value(ordered));
    forSmartGroup->setIndexSequence(ids);
}

// ---------------------------------------------------------------------------
// Sorting and rearranging the selected container

void PMMainController::setSortCriterionForSelectedContainer(const QString& criterion, bool descending, bool updateIfNil)
{
    const PMLibraryContainerPtr container = selectedContainer();
    // Must be taken before the criterion changes, since it is what the new order is measured
    // against below.
    const ArrayPtr before = shownChildrenOfContainer(*this, container);
    if (container) {
        if (!criterion.isEmpty()) {
            // Asks for the keys held down at this moment: with Shift the criterion is set as an
            // auxiliary one.
            const bool auxiliary = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
            container->setSortCriterion(criterion, auxiliary, false);
        } else if (!updateIfNil && container->removeVolatileSortCriterionAndIndexSequence(true)) {
            container->invalidateChildrenRecursively(true);
        }
        // An empty criterion with updateIfNil changes the direction alone. Without updateIfNil it
        // is a reset, and the container's own direction is left untouched.
        if (!criterion.isEmpty() || updateIfNil)
            container->setSortsDescending(descending, true);
    } else {
        // With no container selected the choice goes to the user defaults; an empty criterion
        // keeps the stored one, while the direction is written in either case.
        if (!criterion.isEmpty())
            defaults().setObject(Value(criterion), prefs::keys::GroupSortingCriterion);
        defaults().setObject(Value(descending), prefs::keys::GroupSortingDirection);
    }
    libraryWindowState().setGroupListSortsDescending(descending);

    freezeSelections();
    const ArrayPtr after = shownChildrenOfContainer(*this, container);
    // If the shown order did not change, refreshing the window is enough. Without a container both
    // lists are null, so the full library update runs.
    if (before && after && isIdenticalToArray(before, after))
        updateUserInterface();
    else
        updateLibraryAndInvalidateDependencies(false, false, true);
    unfreezeSelections();
}

// A sort menu item: its represented object (the criterion, or null) and tag.
void PMMainController::setSortCriterionForSelectedContainerFromMenuItem(const Value& representedObject, int tag)
{
    // A negative tag stands for the reset: no criterion, and no update for the missing one.
    if (tag < 0) {
        setSortCriterionForSelectedContainer({}, false, false);
        return;
    }
    const QString criterion = representedObject.isString() ? representedObject.string() : QString();
    // With a criterion the tag is relative: while the list sorts descending, tag 0 keeps
    // descending and tag 1 turns to ascending. Without one the tag is the direction itself, 0
    // ascending and anything else descending.
    const bool descending = criterion.isEmpty() ? tag != 0 : (libraryWindowState().groupListSortsDescending() != (tag != 0));
    setSortCriterionForSelectedContainer(criterion, descending, true);
}

void PMMainController::toggleAutomaticDuplicateSorting(QObject*)
{
    const QString key = QStringLiteral("Group Search Sorts By Duplicate Query Component");
    defaults().setObject(Value(!defaults().boolForKey(key)), key);
    // The new setting can change the order of what is shown, so the library update runs without a
    // comparison first, with the selections frozen across it.
    freezeSelections();
    updateLibraryAndInvalidateDependencies(false, false, true);
    unfreezeSelections();
}

// A rearrange menu item: "GroupListShuffle", "GroupListInvert" or a criterion, and tag.
void PMMainController::rearrangeSelectedContainerFromMenuItem(const Value& representedObject, int tag)
{
    const PMLibraryContainerPtr container = selectedContainer();
    // Returning here, before the freeze, keeps freezeSelections and unfreezeSelections paired.
    if (!container || !container->rearrangeChildrenAsPreflightCheck(false))
        return;
    freezeSelections();
    // The rearranging works in place, so it gets a copy and the container's array changes only
    // through the storing below. An item without a string stores the present raw order.
    const ArrayPtr children = std::make_shared<Array>(container->rawChildren()->values());
    const QString how = representedObject.isString() ? representedObject.string() : QString();
    if (how == QLatin1String("GroupListShuffle"))
        shuffle(*children);
    else if (how == QLatin1String("GroupListInvert"))
        invert(*children);
    else if (!how.isEmpty())
        PMSortLibraryItemsInPlace(children, how, tag > 0, container.get());
    libraryWindowController().storeSequenceForContainer(children, container);
    updateLibraryAndInvalidateDependencies(true, false, true);
    unfreezeSelections();
}

// ---------------------------------------------------------------------------
// Preview width limits and scrolling

void PMMainController::trimPreviewSize()
{
    if (!libraryWindowController().groupView())
        return;
    double spacing = PMGroupView::spacing();
    if (libraryWindowController().groupView()->adjustsSpacingForGlass() && spacing < 8)
        spacing = 8;
    // The widest tile that fits a single column with spacing on both sides: a grid 600 wide with
    // spacing 8 allows 584. Under glass, a smaller spacing counts as 8.
    const double largest = libraryWindowController().groupView()->width() - 2 * spacing;
    // Only ever narrows the tiles; a grid that has grown leaves their width alone.
    if (PMGroupView::previewViewWidthForContainer(libraryWindowState().groupItemsParent()) > largest)
        PMGroupView::setPreviewWidth(largest, libraryWindowState().groupItemsParent());
    libraryWindowController().setPreviewSizeSliderRange(libraryWindowController().minimumPreviewWidth(), largest);
    // The slider's ends follow the limits (setting them is no request to resize).
    if (auto* slider = qobject_cast<QAbstractSlider*>(libraryWindowController().previewSizeSlider().data())) {
        // Lives to the end of this block, so it covers setValue below as well as setRange.
        const QSignalBlocker quiet(slider);
        // The upper end never falls below the lower one: with a minimum of 100 and room for only
        // 84, the range becomes 100 to 100.
        slider->setRange(int(std::floor(libraryWindowController().previewSizeSliderMinimum())), int(std::max(std::floor(libraryWindowController().previewSizeSliderMinimum()), std::floor(largest))));
        // The knob shows the tiles' size on the new scale: a value kept from the old limits
        // (the refresh places it before they follow the grid's width) would sit wherever the
        // old number falls now.
        const PMGroupView* grid = libraryWindowController().groupView();
        const double canvas = PMPreviewSizeSliderCanvasWidth(grid);
        // The knob follows the number of columns, not the width directly. With range 100 to 584,
        // spacing 8, canvas 600 and at most 5 columns, tiles 288 wide make (600 - 8) / (8 + 288) =
        // 2 columns, so the value is 584 - 484 * 1 / 4 = 463.
        const double value = PMPreviewSizeSliderValue(PMGroupView::previewViewWidthForContainer(libraryWindowState().groupItemsParent()), slider->minimum(),
                                                      slider->maximum(), PMGroupView::spacing(), canvas,
                                                      PMPreviewSizeSliderMostColumns(grid, slider->minimum(), PMGroupView::spacing(), canvas));
        slider->setValue(int(std::lround(value)));
    }
}

void PMMainController::scrollToGroupTopOrBottom()
{
    // One unit at the origin serves as the probe: if it is visible the view is at the top and
    // jumps to the bottom, and from anywhere else it goes to the top.
    const QRectF corner(0, 0, 1, 1);
    if (!libraryWindowController().isGroupViewShown()) {
        PMGroupListAccess& list = libraryWindowController().groupListAccess();
        const qsizetype rows = list.numberOfRows();
        // With fewer than two rows there is nowhere to jump.
        if (rows >= 2)
            list.scrollRowToVisible(list.visibleRect().intersects(corner) ? rows - 1 : 0);
        return;
    }
    // The scroll bar's maximum leaves out the last page, so the viewport is added: 1400 + 600
    // gives 2000, and the bottom target is the strip at 1999.
    const double height = libraryWindowController().groupView()->verticalScrollBar()->maximum() + libraryWindowController().groupView()->viewport()->height();
    const double y = libraryWindowController().groupView()->visibleRect().intersects(corner) ? height - 1 : 0;
    libraryWindowController().groupView()->scrollRectToVisible(QRectF(0, y, 1, 1));
}
