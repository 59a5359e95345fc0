/*
 * Exercises the shared loader that gives movie records their cover and preview pictures, from
 * stored files and reduced copies through to a search in the movie itself, along with its queues,
 * priorities and removals. A typical test builds a record, puts pictures on disk with store(),
 * queues a request with load(), lets settle() drain the work and then reads the calls the handler
 * collected. The loader, its queues and the user defaults outlive a single test, so the fixture
 * resets some defaults beforehand and resumes the queues afterwards, while a test that changes a
 * concurrency limit or a global setting puts it back itself. Where order matters, a test suspends
 * a queue or parks an operation on a Latch, checks the state in between and then lets go. Answers
 * reach the handler through the main thread's events, so a result can be ready and still not be
 * visible.
 */
#include "common/MediaFixtures.h"
#include "common/TestSupport.h"
#include "ImagesTestSupport.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "images/NSImage+PMImageFiles.h"
#include "images/NSImage+PMQuickLook.h"
#include "images/NSImage+PMTransform.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtGui/QImageWriter>
#include <QtWidgets/QWidget>

#include <condition_variable>
#include <functional>
#include <mutex>

using platform::ImagePtr;
using Priority = platform::Operation::Priority;
namespace media = testsupport::media;
using namespace imagestest;

namespace {

// Every test works on this one instance, so throttle levels, suspended queues and pending work
// carry over unless they are undone.
PMMovieRepresentationImageLoader& loader()
{
    return PMMovieRepresentationImageLoader::defaultLoader();
}

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// A gate that operations wait at until the test opens it.
struct Latch {
    // Guards both flags: open and reached are read and written only while it is held.
    std::mutex mutex;
    std::condition_variable changed;
    // Set by release() and never cleared, so a Latch serves for one hold; a wait() that begins
    // after the release returns at once.
    bool open = false;
    // Tells the test that an operation has got as far as wait(), which proves it is running and no
    // longer just queued.
    bool reached = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        reached = true;
        // The same condition variable serves the waiting operation and the waiting test, so all
        // waiters are woken and each checks its own flag.
        changed.notify_all();
        // The mutex is given up while waiting, which lets waitUntilReached() and release() take
        // it; the condition also covers spurious wake-ups.
        changed.wait(lock, [&] { return open; });
    }
    // Blocks the test thread without a time limit until an operation is inside wait(). Call it
    // only when the queue is able to start that operation.
    void waitUntilReached()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }
    // Must come before any wait for the held queue to finish, and before the Latch goes out of
    // scope, since the held operation still refers to it.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};


// What one run of a load's handler was given. Either picture can be null, for example the cover of
// a movie that only yielded a frame.
struct Call {
    ImagePtr cover, poster;
};

// Queues a load and collects what its handler is given.
std::shared_ptr<std::vector<Call>> load(PMMovieRepresentationPrototype& record, QSizeF size, bool checkUnderscore = true,
                                        Priority priority = Priority::Normal, QRectF frame = {})
{
    // The handler keeps its own reference to the vector, so an answer that arrives after the
    // caller dropped or reassigned its pointer still has somewhere to go. The vector's size is the
    // number of times the handler ran.
    auto calls = std::make_shared<std::vector<Call>>();
    loader().loadCoverImageAndPosterImageForMovieRepresentation(record, checkUnderscore, size, frame, priority,
                                                                [calls](const ImagePtr& c, const ImagePtr& p) { calls->push_back({c, p}); });
    // The caller gets the list before the answer has been delivered, so it must settle or wait
    // before reading it.
    return calls;
}

// Full pictures lie directly in this folder as the record's id plus ".jpg"; reduced copies carry
// the same name in its "_" subfolder.
QString coverFolder()
{
    return PMMainController::mainController().coverImageDirectoryPath();
}

// Laid out like the cover folder, with the reduced copies in "_".
QString posterFolder()
{
    return PMMainController::mainController().posterImageDirectoryPath();
}

// Stores a cover and/or preview with their reduced copies, and waits for the writes.
void store(PMMovieRepresentationPrototype& record, const ImagePtr& cover, const ImagePtr& poster)
{
    // The library id ties everything together: it names the files and is the key for the
    // generations, the searches and the queued loads.
    const QString id = record.uniqueLibraryID();
    if (cover) {
        loader().saveCoverImage(cover, record);
        // The generation is asked for after the full picture has been handed over, with true
        // meaning the cover and false, below, the poster. The path ends in the bare id, while the
        // tests that look for such a file add ".jpg".
        loader().saveUnderscoreCoverImageJPEGRepresentation(underscoreImageJPEGRepresentation(cover), coverFolder() + QStringLiteral("/_/") + id, id,
                                                           loader().imageGeneration(true, id));
    }
    if (poster) {
        loader().savePosterImage(poster, record);
        loader().saveUnderscorePosterImageJPEGRepresentation(underscoreImageJPEGRepresentation(poster), posterFolder() + QStringLiteral("/_/") + id, id,
                                                            loader().imageGeneration(false, id));
    }
    // Without this, a load that follows could run before the files exist and find only the
    // pictures still held in memory.
    settle();
}

// Samples one pixel in the middle, (800, 450) for a 1600 x 900 picture, where scaling and JPEG
// edges do not disturb a plain colour. The image must not be null or empty.
QColor centre(const ImagePtr& image)
{
    const QImage pixels = image->pixels();
    return QColor(pixels.pixel(pixels.width() / 2, pixels.height() / 2));
}

// Pictures pass through JPEG, which shifts colours slightly, so each channel may differ by up to
// 11: (250, 4, 0) still counts as red, (243, 0, 0) does not.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

// Gives each test known settings and running queues. It does not restore concurrency limits, so
// tests that set one do that themselves.
class ImageLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults().setBool(false, QStringLiteral("Cycle Through Index Image On Hover"));
        defaults().setBool(true, QStringLiteral("Load Frame Images"));
        // The folders are removed as keys because a search looks in them: a directory left by an
        // earlier test could supply pictures to a movie that should have none.
        defaults().removeObjectForKey(QStringLiteral("External Cover Directory"));
        defaults().removeObjectForKey(QStringLiteral("External Preview Directory"));
        defaults().removeObjectForKey(QStringLiteral("Load Frame Images: Fraction"));
        // Work left from before ends here, under the reset settings, and so cannot mix with the
        // test's own loads.
        settle();
    }
    void TearDown() override
    {
        // A test may end with its queues suspended, as CancelRules does, or leave early through a
        // failed ASSERT. They must run again before settle(), which would otherwise wait for
        // operations that cannot start.
        loader().loadQueue().setSuspended(false);
        loader().crawlQueue().setSuspended(false);
        settle();
    }
};

} // namespace

// A non-zero call opens a request and a zero call closes one. The limit is the tightest value
// asked for so far (2, then 2, then 1) and it is lifted only when the last request closes.
TEST_F(ImageLoader, ThrottleNestsAndNeverGoesBelowZero)
{
    auto& queue = loader().loadQueue();
    ASSERT_EQ(loader().loadQueueThrottleLevel(), 0u);
    loader().throttleLoading(2);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 2);
    loader().throttleLoading(4); // a nested, looser request keeps the tighter limit
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 2);
    loader().throttleLoading(1);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
    // Two of the three requests close, leaving a level of 1. The limit stays at 1 and does not
    // step back to 2 or 4.
    loader().throttleLoading(0);
    loader().throttleLoading(0);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
    loader().throttleLoading(0);
    // With the level back at 0 the limit returns to -1, the queue's unthrottled value.
    EXPECT_EQ(queue.maxConcurrentOperationCount(), -1);
    // The capture starts only now, so the single line counted below belongs to the unbalanced
    // call.
    testsupport::LogCapture log;
    loader().throttleLoading(0); // unbalanced: ignored
    EXPECT_EQ(loader().loadQueueThrottleLevel(), 0u);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), -1);
    EXPECT_EQ(log.lines().size(), 1);
}

