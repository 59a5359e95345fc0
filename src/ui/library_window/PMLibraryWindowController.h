// The library window's part of the main controller: the outlets of the window's views and
// controls (set by the window and the panels as they are made), the grid's and the list's
// display state, the sort column, the saved view rectangles, the container history's
// window-side bits and the sidebar's and scope bars' handlers. Only the window layer and the
// layers above it reach this state; the controller owns one part, made on first use
// (PMMainController::libraryWindowController()).
#pragma once

#include "platform/Value.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <QtCore/qnamespace.h>

#include <QtCore/QRectF>
#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtCore/QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PMAutoCompleteTableView;
class PMGroupListAccess;
class PMMainController;
class PMMovieCell;
struct PMTableCellAppearance;
class PMOptionalMenuButtonDelegate;
class PMQuibScopeBar;
class QuibScopeBarDelegate;
class QIcon;
class QMimeData;
struct PMTableCellMenuItem;
class PMLibraryContainer;
class PMLibraryListAccess;
using PMLibraryContainerPtr = std::shared_ptr<PMLibraryContainer>;
class PMGroupTableView;
class PMGroupView;
class PMGroupViewDelegate;
class PMIndexImageView;
class PMMovieOutlineView;
class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QTimer;
class QWidget;

class PMLibraryWindowController : public QObject {
    Q_OBJECT
public:
    explicit PMLibraryWindowController(QObject* parent = nullptr);
    ~PMLibraryWindowController() override;

Q_SIGNALS:
    // What the window asks of the menus, which sit above it; the commands answer (see
    // PMLibraryWindowCalls::install and the menu controller's context menus), and until they
    // do the window goes without. A slot fills an empty answer and leaves a given one alone.
    // The list rows' context menu (the movies' list) and the sidebar's: null rows = the
    // sidebar's empty space.
    void groupListRowsContextMenuRequested(const QList<qsizetype>& rowIndexes, QMenu** menu);
    void libraryListRowsContextMenuRequested(const QList<qsizetype>* rowIndexes, QMenu** menu);
    // The list header's columns menu, filled as it opens.
    void columnMenuAboutToShow(QMenu* menu);
    // Which movies a menu item acts on (playback's flip and rotate items ask).
    void infoMovieRepresentationsForMenuItemRequested(const QAction* item, bool orShownItems, platform::ArrayPtr* movies);

public:

    // The window's views that the selection, view-state, history and search code asks. The
    // window fills them; until it does, stand-ins keep the state (see PMLibraryWindowAccess.h)
    // and the missing widgets are skipped.
    PMLibraryListAccess& libraryListAccess();
    PMGroupListAccess& groupListAccess();
    // The installed accesses, null while none is (the accessors above make a stand-in).
    PMLibraryListAccess* installedLibraryListAccess() const { return _libraryListAccess.get(); }
    void setLibraryListAccess(std::shared_ptr<PMLibraryListAccess> access) { _libraryListAccess = std::move(access); }
    PMGroupListAccess* installedGroupListAccess() const { return _groupListAccess.get(); }
    void setGroupListAccess(std::shared_ptr<PMGroupListAccess> access) { _groupListAccess = std::move(access); }

    // Freezing: the selections recorded so that they survive a rebuild of the library tree.
    // Freezes nest; every freeze is ended by one unfreeze or release.
    struct FrozenSelections {
        QRectF libraryRect; // the source list's visible rectangle at the outermost freeze
        platform::ArrayPtr library;
        std::optional<QStringList> group;
        bool groupViewHadFocus = false;
    };
    long long selectionFreezeLevel() const { return _selectionFreezeLevel; }
    // The outermost freeze records the selections; a nested one only counts.
    void beginSelectionFreeze(FrozenSelections frozen)
    {
        _frozenSelections = std::move(frozen);
        _selectionFreezeLevel = 1;
    }
    void nestSelectionFreeze() { ++_selectionFreezeLevel; }
    // One freeze ends (never below none); answers the level it had.
    long long leaveSelectionFreeze()
    {
        const long long before = _selectionFreezeLevel;
        _selectionFreezeLevel = std::max(0LL, before - 1);
        return before;
    }
    // No freeze any more, and nothing recorded.
    void releaseSelectionFreeze()
    {
        _selectionFreezeLevel = 0;
        _frozenSelections = FrozenSelections();
    }
    FrozenSelections& frozenSelections() { return _frozenSelections; }
    const FrozenSelections& frozenSelections() const { return _frozenSelections; }

