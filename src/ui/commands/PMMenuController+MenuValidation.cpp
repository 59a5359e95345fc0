// The controller's share of the main menu: the one validation of every command that
// reaches the controller (enabled, state, title, visibility) and the submenus refilled as
// they open. The commands themselves are in PMMainController+MenuCommands.cpp.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMainControllerParts.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMInfoPanelState.h"
#include "platform/ResponderChain.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMSmartPlaylistEditor.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/PMPreferencesControls.h"
#include <QtGui/QGuiApplication>

#include "foundation/PMLog.h"
#include "library/maintenance/PMMergeableMovies.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "ui/images/PMIndexImageView.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include <QtWidgets/QCheckBox>
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "playback/PMPlayback.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMActionNames.h"
#include "ui/commands/PMMenuValidationSupport.h"
#include "ui/commands/PMMenuItemSwitch.h"
#include "ui/commands/PMTagValueSwitch.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/PMRange.h"
#include "library/model/PMLibraryWindowState.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "ui/commands/MenuValidationInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>
#include <QtWidgets/QWidgetAction>

#include <cmath>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::UserDefaults;
using platform::Value;
using namespace pmmenus;

using namespace menuValidationInternal;

// ---- Outlets and the movies a command acts on ------------------------------------------

ArrayPtr PMMenuController::infoMovieRepresentationsForMenuItem(const QAction* item, bool orShownItems)
{
    // The object the item carries is tried in a fixed order, and the first form that fits decides:
    // a record with "Movies", an array of items, a single movie, a container. Only an item
    // carrying none of these falls through to what the window has selected or shown.
    const Value object = platform::menuItemRepresentedObject(item);
    // The record's list is returned as it stands, without the pass for unique movies that arrays
    // and containers get, so whoever fills the record decides its content and order.
    if (const DictionaryPtr record = object.dictionary(); record && record->contains(QStringLiteral("Movies")))
        return record->value(QStringLiteral("Movies")).array();
    if (const ArrayPtr items = object.array())
        return c.uniqueMovieRepresentationsFromItems(items, {}, false, false, true);
    // A single movie is wrapped so that callers can treat every result as a list. Revealing a
    // file, for one, relies on the count being 1 here.
    if (PMMovie(object)) {
        auto one = Array::make();
        one->append(object);
        return one;
    }
    // The container goes in as a list of one, so it is expanded into movies by the same routine
    // and with the same options as an array of items.
    if (PMContainer(object)) {
        auto one = Array::make();
        one->append(object);
        return c.uniqueMovieRepresentationsFromItems(one, {}, false, false, true);
    }
    // With orShownItems the cached list is taken whatever it holds. Without it, the list counts
    // only if it comes from a real selection.
    return orShownItems ? c.cachedInfoMovieRepresentationsSorted(false) : selectedInfoMovieRepresentationsSorted(false);
}

// The cached list may hold the shown items in place of a selection. In that case the answer is an
// empty array, not null, so a command never acts on movies the user did not choose. The list is
// fetched first, and then the flag that describes it is asked for.
ArrayPtr PMMenuController::selectedInfoMovieRepresentationsSorted(bool sorted)
{
    const ArrayPtr movies = c.cachedInfoMovieRepresentationsSorted(sorted);
    return c.infoPanelController().cachedInfoMovieRepresentationsAreShownItems() ? Array::make() : movies;
}

