// The inbox (the movies of the container named by "Inbox", shown in a popover, from which
// the user gives the movies the tag values of the subdivision shown in the main window) and
// the blacklist (path patterns, "~" and "*" allowed, of files that are never taken into the
// library).
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerMatching.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Paths.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "library/maintenance/InboxInternal.h"

#include <algorithm>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;

using namespace inboxInternal;

QString PMLibraryUpkeep::blacklistText() const
{
    return blacklistEntries().join(u'\n');
}
