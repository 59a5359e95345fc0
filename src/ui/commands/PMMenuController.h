// The menu controller: the main menu's validation as a table of rules from action to
// predicate, the context menus' builders, one per menu, and the keys that drive browsing
// and playing. The main controller owns it and forwards its menu operations here.
#pragma once

#include "platform/Image.h"
#include "platform/Value.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PMMainController;
class PMGroupViewTile;
class PMMovieRepresentationPrototype;
class PMLibraryContainer;
class QAction;
class QMenu;
class QMenuBar;
class QRect;
class QWidget;

class PMMenuController : public QObject {
    Q_OBJECT
public:
    explicit PMMenuController(PMMainController& controller, QObject* parent = nullptr);
    ~PMMenuController() override;

    // ---- Validation of the main menu's items --------------------------------------------
    // Enabled, and the item's state, title and visibility set on the way.
    bool validateMainMenuItem(QAction* item);
    // Whether validation decides about the action itself (every command of the menus
    // does); an action it does not know is never enabled.
    static bool validationKnowsAction(const QString& action);
    // The actions the table has a rule for (each other known action is always enabled).
    static QStringList actionsWithRules();

    // ---- Context menus ----------------------------------------------------------------------
    // The one builder of the context menus' items for the clicked items; a new menu
    // "Context" without one. Items carry what they act on.
    QMenu* populateContextMenu(QMenu* menu, const platform::ArrayPtr& items, const platform::ArrayPtr& infoPool, const PMGroupViewTile* previewView,
                               bool addAspectRatioMenu, bool addSortAndRearrangeMenus);
    // One builder per menu: the current movie's (nil without one), the grid's tiles and
    // background, the list's rows, and the sidebar's rows (its own options on empty space).
    QMenu* contextMenuForCurrentMovie();
    QMenu* contextMenuForGroupViewItems(const platform::ArrayPtr& items, const PMGroupViewTile* previewView);
    QMenu* contextMenuForGroupListRows(const QList<qsizetype>& rows);
    QMenu* contextMenuForLibraryListRows(const QList<qsizetype>* rows);

    // ---- Submenus of the main menu, refilled or re-checked as they open, one each ----------
    void refillLastWatchedMenu(QMenu* menu);
    void refillOpenWithMenu(QMenu* menu);
    // The presentation mode and playback controls menus: the item whose tag is the
    // setting's value ticked.
    void checkModeMenuItems(QMenu* menu, const QString& key);
    void checkRatingMenuItems(QMenu* menu);
    void refillLayoutMenu(QMenu* menu);
    void refillExperimentalViewMenu(QMenu* menu);

    // ---- Keys -------------------------------------------------------------------------------
    // The keys that drive browsing and playing, offered before the focus widget sees them.
    // True when taken.
    bool handleKeyDown(class QKeyEvent* event, bool isRemoteInterfaceEvent);
    // Opens each movie with its own application (Shift-Return).
    bool openMovieRepresentationsWithTheirApplications(const platform::ArrayPtr& movies);
    // What Space does outside playback: the Quick Look panel when there is one, else a beep.
    void toggleQuickLookFromKeyboard();

    // ---- The library menu: the menu, its filter field's row (kept for the whole run) and
    // what fills it --------------------------------------------------------------------------
    QPointer<QMenu>& libraryMenu() { return _libraryMenu; }
    void setLibraryMenu(const QPointer<QMenu>& menu) { _libraryMenu = menu; }
    QPointer<QWidget>& libraryMenuFilterRow() { return _libraryMenuFilterRow; }
    platform::DictionaryPtr& libraryMenuPopulator() { return _libraryMenuPopulator; }
    // Whether full screen takes the modern key equivalent (the main menu's builder decides).
    bool useModernFullScreenKeyboardEquivalent() const { return _useModernFullScreenKeyboardEquivalent; }
    void setUseModernFullScreenKeyboardEquivalent(bool modern) { _useModernFullScreenKeyboardEquivalent = modern; }
    // "Go to Time": the time is read as hours, minutes and seconds ("1:02:03.5", "62:03",
    // "3723"); nothing for any other text.
    static std::optional<double> secondsFromTimeString(const QString& text);
    // "Go to Time": tests answer the question instead of the user (the empty text: cancelled).
    void setGoToTimeOverride(std::function<QString(const QString& currentTime)> answer) { _goToTimeOverride = std::move(answer); }
    const std::function<QString(const QString& currentTime)>& goToTimeOverride() const { return _goToTimeOverride; }

