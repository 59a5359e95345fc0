// The counts the Dock badge shows: background item work started and still running. The
// badge itself (its count, its progress and their drawing) is the services' answer to
// `applicationIconUpdateRequested`; background deltas ask for it at most every 0.2
// seconds, except the one that ends a busy period.
#include "library/maintenance/PMApplicationIconState.h"
#include "library/model/PMMainController.h"

void PMMainController::updateApplicationIcon()
{
    updateApplicationIconWithDownloads(downloadStorage()->rawChildren(), conversionStorage()->rawChildren(),
                                       platform::Date::now().secondsSinceReferenceDate());
}

void PMMainController::updateApplicationIconWithCrawlDelta(std::int64_t delta)
{
    applicationIconState().numberOfRemainingCrawlers() += delta;
    if (delta > 0) {
        applicationIconState().numberOfCrawlers() += delta;
    } else if (delta < 0 && applicationIconState().numberOfRemainingCrawlers() < 1) {
        applicationIconState().numberOfCrawlers() = 0;
        applicationIconState().applicationIconUpdateTimestamp() = 0;
    }
    if (platform::Date::now().secondsSinceReferenceDate() > applicationIconState().applicationIconUpdateTimestamp() + 0.2)
        updateApplicationIcon();
}

void PMMainController::updateApplicationIconWithDownloads(const platform::ArrayPtr& downloads, const platform::ArrayPtr& conversions,
                                                          double timestamp)
{
    Q_EMIT applicationIconState().applicationIconUpdateRequested(downloads, conversions, timestamp);
}
