// Becoming active and inactive, and reopening. While the application is active the remote control
// listens; each time it becomes active the metadata tags read from files are refreshed
// and the library folders are searched for new files, so that what changed on disk while
// the user was elsewhere shows up.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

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


// A second launch of the program without files reaches the copy that runs as a request to
// reopen. A watched external viewer near its end may take it as the cue to go on with the
// next movie; otherwise, with no window on the screen, the main window comes back.
bool PMMainController::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    PMPlaybackDelegate& playback = playbackDelegate();
    if (playback.isMonitoredExternalViewerReadyToContinue() && !playingMovies().externalViewerMovieRepresentation().isNull()
        && prefs::get(prefs::keys::ContinueMonitorExternalViewerContinueOnReopen)) {
        if (playback.continueFromExternalViewerAsPreflightCheck(false))
            return false;
        playback.stopMonitoringExternalViewer();
    }
    if (playback.isPresenting())
        return false;
    PMMaintenanceWindowDelegate& window = libraryUpkeep().maintenanceWindow();
    if (window.isRunningModal())
        return false;
    if (hasVisibleWindows)
        return true;
    if (!prefs::get(prefs::keys::DoNotShowWindowOnStartup)) {
        const platform::ArrayPtr selected = window.selectedLibraryItems();
        const platform::ArrayPtr library = libraryIndex().library();
        if (playingMovies().currentMovieRepresentation().isNull() && (!selected || selected->isEmpty()) && library && library->count() >= 2
            && prefs::get(prefs::keys::SelectFirstItemOnReopen))
            window.selectFirstLibraryItem();
        libraryLifecycle().bringMainWindowToFront();
    }
    if (prefs::get(prefs::keys::ShowRemoteControlInterfaceOnStartup))
        playback.showRemoteInterface();
    return false;
}
