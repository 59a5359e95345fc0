/*
 * Answers the questions of menu validation by following the main controller to the widget that
 * holds the state and reading it at that moment, so no answer is cached here. The widget may be
 * missing, and the queries settle that case themselves. Text size takes another way: one static
 * pointer in this unit is written by `install` and read by `installed`, which falls back to a
 * default object answering -1.
 */
#include "ui/commands/PMMenuQueries.h"

#include "library/model/PMMainController.h"
#include "ui/commands/PMInfoPanelController.h"
#include "playback/PMRemoteInterfaceWindow.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/commands/PMQuickLookPanel.h"
#include "ui/commands/PMSmartPlaylistPanel.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedWidget>

namespace {

const PMTextSizeWindow*& installedTextSizeWindow()
{
    static const PMTextSizeWindow* window = nullptr;
    return window;
}

} // namespace

PMTextSizeWindow::~PMTextSizeWindow() = default;

int PMTextSizeWindow::canChangeTextSize(bool) const
{
    return -1;
}

const PMTextSizeWindow& PMTextSizeWindow::installed()
{
    static const PMTextSizeWindow none;
    return installedTextSizeWindow() ? *installedTextSizeWindow() : none;
}

void PMTextSizeWindow::install(const PMTextSizeWindow* window)
{
    installedTextSizeWindow() = window;
}

namespace pmmenus {

bool isSearchFieldHidden(const PMMainController& c)
{
    const QPointer<QLineEdit>& field = c.libraryWindowController().searchField();
    // A missing field answers false, as a shown one does. A field that merely sits in a closed
    // window does not count as hidden either, since isHidden looks at the field's own state.
    return field && field->isHidden();
}

bool isPreviewModeButtonEnabled(const PMMainController& c)
{
    const QPointer<QWidget>& button = c.libraryWindowController().groupViewPreviewModeButton();
    return !button || button->isEnabled();
}

bool isSmartPlaylistPanelVisible(const PMMainController& c)
{
    const QPointer<PMSmartPlaylistPanel>& panel = c.smartPlaylistPanel();
    return panel && panel->isVisible();
}

int infoPanelTabIndex(const PMMainController& c)
{
    const QPointer<PMInfoPanel>& panel = c.infoPanelController().infoPanel();
    if (!panel || !panel->isVisible())
        return -1;
    return panel->infoSingleMultipleTabView->currentIndex();
}

bool isQuickLookPanelVisible(PMMainController& c)
{
    PMQuickLookPanel* panel = PMQuickLookPanel::sharedPreviewPanel(false);
    // A visible panel counts only while it is controlled by this main controller's own quick look
    // controller.
    return panel && panel->isVisible() && panel->currentController() == c.infoPanelController().quickLookPanelController();
}

bool isRemoteControlInterfaceVisible()
{
    return PMRemoteInterfaceWindow::isVisible();
}

int helpViewCanChangeTextSize(bool larger)
{
    return PMTextSizeWindow::installed().canChangeTextSize(larger);
}

} // namespace pmmenus
