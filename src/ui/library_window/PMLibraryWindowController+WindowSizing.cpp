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

// Set on the library window when its saved frame was restored (read by the start-up
// sizing in PMMainController+WindowSizing.cpp and PMMainController+MainWindow.cpp).
constexpr const char* kPMMainWindowFrameRestoredProperty = "PMMainWindowFrameRestored";

} // namespace

QSizeF PMLibraryWindowController::storedMainWindowSize()
{
    const QString key = QStringLiteral("Custom Size");
    std::optional<QSizeF> size = PMSizeFromString(settings().stringForKey(key));
    // A size smaller than any player can be was never a real one (earlier versions measured a
    // place that had not been laid out): restoring it would shrink the window to a strip.
    if (!size || size->width() < kPMMinimumPlayerWidth || size->height() < kPMMinimumPlayerHeight
        || settings().boolForKey(prefs::keys::AlwaysApplyDefaultPlayerSize)) {
        size = QSizeF(640, 538);
        settings().setObject(platform::Value(PMStringFromSize(*size)), key);
    }
    return *size;
}

void PMLibraryWindowController::restoreMainWindowSize(QSizeF size)
{
    if (!owner().libraryLifecycle().mainWindow())
        return;
    owner().resizeWindow(owner().libraryLifecycle().mainWindow(), size, true);
    owner().updatePlaybackControlViewFrameWhileMaintainingPlayerFrame(false);
}

// Gives the main window's player area the stored "Custom Size" (or the default size,
// stored) once the window has been shown and laid out: measured earlier, the area has
// no size yet and the window would be sized from nothing.
// The size is read before the window is built (storedMainWindowSize): building and
// first tiling the window move its divider, which stores whatever size it has then.
void PMLibraryWindowController::restoreMainWindowSizeAfterFirstLayout(QSizeF size)
{
    if (!owner().libraryLifecycle().mainWindow())
        return;
    // A window whose own frame came back keeps it: the player area's size was stored from
    // that frame, but measured in whatever state the window was then (a scope bar shown, the
    // player in place of the grid), and resizing to it made the height drift from run to
    // run. The stored size applies to a first window, or when it is to be applied always.
    if (owner().libraryLifecycle().mainWindow()->property(kPMMainWindowFrameRestoredProperty).toBool()
        && !settings().boolForKey(prefs::keys::AlwaysApplyDefaultPlayerSize))
        return;
    const auto restore = [this, size] { restoreMainWindowSize(size); };
    // Waits for the window's first showing, then for the turn of the event loop after it,
    // when the layout has given the player's place its size.
    class FirstShow : public QObject {
    public:
        FirstShow(QObject* parent, std::function<void()> run) : QObject(parent), m_run(std::move(run)) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, watched, m_run);
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> m_run;
    };
    if (owner().libraryLifecycle().mainWindow()->isVisible())
        QTimer::singleShot(0, owner().libraryLifecycle().mainWindow(), restore);
    else
        owner().libraryLifecycle().mainWindow()->installEventFilter(new FirstShow(owner().libraryLifecycle().mainWindow(), restore));
}

// The player area of a window (the movie view's frame when it is there, else the
// window's player container): its size, and its bottom above the window's bottom.
QSizeF PMLibraryWindowController::playerAreaSizeOfWindow(QWidget* window, double* getY)
{
    if (getY)
        *getY = 0;
    if (!window)
        return {};
    // The window system confirms a window's new size later; its layout already knows it.
    if (QLayout* layout = window->layout()) {
        layout->invalidate();
        layout->activate();
    }
    QWidget* area = nullptr;
    // (A closed movie's view stays in the library window's hidden player page.)
    if (QWidget* view = owner().playbackController().playerView(); view && view->window() == window && view->isVisibleTo(window)) {
        owner().updatePlayerViewFrame();
        area = owner().playbackController().playerView();
    } else if (window == owner().libraryLifecycle().mainWindow().data()) {
        area = owner().playbackController().mainWindowPlayerContainer();
    } else if (auto* player = qobject_cast<PMPlayerWindowPrototype*>(window); player && player->playerContainer()) {
        area = player->playerContainer();
    }
    // While the grid or the list holds the place, the player's container is a page not
    // laid out: the place itself (the page stack) has the size the player gets. (The
    // library window is a player window too: its container is such a page.)
    if (area && area->isHidden() && qobject_cast<QStackedWidget*>(area->parentWidget()))
        area = area->parentWidget();
    if (!area)
        return {};
    if (getY)
        *getY = window->height() - area->mapTo(window, QPoint(0, area->height())).y();
    return QSizeF(area->size());
}

QSizeF PMLibraryWindowController::currentPictureNaturalSize()
{
    const PMPlayerViewContent& v = owner().playbackController().playerViewContent();
    if (auto* view = qobject_cast<PMMovieView*>(owner().playbackController().playerView().data())) {
        const QSizeF shown = view->currentGeometry().shownSize;
        if (!shown.isEmpty())
            return shown;
    }
    if (v.movieReplacingImage)
        return v.movieReplacingImage->associatedNaturalSize.isEmpty() ? v.movieReplacingImage->size() : v.movieReplacingImage->associatedNaturalSize;
    if (PMMovieRepresentationPrototype* record = PMMovie(owner().playbackController().currentMovieRepresentation()))
        if (const PMPlaybackMoviePtr movie = PMExistingMovieOfRecord(record))
            return movie->naturalSize();
    return {};
}
