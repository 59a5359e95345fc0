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

namespace {

platform::UserDefaults& settings()
{
    return platform::UserDefaults::standard();
}

// play() schedules the slideshow's next picture under this name, and play() and pause() cancel it
// by the same name, so the string has to match in each place.
const QString kChooseNext = QStringLiteral("chooseNextMovieRepresentation");

// The last winding step (signed seconds), whether the display was last asked to stay awake, and a steady
// clock for the runs of winding steps.
double gLastWindStep = 0;
bool gDisplayKeptAwake = false;

// Only the difference between two readings means anything, as the clock starts at the first call.
double steadySeconds()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return double(clock.nsecsElapsed()) / 1e9;
}

// The three values are passed by position, so their order has to match that of PMRateAbilities.
PMRateAbilities abilitiesOf(const Player& player)
{
    return {player.canPlayReverse(), player.canPlayFastReverse(), player.canPlayFastForward()};
}

} // namespace

// Any status but Paused counts as playing; without a player the answer is false.
bool PMMainController::isPlayingMovie()
{
    const PMPlayerPtr player = playbackController().playerViewContent().moviePlayer;
    return player && player->timeControlStatus() != TimeControlStatus::Paused;
}

// Three things count as playing: a next picture waiting to be shown, a running image animation, or
// a movie that is not paused. pause() ends each of them.
bool PMMainController::isPlaying()
{
    return !playbackController().nextMovieRepresentation().isNull() || playbackController().playerViewContent().animatesMovieReplacingImage || isPlayingMovie();
}

void PMMainController::play()
{
    PMPlayerViewContent& view = playbackController().playerViewContent();
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (!view.moviePlayer && view.movieReplacingImage && record) {
        // A slideshow step still waiting from an earlier play() goes first; otherwise two could be
        // pending.
        playbackController().setNextMovieRepresentation(Value());
        platform::cancelPreviousPerformRequests(this, kChooseNext, Value());
        view.setAnimatesMovieReplacingImage(true);
        // The flag is read back right after being set: still false means the image did not take to
        // animating, and the slideshow applies instead.
        if (!view.animatesMovieReplacingImage) {
            // A slideshow: the next picture after this one's time.
            const Value next = playableSiblingOfMovieRepresentation(playbackController().currentMovieRepresentation(), 1, nullptr);
            if (!next.isNull()) {
                playbackController().setNextMovieRepresentation(next);
                const long long duration = record->durationIfCached(true);
                // The picture's own duration wins from 1 up. A duration of 7 waits 7 s; a duration
                // of 0 with an interval of 0 waits 0.1 s.
                const double delay = duration >= 1 ? double(duration) : std::max(0.1, settings().doubleForKey(prefs::keys::SlideshowInterval));
                platform::performAfterDelay(this, kChooseNext, Value(), delay, [this] { chooseNextMovieRepresentation(); });
            }
        }
    } else if (const PMPlayerPtr player = view.moviePlayer) {
        // A movie already running, at whatever rate, is left alone. In a paused movie of 60 s,
        // play at 59.95 s starts over, while play at 59.8 s goes on from there.
        if (playbackController().currentMovieIsPlayable() && !isPlayingMovie()) {
            // Play at the end starts again.
            if (currentTimeValue(player.get()) > durationValue(player.get()) - 0.1)
                player->seekToTime(0);
            player->play();
        }
    }
    updateTimeDisplay(this);
}

void PMMainController::pause()
{
    PMPlayerViewContent& view = playbackController().playerViewContent();
    view.setAnimatesMovieReplacingImage(false);
    // Both steps are needed: the null next representation makes isPlaying() false, and the cancel
    // keeps the delayed call from showing the next picture all the same.
    playbackController().setNextMovieRepresentation(Value());
    platform::cancelPreviousPerformRequests(this, kChooseNext, Value());
    if (isPlayingMovie())
        view.moviePlayer->pause();
    // Comes last, so that the refresh sees the paused state and drops the request to keep the
    // display awake.
    updateTimeDisplay(this);
}

