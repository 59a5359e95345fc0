// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlaybackController.h"

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace sourceListInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

constexpr int kMaximumDepth = 256;

} // namespace sourceListInternal
