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
#include <optional>
#include <utility>

class PMMainController;
class PMGroupViewTile;
class PMMovieRepresentationPrototype;
class QAction;
class QMenu;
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

Q_SIGNALS:
    // The organiser's dry runs answered for the library folder menu (refilled first when
    // it is open).
    void libraryFolderDryRunAnswered();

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
};
