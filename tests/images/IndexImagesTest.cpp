// Frames of a movie: saved hover frames, frame times, grabs through a stand-in generator at
// the platform boundary and through the media layer, the index image's layout and its
// incremental composition, difference hashes and average colours.
#include "common/MediaFixtures.h"
#include "common/TestSupport.h"
#include "ImagesTestSupport.h"
#include "images/NSImage+PMImageHash.h"
#include "images/NSImage+PMImageFiles.h"
#include "images/PMIndexImage.h"
#include "images/PMIndexImageWrapper.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/ImageReading.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtWidgets/QWidget>

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <thread>

using platform::Dictionary;
using platform::DictionaryPtr;
using platform::ImagePtr;
using platform::Value;
using platform::media::MediaTime;
namespace media = testsupport::media;
using namespace imagestest;

namespace {

// The loader is a single shared object, so work that one test leaves queued would run on into the
// next; TearDown drains its queues for that reason.
PMMovieRepresentationImageLoader& loader()
{
    return PMMovieRepresentationImageLoader::defaultLoader();
}

// A failed ASSERT_TRUE returns from this helper only; the calling test carries on and then fails
// on the missing file.
void writeJPEG(const QString& path, QColor color = Qt::red)
{
    ASSERT_TRUE(picture(16, 9, color)->pixels().save(path, "JPEG"));
}

// A generator at the platform boundary whose answers the test gives (or never gives).
class StandInGenerator final : public PMIndexImageFrameGenerator {
public:
    // Guards times and handler, which the loader fills from a worker thread while the test thread
    // polls for them and reads them.
    std::mutex mutex;
    std::vector<MediaTime> times;
    Handler handler;
    MediaTime before, after;
    std::atomic<int> cancelled{0}; // counted on the worker that ends the grab, read by the test
    void setRequestedTimeTolerance(MediaTime b, MediaTime a) override
    {
        // Written without the lock, because the test that reads these values calls
        // PMIndexImageFrameTimes directly and looks at them only once it has returned.
        before = b;
        after = a;
    }
    // Keeps the request and returns without producing a frame. The times and the handler are
    // stored under one lock, so a test that sees the handler also sees the times belonging to it.
    // A later request replaces both.
    void generateImagesAsynchronouslyForTimes(const std::vector<MediaTime>& t, Handler h) override
    {
        std::lock_guard lock(mutex);
        times = t;
        handler = std::move(h);
    }
    void cancelAllImageGeneration() override
    {
        std::lock_guard lock(mutex);
        ++cancelled;
    }
    // 30 units of a tenth of a second are 3 s, so four equal parts of the movie are 7.5 units
    // long, which becomes 7 units, or 0.7 s, in whole units.
    MediaTime assetDuration() const override { return MediaTime::make(30, 10); }
    // The requests come once the movie has opened on the crawl queue, which a loaded machine
    // can hold up for many seconds: the limit only ends a hang.
    bool waitForRequests()
    {
        // The lock is taken afresh for each poll and released in between; holding it for the whole
        // wait would keep the worker from ever storing its handler.
        return testsupport::waitUntil([this] {
            std::lock_guard lock(mutex);
            return bool(handler);
        }, 60000);
    }
    // Plays the generator's reply to request i, on the calling thread. Call it only after
    // waitForRequests() has succeeded: before that the handler is empty and times.at(i) throws.
    // Requests may be answered in any order, or left unanswered to imitate a generator that hangs.
    void answer(size_t i, bool succeeds)
    {
        Handler h;
        MediaTime t;
        {
            // Only the copying happens under the lock. The handler is called after it is released,
            // so a handler that ends the grab through cancelAllImageGeneration() does not block on
            // the same mutex.
            std::lock_guard lock(mutex);
            h = handler;
            t = times.at(i);
        }
        // Successful frames are 64 × 32, twice as wide as high, and the tests derive their
        // expected proportions from that. The red value tells the frames apart: request 1 gives
        // 20, request 9 gives 180.
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(QColor(int(i * 20) % 256, 0, 0));
        // The requested time is also reported as the actual time, so a frame's timestamp is
        // exactly the time that was asked for. A failure carries a null picture along with its
        // status.
        h(t, succeeds ? image : QImage(), t, succeeds ? Result::Succeeded : Result::Failed);
    }
};

// The generator factory and the time limit are process-wide settings reached through references.
// The fixture saves both before a test and puts them back afterwards, so a test can replace them
// freely.
class IndexImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedFactory = PMIndexImageFrameGenerator::factory();
        m_savedLimit = PMIndexImageFrameGenerator::generationTimeLimitMs();
        // With this setting on, saving a preview starts grabbing hover frames in the background,
        // as AFirstPreviewStartsTheHoverFramesInTheBackground shows. Off, no test gets grabs it
        // did not ask for.
        platform::UserDefaults::standard().setBool(false, QStringLiteral("Cycle Through Index Image On Hover"));
    }
    void TearDown() override
    {
        // The queues are drained before the factory is restored, so a grab still waiting meets the
        // generator its test installed and does not start real decoding.
        settle();
        PMIndexImageFrameGenerator::factory() = m_savedFactory;
        PMIndexImageFrameGenerator::generationTimeLimitMs() = m_savedLimit;
    }
    // Every grab after this call receives the same generator, whatever its movie. Two grabs in one
    // test therefore share one set of times and one handler, and the later one overwrites the
    // earlier. The factory's copy keeps the generator alive until TearDown replaces it.
    std::shared_ptr<StandInGenerator> installStandIn()
    {
        auto standIn = std::make_shared<StandInGenerator>();
        PMIndexImageFrameGenerator::factory() = [standIn](const platform::media::AssetPtr&) { return standIn; };
        return standIn;
    }
    PMIndexImageFrameGenerator::Factory m_savedFactory;
    int m_savedLimit = 0;
};

} // namespace

// ---- Saved frames

