/*
 * Checks the media layer from opening files to writing them. Clips whose frames carry a drawn
 * number are opened as assets or joined into compositions; an image generator then grabs frames,
 * and the decoded number shows whether the right one came. Opening a path reports nothing by
 * itself: the load happens when a value is asked for, and its failure is then read from the asset.
 * The later tests cover the movie writer, damaged and unusual files, and the time limit that ends
 * stuck work.
 */
#include "platform/media/Asset.h"
#include "platform/media/AssetFile.h"
#include "platform/media/FFmpegLibrary.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MovieWriter.h"
#include "platform/Paths.h"

#include "common/MediaFixtures.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <map>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

using namespace platform::media;
namespace fx = testsupport::media;

namespace {

// Gives an asset for any local path, even a missing or broken file. The failure shows when the
// asset is asked for a value, so callers check its duration or error and not just the pointer.
AssetPtr open(const QString& path)
{
    return Asset::assetWithURL(QUrl::fromLocalFile(path));
}

// Indexes tags for lookup by identifier. When two items share one, the later replaces the earlier.
std::map<QString, MetadataItem> byIdentifier(const std::vector<MetadataItem>& items)
{
    std::map<QString, MetadataItem> map;
    for (const auto& i : items)
        map[i.identifier] = i;
    return map;
}

} // namespace

TEST(MediaTime, ArithmeticIsExactAcrossScales)
{
    const MediaTime a = MediaTime::make(3, 10);     // 0.3 s
    const MediaTime b = MediaTime::make(600, 1000); // 0.6 s
    // The sum is 3/10 + 600/1000 = 9/10, which is exactly 900 at a scale of 1000. Comparing the
    // integer value shows that no rounding through floating point crept in.
    EXPECT_EQ((a + b).convertScale(1000).value, 900);
    EXPECT_TRUE(a < b);
    EXPECT_EQ(MediaTime::withSeconds(2.5, 600).value, 1500);
    // A number of seconds that is not a number gives an invalid time. Infinite and indefinite
    // times are not numeric either, but infinity can still be ordered after even a very large
    // time.
    EXPECT_FALSE(MediaTime::withSeconds(std::nan(""), 600).isValid());
    EXPECT_FALSE(MediaTime::positiveInfinity().isNumeric());
    EXPECT_FALSE(MediaTime::indefinite().isNumeric());
    EXPECT_TRUE(MediaTime::positiveInfinity() > MediaTime::make(1LL << 40, 1));
}

TEST(MediaAsset, ClipAnswersDurationTracksAndFrameRate)
{
    const auto& f = fx::fixtures();
    const AssetPtr asset = open(f.numbered());
    ASSERT_TRUE(asset);
    EXPECT_NEAR(asset->duration().seconds(), 3.0, 1e-6);
    const auto video = asset->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].naturalSize, QSizeF(64, 32));
    EXPECT_FLOAT_EQ(video[0].nominalFrameRate, 10.0f);
    EXPECT_TRUE(video[0].preferredTransform.isIdentity());
    EXPECT_TRUE(asset->isPlayable());
    EXPECT_TRUE(asset->error().isEmpty());
    // Only here is the pointer itself null: an address that is not a local file is refused before
    // anything is loaded.
    EXPECT_FALSE(Asset::assetWithURL(QUrl(QStringLiteral("https://example.invalid/a.mp4"))));
}

TEST(MediaAsset, AClipWhoseNameIsNotUTF8IsRead)
{
    const auto& f = fx::fixtures();
    QFile source(f.numbered());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // The byte E9 alone is not valid UTF-8. The file is made with the system call, which takes the
    // name's bytes as they are.
    const QByteArray native = QFile::encodeName(f.dir()) + "/caf\xE9.mp4"; // a Latin-1 name
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    // The decoded name must lead back to the very same bytes when the file is opened, or the clip
    // would seem to be missing.
    const AssetPtr asset = open(platform::decodeFileName(native));
    ASSERT_TRUE(asset);
    EXPECT_NEAR(asset->duration().seconds(), 3.0, 1e-6) << asset->error().toStdString();
    EXPECT_EQ(asset->tracksWithMediaType(MediaType::Video).size(), 1u);
    ::unlink(native.constData());
}

TEST(MediaAsset, RotatedClipCarriesItsDisplayMatrix)
{
    const auto& f = fx::fixtures();
    const auto video = open(f.rotated())->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    const AffineTransform t = video[0].preferredTransform;
    EXPECT_EQ(video[0].naturalSize, QSizeF(64, 32)); // the coded size; the matrix turns it
    // A quarter turn has 0 for a and d, and 1 or -1 for b and c. The absolute values leave the
    // direction of the turn open.
    EXPECT_NEAR(std::abs(t.b), 1.0, 1e-9);
    EXPECT_NEAR(std::abs(t.c), 1.0, 1e-9);
    EXPECT_NEAR(t.a, 0.0, 1e-9);
    EXPECT_NEAR(t.d, 0.0, 1e-9);
}

TEST(MediaAsset, TagsAndChaptersAreRead)
{
    const auto& f = fx::fixtures();
    const AssetPtr asset = open(f.tagged());
    const auto items = byIdentifier(asset->metadata());
    const std::map<QString, QString> expected = {
        {QStringLiteral("itsk/%A9nam"), QStringLiteral("Tagged Clip")},
        {QStringLiteral("itsk/%A9ART"), QStringLiteral("The Artist")},
        {QStringLiteral("itsk/%A9alb"), QStringLiteral("The Album")},
        {QStringLiteral("itsk/%A9gen"), QStringLiteral("Drama")},
        {QStringLiteral("itsk/%A9day"), QStringLiteral("2019-05-04")},
        {QStringLiteral("itsk/tvsh"), QStringLiteral("The Show")},
    };
    // Identifiers are percent-escaped, so %A9 stands for the single byte that begins many of these
    // tag names. The presence check comes first because `at` throws for a missing key.
    for (const auto& [identifier, value] : expected) {
        ASSERT_TRUE(items.count(identifier)) << identifier.toStdString();
        EXPECT_EQ(items.at(identifier).stringValue, value) << identifier.toStdString();
    }
    ASSERT_TRUE(items.count(QStringLiteral("itsk/tvsn")));
    // The season and episode also have a numeric form. The fallback of -1 turns a missing number
    // into a failed comparison.
    EXPECT_EQ(items.at(QStringLiteral("itsk/tvsn")).numberValue.value_or(-1), 2.0);
    EXPECT_EQ(items.at(QStringLiteral("itsk/tves")).numberValue.value_or(-1), 7.0);
    // Tags that describe the container and not the content are left out.
    EXPECT_FALSE(items.count(QStringLiteral("mdta/major_brand")));

    const auto chapters = asset->chapters();
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].title, QStringLiteral("Opening"));
    // The chapters meet without a gap: the first covers 0 to 1.5 s and the second starts at 1.5 s.
    EXPECT_NEAR(chapters[0].timeRange.start.seconds(), 0.0, 1e-6);
    EXPECT_NEAR(chapters[0].timeRange.duration.seconds(), 1.5, 1e-6);
    EXPECT_EQ(chapters[1].title, QStringLiteral("Ending"));
    EXPECT_NEAR(chapters[1].timeRange.start.seconds(), 1.5, 1e-6);
}