    // The container whose search the shown content is (or null): the search field edits its
    // query.
    const PMLibraryContainerPtr& groupItemsParentOrSearchReferenceContainer() const { return _groupItemsParentOrSearchReferenceContainer; }

    // The scope bars take the main window's darkness (0 light to 4 fully dark) once the
    // library window is installed; until then they follow their window's appearance.
    bool scopeBarsFollowMainWindowDarkness() const { return _scopeBarsFollowMainWindowDarkness; }
    void setScopeBarsFollowMainWindowDarkness(bool follow) { _scopeBarsFollowMainWindowDarkness = follow; }

    // The smart-playlist editor's divider tag token field (the editor sets it).
    const QPointer<QObject>& smartPlaylistDividerTagTokenField() const { return _smartPlaylistDividerTagTokenField; }
    void setSmartPlaylistDividerTagTokenField(QPointer<QObject> field) { _smartPlaylistDividerTagTokenField = std::move(field); }
    // The info panel's batch rename check box: on = the new names will be applied.
    const QPointer<QWidget>& infoBatchRenameSwitch() const { return _infoBatchRenameSwitch; }
    void setInfoBatchRenameSwitch(QPointer<QWidget> value) { _infoBatchRenameSwitch = std::move(value); }

    // ---- The window's operations (the controller's files in this folder define them)

    // Selections (PMMainController+Selections.cpp): whether the grid is the shown group view
    // (its tab is selected; else the list table is), and selecting every item of it.
    bool isGroupViewShown() const;
    void selectAllInSelectedGroupTab();

    // Container history (+History.cpp, +MainWindow.cpp): the refresh records the selected
    // containers at `now` (seconds of the event clock).
    void recordSelectedContainerIDs(const QSet<QString>& ids, double now);
    // The back button's menu: one item per earlier selection, titled by the containers'
    // names in the default order, joined as the multiple-selection search joins them, with
    // the first container's icon.
    void populateHistoryMenu(QMenu* menu, const QList<QList<PMLibraryContainerPtr>>& history);
    QString historyMenuTitleForContainers(QList<PMLibraryContainerPtr> containers);
    // The back button's menu of earlier selections (the main window's).
    PMOptionalMenuButtonDelegate& backButtonMenuDelegate();

    // The scope bars (+ScopeBar.cpp): what answers both bars (their delegate) and the bar's
    // questions, answered for either bar.
    QuibScopeBarDelegate* scopeBarDelegate();
    long long numberOfGroupsInScopeBar(PMQuibScopeBar* scopeBar);
    QStringList scopeBarItemIdentifiersForGroup(PMQuibScopeBar* scopeBar, long long group);
    QString scopeBarLabelForGroup(PMQuibScopeBar* scopeBar, long long group);
    long long scopeBarSelectionModeForGroup(PMQuibScopeBar* scopeBar, long long group);
    QString scopeBarTitleOfItemInGroup(PMQuibScopeBar* scopeBar, const QString& identifier, long long group);
    QIcon scopeBarImageForItemInGroup(PMQuibScopeBar* scopeBar, const QString& identifier, long long group);
    bool isMenuScopeBar(PMQuibScopeBar* scopeBar);
    bool assumeDarkModeForScopeBar(PMQuibScopeBar* scopeBar);
    void scopeBarSelectedStateChangedForItemInGroup(PMQuibScopeBar* scopeBar, bool selected, const QString& item, long long group);
    // After the grid's bar reloaded for a search of a library container: its items are
    // set from the settings, without the delegate hearing of it (the interface refresh).
    void selectGroupScopeBarItemsFromUserDefaults(PMQuibScopeBar* scopeBar);
    // The grid's view options. A slider sender changes the size or spacing; PMNullObject()
    // announces the start of a drag and no sender its end.
    void changePreviewSize(QObject* sender);
    void changePreviewSizeWithColumnsDelta(long long delta);
    void changePreviewSpacing(QObject* sender);
    // The list mode button shows the list (0), the cover mode button covers (11), any
    // other sender previews (10).
    void changeGroupViewMode(QObject* sender);
    // The modifier keys held now (tests steer them).
    Qt::KeyboardModifiers currentModifierFlags() const;

