/*
 * Checks image transforms, blurs and drawing helpers on pictures generated in memory, apart from
 * one test that grabs frames from a fixture clip. Most tests build a source, pass it through one
 * function and compare the size in points, the pixel size, sampled colours or the origin fields
 * stored on the result. Comparing two ImagePtr values asks whether the very same object came back,
 * which is how the tests tell reuse from a new rendering. The backing scale and the frame
 * transform are set through free functions and outlive a test, so the test that changes one puts
 * it back; expectations elsewhere count on a scale of 1.
 */
#include "common/MediaFixtures.h"
#include "images/NSImage+PMTransform.h"
#include "library/model/PMMainController.h"
#include "images/PMImageServices.h"
#include "library/model/PMMovie.h"
#include "platform/ImageProcessing.h"
#include "images/NSImage+PMBlurredImages.h"
#include "ui/kit/NSImage+PMDrawing.h"

#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include <cmath>

using platform::Image;
using platform::ImagePtr;

namespace {

// The default colour is opaque and has three different channels. At one pixel per point, w and h
// are both the pixel size and the size in points.
ImagePtr solid(int w, int h, QColor color = QColor(200, 100, 50))
{
    QImage pixels(w, h, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(color);
    return Image::make(std::move(pixels));
}

// The first four values are fractions of the source: x 0.25 and w 0.5 of a 200 wide picture select
// columns 50 to 149. The w+ entry lets the cut grow sideways: 1.5 turns that 100 x 100 cut into
// 150 x 100, while 0 leaves it as asked.
platform::DictionaryPtr area(double x, double y, double w, double h, double widest)
{
    auto d = std::make_shared<platform::Dictionary>();
    d->setValue(QStringLiteral("x"), x);
    d->setValue(QStringLiteral("y"), y);
    d->setValue(QStringLiteral("w"), w);
    d->setValue(QStringLiteral("h"), h);
    d->setValue(QStringLiteral("w+"), widest);
    return d;
}

} // namespace

TEST(ImageTransform, SizesFromTheSettings)
{
    const struct {
        const char* name;
        QSize source;
        bool flip;
        // Degrees, clockwise when positive. A crooked turn yields the bounding box with fractions
        // dropped: 100 x 50 at 30 degrees needs 86.6 + 25 = 111.6 by 50 + 43.3 = 93.3, so 111 x
        // 93.
        int angle;
        platform::DictionaryPtr area;
        // Height divided by width, with the width kept: 0.75 on a 200 x 100 picture gives 200 x
        // 150.
        std::optional<double> ratio;
        // A positive size is a box to cover, so the larger of the two factors wins: 1000 x 500
        // over 200 x 200 takes 0.4 and gives 400 x 200. A negative size limits the area instead:
        // 400 x 100 holds four times 100 x 100, so each side is halved to 200 x 50. Zero means no
        // limit, and a picture already below the maximum is not enlarged.
        QSizeF maximum;
        // The natural size is taken after turning, cropping and the ratio but before the maximum
        // applies, so the two differ only in the rows that shrink.
        QSizeF natural, points;
    } cases[] = {
        {"turned 30 degrees", {100, 50}, false, 30, nullptr, {}, QSizeF(0, 0), {111, 93}, {111, 93}},
        {"turned 90 degrees", {100, 50}, false, 90, nullptr, {}, QSizeF(0, 0), {50, 100}, {50, 100}},
        {"turned -90 degrees", {100, 50}, false, -90, nullptr, {}, QSizeF(0, 0), {50, 100}, {50, 100}},
        {"turned 180 degrees", {100, 50}, false, 180, nullptr, {}, QSizeF(0, 0), {100, 50}, {100, 50}},
        {"visible area", {200, 100}, false, 0, area(0.25, 0, 0.5, 1, 0), {}, QSizeF(0, 0), {100, 100}, {100, 100}},
        {"visible area widened", {200, 100}, false, 0, area(0.25, 0, 0.5, 1, 1.5), {}, QSizeF(0, 0), {150, 100}, {150, 100}},
        {"maximum size covered", {1000, 500}, false, 0, nullptr, {}, {200, 200}, {1000, 500}, {400, 200}},
        {"maximum area", {400, 100}, false, 0, nullptr, {}, {-100, -100}, {400, 100}, {200, 50}},
        {"aspect ratio", {200, 100}, false, 0, nullptr, 0.75, QSizeF(0, 0), {200, 150}, {200, 150}},
        {"flipped", {30, 20}, true, 0, nullptr, {}, QSizeF(0, 0), {30, 20}, {30, 20}},
        {"smaller than the maximum", {100, 50}, false, 0, nullptr, {}, {200, 200}, {100, 50}, {100, 50}},
    };
    for (const auto& c : cases) {
        // Adds the row's name to each failure in this pass, since the expectations below are the
        // same for every row.
        SCOPED_TRACE(c.name);
        const ImagePtr source = solid(c.source.width(), c.source.height());
        const ImagePtr result = imageWithImage(source, c.flip, c.angle, c.area, c.ratio, c.maximum, false);
        // A fatal check, because the next lines dereference the result; a null one ends the whole
        // test, not just this row.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->associatedNaturalSize, c.natural);
        EXPECT_EQ(result->size(), c.points);
        EXPECT_EQ(QSizeF(result->pixels().size()), c.points); // at scale 1
    }
}

// The asked cut covers columns 50 to 149 with its centre at 100. Widened to 150 about that centre
// it covers 25 to 174, so the red begins at column 25 of the result.
TEST(ImageTransform, WideningKeepsTheRequestedCentreAndScalesTheRatio)
{
    // A red column where the area asks for it, so the widened cut shows where it went.
    QImage pixels(200, 100, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::white);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the pixels are handed on.
    QPainter(&pixels).fillRect(QRect(50, 0, 100, 100), Qt::red);
    const ImagePtr result = imageWithImage(Image::make(pixels), false, 0, area(0.25, 0, 0.5, 1, 1.5), 1.0, QSizeF(0, 0), false);
    // The ratio 1.0 shrinks by 100 / 150: the natural height becomes 150 × 2/3.
    EXPECT_EQ(result->associatedNaturalSize, QSizeF(150, 100));
    // 25 columns of white either side of the red.
    EXPECT_EQ(QColor(result->pixels().pixel(5, 50)), QColor(Qt::white));
    // Column 75 of the result is source column 100, the centre of the requested area; columns 5
    // and 145 are source columns 30 and 170, both outside the red.
    EXPECT_EQ(QColor(result->pixels().pixel(75, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(result->pixels().pixel(145, 50)), QColor(Qt::white));
}

TEST(ImageTransform, IdentityNothingAndOrigins)
{
    const ImagePtr source = solid(64, 48);
    source->associatedSourceType = PMImageSourceTypeUnderscore;
    source->associatedSourcePath = QStringLiteral("/covers/a.jpg");
    // With no flip, turn, area, ratio or maximum there is nothing to render, and the source object
    // itself is returned with its origin fields unchanged.
    const ImagePtr same = imageWithImage(source, false, 0, nullptr, {}, QSizeF(0, 0), false);
    EXPECT_EQ(same, source);
    EXPECT_EQ(same->associatedNaturalSize, QSizeF(64, 48));
    EXPECT_EQ(same->associatedSourceType, PMImageSourceTypeUnderscore);

    // Covering 16 x 16 shrinks the 64 x 48 picture by a third of its size per side, which needs a
    // new object. A merely scaled picture still names the file it came from, but its source type
    // changes.
    const ImagePtr scaled = imageWithImage(source, false, 0, nullptr, {}, QSizeF(16, 16), false);
    EXPECT_NE(scaled, source);
    EXPECT_EQ(scaled->associatedSourceType, 8 | 48);
    EXPECT_EQ(scaled->associatedSourcePath, source->associatedSourcePath);

    // A turned picture no longer matches the file, so the path is dropped, and the source type
    // differs from that of a scaled one.
    const ImagePtr turned = imageWithImage(source, false, 90, nullptr, {}, QSizeF(0, 0), false);
    EXPECT_EQ(turned->associatedSourceType, 8 | 16);
    EXPECT_TRUE(turned->associatedSourcePath.isEmpty());

    // Three ways to have no picture: a null pointer, an image without pixels, and one whose size
    // is under a point. Each gives a black 1 x 1 image rather than null, and the flip, the turn
    // and the maximum have no effect on its size.
    for (const ImagePtr& nothing : {ImagePtr(), std::make_shared<Image>(), Image::make(QImage(1, 1, QImage::Format_ARGB32), QSizeF(0.5, 0.5))}) {
        const ImagePtr black = imageWithImage(nothing, true, 30, nullptr, {}, QSizeF(10, 10), false);
        ASSERT_TRUE(black);
        EXPECT_EQ(black->pixels().size(), QSize(1, 1));
        EXPECT_EQ(QColor(black->pixels().pixel(0, 0)), QColor(Qt::black));
        EXPECT_EQ(black->associatedNaturalSize, QSizeF(1, 1));
    }
}

TEST(ImageTransform, DevicePixelsFollowTheLargestScale)
{
    // The scale must be set before the call, as it decides how many pixels are rendered: 400 x 225
    // points at 2 need 800 x 450 pixels, which the large source can supply. It goes back to 1
    // straight after, because the other tests expect one pixel per point.
    PMSetLargestBackingScaleFactor(2.0);
    const ImagePtr result = imageWithImage(solid(3840, 2160), false, 0, nullptr, {}, QSizeF(400, 225), false);
    PMSetLargestBackingScaleFactor(1.0);
    EXPECT_EQ(result->size(), QSizeF(400, 225));
    EXPECT_EQ(result->pixels().size(), QSize(800, 450));
}

TEST(ImageTransform, FlipAndQuarterTurnsMovePixels)
{
    QImage pixels(4, 2, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::black);
    pixels.setPixel(0, 0, qRgb(255, 0, 0)); // top left
    const ImagePtr source = Image::make(pixels);
    // The flip mirrors left and right: in a picture 4 wide, column 0 moves to column 3 and the row
    // stays.
    EXPECT_EQ(QColor(imageWithImage(source, true, 0, nullptr, {}, QSizeF(0, 0), false)->pixels().pixel(3, 0)), QColor(Qt::red));
    // A clockwise quarter turn brings the top left to the top right.
    const ImagePtr turned = imageWithImage(source, false, 90, nullptr, {}, QSizeF(0, 0), false);
    // Fatal, since the pixel read next exists only if the sides were swapped. The turn sends (x,
    // y) to (height - 1 - y, x), so (0, 0) lands on (1, 0).
    ASSERT_EQ(turned->pixels().size(), QSize(2, 4));
    EXPECT_EQ(QColor(turned->pixels().pixel(1, 0)), QColor(Qt::red));
}

TEST(ImageTransform, CrookedTurnsFillTheCornersWithTheMirroredPicture)
{
    // The result is 111 x 93, which makes (110, 92) its last pixel.
    const ImagePtr result = imageWithImage(solid(100, 50, Qt::green), false, 30, nullptr, {}, QSizeF(0, 0), false);
    // No transparent corner: the mirrored copies cover what the turn leaves empty.
    for (const QPoint corner : {QPoint(0, 0), QPoint(110, 0), QPoint(0, 92), QPoint(110, 92)})
        EXPECT_EQ(qAlpha(result->pixels().pixel(corner)), 255) << corner.x() << "," << corner.y();
}

TEST(ImageTransform, ShrinkingAveragesTheArea)
{
    // Premultiplied and opaque pictures, halved exactly (1024 x 128) or not (1000 x 100).
    for (const auto format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32})
        for (const QSize size : {QSize(1000, 100), QSize(1024, 128)}) {
            // The two sizes matter because 1024 x 128 can be halved evenly many times, while 1000
            // x 100 soon leaves an odd side; both must give the same mean.
            QImage pixels(size, format);
            pixels.fill(Qt::blue);
            QPainter(&pixels).fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::red);
            const QImage one = platform::scaledImageAveragingArea(pixels, QSize(1, 1));
            const QColor mean(one.pixel(0, 0));
            // Half red and half blue average to 127.5 per channel, and the tolerance of 2 leaves
            // room for rounding. A scaler that only sampled a few pixels could return pure red or
            // pure blue instead.
            EXPECT_NEAR(mean.red(), 128, 2) << size.width();
            EXPECT_NEAR(mean.blue(), 128, 2) << size.width();
            EXPECT_EQ(mean.green(), 0) << size.width();
            EXPECT_EQ(mean.alpha(), 255) << size.width();
        }
}

TEST(ImageTransform, AnimationFramesAreConvertedInOrder)
{
    std::vector<platform::AnimationFrameRecord> frames;
    for (const QColor color : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        QImage frame(40, 20, QImage::Format_ARGB32_Premultiplied);
        frame.fill(color);
        frames.push_back({frame, 0.3});
    }
    const ImagePtr animated = Image::imageWithAnimationFrames(frames);
    // The final true asks for the animation frames as well as the still. Covering 10 x 10 halves
    // the 40 x 20 frames to 20 x 10.
    const ImagePtr result = imageWithImage(animated, false, 0, nullptr, {}, QSizeF(10, 10), true);
    // Fatal, because the frames are indexed below. Finding blue at index 2 shows that the order
    // was kept.
    ASSERT_EQ(result->associatedAnimationFrames.size(), 3u);
    EXPECT_EQ(result->associatedAnimationFrames[0].image.size(), QSize(20, 10));
    EXPECT_EQ(QColor(result->associatedAnimationFrames[2].image.pixel(5, 5)), QColor(Qt::blue));
    EXPECT_EQ(result->associatedAnimationDuration, 1.0); // 0.9 s rounds to 1
}

TEST(ImageTransform, AnimationFramesHaveTheStillsSizeWithAWidenedAreaAndARatio)
{
    std::vector<platform::AnimationFrameRecord> frames;
    for (const QColor color : {QColor(Qt::red), QColor(Qt::green)}) {
        QImage frame(200, 100, QImage::Format_ARGB32_Premultiplied);
        frame.fill(color);
        frames.push_back({frame, 0.5});
    }
    const ImagePtr animated = Image::imageWithAnimationFrames(frames);
    // The area asks for 100 x 100 and is widened to 150 x 100; the ratio of 0.5 is scaled
    // with the widening once, to 150 x 50, for the still and every frame alike.
    const ImagePtr result = imageWithImage(animated, false, 0, area(0.25, 0, 0.5, 1, 1.5), 0.5, QSizeF(0, 0), true);
    // Without this count the loop below would pass on an empty list. Had the ratio been scaled
    // twice, the height would be 150 x 2/9, about 33, and not 50.
    ASSERT_EQ(result->associatedAnimationFrames.size(), 2u);
    EXPECT_EQ(result->size(), QSizeF(150, 50));
    for (const auto& frame : result->associatedAnimationFrames)
        EXPECT_EQ(frame.image.size(), QSize(150, 50));
}

TEST(ImageTransform, GrabbedMovieFramesGoThroughTheTransform)
{
    // Has to run before the first grab, which relies on the installed services to transform the
    // frame.
    PMInstallImageServices();
    const PMAssetPtr clip = PMMovie::assetWithURL(QUrl::fromLocalFile(testsupport::media::fixtures().numbered()), QStringLiteral("N"), nullptr);
    // A quarter turn of the 64 x 32 clip stands it up; a ratio of 1 makes it square.
    const ImagePtr turned = frameImageAtTime(clip, 1.0, false, 90, nullptr, platform::Value(), QSizeF());
    ASSERT_TRUE(turned);
    // QSizeF() is (-1, -1) in Qt, yet the turned frame keeps its full 32 x 64. For a grabbed frame
    // it therefore means no maximum, unlike the negative sizes in the table above, which limit the
    // area.
    EXPECT_EQ(turned->size(), QSizeF(32, 64));
    const ImagePtr square = frameImageAtTime(clip, 1.0, false, 0, nullptr, platform::Value(1.0), QSizeF());
    ASSERT_TRUE(square);
    EXPECT_EQ(square->size(), QSizeF(64, 64));
    // A ratio that is no number is none.
    EXPECT_EQ(frameImageAtTime(clip, 1.0, false, 0, nullptr, platform::Value(), QSizeF())->size(), QSizeF(64, 32));
    // A maximum size is covered, one side matching it.
    EXPECT_EQ(frameImageAtTime(clip, 1.0, true, 0, nullptr, platform::Value(), QSizeF(16, 16))->size(), QSizeF(32, 16));
    // Clears the transform so that it does not stay in place for tests that run later.
    PMSetFrameImageTransform(nullptr);
}

TEST(ImageTransform, DrawingIntoABitmapOfExactPixels)
{
    // A pixel width of zero, or a missing drawing function in the next line, gives null instead of
    // an empty bitmap.
    EXPECT_FALSE(imageWithSize(QSizeF(10, 10), 0, 10, PMImageInterpolation::High, [](QPainter&, const QRectF&) {}));
    EXPECT_FALSE(imageWithSize(QSizeF(10, 10), 10, 10, PMImageInterpolation::High, nullptr));
    // The point size and the pixel size are given separately: 10 x 5 points in 20 x 10 pixels is a
    // scale of 2, whatever the backing scale is. The callback fills the rectangle it is handed.
    const ImagePtr image = imageWithSize(QSizeF(10, 5), 20, 10, PMImageInterpolation::High,
                                         [](QPainter& painter, const QRectF& rect) { painter.fillRect(rect, Qt::red); });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSizeF(10, 5));
    EXPECT_EQ(image->pixels().size(), QSize(20, 10));
}

