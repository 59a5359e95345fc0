// What the grid keeps in memory at library scale: the pictures of tiles that left the
// screen go a while after (not if the tile comes back first), loads still waiting for
// tiles no longer shown are cancelled, and a run of scroll steps asks for no loads until
// the grid rests.
#include "GridTestSupport.h"
#include "common/TestSupport.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/EventClock.h"
#include "ui/library_window/PMGroupView.h"

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <cmath>
#include <functional>
#include <set>

using platform::Value;

namespace {

// A grid of 100-point tiles, 4 columns, 300 points high: about 12 tiles on screen.
class GridMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        gridtest::useSmallUniformTiles();
        dir = testsupport::makeTempDir(QStringLiteral("grid-memory"));
        group = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Movies")}});
        for (int i = 0; i < 400; ++i) {
            auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(dir + QStringLiteral("/Movie %1.mp4").arg(i));
            record->setThumbnailSizeDescription(QStringLiteral("{150, 100}"));
            records.push_back(record);
            group->rawChildren()->append(Value(record));
        }
        grid = std::make_unique<PMGroupView>();
        grid->resize(480, 300);
    }
    void fillAndShow()
    {
        grid->setRepresentedGroup(group);
        for (const auto& record : records)
            grid->addItem(Value(record));
        grid->tileWithAdjustedSize(false, false, false);
        grid->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        platform::steerEventClockForTesting(false);
        auto& loader = PMMovieRepresentationImageLoader::defaultLoader();
        loader.loadQueue().setSuspended(false);
        grid.reset();
        gridtest::waitForPictureLoads();
    }
    // Every record holds a picture, as after the grid loaded them.
    void givePictures()
    {
        for (const auto& record : records)
            record->original().pictures().poster = platform::Image::make(QImage(150, 100, QImage::Format_RGB32));
    }
    void scrollTo(int y)
    {
        grid->verticalScrollBar()->setValue(y);
        QCoreApplication::processEvents();
    }
    // With the event clock steered: the grid rests after its last step, and asks for the
    // pictures its tiles still need.
    static void rest() { platform::advanceEventClockForTesting(0.5); }
    // The grid shown (after `prepare`), the event clock steered and the loads it asks for
    // kept waiting.
    PMMovieRepresentationImageLoader& showWithLoadsWaiting(const std::function<void()>& prepare = {})
    {
        platform::steerEventClockForTesting(true);
        auto& loader = PMMovieRepresentationImageLoader::defaultLoader();
        gridtest::waitForPictureLoads();
        loader.loadQueue().setSuspended(true);
        if (prepare)
            prepare();
        fillAndShow();
        return loader;
    }
    // The loads waiting or running for the movie of the tile.
    int queuedLoads(int i) const
    {
        return PMMovieRepresentationImageLoader::defaultLoader().queuedLoadCountForID(records[size_t(i)]->uniqueLibraryID());
    }
    std::vector<int> holding() const
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i]->original().posterImageIfAny()) // (asking the record would keep the picture)
                out.push_back(int(i));
        return out;
    }
    std::vector<int> shown() const
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < grid->movieProxies().size(); ++i)
            if (grid->movieProxies()[i]->view)
                out.push_back(int(i));
        return out;
    }

    QString dir;
    PMLibraryContainerPtr group;
    std::vector<PMMovieRepresentationOriginalPtr> records;
    std::unique_ptr<PMGroupView> grid;
};

} // namespace

TEST_F(GridMemory, ScrollingPastTilesReleasesTheirPicturesAfterTheDelay)
{
    platform::steerEventClockForTesting(true);
    givePictures();
    fillAndShow();
    const std::vector<int> first = shown();
    ASSERT_FALSE(first.empty());
    // Down the whole grid, a screen at a time.
    const int bottom = grid->verticalScrollBar()->maximum();
    ASSERT_GT(bottom, 5000);
    for (int y = 0; y <= bottom; y += 250)
        scrollTo(y);
    scrollTo(bottom);
    const std::vector<int> last = shown();
    // Within the delay every picture is still there (a quick scroll back costs nothing)...
    platform::advanceEventClockForTesting(4.0);
    EXPECT_EQ(holding().size(), records.size());
    // ...after it only the tiles on screen keep theirs.
    platform::advanceEventClockForTesting(1.5);
    EXPECT_EQ(holding(), last);

    // A tile made again before its release keeps its picture.
    givePictures();
    scrollTo(0);
    scrollTo(bottom);
    platform::advanceEventClockForTesting(2.0);
    scrollTo(0);
    EXPECT_EQ(shown(), first);
    platform::advanceEventClockForTesting(10.0);
    for (int i : first)
        EXPECT_TRUE(records[size_t(i)]->original().posterImageIfAny()) << i;
    for (int i : last)
        EXPECT_FALSE(records[size_t(i)]->original().posterImageIfAny()) << i;
}

