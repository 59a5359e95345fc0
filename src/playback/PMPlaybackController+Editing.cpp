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

// The drag delegate of the rotate buttons: no menu, drags turn the picture.
class RotateButtonDelegate : public QObject, public PMOptionalMenuButtonDelegate {
public:
    // The controller is the QObject parent, so the delegate dies with it and the QPointer in
    // installEditing turns null.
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
        // The zero timer lets the button handle the release before the preview ends, and with the
        // controller as context it is dropped should that be deleted first. The filter does not
        // consume the event, so the release still reaches the button.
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
    // Asks the window system for the state of the keys now, unlike the next method, which takes
    // the state as of the last event Qt handled. An override replaces both.
    return keyboardModifiersOverride() ? keyboardModifiersOverride()() : QGuiApplication::queryKeyboardModifiers();
}

Qt::KeyboardModifiers PMPlaybackController::lastKnownKeyboardModifiers() const
{
    return keyboardModifiersOverride() ? keyboardModifiersOverride()() : QGuiApplication::keyboardModifiers();
}

// Can run again when control bars are added: the signal is connected once, and a button that
// already has the delegate is skipped, which keeps its clicks from being connected twice. The
// rotate buttons send one of the action names entered here, so the two strings must match.
void PMPlaybackController::installEditing()
{
    // The rotate buttons follow the modifier keys and the turn's direction setting.
    if (!_rotateButtonConnection)
        _rotateButtonConnection = QObject::connect(&_mc, &PMMainController::updateRotateButton, this, [this](Qt::KeyboardModifiers flags) {
            updateRotateButton(defaults().boolForKey(prefs::keys::RotateCounterclockwise), flags);
        });
    updateRotateButton(defaults().boolForKey(prefs::keys::RotateCounterclockwise), lastKnownKeyboardModifiers());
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
    // These three only beep, and only where no other action has taken the name, so a handler
    // entered earlier stays in force.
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
            // The menu is built afresh on each click, and null means there is nothing to open.
            // Because popup returns at once, the menu has to outlive this function;
            // WA_DeleteOnClose frees it when it closes.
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
        _rotateButton = first->rotateButton();
        _cropButton = first->cropButton();
        _chaptersButton = first->chaptersButton();
    }
}

void PMPlaybackController::updateEditingControlsForCurrentMovie(bool movieChanged)
{
    // Two negative values mean no selection, so another movie starts without one, while an update
    // for the same movie keeps it.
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
    // Reads one slider for all, because setTimeSliderSelection writes the same times to each.
    // There must be at least one slider, since constFirst does not accept an empty list.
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

// Takes two routes. A sender without an action is the rotate button and turns the current movie; a
// menu item turns the movies that infoMovieRepresentationsForMenuItem gives for it. The angle is
// in degrees, and a negative one means counterclockwise.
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
        // Alt reverses the setting: with the setting off, Alt gives -90; with it on, Alt gives 90
        // and a plain click -90.
        if (counterclockwise != bool(modifiers & Qt::AltModifier))
            angle = -90;
        PMMovieRepresentationPrototype* record = PMMovie(currentMovieRepresentation());
        const bool stillImage = playerViewContent().movieReplacingImage || (record && record->isConsideredStillImage());
        // A still image can turn in small steps, and the division keeps the sign: the Control
        // modifier makes -90 into -1, together with Shift into -10.
        if (stillImage && (modifiers & Qt::ControlModifier))
            angle /= (modifiers & Qt::ShiftModifier) ? 9 : 90;
    } else {
        movies = infoMovieRepresentationsForMenuItem(item);
        // Setting and tag each reverse the sign, so an item with tag 1 gives -90 with the setting
        // off and 90 with it on.
        if (counterclockwise)
            angle = -angle;
        if (platform::menuItemTag(item) == 1)
            angle = -angle;
    }
    if (!movies || movies->isEmpty())
        return;
    // Originals are compared, because the list may hold another proxy of the record that is
    // playing.
    PMMovieRepresentationPrototype* current = originalOf(currentMovieRepresentation());
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* record = PMMovie(v);
        if (!record)
            continue;
        record->rotateByAngle(angle);
        // Only the current movie tries the view update; when that answers false, or for another
        // record, a reload of the preview is requested instead.
        if (originalOf(v) != current || !_mc.updateForCurrentMovieRepresentationRotation())
            Q_EMIT updatePreviewByLoadingPosterImageForMovieRepresentationRequested(v);
    }
    _mc.saveLibrarySoon();
}

