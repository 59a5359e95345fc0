#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"

PMLibraryWindowState::PMLibraryWindowState(QObject* parent) : QObject(parent) {}

PMLibraryWindowState::~PMLibraryWindowState() = default;

void PMLibraryWindowState::resetForTesting()
{
    _numberOfSelectedLibraryContainers = 0;
    _numberOfSelectedLibraryFiles = 0;
    _selectedContainerHeap.clear();
    _selectedContainerHistory.clear();
}

// The window's views, the selection's freeze and the shown search are the library window
// part's; the selection's counts and the container history the library's
// (src/library/model/PMLibraryWindowState.h), made on first use.
PMLibraryWindowState& PMMainController::libraryWindowState() const
{
    auto* self = const_cast<PMMainController*>(this); // the part is the controller's, whatever the constness
    if (!_parts->libraryWindowState)
        _parts->libraryWindowState = new PMLibraryWindowState(self);
    return *_parts->libraryWindowState;
}
