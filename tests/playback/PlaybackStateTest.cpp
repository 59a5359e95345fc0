// The playback state has one home, the playback part: what the controller's files below
// playback read and set through the controller is the part's own state, both ways.
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMMainController.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using platform::Array;
using platform::Value;

namespace {

TEST(PlaybackState, TheControllersForwardersReadAndSetThePartsState)
{
    PMMainController& c = mainController();
    PMPlaybackController& p = c.playbackController();
    const auto restore = qScopeGuard([&] {
        p.setCurrentMovieRepresentation(Value());
        p.setExternalViewerMovieRepresentation(Value());
        p.setNextMovieRepresentation(Value());
        p.setCurrentOrMonitoredMovieRepresentationAncestors(nullptr);
        p.setMonitoringExternalViewer(false);
        p.setPlayerView(nullptr);
        p.clearPlayerTime();
        p.setPresenting(false);
        p.setAspectRatioLocked(false);
        p.setChooseMovieRepresentationHandler(nullptr);
    });

    // The movies: each field its own (set through the part, then through the controller).
    const Value current(Array::make()), monitored(Array::make()), next(Array::make());
    p.setCurrentMovieRepresentation(current);
    p.setExternalViewerMovieRepresentation(monitored);
    p.setNextMovieRepresentation(next);
    EXPECT_EQ(c.playingMovies().currentMovieRepresentation().objectPointer(), current.objectPointer());
    EXPECT_EQ(c.playingMovies().externalViewerMovieRepresentation().objectPointer(), monitored.objectPointer());
    EXPECT_EQ(c.playingMovies().nextMovieRepresentation().objectPointer(), next.objectPointer());
    c.playingMovies().setCurrentMovieRepresentation(next);
    c.playingMovies().setExternalViewerMovieRepresentation(current);
    c.playingMovies().setNextMovieRepresentation(monitored);
    EXPECT_EQ(p.currentMovieRepresentation().objectPointer(), next.objectPointer());
    EXPECT_EQ(p.externalViewerMovieRepresentation().objectPointer(), current.objectPointer());
    EXPECT_EQ(p.nextMovieRepresentation().objectPointer(), monitored.objectPointer());

    const platform::ArrayPtr ancestors = Array::make();
    c.playingMovies().setCurrentOrMonitoredMovieRepresentationAncestors(ancestors);
    EXPECT_EQ(p.currentOrMonitoredMovieRepresentationAncestors(), ancestors);
    c.playingMovies().setMonitoringExternalViewer(true);
    EXPECT_TRUE(p.isMonitoringExternalViewer());
    EXPECT_TRUE(c.playingMovies().isMonitoringExternalViewer());

    // The player, the slider's time and length (never swapped), presentation, the lock.
    QWidget view;
    p.setPlayerView(&view);
    p.setPlayerViewHasMoviePlayer(true);
    p.showPlayerTime(7.5);
    p.setTimeSliderPosition(3);
    p.setTimeSliderDuration(90);
    p.setPresenting(true);
    p.setAspectRatioLocked(true);
    EXPECT_EQ(c.playerView(), &view);
    EXPECT_TRUE(c.playbackController().playerViewHasMoviePlayer());
    EXPECT_EQ(c.playbackController().playerCurrentTime(), 7.5);
    EXPECT_EQ(c.playbackController().timeSlider().currentTime, 3);
    EXPECT_EQ(c.playbackController().timeSlider().duration, 90);
    EXPECT_TRUE(c.playbackController().isPresenting());
    EXPECT_TRUE(c.isAspectRatioLocked());

    // What the library asks of playback reaches the part: the controls' update as the
    // part's signal, the choice of a movie through the part's handler.
    int updates = 0, choices = 0;
    const QMetaObject::Connection counting = QObject::connect(&p, &PMPlaybackController::playbackControlsNeedUpdate, [&] { ++updates; });
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(counting); });
    p.setChooseMovieRepresentationHandler([&](const Value&, bool, bool, bool, bool) { return ++choices > 0; });
    c.playbackDelegate().updatePlaybackControls();
    ASSERT_TRUE(c.playbackDelegate().chooseMovieRepresentationHandler());
    EXPECT_TRUE(c.playbackDelegate().chooseMovieRepresentationHandler()(current, false, false, false, false));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(choices, 1);
}

} // namespace