TEST_F(GridMemory, ADroppedTilesWaitingLoadIsCancelled)
{
    auto& loader = showWithLoadsWaiting();
    const std::vector<int> first = shown();
    ASSERT_FALSE(first.empty());
    for (int i : first)
        EXPECT_GE(queuedLoads(i), 1) << i;
    scrollTo(grid->verticalScrollBar()->maximum());
    rest();
    const std::vector<int> last = shown();
    ASSERT_TRUE(std::find(last.begin(), last.end(), first.front()) == last.end());
    // A tile without pictures lets go at once: its loads leave the queue.
    for (int i : first)
        EXPECT_EQ(queuedLoads(i), 0) << i;
    for (int i : last)
        EXPECT_GE(queuedLoads(i), 1) << i;
    const auto waiting = loader.loadQueue().waitingOperations();
    EXPECT_EQ(waiting.size(), last.size());
    // Back on screen, the tile asks again; the loads asked for at rest below go in turn.
    scrollTo(0);
    for (int i : last)
        EXPECT_EQ(queuedLoads(i), 0) << i;
    rest();
    EXPECT_GE(queuedLoads(first.front()), 1);
}

TEST_F(GridMemory, PicturesAwaitingReleaseAreBounded)
{
    platform::steerEventClockForTesting(true);
    const qsizetype budget = PMMovieRepresentationPrototype::kMaximumPictureBytesAwaitingRelease;
    const std::size_t most = PMMovieRepresentationPrototype::kMaximumRecordsAwaitingPictureRelease;
    // Pictures each counting a tenth of the bytes that may wait (one buffer shared by all),
    // and more small pictures than may wait.
    const int side = int(std::sqrt(double(budget / 10) / 4.0)) + 1;
    const struct {
        QSize picture;
        std::size_t count;
        std::size_t kept;
    } cases[] = {{QSize(side, side), 400, 9}, {QSize(16, 16), most + 300, most}};
    for (const auto& c : cases) {
        const QImage shared(c.picture, QImage::Format_RGB32);
        std::vector<PMMovieRepresentationOriginalPtr> many;
        for (std::size_t i = 0; i < c.count; ++i) {
            many.push_back(PMMovieRepresentationOriginal::movieRepresentationWithPath(dir + QStringLiteral("/Many %1.mp4").arg(i)));
            many.back()->original().pictures().poster = platform::Image::make(shared);
        }
        // Let go of in order, as tiles leaving the screen are: the last ones keep theirs.
        for (const auto& record : many)
            record->uncacheCoverImageAndPosterImageAfterDelay();
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(bool(many[i]->original().posterImageIfAny()), i >= c.count - c.kept) << c.count << " " << i;
        // A record shown again before its release is no longer waiting: it does not count.
        many.back()->cancelUncacheCoverImageAndPosterImageAfterDelay();
        platform::advanceEventClockForTesting(6.0);
        for (std::size_t i = 0; i + 1 < c.count; ++i)
            EXPECT_FALSE(many[i]->original().posterImageIfAny()) << c.count << " " << i;
        EXPECT_TRUE(many.back()->original().posterImageIfAny());
    }
}

