// The upkeep's part, made on first use, and the controller's operations that only read or
// change its state.
#include "library/maintenance/PMLibraryUpkeep.h"

#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/model/PMMainController.h"

#include <atomic>
#include <mutex>

// The state of keeping the files in order and the window's share of it.
PMLibraryUpkeep& PMMainController::libraryUpkeep()
{
    // Made once, by whichever thread asks first; it lives as long as the controller, which
    // is never destroyed.
    std::atomic_ref<PMLibraryUpkeep*> part(_libraryUpkeep);
    if (PMLibraryUpkeep* made = part.load(std::memory_order_acquire))
        return *made;
    static std::mutex making;
    const std::lock_guard lock(making);
    if (!part.load(std::memory_order_relaxed))
        part.store(new PMLibraryUpkeep(*this), std::memory_order_release);
    return *part.load(std::memory_order_relaxed);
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
