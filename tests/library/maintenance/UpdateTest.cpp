// The library update on a real tree in the real controller: the order of its steps, the
// missing state of files, downloads and conversions, series, static playlists and the
// expiry of smart groups.
#include "library/model/ModelFixture.h"
#include "library/model/PMMissingFiles.h"
#include "library/model/PMSmartGroupMaintenance.h"

#include "library/maintenance/PMApplicationIconState.h"
#include "library/maintenance/PMSmartGroups.h"
#include "library/model/PMCachedSettings.h"
#include "platform/DelayedPerform.h"
#include "platform/Volumes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

using platform::Array;
using platform::Date;
using platform::Value;

namespace {

// Fixture for update tests, which change state that outlives a single test: the step observer,
// delayed calls pending on the controller and a few user defaults. A test that sets a new default
// through this fixture should add its key to the list in TearDown.
class UpdateTest : public ModelTest {
protected:
    // Cleans up before the base class does. The step observer holds a reference to a local list of
    // the test body, which is already gone here, so it is removed first, before anything could run
    // another update.
    void TearDown() override
    {
        PMMainController& c = mainController();
        c.libraryIndex().setLibraryUpdateStepObserver(nullptr);
        // Requests such as expireSmartGroups are scheduled on the controller itself. Cancelling
        // them by target keeps one test's timer from firing during the next.
        platform::cancelPreviousPerformRequests(&c);
        // The keys are removed rather than set to a value, so that the next test starts from the
        // unset default.
        for (const char* key : {"Missing Movies Mode", "Always Update Missing Status On Invalidation", "Do Not Organize Library Folder"})
            platform::UserDefaults::standard().removeObjectForKey(QString::fromUtf8(key));
        ModelTest::TearDown();
    }
    // Keeps the order of the list, so comparing two results checks the order of the movies as well
    // as their membership. The pointer is dereferenced at once and must not be null.
    static QStringList ids(const platform::ArrayPtr& items)
    {
        QStringList result;
        for (const Value& v : *items)
            result << PMItem(v)->uniqueLibraryID();
        return result;
    }
};

TEST_F(UpdateTest, StepsRunInOrderAndTheExpansionStateIsStoredOnlyAfterTheFirstUpdate)
{
    PMMainController& c = mainController();
    // Makes the next update count as the first one. Otherwise storeLibraryListExpansionState could
    // already show up in the first list of steps.
    c.libraryIndex().setLibraryWasBuiltOnce(false);
    QStringList steps;
    // The lambda captures the local list by reference, so the observer must not be called after
    // this body returns.
    c.libraryIndex().setLibraryUpdateStepObserver([&](const QString& step) { steps << step; });
    c.updateLibrary();
    const QStringList first = {"closeInterface", "invalidateLibraryDependencies", "invalidateCurrentOrMonitoredMovieRepresentationAncestors",
                               "listMetrics", "reloadInterface"};
    EXPECT_EQ(steps, first);

    // The observer appends to the same list, so it is emptied before each further run.
    steps.clear();
    c.updateLibraryAndInvalidateDependencies(true, true, true);
    // invalidateLibraryDependencies stands on both sides of organize: the tables are built before
    // the organiser runs and once more after it. The expansion state is stored after
    // closeInterface and before the first rebuild.
    EXPECT_EQ(steps, (QStringList{"closeInterface", "storeLibraryListExpansionState", "invalidateLibraryDependencies", "organize",
                                  "invalidateLibraryDependencies", "invalidateCurrentOrMonitoredMovieRepresentationAncestors", "listMetrics",
                                  "reloadInterface"}));

    // The organiser stays out when the library folder is not organised.
    setDefault(QStringLiteral("Do Not Organize Library Folder"), true);
    steps.clear();
    // This call differs from the one before in two ways, the default and the last argument.
    // Accordingly both storeLibraryListExpansionState and organize drop out, the latter together
    // with its second rebuild, which leaves the steps of a first update.
    c.updateLibraryAndInvalidateDependencies(true, true, false);
    EXPECT_EQ(steps, first);
}

// Uses four movies in three states: a file that is there, a file deleted from a volume that is
// there, and two files on one volume that is not mounted. The tests of the mode and of when files
// are looked at again share this tree.
TEST_F(UpdateTest, MissingStateIsTestedWithOneAnswerPerVolumeAndFiltersByMode)
{
    PMMainController& c = mainController();
    const QString dir = testsupport::makeTempDir(QStringLiteral("files"));
    auto present = PMMovieRepresentationOriginal::movieRepresentationWithPath(dir + QStringLiteral("/present.mov"));
    auto removed = PMMovieRepresentationOriginal::movieRepresentationWithPath(dir + QStringLiteral("/removed.mov"));
    // A disk that is not mounted: its mount-point folder may even exist, it does not count.
    auto offline1 = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/mnt/PellisUnmountedDisk/a.mov"));
    auto offline2 = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/mnt/PellisUnmountedDisk/b.mov"));
    testsupport::writeFile(dir + QStringLiteral("/present.mov"), "x");
    testsupport::writeFile(dir + QStringLiteral("/removed.mov"), "x");
    PMLibraryContainerPtr f = folder(QStringLiteral("F"), {Value(present), Value(removed), Value(offline1), Value(offline2)});
    library({Value(f)});

    // The first rebuild after a forced request tests every file.
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/removed.mov")));
    struct Case {
        long long mode;
        QStringList shown;
    };
    // Mode -1 hides whatever is missing and leaves 1 of the 4 movies, mode 0 hides those whose
    // volume is away and leaves 2, and mode 1 hides nothing and leaves 4.
    const Case cases[] = {
        {-1, {present->uniqueLibraryID()}},
        {0, {present->uniqueLibraryID(), removed->uniqueLibraryID()}},
        {1, {present->uniqueLibraryID(), removed->uniqueLibraryID(), offline1->uniqueLibraryID(), offline2->uniqueLibraryID()}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mode);
        setDefault(QStringLiteral("Missing Movies Mode"), Value(test.mode));
        // The long delay leaves the rebuild to the explicit call on the next line. The forced
        // request made here is what has each mode start from a fresh look at the files.
        c.updateLibraryAfterDelay(1000, true);
        c.invalidateLibraryDependencies();
        EXPECT_FALSE(present->isMissing());
        EXPECT_TRUE(removed->isMissing());
        // The file is gone but its volume is there. This second flag is what separates the removed
        // movie from the offline ones in mode 0.
        EXPECT_FALSE(removed->isMissingVolume());
        EXPECT_TRUE(offline1->isMissing() && offline1->isMissingVolume());
        EXPECT_TRUE(offline2->isMissing() && offline2->isMissingVolume());
        QStringList filtered = ids(c.nonProxyFilteredMovieRepresentations());
        EXPECT_EQ(filtered, test.shown);
        EXPECT_EQ(c.libraryIndex().filteredMovieRepresentationsByID().size(), test.shown.size());
        // The mode affects the filtered tables alone. The full table keeps all 4 movies, so a
        // hidden movie can still be found by its ID.
        EXPECT_EQ(c.libraryIndex().movieRepresentationsByID().size(), 4);
        EXPECT_EQ(names(f->filteredChildren()).size(), test.shown.size());
    }

    // A rebuild right after does not test again...
    setDefault(QStringLiteral("Missing Movies Mode"), Value(0));
    // The last pass of the loop has already tested the files, so the deletion goes unnoticed by
    // the next rebuild and the old answer stands.
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/present.mov")));
    c.invalidateLibraryDependencies();
    EXPECT_FALSE(present->isMissing());
    // ...unless the user asks for it every time...
    setDefault(QStringLiteral("Always Update Missing Status On Invalidation"), true);
    c.invalidateLibraryDependencies();
    EXPECT_TRUE(present->isMissing());
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Always Update Missing Status On Invalidation"));
    // ...or a volume comes or goes, which updates the whole library.
    testsupport::writeFile(dir + QStringLiteral("/present.mov"), "x");
    // The file is back, but the default was just removed and no test was forced, so the movie
    // keeps its outdated missing state through this rebuild.
    c.invalidateLibraryDependencies();
    EXPECT_TRUE(present->isMissing());
    // The path names the disk of the offline movies, not the volume of present.mov. That
    // present.mov is nevertheless found again shows that the notification has the whole library
    // tested.
    c.volumeWasMountedOrUnmounted(QStringLiteral("/mnt/PellisUnmountedDisk"));
    EXPECT_FALSE(present->isMissing());
    // After the forced test the skip flag is set again, so ordinary rebuilds go back to reusing
    // the stored answers.
    EXPECT_TRUE(c.missingFiles().skipMissingStatusUpdate());
}

// Compares the missing state of each movie with an answer noted when its path was set up. The
// order of the items matters, since it decides which neighbours share a folder and where a run is
// broken.
TEST_F(UpdateTest, FilesOfOneFolderTestedTogetherAnswerAsEachAlone)
{
    // A folder of many movies is looked at once for all of them (its names read); runs of
    // movies from other folders and from a disk that is away come between.
    PMMainController& c = mainController();
    const QString dir = testsupport::makeTempDir(QStringLiteral("many"));
    Array items;
    QHash<QString, bool> expected;
    // Writes the file only for a movie that should be present and records the expected answer
    // under its path. Paths must therefore be distinct, or a later entry would replace an earlier
    // one.
    const auto add = [&](const QString& path, bool present) {
        if (present)
            testsupport::writeFile(path, "x");
        items.append(Value(PMMovieRepresentationOriginal::movieRepresentationWithPath(path)));
        expected.insert(path, present);
    };
    // Absent are the numbers whose remainder by 7 is 3, that is m3, m10 and m17, so present and
    // absent files are mixed within a single run.
    for (int i = 0; i < 20; ++i)
        add(dir + QStringLiteral("/A/m%1.mov").arg(i), i % 7 != 3);
    // Ends the run of folder A with a path on a disk that is away; folder B follows. The next loop
    // then returns to A, which has to give right answers for a second run too.
    add(QStringLiteral("/mnt/PellisUnmountedDisk/a.mov"), false);
    add(dir + QStringLiteral("/B/one.mov"), true);
    // Here the odd numbers 21 to 29 are absent, so the second run of A also needs an answer for
    // each name and not one for the folder.
    for (int i = 20; i < 30; ++i)
        add(dir + QStringLiteral("/A/m%1.mov").arg(i), i % 2 == 0);
    // No file is written below Gone, so the folder itself does not exist and its names cannot be
    // read. The movie must then count as missing.
    add(dir + QStringLiteral("/Gone/x.mov"), false);
    // A name with accented letters must match between the path of the movie and the name read from
    // the folder.
    add(dir + QStringLiteral("/A/Été.mov"), true);
    // The link points to a target that does not exist. QFile::exists follows links and would
    // report it as absent, whereas the link itself is there. It is added by hand because the
    // helper would write a file at that path.
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/nowhere"), dir + QStringLiteral("/A/link.mov")));
    items.append(Value(PMMovieRepresentationOriginal::movieRepresentationWithPath(dir + QStringLiteral("/A/link.mov"))));
    expected.insert(dir + QStringLiteral("/A/link.mov"), true); // a link counts, as lstat says
    PMLibraryContainerPtr f = folder(QStringLiteral("F"));
    for (const Value& v : items)
        f->rawChildren()->append(v);
    library({Value(f)});

    c.updateLibraryAfterDelay(1000, true);
    c.invalidateLibraryDependencies();
    for (const Value& v : items) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        // The hash gives false for an unknown path, so a movie whose path no longer equals the one
        // it was made with would be expected to be missing.
        EXPECT_EQ(movie->isMissing(), !expected.value(movie->path())) << qPrintable(movie->path());
    }
}