void PMMainController::playMovieAtRate(float rate)
{
    const PMPlayerPtr player = playbackController().playerViewContent().moviePlayer;
    // A change of 0.1 or less is dropped: at rate 1, asking for 1.05 does nothing.
    if (!player || std::fabs(rate - player->rate()) <= 0.1f)
        return;
    player->setRate(rate);
    updateTimeDisplay(this);
}

void PMMainController::playReverse()
{
    const PMPlayerPtr player = playbackController().playerViewContent().moviePlayer;
    if (!player)
        return;
    // An empty answer leaves the rate as it is.
    if (const std::optional<float> rate = PMRateForPlayReverse(player->rate(), abilitiesOf(*player)))
        playMovieAtRate(*rate);
}

void PMMainController::playAtDoubleSpeed()
{
    const PMPlayerPtr player = playbackController().playerViewContent().moviePlayer;
    if (!player)
        return;
    const std::optional<float> rate = PMRateForDoubleSpeed(player->rate(), abilitiesOf(*player));
    if (!rate)
        return;
    // A rate of 0 goes through pause(), which also clears a waiting slideshow step.
    if (*rate == 0)
        pause();
    else
        playMovieAtRate(*rate);
}

// ---------------------------------------------------------------------------
// The time display

void PMMainController::updateTimeDisplay(QObject* sender)
{
    // Runs as its own timer tick, with a null sender, and on demand from the transport methods,
    // which pass themselves. Callers change the player first, since the state is read anew here.
    PMPlayerViewContent& view = playbackController().playerViewContent();
    bool keepAwake = false;
    double interval = 0.5;
    if (view.moviePlayer || view.movieReplacingImage) {
        if (isPlaying()) {
            keepAwake = playbackController().currentMovieHasVideo();
            if (playbackController().playbackControlsAreVisible())
                interval = 0.1;
        }
    }
    // A tick schedules its successor; a call from elsewhere does so only while the flag is not
    // set, so calls from the transport methods do not pile up timers. A shorter interval therefore
    // counts from the next tick: after play(), up to 0.5 s can pass before ticks come every 0.1 s.
    if (!sender || !playbackController().timeDisplayIsScheduled()) {
        playbackController().setTimeDisplayIsScheduled(true);
        platform::performAfterDelay(this, QStringLiteral("updateTimeDisplay"), Value(), interval, [this] { updateTimeDisplay(nullptr); });
    }

    // The slider follows the player; its text is redrawn only when it changes.
    if (const PMPlayerPtr player = view.moviePlayer) {
        playbackController().showPlayerTime(currentTimeValue(player.get()));
        playbackController().setTimeSliderDuration(durationValue(player.get()));
    }
    // Both numbers lose their fraction: 61.9 s of 120.5 s is shown as 61 s and 120 s.
    const QString text = view.moviePlayer || playbackController().timeSlider().duration > 0
        ? PMDurationString(std::floor(playbackController().timeSlider().currentTime)) + QStringLiteral(" / ") + PMDurationString(std::floor(playbackController().timeSlider().duration))
        : QString();
    playbackController().showTimeDisplayText(text);
    playbackController().playerControlsDidChange();

    // Asked at every tick: the request itself goes out only when nothing is held or waiting,
    // never blocks, and after a failure waits for its back-off.
    platform::setKeepsDisplayAwake(keepAwake, QStringLiteral("Movie Playback"));
    if (keepAwake != gDisplayKeptAwake && settings().boolForKey(prefs::keys::PMDebugLog))
        PMLog(keepAwake ? "[Debug] enabled display sleep prevention" : "[Debug] disabled display sleep prevention");
    gDisplayKeptAwake = keepAwake;
}

// Drags move the time; the release of the button changes nothing more.
void PMMainController::timeSlide(double seconds, bool mouseUp)
{
    if (!playbackController().playerViewContent().moviePlayer || mouseUp)
        return;
    playbackController().setTimeSliderCurrentTimeValue(seconds);
}

// ---------------------------------------------------------------------------
// Volume

float PMMainController::volume()
{
    // A missing or non-numeric preference means full volume, and a stored 1.7 reads as 1.
    const Value stored = settings().objectForKey(prefs::keys::Volume);
    return stored.hasNumericValue() ? float(std::clamp(stored.toDouble(), 0.0, 1.0)) : 1.0f;
}

