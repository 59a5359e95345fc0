/*
 * Decodes pictures and animations within limits on frame count and memory, and serves them frame
 * by frame. Animations pass through readFrames, which hands each decoded frame to a callback: open
 * stores the frames, while measure adds up their delays and lets the pixels go. An Image starts
 * with a single picture and loads further frames from its file when they are first asked for. Very
 * short delays are corrected when they are read, so stored frames may hold either raw or corrected
 * ones.
 */
#include "platform/Image.h"
#include "platform/ImageReading.h"
#include "platform/RegularFile.h"
#include "platform/media/AnimationFrames.h"

#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>

#include <cmath>

namespace platform {

// Applying this twice changes nothing: 0 becomes 0.1 and stays 0.1, and 0.04 is left alone. Frames
// that frameDelay has already corrected pass through here again.
double PMAnimatedImageFrameDelayFromRawDelay(double seconds)
{
    // Zero, negative and missing delays: browsers and image viewers show such frames for
    // a tenth of a second, and a movie made from them must not stall.
    return seconds < 0.01 ? 0.1 : seconds;
}

double PMAnimatedImageFrameDelay(const AnimatedImageSourcePtr& source, int frameIndex)
{
    return source ? source->frameDelay(frameIndex) : 0.0;
}

// Calls `take` for each frame in order; a false answer from it stops the reading but still counts
// as success. A `maximumBytes` of 0 sets no limit on the total, and `reduceToFit` shrinks the
// frames where an announced total would otherwise be refused. A failure can come after some frames
// were handed over, so the caller must discard those, as open does.
bool AnimatedImageSource::readFrames(const QString& path, qint64 maximumBytes, bool reduceToFit, const FrameHandler& take, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (QString notRegular; !checkRegularFile(path, &notRegular))
        return fail(notRegular);
    const auto tooLarge = [&] { return fail(QStringLiteral("animated image too large: <%1>").arg(path)); };
    // Qt shows animated PNG files as their first picture; FFmpeg reads their frames. The
    // chunk test comes first, so that a still PNG is never decoded twice.
    if (media::isAnimatedPNGFile(path)) {
        std::vector<AnimationFrameRecord> frames;
        QString ignored;
        // A failed decode or a single frame is no error here: the file falls through to Qt and is
        // read as a still picture.
        if (media::decodeAnimationFrames(path, kMaximumFrameCount, kMaximumDecodedBytes, &frames, &ignored) && frames.size() >= 2) {
            qint64 total = 0;
            for (const AnimationFrameRecord& frame : frames)
                total += frame.image.sizeInBytes();
            // The square root is taken because both sides shrink: 400 MB into 100 MB gives 0.5,
            // half the width and half the height, hence a quarter of the bytes.
            const double scale = (maximumBytes > 0 && total > maximumBytes && reduceToFit) ? std::sqrt(double(maximumBytes) / double(total)) : 1.0;
            if (maximumBytes > 0 && total > maximumBytes && !reduceToFit)
                return tooLarge();
            for (AnimationFrameRecord& frame : frames) {
                QImage image = std::move(frame.image);
                // The minimum of 1 x 1 keeps a very thin picture from being scaled to a side of
                // zero, which would give a null image.
                if (scale < 1.0)
                    image = image.scaled((QSizeF(image.size()) * scale).toSize().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                if (!take(std::move(image), frame.duration))
                    break;
            }
            return true;
        }
    }
    QFile file;
    QImageReader reader;
    readerForFile(reader, file, path);
    // Goes by the file's contents, so a picture with the wrong extension is still read; it has to
    // be set before canRead picks the format.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return fail(QStringLiteral("cannot read an image from <%1>: %2").arg(path, reader.errorString()));
    if (QString reason; reader.format().toLower() == "gif" && !checkGIFCanvasOfFile(path, &reason))
        return fail(QStringLiteral("cannot read an image from <%1>: %2").arg(path, reason));
    // What the header announces is checked before any frame is decoded: each frame is
    // decoded at the size of the whole picture, so the count times that size is what the
    // frames will take.
    const QSize size = reader.size();
    // Four bytes a pixel, multiplied in 64 bits: 50,000 x 50,000 pixels take 10,000,000,000 bytes,
    // more than an int holds. An unknown size gives 0 and leaves the checking to the loop.
    qint64 frameBytes = size.isValid() ? qint64(size.width()) * size.height() * 4 : 0;
    const int announced = reader.supportsAnimation() ? reader.imageCount() : 1;
    if (announced > kMaximumFrameCount)
        return fail(QStringLiteral("animated image too large: <%1> has %2 frames").arg(path).arg(announced));
    // Without a positive count there is nothing to multiply, and the running total in the loop has
    // to catch an oversized file.
    const bool overAnnounced = maximumBytes > 0 && announced > 0 && frameBytes * announced > maximumBytes;
    // A single frame above the pixel limit is refused even when reducing is allowed.
    if (frameBytes > kMaximumDecodedImagePixels * 4 || (overAnnounced && !reduceToFit))
        return fail(QStringLiteral("animated image too large: <%1> has %2 frames of %3 x %4 pixels")
                        .arg(path).arg(std::max(announced, 1)).arg(size.width()).arg(size.height()));
    if (overAnnounced) {
        // Each frame is decoded at its own size and reduced at once: one frame at full
        // size is held at a time.
        const double scale = std::sqrt(double(maximumBytes) / double(frameBytes * announced));
        const QSize reduced = QSize(int(size.width() * scale), int(size.height() * scale)).expandedTo(QSize(1, 1));
        reader.setScaledSize(reduced);
        frameBytes = qint64(reduced.width()) * reduced.height() * 4;
    }
    // Qt counts this limit in megabytes, hence the shift by 20. The added one rounds up and avoids
    // 0, which would switch the limit off. Eight bytes a pixel leave room for 16-bit channels.
    reader.setAllocationLimit(int((kMaximumDecodedImagePixels * 8) >> 20) + 1);
    qint64 bytes = 0;
    int count = 0;
    while (reader.canRead()) {
        // Tested with the expected size before decoding, and again below with the real size, since
        // a decoded frame may use another pixel format.
        if (count >= kMaximumFrameCount || (maximumBytes > 0 && bytes + frameBytes > maximumBytes))
            return tooLarge();
        QImage image = reader.read();
        if (image.isNull())
            break; // a broken frame ends the animation; the frames before it stay
        const int delayMs = reader.supportsAnimation() ? reader.nextImageDelay() : 0;
        bytes += image.sizeInBytes();
        if (maximumBytes > 0 && bytes > maximumBytes)
            return tooLarge();
        ++count;
        // Milliseconds become seconds, 40 giving 0.04. A format without animation is done after
        // one picture.
        if (!take(std::move(image), delayMs / 1000.0) || !reader.supportsAnimation())
            break;
    }
    if (count == 0)
        return fail(QStringLiteral("cannot read an image from <%1>: %2").arg(path, reader.errorString()));
    return true;
}

// A positive `fitIntoBytes` turns on reducing and can lower the general limit but not raise it. On
// failure the frames gathered so far go away with the source.
AnimatedImageSourcePtr AnimatedImageSource::open(const QString& path, QString* error, qint64 fitIntoBytes)
{
    auto source = std::make_shared<AnimatedImageSource>();
    source->m_path = path;
    const bool read = readFrames(
        path, fitIntoBytes > 0 ? std::min(fitIntoBytes, kMaximumDecodedBytes) : kMaximumDecodedBytes, fitIntoBytes > 0,
        [&](QImage&& frame, double delay) {
            source->m_frames.push_back({std::move(frame), delay});
            return true;
        },
        error);
    return read ? source : nullptr;
}

bool AnimatedImageSource::measure(const QString& path, int* count, double* duration)
{
    int frames = 0;
    double total = 0.0;
    // No byte limit is passed because no frame is kept; the frame count stays limited. The delays
    // are corrected here, so the sum matches what playing the frames would take.
    const bool read = readFrames(path, 0, false, [&](QImage&&, double delay) {
        ++frames;
        total += PMAnimatedImageFrameDelayFromRawDelay(delay);
        return true;
    });
    if (count)
        *count = read ? frames : 0;
    if (duration)
        *duration = read ? total : 0.0;
    return read;
}

bool AnimatedImageSource::isAnimatedImageFile(const QString& path)
{
    if (!checkRegularFile(path))
        return false;
    // Comes before the Qt test, which accepts just GIF and WebP and would turn an animated PNG
    // away.
    if (media::isAnimatedPNGFile(path))
        return true;
    QFile file;
    QImageReader reader;
    if (!readerForFile(reader, file, path))
        return false;
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    return (format == "gif" || format == "webp") && reader.supportsAnimation() && reader.imageCount() > 1;
}

QImage AnimatedImageSource::imageAtIndex(int index) const
{
    return index >= 0 && index < count() ? m_frames[size_t(index)].image : QImage();
}

double AnimatedImageSource::frameDelay(int index) const
{
    // An index out of range gives 0, unlike an existing frame without a delay, which gives 0.1.
    if (index < 0 || index >= count())
        return 0.0;
    return PMAnimatedImageFrameDelayFromRawDelay(m_frames[size_t(index)].duration);
}

Image::Image(QImage pixels, QSizeF pointSize)
    : m_pixels(std::move(pixels))
{
    // Without a usable point size it follows from the pixels: 200 x 100 at a ratio of 2 gives 100
    // x 50 points. One zero side is enough for the given size to be replaced as a whole.
    if (pointSize.isEmpty() && !m_pixels.isNull()) {
        const qreal ratio = m_pixels.devicePixelRatio() > 0 ? m_pixels.devicePixelRatio() : 1.0;
        pointSize = QSizeF(m_pixels.width() / ratio, m_pixels.height() / ratio);
    }
    m_size = pointSize;
}

ImagePtr Image::make(QImage pixels, QSizeF pointSize)
{
    return std::make_shared<Image>(std::move(pixels), pointSize);
}

ImagePtr Image::imageWithContentsOfFile(const QString& path)
{
    QImage pixels = readImageFile(path);
    if (pixels.isNull())
        return nullptr;
    auto image = make(std::move(pixels));
    // Remembered so that loadFramesIfNeeded can go back to the file for the other frames.
    image->m_filePath = path;
    return image;
}

ImagePtr Image::imageWithAnimationFrames(std::vector<AnimationFrameRecord> frames)
{
    if (frames.empty() || frames.front().image.isNull())
        return nullptr;
    // The first picture has to be taken before the vector is moved away on the next line.
    auto image = make(frames.front().image);
    image->m_frames = std::move(frames);
    image->m_framesLoaded = true;
    return image;
}

QSizeF Image::pixelSizeWithPointsSize(QSizeF pointsSize) const
{
    if (m_pixels.isNull() || m_pixels.height() <= 0)
        return pointsSize;
    return QSizeF(m_pixels.width(), m_pixels.height());
}

ImagePtr Image::anyBitmapImageRep()
{
    if (!isValid())
        return nullptr;
    // Succeeds when a shared pointer already owns this image; otherwise the caller gets a copy it
    // can own.
    if (auto self = weak_from_this().lock())
        return self;
    return std::make_shared<Image>(*this);
}

void Image::loadFramesIfNeeded() const
{
    if (m_framesLoaded)
        return;
    // Set before the attempt, so that a still or unreadable file is not decoded again on each
    // call. The list then stays empty, which the callers take to mean one picture.
    m_framesLoaded = true;
    if (m_filePath.isEmpty())
        return;
    if (const auto source = AnimatedImageSource::open(m_filePath)) {
        if (source->count() >= 2) {
            m_frames.reserve(size_t(source->count()));
            for (int i = 0; i < source->count(); ++i)
                m_frames.push_back({source->imageAtIndex(i), source->frameDelay(i)});
        }
    }
}

int Image::frameCount() const
{
    if (!isValid())
        return 0;
    loadFramesIfNeeded();
    return m_frames.empty() ? 1 : int(m_frames.size());
}

void Image::setCurrentFrame(int index)
{
    // Ignoring a bad index here is what lets currentFrameImage and currentFrameDuration use
    // m_currentFrame without a check.
    if (index >= 0 && index < frameCount())
        m_currentFrame = index;
}

QImage Image::currentFrameImage() const
{
    loadFramesIfNeeded();
    if (m_frames.empty())
        return m_pixels;
    return m_frames[size_t(m_currentFrame)].image;
}

double Image::currentFrameDuration() const
{
    loadFramesIfNeeded();
    if (m_frames.empty())
        return 0.0;
    return PMAnimatedImageFrameDelayFromRawDelay(m_frames[size_t(m_currentFrame)].duration);
}

// Answers nullptr for a picture that does not move. The file behind the URL is tried first;
// failing that, the frames of the image itself are used, and `source` is then left untouched.
ImagePtr Image::animatedBitmapImageRepWithURL(const QUrl& url, int* numberOfFrames, double* duration, AnimatedImageSourcePtr* source)
{
    const ImagePtr rep = anyBitmapImageRep();
    if (!rep)
        return nullptr;
    if (url.isLocalFile()) {
        if (auto opened = AnimatedImageSource::open(url.toLocalFile()); opened && opened->count() >= 2) {
            double total = 0.0;
            for (int i = 0; i < opened->count(); ++i)
                total += PMAnimatedImageFrameDelay(opened, i);
            if (total > 0.01) {
                if (numberOfFrames)
                    *numberOfFrames = opened->count();
                if (duration)
                    *duration = total;
                if (source)
                    *source = std::move(opened);
                return rep;
            }
        }
    }
    const int frames = rep->frameCount();
    if (frames < 2)
        return nullptr;
    if (numberOfFrames)
        *numberOfFrames = frames;
    if (duration) {
        double total = 0.0;
        // The representation can be this very image, so stepping through its frames for their
        // delays must end with the shown frame put back.
        const int current = rep->currentFrame();
        for (int i = frames - 1; i >= 0; --i) {
            rep->setCurrentFrame(i);
            total += rep->currentFrameDuration();
        }
        rep->setCurrentFrame(current);
        *duration = total;
    }
    return rep;
}

} // namespace platform
