// What the library's upkeep asks of the library window while it works: the progress
// sheet's text and bar and its Cancel button, the preference check boxes of the
// confirmations, the inbox popover, and whether a modal session runs; and the window's
// selections, sidebar and saved state around a change of the library (frozen before it,
// restored after it, an item selected or renamed, the interface reloaded). The window
// layer installs its implementation on the controller (`setMaintenanceWindowDelegate`)
// and registers the one that answers when the controller has none (`setStandard`); where
// neither says otherwise these defaults answer: no sheet, nothing pressed, no popover to
// show, no modal session, no selection and nothing to restore, no windows and no panels.
// The library holds widgets only as pointers it hands on: what is done with a window or a
// panel (shown, asked, made) is the window layer's, through the calls at the end.
#pragma once

#include "platform/Value.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

class PMLibraryContainer;
class QAction;
class QObject;
class QWidget;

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
    virtual bool isRunningModal() { return false; }

    // The selections across a change of the library: recorded (nested calls count),
    // restored with the new objects, or let go without restoring.
    virtual void freezeSelections() {}
    virtual void unfreezeSelections() {}
    virtual void releaseFrozenSelections() {}
    // The interface refreshed once, when the frozen selections are next restored.
    virtual void refreshInterfaceWhenSelectionsRestored() {}
    // The same for new ratings and nothing else: what a tile shows of its movie is the
    // same but for the stars, which its drawing is known by.
    virtual void refreshInterfaceForNewRatingsWhenSelectionsRestored() { refreshInterfaceWhenSelectionsRestored(); }
    // The source list's and the shown group content's selections.
    virtual platform::ArrayPtr selectedLibraryItems() { return nullptr; }
    virtual std::shared_ptr<PMLibraryContainer> selectedContainer() { return nullptr; }
    virtual platform::ArrayPtr selectedGroupListItems() { return nullptr; }
    virtual platform::ArrayPtr groupListItemsForIndexSet(const QList<qsizetype>& indexes) { return platform::Array::make(); }
    virtual void selectAllInSelectedGroupTab() {}
    virtual bool selectLibraryItem(const platform::Value& item) { return false; }
    virtual bool selectLibraryItems(const platform::ArrayPtr& items) { return false; }
    // The source list's first item selected (the first section of the library).
    virtual void selectFirstLibraryItem() {}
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

    // Windows: the main window (null: none yet), one made from an interface file for the
    // owner (null: none of that name), the visible top-level windows with the active one
    // first; a widget's window, whether a window is shown, its title; a window shown, raised
    // and made active, hidden, retitled; a widget repainted. Null widgets are ignored.
    virtual QWidget* mainWindow() { return nullptr; }
    virtual QPointer<QWidget> loadInterface(const QString& name, QObject* owner) { return {}; }
    virtual QList<QWidget*> orderedWindows() { return {}; }
    virtual QWidget* windowOf(QWidget* widget) { return nullptr; }
    virtual bool isWindowVisible(QWidget* window) { return false; }
    // The front window of the program that is on the screen (shown and not minimised);
    // null when none is.
    virtual QWidget* frontVisibleWindow() { return nullptr; }
    virtual QString windowTitle(QWidget* window) { return {}; }
    virtual void bringWindowToFront(QWidget* window) {}
    virtual void hideWindow(QWidget* window) {}
    virtual void setWindowTitle(QWidget* window, const QString& title) {}
    virtual void redrawWidget(QWidget* widget) {}
    // Calls `then` once, after the widget's first paint, when the pictures of that first
    // screen are in (or a second after the paint at the latest).
    virtual void callAfterFirstScreen(QWidget* widget, std::function<void()> then) {}
    // The blacklist sheet: hidden; its field's font and colours set; its field showing the
    // stored list again (once the sheet has been made).
    virtual void hideBlacklistSheet() {}
    virtual void updateBlacklistFieldAttributes() {}
    virtual void showBlacklistText() {}
    // The Open URL panel hidden; the text typed into it.
    virtual void hideOpenURLPanel() {}
    virtual QString openURLPanelText() { return {}; }
    // The open and save panels, modal; nothing chosen when cancelled: files and folders to
    // open or add (the panel starts in the first of `starts` that exists), a library folder,
    // the file to export a CSV into.
    virtual QList<QUrl> chooseFilesAndFolders(const QString& word, const QStringList& starts) { return {}; }
    virtual QString chooseLibraryFolder(const QString& title, const QString& explanation, const QString& suggestedPath) { return {}; }
    virtual QString chooseExportCSVPath(const QString& title, const QString& proposed) { return {}; }
    // One item of the launcher's menu, chosen from the desktop's launcher (its index in
    // the menu the program would offer now).
    virtual void performDockMenuItemAtIndex(qsizetype index) {}
    // The menu of the folder "Browse Directory" names shown, or hidden without one.
    virtual void updateBrowseMenu() {}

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
    void refreshInterfaceWhenSelectionsRestored() override { next().refreshInterfaceWhenSelectionsRestored(); }
    void refreshInterfaceForNewRatingsWhenSelectionsRestored() override { next().refreshInterfaceForNewRatingsWhenSelectionsRestored(); }
    platform::ArrayPtr selectedLibraryItems() override { return next().selectedLibraryItems(); }
    std::shared_ptr<PMLibraryContainer> selectedContainer() override { return next().selectedContainer(); }
    platform::ArrayPtr selectedGroupListItems() override { return next().selectedGroupListItems(); }
    platform::ArrayPtr groupListItemsForIndexSet(const QList<qsizetype>& indexes) override { return next().groupListItemsForIndexSet(indexes); }
    void selectAllInSelectedGroupTab() override { next().selectAllInSelectedGroupTab(); }
    bool selectLibraryItem(const platform::Value& item) override { return next().selectLibraryItem(item); }
    bool selectLibraryItems(const platform::ArrayPtr& items) override { return next().selectLibraryItems(items); }
    void selectFirstLibraryItem() override { next().selectFirstLibraryItem(); }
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
    QWidget* mainWindow() override { return next().mainWindow(); }
    QPointer<QWidget> loadInterface(const QString& name, QObject* owner) override { return next().loadInterface(name, owner); }
    QList<QWidget*> orderedWindows() override { return next().orderedWindows(); }
    QWidget* windowOf(QWidget* widget) override { return next().windowOf(widget); }
    bool isWindowVisible(QWidget* window) override { return next().isWindowVisible(window); }
    QWidget* frontVisibleWindow() override { return next().frontVisibleWindow(); }
    QString windowTitle(QWidget* window) override { return next().windowTitle(window); }
    void bringWindowToFront(QWidget* window) override { next().bringWindowToFront(window); }
    void hideWindow(QWidget* window) override { next().hideWindow(window); }
    void setWindowTitle(QWidget* window, const QString& title) override { next().setWindowTitle(window, title); }
    void redrawWidget(QWidget* widget) override { next().redrawWidget(widget); }
    void callAfterFirstScreen(QWidget* widget, std::function<void()> then) override { next().callAfterFirstScreen(widget, std::move(then)); }
    void hideBlacklistSheet() override { next().hideBlacklistSheet(); }
    void updateBlacklistFieldAttributes() override { next().updateBlacklistFieldAttributes(); }
    void showBlacklistText() override { next().showBlacklistText(); }
    void hideOpenURLPanel() override { next().hideOpenURLPanel(); }
    QString openURLPanelText() override { return next().openURLPanelText(); }
    QList<QUrl> chooseFilesAndFolders(const QString& word, const QStringList& starts) override { return next().chooseFilesAndFolders(word, starts); }
    QString chooseLibraryFolder(const QString& title, const QString& explanation, const QString& suggestedPath) override
    {
        return next().chooseLibraryFolder(title, explanation, suggestedPath);
    }
    QString chooseExportCSVPath(const QString& title, const QString& proposed) override { return next().chooseExportCSVPath(title, proposed); }
    void performDockMenuItemAtIndex(qsizetype index) override { next().performDockMenuItemAtIndex(index); }
    void updateBrowseMenu() override { next().updateBrowseMenu(); }

protected:
    PMMaintenanceWindowDelegate& next() { return _next ? *_next : standard(); }

private:
    std::shared_ptr<PMMaintenanceWindowDelegate> _next;
};
