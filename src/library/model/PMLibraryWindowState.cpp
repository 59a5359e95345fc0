#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"

PMLibraryWindowState::PMLibraryWindowState(QObject* parent) : QObject(parent) {}

PMLibraryWindowState::~PMLibraryWindowState() = default;

void PMLibraryWindowState::resetForTesting()
{
    _numberOfSelectedLibraryContainers = 0;
    _numberOfSelectedLibraryFiles = 0;
    _selectedContainerHeap.clear();
    _selectedContainerHistory.clear();
    _groupListSortsDescending = false;
}

void PMLibraryWindowState::appendGroupContent(const platform::Array& items, platform::Array& subgroups)
{
    _groupMovieItems->values().reserve(std::size_t(items.count()));
    for (const platform::Value& item : items)
        (PMMovie(item) ? *_groupMovieItems : subgroups).append(item);
}

void PMLibraryWindowState::resetShownGroupForTesting()
{
    _groupItemsParent = nullptr;
    _groupMovieItems = platform::Array::make();
    _groupListSortsDescending = false;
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
