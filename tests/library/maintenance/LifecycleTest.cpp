// Start-up, the default settings, library locations, user scripts and quit, driven
// through the real controller with alerts answered by the test.
#include "library/maintenance/LifecycleFixture.h"
#include "library/PlaybackDouble.h"

#include <QtGui/QGuiApplication>

using namespace lifecycletest;
using platform::Value;

// Checks what start-up, loading and quitting leave behind: return values, stored settings, the
// index file and the alerts the fixture recorded. Most quit tests load the library first, because
// an index that was not loaded is not saved, and then fill the storages and queue the answers.
// applicationShouldTerminate reports a decision and does not end the process, so a test can ask
// again and see what an earlier quit recorded. Failed saves are provoked with a folder at the
// index path; they lead to a question or to an emergency copy, which a later loadLibrary offers.
TEST_F(LifecycleTest, DefaultSettingsTableAndMigration)
{
    const platform::DictionaryPtr table = PMLibraryLifecycle::defaultSettingsTable();
    // The count is exact, so a default that is added or dropped needs a change here too.
    EXPECT_EQ(table->count(), 50);
    EXPECT_EQ(table->value(QStringLiteral("Resume: Timestamp Limit")).integer(), 172800);
    EXPECT_EQ(table->value(QStringLiteral("Cycle Through Index Image On Hover: Delay")).real(), 2.0);
    EXPECT_TRUE(table->value(QStringLiteral("Push-Start: com.apple.QuickTimePlayerX")).boolean());
    EXPECT_EQ(table->value(QStringLiteral("Continue: Mode")).integer(), 0);
    // The table is built anew on each call and looks at the stored settings: with "Loop Group
    // Movies" on, the default for "Continue: Mode" turns from 0 to 1.
    defaults().setBool(true, QStringLiteral("Loop Group Movies"));
    EXPECT_EQ(PMLibraryLifecycle::defaultSettingsTable()->value(QStringLiteral("Continue: Mode")).integer(), 1);

    // Registered values never override the user's own, and are not stored.
    defaults().setInteger(2, QStringLiteral("Continue: Mode"));
    mainController().libraryLifecycle().registerDefaultSettings();
    // "Loop Group Movies" is still on, so the table offers 1 for this key; reading 2 shows that
    // the stored value wins.
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Continue: Mode")), 2);
    // The pair of checks separates the two layers: nothing is stored for the key, yet reading it
    // gives the registered 5.
    EXPECT_FALSE(defaults().hasPersistentValueForKey(QStringLiteral("Submenu Threshold")));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Submenu Threshold")), 5);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Determine Fuzzy Oldest Date")));

    // Off means the old key stays stored and the layout reads 0. On means the old key is removed
    // and the layout becomes 3.
    for (const bool scale : {false, true}) {
        // Without this, a layout left by an earlier pass or by the user would hide what the
        // migration does.
        defaults().removeObjectForKey(QStringLiteral("Preview Layout"));
        defaults().setBool(scale, QStringLiteral("Scale Previews To Fit"));
        mainController().libraryLifecycle().migrateSettings();
        EXPECT_EQ(defaults().hasPersistentValueForKey(QStringLiteral("Scale Previews To Fit")), !scale);
        EXPECT_EQ(defaults().integerForKey(QStringLiteral("Preview Layout")), scale ? 3 : 0);
    }
}

