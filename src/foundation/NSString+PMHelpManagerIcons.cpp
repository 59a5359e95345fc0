/*
 * Turns a path, a file extension or a MIME type into an icon image of a given size in points. A
 * path is first checked on disk; a desktop entry or a picture then supplies its own image, and
 * whatever they cannot serve gets the theme's icon for its MIME type, or a painted sheet when the
 * theme has none. Each image is painted by drawnImage, which allocates the pixels and lets the
 * drawing code work in points. Two unlocked process-wide tables keep the 16-point icons, by path
 * and by lower-case extension, from the first request until PMResetCachedIcons empties them.
 */
#include "foundation/NSString+PMHelpManagerIcons.h"

#include "platform/Applications.h"
#include "platform/FileStatus.h"
#include "platform/ImageReading.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

using platform::Image;
using platform::ImagePtr;

namespace {

double pixelRatio()
{
    // Without a GUI application there is no screen to ask, so one pixel per point is used; the
    // ratio never goes below 1.
    return qGuiApp ? std::max(qGuiApp->devicePixelRatio(), 1.0) : 1.0;
}

QSize pixelSizeOf(QSizeF size)
{
    const double ratio = pixelRatio();
    // Rounds up and keeps at least one pixel a side: 17 points at a ratio of 1.5 are 25.5, so 26
    // pixels.
    return QSize(std::max(1, int(std::ceil(size.width() * ratio))), std::max(1, int(std::ceil(size.height() * ratio))));
}

// An image of exactly the size with the painter's drawing in it (y down, in points).
template<typename Draw>
ImagePtr drawnImage(QSizeF size, Draw draw)
{
    QImage pixels(pixelSizeOf(size), QImage::Format_ARGB32_Premultiplied);
    // An image that could not be allocated is null, and painting on it would draw nothing.
    if (pixels.isNull())
        return nullptr;
    pixels.fill(Qt::transparent);
    {
        // The painter has its own block because it must have finished before the pixels are moved
        // into the result.
        QPainter painter(&pixels);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // The scale comes from the real pixel count, not from the screen ratio, so the drawing
        // reaches the edge after rounding: 26 pixels for 17 points scale by about 1.53, not 1.5.
        painter.scale(pixels.width() / size.width(), pixels.height() / size.height());
        draw(painter, QRectF(QPointF(0, 0), size));
    }
    return Image::make(std::move(pixels), size);
}

QRectF fittedRect(QSizeF picture, const QRectF& bounds)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return bounds;
    // A picture of 200 × 100 in bounds of 16 × 16 becomes 16 × 8 and starts 4 points down.
    const QSizeF fitted = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.x() + (bounds.width() - fitted.width()) / 2, bounds.y() + (bounds.height() - fitted.height()) / 2, fitted.width(),
                  fitted.height());
}

ImagePtr imageWithPicture(const QImage& picture, QSizeF size)
{
    return drawnImage(size, [&](QPainter& painter, const QRectF& bounds) { painter.drawImage(fittedRect(picture.size(), bounds), picture); });
}

const QMimeDatabase& database()
{
    static const QMimeDatabase db;
    return db;
}

// The desktop entry's own icon: a name of the icon theme, or a picture file.
ImagePtr desktopEntryIcon(const QString& path, QSizeF size)
{
    platform::DesktopApplication application;
    // An entry that cannot be read or names no icon gives nothing, and the caller goes on to the
    // icon of the file's type.
    if (!platform::readDesktopEntry(path, QFileInfo(path).fileName(), &application) || application.icon.isEmpty())
        return nullptr;
    // An absolute path means a picture file; any other text is looked up as a name in the icon
    // theme.
    if (application.icon.startsWith(u'/')) {
        const QImage picture = platform::readImageFile(application.icon, {pixelSizeOf(size)});
        return picture.isNull() ? nullptr : imageWithPicture(picture, size);
    }
    const QIcon icon = QIcon::fromTheme(application.icon);
    return icon.isNull() ? nullptr : PMImageWithIcon(icon, size);
}

QHash<QString, ImagePtr>& iconsByPath()
{
    static QHash<QString, ImagePtr> icons;
    return icons;
}

QHash<QString, ImagePtr>& iconsByExtension()
{
    static QHash<QString, ImagePtr> icons;
    return icons;
}

} // namespace

QIcon PMIconForMimeType(const QMimeType& type)
{
    QIcon icon;
    if (type.isValid()) {
        icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
    }
    // Reached for an invalid type too. The result can still be null, which PMImageWithIcon answers
    // with the painted sheet.
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"), QIcon::fromTheme(QStringLiteral("application-octet-stream")));
    return icon;
}

