// Bringing the main window and the player's window to the front, and sizing windows: the
// main window's minimum size, the stored size of its player area, resizing a window so
// that its player area gets a wanted size within the screen, the player at the current
// magnification, and the zoom frame that fits the movie to the screen.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include <QtWidgets/QStackedWidget>

#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMMovieView.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackControls.h"
#include "playback/PMPlayerWindowGeometry.h"
#include "playback/PMPlayerWindows.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "playback/PMPlaybackController.h"
#include "ui/library_window/WindowSizingInternal.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <cmath>

using namespace windowSizingInternal;
namespace {

// The screen's visible frame, bottom-up, less the room the window manager's decoration
// takes around the window (the title bar above, the borders at the sides and below), so
// that the whole window stays on the screen.
QRectF visibleFrameFor(const QWidget* window)
{
    QRect visible = visibleFrameWithExtraDockSpacing(screenForWindow(window));
    const QRect content = window->geometry(), frame = window->frameGeometry();
    const QMargins decoration(content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
                              frame.bottom() - content.bottom());
    const bool plausible = decoration.left() >= 0 && decoration.top() >= 0 && decoration.right() >= 0 && decoration.bottom() >= 0
                           && decoration.left() + decoration.right() < visible.width() / 2
                           && decoration.top() + decoration.bottom() < visible.height() / 2;
    if (plausible)
        visible = visible.marginsRemoved(decoration);
    return PMBottomUpFromGlobal(visible);
}

} // namespace

void PMMainController::showMainWindow()
{
    libraryLifecycle().bringMainWindowToFront();
}

