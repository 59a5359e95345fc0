#include "ui/library_window/PMLibraryWindowController.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMMovieOutlineView.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

using platform::Array;
using platform::Value;

PMLibraryWindowController::PMLibraryWindowController(QObject* parent) : QObject(parent) {}

PMLibraryWindowController::~PMLibraryWindowController() = default;

PMLibraryListAccess& PMLibraryWindowController::libraryListAccess()
{
    if (!_libraryListAccess)
        _libraryListAccess = std::make_shared<PMLibraryListAccess>();
    return *_libraryListAccess;
}

PMGroupListAccess& PMLibraryWindowController::groupListAccess()
{
    if (!_groupListAccess)
        _groupListAccess = std::make_shared<PMGroupListAccess>();
    return *_groupListAccess;
}

PMMainController& PMLibraryWindowController::owner() const
{
    return *static_cast<PMMainController*>(parent());
}

qsizetype PMLibraryWindowController::libraryListRowForItem(const Value& item)
{
    return libraryListAccess().rowForItem(item);
}

void PMLibraryWindowController::editNameOfLibraryItem(const Value& item)
{
    PMMovieOutlineView* view = libraryListView();
    if (!view)
        return;
    const qsizetype row = view->rowForItem(item);
    if (row < 0)
        return;
    if (!view->selectedRowIndexes().contains(row))
        view->selectRowIndexes({row}, false);
    const QModelIndex index = view->indexAtRow(row);
    view->scrollTo(index);
    view->setCurrentIndex(index);
    // What is typed next is the name: the library window takes the keys, even when a
    // player window or a panel had them before.
    if (QWidget* window = view->window(); window && window->isVisible() && QApplication::activeWindow() != window) {
        window->raise();
        window->activateWindow();
    }
    view->setFocus(Qt::OtherFocusReason);
    view->edit(index);
}

void PMLibraryWindowController::reloadInterfaceAfterLibraryUpdate()
{
    if (PMMovieOutlineView* view = libraryListView())
        view->reloadData();
    if (selectionFreezeLevel() > 0) {
        PMInterfaceRefreshAwaitsUnfreeze = true;
        return;
    }
    owner().updateUserInterface();
}

void PMLibraryWindowController::resetForTesting()
{
    _libraryListAccess = nullptr;
    _groupListAccess = nullptr;
    _selectionFreezeLevel = 0;
    _frozenSelections = FrozenSelections();
    _groupItemsParentOrSearchReferenceContainer = nullptr;
}

// The library window's part (src/ui/library_window/PMLibraryWindowController.h), made on
// first use.
PMLibraryWindowController& PMMainController::libraryWindowController() const
{
    auto* self = const_cast<PMMainController*>(this); // the part is the controller's, whatever the constness
    if (!_parts->libraryWindowController) {
        _parts->libraryWindowController = new PMLibraryWindowController(self);
        connect(self, &PMMainController::resetForTestingRequested, _parts->libraryWindowController, &PMLibraryWindowController::resetForTesting);
    }
    return *_parts->libraryWindowController;
}
