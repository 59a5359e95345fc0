// The upkeep's part, made on first use, and the controller's operations that only read or
// change its state.
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMMainControllerParts.h"

#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/model/PMMainController.h"
#include "library/model/PMPartMadeOnce.h"

#include <mutex>

// The state of keeping the files in order and the window's share of it.
PMLibraryUpkeep& PMMainController::libraryUpkeep()
{
    static std::mutex making;
    return PMPartMadeOnce(_parts->libraryUpkeep, making, [this] { return new PMLibraryUpkeep(*this); });
}

PMMaintenanceWindowDelegate& PMLibraryUpkeep::maintenanceWindow()
{
    return _maintenanceWindowDelegate ? *_maintenanceWindowDelegate : PMMaintenanceWindowDelegate::standard();
}

void PMLibraryUpkeep::organizeLibraryFilesCommand()
{
    maintenanceWindow().freezeSelections();
    _controller.organizeLibraryFiles();
    _controller.updateLibraryWithFrozenSelections();
    _controller.saveLibrary();
}

QPointer<QWidget> PMMainController::blacklistField() const
{
    return const_cast<PMMainController*>(this)->libraryUpkeep().blacklistField();
}

void PMMainController::moveAllToLibraryFolder()
{
    libraryUpkeep().transferAllToLibraryFolder(false);
}

void PMMainController::copyAllToLibraryFolder()
{
    libraryUpkeep().transferAllToLibraryFolder(true);
}
