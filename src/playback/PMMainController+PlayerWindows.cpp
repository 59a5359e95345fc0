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

namespace {

platform::UserDefaults& settings()
{
    return platform::UserDefaults::standard();
}

constexpr double kEpsilon = 1.1920928955078125e-07;

// Every pointer move in the program's windows, once each (at the window it happens in).
class PointerMoves : public QObject {
public:
    PointerMoves(QObject* parent, std::function<void(QPoint)> moved) : QObject(parent), m_moved(std::move(moved)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove && watched->isWindowType() && !PMPlayerWindowPrototype::pointerMovesAreHandledByApplication())
            m_moved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return false;
    }

private:
    std::function<void(QPoint)> m_moved;
};

// The movie view, its controls and the windows it moves between.
class PlayerWindows : public QObject, public PMMovieTimeSliderDelegate, public PMOptionalMenuButtonDelegate, public PMPlayerControlsPresenter {
public:
    PlayerWindows(PMMainController& c) : QObject(&c), m_c(c)
    {
        m_hideTimer.setSingleShot(true);
        QObject::connect(&m_hideTimer, &QTimer::timeout, this, [this] { m_c.hidePlaybackControlWindow(); });
        m_liveResizeTimer.setSingleShot(true);
        m_liveResizeTimer.setInterval(150);
        QObject::connect(&m_liveResizeTimer, &QTimer::timeout, this, [this] { applyLockedSize(); });
        // Pointer movement anywhere brings the hovering controls back as far as "Hover
        // Playback Controls Priority" allows: every move reaches the program's windows.
        if (qApp)
            qApp->installEventFilter(new PointerMoves(this, [this](QPoint point) {
                if (movieView && floatingControls)
                    m_c.showWindowChromeAndPlaybackControlsByFadingIn(true, &point);
            }));
    }

    // ---- What playback tells the controls and asks of them
    void playerControlsDidChange() override { update(); }
    void showPlaybackControls(bool fadeIn) override { showControls(fadeIn); }
    void presentationDidChange(bool presenting) override
    {
        if (followPresentation)
            followPresentation(presenting);
    }
    QList<PMMovieTimeSlider*> timeSliders() const override
    {
        QList<PMMovieTimeSlider*> sliders;
        if (floatingControls)
            sliders.append(floatingControls->controlView()->timeSlider());
        if (bandView)
            sliders.append(bandView->timeSlider());
        return sliders;
    }
    QList<QWidget*> playbackControlViews() const override
    {
        QList<QWidget*> views;
        if (floatingControls)
            views.append(floatingControls->controlView());
        if (bandView)
            views.append(bandView);
        return views;
    }
    // The movie view's move into or out of the full-screen window (installPlayerWindows
    // sets it, with the windows' preparation).
    std::function<void(bool presenting)> followPresentation;

    QString alternateSliderMinimumMessage() override { return m_c.alternateSliderMinimumMessage(); }
    QString alternateSliderMaximumMessage() override { return m_c.alternateSliderMaximumMessage(); }
    QMenu* menuForSlider(QWidget* slider) override { return m_c.playbackController().menuForSlider(slider); }
    // The aspect-ratio lock switch's menu, after a hold or on a right click; it goes when
    // it closes.
    QMenu* menuForOptionalMenuButton(PMOptionalMenuButton*) override
    {
        QMenu* menu = m_c.playbackController().menuForAspectRatioLockSwitch();
        if (menu && menu->actions().isEmpty()) {
            delete menu;
            menu = nullptr;
        }
        if (menu)
            menu->setAttribute(Qt::WA_DeleteOnClose);
        return menu;
    }

    // The controls mode of the current context: 0 hovering, -1 a band below, other above.
    int controlsMode() const
    {
        return int(settings().integerForKey(m_c.playbackController().isPresenting() ? prefs::keys::PresentationPlaybackControls
                                                              : prefs::keys::WindowPlaybackControls));
    }
    bool hasCurrentMovie() const { return !m_c.playbackController().currentMovieRepresentation().isNull(); }
    bool isStatic() const { return controlsMode() != 0 && hasCurrentMovie() && movieView->parentWidget(); }
    QWidget* container() const { return movieView->parentWidget(); }

