// What the application icon's badge shows and the counts it follows, the main
// controller's part for it (PMMainController::applicationIconState()): background item
// work started and still running, the long-term numbers of downloads and conversions, the
// move to another library folder's progress, and the badge as last drawn. The
// controller's updateApplicationIcon... operations (PMMainController+DockBadge.cpp) change
// the counts and ask the services to draw through the signal below; the services
// (src/services/PMDockBadge.cpp) keep what they drew here. Main thread only.
#pragma once

#include "platform/Value.h"

#include <QtCore/QObject>
#include <QtGui/QImage>

#include <cstdint>

class PMApplicationIconState : public QObject {
    Q_OBJECT
public:
    std::int64_t longTermNumberOfDownloads() const { return _longTermNumberOfDownloads; }
    std::int64_t& longTermNumberOfDownloads() { return _longTermNumberOfDownloads; }
    void setLongTermNumberOfDownloads(std::int64_t n) { _longTermNumberOfDownloads = n; }
    std::int64_t longTermNumberOfConversions() const { return _longTermNumberOfConversions; }
    std::int64_t& longTermNumberOfConversions() { return _longTermNumberOfConversions; }
    void setLongTermNumberOfConversions(std::int64_t n) { _longTermNumberOfConversions = n; }
    // Background item work started in the current busy period, and still running.
    std::int64_t numberOfCrawlers() const { return _numberOfCrawlers; }
    std::int64_t& numberOfCrawlers() { return _numberOfCrawlers; }
    void setNumberOfCrawlers(std::int64_t n) { _numberOfCrawlers = n; }
    std::int64_t numberOfRemainingCrawlers() const { return _numberOfRemainingCrawlers; }
    std::int64_t& numberOfRemainingCrawlers() { return _numberOfRemainingCrawlers; }
    void setNumberOfRemainingCrawlers(std::int64_t n) { _numberOfRemainingCrawlers = n; }
    // When the badge was last asked for (seconds since the reference date).
    double applicationIconUpdateTimestamp() const { return _applicationIconUpdateTimestamp; }
    double& applicationIconUpdateTimestamp() { return _applicationIconUpdateTimestamp; }
    void setApplicationIconUpdateTimestamp(double seconds) { _applicationIconUpdateTimestamp = seconds; }
    double movingToLibraryFolderFraction() const { return _movingToLibraryFolderFraction; }
    double& movingToLibraryFolderFraction() { return _movingToLibraryFolderFraction; }
    void setMovingToLibraryFolderFraction(double fraction) { _movingToLibraryFolderFraction = fraction; }
    // What the icon shows: the count (-1: the arrow of a waiting external viewer) and the
    // progress (-1: no bar); and how often it changed.
    std::int64_t applicationIconBadgeCount() const { return _applicationIconBadgeCount; }
    void setApplicationIconBadgeCount(std::int64_t count) { _applicationIconBadgeCount = count; }
    double applicationIconProgress() const { return _applicationIconProgress; }
    void setApplicationIconProgress(double progress) { _applicationIconProgress = progress; }
    int numberOfApplicationIconRedraws() const { return _numberOfApplicationIconRedraws; }
    void countApplicationIconRedraw() { ++_numberOfApplicationIconRedraws; }
    // The icon with its badge; null while the icon is plain.
    const QImage& applicationIconImage() const { return _applicationIconImage; }
    void setApplicationIconImage(const QImage& icon) { _applicationIconImage = icon; }

Q_SIGNALS:
    // The badge is to follow these downloads and conversions and the counts above (the
    // services connect it; unconnected, the icon stays as it is).
    void applicationIconUpdateRequested(const platform::ArrayPtr& downloads, const platform::ArrayPtr& conversions, double timestamp);

private:
    std::int64_t _longTermNumberOfDownloads = 0;
    std::int64_t _longTermNumberOfConversions = 0;
    std::int64_t _numberOfCrawlers = 0;
    std::int64_t _numberOfRemainingCrawlers = 0;
    double _applicationIconUpdateTimestamp = 0;
    double _movingToLibraryFolderFraction = 0;
    std::int64_t _applicationIconBadgeCount = 0;
    double _applicationIconProgress = -1;
    int _numberOfApplicationIconRedraws = 0;
    QImage _applicationIconImage;
};
