// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QHash>

#include <cstdio>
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