bool PMMainController::showPlayerWindowIfNotVisible(bool onlyWhenNotVisible)
{
    if (playbackController().isPresenting() && !settings().boolForKey(prefs::keys::PresentOnSeparateSpace))
        return true;
    if (playbackController().currentMovieRepresentation().isNull())
        return false;
    QWidget* window = playerWindow();
    if (!window)
        return false;
    if (onlyWhenNotVisible && window->isVisible())
        return true;
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

void PMMainController::showMainOrPlayerWindowIfNotVisible()
{
    if (!showPlayerWindowIfNotVisible(true))
        showMainWindowIfNotVisible();
}

bool PMMainController::isSidebarAccessible()
{
    return !playbackController().isPresenting() && !settings().boolForKey(prefs::keys::HideLibrary);
}

void PMMainController::updateMainWindowMinimumSizeAndLibraryListWidthConstraints()
{
    QWidget* container = playbackController().mainWindowPlayerContainer();
    if (!libraryLifecycle().mainWindow() || !container)
        return;
    // The right-hand side holding the player never gets narrower than the player's floor.
    QWidget* right = container->parentWidget() ? container->parentWidget() : container;
    const int x = container->mapTo(right, QPoint(0, 0)).x();
    // The header above the grid keeps its controls in sight: the view-mode buttons, a
    // little of the status, the tile-size slider and the search field (at its narrowest).
    int rightMinimum = std::max(int(kPMMinimumPlayerWidth), PMPlaybackControlView::wholeTransportWidth());
    if (auto* main = qobject_cast<PMMainWindow*>(libraryLifecycle().mainWindow().data())) {
        QWidget* cover = libraryWindowController().groupViewCoverModeButton();
        QWidget* header = cover ? cover->parentWidget() : nullptr;
        if (cover && header && !cover->isHidden()) {
            int need = cover->geometry().right() + 1 + 12 + 40 + 120 + 10;
            if (QWidget* slider = main->previewSizeSliderView(); slider && !slider->isHidden())
                need += slider->width() + 30;
            // The header's own place in the right-hand side, when it does not span it all.
            need += right->width() - header->width();
            rightMinimum = std::max(rightMinimum, need);
        }
    }
    const int width = rightMinimum + libraryLifecycle().mainWindow()->width() + x - right->width();
    libraryLifecycle().mainWindow()->setMinimumSize(std::max(0, width), int(kPMMinimumPlayerHeight));
}

void PMMainController::saveMainWindowSize()
{
    if (!libraryLifecycle().mainWindow())
        return;
    double y = 0;
    const QSizeF size = libraryWindowController().playerAreaSizeOfWindow(libraryLifecycle().mainWindow(), &y);
    if (size.width() < 1 || size.height() < 1)
        return;
    settings().setObject(platform::Value(PMStringFromSize(QSizeF(size.width(), size.height() + y))), prefs::keys::CustomSize);
}

// Resizes the window (nil: the player's window, else the main window) so that its player
// area gets the size, within the screen. Sizes are in points, frames bottom-up.
void PMMainController::resizeWindow(QWidget* window, QSizeF size, bool isMainWindowSize)
{
    QWidget* w = window ? window : playerWindow() ? playerWindow() : libraryLifecycle().mainWindow().data();
    if (!w || w->isFullScreen())
        return;
    if (w->isMaximized())
        w->showNormal();
    PMResizeWindowRequest r;
    r.frame = PMBottomUpFromGlobal(w->geometry());
    r.container = libraryWindowController().playerAreaSizeOfWindow(w, &r.containerY);
    r.wanted = size;
    r.isMainWindowSize = isMainWindowSize;
    r.visible = visibleFrameFor(w);
    r.isMainWindow = w == libraryLifecycle().mainWindow().data();
    r.resizeFromLeft = settings().boolForKey(prefs::keys::PlayerWidthResizeFromLeft);
    if (w == playerWindow() && !playbackController().currentMovieRepresentation().isNull())
        r.zoomFrame = [this] { return playerWindowZoomFrameWithAspectRatioLock(true, false, true); };
    const QRect frame = PMGlobalFromBottomUp(PMResizedWindowFrame(r));
    playbackController().setProgrammaticResizeMSecs(QDateTime::currentMSecsSinceEpoch());
    w->setGeometry(frame);
    updatePlayerViewFrame();
}

void PMMainController::resizePlayerWindowForCurrentMagnification()
{
    const QSizeF natural = libraryWindowController().currentPictureNaturalSize();
    if (natural.isEmpty())
        return;
    resizeWindow(nullptr, QSizeF(std::round(natural.width() * playbackController().currentMagnification()), std::round(natural.height() * playbackController().currentMagnification())), false);
}

QRectF PMMainController::playerWindowZoomFrameWithAspectRatioLock(bool lock, bool center, bool changeMagnificationSetting)
{
    QWidget* w = playerWindow();
    if (!w) {
        QScreen* first = QGuiApplication::screens().isEmpty() ? nullptr : QGuiApplication::screens().first();
        return PMBottomUpFromGlobal(visibleFrameWithExtraDockSpacing(first));
    }
    std::optional<QSizeF> natural;
    if (playbackController().currentMovieHasVideo())
        if (const QSizeF size = libraryWindowController().currentPictureNaturalSize(); !size.isEmpty())
            natural = size;
    const PMZoomFrame zoom = PMPlayerWindowZoomFrame(visibleFrameFor(w), PMBottomUpFromGlobal(w->geometry()), libraryWindowController().playerAreaSizeOfWindow(w), natural,
                                                     lock, center);
    if (changeMagnificationSetting && zoom.playerWidth && natural)
        playbackController().setCurrentMagnification(*zoom.playerWidth / std::max(1.0, natural->width()));
    return zoom.frame;
}

void PMMainController::fitPlayerWindowToScreen()
{
    QWidget* w = playerWindow();
    if (!w || w->isFullScreen())
        return;
    const QRect frame = PMGlobalFromBottomUp(playerWindowZoomFrameWithAspectRatioLock(playbackController().isAspectRatioLocked(), true, true));
    playbackController().setProgrammaticResizeMSecs(QDateTime::currentMSecsSinceEpoch());
    w->setGeometry(frame);
    updatePlayerViewFrame();
}
