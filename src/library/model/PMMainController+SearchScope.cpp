// What a search may take from the library's selection: the selected items when more than
// one container or any file is selected, and which search scopes and combinations the
// selection's counts allow.
#include "library/model/PMMainController.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryWindowState.h"

using platform::ArrayPtr;

ArrayPtr PMMainController::multipleSelectionLibraryItems()
{
    if (libraryWindowState().selectedLibraryFileCount() == 0 && libraryWindowState().selectedLibraryContainerCount() < 2)
        return nullptr;
    const auto& selected = libraryWindowState().selectedLibraryItemsHandler();
    return selected ? selected() : nullptr;
}

bool PMMainController::canSelectSearchScope()
{
    if (libraryWindowState().selectedLibraryContainerCount() == 0)
        return libraryWindowState().selectedLibraryFileCount() > 0;
    if (libraryWindowState().selectedLibraryContainerCount() != 1)
        return true;
    const PMLibraryContainerPtr library = libraryIndex().existingSourceStorage();
    const ArrayPtr groups = library ? library->sortedGroupChildren() : nullptr;
    return !(groups && groups->count() == 1 && libraryWindowState().groupItemsParent() && PMContainer(groups->at(0)) == libraryWindowState().groupItemsParent().get());
}

bool PMMainController::canSearchContainers()
{
    return libraryWindowState().selectedLibraryFileCount() == 0;
}

bool PMMainController::canIntersectSearch()
{
    return libraryWindowState().selectedLibraryContainerCount() >= 2 && libraryWindowState().selectedLibraryFileCount() == 0;
}