    // The dedicated window: its footer at the bottom, the container above it.
    void layoutDedicatedWindow()
    {
        if (!dedicated)
            return;
        const int footer = dedicated->footerView() && !dedicated->footerView()->isHidden() ? dedicated->footerView()->height() : 0;
        const int W = dedicated->width(), H = dedicated->height();
        if (dedicated->footerView())
            dedicated->footerView()->setGeometry(0, H - footer, W, footer);
        // The program's menus at the top (not in full screen, where the movie has it all).
        int top = 0;
        if (auto* bar = dedicated->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
            bar->setVisible(!dedicated->isFullScreen());
            if (!bar->isHidden()) {
                top = std::max(0, bar->heightForWidth(W));
                if (top == 0)
                    top = bar->sizeHint().height();
                bar->setGeometry(0, 0, W, top);
            }
        }
        dedicated->playerContainer()->setGeometry(0, top, W, std::max(0, H - footer - top));
    }

    // The container holding the movie view: the band (when static) and the movie area.
    void layoutContainer()
    {
        QWidget* c = container();
        if (!c)
            return;
        // A hidden window gets its resize event only when shown: lay it out now.
        if (dedicated && c == dedicated->playerContainer())
            layoutDedicatedWindow();
        const int W = c->width(), H = c->height();
        const int mode = controlsMode();
        const int band = int(kPMPlaybackControlsBandHeight);
        QRect movieArea(0, 0, W, H);
        if (isStatic() && presentationWindow && c->window() == presentationWindow) {
            // Presenting, the picture may overflow the screen: the band keeps to the
            // screen's edge, where the picture's area leaves room for it.
            QWidget* host = presentationWindow;
            if (bandView->parentWidget() != host)
                bandView->setParent(host);
            bandView->setGeometry(0, mode == -1 ? host->height() - band : 0, host->width(), band);
            bandView->show();
            bandView->raise();
        } else if (isStatic() && H > band) {
            if (bandView->parentWidget() != c)
                bandView->setParent(c);
            if (mode == -1) {
                movieArea.setHeight(H - band);
                bandView->setGeometry(0, H - band, W, band);
            } else {
                movieArea.setTop(band);
                bandView->setGeometry(0, 0, W, band);
            }
            bandView->show();
            bandView->raise();
        } else {
            bandView->hide();
        }
        // The view cuts the picture to its visible area itself: it fills the movie area.
        if (movieView->geometry() != movieArea)
            movieView->setGeometry(movieArea);
    }

    // Moves the movie view (and its band) into the container; the floating controls ride
    // on the container's window from now on.
    void moveMovieViewInto(QWidget* c)
    {
        if (!c || container() == c)
            return;
        watch(c);
        watch(c->window());
        movieView->setParent(c);
        bandView->setParent(c);
        movieView->show();
        movieView->lower();
        attachFloatingControls(nullptr);
        layoutContainer();
        movieView->redisplay();
    }

    void attachFloatingControls(QWidget* parent)
    {
        if (floatingControls->parentWindow() == parent && (!parent || floatingControls->parentWidget() == parent))
            return;
        floatingControls->hide();
        floatingControls->setParent(parent, floatingControls->windowFlags());
        floatingControls->setParentWindow(parent);
    }

    void watch(QObject* object)
    {
        if (!object || m_watched.contains(object))
            return;
        m_watched.insert(object);
        object->installEventFilter(this);
        QObject::connect(object, &QObject::destroyed, this, [this, object] { m_watched.remove(object); });
    }

    // The hovering controls float only over a picture that can be seen: a window that
    // shows the grid where its player would be (the player's page hidden, or no movie
    // there yet) has none to float over.
    bool canFloatControls() const
    {
        QWidget* parent = floatingControls->parentWindow();
        return parent && parent->isVisible() && !floatingControls->isStatic() && movieView && movieView->window() == parent && movieView->isVisible();
    }

