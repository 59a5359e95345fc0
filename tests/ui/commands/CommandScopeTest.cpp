// The movies a command acts on when nothing is selected: in the grid and the list, what the
// grid shows (Show Info and the one-movie commands when it shows one movie, Rename... and
// Quick Look for all of them); in the sidebar, its own selection alone. A rating key and
// the orientation commands never fall on the shown movies.
#include "common/MediaFixtures.h"
#include "common/TestSupport.h"
#include "ui/commands/FocusSupport.h"

#include "library/model/PMInfoPanelState.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "platform/Alert.h"
#include "platform/ResponderChain.h"
#include "playback/PMPlaybackController.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMMainMenu.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMQuickLookPanel.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/library_window/PMToolbarButtons.h"

#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

#include <memory>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

// Checks which movies a command takes when nothing is selected, depending on whether the grid, the
// list or the sidebar has the keys. The fixture builds a library of copied clips and a real main
// window, and show() selects a container, clears the selection in the view and moves the keys. The
// tests then ask the menu controller whether an item is enabled and run the command itself,
// reading the result from the info panel, Quick Look, the beep count or the records. The info
// panel controller caches the movies in question, so the cache is dropped before a new question is
// put.
PMMainController& c()
{
    return PMMainController::mainController();
}

// The main menu's item sending the action with the tag.
QAction* itemWithAction(const QList<QAction*>& items, const QString& action, qint64 tag)
{
    // Searches depth first and returns the first match. The tag tells apart items that share an
    // action, such as the ratings. Menus are not opened on the way, so an item has to be there
    // already to be found.
    for (QAction* item : items) {
        // An item with a submenu is searched, never compared itself.
        if (item->menu()) {
            if (QAction* found = itemWithAction(item->menu()->actions(), action, tag))
                return found;
        } else if (platform::menuItemAction(item) == action && platform::menuItemTag(item) == tag) {
            return item;
        }
    }
    return nullptr;
}

// Holds the two containers, their movies and a shown window. The controller is shared by the whole
// process, so it is reset both before and after a test.
class CommandScope : public ::testing::Test {
protected:
    void SetUp() override
    {
        c().resetForTesting();
        platform::setApplicationResponder(&c());
        const QString folder = testsupport::makeTempDir(QStringLiteral("scope"));
        films = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Films")}});
        single = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Single")}});
        auto extras = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Extras")}});
        // Films { Alpha, Bravo, Extras { Deep } }, Single { Solo }.
        for (const char* name : {"Alpha.mp4", "Bravo.mp4", "Solo.mp4", "Deep.mp4"}) {
            const QString path = folder + u'/' + QString::fromLatin1(name);
            // The records point at real files: four copies of one clip under different names.
            ASSERT_TRUE(QFile::copy(testsupport::media::fixtures().numbered(), path));
            auto movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
            // A known rating to start from, so that an unwanted change to five stars shows.
            movie->setRating(2);
            const PMLibraryContainerPtr holders[] = {films, films, single, extras};
            // The count of movies made so far picks the holder: 0 and 1 go to Films, 2 to Single,
            // 3 to Extras. The movie must therefore be added to the vector after this line, not
            // before.
            holders[movies.size()]->rawChildren()->append(Value(movie));
            movies.push_back(movie);
        }
        films->rawChildren()->append(Value(extras));
        c().pellisSourceStorageSection()->rawChildren()->append(Value(films));
        c().pellisSourceStorageSection()->rawChildren()->append(Value(single));
        // The tree was put together through raw children, so what depends on it is invalidated
        // before the window is made.
        c().invalidateLibraryDependencies();
        window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
        bar = PMMainMenu::createMenuBar(c(), window.get());
        window->resize(1000, 600);
        window->show();
        // The scope of a command follows the widget with the keys, which takes an active window.
        QApplication::setActiveWindow(window.get());
        c().updateLibrary();
    }
    void TearDown() override
    {
        // Null when no panel has been made, as in a test that never opens Quick Look.
        if (PMQuickLookPanel* panel = PMQuickLookPanel::sharedPreviewPanel(false))
            panel->hide();
        if (c().infoPanelController().infoPanel() && c().infoPanelController().infoPanel()->isVisible())
            c().infoPanelController().infoCancel(nullptr);
        c().infoPanelState().setInfoMovieRepresentations(nullptr);
        window.reset();
        // The window is gone at this point, so the lifecycle's pointer to it is cleared before the
        // controller is reset.
        c().libraryLifecycle().setMainWindow(nullptr);
        platform::setApplicationResponder(nullptr);
        c().resetForTesting();
    }

