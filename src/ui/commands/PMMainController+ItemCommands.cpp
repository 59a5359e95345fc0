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

// Turns the shown frame into a picture in four steps: fix the area on the screen, get the pixels,
// cut them to the area, then hand over the result. With neither copy nor save set it becomes the
// movie's preview; copy and save are independent of each other, and section lets the user pick the
// area first.
void PMMainController::processCurrentFrameSection(bool section, bool copy, bool save)
{
    // The cast gives null when the player view is of another type; the window then stays null too,
    // and the command ends without effect.
    auto* view = qobject_cast<PMMovieView*>(playbackController().playerView().data());
    QWidget* window = view ? view->window() : nullptr;
    PMMovieRepresentationPrototype* current = PMMovie(playbackController().currentMovieRepresentation());
    if (!window || !current)
        return;

    // The floating controls would cover the frame: out of the way while the user selects
    // (or the window is photographed), and back afterwards whatever happened.
    bool detached = false;
    // Does its work at most once, and only when the controls are visible, so controls that were
    // hidden before the command are not brought up by the restore below.
    const auto detach = [this, &detached] {
        if (detached || !playbackController().playbackControlsAreVisible())
            return;
        hidePlaybackControlWindow();
        detached = true;
    };
    // The destructor runs on each return below, a cancelled selection included. It is declared
    // after the flag it reads by reference, so it is destroyed first. The controls therefore also
    // stay away while the picture is being saved.
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[this, &detached] {
        if (!detached)
            return;
        updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
        showPlaybackControlsByFadingIn(false);
    }};
    // The whole frame needs no selection, so the controls stay up in that case unless the screen
    // has to be photographed further down.
    if (section)
        detach();

    // The picture's rectangle in screen points (the view may letterbox it).
    const QRectF picture = view->currentGeometry().destination.isEmpty() ? QRectF(view->rect())
                                                                          : view->currentGeometry().destination.intersected(QRectF(view->rect()));
    // The area and this rectangle share screen coordinates, which is what lets the area be located
    // within the picture later.
    const QRectF full(QPointF(view->mapToGlobal(picture.topLeft().toPoint())), picture.size());
    QRectF area = full;
    if (section) {
        // An empty area ends the command before anything is changed, copied or saved.
        area = PMItemCommandPanels::installed().selectArea(full.toRect(), !copy && !save);
        if (area.isEmpty())
            return;
    }
    const DictionaryPtr settings = current->userSettings();
    const Value aspectRatioSetting = settings ? settings->value(QStringLiteral("Aspect Ratio")) : Value();
    const bool locked = isAspectRatioLocked();
    std::optional<double> aspectRatio;
    // The ratio is height divided by width: a picture shown at 1280 by 720 gives 0.5625. When the
    // ratio is locked, or the picture is too narrow to divide by, only a positive stored number
    // counts; without one the ratio stays unset and a null value is passed on.
    if (locked || full.width() < 1) {
        if (aspectRatioSetting.isNumber() && aspectRatioSetting.toDouble() > 0)
            aspectRatio = aspectRatioSetting.toDouble();
    } else {
        aspectRatio = full.height() / full.width();
    }

    PMPlayerViewContent& content = playbackController().playerViewContent();
    ImagePtr image;
    // A replacing image is used as it is and takes precedence over a player, even if both exist.
    const bool replacing = content.movieReplacingImage != nullptr;
    if (replacing) {
        image = content.movieReplacingImage;
    } else if (content.moviePlayer) {
        // The flip, angle, visible area and ratio go in here, so the frame follows the way the
        // movie is displayed and not just its raw pixels.
        image = frameImageAtCurrentTimeFlippedHorizontally(*content.moviePlayer, content.flipsHorizontally, content.angle,
                                                           settings ? settings->value(QStringLiteral("Visible Area")).dictionary() : nullptr,
                                                           aspectRatio ? Value(*aspectRatio) : Value(), kNaturalSize);
        if (!image || !image->isValid()) {
            // The photograph takes whatever is on the screen, so the controls must go first, also
            // when no area was asked for. The aligned rectangle rounds outwards: x 10.5 with width
            // 100 becomes x 10 with width 101.
            detach();
            image = menuController().screenshotWithScreenRect(area.toAlignedRect());
            PMLog(QStringLiteral("generated fallback poster image: %@ (frame: %@)"),
                  image ? QStringLiteral("%1 × %2").arg(image->pixels().width()).arg(image->pixels().height()) : QStringLiteral("(null)"),
                  QStringLiteral("{{%1, %2}, {%3, %4}}").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()));
            area = full; // the photograph is of the area already
        }
    }
    // Also ends the command when there was neither a replacing image nor a player to take a frame
    // from.
    if (!image || !image->isValid())
        return;
    // The ratio is applied once: a player's frame received it when it was made, so only a
    // replacing image gets it here.
    image = PMMenuController::imageOfArea(image, area, full, replacing ? aspectRatio : std::nullopt);
    if (image == content.movieReplacingImage) {
        // Unchanged, the shown picture is still copied, so that the result is one of its own.
        image = platform::Image::make(image->pixels().copy());
    }
    if (!image || !image->isValid())
        return;

    if (!copy && !save) {
        current->setPosterImage(image);
        // The update service is an optional function and may be unset; the poster is stored either
        // way.
        if (auto& update = PMMovieRepresentationServices::shared().updatePreviewForMovieRepresentation)
            update(*current);
        return;
    }
    if (copy) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The PNG is encoded in full before the clipboard is touched, so a failure keeps the
        // clipboard's old content. Saving still goes ahead after such a failure.
        if (!image->pixels().save(&buffer, "PNG") || png.isEmpty()) {
            PMLog(QStringLiteral("cannot copy frame as PNG"));
            platform::beep();
        } else {
            // The clipboard takes ownership of this object, so it must not be deleted here.
            auto* data = new QMimeData;
            data->setData(QStringLiteral("image/png"), png);
            QGuiApplication::clipboard()->setMimeData(data);
        }
    }
    if (save)
        PMItemCommandPanels::installed().saveImage(image, PMMenuController::savedFrameFilename(current->displayNameWithExtension(true), playbackController().timeSlider().currentTime), window);
}

