// The state earlier tests left in the library's singletons (the controller, the records'
// services, the cached settings) and in the layers below, put back before each test. The
// layers above install their answers first and then call this.
#include "common/TestSupport.h"

#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryServices.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"

namespace testsupport {

void resetLibraryLayers()
{
    // The services the records ask of the controller, as a fresh process has them once the
    // controller is made, the upkeep has installed its own and the tables are built: tests that replace or clear one (and
    // the work on the crawl queue that may still call them) leave no trace in the next.
    PMMainController& controller = PMMainController::mainController();
    static const PMMovieRepresentationServices services = [&] {
        PMInstallLibraryServices();
        controller.invalidateLibraryDependencies();
        return PMMovieRepresentationServices::shared();
    }();
    PMCrawlQueue::waitUntilEmpty(std::chrono::seconds(30));
    // An index backup of the last test's library is written before its folder goes.
    PMLibraryLifecycle::waitForIndexBackup();
    PMMovieRepresentationServices::shared() = services;
    // The settings a launch or a library load reads into process-wide flags, as a fresh
    // process has them.
    PMCachedSettings::determineFuzzyOldestDate = false;
    PMCachedSettings::convertAnimatedImagesToMovies = false;
    PMCachedSettings::determineFuzzyOldestDateUseCreationDate = false;
    PMCachedSettings::determineFuzzyNewestDateUseSortingContext = false;
    PMCachedSettings::determineNamesAutomatically = false;
    // The clock, the log, the alerts and the stored settings.
    resetFoundationLayers();
    // No picture waits for its delayed release.
    PMMovieRepresentationPrototype::releaseDelayedPicturesNow();
    // The library, the selection, the current movie and the pending searches.
    controller.resetForTesting();
}

} // namespace testsupport
