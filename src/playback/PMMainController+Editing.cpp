// Editing what plays: the time selection and the editing steps (trim, delete, undo all),
// inserting the current time into text, flipping and turning the picture (by menu, by
// the rotate button and by dragging it), the markers of chapters and tag time marks with
// the Chapters menu and button, and cropping with the select-area tool and the custom
// aspect ratio.
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/NSString+PMHelpManagerFileAttributes.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "images/PMIndexImage.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "playback/PMMovieView.h"
#include "playback/PMOverlayWindows.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackController.h"
#include "playback/PMPlaybackControls.h"
#include "playback/PMPlayerWindows.h"
#include "playback/PMSelectArea.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/kit/PMOptionalMenuButton.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "playback/EditingInternal.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTextEdit>

#include <cmath>
#include <limits>
#include <optional>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;
using namespace editingInternal;

namespace {

// Slack in view units for cropMovie()'s test whether the chosen area is the whole picture. With a
// picture 640 wide, 639.99999995 still counts as whole, while 639.999 is a real crop.
constexpr double kEpsilon = 1.1920928955078125e-07; // 2^-23

// The rectangle the picture takes in the movie view (top-down view coordinates): the
// select-area tool's container, since the picture may not fill the view.
QRectF pictureRectOf(PMMovieView* view)
{
    // Without a view the rectangle is empty; cropMovie() refuses sizes of 1 or less, so it never
    // divides by such a width or height.
    if (!view)
        return {};
    const QRectF destination = view->currentGeometry().destination;
    const QRectF bounds = QRectF(view->rect());
    // While no destination is known, the whole view stands in. A picture larger than the view is
    // cut to the part that shows, because the user can only select there.
    const QRectF r = destination.isEmpty() ? bounds : destination.intersected(bounds);
    // Position and size are rounded separately to whole units, so that turning them into QPoint
    // and QSize for the overlay later loses nothing: x 10.4 and width 300.3 become 10 and 300.
    return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
}

} // namespace

namespace {

// The slider's time and length: the player's, while there is one.
double sliderTime(PMMainController& c)
{
    // Without a player the slider keeps the last time it was given, so marking a selection still
    // has a time to work from.
    const PMPlayerPtr& player = c.playbackController().playerViewContent().moviePlayer;
    return player ? currentTimeValue(player.get()) : c.playbackController().timeSlider().currentTime;
}

double sliderDuration(PMMainController& c)
{
    const PMPlayerPtr& player = c.playbackController().playerViewContent().moviePlayer;
    const double d = player ? durationValue(player.get()) : 0;
    // A length of 0 or less from the player means it has none to offer, so the slider's length is
    // used instead.
    return d > 0 ? d : c.playbackController().timeSlider().duration;
}

} // namespace

// Moves the start of the selection to the current time and keeps the end where that makes sense.
// In a 60 s movie with 10 to 20 selected, a start at 30 lies past the end, so the end moves to 60
// and 30 to 60 is selected.
void PMMainController::setSelectionStart()
{
    const double t = sliderTime(*this);
    const PMMovieTimeSlider* slider = timeSlidersOf(*this).constFirst();
    // Both sliders' raw values come from the first slider; it stands for the others here, as the
    // selection is set through the playback controller.
    double end = slider->selectionEndTimeValue();
    // The raw end: -1 stands for "to the end" while a start exists.
    if (end >= 0 && end < t)
        end = sliderDuration(*this);
    playbackController().setTimeSliderSelection(t, end);
    // The selection is read back because `end` may still be -1 here and would be useless for
    // measuring the length.
    const auto [s, e] = playbackController().timeSliderSelection();
    // Less than a hundredth of a second counts as no selection. The test for a positive end keeps
    // an unresolved end from looking like a negative length and clearing a selection that was just
    // begun.
    if (e > 0 && e - s < 0.01)
        playbackController().setTimeSliderSelection(-1, -1);
}

// The counterpart of setSelectionStart(): the current time becomes the end. If 30 to 60 is
// selected and the time is 10, the old start lies behind the new end, so it falls back to 0 and 0
// to 10 is selected.
void PMMainController::setSelectionEnd()
{
    const double t = sliderTime(*this);
    double start = timeSlidersOf(*this).constFirst()->selectionStartTimeValue();
    if (start > t)
        start = 0;
    // A start below 0 means that none is set; the selection then begins at the start of the movie.
    playbackController().setTimeSliderSelection(std::max(start, 0.0), t);
    const auto [s, e] = playbackController().timeSliderSelection();
    // Unlike for the start, an end that is not positive also clears the selection: an end at 0
    // leaves nothing to select.
    if (!(e > 0) || e - s < 0.01)
        playbackController().setTimeSliderSelection(-1, -1);
}

void PMMainController::clearSelection(QObject* sender)
{
    // A menu item with tag 1 asks for the group item selection to be cleared and leaves the time
    // selection alone; other senders clear the time selection.
    if (platform::menuItemTag(actionOf(sender)) == 1) {
        Q_EMIT playbackController().clearGroupItemSelectionRequested(sender);
        return;
    }
    playbackController().setTimeSliderSelection(-1, -1);
}

