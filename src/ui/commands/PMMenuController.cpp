// The one validation of every command of the main menu that reaches the controller: items
// with a submenu by their submenu, then a table of rules from action to predicate. A rule
// answers whether the item is enabled and sets its state, title and visibility on the way.
#include "ui/commands/PMMenuController.h"

#include "ui/commands/PMActionNames.h"
#include "platform/ResponderChain.h"
#include "ui/commands/PMMenuValidationSupport.h"
#include "foundation/PMSettingsKeys.h"
#include "ui/commands/PMMenuQueries.h"
#include "ui/commands/PMServiceCommands.h"

#include "foundation/PMLog.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "playback/PMMovieView.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackControls.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupView.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <cmath>
#include <memory>
#include <initializer_list>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::UserDefaults;
using platform::Value;
using namespace pmmenus;

namespace {

// Looks the text up in the translation context "PMMainController", so a title used here must be
// listed under that context. Qt hands back the source text when it finds no translation.
QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

// Writes the title only when it differs, which spares the action a needless change notice. An item
// in the mixed state is left alone, because its text then carries the dash and would never equal
// the plain title. A rule that may leave the item mixed therefore cannot count on a new title
// being set.
void setTitle(QAction* item, const char* title)
{
    const QString text = localized(title);
    if (item->text() != text && !platform::menuItemMixedState(item))
        item->setText(text);
}

} // namespace

namespace pmmenus {

// 1 on, 0 off, -1 mixed (a dash in front of the title).
void setItemState(QAction* item, int state)
{
    // A mixed item is made checkable and returns early, so its check mark stays as it was and only
    // the mixed mark is added.
    if (state < 0) {
        item->setCheckable(true);
        platform::setMenuItemMixedState(item, true);
        return;
    }
    // The mixed mark goes first, otherwise an item moving from -1 to 0 or 1 would keep it.
    platform::setMenuItemMixedState(item, false);
    if (state > 0)
        item->setCheckable(true);
    // State 0 does not make a plain item checkable, so a command that was never on gets no check
    // box. One that has been on stays checkable and is merely unchecked.
    if (item->isCheckable())
        item->setChecked(state > 0);
}

// Tries each value as a movie and then as a container, and skips those that are neither. One
// online item is enough for true, and a null list answers false.
bool hasOnlineItem(const ArrayPtr& items)
{
    if (!items)
        return false;
    for (const Value& v : *items) {
        if (PMLibraryItem* item = PMMovie(v); item && item->isOnlineItem())
            return true;
        if (PMLibraryItem* item = PMContainer(v); item && item->isOnlineItem())
            return true;
    }
    return false;
}

// A null list counts as empty, so the rules can compare the number without testing the pointer
// first.
qsizetype count(const ArrayPtr& items)
{
    return items ? items->count() : 0;
}

// Qt still reports a minimized window as visible, so that case is excluded separately. A null
// window is not visible.
bool isVisible(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized();
}

// Takes one snapshot of the windows for a whole validation. The key window is whichever window of
// the application is active, a panel included, while appMain can only be a document window: the
// main window, the player's or the dedicated player window.
Windows windowsOf(PMMainController& c)
{
    Windows w;
    w.main = c.mainWindow();
    // The player's window is the top-level window the view sits in at this moment, so it follows
    // the view when that is moved to another window.
    w.player = c.playbackController().playerView() ? c.playbackController().playerView()->window() : nullptr;
    w.key = QApplication::activeWindow();
    const auto isDocument = [&](QWidget* window) {
        return window && (window == w.main || window == w.player || window == c.playbackController().dedicatedPlayerWindow().data());
    };
    // An active document window is taken directly. When a panel or nothing is active, the first
    // visible document window in the order given by orderedWindows() takes its place, so commands
    // keep their target while a panel has the focus.
    if (isDocument(w.key) && isVisible(w.key)) {
        w.appMain = w.key;
    } else {
        for (QWidget* window : c.libraryLifecycle().orderedWindows()) {
            if (isDocument(window) && isVisible(window)) {
                w.appMain = window;
                break;
            }
        }
    }
    return w;
}

} // namespace pmmenus

// The controller is held by reference as c and must outlive this object.
PMMenuController::PMMenuController(PMMainController& controller, QObject* parent)
    : QObject(parent)
    , c(controller)
{
}

PMMenuController::~PMMenuController() = default;

// The controller's forwarders for the library window's folder, which sits below this one.
void PMMainController::addContainer(QObject* sender)
{
    menuController().addContainer(sender);
}

QMenu* PMMainController::menuForSlider(QWidget* slider)
{
    return menuController().menuForSlider(slider);
}

// A new library: the library folder's last answer speaks of the old one.
void PMMenuController::resetForTesting()
{
    _libraryFolderDryRun = LibraryFolderDryRunAnswer();
    _libraryFolderWalk.reset();
    _libraryFolderDryRunRunning = 0;
    // The generation moves on while the other members go back to their initial values, so a number
    // noted before the reset no longer matches it.
    ++_libraryFolderGeneration;
}

