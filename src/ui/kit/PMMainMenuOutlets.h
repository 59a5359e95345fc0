// The items and submenus of the main menu that other code reaches (to tick, retitle or
// refill them); the main menu's builder sets them. The controller owns them.
#pragma once

#include <QtCore/QPointer>

class QAction;
class QMenu;

class PMMainMenuOutlets {
public:
    QPointer<QAction> chaptersMenuItem, dedicatedPlayerWindowMenuItem, infoMenuItem, batchRenameMenuItem, playPauseMenuItem,
        currentScaleMenuItem, fullScreenMenuItem;
    // The menu bar's menu of the folder named by "Browse Directory" (hidden without one).
    QPointer<QAction> browseMenuItem;
    QPointer<QMenu> lastWatchedMenu, ratingMenu, currentFrameMenu, findMenu, layoutMenu, experimentalViewMenu, columnMenu, sortMenu,
        rearrangeMenu, presentationModeMenu, playbackControlsModeMenu, aspectRatioMenu, libraryFolderMenu, openWithMenu;
};
