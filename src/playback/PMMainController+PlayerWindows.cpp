// The player's windows as the controller runs them. The one movie view moves between the
// dedicated player window, the main window's player container and the presentation window;
// its container holds it with the playback controls, either as a fixed band below or above
// the movie or as a floating bezel over it that fades when the pointer rests. The
// controller sizes the windows to the movie, keeps their titles, the aspect-ratio lock and
// its read-out, and answers their resizing, zooming and closing.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/Format.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "playback/PMMovieView.h"
#include "playback/PMOverlayWindows.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackController.h"
#include "playback/PMPlaybackControls.h"
#include "playback/PMPlayerWindowGeometry.h"
#include "playback/PMPlayerWindows.h"
#include "ui/kit/PMAppearance.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/kit/PMActionButtonTextField.h"
#include "ui/kit/PMOptionalMenuButton.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "playback/PlayerWindowsInternal.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtGui/QAction>
#include <QtWidgets/QSlider>
#include <QtGui/QShortcut>
#include <QtGui/QKeySequence>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QMouseEvent>

#include <cmath>
#include <limits>

using platform::media::Player;
using platform::media::TimeControlStatus;
using namespace playerWindowsInternal;

namespace {

// Widths at or below this count as no remembered size. A default QSizeF has width -1, so one that
// was never filled in falls under it as well.
constexpr double kEpsilon = 1.1920928955078125e-07;

// A window's frame, bottom-up, and giving it one (its decoration stays outside).
QRectF bottomUpFrameOf(const QWidget* window)
{
    return PMBottomUpFromGlobal(window->geometry());
}

} // namespace

QWidget* PMMainController::playerWindow() const
{
    // A view without a parent would report itself as its own window, so the parent is tested
    // first. The answer is null until the view sits in some container.
    return playbackController().playerView() && playbackController().playerView()->parentWidget() ? playbackController().playerView()->window() : nullptr;
}

void PMMainController::updatePlayerViewFrame()
{
    if (PlayerWindows* windows = playerWindows(*this))
        windows->layoutContainer();
}

// Brings the window in line with the current movie. A running presentation is only laid out again,
// whatever the argument says, so forcing can enter a presentation but not leave one. Otherwise a
// zoomed window is refitted to the screen, or a new magnification is worked out and the window is
// asked to follow it.
void PMMainController::updatePlayerWindowFrameAfterForcingPresentation(bool force)
{
    PlayerWindows* windows = playerWindows(*this);
    if (playbackController().isPresenting()) {
        updatePresentationWindowForScreen(nullptr);
        // The call above places the picture's container but not the controls, so they need their
        // own pass in the modes other than 0.
        if (windows && windows->controlsMode() != 0)
            updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
        return;
    }
    if (force) {
        togglePresentation();
        return;
    }
    // The sign picks what survives a change of movie. Below zero the magnification is kept and the
    // width follows from it; at zero the stored width is used; above zero the window's present
    // width is used, and even a zoomed window is sized this way instead of being refitted.
    const std::int64_t q = settings().integerForKey(prefs::keys::PlayerWidthPreservationPriority);
    if (playbackController().isPlayerWindowZoomed() && q < 1) {
        Q_EMIT playbackController().fitPlayerWindowToScreenRequested();
    } else if (playbackController().currentMovieHasVideo()) {
        const QSizeF natural = playbackController().currentPictureNaturalSize();
        if (!natural.isEmpty()) {
            if (windows)
                windows->sizedFor = playbackController().playerViewContent().moviePlayer.get();
            if (q >= 0) {
                double w = 0;
                if (q == 0 && settings().objectForKey(prefs::keys::PlayerWidth).isNumber())
                    w = settings().doubleForKey(prefs::keys::PlayerWidth);
                // Anything below 1 means no usable width. The search goes from the stored width to
                // the window's player area, then to the view itself; if all three fail, the
                // magnification stays as it was.
                if (w < 1)
                    w = playbackController().playerAreaSizeOfWindow(playerWindow(), nullptr).width();
                if (w < 1 && playbackController().playerView())
                    w = playbackController().playerView()->width();
                // The width is turned into a scale: 960 points for a picture 640 wide gives 1.5,
                // and the height then follows from the picture's own proportions.
                if (w >= 1)
                    playbackController().setCurrentMagnification(w / natural.width());
            } else {
                playbackController().setCurrentMagnification(playbackController().currentMagnificationQuantum());
            }
            // The signal carries no size, so the magnification must be set before it is sent.
            Q_EMIT playbackController().resizePlayerWindowForCurrentMagnificationRequested();
        }
    }
    // Runs after each of the sizing routes above, and also when none applied, as for a movie
    // without a picture.
    updatePlayerViewFrame();
}

