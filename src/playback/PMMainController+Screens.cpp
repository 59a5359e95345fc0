// The screens: one hook for every screen added, removed or resized. The player window is
// fitted again, a pending re-fit after presentation is dropped (the frame it would restore
// belonged to the old screens), the remote's list is fitted to its screen, and the pictures
// of the tiles are made for the sharpest screen there now is.
#include "library/model/PMMainController.h"

#include "images/NSImage+PMTransform.h"
#include "playback/PMPlaybackController.h"
#include "playback/PMRemoteInterfaceWindow.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>

namespace {

// The largest backing scale of the screens, at least 1; `leaving` no longer counts.
double largestScreenScale(const QScreen* leaving = nullptr)
{
    double largest = 1.0;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != leaving)
            largest = std::max(largest, screen->devicePixelRatio());
    return largest;
}

void watchGeometry(PMMainController& controller, QScreen* screen)
{
    QObject::connect(screen, &QScreen::geometryChanged, &controller, [&controller] { controller.applicationDidChangeScreenParameters(); });
}

} // namespace

void PMMainController::watchScreenParameters()
{
    static QPointer<PMMainController> watching;
    PMSetLargestBackingScaleFactor(largestScreenScale());
    if (watching == this)
        return;
    watching = this;
    for (QScreen* screen : QGuiApplication::screens())
        watchGeometry(*this, screen);
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchGeometry(*this, screen);
        applicationDidChangeScreenParameters();
    });
    // The leaving screen is still listed while it is announced: its scale no longer counts.
    connect(application, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        applicationDidChangeScreenParameters();
        PMSetLargestBackingScaleFactor(largestScreenScale(screen));
    });
}

void PMMainController::applicationDidChangeScreenParameters()
{
    updatePlayerWindowFrameAfterForcingPresentation(false);
    playbackController().setPresentationEndingMovieRepresentation(platform::Value());
    if (PMRemoteInterfaceWindow::isVisible()) {
        PMRemoteInterfaceWindow* list = PMRemoteInterfaceWindow::remoteInterfaceWindow();
        list->sizeToFitForScreen(list->screen(), false);
    }
    PMSetLargestBackingScaleFactor(largestScreenScale());
}
