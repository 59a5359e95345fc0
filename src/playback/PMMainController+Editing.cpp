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

namespace {

constexpr double kEpsilon = 1.1920928955078125e-07; // 2^-23

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

PMMovieRepresentationPrototype* originalOf(const Value& movie)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    return record ? &record->original() : nullptr;
}

PMMovieView* movieViewOf(const PMMainController& c)
{
    return qobject_cast<PMMovieView*>(c.playbackController().playerView().data());
}

QAction* actionOf(QObject* sender)
{
    return qobject_cast<QAction*>(sender);
}

// The sliders to use when no player window is there (the selection still has a home).
PMMovieTimeSlider* spareTimeSlider()
{
    static QPointer<PMMovieTimeSlider> slider;
    if (!slider)
        slider = new PMMovieTimeSlider;
    return slider;
}

QList<PMMovieTimeSlider*> timeSlidersOf(const PMMainController& c)
{
    QList<PMMovieTimeSlider*> sliders = c.playbackController().timeSliders();
    sliders.removeAll(nullptr);
    if (sliders.isEmpty())
        sliders.append(spareTimeSlider());
    return sliders;
}

QList<PMPlaybackControlView*> controlViewsOf(const PMMainController& c)
{
    QList<PMPlaybackControlView*> views;
    for (QWidget* w : c.playbackController().playbackControlViews())
        if (auto* view = qobject_cast<PMPlaybackControlView*>(w))
            views.append(view);
    return views;
}

// The rectangle the picture takes in the movie view (top-down view coordinates): the
// select-area tool's container, since the picture may not fill the view.
QRectF pictureRectOf(PMMovieView* view)
{
    if (!view)
        return {};
    const QRectF destination = view->currentGeometry().destination;
    const QRectF bounds = QRectF(view->rect());
    const QRectF r = destination.isEmpty() ? bounds : destination.intersected(bounds);
    return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
}

// The drag delegate of the rotate buttons: no menu, drags turn the picture.
class RotateButtonDelegate : public QObject, public PMOptionalMenuButtonDelegate {
public:
    explicit RotateButtonDelegate(PMMainController& c) : QObject(&c), m_c(c) {}
    QMenu* menuForOptionalMenuButton(PMOptionalMenuButton*) override { return nullptr; }
    std::optional<bool> waitForMenuForOptionalMenuButton(PMOptionalMenuButton*) override { return false; }
    std::optional<bool> processDragEvent(QMouseEvent* event, QPointF delta, PMOptionalMenuButton* button) override
    {
        return m_c.processDragEvent(event, delta, button, m_c.playbackController().keyboardModifiers());
    }

protected:
    // The drag ends with the release: the preview becomes the turn. A drag back to 0°
    // turns nothing but must still end the preview.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const PMMovieView* view = movieViewOf(m_c);
        if (event->type() == QEvent::MouseButtonRelease && (m_c.playbackController().rotateButtonTag() != 0 || (view && view->rotationPreviewAngle())))
            QTimer::singleShot(0, &m_c, [c = &m_c] { c->endRotationPreview(); });
        return QObject::eventFilter(watched, event);
    }

private:
    PMMainController& m_c;
};

} // namespace

// ---------------------------------------------------------------------------
// Set-up

Qt::KeyboardModifiers PMPlaybackController::keyboardModifiers() const
{
    return keyboardModifiersOverride() ? keyboardModifiersOverride()() : QGuiApplication::queryKeyboardModifiers();
}

void PMPlaybackController::installEditing()
{
    // The rotate buttons follow the modifier keys and the turn's direction setting.
    if (!_rotateButtonConnection)
        _rotateButtonConnection = QObject::connect(&_mc, &PMMainController::updateRotateButton, this, [this](Qt::KeyboardModifiers flags) {
            updateRotateButton(defaults().boolForKey(prefs::keys::RotateCounterclockwise), flags);
        });
    updateRotateButton(defaults().boolForKey(prefs::keys::RotateCounterclockwise), keyboardModifiers());
    const auto add = [this](const char* name, std::function<void(QObject*)> run) { _mc.actions().insert(QString::fromLatin1(name), std::move(run)); };
    add("setSelectionStart", [this](QObject*) { _mc.setSelectionStart(); });
    add("setSelectionEnd", [this](QObject*) { _mc.setSelectionEnd(); });
    add("clearSelection", [this](QObject* s) { _mc.clearSelection(s); });
    add("trimToTimeRange", [this](QObject*) { _mc.trimToTimeRange(); });
    add("delete", [this](QObject*) { deleteSelectedTimeRange(); });
    add("undoEditing", [this](QObject*) { _mc.undoEditing(); });
    add("insertCurrentTimestamp", [this](QObject*) { _mc.insertCurrentTimestamp(); });
    add("flip", [this](QObject* s) { _mc.flip(s); });
    add("rotate", [this](QObject* s) { _mc.rotate(s); });
    add("cropMovie", [this](QObject* s) { _mc.cropMovie(s); });
    add("changeAspectRatio", [this](QObject* s) { _mc.changeAspectRatio(s); });
    add("toggleAspectRatioLock", [this](QObject*) { toggleAspectRatioLock(); });
    for (const char* name : {"selectAll", "cut", "paste"})
        if (!_mc.actions().contains(QString::fromLatin1(name)))
            add(name, [](QObject*) { platform::beep(); });

    // The buttons of every control bar.
    static QPointer<RotateButtonDelegate> installed;
    if (!installed)
        installed = new RotateButtonDelegate(_mc);
    RotateButtonDelegate* delegate = installed;
    for (PMPlaybackControlView* view : controlViewsOf(_mc)) {
        PMContextButton* button = view->rotateButton();
        if (button->delegate() == delegate)
            continue;
        button->setDelegate(delegate);
        button->setTarget(&_mc);
        button->setAction(QStringLiteral("rotate"));
        // A click sends the action (the button does that itself); a drag previews a turn.
        button->installEventFilter(delegate);
        QObject::connect(view->cropButton(), &QAbstractButton::clicked, &_mc, [this] { _mc.cropMovie(nullptr); });
        PMContextButton* chapters = view->chaptersButton();
        QObject::connect(chapters, &QAbstractButton::clicked, &_mc, [this, chapters] {
            bool hasChapters = false;
            QMenu* menu = populateChaptersMenu(nullptr, currentMovieRepresentation(), &hasChapters);
            if (!menu)
                return;
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(chapters->mapToGlobal(QPoint(0, chapters->height())));
            setChaptersButtonMenu(menu);
        });
    }
    if (!controlViewsOf(_mc).isEmpty()) {
        PMPlaybackControlView* first = controlViewsOf(_mc).constFirst();
        setRotateButton(first->rotateButton());
        setCropButton(first->cropButton());
        setChaptersButton(first->chaptersButton());
    }
}

