// The item commands on the current frame and the pictures of movies: the frame (or an
// area of it) as the movie's preview, as PNG on the clipboard or saved as a file; and the
// covers, previews and index images of the movies a command acts on.
#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMItemCommandPanels.h"

#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Image.h"
#include "platform/ResponderChain.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "playback/PMPlayback.h"
#include "playback/PMMovieView.h"
#include "images/NSImage+PMTransform.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "platform/FileOperations.h"
#include "playback/PMPlaybackController.h"
#include "ui/commands/ItemCommandsInternal.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtWidgets/QApplication>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <cmath>
#include <functional>
#include <optional>

using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::ImagePtr;
using platform::Value;

using namespace itemCommandsInternal;

DictionaryPtr PMMenuController::visibleAreaOfArea(const QRectF& area, const QRectF& full)
{
    if (area == full || full.width() <= 0 || full.height() <= 0)
        return nullptr;
    // Both rectangles are in the same points, so the fractions hold on every screen
    // whatever its pixel ratio. Screen coordinates run down; the area's origin is at the
    // lower left, so the vertical fraction is measured up from the bottom edge, once.
    auto visible = platform::Dictionary::make();
    visible->setValue(QStringLiteral("x"), Value((area.x() - full.x()) / full.width()));
    visible->setValue(QStringLiteral("y"), Value((full.bottom() - area.bottom()) / full.height()));
    visible->setValue(QStringLiteral("w"), Value(area.width() / full.width()));
    visible->setValue(QStringLiteral("h"), Value(area.height() / full.height()));
    return visible;
}

ImagePtr PMMenuController::imageOfArea(const ImagePtr& image, const QRectF& area, const QRectF& full, std::optional<double> aspectRatio)
{
    const DictionaryPtr visibleArea = visibleAreaOfArea(area, full);
    if (!image || (!visibleArea && !aspectRatio))
        return image;
    return imageWithImage(image, false, 0, visibleArea, aspectRatio, kNaturalSize, false);
}

QString PMMenuController::savedFrameFilename(const QString& displayNameWithExtension, double seconds)
{
    // "Name.mov (1'02'03.456)": a colon has no place in a file name on every system.
    QString name = QStringLiteral("%1 (%2)").arg(displayNameWithExtension, PMDurationString(seconds, false, false, true));
    name.replace(u':', u'\'');
    // Room is left for the picture's extension, which the save adds.
    return cleanFilename(platform::cutToUtf8Bytes(name, 250));
}

// A picture of that part of the screen (the whole screen when empty); nothing when the
// screen cannot be read.
ImagePtr PMMenuController::screenshotWithScreenRect(const QRect& rect)
{
    // Only the program's own window is photographed (rendered in memory): never the
    // screen with other programs' windows on it.
    QWidget* window = nullptr;
    if (!rect.isEmpty())
        window = QApplication::topLevelAt(rect.center());
    if (!window && c.playbackController().playerView())
        window = c.playbackController().playerView()->window();
    if (!window || !window->isVisible())
        return nullptr;
    const QRect local = rect.isEmpty() ? window->rect() : QRect(window->mapFromGlobal(rect.topLeft()), rect.size()) & window->rect();
    if (local.isEmpty())
        return nullptr;
    const QPixmap picture = window->grab(local);
    if (picture.isNull())
        return nullptr;
    QImage pixels = picture.toImage();
    // The point size travels apart from the pixels (a 2x screen gives twice the pixels).
    pixels.setDevicePixelRatio(1.0);
    ImagePtr image = platform::Image::make(pixels);
    if (image)
        image->setSize(QSizeF(local.size()));
    return image;
}

// ---- Going to a time ----------------------------------------------------------------------

std::optional<double> PMMenuController::secondsFromTimeString(const QString& text)
{
    const QStringList parts = text.trimmed().split(u':');
    if (parts.isEmpty() || parts.size() > 3)
        return std::nullopt;
    double seconds = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i].trimmed();
        const bool last = i == parts.size() - 1;
        if (last)
            part.replace(u',', u'.');
        if (part.isEmpty() || part.startsWith(u'+') || part.startsWith(u'-'))
            return std::nullopt;
        bool ok = false;
        const double value = last ? QLocale::c().toDouble(part, &ok) : double(part.toULongLong(&ok));
        if (!ok || !std::isfinite(value) || value < 0)
            return std::nullopt;
        // Minutes and seconds after a larger unit stay below 60.
        if (i > 0 && value >= 60)
            return std::nullopt;
        seconds = seconds * 60 + value;
    }
    return seconds;
}