TEST(MediaAsset, MetadataMappingTable)
{
    // NAN in the last column means that no number is expected. An unknown key keeps its own name
    // under mdta, with its special bytes escaped: the percent sign becomes %25 and the two UTF-8
    // bytes of the accented letter become %C3%A9, while the space stays.
    const struct { const char* key; const char* value; const char* identifier; double number; } cases[] = {
        {"album", "A", "itsk/%A9alb", NAN},
        {"ALBUM", "A", "itsk/%A9alb", NAN},     // Matroska and Ogg write upper case
        {"composer", "C", "itsk/%A9wrt", NAN},
        {"episode_id", "S01E02", "itsk/tven", NAN},
        {"tmpo", "120", "itsk/tmpo", 120},
        {"season_number", "x", "itsk/tvsn", NAN}, // not a number: text only
        {"iTunMOVI", "<plist/>", "itlk/com.apple.iTunes.iTunMOVI", NAN},
        {"com.apple.quicktime.make", "M", "mdta/com.apple.quicktime.make", NAN},
        {"weird key%\xc3\xa9", "v", "mdta/weird key%25%C3%A9", NAN},
    };
    for (const auto& c : cases) {
        const auto item = metadataItemFromTag(QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        ASSERT_TRUE(item) << c.key;
        EXPECT_EQ(item->identifier, QString::fromUtf8(c.identifier)) << c.key;
        // The text "120" gives a number, while "x" and "S01E02" stay text only; such a value is no
        // error and the item is still made.
        EXPECT_EQ(item->numberValue.has_value(), !std::isnan(c.number)) << c.key;
        if (item->numberValue) {
            EXPECT_EQ(*item->numberValue, c.number);
        }
    }
    EXPECT_FALSE(metadataItemFromTag(QStringLiteral("compatible_brands"), QStringLiteral("isom")));
}

TEST(MediaAsset, AudioFileGivesItsCoverAndNoVideoTrack)
{
    const auto& f = fx::fixtures();
    const AssetPtr asset = open(f.coverAudio());
    // FFmpeg presents an embedded cover as a video stream. It must not be listed as one here, or
    // an audio file would pass for a movie.
    EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Video).empty());
    EXPECT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), 1u);
    const QImage cover = asset->coverImage();
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(cover.size(), QSize(32, 24));
    EXPECT_GT(qRed(cover.pixel(5, 5)), 240);
    EXPECT_NEAR(asset->duration().seconds(), 1.0, 0.1);
}