    void placeFloatingControls()
    {
        if (!canFloatControls()) {
            floatingControls->hide();
            return;
        }
        floatingControls->positionWithReferenceView(movieView, m_c.playbackController().isPresenting());
    }

    // The hovering controls' fades (in towards the chosen opacity, out to nothing).
    QPropertyAnimation* fader()
    {
        if (!m_fade || m_fade->targetObject() != floatingControls.data()) {
            delete m_fade.data();
            m_fade = new QPropertyAnimation(floatingControls, "windowOpacity", floatingControls);
            m_fade->setDuration(250);
            QObject::connect(m_fade, &QPropertyAnimation::finished, floatingControls, [this] {
                // Faded out: closed (a fade in that followed has taken over meanwhile).
                if (floatingControls && m_fadingOut)
                    floatingControls->hide();
                m_fadingOut = false;
            });
        }
        return m_fade;
    }
    bool isFadingIn() const { return m_fade && m_fade->state() == QAbstractAnimation::Running && !m_fadingOut; }

    void showControls(bool fade)
    {
        m_hideTimer.stop();
        if (!canFloatControls()) {
            floatingControls->hide();
        } else {
            double opacity = settings().doubleForKey(prefs::keys::HoverPlaybackControlsOpacity);
            if (opacity < 0.2)
                opacity = 1.0;
            placeFloatingControls();
            const bool wasShown = floatingControls->isVisible() && !m_fadingOut;
            if (!fade) {
                if (m_fade)
                    m_fade->stop();
                m_fadingOut = false;
                floatingControls->setWindowOpacity(opacity);
            } else if (!isFadingIn()) {
                QPropertyAnimation* animation = fader();
                animation->stop();
                m_fadingOut = false;
                if (!wasShown && !floatingControls->isVisible())
                    floatingControls->setWindowOpacity(0.0);
                animation->setStartValue(floatingControls->windowOpacity());
                animation->setEndValue(opacity);
                animation->start();
            }
            floatingControls->show();
            floatingControls->raise();
        }
        if (controlsMode() == 0)
            m_hideTimer.start(PMWindowVanishInterval() * 1000);
    }

    void hideControls()
    {
        if (controlsMode() != 0)
            return;
        if (floatingControls->isVisible() && floatingControls->geometry().contains(QCursor::pos())) {
            m_hideTimer.start(PMWindowVanishInterval() * 1000);
            return;
        }
        if (floatingControls->isVisible() && floatingControls->windowOpacity() > 0) {
            QPropertyAnimation* animation = fader();
            animation->stop();
            m_fadingOut = true;
            animation->setStartValue(floatingControls->windowOpacity());
            animation->setEndValue(0.0);
            animation->start();
        } else {
            floatingControls->setWindowOpacity(0.0);
            floatingControls->hide();
        }
        m_c.playbackController().setPlaybackControlsAreVisible(false);
        if (QWidget* w = movieView->window(); w && w->isVisible() && w->geometry().contains(QCursor::pos()))
            movieView->setCursor(Qt::BlankCursor); // hidden until the pointer moves
    }

    // The current movie's neighbours in the playlist, asked when the buttons are updated
    // (not at every tick of the time display).
    void updateNeighbours()
    {
        const platform::Value current = m_c.playbackController().currentMovieRepresentation();
        m_hasPrevious = !current.isNull() && !m_c.playableSiblingOfMovieRepresentation(current, -1, nullptr).isNull();
        m_hasNext = !current.isNull() && !m_c.playableSiblingOfMovieRepresentation(current, 1, nullptr).isNull();
    }