// Whether the chosen movies can be merged, for the main menu's merge item: every
// validation of the menu asks, and the answer walks every chosen movie. It holds for
// the same movies until the library is updated or changed.
const PMMenuController::MergeableSelectionAnswer& PMMenuController::mergeableSelectionAnswer(const ArrayPtr& items)
{
    // The answer lives in a member and is returned by reference: a later call with other movies
    // overwrites what an earlier caller still refers to, so read it at once or copy it.
    MergeableSelectionAnswer& answer = _mergeableSelectionAnswer;
    const qsizetype n = count(items);
    // Both generation counters and the number of items must agree before the items themselves are
    // compared. That keeps the usual mismatch cheap, and the count makes indexing the remembered
    // items in the loop below valid.
    bool same = answer.valid && answer.updates == _libraryFolderGeneration && answer.edits == c.libraryIndex().libraryEditGeneration()
                && qsizetype(answer.items.size()) == n;
    // Items are compared by identity and position, and the loop stops at the first difference. The
    // same three movies in another order therefore count as a new question and are worked out
    // again.
    for (qsizetype i = 0; same && i < n; ++i)
        same = answer.items[size_t(i)].objectPointer() == items->at(i).objectPointer();
    if (same)
        return answer;
    // The elements are copied, not the caller's array pointer, so a later change to that array
    // cannot quietly alter what the answer is remembered for. A null list leaves the memory empty.
    answer.items.clear();
    if (items)
        answer.items.assign(items->begin(), items->end());
    // The counters are stored beside the items, because the same movies can become mergeable, or
    // stop being so, after the library changes.
    answer.updates = _libraryFolderGeneration;
    answer.edits = c.libraryIndex().libraryEditGeneration();
    answer.valid = true;
    // (Only whether there is something to merge matters here: a sequence is not put in
    // order.)
    const ArrayPtr mergeable = PMMergeableMovieRepresentations(items, false);
    answer.mergeable = count(mergeable) > 0;
    // Looks at the first mergeable item to tell movies from other kinds of item. The first operand
    // guards the access: with nothing to merge there is no element 0.
    answer.movies = answer.mergeable && PMMovie(mergeable->at(0)) != nullptr;
    return answer;
}

// The listed menus count even while they are empty, since their items may come only as they open:
// a last watched menu without movies still passes. An unlisted menu passes only if it has items
// already, so a new menu that starts empty and is filled on opening belongs in this list.
bool PMMenuController::canPopulateMenu(const QMenu* menu) const
{
    // Has to come first. Besides the call at the end, it protects the comparisons: a null menu
    // would otherwise equal an outlet that is null too.
    if (!menu)
        return false;
    // Menus that are refilled here, or whose items come with the table.
    return menu == c.mainMenu().lastWatchedMenu || menu == c.mainMenu().ratingMenu || menu == c.mainMenu().layoutMenu
           || menu == c.mainMenu().experimentalViewMenu || menu == c.mainMenu().presentationModeMenu || menu == c.mainMenu().playbackControlsModeMenu
           || menu == c.mainMenu().currentFrameMenu || menu == c.mainMenu().findMenu || menu == c.mainMenu().libraryFolderMenu
           || menu == c.mainMenu().sortMenu || menu == c.mainMenu().rearrangeMenu || menu == c.mainMenu().aspectRatioMenu
           || menu == c.mainMenu().columnMenu || menu == c.mainMenu().openWithMenu
           || !menu->actions().isEmpty();
}

// Answers from a fixed list, not from the action table, so registering a command does not make it
// known here. A new command has to be added to the list too, or this returns false for it.
bool PMMenuController::validationKnowsAction(const QString& action)
{
    // The set is built once, on the first call, and shared by later ones, because validation may
    // ask for item after item. It holds the same name strings that serve as keys in the action
    // table.
    static const QSet<QString> known = [] {
        QSet<QString> set;
        for (const act::Name name : {
                 // decided above, by their own rules
                 act::addSmartPlaylist, act::duplicateSmartPlaylist, act::editSmartPlaylist, act::mergeSequence, act::splitSequence,
                 act::chooseMovieRepresentationFromMenuItem, act::showInFinder, act::exportMetadataCSV, act::copyPlaybackURLViaMenuItem, act::generateIndexImage,
                 act::setMissingMoviesModeFromMenuItem, act::showMovieInfo, act::toggleLibrary, act::performTextFinderAction, act::filter, act::toggleHoveringHeaders,
                 act::toggleAdjustedSizes, act::toggleStayInFront, act::toggleRemoteControlInterface, act::showMainWindow, act::toggleQuickLook,
                 act::startMonitoringExternalViewer, act::pauseMonitoringExternalViewer, act::continueFromExternalViewer,
                 act::toggleDebugLogging, act::increaseScale, act::decreaseScale, act::setScale, act::fitPlayerWindowToScreen, act::toggleFullScreen,
                 act::togglePresentation, act::playReverse, act::playAtDoubleSpeed, act::windForward, act::windBackward, act::goToTime,
                 act::changePlaybackControlsModeViaMenuItem, act::undoEditing, act::setCustomPosterImage, act::rotate, act::flip, act::cropMovie, act::copy,
                 act::copySelection, act::setSelectionStart, act::setSelectionEnd, act::trimToTimeRange, act::delete_, act::clearSelection, act::export_, act::save,
                 act::saveAs, act::selectAll, act::cut, act::paste, act::saveSelectionAs, act::exportSelection, act::setRating, act::playPause, act::forwardPlaylist,
                 act::backwardPlaylist, act::clearPlaylist, act::insertCurrentTimestamp,
                 // always available: they open a panel or window, or change a setting
                 act::openFile, act::openURL, act::addContainer, act::help, act::showPreferences, act::showInbox, act::showBlacklist, act::increaseVolume,
                 act::decreaseVolume, act::mute, act::setPresentationModeFromMenuItem, act::toggleBooleanPreferenceViaMenuItem, act::checkForUpdates,
                 act::orderFrontStandardAboutPanel, act::clearLastWatchedMovieRepresentations, act::showGroupItemFromMenuItem,
                 act::showLibraryItemFromMenuItem, act::chooseGroupFromMenuItem, act::setSortCriterionForSelectedContainerFromMenuItem,
                 act::toggleAutomaticDuplicateSorting, act::rearrangeSelectedContainerFromMenuItem, act::changeAspectRatio, act::changeLibraryLocation,
                 act::addSupplementaryLibraryLocation, act::locateSupplementaryLibraryLocation, act::deleteSupplementaryLibraryLocation,
                 act::includeNonLibraryFilesFromMenuItem, act::organizeLibraryFiles, act::moveAllToLibraryFolder, act::copyAllToLibraryFolder,
                 act::moveToLibraryFolder, act::showContentInFinder, act::deleteItemsFromMenuItem, act::toggleGroupListColumn, act::copyToPasteboard,
                 act::setWatchedFromMenuItem,
                 // Open With: the item carries its movies and application, so it can always act
                 act::openWithApplicationFromMenuItem, act::alwaysOpenWithApplicationFromMenuItem, act::filterOpenWithApplicationFromMenuItemSwitch,
                 act::didTogglePropertyValue, act::addInfoTagValueViaMenuItem, act::toggleInfoTagValue})
            set.insert(name.name());
        return set;
    }();
    // An exact, case-sensitive match on the whole name.
    return known.contains(action);
}