TEST(MediaAsset, BrokenFilesFail)
{
    const auto& f = fx::fixtures();
    const QString empty = testsupport::makeTempDir(QStringLiteral("empty")) + QStringLiteral("/empty.mp4");
    // The temporary file object creates an empty file and closes it at once.
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    for (const QString& path : {f.truncated(), f.textFile(), f.dir() + QStringLiteral("/missing.mp4"), empty}) {
        const AssetPtr asset = open(path);
        // Asking for the duration starts the load and waits for its result, so the checks after it
        // see the final state. A generator over the failed asset must also return a null image
        // with an error of its own.
        EXPECT_FALSE(asset->duration().isValid()) << path.toStdString();
        EXPECT_FALSE(asset->error().isEmpty()) << path.toStdString();
        EXPECT_TRUE(asset->tracks().empty());
        EXPECT_FALSE(asset->isPlayable());
        EXPECT_EQ(asset->statusOfValueForKey(QStringLiteral("duration")), LoadStatus::Failed);
        ImageGenerator generator(asset);
        QString error;
        EXPECT_TRUE(generator.copyImageAtTime(MediaTime::withSeconds(1.0), nullptr, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(open(empty)->error().endsWith(QStringLiteral("the file is empty"))) << open(empty)->error().toStdString();
}

// The demuxing and codec libraries are opened on first use. One that is missing, or is not
// them, makes every file fail to open, saying why, and no movie be written; nothing of it
// is called. With the real ones back, files open again.
TEST(MediaAsset, WithoutItsMediaLibrariesFilesFailSayingWhy)
{
    // The first library cannot be found. The second loads but has none of the needed functions, so
    // a successful load alone is not enough.
    struct Case {
        QString library;
        QLatin1String says;
    } cases[] = {
        {QStringLiteral("libpellis-no-such-demuxer.so.1"), QLatin1String("could not be loaded")},
        {QStringLiteral("libz.so.1"), QLatin1String("lacks av")},
    };
    const QString dir = testsupport::makeTempDir(QStringLiteral("no-media-libraries"));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.library.toStdString());
        // The name set here stays in force for later opens, so each round makes a new asset after
        // it.
        ffmpegLibrary().setFileNameForTesting(k.library);
        const AssetPtr asset = open(fx::fixtures().numbered());
        EXPECT_FALSE(asset->duration().isValid());
        EXPECT_TRUE(asset->error().contains(k.library) && asset->error().contains(k.says)) << asset->error().toStdString();
        EXPECT_FALSE(asset->isPlayable());
        ImageGenerator generator(asset);
        QString error;
        EXPECT_TRUE(generator.copyImageAtTime(MediaTime::withSeconds(1.0), nullptr, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
        MovieWriter writer;
        error.clear();
        EXPECT_FALSE(writer.startWriting(dir + QStringLiteral("/out.mov"), QSize(16, 16), 600, &error));
        EXPECT_TRUE(error.contains(k.library)) << error.toStdString();
        // The writer needs the same libraries and must fail before it creates its partial file.
        EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/out.mov.part")));
    }
    // The usual library has to be back before the asset below is opened, and before any later test
    // in this process runs.
    ffmpegLibrary().setFileNameForTesting(QString());
    const AssetPtr asset = open(fx::fixtures().numbered());
    EXPECT_TRUE(asset->error().isEmpty()) << asset->error().toStdString();
    EXPECT_TRUE(asset->duration().isValid());
}

TEST(MediaAsset, ValuesLoadInTheBackgroundAndAnswerOnTheMainThread)
{
    const auto& f = fx::fixtures();
    const AssetPtr asset = open(f.numbered());
    // Making an asset starts no load, so the state is still unknown here.
    EXPECT_EQ(asset->statusOfValueForKey(QStringLiteral("duration")), LoadStatus::Unknown);
    int calls = 0;
    bool onMain = false;
    // One handler serves both keys and must be called once, not once per key. The plain counter
    // needs no lock because the handler runs on the main thread.
    asset->loadValuesAsynchronouslyForKeys({QStringLiteral("duration"), QStringLiteral("tracks")}, [&] {
        ++calls;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls > 0; }));
    // Another round of events gives a wrong second call the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(asset->statusOfValueForKey(QStringLiteral("tracks")), LoadStatus::Loaded);
}

// ---- Compositions

TEST(MediaComposition, InsertAndRemoveKeepExactTimes)
{
    const auto& f = fx::fixtures();
    const AssetPtr clip = open(f.numbered());
    const CompositionPtr c = Composition::composition();
    const TimeRange whole = {MediaTime::zero(), clip->duration()};
    ASSERT_TRUE(c->insertTimeRange(whole, clip, MediaTime::zero()));
    // The duration must match exactly: a piece that takes over the clip's whole range may not gain
    // or lose a single unit.
    EXPECT_EQ(c->duration(), MediaTime::make(3000000, MediaTime::kDefaultTimescale));
    // Remove [1 s, 1.5 s): time 1.2 then shows source 1.7.
    c->removeTimeRange({MediaTime::withSeconds(1.0), MediaTime::withSeconds(0.5)});
    EXPECT_NEAR(c->duration().seconds(), 2.5, 1e-9);
    const int video = c->tracksWithMediaType(MediaType::Video).at(0).trackID;
    Composition::Segment segment;
    MediaTime source;
    ASSERT_TRUE(c->getSegmentForTime(video, MediaTime::withSeconds(1.2), &segment, &source));
    // After the cut, times from 1.0 s on show the source 0.5 s later, so 1.2 s shows 1.7 s. The
    // time 0.2 s lies before the cut and is unchanged.
    EXPECT_NEAR(source.seconds(), 1.7, 1e-9);
    ASSERT_TRUE(c->getSegmentForTime(video, MediaTime::withSeconds(0.2), &segment, &source));
    EXPECT_NEAR(source.seconds(), 0.2, 1e-9);
    // The cut split the one piece into two: the timeline's first second from source 0 s, and the
    // rest from source 1.5 s.
    EXPECT_EQ(c->segmentsForTrack(video).size(), 2u);
    // Insert the first second again at 0.5 s.
    ASSERT_TRUE(c->insertTimeRange({MediaTime::zero(), MediaTime::withSeconds(1.0)}, clip, MediaTime::withSeconds(0.5)));
    // Inserting pushes what follows back and overwrites nothing: 2.5 s becomes 3.5 s. The time 0.7
    // s now lies 0.2 s into the new piece, and 1.7 s shows what stood at 0.7 s before.
    EXPECT_NEAR(c->duration().seconds(), 3.5, 1e-9);
    ASSERT_TRUE(c->getSegmentForTime(video, MediaTime::withSeconds(0.7), &segment, &source));
    EXPECT_NEAR(source.seconds(), 0.2, 1e-9);
    ASSERT_TRUE(c->getSegmentForTime(video, MediaTime::withSeconds(1.7), &segment, &source));
    EXPECT_NEAR(source.seconds(), 0.7, 1e-9);
    // Removing everything leaves an empty composition.
    c->removeTimeRange({MediaTime::zero(), c->duration()});
    EXPECT_EQ(c->duration().value, 0);
    // A file that cannot be read as media has no tracks to insert, so the insertion reports
    // failure.
    EXPECT_FALSE(c->insertTimeRange(whole, open(f.textFile()), MediaTime::zero()));
}

// Whether an edited timeline shows a picture at its start, answered as the player would
// find one: where the seek lands on a key frame, by the packets after it (a key frame far
// before the piece is not decoded up to it); where a transport stream's seek lands between
// key frames, by decoding.
TEST(MediaComposition, APictureAtTheStartIsFoundWhereThePlayerFindsOne)
{
    const auto& f = fx::fixtures();
    const QString oneKeyStream = f.dir() + QStringLiteral("/one-key-stream.ts");
    // The clip is kept beside the other fixtures and made only once. Its key frame interval is far
    // longer than its 60 frames, so just the first is a key frame, and the offset makes its clock
    // start at 10 s.
    if (!QFile::exists(oneKeyStream)) {
        ASSERT_TRUE(fx::makeNumberedClip(oneKeyStream, 60, 0,
                                         {QStringLiteral("-x264-params"), QStringLiteral("keyint=1000:min-keyint=1000:scenecut=0"), QStringLiteral("-output_ts_offset"),
                                          QStringLiteral("10"), QStringLiteral("-f"), QStringLiteral("mpegts")}));
    }
    // In the third row the piece covers 12.02 to 12.07 s. Frames start at 12.0 and 12.1 s, so none
    // starts within it.
    const struct {
        QString path;
        double start;
        double length;
        bool picture;
    } rows[] = {
        {f.numbered(), 0.0, 3.0, true},
        {f.longGOP(), 12.0, 2.0, true},   // 12 s after its only key frame
        {f.longGOP(), 12.02, 0.05, false}, // between two frames: none starts in the piece
        {f.transportStream(), 1.0, 1.5, true},
        {oneKeyStream, 3.0, 2.0, false},    // the seek lands between key frames: nothing decodes
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.path.toStdString() << " " << row.start << "+" << row.length);
        const AssetPtr file = open(row.path);
        const CompositionPtr c = Composition::composition();
        ASSERT_TRUE(c->insertTimeRange({MediaTime::withSeconds(row.start), MediaTime::withSeconds(row.length)}, file, MediaTime::zero()));
        QString error;
        EXPECT_EQ(ImageGenerator::playsAPictureAtItsStart(c, &error), row.picture) << error.toStdString();
        // The error is filled exactly when no picture is found, so a caller can tell the user why.
        EXPECT_EQ(error.isEmpty(), row.picture) << error.toStdString();
    }
}

// The same content as a transport stream and as MP4, with one key frame or one every 2 s:
// a piece that starts on a key frame plays in both, whatever its length; one that starts
// between key frames plays from MP4 (it seeks to the key frame before), and from a
// transport stream only when a key frame comes before the piece ends.
TEST(MediaComposition, OnlyAPieceWithoutAnyPictureIsFoundToShowNone)
{
    const auto& f = fx::fixtures();
    // Makes each combination of interval and container on first use and names the file after both,
    // so the many rows below share four encoded clips.
    const auto clip = [&](int keyInterval, bool transport) {
        const QString path = f.dir() + QStringLiteral("/key-%1.%2").arg(keyInterval).arg(transport ? QStringLiteral("ts") : QStringLiteral("mp4"));
        if (!QFile::exists(path)) {
            QStringList extra{QStringLiteral("-x264-params"), QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0").arg(keyInterval)};
            if (transport)
                extra += {QStringLiteral("-output_ts_offset"), QStringLiteral("10"), QStringLiteral("-f"), QStringLiteral("mpegts")};
            EXPECT_TRUE(fx::makeNumberedClip(path, 100, 0, extra)); // 10 s at 10 fps
        }
        return path;
    };
    // With a key frame every 2 s, a piece from 3.0 s that lasts 2 s contains the one at 4.0 s and
    // shows a picture. One that lasts 0.5 s ends at 3.5 s, before it.
    const struct {
        int keyInterval; // in frames of 0.1 s
        double start, length;
        bool pictureFromTransportStream;
    } rows[] = {
        {1000, 0.0, 2.0, true},  // on the only key frame
        {1000, 0.0, 9.0, true},
        {1000, 0.0, 0.3, true},
        {1000, 3.0, 2.0, false}, // far after it: the seek lands where nothing decodes
        {20, 2.0, 2.0, true},    // on a key frame
        {20, 4.0, 0.5, true},
        {20, 6.0, 4.0, true},
        {20, 3.0, 2.0, true},    // between key frames, with the next one inside
        {20, 3.0, 0.5, false},   // between key frames, none inside
    };
    for (const bool transport : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << (transport ? "TS" : "MP4") << " key every " << row.keyInterval << " frames, " << row.start << "+" << row.length);
            const CompositionPtr c = Composition::composition();
            ASSERT_TRUE(c->insertTimeRange({MediaTime::withSeconds(row.start), MediaTime::withSeconds(row.length)}, open(clip(row.keyInterval, transport)),
                                           MediaTime::zero()));
            QString error;
            // The column applies to transport streams. From MP4, each row must show a picture,
            // because decoding can begin at the key frame before the piece.
            EXPECT_EQ(ImageGenerator::playsAPictureAtItsStart(c, &error), transport ? row.pictureFromTransportStream : true) << error.toStdString();
        }
    }
}

