/*
 * Tests how cover pictures, their reduced copies under "_" and hover frames are written to a
 * folder, read back, replaced and removed. Writes go through the one shared loader, which answers
 * later, so a test either waits for the answer or the save queue, or looks at the pending picture
 * before it waits. Fresh temporary folders and ids keep the loader's state for one test apart from
 * the next. Failed writes are provoked with a file size limit on the process. The last two tests
 * write no picture: they turn stored size texts into aspect ratios.
 */
#include "common/TestSupport.h"
#include "ImagesTestSupport.h"
#include "images/PMIndexImageWrapper.h"
#include "library/model/PMMainController.h"
#include "images/NSImage+PMImageFiles.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMImageFolderFiles.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>
#include <QtGui/QImageReader>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Image;
using platform::ImagePtr;

namespace {

ImagePtr picture(int w, int h, QColor color)
{
    QImage pixels(w, h, QImage::Format_RGB32);
    // A new QImage holds uninitialised memory, so the fill has to come first. One flat colour also
    // lets a test recognise the picture after JPEG compression from a single pixel.
    pixels.fill(color);
    return Image::make(std::move(pixels));
}

// The loader keeps pending pictures and generations by id and is shared by the whole process, so a
// reused id would bring in the state of another test.
QString newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Saves and waits for the answer on the main thread.
bool save(const ImagePtr& image, const QString& folder, const QString& id)
{
    // Empty means that no answer has come yet. After ten seconds without one the result is false,
    // the same as for a failed write, so tests of failure also look at the log or the files.
    std::optional<bool> answer;
    // The first true selects the cover: a picture saved this way is the one pendingCoverImage()
    // returns for the id.
    PMMovieRepresentationImageLoader::defaultLoader().saveImage(image, true, folder, id, false, nullptr, [&](bool ok) { answer = ok; });
    testsupport::waitUntil([&] { return answer.has_value(); }, 10000);
    return answer.value_or(false);
}

// JPEG is lossy: a colour within a few steps.
bool nearColour(const QColor& a, QColor b)
{
    b = b.toRgb();
    // Each channel may be off by at most 5: a red of 250 passes for 255, 249 does not.
    return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 && std::abs(a.blue() - b.blue()) < 6;
}

// An unreadable file gives an invalid colour whose channels are 0, which is 255 away from red,
// green or blue in one channel, so nearColour() fails instead of passing by chance.
QColor centreColour(const QString& path)
{
    const QImage image(path);
    return image.isNull() ? QColor() : QColor(image.pixel(image.width() / 2, image.height() / 2));
}

// The generation is the caller's to choose, so a test can hand in an outdated one. Once the queue
// has been waited for, the copy is either written or dropped and the file can be checked at once.
// The path goes in without its extension; the file appears as .jpg.
void underscore(const QString& folder, const QString& id, const QByteArray& data, quint64 generation)
{
    auto& loader = PMMovieRepresentationImageLoader::defaultLoader();
    loader.saveUnderscoreCoverImageJPEGRepresentation(data, folder + QStringLiteral("/_/") + id, id, generation);
    loader.waitForSaveQueue();
}

// A red 800 x 600 cover stored with its reduced copy in a new folder.
struct StoredCover {
    // Members are initialised in the order they are declared, and jpg and reduced are built from
    // folder and id, so these two must stay first.
    QString folder = testsupport::makeTempDir(QStringLiteral("covers"));
    QString id = newID();
    QString jpg = folder + QLatin1Char('/') + id + QStringLiteral(".jpg");
    QString reduced = folder + QStringLiteral("/_/") + id + QStringLiteral(".jpg");
    // Googletest's ASSERT macros return from the function and cannot be used in a constructor, so
    // the result is kept here for the test to assert.
    bool stored = false;

    StoredCover()
    {
        // The cover goes first because saving a picture moves its generation on. The generation
        // for the reduced copy is read after that; one read before would make the loader drop the
        // copy as stale.
        stored = save(picture(800, 600, Qt::red), folder, id);
        underscore(folder, id, underscoreImageJPEGRepresentation(picture(800, 600, Qt::red)),
                   PMMovieRepresentationImageLoader::defaultLoader().imageGeneration(true, id));
    }
};

} // namespace

