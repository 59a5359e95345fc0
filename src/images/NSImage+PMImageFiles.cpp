/*
 * Finds cover and poster pictures on disk and turns pictures into JPEG, PNG or TIFF data, in
 * memory or written to a file. The lookups append an extension to a base path and hand it to one
 * reader, which answers with null when there is nothing usable. The encoders share one routine
 * that reports failure as an empty array, and the file writers turn that into false and an error
 * text. Whether TIFF files are looked for, and how large a reduced copy may be, comes from
 * settings that are read on first use and then stay fixed for the process.
 */
#include "images/NSImage+PMImageFiles.h"

#include "foundation/PMLog.h"
#include "images/NSImage+PMTransform.h"
#include "platform/ImageProcessing.h"
#include "platform/ImageReading.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <cmath>

using platform::Image;
using platform::ImagePtr;

namespace {

// A negative quality or compression leaves the writer's own default in place. An empty result
// stands for a missing picture as well as a failed write.
QByteArray encode(const ImagePtr& image, const char* format, int quality, int compression)
{
    if (!image || !image->isValid())
        return {};
    QImage pixels = image->pixels();
    if (qstrcmp(format, "jpeg") == 0 && pixels.hasAlphaChannel()) {
        // JPEG keeps no transparency: what is transparent shows black, as drawn on black.
        QImage opaque(pixels.size(), QImage::Format_RGB32);
        opaque.fill(Qt::black);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, pixels);
        // The painter has to let go of the bitmap before it is moved away below.
        painter.end();
        pixels = std::move(opaque);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (compression >= 0)
        writer.setCompression(compression);
    // Bytes written before a failure are dropped, so no caller sees half a file.
    if (!writer.write(pixels))
        return {};
    return data;
}

// Brings a factor to the writer's 0 to 100 scale: 0.85 gives 85, 1.7 gives 100, and NaN or
// infinity counts as 0.95 and gives 95. The result is not negative, which encode would take as
// "use the default".
int qualityForFactor(double factor)
{
    return int(std::lround(std::clamp(std::isfinite(factor) ? factor : 0.95, 0.0, 1.0) * 100.0));
}

bool writeData(const QByteArray& data, const QString& path, QString* error)
{
    // Stops before the path is touched, so a failed encoding leaves a file already there as it
    // was.
    if (data.isEmpty()) {
        PMLog("no data for <%@>", path);
        if (error)
            *error = QStringLiteral("no data");
        return false;
    }
    // An empty text from saveFile means success.
    const QString failure = platform::saveFile(path, data);
    if (!failure.isEmpty()) {
        PMLog("cannot write data to <%@>", path);
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

} // namespace

const PMImageFolderSettings& PMImageFolderSettings::shared()
{
    static const PMImageFolderSettings settings = [] {
        PMImageFolderSettings s;
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        s.savesTIFFImages = defaults.boolForKey(prefs::keys::SaveTIFFImages);
        // Saving TIFF implies loading it, or the files written would not be found again. The
        // choice is also stored, so loading stays on after saving is switched off.
        if (s.savesTIFFImages)
            defaults.setObject(platform::Value(true), prefs::keys::LoadTIFFImages);
        s.loadsTIFFImages = s.savesTIFFImages || defaults.boolForKey(prefs::keys::LoadTIFFImages);
        s.usesUnderscoreImages = !defaults.boolForKey(prefs::keys::DisableUnderscoreImages);
        const platform::Value area = defaults.objectForKey(prefs::keys::UnderscoreImageArea);
        const double limit = area.hasNumericValue() ? area.toDouble() : 0.0;
        // A missing, non-numeric or out-of-range value keeps the default area; a fraction is cut,
        // so 2500.7 becomes 2500.
        if (limit >= 1.0 && limit <= 1000000.0)
            s.underscoreImageArea = qint64(limit);
        return s;
    }();
    return settings;
}

ImagePtr PMImageWithContentsOfFile(const QString& path, QSize fitIntoPixels)
{
    if (path.isEmpty() || !platform::checkRegularFile(path))
        return nullptr;
    platform::ImageReadOptions options;
    options.fitInto = fitIntoPixels;
    QString error;
    QImage pixels = platform::readImageFile(path, options, &error);
    if (pixels.isNull()) {
        // A missing or damaged file is an ordinary miss and stays silent. The test goes by the
        // wording of the reader's message, so the two must change together.
        if (error.contains(QLatin1String("too many")) || error.contains(QLatin1String("limit"), Qt::CaseInsensitive))
            PMLog("cannot read image <%@>: %@", path, error);
        return nullptr;
    }
    ImagePtr image = Image::make(std::move(pixels));
    image->associatedSourcePath = path;
    return image;
}

ImagePtr coverImageWithBasePath(const QString& basePath, const ImagePtr& externalMediaArtwork)
{
    if (!basePath.isEmpty()) {
        if (ImagePtr image = PMImageWithContentsOfFile(basePath + QStringLiteral(".jpg")))
            return image;
        if (PMImageFolderSettings::shared().loadsTIFFImages)
            if (ImagePtr image = PMImageWithContentsOfFile(basePath + QStringLiteral(".tiff")))
                return image;
    }
    if (externalMediaArtwork && externalMediaArtwork->isValid()) {
        const QSizeF size = externalMediaArtwork->size();
        // The width test also guards the division. Artwork of 300 × 290 (0.967) is taken, a 16:9
        // frame (0.5625) is not.
        if (size.width() > 1.0 && size.height() / size.width() > 0.95) {
            externalMediaArtwork->associatedSourceType = PMImageSourceTypeThumbnail;
            return externalMediaArtwork;
        }
    }
    return nullptr;
}

ImagePtr posterImageWithBasePath(const QString& basePath)
{
    if (ImagePtr image = PMImageWithContentsOfFile(basePath + QStringLiteral(".jpg")))
        return image;
    if (PMImageFolderSettings::shared().loadsTIFFImages)
        return PMImageWithContentsOfFile(basePath + QStringLiteral(".tiff"));
    return nullptr;
}

// Both sides shrink by the root of the area ratio. For 1600 × 900 and a limit of 160000 the factor
// is 1/3, which gives 533 × 300.
QSize underscoreImagePixelSize(QSizeF pixelSize, qint64 areaLimit)
{
    const double w = pixelSize.width(), h = pixelSize.height();
    if (!(w * h > double(areaLimit)))
        return QSize(int(w), int(h));
    const double f = std::sqrt(double(areaLimit) / (w * h));
    // A very flat picture keeps at least one pixel: 1000000 × 1 at the same limit has the factor
    // 0.4, and its height would round to 0.
    return QSize(std::max(1, int(std::lround(w * f))), std::max(1, int(std::lround(h * f))));
}

QByteArray underscoreImageJPEGRepresentation(const ImagePtr& image)
{
    if (!image || !image->isValid())
        return {};
    const qint64 limit = PMImageFolderSettings::shared().underscoreImageArea;
    const QSizeF pixels = image->pixelSize();
    // The same strict comparison as in underscoreImagePixelSize, so a picture that passes here
    // does get a smaller size there.
    if (!(pixels.width() * pixels.height() > double(limit)))
        return {};
    const QSize size = underscoreImagePixelSize(pixels, limit);
    const ImagePtr reduced = Image::make(platform::scaledImageAveragingArea(image->pixels(), size), QSizeF(size));
    return JPEGRepresentationWithCompressionFactor(reduced, 0.85);
}

QByteArray JPEGRepresentationWithCompressionFactor(const ImagePtr& image, double factor)
{
    return encode(image, "jpeg", qualityForFactor(factor), -1);
}

QByteArray PNGRepresentation(const ImagePtr& image)
{
    return encode(image, "png", -1, -1);
}

QByteArray TIFFRepresentation(const ImagePtr& image)
{
    return encode(image, "tiff", -1, 1); // LZW
}

bool writeToJPEGFile(const ImagePtr& image, const QString& path, double compressionFactor, QString* error)
{
    return writeData(JPEGRepresentationWithCompressionFactor(image, compressionFactor), path, error);
}

bool writeToPNGFile(const ImagePtr& image, const QString& path)
{
    return writeData(PNGRepresentation(image), path, nullptr);
}

bool writeToTIFFFile(const ImagePtr& image, const QString& path, QString* error)
{
    // Saves on its own rather than through writeData: a given error text is overwritten on success
    // too, with an empty one.
    const QByteArray data = TIFFRepresentation(image);
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("no data");
        return false;
    }
    const QString failure = platform::saveFile(path, data);
    if (error)
        *error = failure;
    return failure.isEmpty();
}
