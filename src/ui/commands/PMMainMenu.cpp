/*
 * Turns one static table of rows into the main menu bar. createMenuBar walks the rows in order: a
 * top-level menu appears the first time a path names it, a submenu comes from its own row, so that
 * row must stand before the rows that use its longer path. Items get an action name and tag, or a
 * handler, and selected ones are stored in the controller's outlets. Once the table is done, the
 * controller adds its further menus and retargets the service items. mirrorMenuBar then puts the
 * same action objects on a second bar. Lookups go by untranslated paths and titles, kept beside
 * the translated text.
 */
#include "ui/commands/PMMainMenu.h"

#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMMainMenuOutlets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidget>

namespace PMMainMenu {

namespace {

// The desktop's conventions: Ctrl where other systems have Command, Ctrl+Q quits, Ctrl+,
// opens the preferences, F11 toggles full screen, F1 opens the help.
const QList<Entry> kEntries = {
    // ---- File
    {"File", "Open...", act::openFile, 0, "Ctrl+O"},
    {"File", "Add to Library...", act::openFile, 1, "Ctrl+Shift+O"},
    {"File", "Open URL...", act::openURL, 0, "Ctrl+U"},
    {"File", "Last Watched", {}, 0, nullptr, "lastWatchedMenu", Submenu},
    {"File", ""},
    {"File", "New Playlist", act::addContainer, 1, "Ctrl+N"},
    {"File", "New Folder", act::addContainer, 0, "Ctrl+Shift+N"},
    {"File", "New Smart Playlist...", act::addSmartPlaylist, 0, "Ctrl+Alt+N"},
    {"File", "Edit Smart Playlist...", act::editSmartPlaylist, 0, nullptr},
    {"File", "Duplicate Smart Playlist", act::duplicateSmartPlaylist, 0, nullptr},
    {"File", ""},
    {"File", "Show Info", act::showMovieInfo, 1, "Ctrl+I", "infoMenuItem"},
    {"File", "Rename...", act::showMovieInfo, 11, "Ctrl+Shift+I", "batchRenameMenuItem"},
    {"File", "Quick Look", act::toggleQuickLook, 0, "Ctrl+Y", nullptr, Checkable},
    {"File", "Open With", {}, 0, nullptr, "openWithMenu", Submenu},
    {"File", "Show in File Manager", act::showInFinder, 0, "Ctrl+Alt+R"},
    {"File", "Show Index Image", act::generateIndexImage, 0, nullptr},
    {"File", ""},
    {"File", "Copy Playback URL", act::copyPlaybackURLViaMenuItem, 0, "Ctrl+Shift+C"},
    {"File", "Copy Playback Markdown Link", act::copyPlaybackURLViaMenuItem, 1, "Ctrl+Alt+Shift+C", nullptr, AlternateAlt},
    {"File", "Export Metadata CSV...", act::exportMetadataCSV, 0, "Ctrl+Shift+E"},
    {"File", ""},
    {"File", "Merge Sequence...", act::mergeSequence, 0, "Ctrl+Shift+M"},
    {"File", "Split Sequence...", act::splitSequence, 0, nullptr},
    {"File", ""},
    {"File", "Save...", act::save, 0, "Ctrl+S"},
    {"File", "Save as...", act::export_, 1, "Ctrl+Shift+S"},
    {"File", "Save Selection As...", act::saveSelectionAs, 0, nullptr},
    {"File", "Export Selection...", act::exportSelection, 0, nullptr},
    {"File", ""},
    {"File", "Close Window", {}, 0, "Ctrl+W", nullptr, CloseWindowHandler},
    {"File", "Quit Pellis", {}, 0, "Ctrl+Q", nullptr, QuitHandler},

    // ---- Edit
    {"Edit", "Cut", act::cut, 0, "Ctrl+X"},
    {"Edit", "Copy", act::copy, 0, "Ctrl+C"},
    {"Edit", "Copy Selected Area", act::copySelection, 0, "Ctrl+Alt+C"},
    {"Edit", "Paste", act::paste, 0, "Ctrl+V"},
    {"Edit", "Delete", act::delete_, 0, "Del"},
    {"Edit", "Select All", act::selectAll, 0, "Ctrl+A"},
    {"Edit", "Clear Selection", act::clearSelection, 0, "Ctrl+Shift+A"},
    {"Edit", ""},
    {"Edit", "Find", {}, 0, nullptr, "findMenu", Submenu},
    {"Edit/Find", "Search...", act::performTextFinderAction, 1, "Ctrl+F"},
    {"Edit/Find", "Filter", act::filter, 0, "Ctrl+Shift+F"},
    {"Edit", ""},
    {"Edit", "Preferences...", act::showPreferences, 0, "Ctrl+,"},

    // ---- View
    {"View", "Hide Sidebar", act::toggleLibrary, 0, "Ctrl+Alt+S"},
    {"View", ""},
    {"View", "Layout", {}, 0, nullptr, "layoutMenu", Submenu},
    {"View", "Columns", {}, 0, nullptr, "columnMenu", Submenu},
    {"View", "Show Headers on Hover", act::toggleHoveringHeaders, 0, nullptr, nullptr, Checkable},
    {"View", "Adjust Thumbnail Sizes", act::toggleAdjustedSizes, 0, nullptr, nullptr, Checkable},
    {"View", "Hide Missing Movies", act::setMissingMoviesModeFromMenuItem, 0, nullptr, nullptr, Checkable},
    {"View", "Experimental", {}, 0, nullptr, "experimentalViewMenu", Submenu},
    {"View", ""},
    {"View", "Zoom In", act::increaseScale, 0, "Ctrl++"},
    {"View", "Zoom Out", act::decreaseScale, 0, "Ctrl+-"},
    {"View", "Scale", {}, 0, nullptr, nullptr, Submenu},
    {"View/Scale", "Half Size", act::setScale, 50, "Ctrl+Alt+0"},
    {"View/Scale", "Actual Size", act::setScale, 100, "Ctrl+Alt+1", nullptr, Checkable},
    {"View/Scale", "Double Size", act::setScale, 200, "Ctrl+Alt+2"},
    {"View/Scale", "Current Size", act::setScale, 0, nullptr, "currentScaleMenuItem", Checkable},
    {"View/Scale", ""},
    {"View/Scale", "Fit to Screen", act::fitPlayerWindowToScreen, 0, "Ctrl+Alt+3"},
    {"View", ""},
    {"View", "Stay in Front", act::toggleStayInFront, 0, "Ctrl+Alt+F", nullptr, Checkable},
    {"View", "Enter Full Screen", act::toggleFullScreen, 0, "F11", "fullScreenMenuItem"},

    // ---- Movie
    {"Movie", "Play/Pause", act::playPause, 0, "Ctrl+P", "playPauseMenuItem"},
    {"Movie", "Play Reverse", act::playReverse, 0, "Ctrl+Shift+P", nullptr, Checkable},
    {"Movie", "Double Speed", act::playAtDoubleSpeed, 0, "Ctrl+Alt+P", nullptr, Checkable},
    {"Movie", "Wind Forward", act::windForward, 0, "Ctrl+Right"},
    {"Movie", "Wind Backward", act::windBackward, 0, "Ctrl+Left"},
    {"Movie", "Go to Time...", act::goToTime, 0, "Ctrl+J"},
    {"Movie", ""},
    {"Movie", "Next Movie", act::forwardPlaylist, 0, "Ctrl+]"},
    {"Movie", "Previous Movie", act::backwardPlaylist, 0, "Ctrl+["},
    {"Movie", "Clear Playlist", act::clearPlaylist, 0, nullptr},
    {"Movie", ""},
    {"Movie", "Increase Volume", act::increaseVolume, 0, "Ctrl+Up"},
    {"Movie", "Decrease Volume", act::decreaseVolume, 0, "Ctrl+Down"},
    {"Movie", "Mute", act::mute, 0, "Ctrl+Alt+Down", nullptr, Checkable},
    {"Movie", ""},
    {"Movie", "Chapters", {}, 0, nullptr, "chaptersMenuItem", Submenu},
    {"Movie", "Time", {}, 0, nullptr, nullptr, Submenu},
    {"Movie/Time", "Set Selection Start", act::setSelectionStart, 0, "Ctrl+Alt+I"},
    {"Movie/Time", "Set Selection End", act::setSelectionEnd, 0, "Ctrl+Alt+O"},
    {"Movie/Time", ""},
    {"Movie/Time", "Trim to Selection", act::trimToTimeRange, 0, "Ctrl+T"},
    {"Movie/Time", ""},
    {"Movie/Time", "Insert Current Timestamp", act::insertCurrentTimestamp, 0, "Ctrl+Alt+T"},
    {"Movie/Time", "Revert to Original", act::undoEditing, 0, "Ctrl+Z"},
    {"Movie", "Current Frame", {}, 0, nullptr, "currentFrameMenu", Submenu},
    {"Movie/Current Frame", "Use Frame as Preview", act::setCustomPosterImage, 1, "Ctrl+Alt+U"},
    {"Movie/Current Frame", "Use Area as Preview...", act::setCustomPosterImage, 2, nullptr},
    {"Movie/Current Frame", ""},
    {"Movie/Current Frame", "Save Frame...", act::setCustomPosterImage, 11, nullptr},
    {"Movie/Current Frame", "Save Area...", act::setCustomPosterImage, 12, nullptr},
    {"Movie", "Reset Cover and Preview", act::setCustomPosterImage, 0, nullptr},
    {"Movie", "Generate Index Images", act::setCustomPosterImage, -1, nullptr},
    {"Movie", "Delete Index Images", act::setCustomPosterImage, -2, nullptr},
    {"Movie", ""},
    {"Movie", "Rotate Clockwise", act::rotate, 0, "Ctrl+R"},
    {"Movie", "Rotate Counterclockwise", act::rotate, 1, "Ctrl+Shift+R"},
    {"Movie", "Mirror", act::flip, 0, "Ctrl+Alt+M", nullptr, Checkable},
    {"Movie", "Crop Visible Area...", act::cropMovie, 0, "Ctrl+K"},
    {"Movie", "Aspect Ratio", {}, 0, nullptr, "aspectRatioMenu", Submenu},
    {"Movie", ""},
    {"Movie", "Rating", {}, 0, nullptr, "ratingMenu", Submenu},
    {"Movie/Rating", "No Rating", act::setRating, 0, "Ctrl+0", nullptr, Checkable},
    {"Movie/Rating", "\u2605", act::setRating, 1, "Ctrl+1", nullptr, Checkable},
    {"Movie/Rating", "\u2605\u2605", act::setRating, 2, "Ctrl+2", nullptr, Checkable},
    {"Movie/Rating", "\u2605\u2605\u2605", act::setRating, 3, "Ctrl+3", nullptr, Checkable},
    {"Movie/Rating", "\u2605\u2605\u2605\u2605", act::setRating, 4, "Ctrl+4", nullptr, Checkable},
    {"Movie/Rating", "\u2605\u2605\u2605\u2605\u2605", act::setRating, 5, "Ctrl+5", nullptr, Checkable},
    {"Movie", ""},
    {"Movie", "Presentation", act::togglePresentation, 0, "Ctrl+Shift+F11"},
    {"Movie", "Presentation Mode", {}, 0, nullptr, "presentationModeMenu", Submenu},
    {"Movie/Presentation Mode", "Fit to Screen", act::setPresentationModeFromMenuItem, 0, nullptr, nullptr, Checkable},
    {"Movie/Presentation Mode", "Fill Screen", act::setPresentationModeFromMenuItem, 1, nullptr, nullptr, Checkable},
    {"Movie", "Playback Controls", {}, 0, nullptr, "playbackControlsModeMenu", Submenu},
    {"Movie/Playback Controls", "Hovering", act::changePlaybackControlsModeViaMenuItem, 0, nullptr, nullptr, Checkable},
    {"Movie/Playback Controls", "Above the Movie", act::changePlaybackControlsModeViaMenuItem, 1, nullptr, nullptr, Checkable},
    {"Movie/Playback Controls", "Below the Movie", act::changePlaybackControlsModeViaMenuItem, -1, nullptr, nullptr, Checkable},
    {"Movie/Playback Controls", ""},
    {"Movie/Playback Controls", "Show Location Bar", act::changePlaybackControlsModeViaMenuItem, 10, nullptr},

    // ---- Library
    {"Library", "Inbox", act::showInbox, 0, "Ctrl+Alt+B"},
    {"Library", "Blacklist...", act::showBlacklist, 0, nullptr},
    {"Library", ""},
    {"Library", "Sort", {}, 0, nullptr, "sortMenu", Submenu},
    {"Library", "Rearrange", {}, 0, nullptr, "rearrangeMenu", Submenu},
    {"Library", ""},
    {"Library", "Library Folder", {}, 0, nullptr, "libraryFolderMenu", Submenu},

    // ---- Window
    {"Window", "Minimize", {}, 0, "Ctrl+M", nullptr, MinimizeHandler},
    {"Window", ""},
    {"Window", "Library Window", act::showMainWindow, 0, "Ctrl+Alt+L"},
    {"Window", "Dedicated Player Window", act::toggleBooleanPreferenceViaMenuItem, 0, nullptr, "dedicatedPlayerWindowMenuItem", Checkable},
    {"Window", "Show Remote Control Interface", act::toggleRemoteControlInterface, 0, "Ctrl+Alt+K"},
    // The launcher's menu: shown while a movie plays in a watched external viewer.
    {"Window", "Continue With Next File When Movie Ends", act::startMonitoringExternalViewer, 0, nullptr, nullptr, Checkable},
    {"Window", "Open Next File Now", act::continueFromExternalViewer, 0, nullptr},
    {"Window", ""},
    {"Window", "Enable Debug Logging", act::toggleDebugLogging, 0, nullptr, nullptr, Checkable},

    // ---- Help
    {"Help", "Pellis Help", act::help, 0, "F1"},
    {"Help", ""},
    {"Help", "Check for Updates...", act::checkForUpdates, 0, nullptr},
    {"Help", "About Pellis", act::orderFrontStandardAboutPanel, 0, nullptr},
};

// Translates in the context "PMMainMenu"; Qt hands back the source text when it has no
// translation. The result is for display: paths, object names and title properties keep the
// table's own text so that lookups work in every language.
QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainMenu", text);
}

// Stores the item, or the menu it opens, in the outlet of that name. The two tables hold addresses
// of the pointers inside this controller's outlets, so they are built for each call. A name found
// in neither table is ignored without a message, so a new outlet needs its line here as well as in
// kEntries.
void setOutlet(PMMainController& controller, const QString& outlet, QAction* item)
{
    auto& o = controller.mainMenu();
    QMenu* menu = item->menu();
    const QHash<QString, QPointer<QAction>*> items = {
        {QStringLiteral("chaptersMenuItem"), &o.chaptersMenuItem},
        {QStringLiteral("dedicatedPlayerWindowMenuItem"), &o.dedicatedPlayerWindowMenuItem},
        {QStringLiteral("infoMenuItem"), &o.infoMenuItem},
        {QStringLiteral("batchRenameMenuItem"), &o.batchRenameMenuItem},
        {QStringLiteral("playPauseMenuItem"), &o.playPauseMenuItem},
        {QStringLiteral("currentScaleMenuItem"), &o.currentScaleMenuItem},
        {QStringLiteral("fullScreenMenuItem"), &o.fullScreenMenuItem},
    };
    // These outlets hold the QMenu itself and are filled when the item has one, so their rows need
    // the Submenu flag.
    const QHash<QString, QPointer<QMenu>*> menus = {
        {QStringLiteral("lastWatchedMenu"), &o.lastWatchedMenu},
        {QStringLiteral("ratingMenu"), &o.ratingMenu},
        {QStringLiteral("currentFrameMenu"), &o.currentFrameMenu},
        {QStringLiteral("findMenu"), &o.findMenu},
        {QStringLiteral("layoutMenu"), &o.layoutMenu},
        {QStringLiteral("experimentalViewMenu"), &o.experimentalViewMenu},
        {QStringLiteral("columnMenu"), &o.columnMenu},
        {QStringLiteral("sortMenu"), &o.sortMenu},
        {QStringLiteral("rearrangeMenu"), &o.rearrangeMenu},
        {QStringLiteral("presentationModeMenu"), &o.presentationModeMenu},
        {QStringLiteral("playbackControlsModeMenu"), &o.playbackControlsModeMenu},
        {QStringLiteral("aspectRatioMenu"), &o.aspectRatioMenu},
        {QStringLiteral("libraryFolderMenu"), &o.libraryFolderMenu},
        {QStringLiteral("openWithMenu"), &o.openWithMenu},
    };
    // Item outlets win over menu outlets. The "chaptersMenuItem" row opens a submenu, yet its
    // QAction is what gets stored; "findMenu" is missing from the first table, yields null there,
    // and falls through to the menu.
    if (auto* slot = items.value(outlet))
        *slot = item;
    else if (auto* menuSlot = menus.value(outlet); menuSlot && menu)
        *menuSlot = menu;
}

// Submenu items are not validated by the menu conventions (they always open); the main
// menu asks the controller about them as their parent opens, so that a submenu with
// nothing to offer shows disabled.
void validateSubmenuItems(PMMainController& controller, QMenu* menu)
{
    // Visits the direct children of the menu. Deeper submenus get their turn when the submenu
    // around them opens, since createMenuBar connects this function to each submenu it makes.
    for (QAction* item : menu->actions()) {
        if (item->menu())
            item->setEnabled(controller.menuController().validateMainMenuItem(item));
    }
}

// Finds an item by the untranslated title stored on it, within this one menu and not below it. The
// limit matters because titles repeat: "Fit to Screen" is in both View/Scale and
// Movie/Presentation Mode. The first match wins, and an empty title would match the first item
// without the property, such as a separator.
QAction* findItem(QMenu* menu, const QString& title)
{
    for (QAction* item : menu->actions()) {
        if (item->property("PMMainMenuTitle").toString() == title)
            return item;
    }
    return nullptr;
}

} // namespace