    void update()
    {
        const bool playing = m_c.isPlaying();
        const bool muted = m_c.playbackController().volumeSlider().value < 0.01;
        PMMovieRepresentationPrototype* record = PMMovie(m_c.playbackController().currentMovieRepresentation());
        const PMPlayerViewContent& v = m_c.playbackController().playerViewContent();
        const bool still = record && (record->isConsideredStillImage() || (!v.moviePlayer && v.movieReplacingImage));
        const bool playable = m_c.playbackController().currentMovieIsPlayable();
        const bool fast = PMPlaybackControlView::showsFastButtons(still, playable,
                                                                   record ? double(record->durationIfCached(true)) : 0);
        const bool hasPrevious = hasCurrentMovie() && m_hasPrevious;
        const bool hasNext = hasCurrentMovie() && m_hasNext;
        // A still image plays (steps on to the next file) only when there is a next file or
        // the picture itself moves.
        bool playPause = hasCurrentMovie() && playable;
        if (playPause && record && record->isConsideredStillImage() && !hasNext)
            playPause = movieView && movieView->canAnimateMovieReplacingImage();
        const double rate = v.moviePlayer && hasCurrentMovie() ? v.moviePlayer->rate() : 0.0;
        for (PMPlaybackControlView* view : {bandView.data(), floatingControls->controlView()}) {
            view->setRate(rate);
            view->setPlaylistNeighbours(hasPrevious, hasNext);
            view->setShowsPlayPauseSwitch(playPause);
            view->setShowsTimeSlider(playable);
            view->setPlaying(playing);
            view->setMuted(muted);
            view->setShowsFastButtons(fast);
            view->setShowsVolume(!hasCurrentMovie() || m_c.playbackController().currentMovieHasAudio() || !v.moviePlayer);
            const QSignalBlocker blocker(view->volumeSlider());
            if (!view->volumeSlider()->isSliderDown())
                view->volumeSlider()->setValue(int(std::lround(m_c.playbackController().volumeSlider().value * 1000)));
            view->timeSlider()->updateFromPlayer();
            view->presentationSwitch()->setEnabled(m_c.playbackController().currentMovieHasVideo() || m_c.playbackController().isPresenting());
            view->setShowsPictureTools(hasCurrentMovie() && m_c.playbackController().currentMovieHasVideo());
        }
        m_c.updatePresentationSwitch();
        m_c.updateAspectRatioLockSwitchPosition();
        // The movie's size becomes known once its first frame is there: the window follows.
        if (v.moviePlayer && !v.moviePlayer->presentationSize().isEmpty() && sizedFor != v.moviePlayer.get()) {
            sizedFor = v.moviePlayer.get();
            m_c.updatePlayerWindowFrameAfterForcingPresentation(false);
        }
    }

    // A live resize of a window with the lock on follows the picture's proportions once the
    // user lets go (the window manager decides the size while dragging).
    void scheduleLockedSize(QWidget* window)
    {
        if (m_applyingSize)
            return;
        m_resizedWindow = window;
        m_liveResizeTimer.start();
    }

    void applyLockedSize()
    {
        QWidget* window = m_resizedWindow;
        if (!window || !window->isVisible() || window->isFullScreen() || window->isMaximized())
            return;
        // The movie closed (or went to another window) since the user let go: the window is
        // the library's again, and its size is no longer the movie's to set.
        if (!movieView || !movieView->isVisibleTo(window) || !m_c.playbackController().currentMovieHasVideo())
            return;
        const QSizeF size = m_c.windowWillResize(window, QSizeF(window->size()));
        const QSize wanted(int(std::lround(size.width())), int(std::lround(size.height())));
        if (wanted != window->size() && !wanted.isEmpty()) {
            m_applyingSize = true;
            window->resize(wanted);
            m_applyingSize = false;
        }
    }

