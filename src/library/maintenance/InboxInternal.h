// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Paths.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;

namespace inboxInternal {

// The user-defaults key of the stored list; changing it would leave the entries already saved
// under it unread.
const QString kBlacklist = QStringLiteral("Blacklist");

// Reads the defaults anew on each call, keeping stored order and duplicates; values that are not
// strings, and empty strings, are dropped, so ["a", 3, "", "a"] gives "a", "a".
inline QStringList blacklistEntries()
{
    QStringList entries;
    if (const ArrayPtr list = defaults().arrayForKey(kBlacklist))
        for (const Value& v : *list)
            if (v.isString() && !v.string().isEmpty())
                entries.append(v.string());
    // Empty when the defaults hand back no array.
    return entries;
}

} // namespace inboxInternal