void PMPlaybackController::updateEditingControlsForCurrentMovie(bool movieChanged)
{
    if (movieChanged)
        setTimeSliderSelection(-1, -1);
    _mc.invalidateChaptersMenu();
    PMMovieRepresentationPrototype* record = PMMovie(currentMovieRepresentation());
    const DictionaryPtr settings = record ? record->userSettings() : nullptr;
    _mc.updateCropButton(settings && settings->contains(QStringLiteral("Visible Area")), false);
}

// ---------------------------------------------------------------------------
// The time selection and the editing steps

std::pair<double, double> PMPlaybackController::timeSliderSelection() const
{
    const PMMovieTimeSlider* slider = timeSlidersOf(_mc).constFirst();
    return {slider->selectionStartTimeValue(), slider->selectionEndTimeValue()};
}

void PMPlaybackController::setTimeSliderSelection(double start, double end)
{
    for (PMMovieTimeSlider* slider : timeSlidersOf(_mc)) {
        if (start < 0 && end < 0) {
            slider->invalidateSelection();
        } else {
            slider->setSelectionStartTimeValue(start);
            slider->setSelectionEndTimeValue(end);
        }
    }
}

namespace {

// The slider's time and length: the player's, while there is one.
double sliderTime(PMMainController& c)
{
    const PMPlayerPtr& player = c.playbackController().playerViewContent().moviePlayer;
    return player ? currentTimeValue(player.get()) : c.playbackController().timeSlider().currentTime;
}

double sliderDuration(PMMainController& c)
{
    const PMPlayerPtr& player = c.playbackController().playerViewContent().moviePlayer;
    const double d = player ? durationValue(player.get()) : 0;
    return d > 0 ? d : c.playbackController().timeSlider().duration;
}

} // namespace

void PMMainController::setSelectionStart()
{
    const double t = sliderTime(*this);
    const PMMovieTimeSlider* slider = timeSlidersOf(*this).constFirst();
    double end = slider->selectionEndTimeValue();
    // The raw end: -1 stands for "to the end" while a start exists.
    if (end >= 0 && end < t)
        end = sliderDuration(*this);
    playbackController().setTimeSliderSelection(t, end);
    const auto [s, e] = playbackController().timeSliderSelection();
    if (e > 0 && e - s < 0.01)
        playbackController().setTimeSliderSelection(-1, -1);
}

void PMMainController::setSelectionEnd()
{
    const double t = sliderTime(*this);
    double start = timeSlidersOf(*this).constFirst()->selectionStartTimeValue();
    if (start > t)
        start = 0;
    playbackController().setTimeSliderSelection(std::max(start, 0.0), t);
    const auto [s, e] = playbackController().timeSliderSelection();
    if (!(e > 0) || e - s < 0.01)
        playbackController().setTimeSliderSelection(-1, -1);
}

