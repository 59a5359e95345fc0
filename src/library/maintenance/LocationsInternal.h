// What the files of this share use in common; only they include it.
#pragma once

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

namespace locationsInternal {

const QString kLibraryPathKey = prefs::keys::LibraryPath;

// The folders of the stored library path, checked (and made when missing) once for each
// stored path: the paths are asked for at every picture load and every save, and a look at
// the disk each time put file-system calls on the main thread of every scroll step. A
// folder removed meanwhile is made again by whatever writes into it.
struct ResolvedFolders {
    std::mutex mutex;
    QString stored;
    QString library;
    QHash<QString, QString> imageFolders; // by name, for the stored path above
};

inline ResolvedFolders& resolvedFolders()
{
    static ResolvedFolders folders;
    return folders;
}

} // namespace locationsInternal
