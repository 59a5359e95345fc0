// The main controller as the source list's data source and delegate: which items appear,
// which rows are section headers, what each row shows (counts, the current movie's
// place, progress, the playing mark, colour, icon), selection and renaming; and the
// source list's share of saving and loading: the selected container and the expanded
// rows.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/PMLog.h"
#include "library/maintenance/PMApplicationIconState.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSView+PMExtensions.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieCell.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "playback/PMPlaybackController.h"
#include "ui/library_window/SourceListInternal.h"

#include <QtCore/QSet>
#include <QtWidgets/QMenu>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using namespace sourceListInternal;

namespace {

// U+2006, a narrow space that sets off the slash and the depth arrows in a status such as "5 / 20"
// without the width of a normal space.
const QString kThinSpace = QStringLiteral("\u2006");

} // namespace

// ---------------------------------------------------------------------------
// The tree

qsizetype PMLibraryWindowController::outlineViewNumberOfChildrenOfItem(const Value& item)
{
    // A null item stands for the invisible root, so its children are the visible top-level items
    // and not the whole library.
    if (item.isNull())
        return owner().visibleTopLevelItems()->count();
    // The -1 tells an item that is no container from an empty container, which gives 0;
    // outlineViewIsItemExpandable tests for more than 0, so neither can be opened.
    if (!PMContainer(item))
        return -1;
    const ArrayPtr children = owner().outlineViewChildrenOfContainer(PMContainerPtr(item));
    return children ? children->count() : 0;
}

// Reads the same two lists as outlineViewNumberOfChildrenOfItem, so an index below that count
// finds its item. An index out of range, or a parent that is no container, gives a null value.
Value PMLibraryWindowController::outlineViewChildOfItem(qsizetype child, const Value& ofItem)
{
    if (!ofItem.isNull() && !PMContainer(ofItem))
        return Value();
    const ArrayPtr children = ofItem.isNull() ? owner().visibleTopLevelItems() : owner().outlineViewChildrenOfContainer(PMContainerPtr(ofItem));
    return children && child >= 0 && child < children->count() ? children->at(child) : Value();
}

bool PMLibraryWindowController::outlineViewIsItemExpandable(const Value& item)
{
    // Null is ruled out first because the count would otherwise answer for the root.
    return !item.isNull() && outlineViewNumberOfChildrenOfItem(item) > 0;
}

QString PMLibraryWindowController::outlineViewObjectValueByItem(const Value& item)
{
    PMLibraryItem* libraryItem = PMItem(item);
    return libraryItem ? libraryItem->displayName() : QString();
}

// A row is drawn as a section header if it has a top-level role or if its container emancipates
// its children. Row height, disclosure cell, icon and status all follow this answer.
bool PMLibraryWindowController::outlineViewDisplayAsPseudoGroupItem(const Value& item)
{
    PMLibraryItem* libraryItem = PMItem(item);
    return libraryItem && (!libraryItem->topLevelRole().isEmpty() || libraryItem->emancipatesChildren());
}

bool PMLibraryWindowController::outlineViewShouldShowOutlineCellForItem(const Value& item)
{
    // Headers get no disclosure cell.
    return !outlineViewDisplayAsPseudoGroupItem(item);
}

// Tests only the role, which is narrower than the header test: an item that is a header just
// because it emancipates its children can still be selected.
bool PMLibraryWindowController::outlineViewShouldSelectItem(const Value& item)
{
    PMLibraryItem* libraryItem = PMItem(item);
    return libraryItem && libraryItem->topLevelRole().isEmpty();
}

// Decides which rows can be renamed. Online items never can; the remaining containers and movies
// follow separate rules below.
bool PMLibraryWindowController::outlineViewCanEditItem(const Value& item)
{
    PMLibraryItem* libraryItem = PMItem(item);
    if (!libraryItem || libraryItem->isOnlineItem())
        return false;
    // Sections, external media and the subdivisions of smart groups keep their names; other
    // containers can be renamed whatever the automatic naming setting says.
    if (PMLibraryContainer* container = PMContainer(item))
        return !container->isSourceStorageSection() && !container->isExternalMediaItem() && !container->isSmartGroupSubdivision()
            && container->topLevelRole().isEmpty();
    // What is left is no container. Its name can be edited only while names are not determined
    // automatically.
    return !PMCachedSettings::determineNamesAutomatically;
}

