// Start-up: what happens before launching finishes (single instance, default settings,
// migration, cached settings) and after (user scripts, the library, the main window, the
// first library update, the window shown). Steps of parts of the program that are not
// present yet are absent; each step that runs is reported to the start-up step observer.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMMissingFiles.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMSmartGroupMaintenance.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/PMLog.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMSearch.h"
#include "platform/Queues.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/WaitingWork.h"

#include <QtCore/QEvent>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
const QString kServiceName = QStringLiteral("com.tolvane.Pellis");

// The icons of the library's file types, drawn ahead one file a job: files spread over
// the load's walk while it stands, over the library's movies after it. A type drawn
// already costs next to nothing.
void queueFileIconsOfLibrary(PMMainController& controller)
{
    const auto& prepare = PMMovieRepresentationServices::shared().prepareFileIcon;
    if (!prepare)
        return;
    constexpr std::size_t kFiles = 64;
    std::vector<QUrl> urls;
    if (const auto& walked = controller.libraryIndex().walkedMoviesForUpdate(); !walked.empty()) {
        for (std::size_t i = 0, step = std::max<std::size_t>(1, walked.size() / kFiles); i < walked.size(); i += step)
            urls.push_back(QUrl::fromLocalFile(walked[i].path));
    } else if (const platform::ArrayPtr movies = controller.nonProxyFilteredMovieRepresentations(); movies && !movies->isEmpty()) {
        const std::size_t count = std::size_t(movies->count());
        for (std::size_t i = 0, step = std::max<std::size_t>(1, count / kFiles); i < count; i += step)
            if (PMMovieRepresentationPrototype* movie = PMMovie(movies->at(qsizetype(i))))
                urls.push_back(movie->URL());
    }
    for (QUrl& url : urls)
        platform::queueWorkForWaits([prepare, url = std::move(url)] { prepare(url); });
}
} // namespace

void PMMainController::applicationWillFinishLaunching()
{
    auto step = [this](const char* name) {
        if (libraryLifecycle().startUpStepObserver())
            libraryLifecycle().startUpStepObserver()(QString::fromUtf8(name));
    };
    // An update framework that replaces the running program does not exist here: no
    // relaunch is ever due.
    step("relaunchAgainIfAppropriate");

    step("multipleInstanceCheck");
    const QString check = QProcessEnvironment::systemEnvironment().value(QStringLiteral("com.tolvane.MultipleApplicationInstanceCheck"));
    if (check.startsWith(QLatin1String("skip"))) {
        PMLog("skipping multiple instance check");
    } else {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus there is nothing to ask: this copy runs on its own.
        if (bus.isConnected() && bus.interface()) {
            // The commands are in place before the name is taken, so no request finds
            // the name without them.
            libraryLifecycle().registerScriptingInterface();
            const auto reply = bus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                                                QDBusConnectionInterface::DontAllowReplacement);
            if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
                // What this copy was asked to open goes to the copy that runs, and a
                // launch without files reopens it; only when nothing went over is a
                // second copy worth a word.
                const QStringList& requests = libraryLifecycle().openRequestsFromCommandLine();
                const bool handedOver = requests.isEmpty() ? libraryLifecycle().askRunningInstanceToReopen()
                                                           : libraryLifecycle().handOpenRequestsToRunningInstance(requests);
                if (!handedOver) {
                    PMLog("you really don't want multiple Pellis instances running at the same time");
                    platform::beep();
                }
                libraryLifecycle().setShouldTerminateWithoutQuitSequence(true);
                return;
            }
        }
    }

    step("registerDefaults");
    libraryLifecycle().registerDefaultSettings();
    step("migrateSettings");
    libraryLifecycle().migrateSettings();
    step("cacheSettings");
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    PMCachedSettings::determineFuzzyOldestDate = defaults.boolForKey(prefs::keys::DetermineFuzzyOldestDate);
    PMCachedSettings::convertAnimatedImagesToMovies = defaults.boolForKey(prefs::keys::ConvertAnimatedImagesToMovies);
    // The records of the library about to load import these tags from their files.
    updateImportTagNames(true);
}

