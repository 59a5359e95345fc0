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

// Carries out menu commands that flip stored preferences, move the player between its own window
// and the library window, rate movies and switch full screen. Most of them follow one path: read
// the shared user defaults, write the new value, then call a refresh that makes the library, the
// player or the interface take it up, so the write has to come before the refresh. The menu item
// for the dedicated player goes through setUseDedicatedPlayer, which also chooses the current
// movie again in its new place. Rating gets its movies from the menu controller and updates the
// library once they are all set.
UserDefaults& defaults()
{
    return UserDefaults::standard();
}

} // namespace

// ---- Actions ----------------------------------------------------------------------------

void PMMainController::toggleDebugLogging(QObject* sender)
{
    // When PMLogReaderDisplay returns true for this sender the command ends here, and the stored
    // flag keeps its value.
    if (PMLogReaderDisplay(sender))
        return;
    UserDefaults& d = defaults();
    d.setBool(!d.boolForKey(prefs::keys::PMDebugLog), prefs::keys::PMDebugLog);
}

void PMMainController::toggleHoveringHeaders()
{
    // Cover mode and preview mode each have a key of their own, so the command changes the setting
    // of the mode in view and leaves the other as it was.
    const QString key = PMGroupView::coverMode() ? QStringLiteral("Hover Cover Headers") : QStringLiteral("Hover Preview Headers");
    defaults().setBool(!defaults().boolForKey(key), key);
    updateUserInterface();
}

void PMMainController::toggleAdjustedSizes()
{
    const QString key = PMGroupView::coverMode() ? QStringLiteral("Adjust Cover Size") : QStringLiteral("Adjust Preview Size");
    // The setting is an integer, and everything below 1 counts as off: 0 or -1 becomes 1, while 1
    // or 2 becomes 0.
    defaults().setInteger(defaults().integerForKey(key) < 1 ? 1 : 0, key);
    updateUserInterface();
}

// One handler serves many preference items. The item's represented object carries the defaults
// key, and after the write that key decides how much is refreshed: the library, the imported
// metadata, a few widgets or just the interface.
void PMMainController::toggleBooleanPreferenceViaMenuItem(QAction* item)
{
    if (!item)
        return;
    // This item has no key of its own to flip. SingleWindowMode is the opposite of a dedicated
    // player, so its present value is exactly the new value to pass. While presenting, the command
    // does nothing.
    if (item == mainMenu().dedicatedPlayerWindowMenuItem) {
        if (!playbackController().isPresenting())
            setUseDedicatedPlayer(defaults().boolForKey(prefs::keys::SingleWindowMode));
        return;
    }
    const QString key = platform::menuItemRepresentedObject(item).string();
    if (key.isEmpty())
        return;
    UserDefaults& d = defaults();
    // Read once before the write, as both the branch and the new value depend on it. For an item
    // with tag -1, a stored true becomes false, a stored false is removed, and an absent key that
    // reads as false becomes true.
    const bool on = d.boolForKey(key);
    // A default whose absence means something goes on, off, then back to absent.
    if (platform::menuItemTag(item) == -1 && !on && d.hasPersistentValueForKey(key))
        d.removeObjectForKey(key);
    else
        d.setBool(!on, key);
    if (key == QLatin1String("Enable Smart Playlist Emancipation") || key == QLatin1String("Enable Fan-Out Fine Tuning")) {
        updateLibrary();
    } else if (key.startsWith(QLatin1String("Import Metadata:"))) {
        // The movies are gone through only when updateImportTagNames returns something; the
        // library update after this block runs either way. The key is read again below because it
        // now holds the toggled value, so reread is true only for a source just switched on while
        // ImportMetadataInternal is on too.
        if (!updateImportTagNames(true).isEmpty()) {
            // The names and tags made from metadata change with what is imported; a source
            // just switched on is read again when the file's own metadata is imported.
            const bool reread = d.boolForKey(key) && d.boolForKey(prefs::keys::ImportMetadataInternal);
            for (const PMMovieRepresentationOriginalPtr& movie : std::as_const(libraryIndex().movieRepresentationsByPath())) {
                if (!movie)
                    continue;
                // Names and tags already worked out are dropped first, so that nothing made under
                // the old import setting is kept when the library update below asks for them.
                movie->invalidateDisplayNameRecursively();
                movie->invalidateCachedTags();
                if (reread)
                    movie->updateCachedFileMetadataTags();
            }
        }
        updateLibraryAndInvalidateDependencies(true, false, true);
    } else if (key == QLatin1String("Draw Badges As Pills")) {
        // The sliders are found by class name among all widgets of the application, since they may
        // sit in more than one window. update() only schedules a repaint, which is enough for a
        // setting that changes drawing alone.
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->inherits("PMMovieTimeSlider"))
                widget->update();
        if (libraryWindowController().indexImageWell())
            libraryWindowController().indexImageWell()->update();
    } else {
        updateUserInterface();
    }
}