    QPointer<PMMovieView> movieView;
    QPointer<PMPlaybackControlView> bandView;
    QPointer<PMPlaybackControlWindow> floatingControls;
    QPointer<PMDedicatedPlayerWindow> dedicated;
    QPointer<PMFullScreenPlayerWindow> presentationWindow;
    QPointer<QWidget> presentationReturnContainer;
    bool m_applyingSize = false;
    // The player the window was last sized for: it is sized once per movie.
    const void* sizedFor = nullptr;
    QTimer m_hideTimer;
    QPointer<QPropertyAnimation> m_fade;
    bool m_fadingOut = false;
    bool m_hasPrevious = false;
    bool m_hasNext = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!movieView || !bandView || !floatingControls || parent() != &m_c)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Resize:
            if (widget == dedicated)
                layoutDedicatedWindow();
            if (widget == container())
                layoutContainer();
            if (widget && widget->isWindow() && widget == movieView->window()) {
                m_c.windowDidResize(widget);
                // The window manager answering our own resize is no resize by the user.
                const bool byUser = QDateTime::currentMSecsSinceEpoch() - m_c.playbackController().programmaticResizeMSecs() > 500;
                if (byUser && !widget->isFullScreen() && !m_c.playbackController().isPresenting() && m_c.playbackController().currentMovieHasVideo()) {
                    scheduleLockedSize(widget);
                    m_c.updateAspectRatioWindow();
                }
            } else if (widget && widget->isWindow()) {
                m_c.windowDidResize(widget);
            }
            break;
        case QEvent::Move:
            if (widget && widget->isWindow())
                m_c.windowDidMove(widget);
            break;
        case QEvent::Show:
            if (widget == dedicated)
                layoutDedicatedWindow();
            if (widget == container() || (widget && widget == movieView->window()))
                layoutContainer();
            break;
        case QEvent::WindowStateChange:
            // Zooming (maximising) the player's window fits the movie to the screen instead.
            if (widget && widget->isWindow() && widget == movieView->window() && widget->isMaximized() && !m_c.playbackController().isPresenting()
                && widget != m_c.mainWindow()) {
                QTimer::singleShot(0, widget, [this, widget] {
                    widget->showNormal();
                    const QRect frame = PMGlobalFromBottomUp(m_c.windowWillUseStandardFrame(widget));
                    m_c.playbackController().setProgrammaticResizeMSecs(QDateTime::currentMSecsSinceEpoch());
                    widget->setGeometry(frame);
                    m_c.updatePlayerViewFrame();
                });
            }
            break;
        case QEvent::Hide:
            // The window or the place of the picture in it goes (the grid takes the
            // player's place): so do the controls floating over it.
            if (widget && (widget == floatingControls->parentWindow() || widget == container()))
                floatingControls->hide();
            // The movie ended or stopped while the user had closed the library window: it
            // comes back, so that the program is never left without a window.
            if (widget && widget == dedicated && m_c.mainWindow() && !m_c.mainWindow()->isVisible()
                && m_c.mainWindow()->property(kPMLibraryWindowClosedProperty).toBool()) {
                QPointer<QWidget> library = m_c.mainWindow();
                QTimer::singleShot(0, this, [this, library] {
                    if (!library || library->isVisible() || !PMPlaybackController::isLastVisibleWindow(nullptr))
                        return;
                    library->setProperty(kPMLibraryWindowClosedProperty, false);
                    Q_EMIT m_c.playbackController().showMainWindowRequested();
                });
            }
            break;
        case QEvent::Close:
            if (widget && widget->isWindow() && !m_c.windowShouldClose(widget)) {
                event->ignore();
                return true;
            }
            break;
        case QEvent::MouseMove:
        case QEvent::Enter:
            // Moving over the picture itself always brings the controls back; the priority
            // setting governs pointer movement elsewhere.
            if (watched == movieView) {
                movieView->unsetCursor();
                m_c.showWindowChromeAndPlaybackControlsByFadingIn(true, nullptr);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    PMMainController& m_c;
    QSet<QObject*> m_watched;
    QTimer m_liveResizeTimer;
    QPointer<QWidget> m_resizedWindow;
};

// The controller's one set of player windows, while it lasts.
QPointer<QObject>& installedPlayerWindows()
{
    static QPointer<QObject> windows;
    return windows;
}

PlayerWindows* playerWindows(const PMMainController& c)
{
    QObject* windows = installedPlayerWindows().data();
    return windows && windows->parent() == &c ? static_cast<PlayerWindows*>(windows) : nullptr;
}

bool singleWindowMode()
{
    return settings().boolForKey(prefs::keys::SingleWindowMode);
}