void PMMainController::applicationDidFinishLaunching()
{
    auto step = [this](const char* name) {
        if (libraryLifecycle().startUpStepObserver())
            libraryLifecycle().startUpStepObserver()(QString::fromUtf8(name));
    };
    step("Pre-Startup Scripts");
    runScriptsForTimeKey(QStringLiteral("Pre-Startup Scripts"));

    step("loadLibrary");
    // The first pictures' loads will want threads while the media libraries are being loaded.
    platform::prepareQueueThreads();
    // The files are tested once the window has been painted.
    missingFiles().setLaunchDefersExistenceTests(true);
    // The files' sizes and durations that the first sums ask for are measured once the first
    // screen is drawn: a hundred thousand files' reads would take the processors that the
    // window, its pictures and the display server need meanwhile.
    PMHoldBackgroundMeasures(true);
    // The smart groups are filled once, by the update that follows the window's building.
    smartGroupMaintenance().setDefersPopulationToNextStart(true);
    // A tile whose picture is still on its way shows its file type's icon, which only this
    // thread draws (the first one reads the icon theme, each new icon file costs tens of
    // milliseconds): they are drawn while this thread waits for the load's workers, not in
    // the first paint.
    platform::queueWorkForWaits([this] { queueFileIconsOfLibrary(*this); });
    // What no wait of the launch had time for is left to the paint.
    struct DropLeftWork {
        ~DropLeftWork() { platform::dropWorkForWaits(); }
    } dropLeftWork;
    loadLibrary();
    smartGroupMaintenance().setDefersPopulationToNextStart(false);
    missingFiles().setLaunchDefersExistenceTests(false);
    if (libraryLifecycle().shouldTerminateWithoutQuitSequence()) {
        PMHoldBackgroundMeasures(false);
        return;
    }
    playbackDelegate().installPlayback();

    step("MainWindow");
    const QSizeF playerSize = libraryUpkeep().maintenanceWindow().storedMainWindowSize();
    libraryLifecycle().setMainWindow(libraryUpkeep().maintenanceWindow().loadInterface(QStringLiteral("MainWindow"), this));
    if (libraryLifecycle().mainWindow().isNull()) {
        PMHoldBackgroundMeasures(false);
        PMLog("cannot load <MainWindow.nib>");
        platform::beep();
        libraryLifecycle().setShouldTerminateWithoutQuitSequence(true);
        return;
    }
    libraryUpkeep().maintenanceWindow().installViewOptions();

    // Mounts and unmounts from now on change the missing state of movies.
    missingFiles().startWatchingVolumes();
    step("updateLibrary");
    updateLibrary();
    step("setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem");
    libraryUpkeep().maintenanceWindow().setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem();

    libraryUpkeep().maintenanceWindow().restoreMainWindowSizeAfterFirstLayout(playerSize);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (!defaults.boolForKey(prefs::keys::DoNotShowWindowOnStartup)) {
        step("showMainWindow");
        PMMaintenanceWindowDelegate& window = libraryUpkeep().maintenanceWindow();
        window.bringWindowToFront(window.mainWindow());
    }
    if (defaults.boolForKey(prefs::keys::ShowRemoteControlInterfaceOnStartup)) {
        step("showRemoteInterface");
        playbackDelegate().showRemoteInterface();
    }

    step("Post-Startup Scripts");
    runScriptsForTimeKey(QStringLiteral("Post-Startup Scripts"));
    libraryLifecycle().setDidFinishLaunching(true);
    // What the first search needs is made on a worker while the user looks at the window:
    // once it has been painted with its pictures, so that the worker takes nothing from the
    // start itself. Files that moved are looked for then too.
    // (The window's delegate is asked anew: building the window may have installed its own.)
    PMMaintenanceWindowDelegate& window = libraryUpkeep().maintenanceWindow();
    if (window.isWindowVisible(window.mainWindow())) {
        libraryLifecycle().setAwaitsFirstPaint(true);
        window.callAfterFirstScreen(window.mainWindow(), [this] {
            libraryLifecycle().setAwaitsFirstPaint(false);
            PMHoldBackgroundMeasures(false);
            missingFiles().searchForMissingFilesInBackground();
            PMPrepareSearchIndexInBackground(nonProxyFilteredMovieRepresentations());
            // The load left the first reads of the files' metadata to now, whether or
            // not the application became active meanwhile.
            if (libraryLifecycle().takeActivationWorkAfterFirstPaint())
                libraryLifecycle().refreshFromDiskOnActivation();
            else
                updateCachedFileMetadataTagsForMovieRepresentations(nullptr);
        });
    } else {
        PMHoldBackgroundMeasures(false);
        missingFiles().searchForMissingFilesInBackground();
        PMPrepareSearchIndexInBackground(nonProxyFilteredMovieRepresentations());
        updateCachedFileMetadataTagsForMovieRepresentations(nullptr);
    }
    libraryLifecycle().startObservingApplicationState();
    // The first paint shows what the smart groups hold (the library's movies, when one of
    // them is selected), not the empty grid they show until their first population
    // arrives: the population the first update started is taken over now, while the
    // window manager maps the window.
    if (window.isWindowVisible(window.mainWindow()))
        smartGroupMaintenance().finishSmartGroupPopulation();
}