// ---- Frame grabs
// ---- Frame grabs

class FrameGrabs : public ::testing::Test {
protected:
    // Grabs one frame and returns the number drawn in it. It uses EXPECT because an ASSERT can
    // only be used in a function that returns nothing; a failed grab is recorded and the caller
    // goes on.
    static int grabNumber(ImageGenerator& g, double seconds, MediaTime* actual = nullptr)
    {
        QString error;
        const QImage image = g.copyImageAtTime(MediaTime::withSeconds(seconds), actual, &error);
        EXPECT_FALSE(image.isNull()) << error.toStdString();
        return fx::decodeFrameNumber(image);
    }
};

TEST_F(FrameGrabs, ExactGrabAnswersTheFrameShownAtTheTime)
{
    const auto& f = fx::fixtures();
    ImageGenerator g(open(f.numbered()));
    // Zero tolerance on both sides forbids a nearby key frame as the answer: the generator has to
    // decode up to the exact frame.
    g.setRequestedTimeToleranceBefore(MediaTime::zero());
    g.setRequestedTimeToleranceAfter(MediaTime::zero());
    // Out of order, across key frames (every 12 frames), on and between frame starts.
    const double times[] = {0.0, 0.05, 1.25, 0.1, 0.99, 2.95, 1.2, 1.19, 2.35, 0.3, 2.9, 2.999, 1.1};
    for (const double t : times) {
        MediaTime actual;
        // The small addition keeps a product that lands just under a whole number from falling to
        // the frame before. For 1.19 s the result is frame 11 and for 1.25 s frame 12. The
        // reported time is the start of that frame, so 1.25 s reports 1.2 s.
        EXPECT_EQ(grabNumber(g, t, &actual), int(std::floor(t * fx::kClipFPS + 1e-9))) << t;
        EXPECT_NEAR(actual.seconds(), std::floor(t * fx::kClipFPS + 1e-9) / fx::kClipFPS, 1e-6) << t;
    }
    // Past the end: the last frame.
    EXPECT_EQ(grabNumber(g, 10.0), fx::kClipFrames - 1);
    QString error;
    // A time that is no time gives no picture, unlike one past the end.
    EXPECT_TRUE(g.copyImageAtTime(MediaTime::invalid(), nullptr, &error).isNull());
}

TEST_F(FrameGrabs, TolerantGrabTakesANearbyKeyFrame)
{
    const auto& f = fx::fixtures();
    ImageGenerator g(open(f.numbered()));
    // Key frames at 0, 1.2 and 2.4 s.
    g.setRequestedTimeToleranceBefore(MediaTime::withSeconds(2.0));
    g.setRequestedTimeToleranceAfter(MediaTime::withSeconds(2.0));
    for (const double t : {1.3, 2.3, 0.4, 2.9}) {
        MediaTime actual;
        const int n = grabNumber(g, t, &actual);
        // Which of the key frames is taken is left open. What must hold is that the reported time
        // belongs to the picture returned and lies within the tolerance.
        EXPECT_TRUE(n == 0 || n == 12 || n == 24) << t << " gave " << n;
        EXPECT_NEAR(actual.seconds(), n / 10.0, 1e-6);
        EXPECT_LE(std::abs(actual.seconds() - t), 2.0);
    }
    g.setRequestedTimeToleranceBefore(MediaTime::withSeconds(0.2));
    g.setRequestedTimeToleranceAfter(MediaTime::withSeconds(0.2));
    // The range 1.1 to 1.5 s holds the key frame at 1.2 s, which is frame 12. For 2.3 s the range
    // reaches 2.5 s and so takes in the one at 2.4 s, frame 24.
    EXPECT_EQ(grabNumber(g, 1.3), 12);
    EXPECT_EQ(grabNumber(g, 2.3), 24); // the key frame after the time
    g.setRequestedTimeToleranceBefore(MediaTime::withSeconds(0.05));
    g.setRequestedTimeToleranceAfter(MediaTime::withSeconds(0.05));
    EXPECT_EQ(grabNumber(g, 0.75), 7); // no key frame that near: decoded exactly
}