TEST(ImageFolders, ReducedCopySizes)
{
    // 800 x 600 is 480,000 pixels, three times the limit, so each side shrinks by the square root
    // of 3: 461.9 and 346.4 round to 462 x 346, which is 159,852 pixels.
    EXPECT_EQ(underscoreImagePixelSize(QSizeF(800, 600), 160000), QSize(462, 346));
    // Exactly 160,000 pixels: the limit itself still fits and the size stays as it is.
    EXPECT_EQ(underscoreImagePixelSize(QSizeF(400, 400), 160000), QSize(400, 400));
    // Empty data says that the picture is small enough to need no reduced copy.
    EXPECT_TRUE(underscoreImageJPEGRepresentation(picture(400, 400, Qt::red)).isEmpty());
    const QByteArray data = underscoreImageJPEGRepresentation(picture(800, 600, Qt::red));
    EXPECT_EQ(QImage::fromData(data).size(), QSize(462, 346));
}

TEST(ImageFolders, WellFormedIDs)
{
    // An id becomes part of a file name, so anything that could lead to another folder is refused.
    // So are a plain word that has none of the accepted forms and a prefix with nothing after it.
    for (const char* bad : {"", ".", "..", "a/b", "../x", "/etc/passwd", "ABC", "iTunesTrack-"})
        EXPECT_FALSE(PMIsWellFormedImageID(QString::fromLatin1(bad))) << bad;
    for (const char* good : {"0F8FAD5B-D9CB-469F-A165-70867728950E", "iTunesTrack-1234", "Photos-abc"})
        EXPECT_TRUE(PMIsWellFormedImageID(QString::fromLatin1(good))) << good;
}

TEST(ImageFolders, ReplacingAndRemovingACover)
{
    const StoredCover cover;
    // References into the fixture, which must therefore outlive them.
    const QString &folder = cover.folder, &id = cover.id;
    ASSERT_TRUE(cover.stored);
    EXPECT_TRUE(nearColour(centreColour(cover.jpg), Qt::red));
    EXPECT_TRUE(QFileInfo::exists(cover.reduced));

    // A stale TIFF of an older setting must not bring a removed cover back.
    testsupport::writeFile(folder + QLatin1Char('/') + id + QStringLiteral(".tiff"), "old");
    // A null picture asks for removal, and a removal that works answers true like a write.
    ASSERT_TRUE(save(nullptr, folder, id));
    // This lists only the files directly in the folder, not those under "_", so the reduced copy
    // needs the check of its own below.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cover.reduced));
}

TEST(ImageFolders, AnUpperCaseJPGSourceIsCopiedByteForByte)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("covers"));
    const QString source = testsupport::makeTempDir(QStringLiteral("source")) + QStringLiteral("/Poster.JPG");
    // The low quality makes the bytes distinctive: decoding and compressing again at another
    // setting would not give the same file.
    ASSERT_TRUE(picture(64, 48, Qt::blue)->pixels().save(source, "JPEG", 40));
    const ImagePtr image = PMImageWithContentsOfFile(source);
    ASSERT_TRUE(image);
    // The save below is given no other hint of where the picture came from, so this path is what
    // lets it copy the file.
    EXPECT_EQ(image->associatedSourcePath, source);
    const QString id = newID();
    ASSERT_TRUE(save(image, folder, id));
    EXPECT_EQ(testsupport::readFile(folder + QLatin1Char('/') + id + QStringLiteral(".jpg")), testsupport::readFile(source));
}