// Measures the overlap directly: every operation counts itself in and out, and the highest count
// seen must be 1.
TEST_F(ImageLoader, ThrottledLoadsRunOneAtATime)
{
    loader().throttleLoading(1);
    std::atomic<int> running{0}, most{0};
    for (int i = 0; i < 6; ++i)
        loader().loadQueue().addOperation([&] {
            const int now = ++running;
            most = std::max(most.load(), now);
            // Keeps each operation busy long enough that a second one, if the queue let it start,
            // would overlap and push the count to 2.
            QThread::msleep(5);
            --running;
        });
    // The operations refer to the two local counters, so all of them have to end before the test
    // reads the result and returns.
    settle();
    loader().throttleLoading(0);
    EXPECT_EQ(most.load(), 1);
}

// Checks on both queues that a new visible area moves waiting loads between Low and Normal, while
// running loads, urgent ones, those without a frame and plain operations keep their priority.
TEST_F(ImageLoader, ReRankingMovesWaitingLoadsByVisibility)
{
    for (platform::OperationQueue* queue : {&loader().loadQueue(), &loader().crawlQueue()}) {
        // One running operation holds the queue; it must not be touched.
        queue->setMaxConcurrentOperationCount(1);
        Latch latch;
        // Its frame lies inside the visible area used below and its priority is Low, so it would
        // be raised to Normal if running operations were ranked too.
        auto running = std::make_shared<PMMovieRepresentationImageLoaderOperation>(QStringLiteral("R"), QRectF(0, 0, 10, 10), [&] { latch.wait(); });
        running->setQueuePriority(Priority::Low);
        queue->addOperation(running);
        // It has to be running before the queue is suspended; a suspended queue would not start it
        // and it would count as waiting.
        latch.waitUntilReached();
        queue->setSuspended(true);
        struct Case {
            const char* id;
            QRectF frame;
            Priority before, after;
        };
        // Judged against the visible rectangle (0, 0, 500, 500): a frame starting at y = 1000 is
        // outside it, one at (50, 50) is inside. Priorities of High and above stay, whether the
        // frame is in view or not.
        const Case cases[] = {
            {"off-screen", QRectF(0, 1000, 100, 100), Priority::Normal, Priority::Low},
            {"on-screen", QRectF(0, 0, 100, 100), Priority::Low, Priority::Normal},
            {"improvement on-screen", QRectF(50, 50, 100, 100), Priority::VeryLow, Priority::Normal},
            {"no frame", QRectF(), Priority::Low, Priority::Low},
            {"high", QRectF(0, 1000, 100, 100), Priority::High, Priority::High},
            {"very high", QRectF(0, 0, 100, 100), Priority::VeryHigh, Priority::VeryHigh},
        };
        std::vector<platform::OperationPtr> ops;
        for (const Case& c : cases) {
            auto op = std::make_shared<PMMovieRepresentationImageLoaderOperation>(QString::fromLatin1(c.id), c.frame, [] {});
            op->setQueuePriority(c.before);
            // The flag picks the queue: true for the crawl queue, false for the load queue.
            loader().enqueueLoad(op, queue == &loader().crawlQueue());
            ops.push_back(op);
        }
        // A plain block operation carries no frame or record id, so re-ranking must pass it by.
        auto plain = platform::BlockOperation::make([] {});
        plain->setQueuePriority(Priority::Low);
        queue->addOperation(plain);
        loader().updateLoadingPrioritiesWithVisibleRect(QRectF(0, 0, 500, 500));
        for (size_t i = 0; i < ops.size(); ++i)
            EXPECT_EQ(ops[i]->queuePriority(), cases[i].after) << cases[i].id;
        EXPECT_EQ(plain->queuePriority(), Priority::Low);
        EXPECT_EQ(running->queuePriority(), Priority::Low); // running: left alone
        // The queue starts them in their new order.
        const auto waiting = queue->waitingOperations();
        // The six loads and the plain operation; the running one is not counted as waiting.
        ASSERT_EQ(waiting.size(), ops.size() + 1);
        // Very high comes first, then high, then the two now at Normal in the order they were
        // added. The three left at Low are not checked for order.
        EXPECT_EQ(waiting[0], ops[5]);
        EXPECT_EQ(waiting[1], ops[4]);
        EXPECT_EQ(waiting[2], ops[1]);
        EXPECT_EQ(waiting[3], ops[2]);
        queue->setSuspended(false);
        // The latch must open before the wait below, or the held operation would never finish; the
        // wait in turn keeps the latch alive until nobody uses it.
        latch.release();
        queue->waitUntilAllOperationsAreFinished();
        // Puts back each queue's usual limit, 1 for the crawl queue and -1 for the load queue, as
        // the fixture does not.
        queue->setMaxConcurrentOperationCount(queue == &loader().crawlQueue() ? 1 : -1);
    }
}

// Letting go of a record's pictures cancels its own waiting work only. In the load queue a High
// load survives, in the crawl queue even a High one is cancelled.
TEST_F(ImageLoader, CancelRules)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/a.mp4"));
    const QString id = record->uniqueLibraryID();
    // Both queues are held so the operations stay waiting and the cancellation can be seen. They
    // are left that way, and TearDown resumes them.
    loader().loadQueue().setSuspended(true);
    loader().crawlQueue().setSuspended(true);
    // Queues an empty loader operation for the given id; the queue's address is turned into the
    // flag that enqueueLoad() expects.
    const auto add = [&](platform::OperationQueue& queue, const QString& ref, Priority p) {
        auto op = std::make_shared<PMMovieRepresentationImageLoaderOperation>(ref, QRectF(), [] {});
        op->setQueuePriority(p);
        loader().enqueueLoad(op, &queue == &loader().crawlQueue());
        return op;
    };
    auto loadNormal = add(loader().loadQueue(), id, Priority::Normal);
    auto loadHigh = add(loader().loadQueue(), id, Priority::High);
    auto loadOther = add(loader().loadQueue(), QStringLiteral("other"), Priority::Normal);
    auto crawlHigh = add(loader().crawlQueue(), id, Priority::High);
    auto crawlPlain = platform::BlockOperation::make([] {});
    loader().crawlQueue().addOperation(crawlPlain);
    record->uncacheCoverImageAndPosterImage(); // the record's release cancels through the installed hook
    // Same id at Normal: cancelled. The same id at High and another id at Normal, checked next,
    // both stay.
    EXPECT_TRUE(loadNormal->isCancelled());
    EXPECT_FALSE(loadHigh->isCancelled());
    EXPECT_FALSE(loadOther->isCancelled());
    EXPECT_TRUE(crawlHigh->isCancelled());
    EXPECT_FALSE(crawlPlain->isCancelled()); // other work of the crawl queue is not the record's
}

