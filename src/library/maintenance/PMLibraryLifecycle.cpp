#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMainControllerParts.h"

#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/model/PMMainController.h"


PMLibraryLifecycle::PMLibraryLifecycle(QObject* parent) : QObject(parent) {}

PMLibraryLifecycle::~PMLibraryLifecycle() = default;

PMLibraryLifecycle& PMMainController::libraryLifecycle()
{
    if (!_parts->libraryLifecycle)
        _parts->libraryLifecycle = new PMLibraryLifecycle(this);
    return *_parts->libraryLifecycle;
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
    if (_mainWindow.isNull())
        return;
    // Shown, raised and made active by the window layer: the library holds the window only.
    PMMaintenanceWindowDelegate& window = PMMainController::mainController().libraryUpkeep().maintenanceWindow();
    window.bringWindowToFront(window.mainWindow());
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