// A window's frame, bottom-up, and giving it one (its decoration stays outside).
QRectF bottomUpFrameOf(const QWidget* window)
{
    return PMBottomUpFromGlobal(window->geometry());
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

QWidget* PMMainController::playerWindow() const
{
    return playbackController().playerView() && playbackController().playerView()->parentWidget() ? playbackController().playerView()->window() : nullptr;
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

void PMMainController::updatePlayerViewFrame()
{
    if (PlayerWindows* windows = playerWindows(*this))
        windows->layoutContainer();
}

void PMMainController::updatePlayerWindowFrameAfterForcingPresentation(bool force)
{
    PlayerWindows* windows = playerWindows(*this);
    if (playbackController().isPresenting()) {
        updatePresentationWindowForScreen(nullptr);
        if (windows && windows->controlsMode() != 0)
            updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
        return;
    }
    if (force) {
        togglePresentation();
        return;
    }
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
                if (w < 1)
                    w = playbackController().playerAreaSizeOfWindow(playerWindow(), nullptr).width();
                if (w < 1 && playbackController().playerView())
                    w = playbackController().playerView()->width();
                if (w >= 1)
                    playbackController().setCurrentMagnification(w / natural.width());
            } else {
                playbackController().setCurrentMagnification(playbackController().currentMagnificationQuantum());
            }
            Q_EMIT playbackController().resizePlayerWindowForCurrentMagnificationRequested();
        }
    }
    updatePlayerViewFrame();
}

void PMMainController::updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(bool keep)
{
    PlayerWindows* windows = playerWindows(*this);
    if (!windows)
        return;
    QWidget* pw = playerWindow();
    const bool isStatic = windows->isStatic();
    const bool hasMovie = windows->hasCurrentMovie();
    QWidget* hoverParent = hasMovie && !isStatic ? pw : nullptr;
    if (windows->floatingControls->parentWindow() != hoverParent)
        windows->attachFloatingControls(hoverParent);
    QSizeF remembered;
    if (isStatic != windows->floatingControls->isStatic()) {
        // The movie's area as it is before the band comes or goes.
        if (keep && hasMovie && pw && (pw == libraryLifecycle().mainWindow().data() || pw == windows->dedicated.data()))
            remembered = QSizeF(windows->movieView->size());
        windows->floatingControls->setStatic(isStatic);
    }
    windows->layoutContainer();
    if (remembered.width() > kEpsilon)
        Q_EMIT playbackController().resizeWindowRequested(nullptr, remembered, false);
    if (hoverParent && hoverParent->isVisible())
        windows->placeFloatingControls();
    updatePlaybackControlVisibility();
}

void PMMainController::updatePlaybackControlVisibility()
{
    if (PlayerWindows* windows = playerWindows(*this))
        windows->update();
}

void PMPlaybackController::updatePlayerButtons()
{
    if (PlayerWindows* windows = playerWindows(_mc)) {
        windows->updateNeighbours();
        windows->update();
    }
    // A still image and a movie turn by different steps.
    updateRotateButton(settings().boolForKey(prefs::keys::RotateCounterclockwise), keyboardModifiers());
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
    PlayerWindows* windows = playerWindows(*this);
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    const bool inMain = playbackController().playerIsInMainWindow();
    if (record) {
        QString t = record->displayName();
        PMLibraryContainer* parent = playbackController().currentOrMonitoredMovieRepresentationAncestors() && !playbackController().currentOrMonitoredMovieRepresentationAncestors()->isEmpty()
            ? PMContainer(playbackController().currentOrMonitoredMovieRepresentationAncestors()->at(0)) : nullptr;
        qsizetype index = -1, count = 0;
        if (parent && settings().boolForKey(prefs::keys::PresentationPlaybackControlsShowIndex)
            && parent->getIndex(&index, &count, playbackController().currentMovieRepresentation()) && count >= 2 && index >= 0)
            t = QStringLiteral("%1 — %2 / %3").arg(t).arg(index + 1).arg(count);
        const PMPlayerViewContent& v = playbackController().playerViewContent();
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
                target = windows ? windows->dedicated.data() : nullptr;
            }
            if (target) {
                target->setWindowFilePath(record->path());
                target->setWindowTitle(name);
            }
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
    libraryLifecycle().mainWindow()->setWindowTitle(containers == 1 && !files ? shown->displayName() : QStringLiteral("Pellis"));
}