TEST_F(ImageLoader, LoadsQueuedInABatchReachTheirQueuesTogetherAtItsEnd)
{
    // The grid asks for a screenful of tiles' loads in one batch: none reaches its queue
    // before the batch ends, then the most urgent start first; one cancelled meanwhile (its
    // tile already gone) only completes.
    loader().loadQueue().setMaxConcurrentOperationCount(1);
    // Filled by the operations without a lock, which works because the limit of 1 lets only one of
    // them run at a time.
    std::vector<QString> ran;
    std::atomic<int> completions{0};
    std::vector<std::shared_ptr<PMMovieRepresentationImageLoaderOperation>> ops;
    {
        const PMMovieRepresentationImageLoader::LoadBatch outer;
        {
            const PMMovieRepresentationImageLoader::LoadBatch nested; // ends inside the outer one: nothing yet
            // Queued in an order that differs from the expected one, so a queue that merely kept
            // the order of arrival would fail.
            for (const auto& [id, priority] : {std::pair{"low", Priority::Low}, std::pair{"normal", Priority::Normal},
                                               std::pair{"gone", Priority::Normal}, std::pair{"high", Priority::High}}) {
                const QString name = QString::fromLatin1(id);
                auto op = std::make_shared<PMMovieRepresentationImageLoaderOperation>(name, QRectF(), [&ran, name] { ran.push_back(name); });
                op->setQueuePriority(priority);
                op->setCompletionBlock([&] { ++completions; });
                loader().enqueueLoad(op, false);
                ops.push_back(op);
            }
        }
        EXPECT_EQ(loader().loadQueue().operationCount(), 0);
        EXPECT_EQ(loader().queuedLoadCountForID(QStringLiteral("normal")), 1); // indexed at once: cancellable
        // Cancelled while the batch still holds it: its body must not run, but its completion
        // block must.
        ops[2]->cancel();
    }
    // The batch has ended, so all four are in the queue by now. The operations write to locals,
    // which is another reason to wait here.
    loader().loadQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("high"), QStringLiteral("normal"), QStringLiteral("low")}));
    // Three operations ran and the cancelled one completed as well, which makes four.
    EXPECT_EQ(completions, 4);
    // Lifts the limit of 1 again for the tests that follow.
    loader().loadQueue().setMaxConcurrentOperationCount(-1);
}

// The requested size decides what is read: the first answer comes from the reduced copies whenever
// a maximum is given, and a second one with full pictures follows only if the tile is larger than
// those copies.
TEST_F(ImageLoader, ReducedCopiesFirstAndFullPicturesOnlyWhenNeeded)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/stored.mp4"));
    // Reduced copies of 1600 x 900 pictures are about 533 x 300.
    store(*record, picture(1600, 900, Qt::red), picture(1600, 900, Qt::blue));
    struct Case {
        const char* name;
        QSizeF size;
        size_t calls;
    };
    // Against copies of about 533 x 300, a 200 x 113 tile needs nothing more, while 1200 x 675
    // does. A size of 0 x 0 means no maximum, so the copies are skipped.
    const Case cases[] = {
        {"small tile: the reduced copies suffice", QSizeF(200, 113), 1},
        {"large tile: reduced copies, then the full pictures", QSizeF(1200, 675), 2},
        {"no maximum: the full pictures only", QSizeF(0, 0), 1},
    };
    for (const Case& c : cases) {
        auto calls = load(*record, c.size);
        settle();
        ASSERT_EQ(calls->size(), c.calls) << c.name;
        const Call& first = calls->front();
        ASSERT_TRUE(first.cover && first.poster) << c.name;
        EXPECT_TRUE(near(centre(first.cover), Qt::red));
        EXPECT_TRUE(near(centre(first.poster), Qt::blue));
        if (c.size.width() > 0) {
            EXPECT_EQ(first.poster->associatedSourceType, PMImageSourceTypeUnderscore) << c.name;
            // The blurred version must come along with the reduced copy, not be made later when it
            // is first asked for.
            EXPECT_TRUE(first.poster->cachedBlurredImage()) << c.name;
        } else {
            EXPECT_EQ(first.poster->pixelSize(), QSizeF(1600, 900)) << "untransformed at full size";
        }
        if (c.calls == 2) {
            const Call& second = calls->back();
            ASSERT_TRUE(second.cover && second.poster);
            // The source type is a set of bits, so the reduced-copy bit is tested by itself; other
            // bits may be set beside it.
            EXPECT_FALSE(second.poster->associatedSourceType & PMImageSourceTypeUnderscore);
            // Allows up to 5 pixels less than the tile's width, so 1195 passes and a 533-pixel
            // copy fails.
            EXPECT_GE(second.poster->pixelSize().width() + 5, 1200);
        }
    }
}

TEST_F(ImageLoader, NoReducedCopiesAreReadOrWrittenWithoutAMaximum)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/full.mp4"));
    const QString id = record->uniqueLibraryID();
    // Saved directly and not through store(), so that no reduced copy exists yet.
    loader().saveCoverImage(picture(1600, 900, Qt::green), *record);
    settle();
    auto calls = load(*record, QSizeF(0, 0));
    settle();
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(coverFolder() + QStringLiteral("/_/") + id + QStringLiteral(".jpg")));
    // A load with a maximum writes the missing reduced copy.
    load(*record, QSizeF(300, 200));
    settle();
    EXPECT_TRUE(QFileInfo::exists(coverFolder() + QStringLiteral("/_/") + id + QStringLiteral(".jpg")));
}

// A saved cover that is not yet confirmed as written must win over the file on disk. The old
// picture is red and the new one yellow, so the colour tells which source was used.
TEST_F(ImageLoader, APendingCoverIsShownFromMemory)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/pending.mp4"));
    store(*record, picture(400, 300, Qt::red), nullptr);
    // Keeps the load from starting until the pending cover has been checked. No events are handled
    // in between, so the cover stays pending.
    loader().loadQueue().setSuspended(true);
    // The new cover waits for its write until the main thread hears of it.
    loader().saveCoverImage(picture(400, 300, Qt::yellow), *record);
    ASSERT_TRUE(loader().pendingCoverImage(record->uniqueLibraryID()));
    auto calls = load(*record, QSizeF(0, 0));
    loader().loadQueue().setSuspended(false);
    testsupport::waitUntil([&] { return !calls->empty(); }, 10000);
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_TRUE(near(centre(calls->front().cover), Qt::yellow));
    settle();
}

TEST_F(ImageLoader, NothingStoredAndNothingPlayableMeansNoCall)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/away.mp4"));
    // A missing file leaves the loader nothing to search in, and nothing was stored either.
    record->setMissing(true, false);
    auto calls = load(*record, QSizeF(200, 100));
    settle();
    // The handler is not called at all; it does not get a call with two null pictures.
    EXPECT_TRUE(calls->empty());
    EXPECT_FALSE(loader().isSearchingForMissingImage(record->uniqueLibraryID()));
}

// "Reset Cover and Preview": a load that comes before the removal has run (its write queue
// busy) shows neither the old pictures nor their reduced copies.
TEST_F(ImageLoader, PicturesBeingRemovedAreNeverShownAgain)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/reset.mp4"));
    record->setMissing(true, false); // nothing to search in: only what is stored could show
    store(*record, picture(800, 450, Qt::red), picture(800, 450, Qt::blue));

    Latch writes;
    // Occupies the save queue, so the removals asked for next cannot run and the old files stay on
    // disk during both loads.
    loader().saveQueue().async([&writes] { writes.wait(); });
    writes.waitUntilReached();
    // Clearing a picture only queues the removal of its files, behind the held write.
    record->setCoverImage(nullptr);
    record->setPosterImage(nullptr);
    // The second pass skips the reduced copies, so the full files, also still on disk, are put to
    // the test as well.
    for (const bool reducedCopies : {true, false}) {
        auto calls = load(*record, QSizeF(200, 113), reducedCopies);
        // settle() also waits for writes and would not return while the latch is closed, so the
        // test waits for the loads alone.
        const bool ended = testsupport::waitUntil([] { return !loader().isLoadingPictures(); }, 30000);
        // Delivers an answer that might still be on its way, so the empty list below means that
        // none was sent.
        QCoreApplication::processEvents();
        // An EXPECT, not an ASSERT: returning here would leave the save queue stuck on a latch
        // that is about to be destroyed.
        EXPECT_TRUE(ended);
        EXPECT_TRUE(calls->empty()) << "reduced copies " << reducedCopies << ": " << calls->size() << " call(s)";
    }
    writes.release();
    settle();
    const QString id = record->uniqueLibraryID();
    // Once the held write is released, the full pictures and the reduced copies must both be gone
    // from disk.
    for (const QString& folder : {coverFolder(), posterFolder()}) {
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + id + QStringLiteral(".jpg")));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/_/") + id + QStringLiteral(".jpg")));
    }
}