// ---- Validation -------------------------------------------------------------------------

struct PMMenuController::Validation {
    // Gathers once what many rules ask for; a new one is built for each item validated. Members
    // are initialized in the order of their declaration, not of this list, and several depend on
    // earlier ones: hasVideo on current, hasPlayer on content, the window flags on w,
    // gridInMainWindow on grid. Keep that order when adding or moving a member.
    Validation(PMMainController& controller, QAction* menuItem)
        : c(controller)
        , item(menuItem)
        , d(UserDefaults::standard())
        , w(windowsOf(controller))
        , covers(PMGroupView::coverMode())
        , automaticNames(PMCachedSettings::determineNamesAutomatically)
        , current(PMMovie(controller.playbackController().currentMovieRepresentation()))
        , hasVideo(current && controller.playbackController().currentMovieHasVideo())
        , content(controller.playbackController().playerViewContent())
        , hasPlayer(content.moviePlayer != nullptr || controller.playbackController().playerViewHasMoviePlayer())
        , playerWindowVisible(isVisible(w.player))
        , playerWindowIsMain(w.player && w.player == w.appMain)
        , grid(w.main ? w.main->findChild<PMGroupView*>() : nullptr)
        , gridInMainWindow(grid && w.main == w.appMain)
        , popUp(isPopUpMenuItem(menuItem))
    {
    }

    PMMainController& c;
    QAction* item;
    UserDefaults& d;
    const Windows w;
    const bool covers;
    const bool automaticNames;
    // Null when no movie is current. hasVideo is true only with a movie here, so code that has
    // tested hasVideo may use this pointer without another test.
    PMMovieRepresentationPrototype* const current;
    const bool hasVideo;
    PMPlayerViewContent& content;
    // True also when only the controller reports a player, so player() can still be null. Rules
    // that read the rate test the pointer itself instead of this flag.
    const bool hasPlayer;
    const bool playerWindowVisible;
    // The first test keeps two null windows from counting as equal.
    const bool playerWindowIsMain;
    // The grid and the list share the library window's content; the grid stands for both.
    PMGroupView* const grid;
    const bool gridInMainWindow;
    const bool popUp;
    // The item's action, tag and object, read after the item followed its menu.
    QString a;
    qint64 tag = 0;
    Value represented;

    // Whether there is a frame to use. With a player the answer is yes; without one, an image must
    // stand in for the movie and the cached duration must be at least 1, so 0.5 answers no.
    bool currentFrameCondition() const
    {
        if (!hasVideo || !playerWindowVisible)
            return false;
        if (hasPlayer)
            return true;
        return content.movieReplacingImage && current->durationIfCached(true) >= 1;
    }
    // The list is asked for again at each call and not kept, so a rule that needs it more than
    // once holds it in a local.
    ArrayPtr infoItems() const { return c.menuController().infoMovieRepresentationsForMenuItem(item); }
    // The movies a rating or an orientation would rewrite: never what the grid shows.
    ArrayPtr selectedInfoItems() const { return c.menuController().infoMovieRepresentationsForMenuItem(item, false); }
    bool smartPlaylistPanelVisible() const { return pmmenus::isSmartPlaylistPanelVisible(c); }
    bool searchFieldHidden() const { return pmmenus::isSearchFieldHidden(c); }
    bool playerCondition() const { return hasVideo && !c.playbackController().isPresenting() && playerWindowIsMain; }
    // An item in a pop-up menu passes wherever the player's window is; one in the menu bar needs
    // that window to be the main one.
    bool playerOrPopUp() const { return popUp || playerWindowIsMain; }
    const platform::media::Player* player() const { return content.moviePlayer.get(); }
    // First is the start and second the end of the range on the time slider. The rules take an end
    // above 0 to mean that something is selected.
    std::pair<double, double> selection() const
    {
        return c.playbackController().timeSliderSelection();
    }
    // Without a current movie, or when its record yields no movie object, the answer is no.
    bool movieCanBeEdited() const
    {
        const PMPlaybackMoviePtr movie = current ? PMExistingMovieOfRecord(current) : nullptr;
        return movie && movie->canEdit();
    }
};