    // The source list's data source and delegate (+SourceList.cpp). Children counts answer -1
    // for a movie record (never expanded).
    qsizetype outlineViewNumberOfChildrenOfItem(const platform::Value& item);
    platform::Value outlineViewChildOfItem(qsizetype child, const platform::Value& ofItem);
    bool outlineViewIsItemExpandable(const platform::Value& item);
    QString outlineViewObjectValueByItem(const platform::Value& item);
    bool outlineViewDisplayAsPseudoGroupItem(const platform::Value& item);
    bool outlineViewShouldShowOutlineCellForItem(const platform::Value& item);
    bool outlineViewShouldSelectItem(const platform::Value& item);
    bool outlineViewCanEditItem(const platform::Value& item);
    bool outlineViewShouldEditTableColumn(const platform::Value& item) { return outlineViewCanEditItem(item); }
    double outlineViewHeightOfRowByItem(const platform::Value& item);
    // The source list's selection as the save and the start-up see it.
    platform::ArrayPtr selectedLibraryListItems();
    // The expansion state of the source list, kept under "Expanded Library Containers".
    void storeExpansionStateOfLibraryItems(const platform::ArrayPtr& items, platform::Array& inArray);
    // The save's share: "Library Selection" and the expansion state (the list table, when
    // it is there, saves its own columns).
    void storeLibraryWindowStateForSave();

    // The source list's rows and the window's share of library updates
    // (PMLibraryWindowController.cpp). The item's row in the source list (-1: no row).
    qsizetype libraryListRowForItem(const platform::Value& item);
    // Selects the item's row (unless it is selected) and edits its name.
    void editNameOfLibraryItem(const platform::Value& item);
    // After an update: the source list reloaded, then the interface refreshed (while the
    // selections are frozen, when they are restored).
    void reloadInterfaceAfterLibraryUpdate();

    // The tables (+Tables.cpp), told apart by comparing the table with the outlets above.
    double tableViewHeightOfRow(PMAutoCompleteTableView* tableView, qsizetype row);
    // The items of a pop-up cell, rebuilt each time it is shown.
    void tableViewPopUpItems(PMAutoCompleteTableView* tableView, const QString& forTableColumn, qsizetype row,
                             std::vector<PMTableCellMenuItem>* items);
    QString tableViewToolTip(PMAutoCompleteTableView* tableView, const QString& forTableColumn, qsizetype row);
    // After an edit that ended with Tab: edits the column of the row on the next turn of
    // the event loop (also inside a modal panel), the row selected first when asked.
    void tableViewEditColumnAfterDelayIfTabInRow(PMAutoCompleteTableView* tableView, int editColumn, qsizetype row, bool selectRowFirst);
    // The context menu of the list's rows (the commands build it; until then none).
    QMenu* contextMenuForGroupListRowIndexes(const QList<qsizetype>& rowIndexes);
    QStringList controlTextViewCompletions(QObject* control, const QString& text, int partialWordStart, int partialWordLength,
                                           int* indexOfSelectedItem);

    // The manual order of any container (+GroupViewOrder.cpp).
    void storeSequenceForContainer(const platform::ArrayPtr& sequence, const PMLibraryContainerPtr& container);

    // The main window (+MainWindow.cpp, +StatusLine.cpp). It was moved or resized: the grid
    // fits itself and the frame is kept.
    void mainWindowDidResize();
    void saveMainWindowFrame();
    void restoreMainWindowFrame();
    // The window's header buttons (what `updateButtons` does once the window is there).
    void updateMainWindowButtons();
    // The library window's builder: makes the window, and puts the window's real calls
    // into the controller's hooks (the builder does it).
    static QWidget* makeMainWindow(QObject* owner);
    void installMainWindow(QWidget* window);
    // The manual order after a drag inside the grid.
    void storeSequenceForDragOperation(const platform::ArrayPtr& sequence, const QMimeData* pasteboard);


    // ---- The window's own steps, once the controller's (the controller's files in this
    // folder define them)

    // The interface refresh's steps (+InterfaceRefresh.cpp); the shown content's container
    // items, the header's outlets and what the last refresh resolved are this part's.
    // `formerMovies` and `formerSubgroups`: what was shown before, kept when the content is the same.
    platform::ArrayPtr updateGroupContent(bool computesGroupContent, bool hideSubgroups, bool hideFlattenedOnly, const platform::ArrayPtr& formerMovies,
                                          const platform::ArrayPtr& formerSubgroups);
    void showGroupContent(const PMLibraryContainerPtr& reference, const platform::ArrayPtr& items, bool showsScopeBar, bool showsSubgroups,
                          bool modeButtonsEnabled, bool modeButtonsHidden);
    void fillGroupViews(const platform::ArrayPtr& items, bool listMode, bool showsScopeBar, bool showsSubgroups);
    void layoutGroupHeader(const PMLibraryContainerPtr& reference, bool showsSubgroups);
    // The slider's knob where the tiles' width puts it, with as many columns as the grid
    // can show at the smallest width (known once the grid has its tiles' shapes).
    void placePreviewSizeSliderKnob(const PMLibraryContainerPtr& reference);
    // The window that holds the movie view floats above others with "Stay In Front".
    void updateWindowLevels();
    // The interface refresh's share of the container history (+History.cpp).
    void updateGroupItemsParentAndContainerHistory();

