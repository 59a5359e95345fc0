// The program killed (kill -9) at random moments while it organises the library folder
// (also onto another file system), moves files into it, moves them to another library
// folder, merges them into a bundle or deletes them to the Trash: every file is afterwards
// at its old place or its new one, whole, and the library index finds it.
#include "library/maintenance/KilledWhileKeepingFilesInOrderFixture.h"

using namespace killtest;

namespace {

// The child: the library's own operations.
TEST(KilledWhileKeepingFilesInOrderChild, Run)
{
    runChildOperation();
}

// Two halves, so that each keeps within its time limit on a slow machine.
TEST_F(KilledWhileKeepingFilesInOrderTest, EveryFileStaysAtItsOldOrNewPlaceAndTheIndexFindsIt)
{
    for (const QString& op : {QStringLiteral("organize"), QStringLiteral("moveall"), QStringLiteral("movefolder"), QStringLiteral("delete")}) {
        SCOPED_TRACE(op.toStdString());
        killAtRandomMoments(op);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(KilledWhileKeepingFilesInOrderTest, AcrossFileSystemsAndIntoABundleEveryFileStaysWhereTheIndexFindsIt)
{
    for (const QString& op : {QStringLiteral("moveall-across"), QStringLiteral("movefolder-across"), QStringLiteral("merge")}) {
        SCOPED_TRACE(op.toStdString());
        killAtRandomMoments(op);
        if (HasFatalFailure())
            return;
    }
}

// Organising 200 movies onto another file system, on its own.
TEST_F(KilledWhileKeepingFilesInOrderTest, OrganisingOntoAnotherFileSystemLeavesEveryFileWhereTheIndexFindsIt)
{
    killAtRandomMoments(QStringLiteral("organize-tmpfs"));
}

} // namespace
