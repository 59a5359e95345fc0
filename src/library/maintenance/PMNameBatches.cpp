// The part of names and batches, made on first use.
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMMainControllerParts.h"

#include "foundation/PMFunctions.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/model/PMInfoPanelState.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMPartMadeOnce.h"

#include <mutex>

PMNameBatches& PMMainController::nameBatches()
{
    static std::mutex making;
    return PMPartMadeOnce(_parts->nameBatches, making, [this] { return new PMNameBatches(*this); });
}

void PMNameBatches::commitBatchRename(const platform::ArrayPtr& records, bool organize)
{
    using platform::Array;
    using platform::ArrayPtr;
    using platform::Value;
    PMMainController& c = _controller;
    const ArrayPtr conflicts = organize ? Array::make() : nullptr;
    c.updateBatchRenameNamesAndPerformRenaming(true, conflicts);
    c.infoPanelState().clearInfoDecodedMetaReferenceCache();
    _infoBatchRenamePseudoSeriesValid = false;
    if (!organize)
        return;
    // The new names are in the index before any file takes one: stopped half-way, the
    // program comes back with every new name, the renamed files are found by their
    // bookmarks and the others follow their names at the next organising, instead of going
    // back to the names forgotten. The bookmarks saved are of the files as they are now,
    // not as they were when the library was loaded: restored from a copy, every file is
    // another to the file system, and a stale bookmark finds none of them.
    if (records)
        for (const Value& record : *records)
            if (PMMovieRepresentationPrototype* movie = PMMovie(record))
                if (const QString path = movie->path(); !path.isEmpty())
                    if (const QByteArray present = PMBookmarkDataFromPath(path); !present.isEmpty())
                        movie->original().setBookmark(present);
    c.saveLibrary();
    // Every file to its new name; a name another movie holds gets the next free one, and
    // the holder follows once it is renamed itself.
    PMMainController::FileLocationsRequest request;
    request.items = records;
    request.organize = true;
    c.updateFileLocations(request);
    if (!conflicts->isEmpty()) {
        PMMainController::FileLocationsRequest again;
        again.items = conflicts;
        again.organize = true;
        c.updateFileLocations(again);
    }
    // And where the files are now.
    c.saveLibrary();
}