    // Group view state (+GroupViewState.cpp): the visible rectangles saved, restored or
    // stored, and the lower limit of preview widths (the update pipeline may change it).
    void saveRestoreOrStoreVisibleGroupViewRect(bool save, bool restore, const QRectF& rect);
    static double& minimumPreviewWidth();

    // Search (+Search.cpp): whether a search or sort of the shown content compares pictures.
    bool shownContentDependsOnImageHashes();
    void imageHashDidArrive();

    // View options (+ScopeBar.cpp). At launch, once the main window is there.
    void installViewOptions();
    static long long groupViewModeForSender(QObject* sender, QObject* listModeButton, QObject* coverModeButton);

    // The source list (+SourceList.cpp).
    void outlineViewSetObjectValue(const QString& objectValue, const platform::Value& byItem);
    void outlineViewWillDisplayCell(PMMovieCell& cell, const platform::Value& item);
    // The double action of the source list (the clicked row).
    void tableViewDidReceiveDoubleClickInRow(qsizetype row);
    // The source list's context menu (null rows: its empty space).
    QMenu* contextMenuForLibraryListRowIndexes(const QList<qsizetype>* rowIndexes);

    // The tables (+Tables.cpp): the shown container's list (group list) and the panels'
    // tables, as their data source and delegate.
    platform::Value tableViewObjectValue(PMAutoCompleteTableView* tableView, const QString& forTableColumn, qsizetype row);
    // Sets how the cell looks (the table filled in the selection and focus states).
    void tableViewWillDisplayCell(PMAutoCompleteTableView* tableView, PMTableCellAppearance& cell, const QString& forTableColumn, qsizetype row);
    // `doubleClick`: the list acts on the row's item instead of editing.
    bool tableViewShouldEditTableColumn(PMAutoCompleteTableView* tableView, const QString& identifier, qsizetype row, bool doubleClick);
    bool tableViewCanEditColumnWithIdentifier(PMAutoCompleteTableView* tableView, const QString& identifier, qsizetype row, bool doubleClick);
    // Stores an edit (`tracking`: a rating while the mouse is still down).
    void tableViewSetObjectValue(PMAutoCompleteTableView* tableView, const platform::Value& objectValue, const QString& forTableColumn,
                                 qsizetype row, bool tracking = false);
    bool tableViewShouldSelectRow(PMAutoCompleteTableView* tableView, qsizetype row);
    void tableViewDidClickTableColumn(PMAutoCompleteTableView* tableView, const QString& identifier);
    void tableViewDidReceiveDoubleClickInRow(PMAutoCompleteTableView* tableView, qsizetype row);
    // Completions of tag names and values for the edited table or token field.
    QStringList controlCompletionsForPrefix(QObject* control, const QString& prefix, int* indexOfSelectedItem);

private:
    // The edit's parts: the info tag tables, the smart criteria, the list.
    void setInfoTagTableObjectValue(PMAutoCompleteTableView* tableView, const platform::Value& objectValue, const QString& identifier,
                                    qsizetype row);
    void renameInfoTag(PMAutoCompleteTableView* tableView, const platform::DictionaryPtr& entry, QString text, qsizetype movies,
                       int valueColumn);
    void chooseNewInfoTagValues(const platform::DictionaryPtr& entry, const platform::Value& objectValue);
    void storeInfoTagValue(PMAutoCompleteTableView* tableView, const platform::DictionaryPtr& entry, const platform::Value& objectValue,
                           const QString& identifier, qsizetype row, const QString& text, QStringList values, qsizetype movies,
                           int valueColumn);
    void setSmartCriterionTableObjectValue(PMAutoCompleteTableView* tableView, const platform::Value& objectValue, const QString& identifier,
                                           qsizetype row);
    void setGroupListObjectValue(const platform::Value& objectValue, const QString& identifier, qsizetype row, bool tracking);

public:

Q_SIGNALS:
    // What the view options tell the window and the menus (they connect them; unconnected,
    // nothing happens): the preview size to trim to the grid, the library menu's filter
    // results to redo.
    void previewSizeNeedsTrim();
    void libraryMenuFilterResultsNeedUpdate();

public:
    // The main window's player area and its sizes (+WindowSizing.cpp).
    // "Custom Size", or the default size (stored) where it is unusable or overridden.
    QSizeF storedMainWindowSize();
    void restoreMainWindowSize(QSizeF size);
    // Gives the player area the stored size once the window is laid out.
    void restoreMainWindowSizeAfterFirstLayout(QSizeF size);
    // The picture's natural size (a still image's or the movie's), empty without one.
    QSizeF currentPictureNaturalSize();
    // A window's player area: its size, and its bottom above the window's bottom.
    QSizeF playerAreaSizeOfWindow(QWidget* window, double* getY = nullptr);

