// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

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
#include "ui/kit/PMOptionalMenuButton.h"
#include "ui/kit/PMMainMenuOutlets.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QMouseEvent>

#include <cmath>

using platform::media::Player;
using platform::media::TimeControlStatus;

namespace playerWindowsInternal {

inline platform::UserDefaults& settings()
{
    return platform::UserDefaults::standard();
}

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
        // Another window coming in front of the picture hides the controls floating over it.
        if (qGuiApp)
            QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
                if (floatingControls && floatingControls->isVisible() && isCoveredByAnotherWindow())
                    floatingControls->hide();
            });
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
        return parent && parent->isVisible() && !floatingControls->isStatic() && movieView && movieView->window() == parent && movieView->isVisible()
            && !isCoveredByAnotherWindow();
    }

    // The controls belong to the player's window, stacked right above it: another window of
    // the program in front of the picture (the library window, a panel) covers them too, so
    // they stay away until the player's window is in front again.
    bool isCoveredByAnotherWindow() const
    {
        QWidget* parent = floatingControls->parentWindow();
        QWidget* active = QApplication::activeWindow();
        if (!parent || !active || !movieView || active == parent || active == floatingControls.data())
            return false;
        // Windows that belong to the player's window (its read-outs and panels) float over it.
        for (QWidget* owner = active->parentWidget(); owner; owner = owner->parentWidget())
            if (owner->window() == parent)
                return false;
        const QRect picture(movieView->mapToGlobal(QPoint(0, 0)), movieView->size());
        return active->frameGeometry().intersects(picture);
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
            // Above the picture, but never above the windows in front of the player's.
            if (floatingControls->parentWindow() && floatingControls->parentWindow()->isActiveWindow())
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
inline QPointer<QObject>& installedPlayerWindows()
{
    static QPointer<QObject> windows;
    return windows;
}

inline PlayerWindows* playerWindows(const PMMainController& c)
{
    QObject* windows = installedPlayerWindows().data();
    return windows && windows->parent() == &c ? static_cast<PlayerWindows*>(windows) : nullptr;
}

} // namespace playerWindowsInternal
