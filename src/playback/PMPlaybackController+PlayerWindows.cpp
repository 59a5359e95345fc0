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

bool singleWindowMode()
{
    return settings().boolForKey(prefs::keys::SingleWindowMode);
}

void connectControls(PMMainController& c, PMPlaybackControlView* view, PMMovieView* movieView, PMMovieTimeSliderDelegate* controller)
{
    QObject::connect(view->playPauseSwitch(), &QAbstractButton::clicked, &c, [&c] { c.playPause(); });
    QObject::connect(view->windBackwardButton(), &QAbstractButton::clicked, &c, [&c] { c.windBackward(); });
    QObject::connect(view->windForwardButton(), &QAbstractButton::clicked, &c, [&c] { c.windForward(); });
    QObject::connect(view->previousButton(), &QAbstractButton::clicked, &c, [&c] { c.backwardPlaylist(); });
    QObject::connect(view->nextButton(), &QAbstractButton::clicked, &c, [&c] { c.forwardPlaylist(); });
    QObject::connect(view->muteButton(), &QAbstractButton::clicked, &c, [&c] { c.mute(); });
    QObject::connect(view->volumeSlider(), &QSlider::valueChanged, &c, [&c](int value) { c.changeVolume(float(value) / 1000.0f); });
    PMMovieTimeSlider* slider = view->timeSlider();
    slider->setMovieView(movieView);
    slider->setDelegate(controller);
    // The slider may outlive the windows' controller (a window kept by its owner): it then
    // draws without one instead of asking a deleted one.
    if (auto* object = dynamic_cast<QObject*>(controller))
        QObject::connect(object, &QObject::destroyed, slider, [slider] { slider->setDelegate(nullptr); });
    slider->playerRate = [&c] { return c.playbackController().playerViewContent().moviePlayer ? c.playbackController().playerViewContent().moviePlayer->rate() : 0.0f; };
    slider->playerIsPaused = [&c] {
        const PMPlayerPtr& p = c.playbackController().playerViewContent().moviePlayer;
        return !p || p->timeControlStatus() == TimeControlStatus::Paused;
    };
    slider->pausePlayer = [&c] { c.pause(); };
    slider->playAtRate = [&c](float rate) {
        if (const PMPlayerPtr& p = c.playbackController().playerViewContent().moviePlayer)
            p->setRate(rate);
        c.updateTimeDisplay(&c);
    };
    slider->seek = [&c](double seconds) { c.playbackController().setTimeSliderCurrentTimeValue(seconds); };
}

// Presenting: the movie view moves into a full-screen window of its own, on the screen of
// the window it leaves.
void presentInFullScreenWindow(PMMainController& c, PlayerWindows* windows, const std::function<void(PMPlayerWindowPrototype*)>& prepare)
{
    QWidget* old = c.playerWindow();
    windows->presentationReturnContainer = windows->container();
    auto* full = new PMFullScreenPlayerWindow;
    full->setAttribute(Qt::WA_DeleteOnClose);
    full->setWindowTitle(windows->dedicated ? windows->dedicated->windowTitle() : QString());
    QPalette palette = full->palette();
    palette.setColor(QPalette::Window, Qt::black);
    full->setPalette(palette);
    full->setAutoFillBackground(true);
    prepare(full);
    auto* container = new PMPlayerContainerView(full);
    full->setPlayerContainer(container);
    QScreen* screen = old ? screenForWindow(old) : QGuiApplication::primaryScreen();
    if (old && old == windows->dedicated)
        old->hide();
    windows->presentationWindow = full;
    windows->watch(full);
    full->setGeometry(screen ? screen->geometry() : QRect(0, 0, 1280, 800));
    windows->moveMovieViewInto(container);
    full->showFullScreen();
    full->raise();
    full->activateWindow();
    full->setUsesCustomFullScreenMode(true);
    c.updatePresentationWindowForScreen(screen);
    c.updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
}

} // namespace