namespace {

// Whether the movie's timeline, edited as the action would edit it, still shows a picture at
// its start; the reason in `error` when not. A short piece of a file that seeks poorly (a
// transport stream far from its key frames) can leave a timeline without any picture: the
// player then gives up on the movie, and with the step stored it would never play again.
// Movies without pictures and steps that change nothing pass (the step itself decides).
bool editedTimelineShowsAPicture(class PMMovie& movie, int action, double start, double end, QString* error)
{
    using namespace platform::media;
    const PMAssetPtr asset = movie.asset();
    if (!asset || !asset->isComposition())
        return true;
    // The cast is unchecked, which is right only because isComposition() was tested above.
    const auto composition = std::static_pointer_cast<Composition>(asset);
    if (composition->tracksWithMediaType(MediaType::Video).empty())
        return true;
    // The step is tried on a copy: the movie's own timeline is what the player plays.
    const CompositionPtr trial = Composition::composition();
    // The copy is rebuilt segment by segment. Each segment keeps its source and its place on the
    // timeline, but the new composition hands out its own track IDs, so the transform and the
    // segments must go to `trackID` and not to the old ID.
    for (const Track& track : composition->tracks()) {
        const int trackID = trial->addMutableTrack(track.mediaType);
        trial->setPreferredTransform(trackID, track.preferredTransform);
        for (const Composition::Segment& segment : composition->segmentsForTrack(track.trackID))
            if (!trial->insertTimeRange({segment.sourceStart, segment.target.duration}, segment.source, segment.sourceTrackID, trackID, segment.target.start, error))
                return false;
    }
    // The step takes a start and a length, not an end: a selection from 12 to 20 is passed as 12
    // and 8. An empty answer means that nothing was changed, so there is no result to judge.
    if (PMMovieApplyEditingStep(trial, action, start, end - start).isEmpty())
        return true;
    return ImageGenerator::playsAPictureAtItsStart(trial, error);
}

} // namespace

// Action 0 takes back all steps, 1 trims to the selection, and other values delete the selection.
// A step is tried on a copy, then made on the movie, then added to the stored list, and at last
// the item is chosen again so that the player takes up the edited timeline.
void PMMainController::applyEditingAction(int action)
{
    PMMovieRepresentationPrototype* current = PMMovie(playbackController().currentMovieRepresentation());
    const DictionaryPtr settings = current ? current->userSettings() : nullptr;
    if (!settings)
        return;
    pause();
    invalidateCurrentMovieRepresentationFrameImages();
    const Value item = playbackController().currentMovieRepresentation();
    if (action == 0) {
        // Undoing drops the whole list and not just the last step. The selection goes too, since
        // its times belong to the edited timeline.
        settings->remove(QStringLiteral("Editing Steps"));
        clearMovie(current);
        playbackController().setTimeSliderSelection(-1, -1);
        playbackController().choosePlaybackMovieRepresentation(item, false, false, false, false);
    } else {
        const PMPlaybackMoviePtr movie = PMExistingMovieOfRecord(current);
        const double t = sliderTime(*this);
        const auto [s, e] = playbackController().timeSliderSelection();
        // The trial runs only where a step could be made at all. With no movie or an empty
        // selection the code falls through to the beep below instead of showing an alert.
        if (QString reason; movie && e > s && movie->canEdit() && !editedTimelineShowsAPicture(*movie, action, s, e, &reason)) {
            PMLog("refusing to %@ <%@>: the edited movie would show no picture (%@)", action == 1 ? QStringLiteral("trim") : QStringLiteral("cut"),
                  current->path().isEmpty() ? current->URLString() : current->path(), reason);
            platform::Alert alert;
            alert.messageText = action == 1 ? QCoreApplication::translate("PMMainController", "The movie cannot be trimmed to the selection.")
                                            : QCoreApplication::translate("PMMainController", "The selection cannot be deleted from the movie.");
            alert.informativeText = QCoreApplication::translate("PMMainController",
                "The movie that would remain shows no picture at its start, so it could not be played. Choose a longer or "
                "another part of the movie. The movie is left as it was.");
            platform::runAlert(alert);
            return;
        }
        // This edits the movie itself and returns the description to store. A null answer means
        // nothing was edited, so the stored list must stay as it is.
        const DictionaryPtr step = movie && e > s ? movie->editWithAction(action, s, e) : nullptr;
        if (!step) {
            platform::beep();
            return;
        }
        // A new list, never the stored one changed in place: the workers that measure the
        // movie or grab its pictures may be reading the list they were given.
        auto steps = Array::make();
        if (const ArrayPtr stored = settings->value(QStringLiteral("Editing Steps")).array())
            steps->values() = stored->values();
        steps->append(step);
        settings->setValue(QStringLiteral("Editing Steps"), steps);
        // The old selection names times of the old timeline.
        playbackController().setTimeSliderSelection(-1, -1);
        // The player learns the new length only once the edited timeline is loaded: the
        // seek waits for it, within the length the timeline will have. The remembered
        // place is the new one too, so that getting ready does not go back to an old one.
        const PMAssetPtr edited = movie->asset();
        const double length = edited ? edited->duration().seconds() : 0;
        // After trimming to 20 to 50, a time of 35 becomes 15 in the new 30 s movie; 10 would
        // become -10 and is raised to 0, and 55 would become 35 and is lowered to 30. After
        // deleting, playback goes to the place of the cut. The inner maximum keeps the upper bound
        // from falling below the lower one, which std::clamp requires.
        const double position = std::clamp(action == 1 ? t - s : s, 0.0, std::max(0.0, length));
        current->savePlaybackPosition(position, PMRoundedSeconds(length));
        playbackController().choosePlaybackMovieRepresentation(item, false, false, false, false);
        // The player is looked up only now, because choosing the item again may have put another
        // one in its place.
        if (const PMPlayerPtr& player = playbackController().playerViewContent().moviePlayer)
            player->seekToTime(position);
        playbackController().showPlayerTime(position);
    }
    saveLibrarySoon();
}

