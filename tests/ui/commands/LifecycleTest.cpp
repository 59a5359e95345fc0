// Start-up and reopening with the remote control interface: the real remote window shows.
#include "library/maintenance/LifecycleFixture.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/maintenance/PMScriptCommands.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSmartGroupMaintenance.h"
#include "playback/PMRemoteInterfaceWindow.h"
#include "platform/WaitingWork.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialog>

#include <condition_variable>
#include <mutex>

using namespace lifecycletest;

TEST_F(LifecycleTest, StartUpShowsTheRemoteInterfaceWhenAsked)
{
    PMMainController& c = mainController();
    defaults().setBool(true, QStringLiteral("Show Remote Control Interface On Startup"));
    platform::registerInterfaceBuilder(QStringLiteral("MainWindow"), [](QObject*) { return new QWidget; });
    const auto closeRemote = qScopeGuard([] {
        PMRemoteInterfaceWindow::fadeOutAndClose();
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    });
    QStringList steps;
    c.libraryLifecycle().setStartUpStepObserver([&](const QString& step) { steps << step; });
    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
    EXPECT_TRUE(PMRemoteInterfaceWindow::isVisible());
    // After the main window, before the scripts that may rely on what start-up shows.
    EXPECT_EQ(steps.mid(steps.indexOf(QStringLiteral("showMainWindow"))),
              (QStringList{QStringLiteral("showMainWindow"), QStringLiteral("showRemoteInterface"), QStringLiteral("Post-Startup Scripts")}));
}

// A second launch without files asks the running copy, over the bus, to reopen: the library
// window comes back from wherever it went, as the settings allow.
TEST_F(LifecycleTest, ReopeningBringsTheLibraryWindowBack)
{
    enum Place { Minimised, Hidden, HiddenBehindDialog, MinimisedBesideAnother };
    struct Case {
        const char* name;
        Place place;
        bool doNotShowWindow, showRemote;
        bool shown, remoteShown;
    };
    const Case cases[] = {
        {"minimised", Minimised, false, false, true, false},
        {"closed", Hidden, false, false, true, false},
        {"closed, with the remote list", Hidden, false, true, true, true},
        {"kept from showing", Hidden, true, false, false, false},
        {"kept from showing, with the remote list", Hidden, true, true, false, true},
        {"a dialog is up", HiddenBehindDialog, false, true, false, false},
        {"another window is on the screen", MinimisedBesideAnother, false, true, false, false},
    };
    PMMainController& c = mainController();
    platform::registerInterfaceBuilder(QStringLiteral("MainWindow"), [](QObject*) { return new QWidget; });
    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
    QWidget* window = c.mainWindow();
    ASSERT_TRUE(window && window->isVisible());
    ASSERT_GE(c.libraryIndex().library()->count(), 2);
    defaults().setBool(true, QStringLiteral("Do Not Animate Remote Control Interface"));
    const auto closeRemote = [] {
        PMRemoteInterfaceWindow::fadeOutAndClose();
        testsupport::waitUntil([] { return !PMRemoteInterfaceWindow::isVisible(); });
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    };
    const auto atEnd = qScopeGuard(closeRemote);
    PMScriptingInterface bus;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Only the windows of this case are on the screen (not those earlier tests left).
        closeRemote();
        for (QWidget* left : QApplication::topLevelWidgets())
            if (left != window && left->isVisible())
                left->hide();
        defaults().setBool(t.doNotShowWindow, QStringLiteral("Do Not Show Window On Startup"));
        defaults().setBool(t.showRemote, QStringLiteral("Show Remote Control Interface On Startup"));
        window->showNormal();
        if (t.place == Minimised || t.place == MinimisedBesideAnother)
            window->showMinimized();
        else
            window->hide();
        QWidget other;
        QDialog dialog;
        if (t.place == MinimisedBesideAnother)
            other.show();
        if (t.place == HiddenBehindDialog) {
            dialog.setModal(true);
            dialog.show();
        }
        bus.Reopen();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(window->isVisible() && !window->isMinimized(), t.shown);
        EXPECT_EQ(PMRemoteInterfaceWindow::isVisible(), t.remoteShown);
    }
}