// Returns whether the item is enabled and updates its look on the way. The order matters: an item
// with a submenu never reaches the rule table, and the items known by identity or property are
// handled before their action is looked up.
bool PMMenuController::validateMainMenuItem(QAction* item)
{
    if (!item)
        return false;
    Validation v(c, item);

    // 1. Items with a submenu: by identity first, then by their submenu.
    if (QMenu* submenu = item->menu())
        return validateItemWithSubmenu(v, submenu);

    // 2. The dedicated player window item.
    if (item == c.mainMenu().dedicatedPlayerWindowMenuItem) {
        // The check shows the opposite of the preference: with SingleWindowMode set the item is
        // off, without it the item is on.
        setItemState(item, v.d.boolForKey(prefs::keys::SingleWindowMode) ? 0 : 1);
        return !c.playbackController().isPresenting();
    }

    // The first item of the aspect ratio menu keeps its shortcut: it follows the movie and
    // the player's area as they are when the key is pressed.
    if (item->property("PMAspectRatioLockItem").toBool()) {
        // Tested before the menu is followed, so no temporary menu is built when there is no
        // picture or no visible player window.
        if (!v.hasVideo || !v.playerWindowVisible)
            return false;
        if (!followAspectRatioMenu(v))
            return false;
    }

    // 3. By action: its rule, else on when validation knows the action (it can always be
    // given) and off for anything unknown.
    v.a = platform::menuItemAction(item);
    v.tag = platform::menuItemTag(item);
    v.represented = platform::menuItemRepresentedObject(item);
    const QHash<QString, Rule>& table = rules();
    if (const auto rule = table.constFind(v.a); rule != table.cend())
        return (*rule)(v);
    // An item without an action stays off, whatever validationKnowsAction says of an empty name.
    return PMMenuController::validationKnowsAction(v.a) && !v.a.isEmpty();
}

// Decides whether a submenu may be opened. Known submenus are matched against the outlets of the
// main menu; one that matches none is enabled once canPopulateMenu() has accepted it.
bool PMMenuController::validateItemWithSubmenu(Validation& v, QMenu* submenu)
{
    QAction* item = v.item;
    const PMMainMenuOutlets& m = c.mainMenu();
    // Judged by the entries the submenu already holds and before canPopulateMenu() is asked, so
    // the chapters must be filled in by the time this runs.
    if (item == m.chaptersMenuItem)
        return !submenu->actions().isEmpty();
    if (!canPopulateMenu(submenu))
        return false;
    if (submenu == m.lastWatchedMenu)
        return count(c.lastWatchedMovieRepresentations()) > 0;
    if (submenu == m.ratingMenu) {
        // The list leaves out what the grid merely shows, and a single online item in it turns the
        // whole menu off.
        const ArrayPtr items = v.selectedInfoItems();
        return count(items) > 0 && !hasOnlineItem(items);
    }
    if (submenu == m.currentFrameMenu)
        return v.currentFrameCondition();
    if (submenu == m.findMenu) {
        // With the library window active, the menu depends on the search field being shown.
        // Otherwise only an active player window turns it off; a panel, or no active window at
        // all, leaves it on.
        if (v.w.key && v.w.key == v.w.main)
            return !v.searchFieldHidden();
        return !v.w.key || v.w.key != v.w.player;
    }
    if (submenu == m.layoutMenu) {
        const bool buttonEnabled = pmmenus::isPreviewModeButtonEnabled(c);
        if (!v.gridInMainWindow || !buttonEnabled)
            return false;
        // In cover mode the overlay must have faded out completely, and comparing with epsilon
        // allows for rounding in the alpha. Preview mode has no such condition.
        return !v.covers || PMGroupView::coverOverlayAlpha() < std::numeric_limits<float>::epsilon();
    }
    if (submenu == m.experimentalViewMenu) {
        const bool show = v.d.boolForKey(prefs::keys::ShowExperimentalViewMenu);
        if (item->isVisible() != show)
            item->setVisible(show);
        return show;
    }
    if (submenu == m.columnMenu)
        return v.gridInMainWindow;
    if (submenu == m.sortMenu) {
        const PMLibraryContainerPtr selected = c.selectedContainer();
        // Only a container without a top-level role can be sorted; no selection answers no.
        return selected && selected->topLevelRole().isEmpty();
    }
    if (submenu == m.rearrangeMenu) {
        const PMLibraryContainerPtr selected = c.selectedContainer();
        // The argument asks for the preflight check only, since validating a menu must not reorder
        // anything.
        return selected && selected->rearrangeChildrenAsPreflightCheck(true);
    }
    if (submenu == m.presentationModeMenu || submenu == m.aspectRatioMenu)
        return v.hasVideo && v.playerWindowVisible;
    // A current movie is enough here, while the two menus above also need video. A movie with
    // sound only therefore keeps its controls menu.
    if (submenu == m.playbackControlsModeMenu)
        return v.current && v.playerWindowVisible;
    return true;
}