void PMMainController::setUseDedicatedPlayer(bool useDedicatedPlayer)
{
    // The movie comes into the library window: a library window filling its screen leaves
    // full screen first.
    if (!useDedicatedPlayer && !defaults().boolForKey(prefs::keys::SingleWindowMode) && mainWindow()
        && isFullscreenContentWindow(mainWindow()) && mainWindow()->isFullScreen())
        mainWindow()->showNormal();
    // The stored flag is the inverse of the argument: true for a dedicated player writes false.
    // The full screen test above needs the old value to tell a real change from a repeated call,
    // so it must stay ahead of this write.
    defaults().setBool(!useDedicatedPlayer, prefs::keys::SingleWindowMode);
    if (preferencesControls().dedicatedPlayerWindowSwitch && preferencesControls().dedicatedPlayerWindowSwitch->isChecked() != useDedicatedPlayer) {
        // Blocks the switch's signals while it is brought into line, so that setting it from here
        // does not set off whatever listens to its toggling.
        const QSignalBlocker blocker(preferencesControls().dedicatedPlayerWindowSwitch);
        preferencesControls().dedicatedPlayerWindowSwitch->setChecked(useDedicatedPlayer);
    }
    // Held in a local because chooseNoMovie below gives up the current movie, and the same one has
    // to be chosen again afterwards.
    const Value movie = playbackController().currentMovieRepresentation();
    if (!movie.isNull()) {
        if (!useDedicatedPlayer && playbackController().dedicatedPlayerWindow() && playbackController().dedicatedPlayerWindow()->isVisible())
            playbackController().dedicatedPlayerWindow()->close();
        // The order matters: the movie is let go, the controls learn of the new place, and only
        // then is the movie chosen again, so that it opens where the player now belongs.
        chooseNoMovie();
        playbackController().playerControlsDidChange();
        chooseMovieRepresentation(movie, false, false, false, false);
    } else {
        playbackController().playerControlsDidChange();
    }
    // The player's place changed: its chrome and controls come in view.
    showPlaybackControlsByFadingIn(true);
}

void PMMainController::changePlaybackControlsModeViaMenuItem(int tag)
{
    // Without a current movie, or with a player view whose window is not visible, the command
    // changes nothing, not even the stored mode.
    if (playbackController().currentMovieRepresentation().isNull() || !playbackController().playerView() || !isVisible(playbackController().playerView()->window()))
        return;
    UserDefaults& d = defaults();
    // Tag 10 flips the location bar; every other tag is itself the mode to store. Tag 2 chosen
    // while presenting writes 2 to PresentationPlaybackControls and leaves WindowPlaybackControls
    // alone.
    if (tag == 10) {
        const QString key = QStringLiteral("Window Playback Controls: Show Location Bar");
        d.setBool(!d.boolForKey(key), key);
    } else {
        d.setInteger(tag, playbackController().isPresenting() ? prefs::keys::PresentationPlaybackControls : prefs::keys::WindowPlaybackControls);
    }
    playbackController().playerControlsDidChange();
    if (tag == 0)
        showPlaybackControlsByFadingIn(true);
}

void PMMainController::setRating(QObject* sender)
{
    const Value object = senderObject(sender);
    ArrayPtr movies;
    // The item's own movies are used only if the sender is a menu item and carries an object;
    // otherwise the rating goes to the selection.
    if (QAction* item = senderItem(sender); item && !object.isNull())
        movies = menuController().infoMovieRepresentationsForMenuItem(item);
    else
        movies = menuController().selectedInfoMovieRepresentationsSorted(true);
    // An online item among what the item names refuses the whole command, even where the
    // movies collected from it would leave it out.
    if (count(movies) == 0 || hasOnlineItem(movies) || hasOnlineItem(object.array())) {
        platform::beep();
        return;
    }
    // The sender's tag is the rating itself, so an item with tag 4 gives each movie 4.0. Entries
    // for which PMMovie returns null are passed over.
    const double rating = double(senderTag(sender));
    for (const Value& v : *movies) {
        if (PMMovieRepresentationPrototype* movie = PMMovie(v))
            movie->setRating(rating);
    }
    // Called once after the loop, so rating ten movies asks for one library update here and not
    // ten.
    libraryUpkeep().updateLibraryAfterRatingChange();
    unfreezeSelections();
}

void PMMainController::toggleFullScreen()
{
    // The key window comes first and the application's main window is the fallback; with neither,
    // the command does nothing.
    QWidget* window = windowsOf(*this).key;
    if (!window)
        window = windowsOf(*this).appMain;
    if (!window)
        return;
    if (window->isFullScreen())
        window->showNormal();
    else
        window->showFullScreen();
}
