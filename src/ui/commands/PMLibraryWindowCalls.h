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

    // Registers the calls for the main controller as the standard delegate, and connects the
    // controller's notices to the window (once).
    static void install();

    void hideProgressSheetIfVisible() override;
    void freezeSelections() override;
    void unfreezeSelections() override;
    void releaseFrozenSelections() override;
    platform::ArrayPtr selectedLibraryItems() override;
    std::shared_ptr<PMLibraryContainer> selectedContainer() override;
    platform::ArrayPtr selectedGroupListItems() override;
    platform::ArrayPtr groupListItemsForIndexSet(const QList<qsizetype>& indexes) override;
    void selectAllInSelectedGroupTab() override;
    bool selectLibraryItem(const platform::Value& item) override;
    bool selectLibraryItems(const platform::ArrayPtr& items) override;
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

protected:
    PMMainController& _controller;
};
