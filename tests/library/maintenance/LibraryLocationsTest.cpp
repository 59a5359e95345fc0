// Choosing and changing library locations: refused while files move, the nesting rule,
// supplementary folders added (and searched), located (missing records recovered, whole
// path components only) and removed.
#include "library/maintenance/FilesFixture.h"
#include "library/model/PMLibrarySeries.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "common/TestMaintenanceWindow.h"

#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/Paths.h"

#include <QtWidgets/QWidget>

#include <limits>

using platform::Array;
using platform::Value;

namespace {

// Exercises the calls that add, locate, remove and switch library folders, with the folder chooser
// replaced by a lambda that answers at once. A test that picks a folder installs its answer with
// choose() first, because the controller asks for it in the middle of the call. Results are then
// read back from the stored settings, the paths and missing flags of the records, the beep counter
// and the alerts. Refusals show up as a beep or an unchanged setting. The last two tests pass the
// new folder directly, so they need no chooser.
class LibraryLocationsTest : public FilesTest {
protected:
    // The folder is captured by value because the chooser runs later, after choose() has returned.
    // The explanation handed to the chooser is kept in m_explanations, so a test can check the
    // wording and how often it was asked.
    void choose(const QString& folder)
    {
        c().libraryLifecycle().setChooseLibraryPathOverride([this, folder](const QString& explanation, const QString&) {
            m_explanations << explanation;
            return folder;
        });
    }
    // A setting that does not exist gives an empty list, the same as an empty dictionary, so a
    // test that cares about the difference asks supplementaryLibraryPaths() itself. The tilde is
    // expanded so that an abbreviated path still compares equal to the full paths the tests use.
    QStringList supplementaryFolders() const
    {
        QStringList folders;
        if (const auto stored = c().supplementaryLibraryPaths())
            for (auto it = stored->begin(); it != stored->end(); ++it)
                folders << platform::stringByExpandingTildeInPath(it.value().string());
        return folders;
    }
    QStringList m_explanations;
};

TEST_F(LibraryLocationsTest, NestedFoldersAreRefusedAndAnAddedFolderIsSearched)
{
    library({});
    // The counter is a running total for the process, so the test compares differences and not
    // absolute numbers.
    const int beeps = platform::beepCount();
    QDir().mkpath(m_library + QStringLiteral("/Inner"));
    // The three ways to overlap with the main library: a folder inside it, the folder that
    // contains it, and the library itself. One beep for each gives the 3 expected below.
    for (const QString& nested : {m_library + QStringLiteral("/Inner"), QFileInfo(m_library).path(), m_library}) {
        choose(nested);
        c().addSupplementaryLibraryLocation();
    }
    EXPECT_EQ(platform::beepCount(), beeps + 3);
    // The pointer itself has to be null: a refused folder must not leave an empty dictionary in
    // the settings.
    EXPECT_FALSE(c().supplementaryLibraryPaths());

    const QString satellite = testsupport::makeTempDir(QStringLiteral("satellite"));
    // The file has to be there before the folder is added, since the search runs as part of adding
    // it.
    testsupport::writeFile(satellite + QStringLiteral("/found.mov"), "f");
    choose(satellite);
    // Queued before the call because the alert about new files is raised inside it.
    m_answers = {0};
    c().addSupplementaryLibraryLocation();
    EXPECT_EQ(supplementaryFolders(), QStringList({satellite}));
    EXPECT_EQ(alertTitles(), QStringList({QStringLiteral("Found New Files in Library Folder")}));
    EXPECT_EQ(names(c().pellisSourceStorageSection()->rawChildren()), QStringList({QStringLiteral("found")}));
    // A folder inside the supplementary one is refused too.
    QDir().mkpath(satellite + QStringLiteral("/deeper"));
    choose(satellite + QStringLiteral("/deeper"));
    c().addSupplementaryLibraryLocation();
    EXPECT_EQ(supplementaryFolders(), QStringList({satellite}));

    // Removing the last one removes the setting.
    c().deleteSupplementaryLibraryLocation(c().supplementaryLibraryPaths()->keys().constFirst());
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(QStringLiteral("Secondary Library Paths")).isNull());
}

