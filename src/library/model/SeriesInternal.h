// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMLibrarySeries.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"
#include "library/model/PMPartMadeOnce.h"

#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include "platform/ConcurrentApply.h"

#include <algorithm>
#include <mutex>

using platform::ArrayPtr;
using platform::Date;
using platform::DictionaryPtr;
using platform::Value;

namespace seriesInternal {

inline ArrayPtr membersOf(const DictionaryPtr& series)
{
    return series ? series->value(QStringLiteral("Items")).array() : nullptr;
}

} // namespace seriesInternal