    // Shows the container in the grid or the list with nothing selected there, the keys in
    // the view named.
    enum class View { Grid, List, Sidebar };
    void show(const PMLibraryContainerPtr& container, View view)
    {
        ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(container)})));
        // Lets the window catch up with the new selection before its mode is switched.
        QApplication::processEvents();
        QWidget* keys = nullptr;
        if (view == View::List) {
            window->groupViewListModeButton()->click();
            QApplication::processEvents();
            // Cleared after the switch and its events, so that nothing selected along the way is
            // left over.
            window->groupList()->clearSelection();
            keys = window->groupList();
        } else {
            window->groupViewPreviewModeButton()->click();
            QApplication::processEvents();
            // Selecting an empty array empties the grid's selection.
            window->groupView()->selectItems(Array::make(), true, false, false);
            // The sidebar case also uses the grid mode, but the keys go to the library list, whose
            // selected container stays selected.
            keys = view == View::Grid ? static_cast<QWidget*>(window->groupView()) : c().libraryWindowController().libraryListView();
        }
        ASSERT_TRUE(testsupport::giveKeysTo(keys));
        // The cache may date from before the keys and the selection moved.
        c().infoPanelController().setCachedInfoMovieRepresentations(nullptr);
    }
    QAction* item(const char* action, qint64 tag = 0) const { return itemWithAction(bar->actions(), QString::fromLatin1(action), tag); }
    // Drops the cache first, so the answer reflects the present selection and keys and not the
    // item asked about before.
    bool enabled(QAction* menuItem)
    {
        c().infoPanelController().setCachedInfoMovieRepresentations(nullptr);
        return c().menuController().validateMainMenuItem(menuItem);
    }
    QStringList infoPanelNames() const
    {
        QStringList names;
        // A missing list gives no names, the same as an empty one.
        if (const ArrayPtr shown = c().infoPanelState().infoMovieRepresentations())
            for (const Value& v : *shown)
                names << PMMovie(v)->displayName();
        return names;
    }

    PMLibraryContainerPtr films;
    PMLibraryContainerPtr single;
    // In order of creation: Alpha, Bravo, Solo, Deep. The rating test relies on the first two
    // being the movies directly in Films.
    std::vector<PMMovieRepresentationOriginalPtr> movies;
    std::unique_ptr<PMMainWindow> window;
    QMenuBar* bar = nullptr;
};

} // namespace

