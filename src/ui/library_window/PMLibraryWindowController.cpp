#include "ui/library_window/PMLibraryWindowController.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "ui/library_window/PMLibraryWindowAccess.h"

#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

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
PMLibraryWindowController& PMMainController::libraryWindowController()
{
    if (!_parts->libraryWindowController) {
        _parts->libraryWindowController = new PMLibraryWindowController(this);
        connect(this, &PMMainController::resetForTestingRequested, _parts->libraryWindowController, &PMLibraryWindowController::resetForTesting);
    }
    return *_parts->libraryWindowController;
}

const PMLibraryWindowController& PMMainController::libraryWindowController() const
{
    return const_cast<PMMainController*>(this)->libraryWindowController();
}
