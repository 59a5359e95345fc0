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

qsizetype PMGroupListAccess::numberOfRows()
{
    const ArrayPtr& items = mainController().libraryWindowState().groupMovieItems();
    return items ? items->count() : 0;
}

QList<qsizetype> PMGroupListAccess::selectedRows()
{
    QList<qsizetype> rows;
    for (qsizetype row : standInSelectedRows)
        if (row >= 0 && row < numberOfRows())
            rows.append(row);
    return rows;
}

void PMGroupListAccess::selectRows(const QList<qsizetype>& rows)
{
    standInSelectedRows = sortedUnique(rows);
}

void PMGroupListAccess::scrollRowToVisible(qsizetype row)
{
    if (row >= 0)
        standInVisibleRect.moveTop(row * kStandInRowHeight);
}

QRectF PMGroupListAccess::visibleRect()
{
    return standInVisibleRect;
}

QRectF PMGroupListAccess::bounds()
{
    return QRectF(0, 0, 600, double(numberOfRows()) * kStandInRowHeight);
}

void PMGroupListAccess::scrollRectToVisible(const QRectF& rect)
{
    standInVisibleRect = rect;
}

double PMGroupListAccess::topContentInset()
{
    return 0;
}

void PMGroupListAccess::setSortIndicator(const QString& columnIdentifier, bool descending)
{
    standInSortColumn = columnIdentifier;
    standInSortsDescending = descending;
}

QString PMGroupListAccess::toggleColumn(const QString& columnIdentifier)
{
    return columnIdentifier;
}

bool PMGroupListAccess::isFirstResponder()
{
    return standInIsFirstResponder;
}

void PMGroupListAccess::makeFirstResponder()
{
    standInIsFirstResponder = true;
}