// Fills the two storages by hand and reads the results after a rebuild. The rebuild sorts the
// downloads and brings both long-term counts up to date in the same pass.
TEST_F(UpdateTest, DownloadsAndConversionsAreSortedByDateAndCounted)
{
    PMMainController& c = mainController();
    PMLibraryContainerPtr downloads = c.downloadStorage();
    PMLibraryContainerPtr conversions = c.conversionStorage();
    auto late = movie(QStringLiteral("Late"));
    auto early = movie(QStringLiteral("Early"));
    auto middle = movie(QStringLiteral("Middle"));
    late->setAdditionDate(Date{3000});
    early->setAdditionDate(Date{1000});
    middle->setAdditionDate(Date{2000});
    // Appended as 3000, 1000, 2000, so neither the order of insertion nor its reverse matches the
    // expected order by date.
    for (const auto& m : {late, early, middle})
        downloads->rawChildren()->append(Value(m));
    // A count left over from earlier: with no conversions in the storage, the rebuild has to bring
    // the 5 down to 0.
    c.applicationIconState().setLongTermNumberOfConversions(5);
    c.invalidateLibraryDependencies();
    // It is the raw list that ends up sorted, not just a sorted view of it.
    EXPECT_EQ(names(downloads->rawChildren()), (QStringList{"Early", "Middle", "Late"}));
    EXPECT_EQ(c.applicationIconState().longTermNumberOfDownloads(), 3);
    EXPECT_EQ(c.applicationIconState().longTermNumberOfConversions(), 0);

    // The long-term count keeps the largest number until the storage is empty.
    downloads->rawChildren()->removeAt(0);
    conversions->rawChildren()->append(Value(movie(QStringLiteral("Converting"))));
    c.invalidateLibraryDependencies();
    EXPECT_EQ(c.applicationIconState().longTermNumberOfDownloads(), 3);
    EXPECT_EQ(c.applicationIconState().longTermNumberOfConversions(), 1);
    downloads->rawChildren()->removeAll();
    c.invalidateLibraryDependencies();
    EXPECT_EQ(c.applicationIconState().longTermNumberOfDownloads(), 0);
    // The downloads are not library movies: they stay out of the tables.
    EXPECT_TRUE(c.libraryIndex().movieRepresentationsByID().isEmpty());
}