void PMMainController::clearSelection(QObject* sender)
{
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
    const auto composition = std::static_pointer_cast<Composition>(asset);
    if (composition->tracksWithMediaType(MediaType::Video).empty())
        return true;
    // The step is tried on a copy: the movie's own timeline is what the player plays.
    const CompositionPtr trial = Composition::composition();
    for (const Track& track : composition->tracks()) {
        const int trackID = trial->addMutableTrack(track.mediaType);
        trial->setPreferredTransform(trackID, track.preferredTransform);
        for (const Composition::Segment& segment : composition->segmentsForTrack(track.trackID))
            if (!trial->insertTimeRange({segment.sourceStart, segment.target.duration}, segment.source, segment.sourceTrackID, trackID, segment.target.start, error))
                return false;
    }
    if (PMMovieApplyEditingStep(trial, action, start, end - start).isEmpty())
        return true;
    return ImageGenerator::playsAPictureAtItsStart(trial, error);
}

} // namespace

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
        settings->remove(QStringLiteral("Editing Steps"));
        clearMovie(current);
        playbackController().setTimeSliderSelection(-1, -1);
        playbackController().choosePlaybackMovieRepresentation(item, false, false, false, false);
    } else {
        const PMPlaybackMoviePtr movie = PMExistingMovieOfRecord(current);
        const double t = sliderTime(*this);
        const auto [s, e] = playbackController().timeSliderSelection();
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
        const DictionaryPtr step = movie && e > s ? movie->editWithAction(action, s, e) : nullptr;
        if (!step) {
            platform::beep();
            return;
        }
        ArrayPtr steps = settings->value(QStringLiteral("Editing Steps")).array();
        if (!steps) {
            steps = Array::make();
            settings->setValue(QStringLiteral("Editing Steps"), steps);
        }
        steps->append(step);
        // The old selection names times of the old timeline.
        playbackController().setTimeSliderSelection(-1, -1);
        // The player learns the new length only once the edited timeline is loaded: the
        // seek waits for it, within the length the timeline will have. The remembered
        // place is the new one too, so that getting ready does not go back to an old one.
        const PMAssetPtr edited = movie->asset();
        const double length = edited ? edited->duration().seconds() : 0;
        const double position = std::clamp(action == 1 ? t - s : s, 0.0, std::max(0.0, length));
        current->savePlaybackPosition(position, PMRoundedSeconds(length));
        playbackController().choosePlaybackMovieRepresentation(item, false, false, false, false);
        if (const PMPlayerPtr& player = playbackController().playerViewContent().moviePlayer)
            player->seekToTime(position);
        playbackController().showPlayerTime(position);
    }
    saveLibrarySoon();
}

bool PMMainController::insertCurrentTimestampAsTestFlight(bool test)
{
    const PMPlayerPtr& player = playbackController().playerViewContent().moviePlayer;
    if (!player)
        return false;
    const ArrayPtr items = playbackController().cachedInfoMovieRepresentationsSorted(true);
    if (!items || items->count() != 1 || !originalOf(playbackController().currentMovieRepresentation()) || originalOf(items->at(0)) != originalOf(playbackController().currentMovieRepresentation()))
        return false;
    QWidget* focus = QApplication::focusWidget();
    auto* line = qobject_cast<QLineEdit*>(focus);
    auto* text = qobject_cast<QTextEdit*>(focus);
    auto* plain = qobject_cast<QPlainTextEdit*>(focus);
    if (!(line && !line->isReadOnly()) && !(text && !text->isReadOnly()) && !(plain && !plain->isReadOnly()))
        return false;
    if (test)
        return true;
    const QString time = PMDurationString(currentTimeValue(player.get()));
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
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (!record)
        return;
    // A preview that was a frame of the movie no longer shows it: it goes.
    const QString base = record->posterImageBasePath();
    for (const char* extension : {"jpg", "tiff"}) {
        const std::optional<QString> comment = spotlightComment(base + u'.' + QLatin1String(extension));
        if (comment && (comment->trimmed().toInt() & 2)) {
            record->setPosterImage(nullptr);
            break;
        }
    }
    record->clearStandardIndexImages();
    if (const DictionaryPtr settings = record->userSettings())
        settings->remove(QStringLiteral("Movie Hash"));
    if (defaults().boolForKey(prefs::keys::CycleThroughIndexImageOnHover))
        PMMovieRepresentationImageLoader::defaultLoader().generateStandardIndexImageWrappersForMovieRepresentation(*record);
}

