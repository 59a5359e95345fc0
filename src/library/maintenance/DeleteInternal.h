// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using pmmaintenance::defaults;
using pmmaintenance::localized;

namespace deleteInternal {
// Set while a menu asks for the deletion's title: the disk check is handed back instead of run.
inline std::function<bool()>* gDeferredDiskCheck = nullptr;

} // namespace deleteInternal
