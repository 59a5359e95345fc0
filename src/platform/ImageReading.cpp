#include "platform/ImageReading.h"

#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImageReader>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Qt's own limit for one allocation while decoding, a second line behind the header check
// (the header may lie): the cap's pixels at eight bytes each (16-bit colour).
constexpr int kAllocationLimitMB = int((kMaximumDecodedImagePixels * 8) >> 20) + 1;

qint64 area(QSize size)
{
    return qint64(size.width()) * qint64(size.height());
}

QSize scaledToArea(QSize size, qint64 maximum)
{
    const double factor = std::sqrt(double(maximum) / double(area(size)));
    return QSize(std::max(1, int(std::floor(size.width() * factor))), std::max(1, int(std::floor(size.height() * factor))));
}

// Beyond this a GIF's screen must be in proportion to its frames.
constexpr qint64 kLargeGIFCanvasPixels = 4'000'000;
constexpr qint64 kGIFCanvasToFramesRatio = 4;

struct FrameRect {
    int left, top, right, bottom;
};

// How many pixels of the screen the frames cover together: their union, not the box around
// them (two tiny frames at opposite corners cover next to nothing), and overlaps counted
// once (a thousand frames on one spot cover that spot). Measured on a grid of cells, each
// counted only when a frame covers it whole, so that the answer is never more than the
// truth; a frame misses at most a cell's width at its edges, next to nothing of a screen
// this large.
qint64 coveredPixels(const std::vector<FrameRect>& frames, int width, int height)
{
    constexpr int kGrid = 512;
    const int cellWidth = (width + kGrid - 1) / kGrid, cellHeight = (height + kGrid - 1) / kGrid;
    const int columns = (width + cellWidth - 1) / cellWidth, rows = (height + cellHeight - 1) / cellHeight;
    // Each frame adds one over the cells it covers whole (a difference table, summed once).
    std::vector<int> marks(size_t(columns + 1) * size_t(rows + 1), 0);
    const auto mark = [&](int column, int row, int delta) { marks[size_t(row) * size_t(columns + 1) + size_t(column)] += delta; };
    for (const FrameRect& f : frames) {
        const int c0 = (f.left + cellWidth - 1) / cellWidth, c1 = f.right / cellWidth;
        const int r0 = (f.top + cellHeight - 1) / cellHeight, r1 = f.bottom / cellHeight;
        if (c1 <= c0 || r1 <= r0)
            continue;
        mark(c0, r0, 1);
        mark(c1, r0, -1);
        mark(c0, r1, -1);
        mark(c1, r1, 1);
    }
    qint64 cells = 0;
    std::vector<int> above(size_t(columns + 1), 0);
    for (int row = 0; row < rows; ++row) {
        int left = 0;
        for (int column = 0; column < columns; ++column) {
            left += marks[size_t(row) * size_t(columns + 1) + size_t(column)];
            above[size_t(column)] += left;
            if (above[size_t(column)] > 0)
                ++cells;
        }
    }
    return cells * cellWidth * cellHeight;
}

} // namespace

bool checkGIFCanvas(QByteArrayView data, QString* error)
{
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype n = data.size();
    if (n < 13 || (!data.startsWith("GIF87a") && !data.startsWith("GIF89a")))
        return true;
    const auto word = [&](qsizetype at) { return int(b[at]) | (int(b[at + 1]) << 8); };
    const qint64 width = word(6), height = word(8);
    if (width * height <= kLargeGIFCanvasPixels)
        return true;
    qsizetype at = 13;
    if (b[10] & 0x80)
        at += 3 * (qsizetype(1) << ((b[10] & 7) + 1));
    // Skips a series of sub-blocks; false when the data ends first.
    const auto skipSubBlocks = [&] {
        while (at < n) {
            const int length = b[at++];
            if (length == 0)
                return true;
            at += length;
        }
        return false;
    };
    std::vector<FrameRect> frames;
    while (at < n) {
        const unsigned char introducer = b[at++];
        if (introducer == 0x3B)
            break;
        if (introducer == 0x21) {
            if (at >= n)
                break;
            ++at; // the label
            if (!skipSubBlocks())
                break;
        } else if (introducer == 0x2C) {
            if (at + 9 > n)
                break;
            // Only the part of a frame inside the screen is drawn.
            const int x = word(at), y = word(at + 2);
            const int r = int(std::min<qint64>(x + word(at + 4), width)), bo = int(std::min<qint64>(y + word(at + 6), height));
            const unsigned char flags = b[at + 8];
            at += 9;
            if (flags & 0x80)
                at += 3 * (qsizetype(1) << ((flags & 7) + 1));
            if (r > x && bo > y)
                frames.push_back({x, y, r, bo});
            ++at; // the LZW code size
            if (!skipSubBlocks())
                break;
        } else {
            break; // not a block: the decoders stop here too
        }
    }
    const qint64 covered = coveredPixels(frames, int(width), int(height));
    if (width * height <= covered * kGIFCanvasToFramesRatio)
        return true;
    if (error)
        *error = QStringLiteral("the GIF's screen of %1 x %2 pixels is far larger than its frames").arg(width).arg(height);
    return false;
}