// ---- Blur

TEST(BlurredImages, BoxSizesAndRadii)
{
    // Zero and negative radii mean no box. The positive radii listed give odd sizes, a little
    // under twice the radius from 7 upwards, and a huge radius stops at the maximum. An odd box
    // has a middle pixel, so the blur does not shift the picture.
    const struct {
        double radius;
        int box;
    } boxes[] = {{0, 0}, {-3, 0}, {1, 3}, {7, 13}, {10, 19}, {20, 39}, {100, 189}, {1e9, platform::kMaximumBoxSize}};
    for (const auto& b : boxes)
        EXPECT_EQ(platform::boxSizeForBlurRadius(b.radius), b.box) << b.radius;
    // The radius is 5% of the longer side, held between 10 and 50: 600 x 0.05 = 30 passes
    // unchanged.
    EXPECT_EQ(blurRadiusForSize(QSizeF(100, 100)), 10.0);   // 5 is raised
    EXPECT_EQ(blurRadiusForSize(QSizeF(2000, 1000)), 50.0); // 100 is capped
    EXPECT_EQ(blurRadiusForSize(QSizeF(600, 300)), 30.0);
}

TEST(BlurredImages, BoxConvolutionMatchesAReferenceConvolution)
{
    // Small on purpose: boxes of 31 and more reach past both edges from each pixel, so the
    // clamping is exercised everywhere.
    QImage source(13, 9, QImage::Format_ARGB32_Premultiplied);
    // A fixed seed gives the same noise on each run; the unsigned arithmetic below wraps around by
    // definition.
    std::uint32_t seed = 7;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            seed = seed * 1103515245 + 12345;
            // The top seven bits give 0 to 127, so alpha runs from 128 to 255. Taking each colour
            // modulo a + 1 keeps it at or below alpha, as a premultiplied pixel requires.
            const int a = 128 + int(seed >> 25);
            source.setPixel(x, y, qRgba(int(seed >> 8) % (a + 1), int(seed >> 16) % (a + 1), int(seed >> 4) % (a + 1), a));
        }
    for (const int k : {1, 3, 5, 11, 31, 189, platform::kMaximumBoxSize}) {
        QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
        platform::boxConvolve(source, result, k);
        // Reference: the horizontal mean of clamped neighbours, rounded, then the vertical one.
        const auto clampX = [&](int x) { return std::clamp(x, 0, source.width() - 1); };
        const auto clampY = [&](int y) { return std::clamp(y, 0, source.height() - 1); };
        QImage middle(source.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                int sum[4] = {};
                // The loop needs an odd k to visit exactly k pixels: k = 3 runs over -1, 0 and 1.
                // With an even k it would add k + 1 values and still divide by k.
                for (int i = -k / 2; i <= k / 2; ++i) {
                    const QRgb p = source.pixel(clampX(x + i), y);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p);
                }
                // Adding k / 2 before dividing rounds to the nearest value: for k = 3 a sum of 5
                // becomes (5 + 1) / 3 = 2, where plain division gives 1.
                middle.setPixel(x, y, qRgba((sum[0] + k / 2) / k, (sum[1] + k / 2) / k, (sum[2] + k / 2) / k, (sum[3] + k / 2) / k));
            }
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                int sum[4] = {};
                for (int i = -k / 2; i <= k / 2; ++i) {
                    // Reads the rounded result of the first pass, not the source. Rounding only
                    // once at the end could differ by one, and the comparison below allows no
                    // difference.
                    const QRgb p = middle.pixel(x, clampY(y + i));
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p);
                }
                const QRgb expected = qRgba((sum[0] + k / 2) / k, (sum[1] + k / 2) / k, (sum[2] + k / 2) / k, (sum[3] + k / 2) / k);
                ASSERT_EQ(result.pixel(x, y), expected) << "box " << k << " at " << x << "," << y;
            }
    }
}

