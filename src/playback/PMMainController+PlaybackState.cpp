// The controller's forwarders to the playback part's state, for files that do not include the
// part's header; the library reaches them only through the playback delegate.
#include "library/model/PMMainController.h"

#include "playback/PMPlaybackController.h"

#include <QtWidgets/QWidget>

QWidget* PMMainController::playerView() const { return playbackController().playerView(); }
bool PMMainController::isAspectRatioLocked() const { return playbackController().isAspectRatioLocked(); }