TEST_F(LifecycleTest, LibraryFolderFallbacksAndSettingsFolder)
{
    PMMainController& c = mainController();
    const QString movies = QDir::homePath() + QStringLiteral("/Movies");
    defaults().removeObjectForKey(QStringLiteral("Library Path"));
    // The fallbacks depend on which folders exist in ~/Movies, so the test starts without it. The
    // folder is really deleted, so the run needs a home folder of its own.
    QDir(movies).removeRecursively();

    // Nothing there: the folder "Pellis" in ~/Movies, made on first use.
    EXPECT_EQ(c.libraryPath(), movies + QStringLiteral("/Pellis"));
    EXPECT_TRUE(QFileInfo(movies + QStringLiteral("/Pellis")).isDir());
    // The older default folder moves into the current default's place.
    ASSERT_TRUE(QDir().mkpath(movies + QStringLiteral("/Quentor Library/Quentor.library")));
    // The plain "Pellis" folder made by the first lookup still exists, yet the folder that holds
    // an older library is preferred to it and renamed.
    EXPECT_EQ(c.libraryPath(), movies + QStringLiteral("/Pellis Library"));
    EXPECT_FALSE(QFileInfo::exists(movies + QStringLiteral("/Quentor Library")));
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("Library Path")).isNull()) << "never written by the lookup";

    // The older settings folder moves into place, also when "Do Not Encapsulate Settings"
    // finds no plain "Quentor" folder.
    defaults().setBool(true, QStringLiteral("Do Not Encapsulate Settings"));
    // The library folder itself was renamed above, but its inner "Quentor.library" was not. Asking
    // for the settings path is what renames that one.
    EXPECT_EQ(c.librarySettingsPath(), movies + QStringLiteral("/Pellis Library/Pellis.library"));
    EXPECT_FALSE(QFileInfo::exists(movies + QStringLiteral("/Pellis Library/Quentor.library")));

    const QStringList names = [&] {
        QStringList n;
        for (const QString& p : c.libraryDatabasePaths())
            n << QFileInfo(p).fileName();
        return n;
    }();
    // The list is compared in order. The newest index name comes first, and a backup follows
    // directly after the index it belongs to.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Pellis.2.libraryindex"), QStringLiteral("Pellis.2.backup.libraryindex"),
                                  QStringLiteral("Pellis.libraryindex"), QStringLiteral("Pellis.backup.libraryindex"),
                                  QStringLiteral("Quentor.libraryindex"), QStringLiteral("Quentor.backup.libraryindex"),
                                  QStringLiteral("Library.QuentorLibrary"), QStringLiteral("Previous Library.QuentorLibrary"),
                                  QStringLiteral("Quentor Library.database")}));
    // The folder exists as soon as its path has been asked for, so a caller can write into it at
    // once.
    EXPECT_TRUE(QFileInfo(c.coverImageDirectoryPath()).isDir());
    EXPECT_EQ(QFileInfo(c.posterImageDirectoryPath()).fileName(), QStringLiteral("Preview Images"));
}

TEST_F(LifecycleTest, LibraryFoldersAndKnownLibraries)
{
    PMMainController& c = mainController();
    const QString second = testsupport::makeTempDir(QStringLiteral("second"));
    c.saveSupplementaryLibraryPaths(platform::Dictionary::make({{QStringLiteral("Second"), second}}));
    // The main library comes first, which is what decides between nested folders further down.
    EXPECT_EQ(c.libraryPaths(), (QStringList{m_library, second}));
    EXPECT_EQ(c.libraryFolderForPath(second + QStringLiteral("/a/b.mov")), second);
    EXPECT_EQ(c.libraryFolderForPath(m_library + QStringLiteral("/b.mov")), m_library);
    // A path outside the known folders gives an empty string and does not fall back to the main
    // library.
    EXPECT_TRUE(c.libraryFolderForPath(QStringLiteral("/elsewhere/b.mov")).isEmpty());
    EXPECT_TRUE(c.libraryFolderForPath(QString()).isEmpty());
    // With nested folders the main one wins, since it comes first.
    c.saveSupplementaryLibraryPaths(platform::Dictionary::make({{QStringLiteral("Inner"), m_library + QStringLiteral("/inner")}}));
    EXPECT_EQ(c.libraryFolderForPath(m_library + QStringLiteral("/inner/x.mov")), m_library);

    // Three names for two folders: "/old/one" is listed twice, and the current library is written
    // out in full. The result must hold each folder once, with the current one shortened.
    defaults().setObject(Value(platform::Dictionary::make({{QStringLiteral("a"), QStringLiteral("/old/one")},
                                                           {QStringLiteral("b"), QStringLiteral("/old/one")},
                                                           {QStringLiteral("c"), m_library}})),
                         QStringLiteral("Libraries"));
    const platform::DictionaryPtr locations = c.libraryLocations();
    QStringList values;
    for (auto it = locations->begin(); it != locations->end(); ++it)
        values << it.value().string();
    // The order of the dictionary is not what is tested. After sorting, "/" comes before "~",
    // which gives the order expected below.
    values.sort();
    // The current library is always there, stored with "~".
    EXPECT_EQ(values, (QStringList{QStringLiteral("/old/one"), QStringLiteral("~") + m_library.mid(QDir::homePath().size())}));
}

