// Files that reached a library folder without passing through the program (copied there in
// the file manager, downloaded, left by another program) are found by a search of the
// library folders and offered to the user, who may add them, ignore them for good (the
// blacklist) or stop the automatic search. The search runs in the background against a
// snapshot of the library's table of records by path; a result that arrives after the
// library changed is dropped, and the folders' timestamps are only recorded once their
// result was handed over, so that nothing is skipped unseen.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "platform/Bookmark.h"
#include "platform/FileOperations.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"
#include "library/maintenance/NewFilesInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <memory>
#include <optional>
#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;

using namespace newFilesInternal;

std::function<QStringList()> PMLibraryUpkeep::nonLibraryFilesSearch(bool allVolumes)
{
    return [folders = _controller.libraryPaths(), settingsPath = _controller.librarySettingsPath(), allVolumes, snapshot = _controller.libraryIndex().movieRepresentationsByPath()] {
        return crawlLibraryFolders(folders, settingsPath, allVolumes, snapshot, nullptr);
    };
}
