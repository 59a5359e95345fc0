// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "platform/Alert.h"
#include "platform/Bookmark.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/PropertyList.h"
#include "platform/Queues.h"
#include "platform/SaveFile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <cstdio>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace loadInternal {

// The backups of the index, one after another, in the order the loads asked for them. Never
// destroyed: the program's end waits for it (PMLibraryLifecycle::waitForIndexBackup) before
// the pools are torn down.
inline platform::SerialQueue& indexBackupQueue()
{
    static auto* queue = new platform::SerialQueue(QStringLiteral("com.tolvane.Pellis.IndexBackup"), platform::QueuePriority::Utility);
    return *queue;
}

} // namespace loadInternal