// The members of one series are spread over two folders and listed out of order, so the record has
// to gather them across the tree and sort them by index.
TEST_F(UpdateTest, SeriesRecordsHoldTheirMembersInIndexOrderAndTheirDates)
{
    PMMainController& c = mainController();
    const bool wasFuzzy = PMCachedSettings::determineFuzzyOldestDate;
    // This setting is a static variable and not a user default, so TearDown does not reset it. The
    // test saves the value and puts it back itself.
    PMCachedSettings::determineFuzzyOldestDate = true;
    auto second = movie(QStringLiteral("Second"));
    auto tenth = movie(QStringLiteral("Tenth"));
    auto first = movie(QStringLiteral("First"));
    auto other = movie(QStringLiteral("Other"));
    second->setSeriesID(QStringLiteral("S"), 2);
    tenth->setSeriesID(QStringLiteral("S"), 10);
    first->setSeriesID(QStringLiteral("S"), 1);
    second->setAdditionDate(Date{5000});
    tenth->setAdditionDate(Date{9000});
    first->setAdditionDate(Date{7000});
    // Other has no series ID and must not produce a record, which is why exactly one is expected
    // below.
    library({Value(folder(QStringLiteral("F"), {Value(second), Value(tenth), Value(other)})), Value(folder(QStringLiteral("G"), {Value(first)}))});

    ASSERT_EQ(c.libraryIndex().seriesByIDPrefix().size(), 1);
    // The key is the series ID followed by a colon, so S is found under "S:".
    const platform::DictionaryPtr record = c.libraryIndex().seriesByIDPrefix().value(QStringLiteral("S:"));
    ASSERT_TRUE(record);
    // Numerically: 1, 2, 10 (never 1, 10, 2).
    EXPECT_EQ(names(record->value(QStringLiteral("Items")).array()), (QStringList{"First", "Second", "Tenth"}));
    // The expected value is the earlier of the two movies' own oldest dates, worked out here
    // instead of written as a number. Tenth, added last at 9000, supplies the newest date.
    EXPECT_EQ(record->value(QStringLiteral("Date")).date(), first->individualOldestDate() < second->individualOldestDate()
                                                                 ? first->individualOldestDate() : second->individualOldestDate());
    EXPECT_EQ(record->value(QStringLiteral("Newest")).date(), tenth->individualNewestDate());
    PMCachedSettings::determineFuzzyOldestDate = wasFuzzy;
}