void PMMainController::updateForEditedCurrentMovieRepresentationImage(const platform::ImagePtr& image, const PMPlaybackMoviePtr& movie,
                                                                      const DictionaryPtr& settings, double updatedRatio, double)
{
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (settings && updatedRatio > 0)
        settings->setValue(QStringLiteral("Aspect Ratio"), updatedRatio);
    if (image) {
        if (record)
            record->setPosterImage(nullptr);
        showMovieReplacingImage();
    } else {
        invalidateCurrentMovieRepresentationFrameImages();
        if (movie) {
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
    const bool on = item && item->isChecked() && !platform::menuItemMixedState(item);
    const bool flipped = !on;
    const ArrayPtr movies = playbackController().infoMovieRepresentationsForMenuItem(item);
    if (!movies)
        return;
    PMMovieRepresentationPrototype* current = originalOf(playbackController().currentMovieRepresentation());
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* record = PMMovie(v);
        if (!record || record->isFlippedHorizontally() == flipped)
            continue;
        record->setFlippedHorizontally(flipped);
        if (originalOf(v) == current && playbackController().playerView() && playbackController().playerView()->parentWidget()) {
            PMPlayerViewContent& content = playbackController().playerViewContent();
            if (content.movieReplacingImage) {
                showMovieReplacingImage();
            } else if (content.moviePlayer) {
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

void PMPlaybackController::rotateWithModifiers(QObject* sender, Qt::KeyboardModifiers modifiers)
{
    QAction* item = actionOf(sender);
    const bool counterclockwise = defaults().boolForKey(prefs::keys::RotateCounterclockwise);
    ArrayPtr movies;
    int angle = 90;
    if (!item) {
        // The rotate button: the current movie alone, while it shows a picture.
        if (currentMovieRepresentation().isNull() || !currentMovieHasVideo())
            return;
        movies = Array::make();
        movies->append(currentMovieRepresentation());
        if (counterclockwise != bool(modifiers & Qt::AltModifier))
            angle = -90;
        PMMovieRepresentationPrototype* record = PMMovie(currentMovieRepresentation());
        const bool stillImage = playerViewContent().movieReplacingImage || (record && record->isConsideredStillImage());
        if (stillImage && (modifiers & Qt::ControlModifier))
            angle /= (modifiers & Qt::ShiftModifier) ? 9 : 90;
    } else {
        movies = infoMovieRepresentationsForMenuItem(item);
        if (counterclockwise)
            angle = -angle;
        if (platform::menuItemTag(item) == 1)
            angle = -angle;
    }
    if (!movies || movies->isEmpty())
        return;
    PMMovieRepresentationPrototype* current = originalOf(currentMovieRepresentation());
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* record = PMMovie(v);
        if (!record)
            continue;
        record->rotateByAngle(angle);
        if (originalOf(v) != current || !_mc.updateForCurrentMovieRepresentationRotation())
            Q_EMIT updatePreviewByLoadingPosterImageForMovieRepresentationRequested(v);
    }
    _mc.saveLibrarySoon();
}

bool PMMainController::updateForCurrentMovieRepresentationRotation()
{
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
        if (movie)
            movie->setRotatesNaturalSize(((record->angle() % 360) + 360) % 180 == 90);
    }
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
    if (!isRotateButton || playbackController().currentMovieRepresentation().isNull() || !playbackController().playerViewContent().movieReplacingImage)
        return false;
    const bool byDragging = defaults().boolForKey(prefs::keys::RotateByDragging);
    if (!byDragging || !event)
        return byDragging;
    int angle = PMRotationDragAngle(withDelta.x(), withDelta.y());
    if (defaults().boolForKey(prefs::keys::RotateCounterclockwise) != bool(modifiers & Qt::AltModifier))
        angle = -angle;
    if (withDelta.x() < 0 && defaults().boolForKey(prefs::keys::RotateByDraggingDirectional))
        angle = -angle;
    if (PMMovieView* view = movieViewOf(*this))
        view->setRotationPreviewAngle(angle);
    playbackController().setRotateButtonTag(angle);
    return true;
}

void PMMainController::endRotationPreview()
{
    if (PMMovieView* view = movieViewOf(*this))
        view->endRotationPreview();
    const int angle = playbackController().rotateButtonTag();
    playbackController().setRotateButtonTag(0);
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    if (angle != 0 && record) {
        record->rotateByAngle(angle);
        updateForCurrentMovieRepresentationRotation();
        saveLibrarySoon();
    }
}

// ---------------------------------------------------------------------------
// Markers and chapters

namespace {

// Time marks in tag values: [h:]m:ss with an optional title in parentheses, whole numbers
// only (no digit right before or after).
const QRegularExpression& timeMarkPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?<!\d)((\d+):)?(\d+):(\d{2})(?!\d)(\s*\(([^)]+)\))?)"));
    return pattern;
}

// The one file an edited timeline cuts from: the asset it was made of while unedited, else
// the source of all its segments. Nothing for a sequence of several files.
PMAssetPtr editedSourceAsset(const PMAssetPtr& asset)
{
    if (const PMAssetPtr original = asset->associatedOriginalAsset())
        return original->isComposition() ? nullptr : original;
    const auto composition = std::static_pointer_cast<platform::media::Composition>(asset);
    PMAssetPtr source;
    for (const platform::media::Track& track : composition->tracks()) {
        for (const platform::media::Composition::Segment& segment : composition->segmentsForTrack(track.trackID)) {
            if (!segment.source || segment.source->isComposition() || (source && segment.source != source))
                return nullptr;
            source = segment.source;
        }
    }
    return source;
}

// Where a chapter of the source starts in the edited timeline. A chapter keeps its place
// relative to what is left of it: when a cut took its start, it starts where its first
// remaining moment now plays; when a cut or trim took all of it, it is gone.
std::optional<double> chapterStartInEdit(const PMAssetPtr& edited, const PMAssetPtr& source, const platform::media::Chapter& chapter)
{
    if (!edited->isComposition())
        return chapter.timeRange.start.seconds();
    const auto composition = std::static_pointer_cast<platform::media::Composition>(edited);
    std::vector<platform::media::Track> tracks = composition->tracksWithMediaType(platform::media::MediaType::Video);
    if (tracks.empty())
        tracks = composition->tracks();
    if (tracks.empty())
        return std::nullopt;
    const double start = chapter.timeRange.start.seconds();
    const double end = chapter.timeRange.duration.isNumeric() && chapter.timeRange.duration.seconds() > 0 ? start + chapter.timeRange.duration.seconds()
                                                                                                          : std::numeric_limits<double>::infinity();
    std::optional<double> earliest;
    for (const platform::media::Composition::Segment& segment : composition->segmentsForTrack(tracks.front().trackID)) {
        if (segment.source != source || segment.target.isEmpty())
            continue;
        const double from = segment.sourceStart.seconds();
        const double to = from + segment.target.duration.seconds();
        if (to <= start || from >= end)
            continue;
        const double at = segment.target.start.seconds() + std::max(0.0, start - from);
        if (!earliest || at < *earliest)
            earliest = at;
    }
    return earliest;
}