// Moves the controls between fixed band and floating bezel as the settings and the window demand,
// then lays everything out again. With keep set, the window is asked to change size so that the
// movie's area does not.
void PMMainController::updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(bool keep)
{
    PlayerWindows* windows = playerWindows(*this);
    if (!windows)
        return;
    QWidget* pw = playerWindow();
    const bool isStatic = windows->isStatic();
    const bool hasMovie = windows->hasCurrentMovie();
    // The bezel belongs to the player window only while there is a movie and the controls are not
    // a band. Null detaches it from whatever window held it.
    QWidget* hoverParent = hasMovie && !isStatic ? pw : nullptr;
    if (windows->floatingControls->parentWindow() != hoverParent)
        windows->attachFloatingControls(hoverParent);
    QSizeF remembered;
    if (isStatic != windows->floatingControls->isStatic()) {
        // The movie's area as it is before the band comes or goes.
        if (keep && hasMovie && pw && (pw == libraryLifecycle().mainWindow().data() || pw == windows->dedicated.data()))
            remembered = QSizeF(windows->movieView->size());
        // The size has to be read before this switch: once the band takes or gives back its room,
        // the old movie area can no longer be measured. The presentation window is left out above,
        // since its size comes from the screen.
        windows->floatingControls->setStatic(isStatic);
    }
    windows->layoutContainer();
    // With a movie area of 640 × 360 remembered, the request asks for that same area again, so the
    // band's height is added to or taken from the window and not the movie.
    if (remembered.width() > kEpsilon)
        Q_EMIT playbackController().resizeWindowRequested(nullptr, remembered, false);
    // The bezel is placed after the layout and the resize, because both can change the area it
    // floats over.
    if (hoverParent && hoverParent->isVisible())
        windows->placeFloatingControls();
    updatePlaybackControlVisibility();
}

void PMMainController::updatePlaybackControlVisibility()
{
    if (PlayerWindows* windows = playerWindows(*this))
        windows->update();
}

void PMMainController::hidePlaybackControlWindow()
{
    if (PlayerWindows* windows = playerWindows(*this))
        windows->hideControls();
}

// ---------------------------------------------------------------------------
// Titles, slider texts, darkness

