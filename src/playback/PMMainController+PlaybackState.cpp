// The controller's forwarders to the playback part's state, for files that do not include the
// part's header; the library reaches them only through the playback delegate.
#include "library/model/PMMainController.h"

#include "playback/PMPlaybackController.h"

#include <QtWidgets/QWidget>

using platform::ArrayPtr;
using platform::Value;

const PMPlaybackController::ChooseMovieRepresentationHandler& PMMainController::chooseMovieRepresentationHandler() const
{
    return playbackController().chooseMovieRepresentationHandler();
}
const std::function<void()>& PMMainController::updatePlaybackControlsHook() const { return playbackController().updatePlaybackControlsHook(); }
const std::function<void()>& PMMainController::saveCurrentPlaybackPositionHook() const
{
    return playbackController().saveCurrentPlaybackPositionHook();
}
QWidget* PMMainController::playerView() const { return playbackController().playerView(); }
bool PMMainController::playerViewHasMoviePlayer() const { return playbackController().playerViewHasMoviePlayer(); }
double PMMainController::playerCurrentTime() const { return playbackController().playerCurrentTime(); }
double PMMainController::timeSliderCurrentTime() const { return playbackController().timeSlider().currentTime; }
double PMMainController::timeSliderDuration() const { return playbackController().timeSlider().duration; }
bool PMMainController::isPresenting() const { return playbackController().isPresenting(); }
bool PMMainController::isAspectRatioLocked() const { return playbackController().isAspectRatioLocked(); }