// The two flags let callers leave out a part: changeVolume() has set the slider already, and
// mute() must not overwrite the stored volume with 0.
void PMMainController::setVolume(float volume, bool adjustSlider, bool adjustPreference)
{
    // The same limit as in mute(): anything below 0.01, negative values included, becomes exactly
    // 0.
    if (volume < 0.01f)
        volume = 0;
    volume = std::min(volume, 1.0f);
    if (const PMPlayerPtr player = playbackController().playerViewContent().moviePlayer)
        player->setVolume(volume);
    if (adjustSlider)
        playbackController().setVolumeSliderValue(volume);
    if (adjustPreference)
        settings().setObject(Value(double(volume)), prefs::keys::Volume);
    playbackController().showMuteStateForVolume(volume);
    playbackController().playerControlsDidChange();
    showPlaybackControlsByFadingIn(false);
}

void PMMainController::changeVolume(float sliderValue)
{
    playbackController().setVolumeSliderValue(sliderValue);
    setVolume(sliderValue, false, true);
}

void PMMainController::increaseVolume()
{
    // Steps start from the slider, not the stored volume: after mute() the slider is at 0, so one
    // step up gives 0.1 and stores it.
    setVolume(float(std::min(1.0, playbackController().volumeSlider().value + 0.1)), true, true);
}

void PMMainController::decreaseVolume()
{
    setVolume(float(std::max(0.0, playbackController().volumeSlider().value - 0.1)), true, true);
}

void PMMainController::mute()
{
    if (playbackController().volumeSlider().value < 0.01) {
        // Muting left the preference alone, so a stored 0.6 comes back here. If the stored volume
        // is itself below 0.01, restoring it would stay silent; 0.1 is used and stored instead.
        float stored = volume();
        const bool store = stored < 0.01f;
        if (store)
            stored = 0.1f;
        setVolume(stored, true, store);
    } else {
        setVolume(0, true, false);
    }
}

// ---------------------------------------------------------------------------
// Winding

std::int64_t PMMainController::stepInterval()
{
    // A stored step below 1 counts as 10.
    const std::int64_t interval = settings().integerForKey(prefs::keys::StepInterval);
    return interval < 1 ? 10 : interval;
}

void PMMainController::windForward(bool forward, bool bySingleFrame, bool orAdjustRate)
{
    const PMPlayerPtr player = playbackController().playerViewContent().moviePlayer;
    if (!player)
        return;
    showPlaybackControlsByFadingIn(false);
    // Changing the rate returns before the wind date and the last step are touched, so it does not
    // affect a run of steps.
    if (orAdjustRate) {
        const float r = player->rate();
        const float rate = PMRateForWinding(forward, r, abilitiesOf(*player));
        if (std::fabs(rate - r) <= 0.1f)
            return;
        player->setRate(rate);
        updateTimeDisplay(this);
        return;
    }
    const double current = currentTimeValue(player.get());
    double step = 0;
    if (bySingleFrame) {
        const PMPlaybackMoviePtr movieObject = PMExistingMovieOfRecord(PMMovie(playbackController().currentMovieRepresentation()));
        // At 25 frames per second a step is 0.04 s; without a movie object it is one second.
        step = movieObject ? 1.0 / movieObject->frameRate() : 1.0;
        step = forward ? step : -step;
        // Ends the run: the next ordinary step counts as a first one.
        playbackController().setLastWindDate({});
    } else {
        const double now = steadySeconds();
        // Describes the step before this one. Without a run the elapsed time is 0, and inProgress
        // tells that it means nothing.
        PMWindingRun run;
        run.inProgress = playbackController().lastWindDate().has_value();
        run.secondsSinceLastStep = playbackController().lastWindDate() ? now - *playbackController().lastWindDate() : 0;
        run.lastStep = gLastWindStep;
        step = PMWindingStep(forward, double(stepInterval()), run, settings().boolForKey(prefs::keys::IncreaseConsecutiveSteps), current,
                             durationValue(player.get()));
        playbackController().setLastWindDate(now);
        gLastWindStep = step;
    }
    playbackController().setTimeSliderCurrentTimeValue(current + step);
    updateTimeDisplay(this);
}