// The picture of a marked frame, kept in its marker under "Image" so that it is made once.
class MarkerImage final : public platform::Object {
public:
    explicit MarkerImage(platform::ImagePtr image) : image(std::move(image)) {}
    const platform::ImagePtr image;
};

const QString kMarkerImageKey = QStringLiteral("Image");

platform::ImagePtr markerImage(const DictionaryPtr& marker)
{
    const auto held = std::dynamic_pointer_cast<MarkerImage>(marker->value(kMarkerImageKey).object());
    return held ? held->image : nullptr;
}

constexpr int kMarkerPictureHeight = 24;

// A menu whose items show marked frames: the check column takes the pictures' width and the
// rows their height, so that a picture shows whole rather than squeezed into a small square.
class MarkerPictureMenuStyle final : public QProxyStyle {
public:
    explicit MarkerPictureMenuStyle(int pictureWidth) : m_width(pictureWidth) {}
    int pictureWidth() const { return m_width; }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        return metric == PM_SmallIconSize ? m_width : QProxyStyle::pixelMetric(metric, option, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item || item->icon.isNull())
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        QStyleOptionMenuItem plain(*item);
        plain.icon = QIcon();
        QSize result = QProxyStyle::sizeFromContents(type, &plain, size, widget);
        result.setHeight(std::max(result.height(), kMarkerPictureHeight + 4));
        return result;
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || item->icon.isNull()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem plain(*item);
        plain.icon = QIcon();
        QProxyStyle::drawControl(element, &plain, painter, widget);
        const QRect column(item->rect.x() + 4, item->rect.y(), std::max(item->maxIconWidth, m_width), item->rect.height());
        QRect target(QPoint(), item->icon.actualSize(QSize(m_width, kMarkerPictureHeight)));
        target.moveCenter(column.center());
        item->icon.paint(painter, target, Qt::AlignCenter, (item->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled);
    }

private:
    int m_width;
};

void showMarkerPicturesInMenu(QMenu* menu, int pictureWidth)
{
    if (!menu)
        return;
    auto* current = dynamic_cast<MarkerPictureMenuStyle*>(menu->style());
    if (current && current->pictureWidth() == pictureWidth)
        return;
    auto* style = new MarkerPictureMenuStyle(pictureWidth);
    style->setParent(menu);
    menu->setStyle(style);
    delete current;
}

void showMarkerImage(const QList<QPointer<QAction>>& actions, const platform::ImagePtr& image)
{
    const QIcon icon(QPixmap::fromImage(image->pixels()));
    for (const QPointer<QAction>& action : actions)
        if (action)
            action->setIcon(icon);
}