namespace {

// Puts small words inside a title into lower case: "Automatically Hide And Show Sidebar" becomes
// "Automatically Hide and Show Sidebar".
QString preferenceTitle(QString key)
{
    // The spaces on both sides are part of the pattern. They keep "In" within a longer word such
    // as "Internal" untouched, and also a small word that opens or closes the title.
    for (const char* word : {" To ", " On ", " In ", " At ", " As ", " And "}) {
        const QString w = QString::fromLatin1(word);
        key.replace(w, w.toLower());
    }
    return key;
}

} // namespace

// The movies watched last, each with its "Reveal" alternate, and "Clear".
void PMMenuController::refillLastWatchedMenu(QMenu* menu)
{
    // Clearing a QMenu deletes the actions it owns unless another widget shows them, so no pointer
    // to an item from an earlier filling may be kept.
    menu->clear();
    const ArrayPtr movies = c.lastWatchedMovieRepresentations();
    bool first = true;
    // A null list is replaced by an empty one, which lets the loop run zero times without a
    // separate test.
    for (const Value& v : movies ? *movies : Array()) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        // Entries that are not movies are skipped before first is cleared, so the shortcuts go to
        // the first real movie even if something else heads the list.
        if (!movie)
            continue;
        const QString name = movie->displayName();
        QAction* item = menu->addAction(movie->icon(), platform::escapedMenuTitle(name));
        // A movie that cannot play has no action; the first item keeps its action for
        // its shortcut, which validation points at the first movie of the moment.
        if (movie->canPlay() || first) {
            // The movie goes along as the object and 1 as the tag; the installed command reads
            // both back from the item when it is chosen.
            platform::setMenuItemAction(item, act::chooseMovieRepresentationFromMenuItem);
            platform::setMenuItemRepresentedObject(item, v);
            platform::setMenuItemTag(item, 1);
        } else {
            platform::setMenuItemTargetsNothing(item);
        }
        // The name is put into the title before escaping, so the whole title is escaped once.
        // Otherwise an ampersand in a movie's name would be read by Qt as marking a mnemonic.
        QAction* reveal = menu->addAction(movie->icon(), platform::escapedMenuTitle(localized("Reveal \"%1\"").arg(name)));
        platform::setMenuItemAction(reveal, act::showGroupItemFromMenuItem);
        platform::setMenuItemRepresentedObject(reveal, v);
        // The first item's shortcut already holds Control, so its alternate needs Control and Alt
        // together, matching the shortcut set below. The others have no shortcut and swap on Alt
        // alone.
        platform::setAlternateMenuItem(reveal, item, first ? Qt::ControlModifier | Qt::AltModifier : Qt::AltModifier);
        if (first) {
            // The mark sets this item apart from the rest of the menu, which otherwise looks alike
            // in action and tag.
            item->setProperty(kFirstLastWatchedProperty, true);
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal));
            reveal->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Equal));
            // Application context lets both keys work whichever window of the program is active,
            // not only the one the menu belongs to.
            item->setShortcutContext(Qt::ApplicationShortcut);
            reveal->setShortcutContext(Qt::ApplicationShortcut);
        }
        first = false;
    }
    // Separator and "Clear" appear only below at least one movie. Without any, the menu stays
    // empty.
    if (!menu->actions().isEmpty()) {
        menu->addSeparator();
        QAction* clear = menu->addAction(localized("Clear"));
        platform::setMenuItemAction(clear, act::clearLastWatchedMovieRepresentations);
    }
}