    // ---- The current frame's commands --------------------------------------------------------
    // The visible area ({"x", "y", "w", "h"}: fractions, origin at the lower left) that the
    // area covers of the full rectangle, both top-down in screen points; null when equal.
    static platform::DictionaryPtr visibleAreaOfArea(const QRectF& area, const QRectF& full);
    // The part of the picture (showing the full rectangle) that the area covers, given the
    // ratio when one is asked for; the picture itself when there is nothing to cut.
    static platform::ImagePtr imageOfArea(const platform::ImagePtr& image, const QRectF& area, const QRectF& full, std::optional<double> aspectRatio);
    // The name a saved frame is offered under: "Name.mov (1'02'03.456)", safe as a file name.
    static QString savedFrameFilename(const QString& displayNameWithExtension, double seconds);

    // ---- The context browsers ("Similar" and "Other Contexts") ------------------------------
    // `PMTagBrowserPopulator`: the dictionary a browser submenu carries, {"_TagBrowserMenuDelegate_"
    // or "_ContextBrowserMenuDelegate_": the movie, "Tag", "Header", "Lowercase Tag Names", "Value"}.
    static platform::DictionaryPtr PMTagBrowserPopulator(const platform::Value& movie, bool contextBrowser);
    // The lower-case names of the tags "Similar" offers for the movie, sorted.
    static QStringList similarTagNamesOfMovieRepresentation(PMMovieRepresentationPrototype& movie);
    // The depth a browser's entry stands at (an int property of its menu item).
    static constexpr const char* menuItemIndentationLevelProperty() { return "PMIndentationLevel"; }

    // ---- The main menu's commands and submenus -----------------------------------------
    // Puts the main menu's built actions into the controller's actions.
    void installMenuCommands();
    // The about panel and the update commands of the menu bar.
    void installServiceCommands(QMenuBar* bar);
    // The library folder submenu.
    void populateLibraryFolderMenu(QMenu* menu);
    // Whether the submenu's content can be made yet (its builder exists).
    bool canPopulateMenu(const QMenu* menu) const;
    // The movies a command acts on: those the item stands for, else the selection, else
    // (nothing selected in the list or the grid) what the grid shows. A command that
    // rewrites each movie (a rating, an orientation) takes the selection alone: one
    // keystroke with nothing selected must not rewrite every shown movie.
    platform::ArrayPtr infoMovieRepresentationsForMenuItem(const QAction* item, bool orShownItems = true);
    platform::ArrayPtr selectedInfoMovieRepresentationsSorted(bool sorted);
    // The list's columns menu: known, fixed and per-tag columns.
    void populateColumnMenu(QMenu* menu);
    // The time slider's editing menu (nil without a relevant duration).
    QMenu* menuForSlider(QWidget* slider);
    void setPresentationModeFromMenuItem(int tag);
    void addContainer(QObject* sender);
    // Quit from the menu: the quit sequence, then the end of the program when it agrees.
    void terminate();
    // A picture of that part of the screen (empty: the whole screen).
    platform::ImagePtr screenshotWithScreenRect(const QRect& rect);

    // ---- The library menu (PMMainController+LibraryMenu.cpp): the whole library as
    // submenus filled as they open, with its own filter field and criteria ----------------
    // Fills a menu with library items (none: the library or its filter's matches).
    void populateLibraryMenu(QMenu* menu, const platform::ArrayPtr& items);
    // Makes (item nil: appends) the menu item of one library item; NO stops the listing.
    bool updateLibraryMenuItem(QAction* item, QMenu* inMenu, const platform::Value& libraryItem, qsizetype atIndex, bool isFiltered,
                               const platform::ArrayPtr& siblings);
    void showLibraryItemFromMenuItem(const platform::Value& representedObject);
    // Adds the library menu to the menu bar (before "Window").
    void installLibraryMenu(QMenuBar* bar);
    // Adds the menu of the folder "Browse Directory" names to the menu bar (before "Window"),
    // and makes it show that folder, or hides it when the setting names none.
    void installBrowseMenu(QMenuBar* bar);
    void updateBrowseMenu();

