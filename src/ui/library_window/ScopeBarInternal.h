// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMControlSupport.h"
#include "playback/PMPlaybackController.h"

using platform::Value;

namespace scopeBarInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

} // namespace scopeBarInternal