TEST_F(LifecycleTest, StartUpRunsItsStepsInOrder)
{
    PMMainController& c = mainController();
    const QString log = testsupport::makeTempDir() + QStringLiteral("/log");
    defaults().setObject(Value(script(QStringLiteral("pre"), log)), QStringLiteral("Pre-Startup Scripts"));
    defaults().setObject(Value(platform::Array::make({Value(script(QStringLiteral("post1"), log)), Value(42),
                                                      Value(QStringLiteral("/no/such/script")), Value(script(QStringLiteral("post2"), log))})),
                         QStringLiteral("Post-Startup Scripts"));
    defaults().setBool(true, QStringLiteral("Scale Previews To Fit"));
    platform::registerInterfaceBuilder(QStringLiteral("MainWindow"), [](QObject*) { return new QWidget; });

    QStringList steps;
    c.libraryLifecycle().setStartUpStepObserver([&](const QString& step) {
        steps << step;
        if (step == QLatin1String("loadLibrary")) {
            EXPECT_EQ(testsupport::readFile(log), QByteArray("pre\n")) << "pre-start-up scripts run before the library loads";
        }
        if (step == QLatin1String("Post-Startup Scripts")) {
            EXPECT_TRUE(c.mainWindow() && c.mainWindow()->isVisible()) << "post-start-up scripts run after the window is shown";
        }
    });
    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();

    EXPECT_EQ(steps, (QStringList{QStringLiteral("relaunchAgainIfAppropriate"), QStringLiteral("multipleInstanceCheck"),
                                  QStringLiteral("registerDefaults"), QStringLiteral("migrateSettings"), QStringLiteral("cacheSettings"),
                                  QStringLiteral("Pre-Startup Scripts"), QStringLiteral("loadLibrary"), QStringLiteral("MainWindow"),
                                  QStringLiteral("updateLibrary"),
                                  QStringLiteral("setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem"), QStringLiteral("showMainWindow"), QStringLiteral("Post-Startup Scripts")}));
    EXPECT_EQ(testsupport::readFile(log), QByteArray("pre\npost1\npost2\n"));
    EXPECT_TRUE(c.libraryLifecycle().didFinishLaunching());
    // The window's first paint shows what the smart groups hold, not their empty grids.
    EXPECT_FALSE(c.smartGroupMaintenance().isPopulatingSmartGroups());
    EXPECT_FALSE(c.libraryLifecycle().shouldTerminateWithoutQuitSequence());
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Preview Layout")), 3);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Submenu Threshold")), 5);
    EXPECT_TRUE(c.libraryIndex().existingSourceStorage());
}

// The load's update and the update of the window just built find the same smart groups:
// they are filled once, by the second, and show its result when the window is shown.
TEST_F(LifecycleTest, TheLaunchFillsItsSmartGroupsOnce)
{
    PMMainController& c = mainController();
    platform::registerInterfaceBuilder(QStringLiteral("MainWindow"), [](QObject*) { return new QWidget; });
    std::atomic<int> jobs{0};
    const auto unhook = qScopeGuard([] { PMSmartGroupMaintenance::setSmartGroupJobWillWorkForTesting({}); });
    PMSmartGroupMaintenance::setSmartGroupJobWillWorkForTesting([&jobs] { ++jobs; });
    int populations = 0;
    c.smartGroupMaintenance().setSmartGroupsDidPopulate([&populations] { ++populations; });
    const auto unhookPopulations = qScopeGuard([&c] { c.smartGroupMaintenance().setSmartGroupsDidPopulate({}); });

    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
    ASSERT_TRUE(c.mainWindow() && c.mainWindow()->isVisible());
    ASSERT_FALSE(c.smartGroupMaintenance().rebuiltSmartGroups().isEmpty());
    EXPECT_EQ(jobs.load(), 1);
    EXPECT_EQ(populations, 1);
    EXPECT_FALSE(c.smartGroupMaintenance().isPopulatingSmartGroups());
}

