// The controller's commands of the main menu (ratings, full screen, the player's place and
// controls, new containers, quitting) and the table that puts every command the main menu
// sends into the controller's actions.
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
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "ui/commands/MenuCommandsInternal.h"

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

using namespace menuCommandsInternal;

namespace {

// Looks the text up in the "PMMainController" translation context, so a new string used here has
// to be filed under that context. Qt hands back the source text itself when no translation is
// found.
QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

} // namespace

// The item's tag is the mode number and goes through unchanged, so the tags given to the menu's
// items must be the values that setPresentationMode takes.
void PMMenuController::setPresentationModeFromMenuItem(int tag)
{
    c.setPresentationMode(tag, nullptr);
}

// Settles kind and place in steps, a later step overriding an earlier one: the sender's tag (1
// means playlist), then the modifier keys if the sender is the sidebar's button, then the
// container the sender carries. Shift-clicking the button with nothing carried turns playlist to
// false, picks the source storage and makes an "Untitled Folder" there.
void PMMenuController::addContainer(QObject* sender)
{
    QAction* item = senderItem(sender);
    const Value inside = senderObject(sender);
    bool playlist = senderTag(sender) == 1;
    // The sidebar's add button: a playlist, a folder with Shift, a smart playlist with Alt.
    if (sender && sender == c.libraryWindowController().libraryAddButton().data()) {
        const Qt::KeyboardModifiers modifiers = c.playbackController().keyboardModifiers();
        // Alt is tested before Shift, so holding both still gives a smart playlist. The request
        // goes back through the action table, and the return keeps a plain container from being
        // made as well.
        if (modifiers & Qt::AltModifier) {
            c.performAction(act::addSmartPlaylist, sender);
            return;
        }
        // Replaces the answer taken from the tag: for the button just the keys count, so a plain
        // click means a playlist whatever tag the button has.
        playlist = !(modifiers & Qt::ShiftModifier);
    }
    PMLibraryContainerPtr storage;
    // A carried container becomes the parent, and the kind must then follow the tree it stands in:
    // tag 1 on an item carrying a container outside the smart group storage still makes a folder.
    // Without a parent the kind chooses the storage instead.
    if (PMLibraryContainerPtr parent = PMContainerPtr(inside)) {
        playlist = c.topLevelAncestorOfItem(inside) == c.smartGroupStorage();
        storage = parent;
    } else {
        storage = playlist ? c.smartGroupStorage() : c.sourceStorage();
    }
    Q_UNUSED(item);
    // With no storage to hold the new container, stop before anything is made or selected.
    if (!storage) {
        platform::beep();
        return;
    }
    const PMLibraryContainerPtr container =
        PMLibraryContainer::make({{QStringLiteral("Name"), Value(playlist ? localized("Untitled Playlist") : localized("Untitled Folder"))}});
    // One Value serves both calls below, so the container whose name is opened for editing is the
    // very one that was added.
    const Value value(container);
    const ArrayPtr selected = c.selectedLibraryItems();
    // The last of the selected items goes along as the reference item, or a null Value when
    // nothing is selected. The flag after it tells whether the sender carried any object at all,
    // which is a weaker test than having found a parent. This call has to come before the name
    // editing, which needs the container in the library.
    c.addAndSelectLibraryItem(value, storage, count(selected) > 0 ? selected->at(selected->count() - 1) : Value(), !inside.isNull(), nullptr);
    c.libraryWindowController().editNameOfLibraryItem(value);
}

// Nothing is torn down here: a refusal simply leaves the event loop running, and approval asks Qt
// to leave it.
void PMMenuController::terminate()
{
    // The quit sequence (saving included) decides; it may keep the program running.
    if (c.libraryLifecycle().approveTermination())
        QCoreApplication::quit();
}