    // As a fresh process has it: no access installed, no freeze, no search shown.
    void resetForTesting();

private:
    // The controller that owns this part (its parent).
    PMMainController& owner() const;
    // The window's shares of the drop and maintenance code, and the windows' order.
    void installMainWindowDropAndMaintenanceCalls();
    void installWindowActivationOrder();

    std::shared_ptr<PMLibraryListAccess> _libraryListAccess;
    std::shared_ptr<PMGroupListAccess> _groupListAccess;
    long long _selectionFreezeLevel = 0;
    FrozenSelections _frozenSelections;
    PMLibraryContainerPtr _groupItemsParentOrSearchReferenceContainer;
    bool _scopeBarsFollowMainWindowDarkness = false;
    QPointer<QObject> _smartPlaylistDividerTagTokenField;
    QPointer<QWidget> _infoBatchRenameSwitch;

public:
    // The source list; it sets itself here when it is made, and its selection is followed.
    const QPointer<PMMovieOutlineView>& libraryListView() const { return _libraryListView; }
    void setLibraryListView(QPointer<PMMovieOutlineView> value);
    // The grid (tab 1); setting it connects it (below).
    const QPointer<PMGroupView>& groupView() const { return _groupView; }
    void setGroupView(QPointer<PMGroupView> value);
    // A grid's wiring: the window answers its questions, and its requests (delete, open a
    // group, ratings changed, selection, scrolling, a reorder) run the operations they ask
    // for. Visible rectangles are kept and restored for the window's own grid only.
    void connectGroupView(PMGroupView* view);
    // The list (tab 2).
    const QPointer<PMGroupTableView>& groupListTable() const { return _groupListTable; }
    void setGroupListTable(QPointer<PMGroupTableView> value) { _groupListTable = std::move(value); }
    const QPointer<PMGroupView>& inboxGroupView() const { return _inboxGroupView; }
    void setInboxGroupView(QPointer<PMGroupView> value) { _inboxGroupView = std::move(value); }
    // The main window's search field.
    const QPointer<QLineEdit>& searchField() const { return _searchField; }
    void setSearchField(QPointer<QLineEdit> value) { _searchField = std::move(value); }
    // Fetches more results of an online search.
    const QPointer<QWidget>& searchMoreButton() const { return _searchMoreButton; }
    void setSearchMoreButton(QPointer<QWidget> value) { _searchMoreButton = std::move(value); }
    const QPointer<QWidget>& groupBackButton() const { return _groupBackButton; }
    void setGroupBackButton(QPointer<QWidget> value) { _groupBackButton = std::move(value); }
    const QPointer<QWidget>& groupViewPreviewModeButton() const { return _groupViewPreviewModeButton; }
    void setGroupViewPreviewModeButton(QPointer<QWidget> value) { _groupViewPreviewModeButton = std::move(value); }
    const QPointer<QWidget>& groupViewListModeButton() const { return _groupViewListModeButton; }
    void setGroupViewListModeButton(QPointer<QWidget> value) { _groupViewListModeButton = std::move(value); }
    const QPointer<QWidget>& groupViewCoverModeButton() const { return _groupViewCoverModeButton; }
    void setGroupViewCoverModeButton(QPointer<QWidget> value) { _groupViewCoverModeButton = std::move(value); }
    const QPointer<QWidget>& smartGroupIncreaseRelativeDateCriteriaUnitsButton() const { return _smartGroupIncreaseRelativeDateCriteriaUnitsButton; }
    void setSmartGroupIncreaseRelativeDateCriteriaUnitsButton(QPointer<QWidget> value) { _smartGroupIncreaseRelativeDateCriteriaUnitsButton = std::move(value); }
    const QPointer<QWidget>& smartGroupDecreaseRelativeDateCriteriaUnitsButton() const { return _smartGroupDecreaseRelativeDateCriteriaUnitsButton; }
    void setSmartGroupDecreaseRelativeDateCriteriaUnitsButton(QPointer<QWidget> value) { _smartGroupDecreaseRelativeDateCriteriaUnitsButton = std::move(value); }
    const QPointer<QWidget>& smartGroupEditButton() const { return _smartGroupEditButton; }
    void setSmartGroupEditButton(QPointer<QWidget> value) { _smartGroupEditButton = std::move(value); }
    // The status line in the header, when the window has it there.
    const QPointer<QWidget>& groupStatusField() const { return _groupStatusField; }
    void setGroupStatusField(QPointer<QWidget> value) { _groupStatusField = std::move(value); }
    const QPointer<QWidget>& groupScopeBar() const { return _groupScopeBar; }
    void setGroupScopeBar(QPointer<QWidget> value) { _groupScopeBar = std::move(value); }
    const QPointer<QWidget>& libraryMenuFilterScopeBar() const { return _libraryMenuFilterScopeBar; }
    void setLibraryMenuFilterScopeBar(QPointer<QWidget> value) { _libraryMenuFilterScopeBar = std::move(value); }
    const QPointer<QWidget>& libraryMenuFilterField() const { return _libraryMenuFilterField; }
    void setLibraryMenuFilterField(QPointer<QWidget> value) { _libraryMenuFilterField = std::move(value); }
    const QPointer<QWidget>& previewSizeSlider() const { return _previewSizeSlider; }
    void setPreviewSizeSlider(QPointer<QWidget> value) { _previewSizeSlider = std::move(value); }
    const QPointer<QWidget>& libraryAddButton() const { return _libraryAddButton; }
    void setLibraryAddButton(QPointer<QWidget> value) { _libraryAddButton = std::move(value); }
    const QPointer<QWidget>& libraryDeleteButton() const { return _libraryDeleteButton; }
    void setLibraryDeleteButton(QPointer<QWidget> value) { _libraryDeleteButton = std::move(value); }
    const QPointer<QWidget>& infoTagDeleteButton() const { return _infoTagDeleteButton; }
    void setInfoTagDeleteButton(QPointer<QWidget> value) { _infoTagDeleteButton = std::move(value); }
    const QPointer<PMAutoCompleteTableView>& infoBatchRenameList() const { return _infoBatchRenameList; }
    void setInfoBatchRenameList(QPointer<PMAutoCompleteTableView> value) { _infoBatchRenameList = std::move(value); }
    const QPointer<PMAutoCompleteTableView>& infoTagTagList() const { return _infoTagTagList; }
    void setInfoTagTagList(QPointer<PMAutoCompleteTableView> value) { _infoTagTagList = std::move(value); }
    const QPointer<PMAutoCompleteTableView>& infoTagPropertyList() const { return _infoTagPropertyList; }
    void setInfoTagPropertyList(QPointer<PMAutoCompleteTableView> value) { _infoTagPropertyList = std::move(value); }
    const QPointer<PMAutoCompleteTableView>& smartPlaylistTagList() const { return _smartPlaylistTagList; }
    void setSmartPlaylistTagList(QPointer<PMAutoCompleteTableView> value) { _smartPlaylistTagList = std::move(value); }
    const QPointer<QComboBox>& downloadsContainerSelector() const { return _downloadsContainerSelector; }
    void setDownloadsContainerSelector(QPointer<QComboBox> value) { _downloadsContainerSelector = std::move(value); }
    PMIndexImageView* indexImageWell() const { return _indexImageWell; }
    void setIndexImageWell(PMIndexImageView* value) { _indexImageWell = value; }
    const QPointer<QWidget>& progressPanel() const { return _progressPanel; }
    void setProgressPanel(QPointer<QWidget> value) { _progressPanel = std::move(value); }
    QTimer* imageHashRerunTimer() const { return _imageHashRerunTimer; }
    void setImageHashRerunTimer(QTimer* value) { _imageHashRerunTimer = value; }
    bool isCorrectingLibrarySelection() const { return _isCorrectingLibrarySelection; }
    // A correction of the library selection is not entered again while one runs: null then,
    // else a hold that ends the correction when the last copy goes.
    [[nodiscard]] std::shared_ptr<void> beginCorrectingLibrarySelection()
    {
        if (_isCorrectingLibrarySelection)
            return nullptr;
        _isCorrectingLibrarySelection = true;
        return std::shared_ptr<void>(this, [](PMLibraryWindowController* window) { window->_isCorrectingLibrarySelection = false; });
    }
    // The identifier of the list column with the sort indicator.
    const QString& groupListSortColumn() const { return _groupListSortColumn; }
    void setGroupListSortColumn(QString value) { _groupListSortColumn = std::move(value); }
    const QString& groupListPrimarySortCriterion() const { return _groupListPrimarySortCriterion; }
    void setGroupListPrimarySortCriterion(QString value) { _groupListPrimarySortCriterion = std::move(value); }
    std::optional<QHash<QString, QString>>& groupViewRectStringsByID() { return _groupViewRectStringsByID; }
    const std::optional<QHash<QString, QString>>& groupViewRectStringsByID() const { return _groupViewRectStringsByID; }
    std::optional<QHash<QString, QString>>& groupListRectStringsByID() { return _groupListRectStringsByID; }
    const std::optional<QHash<QString, QString>>& groupListRectStringsByID() const { return _groupListRectStringsByID; }
    double previewSizeSliderMinimum() const { return _previewSizeSliderMinimum; }
    double previewSizeSliderMaximum() const { return _previewSizeSliderMaximum; }
    void setPreviewSizeSliderRange(double minimum, double maximum)
    {
        _previewSizeSliderMinimum = minimum;
        _previewSizeSliderMaximum = maximum;
    }
    const platform::ArrayPtr& groupSubgroupItems() const { return _groupSubgroupItems; }
    // The shown content is let go before the window is refreshed: no searched container, no
    // subgroups. Answers the subgroups let go, for the caller to release.
    [[nodiscard]] platform::ArrayPtr releaseSearchReferenceAndSubgroups()
    {
        _groupItemsParentOrSearchReferenceContainer = nullptr;
        return std::exchange(_groupSubgroupItems, platform::Array::make());
    }
    long long effectiveDisplayMode() const { return _effectiveDisplayMode; }
    void setEffectiveDisplayMode(long long value) { _effectiveDisplayMode = value; }
    // What the content's header shows, as the content's update decided it.
    bool groupShowsScopeBar() const { return _groupShowsScopeBar; }
    bool groupShowsSubgroups() const { return _groupShowsSubgroups; }
    bool groupModeButtonsEnabled() const { return _groupModeButtonsEnabled; }
    bool groupModeButtonsHidden() const { return _groupModeButtonsHidden; }
    void setGroupHeaderState(bool showsScopeBar, bool showsSubgroups, bool modeButtonsEnabled, bool modeButtonsHidden)
    {
        _groupShowsScopeBar = showsScopeBar;
        _groupShowsSubgroups = showsSubgroups;
        _groupModeButtonsEnabled = modeButtonsEnabled;
        _groupModeButtonsHidden = modeButtonsHidden;
    }
    int numberOfAppliedSearches() const { return _numberOfAppliedSearches; }
    void noteAppliedSearch() { ++_numberOfAppliedSearches; }
    bool canShowSidebarWhileDragging() const { return _canShowSidebarWhileDragging; }
    void setCanShowSidebarWhileDragging(bool value) { _canShowSidebarWhileDragging = value; }
    // Front first; a window that gets the focus comes to the front (closed ones drop out).
    const QList<QPointer<QWidget>>& windowActivationOrder() const { return _windowActivationOrder; }
    void noteWindowActivated(QWidget* window);
    const std::function<void()>& libraryMenuNeedsUpdate() const { return _libraryMenuNeedsUpdate; }
    void setLibraryMenuNeedsUpdate(std::function<void()> value) { _libraryMenuNeedsUpdate = std::move(value); }
    const std::function<void(bool hide, bool inResponseToUserActivity, bool tileGroupView)>& hideSidebar() const { return _hideSidebar; }
    void setHideSidebar(std::function<void(bool hide, bool inResponseToUserActivity, bool tileGroupView)> value) { _hideSidebar = std::move(value); }
    const std::function<Qt::KeyboardModifiers()>& currentModifierFlagsOverride() const { return _currentModifierFlagsOverride; }
    void setCurrentModifierFlagsOverride(std::function<Qt::KeyboardModifiers()> value) { _currentModifierFlagsOverride = std::move(value); }

private:
    std::unique_ptr<PMGroupViewDelegate> _groupViewDelegate;
    QPointer<PMMovieOutlineView> _libraryListView;
    QPointer<PMGroupView> _groupView;
    QPointer<PMGroupTableView> _groupListTable;
    QPointer<PMGroupView> _inboxGroupView;
    QPointer<QLineEdit> _searchField;
    QPointer<QWidget> _searchMoreButton;
    QPointer<QWidget> _groupBackButton;
    QPointer<QWidget> _groupViewPreviewModeButton;
    QPointer<QWidget> _groupViewListModeButton;
    QPointer<QWidget> _groupViewCoverModeButton;
    QPointer<QWidget> _smartGroupIncreaseRelativeDateCriteriaUnitsButton;
    QPointer<QWidget> _smartGroupDecreaseRelativeDateCriteriaUnitsButton;
    QPointer<QWidget> _smartGroupEditButton;
    QPointer<QWidget> _groupStatusField;
    QPointer<QWidget> _groupScopeBar;
    QPointer<QWidget> _libraryMenuFilterScopeBar;
    QPointer<QWidget> _libraryMenuFilterField;
    QPointer<QWidget> _previewSizeSlider;
    QPointer<QWidget> _libraryAddButton;
    QPointer<QWidget> _libraryDeleteButton;
    QPointer<QWidget> _infoTagDeleteButton;
    QPointer<PMAutoCompleteTableView> _infoBatchRenameList;
    QPointer<PMAutoCompleteTableView> _infoTagTagList;
    QPointer<PMAutoCompleteTableView> _infoTagPropertyList;
    QPointer<PMAutoCompleteTableView> _smartPlaylistTagList;
    QPointer<QComboBox> _downloadsContainerSelector;
    PMIndexImageView* _indexImageWell = nullptr;
    QPointer<QWidget> _progressPanel;
    QTimer* _imageHashRerunTimer = nullptr;
    bool _isCorrectingLibrarySelection = false;
    QString _groupListSortColumn;
    QString _groupListPrimarySortCriterion;
    std::optional<QHash<QString, QString>> _groupViewRectStringsByID;
    std::optional<QHash<QString, QString>> _groupListRectStringsByID;
    double _previewSizeSliderMinimum = 0;
    double _previewSizeSliderMaximum = 0;
    platform::ArrayPtr _groupSubgroupItems = platform::Array::make();
    long long _effectiveDisplayMode = 10;
    bool _groupShowsScopeBar = false;
    bool _groupShowsSubgroups = true;
    bool _groupModeButtonsEnabled = false;
    bool _groupModeButtonsHidden = true;
    int _numberOfAppliedSearches = 0;
    bool _canShowSidebarWhileDragging = false;
    QList<QPointer<QWidget>> _windowActivationOrder;
    std::function<void()> _libraryMenuNeedsUpdate;
    std::function<void(bool hide, bool inResponseToUserActivity, bool tileGroupView)> _hideSidebar;
    std::function<Qt::KeyboardModifiers()> _currentModifierFlagsOverride;

