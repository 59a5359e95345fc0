// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "library/model/PMCachedSettings.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/Format.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlaybackController.h"

using platform::Array;
using platform::ArrayPtr;
using platform::ImagePtr;
using platform::Value;

namespace infoEditingInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

inline bool namesAreAutomatic()
{
    return PMCachedSettings::determineNamesAutomatically;
}

} // namespace infoEditingInternal