// A library folder whose name is not UTF-8 (an old archive's, a FAT drive's): its pictures
// are stored, read, listed as hover frames and cleaned by their names' bytes.
TEST(ImageFolders, PicturesInAFolderWhoseNameIsNotUTF8AreStoredReadAndCleaned)
{
    const QByteArray base = platform::encodeFileName(testsupport::makeTempDir(QStringLiteral("library")));
    // The byte E9 opens a three-byte sequence in UTF-8, and the "o" after it cannot continue one,
    // so the name is invalid there. The folder is therefore made with mkdir on the raw bytes.
    const QByteArray native = base + "/Vid\xE9os";
    ASSERT_EQ(::mkdir(native.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((native + "/frames").constData(), 0755), 0);
    // From here on the folder is a QString, and the platform's file functions must get the
    // original bytes back from it.
    const QString folder = platform::decodeFileName(native);
    // Writes by raw bytes, independent of the code under test. A failed ASSERT leaves only this
    // lambda, which is why it returns nothing.
    const auto writeBytes = [](const QByteArray& path, const QByteArray& data) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
        ::close(fd);
    };
    const auto encoded = [](QColor color, const char* format) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture(64, 48, color)->pixels().save(&buffer, format);
        return data;
    };
    writeBytes(native + "/caf\xE9.png", encoded(Qt::blue, "PNG"));
    // The time of a hover frame stands in its file name: the 2.00 in brackets is read back below
    // as 2.0 seconds.
    writeBytes(native + "/frames/1 (2.00).jpg", encoded(Qt::green, "JPEG"));

    const QString id = newID();
    ASSERT_TRUE(save(picture(800, 600, Qt::red), folder, id));
    const QString cover = folder + QLatin1Char('/') + id + QStringLiteral(".jpg");
    const struct {
        const char* what;
        QString path;
        QColor colour;
    } pictures[] = {
        {"the stored cover", cover, Qt::red},
        {"a picture of its own whose name is not UTF-8", platform::decodeFileName(native + "/caf\xE9.png"), Qt::blue},
    };
    for (const auto& p : pictures) {
        const ImagePtr image = PMImageWithContentsOfFile(p.path);
        ASSERT_TRUE(image) << p.what;
        const QImage& pixels = image->pixels();
        EXPECT_TRUE(nearColour(QColor(pixels.pixel(pixels.width() / 2, pixels.height() / 2)), p.colour)) << p.what;
    }
    const std::optional<PMIndexImageWrappers> frames = PMSavedIndexImageWrapper::indexImageWrappersAtPath(folder + QStringLiteral("/frames"));
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_DOUBLE_EQ(frames->front()->timestamp(), 2.0);

    // A picture no record claims any more is cleaned away.
    PMRemoveStrayImageFiles(folder, {}, PMImageFolderKind::Pictures, platform::decodeFileName(base));
    // The list of claimed ids is empty, so the stored cover counts as stray.
    EXPECT_FALSE(platform::fileStatus(cover).exists);
    // The other picture stays although no record claims it either: cleaning must not take pictures
    // that the library did not store under an id.
    EXPECT_TRUE(platform::fileStatus(platform::decodeFileName(native + "/caf\xE9.png")).exists);
}

TEST(ImageFolders, APictureWaitingForItsWriteIsServed)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("covers"));
    const QString id = newID();
    auto& loader = PMMovieRepresentationImageLoader::defaultLoader();
    const ImagePtr image = picture(100, 100, Qt::green);
    bool done = false;
    loader.saveImage(image, true, folder, id, false, nullptr, [&](bool) { done = true; });
    // Has to stand before the wait, which is why save() is not used here. The comparison is of
    // pointers: the loader hands back the very picture, not one read from disk.
    EXPECT_EQ(loader.pendingCoverImage(id), image); // before the queue has run
    testsupport::waitUntil([&] { return done; });
    // Once the write is answered the loader lets go of the picture, and readers go to the file.
    EXPECT_FALSE(loader.pendingCoverImage(id));
}

TEST(ImageFolders, AFailedWriteKeepsTheOldCoverAndItsReducedCopy)
{
    const StoredCover cover;
    const QString &folder = cover.folder, &id = cover.id, &jpg = cover.jpg, &reduced = cover.reduced;
    ASSERT_TRUE(cover.stored);
    // Bytes are compared rather than colours, so a file that was written anew with the same look
    // would be noticed too.
    const QByteArray before = testsupport::readFile(jpg), reducedBefore = testsupport::readFile(reduced);

    // A full disk: no file may grow beyond a few bytes while the new cover is written.
    testsupport::LogCapture log;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with EFBIG and reaches the loader as an ordinary error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise
    // the soft one again.
    tiny.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &tiny);
    const bool saved = save(picture(1600, 1200, Qt::blue), folder, id);
    // Put back before the checks, since the limit holds for the whole process, including a test
    // log written to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(testsupport::readFile(jpg), before);
    EXPECT_EQ(testsupport::readFile(reduced), reducedBefore);
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("cannot save image")));
}