TEST_F(CommandScope, NothingSelectedInTheGridOrTheListActsOnWhatTheGridShows)
{
    for (const View view : {View::Grid, View::List}) {
        SCOPED_TRACE(view == View::Grid ? "grid" : "list");
        show(films, view);
        // Two movies and a subgroup shown: Rename... and Quick Look take the movies (the
        // grid's subgroup with its own); the one-movie commands have no one movie.
        const QStringList shown = view == View::Grid ? QStringList({QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Deep")})
                                                     : QStringList({QStringLiteral("Alpha"), QStringLiteral("Bravo")});
        EXPECT_TRUE(enabled(c().mainMenu().batchRenameMenuItem));
        EXPECT_FALSE(enabled(c().mainMenu().infoMenuItem));
        EXPECT_FALSE(enabled(item("copyPlaybackURLViaMenuItem")));
        // Show Info and Rename... share this command, and the item passed as sender tells them
        // apart. With several movies shown, only Rename... is on offer.
        c().showMovieInfo(c().mainMenu().batchRenameMenuItem);
        ASSERT_TRUE(c().infoPanelController().infoPanel() && c().infoPanelController().infoPanel()->isVisible());
        QStringList names = infoPanelNames();
        // The order is not under test, so the names are sorted to match the alphabetical list
        // above.
        names.sort();
        EXPECT_EQ(names, shown);
        c().infoPanelController().infoCancel(nullptr);
        // Quick Look has to work out its movies anew rather than take over those of the rename.
        c().infoPanelController().setCachedInfoMovieRepresentations(nullptr);
        c().toggleQuickLook(nullptr);
        ASSERT_TRUE(PMQuickLookPanel::sharedPreviewPanel(false) && PMQuickLookPanel::sharedPreviewPanel(false)->isVisible());
        // Three in the grid, where Deep counts through its subgroup, and two in the list.
        EXPECT_EQ(PMQuickLookPanel::sharedPreviewPanel(false)->numberOfItems(), shown.size());
        // The second toggle closes the panel. Left open, it would be closed rather than opened by
        // the first toggle of the next view.
        c().toggleQuickLook(nullptr);

        // One movie shown: Show Info and the one-movie commands take it.
        show(single, view);
        EXPECT_TRUE(enabled(c().mainMenu().infoMenuItem));
        EXPECT_TRUE(enabled(item("showInFinder")));
        EXPECT_TRUE(enabled(item("copyPlaybackURLViaMenuItem")));
        c().showMovieInfo(c().mainMenu().infoMenuItem);
        ASSERT_TRUE(c().infoPanelController().infoPanel()->isVisible());
        // The same command with the other item now takes the one movie shown.
        EXPECT_EQ(infoPanelNames(), QStringList({QStringLiteral("Solo")}));
        c().infoPanelController().infoCancel(nullptr);
    }
}

TEST_F(CommandScope, TheSidebarGivesItsOwnSelectionAlone)
{
    show(single, View::Sidebar);
    // The selected container's movie, as the sidebar has it.
    EXPECT_TRUE(enabled(c().mainMenu().infoMenuItem));
    // Nothing selected in the sidebar: nothing, whatever the grid shows.
    c().libraryWindowController().libraryListView()->clearSelection();
    // The grid is not touched here, so the change from enabled to disabled comes from the
    // sidebar's selection alone.
    EXPECT_FALSE(enabled(c().mainMenu().infoMenuItem));
    EXPECT_FALSE(enabled(c().mainMenu().batchRenameMenuItem));
    // The counter is read beforehand because only the difference matters, not what earlier
    // commands added.
    const int beeps = platform::beepCount();
    c().infoPanelController().setCachedInfoMovieRepresentations(nullptr);
    c().showMovieInfo(c().mainMenu().batchRenameMenuItem);
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    // A panel that was never made counts as not shown, so both cases pass.
    EXPECT_FALSE(c().infoPanelController().infoPanel() && c().infoPanelController().infoPanel()->isVisible());
}

// One keystroke with nothing selected must not rewrite every shown movie's rating or
// orientation: those commands take the selection alone.
TEST_F(CommandScope, RatingKeysAndOrientationsWithNothingSelectedChangeNothing)
{
    for (const View view : {View::Grid, View::List}) {
        SCOPED_TRACE(view == View::Grid ? "grid" : "list");
        show(films, view);
        // The tag is the number of stars.
        QAction* fiveStars = item("setRating", 5);
        ASSERT_TRUE(fiveStars);
        EXPECT_FALSE(enabled(fiveStars));
        const int beeps = platform::beepCount();
        c().infoPanelController().setCachedInfoMovieRepresentations(nullptr);
        // Calls the command directly, past the refused menu item, so the command itself has to
        // turn it down with one beep.
        c().setRating(fiveStars);
        EXPECT_EQ(platform::beepCount(), beeps + 1);
        // Alpha and Bravo must still have the rating of 2 they were given in SetUp.
        for (qsizetype i = 0; i < 2; ++i)
            EXPECT_EQ(movies[i]->rating(), 2) << i;
        for (const char* action : {"flip", "rotate"}) {
            QAction* command = item(action);
            ASSERT_TRUE(command) << action;
            EXPECT_FALSE(enabled(command)) << action;
            // Dropped again so that the triggered command looks at the empty selection itself.
            c().infoPanelController().setCachedInfoMovieRepresentations(nullptr);
            command->trigger();
        }
        for (qsizetype i = 0; i < 2; ++i) {
            // Neither flipped nor turned, although both commands were triggered in this view.
            EXPECT_FALSE(movies[i]->isFlippedHorizontally()) << i;
            EXPECT_EQ(movies[i]->angle(), 0) << i;
        }
    }
}
