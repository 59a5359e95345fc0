// Where a library lives: the main library folder and its fallbacks, the known libraries,
// the supplementary library folders, the settings folder (with the move of the older
// layouts into place), the names of the index files and the image folders.
#include "library/model/PMMainController.h"
#include "library/model/PMLibrarySeries.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryFileRules.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/maintenance/LocationsInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <cstdio>
#include <memory>
#include <mutex>

using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using namespace locationsInternal;

// A folder of the library's settings folder, made when missing (once per library path).
QString PMLibraryLifecycle::imageFolder(const QString& name)
{
    const QString stored = platform::UserDefaults::standard().stringForKey(kLibraryPathKey);
    ResolvedFolders& resolved = resolvedFolders();
    if (!stored.isEmpty()) {
        std::lock_guard lock(resolved.mutex);
        if (resolved.stored == stored)
            if (const auto it = resolved.imageFolders.constFind(name); it != resolved.imageFolders.constEnd())
                return it.value();
    }
    const QString path = PMMainController::mainController().librarySettingsPath() + QLatin1Char('/') + name;
    checkFolderPathAndCreateIfNecessary(path);
    if (!stored.isEmpty()) {
        std::lock_guard lock(resolved.mutex);
        if (resolved.stored == stored)
            resolved.imageFolders.insert(name, path);
    }
    return path;
}