// Fills a temporary menu as if the aspect ratio menu were opened now and copies the title and tag
// of its first entry to the lasting item. Only values are copied, because the temporary menu ends
// with this function. Returns false, which disables the item, when the menu is empty or its first
// entry has no action.
bool PMMenuController::followAspectRatioMenu(Validation& v)
{
    QMenu now;
    c.populateAspectRatioMenu(&now);
    QAction* first = now.actions().value(0);
    if (!first || platform::menuItemAction(first).isEmpty())
        return false;
    const QString suffix = titleSuffix(first);
    QString title = first->text();
    // The suffix is cut from the end here because setTitle takes it as a separate argument; left
    // in place it would appear twice.
    title.chop(suffix.size());
    setTitle(v.item, std::optional<QString>(title), suffix, -1);
    platform::setMenuItemTag(v.item, platform::menuItemTag(first));
    return true;
}

// The names come from a hash, so their order is not fixed. The first call builds the table if
// nothing has validated an item yet.
QStringList PMMenuController::actionsWithRules()
{
    return rules().keys();
}

// Built once on first use and then shared by every controller. That works because the rules
// capture nothing and get all their state from the Validation passed in; a rule capturing a local
// or a controller would outlive it.
const QHash<QString, PMMenuController::Rule>& PMMenuController::rules()
{
    static const QHash<QString, Rule> table = [] {
        QHash<QString, Rule> t;
        addLibraryRules(t);
        addWindowRules(t);
        addPlaybackRules(t);
        addCurrentMovieRules(t);
        return t;
    }();
    return table;
}

void PMMenuController::addLibraryRules(QHash<QString, Rule>& t)
{
    // Stores the same rule under each action named. Inserting replaces an earlier entry, so an
    // action listed twice, even in two of the four groups, keeps only the rule added last.
    const auto add = [&t](std::initializer_list<act::Name> actions, Rule rule) {
        for (const act::Name action : actions)
            t.insert(action.name(), rule);
    };
    // Library and smart playlists
    add({act::addSmartPlaylist}, [](Validation& v) { return !v.smartPlaylistPanelVisible(); });
    // An object on the item names the playlist and is enough. Without one the selected container
    // must be a smart group. An open smart playlist panel turns both commands off in either case.
    add({act::duplicateSmartPlaylist, act::editSmartPlaylist}, [](Validation& v) {
        if (v.smartPlaylistPanelVisible())
            return false;
        if (!v.represented.isNull())
            return true;
        const PMLibraryContainerPtr selected = v.c.selectedContainer();
        return selected && selected->isSmartGroup();
    });
    add({act::mergeSequence}, [](Validation& v) {
        // (Only whether there is something to merge matters here: a sequence is not put
        // in order.)
        bool mergeable = false, movies = false;
        // Without an object on the item the selection decides. With one, a non-empty array is
        // mergeable and its first element tells movies from containers; an object that is no array
        // leaves both flags false and the item off.
        if (v.represented.isNull()) {
            const PMMenuController::MergeableSelectionAnswer& answer = v.c.menuController().mergeableSelectionAnswer(v.infoItems());
            mergeable = answer.mergeable;
            movies = answer.movies;
        } else if (const ArrayPtr items = v.represented.array(); count(items) > 0) {
            mergeable = true;
            movies = PMMovie(items->at(0)) != nullptr;
        }
        if (!mergeable)
            return false;
        // Three titles share this item: containers give "Merge Duplicate References...", movies
        // give "Bundle..." when Serialize is set and "Merge Sequence..." when not. An item that is
        // off returned above and keeps its last title.
        if (!movies)
            setTitle(v.item, "Merge Duplicate References...");
        else if (v.d.boolForKey(prefs::keys::Serialize))
            setTitle(v.item, "Bundle...");
        else
            setTitle(v.item, "Merge Sequence...");
        return true;
    });
    add({act::splitSequence}, [](Validation& v) {
        setTitle(v.item, v.d.boolForKey(prefs::keys::Serialize) ? "Unbundle..." : "Split Sequence...");
        return !v.represented.isNull() || !v.c.splittableMovieRepresentation().isNull();
    });
    add({act::chooseMovieRepresentationFromMenuItem}, [](Validation& v) {
        // The first last-watched item keeps its shortcut for whatever movie is first now.
        QAction* item = v.item;
        Value chosen = v.represented;
        if (item->property(kFirstLastWatchedProperty).toBool()) {
            const ArrayPtr list = v.c.lastWatchedMovieRepresentations();
            if (count(list) == 0)
                return false;
            chosen = list->at(0);
            // The item is rewritten only when another movie has become the first, judged by object
            // identity. Object, title and icon change together so that the shortcut opens the
            // movie the title names.
            if (PMMovieRepresentationPrototype* first = PMMovie(chosen); first && chosen.objectPointer() != v.represented.objectPointer()) {
                platform::setMenuItemRepresentedObject(item, chosen);
                item->setText(platform::escapedMenuTitle(first->displayName()));
                item->setIcon(first->icon());
            }
        }
        PMMovieRepresentationPrototype* movie = PMMovie(chosen);
        // An item whose title is only an ellipsis gets its movie's name here. Names over 40
        // characters are cut to 39 plus the ellipsis: 41 characters become 40. The escaping comes
        // after the cut, so the limit counts the name's own characters.
        if (movie && item->text() == QStringLiteral("\u2026")) {
            QString name = movie->displayName();
            if (name.size() > 40)
                name = name.left(39) + QStringLiteral("\u2026");
            item->setText(platform::escapedMenuTitle(name));
        }
        return movie && movie->canPlay();
    });
    add({act::help}, [](Validation&) { return PMServiceCommands::installed().helpIsAvailable(); }); // a command that could only fail stays off
    add({act::showInFinder}, [](Validation& v) {
        // A context menu's item names its file (the movie's, its preview's or its cover's)
        // and reveals it whatever the window's selection or focus is.
        // Validation never asks the disk (it runs for every item at every opening and
        // shortcut); a file gone since the menu was made is found out when it is chosen.
        if (v.represented.isString())
            return !v.represented.string().isEmpty();
        const ArrayPtr items = v.infoItems();
        if (count(items) != 1)
            return false;
        PMMovieRepresentationPrototype* movie = PMMovie(items->at(0));
        return movie && !movie->isMissing() && !movie->path().isEmpty();
    });
    add({act::exportMetadataCSV}, [](Validation& v) { return count(v.infoItems()) > 0; });
    add({act::copyPlaybackURLViaMenuItem}, [](Validation& v) { return count(v.infoItems()) == 1; });
    add({act::generateIndexImage}, [](Validation& v) {
        if (!v.represented.isNull())
            return true;
        const ArrayPtr items = v.infoItems();
        PMMovieRepresentationPrototype* movie = count(items) == 1 ? PMMovie(items->at(0)) : nullptr;
        return movie && movie->canShowIndexImage();
    });
    add({act::setMissingMoviesModeFromMenuItem}, [](Validation& v) {
        const qint64 mode = v.d.integerForKey(prefs::keys::MissingMoviesMode);
        // -1 shows as on, 1 as off, and any other value, 0 included, as mixed.
        setItemState(v.item, mode == -1 ? 1 : (mode == 1 ? 0 : -1));
        return true;
    });

    // The info panel
    add({act::showMovieInfo}, [](Validation& v) {
        QAction* item = v.item;
        const int tab = pmmenus::infoPanelTabIndex(v.c);
        // A tab index of 0 or more settles the answer from the panel alone, without looking at the
        // selection. On tab 0 the info item reads "Show Info" and is on; on another tab it reads
        // "Rename..." and is off when names are determined automatically, as is the batch rename
        // item, which is also off on tab 0.
        if (tab >= 0) {
            if (item == v.c.mainMenu().batchRenameMenuItem)
                return tab != 0 && !v.automaticNames;
            if (item == v.c.mainMenu().infoMenuItem)
                setTitle(item, tab == 0 ? "Show Info" : "Rename...");
            return tab == 0 || !v.automaticNames;
        }
        const ArrayPtr items = v.infoItems();
        const qsizetype n = count(items);
        if (item == v.c.mainMenu().infoMenuItem) {
            // Puts the title back, since the branch above may have left "Rename..." on the item.
            setTitle(item, "Show Info");
            return n == 1 && !hasOnlineItem(items);
        }
        if (n == 0 || hasOnlineItem(items))
            return false;
        // Automatic names restrict two tags: 11 is off, and 1 needs exactly one item. Five
        // selected movies thus enable any other tag, but neither of these.
        if (v.automaticNames && v.tag == 11)
            return false;
        if (v.automaticNames && v.tag == 1)
            return n == 1;
        return true;
    });
}