// No builder for "MainWindow" is registered in this test, so start-up cannot finish. It gives one
// beep, leaves didFinishLaunching off, and marks the program to end without the quit questions.
TEST_F(LifecycleTest, StartUpEndsWithoutMainWindow)
{
    PMMainController& c = mainController();
    const int beeps = platform::beepCount();
    c.applicationWillFinishLaunching();
    c.applicationDidFinishLaunching();
    EXPECT_TRUE(c.libraryLifecycle().shouldTerminateWithoutQuitSequence());
    EXPECT_FALSE(c.libraryLifecycle().didFinishLaunching());
    EXPECT_EQ(platform::beepCount(), beeps + 1);
}

TEST_F(LifecycleTest, QuitIsRefusedWhileFilesMove)
{
    PMMainController& c = mainController();
    // The library is really loaded, so the missing index at the end is due to the refused quit and
    // not to the rule that an unloaded library is not saved.
    c.loadLibrary();
    // A download is under way as well, yet the single alert is the one about moving files.
    c.downloadStorage()->rawChildren()->append(Value(movie(QStringLiteral("download"))));
    c.importController().setNumberOfRemainingItemsMovingToLibraryFolder(2);
    EXPECT_FALSE(c.applicationShouldTerminate());
    // An ASSERT and not an EXPECT, because the next line reads the first alert and must not run on
    // an empty list.
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts[0].informativeText, QStringLiteral("Pellis is still moving files. Please wait until that's finished before you quit."));
    EXPECT_FALSE(QFileInfo::exists(indexPath()));
}

TEST_F(LifecycleTest, QuitAsksAboutActiveConversions)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    c.conversionStorage()->rawChildren()->append(Value(movie(QStringLiteral("converting"))));
    // An answer is the position in the alert's list of buttons, so 0 would be "Quit" here.
    m_answers = {1}; // Cancel
    EXPECT_FALSE(c.applicationShouldTerminate());
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts[0].informativeText.startsWith(QStringLiteral("The following conversions are still active and will be discarded:\n\n• converting")));
    EXPECT_TRUE(m_alerts[0].informativeText.endsWith(QStringLiteral("\n\nDo you really want to quit now?")));
    EXPECT_EQ(m_alerts[0].buttons, (QStringList{QStringLiteral("Quit"), QStringLiteral("Cancel")}));
    // The question comes before the save, so a cancelled quit has written nothing.
    EXPECT_FALSE(QFileInfo::exists(indexPath()));
}