void PMMainController::updateWindowTitles()
{
    // One pass serves three titles: the floating controls, the window showing the movie and the
    // library window. The library's part at the end is skipped when the main window has just been
    // given the movie's name.
    PlayerWindows* windows = playerWindows(*this);
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    const bool inMain = playbackController().playerIsInMainWindow();
    if (record) {
        QString t = record->displayName();
        PMLibraryContainer* parent = playbackController().currentOrMonitoredMovieRepresentationAncestors() && !playbackController().currentOrMonitoredMovieRepresentationAncestors()->isEmpty()
            ? PMContainer(playbackController().currentOrMonitoredMovieRepresentationAncestors()->at(0)) : nullptr;
        // getIndex counts from zero and the title from one: index 2 of 5 reads "Name — 3 / 5". A
        // group with a single item gets no position, as it would say nothing.
        qsizetype index = -1, count = 0;
        if (parent && settings().boolForKey(prefs::keys::PresentationPlaybackControlsShowIndex)
            && parent->getIndex(&index, &count, playbackController().currentMovieRepresentation()) && count >= 2 && index >= 0)
            t = QStringLiteral("%1 — %2 / %3").arg(t).arg(index + 1).arg(count);
        const PMPlayerViewContent& v = playbackController().playerViewContent();
        // The scale is the view's width against the picture's: 960 over 640 reads "150%". The test
        // on the picture's width keeps the division from meeting zero.
        if (settings().boolForKey(prefs::keys::PresentationPlaybackControlsShowScale) && v.movieReplacingImage && playbackController().playerView()
            && v.movieReplacingImage->size().width() > 0)
            t = QStringLiteral("%1 — %2%").arg(t).arg(std::lround(playbackController().playerView()->width() * 100.0 / v.movieReplacingImage->size().width()));
        if (windows)
            windows->floatingControls->setTitle(t);

        if (!(inMain && settings().boolForKey(prefs::keys::StaticMainWindowTitle))) {
            const QString name = settings().boolForKey(prefs::keys::ShowFullPathInMainWindowTitle)
                ? record->readableLocationPrefixedByDisplayNameIfDifferent() : record->displayName();
            QWidget* target = playerWindow();
            if (playbackController().isPresenting()) {
                if (windows && windows->presentationWindow)
                    windows->presentationWindow->setWindowTitle(name);
                // While presenting, playerWindow() is the presentation window, which has just been
                // named. The dedicated window is named as well, so it carries the right title when
                // the movie returns to it.
                target = windows ? windows->dedicated.data() : nullptr;
            }
            if (target) {
                target->setWindowFilePath(record->path());
                // Qt makes a title from the file path only while no title has been set, so this
                // explicit name is the one shown.
                target->setWindowTitle(name);
            }
            // Going on would overwrite the movie's name with the library's. With the static title
            // setting on, this block is not entered and the library's title below is used even
            // while the movie plays in the main window.
            if (inMain)
                return;
        }
    } else if (windows) {
        windows->floatingControls->setTitle(QString());
        if (windows->dedicated)
            windows->dedicated->setWindowTitle(QObject::tr("Player"));
    }
    if (!libraryLifecycle().mainWindow())
        return;
    // The window no longer stands for a file, so the path from an earlier movie is cleared.
    libraryLifecycle().mainWindow()->setWindowFilePath(QString());
    PMLibraryContainer* shown = nullptr;
    int containers = 0;
    bool files = false;
    for (const platform::Value& item : *libraryLifecycle().keptSelectedLibraryItems()) {
        if (PMLibraryContainer* container = PMContainer(item)) {
            shown = container;
            ++containers;
        } else if (PMMovie(item)) {
            files = true;
        }
    }
    // The name of a group is used only if it is the whole selection. Two groups, or one group and
    // a file, give the fixed title; a count of exactly 1 also guarantees that shown is not null
    // here.
    libraryLifecycle().mainWindow()->setWindowTitle(containers == 1 && !files ? shown->displayName() : QStringLiteral("Pellis"));
}

// Gives the movie's place in its group for the slider's left text, such as "3 / 12". It is empty
// without a movie, without a group or with fewer than two items.
QString PMMainController::alternateSliderMinimumMessage()
{
    PMLibraryContainer* parent = playbackController().currentOrMonitoredMovieRepresentationAncestors() && !playbackController().currentOrMonitoredMovieRepresentationAncestors()->isEmpty()
        ? PMContainer(playbackController().currentOrMonitoredMovieRepresentationAncestors()->at(0)) : nullptr;
    if (playbackController().currentMovieRepresentation().isNull() || !parent)
        return {};
    PlayerWindows* windows = playerWindows(*this);
    // In this mode the title of the floating controls already carries the position, so it is not
    // given twice.
    if (playbackController().isPresenting() && windows && windows->controlsMode() == 0 && settings().boolForKey(prefs::keys::PresentationPlaybackControlsShowIndex))
        return {};
    qsizetype index = -1, count = 0;
    if (parent->getIndex(&index, &count, playbackController().currentMovieRepresentation()) && count >= 2 && index >= 0)
        return QStringLiteral("%1 / %2").arg(index + 1).arg(count);
    return {};
}

