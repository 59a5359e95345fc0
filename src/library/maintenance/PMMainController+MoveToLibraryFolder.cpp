// Moving the files of movies into another library folder (to free space on one volume),
// one file after another on a background queue. After each file the main thread points the
// record at its new place and updates the progress; the user can stop after the file in
// hand. While a move runs, quitting and changing the library are refused and the search
// for new files waits. Files are never overwritten, and a file that cannot move stays.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMApplicationIconState.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMMaintenanceShared.h"

#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/FileStatus.h"
#include "platform/FileOperations.h"
#include "platform/Format.h"
#include "platform/Queues.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QIcon>

#include <algorithm>
#include <atomic>
#include <memory>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using pmmaintenance::localized;

// Runs in three stages. Here the items are filtered into a shared Work, which the worker, the
// main-thread callbacks and the final block all keep alive. The worker then takes the paths one by
// one and hands every change to records, progress or the index back to the main thread. A last
// block on the main thread clears the moving marks, refreshes the library and resets the shared
// counters. The remaining count doubles as the running flag, so this method also serves as the
// stop command.
void PMMainController::moveToLibraryFolder(const QString& folder, const ArrayPtr& items)
{
    // With a nonzero count the arguments are ignored and the call only asks the running move to
    // stop. The commit step picks that request up.
    if (importController().numberOfRemainingItemsMovingToLibraryFolder() != 0) {
        libraryUpkeep().stopMovingToLibraryFolderRequested() = true;
        return;
    }
    if (folder.isEmpty() || !items)
        return;
    struct Work {
        QStringList paths;
        QList<std::shared_ptr<PMMovieRepresentationPrototype>> records;
        QList<std::uint64_t> sizes;
        std::uint64_t totalBytes = 0;
        // Atomic because the main thread sets it while the worker's loop condition reads it.
        std::atomic<bool> stop{false};
        // Other records of a moved file follow it.
        pmmaintenance::RecordsSharingPaths sharing;
    };
    auto work = std::make_shared<Work>();
    for (const Value& v : *items) {
        std::shared_ptr<PMMovieRepresentationPrototype> movie = PMMoviePtr(v);
        if (!movie)
            continue;
        const QString path = movie->path();
        // Skips records without a file, files already in the folder or below it, and a path listed
        // twice, which would otherwise be moved a second time from a place it has left.
        if (path.isEmpty() || isEqualToOrChildOfPath(path, folder) || work->paths.contains(path))
            continue;
        // Both sides are compared through nonProxySelf, so a proxy and the record behind it count
        // as the same movie.
        if (PMItem(playingMovies().currentMovieRepresentation()) && PMIsSameItem(PMItem(playingMovies().currentMovieRepresentation())->nonProxySelf(), movie->nonProxySelf())) {
            // The player lets go of the file that moves, and of its record.
            playbackDelegate().chooseNoMovie();
            playbackDelegate().updatePlaybackControls();
            importController().redrawPlayerView();
        }
        movie->setIsMoving(true);
        const std::uint64_t size = movie->movieFileSize();
        work->paths.append(path);
        work->records.append(movie);
        work->sizes.append(size);
        work->totalBytes += size;
    }
    if (work->paths.isEmpty())
        return;
    // Gathered before the worker starts, while the records still carry their old paths.
    work->sharing = pmmaintenance::recordsSharingPaths(*this);
    importController().setNumberOfRemainingItemsMovingToLibraryFolder(int(work->paths.size()));
    importController().suppressNonLibraryFilesCheck();
    applicationIconState().movingToLibraryFolderFraction() = 0;
    updateApplicationIcon();

    // Copied here so that the worker doesn't reach into the upkeep state. The hook itself runs on
    // the worker's thread.
    const std::function<void(const QString&)> willMove = libraryUpkeep().willMoveFileToLibraryFolder();
    platform::dispatchAsyncGlobal([this, work, folder, willMove] {
        qsizetype moved = 0;
        std::uint64_t movedBytes = 0;
        auto stayed = std::make_shared<QStringList>();
        for (qsizetype i = 0; i < work->paths.size() && !work->stop; ++i) {
            const QString& path = work->paths.at(i);
            if (willMove)
                willMove(path);
            const QString target = availablePath(folder + u'/' + QFileInfo(path).fileName());
            const auto record = work->records.at(i);
            // Provisional totals, adopted only after the move succeeds, so a file that stays adds
            // nothing. With files of 2, 3 and 5 GB where the first stays, the second commits with
            // 1 moved and 3 GB: 2 remaining, fraction 0.3.
            const qsizetype movedSoFar = moved + 1;
            const std::uint64_t bytesSoFar = movedBytes + work->sizes.at(i);
            // Each moved file is recorded on the main thread; one copied to another file
            // system is recorded, and the index saved, before its source goes.
            const auto committedPath = std::make_shared<QString>();
            const auto commit = [this, work, record, path, committedPath, movedSoFar, bytesSoFar](const QString& newPath, bool copied) {
                *committedPath = newPath;
                // Synchronous, so the record is updated before the move carries on. The main
                // thread must therefore never block waiting for this worker.
                platform::dispatchSyncMain([this, work, record, path, newPath, movedSoFar, bytesSoFar, copied] {
                    record->setURL(QUrl::fromLocalFile(newPath));
                    record->setOriginalURLFileAttributes();
                    pmmaintenance::followMovedFile(work->sharing, path, newPath);
                    if (copied && libraryLifecycle().libraryIsLoaded())
                        saveLibrary();
                    if (!libraryUpkeep().stopMovingToLibraryFolderRequested()) {
                        importController().setNumberOfRemainingItemsMovingToLibraryFolder(int(work->paths.size() - movedSoFar));
                        // The guard avoids dividing zero by zero when every file reports size 0.
                        applicationIconState().movingToLibraryFolderFraction() = work->totalBytes ? double(bytesSoFar) / double(work->totalBytes) : 0;
                        updateApplicationIcon();
                    } else {
                        // Ends the loop before the next file; the current one is already recorded
                        // and still counts as moved.
                        work->stop = true;
                    }
                });
            };
            const auto revert = [this, work, record, path, committedPath] {
                platform::dispatchSyncMain([this, work, record, path, committedPath] {
                    record->setURL(QUrl::fromLocalFile(path));
                    pmmaintenance::followMovedFile(work->sharing, *committedPath, path);
                    // Commit may have saved an index naming the new path, so the restored path is
                    // saved too.
                    if (libraryLifecycle().libraryIsLoaded())
                        saveLibrary();
                });
            };
            QString error;
            // An empty target is treated like a failed move: the file is listed as stayed and the
            // loop goes on.
            if (target.isEmpty() || !pmmaintenance::moveItemCommitting(path, target, commit, revert, &error)) {
                PMLog("cannot move <%@> to <%@>", path, target);
                stayed->append(path);
                continue;
            }
            if (!error.isEmpty())
                PMLog("%@", error); // a folder whose original could be removed only in part
            moved = movedSoFar;
            movedBytes = bytesSoFar;
        }
        platform::dispatchAsyncMain([this, work, moved, stayed] {
            // Covers every record, including those a stop left unreached.
            for (const auto& record : work->records)
                record->setIsMoving(false);
            if (moved > 0) {
                libraryUpkeep().maintenanceWindow().freezeSelections();
                updateLibraryAndInvalidateDependencies(true, true, true);
                libraryUpkeep().maintenanceWindow().unfreezeSelections();
                saveLibrary();
            }
            importController().setNumberOfRemainingItemsMovingToLibraryFolder(0);
            importController().endNonLibraryFilesCheckSuppression();
            // Left set, this would make the next move stop after its first committed file.
            libraryUpkeep().stopMovingToLibraryFolderRequested() = false;
            updateApplicationIcon();
            // Lists only files whose move failed, not those skipped by a stop. It comes last, when
            // the counters are already reset.
            if (!stayed->isEmpty())
                PMRunAlert(localized("Some Files Could Not Be Moved"),
                           platform::format(localized("The following files stayed where they were:\n\n%@"),
                                            namesListForItems(nullptr, *stayed, true, false, {})));
        });
    });
}