// A tile whose picture is on its way shows its file type's icon, which only the window's
// thread draws: the launch draws it while that thread waits for its workers (here the
// smart groups' job, which works only once an icon was drawn), not in the first paint.
TEST_F(LifecycleTest, TheLaunchDrawsItsFilesIconsWhileItWaitsForItsWorkers)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    c.pellisSourceStorageSection()->rawChildren()->append(Value(movie(QStringLiteral("Iconed"))));
    ASSERT_TRUE(c.saveLibrary());
    c.resetForTesting();
    platform::registerInterfaceBuilder(QStringLiteral("MainWindow"), [](QObject*) { return new QWidget; });

    PMMovieRepresentationServices& services = PMMovieRepresentationServices::shared();
    const auto installed = services.prepareFileIcon;
    std::mutex mutex;
    std::condition_variable drawn;
    QList<QUrl> urls;
    const auto unhook = qScopeGuard([&] {
        services.prepareFileIcon = installed;
        PMSmartGroupMaintenance::setSmartGroupJobWillWorkForTesting({});
    });
    services.prepareFileIcon = [&](const QUrl& url) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        const std::lock_guard lock(mutex);
        urls << url;
        drawn.notify_all();
    };
    PMSmartGroupMaintenance::setSmartGroupJobWillWorkForTesting([&] {
        std::unique_lock lock(mutex);
        drawn.wait_for(lock, std::chrono::seconds(20), [&] { return !urls.isEmpty(); });
    });

    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
    ASSERT_TRUE(c.mainWindow() && c.mainWindow()->isVisible());
    const std::lock_guard lock(mutex);
    EXPECT_EQ(urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/media/test/Iconed.mov"))});
    EXPECT_FALSE(platform::hasWorkForWaits()) << "nothing is left for a later wait";
}

namespace {

// A picture the loader is asked for and does not answer while this lives (its queue is held):
// the first screen waits for it as long as it waits for any.
struct HeldPicture {
    PMMovieRepresentationImageLoader& loader = PMMovieRepresentationImageLoader::defaultLoader();
    PMMovieRepresentationOriginalPtr record = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/none/held.mp4"));
    HeldPicture()
    {
        loader.loadQueue().setSuspended(true);
        loader.loadCoverImageAndPosterImageForMovieRepresentation(*record, true, QSizeF(160, 90), QRectF(0, 0, 160, 90),
                                                                  platform::Operation::Priority::Normal, nullptr);
    }
    ~HeldPicture()
    {
        loader.loadQueue().setSuspended(false);
        testsupport::waitUntil([&] { return !loader.isLoadingPictures(); }, 30000);
    }
    HeldPicture(const HeldPicture&) = delete;
    HeldPicture& operator=(const HeldPicture&) = delete;
};

} // namespace

// The work that follows the launch (the look for moved files, the search's preparation, the
// files' metadata) waits for the first screen's pictures, but a picture that never comes
// does not hold it back.
TEST_F(LifecycleTest, TheWorkAfterTheFirstScreenIsNotHeldByAPictureThatNeverComes)
{
    PMMainController& c = mainController();
    platform::registerInterfaceBuilder(QStringLiteral("MainWindow"), [](QObject*) { return new QWidget; });
    const HeldPicture picture;
    ASSERT_TRUE(PMMovieRepresentationImageLoader::defaultLoader().isLoadingPictures());

    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
    ASSERT_TRUE(c.mainWindow() && c.mainWindow()->isVisible());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !c.libraryLifecycle().awaitsFirstPaint(); }, 20000));
    EXPECT_TRUE(PMMovieRepresentationImageLoader::defaultLoader().isLoadingPictures()) << "the picture was still held when the work started";
}

