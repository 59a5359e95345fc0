// The state the Dock badge shows: count, progress and when it is redrawn.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMApplicationIconState.h"
#include "library/maintenance/PMImportController.h"
#include "library/model/PMMovieRepresentation.h"

#include "common/TestSupport.h"
#include "services/PMApplicationIcon.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>

#include <gtest/gtest.h>

using platform::Array;
using platform::Value;

namespace {

// The main controller is shared and outlives each test, so the fixture holds no state of its own
// and instead brings the controller back to idle before a test runs.
class DockBadgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PMMainController& c = mainController();
        c.resetForTesting();
        c.applicationIconState().setLongTermNumberOfDownloads(0); c.applicationIconState().setLongTermNumberOfConversions(0);
        c.applicationIconState().setNumberOfCrawlers(0); c.applicationIconState().setNumberOfRemainingCrawlers(0);
        c.importController().setNumberOfRemainingItemsMovingToLibraryFolder(0);
        c.applicationIconState().setMovingToLibraryFolderFraction(0);
        c.playbackController().setMonitoredExternalViewerReadyToContinue(false);
        c.applicationIconState().setApplicationIconBadgeCount(0);
        // Idle needs -1, which means no bar at all; 0 is an empty bar, as the first crawl update
        // shows.
        c.applicationIconState().setApplicationIconProgress(-1);
        // Background updates are held back for a short time after the previous one. A timestamp of
        // 0 lies far enough back for the first such update in a test to go through.
        c.applicationIconState().setApplicationIconUpdateTimestamp(0);
    }
    static PMMovieRepresentationOriginalPtr movie(const QString& name)
    {
        // No file is created here; the name just gives each movie its own path.
        return PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/") + name + QStringLiteral(".mov"));
    }
};

TEST_F(DockBadgeTest, DownloadsAndConversionsCountEachMovieOnce)
{
    PMMainController& c = mainController();
    auto a = movie(QStringLiteral("a"));
    c.applicationIconState().setLongTermNumberOfDownloads(3);
    c.applicationIconState().setLongTermNumberOfConversions(1);
    // The same movie stands in both lists, so one movie is pending against 3 + 1 = 4 long-term
    // items: the badge is 1 and the bar stands at 1 - 1/4 = 0.75. Counted twice, it would give a
    // badge of 2. The last argument is the time of the update.
    c.updateApplicationIconWithDownloads(Array::make({Value(a->proxy())}), Array::make({Value(a->proxy())}), 1.0);
    EXPECT_EQ(c.applicationIconState().applicationIconBadgeCount(), 1);
    EXPECT_DOUBLE_EQ(c.applicationIconState().applicationIconProgress(), 0.75);

    // Nothing pending: the plain icon again.
    c.updateApplicationIconWithDownloads(Array::make(), Array::make(), 2.0);
    EXPECT_EQ(c.applicationIconState().applicationIconBadgeCount(), 0);
    EXPECT_EQ(c.applicationIconState().applicationIconProgress(), -1);
}

TEST_F(DockBadgeTest, RedrawsOnlyWhenCountOrWholePercentChanges)
{
    PMMainController& c = mainController();
    // These two items supply the badge count checked at the end. It stays the same through all
    // three updates, so a change of the fraction is what can cause a redraw.
    c.importController().setNumberOfRemainingItemsMovingToLibraryFolder(2);
    c.applicationIconState().setMovingToLibraryFolderFraction(0.412);
    c.updateApplicationIconWithDownloads(Array::make(), Array::make(), 1.0);
    // The redraw counter is compared with a reading taken after the first update, because that
    // update may redraw as well.
    const int redraws = c.applicationIconState().numberOfApplicationIconRedraws();
    // The percentage is cut off, not rounded: 0.412 and 0.419 are both 41, while rounding would
    // give 41 and 42 and so a redraw. The 0.42 further down is the next whole percent.
    c.applicationIconState().setMovingToLibraryFolderFraction(0.419);
    c.updateApplicationIconWithDownloads(Array::make(), Array::make(), 2.0);
    EXPECT_EQ(c.applicationIconState().numberOfApplicationIconRedraws(), redraws);
    // The timestamp moves on even when the update leaves the picture as it was.
    EXPECT_EQ(c.applicationIconState().applicationIconUpdateTimestamp(), 2.0);
    c.applicationIconState().setMovingToLibraryFolderFraction(0.42);
    c.updateApplicationIconWithDownloads(Array::make(), Array::make(), 3.0);
    EXPECT_EQ(c.applicationIconState().numberOfApplicationIconRedraws(), redraws + 1);
    EXPECT_EQ(c.applicationIconState().applicationIconBadgeCount(), 2);
}

