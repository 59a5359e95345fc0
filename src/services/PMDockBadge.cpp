// The Dock badge: a count of pending items (or the arrow while an external viewer waits to
// go on) and one progress combining downloads and conversions, background item work and
// the move of files into the library folder, drawn on the window icon, sent to the
// launcher and announced. Redraws happen only when the count or the whole percent changes.
#include "services/PMDockBadge.h"

#include "library/maintenance/PMApplicationIconState.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/LauncherEntry.h"
#include "services/AIHAnnouncements.h"
#include "services/PMApplicationIcon.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPalette>

#include <algorithm>
#include <cmath>

namespace {

// Handing the window system a new window icon sends every size of it to the display server
// (about a megabyte at 256 px) and costs milliseconds of the main thread. Background work
// that starts and ends with every tile scrolled into view would redraw it many times a
// second, so the window takes the newest icon at most every quarter second, and a badge that
// came and went meanwhile never reaches it.
constexpr int kWindowIconInterval = 250;

struct WindowIconUpdate {
    QImage wanted;
    QImage shown;
    QImage plain; // the icon without a badge, as the last busy period ended
    QElapsedTimer sinceShown;
    bool pending = false;
};

WindowIconUpdate& windowIconUpdate()
{
    static WindowIconUpdate update;
    return update;
}

void applyWantedWindowIcon()
{
    WindowIconUpdate& update = windowIconUpdate();
    update.pending = false;
    // Until a badge was shown, the window shows the plain icon already.
    if (update.wanted.isNull() || update.wanted == (update.shown.isNull() ? update.plain : update.shown))
        return;
    update.shown = update.wanted;
    update.sinceShown.start();
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(update.shown)));
}

void showWindowIconSoon(const QImage& icon)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    WindowIconUpdate& update = windowIconUpdate();
    update.wanted = icon;
    if (update.pending)
        return;
    update.pending = true;
    const qint64 since = update.sinceShown.isValid() ? update.sinceShown.elapsed() : kWindowIconInterval;
    QTimer::singleShot(int(std::max<qint64>(0, kWindowIconInterval - since)), QCoreApplication::instance(), applyWantedWindowIcon);
}

} // namespace

void PMShowApplicationIconBadge(PMMainController& c, const platform::ArrayPtr& downloads, const platform::ArrayPtr& conversions,
                                double timestamp)
{
    std::int64_t count = 0;
    int groups = 0;
    double sum = 0;
    if ((downloads && !downloads->isEmpty()) || (conversions && !conversions->isEmpty())) {
        QSet<const void*> originals;
        for (const platform::ArrayPtr& items : {downloads, conversions})
            if (items)
                for (const platform::Value& item : *items)
                    if (PMMovieRepresentationPrototype* movie = PMMovie(item))
                        originals.insert(&movie->original());
        count = originals.size();
        const std::int64_t total = c.applicationIconState().longTermNumberOfDownloads() + c.applicationIconState().longTermNumberOfConversions();
        if (total > count) {
            sum += double(total - count) / double(total);
            ++groups;
        } else if (count > 0) {
            ++groups;
        }
    }
    const std::int64_t crawlers = c.applicationIconState().numberOfCrawlers();
    const std::int64_t remainingCrawlers = c.applicationIconState().numberOfRemainingCrawlers();
    if (remainingCrawlers >= 1) {
        ++groups;
        if (crawlers > remainingCrawlers)
            sum += double(crawlers - remainingCrawlers) / double(crawlers);
    }
    if (c.importController().numberOfRemainingItemsMovingToLibraryFolder() != 0) {
        count += c.importController().numberOfRemainingItemsMovingToLibraryFolder();
        sum += c.applicationIconState().movingToLibraryFolderFraction();
        ++groups;
    }
    const double progress = groups ? std::min(sum / groups, 1.0) : -1.0;
    if (c.playbackController().isMonitoredExternalViewerReadyToContinue() && c.playbackController().externalViewerMovieRepresentation())
        count = -1;

    const auto percent = [](double p) { return p < 0 ? -1.0 : std::floor(p * 100); };
    if (count == c.applicationIconState().applicationIconBadgeCount() && percent(progress) == percent(c.applicationIconState().applicationIconProgress())) {
        c.applicationIconState().setApplicationIconUpdateTimestamp(timestamp);
        return;
    }
    c.applicationIconState().setApplicationIconBadgeCount(count);
    c.applicationIconState().setApplicationIconProgress((count != 0 || groups) ? progress : -1.0);
    c.applicationIconState().countApplicationIconRedraw();

    // The icon as it was before the first badge, taken once per busy period.
    static QImage baseIcon;
    QImage icon;
    if (count != 0 || groups) {
        if (baseIcon.isNull()) {
            // The window may still show the last busy period's badge (its plain icon comes a
            // moment later): the plain icon that period ended with is the base then.
            const QIcon plain = QGuiApplication::windowIcon();
            baseIcon = !windowIconUpdate().plain.isNull() ? windowIconUpdate().plain
                       : plain.isNull()                   ? PMApplicationIconImage()
                                                          : plain.pixmap(QSize(256, 256)).toImage();
        }
        const QColor accent = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        icon = PMApplicationIconWithBadge(baseIcon, count, groups ? progress : -1.0, accent);
    }
    // The window icon carries the badge where no launcher listens; back to the plain icon at
    // the end of a busy period.
    if (!icon.isNull()) {
        showWindowIconSoon(icon);
    } else if (!baseIcon.isNull()) {
        windowIconUpdate().plain = baseIcon;
        showWindowIconSoon(baseIcon);
    }
    if (icon.isNull())
        baseIcon = QImage();
    c.applicationIconState().setApplicationIconImage(icon);
    const QString desktopFile = QGuiApplication::desktopFileName();
    platform::updateLauncherEntry(desktopFile.isEmpty() ? QStringLiteral("com.tolvane.Pellis") : desktopFile, count, c.applicationIconState().applicationIconProgress());
    PMAIHAnnounceImage(icon);
    c.setStatusProgress(c.applicationIconState().applicationIconProgress());
    c.applicationIconState().setApplicationIconUpdateTimestamp(timestamp);
}