// The work that waits for the first screen's pictures asks whether any is still loading: a
// picture found but not yet handed to its tile still is.
TEST_F(ImageLoader, APictureCountsAsLoadingUntilItsAnswerHasReachedTheMainThread)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/answered.mp4"));
    store(*record, picture(800, 450, Qt::red), picture(800, 450, Qt::blue));
    auto calls = load(*record, QSizeF(200, 113));
    // The load runs while this thread takes no events: its answer waits for them.
    loader().loadQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(calls->empty());
    EXPECT_TRUE(loader().isLoadingPictures()) << "the answer is on its way";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !calls->empty(); }, 30000));
    // The loading state ends with the delivery of the answer, not with the end of the operation.
    EXPECT_FALSE(loader().isLoadingPictures());
}

TEST_F(ImageLoader, ALoadForADeletedRecordEndsQuietly)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/gone.mp4"));
    store(*record, picture(800, 450, Qt::red), picture(800, 450, Qt::blue));
    // Makes sure the record is gone before its load starts.
    loader().loadQueue().setSuspended(true);
    auto calls = load(*record, QSizeF(200, 113));
    // Drops the test's reference. The queued load must not depend on the record being alive when
    // it runs.
    record.reset();
    loader().loadQueue().setSuspended(false);
    settle();
    // Pictures for this id are on disk, yet the handler is not called once the record has gone.
    EXPECT_TRUE(calls->empty());
}

// A smart group's tiles show proxies that its next content replaces (at launch, while the
// searches of a first screen still wait): the frame a search found for a proxy that went is
// the movie's all the same, stored and shown, and its tile is not left waiting for good.
TEST_F(ImageLoader, APictureFoundForAProxyThatWentReachesTheMovie)
{
    media::Fixtures fixtures;
    auto record = recordFor(fixtures.numbered());
    const QString id = record->uniqueLibraryID();
    PMMovieRepresentationProxyPtr proxy = record->proxy();
    ASSERT_TRUE(proxy);
    QWidget parent;
    parent.resize(400, 400);
    // The parent widget owns the tile and deletes it.
    QWidget* tile = new QWidget(&parent);
    tile->setGeometry(0, 0, 200, 113);
    parent.show();
    loader().crawlQueue().setSuspended(true);
    proxy->loadCoverImageAndPosterImageForView(tile, 2);
    // The load has ended and handed over to a search, which the suspended crawl queue holds. Only
    // at this point does dropping the proxy test what becomes of the search's result.
    ASSERT_TRUE(testsupport::waitUntil([&] { return loader().loadQueue().operationCount() == 0 && loader().isSearchingForMissingImage(id); }));
    proxy.reset(); // the group's content made anew
    loader().crawlQueue().setSuspended(false);
    settle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bool(record->cachedPosterImage()); }));
    // Frame 1 of the numbered clip proves that the picture comes from the movie itself.
    EXPECT_EQ(media::decodeFrameNumber(record->cachedPosterImage()->pixels()), 1);
    EXPECT_FALSE(record->isPosterImagePending());
    EXPECT_TRUE(QFileInfo::exists(posterFolder() + QLatin1Char('/') + id + QStringLiteral(".jpg")));
    // The new proxy's tile shows it without asking again.
    PMMovieRepresentationProxyPtr next = record->proxy();
    next->loadCoverImageAndPosterImageForView(tile, 2);
    // The record already holds the picture in memory, so the new proxy has no reason to queue a
    // load.
    EXPECT_EQ(loader().queuedLoadCountForID(id), 0);
}

TEST_F(ImageLoader, SearchFindsFilesNamedAfterTheMovieInTheExternalFolders)
{
    media::Fixtures fixtures;
    const QString covers = testsupport::makeTempDir(QStringLiteral("covers")), previews = testsupport::makeTempDir(QStringLiteral("previews"));
    // The loader reads both folders from the defaults; the next SetUp removes the keys again.
    defaults().setObject(platform::Value(covers), QStringLiteral("External Cover Directory"));
    defaults().setObject(platform::Value(previews), QStringLiteral("External Preview Directory"));
    // The colon in the display name is what makes the cleaned file name differ from the name
    // itself.
    auto record = recordFor(fixtures.numbered(), QStringLiteral("Night: Walk.mp4"));
    // Display names are made usable as file names ("Night Walk").
    const QString name = QStringLiteral("Night Walk");
    picture(60, 90, Qt::green)->pixels().save(covers + QLatin1Char('/') + name + QStringLiteral(".png"));
    picture(60, 90, Qt::red)->pixels().save(covers + QLatin1Char('/') + name + QStringLiteral(".jpg")); // "jpg" is tried first
    // A different ending from the covers: the preview has only a ".jpeg" to be found by.
    picture(80, 40, Qt::blue)->pixels().save(previews + QLatin1Char('/') + name + QStringLiteral(".jpeg"));
    // Checks the assumption the files above rest on. If the cleaning rule changes, the test stops
    // here and not at a picture that was not found.
    ASSERT_EQ(cleanFilename(record->displayNameWithExtension(false)), name);
    auto calls = load(*record, QSizeF(0, 0));
    settle();
    ASSERT_EQ(calls->size(), 1u);
    ASSERT_TRUE(calls->front().cover && calls->front().poster);
    // Red is the ".jpg"; green would mean the ".png" had been preferred.
    EXPECT_TRUE(near(centre(calls->front().cover), Qt::red));
    EXPECT_TRUE(near(centre(calls->front().poster), Qt::blue));
    // Both were stored: the next load reads them, without a search.
    EXPECT_TRUE(QFileInfo::exists(coverFolder() + QLatin1Char('/') + record->uniqueLibraryID() + QStringLiteral(".jpg")));
    EXPECT_TRUE(QFileInfo::exists(posterFolder() + QLatin1Char('/') + record->uniqueLibraryID() + QStringLiteral(".jpg")));
}