// A static playlist stores its movies as a list of IDs, and each rebuild turns these into proxies
// behind the subfolders. The test also follows a playing movie across such a rebuild, which
// replaces the proxy it refers to.
TEST_F(UpdateTest, StaticPlaylistsShowTheirFoldersThenTheMoviesStillInTheLibrary)
{
    PMMainController& c = mainController();
    auto kept = movie(QStringLiteral("Kept"));
    auto alsoKept = movie(QStringLiteral("Also kept"));
    library({Value(folder(QStringLiteral("F"), {Value(kept), Value(alsoKept)}))});
    PMLibraryContainerPtr sub = folder(QStringLiteral("Sub"));
    PMLibraryContainerPtr playlist = folder(QStringLiteral("Playlist"), {Value(sub)});
    // The middle ID belongs to no movie and is dropped without leaving a gap: one folder plus two
    // resolved movies gives the 3 children checked below.
    playlist->setValue(QStringLiteral("Static Proxies"),
                       Value(Array::make({Value(alsoKept->uniqueLibraryID()), Value(QStringLiteral("DELETED-MOVIE")), Value(kept->uniqueLibraryID())})));
    c.smartGroupStorage()->rawChildren()->append(Value(playlist));
    c.invalidateLibraryDependencies();
    c.invalidateLibraryDependencies(); // rebuilt again: the proxies are not doubled

    const platform::ArrayPtr children = playlist->rawChildren();
    ASSERT_EQ(children->count(), 3);
    EXPECT_EQ(PMContainer(children->at(0)), sub.get());
    for (qsizetype i = 1; i < 3; ++i)
        EXPECT_TRUE(PMMovie(children->at(i))->isProxy());
    EXPECT_EQ(names(children), (QStringList{"Sub", "Also kept", "Kept"}));
    // Nothing in this test sets the key; the rebuild marks the container as a playlist folder.
    EXPECT_TRUE(playlist->value(QStringLiteral("Smart Playlists Folder")).toBool());
    EXPECT_EQ(c.libraryIndex().containersByID().value(sub->uniqueLibraryID()), sub);

    // The movie being played from the playlist is found again in its new proxy.
    c.playingMovies().setCurrentMovieRepresentation(children->at(2));
    c.invalidateCurrentOrMonitoredMovieRepresentationAncestors();
    c.updateLibrary();
    const Value current = c.playingMovies().currentMovieRepresentation();
    EXPECT_NE(current.object(), children->at(2).object());
    // The new proxy is found at the same place in the rebuilt list, index 2, although the object
    // is another one.
    EXPECT_EQ(current.object(), playlist->rawChildren()->at(2).object());
    ASSERT_TRUE(c.playingMovies().currentOrMonitoredMovieRepresentationAncestors());
    // The ancestors are stored with the nearest container first.
    EXPECT_EQ(PMContainer(c.playingMovies().currentOrMonitoredMovieRepresentationAncestors()->at(0)), playlist.get());
    // Clears the playing movie so that the controller does not carry a proxy of this test into the
    // next.
    c.playingMovies().setCurrentMovieRepresentation(Value());
}

