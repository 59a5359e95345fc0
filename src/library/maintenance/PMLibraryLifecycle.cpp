#include "library/maintenance/PMLibraryLifecycle.h"

#include "library/maintenance/PMImportController.h"
#include "library/model/PMMainController.h"

#include <QtWidgets/QWidget>

PMLibraryLifecycle::PMLibraryLifecycle(QObject* parent) : QObject(parent) {}

PMLibraryLifecycle::~PMLibraryLifecycle() = default;

PMLibraryLifecycle& PMMainController::libraryLifecycle()
{
    if (!_libraryLifecycle)
        _libraryLifecycle = new PMLibraryLifecycle(this);
    return *_libraryLifecycle;
}

const PMLibraryLifecycle& PMMainController::libraryLifecycle() const
{
    return const_cast<PMMainController*>(this)->libraryLifecycle();
}

void PMLibraryLifecycle::setListeningToRemoteControl(bool listening)
{
    if (_isListeningToRemoteControl == listening)
        return;
    _isListeningToRemoteControl = listening;
    if (_remoteControlListeningHook)
        _remoteControlListeningHook(listening);
}

void PMLibraryLifecycle::bringMainWindowToFront()
{
    if (!_mainWindow)
        return;
    _mainWindow->show();
    _mainWindow->raise();
    _mainWindow->activateWindow();
}

void PMLibraryLifecycle::resetForTesting()
{
    _awaitsFirstPaint = false;
    _activationWorkAfterFirstPaint = false;
    _selectedLibraryItems = platform::Array::make();
}

void PMMainController::resetLibraryPartsForTesting()
{
    libraryLifecycle().resetForTesting();
    importController().resetForTesting();
}

const QPointer<QWidget>& PMMainController::openURLPanel() const
{
    return libraryLifecycle().openURLPanel();
}

const QPointer<QWidget>& PMMainController::openURLTextView() const
{
    return libraryLifecycle().openURLTextView();
}