TEST(BlurredImages, SaturationKeepsGreysAndTheLooksApply)
{
    // Each column of weights must add up to 1, so a grey pixel with three equal channels comes out
    // as the same grey, even at the saturation of -1 used below.
    const platform::ColorMatrix m = platform::saturationMatrix(1.8);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(m[0][i] + m[1][i] + m[2][i], 1.0, 1e-12);
    QImage grey(4, 4, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(120, 120, 120));
    QImage out;
    // The output starts as a null image; the call gives it its size and pixels.
    platform::matrixMultiply(grey, out, platform::saturationMatrix(-1.0));
    EXPECT_NEAR(qRed(out.pixel(1, 1)), 120, 1);
    EXPECT_NEAR(qBlue(out.pixel(1, 1)), 120, 1);

    // Radius 0, saturation 1: only redrawn and tinted.
    const ImagePtr red = solid(10, 10, Qt::red);
    // An invalid QColor stands for no tint, so the red must come through unchanged.
    const ImagePtr plain = blurredImageWithImage(red, 0.0, 1.0, QColor(), nullptr);
    EXPECT_EQ(QColor(plain->pixels().pixel(5, 5)), QColor(Qt::red));
    // A zero dimension gives null, as it does for imageWithSize, although the source and the point
    // size are usable.
    EXPECT_FALSE(blurredImageWithImage(red, QSizeF(10, 10), 0, 10, false, 5, 1, QColor(), nullptr));
    const ImagePtr dark = darkBlurredImage(solid(40, 30, Qt::white));
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->size(), QSizeF(40, 30));
    // A tint at 0.73 lets 0.27 of the white through, about 69 of 255; the rest of the allowance is
    // for the tint's own brightness.
    EXPECT_LT(qRed(dark->pixels().pixel(20, 15)), 100); // white under a dark tint at 0.73
}