TEST_F(IndexImages, SavedFramesAreReadInNameOrderWithTheirTimes)
{
    // The files are created out of order, and the names are chosen so that plain text sorting
    // would put "10" before "2". The expected order is by number: 1, 2, 3, 10.
    const QString folder = testsupport::makeTempDir(QStringLiteral("frames"));
    for (const char* name : {"10 (30.00).jpg", "2 (4.50).jpg", "1 (2.00).jpg", "3.JPG"})
        writeJPEG(folder + QLatin1Char('/') + QLatin1String(name));
    testsupport::writeFile(folder + QStringLiteral("/notes.txt"), "not a frame");
    testsupport::writeFile(folder + QStringLiteral("/4 (9.00).jpg"), "broken");

    const std::optional<PMIndexImageWrappers> frames = PMSavedIndexImageWrapper::indexImageWrappersAtPath(folder);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 4u); // the broken file is skipped, the text file ignored
    // The times come from the brackets in the names, in the order 1, 2, 3, 10. A name without
    // brackets gives -1, and the unreadable fourth file leaves no gap.
    const std::vector<double> times = {2.0, 4.5, -1.0, 30.0};
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_DOUBLE_EQ((*frames)[i]->timestamp(), times[i]) << i;
    EXPECT_EQ((*frames)[2]->timestampDescription(), QString()); // "3.JPG": no time, no text
    EXPECT_EQ((*frames)[0]->image()->associatedSourcePath, folder + QStringLiteral("/1 (2.00).jpg"));
    // With a null list the call only answers whether the folder holds frames.
    EXPECT_TRUE(PMSavedIndexImageWrapper::indexImageWrappers(nullptr, folder));

    const QString empty = testsupport::makeTempDir(QStringLiteral("empty"));
    testsupport::writeFile(empty + QStringLiteral("/a.png"), "x");
    // The two forms differ for a folder that yields no frames: indexImageWrappersAtPath gives a
    // list that is present but empty, and no list at all when the folder is missing, while
    // indexImageWrappers returns false in both cases.
    ASSERT_TRUE(PMSavedIndexImageWrapper::indexImageWrappersAtPath(empty));
    EXPECT_TRUE(PMSavedIndexImageWrapper::indexImageWrappersAtPath(empty)->empty());
    PMIndexImageWrappers none;
    EXPECT_FALSE(PMSavedIndexImageWrapper::indexImageWrappers(&none, empty));
    EXPECT_FALSE(PMSavedIndexImageWrapper::indexImageWrappersAtPath(empty + QStringLiteral("/missing")));
    EXPECT_FALSE(PMSavedIndexImageWrapper::indexImageWrappers(nullptr, empty + QStringLiteral("/missing")));
}

TEST_F(IndexImages, TimestampTexts)
{
    PMSavedIndexImageWrapper w;
    // 75.4 s loses its fraction and becomes 1:15. 3725 s is one hour, two minutes and five
    // seconds, and from an hour on the minutes are padded to two digits. A negative time, the mark
    // for an unknown one, gives no text.
    const struct {
        double seconds;
        bool milliseconds;
        const char* text;
    } cases[] = {{75.4, false, "1:15"}, {3725, false, "1:02:05"}, {75.25, true, "1:15.250"}, {-1, false, ""}};
    for (const auto& c : cases) {
        w.setTimestamp(c.seconds);
        EXPECT_EQ(w.timestampDescriptionIncludingMilliseconds(c.milliseconds), QString::fromUtf8(c.text)) << c.seconds;
    }
}

TEST_F(IndexImages, HoverFramesAreWrittenWithCLocaleNamesAndReadBack)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied at once because setlocale returns a pointer to storage that its next call
    // may overwrite.
    const std::string previous = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a comma locale, where the machine has one
    // Qt keeps a default locale of its own beside the C library's, so both are switched. A number
    // formatted through either would put a comma into the file names.
    QLocale::setDefault(QLocale(QLocale::German));
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(testsupport::makeTempDir() + QStringLiteral("/a.mp4"));
    PMIndexImageWrappers frames;
    // 45 units of a tenth of a second are 4.5 s, which becomes "4.50" in the file name after the
    // frame's number, counted from 1.
    frames.push_back(std::make_shared<PMGeneratedIndexImageWrapper>(picture(16, 9, Qt::red), MediaTime::make(45, 10)));
    frames.push_back(std::make_shared<PMGeneratedIndexImageWrapper>(picture(16, 9, Qt::blue), MediaTime::make(300, 10)));
    loader().saveStandardIndexImageWrappers(&frames, *record);
    // Saving only queues the frames. The record counts as pending until settle() has let the write
    // finish, when the same question is answered with false.
    EXPECT_TRUE(loader().saveQueueStandardIndexImageWrappersForMovieRepresentation(*record));
    settle();
    std::setlocale(LC_NUMERIC, previous.c_str());
    QLocale::setDefault(QLocale::c());
    EXPECT_FALSE(loader().saveQueueStandardIndexImageWrappersForMovieRepresentation(*record));
    const QString folder = record->standardIndexImagesBasePath();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{QStringLiteral("1 (4.50).jpg"), QStringLiteral("2 (30.00).jpg")}));
    EXPECT_TRUE(record->hasSavedStandardIndexImages());

    // Removing deletes the folder; an empty result is kept for the session only.
    loader().saveStandardIndexImageWrappers(nullptr, *record);
    settle();
    EXPECT_FALSE(QFileInfo::exists(folder));
    PMIndexImageWrappers empty;
    loader().saveStandardIndexImageWrappers(&empty, *record);
    settle();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(loader().hasNoStandardIndexImages(record->uniqueLibraryID()));
    // Dereferencing is valid here because the remembered empty result comes back as a list that is
    // present but empty. A record with nothing to offer yet returns no list.
    EXPECT_TRUE(record->standardIndexImageWrappersWithCompletionHandler(nullptr)->empty());
}

// ---- Frame times and grabs

TEST_F(IndexImages, FrameTimesDivideTheMovieIntoEqualParts)
{
    StandInGenerator g;
    // 110000 units for 10 frames are cut into 11 parts of 10000, and the frames sit on the inner
    // cuts: 10000 for the first, 100000 for the last. Neither the very start nor the very end of
    // the movie is asked for.
    const std::vector<MediaTime> times = PMIndexImageFrameTimes(&g, MediaTime::make(110000, 1000), 10);
    ASSERT_EQ(times.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(times[size_t(i)].value, 10000 * (i + 1));
    // The tolerance is the duration divided by three times the number of frames, in whole units:
    // 110000 / 30 gives 3666 on either side of each time.
    EXPECT_EQ(g.before.value, 110000 / 30);
    EXPECT_EQ(g.after.value, 110000 / 30);
    // A count of 0 is treated as 1, and a single frame is taken from the middle: 100 / 2 is 50.
    const std::vector<MediaTime> one = PMIndexImageFrameTimes(&g, MediaTime::make(100, 10), 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].value, 50); // half the duration
    // 5 units over three times one frame gives 1 in whole numbers, which is below the smallest
    // tolerance used and so becomes 0.
    EXPECT_EQ(PMIndexImageFrameTolerance(MediaTime::make(5, 1), 1).value, 0); // below 2 units: none
}