// The applications that open the selection: the same builder as the context menus', for
// the selection.
void PMMenuController::refillOpenWithMenu(QMenu* menu)
{
    menu->clear();
    // Takes the cached list directly, without the check for a real selection, so the shown items
    // can stand in when nothing is selected.
    const ArrayPtr movies = c.cachedInfoMovieRepresentationsSorted(false);
    QString common;
    // The application lookup is skipped for an empty list, and common is then left empty as well.
    // Otherwise the call fills it through the pointer.
    const DictionaryPtr applications = count(movies) > 0 ? c.playbackController().applicationsForMovieRepresentations(movies, false, &common) : nullptr;
    // A disabled line takes the place of an empty menu, which would look broken or not open at
    // all.
    if (!applications || applications->isEmpty()) {
        menu->addAction(localized("No Applications"))->setEnabled(false);
        return;
    }
    // One missing movie is enough to turn this off for the whole selection. The list can be
    // dereferenced without a test here, because applications exist only if it had at least one
    // movie.
    bool everyMoviePresent = true;
    for (const Value& v : *movies)
        if (PMMovieRepresentationPrototype* m = PMMovie(v); m && m->isMissing())
            everyMoviePresent = false;
    populateOpenWithMenu(menu, movies, applications, common, everyMoviePresent);
}

// Treats the menu as a radio group over one integer setting: with 2 stored under the key, the item
// tagged 2 is ticked and the others are cleared. Separators and items that cannot be checked are
// left alone.
void PMMenuController::checkModeMenuItems(QMenu* menu, const QString& key)
{
    UserDefaults& d = defaults();
    const qint64 value = d.integerForKey(key);
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || !item->isCheckable())
            continue;
        setItemState(item, platform::menuItemTag(item) == value ? 1 : 0);
    }
}

// The selection's common rating ticked, the others among its ratings mixed.
void PMMenuController::checkRatingMenuItems(QMenu* menu)
{
    // Filled by the call below with the ratings found in the selection; it stays empty when there
    // is no list, and then no item can be mixed.
    std::vector<double> ratings;
    const ArrayPtr items = selectedInfoMovieRepresentationsSorted(false);
    const long long common = items ? commonRatingAmongRatings(*items, &ratings) : -1;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        const qint64 tag = platform::menuItemTag(item);
        // Tags are whole numbers while ratings are doubles compared exactly, so a rating of 3.5
        // marks no item.
        const bool among = std::find(ratings.begin(), ratings.end(), double(tag)) != ratings.end();
        // The common rating is tested first, because it is also among the ratings and would
        // otherwise show as mixed. With ratings of 3 and 5 and none in common, tags 3 and 5 get -1
        // and tag 4 gets 0.
        setItemState(item, tag == common ? 1 : (among ? -1 : 0));
    }
}