TEST(BlurredImages, EachFixedLookLaysItsTintOverTheBlur)
{
    // Over a black picture the blur changes nothing: what shows is each look's tint at its
    // opacity (white 1.0 at 0.3, white 0.97 at 0.82, the colour at 0.6).
    const ImagePtr black = solid(40, 30, Qt::black);
    // The expected values follow from opacity x white x 255: 0.3 gives 76.5, 0.82 x 0.97 gives
    // about 203, and 0.6 gives 153 in the red channel alone. The check allows 2 either way for
    // rounding.
    struct Case {
        const char* look;
        ImagePtr image;
        QColor expected;
    } cases[] = {
        {"light", lightBlurredImage(black), QColor(77, 77, 77)},
        {"extra light", extraLightBlurredImage(black), QColor(202, 202, 202)},
        {"tinted red", blurredImageTintedWithColor(black, Qt::red), QColor(153, 0, 0)},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(k.image) << k.look;
        EXPECT_EQ(k.image->size(), QSizeF(40, 30)) << k.look;
        const QColor centre(k.image->pixels().pixel(20, 15));
        EXPECT_NEAR(centre.red(), k.expected.red(), 2) << k.look;
        EXPECT_NEAR(centre.green(), k.expected.green(), 2) << k.look;
        EXPECT_NEAR(centre.blue(), k.expected.blue(), 2) << k.look;
    }
}

