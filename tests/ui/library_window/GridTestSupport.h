// What the grid tests share.
#pragma once

#include "common/TestSupport.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMGroupView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QPaintEvent>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

namespace gridtest {

// 100-point preview tiles, spacing 10, the uniform layout, no size adjustment, previews
// rather than covers: a 480-point grid then has 4 columns.
inline void useSmallUniformTiles()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setDouble(100, QStringLiteral("Preview Width"));
    defaults.setDouble(10, QStringLiteral("Preview Spacing"));
    defaults.setInteger(0, QStringLiteral("Preview Layout"));
    defaults.setInteger(0, QStringLiteral("Adjust Preview Size"));
    PMGroupView::coverMode() = false;
}

// The picture loads and saves a grid asked for, ended before its records and the process go.
// An answer handed to the main thread can ask for a larger picture: the loads are over once
// the queues are still empty after what they handed over has run.
inline void waitForPictureLoads()
{
    auto& loader = PMMovieRepresentationImageLoader::defaultLoader();
    const auto idle = [&] { return loader.loadQueue().operationCount() == 0 && loader.crawlQueue().operationCount() == 0; };
    for (int round = 0; round < 10; ++round) {
        testsupport::waitUntil(idle, 30000);
        loader.waitForSaveQueue();
        testsupport::runQueuedWork();
        if (idle())
            break;
    }
}

// The regions a widget is asked to paint, from the moment it is installed as its filter.
struct PaintedRegions : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// What a widget shows, one pixel a point: the tests name places in points, and on a scaled
// screen the grab holds several pixels a point (each point's pixels are averaged).
inline QImage pointShot(QWidget* widget)
{
    QImage shot = widget->grab().toImage();
    if (shot.devicePixelRatio() != 1.0) {
        shot = shot.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shot.setDevicePixelRatio(1.0);
    }
    return shot;
}

// The grid's viewport as it looks once the changes of look drawn by this grab have faded in.
inline QImage settledShot(PMGroupView& grid)
{
    QImage shot = pointShot(grid.viewport());
    if (grid.isFadingLooks()) {
        testsupport::waitUntil([&] { return !grid.isFadingLooks(); });
        shot = pointShot(grid.viewport());
    }
    return shot;
}

// Waits until the movie's tile is drawn over its picture's blurred copy, which is made away
// from the main thread at a low priority, and that change of look has faded in: arriving
// later, it would change the tile under a test that watches the tile's look.
inline bool waitForBlurredPicture(PMGroupView& grid, PMMovieRepresentationPrototype& movie)
{
    const bool blurred = testsupport::waitUntil(
        [&] {
            grid.viewport()->grab();
            const platform::ImagePtr picture = movie.cachedPosterImage();
            return picture && picture->cachedBlurredImage();
        },
        30000);
    settledShot(grid);
    return blurred;
}

} // namespace gridtest