// Applies a rename, then brings file locations, status fields, the tree and the saved library up
// to date with it. A refused or blank edit returns before any of this starts.
void PMLibraryWindowController::outlineViewSetObjectValue(const QString& objectValue, const Value& byItem)
{
    if (!outlineViewCanEditItem(byItem))
        return;
    // A name cannot be emptied: a blank edit keeps the old name.
    if (objectValue.trimmed().isEmpty())
        return;
    if (PMMovieRepresentationPrototype* movie = PMMovie(byItem)) {
        movie->setDisplayName(objectValue);
        owner().importController().redrawPlayerView();
    } else if (PMLibraryContainer* container = PMContainer(byItem)) {
        // The display and sort names are invalidated after the new name is stored, so that
        // whatever is worked out again starts from the new one. Both calls go down the tree, since
        // names below may build on this one.
        container->setValue(QStringLiteral("Name"), QString(objectValue));
        container->invalidateDisplayNameRecursively();
        container->invalidateSortNameRecursively();
    }
    // The request holds just the renamed item, and files are organized only if the user has not
    // turned that off.
    PMMainController::FileLocationsRequest request;
    request.items = Array::make({byItem});
    request.organize = !defaults().boolForKey(prefs::keys::DoNotOrganizeLibraryFolder);
    owner().updateFileLocations(request);
    owner().updateStatusFields();
    // The selections are frozen before the update is scheduled: the update rebuilds the tree and
    // may replace the objects behind them.
    owner().freezeSelections();
    platform::performAfterDelay(&owner(), QStringLiteral("updateLibraryWithFrozenSelections"), Value(), 0,
                                [this] { owner().updateLibraryWithFrozenSelections(); });
    owner().saveLibrarySoon();
}

double PMLibraryWindowController::outlineViewHeightOfRowByItem(const Value& item)
{
    // A section's gap above it is added to its row; the source list's frame corrections
    // then move the row's content down into the row's lower part.
    double height = PMMovieOutlineView::rowHeight();
    const platform::ArrayPtr& library = owner().libraryIndex().library();
    // The first item of the library is tested before the header case, so if it is also a header it
    // gets only the first-row offset, never the sum of both.
    if (library && !library->isEmpty() && PMIsSameItem(library->at(0), item))
        height += PMSourceListFirstRowTopOffset;
    else if (outlineViewDisplayAsPseudoGroupItem(item))
        height += PMSourceListSectionTopOffset;
    return height;
}