// Checks the calculation alone on fixed answers first, then the same rule through the controller
// with real dates.
TEST_F(UpdateTest, SmartGroupsExpireAfterTheEarliestChangePlusOneSecond)
{
    struct Case {
        std::vector<double> answers;
        double delay; // -1: nothing scheduled
    };
    // An answer of -1 means that the group does not change by itself and is passed over. From 300,
    // -1 and 60 the smallest, 60, is taken and one second added, giving 61. An answer of 0
    // schedules nothing either.
    const Case cases[] = {{{300, -1, 60}, 61}, {{60, 300, -1}, 61}, {{-1, 0.5}, 1.5}, {{-1, -1}, -1}, {{}, -1}, {{0}, -1}};
    for (const Case& test : cases)
        EXPECT_EQ(PMSmartGroupExpiryDelay(test.answers), test.delay);

    // The update schedules the expiry from the groups' own answers: a movie leaves the
    // two-day window in 300 seconds, another the one-day window in 60.
    PMMainController& c = mainController();
    // Taken once, so that both dates below are measured from the same moment.
    const double now = Date::now().secondsSince1970;
    auto older = movie(QStringLiteral("Older"));
    auto newer = movie(QStringLiteral("Newer"));
    // The date lies 300 seconds inside the start of the two-day window, so the movie falls out of
    // it 300 seconds from now. The other lies 60 seconds inside the one-day window.
    older->setAdditionDate(Date{PMSmartGroupMatcher::referenceDate(now, 2, 0) + 300});
    newer->setAdditionDate(Date{PMSmartGroupMatcher::referenceDate(now, 1, 0) + 60});
    const auto withinDays = [](long long days) {
        auto group = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Within %1").arg(days)}, {QStringLiteral("Smart"), true}});
        group->setValue(QStringLiteral("Criteria"), Value(platform::Dictionary::make({{QStringLiteral("Relative Date"),
            Value(platform::Dictionary::make({{QStringLiteral("Enabled"), true}, {QStringLiteral("Action"), 4}, {QStringLiteral("Value"), days},
                                              {QStringLiteral("Unit"), 0}}))}})));
        return group;
    };
    // Has no criteria and so no moment at which its content changes by itself. It stands between
    // the two dated groups to show that it does not disturb the choice of the smallest answer.
    auto everything = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("All")}, {QStringLiteral("Smart"), true}});
    c.smartGroupStorage()->rawChildren()->append(Value(withinDays(2)));
    c.smartGroupStorage()->rawChildren()->append(Value(everything));
    c.smartGroupStorage()->rawChildren()->append(Value(withinDays(1)));
    library({Value(older), Value(newer)});
    // The delay is read after the population has been finished, because it depends on the answers
    // of the populated groups.
    ASSERT_TRUE(c.smartGroupMaintenance().finishSmartGroupPopulation());
    EXPECT_TRUE(platform::hasPendingPerformRequest(&c, QStringLiteral("expireSmartGroups"), Value()));
    // The earliest change is in 60 seconds, plus one. The tolerance of 2 covers the time that
    // passes between taking the current time and the calculation.
    EXPECT_NEAR(c.smartGroupMaintenance().smartGroupExpiryDelay(), 61, 2);

    // Without groups that change by themselves nothing is scheduled.
    c.smartGroupStorage()->rawChildren()->removeAll();
    c.smartGroupStorage()->rawChildren()->append(Value(everything));
    c.invalidateLibraryDependencies();
    c.smartGroupMaintenance().finishSmartGroupPopulation();
    // The request from the first part was still pending, so this also shows that a rebuild without
    // expiring groups withdraws it.
    EXPECT_FALSE(platform::hasPendingPerformRequest(&c, QStringLiteral("expireSmartGroups"), Value()));
    EXPECT_EQ(c.smartGroupMaintenance().smartGroupExpiryDelay(), -1);
}