TEST_F(IndexImages, AGrabOfTenWithThreeFailuresGivesSevenFramesInTimeOrder)
{
    auto standIn = installStandIn();
    auto record = recordFor(media::Fixtures().numbered());
    // The outer optional tells whether the handler has run, the inner one whether the grab gave a
    // list. A single optional could not tell a grab still running from one that ended with
    // nothing.
    std::optional<std::optional<PMIndexImageWrappers>> result;
    // A negative size asks for an area instead of a box to fit into. The 64 × 32 frames have to
    // shrink to about 256 pixels, which is roughly 23 × 11.
    indexImageWrappersForMovieRepresentation(*record, 10, QSizeF(-16, -16), [&](std::optional<PMIndexImageWrappers> frames) { result = frames; });
    ASSERT_TRUE(standIn->waitForRequests());
    ASSERT_EQ(standIn->times.size(), 10u);
    for (size_t i : {9, 0, 5, 2, 7, 1, 3, 8, 4, 6}) // out of order, 2, 5 and 8 failing
        standIn->answer(i, i % 3 != 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, 10000));
    ASSERT_TRUE(*result);
    ASSERT_EQ((*result)->size(), 7u);
    // The answers came in shuffled, so strictly rising timestamps show that the result is sorted
    // by time and not by arrival.
    for (size_t i = 1; i < 7; ++i)
        EXPECT_LT((**result)[i - 1]->timestamp(), (**result)[i]->timestamp());
    // Reduced to an area of 16 × 16 with the proportions kept.
    const QSizeF size = (**result)[0]->image()->size();
    // Whole pixels cannot hit the area and the 2:1 shape exactly: 23 × 11 is 253 pixels with a
    // ratio of 2.09. The margins leave room for that rounding.
    EXPECT_NEAR(size.width() * size.height(), 256, 40);
    EXPECT_NEAR(size.width() / size.height(), 2.0, 0.2);
}

TEST_F(IndexImages, AGrabEndsWhenTheGeneratorNeverAnswers)
{
    auto standIn = installStandIn();
    // Long enough for the answer below to arrive first on a loaded machine; the three
    // requests never answered then end the grab when it runs out.
    PMIndexImageFrameGenerator::generationTimeLimitMs() = 1000;
    auto record = recordFor(media::Fixtures().numbered());
    bool done = false;
    std::optional<PMIndexImageWrappers> frames;
    indexImageWrappersForMovieRepresentation(*record, 4, QSizeF(-16, -16), [&](std::optional<PMIndexImageWrappers> f) {
        frames = std::move(f);
        done = true;
    });
    ASSERT_TRUE(standIn->waitForRequests());
    standIn->answer(1, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 10000));
    ASSERT_TRUE(frames);
    // Requests still unanswered when the limit runs out are left out of the list. An index image
    // keeps a place for each of them instead, as
    // AnIndexImageWhoseFramesNeverComeEndsWithPlaceholders shows.
    EXPECT_EQ(frames->size(), 1u);
    EXPECT_GE(standIn->cancelled.load(), 0);

    // The synchronous form ends too.
    const PMIndexImageWrappers waited =
        indexImageWrappersForMovieRepresentationValuesSynchronously(PMIndexImageRecordValues::of(*record), 3, QSizeF(-16, -16));
    // Nobody answers these three requests, so the call blocks until the limit of one second has
    // passed and then returns an empty list.
    EXPECT_TRUE(waited.empty());
}

TEST_F(IndexImages, HoverFramesOfAMovieAreGrabbedOnceThenReadFromDisk)
{
    // No factory is replaced at this point, so the first grab decodes the movie through the real
    // media layer. The test's generator is installed only after the frames are on disk.
    auto record = recordFor(media::Fixtures().numbered());
    std::optional<std::optional<PMIndexImageWrappers>> first;
    record->standardIndexImageWrappersWithCompletionHandler([&](std::optional<PMIndexImageWrappers> f) { first = std::move(f); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.has_value(); }, 30000));
    ASSERT_TRUE(*first);
    // For a movie of 3 s the first of the ten frames belongs at 3/11, about 0.27 s, and the last
    // at 30/11, about 2.73 s. The margin allowed for each comes to about 0.2 s.
    ASSERT_EQ((*first)->size(), 10u);
    // 10 frames at i/11 of 3 s, within a third of the gap.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_NEAR((**first)[i]->timestamp(), 3.0 * double(i + 1) / 11, 3.0 / 11 / 3 + 0.11) << i;
    // The handler can run before the files are written, so the save queue has to finish before
    // they are counted.
    settle();
    EXPECT_EQ(QDir(record->standardIndexImagesBasePath()).entryList(QDir::Files).size(), 10);
    EXPECT_TRUE(record->canShowIndexImage());

    // Cached in memory through the record; read back from disk, not grabbed again.
    installStandIn(); // a grab would never answer
    bool cached = false;
    record->cacheStandardIndexImageWrappersWithCompletionHandler([&](const PMIndexImageWrappers* w) {
        cached = true;
        EXPECT_TRUE(w && w->size() == 10u);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { QCoreApplication::processEvents(); return cached; }, 10000));
    EXPECT_TRUE(record->cachedStandardIndexImageWrappers());
    // Clears both the copy in memory and the folder on disk. The deletion is queued, hence the
    // settle() before the checks.
    record->clearStandardIndexImages();
    settle();
    EXPECT_FALSE(record->cachedStandardIndexImageWrappers());
    EXPECT_FALSE(record->hasSavedStandardIndexImages());
}

TEST_F(IndexImages, AMissingMovieWithoutSavedFramesHasNone)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(testsupport::makeTempDir() + QStringLiteral("/gone.mp4"));
    record->setMissing(true, false);
    // A missing movie cannot be grabbed, so with no saved frames there is no list at all.
    EXPECT_FALSE(record->standardIndexImageWrappersWithCompletionHandler(nullptr));
    EXPECT_FALSE(record->canShowIndexImage());
    // The frame is put into the folder behind the loader's back. That the record finds it shows
    // that the earlier "none" was not remembered and that the folder is looked at again.
    QDir().mkpath(record->standardIndexImagesBasePath());
    writeJPEG(record->standardIndexImagesBasePath() + QStringLiteral("/1 (1.00).jpg"));
    ASSERT_TRUE(record->standardIndexImageWrappersWithCompletionHandler(nullptr));
    EXPECT_EQ(record->standardIndexImageWrappersWithCompletionHandler(nullptr)->size(), 1u);
    EXPECT_TRUE(record->canShowIndexImage());
}

// ---- Layout

namespace {

// Starts from the defaults, so a test names just the settings it depends on. Entries are stored as
// given, without clamping; a test of the ranges can therefore pass values outside them.
DictionaryPtr settingsWith(std::initializer_list<std::pair<QString, Value>> entries)
{
    DictionaryPtr settings = PMIndexImageViewSettings::defaultIndexImageSettings();
    for (const auto& [key, value] : entries)
        settings->setValue(key, value);
    return settings;
}

} // namespace

