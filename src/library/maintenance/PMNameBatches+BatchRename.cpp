// The batch rename of the info panel: new names for every movie it shows, from find and
// replace, a prefix and suffix, a letter case, a composed name or numbering (with groups
// and sequences of series), the names that clash, the status line and the renaming.
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerNumbers.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMExtendedRegularExpression.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "platform/CallStack.h"
#include "platform/DelayedPerform.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"

#include <algorithm>

using namespace pmmaintenance;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::Value;

qsizetype PMNameBatches::performBatchRename()
{
    auto conflicts = platform::Array::make();
    _controller.updateBatchRenameNamesAndPerformRenaming(false, conflicts);
    if (!conflicts->isEmpty()) {
        platform::Alert alert;
        alert.messageText = localized("Rename despite conflicts?");
        alert.informativeText =
            platform::format(localized("Some of the new names are the current names of other movies shown (letter case ignored):\n\n%@"),
                             _controller.namesListForItems(conflicts, true));
        alert.buttons = {localized("Rename"), localized("Cancel")};
        if (platform::runAlert(alert).button != 0)
            return -1;
    }
    const qsizetype renamed = _controller.updateBatchRenameNamesAndPerformRenaming(true, nullptr);
    _controller.infoPanelState().clearInfoDecodedMetaReferenceCache();
    _infoBatchRenamePseudoSeriesValid = false;
    if (renamed > 0) {
        _controller.updateLibrary();
        _controller.saveLibrarySoon();
    }
    return renamed;
}