// The files' sizes that the launch's sums ask for are measured once the first screen is drawn
// (here held a while by a picture that does not come), not while it is being made.
TEST_F(LifecycleTest, TheLaunchMeasuresTheFilesItsSumsAskForAfterTheFirstScreen)
{
    PMMainController& c = mainController();
    platform::registerInterfaceBuilder(QStringLiteral("MainWindow"), [](QObject*) { return new QWidget; });
    const HeldPicture picture;
    const QString path = testsupport::makeTempDir(QStringLiteral("sized")) + QStringLiteral("/Sized.mp4");
    testsupport::writeFile(path, QByteArray(1234, 'x'));
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
    record->userSettings()->setValue(QStringLiteral("Size"), 999); // as the index kept it
    std::uint64_t summed = 0;
    c.libraryLifecycle().setStartUpStepObserver([&](const QString& step) {
        if (step == QLatin1String("showMainWindow"))
            getAggregateDuration(*platform::Array::make({Value(record)}), nullptr, &summed, false);
    });
    const auto known = [&] {
        bool measured = false;
        record->movieFileSizeWithoutDisk(&measured);
        return measured;
    };

    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
    ASSERT_TRUE(c.mainWindow() && c.mainWindow()->isVisible());
    EXPECT_EQ(summed, 999u) << "the sum shows what the index kept";
    bool measuredBeforeTheFirstScreen = false;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            measuredBeforeTheFirstScreen = measuredBeforeTheFirstScreen || (known() && c.libraryLifecycle().awaitsFirstPaint());
            return !c.libraryLifecycle().awaitsFirstPaint();
        },
        20000));
    EXPECT_FALSE(measuredBeforeTheFirstScreen);
    EXPECT_TRUE(testsupport::waitUntil(known, 20000));
    EXPECT_EQ(record->movieFileSizeWithoutDisk(nullptr), 1234u);
    EXPECT_EQ(record->userSettings()->value(QStringLiteral("Size")).toLongLong(), 1234);
}

TEST_F(LifecycleTest, LibraryOnAMissingVolumeOffersAnotherOrEndsStartUpWithoutWriting)
{
    PMMainController& c = mainController();
    const QString missing = QStringLiteral("/mnt/pellis-no-such-volume/Library");
    platform::registerInterfaceBuilder(QStringLiteral("MainWindow"), [](QObject*) { return new QWidget; });
    QStringList explanations;
    QString answer;
    c.libraryLifecycle().setChooseLibraryPathOverride([&](const QString& explanation, const QString& suggested) {
        explanations << explanation;
        EXPECT_TRUE(suggested.isEmpty());
        return answer;
    });

    // Cancelled: start-up ends, nothing is written, and nobody beeps.
    defaults().setObject(Value(missing), QStringLiteral("Library Path"));
    int beeps = platform::beepCount();
    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
    EXPECT_TRUE(c.libraryLifecycle().shouldTerminateWithoutQuitSequence());
    EXPECT_FALSE(c.mainWindow());
    ASSERT_EQ(explanations.size(), 1);
    EXPECT_TRUE(explanations[0].endsWith(QStringLiteral(" is not available. Choose another existing library, create a new library, or cancel to quit.")))
        << explanations[0].toStdString();
    EXPECT_TRUE(m_alerts.isEmpty());
    EXPECT_EQ(platform::beepCount(), beeps);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/mnt/pellis-no-such-volume")));
    QDir(QStringLiteral("/mnt/pellis-no-such-volume")).removeRecursively(); // should a fault have made it

    // Another library chosen: it is loaded and start-up goes on.
    c.libraryLifecycle().setShouldTerminateWithoutQuitSequence(false);
    defaults().setObject(Value(missing), QStringLiteral("Library Path"));
    answer = testsupport::makeTempDir(QStringLiteral("chosen"));
    c.applicationDidFinishLaunching();
    EXPECT_EQ(explanations.size(), 2);
    EXPECT_FALSE(c.libraryLifecycle().shouldTerminateWithoutQuitSequence());
    EXPECT_EQ(c.libraryPath(), answer);
    EXPECT_TRUE(c.libraryLifecycle().libraryIsLoaded());
    EXPECT_TRUE(c.mainWindow());
    c.libraryLifecycle().setChooseLibraryPathOverride(nullptr);
}
