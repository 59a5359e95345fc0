// Moving movies to another library folder: a move stopped after its first file, progress
// by bytes, and what is refused while files move.
#include "library/maintenance/MoveToLibraryFolderFixture.h"
#include "library/PlaybackDouble.h"
#include "library/maintenance/PMApplicationIconState.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "platform/Queues.h"

#include <atomic>

using platform::Array;
using platform::Value;

using namespace movetest;

namespace {

// Moves run in the background: moveToLibraryFolder returns while the files are still waiting, and
// the hook set on libraryUpkeep() is called before each file moves. The hooks switch to the main
// thread to look at the state or to stop the move, which holds the mover until they are done. The
// tests then wait for the suppression level of the file check to fall to 0, since the end step
// lowers it, and only after that compare paths, files and saves. The hooks refer to local
// variables, so a test must not return before the move has ended.
TEST_F(MoveToLibraryFolderTest, StoppedAfterTheFirstOfThreeFilesWhileQuitAndLibraryChangesWait)
{
    const auto big = fileMovie(m_library + QStringLiteral("/big.mov"), QByteArray(3000, 'b'));
    const auto small1 = fileMovie(m_library + QStringLiteral("/small1.mov"), QByteArray(500, 's'));
    const auto small2 = fileMovie(m_library + QStringLiteral("/small2.mov"), QByteArray(500, 't'));
    // Taken in the target: the moved file gets the next free name.
    testsupport::writeFile(m_second + QStringLiteral("/big.mov"), "already there");
    const auto movies = library({v(big), v(small1), v(small2)});
    PlaybackDouble playback(c());
    // The last movie of the move is the one playing, so the check after the start shows that
    // playback lets go of a file before its turn comes.
    playback.putInState({.current = v(small2)});

    bool quitRefused = false;
    bool libraryChangeRefused = false;
    std::atomic<int> calls{0};
    c().libraryUpkeep().setWillMoveFileToLibraryFolder([&](const QString&) {
        // The old value is compared, so only the first file's call goes on. The counter is atomic
        // because the hook is not called on the main thread.
        if (calls++ != 0)
            return;
        platform::dispatchSyncMain([&] {
            quitRefused = !c().applicationShouldTerminate();
            libraryChangeRefused = !c().setLibraryLocation(m_second);
            // The menu now only offers to stop.
            const auto targets = c().libraryUpkeep().moveToLibraryFolderTargetsForMovieRepresentations(items({v(big)}));
            EXPECT_EQ(targets.size(), 1);
            // An empty folder marks the stop entry, and passing an empty folder to
            // moveToLibraryFolder is what stops the move.
            EXPECT_TRUE(targets.value(0).folder.isEmpty());
            c().moveToLibraryFolder({}, nullptr); // "Stop Moving Files"
        });
    });
    const int saves = c().libraryLifecycle().numberOfLibrarySaves();
    c().moveToLibraryFolder(m_second, items({v(big), v(small1), v(small2)}));
    EXPECT_TRUE(c().playingMovies().currentMovieRepresentation().isNull());
    // Nothing has been counted off yet: the first hook call needs the main thread, which is busy
    // here until waitUntil lets it handle events.
    EXPECT_EQ(c().importController().numberOfRemainingItemsMovingToLibraryFolder(), 3);
    EXPECT_EQ(c().importController().nonLibraryFilesCheckSuppressionLevel(), 1);
    EXPECT_TRUE(big->isMoving());
    // The end step gives the search for new files back.
    ASSERT_TRUE(testsupport::waitUntil([] { return c().importController().nonLibraryFilesCheckSuppressionLevel() == 0; }));
    EXPECT_EQ(c().importController().numberOfRemainingItemsMovingToLibraryFolder(), 0);
    EXPECT_TRUE(quitRefused);
    EXPECT_TRUE(libraryChangeRefused);
    // Stopping lets the file in hand finish, so the big file arrives, under a free name because
    // "big.mov" was taken. The two small ones stay where they were.
    EXPECT_EQ(big->path(), m_second + QStringLiteral("/big 1.mov"));
    EXPECT_EQ(testsupport::readFile(big->path()), QByteArray(3000, 'b'));
    EXPECT_EQ(testsupport::readFile(m_second + QStringLiteral("/big.mov")), QByteArray("already there"));
    EXPECT_EQ(small1->path(), m_library + QStringLiteral("/small1.mov"));
    EXPECT_TRUE(exists(small2->path()));
    EXPECT_FALSE(big->isMoving());
    // Files that never got their turn must lose the moving mark too, or their records would stay
    // locked as moving.
    EXPECT_FALSE(small1->isMoving());
    EXPECT_EQ(c().importController().nonLibraryFilesCheckSuppressionLevel(), 0);
    // The index is saved once for the whole move, even when it is stopped early.
    EXPECT_EQ(c().libraryLifecycle().numberOfLibrarySaves(), saves + 1);
}

TEST_F(MoveToLibraryFolderTest, ProgressCountsBytes)
{
    // The sizes are far apart so that bytes and file counts give different fractions: before the
    // second file, 9000 of 10000 bytes are done, which is 0.9, while counting files would give
    // 0.5.
    const auto big = fileMovie(m_library + QStringLiteral("/big.mov"), QByteArray(9000, 'b'));
    const auto small = fileMovie(m_library + QStringLiteral("/small.mov"), QByteArray(1000, 's'));
    library({v(big), v(small)});
    QList<double> fractions;
    QList<int> remaining;
    c().libraryUpkeep().setWillMoveFileToLibraryFolder([&](const QString&) {
        // Both lists are filled on the main thread, which also reads them after the wait, so they
        // need no lock.
        platform::dispatchSyncMain([&] {
            fractions << c().applicationIconState().movingToLibraryFolderFraction();
            remaining << c().importController().numberOfRemainingItemsMovingToLibraryFolder();
        });
    });
    c().moveToLibraryFolder(m_second, items({v(big), v(small)}));
    // The end step gives the search for new files back.
    ASSERT_TRUE(testsupport::waitUntil([] { return c().importController().nonLibraryFilesCheckSuppressionLevel() == 0; }));
    EXPECT_EQ(c().importController().numberOfRemainingItemsMovingToLibraryFolder(), 0);
    ASSERT_EQ(fractions.size(), 2);
    EXPECT_DOUBLE_EQ(fractions[0], 0.0);
    EXPECT_DOUBLE_EQ(fractions[1], 0.9);
    // The hook runs before its file is counted off, so the first call still sees both files and
    // the last one sees 1.
    EXPECT_EQ(remaining, QList<int>({2, 1}));
    EXPECT_EQ(filesBelow(m_second), QStringList({QStringLiteral("big.mov"), QStringLiteral("small.mov")}));
    EXPECT_TRUE(filesBelow(m_library).filter(QStringLiteral(".mov")).isEmpty());
}

TEST_F(MoveToLibraryFolderTest, EveryRecordOfAMovedFileFollowsIt)
{
    const auto first = fileMovie(m_library + QStringLiteral("/clip.mov"), "clip");
    // A second record for the same path. It goes into the temporary storage and is not part of the
    // selection, so the move has to find it by its file.
    const auto second = PMMovieRepresentationOriginal::movieRepresentationWithPath(first->path());
    library({v(first)});
    c().temporaryStorage()->rawChildren()->append(v(second));
    // The list was changed directly, so whatever is derived from it is marked stale before the
    // move looks for records.
    c().invalidateLibraryDependencies();
    c().moveToLibraryFolder(m_second, items({v(first)}));
    ASSERT_TRUE(testsupport::waitUntil([] { return c().importController().nonLibraryFilesCheckSuppressionLevel() == 0; }));
    EXPECT_EQ(first->path(), m_second + QStringLiteral("/clip.mov"));
    EXPECT_EQ(second->path(), first->path()) << "the second record was left at the old path";
    EXPECT_TRUE(m_alerts.isEmpty());
}

} // namespace
