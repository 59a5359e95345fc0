// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Cursor.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlaybackController.h"
#include "playback/PMRemoteInterfaceWindow.h"

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace remoteInternal {

inline bool listShown()
{
    return PMRemoteInterfaceWindow::isVisible();
}

} // namespace remoteInternal