// The items of a marker show the marked frame: its picture when made before; otherwise a
// dashed placeholder of the picture's proportions while the frame is grabbed on the
// loader's crawl queue. A frame that cannot be grabbed leaves the placeholder, kept as the
// picture so that the grab is not tried again.
void setMarkerImage(QMenu* menu, PMMovieRepresentationPrototype& record, double forTimestamp, const DictionaryPtr& marker,
                    const QList<QPointer<QAction>>& actions)
{
    if (const platform::ImagePtr image = markerImage(marker)) {
        showMarkerPicturesInMenu(menu, int(std::lround(image->size().width())));
        showMarkerImage(actions, image);
        return;
    }
    const PMPlaybackMoviePtr movie = PMExistingMovieOfRecord(&record);
    const QSizeF natural = movie ? movie->naturalSize() : record.assetSizeIfCached(true);
    constexpr double kSmallest = 1.0 / (1 << 23);
    if (!(natural.width() > kSmallest && natural.height() > kSmallest))
        return;
    constexpr double kHeight = kMarkerPictureHeight;
    const QSizeF size(std::max(1.0, std::round(kHeight * natural.width() / natural.height())), kHeight);
    showMarkerPicturesInMenu(menu, int(size.width()));
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QImage pixels((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    pixels.setDevicePixelRatio(ratio);
    pixels.fill(Qt::transparent);
    {
        QPainter painter(&pixels);
        painter.setRenderHint(QPainter::Antialiasing);
        PMDrawDashedFrame(painter, QRectF(QPointF(), size).adjusted(2, 2, -2, -2));
    }
    const platform::ImagePtr placeholder = platform::Image::make(pixels, size);
    showMarkerImage(actions, placeholder);

    const PMIndexImageRecordValues values = PMIndexImageRecordValues::of(record);
    const std::weak_ptr<Dictionary> weakMarker = marker;
    PMMovieRepresentationImageLoader::defaultLoader().crawlQueue().addOperation([values, forTimestamp, size, placeholder, weakMarker, actions] {
        const PMAssetPtr asset = PMMovie::assetWithURL(values.url, values.uniqueLibraryID, values.editingSteps);
        platform::ImagePtr frame;
        if (asset) {
            const Value aspectRatio = values.aspectRatio ? Value(*values.aspectRatio) : Value();
            frame = frameImageAtTime(asset, forTimestamp, values.flipHorizontally, values.angle, values.visibleArea, aspectRatio, size);
        }
        platform::dispatchAsyncMain([frame, placeholder, weakMarker, actions] {
            const platform::ImagePtr image = frame && frame->isValid() ? frame : placeholder;
            if (const DictionaryPtr marker = weakMarker.lock())
                marker->setValue(kMarkerImageKey, Value(std::make_shared<MarkerImage>(image)));
            if (image != placeholder)
                showMarkerImage(actions, image);
        });
    });
}

// Adds the play and go-to items of a marked time; NO when the time lies past the movie.
bool addGoToTimestampMenuItemsToMenu(const Value& movie, QMenu* menu, double forTimestamp, const QString& withDescription, const DictionaryPtr& marker,
                                     bool includeDisplayName, bool insertSeparator)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    if (!record || !menu)
        return false;
    const long long cached = record->durationIfCached(true);
    const double duration = cached > 0 ? double(cached) : -1;
    if (!(forTimestamp < duration) || !record->canPlay())
        return false;
    std::optional<QString> markerTitle;
    if (marker && marker->contains(QStringLiteral("Title"))) {
        const QString t = marker->value(QStringLiteral("Title")).string();
        markerTitle = t.isEmpty() ? QCoreApplication::translate("PMMainController", "Untitled") : t;
    }
    const QString playTitle = includeDisplayName
        ? QCoreApplication::translate("PMMainController", "Play %1 from %2").arg(record->displayName(), withDescription)
        : QCoreApplication::translate("PMMainController", "Play from %1").arg(withDescription);
    const QString goTitle = QCoreApplication::translate("PMMainController", "Go to %1").arg(withDescription);
    if (insertSeparator)
        addSeparator(menu);
    const bool doNotPlay = defaults().boolForKey(prefs::keys::DoNotPlayOnOpen);
    QList<QPointer<QAction>> actions;
    for (const bool play : {!doNotPlay, doNotPlay}) {
        const QString own = play ? playTitle : goTitle;
        QAction* action = addItemWithTitle(menu, markerTitle.value_or(own), [movie, forTimestamp, play](QAction*) {
            if (PMMovieRepresentationPrototype* r = PMMovie(movie))
                r->goToTimestamp(forTimestamp, play);
        });
        if (markerTitle)
            setTitleSuffix(action, QStringLiteral(" - %1").arg(own), -1);
        actions.append(action);
    }
    if (marker)
        setMarkerImage(menu, *record, forTimestamp, marker, actions);
    return true;
}

} // namespace

std::shared_ptr<PMPlaybackController::MarkerTable> PMPlaybackController::markersByTimeStampValueForMovieRepresentation(const Value& movie)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    if (!record)
        return nullptr;
    const bool isCurrent = originalOf(movie) == originalOf(currentMovieRepresentation());
    if (isCurrent && currentMovieMarkersByTimestampValue())
        return currentMovieMarkersByTimestampValue();
    auto table = std::make_shared<MarkerTable>();
    if (isCurrent)
        setCurrentMovieMarkersByTimestampValue(table);

    // Chapters, of the current movie's own file; an edited timeline shows them at the times
    // they moved to (see chapterStartInEdit).
    if (isCurrent) {
        const PMPlayerPtr& player = playerViewContent().moviePlayer;
        const PMAssetPtr asset = player ? player->currentAsset() : nullptr;
        const PMAssetPtr source = asset && asset->isComposition() ? editedSourceAsset(asset) : asset;
        if (source) {
            for (const platform::media::Chapter& chapter : source->chapters()) {
                if (!chapter.timeRange.start.isNumeric())
                    continue;
                QString title = chapter.title;
                if (title.endsWith(QChar(0)))
                    title.chop(1);
                title = title.trimmed();
                const std::optional<double> start = asset == source ? chapter.timeRange.start.seconds() : chapterStartInEdit(asset, source, chapter);
                if (!start)
                    continue;
                const DictionaryPtr group = Dictionary::make({{QStringLiteral("Title"), title}, {QStringLiteral("Start"), *start}});
                (*table)[qint64(std::floor(*start))] = Dictionary::make({{QStringLiteral("Group"), group}, {QStringLiteral("Title"), title}});
            }
        }
    }

    // Time marks in the tag values.
    if (const DictionaryPtr tags = record->cachedTags()) {
        for (auto it = tags->begin(); it != tags->end(); ++it) {
            const DictionaryPtr entry = it.value().dictionary();
            const QString value = entry ? entry->value(QStringLiteral("Value")).string() : QString();
            if (value.isEmpty())
                continue;
            QRegularExpressionMatchIterator matches = timeMarkPattern().globalMatch(value);
            while (matches.hasNext()) {
                const QRegularExpressionMatch m = matches.next();
                qint64 seconds = m.captured(4).toLongLong() + m.captured(3).toLongLong() * 60;
                if (m.capturedLength(2) > 0)
                    seconds += m.captured(2).toLongLong() * 3600;
                QString title = m.captured(6).trimmed();
                if (title.isEmpty())
                    title = entry->value(QStringLiteral("Tag")).string();
                (*table)[seconds] = Dictionary::make({{QStringLiteral("Title"), title}});
            }
        }
    }
    return table;
}

