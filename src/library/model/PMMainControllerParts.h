// The parts the main controller owns. Each is made on first use by the accessor that its own
// layer defines (so the library layer names the window's parts without knowing them), and lives
// as long as the controller, which is never destroyed.
#pragma once

class PMActionTable;
class PMApplicationIconState;
class PMImportController;
class PMInfoPanelController;
class PMInfoPanelState;
class PMInfoTagLists;
class PMLibraryLifecycle;
class PMLibrarySeries;
class PMLibraryUpkeep;
class PMLibraryWindowController;
class PMLibraryWindowState;
class PMMainMenuOutlets;
class PMMenuController;
class PMMissingFiles;
class PMNameBatches;
class PMPlaybackController;
class PMSmartGroupMaintenance;
class PMSmartPlaylistEditor;
class PMTagTables;

struct PMMainControllerParts {
    // The library layer's
    PMInfoPanelState* infoPanelState = nullptr;
    PMLibrarySeries* librarySeries = nullptr;
    PMLibraryWindowState* libraryWindowState = nullptr;
    PMInfoTagLists* infoTagLists = nullptr;
    PMSmartGroupMaintenance* smartGroupMaintenance = nullptr;
    PMMissingFiles* missingFiles = nullptr;
    PMLibraryLifecycle* libraryLifecycle = nullptr;
    PMImportController* importController = nullptr;
    PMLibraryUpkeep* libraryUpkeep = nullptr;
    PMNameBatches* nameBatches = nullptr;
    PMApplicationIconState* applicationIconState = nullptr;
    PMActionTable* actionTable = nullptr;
    // The playback layer's
    PMPlaybackController* playbackController = nullptr;
    // The interface's
    PMLibraryWindowController* libraryWindowController = nullptr;
    PMSmartPlaylistEditor* smartPlaylistEditor = nullptr;
    PMTagTables* tagTables = nullptr;
    PMInfoPanelController* infoPanelController = nullptr;
    PMMainMenuOutlets* mainMenuOutlets = nullptr;
    PMMenuController* menuController = nullptr;
};