TEST_F(LifecycleTest, QuitClearsOrRetainsTheTemporaryStorage)
{
    struct Case {
        int answer;
        bool kept;
    };
    // Button 1 clears the storage and button 0 keeps it. In the first pass the count is 0 after
    // both quits; in the second it is 1, and then 2 once "b" has been added.
    for (const Case& k : {Case{1, false}, Case{0, true}}) {
        SCOPED_TRACE(k.kept);
        // The first pass records its answer in these two settings. Left in place, they would keep
        // the second pass from asking.
        defaults().removeObjectForKey(QStringLiteral("Do Not Forget Playlist On Quit"));
        defaults().removeObjectForKey(QStringLiteral("Do Not Forget Playlist On Quit (Confirmed)"));
        m_alerts.clear();
        PMMainController& c = mainController();
        c.resetForTesting();
        c.loadLibrary();
        c.temporaryStorage()->rawChildren()->append(Value(movie(QStringLiteral("a"))));
        m_answers = {k.answer};
        EXPECT_TRUE(c.applicationShouldTerminate());
        ASSERT_EQ(m_alerts.size(), 1);
        EXPECT_EQ(m_alerts[0].messageText, QStringLiteral("Clear Temporary Storage?"));
        EXPECT_EQ(c.temporaryStorage()->rawChildren()->count(), k.kept ? 1 : 0);
        // Two settings work together: this one says that the question was answered, whichever way,
        // and the next one holds the answer.
        EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Do Not Forget Playlist On Quit (Confirmed)")));
        EXPECT_EQ(defaults().boolForKey(QStringLiteral("Do Not Forget Playlist On Quit")), k.kept);

        // The next quit does not ask again.
        c.temporaryStorage()->rawChildren()->append(Value(movie(QStringLiteral("b"))));
        EXPECT_TRUE(c.applicationShouldTerminate());
        EXPECT_EQ(m_alerts.size(), 1);
        EXPECT_EQ(c.temporaryStorage()->rawChildren()->count(), k.kept ? 2 : 0);
    }
}

TEST_F(LifecycleTest, QuitThatNobodyCanAnswerTakesTheAnswersThatChangeNothing)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    // Taken away after loading, so the quit itself is what runs without anybody to answer.
    platform::setAlertHandler(nullptr); // no screen, nobody to answer
    c.conversionStorage()->rawChildren()->append(Value(movie(QStringLiteral("converting"))));
    c.temporaryStorage()->rawChildren()->append(Value(movie(QStringLiteral("a"))));
    // The quit goes on; the temporary storage stays this time, and no answer is recorded
    // for the user.
    EXPECT_TRUE(c.applicationShouldTerminate());
    // Keeping the storage loses nothing, and as the confirmed flag stays off, the user is still
    // asked at a later quit.
    EXPECT_EQ(c.temporaryStorage()->rawChildren()->count(), 1);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Do Not Forget Playlist On Quit (Confirmed)")));
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Do Not Forget Playlist On Quit")));
    // Lack of answers does not stop the save: the index is there and can be read.
    EXPECT_TRUE(platform::readPropertyListFile(indexPath()).ok());
}

TEST_F(LifecycleTest, QuitSavesThenRunsTerminationScripts)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    c.pellisSourceStorageSection()->rawChildren()->append(Value(movie(QStringLiteral("kept"))));
    const QString log = testsupport::makeTempDir() + QStringLiteral("/log");
    // The script sees the saved index.
    defaults().setObject(Value(script(QStringLiteral("end"), log, QStringLiteral("test -f '%1' || exit 1").arg(indexPath()))),
                         QStringLiteral("Termination Scripts"));
    EXPECT_TRUE(c.applicationShouldTerminate());
    // Read right after the call, so the quit must have waited for the script to end.
    EXPECT_EQ(testsupport::readFile(log), QByteArray("end\n"));
    EXPECT_TRUE(platform::readPropertyListFile(indexPath()).ok());
}