TEST(BlurredImages, TheCachedCopyIsReusedWhenItFits)
{
    const ImagePtr image = solid(400, 300);
    const ImagePtr first = blurredImageWithSize(image, QSizeF(200, 150), true, nullptr);
    ASSERT_TRUE(first);
    // The blurred copy is stored on the source image, so its reuse depends on asking with the same
    // image object.
    EXPECT_EQ(image->cachedBlurredImage(), first);
    // With true the cached copy must fit the requested size, but half a point of difference is
    // accepted. Two points, as in the next request, are not.
    EXPECT_EQ(blurredImageWithSize(image, QSizeF(200.5, 150.4), true, nullptr), first);
    const ImagePtr other = blurredImageWithSize(image, QSizeF(202, 150), true, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->size(), QSizeF(202, 150));
    // With false the size is not compared: the 202 x 150 copy is returned for a request of 10 x
    // 10. It is the newer copy, so the second rendering has replaced the first.
    EXPECT_EQ(blurredImageWithSize(image, QSizeF(10, 10), false, nullptr), other);
}

// ---- Drawing extensions

TEST(DrawingExtensions, FittingIntoAMaximumSize)
{
    QImage pixels(32, 16, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::red);
    const ImagePtr wide = Image::make(pixels);
    // Unlike the maximum of imageWithImage, this one fits the whole picture inside: 32 x 16
    // becomes 16 x 8, and transparent bands fill the box above and below it.
    const ImagePtr fitted = imageWithMaximumSize(wide, QSizeF(16, 16));
    EXPECT_EQ(fitted->size(), QSizeF(16, 16));
    const QImage& out = fitted->pixels();
    // The sample points are in points, and the bitmap may hold several pixels per point, so each
    // coordinate is multiplied by the ratio.
    const double s = out.devicePixelRatio();
    EXPECT_EQ(qAlpha(out.pixel(int(8 * s), int(2 * s))), 0);   // above the picture
    EXPECT_EQ(QColor(out.pixel(int(8 * s), int(8 * s))), QColor(Qt::red));
    EXPECT_EQ(qAlpha(out.pixel(int(8 * s), int(13 * s))), 0);  // below it: drawn 16 × 8, 4 from the edge

    const ImagePtr small = Image::make(QImage(8, 8, QImage::Format_ARGB32_Premultiplied));
    // Without a margin the small picture is returned as the same object, neither enlarged nor
    // redrawn; the margin of 2 in the next call forces a new image.
    EXPECT_EQ(imageWithMaximumSize(small, QSizeF(16, 16), 1.0, 0.0, true), small);
    EXPECT_EQ(imageWithMaximumSize(small, QSizeF(16, 16), 1.0, 2.0, true)->size(), QSizeF(16, 16)); // enlarged into 12 + 2 × 2
}