// Puts the main menu's actions that are built into `actions()` (never replacing one a
// part registered itself). Idempotent.
void PMMenuController::installMenuCommands()
{
    // Entries are keyed by the action's name as a string, and the first one registered stays. The
    // stored functions capture this object and run long after installation, so it has to live as
    // long as the entries in the table can be performed.
    const auto add = [this](act::Name name, std::function<void(QObject*)> run) {
        const QString key = name.name();
        // This test is what makes a second call harmless: every key is then found, and no entry is
        // replaced.
        if (!c.actions().contains(key))
            c.actions().insert(key, std::move(run));
    };
    // These installers run ahead of the list below. Should one of them register a name that the
    // list has too, its entry is kept; moved to the end, they would meet the list's entries
    // instead.
    c.smartPlaylistEditor().installSmartPlaylistCommands();
    c.infoPanelController().installInfoPanelCommands();
    installContextMenus();
    // Files and the library
    add(act::openFile, [this](QObject* s) { c.openFile(int(senderTag(s))); });
    add(act::openURL, [this](QObject* s) { c.openURL(s); });
    add(act::generateIndexImage, [this](QObject* s) { c.generateIndexImage(s); });
    add(act::help, [this](QObject* s) { c.help(s); });
    // Goes to this class's own method, as do the library item and presentation mode commands
    // further down; the neighbours mostly hand over to the controller or one of its parts.
    add(act::addContainer, [this](QObject* s) { addContainer(s); });
    // The movies (or the query) an item carries become the search; without any, the selection's.
    add(act::filter, [this](QObject* s) { c.filter(senderObject(s)); });
    add(act::clearLastWatchedMovieRepresentations, [this](QObject* s) { c.clearLastWatchedMovieRepresentations(s); });
    // Object and tag are read from the sender when the command runs, not when it is installed. A
    // menu may therefore give an existing item another movie later, and the command acts on the
    // new one without being registered again.
    add(act::chooseMovieRepresentationFromMenuItem, [this](QObject* s) { c.chooseMovieRepresentationFromMenuItem(senderObject(s), int(senderTag(s))); });
    add(act::setSortCriterionForSelectedContainerFromMenuItem,
        [this](QObject* s) { c.setSortCriterionForSelectedContainerFromMenuItem(senderObject(s), int(senderTag(s))); });
    add(act::rearrangeSelectedContainerFromMenuItem, [this](QObject* s) { c.rearrangeSelectedContainerFromMenuItem(senderObject(s), int(senderTag(s))); });
    add(act::fitPlayerWindowToScreen, [this](QObject*) { c.fitPlayerWindowToScreen(); });
    add(act::toggleAutomaticDuplicateSorting, [this](QObject* s) { c.toggleAutomaticDuplicateSorting(s); });
    add(act::chooseGroupFromMenuItem, [this](QObject* s) { c.chooseGroupFromMenuItem(senderObject(s)); });
    add(act::showGroupItemFromMenuItem, [this](QObject* s) { c.showGroupItemFromMenuItem(senderObject(s)); });
    add(act::showLibraryItemFromMenuItem, [this](QObject* s) { showLibraryItemFromMenuItem(senderObject(s)); });
    add(act::copyPlaybackURLViaMenuItem, [this](QObject* s) { c.copyPlaybackURLViaMenuItem(int(senderTag(s))); });
    add(act::exportMetadataCSV, [this](QObject* s) { c.exportMetadataCSV(senderObject(s)); });
    add(act::mergeSequence, [this](QObject* s) { c.mergeSequence(senderObject(s)); });
    add(act::splitSequence, [this](QObject* s) { c.splitSequence(senderObject(s)); });
    add(act::deleteItemsFromMenuItem, [this](QObject* s) { c.deleteItemsFromMenuItem(senderObject(s)); });
    add(act::showInbox, [this](QObject*) { c.showInbox(); });
    add(act::showBlacklist, [this](QObject*) { c.showBlacklist(); });
    add(act::organizeLibraryFiles, [this](QObject*) { c.libraryUpkeep().organizeLibraryFilesCommand(); });
    add(act::moveAllToLibraryFolder, [this](QObject*) { c.moveAllToLibraryFolder(); });
    add(act::copyAllToLibraryFolder, [this](QObject*) { c.copyAllToLibraryFolder(); });
    // The item carries its paths as an array of strings, unpacked here into a plain list. An item
    // without an array still reaches the controller, with an empty list and its tag.
    add(act::includeNonLibraryFilesFromMenuItem, [this](QObject* s) {
        QStringList paths;
        if (const ArrayPtr list = senderObject(s).array())
            for (const Value& v : *list)
                paths.append(v.string());
        c.includeNonLibraryFilesFromMenuItem(paths, int(senderTag(s)));
    });
    add(act::changeLibraryLocation, [this](QObject* s) {
        QAction* item = senderItem(s);
        // The test of the item comes first because the sender may not resolve to a menu item; the
        // flag is then false instead of a null pointer being read.
        c.changeLibraryLocation(senderObject(s).string(), item && item->isChecked(), int(senderTag(s)));
    });
    add(act::addSupplementaryLibraryLocation, [this](QObject*) { c.addSupplementaryLibraryLocation(); });
    // Reveals the file of the one movie the item stands for (or a path it carries).
    add(act::showInFinder, [this](QObject* s) {
        // A path carried by the item wins. The movies are consulted just when it is empty, so an
        // item for a file that is no movie can use the same command.
        QString path = senderObject(s).string();
        if (path.isEmpty()) {
            const ArrayPtr movies = infoMovieRepresentationsForMenuItem(senderItem(s));
            // Exactly one movie is required. With two, path stays empty and the command ends in
            // the beep below instead of revealing an arbitrary one of them.
            if (PMMovieRepresentationPrototype* movie = count(movies) == 1 ? PMMovie(movies->at(0)) : nullptr)
                path = movie->path();
        }
        // A path whose file is gone is logged by name, which the general beep below could not tell
        // apart from having no path.
        if (!path.isEmpty() && !QFileInfo::exists(path)) {
            PMLog(QStringLiteral("cannot reveal <%@>"), Value(path));
            platform::beep();
            return;
        }
        // The empty test short-circuits, so the file manager is never asked to reveal nothing. No
        // path and a failed reveal sound the same to the user.
        if (path.isEmpty() || !platform::revealInFileManager({path}))
            platform::beep();
    });
    // Unlike the command above, this one has no fallback to the movies of the selection: the item
    // must carry the path itself. It captures nothing, since it needs neither the controller nor
    // this object.
    add(act::showContentInFinder, [](QObject* s) {
        const QString path = senderObject(s).string();
        if (path.isEmpty() || !platform::revealInFileManager({path}))
            platform::beep();
    });
    // The location menus offer only stopping while files move into the library folder.
    // A stale item chosen after the move ended must not stop the next one.
    add(act::moveToLibraryFolder, [this](QObject*) { c.moveToLibraryFolder({}, nullptr); });
    add(act::locateSupplementaryLibraryLocation, [this](QObject* s) { c.locateSupplementaryLibraryLocation(senderObject(s).string()); });
    add(act::deleteSupplementaryLibraryLocation, [this](QObject* s) { c.deleteSupplementaryLibraryLocation(senderObject(s).string()); });
    add(act::setRating, [this](QObject* s) { c.setRating(s); });
    add(act::setCustomPosterImage, [this](QObject* s) { c.setCustomPosterImage(s); });
    // This and the next command share one routine and differ in the first argument alone: false
    // for the whole frame, true for the selected section.
    add(act::copy, [this](QObject*) { c.processCurrentFrameSection(false, true, false); });
    add(act::copySelection, [this](QObject*) { c.processCurrentFrameSection(true, true, false); });
    add(act::setMissingMoviesModeFromMenuItem, [this](QObject*) { c.setMissingMoviesModeFromMenuItem(); });
    add(act::toggleBooleanPreferenceViaMenuItem, [this](QObject* s) { c.toggleBooleanPreferenceViaMenuItem(senderItem(s)); });
    add(act::showPreferences, [this](QObject* s) { c.preferencesControls().showPreferences(s); });
    // Playback
    add(act::playPause, [this](QObject*) { c.playPause(); });
    add(act::playReverse, [this](QObject*) { c.playReverse(); });
    add(act::playAtDoubleSpeed, [this](QObject*) { c.playAtDoubleSpeed(); });
    add(act::windForward, [this](QObject*) { c.windForward(); });
    add(act::windBackward, [this](QObject*) { c.windBackward(); });
    add(act::goToTime, [this](QObject*) { c.goToTime(); });
    add(act::forwardPlaylist, [this](QObject*) { c.forwardPlaylist(); });
    add(act::backwardPlaylist, [this](QObject*) { c.backwardPlaylist(); });
    add(act::clearPlaylist, [this](QObject*) { c.clearPlaylist(); });
    add(act::increaseVolume, [this](QObject*) { c.increaseVolume(); });
    add(act::decreaseVolume, [this](QObject*) { c.decreaseVolume(); });
    add(act::mute, [this](QObject*) { c.mute(); });
    add(act::togglePresentation, [this](QObject*) { c.togglePresentation(); });
    add(act::setScale, [this](QObject* s) { c.setScale(int(senderTag(s))); });
    // Zooming acts on the library's grid when its window is in front, else on the player.
    const auto gridIsMain = [this] {
        // The grid is looked up anew each time, as the main window may be absent or may hold no
        // grid. It counts as being in front only if it is visible, its window is the application's
        // main one, and the player is not shown in that same window; in that last case zooming
        // belongs to the player.
        PMGroupView* grid = c.mainWindow() ? c.mainWindow()->findChild<PMGroupView*>() : nullptr;
        return grid && grid->isVisible() && windowsOf(c).appMain == c.mainWindow() && c.playerWindow() != c.mainWindow();
    };
    // The test is captured by value because the local variable is gone once installation returns,
    // and it is evaluated at the moment of zooming. Enlarging means fewer columns: from five
    // across, a delta of -1 asks for four, which leaves more width for a preview.
    add(act::increaseScale, [this, gridIsMain](QObject*) {
        if (gridIsMain())
            c.libraryWindowController().changePreviewSizeWithColumnsDelta(-1);
        else
            c.increaseScale();
    });
    // The mirror image: one column more makes the previews smaller, so the delta is positive where
    // the player's scale goes down.
    add(act::decreaseScale, [this, gridIsMain](QObject*) {
        if (gridIsMain())
            c.libraryWindowController().changePreviewSizeWithColumnsDelta(1);
        else
            c.decreaseScale();
    });
    add(act::toggleStayInFront, [this](QObject*) { c.toggleStayInFront(); });
    add(act::openWithApplicationFromMenuItem, [this](QObject* s) { c.playbackController().openWithApplicationFromMenuItem(senderItem(s)); });
    add(act::alwaysOpenWithApplicationFromMenuItem, [this](QObject* s) { c.playbackController().alwaysOpenWithApplicationFromMenuItem(senderItem(s)); });
    // Two kinds of sender arrive here, a switch embedded in a menu and an ordinary menu item. Both
    // end in the same call on the playback controller, which takes a menu item, so a switch must
    // first be translated into one.
    add(act::filterOpenWithApplicationFromMenuItemSwitch, [this](QObject* s) {
        // The switch has flipped already when its action runs; a switch in a menu
        // speaks through its menu item.
        if (auto* control = qobject_cast<PMMenuItemSwitch*>(s)) {
            QAction* item = control->enclosingMenuItem();
            // A switch that sits in no menu has no item to speak for it, and the command ends
            // without a sound or a change.
            if (!item)
                return;
            // In Qt the checked state belongs to checkable actions, so the item is made checkable
            // before the switch's state is copied to it. Both lines must precede the call, which
            // receives nothing but the item.
            item->setCheckable(true);
            // State 1 is on; any other state of the switch leaves the item unchecked.
            item->setChecked(control->switchState() == 1);
            c.playbackController().filterOpenWithApplicationFromMenuItemSwitch(item);
            return;
        }
        c.playbackController().filterOpenWithApplicationFromMenuItemSwitch(senderItem(s));
    });
    add(act::toggleRemoteControlInterface, [this](QObject* s) { c.toggleRemoteControlInterface(s); });
    add(act::setPresentationModeFromMenuItem, [this](QObject* s) { setPresentationModeFromMenuItem(int(senderTag(s))); });
    add(act::changePlaybackControlsModeViaMenuItem, [this](QObject* s) { c.changePlaybackControlsModeViaMenuItem(int(senderTag(s))); });
    // Views and windows
    add(act::toggleDebugLogging, [this](QObject* s) { c.toggleDebugLogging(s); });
    add(act::toggleHoveringHeaders, [this](QObject*) { c.toggleHoveringHeaders(); });
    add(act::toggleAdjustedSizes, [this](QObject*) { c.toggleAdjustedSizes(); });
    add(act::showMainWindow, [this](QObject*) { c.showMainWindow(); });
    // The launcher's menu (PMMainController+DockMenu.cpp): chosen from a menu, the watch
    // looks at the viewer at once.
    add(act::startMonitoringExternalViewer, [this](QObject*) { c.startMonitoringExternalViewer(true); });
    add(act::pauseMonitoringExternalViewer, [this](QObject*) { c.pauseMonitoringExternalViewer(); });
    add(act::continueFromExternalViewer, [this](QObject*) { c.continueFromExternalViewer(); });
    add(act::toggleFullScreen, [this](QObject*) { c.toggleFullScreen(); });
    add(act::didTogglePropertyValue, [this](QObject*) { c.infoPanelController().didTogglePropertyValue(); });
    add(act::toggleInfoTagValue, [this](QObject* s) { c.infoPanelController().toggleInfoTagValueFromSwitch(s); });
    add(act::addInfoTagValueViaMenuItem, [this](QObject* s) { c.addInfoTagValueViaMenuItem(senderObject(s)); });
    // Document commands that only players and image windows perform: here they beep.
    for (const act::Name name : {act::save, act::saveAs, act::saveSelectionAs, act::setExportExtension, act::convert, act::export_, act::exportSelection})
        add(name, [](QObject*) { platform::beep(); });
}
