// Deleting library items: containers, movies, movies shown through proxies (their originals
// go), entries of static playlists and items of the external media libraries (blacklisted,
// since they cannot be removed from their libraries). The user is asked first (each
// question can be turned off for good); files of deleted movies that lie inside the library
// folders go to the Trash when the user agrees, or are blacklisted when the user keeps
// them, so that the search for new files does not bring them back. Cancel changes nothing.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSString+PMHelpManagerFileAttributes.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "library/maintenance/DeleteInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <sys/stat.h>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;

using namespace deleteInternal;

// The delete item of a context menu: its title now, and a check to run off the main
// thread that answers whether a confirmation will be asked after all.
std::function<bool()> PMLibraryUpkeep::deleteItemsDryRunDeferringDiskWork(const ArrayPtr& items, bool* confirmationRequired)
{
    std::function<bool()> check;
    bool required = false;
    gDeferredDiskCheck = &check;
    _controller.deleteItems(items, &required, true, true, false);
    gDeferredDiskCheck = nullptr;
    if (confirmationRequired)
        *confirmationRequired = required;
    return check;
}