TEST_F(FrameGrabs, DisplayMatrixTurnsThePicture)
{
    const auto& f = fx::fixtures();
    ImageGenerator g(open(f.rotated()));
    g.setRequestedTimeToleranceBefore(MediaTime::zero());
    g.setRequestedTimeToleranceAfter(MediaTime::zero());
    g.setAppliesPreferredTrackTransform(true);
    const QImage turned = g.copyImageAtTime(MediaTime::withSeconds(0.5));
    // The coded picture is 64 x 32, so the turned one must have its sides swapped.
    ASSERT_EQ(turned.size(), QSize(32, 64));
    const auto video = open(f.rotated())->tracksWithMediaType(MediaType::Video);
    // The turn is undone before reading, since the number can only be read from an upright
    // picture. The shift is set to zero because Qt's `transformed` places the result by itself.
    // Frame 5 is the one shown at 0.5 s.
    const QTransform back = video[0].preferredTransform.toQTransform().inverted();
    EXPECT_EQ(fx::decodeFrameNumber(turned.transformed(QTransform(back.m11(), back.m12(), back.m21(), back.m22(), 0, 0))), 5);
    g.setAppliesPreferredTrackTransform(false);
    EXPECT_EQ(fx::decodeFrameNumber(g.copyImageAtTime(MediaTime::withSeconds(0.5))), 5);
    g.setMaximumSize(QSize(16, 16));
    g.setAppliesPreferredTrackTransform(true);
    // The limit applies to the turned picture and keeps its shape: 32 x 64 fitted into 16 x 16
    // gives 8 x 16.
    EXPECT_EQ(g.copyImageAtTime(MediaTime::withSeconds(0.5)).size(), QSize(8, 16));
}

TEST_F(FrameGrabs, CompositionGrabsFollowTheSegments)
{
    const auto& f = fx::fixtures();
    const CompositionPtr c = Composition::composition();
    // Each part is inserted at the end of those before it. The running sum of the asset durations
    // must stay exact, or gaps would open between the parts.
    MediaTime at = MediaTime::zero();
    for (const QString& part : f.sequenceParts()) {
        const AssetPtr asset = open(part);
        ASSERT_TRUE(c->insertTimeRange({MediaTime::zero(), asset->duration()}, asset, at));
        at = at + asset->duration();
    }
    EXPECT_NEAR(c->duration().seconds(), 4.5, 1e-6);
    ImageGenerator g(c);
    g.setRequestedTimeToleranceBefore(MediaTime::zero());
    g.setRequestedTimeToleranceAfter(MediaTime::zero());
    for (const double t : {0.0, 0.95, 1.0, 2.45, 2.5, 4.4})
        EXPECT_EQ(grabNumber(g, t), int(std::floor(t * fx::kClipFPS + 1e-9))) << t;
    MediaTime actual;
    // The frame numbers run on across the parts, so 4.5 s of movie holds frames 0 to 44. The time
    // 4.5 s is the end itself and shows the last frame, which starts at 4.4 s.
    EXPECT_EQ(grabNumber(g, 4.5, &actual), 44); // the end shows the last frame
    EXPECT_NEAR(actual.seconds(), 4.4, 1e-6);
}

TEST_F(FrameGrabs, ATransportStreamIsGrabbedOnItsOwnClock)
{
    // Its clock starts 11.4 s in; frame n shows from 0.0232 + n / 10 s of the asset.
    const AssetPtr file = open(fx::fixtures().transportStream());
    const CompositionPtr movie = Composition::composition();
    ASSERT_TRUE(movie->insertTimeRange({MediaTime::zero(), file->duration()}, file, MediaTime::zero()));
    // The same checks run on the bare file and on a composition that holds all of it, since both
    // must use the same clock. At 1.55 s the frame is (1.55 - 0.0232) x 10 = 15.3, so 15. The time
    // 0.0 lies before the first frame and still gets it.
    for (const AssetPtr& asset : {file, AssetPtr(movie)}) {
        SCOPED_TRACE(asset->isComposition() ? "its composition" : "the file");
        ImageGenerator g(asset);
        g.setRequestedTimeToleranceBefore(MediaTime::zero());
        g.setRequestedTimeToleranceAfter(MediaTime::zero());
        // The start, the middle, the end.
        for (const auto& [t, frame] : {std::pair{0.0, 0}, std::pair{1.55, 15}, std::pair{2.98, 29}})
            EXPECT_EQ(grabNumber(g, t), frame) << t;
        // With a tolerance: a key frame (every 1.2 s) or the frame itself.
        g.setRequestedTimeToleranceBefore(MediaTime::withSeconds(1.0));
        g.setRequestedTimeToleranceAfter(MediaTime::withSeconds(1.0));
        MediaTime actual;
        const int n = grabNumber(g, 1.55, &actual);
        EXPECT_LE(std::abs(actual.seconds() - 1.55), 1.0) << n;
        // This ties the reported time to the picture. If key frame 12 is taken, for example, the
        // time must be about 0.0232 + 1.2 = 1.223 s.
        EXPECT_NEAR(actual.seconds(), 0.0232 + n / 10.0, 0.01) << n;
    }
}

