// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/ResponderChain.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/kit/PMControlSupport.h"
#include "playback/PMPlaybackController.h"

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace mainWindowInternal {

// Keeps no copy of its own: each call asks standard() for the shared store again.
inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// Null both when the controller has no main window and when that window is of another class, so
// callers must check the result.
inline PMMainWindow* libraryWindow()
{
    return qobject_cast<PMMainWindow*>(mainController().mainWindow());
}

} // namespace mainWindowInternal