// Replaces the system's mount table with a file the test can edit, so a disk can come and go
// without mounting anything.
TEST_F(UpdateTest, MountingADiskUpdatesTheLibraryThroughTheVolumeWatcher)
{
    PMMainController& c = mainController();
    const QString dir = testsupport::makeTempDir(QStringLiteral("mounts"));
    const QString table = dir + QStringLiteral("/mountinfo");
    // The copy starts from the real table, so the other volumes of the machine remain known and
    // just the test disk changes.
    const QByteArray system = testsupport::readFile(QStringLiteral("/proc/self/mountinfo"));
    testsupport::writeFile(table, system);
    // Set before the watching starts, so that the watcher takes its first picture from the copy.
    platform::setMountInfoPath(table);

    auto onDisk = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/mnt/PellisTestDisk/Movie.mov"));
    library({Value(folder(QStringLiteral("F"), {Value(onDisk)}))});
    c.missingFiles().startWatchingVolumes();
    c.updateLibraryAfterDelay(1000, true);
    c.updateLibrary();
    EXPECT_TRUE(onDisk->isMissingVolume());
    // No mode is set here. The movie is hidden while its volume is away and shown once just its
    // file is missing, as with mode 0.
    EXPECT_TRUE(c.nonProxyFilteredMovieRepresentations()->isEmpty());

    // The disk appears (without the file): the next update sees the volume, not the file.
    testsupport::writeFile(table, system + "999 1 8:99 / /mnt/PellisTestDisk rw,relatime - ext4 /dev/sdz1 rw\n");
    auto* watcher = qobject_cast<platform::VolumeWatcher*>(c.missingFiles().volumeWatcher());
    ASSERT_TRUE(watcher);
    // The rescan is asked for directly instead of waiting for a notification. No update is called
    // here, so the changed state below must come through the watcher.
    watcher->rescan();
    EXPECT_TRUE(onDisk->isMissing());
    EXPECT_FALSE(onDisk->isMissingVolume());
    EXPECT_EQ(c.nonProxyFilteredMovieRepresentations()->count(), 1);

    // And goes again.
    testsupport::writeFile(table, system);
    watcher->rescan();
    EXPECT_TRUE(onDisk->isMissingVolume());
    // The override is dropped first and the rescan follows, so the watcher ends with the volumes
    // of the real table.
    platform::setMountInfoPath({});
    watcher->rescan();
}


