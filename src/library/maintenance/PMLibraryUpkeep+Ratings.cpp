// The library's share of a changed rating: the sorts, searches and smart groups that read
// ratings made again, and the save.
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMMainControllerParts.h"

#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/maintenance/PMSmartGroups.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryIndex.h"
#include "library/model/PMMainController.h"
#include "library/model/PMSmartGroupMaintenance.h"
#include "platform/DelayedPerform.h"

using platform::Array;
using platform::Value;

// A rating moves no file and no item of the tree, so only what reads ratings is made again
// (the containers' sorts and searches, the smart groups, off this thread) before one
// refresh of the window. Before the first full update it is one.
void PMLibraryUpkeep::updateLibraryAfterRatingChange()
{
    PMMainController& controller = _controller;
    if (!controller.libraryIndex().libraryWasBuiltOnce()) {
        controller.updateLibrary();
        controller.saveLibrarySoon();
        return;
    }
    PMMaintenanceWindowDelegate& window = maintenanceWindow();
    window.freezeSelections();
    // The containers' search results and the sorts that read ratings are dropped and made
    // again when next asked for (the shown one by the refresh below); what they hold and
    // its sums stay, and so does a sort by names or dates. Buckets of smart groups are
    // refilled with their groups.
    for (const PMLibraryContainerPtr& container : std::as_const(controller.libraryIndex().containersByID()))
        if (container && !container->isSmartGroupSubdivision())
            container->invalidateAfterRatingChange();
    // The groups keep what they show until their new content arrives. Only those whose
    // content a rating can change are filled again: a group of every movie keeps its
    // members, and with them its sorted order (unless that reads ratings, see above). A
    // population still on its way read the movies before this change and is replaced
    // whole, every group with it. The groups read the movies once the window has shown
    // the new rating: that read holds this thread while it runs.
    PMSmartGroupMaintenance& smartGroups = controller.smartGroupMaintenance();
    Array groups;
    if (smartGroups.isPopulationJobOnItsWay()) {
        groups = smartGroups.rebuiltSmartGroups();
    } else {
        const PMSmartGroupSettings settings = PMSmartGroupSettings::fromDefaults();
        for (const Value& v : smartGroups.rebuiltSmartGroups())
            if (PMLibraryContainer* group = PMContainer(v);
                group && PMSmartGroupContentMayDependOnRatings(group->value(QStringLiteral("Criteria")).dictionary(), settings))
                groups.append(v);
    }
    if (!groups.isEmpty())
        smartGroups.startSmartGroupPopulationAfterPaint(groups);
    // One refresh, when the selections are restored.
    window.refreshInterfaceForNewRatingsWhenSelectionsRestored();
    window.unfreezeSelections();
    controller.saveLibrarySoon();
}

// The request is the controller's, as its other delayed library work is.
void PMLibraryUpkeep::updateLibraryAfterRatingChangeSoon()
{
    platform::performAfterDelay(&_controller, QStringLiteral("updateLibraryAfterRatingChange"), Value(), 0, [this] { updateLibraryAfterRatingChange(); });
    _controller.saveLibrarySoon();
}