TEST_F(IndexImages, LayoutTable)
{
    using namespace PMIndexImageSettingsKeys;
    const QSizeF landscape(1920, 1080), portrait(1080, 1920);
    const struct {
        const char* name;
        long images, columns, width, spacing, border;
        QSizeF display;
        // -1 leaves the number of columns unchecked, for the row where automatic mode chooses it.
        int expectColumns;
        // The height follows from the width and the frame's shape, rounded to whole points: 200 ×
        // 1080 / 1920 is 112.5 and becomes 113, and 70 gives 39.375, which becomes 39.
        QSizeF expectCell;
    } cases[] = {
        {"M = 0 gives one column", 30, 0, 200, 10, 2, landscape, 1, {200, 113}},
        {"M = 1 gives one column", 30, 1, 200, 10, 2, landscape, 1, {200, 113}},
        {"M above n gives one row", 30, 50, 200, 10, 2, landscape, 30, {200, 113}},
        {"M = 6", 30, 6, 200, 10, 2, landscape, 6, {200, 113}},
        {"width below 70 is 70", 4, 2, 40, 10, 2, landscape, 2, {70, 39}},
        {"portrait in automatic mode: the width is the height", 12, -100, 200, 10, 2, portrait, -1, {113, 200}},
        {"no images: one", 0, 6, 200, 10, 2, landscape, 1, {200, 113}},
    };
    for (const auto& c : cases) {
        const PMIndexImageLayout layout = PMIndexImageLayoutForSettings(
            settingsWith({{numberOfImages, Value(c.images)}, {maximumNumberOfColumns, Value(c.columns)}, {singleImageWidth, Value(c.width)},
                          {spacing, Value(c.spacing)}, {border, Value(c.border)}}),
            int(c.images), c.display);
        if (c.expectColumns > 0) {
            EXPECT_EQ(layout.columns, c.expectColumns) << c.name;
        }
        EXPECT_EQ(layout.cellSize, c.expectCell) << c.name;
        // P is what a cell takes beyond its picture: a border on both sides and one gap. With
        // spacing 10 and border 2 that is 14, so six columns of 200 make 10 + 6 × 214 = 1294
        // points, the leading 10 being the left margin.
        const double P = layout.spacing + 2 * layout.border;
        EXPECT_EQ(layout.sheetSize, QSizeF(layout.spacing + layout.columns * (layout.cellSize.width() + P),
                                           layout.spacing + layout.rows * (layout.cellSize.height() + P))) << c.name;
    }

    // -100 with 30 landscape frames: the sheet closest to square, rows dividing 30.
    const PMIndexImageLayout square =
        PMIndexImageLayoutForSettings(settingsWith({{maximumNumberOfColumns, Value(-100)}}), 30, landscape);
    // Leaving gaps aside, 5 columns by 6 rows of 16:9 frames have a ratio of about 1.48, nearer to
    // square than 6 by 5 at 2.13 or 3 by 10 at 0.53. Four columns would be squarer still at 0.89,
    // but 30 frames would not fill the last row.
    EXPECT_EQ(square.columns, 5);
    EXPECT_EQ(square.rows, 6);
    // Two candidates: a single row or column gives way to a ragged sheet that is closer.
    EXPECT_EQ(PMIndexImageAutomaticColumns(7, 1.0, QSizeF(100, 100), 0, 0), 3);

    // Spacing 0, border 2: the border colour fills the sheet, 2-point lines and margin, no shadows.
    const PMIndexImageLayout solid =
        PMIndexImageLayoutForSettings(settingsWith({{spacing, Value(0)}, {border, Value(2)}, {maximumNumberOfColumns, Value(2)}}), 4, landscape);
    EXPECT_TRUE(solid.solidBackground);
    EXPECT_FALSE(solid.dropShadows);
    // The border width moves into the spacing and the border itself becomes 0. Neighbouring frames
    // then share one line of 2 points, where two borders side by side would make 4.
    EXPECT_EQ(solid.spacing, 2);
    EXPECT_EQ(solid.border, 0);
    EXPECT_EQ(solid.cellRect(1).left() - solid.cellRect(0).right(), 2);
    EXPECT_EQ(solid.cellRect(0).left(), 2);
    // Spacing 0, border 0: frames touch.
    const PMIndexImageLayout touching =
        PMIndexImageLayoutForSettings(settingsWith({{spacing, Value(0)}, {border, Value(0)}, {maximumNumberOfColumns, Value(2)}}), 4, landscape);
    EXPECT_FALSE(touching.solidBackground);
    EXPECT_EQ(touching.cellRect(0).left(), 0);
    EXPECT_EQ(touching.cellRect(1).left(), touching.cellRect(0).right());
    // Spacing 10, border 2: borders 10 points apart and from the edges.
    const PMIndexImageLayout spaced = PMIndexImageLayoutForSettings(settingsWith({{maximumNumberOfColumns, Value(2)}}), 4, landscape);
    // backgroundRect is the frame together with its border, cellRect the picture inside it. The
    // margin of 10 comes first and the border adds 2, so the picture starts at 12.
    EXPECT_EQ(spaced.backgroundRect(0).left(), 10);
    EXPECT_EQ(spaced.backgroundRect(1).left() - spaced.backgroundRect(0).right(), 10);
    EXPECT_EQ(spaced.cellRect(0).left(), 12);

    // Rotation and visible area change the frame's proportions; any angle takes the bounding box.
    EXPECT_EQ(PMIndexImageDisplaySize(landscape, 90, nullptr, std::nullopt), portrait);
    // The visible area is given in fractions of the frame, not in pixels: half of 1920 is 960, and
    // a height of 1.0 keeps all 1080.
    auto half = Dictionary::make();
    half->setValue(QStringLiteral("w"), Value(0.5));
    half->setValue(QStringLiteral("h"), Value(1.0));
    EXPECT_EQ(PMIndexImageDisplaySize(landscape, 0, half, std::nullopt), QSizeF(960, 1080));
    // A square of 100 turned by 45 degrees needs a box as wide as its diagonal, 100 × √2, or
    // 141.42.
    const QSizeF turned = PMIndexImageDisplaySize(QSizeF(100, 100), 45, nullptr, std::nullopt);
    EXPECT_NEAR(turned.width(), 141.42, 0.01);
}

TEST_F(IndexImages, StoredSettingsAreClampedToTheFieldsRanges)
{
    using namespace PMIndexImageSettingsKeys;
    // Numbers outside a field's range move to its nearest end, so 100000 images become 1000 and a
    // width of 5 becomes 70. Text where a number belongs cannot be clamped and gives the default,
    // a border of 2.
    const DictionaryPtr clamped = PMIndexImageViewSettings::clampedIndexImageSettings(settingsWith({{numberOfImages, Value(100000)}, {maximumNumberOfColumns, Value(0)},
                                                                                          {singleImageWidth, Value(5)}, {spacing, Value(-3)}, {border, Value(QStringLiteral("x"))}}));
    EXPECT_EQ(clamped->value(numberOfImages).toLongLong(), 1000);
    EXPECT_EQ(clamped->value(maximumNumberOfColumns).toLongLong(), 1);
    EXPECT_EQ(clamped->value(singleImageWidth).toLongLong(), 70);
    EXPECT_EQ(clamped->value(spacing).toLongLong(), 0);
    EXPECT_EQ(clamped->value(border).toLongLong(), 2);
    PMIndexImageViewSettings::resetIndexImageSettings();
    // Writes straight to the stored settings, past any clamping on the way in. Reading them
    // through indexImageSettings() must still give a usable value, here 1 for -4.
    platform::UserDefaults::standard().setObject(Value(settingsWith({{numberOfImages, Value(-4)}})), defaultsKey);
    EXPECT_EQ(PMIndexImageViewSettings::indexImageSettings()->value(numberOfImages).toLongLong(), 1);
    // Removes the stored -4 again, since user defaults outlive the test.
    PMIndexImageViewSettings::resetIndexImageSettings();
}