// Fills one cell from the item's state: status text and playing mark by kind of item, then header
// style, drop highlight, icon and text colour for all kinds.
void PMLibraryWindowController::outlineViewWillDisplayCell(PMMovieCell& cell, const Value& item)
{
    PMMovieOutlineView* view = libraryListView();
    PMLibraryItem* libraryItem = PMItem(item);
    if (!libraryItem)
        return;
    // Stays empty unless a special case picks a colour; the normal colour is worked out at the
    // end.
    std::optional<QColor> textColor;
    bool group = false;
    if (PMMovieRepresentationPrototype* movie = PMMovie(item)) {
        // A movie also counts as playing when it is open in a monitored external viewer that is
        // ready to continue.
        const bool playing = PMIsSameItem(item, owner().playbackController().currentMovieRepresentation())
            || (owner().playbackController().isMonitoredExternalViewerReadyToContinue() && PMIsSameItem(item, owner().playbackController().externalViewerMovieRepresentation()));
        cell.setPlaying(playing);
        cell.setStatus(movie->isMissing() ? QStringLiteral("?") : QString());
    } else if (PMLibraryContainer* container = PMContainer(item)) {
        group = outlineViewDisplayAsPseudoGroupItem(item);
        // Sorting is checked only when the sorted movies are as many as the filtered children.
        // With 10 movies among 12 children the lists do not match and the row keeps its normal
        // colour.
        if (defaults().boolForKey(prefs::keys::HighlightSortingIssues) && container->isSmartGroupSubdivision()) {
            const ArrayPtr sortedMovies = container->sortedMovieChildren();
            const ArrayPtr filtered = container->filteredChildren();
            if (sortedMovies && filtered && sortedMovies->count() == filtered->count() && !PMLibraryItemsAreSorted(sortedMovies, QString(), false))
                textColor = QColor(Qt::red);
        }
        const ArrayPtr ancestors = owner().playbackController().currentOrMonitoredMovieRepresentationAncestors();
        // Without a view the row counts as collapsed.
        const bool collapsed = !view || !view->isItemExpanded(item);
        // k is the container's distance from the current movie: 0 for the nearest ancestor, 1 for
        // the one above it, and -1 if the movie is not inside this container.
        qsizetype k = -1;
        if (ancestors)
            for (qsizetype i = 0; i < ancestors->count(); ++i)
                if (PMIsSameItem(ancestors->at(i), item)) {
                    k = i;
                    break;
                }
        // With counts hidden, only the playing mark remains, and only on a collapsed ancestor; an
        // expanded one leaves it to the rows below.
        if (defaults().boolForKey(prefs::keys::HideItemCounts)) {
            cell.setStatus(QString());
            cell.setPlaying(ancestors && collapsed && k >= 0);
        } else if (container->isOnlineItem()) {
            // An online container shows its query in place of a count.
            const QString query = container->query();
            cell.setStatus(query.isEmpty() ? QString() : query);
            // The movie's position appears on collapsed ancestors and on the nearest one even when
            // expanded. If group A holds group B and B holds the movie, an expanded A shows its
            // plain count and B shows the position.
            cell.setPlaying(false);
        } else if ((collapsed || k == 0) && ancestors && k >= 0) {
            const std::uint64_t n = container->numberOfChildrenToDisplay();
            const Value movie = !owner().playbackController().currentMovieRepresentation().isNull() ? owner().playbackController().currentMovieRepresentation() : owner().playbackController().externalViewerMovieRepresentation();
            qsizetype index = 0, count = 0;
            // The position is always that within the nearest ancestor, even when a container
            // further up shows it.
            PMLibraryContainer* nearest = PMContainer(ancestors->at(0));
            if (nearest && nearest->getIndex(&index, &count, movie)) {
                QString status;
                // One arrow for each level down to the movie: k = 1 gives two arrows.
                if (defaults().boolForKey(prefs::keys::SourceListArrowsReflectCurrentMovieDepth))
                    status = QString(int(k + 1), QChar(0x25B8)) + kThinSpace;
                // The index counts from 0, so index 4 of 20 reads "5 / 20".
                status += QString::number(index + 1) + kThinSpace + QLatin1Char('/') + kThinSpace + QString::number(count);
                // This row's own number of children is added when it differs from the nearest
                // container's count: with 35 children here the text becomes "5 / 20 · 35".
                if (std::uint64_t(count) != n)
                    status += QStringLiteral(" \u00B7 ") + QString::number(n);
                cell.setPlaying(true);
                cell.setStatus(status);
            } else {
                // The nearest ancestor cannot place the movie, so the row shows no position.
                cell.setStatus(QString());
            }
        } else if (group) {
            double fraction = 0;
            const QString role = container->topLevelRole();
            if (role == QLatin1String("Downloads")) {
                // A negative count is raised to 0 before the cast, which would otherwise turn it
                // into a huge unsigned number. The call gets the address of this local copy, so
                // the stored count cannot change through it.
                std::uint64_t longTerm = std::uint64_t(std::max<std::int64_t>(0, owner().applicationIconState().longTermNumberOfDownloads()));
                fraction = container->downloadFractionWithLongTermCount(&longTerm);
            } else if (role == QLatin1String("Conversions")) {
                std::uint64_t longTerm = std::uint64_t(std::max<std::int64_t>(0, owner().applicationIconState().longTermNumberOfConversions()));
                fraction = container->conversionFractionWithLongTermCount(&longTerm);
            }
            // Rounds to whole percent: 0.426 gives 43. A fraction of 0 or less gives 0.
            const qint64 percentage = fraction > 0 ? qint64(std::llround(fraction * 100)) : 0;
            // The progress is shown as a pie of its own (an empty text with a percentage).
            cell.setStatus(QStringLiteral(""), role == QLatin1String("Downloads") || role == QLatin1String("Conversions") ? percentage : 0, false,
                           false);
        } else {
            // An ordinary container shows its number of children. A zero appears only if the count
            // mode is not 1 and zero counts are switched on.
            const std::uint64_t n = container->numberOfChildrenToDisplay();
            QString status;
            if (n > 0)
                status = QString::number(n);
            else if (defaults().integerForKey(prefs::keys::ItemCountMode) != 1 && defaults().boolForKey(prefs::keys::ShowZeroItemCounts))
                status = QStringLiteral("0");
            // The container's own flag comes last and overrides whatever the settings chose.
            if (container->value(QStringLiteral("Hide Item Count")).toBool())
                status = QString();
            cell.setStatus(status);
        }
    }
    cell.setPseudoGroupItem(group);
    // -1 means that no row is a drop target; the test for 0 or more below keeps it from matching
    // an item that has no row.
    const qsizetype dropOn = view ? view->draggingDestinationDropOnRow() : -1;
    cell.setHighlightedDropTarget(dropOn >= 0 && view && dropOn == view->rowForItem(item));
    cell.setImage(group ? QIcon() : libraryItem->icon());
    // White text in fully inverted dark mode, black otherwise; nearly opaque in an active window
    // and fainter in an inactive one or without a view. A red sorting mark is kept.
    if (!textColor) {
        const bool dark = isInFullyInvertedDarkMode(view);
        const float w = dark ? 1.0f : 0.0f;
        textColor = QColor::fromRgbF(w, w, w, view && drawsActiveWindowContent(view) ? 0.95f : 0.6f);
    }
    cell.setTextColor(*textColor);
}