TEST_F(LibraryLocationsTest, LocatingRecoversMissingRecordsByWholeComponents)
{
    const QString root = testsupport::makeTempDir(QStringLiteral("disks"));
    const QString oldFolder = root + QStringLiteral("/old/Movies");
    const QString newFolder = root + QStringLiteral("/new/Movies");
    auto paths = platform::Dictionary::make();
    paths->setValue(QStringLiteral("Movies"), oldFolder);
    c().saveSupplementaryLibraryPaths(paths);
    const auto moved = PMMovieRepresentationOriginal::movieRepresentationWithPath(oldFolder + QStringLiteral("/a.mov"));
    const auto neighbour = PMMovieRepresentationOriginal::movieRepresentationWithPath(root + QStringLiteral("/old/Movies2/b.mov"));
    // A control record: it lies outside the old folder and is not marked missing, so locating must
    // leave its path alone.
    const auto present = fileMovie(root + QStringLiteral("/elsewhere/c.mov"));
    library({v(moved), v(neighbour), v(present)});
    // Both records get the same flag, so the path alone decides which of them is recovered.
    moved->setMissing(true, false);
    neighbour->setMissing(true, false);
    // What the new place holds: the moved file, and a file that a plain text replacement
    // of "/old/Movies" in "/old/Movies2/b.mov" would wrongly find.
    testsupport::writeFile(newFolder + QStringLiteral("/a.mov"), "a");
    testsupport::writeFile(root + QStringLiteral("/new/Movies2/b.mov"), "b");

    choose(newFolder);
    // The argument names the stored folder that moved; its new place comes from the chooser.
    c().locateSupplementaryLibraryLocation(oldFolder);
    ASSERT_EQ(m_explanations.size(), 1);
    // The middle of the sentence names the folder, so the test checks the fixed text on both sides
    // of it.
    EXPECT_TRUE(m_explanations[0].startsWith(QStringLiteral("If ")));
    EXPECT_TRUE(m_explanations[0].endsWith(QStringLiteral(" has moved, select it to confirm its new location.")));
    // One entry, not two: the new folder takes the place of the old one in the setting.
    EXPECT_EQ(supplementaryFolders(), QStringList({newFolder}));
    EXPECT_EQ(moved->path(), newFolder + QStringLiteral("/a.mov"));
    EXPECT_FALSE(moved->isMissing());
    EXPECT_EQ(neighbour->path(), root + QStringLiteral("/old/Movies2/b.mov"));
    EXPECT_TRUE(neighbour->isMissing());
    EXPECT_EQ(present->path(), root + QStringLiteral("/elsewhere/c.mov"));

    // A folder that is not stored: logged, a beep, nothing changes.
    const int beeps = platform::beepCount();
    c().locateSupplementaryLibraryLocation(root + QStringLiteral("/unknown"));
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    EXPECT_EQ(supplementaryFolders(), QStringList({newFolder}));
}

TEST_F(LibraryLocationsTest, ChangingTheLibraryIsRefusedWhileFilesMove)
{
    const QString other = testsupport::makeTempDir(QStringLiteral("other"));
    // A single remaining item is enough to block the change.
    c().importController().setNumberOfRemainingItemsMovingToLibraryFolder(1);
    EXPECT_FALSE(c().setLibraryLocation(other));
    // This call returns nothing, so the unchanged library path is the proof that it was refused.
    c().changeLibraryLocation(other, false, 0);
    EXPECT_EQ(c().libraryPath(), m_library);
    // Back to zero, so that the calls below are decided by their own arguments and not by the
    // files on the move.
    c().importController().setNumberOfRemainingItemsMovingToLibraryFolder(0);
    // The "Clear" item forgets the known libraries; the current one does nothing.
    setDefault(QStringLiteral("Libraries"), Value(platform::Dictionary::make({{QStringLiteral("x"), QStringLiteral("/x")}})));
    c().changeLibraryLocation({}, false, -1);
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(QStringLiteral("Libraries")).isNull());
    // The path is a real folder other than the current library, so the flag for the current item
    // is what keeps the library from changing.
    c().changeLibraryLocation(other, true, 0);
    EXPECT_EQ(c().libraryPath(), m_library);
}

TEST_F(LibraryLocationsTest, ChangingTheLibraryOrganisesTheOldOneAndSearchesTheNewOne)
{
    PMInstallSeriesServices(mainController());
    setDefault(QStringLiteral("Determine Names Automatically: Pattern"), QString());
    // On disk the file is loose/x.mov, while the tree puts it in the group Box with the clip title
    // "Title" stored under "Clip". Organising has to bring the file in line with the tree, which
    // gives Box/Clip.mov.
    const auto clip = fileMovie(m_library + QStringLiteral("/loose/x.mov"), "clip");
    clip->setValue(QStringLiteral("Clip"), QStringLiteral("Title"));
    library({v(folder(QStringLiteral("Box"), {v(clip)}))});
    const QString other = testsupport::makeTempDir(QStringLiteral("other"));
    testsupport::writeFile(other + QStringLiteral("/waiting.mov"), "w");
    setDefault(QStringLiteral("Include Non-Library Files Without Prompt"), true);
    c().libraryLifecycle().setDidFinishLaunching(true);
    PMCachedSettings::determineNamesAutomatically = true;
    const bool changed = c().setLibraryLocation(other);
    // Both flags go back before the result is asserted: a failed ASSERT leaves the test at once,
    // and the cached setting is static, so it would carry over into the next test.
    c().libraryLifecycle().setDidFinishLaunching(false);
    PMCachedSettings::determineNamesAutomatically = false;
    ASSERT_TRUE(changed);
    // m_library still names the old folder here. Its file was organised there and not carried over
    // to the new library.
    EXPECT_EQ(testsupport::readFile(m_library + QStringLiteral("/Box/Clip.mov")), QByteArray("clip"));
    // The search of the new folder may end after setLibraryLocation has returned, so the test
    // polls for the record.
    EXPECT_TRUE(testsupport::waitUntil([] { return names(c().pellisSourceStorageSection()->rawChildren()).contains(QStringLiteral("waiting")); }));
}

} // namespace