TEST_F(LifecycleTest, QuitRunsItsStepsInOrderAndRenumbersSeries)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    // Two members numbered with a gap, and a series left with one member.
    auto first = movie(QStringLiteral("first"));
    auto second = movie(QStringLiteral("second"));
    auto lone = movie(QStringLiteral("lone"));
    // The numbers 2 and 7 must close up to 1 and 2. The records are added below as second, lone,
    // first, so the new numbers have to follow the old ones and not the place in the tree.
    first->setSeriesID(QStringLiteral("OLD"), 2);
    second->setSeriesID(QStringLiteral("OLD"), 7);
    lone->setSeriesID(QStringLiteral("LONE"), 3);
    for (const auto& m : {second, lone, first})
        c.pellisSourceStorageSection()->rawChildren()->append(Value(m));
    c.invalidateLibraryDependencies();
    c.temporaryStorage()->rawChildren()->append(Value(movie(QStringLiteral("passing"))));
    // Counts as a question already answered. With "Do Not Forget Playlist On Quit" unset, the
    // answer is to clear, so no alert interrupts the order of the steps.
    defaults().setBool(true, QStringLiteral("Do Not Forget Playlist On Quit (Confirmed)"));
    c.libraryLifecycle().setListeningToRemoteControl(true);
    // Declared outside the block below, so that it outlives the guards that put the current movie
    // back.
    PlaybackDouble playback(c);
    {
        const auto currentBefore = c.playingMovies().currentMovieRepresentation();
        // With a current movie set, both quits have a playback position to save, which is counted
        // after the block.
        c.playingMovies().setCurrentMovieRepresentation(Value(first));
        const auto current = qScopeGuard([&] { c.playingMovies().setCurrentMovieRepresentation(currentBefore); });
        // Covers the static flag for the whole block, since the loop below writes to it directly.
        // The loop variable of the same name hides this object.
        const testsupport::ScopedAssignment naming(PMCachedSettings::determineNamesAutomatically, false);
        const auto observerKept = c.libraryLifecycle().quitStepObserver();
        c.libraryLifecycle().setQuitStepObserver(nullptr);
        const auto observer = qScopeGuard([&] { c.libraryLifecycle().setQuitStepObserver(observerKept); });
        // The second quit runs with automatic naming on and gains "organizeLibraryFiles" between
        // the series step and the save. It loses "clearTemporaryStorage", because the first quit
        // emptied the storage.
        for (const bool naming : {false, true}) {
            SCOPED_TRACE(naming);
            PMCachedSettings::determineNamesAutomatically = naming;
            QStringList steps;
            c.libraryLifecycle().setQuitStepObserver([&](const QString& step) { steps << step; });
            EXPECT_TRUE(c.applicationShouldTerminate());
            // The observer holds a reference to steps, which ends with this pass of the loop.
            c.libraryLifecycle().setQuitStepObserver(nullptr);
            QStringList expected = {QStringLiteral("stopListeningToRemoteControl"), QStringLiteral("savePlaybackPosition")};
            if (!naming)
                expected << QStringLiteral("clearTemporaryStorage"); // only the first quit finds something to clear
            expected << QStringLiteral("purgeAutoConvertedMovies") << QStringLiteral("saveVisibleGroupViewRects") << QStringLiteral("organizeSeriesIDs");
            if (naming)
                expected << QStringLiteral("organizeLibraryFiles");
            // Files and series are put in order before the save, so the index records the result.
            // The script step is reported although this test sets no scripts.
            expected << QStringLiteral("saveLibrary") << QStringLiteral("Termination Scripts");
            EXPECT_EQ(steps, expected);
        }
    }

    EXPECT_FALSE(c.libraryLifecycle().isListeningToRemoteControl());
    EXPECT_EQ(playback.positionsSaved(), 2);
    EXPECT_TRUE(c.temporaryStorage()->rawChildren()->isEmpty());
    // The renumbered series reach the saved index.
    const QString id = first->uniqueLibraryID();
    EXPECT_EQ(first->indexedSeriesID(), id + QStringLiteral(":1"));
    EXPECT_EQ(second->indexedSeriesID(), id + QStringLiteral(":2"));
    EXPECT_TRUE(lone->indexedSeriesID().isEmpty());
    // Looks for the plain bytes of the ID in the file, to show that the new numbers were saved and
    // not just set in memory.
    EXPECT_TRUE(testsupport::readFile(indexPath()).contains((id + QStringLiteral(":2")).toLatin1()));
}

