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

// The index file's bytes for the library as it is now; empty with an error when the
// tree cannot be written.
inline QByteArray libraryIndexData(PMMainController& controller, QStringList* collectMovieRepresentationIDs, QString* error,
                             const QString& libraryFolder = {})
{
    auto saved = Array::make();
    controller.populateSaveArray(*saved, controller.libraryIndex().library(), collectMovieRepresentationIDs);
    auto index = Dictionary::make({{QStringLiteral("Library"), Value(saved)},
                                   {QStringLiteral("Preferences"), Value(controller.libraryLifecycle().perLibrarySettings())},
                                   {QStringLiteral("Version"), QStringLiteral("2")}});
    // An emergency copy in the cache says whose it is: every library's index has the same name.
    if (!libraryFolder.isEmpty())
        index->setValue(QStringLiteral("Library Folder"), libraryFolder); // read back by the load's offer of the copy
    const QByteArray bytes = platform::writeBinaryPropertyList(Value(index), error);
    if (error->isEmpty() && bytes.isEmpty())
        *error = QStringLiteral("nothing to write");
    return bytes;
}

} // namespace saveInternal