void PMMenuController::addWindowRules(QHash<QString, Rule>& t)
{
    const auto add = [&t](std::initializer_list<act::Name> actions, Rule rule) {
        for (const act::Name action : actions)
            t.insert(action.name(), rule);
    };
    // Views and windows
    add({act::toggleLibrary}, [](Validation& v) {
        const bool mainIsMain = v.w.main && v.w.main == v.w.appMain;
        // The title offers hiding only while the library window is the main one and the sidebar is
        // not hidden by preference. In every other case it reads "Show Sidebar", even though the
        // item may be off.
        setTitle(v.item, mainIsMain && !v.d.boolForKey(prefs::keys::HideLibrary) ? "Hide Sidebar" : "Show Sidebar");
        return mainIsMain;
    });
    add({act::performTextFinderAction}, [](Validation& v) { return v.tag == 1 && !v.searchFieldHidden() && v.gridInMainWindow; });
    add({act::filter}, [](Validation& v) {
        // A pop-up item returns before the symbol is set, so only the menu bar's item gets the
        // image.
        if (v.popUp)
            return true;
        setMacOS26ImageWithSystemSymbolName(v.item, QStringLiteral("line.3.horizontal.decrease"));
        return v.gridInMainWindow;
    });
    add({act::toggleHoveringHeaders}, [](Validation& v) {
        const bool enabled = v.gridInMainWindow;
        // Covers and previews have separate preferences, and the current mode picks the one shown.
        // A disabled item is shown unchecked whatever the preference says.
        setItemState(v.item,
                     enabled && v.d.boolForKey(v.covers ? prefs::keys::HoverCoverHeaders : prefs::keys::HoverPreviewHeaders) ? 1 : 0);
        return enabled;
    });
    add({act::toggleAdjustedSizes}, [](Validation& v) {
        const bool enabled = v.gridInMainWindow;
        setItemState(v.item,
                     enabled && v.d.integerForKey(v.covers ? prefs::keys::AdjustCoverSize : prefs::keys::AdjustPreviewSize) > 0 ? 1 : 0);
        return enabled;
    });
    add({act::toggleStayInFront}, [](Validation& v) {
        const bool enabled = v.playerWindowIsMain && !v.c.playbackController().isPresenting();
        setItemState(v.item, enabled && v.d.boolForKey(prefs::keys::StayInFront) ? 1 : 0);
        setMacOS26ImageWithSystemSymbolName(v.item, QStringLiteral("balloon"));
        return enabled;
    });
    add({act::toggleRemoteControlInterface}, [](Validation& v) {
        const bool visible = pmmenus::isRemoteControlInterfaceVisible();
        setTitle(v.item, visible ? "Hide Remote Control Interface" : "Show Remote Control Interface");
        return true;
    });
    // The launcher's menu shows in the Window menu as the launcher would offer it now: the
    // items are there only while it would, the first with the switch's state and action.
    add({act::startMonitoringExternalViewer, act::pauseMonitoringExternalViewer, act::continueFromExternalViewer}, [](Validation& v) {
        // The launcher's menu is built only to be compared with and is freed when the rule
        // returns, so its state and action are copied. The match is by title, the last equal one
        // winning; a changed title on either side hides the item, as does a null menu.
        const std::unique_ptr<QMenu> dock(v.c.applicationDockMenu(nullptr));
        QAction* same = nullptr;
        for (QAction* item : dock ? dock->actions() : QList<QAction*>())
            if (item->text() == v.item->text())
                same = item;
        if (v.item->isVisible() != (same != nullptr))
            v.item->setVisible(same != nullptr);
        if (!same)
            return false;
        platform::setMenuItemAction(v.item, platform::menuItemAction(same));
        if (same->isCheckable())
            setItemState(v.item, same->isChecked() ? 1 : 0);
        return true;
    });
    add({act::showMainWindow}, [](Validation& v) {
        // A minimized library window counts as shown. The item's visibility must be the opposite
        // of this value, so it is changed only when the two are equal.
        const bool shown = v.w.main && (v.w.main->isVisible() || v.w.main->isMinimized());
        if (v.item->isVisible() == shown)
            v.item->setVisible(!shown);
        return true;
    });
    add({act::toggleQuickLook}, [](Validation& v) {
        // An open panel keeps the item checked and enabled whatever is selected, so it can be
        // closed again. With the panel closed, an object on the item or one playable movie in the
        // list is enough.
        if (pmmenus::isQuickLookPanelVisible(v.c)) {
            setItemState(v.item, 1);
            return true;
        }
        setItemState(v.item, 0);
        if (!v.represented.isNull())
            return true;
        const ArrayPtr items = v.c.cachedInfoMovieRepresentationsSorted(false);
        if (items) {
            for (const Value& value : *items) {
                if (PMMovieRepresentationPrototype* movie = PMMovie(value); movie && movie->canPlay())
                    return true;
            }
        }
        return false;
    });
    add({act::toggleDebugLogging}, [](Validation& v) {
        QAction* item = v.item;
        setMacOS26ImageWithSystemSymbolName(item, QStringLiteral("scroll"), false, false);
        if (PMLogReaderExists()) {
            setTitle(item, "Log");
            setItemState(item, 0);
            // It opens a window: no check box beside it.
            item->setCheckable(false);
        } else {
            setTitle(item, "Enable Debug Logging");
            setItemState(item, v.d.boolForKey(prefs::keys::PMDebugLog) ? 1 : 0);
        }
        return true;
    });
    add({act::increaseScale, act::decreaseScale}, [](Validation& v) {
        // The answer has three values: negative means the help view has no say and the rules below
        // decide, 0 disables the item and a positive value enables it.
        if (const int answer = pmmenus::helpViewCanChangeTextSize(v.a == act::increaseScale); answer >= 0)
            return answer > 0;
        if (v.gridInMainWindow)
            return true;
        return v.playerCondition();
    });
    add({act::setScale, act::fitPlayerWindowToScreen}, [](Validation& v) {
        // The item that shows the current scale has the selection in its menu refreshed first,
        // even when the answer turns out to be no.
        if (v.item == v.c.mainMenu().currentScaleMenuItem)
            v.c.selectCurrentMagnificationMenuItem();
        return v.playerCondition();
    });
    add({act::toggleFullScreen}, [](Validation& v) {
        // The window that has the keys goes full screen; presenting is the player's own.
        QWidget* window = v.w.key ? v.w.key : v.w.appMain;
        setTitle(v.item, (window && window->isFullScreen()) || v.c.playbackController().isPresenting() ? "Exit Full Screen" : "Enter Full Screen");
        return window != nullptr || v.c.playbackController().isPresenting();
    });
    // Presenting needs a picture to present, or ends a presentation.
    add({act::togglePresentation}, [](Validation& v) { return v.hasVideo || v.c.playbackController().isPresenting(); });
}

