// What the files of this share use in common; only they include it.
#pragma once

#include "library/maintenance/PMLibraryUpkeep.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMInfoTagLists.h"
#include "library/model/PMMainController.h"
#include "ui/library_window/PMTagTables.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QCoreApplication>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace tablesInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

inline QString localized(const char* text)
{
    // The context has to be the one the translations are filed under; with another context, or no
    // entry for the text, Qt answers the source text itself.
    return QCoreApplication::translate("PMMainController", text);
}

inline QString stringOf(const DictionaryPtr& entry, const QString& key)
{
    // A null entry, a missing key and a value that is no string all end as an empty string, so a
    // caller can pass the result of infoEntry on untested but cannot tell these cases apart.
    if (!entry)
        return {};
    const Value v = entry->value(key);
    return v.isString() ? v.string() : QString();
}

// The info entry of a row of the tag list (entry 0) or the property list (entry r + 1).
inline DictionaryPtr infoEntry(PMMainController& c, PMAutoCompleteTableView* table, qsizetype row)
{
    const qsizetype index = table == c.libraryWindowController().infoTagTagList() ? 0 : row + 1;
    // Row 2 of the property list means entry 3, so at least four entries must be there; a missing
    // list or an index past the end gives nullptr.
    if (!c.infoTagLists().filteredInfoTags() || index < 0 || index >= c.infoTagLists().filteredInfoTags()->count())
        return nullptr;
    return c.infoTagLists().filteredInfoTags()->at(index).dictionary();
}

} // namespace tablesInternal
