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

QList<PMLibraryUpkeep::MoveToLibraryFolderTarget> PMLibraryUpkeep::moveToLibraryFolderTargetsForMovieRepresentations(const ArrayPtr& movies)
{
    QList<PMLibraryUpkeep::MoveToLibraryFolderTarget> targets;
    if (_controller.importController().numberOfRemainingItemsMovingToLibraryFolder() != 0) {
        targets.append({localized("Stop Moving Files"), QString(), nullptr});
        return targets;
    }
    QStringList candidates;
    for (const QString& folder : _controller.libraryPaths())
        if (platform::fileStatus(folder).isFolder)
            candidates.append(folder);
    QStringList folders;
    const ArrayPtr movable = Array::make();
    for (const Value& v : movies ? *movies : Array()) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie || !movie->canMove() || movie->isMoving() || !platform::pathExists(movie->path()))
            continue;
        bool joins = false;
        for (const QString& folder : std::as_const(candidates)) {
            if (isEqualToOrChildOfPath(movie->path(), folder))
                continue;
            joins = true;
            if (!folders.contains(folder))
                folders.append(folder);
        }
        if (joins && movable->indexOfIdentical(v.objectPointer()) < 0)
            movable->append(v);
    }
    for (const QString& folder : std::as_const(folders))
        targets.append({readablePathRepresentation(folder), folder, movable});
    std::sort(targets.begin(), targets.end(),
              [](const PMLibraryUpkeep::MoveToLibraryFolderTarget& a, const PMLibraryUpkeep::MoveToLibraryFolderTarget& b) { return PMCompareNamesBySortString(a.title, b.title) < 0; });
    return targets;
}