namespace {

// Runs the call while no file may grow beyond a few bytes (a full disk).
void withFullDisk(const std::function<void()>& call)
{
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &tiny);
    call();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

} // namespace

TEST(ImageFolders, AFailedWriteOfHoverFramesKeepsTheFramesStoredBefore)
{
    using platform::media::MediaTime;
    auto& loader = PMMovieRepresentationImageLoader::defaultLoader();
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(testsupport::makeTempDir() + QStringLiteral("/a.mp4"));
    const QString folder = record->standardIndexImagesBasePath();
    PMIndexImageWrappers frames;
    // The times are value over timescale: 10/10, 20/10 and 30/10, so 1, 2 and 3 seconds.
    for (int i = 0; i < 3; ++i)
        frames.push_back(std::make_shared<PMGeneratedIndexImageWrapper>(picture(64, 36, QColor(80 * i, 0, 0)), MediaTime::make(10 * (i + 1), 10)));
    loader.saveStandardIndexImageWrappers(&frames, *record);
    imagestest::settle();
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 3);
    QList<QByteArray> before;
    for (const QString& name : names)
        before << testsupport::readFile(folder + QLatin1Char('/') + name);

    testsupport::LogCapture log;
    PMIndexImageWrappers newer;
    // Five frames at 0.7, 1.4, 2.1, 2.8 and 3.5 seconds: number, times and pixels all differ from
    // the stored three, so a partial replacement shows in the names or the bytes.
    for (int i = 0; i < 5; ++i)
        newer.push_back(std::make_shared<PMGeneratedIndexImageWrapper>(picture(640, 360, QColor(0, 50 * i, 200)), MediaTime::make(7 * (i + 1), 10)));
    withFullDisk([&] {
        loader.saveStandardIndexImageWrappers(&newer, *record);
        loader.waitForSaveQueue();
    });
    imagestest::settle();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), names);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(testsupport::readFile(folder + QLatin1Char('/') + names[i]), before[i]) << names[i].toStdString();
    // No half-written folder is left beside it.
    EXPECT_EQ(QDir(QFileInfo(folder).path()).entryList({QLatin1Char('.') + record->uniqueLibraryID() + QLatin1Char('*')},
                                                       QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("cannot save hover frames")));

    // The next write that succeeds replaces the folder whole.
    loader.saveStandardIndexImageWrappers(&newer, *record);
    imagestest::settle();
    // Five and not eight: the new frames take the place of the old three instead of joining them.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 5);
}

TEST(ImageFolders, AFailedWriteDropsThePictureInMemoryAndSaysSo)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(testsupport::makeTempDir() + QStringLiteral("/Holiday.mp4"));
    QStringList shown;
    // The controller outlives this test and the lambda refers to a local list, so the connection
    // is kept to be cut before the list is gone.
    const QMetaObject::Connection hook =
        QObject::connect(&PMMainController::mainController(), &PMMainController::statusFeedback, [&](const QString& text) { shown << text; });
    withFullDisk([&] {
        record->setCoverImage(picture(1600, 1200, Qt::blue));
        record->setPosterImage(picture(1600, 900, Qt::green));
        PMMovieRepresentationImageLoader::defaultLoader().waitForSaveQueue();
    });
    imagestest::settle();
    // Cut only after settling, so that the messages about both failed writes have been collected.
    QObject::disconnect(hook);
    // A picture that never reached the disk must not stay in memory either, or the record would
    // show one that is gone at the next start.
    EXPECT_FALSE(record->cachedCoverImage());
    EXPECT_FALSE(record->cachedPosterImage());
    EXPECT_FALSE(QFileInfo::exists(record->coverImageBasePath() + QStringLiteral(".jpg")));
    // Guards the two indexed reads below. The cover was set first, so its message is expected
    // first.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("cover")) && shown[0].contains(record->displayName())) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("preview"))) << shown[1].toStdString();

    // A write that succeeds keeps the picture.
    const ImagePtr kept = picture(160, 120, Qt::red);
    record->setCoverImage(kept);
    imagestest::settle();
    EXPECT_EQ(record->cachedCoverImage(), kept);
}