TEST_F(UpdateTest, EveryRebuildRenewsTheTagTypes)
{
    PMMainController& c = mainController();
    auto tagged = movie(QStringLiteral("Tagged"));
    tagged->setValue(QStringLiteral("Drama"), QStringLiteral("Genre"));
    library({Value(folder(QStringLiteral("F"), {Value(tagged)}))});
    // The types were written as Genre and Mood but are asked for in lower case, so the lookup does
    // not depend on the case. Mood becomes relevant only after the rebuild that follows its tag.
    EXPECT_TRUE(c.isRelevantTag(QStringLiteral("genre")));
    EXPECT_FALSE(c.isRelevantTag(QStringLiteral("mood")));
    tagged->setValue(QStringLiteral("Calm"), QStringLiteral("Mood"));
    c.invalidateLibraryDependencies();
    EXPECT_TRUE(c.isRelevantTag(QStringLiteral("mood")));
}

} // namespace

// Rebuilds keep the lookup tables of an unchanged library; every change reaches them.
TEST_F(UpdateTest, RebuiltTablesFollowEveryChangeOfTheMovies)
{
    PMMainController& c = mainController();
    auto a = movie(QStringLiteral("A"));
    auto b = movie(QStringLiteral("B"));
    PMLibraryContainerPtr home = folder(QStringLiteral("Home"), {Value(a), Value(b)});
    library({Value(home)});
    // One more rebuild without a change, so that the comparisons below start from settled tables.
    c.invalidateLibraryDependencies();
    // The keys of a hash come in no fixed order, hence the sorting.
    auto paths = [&] {
        QStringList keys = c.libraryIndex().movieRepresentationsByPath().keys();
        keys.sort();
        return keys;
    };
    EXPECT_EQ(c.libraryIndex().movieRepresentationsByID().size(), 2);
    const platform::ArrayPtr before = c.nonProxyFilteredMovieRepresentations();

    // Unchanged: the same content.
    c.invalidateLibraryDependencies();
    EXPECT_EQ(c.libraryIndex().movieRepresentationsByID().value(a->uniqueLibraryID()), a);
    EXPECT_EQ(ids(c.nonProxyFilteredMovieRepresentations()), ids(before));

    // A moved file, a removed movie, a table changed by hand: each is rebuilt.
    a->setURL(QUrl::fromLocalFile(QStringLiteral("/media/test/Elsewhere/A.mov")));
    c.invalidateLibraryDependencies();
    EXPECT_TRUE(paths().contains(QStringLiteral("/media/test/Elsewhere/A.mov")));
    EXPECT_FALSE(paths().contains(QStringLiteral("/media/test/Movies/A.mov")));
    home->rawChildren()->removeAt(1);
    c.invalidateLibraryDependencies();
    EXPECT_FALSE(c.libraryIndex().movieRepresentationsByID().contains(b->uniqueLibraryID()));
    EXPECT_EQ(ids(c.nonProxyFilteredMovieRepresentations()), QStringList{a->uniqueLibraryID()});
    // The tree stays as it was; only the tables are altered, with a movie that is no longer in the
    // library. A rebuild that looked for changes in the movies alone would keep these entries.
    c.libraryIndex().insertMovieRepresentation(QStringLiteral("STRAY"), b);
    c.libraryIndex().insertFilteredMovieRepresentation(QStringLiteral("STRAY"), b);
    c.invalidateLibraryDependencies();
    EXPECT_FALSE(c.libraryIndex().movieRepresentationsByID().contains(QStringLiteral("STRAY")));
    EXPECT_FALSE(c.libraryIndex().filteredMovieRepresentationsByID().contains(QStringLiteral("STRAY")));
    // A movie that goes missing leaves the filtered tables.
    platform::UserDefaults::standard().setObject(Value(0), QStringLiteral("Missing Movies Mode"));
    // The second flag says that the volume is missing too, which mode 0 needs in order to hide the
    // movie. It is the last one in the tree, so the filtered table becomes empty.
    a->setMissing(true, true);
    c.invalidateLibraryDependencies();
    EXPECT_TRUE(c.libraryIndex().filteredMovieRepresentationsByID().isEmpty());
}