    // ---- Playback's share: the interface refresh's counters and observer, and whether the
    // playback part's requests are connected to the window.
public:
    // A refresh starts (counted; a refresh may run inside another) and ends: true when the
    // outermost one ended.
    void userInterfaceRefreshWillStart()
    {
        ++_userInterfaceRefreshDepth;
        ++_userInterfaceRefreshCount;
    }
    bool userInterfaceRefreshDidEnd() { return --_userInterfaceRefreshDepth == 0; }
    int userInterfaceRefreshDepth() const { return _userInterfaceRefreshDepth; }
    // How many interface refreshes and status updates ran (tests count them).
    int userInterfaceRefreshCount() const { return _userInterfaceRefreshCount; }
    int statusFieldsUpdateCount() const { return _statusFieldsUpdateCount; }
    void statusFieldsDidUpdate() { ++_statusFieldsUpdateCount; }
    // An observer that tests and benchmarks set, told at the end of every refresh that was
    // asked for (not of the one its restored selection runs inside it).
    const std::function<void()>& updateUserInterfaceHook() const { return _updateUserInterfaceHook; }
    void setUpdateUserInterfaceHook(std::function<void()> hook) { _updateUserInterfaceHook = std::move(hook); }
    bool playbackControllerIsConnected() const { return _playbackControllerIsConnected; }
    void setPlaybackControllerIsConnected(bool connected) { _playbackControllerIsConnected = connected; }

private:
    std::function<void()> _updateUserInterfaceHook;
    int _userInterfaceRefreshDepth = 0;
    int _userInterfaceRefreshCount = 0;
    int _statusFieldsUpdateCount = 0;
    bool _playbackControllerIsConnected = false;
};
