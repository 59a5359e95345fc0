// What the library's upkeep asks of the library window while it works: the progress
// sheet's text and bar and its Cancel button, the preference check boxes of the
// confirmations, the inbox popover, and whether a modal session runs; and the window's
// selections, sidebar and saved state around a change of the library (frozen before it,
// restored after it, an item selected or renamed, the interface reloaded). The window
// layer installs its implementation on the controller (`setMaintenanceWindowDelegate`)
// and registers the one that answers when the controller has none (`setStandard`); where
// neither says otherwise these defaults answer: no sheet, nothing pressed, no popover to
// show, the application's own modal state, no selection and nothing to restore.
#pragma once

#include "platform/Value.h"

#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <memory>

class PMLibraryContainer;
class QAction;

class PMMaintenanceWindowDelegate {
public:
    virtual ~PMMaintenanceWindowDelegate() = default;

    // The switch of a confirmation question in the preferences, by its default key.
    virtual void setConfirmationSwitch(const QString& defaultKey, bool on) {}
    // The progress sheet's text (empty: unchanged) and bar (-1: indeterminate).
    virtual void progressUpdate(const QString& text, int percent) {}
    virtual bool progressCancelPressed() { return false; }
    virtual void hideProgressSheetIfVisible() {}
    // The inbox popover: shown with its items (NO: it could not be shown), closed; the
    // selected inbox items (null without a popover).
    virtual bool showInboxPopover(const platform::ArrayPtr& proxies) { return true; }
    virtual void closeInboxPopover() {}
    virtual platform::ArrayPtr selectedInboxItems() { return nullptr; }
    virtual bool isRunningModal();

    // The selections across a change of the library: recorded (nested calls count),
    // restored with the new objects, or let go without restoring.
    virtual void freezeSelections() {}
    virtual void unfreezeSelections() {}
    virtual void releaseFrozenSelections() {}
    // The source list's and the shown group content's selections.
    virtual platform::ArrayPtr selectedLibraryItems() { return nullptr; }
    virtual std::shared_ptr<PMLibraryContainer> selectedContainer() { return nullptr; }
    virtual platform::ArrayPtr selectedGroupListItems() { return nullptr; }
    virtual platform::ArrayPtr groupListItemsForIndexSet(const QList<qsizetype>& indexes) { return platform::Array::make(); }
    virtual void selectAllInSelectedGroupTab() {}
    virtual bool selectLibraryItem(const platform::Value& item) { return false; }
    virtual bool selectLibraryItems(const platform::ArrayPtr& items) { return false; }
    virtual void setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem() {}
    // The item placed after the selected one (or in `toStorage`) and selected.
    virtual void addAndSelectLibraryItem(const platform::Value& item, const std::shared_ptr<PMLibraryContainer>& toStorage,
                                         const platform::Value& withSelectedItem, bool assumeExpanded, platform::ArrayPtr* getSiblings)
    {
    }
    virtual void editNameOfLibraryItem(const platform::Value& item) {}
    // The movies a command acts on (the info panel's, the selection's).
    virtual platform::ArrayPtr cachedInfoMovieRepresentationsSorted(bool sorted) { return platform::Array::make(); }
    // Whether a menu item of the controller's commands is enabled (its state and title set on
    // the way); without the commands the controller has none to enable.
    virtual bool validateMainMenuItem(QAction* item) { return false; }
    // The source list: a row for an item (-1: none), the row a drag would drop on.
    virtual qsizetype libraryListRowForItem(const platform::Value& item) { return -1; }
    virtual void setDraggingDestinationDropOnRow(qsizetype row) {}
    // After the library changed: the sidebar's expansion stored, the interface reloaded,
    // the library folder's dry run due again.
    virtual void storeLibraryListExpansionState() {}
    virtual void reloadInterfaceAfterLibraryUpdate() {}
    virtual void libraryFolderDryRunNeedsUpdate() {}
    // The window's share of a save and of the start-up.
    virtual void storeSequence(const platform::ArrayPtr& sequence, const std::shared_ptr<PMLibraryContainer>& forSmartGroup) {}
    virtual void storeLibraryWindowStateForSave() {}
    // The grid's scroll positions, saved at quitting.
    virtual void saveVisibleGroupViewRects() {}
    virtual QSizeF storedMainWindowSize() { return QSizeF(); }
    virtual void installViewOptions() {}
    virtual void restoreMainWindowSizeAfterFirstLayout(QSizeF size) {}

