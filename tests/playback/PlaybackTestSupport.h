// The controller made ready for playback tests (null audio, fresh settings, the player's
// hooks installed) and let go again afterwards.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "platform/DelayedPerform.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "playback/PMPlaybackController.h"

namespace testsupport {

inline void preparePlaybackController()
{
    platform::media::Player::setDefaultAudioOutput(QStringLiteral("null"));
    for (const QString& key : platform::UserDefaults::standard().persistentDomain()->keys())
        platform::UserDefaults::standard().removeObjectForKey(key);
    PMMainController& c = mainController();
    c.playbackController().resetPlaybackForTesting();
    c.playbackController().installPlayback();
    c.libraryLifecycle().setKeptSelectedLibraryItems(platform::Array::make());
}

inline void releasePlaybackController()
{
    PMMainController& c = mainController();
    c.playbackController().resetPlaybackForTesting();
    platform::cancelPreviousPerformRequests(&c);
    c.playbackController().setChooseMovieRepresentationHandler(nullptr);
    c.libraryLifecycle().setKeptSelectedLibraryItems(platform::Array::make());
}

// The player put into a state in one call: the current movie, whether a movie player shows
// it, where it stands and how long it is, what it carries, and presentation. The default
// state is an idle player without a movie.
struct PlayerState {
    platform::Value current {};
    bool hasMoviePlayer = false;
    double time = 0;
    double duration = 0;
    bool hasAudio = false;
    bool hasVideo = false;
    bool presenting = false;
};

inline void putPlayerInState(const PlayerState& state)
{
    PMPlaybackController& p = mainController().playbackController();
    p.setCurrentMovieRepresentation(state.current);
    p.clearPlayerTime();
    p.setPlayerViewHasMoviePlayer(state.hasMoviePlayer);
    p.showPlayerTime(state.time);
    p.setTimeSliderDuration(state.duration);
    p.setCurrentMovieTracks(state.hasAudio, state.hasVideo);
    p.setPresenting(state.presenting);
}

} // namespace testsupport