void PMPlaybackController::installPlayerWindows()
{
    if (dedicatedPlayerWindow())
        return;
    auto* windows = new PlayerWindows(_mc);
    installedPlayerWindows() = windows;
    auto* window = new PMDedicatedPlayerWindow;
    window->resize(960, 600);
    // The player spans the window's width, and so do its controls: a narrower window would
    // cut the transport buttons off, whatever the picture's own floor.
    window->setMinimumWidth(std::max(int(kPMMinimumPlayerWidth), PMPlaybackControlView::wholeTransportWidth()));
    auto* container = new PMPlayerContainerView(window);
    window->setPlayerContainer(container);
    auto* movieView = new PMMovieView(container);
    auto* footer = new PMDedicatedPlayerWindowFooterView(window);
    footer->setFixedHeight(24);
    window->setFooterView(footer);
    auto* status = new PMLinkTextField(footer);
    status->setGeometry(8, 3, 600, 18);
    window->setStatusField(status);

    windows->dedicated = window;
    windows->movieView = movieView;
    windows->bandView = new PMPlaybackControlView(container);
    windows->bandView->hide();
    windows->floatingControls = new PMPlaybackControlWindow(window);
    windows->floatingControls->setParentWindow(window);
    window->awakeFromNib();

    playerViewContent();
    movieView->setContent(playerViewContentPointer());
    movieView->isPlaying = [this] { return _mc.isPlaying(); };
    movieView->play = [this] { _mc.play(); };
    movieView->pause = [this] { _mc.pause(); };
    movieView->togglePresentation = [this](int clickCount) { togglePresentationFromPicture(clickCount); };
    // The view may outlive this set of windows (a test or a window that keeps it).
    movieView->childWindows = [windows = QPointer<PlayerWindows>(windows)] {
        return windows && windows->floatingControls ? QList<QWidget*>{windows->floatingControls} : QList<QWidget*>{};
    };
    movieView->setMouseTracking(true);
    PMPlaybackControlView* floatingView = windows->floatingControls->controlView();
    movieView->setPreviousMovieButton(floatingView->previousButton());
    movieView->setNextMovieButton(floatingView->nextButton());
    movieView->setPlayPauseSwitch(floatingView->playPauseSwitch());
    connectControls(_mc, windows->bandView, movieView, windows);
    connectControls(_mc, floatingView, movieView, windows);
    for (PMPlaybackControlView* view : {windows->bandView.data(), floatingView}) {
        QObject::connect(view->presentationSwitch(), &QAbstractButton::clicked, &_mc, [this] { _mc.togglePresentation(); });
        // A click locks or unlocks; a hold or a right click opens the switch's menu.
        PMContextButton* lock = view->aspectRatioLockSwitch();
        lock->setTarget(&_mc);
        lock->setAction(QStringLiteral("toggleAspectRatioLock"));
        lock->setDelegate(windows);
    }

    const auto prepare = [this](PMPlayerWindowPrototype* w) {
        w->keyDownHandler = [this](QKeyEvent* event) { return handleKeyDown(event, false); };
        w->togglePresentationHandler = [this](QObject*) { _mc.togglePresentation(); };
        w->isPresenting = [this] { return isPresenting(); };
        w->canTogglePresentation = [this] { return isPresenting() || currentMovieHasVideo(); };
    };
    prepare(window);
    windows->watch(window);
    windows->watch(container);
    windows->watch(movieView);
    // The library window comes back from here too: its menu (and the shortcut of Window >
    // Library Window) goes with it while it is closed.
    auto* showLibrary = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+L")), window);
    QObject::connect(showLibrary, &QShortcut::activated, &_mc, [this] { Q_EMIT showMainWindowRequested(); });

    // The controls and hooks go with the window (tests make and destroy it).
    const auto forget = [this, windows] {
        if (windows->parent() != &_mc)
            return;
        windows->setParent(nullptr);
        windows->deleteLater();
        if (playerControlsPresenter() == windows)
            setPlayerControlsPresenter(nullptr);
    };
    QObject::connect(window, &QObject::destroyed, &_mc, forget);
    QObject::connect(movieView, &QObject::destroyed, &_mc, forget);
    setPlayerView(movieView);
    setDedicatedPlayerWindow(window);
    setPlayerControlsPresenter(windows);
    windows->followPresentation = [this, windows, prepare](bool presenting) {
        if (presenting) {
            presentInFullScreenWindow(_mc, windows, prepare);
        } else {
            QWidget* target = nullptr;
            if (!currentMovieRepresentation().isNull())
                target = !singleWindowMode() && windows->dedicated ? windows->dedicated->playerContainer() : mainWindowPlayerContainer();
            if (!target)
                target = windows->dedicated ? windows->dedicated->playerContainer() : nullptr;
            windows->moveMovieViewInto(target);
            if (windows->presentationWindow) {
                windows->presentationWindow->hide();
                windows->presentationWindow->deleteLater();
            }
            _mc.updatePlayerViewFrame();
            _mc.updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
            windows->movieView->setFocus();
            Q_EMIT showPlayerWindowIfNotVisibleRequested(false);
            if (!currentMovieRepresentation().isNull() && currentMovieHasVideo()) {
                setPresentationEndingMovieRepresentation(currentMovieRepresentation());
                QTimer::singleShot(1000, &_mc, [this] {
                    const platform::Value ending = presentationEndingMovieRepresentation();
                    if (!ending.isNull() && currentMovieRepresentation().objectPointer() == ending.objectPointer() && !isPresenting())
                        _mc.updatePlayerWindowFrameAfterForcingPresentation(false);
                });
            }
        }
        _mc.showWindowChromeAndPlaybackControlsByFadingIn(false, nullptr);
        _mc.updateWindowTitles();
        Q_EMIT updateStatusFieldsRequested();
    };
    installEditing();
    windows->layoutDedicatedWindow();
    windows->layoutContainer();
}