// ---- Composition on a record

TEST_F(IndexImages, CompositionGrabsOnceThenComposesAtOnceAndIgnoresLateAnswers)
{
    using namespace PMIndexImageSettingsKeys;
    auto standIn = installStandIn();
    auto record = recordFor(media::Fixtures().numbered());
    DictionaryPtr settings = settingsWith({{numberOfImages, Value(3)}, {maximumNumberOfColumns, Value(3)}, {singleImageWidth, Value(100)}});
    std::vector<std::pair<long long, long long>> progress;
    ImagePtr finished;
    bool completed = false;
    auto onProgress = [&](long long done, long long total) { progress.emplace_back(done, total); };
    auto onCompletion = [&](ImagePtr sheet) {
        finished = sheet;
        completed = true;
    };
    // Nothing is grabbed yet, so no sheet is returned. The call starts the grab, and the sheet
    // reaches the completion handler later.
    EXPECT_FALSE(compositeIndexImageForMovieRepresentation(*record, settings, onProgress, onCompletion));
    ASSERT_TRUE(standIn->waitForRequests());
    // The index counts the frames dealt with so far while a generation runs. It is kPMNotFound
    // when none is running, so 0 means started and not idle.
    EXPECT_EQ(currentIndexImageGenerationIndex(*record), 0);
    standIn->answer(2, true);
    standIn->answer(0, false); // a failed frame still counts, drawn as a placeholder
    standIn->answer(1, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { QCoreApplication::processEvents(); return completed; }, 10000));
    ASSERT_TRUE(finished);
    // Progress opens with 0 of 3 before any frame has arrived and ends with 2 of 3. The last frame
    // is announced by the completion handler, so code that waits for 3 of 3 would wait forever.
    EXPECT_EQ(progress.front(), (std::pair<long long, long long>(0, 3)));
    EXPECT_EQ(progress.back(), (std::pair<long long, long long>(2, 3)));
    EXPECT_EQ(currentIndexImageGenerationIndex(*record), kPMNotFound);
    const PMIndexImageWrappers frames = indexImageWrappers(finished);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FALSE(frames[0]->image());
    EXPECT_TRUE(frames[1]->frame().isValid());
    EXPECT_DOUBLE_EQ(frames[0]->timestamp(), 0.7); // a failed frame keeps its requested time (3 s / 4 at 1/10 s)
    // Cells of 100 × 50 (the stand-in answers 64 × 32), three in a row.
    EXPECT_EQ(finished->size(), QSizeF(10 + 3 * 114, 10 + 64));

    // Only the colour changes: composed at once, no new grab, with the new colour in the border.
    settings->setValue(borderColor, Value(QStringLiteral("#00ff00")));
    settings->setValue(dropShadows, Value(false));
    // The three frames are still held by the record, so the sheet is the return value itself and
    // the completion handler must not run as well.
    const ImagePtr green = compositeIndexImageForMovieRepresentation(*record, settings, {}, [](ImagePtr) { FAIL() << "no generation"; });
    ASSERT_TRUE(green);
    // The first border covers points 10 to 12, after the margin, so 11 lies in its middle. The
    // point is multiplied by the device pixel ratio because pixelColor counts real pixels.
    const QColor corner = green->pixels().pixelColor(int(11 * green->pixels().devicePixelRatio()), int(11 * green->pixels().devicePixelRatio()));
    EXPECT_GT(corner.green(), 200);
    EXPECT_LT(corner.red(), 60);

    // A different number starts over; answers after a stop change nothing.
    settings->setValue(numberOfImages, Value(4));
    // Frames for three equal cuts do not sit at the times needed for four, so the old ones cannot
    // be used and the count starts again at 0.
    EXPECT_FALSE(compositeIndexImageForMovieRepresentation(*record, settings, {}, onCompletion));
    EXPECT_EQ(currentIndexImageGenerationIndex(*record), 0);
    stopIndexImageGeneration(*record);
    completed = false;
    // The test does not wait for the new grab to reach the generator, so the handler called here
    // may belong to either grab. Answers to both have to be ignored after the stop.
    for (size_t i = 0; i < 3; ++i)
        standIn->answer(i, true);
    settle();
    EXPECT_FALSE(completed);
    // Stopping throws the frames away but keeps the working settings on the record; clearMovie()
    // is what removes those.
    EXPECT_TRUE(indexImageSettings(*record)->wrappers->empty());
    record->clearMovie(); // drops the working settings
    EXPECT_FALSE(indexImageSettings(*record));
}

TEST_F(IndexImages, TheLaterOfTwoQuickRequestsWinsAndNoGeneratorEndsOnTheMainThread)
{
    using namespace PMIndexImageSettingsKeys;
    // Every request gets a generator of its own; the first one is handed over only after
    // the second request has started its grab.
    std::mutex mutex;
    std::condition_variable changed;
    bool firstMayGo = false;
    int made = 0;
    // Held weakly, so that the test does not keep a generator alive and the moment of its
    // destruction is decided by the loader and the record.
    std::vector<std::weak_ptr<StandInGenerator>> generators;
    // Shared counters, copied into each deleter, because a generator may be destroyed after the
    // local variables of this test are gone.
    auto endedOnMainThread = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<std::atomic<int>>(0);
    PMIndexImageFrameGenerator::factory() = [&](const platform::media::AssetPtr&) -> std::shared_ptr<PMIndexImageFrameGenerator> {
        // The custom deleter is the probe: it notes which thread dropped the last reference, which
        // is the thread that ends the generator.
        auto generator = std::shared_ptr<StandInGenerator>(new StandInGenerator, [endedOnMainThread, ended](StandInGenerator* g) {
            if (platform::isMainThread())
                ++*endedOnMainThread;
            ++*ended;
            delete g;
        });
        std::unique_lock lock(mutex);
        generators.push_back(generator);
        const bool first = ++made == 1;
        changed.notify_all();
        // Holds the first grab inside the factory until the second has its requests. The wait
        // gives up the mutex while it sleeps, so the second call can enter meanwhile.
        if (first)
            changed.wait(lock, [&] { return firstMayGo; });
        return generator;
    };
    // Returns an owning pointer, or null if the generator is not made yet or has already ended. A
    // caller should let go of it quickly, since while it is held the generator cannot end.
    const auto generator = [&](size_t i) {
        std::lock_guard lock(mutex);
        return i < generators.size() ? generators[i].lock() : nullptr;
    };
    auto record = recordFor(media::Fixtures().numbered());
    std::vector<ImagePtr> sheets;
    const auto collect = [&](ImagePtr sheet) { sheets.push_back(sheet); };

    EXPECT_FALSE(compositeIndexImageForMovieRepresentation(*record, settingsWith({{numberOfImages, Value(4)}}), {}, collect));
    // The second request must not be made before the first is stuck in the factory. Otherwise the
    // order in which the two arrive would be left to chance.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard lock(mutex);
        return made == 1;
    }, 30000));
    EXPECT_FALSE(compositeIndexImageForMovieRepresentation(*record, settingsWith({{numberOfImages, Value(6)}}), {}, collect));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        auto second = generator(1);
        return second && second->waitForRequests();
    }, 30000));
    {
        std::lock_guard lock(mutex);
        firstMayGo = true;
        changed.notify_all();
    }
    // The answer to the first request arrives last and is dropped, its generator ended.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return ended->load() >= 1;
    }, 30000));
    // The first generator may already be gone. If it still exists it must have been given no
    // requests, because its grab was outdated by the time the factory returned.
    if (auto first = generator(0)) {
        EXPECT_TRUE(first->times.empty());
    }
    auto second = generator(1);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->times.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        second->answer(i, true);
    // Dropped while the record still holds its own reference. Kept until later, this could be the
    // last one, and the generator would then end on the main thread, which the final check
    // forbids.
    second.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return !sheets.empty();
    }, 10000));
    ASSERT_TRUE(sheets.back());
    EXPECT_EQ(indexImageWrappers(sheets.back()).size(), 6u);

    record->clearMovie(); // drops the working settings and their generator
    EXPECT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return ended->load() == 2;
    }, 10000));
    EXPECT_EQ(endedOnMainThread->load(), 0);
}

