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

#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <functional>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

bool PMLibraryWindowController::isGroupViewShown() const
{
    if (!groupView())
        return false;
    // A grid without a parent is the shown one (tests, benchmarks); in the window it is
    // shown while its tab is selected.
    return !groupView()->parentWidget() || groupView()->isVisibleTo(groupView()->window());
}

void PMLibraryWindowController::selectAllInSelectedGroupTab()
{
    if (isGroupViewShown()) {
        groupView()->selectAll();
        return;
    }
    QList<qsizetype> rows;
    for (qsizetype row = 0; row < groupListAccess().numberOfRows(); ++row)
        rows.append(row);
    groupListAccess().selectRows(rows);
}