TEST_F(ImageLoader, SearchTakesAFrameOrTheFilesOwnPicture)
{
    media::Fixtures fixtures;
    // The numbered clip with attached artwork: of the movie's own shape, and a portrait poster.
    const auto withArtwork = [&](const QString& file, int w, int h) {
        const QString art = fixtures.dir() + QStringLiteral("/art-%1x%2.png").arg(w).arg(h);
        picture(w, h, Qt::magenta)->pixels().save(art);
        const QString path = fixtures.dir() + QLatin1Char('/') + file;
        // The first two artwork cases use the same file, so it is made only once. The streams are
        // copied without re-encoding, which leaves the frame numbers readable.
        if (!QFileInfo::exists(path))
            media::runFFmpeg({QStringLiteral("-i"), fixtures.numbered(), QStringLiteral("-i"), art, QStringLiteral("-map"), QStringLiteral("0"),
                              QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-disposition:v:1"),
                              QStringLiteral("attached_pic"), path});
        return path;
    };
    struct Case {
        const char* name;
        QString file;
        bool loadFrameImages;
        bool cover;       // the artwork became the cover
        // With 30 frames, 5 % falls at 0.05 x 30 = 1.5, which lies within frame 1 when counting
        // from 0.
        bool posterFrame; // the preview is the frame at 5 % (frame 1 of 30)
    };
    // Shape and setting decide together. Artwork shaped like the movie (64 x 32) is passed over
    // for a frame unless frames are switched off, while a 40 x 60 portrait becomes the cover and
    // leaves the preview to a frame.
    const Case cases[] = {
        {"plain movie: a frame", fixtures.numbered(), true, false, true},
        {"same-shape artwork, frames on: a frame", withArtwork(QStringLiteral("wide-art.mp4"), 64, 32), true, false, true},
        {"same-shape artwork, frames off: the artwork", withArtwork(QStringLiteral("wide-art.mp4"), 64, 32), false, false, false},
        {"portrait poster: poster as cover, frame as preview", withArtwork(QStringLiteral("poster-art.mp4"), 40, 60), true, true, true},
    };
    for (const Case& c : cases) {
        defaults().setBool(c.loadFrameImages, QStringLiteral("Load Frame Images"));
        auto record = recordFor(c.file);
        auto calls = load(*record, QSizeF(0, 0));
        settle();
        ASSERT_EQ(calls->size(), 1u) << c.name;
        const Call& call = calls->front();
        // Checked in both directions: a cover where none is expected is as wrong as a missing one.
        EXPECT_EQ(bool(call.cover), c.cover) << c.name;
        ASSERT_TRUE(call.poster) << c.name;
        if (c.posterFrame) {
            EXPECT_EQ(call.poster->associatedSourceType, PMImageSourceTypeMovieFrame) << c.name;
            EXPECT_EQ(media::decodeFrameNumber(call.poster->pixels()), 1) << c.name;
        } else {
            // Artwork used as the preview is marked as a thumbnail, which tells it apart from a
            // grabbed frame.
            EXPECT_EQ(call.poster->associatedSourceType, PMImageSourceTypeThumbnail) << c.name;
            EXPECT_TRUE(near(centre(call.poster), Qt::magenta)) << c.name;
        }
        if (call.cover) {
            EXPECT_TRUE(near(centre(call.cover), Qt::magenta)) << c.name;
        }
        EXPECT_TRUE(QFileInfo::exists(posterFolder() + QLatin1Char('/') + record->uniqueLibraryID() + QStringLiteral(".jpg"))) << c.name;
        // The record also remembers the preview's pixel size as text in the form "{width,
        // height}"; a 64 x 32 picture gives "{64, 32}".
        EXPECT_EQ(record->userSettings()->value(QStringLiteral("Poster Image Size")).string(), QStringLiteral("{%1, %2}")
                      .arg(call.poster->pixelSize().width()).arg(call.poster->pixelSize().height())) << c.name;
    }
}

// Artwork in an audio file takes the place of the preview, since there is no frame to grab, and is
// not offered as a cover as well.
TEST_F(ImageLoader, AnAudioFileWithArtworkGetsAPreviewAndNoCover)
{
    media::Fixtures fixtures;
    auto record = recordFor(fixtures.coverAudio());
    auto calls = load(*record, QSizeF(0, 0));
    settle();
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_FALSE(calls->front().cover);
    ASSERT_TRUE(calls->front().poster);
    EXPECT_EQ(calls->front().poster->pixelSize(), QSizeF(32, 24));
    EXPECT_TRUE(near(centre(calls->front().poster), Qt::red));
}

TEST_F(ImageLoader, ABrokenFileGetsAnIconThatIsNeverStoredAndIsNotSearchedAgain)
{
    media::Fixtures fixtures;
    auto record = recordFor(fixtures.textFile());
    const QString id = record->uniqueLibraryID();
    QElapsedTimer timer;
    timer.start();
    auto calls = load(*record, QSizeF(0, 0));
    settle();
    // A generous limit that catches a search hanging on a file it cannot decode.
    EXPECT_LT(timer.elapsed(), 20000);
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_FALSE(calls->front().cover);
    ASSERT_TRUE(calls->front().poster);
    EXPECT_EQ(calls->front().poster->associatedSourceType, PMImageSourceTypeIcon);
    // With no maximum given, the icon comes at 512 x 512, and that size is recorded although no
    // picture file is stored.
    EXPECT_EQ(calls->front().poster->size(), QSizeF(512, 512));
    EXPECT_EQ(record->userSettings()->value(QStringLiteral("Poster Image Size")).string(), QStringLiteral("{512, 512}"));
    EXPECT_FALSE(QFileInfo::exists(posterFolder() + QLatin1Char('/') + id + QStringLiteral(".jpg")));
    // The failure is remembered for the id together with the file, which is what lets the next
    // load skip the search.
    EXPECT_TRUE(loader().hasFoundNothingFor(id, record->URL()));
    // The next load shows the icon again without queuing another search...
    loader().crawlQueue().setSuspended(true);
    calls = load(*record, QSizeF(0, 0));
    testsupport::waitUntil([&] { return !calls->empty(); }, 10000);
    EXPECT_EQ(calls->size(), 1u);
    EXPECT_EQ(loader().crawlQueue().operationCount(), 0);
    loader().crawlQueue().setSuspended(false);
    // ...until the file changes.
    testsupport::writeFile(record->URL().toLocalFile(), QByteArray("changed and longer than before\n").repeated(80));
    EXPECT_FALSE(loader().hasFoundNothingFor(id, record->URL()));
    // The next load sees the change (the file is looked at by the load, not by the main
    // thread) and searches again.
    loader().crawlQueue().setSuspended(true);
    calls = load(*record, QSizeF(0, 0));
    // The suspended queue keeps the new search from finishing before it can be counted.
    EXPECT_TRUE(testsupport::waitUntil([&] { return loader().crawlQueue().operationCount() > 0; }, 10000));
    loader().crawlQueue().setSuspended(false);
    settle();
}

TEST_F(ImageLoader, IconPreviewsAreMadeOncePerTypeAndTileSize)
{
    media::Fixtures fixtures;
    // Three unreadable movies of one type: two tiles of one size share the one preview made
    // for them, a tile of another size gets its own.
    auto a = recordFor(fixtures.textFile(), QStringLiteral("a.mp4"));
    auto b = recordFor(fixtures.textFile(), QStringLiteral("b.mp4"));
    auto c = recordFor(fixtures.textFile(), QStringLiteral("c.mp4"));
    auto first = load(*a, QSizeF(120, 90));
    // The first preview has to be finished before the second load asks, so that there is one to
    // share.
    settle();
    auto second = load(*b, QSizeF(120, 90));
    auto third = load(*c, QSizeF(60, 45));
    settle();
    for (const auto& calls : {first, second, third}) {
        ASSERT_EQ(calls->size(), 1u);
        ASSERT_TRUE(calls->front().poster);
        EXPECT_TRUE(calls->front().poster->associatedSourceType & PMImageSourceTypeIcon);
    }
    // Compares pointers, not pixels: both tiles must hold the very same image object.
    EXPECT_EQ(first->front().poster, second->front().poster);
    EXPECT_NE(first->front().poster, third->front().poster);
    // The icon is made to fit the 60 x 45 tile.
    EXPECT_EQ(third->front().poster->size().width(), 60);
}