TEST_F(GridMemory, AFastRunOfStepsAsksForNoLoadsAndTheGridAtRestForItsTilesNearestFirst)
{
    // Every fifth movie's picture is in memory already.
    QImage red(150, 100, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    const platform::ImagePtr held = platform::Image::make(red);
    auto& loader = showWithLoadsWaiting([&] {
        for (std::size_t i = 0; i < records.size(); i += 5)
            records[i]->original().pictures().poster = held;
    });
    std::set<QString> first; // a layout asks at once
    for (int i : shown())
        first.insert(records[size_t(i)]->uniqueLibraryID());
    const auto loadOf = [](const platform::OperationPtr& op) {
        return std::dynamic_pointer_cast<PMMovieRepresentationImageLoaderOperation>(op);
    };
    ASSERT_FALSE(loader.loadQueue().waitingOperations().empty());
    // Page Down held: a page every 30 ms, each step settled and painted before the next,
    // for longer than the grid's rest all told. Only loads the layout asked for may wait
    // (for a row still on screen after the first step).
    const int page = grid->viewport()->height();
    for (int step = 1; step <= 12; ++step) {
        scrollTo(step * page);
        platform::advanceEventClockForTesting(0.03);
        for (const auto& op : loader.loadQueue().waitingOperations())
            EXPECT_TRUE(loadOf(op) && first.count(loadOf(op)->imageLoaderReference())) << "step " << step;
    }
    EXPECT_TRUE(loader.loadQueue().waitingOperations().empty());
    // A picture in memory is drawn at once all the same.
    const QImage shot = gridtest::pointShot(grid->viewport());
    const double top = grid->verticalScrollBar()->value();
    std::set<QString> needing;
    int drawnRed = 0;
    for (int i : shown()) {
        const QRect tile = grid->movieProxies()[size_t(i)]->frame.translated(0, -top).toAlignedRect();
        if (!grid->viewport()->rect().contains(tile))
            continue;
        const QColor middle = shot.pixelColor(tile.center() - QPoint(0, tile.height() / 6));
        const bool isRed = middle.red() > 150 && middle.green() < 110;
        EXPECT_EQ(isRed, i % 5 == 0) << i;
        drawnRed += isRed;
    }
    EXPECT_GT(drawnRed, 0);
    for (int i : shown())
        if (i % 5 != 0)
            needing.insert(records[size_t(i)]->uniqueLibraryID());
    ASSERT_GT(needing.size(), 4u);

    // At rest: one load for each tile without its picture, those nearest the middle of the
    // screen first.
    rest();
    const auto waiting = loader.loadQueue().waitingOperations();
    std::set<QString> asked;
    const QPointF middle = QRectF(0, top, grid->viewport()->width(), grid->viewport()->height()).center();
    double previous = -1;
    for (const auto& op : waiting) {
        const auto load = loadOf(op);
        ASSERT_TRUE(load);
        EXPECT_TRUE(asked.insert(load->imageLoaderReference()).second) << "asked twice";
        const QPointF d = load->viewFrame().center() - middle;
        const double distance = d.x() * d.x() + d.y() * d.y();
        EXPECT_GE(distance, previous) << qPrintable(load->imageLoaderReference());
        previous = distance;
    }
    EXPECT_EQ(asked, needing);
}

TEST_F(GridMemory, ARunThatReachesTheFirstOrLastRowAsksThereWithoutWaiting)
{
    auto& loader = showWithLoadsWaiting();
    const int page = grid->viewport()->height();
    const int bottom = grid->verticalScrollBar()->maximum();
    const struct {
        const char* run;
        int from, step, to;
    } cases[] = {{"down to the end", 0, page, bottom}, {"up to the top", bottom, -page, 0}};
    for (const auto& c : cases) {
        scrollTo(c.from);
        rest();
        // Pages in a run, the clock standing still: nothing asked until the edge.
        for (int y = c.from + c.step; c.step > 0 ? y < c.to : y > c.to; y += c.step) {
            scrollTo(y);
            for (int i : shown())
                EXPECT_EQ(queuedLoads(i), 0) << c.run << " " << y << " " << i;
        }
        scrollTo(c.to);
        const std::vector<int> there = shown();
        ASSERT_FALSE(there.empty());
        for (int i : there)
            EXPECT_GE(queuedLoads(i), 1) << c.run << " " << i;
        EXPECT_EQ(loader.loadQueue().waitingOperations().size(), there.size()) << c.run;
    }
}

TEST_F(GridMemory, ATurnOfTheWheelFromRestAsksAtOnceAndTheNextTurnsOfARunWait)
{
    showWithLoadsWaiting();
    const auto asked = [&](const std::vector<int>& tiles) {
        int n = 0;
        for (int i : tiles)
            n += queuedLoads(i) > 0;
        return n;
    };
    const auto arriving = [&](const std::vector<int>& before) {
        std::vector<int> out;
        for (int i : shown())
            if (std::find(before.begin(), before.end(), i) == before.end())
                out.push_back(i);
        return out;
    };
    // A row's worth at a time, a second apart: each new row asks at once.
    int y = 0;
    for (int turn = 0; turn < 2; ++turn) {
        const std::vector<int> before = shown();
        scrollTo(y += 120);
        const std::vector<int> row = arriving(before);
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(asked(row), int(row.size())) << "turn " << turn;
        platform::advanceEventClockForTesting(1.0);
    }
    // Turns 20 ms apart: the first asks, those after it wait until the wheel stops.
    std::vector<int> waiting;
    for (int turn = 0; turn < 4; ++turn) {
        const std::vector<int> before = shown();
        scrollTo(y += 120);
        const std::vector<int> row = arriving(before);
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(asked(row), turn == 0 ? int(row.size()) : 0) << "turn " << turn;
        if (turn > 0)
            waiting.insert(waiting.end(), row.begin(), row.end());
        platform::advanceEventClockForTesting(0.02);
    }
    rest();
    EXPECT_EQ(asked(waiting), int(waiting.size()));
}
