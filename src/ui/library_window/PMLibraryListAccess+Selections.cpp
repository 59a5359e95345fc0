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

constexpr int kMaximumListDepth = 200;
constexpr double kStandInListWidth = 200;

} // namespace

// ---------------------------------------------------------------------------
// The stand-ins of the source list and the list table

ArrayPtr PMLibraryListAccess::standInRows(QList<qsizetype>* levels)
{
    PMMainController& c = mainController();
    auto rows = Array::make();
    std::function<void(const ArrayPtr&, qsizetype)> walk = [&](const ArrayPtr& items, qsizetype level) {
        if (!items || level > kMaximumListDepth)
            return;
        for (const Value& v : *items) {
            rows->append(v);
            if (levels)
                levels->append(level);
            if (PMContainer(v))
                walk(c.outlineViewChildrenOfContainer(PMContainerPtr(v)), level + 1);
        }
    };
    walk(c.visibleTopLevelLibraryItems(), 0);
    return rows;
}

qsizetype PMLibraryListAccess::numberOfRows()
{
    return standInRows(nullptr)->count();
}

Value PMLibraryListAccess::itemAtRow(qsizetype row)
{
    return standInRows(nullptr)->value(row);
}

qsizetype PMLibraryListAccess::rowForItem(const Value& item)
{
    if (!item.isObject())
        return -1;
    return standInRows(nullptr)->indexOfIdentical(item.objectPointer());
}

qsizetype PMLibraryListAccess::levelForRow(qsizetype row)
{
    QList<qsizetype> levels;
    standInRows(&levels);
    return row >= 0 && row < levels.size() ? levels.at(row) : -1;
}

QList<qsizetype> PMLibraryListAccess::selectedRows()
{
    if (mainController().libraryLifecycle().keptSelectedLibraryItems()->isEmpty())
        return {};
    const ArrayPtr rows = standInRows(nullptr);
    QList<qsizetype> selected;
    for (const Value& item : *mainController().libraryLifecycle().keptSelectedLibraryItems())
        if (item.isObject())
            if (const qsizetype row = rows->indexOfIdentical(item.objectPointer()); row >= 0)
                selected.append(row);
    return sortedUnique(selected);
}

void PMLibraryListAccess::selectRows(const QList<qsizetype>& rows)
{
    PMMainController& c = mainController();
    const QList<qsizetype> before = selectedRows();
    const ArrayPtr shown = standInRows(nullptr);
    auto items = Array::make();
    for (qsizetype row : sortedUnique(rows))
        if (row >= 0 && row < shown->count())
            items->append(shown->at(row));
    const bool sameItems = items->count() == c.libraryLifecycle().keptSelectedLibraryItems()->count()
        && std::equal(items->begin(), items->end(), c.libraryLifecycle().keptSelectedLibraryItems()->begin(), PMIsSameItem);
    c.libraryLifecycle().setKeptSelectedLibraryItems(items);
    // A list announces a changed selection, and its delegate corrects it.
    if (!sameItems || selectedRows() != before)
        c.correctLibrarySelection();
}

bool PMLibraryListAccess::isItemExpanded(const Value& item)
{
    return PMContainer(item) != nullptr; // the stand-in shows every container expanded
}

void PMLibraryListAccess::expandItem(const Value&) {}

void PMLibraryListAccess::scrollRowToVisible(qsizetype row)
{
    if (row < 0)
        return;
    const QRectF rowRect(0, row * kStandInRowHeight, kStandInListWidth, kStandInRowHeight);
    if (standInVisibleRect.isEmpty())
        standInVisibleRect = QRectF(0, 0, kStandInListWidth, enclosingScrollViewHeight());
    if (!standInVisibleRect.contains(rowRect))
        standInVisibleRect.moveTop(rowRect.top() < standInVisibleRect.top() ? rowRect.top() : rowRect.bottom() - standInVisibleRect.height());
}

QRectF PMLibraryListAccess::visibleRect()
{
    return standInVisibleRect;
}

QRectF PMLibraryListAccess::bounds()
{
    return QRectF(0, 0, kStandInListWidth, double(numberOfRows()) * kStandInRowHeight);
}

double PMLibraryListAccess::enclosingScrollViewHeight()
{
    return 400;
}

void PMLibraryListAccess::scrollRectToVisible(const QRectF& rect)
{
    standInVisibleRect = rect;
}

bool PMLibraryListAccess::shouldSelectItem(const Value& item)
{
    PMLibraryItem* libraryItem = PMItem(item);
    return libraryItem && libraryItem->topLevelRole().isEmpty();
}