TEST_F(ImageLoader, OneSearchPerRecordAtATime)
{
    media::Fixtures fixtures;
    auto record = recordFor(fixtures.numbered());
    // Holds the first search in its queue, so the second load comes while that search is still
    // waiting.
    loader().crawlQueue().setSuspended(true);
    auto first = load(*record, QSizeF(0, 0));
    auto second = load(*record, QSizeF(0, 0));
    // Both loads have ended without finding anything stored, and a search is on record.
    testsupport::waitUntil([&] { return loader().loadQueue().operationCount() == 0 && loader().isSearchingForMissingImage(record->uniqueLibraryID()); });
    // Gives a second search that might be queued from the main thread's events time to arrive
    // before the count is taken.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(loader().crawlQueue().operationCount(), 1);
    loader().crawlQueue().setSuspended(false);
    settle();
    // The one search answers both loads: a tile that asked again while it waited or ran
    // (after letting go of its pictures, whose first answer it then ignores) gets its
    // picture too, at its own size.
    ASSERT_TRUE(testsupport::waitUntil([&] { return first->size() == 1 && second->size() == 1; }));
    EXPECT_TRUE(first->front().poster && second->front().poster);
    EXPECT_FALSE(loader().isSearchingForMissingImage(record->uniqueLibraryID()));

    // The same for a search that found nothing: each load gets the type's icon.
    const QString junk = fixtures.dir() + QStringLiteral("/searched-twice.mp4");
    testsupport::writeFile(junk, QByteArray(4096, 'x'));
    auto broken = recordFor(junk);
    loader().crawlQueue().setSuspended(true);
    auto third = load(*broken, QSizeF(64, 64));
    auto fourth = load(*broken, QSizeF(64, 64));
    testsupport::waitUntil([&] { return loader().loadQueue().operationCount() == 0 && loader().isSearchingForMissingImage(broken->uniqueLibraryID()); });
    loader().crawlQueue().setSuspended(false);
    // Each handler gets exactly one answer, just as when the search succeeds.
    EXPECT_TRUE(testsupport::waitUntil([&] { return third->size() == 1 && fourth->size() == 1; }));
}

TEST_F(ImageLoader, ACoverShownFromItsReducedCopyIsNeverReplacedByASearch)
{
    media::Fixtures fixtures;
    auto record = recordFor(fixtures.numbered());
    const QString id = record->uniqueLibraryID();
    // Only a cover is stored. The missing preview must not set off a search either, as the checks
    // below show.
    store(*record, picture(1600, 900, Qt::red), nullptr);
    // The full cover file goes; its reduced copy stays (an interrupted write, a copied library).
    QFile::remove(coverFolder() + QLatin1Char('/') + id + QStringLiteral(".jpg"));
    // Larger than the reduced copy of about 533 x 300, so the load has a reason to want the full
    // cover that is gone.
    auto calls = load(*record, QSizeF(1200, 675));
    settle();
    ASSERT_GE(calls->size(), 1u);
    EXPECT_TRUE(calls->front().cover);
    // No full cover was made up from a frame, and no preview was stored: the movie was readable,
    // but it was not searched.
    EXPECT_FALSE(QFileInfo::exists(coverFolder() + QLatin1Char('/') + id + QStringLiteral(".jpg")));
    EXPECT_FALSE(QFileInfo::exists(posterFolder() + QLatin1Char('/') + id + QStringLiteral(".jpg")));
    EXPECT_FALSE(loader().isSearchingForMissingImage(id));
}

TEST_F(ImageLoader, AStillImageIsItsOwnPreview)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("stills"));
    const QString path = dir + QStringLiteral("/photo.png");
    picture(300, 200, Qt::cyan)->pixels().save(path);
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
    // Everything below depends on the record being treated as a picture and not as a movie.
    ASSERT_TRUE(record->isConsideredStillImage());
    auto calls = load(*record, QSizeF(0, 0));
    settle();
    ASSERT_EQ(calls->size(), 1u);
    ASSERT_TRUE(calls->front().poster);
    EXPECT_EQ(calls->front().poster->pixelSize(), QSizeF(300, 200));
    // The preview points back to the original file, so no second copy is needed in the preview
    // folder.
    EXPECT_EQ(calls->front().poster->associatedSourcePath, path);
    EXPECT_FALSE(QFileInfo::exists(posterFolder() + QLatin1Char('/') + record->uniqueLibraryID() + QStringLiteral(".jpg")));
}

// A still image turned or flipped drops its preview and the reduced copy made with the old
// orientation; the tile's reload that follows at once must not show that copy, even while
// its removal still waits behind other writes.
TEST_F(ImageLoader, AStillImageTurnedOrFlippedNeverShowsItsOldReducedCopy)
{
    // Pairs a change to the record with a test that only a picture in the new orientation can
    // pass.
    struct Case {
        const char* name;
        std::function<void(PMMovieRepresentationPrototype&)> change;
        std::function<bool(const QImage&)> shownAfter;
    };
    // Samples at an eighth of the width and half the height, well inside the left half: x = 12 in
    // a picture 100 pixels wide.
    const auto leftColour = [](const QImage& p) { return QColor(p.pixel(p.width() / 8, p.height() / 2)); };
    // Turning 800 x 400 by 90 degrees makes it taller than wide. Flipping keeps its shape, so
    // there the left side must have gone from red to blue.
    const std::vector<Case> cases = {
        {"turned", [](PMMovieRepresentationPrototype& r) { r.rotateByAngle(90); }, [](const QImage& p) { return p.height() > p.width(); }},
        {"flipped", [](PMMovieRepresentationPrototype& r) { r.setFlippedHorizontally(true); },
         [&](const QImage& p) { return p.width() > p.height() && near(leftColour(p), Qt::blue); }},
    };
    for (const Case& c : cases) {
        // Wider than tall, red on the left and blue on the right, large enough for a reduced copy.
        QImage pixels(800, 400, QImage::Format_RGB32);
        pixels.fill(Qt::blue);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                pixels.setPixel(x, y, qRgb(255, 0, 0));
        const QString dir = testsupport::makeTempDir(QStringLiteral("turned"));
        const QString path = dir + QStringLiteral("/photo.png");
        ASSERT_TRUE(pixels.save(path));
        auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
        ASSERT_TRUE(record->isConsideredStillImage());
        const QString copy = posterFolder() + QStringLiteral("/_/") + record->uniqueLibraryID() + QStringLiteral(".jpg");
        // This first load leaves the reduced copy in the old orientation on disk, the one that
        // must not be shown later.
        load(*record, QSizeF(100, 100));
        settle();
        ASSERT_TRUE(QFileInfo::exists(copy)) << c.name;

        // Other writes hold the save queue: the old copy's removal waits behind them.
        Latch writes;
        loader().saveQueue().async([&writes] { writes.wait(); });
        writes.waitUntilReached();
        c.change(*record);
        auto calls = load(*record, QSizeF(100, 100));
        // Waits for an answer and for both queues to be empty, so that a late second answer is
        // checked too. settle() is no use while the save queue is held.
        const bool answered = testsupport::waitUntil(
            [&] { return !calls->empty() && loader().loadQueue().operationCount() == 0 && loader().crawlQueue().operationCount() == 0; }, 30000);
        QCoreApplication::processEvents();
        // Shows that the old copy was there to be picked up during the load; without it the test
        // would prove nothing.
        EXPECT_TRUE(QFileInfo::exists(copy)) << c.name << ": the removal was meant to wait";
        // Released before the ASSERTs, since an early return would leave the save queue waiting on
        // a destroyed latch.
        writes.release();
        ASSERT_TRUE(answered) << c.name;
        for (const Call& call : *calls) {
            ASSERT_TRUE(call.poster) << c.name;
            EXPECT_TRUE(c.shownAfter(call.poster->pixels())) << c.name << ": " << call.poster->pixelSize().width() << "x"
                                                            << call.poster->pixelSize().height();
        }
        // Once the writes are done, the reduced copy on disk is the new one.
        settle();
        auto again = load(*record, QSizeF(100, 100));
        settle();
        ASSERT_FALSE(again->empty()) << c.name;
        ASSERT_TRUE(again->front().poster) << c.name;
        // Proves that this picture was read from the reduced copy, so the orientation checked next
        // is that of the new file on disk.
        EXPECT_EQ(again->front().poster->associatedSourceType, PMImageSourceTypeUnderscore) << c.name;
        EXPECT_TRUE(c.shownAfter(again->front().poster->pixels())) << c.name;
    }
}

