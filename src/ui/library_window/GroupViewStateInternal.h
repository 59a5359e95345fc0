// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace groupViewStateInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

} // namespace groupViewStateInternal