// With `test` set this only answers whether the time could be inserted and changes nothing;
// otherwise it inserts the time at the cursor. Both uses share the same checks, so the answer and
// the deed agree.
bool PMMainController::insertCurrentTimestampAsTestFlight(bool test)
{
    const PMPlayerPtr& player = playbackController().playerViewContent().moviePlayer;
    if (!player)
        return false;
    const ArrayPtr items = playbackController().cachedInfoMovieRepresentationsSorted(true);
    // The time may only go into text while the item playing is the single one the info shows, or
    // it would end up with another item. The check for a null original is needed because two null
    // originals would compare as equal.
    if (!items || items->count() != 1 || !originalOf(playbackController().currentMovieRepresentation()) || originalOf(items->at(0)) != originalOf(playbackController().currentMovieRepresentation()))
        return false;
    QWidget* focus = QApplication::focusWidget();
    auto* line = qobject_cast<QLineEdit*>(focus);
    auto* text = qobject_cast<QTextEdit*>(focus);
    auto* plain = qobject_cast<QPlainTextEdit*>(focus);
    // At most one of the three casts succeeds, as the classes do not derive from each other. A
    // field that is read-only, or no focus at all, refuses.
    if (!(line && !line->isReadOnly()) && !(text && !text->isReadOnly()) && !(plain && !plain->isReadOnly()))
        return false;
    if (test)
        return true;
    const QString time = PMDurationString(currentTimeValue(player.get()));
    // The checks above make these plain null tests enough: whichever pointer is set is an editable
    // field.
    if (line)
        line->insert(time);
    else if (text)
        text->insertPlainText(time);
    else
        plain->insertPlainText(time);
    return true;
}

// ---------------------------------------------------------------------------
// Flip and rotation

void PMMainController::invalidateCurrentMovieRepresentationFrameImages()
{
    // Drops the pictures derived from the movie's frames after its look or timeline has changed.
    // The poster goes only if it was itself such a frame, so one that came from elsewhere
    // survives.
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (!record)
        return;
    // A preview that was a frame of the movie no longer shows it: it goes.
    const QString base = record->posterImageBasePath();
    for (const char* extension : {"jpg", "tiff"}) {
        const std::optional<QString> comment = spotlightComment(base + u'.' + QLatin1String(extension));
        // The comment on the poster's file holds a number whose bit 2 marks a frame of the movie:
        // 2, 3 and 6 have it, 1 and 4 do not. Text that is no number reads as 0 and leaves the
        // poster alone.
        if (comment && (comment->trimmed().toInt() & 2)) {
            record->setPosterImage(nullptr);
            break;
        }
    }
    record->clearStandardIndexImages();
    // The hash was stored before the change, so it must not outlive it.
    if (const DictionaryPtr settings = record->userSettings())
        settings->remove(QStringLiteral("Movie Hash"));
    // New index images are requested here only when the setting shows them on hover. This must
    // follow the clearing above, which would otherwise throw away the new ones.
    if (defaults().boolForKey(prefs::keys::CycleThroughIndexImageOnHover))
        PMMovieRepresentationImageLoader::defaultLoader().generateStandardIndexImageWrappersForMovieRepresentation(*record);
}

void PMMainController::updateForEditedCurrentMovieRepresentationImage(const platform::ImagePtr& image, const PMPlaybackMoviePtr& movie,
                                                                      const DictionaryPtr& settings, double updatedRatio, double)
{
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    // A ratio of 0 or less means "leave the stored ratio alone"; rotating passes -1 for that. The
    // last parameter is not used.
    if (settings && updatedRatio > 0)
        settings->setValue(QStringLiteral("Aspect Ratio"), updatedRatio);
    // A still image is shown anew from its source, with its poster dropped. A movie keeps playing
    // instead: its derived pictures are dropped, its size is worked out again and the view gets
    // the new settings.
    if (image) {
        if (record)
            record->setPosterImage(nullptr);
        showMovieReplacingImage();
    } else {
        invalidateCurrentMovieRepresentationFrameImages();
        if (movie) {
            // The size is invalidated for the visible area before the ratio is set, so that the
            // ratio applies to the new size. Without a stored area a null dictionary is passed.
            movie->invalidateNaturalSizeWithCustomVisibleArea(settings ? settings->value(QStringLiteral("Visible Area")).dictionary() : nullptr);
            if (updatedRatio > 0)
                movie->setAspectRatio(updatedRatio);
        }
        if (record)
            PMSetPlayerViewPictureSettings(playbackController().playerViewContent(), *record);
        playbackController().playerViewContent().setNeedsDisplay();
    }
    updatePlayerWindowFrameAfterForcingPresentation(false);
    updateWindowTitles();
    for (PMMovieTimeSlider* slider : timeSlidersOf(*this))
        slider->update();
}