TEST_F(IndexImages, CompositionOfARealMovieAndOfSavedFramesAndFailures)
{
    using namespace PMIndexImageSettingsKeys;
    auto record = recordFor(media::Fixtures().numbered());
    DictionaryPtr settings = settingsWith({{numberOfImages, Value(4)}, {maximumNumberOfColumns, Value(2)}});
    ImagePtr sheet;
    bool completed = false;
    compositeIndexImageForMovieRepresentation(*record, settings, {}, [&](ImagePtr s) {
        sheet = s;
        completed = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { QCoreApplication::processEvents(); return completed; }, 30000));
    ASSERT_TRUE(sheet);
    const PMIndexImageWrappers frames = indexImageWrappers(sheet);
    ASSERT_EQ(frames.size(), 4u);
    for (const auto& frame : frames)
        EXPECT_TRUE(frame->image());

    // A movie that cannot be opened: the handler gets nothing and the working settings go.
    auto broken = recordFor(media::Fixtures().textFile());
    completed = false;
    // Some picture is put in first, so that a null sheet afterwards shows that the handler
    // delivered nothing and is not just the value left from before.
    sheet = picture(1, 1, Qt::black);
    compositeIndexImageForMovieRepresentation(*broken, settings, {}, [&](ImagePtr s) {
        sheet = s;
        completed = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { QCoreApplication::processEvents(); return completed; }, 30000));
    EXPECT_FALSE(sheet);
    EXPECT_FALSE(indexImageSettings(*broken));

    // Without a handler: the saved hover frames, or nothing.
    EXPECT_FALSE(compositeIndexImageForMovieRepresentation(*broken, settings, {}, {}));
    QDir().mkpath(broken->standardIndexImagesBasePath());
    writeJPEG(broken->standardIndexImagesBasePath() + QStringLiteral("/1 (1.00).jpg"));
    writeJPEG(broken->standardIndexImagesBasePath() + QStringLiteral("/2 (2.00).jpg"));
    const ImagePtr saved = compositeIndexImageForMovieRepresentation(*broken, settings, {}, {});
    ASSERT_TRUE(saved);
    // The settings ask for four frames, but without a grab the sheet is made from the two saved
    // ones and its layout follows the number at hand.
    EXPECT_EQ(indexImageWrappers(saved).size(), 2u);

    // Too large a sheet fails with a message.
    PMIndexImageLayout huge = PMIndexImageLayoutForSettings(settingsWith({{numberOfImages, Value(1000)}, {singleImageWidth, Value(1000)},
                                                                           {maximumNumberOfColumns, Value(1000)}}), 1000, QSizeF(100, 100));
    QString error;
    // A thousand columns of frames 1000 points wide come to about a million points across. The
    // list of frames is empty, so the refusal depends on the sheet's size alone.
    EXPECT_FALSE(PMComposeIndexImage({}, huge, Qt::white, false, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("too large")));
}

// ---- Hashes and colours