bool checkGIFCanvasOfFile(const QString& path, QString* error)
{
    QFile file;
    if (!openForReading(file, path))
        return true; // whoever reads it next says why it cannot be read
    char head[6] = {};
    if (file.peek(head, 6) != 6 || (memcmp(head, "GIF87a", 6) != 0 && memcmp(head, "GIF89a", 6) != 0))
        return true;
    const qint64 size = file.size();
    if (size <= 0)
        return true;
    if (const uchar* mapped = file.map(0, size))
        return checkGIFCanvas(QByteArrayView(mapped, size), error);
    return checkGIFCanvas(file.readAll(), error);
}

QImage readImage(QImageReader& reader, const ImageReadOptions& options, QString* error, QSize* originalSize)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return QImage();
    };
    reader.setAllocationLimit(kAllocationLimitMB);
    reader.setAutoTransform(options.autoTransform);
    // (Qt's reader may tell a GIF's size by its first frame rather than its screen.)
    if (reader.format().toLower() == "gif") {
        QString reason;
        bool fits = true;
        if (!reader.fileName().isEmpty())
            fits = checkGIFCanvasOfFile(reader.fileName(), &reason);
        else if (auto* buffer = qobject_cast<QBuffer*>(reader.device()))
            fits = checkGIFCanvas(buffer->data(), &reason);
        if (!fits)
            return fail(reason);
    }
    const QSize size = reader.size(); // the header only
    if (originalSize)
        *originalSize = size;
    if (size.isValid() && !size.isEmpty()) {
        QSize target = size;
        if (options.fitInto.isValid() && !options.fitInto.isEmpty() && (size.width() > options.fitInto.width() || size.height() > options.fitInto.height())) {
            target = size.scaled(options.fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            if (options.fitOnlyWhenHalving && (size.width() < 2 * qint64(target.width()) || size.height() < 2 * qint64(target.height())))
                target = size;
        }
        if (area(target) > kMaximumDecodedImagePixels)
            target = scaledToArea(target, kMaximumDecodedImagePixels);
        // Only JPEG decodes at a reduced size directly; other formats (PNG among them,
        // although Qt takes a scaled size for it) decode the whole picture first.
        const QByteArray format = reader.format().toLower();
        if (area(size) > kMaximumDecodedImagePixels && format != "jpeg" && format != "jpg")
            return fail(QStringLiteral("%1 x %2 pixels are too many").arg(size.width()).arg(size.height()));

        if (target != size)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return fail(reader.errorString());
    if (area(image.size()) > kMaximumDecodedImagePixels)
        return fail(QStringLiteral("%1 x %2 pixels are too many").arg(image.width()).arg(image.height()));
    return image;
}

bool readerForFile(QImageReader& reader, QFile& file, const QString& path)
{
    if (encodeFileName(path) == path.toUtf8()) {
        reader.setFileName(path);
        return true;
    }
    if (!openForReading(file, path))
        return false;
    reader.setDevice(&file);
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > path.lastIndexOf(u'/'))
        reader.setFormat(path.mid(dot + 1).toLower().toLatin1());
    return true;
}

QImage readImageFile(const QString& path, const ImageReadOptions& options, QString* error, QSize* originalSize)
{
    if (originalSize)
        *originalSize = QSize();
    if (path.isEmpty() || !checkRegularFile(path, error))
        return {};
    QFile file;
    QImageReader reader;
    if (!readerForFile(reader, file, path)) {
        if (error)
            *error = QStringLiteral("cannot open <%1>").arg(path);
        return {};
    }
    reader.setDecideFormatFromContent(options.formatFromContent);
    return readImage(reader, options, error, originalSize);
}

QImage readImageData(const QByteArray& data, const char* format, const ImageReadOptions& options, QString* error)
{
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("no data");
        return {};
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    reader.setDecideFormatFromContent(!format);
    return readImage(reader, options, error);
}

void loadImageFormatPlugins()
{
    // Choosing a reader for a format asks every plug-in that might read it, which loads
    // each; the formats' own decoders load nothing. (Asking an option needs the reader and
    // reads nothing: a reader asked to read an empty buffer complains on the terminal.)
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats) {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader reader(&empty, format);
        (void)reader.supportsOption(QImageIOHandler::Size);
    }
}

QSize imageFileSize(const QString& path)
{
    if (!checkRegularFile(path))
        return {};
    QFile file;
    QImageReader reader;
    if (!readerForFile(reader, file, path))
        return {};
    reader.setDecideFormatFromContent(true);
    return reader.size();
}

} // namespace platform