QString PMMainController::alternateSliderMaximumMessage()
{
    const PMPlayerViewContent& v = playbackController().playerViewContent();
    if (!v.movieReplacingImage)
        return {};
    // The picture's associated size wins over its own when there is one, so the text and the
    // percentage below both refer to that size.
    const QSizeF natural = v.movieReplacingImage->associatedNaturalSize.isEmpty() ? v.movieReplacingImage->size()
                                                                                 : v.movieReplacingImage->associatedNaturalSize;
    // Besides hiding a meaningless size, this protects the division by the width further down.
    if (natural.width() <= 0.9)
        return {};
    QStringList parts;
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    const int a = record ? record->angle() : 0;
    // The angle is shown as the shorter turn with a sign: 90 becomes "-90°", 270 becomes "90°" and
    // 180 stays "180°".
    if (a != 0)
        parts << QStringLiteral("%1°").arg(a < 180 ? -a : 360 - a);
    parts << QStringLiteral("%1 × %2").arg(std::lround(natural.width())).arg(std::lround(natural.height()));
    PlayerWindows* windows = playerWindows(*this);
    const bool scaleInTitle = playbackController().isPresenting() && windows && windows->controlsMode() == 0
        && settings().boolForKey(prefs::keys::PresentationPlaybackControlsShowScale);
    // The scale uses the rectangle the picture is drawn in and not the view's width, which may
    // include empty borders. An unturned 640 × 360 picture drawn 320 wide gives "640 × 360 — 50%".
    if (!scaleInTitle && windows)
        parts << QStringLiteral("%1%").arg(std::lround(windows->movieView->currentGeometry().destination.width() * 100 / natural.width()));
    return parts.join(QStringLiteral(" — "));
}

// Gives a level from 0, light, to 4. The first matching case decides, so the order matters: full
// inversion outranks a player in the main window, and that outranks the desktop's light or dark
// look.
int PMMainController::mainWindowDarkness()
{
    const bool hideLibrary = settings().boolForKey(prefs::keys::HideLibrary);
    if (libraryLifecycle().mainWindow() && isInFullyInvertedDarkMode(libraryLifecycle().mainWindow()))
        return 4;
    if (playbackController().playerIsInMainWindow())
        return hideLibrary ? 4 : 3;
    // The grid follows the desktop's light or dark (no thumbnail appearance of its own yet):
    // a light grid is the light look.
    if (!libraryLifecycle().mainWindow() || !PMIsDarkMode())
        return 0;
    // The library window's header strip stands in for a hidden title bar.
    if (hideLibrary)
        return playbackController().mainWindowHidesTitlebar() ? 2 : 4;
    return playbackController().mainWindowHidesTitlebar() ? 1 : 3;
}

// ---------------------------------------------------------------------------
// The aspect-ratio lock and its read-out

void PMMainController::setAspectRatioLocked(bool locked)
{
    playbackController().setAspectRatioLocked(locked);
    if (PlayerWindows* windows = playerWindows(*this)) {
        // From 2 upwards a locked switch shows the lock image; below that it shows the ellipsis.
        // The unlocked image does not depend on the setting.
        const bool lockImages = settings().integerForKey(prefs::keys::PlayerWindowAspectRatioButtonPriority) >= 2;
        const QString image = locked && !lockImages ? QStringLiteral("ellipsis") : locked ? QStringLiteral("locked") : QStringLiteral("unlocked");
        // Both control views are updated, not just the one in use, so that changing between band
        // and bezel does not bring up an old state.
        for (PMPlaybackControlView* view : {windows->bandView.data(), windows->floatingControls->controlView()}) {
            view->setAspectRatioLockImage(image, locked);
            view->aspectRatioLockSwitch()->setToolTip(locked ? QObject::tr("Unlock Aspect Ratio") : QObject::tr("Lock Aspect Ratio"));
        }
    }
    // Locking makes the window follow the picture's proportions at once.
    if (locked && playbackController().currentMovieHasVideo() && !playbackController().isPresenting())
        if (PlayerWindows* windows = playerWindows(*this))
            if (QWidget* w = playerWindow(); w && w->isVisible()) {
                windows->scheduleLockedSize(w);
                // This call names no window, so the one to resize has to be handed over by the
                // line before it.
                windows->applyLockedSize();
            }
}