// The reference is to a constant that lives as long as the program, so callers may hold on to it.
const QList<Entry>& entries()
{
    return kEntries;
}

// The bar belongs to `parent`. The connections and handlers made here capture the controller by
// reference, so it must outlive the bar and its menus.
QMenuBar* createMenuBar(PMMainController& controller, QWidget* parent)
{
    controller.menuController().installMenuCommands();
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("PMMainMenuBar"));
    // Menus by untranslated full path, such as "Movie" and "Movie/Time". Rows find their menu
    // here, and the later pass tells top-level menus from submenus by the slash.
    QHash<QString, QMenu*> menus;
    // The item made by the row just before, which an AlternateAlt row pairs with; null at the
    // start and after a separator.
    QAction* previous = nullptr;

    // Returns the menu for a path, making a top-level one if the path is new. Submenu paths have
    // to be in `menus` already: if the "Find" row did not come before the "Edit/Find" rows, this
    // would put a menu titled "Edit/Find" on the bar itself.
    const auto menuForPath = [&](const QString& path) -> QMenu* {
        if (QMenu* menu = menus.value(path))
            return menu;
        // Top-level menus are made in the order the table names them; submenus by their rows.
        auto* menu = bar->addMenu(u'&' + localized(path.toUtf8().constData()));
        // The visible title carries a mnemonic mark and may be translated, so the plain path
        // becomes the object name, which is what itemWithTitle searches for.
        menu->setObjectName(path);
        menu->setProperty("PMMainMenuTitle", path);
        menus.insert(path, menu);
        return menu;
    };

    for (const Entry& entry : kEntries) {
        const QString path = QString::fromUtf8(entry.menu);
        QMenu* menu = menuForPath(path);
        const QString title = QString::fromUtf8(entry.title);
        if (title.isEmpty()) {
            menu->addSeparator();
            // An alternate cannot pair with an item on the far side of a separator.
            previous = nullptr;
            continue;
        }
        QAction* item = nullptr;
        // A submenu row uses its title and outlet; tag, shortcut and the Checkable flag are read
        // in the other branch and have no effect here.
        if (entry.flags & Submenu) {
            // The enclosing menu is made the parent, because addMenu below does not take ownership
            // of an existing menu. The last-watched code further down also relies on this parent
            // to find the menu above.
            auto* submenu = new QMenu(localized(entry.title), menu);
            // The key the following rows use: the row "Time" in "Movie" gives "Movie/Time", which
            // is then the menu field of "Set Selection Start".
            const QString subpath = path + u'/' + title;
            submenu->setObjectName(subpath);
            submenu->setProperty("PMMainMenuTitle", subpath);
            menus.insert(subpath, submenu);
            item = menu->addMenu(submenu);
            // Refilled first, then validated by the conventions as it opens.
            QObject::connect(submenu, &QMenu::aboutToShow, submenu, [&controller, submenu] {
                // The refill has to come before validateSubmenuItems, which looks at the actions
                // present at that moment; in the other order, submenus added by the refill would
                // be skipped.
                controller.menuNeedsUpdate(submenu);
                validateSubmenuItems(controller, submenu);
            });
            // Installed after the connection above. Qt calls slots in the order they were
            // connected, so the refill runs ahead of whatever the conventions attach to
            // aboutToShow.
            platform::installMenuConventions(submenu);
        } else {
            item = menu->addAction(localized(entry.title));
            // The three handler flags are tried in turn and the first one set decides. Their rows
            // leave the action empty, since the handler runs in place of a named action.
            if (entry.flags & QuitHandler) {
                item->setMenuRole(QAction::QuitRole);
                platform::setMenuItemHandler(item, [&controller](QAction*) { controller.menuController().terminate(); });
            } else if (entry.flags & CloseWindowHandler) {
                // The active window is looked up when the item is chosen, not when it is built.
                // The items are shared with mirrored bars, so the command acts on the window in
                // use; with no active window it does nothing.
                platform::setMenuItemHandler(item, [](QAction*) {
                    if (QWidget* window = QApplication::activeWindow())
                        window->close();
                });
            } else if (entry.flags & MinimizeHandler) {
                platform::setMenuItemHandler(item, [](QAction*) {
                    if (QWidget* window = QApplication::activeWindow())
                        window->showMinimized();
                });
            } else {
                platform::setMenuItemAction(item, entry.action);
            }
            // The tag tells apart rows that send the same action: Ctrl+3 sends setRating with tag
            // 3, while "Half Size" and "Double Size" both send setScale, with 50 and 200.
            platform::setMenuItemTag(item, entry.tag);
            item->setCheckable(entry.flags & Checkable);
            if (entry.shortcut) {
                // Portable text reads the same in every locale, so the table's key names need no
                // translation.
                item->setShortcut(QKeySequence(QString::fromUtf8(entry.shortcut), QKeySequence::PortableText));
                // The shortcut works wherever the focus is in any window of the program;
                // validation decides at that moment whether it acts.
                item->setShortcutContext(Qt::ApplicationShortcut);
            }
            // "Copy Playback Markdown Link" pairs this way with "Copy Playback URL", the row right
            // above it. With no previous item the row stays an ordinary entry.
            if ((entry.flags & AlternateAlt) && previous)
                platform::setAlternateMenuItem(item, previous, Qt::AltModifier);
        }
        // The item stores its bare title, "Find", whereas the menu it opens stores the whole path,
        // "Edit/Find". findItem compares with the former.
        item->setProperty("PMMainMenuTitle", title);
        if (entry.outlet)
            setOutlet(controller, QString::fromUtf8(entry.outlet), item);
        previous = item;
    }

    for (auto it = menus.cbegin(); it != menus.cend(); ++it) {
        // Submenus had their conventions installed when they were made, so this pass leaves them
        // out. The hash has no fixed order, which does no harm because each menu is handled on its
        // own.
        if (it.key().contains(u'/'))
            continue;
        QMenu* menu = it.value();
        platform::installMenuConventions(menu);
        // Connected after the conventions, so anything they attach to this signal runs first and
        // the controller's answer for the submenu items is the one that stands.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [&controller, menu] { validateSubmenuItems(controller, menu); });
    }
    // The first last-watched movie has a shortcut: the list is there before its menu
    // first opens, and is brought up to date whenever the menu above it opens.
    if (QMenu* lastWatched = controller.mainMenu().lastWatchedMenu) {
        controller.menuNeedsUpdate(lastWatched);
        // This is the File menu, given as parent when the submenu was made. With lastWatched as
        // the context object, the connection ends when that menu is destroyed.
        if (QMenu* above = qobject_cast<QMenu*>(lastWatched->parentWidget()))
            QObject::connect(above, &QMenu::aboutToShow, lastWatched, [&controller, lastWatched] { controller.menuNeedsUpdate(lastWatched); });
    }
    // The full-screen shortcut: the desktop's F11, or with "Use Traditional Full Screen
    // Keyboard Equivalent" Ctrl+F, the search moving to Ctrl+Alt+Shift+F.
    controller.menuController().setUseModernFullScreenKeyboardEquivalent(!prefs::get(prefs::keys::UseTraditionalFullScreenKeyboardEquivalent));
    // Both shortcuts must change together. They apply across the whole application, and Qt
    // triggers neither of two enabled actions that share a key sequence, so Ctrl+F left on the
    // search would block full screen too. The preference is read while the bar is built; a later
    // change does not reach these items from here.
    if (!controller.menuController().useModernFullScreenKeyboardEquivalent()) {
        if (QAction* fullScreen = controller.mainMenu().fullScreenMenuItem)
            fullScreen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
        // The search item has no outlet, so it is found by path and title. Ctrl+Shift+F and
        // Ctrl+Alt+F are already used by "Filter" and "Stay in Front".
        if (QAction* search = itemWithTitle(bar, QStringLiteral("Edit/Find"), QStringLiteral("Search...")))
            search->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_F));
    }
    controller.menuController().installLibraryMenu(bar);
    controller.menuController().installBrowseMenu(bar);
    // Must follow the table: it goes through the actions that exist below the bar and gives the
    // update and about items their own targets. Run earlier, it would find neither.
    controller.menuController().installServiceCommands(bar);
    return bar;
}