// What a tile of each kind of file gets: the file's own picture, else the icon of its
// type (an image that cannot be read included), and nothing for a file known to be gone.
TEST_F(ImageLoader, ATileShowsItsFilesPictureOrElseTheIconOfItsType)
{
    media::Fixtures fixtures;
    const QString dir = testsupport::makeTempDir(QStringLiteral("kinds"));
    enum class Shown { Picture, Icon, Nothing };
    const auto empty = [](const QString& p) { testsupport::writeFile(p, QByteArray()); };
    const auto photo = [](const QString& p) { picture(300, 200, Qt::cyan)->pixels().save(p); };
    // Each name doubles as the file name, so its ending sets the type, while make() writes
    // contents that may not match it.
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        bool gone;
        Shown shown;
    } cases[] = {
        {"photo.png", photo, false, Shown::Picture},
        {"empty.gif", empty, false, Shown::Icon},
        {"text.png", [](const QString& p) { testsupport::writeFile(p, QByteArray("not a picture\n").repeated(50)); }, false, Shown::Icon},
        {"notes.mp4", [&](const QString& p) { QFile::copy(fixtures.textFile(), p); }, false, Shown::Icon},
        {"empty.mkv", empty, false, Shown::Icon},
        {"gone.png", photo, true, Shown::Nothing},
        {"gone.mp4", empty, true, Shown::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        c.make(path);
        auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
        ASSERT_TRUE(record);
        // The file exists while the record is made and is removed only afterwards, as with a file
        // that vanishes from a known library.
        if (c.gone) {
            QFile::remove(path);
            record->setMissing(true, false);
        }
        auto calls = load(*record, QSizeF(64, 64));
        settle();
        if (c.shown == Shown::Nothing) {
            EXPECT_TRUE(calls->empty());
            continue;
        }
        ASSERT_EQ(calls->size(), 1u);
        ASSERT_TRUE(calls->front().poster);
        EXPECT_FALSE(calls->front().cover);
        // Tested as a bit, because a picture's source type can combine several flags.
        const bool icon = calls->front().poster->associatedSourceType & PMImageSourceTypeIcon;
        EXPECT_EQ(icon, c.shown == Shown::Icon);
        if (c.shown == Shown::Picture) {
            EXPECT_TRUE(near(centre(calls->front().poster), Qt::cyan));
        }
        // The icon is never stored as the record's picture.
        EXPECT_FALSE(QFileInfo::exists(posterFolder() + QLatin1Char('/') + record->uniqueLibraryID() + QStringLiteral(".jpg")));
    }
}

TEST_F(ImageLoader, AnAnimationsTileShowsItsFirstFrameWithoutAConversion)
{
    // The setting is a static that other tests share, so its old value is kept and put back on the
    // last line.
    const bool converted = PMCachedSettings::convertAnimatedImagesToMovies;
    PMCachedSettings::convertAnimatedImagesToMovies = true;
    const QString dir = testsupport::makeTempDir(QStringLiteral("animations"));
    const QString path = dir + QStringLiteral("/three.gif");
    // Works on a copy, as the fixture file is shared.
    ASSERT_TRUE(QFile::copy(media::fixtures().gif(), path));
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
    const QString id = record->uniqueLibraryID();
    // Asked before its duration is known, the file is the picture its name says; the frames
    // are counted in the background, not on the asking thread.
    EXPECT_TRUE(record->isConsideredStillImage());
    EXPECT_FALSE(record->userSettings()->contains(QStringLiteral("Duration")));
    EXPECT_TRUE(PMIsDurationComputationInFlight(id));
    // The frame count arrives in the background; the steps below need the duration to be known.
    EXPECT_TRUE(testsupport::waitUntil([&] { return record->userSettings()->contains(QStringLiteral("Duration")); }, 30000));
    // Three frames of 0.5 s make 1.5 s, which the record reports as 2.
    EXPECT_EQ(record->durationIfCached(true), 2); // three frames of 0.5 s
    // Now it plays as a converted movie, and its tile still gets the file's first frame: no
    // conversion, no frame grab, nothing stored.
    EXPECT_FALSE(record->isConsideredStillImage());
    auto calls = load(*record, QSizeF(0, 0));
    settle();
    ASSERT_FALSE(calls->empty());
    ASSERT_TRUE(calls->back().poster);
    // GIF pixels are palette indexes, so they are converted to RGB before the number is read. The
    // first frame is number 0.
    EXPECT_EQ(media::decodeFrameNumber(calls->back().poster->pixels().convertToFormat(QImage::Format_RGB32)), 0);
    EXPECT_EQ(calls->back().poster->associatedSourcePath, path);
    EXPECT_FALSE(loader().isSearchingForMissingImage(id));
    EXPECT_FALSE(QFileInfo::exists(posterFolder() + QLatin1Char('/') + id + QStringLiteral(".jpg")));
    PMCachedSettings::convertAnimatedImagesToMovies = converted;
}

TEST_F(ImageLoader, SharedThumbnailCacheIsCheckedAgainstTheFile)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("docs"));
    const QString path = dir + QStringLiteral("/paper.pdf");
    testsupport::writeFile(path, "%PDF-1.4 not really\n");
    // The same encoded address is hashed for the thumbnail's file name and written into the
    // thumbnail, so the two have to match byte for byte.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    const QString thumbnails = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails/large/");
    QDir().mkpath(thumbnails);
    const QString thumbnail = thumbnails + QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    // As thumbnailers write them: tEXt chunks right after the header.
    const auto writeThumbnail = [&](qint64 mtime) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // An ASSERT is allowed in this lambda because it returns nothing; a failure leaves the
        // lambda, not the test.
        ASSERT_TRUE(picture(128, 96, Qt::darkGreen)->pixels().save(&buffer, "PNG"));
        QByteArray chunks;
        for (const auto& [key, value] : {std::pair<QByteArray, QByteArray>{"Thumb::URI", uri}, {"Thumb::MTime", QByteArray::number(mtime)}}) {
            // A tEXt chunk holds the keyword, a zero byte and the text. The chunk type is put in
            // front because the checksum covers type and data, but not the length.
            const QByteArray body = QByteArray("tEXt") + key + '\0' + value;
            // The CRC-32 that PNG prescribes: it starts with all bits set, takes the low bit first
            // and is inverted at the end.
            quint32 crc = 0xFFFFFFFFu;
            for (const char ch : body) {
                crc ^= quint8(ch);
                // The subtraction turns the low bit into a mask, all ones for 1 and zero for 0, so
                // the polynomial is applied only when a one is shifted out.
                for (int k = 0; k < 8; ++k)
                    crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
            crc ^= 0xFFFFFFFFu;
            // PNG stores numbers with the highest byte first: 258 becomes the bytes 0, 0, 1, 2.
            const auto be = [](quint32 v) { return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v); };
            // The length counts the data alone, hence minus the 4 bytes of the type. "Thumb::URI"
            // with a 30-byte address gives a body of 4 + 10 + 1 + 30 = 45 and a length of 41.
            chunks += be(quint32(body.size() - 4)) + body + be(crc);
        }
        // The header chunk is 4 bytes of length, 4 of type, 13 of data and 4 of checksum, so the
        // new chunks go in at offset 33.
        png.insert(8 + 25, chunks); // signature, then the 25-byte header chunk
        testsupport::writeFile(thumbnail, png);
    };
    const qint64 mtime = QFileInfo(path).lastModified().toSecsSinceEpoch();
    writeThumbnail(mtime);
    ImagePtr image = quickLookImageWithURL(QUrl::fromLocalFile(path), QSize(64, 64));
    ASSERT_TRUE(image);
    // 128 x 96 scaled to fit 64 x 64 is halved to 64 x 48.
    EXPECT_EQ(image->pixelSize(), QSizeF(64, 48));
    writeThumbnail(mtime - 100); // stale
    // The recorded time is 100 seconds off the file's own, so the thumbnail is refused although
    // its name and address still match.
    EXPECT_FALSE(quickLookImageWithURL(QUrl::fromLocalFile(path), QSize(64, 64)));
}