TEST(ImageFolders, AStaleReducedCopyIsDropped)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("covers"));
    const QString id = newID();
    auto& loader = PMMovieRepresentationImageLoader::defaultLoader();
    ASSERT_TRUE(save(picture(800, 600, Qt::red), folder, id));
    // Taken between the two saves, this number belongs to the red cover and is outdated as soon as
    // the blue one is saved.
    const quint64 readAt = loader.imageGeneration(true, id);
    const QByteArray fromOld = underscoreImageJPEGRepresentation(picture(800, 600, Qt::red));
    ASSERT_TRUE(save(picture(800, 600, Qt::blue), folder, id)); // replaced meanwhile
    underscore(folder, id, fromOld, readAt);
    // The late copy is dropped, not stored: a red reduced copy beside a blue cover would show the
    // wrong picture wherever the small one is used.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/_/") + id + QStringLiteral(".jpg")));
    underscore(folder, id, underscoreImageJPEGRepresentation(picture(800, 600, Qt::blue)), loader.imageGeneration(true, id));
    EXPECT_TRUE(nearColour(centreColour(folder + QStringLiteral("/_/") + id + QStringLiteral(".jpg")), Qt::blue));

    // A reduced copy still waiting for its write is no longer served once a new picture comes.
    loader.saveUnderscoreCoverImageJPEGRepresentation(fromOld, folder + QStringLiteral("/_/") + id, id, loader.imageGeneration(true, id));
    // The loader takes the red data this time because the generation is current: the number
    // decides, not the pixels. The check comes before any wait, while the copy is still queued.
    EXPECT_FALSE(loader.pendingUnderscoreCoverJPEGRepresentation(id).isEmpty());
    bool done = false;
    loader.saveImage(picture(800, 600, Qt::green), true, folder, id, false, nullptr, [&](bool) { done = true; });
    // Dropped by the call to saveImage() itself, before the new cover is written.
    EXPECT_TRUE(loader.pendingUnderscoreCoverJPEGRepresentation(id).isEmpty());
    // The answer writes to a local variable, so the test may not end before it has come.
    testsupport::waitUntil([&] { return done; });
}

TEST(ImageFolders, HostileIDsTouchNothing)
{
    const QString root = testsupport::makeTempDir(QStringLiteral("library"));
    const QString folder = root + QStringLiteral("/Cover Images");
    QDir().mkpath(folder + QStringLiteral("/_"));
    // This is the file that the id "../precious" would reach from the cover folder once .jpg is
    // added.
    testsupport::writeFile(root + QStringLiteral("/precious.jpg"), "keep");
    testsupport::writeFile(folder + QStringLiteral("/_.jpg"), "keep");
    for (const char* id : {"..", "", "a/b", "../precious", "."}) {
        // A null picture tries the removal and the next line the write: both paths have to check
        // the id for themselves.
        EXPECT_FALSE(save(nullptr, folder, QString::fromLatin1(id))) << id;
        EXPECT_FALSE(save(picture(10, 10, Qt::red), folder, QString::fromLatin1(id))) << id;
    }
    EXPECT_EQ(testsupport::readFile(root + QStringLiteral("/precious.jpg")), "keep");
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/_.jpg")), "keep");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

TEST(ImageFolders, OversizedPicturesAreRefused)
{
    // A PNG header announcing 60000 × 60000 pixels is refused before anything is allocated.
    const QString path = testsupport::makeTempDir(QStringLiteral("hostile")) + QStringLiteral("/huge.png");
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // 60000 x 60000 is 3.6 billion pixels, or 14.4 GB at four bytes each.
    png += QByteArray::fromHex("0000ea600000ea600806000000"); // width, height, depth 8, RGBA
    png += QByteArray::fromHex("80d27542");                    // its CRC
    png += QByteArray::fromHex("0000000049444154" "35af061e");  // an empty IDAT
    png += QByteArray::fromHex("0000000049454e44" "ae426082");  // IEND
    testsupport::writeFile(path, png);
    testsupport::LogCapture log;
    // With no image data the file could not be decoded anyway, so a null result alone proves
    // little. The log text below shows that the size was the reason.
    EXPECT_FALSE(PMImageWithContentsOfFile(path));
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("too many")));
}