QString PMMainController::alternateSliderMinimumMessage()
{
    PMLibraryContainer* parent = playbackController().currentOrMonitoredMovieRepresentationAncestors() && !playbackController().currentOrMonitoredMovieRepresentationAncestors()->isEmpty()
        ? PMContainer(playbackController().currentOrMonitoredMovieRepresentationAncestors()->at(0)) : nullptr;
    if (playbackController().currentMovieRepresentation().isNull() || !parent)
        return {};
    PlayerWindows* windows = playerWindows(*this);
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
    const QSizeF natural = v.movieReplacingImage->associatedNaturalSize.isEmpty() ? v.movieReplacingImage->size()
                                                                                 : v.movieReplacingImage->associatedNaturalSize;
    if (natural.width() <= 0.9)
        return {};
    QStringList parts;
    PMMovieRepresentationPrototype* record = PMMovie(playbackController().currentMovieRepresentation());
    const int a = record ? record->angle() : 0;
    if (a != 0)
        parts << QStringLiteral("%1°").arg(a < 180 ? -a : 360 - a);
    parts << QStringLiteral("%1 × %2").arg(std::lround(natural.width())).arg(std::lround(natural.height()));
    PlayerWindows* windows = playerWindows(*this);
    const bool scaleInTitle = playbackController().isPresenting() && windows && windows->controlsMode() == 0
        && settings().boolForKey(prefs::keys::PresentationPlaybackControlsShowScale);
    if (!scaleInTitle && windows)
        parts << QStringLiteral("%1%").arg(std::lround(windows->movieView->currentGeometry().destination.width() * 100 / natural.width()));
    return parts.join(QStringLiteral(" — "));
}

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
        const bool lockImages = settings().integerForKey(prefs::keys::PlayerWindowAspectRatioButtonPriority) >= 2;
        const QString image = locked && !lockImages ? QStringLiteral("ellipsis") : locked ? QStringLiteral("locked") : QStringLiteral("unlocked");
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
                windows->applyLockedSize();
            }
}

