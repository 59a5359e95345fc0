// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include "platform/ConcurrentApply.h"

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