TEST_F(LifecycleTest, BecomingActiveListensAndLooksForChangedFiles)
{
    PMMainController& c = mainController();
    c.libraryLifecycle().setListeningToRemoteControl(false);
    QList<bool> deviceStates;
    int searchesBefore = c.libraryUpkeep().numberOfNonLibraryFileSearches();
    // searchesBefore is captured by reference, so assigning to it further down restarts the count
    // at zero.
    auto searches = [&] { return c.libraryUpkeep().numberOfNonLibraryFileSearches() - searchesBefore; };
    // Stands in for the device and notes each state it is told. It refers to a local list, so it
    // has to be removed before the test ends.
    c.libraryLifecycle().setRemoteControlListeningHook([&](bool listening) { deviceStates << listening; });
    c.libraryLifecycle().startObservingApplicationState();
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(application);
    // Start from a known inactive state whatever the platform reported.
    Q_EMIT application->applicationStateChanged(Qt::ApplicationInactive);
    // The passage to inactive just above may itself have reported a state, so the records start
    // over here.
    deviceStates.clear();
    searchesBefore = c.libraryUpkeep().numberOfNonLibraryFileSearches();

    // Only passages into and out of the active state count, each once.
    Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    // The repeated signal must not start a second search or switch the device on again.
    Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(c.libraryLifecycle().isListeningToRemoteControl());
    EXPECT_EQ(searches(), 1);
    Q_EMIT application->applicationStateChanged(Qt::ApplicationHidden);
    // Hidden already left the active state, so going on to inactive is no further passage. The two
    // pairs of signals give one true and one false.
    Q_EMIT application->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(c.libraryLifecycle().isListeningToRemoteControl());
    EXPECT_EQ(deviceStates, (QList<bool>{true, false}));

    // The user may keep the remote control for other programs; the search still runs.
    defaults().setBool(true, QStringLiteral("Do Not Listen To Remote Control"));
    Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(c.libraryLifecycle().isListeningToRemoteControl());
    EXPECT_EQ(searches(), 2);
    // Leaves the active state while the hook still works, so the observer does not stay active
    // after the test.
    Q_EMIT application->applicationStateChanged(Qt::ApplicationInactive);
    c.libraryLifecycle().setRemoteControlListeningHook(nullptr);
}

TEST_F(LifecycleTest, QuitOffersToRetryAFailedSave)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    // Puts a folder with something in it where the index file belongs, so that no file can be
    // written or moved to that path and the save fails.
    ASSERT_TRUE(QDir().mkpath(indexPath() + QStringLiteral("/blocking")));

    // Cancel: the program keeps running with its library.
    m_answers = {1};
    // Answer 1 is "Cancel Quit". The buttons checked below fix the meaning of the other answers: 0
    // tries again and 2 quits anyway.
    EXPECT_FALSE(c.applicationShouldTerminate());
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts[0].buttons, (QStringList{QStringLiteral("Try Again"), QStringLiteral("Cancel Quit"), QStringLiteral("Quit Anyway")}));

    // Try again after the problem went away: the quit goes on.
    m_alerts.clear();
    m_answers = {0};
    // Runs while the alert is up and clears the path before "Try Again" comes back. The second
    // attempt then succeeds, and one alert is enough.
    m_onAlert = [this] { QDir(indexPath()).removeRecursively(); };
    EXPECT_TRUE(c.applicationShouldTerminate());
    EXPECT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(platform::readPropertyListFile(indexPath()).ok());
}

TEST_F(LifecycleTest, QuitThatNobodyCanAnswerKeepsTheLibraryInAnEmergencyCopy)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    // The name serves as a marker: finding it in the copy shows that the copy holds the changes
    // that could not be saved.
    c.pellisSourceStorageSection()->rawChildren()->append(Value(movie(QStringLiteral("kept"))));
    ASSERT_TRUE(QDir().mkpath(indexPath() + QStringLiteral("/blocking")));
    const QString folder = QFileInfo(indexPath()).path();
    // Reads the folder anew on each call. The end of the file name differs from copy to copy, so
    // the pattern leaves it open.
    const auto copies = [&] { return QDir(folder).entryList({QStringLiteral("Pellis.2.libraryindex.unsaved-*")}, QDir::Files); };

    // Asked by the session: an alert that answered would be "Try Again" for ever.
    m_answers = QList<int>(1000, 0);
    c.libraryLifecycle().setQuitRequestedBySession(true);
    EXPECT_TRUE(c.applicationShouldTerminate());
    // Switched off again, so that in the second half the missing alert handler alone makes the
    // quit unanswerable.
    c.libraryLifecycle().setQuitRequestedBySession(false);
    // The queued answers were not touched: with the session ending, the quit does not ask at all.
    EXPECT_TRUE(m_alerts.isEmpty());
    ASSERT_EQ(copies().size(), 1);
    const platform::PropertyListReadResult copy = platform::readPropertyListFile(folder + u'/' + copies().first());
    ASSERT_TRUE(copy.ok());
    EXPECT_TRUE(copy.value.description().contains(QStringLiteral("kept")));
    // Removed so that the single copy counted at the end is the one made by the second quit.
    QFile::remove(folder + u'/' + copies().first());

    // No screen and nobody to answer: the same.
    platform::setAlertHandler(nullptr);
    EXPECT_TRUE(c.applicationShouldTerminate());
    EXPECT_EQ(copies().size(), 1);
}