TEST_F(IndexImages, DifferenceHashes)
{
    // Each bit compares a pixel with its left neighbour, so resolution 7 gives 6 bits in each of 7
    // rows. These 42 bits fill 6 bytes, or 8 Base64 characters, and in an even colour none of the
    // bits is set.
    EXPECT_EQ(dHashWithResolution(picture(50, 50, QColor(90, 120, 30)), 7), QStringLiteral("AAAAAAAA"));
    QImage ramp(64, 64, QImage::Format_RGB32);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y)
            ramp.setPixel(x, y, qRgb(255 - x * 4, 255 - x * 4, 255 - x * 4));
    // The ramp gets darker from left to right, so every pixel is darker than its left neighbour
    // and every bit is set.
    const QByteArray bits = QByteArray::fromBase64(dHashWithResolution(platform::Image::make(ramp), 8).toLatin1());
    ASSERT_EQ(bits.size(), 7); // 7 × 8 bits
    for (char b : bits)
        EXPECT_EQ(uchar(b), 0xFF);
    // A single column has no left neighbours to compare, so there is nothing to hash.
    EXPECT_TRUE(dHashWithResolution(picture(10, 10, Qt::red), 1).isEmpty());
    std::vector<double> components;
    QString hash = QStringLiteral("unchanged");
    EXPECT_TRUE(grayScaleImageWithSize(picture(10, 10, Qt::red), QSizeF(1, 1), &hash, &components));
    EXPECT_EQ(hash, QStringLiteral("unchanged")); // 1 × 1: colours, no hash
    EXPECT_EQ(components.size(), 3u);
    // A side of less than one pixel gives no picture.
    EXPECT_FALSE(grayScaleImageWithSize(picture(10, 10, Qt::red), QSizeF(0.5, 3), &hash, nullptr));

    // Transparent parts count as black: a clear left half over white gives a rising edge only.
    QImage half(20, 20, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    for (int x = 10; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
            half.setPixel(x, y, qRgba(255, 255, 255, 255));
    // Three components are stored for each pixel, so in this 2 × 1 picture index 0 belongs to the
    // left pixel and index 3 to the right one.
    std::vector<double> grey;
    grayScaleImageWithSize(platform::Image::make(half), QSizeF(2, 1), nullptr, &grey);
    EXPECT_EQ(grey[0], 0);
    EXPECT_EQ(grey[3], 255);
    EXPECT_EQ(dHashWithResolution(platform::Image::make(half), 2), QStringLiteral("AA==")); // no pixel darker than its left
}

TEST_F(IndexImages, AFilesHashReadReducedMatchesTheHashOfTheWholePicture)
{
    // A photo-sized picture with structure at every scale: a file read reduced for the hash
    // must give (nearly) the bits of the whole picture, or stored hashes stop matching.
    QImage photo(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            // The two waves add at most 120 to either side of 127, so the value stays between 7
            // and 247 and needs no clamping before it goes into qRgb.
            const int v = int(127 + 60 * std::sin(x / 97.0) + 60 * std::cos(y / 53.0 + x / 301.0));
            photo.setPixel(x, y, qRgb(v, (v * 3) % 256, 255 - v));
        }
    const QString dir = testsupport::makeTempDir(QStringLiteral("hashes"));
    for (const char* format : {"jpg", "png"}) {
        SCOPED_TRACE(format);
        const QString path = dir + QStringLiteral("/photo.") + QLatin1String(format);
        ASSERT_TRUE(photo.save(path, nullptr, 95));
        const QImage whole(path);
        for (const long long resolution : {8LL, 16LL}) {
            const QByteArray reduced = QByteArray::fromBase64(dHashOfImageFile(path, resolution).toLatin1());
            const QByteArray full = QByteArray::fromBase64(dHashWithResolution(whole, resolution).toLatin1());
            // A fatal check, because the loop below reads both arrays by the same index.
            ASSERT_EQ(reduced.size(), full.size());
            // The exclusive or leaves a 1 for each bit that differs. The cast to uchar matters: a
            // negative char widened directly would bring in extra ones from its sign.
            int differing = 0;
            for (qsizetype i = 0; i < full.size(); ++i)
                differing += std::popcount(uint(uchar(reduced[i] ^ full[i])));
            // One bit in 32 may differ, rounded down: 1 of the 56 bits at resolution 8, and 7 of
            // the 240 at resolution 16.
            EXPECT_LE(differing, int(resolution * (resolution - 1) / 32)) << resolution;
        }
    }
    EXPECT_TRUE(dHashOfImageFile(dir + QStringLiteral("/missing.jpg"), 8).isEmpty());
}

TEST_F(IndexImages, AStillIsReadReducedForItsHashOnlyWhenThatHalvesIt)
{
    // Reading reduced pays only when the decoder can skip pixels (a JPEG at half size or
    // less); a still a little larger than the hash's reading size is read whole, and its
    // hash is then exactly that of the whole picture.
    const QString dir = testsupport::makeTempDir(QStringLiteral("still-sizes"));
    struct Case {
        QSize picture;
        // Fitting 480 into 256 scales by 0.53 and is refused, while 512 scales by exactly 0.5 and
        // is accepted. The short side is cut to whole pixels: 200 × 256 / 1200 is 42.67 and gives
        // 42.
        QSize read; // with the hash's reading size of 256 x 256
    };
    const Case cases[] = {
        {{160, 90}, {160, 90}},    // already within
        {{320, 180}, {320, 180}},  // reduced by a fifth: read whole
        {{480, 270}, {480, 270}},  // just under half: read whole
        {{90, 500}, {90, 500}},    // tall, under half
        {{512, 288}, {256, 144}},  // exactly half
        {{1920, 1080}, {256, 144}},
        {{200, 1200}, {42, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height());
        QImage picture(c.picture, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 3 + (x / 16) * 40) % 256, 128));
        const QString path = dir + QStringLiteral("/%1x%2.jpg").arg(c.picture.width()).arg(c.picture.height());
        ASSERT_TRUE(picture.save(path, "JPEG", 90));
        platform::ImageReadOptions options;
        options.fitInto = QSize(256, 256);
        options.fitOnlyWhenHalving = true;
        QSize original;
        EXPECT_EQ(platform::readImageFile(path, options, nullptr, &original).size(), c.read);
        // The last argument reports the size stored in the file, even when the picture returned is
        // smaller.
        EXPECT_EQ(original, c.picture);
        // Without the rule, anything larger is reduced (as thumbnails want).
        options.fitOnlyWhenHalving = false;
        // scaled() also enlarges, turning 160 × 90 into 256 × 144. boundedTo() takes that back,
        // since a small picture is expected at its own size.
        EXPECT_EQ(platform::readImageFile(path, options).size(), c.picture.scaled(256, 256, Qt::KeepAspectRatio).boundedTo(c.picture));
        // Equal hashes are required only where the file is read whole. After a reduced read a few
        // bits may differ, as the test before this one allows.
        if (c.read == c.picture) {
            EXPECT_EQ(dHashOfImageFile(path, 8), dHashWithResolution(QImage(path), 8));
        }
    }
}

TEST_F(IndexImages, AverageColourOfHalfRedHalfBlue)
{
    QImage image(40, 40, QImage::Format_RGB32);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 40; ++y)
            image.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    const std::vector<double> rgb = rgbAverageComponents(platform::Image::make(image));
    ASSERT_EQ(rgb.size(), 3u);
    // The components run from 0 to 1. Half of the columns are pure red and half pure blue, so each
    // of the two averages 0.5 and green stays at 0.
    EXPECT_NEAR(rgb[0], 0.5, 0.03);
    EXPECT_NEAR(rgb[1], 0.0, 0.01);
    EXPECT_NEAR(rgb[2], 0.5, 0.03);
    // This member of the loader is a callable that can be empty, so it is checked before it is
    // called.
    ASSERT_TRUE(loader().rgbAverageComponents);
    EXPECT_EQ(loader().rgbAverageComponents(platform::Image::make(image)).size(), 3u);
}

TEST_F(IndexImages, RecordHashesAreComputedInTheBackgroundAndStored)
{
    // A still image: the resolution is clamped (1 → 2, 500 → 100), and the hash is stored.
    const QString dir = testsupport::makeTempDir(QStringLiteral("stills"));
    ASSERT_TRUE(picture(40, 40, Qt::gray)->pixels().save(dir + QStringLiteral("/a.png")));
    auto still = PMMovieRepresentationOriginal::movieRepresentationWithPath(dir + QStringLiteral("/a.png"));
    EXPECT_TRUE(still->imageHashWithResolution(1).isEmpty()); // not yet: computed in the background
    // Two steps are needed: the pass computes the hash in the background, and settle() then runs
    // the events that bring it back to the main thread.
    PMWaitForImageHashPass();
    settle();
    // The key carries the clamped resolution, so requests for 1 and for 2 share one entry.
    // Resolution 2 has only 2 bits, which fill one byte, written as four characters with padding.
    EXPECT_EQ(still->userSettings()->value(QStringLiteral("Image Hash 2")).string(), QStringLiteral("AA=="));
    EXPECT_EQ(still->imageHashWithResolution(1), QStringLiteral("AA=="));
    EXPECT_TRUE(still->imageHashWithResolution(500).isEmpty());
    PMWaitForImageHashPass();
    settle();
    EXPECT_TRUE(still->userSettings()->value(QStringLiteral("Image Hash 100")).isString());

    // A movie: its hover frames are grabbed, stored, and hashed together.
    auto movie = recordFor(media::Fixtures().numbered());
    EXPECT_TRUE(movie->imageHashWithResolution(8).isEmpty());
    PMWaitForImageHashPass();
    settle();
    const QString hash = movie->imageHashWithResolution(8);
    // Seven bytes take 12 Base64 characters with their padding, and the hashes of the ten frames
    // are joined without separators, which makes 120.
    EXPECT_EQ(hash.size(), 10 * 12); // ten 7-byte hashes in Base64, joined
    // A movie's hashes sit in a dictionary of their own under "Movie Hash", while a still's lie
    // directly in the user settings.
    EXPECT_TRUE(movie->userSettings()->value(QStringLiteral("Movie Hash")).dictionary()->value(QStringLiteral("Image Hash 8")).isString());
    EXPECT_TRUE(movie->hasSavedStandardIndexImages());
}

