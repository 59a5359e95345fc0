// Tests: the library forgotten and every part of the controller put back as a fresh process
// has it.
#include "library/model/PMMainController.h"

#include "library/model/PMImportTagNames.h"
#include "library/model/PMInfoPanelState.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMissingFiles.h"
#include "library/model/PMPlayingMovies.h"
#include "library/model/PMSmartGroupMaintenance.h"

using platform::Value;

void PMMainController::resetForTesting()
{
    waitForLibrarySavesBehindWindow();
    smartGroupMaintenance().cancelSmartGroupPopulation();
    // No move to the library folder is under way in a fresh process, no start-up waits for
    // its first paint, no source-list selection is kept and nothing is shown.
    resetLibraryPartsForTesting();
    // The answers of a search still running are dropped when they come.
    missingFiles().reset();
    libraryIndex().clear();
    playingMovies().setCurrentOrMonitoredMovieRepresentationAncestors(nullptr);
    playingMovies().setCurrentMovieRepresentation(Value());
    playingMovies().setExternalViewerMovieRepresentation(Value());
    playingMovies().setMonitoringExternalViewer(false);
    // Test trees are made of records whose files do not exist; a test that wants the
    // files tested asks for it (updateLibraryAfterDelay with a forced test).
    missingFiles().setSkipMissingStatusUpdate(true);
    libraryWindowState().resetForTesting();
    // The window's part puts back its own (the access stand-ins, the freeze, the shown search),
    // the info panel's part the selection's movies kept for the commands.
    Q_EMIT resetForTestingRequested();
    libraryIndex().clearTags();
    PMPublishImportTagNames(libraryIndex().importTagNames());
    infoPanelState().reset();
    libraryIndex().forgetPreviousRebuild();
    // A fresh process has not built its library yet: the first update is still to come.
    libraryIndex().setLibraryWasBuiltOnce(false);
}
