// The library window's and the commands' answers to the library's upkeep: each call goes to
// the controller's operation of the same name. These operations hold before the window is
// built and without one (the selections and the sidebar then work on their stand-ins), so
// this is the standard delegate, registered once at start-up (`install`); the shown
// window's own delegate adds the progress sheet and passes the rest on to it.
#pragma once

#include "library/maintenance/PMMaintenanceWindowDelegate.h"

class PMMainController;

class PMLibraryWindowCalls : public PMMaintenanceWindowDelegate {
public:
    explicit PMLibraryWindowCalls(PMMainController& controller) : _controller(controller) {}

    // Registers the calls for the main controller as the standard delegate, connects the
    // controller's notices to the window and gives the library window the menus' answers
    // (once).
    static void install();
    // The builder of the interface file "URL" (a text view, OK and Cancel); the owner is the
    // controller whose Open URL window it becomes.
    static QWidget* makeOpenURLPanel(QObject* owner);

    void hideProgressSheetIfVisible() override;
    void freezeSelections() override;
    void unfreezeSelections() override;
    void releaseFrozenSelections() override;
    void refreshInterfaceWhenSelectionsRestored() override;
    void refreshInterfaceForNewRatingsWhenSelectionsRestored() override;
    platform::ArrayPtr selectedLibraryItems() override;
    std::shared_ptr<PMLibraryContainer> selectedContainer() override;
    platform::ArrayPtr selectedGroupListItems() override;
    platform::ArrayPtr groupListItemsForIndexSet(const QList<qsizetype>& indexes) override;
    void selectAllInSelectedGroupTab() override;
    bool selectLibraryItem(const platform::Value& item) override;
    bool selectLibraryItems(const platform::ArrayPtr& items) override;
    void selectFirstLibraryItem() override;
    void setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem() override;
    void addAndSelectLibraryItem(const platform::Value& item, const std::shared_ptr<PMLibraryContainer>& toStorage,
                                 const platform::Value& withSelectedItem, bool assumeExpanded, platform::ArrayPtr* getSiblings) override;
    void editNameOfLibraryItem(const platform::Value& item) override;
    platform::ArrayPtr cachedInfoMovieRepresentationsSorted(bool sorted) override;
    bool validateMainMenuItem(QAction* item) override;
    qsizetype libraryListRowForItem(const platform::Value& item) override;
    void setDraggingDestinationDropOnRow(qsizetype row) override;
    void storeLibraryListExpansionState() override;
    void reloadInterfaceAfterLibraryUpdate() override;
    void libraryFolderDryRunNeedsUpdate() override;
    void storeSequence(const platform::ArrayPtr& sequence, const std::shared_ptr<PMLibraryContainer>& forSmartGroup) override;
    void storeLibraryWindowStateForSave() override;
    void saveVisibleGroupViewRects() override;
    QSizeF storedMainWindowSize() override;
    void installViewOptions() override;
    void restoreMainWindowSizeAfterFirstLayout(QSizeF size) override;
    // The windows and panels (PMLibraryWindowPanels.cpp).
    bool isRunningModal() override;
    QWidget* mainWindow() override;
    QPointer<QWidget> loadInterface(const QString& name, QObject* owner) override;
    QList<QWidget*> orderedWindows() override;
    QWidget* windowOf(QWidget* widget) override;
    bool isWindowVisible(QWidget* window) override;
    QWidget* frontVisibleWindow() override;
    QString windowTitle(QWidget* window) override;
    void bringWindowToFront(QWidget* window) override;
    void hideWindow(QWidget* window) override;
    void setWindowTitle(QWidget* window, const QString& title) override;
    void redrawWidget(QWidget* widget) override;
    void callAfterFirstScreen(QWidget* widget, std::function<void()> then) override;
    bool showInboxPopover(const platform::ArrayPtr& proxies) override;
    void closeInboxPopover() override;
    platform::ArrayPtr selectedInboxItems() override;
    void hideBlacklistSheet() override;
    void updateBlacklistFieldAttributes() override;
    void showBlacklistText() override;
    void hideOpenURLPanel() override;
    QString openURLPanelText() override;
    QList<QUrl> chooseFilesAndFolders(const QString& word, const QStringList& starts) override;
    QString chooseLibraryFolder(const QString& title, const QString& explanation, const QString& suggestedPath) override;
    QString chooseExportCSVPath(const QString& title, const QString& proposed) override;
    void performDockMenuItemAtIndex(qsizetype index) override;
    void updateBrowseMenu() override;

protected:
    PMMainController& _controller;
};
