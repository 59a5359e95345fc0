// Becoming active and inactive. While the application is active the remote control
// listens; each time it becomes active the metadata tags read from files are refreshed
// and the library folders are searched for new files, so that what changed on disk while
// the user was elsewhere shows up.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/PMSettingsKeys.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "platform/UserDefaults.h"

#include <QtGui/QGuiApplication>

void PMMainController::applicationDidBecomeActive()
{
    if (!prefs::get(prefs::keys::DoNotListenToRemoteControl))
        libraryLifecycle().setListeningToRemoteControl(true);
    // At start-up the window is painted first: the look at every file would compete with it.
    if (libraryLifecycle().awaitsFirstPaint()) {
        libraryLifecycle().setActivationWorkAfterFirstPaint(true);
        return;
    }
    refreshFromDiskOnActivation();
}

// The search for new files in the library folders is started on becoming active
// (`autoDetectAndIncludeNonLibraryFiles`, with the files kept in order).
void PMMainController::refreshFromDiskOnActivation()
{
    updateCachedFileMetadataTagsForMovieRepresentations(nullptr);
    autoDetectAndIncludeNonLibraryFiles();
}

void PMMainController::applicationDidResignActive()
{
    libraryLifecycle().setListeningToRemoteControl(false);
    // The on-screen remote list and open chapter and button menus close, as on an update.
    playbackDelegate().closeInterfaceForLibraryUpdate();
}

// Follows the application's state from the end of start-up on.
void PMMainController::startObservingApplicationState()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (libraryLifecycle().isObservingApplicationState() || !application)
        return;
    libraryLifecycle().setObservingApplicationState(true);
    // Qt reports every state (active, inactive, hidden, suspended); only the passages
    // into and out of the active state count, each once.
    auto follow = [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        if (active == libraryLifecycle().isApplicationActive())
            return;
        libraryLifecycle().setApplicationActive(active);
        if (active)
            applicationDidBecomeActive();
        else
            applicationDidResignActive();
    };
    connect(application, &QGuiApplication::applicationStateChanged, this, follow);
    // Start-up may end with the application already active: no change would tell.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        follow(Qt::ApplicationActive);
}