TEST_F(ImageLoader, HoverFramesAreMadeOneRecordAtATime)
{
    auto& l = loader();
    std::vector<std::pair<QString, std::function<void()>>> started;
    const auto installed = l.standardIndexImageWrappersWithCompletionHandler;
    // Stands in for the real work: it notes the record and keeps the completion callback, so the
    // test decides when each record is done.
    l.standardIndexImageWrappersWithCompletionHandler = [&](PMMovieRepresentationPrototype& movie, std::function<void()> done) {
        started.emplace_back(movie.uniqueLibraryID(), std::move(done));
    };
    auto a = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/a.mp4"));
    auto b = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/b.mp4"));
    auto c = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/c.mp4"));
    auto still = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/d.png"));
    l.generateStandardIndexImageWrappers(*a);
    l.generateStandardIndexImageWrappers(*a); // already waiting
    l.generateStandardIndexImageWrappers(*b);
    l.generateStandardIndexImageWrappers(*still); // never
    l.generateStandardIndexImageWrappers(*c);
    // Counts a, b and c, including the one already started. The repeated request for a and the
    // still image add nothing.
    EXPECT_EQ(l.waitingStandardIndexImageRecordCount(), 3);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, a->uniqueLibraryID());
    b.reset(); // deleted while it waited: skipped
    // Reporting a as done starts the next record that still exists, which is c since b has gone.
    started[0].second();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].first, c->uniqueLibraryID());
    started[1].second();
    EXPECT_EQ(l.waitingStandardIndexImageRecordCount(), 0);
    l.standardIndexImageWrappersWithCompletionHandler = installed;
}

TEST_F(ImageLoader, RecordsLoadForTheirViewOnceAndImproveOnlyWhenOutgrown)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/view.mp4"));
    store(*record, picture(1600, 900, Qt::red), picture(1600, 900, Qt::blue));
    QWidget parent;
    parent.resize(800, 800);
    QWidget* tile = new QWidget(&parent);
    tile->setGeometry(0, 0, 200, 113);
    parent.show();
    record->loadCoverImageAndPosterImageForView(tile, 2);
    EXPECT_TRUE(record->isPosterImagePending());
    record->loadCoverImageAndPosterImageForView(tile, 2); // pending: no second load
    // At most one, not exactly one, because the load may already have finished on its queue.
    EXPECT_EQ(loader().loadQueue().operationCount() <= 1, true);
    settle();
    ASSERT_TRUE(record->cachedPosterImage());
    EXPECT_EQ(record->cachedPosterImage()->associatedSourceType, PMImageSourceTypeUnderscore);
    EXPECT_FALSE(record->isPosterImagePending());
    // The tile grows past the reduced copy: an improvement brings the full picture.
    tile->setGeometry(0, 0, 1200, 675);
    // 1200 x 675 is well beyond the reduced copy of about 533 x 300, so what the record holds no
    // longer does.
    record->loadCoverImageAndPosterImageForView(tile, 1);
    settle();
    ASSERT_TRUE(record->cachedPosterImage());
    EXPECT_FALSE(record->cachedPosterImage()->associatedSourceType & PMImageSourceTypeUnderscore);
    // Growing by less than 5 points asks for nothing.
    tile->setGeometry(0, 0, 1203, 678);
    record->loadCoverImageAndPosterImageForView(tile, 1);
    EXPECT_EQ(loader().loadQueue().operationCount(), 0);
}

TEST_F(ImageLoader, AFileFoundAgainOrDoneMovingIsAskedForAgain)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/back.mp4"));
    QWidget parent;
    parent.resize(400, 400);
    QWidget* tile = new QWidget(&parent);
    tile->setGeometry(0, 0, 200, 113);
    // Runs the same steps for a missing file and for one being moved, on the same record.
    for (const bool moving : {false, true}) {
        if (moving)
            record->setIsMoving(true);
        else
            record->setMissing(true, false);
        record->loadCoverImageAndPosterImageForView(tile, 2);
        settle();
        // The pending marker is what stops a tile from asking again and again for a file that
        // cannot answer.
        EXPECT_TRUE(record->isPosterImagePending()); // nothing came: the marker stays, no new loads
        if (moving)
            record->setIsMoving(false);
        else
            record->setMissing(false, false);
        // The change of state itself clears the marker, so the tile's next request can queue a
        // load.
        EXPECT_FALSE(record->isPosterImagePending()) << (moving ? "done moving" : "found again");
    }
}

// The type of a tile's icon is remembered by the name's ending; it stays the type the whole
// name has, whatever was asked before (a ".gz" first, then a ".tar.gz").
TEST(FileIconTypeName, RememberedTypesMatchTheWholeName)
{
    QMimeDatabase database;
    // The order matters: ".gz" is asked before ".tar.gz" and again after it, so an answer
    // remembered under "gz" alone would come out wrong. Upper case, dots inside the name and a
    // name without an ending are covered too.
    const QStringList names = {QStringLiteral("/m/a.mp4"),      QStringLiteral("/m/b.mp4"),       QStringLiteral("/m/C.MP4"),
                               QStringLiteral("/m/a.gz"),       QStringLiteral("/m/b.tar.gz"),    QStringLiteral("/m/c.gz"),
                               QStringLiteral("/m/Take 1.2.mkv"), QStringLiteral("/m/Take 3.2.mkv"), QStringLiteral("/m/clip.gif"),
                               QStringLiteral("/m/no suffix"),  QStringLiteral("/m/b.tar.gz")};
    // In the second pass every name has been asked before, so remembered answers are compared with
    // the expected ones too.
    for (int pass = 0; pass < 2; ++pass)
        for (const QString& name : names) {
            // Without a suffix the expected type name is empty. Otherwise Qt matches by name
            // alone, so none of these files needs to exist.
            const QString expected = QFileInfo(name).suffix().isEmpty() ? QString()
                                                                        : database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
            EXPECT_EQ(PMFileIconTypeName(QUrl::fromLocalFile(name)), expected) << qPrintable(name) << " pass " << pass;
        }
}