// The grid's layouts for covers or previews, the current one ticked.
void PMMenuController::refillLayoutMenu(QMenu* menu)
{
    menu->clear();
    // Covers and previews offer the same layouts but keep their choice under separate keys, so
    // changing one leaves the other as it was.
    const bool covers = PMGroupView::coverMode();
    const unsigned current = PMGroupView::currentLayout();
    // The bit worth 4 marks the median variants: 6 is 2 plus 4, and 7 is 3 plus 4. The dynamic
    // layouts 8, 24 and 56 do not contain it.
    const bool medianShown = current & 4;
    const QString key = covers ? QStringLiteral("Cover Layout") : QStringLiteral("Preview Layout");
    // The action outlives this call, so it holds the key and value as copies and a reference to
    // the controller, not to the locals. Choosing it stores the value first and then refreshes the
    // interface, which has to see the new layout.
    const auto add = [&](const QString& title, unsigned value) {
        QAction* item = addItemWithTitle(menu, title, [&controller = c, key, value](QAction*) {
            defaults().setInteger(value, key);
            controller.updateUserInterface();
        });
        item->setCheckable(true);
        item->setChecked(value == current);
        return item;
    };
    addHeaderWithTitle(menu, localized("Fixed Grid"));
    add(localized("Crop Previews to Default Aspect Ratio"), 0);
    QAction* average = add(localized("Crop Previews to Average Aspect Ratio"), 2);
    QAction* median = add(localized("Crop Previews to Median Aspect Ratio"), 6);
    // A median layout normally hides behind Alt as the alternate of its average partner. While one
    // is in use, both stay ordinary items, so its tick can be seen: a current value of 6 lists all
    // four grid layouts, a value of 2 tucks the medians away.
    if (!medianShown)
        platform::setAlternateMenuItem(median, average, Qt::AltModifier);
    // Its median alternate stands beside it: the title says which of the two it is.
    QAction* fit = add(localized("Scale Previews to Fit Average Aspect Ratio"), 3);
    QAction* fitMedian = add(localized("Scale Previews to Fit Median Aspect Ratio"), 7);
    // Depends on the same flag as the crop pair, so having 6 as the current layout also brings out
    // the separate item for 7.
    if (!medianShown)
        platform::setAlternateMenuItem(fitMedian, fit, Qt::AltModifier);
    menu->addSeparator();
    addHeaderWithTitle(menu, localized("Dynamic"));
    add(localized("Variable Height"), 24);
    add(localized("Waterfall"), 8);
    add(localized("Mosaic"), 56);
}