// ---------------------------------------------------------------------------
// Where the player sits

QWidget* PMPlaybackController::mainWindowPlayerContainer() const
{
    if (mainWindowPlayerContainerPointer())
        return mainWindowPlayerContainerPointer().data();
    return _mc.libraryLifecycle().mainWindow() ? _mc.libraryLifecycle().mainWindow()->findChild<PMPlayerContainerView*>() : nullptr;
}

bool PMPlaybackController::playerIsInMainWindow() const
{
    return _mc.libraryLifecycle().mainWindow() && _mc.playerWindow() == _mc.libraryLifecycle().mainWindow().data();
}

PMPlaybackController::PlayerPlacement PMPlaybackController::updatePlayerPlacement()
{
    PlayerPlacement placement;
    PlayerWindows* windows = playerWindows(_mc);
    const bool single = singleWindowMode();
    const bool hasMovie = !currentMovieRepresentation().isNull();
    QWidget* mainContainer = mainWindowPlayerContainer();
    // The main window's resizes and closing come here too.
    if (windows && _mc.libraryLifecycle().mainWindow())
        windows->watch(_mc.libraryLifecycle().mainWindow());
    // Without a dedicated window the main window holds the player, and without a player
    // container in the main window the dedicated window does.
    const bool useMain = (single || !windows || !windows->dedicated) && mainContainer;
    if (!useMain) {
        if (hasMovie && !isPresenting() && windows && windows->dedicated) {
            windows->moveMovieViewInto(windows->dedicated->playerContainer());
            _mc.updatePlayerViewFrame();
        } else if (windows && windows->dedicated && windows->dedicated->isVisible()) {
            windows->dedicated->hide();
        }
    } else {
        if (windows && windows->dedicated && windows->dedicated->isVisible())
            windows->dedicated->hide();
        if (hasMovie) {
            placement.showsPlayer = true;
            placement.computesGroupContent = isPresenting();
            if (!isPresenting() && windows) {
                windows->moveMovieViewInto(mainContainer);
                _mc.updatePlayerViewFrame();
                windows->movieView->redisplay();
                _mc.updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
            }
        }
    }
    if (mainContainer && mainContainer->isVisibleTo(mainContainer->window()) != placement.showsPlayer) {
        mainContainer->setVisible(placement.showsPlayer);
        // The library comes back at its own size: the window took the movie's while it played.
        QWidget* main = _mc.libraryLifecycle().mainWindow();
        const std::optional<QSizeF> librarySize = PMSizeFromString(settings().stringForKey(prefs::keys::CustomSize));
        if (!placement.showsPlayer && main && mainContainer->window() == main && main->isVisible() && !main->isFullScreen() && !main->isMaximized()
            && librarySize && librarySize->width() >= kPMMinimumPlayerWidth && librarySize->height() >= kPMMinimumPlayerHeight)
            Q_EMIT resizeWindowRequested(main, *librarySize, true);
    }
    return placement;
}

void PMPlaybackController::updatePlayerButtons()
{
    if (PlayerWindows* windows = playerWindows(_mc)) {
        windows->updateNeighbours();
        windows->update();
    }
    // A still image and a movie turn by different steps.
    updateRotateButton(settings().boolForKey(prefs::keys::RotateCounterclockwise), lastKnownKeyboardModifiers());
}

bool PMPlaybackController::isLastVisibleWindow(QWidget* window)
{
    for (QWidget* other : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = other->windowType();
        if (other != window && other->isVisible() && !other->windowTitle().isEmpty() && !isChildWindow(other) && type != Qt::Tool
            && type != Qt::Popup && type != Qt::ToolTip)
            return false;
    }
    return true;
}

bool PMPlaybackController::closingWindowEndsProgram(QWidget* window)
{
    // A program without a visible window cannot be reached here (no dock, no menu bar of its
    // own): closing the last one ends it, whatever "Quit On Close" says; with the setting,
    // so does closing the library window while a player remains.
    if (_mc.importController().numberOfRemainingItemsMovingToLibraryFolder() > 0)
        return false;
    if (isLastVisibleWindow(window))
        return true;
    return window == _mc.libraryLifecycle().mainWindow().data() && settings().boolForKey(prefs::keys::QuitOnClose);
}

// ---------------------------------------------------------------------------
// Presentation mode choice and the player's scale

bool PMPlaybackController::canTogglePresentation()
{
    return currentMovieHasVideo() || isPresenting();
}

void PMPlaybackController::togglePresentationFromPicture(int clickCount)
{
    if (currentMovieHasVideo()) {
        if (isPresenting()) {
            _mc.setPresentationMode(settings().integerForKey(prefs::keys::PresentationMode) == 1 ? 0 : 1, nullptr);
            if (clickCount < 3)
                return;
        } else if (settings().boolForKey(prefs::keys::DoubleClickReturnsToLibrary)) {
            _mc.chooseNoMovie();
            return;
        }
    }
    _mc.togglePresentation();
}