void PMMainController::updateAspectRatioWindow()
{
    QWidget* container = playbackController().playerView() ? playbackController().playerView()->parentWidget() : nullptr;
    if (!container || !container->window()->isVisible() || playbackController().isAspectRatioLocked() || playbackController().playerView()->height() < 1)
        return;
    playbackController().setAspectRatioText(QString::asprintf("%.2f:1", double(playbackController().playerView()->width()) / playbackController().playerView()->height()));
    // One read-out window serves every resize: it is faded out between them, never made anew.
    auto* window = qobject_cast<PMFullScreenMessageWindow*>(playbackController().aspectRatioWindow().data());
    if (!window) {
        window = PMFullScreenMessageWindow::fullscreenWindowWithMessage(playbackController().aspectRatioText(), playbackController().playerView(), 0.5, nullptr);
        window->storedTintColor = QColor(Qt::transparent);
        playbackController().setAspectRatioWindow(window);
    } else {
        window->messageView = playbackController().playerView();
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
    if (!playbackController().isPlayerWindowZoomed() || playbackController().isPresenting())
        return;
    QWidget* w = playerWindow();
    if (!w || PMGlobalFromBottomUp(playbackController().playerWindowZoomFrameWithAspectRatioLock(playbackController().isAspectRatioLocked(), true, false)) != w->geometry())
        playbackController().setPlayerWindowZoomed(false);
}

void PMMainController::updatePlayerWindowZoomStatusAfterDelay()
{
    platform::cancelPreviousPerformRequests(this, QStringLiteral("updatePlayerWindowZoomStatus"), platform::Value());
    if (playbackController().isPlayerWindowZoomed() && !playbackController().isPresenting())
        platform::performAfterDelay(this, QStringLiteral("updatePlayerWindowZoomStatus"), platform::Value(), 0, [this] { updatePlayerWindowZoomStatus(); });
}

QSizeF PMMainController::windowWillResize(QWidget* window, QSizeF proposed)
{
    PlayerWindows* windows = playerWindows(*this);
    if (!window || !windows || (window != libraryLifecycle().mainWindow().data() && window != windows->dedicated.data()))
        return proposed;
    if (!playbackController().currentMovieHasVideo() || playerWindow() != window)
        return proposed;
    const QSizeF natural = playbackController().currentPictureNaturalSize();
    if (natural.isEmpty())
        return proposed;
    const QRectF frame = bottomUpFrameOf(window);
    const QSizeF container = playbackController().playerAreaSizeOfWindow(window, nullptr);
    const QRectF visible = PMBottomUpFromGlobal(visibleFrameWithExtraDockSpacing(screenForWindow(window)));
    const PMLiveResize r = PMPlayerWindowWillResize(proposed, frame, container, natural, playbackController().isAspectRatioLocked(), visible.y(),
                                                    window->minimumWidth());
    playbackController().setCurrentMagnification(r.magnification);
    settings().setDouble(r.playerWidth, prefs::keys::PlayerWidth);
    return r.size;
}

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
    if (window && window == libraryLifecycle().mainWindow().data() && !(container && container->isVisibleTo(window)))
        Q_EMIT playbackController().saveMainWindowSizeRequested();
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

bool PMMainController::windowShouldClose(QWidget* window)
{
    PlayerWindows* windows = playerWindows(*this);
    // The library window's own closing is decided where it is made (see main()).
    if (window != libraryLifecycle().mainWindow().data() && playbackController().closingWindowEndsProgram(window))
        QTimer::singleShot(0, this, [this] {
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
        if (playbackController().isPresenting())
            togglePresentation();
        return true;
    }
    if (window && window == libraryLifecycle().mainWindow().data()) {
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
    if (!screen)
        screen = screenForWindow(w);
    const QRect S = screen ? screen->geometry() : w->geometry();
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
    container->setGeometry(QRectF(f.x(), S.height() - f.y() - f.height(), f.width(), f.height()).toRect());
    updatePlayerViewFrame();
    windows->movieView->redisplay();
    updateWindowTitles();
}

// ---------------------------------------------------------------------------
// Pointer movement, switches, zoom and moves

// Pointer movement over the player (its place on the screen; none: no event).
bool PMMainController::showWindowChromeAndPlaybackControlsByFadingIn(bool fade, const QPoint* point)
{
    QWidget* w = playerWindow();
    if (point) {
        if (!w)
            return false;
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
    const bool shows = (playbackController().currentMovieHasVideo() || (hasMovie && priority <= 1)) && !playbackController().isPresenting();
    for (PMPlaybackControlView* view : {windows->bandView.data(), windows->floatingControls->controlView()})
        view->setShowsAspectRatioLockSwitch(shows);
}

QRectF PMMainController::windowWillUseStandardFrame(QWidget* window)
{
    if (window && window == playerWindow()) {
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
    updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
    updatePlayerWindowZoomStatusAfterDelay();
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

void PMMainController::setPresentationMode(int mode, QObject* sender)
{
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
    const double before = playbackController().currentMagnificationQuantum();
    const double width = playbackController().playerView() ? playbackController().playerView()->width() : 0;
    playbackController().setMagnificationStep(PMNextMagnificationStep(playbackController().currentMagnification(), false));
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
    if (playbackController().isPresenting() && playbackController().playerView() && !natural.isEmpty())
        percent = std::lround(100 * playbackController().playerView()->width() / std::max(1.0, natural.width()));
    QAction* current = mainMenu().currentScaleMenuItem;
    QMenu* menu = current ? qobject_cast<QMenu*>(current->parent()) : nullptr;
    bool presetChecked = false;
    if (menu) {
        for (QAction* item : menu->actions()) {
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
        current->setVisible(playbackController().currentMovieHasVideo() && !presetChecked);
        current->setText(playbackController().currentScaleTitle());
        current->setCheckable(true);
        current->setChecked(true);
    }
}

void PMMainController::toggleStayInFront()
{
    settings().setBool(!settings().boolForKey(prefs::keys::StayInFront), prefs::keys::StayInFront);
    Q_EMIT playbackController().updateWindowLevelsRequested();
}
