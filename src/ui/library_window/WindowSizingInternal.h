// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMMovieView.h"
#include "playback/PMPlaybackController.h"

namespace windowSizingInternal {

inline platform::UserDefaults& settings()
{
    return platform::UserDefaults::standard();
}

} // namespace windowSizingInternal