void PMMenuController::addPlaybackRules(QHash<QString, Rule>& t)
{
    const auto add = [&t](std::initializer_list<act::Name> actions, Rule rule) {
        for (const act::Name action : actions)
            t.insert(action.name(), rule);
    };
    // Playback
    add({act::playReverse}, [](Validation& v) {
        const platform::media::Player* player = v.player();
        // A player already running backwards keeps the item checked and enabled, whether or not it
        // reports that it can play in reverse. A rate of -1 passes the threshold; 0 and 1 do not.
        if (player && player->rate() < -0.5f) {
            setItemState(v.item, 1);
            return true;
        }
        setItemState(v.item, 0);
        return player && player->canPlayReverse();
    });
    add({act::playAtDoubleSpeed}, [](Validation& v) {
        const platform::media::Player* player = v.player();
        // Counts either direction, so rates of 2 and -2 are both shown as on, while 1 and -1 are
        // not.
        if (player && std::fabs(player->rate()) > 1.5f) {
            setItemState(v.item, 1);
            return true;
        }
        setItemState(v.item, 0);
        if (!player)
            return false;
        // The direction now playing decides which ability is asked for: at -1 fast reverse, at 0
        // or 1 fast forward.
        return player->rate() < -0.5f ? player->canPlayFastReverse() : player->canPlayFastForward();
    });
    add({act::windForward, act::windBackward, act::goToTime}, [](Validation& v) { return v.current && v.current->durationIfCached(true) > 0; });
    add({act::changePlaybackControlsModeViaMenuItem}, [](Validation& v) {
        // Null without a current movie, which makes the isVisible() test at the end answer no.
        QWidget* playerWindow = v.current ? v.w.player : nullptr;
        const qint64 windowMode = v.d.integerForKey(prefs::keys::WindowPlaybackControls);
        // Tag 10 is the location bar. It can be switched only while the dedicated player window is
        // the main one and the window's controls mode is not 0. The other tags need just a visible
        // player window.
        if (v.tag == 10) {
            setTitle(v.item, windowMode != 0 && v.d.boolForKey(prefs::keys::WindowPlaybackControlsShowLocationBar) ? "Hide Location Bar"
                                                                                                                             : "Show Location Bar");
            if (playerWindow && playerWindow == v.w.appMain && playerWindow == v.c.playbackController().dedicatedPlayerWindow().data())
                return windowMode != 0;
            return false;
        }
        return isVisible(playerWindow);
    });
    add({act::undoEditing}, [](Validation& v) {
        const DictionaryPtr settings = v.current ? v.current->userSettings() : nullptr;
        // Missing settings and an empty list of steps both mean there is nothing to undo.
        return settings && count(settings->value(QStringLiteral("Editing Steps")).array()) > 0;
    });
    // The argument makes this a trial run that only tells whether a timestamp could be inserted.
    add({act::insertCurrentTimestamp}, [](Validation& v) { return v.c.insertCurrentTimestampAsTestFlight(true); });
}