// The poster and index-image commands by the sender's tag, and the current frame made
// into the poster, copied as PNG, or saved (src/ui/commands/PMMainController+ItemCommands.cpp).
void PMMainController::setCustomPosterImage(QObject* sender)
{
    QAction* item = qobject_cast<QAction*>(sender);
    const qint64 tag = platform::menuItemTag(item);
    // Positive tags act on the current frame: a last digit of 2 asks for an area, and a tag above
    // 10 saves. So 1 makes the whole frame the preview, 2 an area of it, 11 saves the whole frame
    // and 12 an area.
    if (tag > 0) {
        processCurrentFrameSection(tag % 10 == 2, false, tag > 10);
        return;
    }
    ArrayPtr movies;
    // A current movie takes precedence over the selection, so the commands below then change that
    // movie alone.
    if (!playbackController().currentMovieRepresentation().isNull()) {
        movies = platform::Array::make();
        movies->append(playbackController().currentMovieRepresentation());
    } else {
        // Order does not matter here, and asking for an unsorted list allows the one cached for
        // this turn of the event loop to be reused.
        movies = cachedInfoMovieRepresentationsSorted(false);
    }
    if (!movies)
        return;
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie)
            continue;
        // Both pictures are cleared before the preview is updated, so the update already finds the
        // movie without them.
        if (tag == 0) {
            movie->setCoverImage(nullptr);
            movie->setPosterImage(nullptr);
            if (auto& update = PMMovieRepresentationServices::shared().updatePreviewForMovieRepresentation)
                update(*movie);
        } else if (tag == -1) {
            // The index images are separate from the cover and the poster, so neither this tag nor
            // -2 asks for a preview update. Other negative tags do nothing.
            PMMovieRepresentationImageLoader::defaultLoader().generateStandardIndexImageWrappersForMovieRepresentation(*movie);
        } else if (tag == -2) {
            movie->clearStandardIndexImages();
        }
    }
}

// Asks for a time and moves the current movie there.
void PMMainController::goToTime()
{
    PMMovieRepresentationPrototype* current = PMMovie(playbackController().currentMovieRepresentation());
    if (!current)
        return;
    const QString now = PMDurationString(playbackController().timeSlider().currentTime, false, false, true);
    QString answer;
    // An override stands in for the dialog: it gets the same current time as text, and returning
    // an empty string counts as cancelling.
    if (menuController().goToTimeOverride()) {
        answer = menuController().goToTimeOverride()(now);
    } else {
        QWidget* window = playbackController().playerView() ? playbackController().playerView()->window() : mainWindow();
        bool ok = false;
        answer = QInputDialog::getText(window, QCoreApplication::translate("PMMainController", "Go to Time"),
                                       QCoreApplication::translate("PMMainController", "Time (hours:minutes:seconds):"), QLineEdit::Normal, now, &ok);
        // Cancel would otherwise be hard to tell from an answer; emptied, it shares the test for
        // blank input below, which leaves the time unchanged.
        if (!ok)
            answer.clear();
    }
    if (answer.trimmed().isEmpty())
        return;
    const std::optional<double> seconds = PMMenuController::secondsFromTimeString(answer);
    // Unreadable input is reported and the movie stays where it is; the user has to call the
    // command again to retry.
    if (!seconds) {
        platform::Alert alert;
        alert.messageText = QCoreApplication::translate("PMMainController", "The time \u201c%1\u201d cannot be read.").arg(answer.trimmed());
        // The three samples name the same moment: 1 × 3600 + 2 × 60 + 3 and 62 × 60 + 3 are both
        // 3723 seconds.
        alert.informativeText = QCoreApplication::translate("PMMainController", "Type a time such as 1:02:03, 62:03 or 3723 (seconds).");
        alert.window = playbackController().playerView() ? playbackController().playerView()->window() : nullptr;
        platform::runAlert(alert);
        return;
    }
    // A time past the end goes to the end.
    playbackController().setTimeSliderCurrentTimeValue(*seconds);
    // The display and the controls are refreshed after the new time is set, so that they show the
    // new position.
    updateTimeDisplay(nullptr);
    playbackController().updatePlaybackControls();
}