void PMMainController::invalidateChaptersMenu()
{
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
    platform::cancelPreviousPerformRequests(this, QStringLiteral("updateChaptersMenu"), Value());
    platform::performAfterDelay(this, QStringLiteral("updateChaptersMenu"), Value(), 0, [this] { playbackController().updateChaptersMenu(); });
}

void PMPlaybackController::updateChaptersMenu()
{
    if (currentMovieRepresentation().isNull())
        return;
    if (!currentMovieIsPlayable()) {
        // Until the player is ready; a short wait rather than a spin of the event loop.
        platform::performAfterDelay(&_mc, QStringLiteral("updateChaptersMenu"), Value(), 0.1, [this] { updateChaptersMenu(); });
        return;
    }
    QMenu* submenu = _mc.mainMenu().chaptersMenuItem ? _mc.mainMenu().chaptersMenuItem->menu() : nullptr;
    bool hasChapters = false;
    QMenu* filled = nullptr;
    if (submenu) {
        submenu->clear();
        filled = populateChaptersMenu(submenu, currentMovieRepresentation(), &hasChapters);
    } else {
        filled = populateChaptersMenu(nullptr, currentMovieRepresentation(), &hasChapters);
        delete filled;
    }
    if (!filled)
        return;
    const QString title = hasChapters ? QCoreApplication::translate("PMMainController", "Chapters") : QCoreApplication::translate("PMMainController", "Markers");
    if (_mc.mainMenu().chaptersMenuItem)
        _mc.mainMenu().chaptersMenuItem->setText(title);
    QList<double> times;
    if (const auto table = markersByTimeStampValueForMovieRepresentation(currentMovieRepresentation()))
        for (const auto& [seconds, marker] : *table)
            times.append(double(seconds));
    for (PMPlaybackControlView* view : controlViewsOf(_mc)) {
        view->chaptersButton()->setToolTip(title);
        view->chaptersButton()->setEnabled(true);
        view->setShowsChaptersButton(true);
        view->timeSlider()->setMarkerTimes(times);
    }
    _mc.updatePlaybackControlVisibility();
}

QMenu* PMPlaybackController::populateChaptersMenu(QMenu* menu, const Value& movie, bool* hasChapters)
{
    const auto table = markersByTimeStampValueForMovieRepresentation(movie);
    if (!table || table->empty())
        return nullptr;
    QMenu* made = nullptr;
    if (!menu)
        menu = made = new QMenu(QCoreApplication::translate("PMMainController", "Chapters"));
    bool added = false;
    for (const auto& [seconds, marker] : *table) {
        if (!addGoToTimestampMenuItemsToMenu(movie, menu, double(seconds), PMDurationString(double(seconds)), marker, false, false))
            break;
        added = true;
        if (hasChapters && marker && marker->contains(QStringLiteral("Group")))
            *hasChapters = true;
    }
    if (!added) {
        delete made;
        return nullptr;
    }
    return menu;
}

// ---------------------------------------------------------------------------
// The select-area tool and cropping

// The select-area tool's rectangle over the picture, bottom-up; empty when cancelled.
QRectF PMMainController::selectAreaInContainerCoordinates(bool inContainerCoordinates, double originalAspectRatio, bool indicateThumbnailAspectRatioByDefault,
                                                          const DictionaryPtr& initialArea)
{
    PMMovieView* view = movieViewOf(*this);
    QWidget* window = view ? view->window() : nullptr;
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
    const auto showState = [&session](PMFullScreenMessageWindow* w) {
        w->apertureFrame = session.apertureFrame;
        w->apertureFrameEmphasizedEdges = session.emphasizedEdges;
        w->apertureColor = session.apertureColor;
        w->message = session.message;
        w->update();
    };
    PMFullScreenMessageWindow* overlay = PMFullScreenMessageWindow::fullscreenWindowWithMessage(
        QCoreApplication::translate("PMMainController", "Select Area"), view, 0.8, [&session, showState](PMFullScreenMessageWindow* w) {
            session.mouseLocation = w->mouseLocation;
            session.update();
            showState(w);
        });
    overlay->storedTintColor = QColor::fromRgbF(1, 1, 1, 0.5f);
    session.mouseLocation = overlay->mouseLocation;
    const auto show = [overlay, showState] { showState(overlay); };

    // The ratios offered.
    const qint64 thumbnailPriority = defaults().integerForKey(prefs::keys::SelectAreaAspectRatioPriorityThumbnail);
    const std::optional<double> tileRatio = playbackController().fixedTileAspectRatio() ? playbackController().fixedTileAspectRatio()() : std::nullopt;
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
    if (defaults().integerForKey(prefs::keys::SelectAreaCrosshairsPriority) > (still ? -1 : 0))
        overlay->drawsHalfApertureFrameLines = true;

    overlay->show();
    overlay->raise();
    const QRect o = overlay->geometry();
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
    session.nextEvent = [this, &session, guard]() -> PMSelectAreaEvent {
        if (playbackController().selectAreaEventSource())
            return playbackController().selectAreaEventSource()(session);
        if (!guard)
            return {};
        const QEvent::Type type = guard->nextMouseEvent();
        PMSelectAreaEvent e;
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
        guard->mouseMovedHandler = nullptr;
        guard->hide();
        guard->deleteLater();
    }
    updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
    if (result.isEmpty())
        return {};
    const QRectF& c = session.containerFrame;
    if (inContainerCoordinates)
        return QRectF(result.x() - c.x(), result.y() - c.y(), result.width(), result.height());
    // Screen coordinates, top-down as the screen grab wants them.
    return QRectF(o.x() + result.x(), o.y() + o.height() - (result.y() + result.height()), result.width(), result.height());
}