void PMMainController::updateAspectRatioWindow()
{
    QWidget* container = playbackController().playerView() ? playbackController().playerView()->parentWidget() : nullptr;
    // The read-out helps only while the proportions can change, so a locked ratio shows none. The
    // height test also keeps the next line from dividing by zero.
    if (!container || !container->window()->isVisible() || playbackController().isAspectRatioLocked() || playbackController().playerView()->height() < 1)
        return;
    // Two decimals are kept: a view of 1920 by 1080 reads "1.78:1".
    playbackController().setAspectRatioText(QString::asprintf("%.2f:1", double(playbackController().playerView()->width()) / playbackController().playerView()->height()));
    // One read-out window serves every resize: it is faded out between them, never made anew.
    auto* window = qobject_cast<PMFullScreenMessageWindow*>(playbackController().aspectRatioWindow().data());
    if (!window) {
        window = PMFullScreenMessageWindow::fullscreenWindowWithMessage(playbackController().aspectRatioText(), playbackController().playerView(), 0.5, nullptr);
        window->storedTintColor = QColor(Qt::transparent);
        playbackController().setAspectRatioWindow(window);
    } else {
        window->messageView = playbackController().playerView();
        // A fade left over from the previous resize must be stopped first, or it would go on to
        // close the window that is about to be shown again.
        stopFadingOutAndSetAlphaValue(window, 0.5);
    }
    window->message = playbackController().aspectRatioText();
    window->setGeometry(QRect(playbackController().playerView()->mapToGlobal(QPoint(0, 0)), playbackController().playerView()->size()));
    window->show();
    window->raise();
    window->update();
    platform::performAfterDelay(this, QStringLiteral("closeAspectRatioWindow"), platform::Value(), 0.1, [this] { closeAspectRatioWindow(); });
}

void PMMainController::closeAspectRatioWindow()
{
    if (QWidget* window = playbackController().aspectRatioWindow().data(); window && window->isVisible())
        fadeOutAndClose(window); // kept for the next resize
}

// ---------------------------------------------------------------------------
// Zooming, resizing, closing

void PMMainController::updatePlayerWindowZoomStatus()
{
    // Drops the zoomed mark once the window has left its zoom frame, by comparing its geometry
    // with a freshly computed frame. Having no player window counts as having left it. While
    // presenting the mark is kept, since the presentation window's frame says nothing about it.
    if (!playbackController().isPlayerWindowZoomed() || playbackController().isPresenting())
        return;
    QWidget* w = playerWindow();
    if (!w || PMGlobalFromBottomUp(playbackController().playerWindowZoomFrameWithAspectRatioLock(playbackController().isAspectRatioLocked(), true, false)) != w->geometry())
        playbackController().setPlayerWindowZoomed(false);
}

void PMMainController::updatePlayerWindowZoomStatusAfterDelay()
{
    // Moves and resizes come in bursts, so a waiting check is replaced instead of joined by
    // another. The check runs later, when the window has its new geometry.
    platform::cancelPreviousPerformRequests(this, QStringLiteral("updatePlayerWindowZoomStatus"), platform::Value());
    if (playbackController().isPlayerWindowZoomed() && !playbackController().isPresenting())
        platform::performAfterDelay(this, QStringLiteral("updatePlayerWindowZoomStatus"), platform::Value(), 0, [this] { updatePlayerWindowZoomStatus(); });
}

// Answers the size a window may take while being resized. It also stores the resulting
// magnification and player width, and that width is what
// updatePlayerWindowFrameAfterForcingPresentation reads when a later movie is to keep it.
QSizeF PMMainController::windowWillResize(QWidget* window, QSizeF proposed)
{
    PlayerWindows* windows = playerWindows(*this);
    if (!window || !windows || (window != libraryLifecycle().mainWindow().data() && window != windows->dedicated.data()))
        return proposed;
    // A library window without the movie in it, and a movie without a picture, may take any size,
    // and nothing is stored for them.
    if (!playbackController().currentMovieHasVideo() || playerWindow() != window)
        return proposed;
    const QSizeF natural = playbackController().currentPictureNaturalSize();
    if (natural.isEmpty())
        return proposed;
    const QRectF frame = bottomUpFrameOf(window);
    const QSizeF container = playbackController().playerAreaSizeOfWindow(window, nullptr);
    // In bottom-up coordinates the y of this rectangle is the lower edge of the usable screen,
    // which is the value passed on below.
    const QRectF visible = PMBottomUpFromGlobal(visibleFrameWithExtraDockSpacing(screenForWindow(window)));
    const PMLiveResize r = PMPlayerWindowWillResize(proposed, frame, container, natural, playbackController().isAspectRatioLocked(), visible.y(),
                                                    window->minimumWidth());
    playbackController().setCurrentMagnification(r.magnification);
    settings().setDouble(r.playerWidth, prefs::keys::PlayerWidth);
    return r.size;
}