TEST(ImageFolders, ScaledDecodingOfReducedCopies)
{
    const QString path = testsupport::makeTempDir(QStringLiteral("reduced")) + QStringLiteral("/a.jpg");
    ASSERT_TRUE(picture(462, 346, Qt::red)->pixels().save(path, "JPEG", 85));
    // The size is a box to fit: 462 x 346 scaled to a width of 120 is about 120 x 90.
    const ImagePtr image = PMImageWithContentsOfFile(path, QSize(120, 120));
    ASSERT_TRUE(image);
    EXPECT_LE(image->pixels().width(), 120);
    EXPECT_EQ(PMImageWithContentsOfFile(path)->pixels().size(), QSize(462, 346));
}

TEST(MovieRecordImages, PosterSizeAndAspectRatio)
{
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/a.mov"));
    // -1 stands for "no size known". No movie needs to exist at this path for the record to
    // answer.
    EXPECT_EQ(record->thumbnailImageAspectRatio(), -1.0);
    record->setThumbnailSizeDescription(QStringLiteral("{1920, 1080}"));
    EXPECT_DOUBLE_EQ(record->thumbnailImageAspectRatio(), 1920.0 / 1080.0);
    // Replaces the stored text with the picture's own size, width first, and the ratio follows:
    // 300 / 200 = 1.5.
    record->updateThumbnailSizeDescriptionWithImage(picture(300, 200, Qt::red));
    EXPECT_EQ(record->userSettings()->value(QStringLiteral("Poster Image Size")).string(), QStringLiteral("{300, 200}"));
    EXPECT_DOUBLE_EQ(record->thumbnailImageAspectRatio(), 1.5);
    record->setThumbnailSizeDescription(QString());
    // Clearing the description removes the setting altogether instead of storing an empty text.
    EXPECT_FALSE(record->userSettings()->contains(QStringLiteral("Poster Image Size")));
    EXPECT_EQ(record->thumbnailImageAspectRatio(), -1.0);
}

// Sizes stored by earlier versions or edited by hand: whole pixels, fractions, exponents,
// spaces, and texts that are no size (no ratio, never a guess).
TEST(MovieRecordImages, StoredSizeTextsGiveTheirRatio)
{
    const struct {
        const char* text;
        double ratio;
    } cases[] = {
        {"{1920, 1080}", 1920.0 / 1080.0},
        {"  { 640 ,480 } ", 640.0 / 480.0},
        {"{1280.5, 720.25}", 1280.5 / 720.25},
        {"{1e3, 5E2}", 2.0},
        {"{123456789012345678, 2}", 123456789012345678.0 / 2.0},
        {"{0, 1080}", 0.0},
        {"{1920, 0}", -1.0},
        {"{-16, 9}", -1.0},
        {"{16, -9}", -1.0},
        {"{1920 1080}", -1.0},
        {"{1920, 1080, 1}", -1.0},
        {"{1920, }", -1.0},
        {"{, 1080}", -1.0},
        {"{1920, 10x80}", -1.0},
        {"{16\u0660, 9}", -1.0},
        {"1920, 1080", -1.0},
        {"", -1.0},
    };
    for (const auto& c : cases) {
        // A new record for each text, so that a ratio left from the case before cannot hide a text
        // that was not understood.
        auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/b.mov"));
        record->setThumbnailSizeDescription(QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(record->thumbnailImageAspectRatio(), c.ratio) << c.text;
    }
}