void PMDrawGenericDocumentIcon(QPainter& painter, const QRectF& frame)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A sheet of paper of the proportions 3 : 4, its top-right corner folded down.
    const double unit = std::min(frame.width() / 3.0, frame.height() / 4.0);
    // In a frame of 48 × 48 the unit is min(16, 12) = 12, so the sheet is 31.2 × 44.4 and leaves a
    // margin on each side.
    const QSizeF sheetSize(unit * 2.6, unit * 3.7);
    const QRectF sheet(frame.center().x() - sheetSize.width() / 2, frame.center().y() - sheetSize.height() / 2, sheetSize.width(),
                       sheetSize.height());
    const double fold = sheet.width() * 0.3;
    QPainterPath path;
    path.moveTo(sheet.topLeft());
    path.lineTo(sheet.right() - fold, sheet.top());
    path.lineTo(sheet.right(), sheet.top() + fold);
    path.lineTo(sheet.bottomRight());
    path.lineTo(sheet.bottomLeft());
    path.closeSubpath();
    painter.fillPath(path, QColor(250, 250, 250));
    // The line grows with the sheet but stays at least half a point wide, so that small icons keep
    // an outline.
    painter.setPen(QPen(QColor(150, 150, 150), std::max(unit * 0.06, 0.5)));
    painter.drawPath(path);
    painter.drawLine(QPointF(sheet.right() - fold, sheet.top()), QPointF(sheet.right() - fold, sheet.top() + fold));
    painter.drawLine(QPointF(sheet.right() - fold, sheet.top() + fold), QPointF(sheet.right(), sheet.top() + fold));
    painter.restore();
}

ImagePtr PMImageWithIcon(const QIcon& icon, QSizeF size)
{
    // Written as negated comparisons so that a NaN side is refused as well as zero and negative
    // ones.
    if (!(size.width() > 0) || !(size.height() > 0))
        return nullptr;
    return drawnImage(size, [&](QPainter& painter, const QRectF& bounds) {
        if (icon.isNull()) {
            PMDrawGenericDocumentIcon(painter, bounds);
            return;
        }
        // The theme's picture nearest the pixels asked for, fitted into the square.
        const QSize pixels = pixelSizeOf(size);
        // Asks for a square of the longer side. The theme may answer with a smaller pixmap, which
        // fittedRect then scales to the bounds.
        const QPixmap pixmap = icon.pixmap(QSize(std::max(pixels.width(), pixels.height()), std::max(pixels.width(), pixels.height())));
        if (pixmap.isNull()) {
            PMDrawGenericDocumentIcon(painter, bounds);
            return;
        }
        painter.drawPixmap(fittedRect(pixmap.size(), bounds), pixmap, QRectF(pixmap.rect()));
    });
}

ImagePtr iconFromPathWithSize(const QString& path, QSizeF size)
{
    // Asked by the name's bytes: Qt's file classes find no file whose name is not UTF-8.
    const platform::FileStatus status = platform::fileStatus(path);
    // Checked before any type lookup, so a missing path or a size without area ends here.
    if (!(status.isFile || status.isFolder) || !(size.width() > 0) || !(size.height() > 0))
        return nullptr;
    const QMimeType type = status.isFolder ? database().mimeTypeForName(QStringLiteral("inode/directory"))
                                           : database().mimeTypeForFile(QFileInfo(path));
    if (status.isFile && type.inherits(QStringLiteral("application/x-desktop")))
        if (ImagePtr icon = desktopEntryIcon(path, size))
            return icon;
    // A picture shows itself, decoded no larger than the icon needs.
    if (status.isFile && type.name().startsWith(QLatin1String("image/"))) {
        // A picture that cannot be decoded falls through to the theme's icon for its type.
        const QImage picture = platform::readImageFile(path, {pixelSizeOf(size)});
        if (!picture.isNull())
            return imageWithPicture(picture, size);
    }
    return PMImageWithIcon(PMIconForMimeType(type), size);
}

ImagePtr iconFromPath(const QString& path)
{
    return iconFromPathWithSize(path, QSizeF(16, 16));
}

ImagePtr cachedIconFromPath(const QString& path)
{
    QHash<QString, ImagePtr>& icons = iconsByPath();
    // A kept icon is returned without looking at the disk, so a later change of the file does not
    // show until the tables are reset.
    if (auto it = icons.constFind(path); it != icons.constEnd())
        return *it;
    ImagePtr icon = iconFromPath(path);
    // A failed lookup is not kept, so a file that appears later still gets its icon.
    if (icon)
        icons.insert(path, icon);
    return icon;
}

ImagePtr cachedIconFromExtension(const QString& extension)
{
    const QString key = extension.toLower();
    QHash<QString, ImagePtr>& icons = iconsByExtension();
    if (auto it = icons.constFind(key); it != icons.constEnd())
        return *it;
    QMimeType type;
    // Only the extension matters here and no file is opened: "PDF" becomes the key "pdf" and is
    // looked up as the made-up name "x.pdf".
    if (!key.isEmpty())
        type = database().mimeTypeForFile(QStringLiteral("x.") + key, QMimeDatabase::MatchExtension);
    // A name without an extension (or with one nobody knows) is a document of no
    // particular type: the generic document.
    ImagePtr icon = PMImageWithIcon(PMIconForMimeType(type.isValid() && !type.isDefault() ? type : QMimeType()), QSizeF(16, 16));
    icons.insert(key, icon);
    return icon;
}

QString fileTypeFromPath(const QString&)
{
    return {};
}

QString fileCreatorFromPath(const QString&)
{
    return {};
}

void PMResetCachedIcons()
{
    // Both tables are emptied together because both can hold icons taken from the same theme.
    iconsByPath().clear();
    iconsByExtension().clear();
}
