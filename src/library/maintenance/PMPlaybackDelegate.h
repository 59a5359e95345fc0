// What the library asks of playback while it keeps the library: to let go of a movie whose
// record or file goes, to keep the playing movie's position before a library is left or the
// program quits, to close the on-screen menus before an update, and what the player shows
// (for links and the focus). Playback sits above the library, so the library never calls it
// directly: the playback part installs its implementation on the controller when it is
// made (`setPlaybackDelegate`). Without one these defaults answer: nothing plays, so there
// is nothing to stop, keep or close.
#pragma once

#include "platform/Value.h"

#include <functional>

class QWidget;

class PMPlaybackDelegate {
public:
    using ChooseMovieRepresentationHandler = std::function<bool(const platform::Value& movie, bool withDefaultApplication,
                                                                bool changeSelection, bool startPlaying, bool byContinuing)>;
    virtual ~PMPlaybackDelegate() = default;

    // Launch has loaded the library: playback puts its handlers in place; the remote
    // interface on start-up.
    virtual void installPlayback() {}
    virtual void showRemoteInterface() {}
    // The remote list and the open chapter and button menus close (an update, the program
    // going to the background).
    virtual void closeInterfaceForLibraryUpdate() {}
    // The player's buttons follow the current movie and its place in the playlist; its
    // play/pause controls and time display follow the player (once launch has put playback
    // in place).
    virtual void updatePlayerButtons() {}
    virtual void updatePlaybackControls() {}
    virtual bool isPresenting() const { return false; }
    // The watch of an external viewer: whether the watched viewer is near its end with a
    // next movie to go on with, that next movie (only checked, or opened; whether it could
    // be), and the watch ended.
    virtual bool isMonitoredExternalViewerReadyToContinue() const { return false; }
    virtual bool continueFromExternalViewerAsPreflightCheck(bool check) { return false; }
    virtual void stopMonitoringExternalViewer() {}
    virtual void togglePresentation() {}
    // The player lets go of the current movie (of it only if it is among the items).
    virtual void chooseNoMovie() {}
    virtual void chooseNoMovieIfMovieRepresentationsContainCurrent(const platform::ArrayPtr& items) {}
    virtual void saveCurrentPlaybackPosition() {}
    // The handler launch puts in place for the choice of a movie (empty until then).
    virtual const ChooseMovieRepresentationHandler& chooseMovieRepresentationHandler() const;
    // The player: its view (null: none), whether a movie player is in it, its time, and the
    // time slider's place and length.
    virtual QWidget* playerView() const { return nullptr; }
    virtual bool playerViewHasMoviePlayer() const { return false; }
    virtual double playerCurrentTime() const { return 0; }
    virtual double timeSliderCurrentTime() const { return 0; }
    virtual double timeSliderDuration() const { return 0; }
};