// A library too large for one thread to read its movies in turn: the walk reads them on
// the workers and keeps the order of the tree, gives a movie without an ID one, filters
// the missing out, and the list of shown movies follows every change of the filtering.
TEST_F(UpdateTest, ALargeWalkKeepsTheOrderOfTheTreeAndFollowsTheFiltering)
{
    PMMainController& c = mainController();
    platform::UserDefaults::standard().setObject(Value(-1), QStringLiteral("Missing Movies Mode"));
    // Movies are dealt out in turn, so folder A holds M0, M3, M6 and so on. The order of the tree
    // therefore differs from the order of creation, and a walk that mixed up its parts would show.
    std::vector<PMLibraryContainerPtr> folders = {folder(QStringLiteral("A")), folder(QStringLiteral("B")), folder(QStringLiteral("C"))};
    std::vector<PMMovieRepresentationOriginalPtr> movies;
    for (int i = 0; i < 5000; ++i) {
        auto m = movie(QStringLiteral("M%1").arg(i));
        // Leaves out the ID of each movie in folder B, so a whole stretch of the walk has to make
        // new ones.
        if (i % 3 != 1) // the others get theirs from the walk
            m->setUniqueLibraryID(QStringLiteral("ID-%1").arg(i));
        // Marks 7, 257 and so on up to 4757, which is 20 of the 5000 movies.
        if (i % 250 == 7)
            m->setMissing(true, false);
        folders[size_t(i % 3)]->rawChildren()->append(Value(m));
        movies.push_back(m);
    }
    library({Value(folders[0]), Value(folders[1]), Value(folders[2])});
    // Works out the expected list from the folders at each call, in a single thread, so it follows
    // later changes of the missing flags.
    const auto expectedShown = [&] {
        QStringList shown;
        for (size_t f = 0; f < 3; ++f)
            for (const Value& v : *folders[f]->rawChildren())
                if (!PMMovie(v)->isMissing())
                    shown << PMItem(v)->uniqueLibraryID();
        return shown;
    };
    ASSERT_EQ(c.libraryIndex().movieRepresentationsByID().size(), 5000);
    for (const auto& m : movies) {
        ASSERT_FALSE(m->uniqueLibraryID().isEmpty());
        // With 5000 entries in the table and each movie found under its own ID, no two movies can
        // have received the same one.
        ASSERT_EQ(c.libraryIndex().movieRepresentationsByID().value(m->uniqueLibraryID()), m);
    }
    EXPECT_EQ(c.libraryIndex().movieRepresentationsByPath().size(), 5000);
    EXPECT_EQ(ids(c.nonProxyFilteredMovieRepresentations()), expectedShown());
    EXPECT_EQ(c.nonProxyFilteredMovieRepresentations()->count(), 5000 - 20);

    // Unchanged, then one more missing, then one found again.
    c.invalidateLibraryDependencies();
    EXPECT_EQ(ids(c.nonProxyFilteredMovieRepresentations()), expectedShown());
    // Number 4000 was not among those marked before, so 21 are missing now. Finding number 7 again
    // below brings this back to 20.
    movies[4000]->setMissing(true, false);
    c.invalidateLibraryDependencies();
    EXPECT_EQ(ids(c.nonProxyFilteredMovieRepresentations()), expectedShown());
    EXPECT_FALSE(c.libraryIndex().filteredMovieRepresentationsByID().contains(movies[4000]->uniqueLibraryID()));
    movies[7]->setMissing(false, false);
    c.invalidateLibraryDependencies();
    EXPECT_EQ(ids(c.nonProxyFilteredMovieRepresentations()), expectedShown());
    EXPECT_EQ(c.nonProxyFilteredMovieRepresentations()->count(), 5000 - 20);
}