bool PMMainController::canFlipOrRotateMovieRepresentations(const ArrayPtr& movies, qsizetype* getNumberOfFlippedMovieRepresentations)
{
    // The count is cleared first and written again only when every item passes, so a refusal
    // always leaves it at 0.
    if (getNumberOfFlippedMovieRepresentations)
        *getNumberOfFlippedMovieRepresentations = 0;
    if (!movies || movies->isEmpty())
        return false;
    const bool anything = defaults().boolForKey(prefs::keys::RotateAnythingViaContextMenu);
    PMMovieRepresentationPrototype* current = originalOf(playbackController().currentMovieRepresentation());
    qsizetype flipped = 0;
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* record = PMMovie(v);
        if (!record)
            return false;
        // Unless the setting allows everything, an item must be a still image or the one now
        // playing with video. A single item that fails refuses the whole selection.
        if (!anything && !record->isConsideredStillImage() && !(originalOf(v) == current && playbackController().currentMovieHasVideo()))
            return false;
        if (record->isFlippedHorizontally())
            ++flipped;
    }
    if (getNumberOfFlippedMovieRepresentations)
        *getNumberOfFlippedMovieRepresentations = flipped;
    return true;
}

void PMMainController::flip(QObject* sender)
{
    QAction* item = actionOf(sender);
    // A mixed state counts as off. With one of two items flipped, the command therefore flips the
    // other one, and only a second use turns both back.
    const bool on = item && item->isChecked() && !platform::menuItemMixedState(item);
    const bool flipped = !on;
    const ArrayPtr movies = playbackController().infoMovieRepresentationsForMenuItem(item);
    if (!movies)
        return;
    PMMovieRepresentationPrototype* current = originalOf(playbackController().currentMovieRepresentation());
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* record = PMMovie(v);
        // Items that already have the wanted state are skipped, which spares them a needless
        // redraw and a new preview.
        if (!record || record->isFlippedHorizontally() == flipped)
            continue;
        record->setFlippedHorizontally(flipped);
        // Only the item on screen needs its picture changed at once, and only while the player
        // view sits in a window; for the others the preview below is enough.
        if (originalOf(v) == current && playbackController().playerView() && playbackController().playerView()->parentWidget()) {
            PMPlayerViewContent& content = playbackController().playerViewContent();
            if (content.movieReplacingImage) {
                showMovieReplacingImage();
            } else if (content.moviePlayer) {
                // The view is told when there is one; without it the content keeps the flag
                // itself.
                if (PMMovieView* view = movieViewOf(*this))
                    view->setFlipsMoviePlayerHorizontally(flipped);
                else
                    content.flipsHorizontally = flipped;
                invalidateCurrentMovieRepresentationFrameImages();
            }
        }
        Q_EMIT playbackController().updatePreviewByLoadingPosterImageForMovieRepresentationRequested(v);
    }
    saveLibrarySoon();
}

void PMMainController::rotate(QObject* sender)
{
    playbackController().rotateWithModifiers(sender, playbackController().keyboardModifiers());
}

bool PMMainController::updateForCurrentMovieRepresentationRotation()
{
    // Brings the screen in line with the angle already stored in the record, so callers must turn
    // the record first. It answers false when no item is playing or the player view has no parent,
    // and then does nothing.
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (!record || !playbackController().playerView() || !playbackController().playerView()->parentWidget())
        return false;
    PMPlayerViewContent& content = playbackController().playerViewContent();
    const PMPlaybackMoviePtr movie = content.movieReplacingImage ? nullptr : PMExistingMovieOfRecord(record);
    if (content.moviePlayer) {
        if (PMMovieView* view = movieViewOf(*this))
            view->setMoviePlayerAngle(record->angle());
        else
            content.angle = record->angle();
        // Quarter turns swap width and height. The remainder of a negative number is negative in
        // C++, so 360 is added first: -90 gives 270 and then 90, which swaps, while 180 gives 540
        // and then 0, which does not.
        if (movie)
            movie->setRotatesNaturalSize(((record->angle() % 360) + 360) % 180 == 90);
    }
    // The -1 keeps the stored aspect ratio as it is.
    updateForEditedCurrentMovieRepresentationImage(content.movieReplacingImage, movie, record->userSettings(), -1, playbackController().playerView()->parentWidget()->width());
    Q_EMIT playbackController().updatePreviewByLoadingPosterImageForMovieRepresentationRequested(playbackController().currentMovieRepresentation());
    updateCropButton(false, false);
    return true;
}