TEST_F(IndexImages, AFirstPreviewStartsTheHoverFramesInTheBackground)
{
    platform::UserDefaults::standard().setBool(true, QStringLiteral("Cycle Through Index Image On Hover"));
    auto record = recordFor(media::Fixtures().numbered());
    // Saving the preview is the only trigger here; the test never asks for hover frames itself.
    loader().savePosterImage(picture(64, 32, Qt::gray), *record);
    const QString folder = record->standardIndexImagesBasePath();
    // An expectation and not an assertion, so the setting below is switched off again even when
    // the wait fails.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return QDir(folder).entryList(QDir::Files).size() == 10 && loader().waitingStandardIndexImageRecordCount() == 0;
    }, 30000));
    platform::UserDefaults::standard().setBool(false, QStringLiteral("Cycle Through Index Image On Hover"));
}

TEST_F(IndexImages, ALayoutChangeComposesInTheBackground)
{
    using namespace PMIndexImageSettingsKeys;
    auto standIn = installStandIn();
    auto record = recordFor(media::Fixtures().numbered());
    DictionaryPtr settings = settingsWith({{numberOfImages, Value(2)}, {maximumNumberOfColumns, Value(2)}});
    bool nothing = false;
    // The flag turns true only if the handler runs with a null sheet. Composing in the background
    // uses the frames already there and does not grab any.
    compositeIndexImageInBackground(*record, settings, [&](ImagePtr sheet) { nothing = !sheet; });
    ASSERT_TRUE(testsupport::waitUntil([&] { QCoreApplication::processEvents(); return nothing; }, 10000)); // no frames yet
    bool completed = false;
    compositeIndexImageForMovieRepresentation(*record, settings, {}, [&](ImagePtr) { completed = true; });
    ASSERT_TRUE(standIn->waitForRequests());
    standIn->answer(0, true);
    standIn->answer(1, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { QCoreApplication::processEvents(); return completed; }, 10000));
    // The number of frames stays the same, so the two already grabbed are laid out again without
    // asking the generator.
    settings->setValue(maximumNumberOfColumns, Value(1));
    ImagePtr column;
    compositeIndexImageInBackground(*record, settings, [&](ImagePtr sheet) { column = sheet; });
    ASSERT_TRUE(testsupport::waitUntil([&] { QCoreApplication::processEvents(); return bool(column); }, 10000));
    // Two frames of half their width in height stack to barely more than that width. With gaps and
    // borders the sheet is w + 38 high and w + 24 wide, so the default spacing decides this check.
    EXPECT_GT(column->size().height(), column->size().width());
    EXPECT_EQ(indexImageWrappers(column).size(), 2u);
}

TEST_F(IndexImages, AnIndexImageWhoseFramesNeverComeEndsWithPlaceholders)
{
    using namespace PMIndexImageSettingsKeys;
    auto standIn = installStandIn();
    PMIndexImageFrameGenerator::generationTimeLimitMs() = 1000; // as in AGrabEndsWhenTheGeneratorNeverAnswers
    auto record = recordFor(media::Fixtures().numbered());
    ImagePtr sheet;
    compositeIndexImageForMovieRepresentation(*record, settingsWith({{numberOfImages, Value(3)}}), {}, [&](ImagePtr s) { sheet = s; });
    ASSERT_TRUE(standIn->waitForRequests());
    standIn->answer(1, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { QCoreApplication::processEvents(); return bool(sheet); }, 10000));
    const PMIndexImageWrappers frames = indexImageWrappers(sheet);
    ASSERT_EQ(frames.size(), 3u);
    // Only the middle request was answered. The other two keep their places on the sheet without a
    // picture, so the frame order and the layout stay as planned.
    EXPECT_FALSE(frames[0]->image());
    EXPECT_TRUE(frames[1]->image());
    EXPECT_FALSE(frames[2]->image());
    EXPECT_EQ(currentIndexImageGenerationIndex(*record), kPMNotFound);
}

TEST_F(IndexImages, HashesAskedForOffTheMainThreadAreComputedLater)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("stills"));
    ASSERT_TRUE(picture(40, 40, Qt::gray)->pixels().save(dir + QStringLiteral("/b.png")));
    auto still = PMMovieRepresentationOriginal::movieRepresentationWithPath(dir + QStringLiteral("/b.png"));
    QString answer = QStringLiteral("unset");
    // join() holds the main thread until the worker is done, so the answer can be read without a
    // lock, and no event can store the hash before the next check.
    std::thread([&] { answer = still->imageHashWithResolution(4); }).join(); // as a sort's worker asks
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_FALSE(still->userSettings()->contains(QStringLiteral("Image Hash 4"))); // nothing written off the main thread
    // The request first has to reach the main thread through its event loop, and only then can a
    // pass compute it. Both steps are therefore repeated until the hash appears.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        PMWaitForImageHashPass();
        QCoreApplication::processEvents();
        return still->userSettings()->contains(QStringLiteral("Image Hash 4"));
    }, 10000));
}

TEST_F(IndexImages, ARecordKeepsTheAverageColourOfItsPreview)
{
    platform::UserDefaults::standard().setBool(true, QStringLiteral("Draw Color Thumbnail Placeholders"));
    // No movie exists at this path, so the colour can only come from the preview saved for the
    // record.
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/colour.mp4"));
    loader().savePosterImage(picture(160, 90, QColor(255, 0, 0)), *record);
    settle();
    QWidget parent;
    parent.resize(400, 400);
    QWidget* tile = new QWidget(&parent);
    tile->setGeometry(0, 0, 160, 90);
    parent.show();
    record->loadCoverImageAndPosterImageForView(tile, 0);
    // Not an assertion, so the setting below is restored even if no colour arrives.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        settle();
        return record->userSettings()->value(QStringLiteral("RGB")).isString();
    }, 10000));
    // The colour is stored as text: red, green and blue from 0 to 1, with two decimals and slashes
    // between them.
    EXPECT_EQ(record->userSettings()->value(QStringLiteral("RGB")).string(), QStringLiteral("1.00/0.00/0.00"));
    platform::UserDefaults::standard().setBool(false, QStringLiteral("Draw Color Thumbnail Placeholders"));
}