    // ---- The library folder menu's dry runs (PMMainController+LibraryMenus.cpp) -----------
    // What the organiser's dry runs found for the library folder menu.
    struct LibraryFolderDryRunAnswer {
        bool valid = false;
        bool unorganized = false;       // files inside the library folders not where they belong
        QStringList unorganizedPaths;   // for the debug log
        QStringList nonLibraryFiles;    // files of the library folders that the library lacks
        bool outside = false;           // files of the library outside the library folders
        quint64 generation = 0;         // the library state it answers for
    };
    const LibraryFolderDryRunAnswer& libraryFolderDryRun() const { return _libraryFolderDryRun; }
    quint64 libraryFolderGeneration() const { return _libraryFolderGeneration; }
    quint64 libraryFolderDryRunRunning() const { return _libraryFolderDryRunRunning; }
    // Starts the dry runs for the library as it is, unless they run or answered already.
    void startLibraryFolderDryRun();
    struct LibraryFolderWalk;
    void continueLibraryFolderDryRun();
    void finishLibraryFolderDryRun(quint64 generation, const QList<std::pair<QString, QString>>& unorganized,
                                   const QList<std::pair<QString, QString>>& outside);
    // The library changed: the answer is out of date and is asked again soon.
    void libraryFolderDryRunNeedsUpdate();

    // Whether the chosen movies can be merged (the merge item's kept answer).
    struct MergeableSelectionAnswer {
        std::vector<platform::Value> items; // held: no other object can take their addresses
        quint64 updates = 0, edits = 0;
        bool valid = false;
        bool mergeable = false;
        bool movies = false; // a sequence of movies (else sets of duplicate references)
    };
    const MergeableSelectionAnswer& mergeableSelectionAnswer(const platform::ArrayPtr& items);

    // ---- Context menus (PMMainController+ContextMenus.cpp) ----------------------------------
    // The "Index Image" submenu of a clicked tile's hover frame.
    void addIndexImageSubmenu(QMenu* menu, const platform::Value& movie, const PMGroupViewTile& tile);
    // The movies' common rating ticked, the others among them mixed; added under "Rating".
    QMenu* addRatingSubmenuForMovieRepresentations(const platform::ArrayPtr& movies, QMenu* toMenu);
    // Tag 1 marks every movie opened; tag 0 forgets their plays (and their history entries).
    void setWatchedFromMenuItem(QObject* sender);
    void addTagValueSwitchesToContextMenu(QMenu* menu, const platform::ArrayPtr& movies, QMenu** getMetadataMenu);
    // The Open With menus: the applications, their default, the switches hiding some.
    void populateOpenWithMenu(QMenu* menu, const platform::ArrayPtr& movies, const platform::DictionaryPtr& applications, const QString& common,
                              bool everyMoviePresent, bool always = false);
    // Puts the builders into the views' hooks (those not installed otherwise).
    void installContextMenus();

    // ---- The context browsers' menus (PMMenuController+ContextBrowsers.cpp) -----------------
    // A submenu that the populator fills anew each time it is about to open.
    QMenu* tagBrowserMenuWithTitle(const QString& title, const platform::DictionaryPtr& populator, QWidget* parent);
    void menuNeedsUpdateForTagBrowserPopulator(QMenu* menu, const platform::DictionaryPtr& populator);
    void populateTagMatchMenu(QMenu* menu, const platform::DictionaryPtr& populator);
    void populateTagMatchMenu(QMenu* menu, const platform::DictionaryPtr& populator, const QString& tag);
    // The filtered movies but `except` that carry every value of every tag.
    QList<platform::Value> matchingMovieRepresentations(const platform::Value& except,
                                                        const QList<QPair<QString, QStringList>>& lowercaseValuesByLowercaseTag);
    void populateContextMatchMenu(QMenu* menu, const platform::DictionaryPtr& populator);
    // One container and its subgroups; true when it added items.
    bool populateContextMatchMenu(QMenu* menu, const platform::Value& forMovieRepresentation, const std::shared_ptr<PMLibraryContainer>& fromChildrenOfContainer,
                                  bool alwaysIncludeReference, long long indexPriority, int indentationLevel);
    // What the browsers' items send (reveal a movie or an item).
    void installContextBrowserCommands();