bool PMMainController::processDragEvent(QMouseEvent* event, QPointF withDelta, QObject* forOptionalMenuButton, Qt::KeyboardModifiers modifiers)
{
    bool isRotateButton = false;
    for (PMPlaybackControlView* view : controlViewsOf(*this))
        isRotateButton = isRotateButton || view->rotateButton() == forOptionalMenuButton;
    // Dragging turns only still images, and only from the rotate button of one of the control
    // views.
    if (!isRotateButton || playbackController().currentMovieRepresentation().isNull() || !playbackController().playerViewContent().movieReplacingImage)
        return false;
    const bool byDragging = defaults().boolForKey(prefs::keys::RotateByDragging);
    // A call without an event just asks whether the button may be dragged, so the setting is the
    // answer.
    if (!byDragging || !event)
        return byDragging;
    int angle = PMRotationDragAngle(withDelta.x(), withDelta.y());
    // The setting and the Alt key each reverse the direction, and together they cancel out. An
    // angle of 90 becomes -90 with the setting alone and stays 90 when Alt is held as well.
    if (defaults().boolForKey(prefs::keys::RotateCounterclockwise) != bool(modifiers & Qt::AltModifier))
        angle = -angle;
    // With this setting a drag to the left reverses the angle once more, on top of the reversal
    // above.
    if (withDelta.x() < 0 && defaults().boolForKey(prefs::keys::RotateByDraggingDirectional))
        angle = -angle;
    if (PMMovieView* view = movieViewOf(*this))
        view->setRotationPreviewAngle(angle);
    // The angle waits in the button's tag. Nothing is written to the record during the drag;
    // endRotationPreview() picks the angle up from here.
    playbackController().setRotateButtonTag(angle);
    return true;
}

void PMMainController::endRotationPreview()
{
    if (PMMovieView* view = movieViewOf(*this))
        view->endRotationPreview();
    // The tag is read and then set to 0 straight away, so that a second call finds no angle and
    // does not turn the picture again.
    const int angle = playbackController().rotateButtonTag();
    playbackController().setRotateButtonTag(0);
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (angle != 0 && record) {
        // The record must be turned before the update, which reads its angle. A drag that ended at
        // 0 leaves the record and the library untouched.
        record->rotateByAngle(angle);
        updateForCurrentMovieRepresentationRotation();
        saveLibrarySoon();
    }
}

void PMMainController::invalidateChaptersMenu()
{
    // Markers, menu and buttons are emptied at once, so that no chapter of the old state can be
    // chosen before the menu is rebuilt.
    playbackController().setCurrentMovieMarkersByTimestampValue({});
    if (QAction* item = mainMenu().chaptersMenuItem) {
        item->setText(QCoreApplication::translate("PMMainController", "Chapters"));
        if (QMenu* submenu = item->menu())
            submenu->clear();
    }
    for (PMPlaybackControlView* view : controlViewsOf(*this)) {
        view->chaptersButton()->setEnabled(false);
        view->setShowsChaptersButton(false);
        view->timeSlider()->setMarkerTimes({});
    }
    // The rebuild runs from the event loop, and a pending request is withdrawn first, so several
    // calls in a row lead to one rebuild.
    platform::cancelPreviousPerformRequests(this, QStringLiteral("updateChaptersMenu"), Value());
    platform::performAfterDelay(this, QStringLiteral("updateChaptersMenu"), Value(), 0, [this] { playbackController().updateChaptersMenu(); });
}

// ---------------------------------------------------------------------------
// The select-area tool and cropping