// A double click on a container returns to its content, one on a missing movie asks for its file,
// and one on another movie opens it. Rows outside the list are ignored.
void PMLibraryWindowController::tableViewDidReceiveDoubleClickInRow(qsizetype row)
{
    PMMovieOutlineView* view = libraryListView();
    if (!view || row < 0 || row >= view->numberOfRows())
        return;
    const Value item = view->itemAtRow(row);
    if (PMContainer(item)) {
        // Closes the movie in the main window so that the selected container shows again.
        if (owner().playbackController().playerView() && owner().playbackController().playerView()->window() == owner().mainWindow())
            owner().chooseGroup(nullptr);
        return;
    }
    PMMovieRepresentationPrototype* movie = PMMovie(item);
    if (!movie)
        return;
    if (movie->isMissing()) {
        movie->promptForURL();
        return;
    }
    // The fourth argument carries the play-on-open choice, negated because the setting is stored
    // as "do not play".
    owner().chooseMovieRepresentation(item, false, true, !defaults().boolForKey(prefs::keys::DoNotPlayOnOpen), false);
}

// The context menu of the source list: for rows, or (null) for empty space. The menus
// come with the menu commands; until then there is none.
QMenu* PMLibraryWindowController::contextMenuForLibraryListRowIndexes(const QList<qsizetype>* rowIndexes)
{
    // The receiver fills in the menu through the pointer while the signal is being emitted. This
    // needs a direct connection, as the variable is read right after and is gone once the method
    // returns; with no receiver the result stays null.
    QMenu* menu = nullptr;
    Q_EMIT libraryListRowsContextMenuRequested(rowIndexes, &menu);
    return menu;
}

// ---------------------------------------------------------------------------
// Selection as the save and the start-up see it

ArrayPtr PMLibraryWindowController::selectedLibraryListItems()
{
    // Callers get an empty array instead of null, so they can go through it without a test.
    const ArrayPtr selected = owner().selectedLibraryItems();
    return selected ? selected : Array::make();
}

// ---------------------------------------------------------------------------
// Expansion state and the save

void PMLibraryWindowController::storeExpansionStateOfLibraryItems(const ArrayPtr& items, Array& inArray)
{
    PMMovieOutlineView* view = libraryListView();
    if (!view || !items)
        return;
    // Walks depth first and enters only expanded containers, so an expanded group below a
    // collapsed one is not recorded. The depth limit ends the recursion even if the containers are
    // nested very deeply or in a loop.
    std::function<void(const ArrayPtr&, int)> walk = [&](const ArrayPtr& list, int depth) {
        if (!list || depth > kMaximumDepth)
            return;
        for (const Value& v : *list) {
            PMLibraryContainer* container = PMContainer(v);
            if (!container || !view->isItemExpanded(v))
                continue;
            // The ID is stored because it outlasts the item object. A parent is added before its
            // children, so the list can be expanded again in the order it was written.
            inArray.append(container->uniqueLibraryID());
            walk(owner().outlineViewChildrenOfContainer(PMContainerPtr(v)), depth + 1);
        }
    };
    walk(items, 0);
}

void PMLibraryWindowController::storeLibraryWindowStateForSave()
{
    // With no selected container the key is removed, so that the ID of an earlier selection does
    // not remain in the settings.
    const PMLibraryContainerPtr selected = owner().selectedContainer();
    if (selected)
        defaults().setObject(Value(selected->uniqueLibraryID()), prefs::keys::LibrarySelection);
    else
        defaults().removeObjectForKey(prefs::keys::LibrarySelection);
    owner().storeLibraryListExpansionState();
    if (PMGroupTableView* list = groupListTable())
        list->saveTableColumns();
}
