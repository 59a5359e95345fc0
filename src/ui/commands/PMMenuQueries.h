// What the main menu's validation asks of windows and panels that other parts own. Each
// answer reads the part that holds the state; a window of a part above the menus (the help
// window) answers through PMTextSizeWindow, which it installs.
#pragma once

class PMMainController;

// A window whose text the zoom commands of the main menu resize while it is active.
class PMTextSizeWindow {
public:
    virtual ~PMTextSizeWindow();
    // -1 while the zoom commands do not act on this window's text, else whether the text can
    // grow (larger) or shrink.
    virtual int canChangeTextSize(bool larger) const;

    // The window installed, or one that never takes the zoom commands.
    static const PMTextSizeWindow& installed();
    // Null removes it.
    static void install(const PMTextSizeWindow* window);
};

namespace pmmenus {

// The library window's search field is hidden.
bool isSearchFieldHidden(const PMMainController& c);
// The grid's preview mode button takes clicks (true without a library window).
bool isPreviewModeButtonEnabled(const PMMainController& c);
bool isSmartPlaylistPanelVisible(const PMMainController& c);
// The info panel's selected tab (0 information, else renaming), -1 while it is closed.
int infoPanelTabIndex(const PMMainController& c);
// The quick look panel shows the library's items.
bool isQuickLookPanelVisible(PMMainController& c);
bool isRemoteControlInterfaceVisible();
// The text size step of the window the zoom commands act on: -1 none, else whether the
// text can grow (larger) or shrink.
int helpViewCanChangeTextSize(bool larger);

} // namespace pmmenus