TEST_F(DockBadgeTest, BackgroundWorkIsThrottledButItsEndAlwaysShows)
{
    PMMainController& c = mainController();
    c.updateApplicationIconWithCrawlDelta(2);
    EXPECT_EQ(c.applicationIconState().applicationIconProgress(), 0);
    c.updateApplicationIconWithCrawlDelta(-1); // within 0.2 seconds: no update
    // One of two crawlers is done, so a bar still at 0 shows the update was skipped. The crawler
    // itself was counted all the same, or the next call would not bring the number down to zero.
    EXPECT_EQ(c.applicationIconState().applicationIconProgress(), 0);
    c.updateApplicationIconWithCrawlDelta(-1); // the last one ends the busy period at once
    EXPECT_EQ(c.applicationIconState().applicationIconProgress(), -1);
    EXPECT_EQ(c.applicationIconState().numberOfCrawlers(), 0);
}

TEST_F(DockBadgeTest, WaitingExternalViewerShowsTheArrow)
{
    PMMainController& c = mainController();
    c.playbackController().setMonitoredExternalViewerReadyToContinue(true);
    c.playbackController().setExternalViewerMovieRepresentation(Value(movie(QStringLiteral("x"))));
    c.updateApplicationIconWithDownloads(Array::make(), Array::make(), 1.0);
    // Here -1 is not a count but stands for the arrow; a plain icon has 0.
    EXPECT_EQ(c.applicationIconState().applicationIconBadgeCount(), -1);
    EXPECT_EQ(c.applicationIconState().applicationIconProgress(), -1) << "no bar without an active group";
}

} // namespace

namespace {

QImage shownWindowIcon()
{
    // The fixed pixel format matches the one the expected images are converted to, since images in
    // different formats compare unequal even when they look alike.
    return QGuiApplication::windowIcon().pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The window icon is updated while events are processed, so a test has to keep the event loop
// running. One processEvents call returns as soon as nothing is pending, hence the loop until the
// time has passed.
void processEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Background work that starts and ends with every tile scrolled into view: the window icon
// (a costly round trip to the display) follows the newest state, not every one of them, and
// a badge that came and went before the window took it never reaches the window.
TEST_F(DockBadgeTest, WindowIconTakesOnlyTheNewestOfManyQuickChanges)
{
    PMMainController& c = mainController();
    // Idle, as the window shows it (whatever earlier tests left).
    c.updateApplicationIconWithCrawlDelta(1);
    c.updateApplicationIconWithCrawlDelta(-1);
    processEventsFor(700);
    // A newly made icon gets a new cache key, so an unchanged key shows that the window icon was
    // not replaced.
    const qint64 before = QGuiApplication::windowIcon().cacheKey();
    const QImage plain = QGuiApplication::windowIcon().isNull() ? PMApplicationIconImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                                                : shownWindowIcon();
    // No events are processed inside this loop, so all 20 busy and idle pairs are over before the
    // window can take an icon.
    for (int i = 0; i < 20; ++i) {
        c.updateApplicationIconWithCrawlDelta(1);
        c.updateApplicationIconWithCrawlDelta(-1);
    }
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), before) << "the window icon is not set while the changes come";
    processEventsFor(700);
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), before) << "busy and idle again: the plain icon it already shows";

    // Busy at the end: the window takes the badged icon, once.
    c.updateApplicationIconWithCrawlDelta(1);
    c.updateApplicationIconWithCrawlDelta(1);
    ASSERT_FALSE(c.applicationIconState().applicationIconImage().isNull());
    const QImage badged = c.applicationIconState().applicationIconImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), before);
    QElapsedTimer wait;
    wait.start();
    // The wait ends as soon as the icon is replaced; 10 seconds is just the upper bound, after
    // which the comparison below fails.
    while (QGuiApplication::windowIcon().cacheKey() == before && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(shownWindowIcon(), badged);

    // Back to idle, then busy again before the plain icon reached the window: the new badge
    // is drawn on the plain icon, not on the badge still shown.
    c.updateApplicationIconWithCrawlDelta(-2);
    c.applicationIconState().setApplicationIconUpdateTimestamp(0); // past the background work's own throttle
    c.updateApplicationIconWithCrawlDelta(1);
    c.updateApplicationIconWithCrawlDelta(1);
    // A badge drawn over the one the window still shows would differ from the first badged
    // picture.
    EXPECT_EQ(c.applicationIconState().applicationIconImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), badged);
    c.updateApplicationIconWithCrawlDelta(-2);
    wait.restart();
    // This waits for the picture rather than the key, because the window still shows the badge
    // when the wait begins.
    while (shownWindowIcon() != plain && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(shownWindowIcon(), plain);
}

} // namespace
