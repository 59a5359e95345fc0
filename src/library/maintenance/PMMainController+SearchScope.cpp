// What a search may take from the library's selection: the selected items when more than
// one container or any file is selected, and which search scopes and combinations the
// selection's counts allow.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"

#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/model/PMLibraryContainer.h"

using platform::ArrayPtr;

ArrayPtr PMMainController::multipleSelectionLibraryItems()
{
    if (_numberOfSelectedLibraryFiles == 0 && _numberOfSelectedLibraryContainers < 2)
        return nullptr;
    return libraryUpkeep().maintenanceWindow().selectedLibraryItems();
}

bool PMMainController::canSelectSearchScope()
{
    if (_numberOfSelectedLibraryContainers == 0)
        return _numberOfSelectedLibraryFiles > 0;
    if (_numberOfSelectedLibraryContainers != 1)
        return true;
    const PMLibraryContainerPtr library = existingSourceStorage();
    const ArrayPtr groups = library ? library->sortedGroupChildren() : nullptr;
    return !(groups && groups->count() == 1 && importController().groupItemsParent() && PMContainer(groups->at(0)) == importController().groupItemsParent().get());
}

bool PMMainController::canSearchContainers()
{
    return _numberOfSelectedLibraryFiles == 0;
}

bool PMMainController::canIntersectSearch()
{
    return _numberOfSelectedLibraryContainers >= 2 && _numberOfSelectedLibraryFiles == 0;
}
