// Fast user switching: when another user takes the screen the movie pauses, and it plays
// on when this user comes back, unless "Pause On User Switch" keeps it paused.
#include "library/model/PMMainController.h"

#include "foundation/PMSettingsKeys.h"
#include "playback/PMPlaybackController.h"

void PMMainController::userSessionDidResign()
{
    const bool wasPlaying = isPlaying();
    playbackController().setWasPlayingBeforeFastUserSwitch(wasPlaying);
    if (wasPlaying)
        pause();
}

void PMMainController::userSessionDidBecomeActive()
{
    if (playbackController().wasPlayingBeforeFastUserSwitch() && !prefs::get(prefs::keys::PauseOnUserSwitch))
        play();
}
