// Becoming active and inactive. While the application is active the remote control
// listens; each time it becomes active the metadata tags read from files are refreshed
// and the library folders are searched for new files, so that what changed on disk while
// the user was elsewhere shows up.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/PMSettingsKeys.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "platform/UserDefaults.h"

void PMMainController::applicationDidBecomeActive()
{
    if (!prefs::get(prefs::keys::DoNotListenToRemoteControl))
        libraryLifecycle().setListeningToRemoteControl(true);
    // At start-up the window is painted first: the look at every file would compete with it.
    if (libraryLifecycle().awaitsFirstPaint()) {
        libraryLifecycle().setActivationWorkAfterFirstPaint(true);
        return;
    }
    libraryLifecycle().refreshFromDiskOnActivation();
}

void PMMainController::applicationDidResignActive()
{
    libraryLifecycle().setListeningToRemoteControl(false);
    // The on-screen remote list and open chapter and button menus close, as on an update.
    playbackDelegate().closeInterfaceForLibraryUpdate();
}