void PMMenuController::addCurrentMovieRules(QHash<QString, Rule>& t)
{
    const auto add = [&t](std::initializer_list<act::Name> actions, Rule rule) {
        for (const act::Name action : actions)
            t.insert(action.name(), rule);
    };
    // The current movie, its frame and the selections
    add({act::setCustomPosterImage}, [](Validation& v) {
        // Tags from 1 up need a usable frame. Below that a current movie is enough, and the
        // selection counts only without one. For tag 0 the title follows the number: one item
        // gives the singular, none or several the plural.
        if (v.tag >= 1)
            return v.currentFrameCondition();
        if (v.current) {
            if (v.tag == 0)
                setTitle(v.item, "Reset Cover and Preview");
            return true;
        }
        const qsizetype n = count(v.infoItems());
        if (v.tag == 0)
            setTitle(v.item, n == 1 ? "Reset Cover and Preview" : "Reset Covers and Previews");
        return n > 0;
    });
    add({act::rotate}, [](Validation& v) {
        // Tag 1 marks the item that turns against the preference. With the preference off, tag 1
        // is counterclockwise and other tags are clockwise; with it on, the two swap.
        const bool counterclockwise = v.d.boolForKey(prefs::keys::RotateCounterclockwise) != (v.tag == 1);
        setTitle(v.item, counterclockwise ? "Rotate Counterclockwise" : "Rotate Clockwise");
        const ArrayPtr items = v.selectedInfoItems();
        return count(items) > 0 && v.c.canFlipOrRotateMovieRepresentations(items, nullptr);
    });
    add({act::flip}, [](Validation& v) {
        const ArrayPtr items = v.selectedInfoItems();
        qsizetype flipped = 0;
        const bool enabled = count(items) > 0 && v.c.canFlipOrRotateMovieRepresentations(items, &flipped);
        // With three movies selected, none flipped shows off, three flipped on, and one or two
        // mixed. The count stays 0 when the list is empty, because the controller is then not
        // asked.
        setItemState(v.item, !enabled || flipped == 0 ? 0 : (flipped == count(items) ? 1 : -1));
        return enabled;
    });
    add({act::cropMovie}, [](Validation& v) {
        const DictionaryPtr settings = v.current ? v.current->userSettings() : nullptr;
        // A stored visible area turns the title into clearing or changing it, as SelectAreaMode is
        // below 1 or not. The title is set even when the item ends up off for lack of video.
        if (v.hasVideo && settings && settings->contains(QStringLiteral("Visible Area")))
            setTitle(v.item, v.d.integerForKey(prefs::keys::SelectAreaMode) < 1 ? "Clear Cropped Visible Area" : "Change Cropped Visible Area...");
        else
            setTitle(v.item, "Crop Visible Area...");
        return v.hasVideo;
    });
    add({act::copy}, [](Validation& v) { return v.hasVideo && (v.hasPlayer || v.content.movieReplacingImage) && v.playerWindowIsMain; });
    add({act::copySelection}, [](Validation& v) {
        return v.hasVideo && (v.hasPlayer || v.content.movieReplacingImage) && v.playerWindowIsMain;
    });
    add({act::setSelectionStart, act::setSelectionEnd},
        [](Validation& v) { return v.hasPlayer && v.movieCanBeEdited() && v.c.playbackController().timeSlider().duration > 0 && v.playerOrPopUp(); });
    add({act::trimToTimeRange, act::delete_}, [](Validation& v) {
        const std::pair<double, double> selection = v.selection();
        // Adds what lies before the start to what lies after the end. In a duration of 100, a
        // selection from 10 to 40 leaves 70 and the commands are on; one from 0 to 100 leaves 0
        // and they are off, as nothing would change.
        const double outside = selection.first + v.c.playbackController().timeSlider().duration - selection.second;
        return v.hasPlayer && v.movieCanBeEdited() && v.playerOrPopUp() && selection.second > 0 && outside >= 0.01;
    });
    add({act::clearSelection}, [](Validation& v) {
        const std::pair<double, double> selection = v.selection();
        // The tag records which selection the item stands for: 0 for the time range, which comes
        // first, and 1 for the items in the grid or list.
        if (selection.second > 0 && v.playerOrPopUp()) {
            platform::setMenuItemTag(v.item, 0);
            return true;
        }
        // A pop-up item stands for the time range alone, so without one it stays off and does not
        // fall through to the selected items.
        if (!(selection.second > 0) && v.popUp)
            return false;
        const ArrayPtr gridSelection = v.grid ? v.grid->selectedItems() : nullptr;
        const ArrayPtr listSelection = v.c.selectedGroupListItems();
        if (v.gridInMainWindow && (count(gridSelection) > 0 || count(listSelection) > 0)) {
            platform::setMenuItemTag(v.item, 1);
            return true;
        }
        return false;
    });

    // Document commands that other windows (players, image views, the log) answer first.
    add({act::export_}, [](Validation& v) {
        // Only the title is kept up to date here; the answer is no for every tag.
        if (v.tag == 1)
            setTitle(v.item, "Save as...");
        return false;
    });
    add({act::save, act::saveAs, act::selectAll, act::cut, act::paste, act::saveSelectionAs, act::exportSelection}, [](Validation&) { return false; });

    // The rating of the selection (the submenu was checked already).
    add({act::setRating}, [](Validation& v) {
        const ArrayPtr items = v.selectedInfoItems();
        return count(items) > 0 && !hasOnlineItem(items);
    });

    // The transport needs something loaded; the playlist something in it.
    add({act::playPause}, [](Validation& v) { return v.hasPlayer || v.content.movieReplacingImage; });
    add({act::forwardPlaylist, act::backwardPlaylist}, [](Validation& v) { return v.current != nullptr; });
    add({act::clearPlaylist}, [](Validation& v) {
        const PMLibraryContainerPtr playlist = v.c.temporaryStorage();
        // A missing playlist and an empty one both turn the command off.
        return playlist && count(playlist->rawChildren()) > 0;
    });
}