// The select-area tool's rectangle over the picture, bottom-up; empty when cancelled.
QRectF PMMainController::selectAreaInContainerCoordinates(bool inContainerCoordinates, double originalAspectRatio, bool indicateThumbnailAspectRatioByDefault,
                                                          const DictionaryPtr& initialArea)
{
    PMMovieView* view = movieViewOf(*this);
    QWidget* window = view ? view->window() : nullptr;
    // The tool works only when the movie view is in a player window or in the library's main
    // window; elsewhere the answer is empty, just as for a cancel.
    if (!window || (!qobject_cast<PMPlayerWindowPrototype*>(window) && window != libraryLifecycle().mainWindow().data()))
        return {};
    if (!window->isVisible()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    // The floating controls would cover the picture.
    hidePlaybackControlWindow();

    const QRectF picture = pictureRectOf(view);
    const QRect globalPicture(view->mapToGlobal(picture.topLeft().toPoint()), picture.size().toSize());

    PMSelectAreaSession session;
    // The session holds the state and the overlay only draws it. Each change must be copied over
    // with this, or the frame on screen lags behind the selection.
    const auto showState = [&session](PMFullScreenMessageWindow* w) {
        w->apertureFrame = session.apertureFrame;
        w->apertureFrameEmphasizedEdges = session.emphasizedEdges;
        w->apertureColor = session.apertureColor;
        w->message = session.message;
        w->update();
    };
    // The handler refers to `session`, which lives on this function's stack, so it has to be
    // removed from the overlay before the function returns.
    PMFullScreenMessageWindow* overlay = PMFullScreenMessageWindow::fullscreenWindowWithMessage(
        QCoreApplication::translate("PMMainController", "Select Area"), view, 0.8, [&session, showState](PMFullScreenMessageWindow* w) {
            session.mouseLocation = w->mouseLocation;
            session.update();
            showState(w);
        });
    overlay->storedTintColor = QColor::fromRgbF(1, 1, 1, 0.5f);
    // No mouse move has arrived yet, so the session gets its starting position by hand.
    session.mouseLocation = overlay->mouseLocation;
    const auto show = [overlay, showState] { showState(overlay); };

    // The ratios offered.
    const qint64 thumbnailPriority = defaults().integerForKey(prefs::keys::SelectAreaAspectRatioPriorityThumbnail);
    const std::optional<double> tileRatio = playbackController().fixedTileAspectRatio() ? playbackController().fixedTileAspectRatio()() : std::nullopt;
    // A priority of 0 offers the tile ratio only if the caller asks for it by default, 1 offers it
    // in both cases, and -1 in neither. The call from cropMovie() does not ask, so there it takes
    // more than 0.
    if (tileRatio && *tileRatio > 0 && thumbnailPriority > (indicateThumbnailAspectRatioByDefault ? -1 : 0)) {
        session.hideRatioReadout = true;
        session.ratios = {*tileRatio};
    } else if (defaults().integerForKey(prefs::keys::SelectAreaAspectRatioPriorityOriginal) < 0) {
        session.hideRatioReadout = true;
    } else if (originalAspectRatio > 0) {
        session.ratios = {originalAspectRatio};
    }
    overlay->noteworthyApertureAspectRatios = session.ratios;
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    const bool still = record && record->isConsideredStillImage();
    // The same scheme as for the tile ratio: a priority of 0 draws the crosshairs for still images
    // but not for movies.
    if (defaults().integerForKey(prefs::keys::SelectAreaCrosshairsPriority) > (still ? -1 : 0))
        overlay->drawsHalfApertureFrameLines = true;

    overlay->show();
    overlay->raise();
    const QRect o = overlay->geometry();
    // The session counts from the bottom left of the overlay. For an overlay at the top of the
    // screen, 1080 high, a picture 600 high that starts at 100 gets the y value 1080 - 700 = 380.
    session.containerFrame = QRectF(globalPicture.x() - o.x(), o.height() - (globalPicture.y() + globalPicture.height() - o.y()), globalPicture.width(),
                                    globalPicture.height());
    session.inContainerCoordinates = inContainerCoordinates;
    session.horizontalExtension = defaults().doubleForKey(prefs::keys::VisibleImageAreaExtensionHorizontal);
    session.mode = int(defaults().integerForKey(prefs::keys::SelectAreaMode));
    session.initialArea = initialArea;
    session.selectedColor = QApplication::palette().color(QPalette::Highlight);
    session.modifiers = [this] { return playbackController().keyboardModifiers(); };
    session.pushCursor = [](bool push) {
        if (push)
            QGuiApplication::setOverrideCursor(PMSelectAreaCursor());
        else
            QGuiApplication::restoreOverrideCursor();
    };
    session.refresh = show;
    QPointer<PMFullScreenMessageWindow> guard = overlay;
    // The session pulls its events through this. An event source set on the playback controller
    // takes the place of the overlay's own events.
    session.nextEvent = [this, &session, guard]() -> PMSelectAreaEvent {
        if (playbackController().selectAreaEventSource())
            return playbackController().selectAreaEventSource()(session);
        if (!guard)
            return {};
        const QEvent::Type type = guard->nextMouseEvent();
        PMSelectAreaEvent e;
        // The overlay can be destroyed while it waits for an event, so the guard is tested again
        // before it is used. The event returned then carries no type.
        if (!guard)
            return e;
        e.location = guard->mouseLocation;
        if (type == QEvent::MouseButtonPress)
            e.type = PMSelectAreaEvent::MouseDown;
        else if (type == QEvent::MouseButtonRelease)
            e.type = PMSelectAreaEvent::MouseUp;
        else if (type == QEvent::KeyPress) {
            e.type = PMSelectAreaEvent::KeyDown;
            e.characters = guard->lastKeyCharacters;
        }
        return e;
    };
    QRectF result = session.run();
    if (guard) {
        // deleteLater() acts only when the event loop gets to it, after `session` is gone.
        // Clearing the handler now keeps a late mouse move from reaching it.
        guard->mouseMovedHandler = nullptr;
        guard->hide();
        guard->deleteLater();
    }
    updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
    if (result.isEmpty())
        return {};
    const QRectF& c = session.containerFrame;
    // Relative to the picture's lower left corner, still bottom-up: x 500 on the overlay with the
    // picture at 400 gives 100.
    if (inContainerCoordinates)
        return QRectF(result.x() - c.x(), result.y() - c.y(), result.width(), result.height());
    // Screen coordinates, top-down as the screen grab wants them.
    return QRectF(o.x() + result.x(), o.y() + o.height() - (result.y() + result.height()), result.width(), result.height());
}

void PMMainController::updateCropButton(bool on, bool active)
{
    for (PMPlaybackControlView* view : controlViewsOf(*this)) {
        view->setCropButtonState(on, active);
        // repaint() draws at once, where update() would wait for the event loop; the active state
        // has to show before the selection tool starts.
        if (active)
            view->cropButton()->repaint();
    }
}

// Without a crop, the user selects an area, or Shift repeats the last one. With a crop, the mode
// decides: below 1 the crop is simply removed, from 1 on the user selects again starting from the
// old area. The lambdas share `W`, `H`, `r`, `on`, `applied` and `cancelled` by reference, so the
// later steps see what they did.
void PMMainController::cropMovie(QObject*)
{
    PMMovieView* view = movieViewOf(*this);
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (!view || !view->parentWidget() || !record)
        return;
    const platform::ImagePtr image = playbackController().playerViewContent().movieReplacingImage;
    const PMPlaybackMoviePtr movie = image ? nullptr : PMExistingMovieOfRecord(record);
    const bool hasContent = image || movie;
    const DictionaryPtr settings = record->userSettings();
    const DictionaryPtr A = settings->value(QStringLiteral("Visible Area")).dictionary();
    const Value Q = settings->value(QStringLiteral("Aspect Ratio"));
    QRectF picture = pictureRectOf(view);
    double W = picture.width(), H = picture.height();
    const bool usable = hasContent && W > 1 && H > 1;
    const qint64 mode = defaults().integerForKey(prefs::keys::SelectAreaMode);
    const Qt::KeyboardModifiers modifiers = playbackController().keyboardModifiers();
    double r = -1;
    bool on = false;
    bool applied = false;

    // The area is stored as fractions of the picture, so it holds at other sizes. In a picture of
    // 640 by 360, an area at 160, 90 of 320 by 180 becomes 0.25, 0.25, 0.5 and 0.5, with y counted
    // from the bottom.
    const auto apply = [&](const QRectF& R) {
        const DictionaryPtr area = Dictionary::make({{QStringLiteral("x"), R.x() / W}, {QStringLiteral("y"), R.y() / H}, {QStringLiteral("w"), R.width() / W},
                                                     {QStringLiteral("h"), R.height() / H}});
        if (playbackController().keyboardModifiers() & Qt::ControlModifier)
            area->setValue(QStringLiteral("s"), true);
        settings->setValue(QStringLiteral("Visible Area"), area);
        // Only an item with its own aspect ratio gets a new one. It is height over width, 180 /
        // 320 = 0.5625 for the area above.
        if (Q.isNumber())
            r = R.height() / R.width();
        on = true;
        applied = true;
    };
    // Answers whether the user chose a part of the picture; NO for a cancel or the whole.
    bool cancelled = false;
    const auto select = [&](const DictionaryPtr& initial) {
        updateCropButton(false, true);
        // The tool takes width over height, the inverse of the stored "Aspect Ratio".
        const QRectF R = selectAreaInContainerCoordinates(true, W / H, false, initial);
        if (R.isEmpty()) {
            cancelled = true;
            return;
        }
        // Choosing the whole picture is neither a cancel nor a crop: `applied` stays false, and an
        // old crop that was removed before stays removed.
        if (R.width() >= W - kEpsilon && R.height() >= H - kEpsilon)
            return;
        playbackController().setLastCropRect(R);
        apply(R);
    };

    if (A) {
        settings->remove(QStringLiteral("Visible Area"));
        const double aw = A->value(QStringLiteral("w")).toDouble(), ah = A->value(QStringLiteral("h")).toDouble();
        // The stored ratio belongs to the cropped picture, so it is converted back for the whole
        // one. With a crop of half the width and the full height and a ratio of 1.125, the whole
        // has 1.125 * 0.5 / 1 = 0.5625.
        if (Q.isNumber() && aw > 0 && ah > 0)
            r = Q.toDouble() * aw / ah;
        if (usable && mode >= 1) {
            // Re-crop: the whole picture shows while the user chooses.
            updateForEditedCurrentMovieRepresentationImage(image, movie, settings, r, W);
            // The whole picture may have another shape than the crop, so its rectangle is measured
            // again; the fractions and the test for the whole depend on it.
            picture = pictureRectOf(view);
            W = picture.width();
            H = picture.height();
            if (W > 1 && H > 1)
                select(A);
            if (cancelled) {
                // A cancelled re-crop keeps the crop the item had.
                settings->setValue(QStringLiteral("Visible Area"), A);
                // Showing the whole picture has stored the converted ratio, so the old value must
                // be put back along with the area. `r` follows, because the update at the end
                // would otherwise store the converted one again.
                if (Q.isNumber())
                    settings->setValue(QStringLiteral("Aspect Ratio"), Q);
                else
                    settings->remove(QStringLiteral("Aspect Ratio"));
                r = Q.isNumber() ? Q.toDouble() : -1;
                on = true;
            }
        }
    } else {
        if (!usable) {
            updateCropButton(false, false);
            return;
        }
        const QRectF& last = playbackController().lastCropRect();
        // Shift reuses the last area in view units if its size fits into this picture. If it does
        // not fit, the user is asked to select.
        if ((modifiers & Qt::ShiftModifier) && last.width() >= 1 && last.width() <= W && last.height() >= 1 && last.height() <= H)
            apply(last);
        else
            select(nullptr);
        if (cancelled) {
            updateCropButton(false, false);
            return;
        }
    }

    // An item that had a crop is redrawn in each case, since the crop was removed, replaced or put
    // back after the whole was shown. Without an old crop, only a new one needs this.
    if ((A || applied) && hasContent) {
        updateForEditedCurrentMovieRepresentationImage(image, movie, settings, r, W);
        Q_EMIT playbackController().updatePreviewByLoadingPosterImageForMovieRepresentationRequested(playbackController().currentMovieRepresentation());
    }
    updateCropButton(on, false);
    saveLibrarySoon();
}

// Gives the item its own aspect ratio or takes it away. It answers false, with nothing stored,
// when there are no settings, when the view is missing or too small, or when there is no ratio to
// remove.
bool PMMainController::setCustomAspectRatioEnabled(bool enabled, const Value& withRatio)
{
    const bool locked = isAspectRatioLocked();
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    const DictionaryPtr settings = record ? record->userSettings() : nullptr;
    if (!settings)
        return false;
    const platform::ImagePtr image = playbackController().playerViewContent().movieReplacingImage;
    const PMPlaybackMoviePtr movie = image ? nullptr : PMExistingMovieOfRecord(record);
    bool resize = false;
    if (enabled) {
        PMMovieView* view = movieViewOf(*this);
        if (!view || !view->parentWidget() || view->width() <= 1 || view->height() <= 1)
            return false;
        // The ratio is height over width. Without a positive number the view's present shape is
        // taken, so 1280 by 720 gives 0.5625.
        const double ratio = withRatio.isNumber() && withRatio.toDouble() > 0 ? withRatio.toDouble() : double(view->height()) / double(view->width());
        if (movie)
            movie->setAspectRatio(ratio);
        settings->setValue(QStringLiteral("Aspect Ratio"), ratio);
        // A ratio taken from the view already fits the window; only a given one can call for
        // another window size.
        resize = withRatio.isNumber();
        // A ratio of the item's own makes sense only while the shape is locked, so the variable
        // ratio is switched off and the lock set along with it.
        if (!locked) {
            defaults().setBool(false, prefs::keys::VariableAspectRatio);
            setAspectRatioLocked(true);
            if (playbackController().isPresenting())
                updatePresentationWindowForScreen(nullptr);
        }
    } else {
        if (!settings->contains(QStringLiteral("Aspect Ratio")))
            return false;
        settings->remove(QStringLiteral("Aspect Ratio"));
        if (movie)
            movie->invalidateNaturalSizeWithCustomVisibleArea(settings->value(QStringLiteral("Visible Area")).dictionary());
        resize = true;
    }
    if (image) {
        record->setPosterImage(nullptr);
        showMovieReplacingImage();
    } else {
        invalidateCurrentMovieRepresentationFrameImages();
        PMSetPlayerViewPictureSettings(playbackController().playerViewContent(), *record);
        playbackController().playerViewContent().setNeedsDisplay();
    }
    Q_EMIT playbackController().updatePreviewByLoadingPosterImageForMovieRepresentationRequested(playbackController().currentMovieRepresentation());
    if (resize) {
        if (playbackController().isPlayerWindowZoomed())
            Q_EMIT playbackController().fitPlayerWindowToScreenRequested();
        else
            Q_EMIT playbackController().resizePlayerWindowForCurrentMagnificationRequested();
    }
    updateWindowTitles();
    for (PMMovieTimeSlider* slider : timeSlidersOf(*this))
        slider->update();
    saveLibrarySoon();
    return true;
}

void PMMainController::changeAspectRatio(QObject* sender)
{
    QAction* item = actionOf(sender);
    const qint64 tag = platform::menuItemTag(item);
    if (tag == 1) {
        const Value ratio = platform::menuItemRepresentedObject(item);
        // A menu item without a number passes a null value, which makes the view's present shape
        // the custom ratio.
        setCustomAspectRatioEnabled(true, ratio.isNumber() ? ratio : Value());
    } else if (tag == -1) {
        setCustomAspectRatioEnabled(false, Value());
    } else {
        const bool variable = defaults().boolForKey(prefs::keys::VariableAspectRatio);
        defaults().setBool(!variable, prefs::keys::VariableAspectRatio);
        // `variable` still holds the old value, so switching the variable ratio off locks the
        // shape and switching it on unlocks it.
        setAspectRatioLocked(variable);
        if (playbackController().isPresenting())
            updatePresentationWindowForScreen(nullptr);
        // While the ratio was variable the window could take on another shape than the picture, so
        // it is fitted again once the shape is locked. Unlocking leaves the window as it is.
        if (variable) {
            if (playbackController().isPlayerWindowZoomed())
                Q_EMIT playbackController().fitPlayerWindowToScreenRequested();
            else
                Q_EMIT playbackController().resizePlayerWindowForCurrentMagnificationRequested();
        }
    }
}