TEST_F(LifecycleTest, SessionEndingWhileTheFailedSaveIsAskedKeepsAnEmergencyCopyAndQuits)
{
    PMMainController& c = mainController();
    c.loadLibrary();
    c.pellisSourceStorageSection()->rawChildren()->append(Value(movie(QStringLiteral("kept"))));
    ASSERT_TRUE(QDir().mkpath(indexPath() + QStringLiteral("/blocking")));
    const QString folder = QFileInfo(indexPath()).path();
    const auto copies = [&] { return QDir(folder).entryList({QStringLiteral("Pellis.2.libraryindex.unsaved-*")}, QDir::Files); };
    // A guard and not a plain call at the end, because a failed ASSERT would skip that call and
    // leave the flag on for later tests.
    const auto endSession = qScopeGuard([&] { c.libraryLifecycle().setQuitRequestedBySession(false); });

    // The user quits, the alert asks, and the session ends (a logout) while it is up: what
    // comes back is "Try Again", as an alert that ends unanswered may give. The quit must
    // not ask again and again but keep the copy and end.
    m_answers = QList<int>(50, 0);
    m_answers.append(2); // "Quit Anyway" ends a quit that asked on and on
    // The alert starts with the flag off and ends with it on. The quit therefore has to look at
    // the flag again after the answer, and not just before it asks.
    m_onAlert = [&] { c.libraryLifecycle().setQuitRequestedBySession(true); };
    EXPECT_TRUE(c.applicationShouldTerminate());
    // One alert means that the 0 which came back was not taken as a wish to try again.
    EXPECT_EQ(m_alerts.size(), 1);
    ASSERT_EQ(copies().size(), 1);
    EXPECT_TRUE(platform::readPropertyListFile(folder + u'/' + copies().first()).value.description().contains(QStringLiteral("kept")));
}

