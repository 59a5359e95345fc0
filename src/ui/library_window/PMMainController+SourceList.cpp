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

void PMMainController::outlineViewSelectionDidChange()
{
    destroyInbox();
    // Readers of the selection that do not ask the list keep up through this copy.
    if (libraryWindowController().libraryListView())
        libraryLifecycle().setKeptSelectedLibraryItems(libraryWindowController().libraryListView()->selectedItems());
    ++PMGroupView::animationSuppressionCounter();
    correctLibrarySelection();
    --PMGroupView::animationSuppressionCounter();
}

// ---------------------------------------------------------------------------
// The library window's share of drags

void PMMainController::setDraggingDestinationDropOnRow(qsizetype row)
{
    importController().setDraggingDestinationDropOnRow(row);
    if (libraryWindowController().libraryListView())
        libraryWindowController().libraryListView()->setDraggingDestinationDropOnRow(row);
}

// The window's share of an update, with the window part's reloadInterfaceAfterLibraryUpdate
// (until the library window is there, these keep their place in the sequence and do nothing).
void PMMainController::storeLibraryListExpansionState()
{
    if (!libraryWindowController().libraryListView())
        return;
    auto expanded = Array::make();
    libraryWindowController().storeExpansionStateOfLibraryItems(visibleTopLevelItems(), *expanded);
    defaults().setObject(Value(expanded), prefs::keys::ExpandedLibraryContainers);
}

void PMMainController::restoreLibraryListExpansionState()
{
    PMMovieOutlineView* view = libraryWindowController().libraryListView();
    if (!view)
        return;
    QSet<QString> expanded;
    const ArrayPtr stored = defaults().objectForKey(prefs::keys::ExpandedLibraryContainers).array();
    if (stored)
        for (const Value& v : *stored)
            if (v.isString())
                expanded.insert(v.string());
    PMSourceListModel* model = view->sourceListModel();
    // Rows appear as their parents expand: only expanded rows are walked into.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        if (depth > kMaximumDepth)
            return;
        const int count = model->rowCount(parent);
        for (int r = 0; r < count; ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            if (!model->hasChildren(index))
                continue;
            const Value item = model->itemForIndex(index);
            PMLibraryContainer* container = PMContainer(item);
            const Value id = container ? container->value(QStringLiteral("Unique ID")) : Value();
            if (libraryWindowController().outlineViewDisplayAsPseudoGroupItem(item) || (id.isString() && expanded.contains(id.string()))) {
                view->expand(index);
                walk(index, depth + 1);
            } else {
                view->collapse(index);
            }
        }
    };
    walk(QModelIndex(), 0);
}