namespace {

// Time marks in tag values: [h:]m:ss with an optional title in parentheses, whole numbers
// only (no digit right before or after).
const QRegularExpression& timeMarkPattern()
{
    // In "1:02:03 (Intro)" group 2 is 1, group 3 is 02, group 4 is 03 and group 6 is Intro;
    // without hours group 2 is empty. The look-arounds refuse "12:345" as a whole instead of
    // taking 12:34 out of it.
    static const QRegularExpression pattern(QStringLiteral(R"((?<!\d)((\d+):)?(\d+):(\d{2})(?!\d)(\s*\(([^)]+)\))?)"));
    return pattern;
}

// The one file an edited timeline cuts from: the asset it was made of while unedited, else
// the source of all its segments. Nothing for a sequence of several files.
PMAssetPtr editedSourceAsset(const PMAssetPtr& asset)
{
    // The unedited original, when known, decides alone, and the segments are not looked at. One
    // that is itself a composition gives null.
    if (const PMAssetPtr original = asset->associatedOriginalAsset())
        return original->isComposition() ? nullptr : original;
    // The cast is unchecked, so the caller must pass a composition;
    // markersByTimeStampValueForMovieRepresentation tests isComposition first.
    const auto composition = std::static_pointer_cast<platform::media::Composition>(asset);
    PMAssetPtr source;
    for (const platform::media::Track& track : composition->tracks()) {
        for (const platform::media::Composition::Segment& segment : composition->segmentsForTrack(track.trackID)) {
            // One segment without a source, from a nested composition or from a second file makes
            // the answer null, as the chapter times of one file would not fit the rest.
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
    // One track stands for the timeline: the first video track, or the first track of all when
    // there is no video.
    std::vector<platform::media::Track> tracks = composition->tracksWithMediaType(platform::media::MediaType::Video);
    if (tracks.empty())
        tracks = composition->tracks();
    if (tracks.empty())
        return std::nullopt;
    const double start = chapter.timeRange.start.seconds();
    // A chapter without a usable length counts as running on without end, so any later material
    // that is left can keep it alive.
    const double end = chapter.timeRange.duration.isNumeric() && chapter.timeRange.duration.seconds() > 0 ? start + chapter.timeRange.duration.seconds()
                                                                                                          : std::numeric_limits<double>::infinity();
    std::optional<double> earliest;
    for (const platform::media::Composition::Segment& segment : composition->segmentsForTrack(tracks.front().trackID)) {
        if (segment.source != source || segment.target.isEmpty())
            continue;
        const double from = segment.sourceStart.seconds();
        // The target's length serves as the source length too, which holds for segments played at
        // normal speed.
        const double to = from + segment.target.duration.seconds();
        if (to <= start || from >= end)
            continue;
        // Take a chapter at 60 to 120. With 10 to 20 cut out, the segment from source 20 plays at
        // 10, so the chapter starts at 10 + (60 - 20) = 50. With 50 to 70 cut out, the segment
        // from 70 plays at 50 and max gives 0, so it starts at 50.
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
        // The base style measures a copy without the icon, so its own allowance for icons does not
        // enter. The row is then made at least 24 + 4 = 28 high.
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
        // The base style draws the row without the icon, and the picture goes on top afterwards;
        // in the other order the row could paint over it.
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
    // setStyle does not take ownership, so the menu becomes the parent and frees the style.
    style->setParent(menu);
    menu->setStyle(style);
    // The old style may be deleted only after setStyle has let go of it. For a menu that still has
    // the ordinary style, current is null and nothing is deleted.
    delete current;
}

void showMarkerImage(const QList<QPointer<QAction>>& actions, const platform::ImagePtr& image)
{
    const QIcon icon(QPixmap::fromImage(image->pixels()));
    // The pointers may have gone null, because a grabbed frame can arrive after the menu was
    // closed and freed.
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
    // Uses only a size that is at hand: that of the movie already made, else the cached one. No
    // movie is made just to fill a menu.
    const PMPlaybackMoviePtr movie = PMExistingMovieOfRecord(&record);
    const QSizeF natural = movie ? movie->naturalSize() : record.assetSizeIfCached(true);
    constexpr double kSmallest = 1.0 / (1 << 23);
    // Written as a negation so that NaN is refused as well. Without a size there is neither
    // placeholder nor grab.
    if (!(natural.width() > kSmallest && natural.height() > kSmallest))
        return;
    constexpr double kHeight = kMarkerPictureHeight;
    // A 1920 by 1080 movie gives 24 * 1920 / 1080 = 42.7, rounded to 43 wide; an extremely tall
    // one still gets 1.
    const QSizeF size(std::max(1.0, std::round(kHeight * natural.width() / natural.height())), kHeight);
    showMarkerPicturesInMenu(menu, int(size.width()));
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Made in device pixels: at a ratio of 2, 43 by 24 becomes 86 by 48. Setting the ratio on the
    // image lets the painter go on in the smaller units.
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

    // What the grab needs is copied here, so the operation on the queue does not touch the record.
    // The marker is held weakly, so a pending grab does not keep it alive once its table is gone.
    const PMIndexImageRecordValues values = PMIndexImageRecordValues::of(record);
    const std::weak_ptr<Dictionary> weakMarker = marker;
    PMMovieRepresentationImageLoader::defaultLoader().crawlQueue().addOperation([values, forTimestamp, size, placeholder, weakMarker, actions] {
        const PMAssetPtr asset = PMMovie::assetWithURL(values.url, values.uniqueLibraryID, values.editingSteps);
        platform::ImagePtr frame;
        if (asset) {
            const Value aspectRatio = values.aspectRatio ? Value(*values.aspectRatio) : Value();
            frame = frameImageAtTime(asset, forTimestamp, values.flipHorizontally, values.angle, values.visibleArea, aspectRatio, size);
        }
        // The result goes back to the main thread, where menu actions and the marker may be
        // changed.
        platform::dispatchAsyncMain([frame, placeholder, weakMarker, actions] {
            const platform::ImagePtr image = frame && frame->isValid() ? frame : placeholder;
            // Stored even when the actions are gone, so the next menu with this marker takes the
            // first branch above and needs no grab.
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
    // Without a known duration this is -1, so that no mark of zero or later passes the test below.
    // The end itself is refused too: with a cached duration of 90, a mark at 89 is taken and one
    // at 90 is not.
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
    // The setting decides which item comes first: normally the play item, with DoNotPlayOnOpen the
    // go-to item.
    for (const bool play : {!doNotPlay, doNotPlay}) {
        const QString own = play ? playTitle : goTitle;
        QAction* action = addItemWithTitle(menu, markerTitle.value_or(own), [movie, forTimestamp, play](QAction*) {
            if (PMMovieRepresentationPrototype* r = PMMovie(movie))
                r->goToTimestamp(forTimestamp, play);
        });
        // Both items of a marker carry the same title, so the suffix is what tells playing from
        // going there.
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
    // The current movie's table is handed out again as long as it is kept; for other records each
    // call builds a new one.
    if (isCurrent && currentMovieMarkersByTimestampValue())
        return currentMovieMarkersByTimestampValue();
    auto table = std::make_shared<MarkerTable>();
    // Stored before it is filled; both pointers share one table, so the entries added below show
    // up in the kept one. A table that stays empty is kept as well.
    if (isCurrent)
        setCurrentMovieMarkersByTimestampValue(table);

    // Chapters, of the current movie's own file; an edited timeline shows them at the times
    // they moved to (see chapterStartInEdit).
    if (isCurrent) {
        const PMPlayerPtr& player = playerViewContent().moviePlayer;
        const PMAssetPtr asset = player ? player->currentAsset() : nullptr;
        // An edited timeline is a composition, and its chapters are read from the file behind it.
        // With no single source the chapters are left out and only tag marks remain.
        const PMAssetPtr source = asset && asset->isComposition() ? editedSourceAsset(asset) : asset;
        if (source) {
            for (const platform::media::Chapter& chapter : source->chapters()) {
                if (!chapter.timeRange.start.isNumeric())
                    continue;
                QString title = chapter.title;
                // trimmed does not remove a closing null character, which would also shield the
                // spaces before it, so it goes first.
                if (title.endsWith(QChar(0)))
                    title.chop(1);
                title = title.trimmed();
                const std::optional<double> start = asset == source ? chapter.timeRange.start.seconds() : chapterStartInEdit(asset, source, chapter);
                if (!start)
                    continue;
                // Start keeps the exact time while the table key is the whole second: 61.8 is
                // entered under 61. A later chapter in the same second replaces the earlier one.
                const DictionaryPtr group = Dictionary::make({{QStringLiteral("Title"), title}, {QStringLiteral("Start"), *start}});
                (*table)[qint64(std::floor(*start))] = Dictionary::make({{QStringLiteral("Group"), group}, {QStringLiteral("Title"), title}});
            }
        }
    }

    // Time marks in the tag values.
    if (const DictionaryPtr tags = record->cachedTags()) {
        // These marks come after the chapters, so one in the same second replaces the chapter, and
        // with it the Group entry by which populateChaptersMenu knows a chapter.
        for (auto it = tags->begin(); it != tags->end(); ++it) {
            const DictionaryPtr entry = it.value().dictionary();
            const QString value = entry ? entry->value(QStringLiteral("Value")).string() : QString();
            if (value.isEmpty())
                continue;
            QRegularExpressionMatchIterator matches = timeMarkPattern().globalMatch(value);
            while (matches.hasNext()) {
                const QRegularExpressionMatch m = matches.next();
                // For 1:02:03 this is 3 + 2 * 60 = 123, and the hour below makes it 3723. Minutes
                // are not limited to 59, so 75:10 gives 4510.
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

void PMPlaybackController::updateChaptersMenu()
{
    if (currentMovieRepresentation().isNull())
        return;
    // Each wait ends in a fresh call, which begins with the check above, so the polling stops once
    // there is no current movie.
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
        // Without a submenu the menu is made only to learn whether there are markers and chapters.
        // From here on filled may be tested but not dereferenced.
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

// Fills the menu given, or makes one that then belongs to the caller. Null means that no item was
// added; a menu made here is deleted in that case, a given one stays with its owner. hasChapters
// is only ever set to true, so the caller must start it at false.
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
        // Ends at the first mark refused, which leaves out that one and those after it in the
        // table.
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

void PMPlaybackController::updateRotateButton(bool flip, Qt::KeyboardModifiers modifierFlags)
{
    // The same rule as in rotateWithModifiers: either the setting or Alt mirrors the button, and
    // both together cancel out.
    const bool mirrored = flip != modifierFlags.testFlag(Qt::AltModifier);
    PMMovieRepresentationPrototype* record = PMMovie(currentMovieRepresentation());
    const bool stillImage = playerViewContent().movieReplacingImage || (record && record->isConsideredStillImage());
    // The label names the turn a click makes (see rotateWithModifiers).
    QString label;
    // Only a still image has the small steps, so for a movie the label stays empty, as it does for
    // a plain turn by 90 degrees.
    if (stillImage && modifierFlags.testFlag(Qt::ControlModifier))
        label = modifierFlags.testFlag(Qt::ShiftModifier) ? QStringLiteral("10°") : QStringLiteral("1°");
    for (PMPlaybackControlView* view : controlViewsOf(_mc))
        view->setRotateButtonLook(mirrored, label);
}
