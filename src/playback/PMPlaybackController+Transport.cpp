// The transport: play and pause, reverse and double speed, winding by steps, frames or
// rates, scrubbing, the volume with its mute state, and the time display that refreshes
// the controls while a movie plays and keeps the display awake.
#include "library/model/PMMainController.h"

#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/DelayedPerform.h"
#include "platform/DisplaySleep.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <cmath>

using platform::Value;
using platform::media::Player;
using platform::media::TimeControlStatus;

void PMPlaybackController::setTimeSliderCurrentTimeValue(double seconds)
{
    const PMPlayerPtr player = playerViewContent().moviePlayer;
    const double maximum = player ? durationValue(player.get()) : timeSlider().duration;
    const double clamped = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, std::max(0.0, maximum));
    if (player) {
        setCurrentTimeValue(*player, clamped);
        showPlayerTime(clamped);
    } else {
        setTimeSliderPosition(clamped);
    }
}