// The shown container as the inbox, its subdivisions reset, and the experimental switches.
void PMMenuController::refillExperimentalViewMenu(QMenu* menu)
{
    UserDefaults& d = defaults();
    menu->clear();
    // A container without a library identifier cannot be offered as the inbox, as the setting
    // remembers nothing but that identifier.
    if (c.libraryWindowState().groupItemsParent() && !c.libraryWindowState().groupItemsParent()->uniqueLibraryID().isEmpty()) {
        const QString identifier = c.libraryWindowState().groupItemsParent()->uniqueLibraryID();
        const bool isInbox = d.stringForKey(prefs::keys::Inbox) == identifier;
        // Works as a toggle on the state found at refilling. Choosing the ticked item stores an
        // empty identifier, which matches no container offered here; choosing it unticked stores
        // this container's. The identifier is copied, so the item keeps meaning the container in
        // its title.
        QAction* item = addItemWithTitle(menu, localized("Use \"%1\" as Inbox").arg(c.libraryWindowState().groupItemsParent()->displayName()), [&controller = c, identifier, isInbox](QAction*) {
            defaults().setObject(Value(isInbox ? QString() : identifier), prefs::keys::Inbox);
            controller.updateUserInterface();
        });
        item->setCheckable(true);
        item->setChecked(isInbox);
    }
    if (c.libraryWindowState().groupItemsParent()) {
        // The settings are read from the nearest non-volatile container, which may be an ancestor
        // of the shown one and need not exist. The title below therefore names the owner, not the
        // shown container.
        const PMLibraryContainerPtr owner = c.libraryWindowState().groupItemsParent()->nonVolatileAncestorOrSelfWithAncestors(nullptr);
        const DictionaryPtr subgroupSettings = owner ? owner->value(QStringLiteral("Subgroup Settings")).dictionary() : nullptr;
        // The reset is offered only while there are subdivisions to forget.
        if (subgroupSettings && !subgroupSettings->isEmpty()) {
            addItemWithTitle(menu, localized("Reset \"%1\" Subdivisions").arg(owner->displayName()), [&controller = c, owner](QAction*) {
                // The order matters: the settings go first, then the children built from them are
                // invalidated, and the interface is refreshed last so that it does not draw the
                // old subdivisions.
                owner->remove(QStringLiteral("Subgroup Settings"));
                owner->invalidateChildrenRecursively(true);
                controller.updateUserInterface();
            });
        }
    }
    // Keeps the menu from opening with a separator when neither of the items above was added.
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    // Each entry is both the settings key and the source of the title, so rewording one also
    // changes the key and loses sight of the stored choice. An empty entry stands for a separator.
    // A leading minus is no part of the key; it asks for a third state while the user has set
    // nothing.
    static const char* const keys[] = {
        "Enable Smart Playlist Emancipation", "Enable Fan-Out Fine Tuning", "Automatically Hide And Show Sidebar", "",
        "Import Metadata: Name", "Import Metadata: Internal", "Import Metadata: External", "",
        "Batch Rename: Suppress Single-Item Sequences", "Batch Rename: Resume Prefix Group Sequences", "",
        "Automatically Toggle Manual Sorting", "Enable Image Hash Delta Sorting", "Highlight Sorting Issues", "",
        "Arrange Subgroups In Columns", "Arrange Thumbnails In Columns", "",
        "Mosaic: Balance Row Height", "-Mosaic: Expand Last Row", "Average/Median Aspect Ratio: Fall Back To 1:1",
        "Height Fit: Single Row Only", "-Variable Height: Center Vertically", "Scale Previews To Fit Individually",
        "-Position Labels Below Thumbnails", "",
        "-Simplify Toolbar Buttons", "Draw Color Thumbnail Placeholders", "Draw Badges As Pills", "Draw Menu Headers At Normal Size",
        "Draw Scope Bar Icons", "Other Contexts: Always Include Reference", "",
        "Rotate By Dragging", "",
        "Open Images In Presentation Mode"};
    // Builds a tick item for one boolean setting, with the untranslated key as its object for the
    // toggle command to read. With absenceMatters, a setting that was never stored shows as mixed,
    // while one stored as false shows as off.
    const auto addPreference = [&](QMenu* into, const QString& title, const QString& key, bool absenceMatters) {
        QAction* item = into->addAction(platform::escapedMenuTitle(title));
        platform::setMenuItemAction(item, act::toggleBooleanPreferenceViaMenuItem);
        platform::setMenuItemRepresentedObject(item, Value(key));
        item->setCheckable(true);
        const bool on = d.boolForKey(key);
        if (absenceMatters) {
            // The tag tells these three-state items from the plain ones once the item is chosen.
            platform::setMenuItemTag(item, -1);
            // Both conditions are needed: a value that reads as true is shown as on even if
            // nothing is stored, and a stored false must not look like an unset one.
            if (!on && !d.hasPersistentValueForKey(key)) {
                setItemState(item, -1);
                return;
            }
        }
        setItemState(item, on ? 1 : 0);
    };
    for (const char* key : keys) {
        QString text = QString::fromUtf8(key);
        if (text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        // The minus has to be cut off before the text serves as key or title: "-Simplify Toolbar
        // Buttons" gives the key "Simplify Toolbar Buttons" and the tag -1.
        const bool absenceMatters = text.startsWith(u'-');
        if (absenceMatters)
            text.remove(0, 1);
        // Translation comes before the change of case, because the lookup needs the text exactly
        // as listed. The key keeps its capitals: the title reads "Draw Menu Headers at Normal
        // Size" while the setting still has "At".
        addPreference(menu, preferenceTitle(localized(text.toUtf8().constData())), text, absenceMatters);
    }
    QAction* monitor = menu->addAction(QStringLiteral("Continue: Monitor External Viewer"));
    // In Qt, setMenu does not take ownership of the submenu, so it is given the outer menu as its
    // parent.
    auto* viewer = new QMenu(localized("External Viewer"), menu);
    monitor->setMenu(viewer);
    // The titles in this submenu are shorter than their keys, so both are passed separately
    // instead of being derived from one text as in the list above. None of them uses the third
    // state.
    addPreference(viewer, localized("Continue on Reopen"), prefs::keys::ContinueMonitorExternalViewerContinueOnReopen, false);
    addPreference(viewer, localized("Continue on VLC Mismatch"),
                  QStringLiteral("Continue: Monitor External Viewer: Continue On Mismatch: org.videolan.vlc"), false);
    // Preview detection depends on a pattern kept in the settings. Without one the switch would
    // have nothing to work with, so it is left out together with its separator.
    if (!d.objectForKey(prefs::keys::ContinueMonitorExternalViewerDetectPreviewPattern).isNull()) {
        viewer->addSeparator();
        addPreference(viewer, localized("Detect Preview"), QStringLiteral("Continue: Monitor External Viewer: Detect Preview"), false);
    }
}
