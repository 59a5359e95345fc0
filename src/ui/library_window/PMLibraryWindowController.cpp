#include "ui/library_window/PMLibraryWindowController.h"

#include "library/model/PMMainController.h"

#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

PMLibraryWindowController::PMLibraryWindowController(QObject* parent) : QObject(parent) {}

PMLibraryWindowController::~PMLibraryWindowController() = default;

PMLibraryWindowController& PMMainController::libraryWindowController()
{
    if (!_libraryWindowController)
        _libraryWindowController = new PMLibraryWindowController(this);
    return *_libraryWindowController;
}

const PMLibraryWindowController& PMMainController::libraryWindowController() const
{
    return const_cast<PMMainController*>(this)->libraryWindowController();
}