TEST(DrawingExtensions, SquaresTintsAndCurvedRectangles)
{
    QImage canvas(100, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    // A null image still yields the target rectangle: the edge is the shorter side, 50, and the
    // square is centred at x = (100 - 50) / 2 = 25.
    EXPECT_EQ(drawAsSquareInRect(nullptr, painter, QRectF(0, 0, 100, 50), QPainter::CompositionMode_SourceOver, 1.0, 0.0, 1.0),
              QRectF(25, 0, 50, 50)); // a maximum edge of 0 is no limit
    // The maximum edge of 10 now decides, giving x = (100 - 10) / 2 = 45 and y = (50 - 10) / 2 =
    // 20.
    EXPECT_EQ(drawAsSquareInRect(nullptr, painter, QRectF(0, 0, 100, 50), QPainter::CompositionMode_SourceOver, 0.5, 10.0, 1.0),
              QRectF(45, 20, 10, 10));
    painter.end();

    QImage shape(10, 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so the half that is not painted must be cleared first.
    shape.fill(Qt::transparent);
    QPainter(&shape).fillRect(QRect(0, 0, 5, 10), Qt::black);
    const ImagePtr tinted = imageTintedWithColor(Image::make(shape), Qt::green);
    EXPECT_EQ(QColor(tinted->pixels().pixel(2, 5)), QColor(Qt::green));
    // The tint replaces the colour but follows the shape's alpha. Alpha is read with qAlpha
    // because building a QColor from a pixel value ignores it.
    EXPECT_EQ(qAlpha(tinted->pixels().pixel(8, 5)), 0);
    const ImagePtr untouched = Image::make(shape);
    // An invalid colour means no tint, and the same object comes back.
    EXPECT_EQ(imageTintedWithColor(untouched, QColor()), untouched);

    // A corner value as small as 0.4 gives a plain rectangle without any curve elements.
    const QPainterPath plain = bezierPathWithCurvedRect(QRectF(0, 0, 20, 10), 0.4);
    EXPECT_EQ(plain.elementCount(), 5); // four lines and the close
    for (int i = 0; i < plain.elementCount(); ++i)
        EXPECT_NE(plain.elementAt(i).type, QPainterPath::CurveToElement);
    const QPainterPath curved = bezierPathWithCurvedRect(QRectF(0, 0, 20, 10), 2.0);
    EXPECT_EQ(curved.elementAt(0).x, 20.0);
    // The path starts on the right edge, 2.28 from the corner for a value of 2.0, so the curve
    // takes up more of the side than a circular arc of that radius would. The comparison allows
    // for the rounding of 10 - 2.28, which binary floating point cannot hold exactly.
    EXPECT_DOUBLE_EQ(curved.elementAt(0).y, 10.0 - 2.28);
    EXPECT_EQ(errorColorWithAlpha(0.5), QColor::fromRgbF(0.6f, 0.0f, 0.0f, 0.5f));
}