// The view is laid out before the controls, because they are placed over or beside it. The zoom
// check comes last, and is left out while presenting.
void PMMainController::windowDidResize(QWidget* window)
{
    if (window && window == playerWindow() && playbackController().isPresenting()) {
        updatePresentationWindowForScreen(nullptr);
        updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
    } else if (window && window == playerWindow()) {
        updatePlayerViewFrame();
        updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
        updatePlayerWindowZoomStatusAfterDelay();
    }
    // The stored size is the library's: while the player fills the main window, its size is
    // the movie's and goes when the movie closes.
    QWidget* container = playbackController().mainWindowPlayerContainer();
    // isVisibleTo asks about the container within its window, so the answer is the same while the
    // window itself is hidden.
    if (window && window == libraryLifecycle().mainWindow().data() && !(container && container->isVisibleTo(window)))
        Q_EMIT playbackController().saveMainWindowSizeRequested();
}

bool PMMainController::windowShouldClose(QWidget* window)
{
    PlayerWindows* windows = playerWindows(*this);
    // The library window's own closing is decided where it is made (see main()).
    if (window != libraryLifecycle().mainWindow().data() && playbackController().closingWindowEndsProgram(window))
        QTimer::singleShot(0, this, [this] {
            // This runs from the event loop, after the close has been answered. If ending is not
            // approved, the program goes on without the window.
            if (libraryLifecycle().approveTermination())
                QCoreApplication::quit();
        });
    // A refused close would also cancel a quit that closes every window: these windows let
    // go of the movie and then close.
    if (windows && window == windows->dedicated.data()) {
        // Closing the player ends the movie.
        pause();
        chooseNoMovie();
        return true;
    }
    if (windows && window == windows->presentationWindow.data()) {
        // togglePresentation works both ways, so without this test closing the window could start
        // a presentation.
        if (playbackController().isPresenting())
            togglePresentation();
        return true;
    }
    if (window && window == libraryLifecycle().mainWindow().data()) {
        // Closing the library window pauses its movie but does not let go of it, unlike closing
        // the dedicated player. The setting lets it play on.
        if (playbackController().playerIsInMainWindow() && !settings().boolForKey(prefs::keys::SingleWindowModeDoNotPauseOnClose))
            pause();
        if (settings().boolForKey(prefs::keys::ClearPlaylistOnClose))
            if (const PMLibraryContainerPtr storage = temporaryStorage(); storage && storage->rawChildren() && !storage->rawChildren()->isEmpty())
                clearPlaylist();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Presentation

void PMMainController::updatePresentationWindowForScreen(QScreen* screen)
{
    PlayerWindows* windows = playerWindows(*this);
    if (!windows || !windows->presentationWindow)
        return;
    PMFullScreenPlayerWindow* w = windows->presentationWindow;
    // Without a given screen, the one the window is on is used; if there is none either, the
    // window's own geometry stands in for it.
    if (!screen)
        screen = screenForWindow(w);
    const QRect S = screen ? screen->geometry() : w->geometry();
    // The window system decides the geometry of a full-screen window, so it is set only in the
    // other case.
    if (!w->isFullScreen())
        w->setGeometry(S);
    const std::optional<QRectF> picture = PMPresentationPictureFrame(QSizeF(S.size()), notchGap(screen), windows->controlsMode(),
                                                                    int(settings().integerForKey(prefs::keys::PresentationMode)),
                                                                    playbackController().currentPictureNaturalSize());
    QWidget* container = windows->container();
    if (!picture || !container)
        return;
    // Bottom-up on the screen to the window's top-down coordinates.
    const QRectF& f = *picture;
    // On a screen 1080 high, a picture 800 high with its lower edge at 100 gets its top at 1080 -
    // 100 - 800 = 180. The frame was worked out from the screen's size alone, so the screen's own
    // offset is not added.
    container->setGeometry(QRectF(f.x(), S.height() - f.y() - f.height(), f.width(), f.height()).toRect());
    updatePlayerViewFrame();
    windows->movieView->redisplay();
    // Comes after the layout, since the title may show a scale taken from the view's new width.
    updateWindowTitles();
}

// ---------------------------------------------------------------------------
// Pointer movement, switches, zoom and moves

// Pointer movement over the player (its place on the screen; none: no event).
bool PMMainController::showWindowChromeAndPlaybackControlsByFadingIn(bool fade, const QPoint* point)
{
    // Answers whether the controls were asked to show. Without a point none of the tests below
    // apply.
    QWidget* w = playerWindow();
    if (point) {
        if (!w)
            return false;
        // The main window keeps this highest value, so the hover setting limits only the other
        // windows. There, below 1 turns hovering off, 1 asks for the pointer to be within the
        // window's frame, and 2 or more accepts it anywhere on the same screen.
        std::int64_t priority = std::numeric_limits<std::int64_t>::max();
        if (w != libraryLifecycle().mainWindow().data()) {
            priority = settings().integerForKey(prefs::keys::HoverPlaybackControlsPriority);
            if (priority < 1)
                return false;
        }
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            return false;
        if (!w->isVisible())
            return false;
        if (!w->frameGeometry().contains(*point)) {
            QScreen* screen = w->screen();
            if (priority == 1 || !screen || !screen->geometry().contains(*point))
                return false;
        }
    }
    showPlaybackControlsByFadingIn(fade);
    return true;
}

void PMMainController::updatePresentationSwitch()
{
    if (PlayerWindows* windows = playerWindows(*this))
        for (PMPlaybackControlView* view : {windows->bandView.data(), windows->floatingControls->controlView()})
            view->setPresenting(playbackController().isPresenting());
}

void PMMainController::updateAspectRatioLockSwitchPosition()
{
    PlayerWindows* windows = playerWindows(*this);
    if (!windows)
        return;
    const std::int64_t priority = settings().integerForKey(prefs::keys::PlayerWindowAspectRatioButtonPriority);
    const bool hasMovie = !playbackController().currentMovieRepresentation().isNull();
    // A movie with a picture gets the switch whatever the setting; one without gets it only at 1
    // or below. While presenting it is hidden in either case.
    const bool shows = (playbackController().currentMovieHasVideo() || (hasMovie && priority <= 1)) && !playbackController().isPresenting();
    for (PMPlaybackControlView* view : {windows->bandView.data(), windows->floatingControls->controlView()})
        view->setShowsAspectRatioLockSwitch(shows);
}

QRectF PMMainController::windowWillUseStandardFrame(QWidget* window)
{
    if (window && window == playerWindow()) {
        // The mark is set before the window takes the frame returned here. The checks after later
        // moves and resizes then clear it once the window no longer fits that frame.
        if (!playbackController().isPresenting())
            playbackController().setPlayerWindowZoomed(true);
        return playbackController().playerWindowZoomFrameWithAspectRatioLock(playbackController().isAspectRatioLocked(), true, true);
    }
    return PMBottomUpFromGlobal(visibleFrameWithExtraDockSpacing(screenForWindow(window)));
}

void PMMainController::windowDidMove(QWidget* window)
{
    if (!window || window != playerWindow())
        return;
    // The bezel has to follow the window, and a window that was moved may no longer be in its zoom
    // frame.
    updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
    updatePlayerWindowZoomStatusAfterDelay();
}

void PMMainController::setPresentationMode(int mode, QObject* sender)
{
    // Stored first, because updatePresentationWindowForScreen reads the mode from the settings.
    // Outside a presentation nothing more is needed until the next one is laid out.
    settings().setInteger(mode, prefs::keys::PresentationMode);
    if (playbackController().isPresenting()) {
        updateAspectRatioLockSwitchPosition();
        updatePresentationWindowForScreen(nullptr);
    }
}

void PMMainController::setScale(int percent)
{
    if (playbackController().isPresenting()) {
        platform::beep();
        return;
    }
    // The "Current Size" entry names the scale in use.
    if (percent > 0)
        playbackController().setMagnificationStep(percent * 0.01);
    // A percent of 0 or less left the magnification alone, so this sizes the window afresh to the
    // scale in use; 150 has set it to 1.5 by now.
    if (!playbackController().currentMovieRepresentation().isNull())
        Q_EMIT playbackController().resizePlayerWindowForCurrentMagnificationRequested();
    selectCurrentMagnificationMenuItem();
}

void PMMainController::increaseScale()
{
    if (playbackController().isPresenting()) {
        platform::beep();
        return;
    }
    // The next step is sought from the magnification in use, which need not be a step itself after
    // the window was resized by hand.
    playbackController().setMagnificationStep(PMNextMagnificationStep(playbackController().currentMagnification(), true));
    if (!playbackController().currentMovieRepresentation().isNull())
        Q_EMIT playbackController().resizePlayerWindowForCurrentMagnificationRequested();
    selectCurrentMagnificationMenuItem();
}

void PMMainController::decreaseScale()
{
    if (playbackController().isPresenting()) {
        platform::beep();
        return;
    }
    // Scale and width are taken before the attempt, so that it can be judged and undone below.
    const double before = playbackController().currentMagnificationQuantum();
    const double width = playbackController().playerView() ? playbackController().playerView()->width() : 0;
    playbackController().setMagnificationStep(PMNextMagnificationStep(playbackController().currentMagnification(), false));
    // The width is compared right after this, so the resize has to be finished when the signal
    // returns; a queued connection would make each attempt look like a failure.
    if (!playbackController().currentMovieRepresentation().isNull())
        Q_EMIT playbackController().resizePlayerWindowForCurrentMagnificationRequested();
    // A window already at its smallest did not shrink: the scale stays where it was.
    if (!playbackController().playerView() || playbackController().playerView()->width() > width - 0.1)
        playbackController().setMagnificationStep(before);
    selectCurrentMagnificationMenuItem();
}

void PMMainController::selectCurrentMagnificationMenuItem()
{
    const QSizeF natural = playbackController().currentPictureNaturalSize();
    long percent = std::lround(100 * playbackController().currentMagnification());
    // While presenting, the screen decides the picture's size, so the percentage is measured from
    // the view. The lower bound of 1 keeps a tiny natural width from inflating it.
    if (playbackController().isPresenting() && playbackController().playerView() && !natural.isEmpty())
        percent = std::lround(100 * playbackController().playerView()->width() / std::max(1.0, natural.width()));
    QAction* current = mainMenu().currentScaleMenuItem;
    QMenu* menu = current ? qobject_cast<QMenu*>(current->parent()) : nullptr;
    bool presetChecked = false;
    if (menu) {
        for (QAction* item : menu->actions()) {
            // The preset entries are recognised by their action name, so other entries in the same
            // menu keep their state.
            if (item == current || platform::menuItemAction(item) != QLatin1String("setScale"))
                continue;
            const bool checked = playbackController().currentMovieHasVideo() && !playbackController().isPresenting() && platform::menuItemTag(item) == percent;
            item->setCheckable(true);
            item->setChecked(checked);
            presetChecked = presetChecked || checked;
        }
    }
    playbackController().setCurrentScaleTitle(platform::format("Current Size: %ld%%", percent));
    if (current) {
        // The entry fills in for a scale without a preset: at 150 a preset tagged 150 is checked
        // and this one is hidden, while at 137 no tag matches and "Current Size: 137%" appears,
        // checked.
        current->setVisible(playbackController().currentMovieHasVideo() && !presetChecked);
        current->setText(playbackController().currentScaleTitle());
        current->setCheckable(true);
        current->setChecked(true);
    }
}

void PMMainController::toggleStayInFront()
{
    settings().setBool(!settings().boolForKey(prefs::keys::StayInFront), prefs::keys::StayInFront);
    // The signal carries no value, so the setting has to be stored before it is sent.
    Q_EMIT playbackController().updateWindowLevelsRequested();
}