TEST_F(LifecycleTest, EmergencyCopyIsOfferedAtTheNextStart)
{
    PMMainController& c = mainController();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    struct Case {
        const char* name;
        bool inCache;         // the library's folder took nothing, the cache did
        bool ofThisLibrary;   // a copy in the cache names the library it was made of
        int answer;           // 0 "Open the Copy", 1 "Keep the Saved Library"
        bool offered;
        bool restored;
    };
    // The columns in order: name, in the cache, of this library, answer, offered, restored. The
    // last case differs from the third in the library the copy names, and that alone must keep it
    // from being offered.
    const Case cases[] = {
        {"beside the index, taken back", false, true, 0, true, true},
        {"beside the index, declined", false, true, 1, true, false},
        {"in the cache, taken back", true, true, 0, true, true},
        {"in the cache, of another library", true, false, 0, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The last case's index backup is written before its folder goes.
        PMLibraryLifecycle::waitForIndexBackup();
        // Both places where a copy may lie are emptied, so a case does not find the copy of the
        // one before it.
        QDir(cache).removeRecursively();
        QDir(QFileInfo(indexPath()).path()).removeRecursively();
        // loadLibrary is to read from disk again, as at a fresh start, so the library is marked as
        // not loaded first.
        c.libraryLifecycle().setLibraryIsLoaded(false);
        c.loadLibrary();
        ASSERT_TRUE(c.saveLibrary());
        // Added after the save, so the index lacks this record and the emergency copy holds it.
        // That difference tells a restored library from a declined one.
        c.pellisSourceStorageSection()->rawChildren()->append(Value(movie(QStringLiteral("unsaved"))));
        const QString copy = c.libraryLifecycle().saveLibraryEmergencyCopy();
        ASSERT_FALSE(copy.isEmpty());
        QString offered = copy;
        // A copy in the cache is imitated by writing the one just made there under the same name.
        // The original is then deleted, so the cache is the one place left to find it.
        if (test.inCache) {
            ASSERT_TRUE(QDir().mkpath(cache));
            offered = cache + u'/' + QFileInfo(copy).fileName();
            platform::PropertyListReadResult read = platform::readPropertyListFile(copy);
            ASSERT_TRUE(read.ok());
            // The cache is not tied to one library, so the copy says which folder it came from.
            // Another folder here makes it a stranger to the library being loaded.
            if (!test.ofThisLibrary)
                read.value.dictionary()->setValue(QStringLiteral("Library Folder"), QStringLiteral("/elsewhere"));
            QString error;
            testsupport::writeFile(offered, platform::writeBinaryPropertyList(read.value, &error));
            QFile::remove(copy);
        }
        // The index was saved before the copy was made: the copy holds the newer changes.
        QFile index(indexPath());
        ASSERT_TRUE(index.open(QIODevice::ReadWrite));
        // The index and the copy are written within moments of each other. Setting the index back
        // by 60 seconds makes the copy clearly the newer one, whatever the resolution of the file
        // times.
        ASSERT_TRUE(index.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        index.close();

        m_alerts.clear();
        m_answers = {test.answer};
        c.libraryLifecycle().setLibraryIsLoaded(false);
        c.loadLibrary();
        ASSERT_EQ(m_alerts.size(), test.offered ? 1 : 0);
        if (test.offered) {
            EXPECT_EQ(m_alerts[0].messageText, QStringLiteral("The library was not saved when Pellis last quit."));
            EXPECT_TRUE(m_alerts[0].informativeText.contains(offered)) << m_alerts[0].informativeText.toStdString();
        }
        // The saved index was empty, so the count is 1 if the copy was taken back and 0 if it was
        // declined or not offered.
        EXPECT_EQ(c.pellisSourceStorageSection()->rawChildren()->count(), test.restored ? 1 : 0);
        // Taking the copy back also writes the index during the load, so the record is on disk
        // before the next save.
        EXPECT_EQ(testsupport::readFile(indexPath()).contains("/media/test/unsaved.mov"), test.restored);
        EXPECT_TRUE(QFileInfo::exists(offered)) << "the copy stays where it is";

        // Once the library is saved again the copy is old news.
        m_alerts.clear();
        // The save makes the index newer than the copy, which still exists. The load that follows
        // must pass over it without asking.
        EXPECT_TRUE(c.saveLibrary());
        c.libraryLifecycle().setLibraryIsLoaded(false);
        c.loadLibrary();
        EXPECT_TRUE(m_alerts.isEmpty());
    }
    // The cache lies outside the temporary library folder, so a copy left there could reach later
    // tests.
    QDir(cache).removeRecursively();
}

TEST_F(LifecycleTest, NothingIsSavedOverAnIndexThatWasNeverLoaded)
{
    // A quit before the library loaded (start-up cut short) must not write the empty
    // tree of the fresh controller over the user's index.
    PMMainController& c = mainController();
    c.libraryLifecycle().setLibraryIsLoaded(false);
    // The content is not a valid index, which does not matter here: it just has to come through
    // byte for byte.
    testsupport::writeFile(indexPath(), "the user's library");
    EXPECT_FALSE(c.saveLibrary());
    // saveLibrary reports false, but a quit does not treat this as a failed save: it goes on
    // without the question about trying again.
    EXPECT_TRUE(c.applicationShouldTerminate());
    EXPECT_EQ(testsupport::readFile(indexPath()), QByteArray("the user's library"));
    EXPECT_TRUE(m_alerts.isEmpty());
}