TEST_F(FrameGrabs, EveryAsynchronousRequestIsAnsweredOnce)
{
    const auto& f = fx::fixtures();
    struct Answer { double time; ImageGenerator::Result result; int frame; };
    std::mutex mutex;
    std::vector<Answer> answers;
    // The answers may arrive on another thread while the test looks at the list, so both sides
    // take the lock. A failed or cancelled request also calls the handler, with its result telling
    // them apart.
    const auto handler = [&](const MediaTime& requested, const QImage& image, const MediaTime&, ImageGenerator::Result result, const QString&) {
        std::lock_guard lock(mutex);
        answers.push_back({requested.seconds(), result, fx::decodeFrameNumber(image)});
    };
    {
        ImageGenerator g(open(f.numbered()));
        g.setRequestedTimeToleranceBefore(MediaTime::zero());
        g.setRequestedTimeToleranceAfter(MediaTime::zero());
        g.generateImagesAsynchronouslyForTimes({MediaTime::withSeconds(0.5), MediaTime::withSeconds(1.5), MediaTime::invalid()}, handler);
        // The lock is taken anew at each look and released in between; holding it while waiting
        // would block the handler.
        ASSERT_TRUE(testsupport::waitUntil([&] { std::lock_guard lock(mutex); return answers.size() == 3; }));
        std::lock_guard lock(mutex);
        // The answers are read by position, so they must come in the order of the requests. An
        // invalid time is answered as failed and does not stop the others.
        EXPECT_EQ(answers[0].frame, 5);
        EXPECT_EQ(answers[1].frame, 15);
        EXPECT_EQ(answers[2].result, ImageGenerator::Result::Failed);
    }
    {
        std::lock_guard lock(mutex);
        answers.clear();
    }
    {
        // Many requests, then a cancellation and the generator's end: each still answered once.
        ImageGenerator g(open(f.numbered()));
        std::vector<MediaTime> times;
        for (int i = 0; i < 40; ++i)
            times.push_back(MediaTime::withSeconds(i * 0.07));
        // The 40 times are cancelled at once, and one more request follows. A cancellation covers
        // what was asked before it; it must not keep the new request from being answered.
        g.generateImagesAsynchronouslyForTimes(times, handler);
        g.cancelAllImageGeneration();
        g.generateImagesAsynchronouslyForTimes({MediaTime::withSeconds(0.1)}, handler);
    }
    std::unique_lock lock(mutex);
    // There is no waiting here: the generator's end must itself see to the 40 + 1 answers. This
    // matters because the handler refers to local variables.
    ASSERT_EQ(answers.size(), 41u);
    std::map<double, int> counts;
    for (const Answer& a : answers)
        ++counts[a.time];
    // The times go through the same conversion as the requests did, so that both are rounded alike
    // and the map's keys match.
    for (int i = 0; i < 40; ++i)
        EXPECT_GE(counts[MediaTime::withSeconds(i * 0.07).seconds()], 1);
    int cancelled = 0;
    for (const Answer& a : answers)
        cancelled += a.result == ImageGenerator::Result::Cancelled;
    // The number is a lower limit because a few grabs may be done before the cancellation takes
    // effect.
    EXPECT_GE(cancelled, 30);

    // Failing files answer too.
    answers.clear();
    for (const QString& path : {f.textFile(), f.truncated(), f.truncatedFastStart()}) {
        ImageGenerator g(open(path));
        std::atomic<int> count = 0;
        g.generateImagesAsynchronouslyForTimes({MediaTime::withSeconds(2.9)}, [&](const MediaTime&, const QImage&, const MediaTime&, ImageGenerator::Result r, const QString&) {
            // The answer is stored before the counter is raised, so once the test sees 1 the entry
            // is complete.
            answers.push_back({0, r, 0});
            ++count;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return count == 1; }));
    }
    // The third file is cut short but has its index, so only the fact that it answers is checked,
    // not its result.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].result, ImageGenerator::Result::Failed);
    EXPECT_EQ(answers[1].result, ImageGenerator::Result::Failed);
}

// ---- Writer

TEST(MovieWriter, WritesAnH264MovieThatReadsBack)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("writer"));
    const QString path = dir + QStringLiteral("/out.mov");
    MovieWriter w;
    // The last argument is the number of time units per second. With 600, the step of 300 used
    // below is half a second.
    ASSERT_TRUE(w.startWriting(path, QSize(64, 32), 600));
    const QByteArray raw = fx::numberedFrames(4);
    for (int i = 0; i < 4; ++i) {
        // The image only refers to the bytes and copies nothing, so `raw` has to outlive it. Each
        // frame takes 64 x 32 x 3 = 6144 bytes, and a row takes 192.
        const QImage frame(reinterpret_cast<const uchar*>(raw.constData()) + i * 64 * 32 * 3, 64, 32, 64 * 3, QImage::Format_RGB888);
        // Frames of another size are scaled to the movie's.
        const QImage given = i == 2 ? frame.scaled(128, 64) : frame;
        ASSERT_TRUE(w.appendImage(given, i * 300)) << w.error().toStdString();
    }
    // The end time gives the last frame its length: 1200 / 600 = 2 s, so frame 3 shows from 1.5 to
    // 2 s.
    ASSERT_TRUE(w.finishWriting(1200)) << w.error().toStdString();
    EXPECT_EQ(w.status(), MovieWriter::Status::Completed);
    // The movie grows under a .part name and gets its real name on success.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));

    const AssetPtr movie = open(path);
    EXPECT_NEAR(movie->duration().seconds(), 2.0, 0.01);
    const auto video = movie->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].codecName, QStringLiteral("h264"));
    EXPECT_EQ(video[0].naturalSize, QSizeF(64, 32));
    // The grabs at 0.25, 0.75, 1.25 and 1.75 s fall in the middle of each frame, away from the
    // borders where rounding could choose a neighbour. Frame 2, given at twice the size, must
    // still be readable.
    ImageGenerator g(movie);
    g.setRequestedTimeToleranceBefore(MediaTime::zero());
    g.setRequestedTimeToleranceAfter(MediaTime::zero());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fx::decodeFrameNumber(g.copyImageAtTime(MediaTime::withSeconds(i * 0.5 + 0.25))), i);
}