void PMPlaybackController::updateRotateButton(bool flip, Qt::KeyboardModifiers modifierFlags)
{
    const bool mirrored = flip != modifierFlags.testFlag(Qt::AltModifier);
    PMMovieRepresentationPrototype* record = PMMovie(currentMovieRepresentation());
    const bool stillImage = playerViewContent().movieReplacingImage || (record && record->isConsideredStillImage());
    // The label names the turn a click makes (see rotateWithModifiers).
    QString label;
    if (stillImage && modifierFlags.testFlag(Qt::ControlModifier))
        label = modifierFlags.testFlag(Qt::ShiftModifier) ? QStringLiteral("10°") : QStringLiteral("1°");
    for (PMPlaybackControlView* view : controlViewsOf(_mc))
        view->setRotateButtonLook(mirrored, label);
}

void PMMainController::updateCropButton(bool on, bool active)
{
    for (PMPlaybackControlView* view : controlViewsOf(*this)) {
        view->setCropButtonState(on, active);
        if (active)
            view->cropButton()->repaint();
    }
}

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

    const auto apply = [&](const QRectF& R) {
        const DictionaryPtr area = Dictionary::make({{QStringLiteral("x"), R.x() / W}, {QStringLiteral("y"), R.y() / H}, {QStringLiteral("w"), R.width() / W},
                                                     {QStringLiteral("h"), R.height() / H}});
        if (playbackController().keyboardModifiers() & Qt::ControlModifier)
            area->setValue(QStringLiteral("s"), true);
        settings->setValue(QStringLiteral("Visible Area"), area);
        if (Q.isNumber())
            r = R.height() / R.width();
        on = true;
        applied = true;
    };
    // Answers whether the user chose a part of the picture; NO for a cancel or the whole.
    bool cancelled = false;
    const auto select = [&](const DictionaryPtr& initial) {
        updateCropButton(false, true);
        const QRectF R = selectAreaInContainerCoordinates(true, W / H, false, initial);
        if (R.isEmpty()) {
            cancelled = true;
            return;
        }
        if (R.width() >= W - kEpsilon && R.height() >= H - kEpsilon)
            return;
        playbackController().setLastCropRect(R);
        apply(R);
    };

    if (A) {
        settings->remove(QStringLiteral("Visible Area"));
        const double aw = A->value(QStringLiteral("w")).toDouble(), ah = A->value(QStringLiteral("h")).toDouble();
        if (Q.isNumber() && aw > 0 && ah > 0)
            r = Q.toDouble() * aw / ah;
        if (usable && mode >= 1) {
            // Re-crop: the whole picture shows while the user chooses.
            updateForEditedCurrentMovieRepresentationImage(image, movie, settings, r, W);
            picture = pictureRectOf(view);
            W = picture.width();
            H = picture.height();
            if (W > 1 && H > 1)
                select(A);
            if (cancelled) {
                // A cancelled re-crop keeps the crop the item had.
                settings->setValue(QStringLiteral("Visible Area"), A);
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
        if ((modifiers & Qt::ShiftModifier) && last.width() >= 1 && last.width() <= W && last.height() >= 1 && last.height() <= H)
            apply(last);
        else
            select(nullptr);
        if (cancelled) {
            updateCropButton(false, false);
            return;
        }
    }

    if ((A || applied) && hasContent) {
        updateForEditedCurrentMovieRepresentationImage(image, movie, settings, r, W);
        Q_EMIT playbackController().updatePreviewByLoadingPosterImageForMovieRepresentationRequested(playbackController().currentMovieRepresentation());
    }
    updateCropButton(on, false);
    saveLibrarySoon();
}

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
        const double ratio = withRatio.isNumber() && withRatio.toDouble() > 0 ? withRatio.toDouble() : double(view->height()) / double(view->width());
        if (movie)
            movie->setAspectRatio(ratio);
        settings->setValue(QStringLiteral("Aspect Ratio"), ratio);
        resize = withRatio.isNumber();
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
        setCustomAspectRatioEnabled(true, ratio.isNumber() ? ratio : Value());
    } else if (tag == -1) {
        setCustomAspectRatioEnabled(false, Value());
    } else {
        const bool variable = defaults().boolForKey(prefs::keys::VariableAspectRatio);
        defaults().setBool(!variable, prefs::keys::VariableAspectRatio);
        setAspectRatioLocked(variable);
        if (playbackController().isPresenting())
            updatePresentationWindowForScreen(nullptr);
        if (variable) {
            if (playbackController().isPlayerWindowZoomed())
                Q_EMIT playbackController().fitPlayerWindowToScreenRequested();
            else
                Q_EMIT playbackController().resizePlayerWindowForCurrentMagnificationRequested();
        }
    }
}