    // The delegate that answers for a controller with none installed (registered once, at
    // start-up, by the window layer; none registered: these defaults).
    static void setStandard(std::shared_ptr<PMMaintenanceWindowDelegate> delegate);
    static PMMaintenanceWindowDelegate& standard();
};

// A delegate that passes each call on to the next one (the standard delegate when none is
// given), so that a window or a test replaces only what it overrides.
class PMMaintenanceWindowRelay : public PMMaintenanceWindowDelegate {
public:
    explicit PMMaintenanceWindowRelay(std::shared_ptr<PMMaintenanceWindowDelegate> next = nullptr) : _next(std::move(next)) {}

    void setConfirmationSwitch(const QString& defaultKey, bool on) override { next().setConfirmationSwitch(defaultKey, on); }
    void progressUpdate(const QString& text, int percent) override { next().progressUpdate(text, percent); }
    bool progressCancelPressed() override { return next().progressCancelPressed(); }
    void hideProgressSheetIfVisible() override { next().hideProgressSheetIfVisible(); }
    bool showInboxPopover(const platform::ArrayPtr& proxies) override { return next().showInboxPopover(proxies); }
    void closeInboxPopover() override { next().closeInboxPopover(); }
    platform::ArrayPtr selectedInboxItems() override { return next().selectedInboxItems(); }
    bool isRunningModal() override { return next().isRunningModal(); }
    void freezeSelections() override { next().freezeSelections(); }
    void unfreezeSelections() override { next().unfreezeSelections(); }
    void releaseFrozenSelections() override { next().releaseFrozenSelections(); }
    platform::ArrayPtr selectedLibraryItems() override { return next().selectedLibraryItems(); }
    std::shared_ptr<PMLibraryContainer> selectedContainer() override { return next().selectedContainer(); }
    platform::ArrayPtr selectedGroupListItems() override { return next().selectedGroupListItems(); }
    platform::ArrayPtr groupListItemsForIndexSet(const QList<qsizetype>& indexes) override { return next().groupListItemsForIndexSet(indexes); }
    void selectAllInSelectedGroupTab() override { next().selectAllInSelectedGroupTab(); }
    bool selectLibraryItem(const platform::Value& item) override { return next().selectLibraryItem(item); }
    bool selectLibraryItems(const platform::ArrayPtr& items) override { return next().selectLibraryItems(items); }
    void setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem() override
    {
        next().setLibrarySelectionFromUserDefaultsOrSelectFirstLibraryItem();
    }
    void addAndSelectLibraryItem(const platform::Value& item, const std::shared_ptr<PMLibraryContainer>& toStorage,
                                 const platform::Value& withSelectedItem, bool assumeExpanded, platform::ArrayPtr* getSiblings) override
    {
        next().addAndSelectLibraryItem(item, toStorage, withSelectedItem, assumeExpanded, getSiblings);
    }
    void editNameOfLibraryItem(const platform::Value& item) override { next().editNameOfLibraryItem(item); }
    platform::ArrayPtr cachedInfoMovieRepresentationsSorted(bool sorted) override { return next().cachedInfoMovieRepresentationsSorted(sorted); }
    bool validateMainMenuItem(QAction* item) override { return next().validateMainMenuItem(item); }
    qsizetype libraryListRowForItem(const platform::Value& item) override { return next().libraryListRowForItem(item); }
    void setDraggingDestinationDropOnRow(qsizetype row) override { next().setDraggingDestinationDropOnRow(row); }
    void storeLibraryListExpansionState() override { next().storeLibraryListExpansionState(); }
    void reloadInterfaceAfterLibraryUpdate() override { next().reloadInterfaceAfterLibraryUpdate(); }
    void libraryFolderDryRunNeedsUpdate() override { next().libraryFolderDryRunNeedsUpdate(); }
    void storeSequence(const platform::ArrayPtr& sequence, const std::shared_ptr<PMLibraryContainer>& forSmartGroup) override
    {
        next().storeSequence(sequence, forSmartGroup);
    }
    void storeLibraryWindowStateForSave() override { next().storeLibraryWindowStateForSave(); }
    void saveVisibleGroupViewRects() override { next().saveVisibleGroupViewRects(); }
    QSizeF storedMainWindowSize() override { return next().storedMainWindowSize(); }
    void installViewOptions() override { next().installViewOptions(); }
    void restoreMainWindowSizeAfterFirstLayout(QSizeF size) override { next().restoreMainWindowSizeAfterFirstLayout(size); }

protected:
    PMMaintenanceWindowDelegate& next() { return _next ? *_next : standard(); }

private:
    std::shared_ptr<PMMaintenanceWindowDelegate> _next;
};