    // Tests: a new library; the library folder's last answer speaks of the old one.
    void resetForTesting();

private:
    // What the sections of a context menu read: the clicked items and the movies they
    // stand for; the delete item's title, set by the section that knows better.
    struct ContextMenuScope {
        platform::ArrayPtr items;
        platform::ArrayPtr infoPool;
        const PMGroupViewTile* previewView = nullptr;
        bool addAspectRatioMenu = false;
        bool addSortAndRearrangeMenus = false;
        qsizetype itemCount = 0;
        platform::Value clicked;
        class PMLibraryContainer* container = nullptr;
        platform::ArrayPtr movies;
        qsizetype movieCount = 0;
        class PMMovieRepresentationPrototype* movie = nullptr; // the one movie
        QString deleteTitle;
    };
    void addPresentationModeItems(QMenu* menu, ContextMenuScope& s);
    void addContainerItems(QMenu* menu, ContextMenuScope& s);
    // True when the items are online: the menu is complete.
    bool addOnlineItems(QMenu* menu, ContextMenuScope& s);
    void addMovieInfoItems(QMenu* menu, ContextMenuScope& s);
    void addSeriesAndFilterItems(QMenu* menu, ContextMenuScope& s);
    void addTurnAndCropItems(QMenu* menu, ContextMenuScope& s);
    void addPreviewCropItems(QMenu* menu, ContextMenuScope& s);
    void addOriginalAddressAndChapterItems(QMenu* menu, ContextMenuScope& s);
    void addOpenWithItems(QMenu* menu, ContextMenuScope& s);
    void addOpenedStateItems(QMenu* menu, ContextMenuScope& s);
    void addQuickLookItem(QMenu* menu, ContextMenuScope& s);
    void addPlayAsMovieItem(QMenu* menu, ContextMenuScope& s);
    void addRevealItems(QMenu* menu, ContextMenuScope& s);
    void addConvertedMovieItems(QMenu* menu, ContextMenuScope& s);
    void addMoveAndDeleteItems(QMenu* menu, ContextMenuScope& s);
    void addSortItems(QMenu* menu, ContextMenuScope& s);

    // What every rule may read: the windows, the current movie and the player, gathered once
    // per validation.
    struct Validation;
    using Rule = bool (*)(Validation& v);
    static const QHash<QString, Rule>& rules();
    // The rules by the part of the program they serve: the library and the info panel, the
    // views and windows, playback, the current movie and the selections.
    static void addLibraryRules(QHash<QString, Rule>& t);
    static void addWindowRules(QHash<QString, Rule>& t);
    static void addPlaybackRules(QHash<QString, Rule>& t);
    static void addCurrentMovieRules(QHash<QString, Rule>& t);
    bool validateItemWithSubmenu(Validation& v, QMenu* submenu);
    // The aspect ratio menu's first item takes the title and tag of the menu's first item
    // now; false when that has no action.
    bool followAspectRatioMenu(Validation& v);

    // The keys' handlers, one per key or group of keys, each true when it takes the press.
    struct KeyPress;
    bool handleReturnKey(KeyPress& k);
    bool handleSpaceKey(KeyPress& k);
    bool handleUpOrDownKey(KeyPress& k);
    bool handleLeftOrRightKey(KeyPress& k);
    bool handleEnterKey(KeyPress& k);
    bool handleEscapeKey(KeyPress& k);
    bool handleScrollKey(KeyPress& k);

    PMMainController& c;
    QPointer<QMenu> _libraryMenu;
    QPointer<QWidget> _libraryMenuFilterRow;
    platform::DictionaryPtr _libraryMenuPopulator;
    // The full-screen item goes where the placeholder stands, once.
    QPointer<QAction> fullScreenMenuItemPlaceholder;
    bool _useModernFullScreenKeyboardEquivalent = false;
    std::function<QString(const QString& currentTime)> _goToTimeOverride;
    LibraryFolderDryRunAnswer _libraryFolderDryRun;
    quint64 _libraryFolderGeneration = 1;  // counts library updates
    quint64 _libraryFolderDryRunRunning = 0; // the generation being answered (0: none)
    std::shared_ptr<LibraryFolderWalk> _libraryFolderWalk;
    MergeableSelectionAnswer _mergeableSelectionAnswer;
};
