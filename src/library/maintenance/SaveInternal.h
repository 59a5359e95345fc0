// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "platform/Paths.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/DelayedPerform.h"
#include "platform/DistributedNotifications.h"
#include "platform/PropertyList.h"
#include "platform/SaveFile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace saveInternal {

// The index as it is now: the whole tree and the library's own settings. `copied` makes it
// a tree of its own, to be written on another thread; it is then the null value when
// something in the library cannot be copied (and so could not be written either).
Value libraryIndexValue(PMMainController& controller, QStringList* collectMovieRepresentationIDs, const QString& libraryFolder, bool copied);

// Writes an index made by libraryIndexValue to the path, encoded as it is written: a large
// library's index is never held whole in memory. The empty string, or the error (the file
// at the path is then unchanged).
inline QString saveLibraryIndex(const QString& path, const Value& index)
{
    return platform::saveFile(path, [&index](const platform::SaveFileWriter& write) {
        return platform::writeBinaryPropertyList(index, write);
    });
}

// The index file's bytes for the library as it is now; empty with an error when the
// tree cannot be written.
inline QByteArray libraryIndexData(PMMainController& controller, QStringList* collectMovieRepresentationIDs, QString* error,
                             const QString& libraryFolder = {})
{
    const QByteArray bytes = platform::writeBinaryPropertyList(libraryIndexValue(controller, collectMovieRepresentationIDs, libraryFolder, false), error);
    if (error->isEmpty() && bytes.isEmpty())
        *error = QStringLiteral("nothing to write");
    return bytes;
}

} // namespace saveInternal