namespace {

// Keeps a second menu bar showing the menus of the first, in its order.
class MenuBarMirror : public QObject {
public:
    // Being a child of the mirror, this object goes away with it and needs no other owner. It has
    // to be told about both bars: the first for added and removed menus, the second for palette
    // changes.
    MenuBarMirror(QMenuBar* source, QMenuBar* mirror) : QObject(mirror), m_source(source), m_mirror(mirror)
    {
        source->installEventFilter(this);
        mirror->installEventFilter(this);
        // The menus look as on the library window, not as the player window's black.
        applyApplicationPalette();
        // The filter reports later changes, so the menus already on the first bar are copied here.
        update();
    }
    void applyApplicationPalette()
    {
        // Every colour set explicitly: a palette set as it comes would still take the
        // window's black where it says nothing of its own.
        QPalette palette = QApplication::palette();
        // Writing each brush back over itself changes no colour, but it marks the role as set, and
        // Qt lets a widget inherit from its parent just the roles that are not marked.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (int role = 0; role < QPalette::NColorRoles; ++role)
                palette.setBrush(group, QPalette::ColorRole(role), palette.brush(group, QPalette::ColorRole(role)));
        m_mirror->setPalette(palette);
    }
    // Watches without taking events away. Setting the palette in response sends the bar a
    // PaletteChange, a different event from the ApplicationPaletteChange tested here, so the
    // handler does not set itself off again.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Queued, so the copy happens once control is back in the event loop and not in the middle
        // of the change. Several menus added in a row queue several calls; the first brings the
        // mirror up to date and the rest find nothing to do.
        if (watched == m_source && (type == QEvent::ActionAdded || type == QEvent::ActionRemoved))
            QMetaObject::invokeMethod(this, &MenuBarMirror::update, Qt::QueuedConnection);
        else if (watched == m_mirror && type == QEvent::ApplicationPaletteChange)
            applyApplicationPalette();
        // Both bars still need these events for their own layout and painting.
        return false;
    }
    // Makes the mirror's actions equal to the first bar's. The list is replaced as a whole because
    // a menu may be inserted in the middle: with File, Edit, Library on the first bar and File,
    // Library here, appending the missing one would give the wrong order.
    void update()
    {
        // A queued call can arrive after the first bar has been destroyed; the mirror then keeps
        // what it has.
        if (!m_source || !m_mirror)
            return;
        if (m_mirror->actions() == m_source->actions())
            return;
        // Removing leaves the menus alone: they belong to the first bar.
        for (QAction* action : m_mirror->actions())
            m_mirror->removeAction(action);
        // The same QAction objects are added, not copies, so text, enabled state and check marks
        // are shared by both bars.
        m_mirror->addActions(m_source->actions());
    }

private:
    // Guarded pointers, not owners: each turns null when its bar is destroyed.
    QPointer<QMenuBar> m_source;
    QPointer<QMenuBar> m_mirror;
};

} // namespace

// The new bar belongs to `window`. Placing it in the window's layout is left to the caller.
// Returns null if either argument is null.
QMenuBar* mirrorMenuBar(QMenuBar* bar, QWidget* window)
{
    if (!bar || !window)
        return nullptr;
    auto* mirror = new QMenuBar(window);
    mirror->setObjectName(QStringLiteral("PMMirroredMenuBar"));
    // Over a player window's black: the bar paints its own background.
    mirror->setAutoFillBackground(true);
    // Not stored, because the constructor makes the object a child of `mirror`, which deletes it.
    new MenuBarMirror(bar, mirror);
    return mirror;
}

// Both strings are the table's untranslated ones, for example "Edit/Find" and "Search...". The
// search by object name goes through all descendants, so submenus are found from the bar directly.
// A null bar, an unknown path or an unknown title gives null. Pass the first bar: a mirrored one
// shares the actions but is not the parent of the menus, so nothing would be found below it.
QAction* itemWithTitle(QMenuBar* bar, const QString& menuPath, const QString& title)
{
    if (!bar)
        return nullptr;
    QMenu* menu = bar->findChild<QMenu*>(menuPath);
    return menu ? findItem(menu, title) : nullptr;
}

} // namespace PMMainMenu
