// What a drag and drop into the library asks of the library window. The window layer
// installs its implementation (PMMainController::setDropWindow, when the main window is
// made); until it does, a drop changes the library and nothing on screen, and the column
// of the list under the mouse is unknown.
#pragma once

#include <QtCore/QString>

class PMDropWindow {
public:
    virtual ~PMDropWindow() = default;
    // The hidden sidebar comes back while something is dragged over the window.
    virtual void showSidebarWhileDragging() = 0;
    // The column of the mouse event that starts a drag in the list.
    virtual QString groupListColumnOfCurrentEvent() = 0;
    virtual void updateButtons() = 0;
    virtual void reloadGroupList() = 0;
    // The progress sheet of a long import, shown or hidden.
    virtual void progressSheet(bool show) = 0;
};
