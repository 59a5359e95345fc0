// Keeping the library folders in order: every movie file of the library's own movie section
// and of the temporary storage lives at the place its position in the tree and its name
// give it. The organiser moves files inside the library folders to that place, moves or
// copies files from outside into them, or only reports what it would touch. Files are
// never overwritten: every transfer goes through the no-replace file operations, and a
// transfer that fails leaves the file where it was. Also here: automatic file names, the
// removal of subfolders that became empty, the list of names that confirmations show, and
// Move All / Copy All.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/FileStatus.h"
#include "platform/FileOperations.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;

// The organiser's share of an update that forces file locations: brings the library folder
// in order.
void PMLibraryUpkeep::organizeLibraryFolderForUpdate()
{
    PMMainController::FileLocationsRequest request;
    request.organize = true;
    _controller.updateFileLocations(request);
}

bool PMLibraryUpkeep::transferAllToLibraryFolder(bool copy)
{
    Array collected;
    PMMainController::FileLocationsRequest preflight;
    preflight.move = !copy;
    preflight.copy = copy;
    preflight.preflightCollection = &collected;
    _controller.updateFileLocations(preflight);
    if (collected.isEmpty())
        return true;
    const ArrayPtr records = Array::make();
    for (const Value& v : collected)
        records->append(v);
    const QString names = _controller.namesListForItems(records, {}, true, false, {});
    const long answer = copy
        ? PMRunAlert(localized("Copy Files to Library Folder?"),
                     // clang-format off
                     platform::format(localized("The following files are currently located outside your library folder:\n\n%@\n\nDo you want to copy them to your library folder?\n\nPlease note that - depending on the size of those files - this operation might take some time and consume a significant amount of disk space."),
                                      names),
                     // clang-format on
                     localized("Copy Files"), localized("Cancel"))
        : PMRunAlert(localized("Move Files to Library Folder?"),
                     // clang-format off
                     platform::format(localized("The following files are currently located outside your library folder:\n\n%@\n\nDo you want to move them to your library folder?"),
                                      names),
                     // clang-format on
                     localized("Move Files"), localized("Cancel"));
    if (answer != PMAlertFirstButtonReturn)
        return false;
    maintenanceWindow().freezeSelections();
    if (copy)
        _controller.importController().showProgressSheet(true);
    PMMainController::FileLocationsRequest transfer;
    transfer.items = records;
    transfer.move = !copy;
    transfer.copy = copy;
    transfer.showProgress = copy ? localized("Copying file %@ of %@: %@") : localized("Moving file %@ of %@: %@");
    transfer.startDate = platform::Date::now();
    _controller.updateFileLocations(transfer);
    const QStringList stayed = _filesThatStayed;
    if (_controller.importController().progressSheetIsVisible())
        _controller.importController().hideProgressSheet();
    _controller.updateLibraryAndInvalidateDependencies(true, false, true);
    maintenanceWindow().unfreezeSelections();
    _controller.saveLibrary();
    if (!stayed.isEmpty())
        PMRunAlert(copy ? localized("Some Files Could Not Be Copied") : localized("Some Files Could Not Be Moved"),
                   platform::format(localized("The following files stayed where they were:\n\n%@"), _controller.namesListForItems(nullptr, stayed, true, false, {})));
    return true;
}