TEST(MovieWriter, FailuresLeaveNoFile)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("writer-fail"));
    {
        MovieWriter w;
        QString error;
        EXPECT_FALSE(w.startWriting(dir + QStringLiteral("/missing/folder/out.mov"), QSize(16, 16), 600, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(w.status(), MovieWriter::Status::Failed);
    }
    {
        MovieWriter w;
        EXPECT_FALSE(w.startWriting(dir + QStringLiteral("/zero.mov"), QSize(0, 16), 600));
    }
    {
        QImage frame(16, 16, QImage::Format_RGB32);
        frame.fill(Qt::white);
        MovieWriter w;
        ASSERT_TRUE(w.startWriting(dir + QStringLiteral("/backwards.mov"), QSize(15, 15), 600));
        // Odd sides are raised to the next even number, so callers must ask the writer for the
        // size it really uses.
        EXPECT_EQ(w.size(), QSize(16, 16));
        ASSERT_TRUE(w.appendImage(frame, 100));
        // The same time again already counts as going backwards. The refusal fails the whole
        // movie, not just this frame.
        EXPECT_FALSE(w.appendImage(frame, 100)); // times must increase
        EXPECT_EQ(w.status(), MovieWriter::Status::Failed);
    }
    {
        MovieWriter w;
        ASSERT_TRUE(w.startWriting(dir + QStringLiteral("/cancelled.mov"), QSize(16, 16), 600));
        w.cancelWriting();
        EXPECT_EQ(w.status(), MovieWriter::Status::Cancelled);
    }
    {
        // An existing file is never replaced.
        testsupport::writeFile(dir + QStringLiteral("/taken.mov"), "keep");
        QImage frame(16, 16, QImage::Format_RGB32);
        frame.fill(Qt::white);
        MovieWriter w;
        ASSERT_TRUE(w.startWriting(dir + QStringLiteral("/taken.mov"), QSize(16, 16), 600));
        ASSERT_TRUE(w.appendImage(frame, 0));
        // Starting over a taken name works, because only the partial file is written until then.
        // The clash comes out at the end, when the movie would take its name.
        EXPECT_FALSE(w.finishWriting(600));
        EXPECT_EQ(testsupport::readFile(dir + QStringLiteral("/taken.mov")), QByteArray("keep"));
    }
    // One listing checks all the cases together: neither a movie nor a partial file may remain
    // from the failed and cancelled writers, once they have gone out of scope.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("taken.mov")});
}

// ---- Damaged files: every cut and every scribble gives an answer, never a crash or a hang.

TEST(MediaDamage, CutAndScribbledFilesAnswer)
{
    const auto& f = fx::fixtures();
    const QByteArray whole = testsupport::readFile(f.truncatedFastStart()); // index first, so the cuts reach the frames
    const QByteArray original = testsupport::readFile(f.numbered());
    ASSERT_FALSE(original.isEmpty());
    const QString dir = testsupport::makeTempDir(QStringLiteral("damage"));
    std::vector<QByteArray> damaged;
    // The small cuts leave little more than the start of the container, while the large ones lose
    // only its end.
    for (int percent : {1, 5, 20, 40, 60, 80, 95})
        damaged.push_back(original.left(original.size() * percent / 100));
    for (int percent : {10, 50, 90})
        damaged.push_back(whole.left(whole.size() * percent / 100));
    for (int seed = 1; seed <= 6; ++seed) {
        QByteArray scribbled = original;
        // A fixed rule on unsigned numbers, which wrap around by definition, chooses the places
        // and values. The same seed gives the same damage in each run, so a failing file can be
        // made again.
        quint32 x = quint32(seed) * 2654435761u;
        for (int i = 0; i < 40; ++i) {
            x = x * 1664525u + 1013904223u;
            scribbled[qsizetype(x % quint32(scribbled.size()))] = char(x >> 24);
        }
        damaged.push_back(scribbled);
    }
    int index = 0;
    for (const QByteArray& bytes : damaged) {
        const QString path = dir + QStringLiteral("/damaged-%1.mp4").arg(index++);
        testsupport::writeFile(path, bytes);
        const AssetPtr asset = open(path);
        // The results are thrown away: any answer will do for a damaged file, as long as each call
        // returns.
        asset->duration();
        asset->metadata();
        asset->chapters();
        ImageGenerator g(asset);
        g.setRequestedTimeToleranceBefore(MediaTime::zero());
        g.setRequestedTimeToleranceAfter(MediaTime::zero());
        for (const double t : {0.0, 1.3, 2.9}) {
            QString error;
            const QImage image = g.copyImageAtTime(MediaTime::withSeconds(t), nullptr, &error);
            // A grab may give a picture or an error, but not an empty picture without a reason.
            EXPECT_TRUE(!image.isNull() || !error.isEmpty()) << path.toStdString();
        }
    }
}

// ---- The time limit of opens and grabs

namespace {

// Binds the calling thread to one processor, so it must be called from inside the thread that is
// meant. The result is not checked: where binding is refused, the thread runs on unbound.
void pinToProcessor(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

} // namespace

// A file that hangs the work is given up on; work that a busy machine holds up (the
// background threads run at a low priority) is waited for, even at the idle class.
TEST(MediaInterrupt, TheLimitEndsStuckWorkButNotWorkABusyMachineHoldsUp)
{
    if (!QFile::exists(QStringLiteral("/proc/self/task")) || !QFile::exists(QStringLiteral("/proc/self/schedstat")))
        GTEST_SKIP() << "the kernel does not tell how long threads wait for a processor";
    using Clock = std::chrono::steady_clock;
    {
        // Spinning with the processor: it ends once the limit (and a grace window) passed.
        InterruptState interrupt;
        interrupt.arm(100);
        EXPECT_FALSE(interrupt.expired());
        // A limit of its own, so that the test ends with a failure if the state never expires.
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        while (!interrupt.expired() && Clock::now() < giveUp) {
        }
        EXPECT_TRUE(interrupt.expired());
        interrupt.arm(100);
        EXPECT_FALSE(interrupt.expired()) << "arming again starts a new limit";
    }
    {
        // An idle-priority thread beside a busy one on the same processor: it gets next to no
        // time, well past its limit, and is not given up on.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        // The search starts from the processors this process may use, since the first one can be
        // outside its set, in a container for example.
        int cpu = 0;
        while (!CPU_ISSET(cpu, &allowed))
            ++cpu;
        std::atomic<bool> stop{false};
        std::thread busy([&] {
            pinToProcessor(cpu);
            // The flag carries no other data, so the relaxed order is enough.
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
        // It starts as true so that the test fails if the working thread never stores its result.
        bool expiredWhileHeldUp = true;
        std::thread work([&] {
            pinToProcessor(cpu);
            sched_param idle{};
            // The idle class gets processor time mainly when nothing else wants it, and the busy
            // thread on the same processor leaves almost none.
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
            // Past the limit and two of its one-second grace windows, and long before its
            // outer bound (eight times it), even when the thread waits seconds between two of
            // its steps.
            const auto until = Clock::now() + std::chrono::milliseconds(4500);
            InterruptState interrupt;
            // The limit is 2 s, so with two grace windows it reaches 4 s and the outer bound is 16
            // s. The loop's 4.5 s lie between them.
            interrupt.arm(2000);
            bool expired = false;
            while (Clock::now() < until && !(expired = interrupt.expired())) {
            }
            expiredWhileHeldUp = expired;
        });
        // The busy thread must go on spinning until the work is done, or the work would no longer
        // be held up. The plain result can be read after this join.
        work.join();
        stop = true;
        busy.join();
        EXPECT_FALSE(expiredWhileHeldUp);
    }
}

// ---- Files from the wild: things found in real library folders.

TEST(MediaWildFiles, PipesDevicesAndFoldersFailAtOnce)
{
    const auto& f = fx::fixtures();
    const QString folder = testsupport::makeTempDir(QStringLiteral("folder.mp4"));
    for (const QString& path : {f.fifo(), QStringLiteral("/dev/zero"), folder}) {
        SCOPED_TRACE(path.toStdString());
        const AssetPtr asset = open(path);
        // A blocking open would never return: wait a while, then let a writer in so that
        // a failing build ends instead of hanging.
        auto opened = std::async(std::launch::async, [asset] { return asset->error(); });
        if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "opening blocks";
            // This open does not wait for a reader, so releasing a stuck pipe cannot hang the test
            // in turn.
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // The kind of file is checked before its content: /dev/zero would deliver data without
        // end, and a folder's name may look like a movie's.
        const QString error = opened.get();
        EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
        EXPECT_TRUE(asset->tracks().empty());
        EXPECT_FALSE(asset->isPlayable());
        ImageGenerator g(asset);
        QString grabError;
        EXPECT_TRUE(g.copyImageAtTime(MediaTime::zero(), nullptr, &grabError).isNull());
        EXPECT_FALSE(grabError.isEmpty());
    }
}

TEST(MediaWildFiles, AnimatedWebPHasNoSizeFromFFmpegAndFramesFromQt)
{
    const auto& f = fx::fixtures();
    const AssetPtr asset = open(f.webp()); // 3 frames of 0.5 s
    const std::vector<Track> video = asset->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video.front().naturalSize, QSizeF(0, 0)); // unknown, not 1 x 1
    // Not playable does not mean without pictures: the generator still gets the frames, by way of
    // Qt.
    EXPECT_FALSE(asset->isPlayable());
    ImageGenerator g(asset);
    g.setRequestedTimeToleranceBefore(MediaTime::zero());
    g.setRequestedTimeToleranceAfter(MediaTime::zero());
    // Frames start at 0, 0.5 and 1.0 s, so 0.7 s falls in frame 1 and 1.2 s in frame 2. A time of
    // 9 s is far past the end and gets the last frame.
    for (const auto& [seconds, frame] : std::vector<std::pair<double, int>>{{0.0, 0}, {0.7, 1}, {1.2, 2}, {9.0, 2}}) {
        MediaTime actual;
        QString error;
        const QImage image = g.copyImageAtTime(MediaTime::withSeconds(seconds), &actual, &error);
        ASSERT_FALSE(image.isNull()) << seconds << ": " << error.toStdString();
        EXPECT_EQ(fx::decodeFrameNumber(image), frame) << seconds;
        EXPECT_NEAR(actual.seconds(), frame * 0.5, 1e-6) << seconds;
    }
    g.setMaximumSize(QSize(32, 32));
    EXPECT_EQ(g.copyImageAtTime(MediaTime::zero()).size(), QSize(32, 16));
}

TEST(MediaWildFiles, StillPictureGivesItsFrameAtEveryTime)
{
    const AssetPtr asset = open(fx::fixtures().stillJPEG());
    ASSERT_EQ(asset->tracksWithMediaType(MediaType::Video).size(), 1u);
    ImageGenerator g(asset);
    // The size is held to the clip's so that the number can be read at the scale the decoder
    // expects.
    g.setMaximumSize(QSize(fx::kClipWidth, fx::kClipHeight));
    for (const bool exact : {true, false}) {
        if (exact) {
            g.setRequestedTimeToleranceBefore(MediaTime::zero());
            g.setRequestedTimeToleranceAfter(MediaTime::zero());
        }
        // A still has one frame for all times, and asking for the start again after 2.5 s must
        // work too: reading to the end may not use it up.
        for (const double seconds : {0.0, 2.5, 0.0}) {
            QString error;
            const QImage image = g.copyImageAtTime(MediaTime::withSeconds(seconds), nullptr, &error);
            EXPECT_EQ(fx::decodeFrameNumber(image), 5) << seconds << " exact " << exact << ": " << error.toStdString();
        }
    }
}

TEST(MediaWildFiles, ExactGrabInAFileCutShortNeverAnswersAnotherFrame)
{
    // The index (written first) promises 3 s; the frames stop at 2.5 s.
    const AssetPtr asset = open(fx::fixtures().truncatedInterleaved());
    ASSERT_NEAR(asset->duration().seconds(), 3.0, 0.05);
    ImageGenerator g(asset);
    g.setRequestedTimeToleranceBefore(MediaTime::zero());
    g.setRequestedTimeToleranceAfter(MediaTime::zero());
    int answered = 0, refused = 0;
    for (const double seconds : {0.5, 1.05, 2.45, 2.75, 2.9, 3.0, 5.0}) {
        MediaTime actual;
        QString error;
        const QImage image = g.copyImageAtTime(MediaTime::withSeconds(seconds), &actual, &error);
        // This is the frame the whole clip would show: 2.75 s asks for frame 27, while 3.0 and 5.0
        // s are held to the last one. The generator may return exactly that frame or refuse.
        const int wanted = std::min(int(std::floor(seconds * fx::kClipFPS + 1e-9)), fx::kClipFrames - 1);
        if (image.isNull()) {
            EXPECT_FALSE(error.isEmpty());
            ++refused;
            continue;
        }
        ++answered;
        EXPECT_EQ(fx::decodeFrameNumber(image), wanted) << seconds;
        EXPECT_NEAR(actual.seconds(), wanted / double(fx::kClipFPS), 1e-6) << seconds;
    }
    // The times 0.5, 1.05 and 2.45 s lie before the cut and must be answered; of the four after
    // it, at least three must be refused.
    EXPECT_GE(answered, 3); // the part that is there
    EXPECT_GE(refused, 3);  // 2.6 s and later are gone: never frame 25 instead
}

TEST(MediaWildFiles, ContainerStartingBeforeZeroUsesOneOrigin)
{
    const AssetPtr asset = open(fx::fixtures().earlyStartWebM());
    const std::vector<Track> video = asset->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    const TimeRange range = video.front().timeRange;
    const double duration = asset->duration().seconds();
    EXPECT_NEAR(duration, 3.008, 0.01);
    // Track ranges and the asset's duration are measured from the same origin, the start of the
    // container. With separate origins a track could end after the asset or begin below zero.
    EXPECT_LE(range.end().seconds(), duration + 1e-6);
    EXPECT_NEAR(range.start.seconds(), 0.014, 0.002); // the video starts 0.014 s after the container
    for (const auto& track : asset->tracks())
        EXPECT_GE(track.timeRange.start.seconds(), 0.0);
    ImageGenerator g(asset);
    g.setRequestedTimeToleranceBefore(MediaTime::zero());
    g.setRequestedTimeToleranceAfter(MediaTime::zero());
    for (const int frame : {0, 12, 29}) {
        // The requested time is counted from the start of the video track and falls in the middle
        // of the frame: frame 12 is asked for at about 0.014 + 1.2 + 0.05 = 1.264 s.
        const MediaTime at = range.start + MediaTime::withSeconds(frame / double(fx::kClipFPS) + 0.05);
        MediaTime actual;
        QString error;
        const QImage image = g.copyImageAtTime(at, &actual, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(fx::decodeFrameNumber(image), frame);
        EXPECT_NEAR(actual.seconds(), range.start.seconds() + frame / double(fx::kClipFPS), 1e-3) << frame;
    }
    MediaTime actual;
    // The picture is not needed here; the time it reports shows which frame was taken.
    g.copyImageAtTime(MediaTime::zero(), &actual);
    EXPECT_NEAR(actual.seconds(), range.start.seconds(), 1e-3); // before the first frame: that frame
}
