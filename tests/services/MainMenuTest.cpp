// The main menu bar: its table, the shortcuts that only act when validation allows, and
// validation rules of the controller's commands.
#include "common/MediaFixtures.h"
#include "common/TestSupport.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/library_window/PMGroupTableView.h"

#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMInfoPanelState.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMInfoPanelController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMovieRepresentation.h"
#include "playback/PMPlayback.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/Image.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMainMenu.h"
#include "ui/commands/PMServiceCommands.h"
#include "ui/commands/PMSlowMenuDelegate.h"
#include "services/help/PMHelpManager.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "playback/PlaybackTestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStackedWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

using platform::Array;
using platform::ArrayPtr;
using platform::UserDefaults;
using platform::Value;
using testsupport::testHome;
using testsupport::waitUntil;

namespace {

// There is one controller for the whole program, so what a test changes in it is still there for
// the next. The MainMenu fixture resets it before each of its tests; tests outside the fixture
// reset the parts they use.
PMMainController& c()
{
    return PMMainController::mainController();
}

// These are the shared settings as well: a key set in a test stays until it is removed, which is
// why many tests end by removing keys.
UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// Goes depth first and adds an item that opens a submenu before that submenu's own items.
// Separators are left out. Callers that want just the commands skip the items with a menu
// themselves.
void collectItems(QMenu* menu, QList<QAction*>& into)
{
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        into.append(item);
        if (item->menu())
            collectItems(item->menu(), into);
    }
}

// Makes a record for the path and puts it in a new array. No file is created here; a test that
// needs one on disk writes it itself.
ArrayPtr oneMovie(const QString& path)
{
    auto movies = Array::make();
    movies->append(Value(PMMovieRepresentationOriginal::movieRepresentationWithURL(QUrl::fromLocalFile(path))));
    return movies;
}

// Builds a real menu bar around the reset controller for each test. The window is what shortcuts
// and focus need, and the bar is handed to it, so the tests do not delete the bar.
class MainMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the bar is made, so that the menus and the controller's outlets
        // to them belong to this test.
        c().resetForTesting();
        // The controller becomes the application's responder, so a command that no focused view or
        // window answers is looked up there. Without it, validating through enabled() would find
        // nobody for the controller's commands.
        platform::setApplicationResponder(&c());
        bar = PMMainMenu::createMenuBar(c(), &window);
        window.setMenuBar(bar);
        window.resize(800, 500);
    }
    void TearDown() override
    {
        // Undoes what tests commonly leave in the shared controller and settings: the chosen
        // movies, presenting, automatic names and the listed keys. A test that sets another key
        // has to remove it itself.
        c().infoPanelState().setInfoMovieRepresentations(nullptr);
        c().playbackController().setPresenting(false);
        PMCachedSettings::determineNamesAutomatically = false;
        for (const char* key : {"Missing Movies Mode", "Serialize", "Show Experimental View Menu", "Single Window Mode", "PMDebugLog",
                                "Mosaic: Expand Last Row"})
            defaults().removeObjectForKey(QString::fromUtf8(key));
        // Tests outside this fixture run without an application responder.
        platform::setApplicationResponder(nullptr);
    }
    // Submenus are written as a path, such as "Movie/Rating". A title that is not found fails the
    // test with the path in the message, but the test goes on with null, so a renamed item tends
    // to show up here first.
    QAction* item(const char* menu, const char* title)
    {
        QAction* found = PMMainMenu::itemWithTitle(bar, QString::fromUtf8(menu), QString::fromUtf8(title));
        EXPECT_NE(found, nullptr) << menu << " / " << title;
        return found;
    }
    // Validated as its menu would on opening.
    bool enabled(QAction* action) { return platform::validateMenuItemNow(action); }
    // Asks the controller's rule directly, past the responder chain that enabled() goes through,
    // so a widget with the focus cannot answer in its place.
    static void controllerValidates(QAction* action) { c().menuController().validateMainMenuItem(action); }

    QMainWindow window;
    QMenuBar* bar = nullptr;
};

} // namespace

// Works on the table alone, with no menu made. Rows without an action or without a shortcut skip
// the matching check; on a clash the message names both places, found through the value stored
// with the first.
TEST(MainMenuTable, EveryCommandHasItsOwnTagAndShortcut)
{
    QHash<QString, QString> commands;
    QHash<QKeySequence, QString> shortcuts;
    for (const PMMainMenu::Entry& entry : PMMainMenu::entries()) {
        const QString where = QString::fromUtf8(entry.menu) + u'/' + QString::fromUtf8(entry.title);
        if (!entry.action.isEmpty()) {
            // The tag tells the variants of one action apart: two items with the same
            // action and tag would be the same command twice.
            const QString command = entry.action.name() + u'#' + QString::number(entry.tag);
            EXPECT_FALSE(commands.contains(command)) << where.toStdString() << " repeats " << commands.value(command).toStdString();
            commands.insert(command, where);
        }
        if (entry.shortcut) {
            // Portable text reads "Ctrl+Q" the same in any language. A shortcut that cannot be
            // parsed gives an empty sequence, which the next check reports instead of letting it
            // pass as a key.
            const QKeySequence key(QString::fromUtf8(entry.shortcut), QKeySequence::PortableText);
            EXPECT_FALSE(key.isEmpty()) << where.toStdString() << ": " << entry.shortcut;
            EXPECT_FALSE(shortcuts.contains(key)) << where.toStdString() << " takes " << entry.shortcut << " of "
                                                  << shortcuts.value(key).toStdString();
            shortcuts.insert(key, where);
        }
    }
    // The desktop's conventions.
    EXPECT_EQ(shortcuts.value(QKeySequence(QStringLiteral("Ctrl+Q"))), QStringLiteral("File/Quit Pellis"));
    EXPECT_EQ(shortcuts.value(QKeySequence(QStringLiteral("Ctrl+,"))), QStringLiteral("Edit/Preferences..."));
    EXPECT_EQ(shortcuts.value(QKeySequence(QStringLiteral("F11"))), QStringLiteral("View/Enter Full Screen"));
}

TEST_F(MainMenu, TheBarCarriesTheTableWithTagsAndOutlets)
{
    QList<QAction*> items;
    // (The library menu is made in code, around the library, not from the table.)
    for (QMenu* menu : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        if (menu != c().libraryMenu().data())
            collectItems(menu, items);
    QHash<QKeySequence, QString> shortcuts;
    int commands = 0;
    for (QAction* action : items) {
        // An item that opens a submenu is not a command, so it is left out of the count that is
        // compared with the table below.
        if (action->menu())
            continue;
        ++commands;
        EXPECT_TRUE(action->data().isValid()) << action->text().toStdString();
        // The table was checked for double shortcuts above; this repeats it on the finished
        // actions, where a shortcut could also have been added or changed while the bar was built.
        if (!action->shortcut().isEmpty()) {
            EXPECT_FALSE(shortcuts.contains(action->shortcut())) << action->text().toStdString();
            shortcuts.insert(action->shortcut(), action->text());
        }
    }
    // Every command row of the table became one item.
    const auto rows = std::count_if(PMMainMenu::entries().begin(), PMMainMenu::entries().end(), [](const PMMainMenu::Entry& entry) {
        // A row with an empty title or the Submenu flag makes no command, so neither is counted.
        return *entry.title && !(entry.flags & PMMainMenu::Submenu);
    });
    EXPECT_EQ(commands, rows);
    EXPECT_EQ(platform::menuItemTag(item("Movie/Rating", "\u2605\u2605\u2605")), 3);
    // The controller's outlets must point to the very actions and menus of this bar, not to equal
    // ones: validation and refilling change the objects behind the outlets.
    EXPECT_EQ(c().mainMenu().infoMenuItem.data(), item("File", "Show Info"));
    EXPECT_EQ(c().mainMenu().ratingMenu.data(), item("Movie", "Rating")->menu());
    for (QMenu* outlet : {c().mainMenu().lastWatchedMenu.data(), c().mainMenu().layoutMenu.data(), c().mainMenu().sortMenu.data(),
                          c().mainMenu().aspectRatioMenu.data(), c().mainMenu().libraryFolderMenu.data()})
        EXPECT_NE(outlet, nullptr);
}

TEST_F(MainMenu, ADisabledItemsShortcutDoesNotRunItsAction)
{
    // The rating command counts its runs instead of rating.
    const auto saved = c().actions().value(QStringLiteral("setRating"));
    QList<qint64> ratings;
    // Replaces the real command by one that notes the sender's tag. It captures a local list, so
    // the saved command has to be put back before the test returns.
    c().actions().insert(QStringLiteral("setRating"), [&](QObject* sender) { ratings.append(platform::menuItemTag(qobject_cast<QAction*>(sender))); });
    window.show();
    QApplication::setActiveWindow(&window);
    // Qt delivers a window's shortcuts while that window is active, so without this wait the key
    // press below could go nowhere and the first check would pass for the wrong reason.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));

    // Nothing selected: the item is disabled, and so is its shortcut.
    EXPECT_FALSE(enabled(item("Movie/Rating", "\u2605\u2605\u2605")));
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(ratings.isEmpty());

    // A movie selected: the same shortcut rates it.
    c().infoPanelState().setInfoMovieRepresentations(oneMovie(testHome() + QStringLiteral("/a.mov")));
    // Nothing validates the item between choosing the movie and pressing the key, so the shortcut
    // itself must trigger validation; relying on the disabled state from before would leave the
    // list empty.
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(ratings, QList<qint64>{3});

    // A command nobody answers yet is never enabled, nor reached by its key.
    auto* unanswered = new QAction(QStringLiteral("Nobody's"), bar);
    // The action has a name but no responder for it, which must leave it off.
    platform::setMenuItemAction(unanswered, QStringLiteral("commandNobodyAnswers"));
    EXPECT_FALSE(enabled(unanswered));
    // The controller is shared, so the recording command would otherwise stay in place with a
    // reference to a list that is gone.
    c().actions().insert(QStringLiteral("setRating"), saved);
}

TEST_F(MainMenu, ValidationRules)
{
    PMMainController& controller = c();

    // "Save as..." is retitled and never enabled in the controller.
    QAction* saveAs = item("File", "Save as...");
    EXPECT_FALSE(enabled(saveAs));
    EXPECT_EQ(saveAs->text(), QStringLiteral("Save as..."));

    // The missing-movies mode: on for -1, off for 1, mixed otherwise; choosing it cycles.
    // The mixed state is a mark where the check goes; the title never changes.
    QAction* missing = item("View", "Hide Missing Movies");
    // The order passes through 0 twice, once coming from -1 and once from 1, so a check mark or an
    // icon left over from the state before would be noticed.
    const struct {
        qint64 mode;
        bool checked;
        bool mixed;
    } missingCases[] = {{-1, true, false}, {0, false, true}, {1, false, false}, {0, false, true}, {-1, true, false}};
    for (const auto& testCase : missingCases) {
        defaults().setInteger(testCase.mode, QStringLiteral("Missing Movies Mode"));
        EXPECT_TRUE(enabled(missing));
        EXPECT_EQ(missing->isChecked(), testCase.checked) << testCase.mode;
        EXPECT_EQ(platform::menuItemMixedState(missing), testCase.mixed) << testCase.mode;
        EXPECT_EQ(missing->text(), QStringLiteral("Hide Missing Movies")) << testCase.mode;
        // The mixed mark is drawn as the item's icon, so the icon has to disappear again when the
        // state is on or off.
        EXPECT_EQ(!missing->icon().isNull(), testCase.mixed) << testCase.mode;
    }
    // Starting from 1, three choices run the whole cycle: 1 to 0, 0 to -1, and -1 back to 1.
    defaults().setInteger(1, QStringLiteral("Missing Movies Mode"));
    controller.setMissingMoviesModeFromMenuItem();
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Missing Movies Mode")), 0);
    controller.setMissingMoviesModeFromMenuItem();
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Missing Movies Mode")), -1);
    controller.setMissingMoviesModeFromMenuItem();
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Missing Movies Mode")), 1);

    // Without a current movie every player command is off.
    for (const auto& [menu, title] : {std::pair{"Movie", "Wind Forward"}, {"Movie", "Go to Time..."}, {"View/Scale", "Actual Size"},
                                      {"View", "Stay in Front"}, {"Movie/Time", "Trim to Selection"}, {"Edit", "Copy"}}) {
        // Besides being off, the item must lose its check mark: with no movie there is no state to
        // show.
        QAction* action = item(menu, title);
        EXPECT_FALSE(controller.menuController().validateMainMenuItem(action)) << title;
        EXPECT_FALSE(action->isChecked()) << title;
    }
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(item("Movie", "Presentation Mode")));
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(item("Movie", "Aspect Ratio")));

    // The info command: one movie, and renaming not while names are automatic.
    QAction* info = item("File", "Show Info");
    QAction* rename = item("File", "Rename...");
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(info));
    controller.infoPanelState().setInfoMovieRepresentations(oneMovie(testHome() + QStringLiteral("/a.mov")));
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(info));
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(rename));
    // This is a plain static variable, not a user default, so validation sees the change at once.
    // Show Info is checked too, as it must stay on while Rename goes off.
    PMCachedSettings::determineNamesAutomatically = true;
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(rename));
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(info));

    // Merging is called bundling while sequences are serialized.
    QAction* merge = item("File", "Merge Sequence...");
    // The item carries the one chosen movie as its represented object, and both validations below
    // come out true with it. In the merge test further down, which sets no such object, a single
    // movie leaves the item off.
    platform::setMenuItemRepresentedObject(merge, Value(controller.infoPanelState().infoMovieRepresentations()));
    defaults().setBool(true, QStringLiteral("Serialize"));
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(merge));
    EXPECT_EQ(merge->text(), QStringLiteral("Bundle..."));
    defaults().setBool(false, QStringLiteral("Serialize"));
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(merge));
    EXPECT_EQ(merge->text(), QStringLiteral("Merge Sequence..."));

    // The dedicated player item is on while the single window mode is off, and does
    // nothing while presenting.
    QAction* dedicated = item("Window", "Dedicated Player Window");
    // The setting is the reverse of the item: with "Single Window Mode" absent the item is ticked.
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(dedicated));
    EXPECT_TRUE(dedicated->isChecked());
    defaults().setBool(true, QStringLiteral("Single Window Mode"));
    // Presenting turns the item off, but its check mark still follows the setting, so being
    // disabled and being unticked are checked apart.
    controller.playbackController().setPresenting(true);
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(dedicated));
    EXPECT_FALSE(dedicated->isChecked());

    // The experimental submenu disappears with its setting and comes back with it.
    QAction* experimental = item("View", "Experimental");
    // Validating this item also sets its visibility, so the call has to come before isVisible() is
    // asked.
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(experimental));
    EXPECT_FALSE(experimental->isVisible());
    defaults().setBool(true, QStringLiteral("Show Experimental View Menu"));
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(experimental));
    EXPECT_TRUE(experimental->isVisible());

    // Debug logging: the log window when a reader exists, else the setting's switch.
    QAction* logging = item("Window", "Enable Debug Logging");
    defaults().setBool(true, QStringLiteral("PMDebugLog"));
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(logging));
    // Which title the item has depends on whether a log reader exists, and the test accepts both:
    // as "Log" it opens a window and has no check mark, otherwise it shows the setting switched on
    // above.
    if (logging->text() == QStringLiteral("Log"))
        EXPECT_FALSE(logging->isChecked());
    else
        EXPECT_TRUE(logging->isChecked());
}

// A few actions of the validation table in representative states: nothing chosen, one
// movie, two movies; an action the table has no rule for is on when validation knows it.
TEST_F(MainMenu, TheRulesOfKeyActionsFollowTheChosenMovies)
{
    PMMainController& controller = c();
    const ArrayPtr one = oneMovie(testHome() + QStringLiteral("/a.mov"));
    const ArrayPtr two = oneMovie(testHome() + QStringLiteral("/a.mov"));
    // The second array starts with a record for the same path as the first and then takes the
    // single record out of another one-movie array.
    two->append(oneMovie(testHome() + QStringLiteral("/b.mov"))->at(0));
    const struct {
        const char* action;
        bool none, one, two;
        const char* titleOne; // the title the rule gives with one movie (null: left alone)
        const char* titleTwo;
    } cases[] = {
        {"exportMetadataCSV", false, true, true, nullptr, nullptr},
        {"copyPlaybackURLViaMenuItem", false, true, false, nullptr, nullptr},
        {"setRating", false, true, true, nullptr, nullptr},
        {"setCustomPosterImage", false, true, true, "Reset Cover and Preview", "Reset Covers and Previews"},
        {"rotate", false, false, false, nullptr, nullptr}, // nothing can turn them without the player's part
        {"save", false, false, false, nullptr, nullptr},
        {"openFile", true, true, true, nullptr, nullptr},
        {"noSuchAction", false, false, false, nullptr, nullptr},
    };
    // A new action for each row, so a title written by one rule cannot carry over to the next.
    // Within a row the selection grows from none to one to two, and titles are compared where the
    // row names one: "Reset Cover and Preview" turns into the plural with two movies.
    for (const auto& testCase : cases) {
        QAction action(QStringLiteral("Title"));
        platform::setMenuItemAction(&action, QString::fromLatin1(testCase.action));
        controller.infoPanelState().setInfoMovieRepresentations(nullptr);
        EXPECT_EQ(controller.menuController().validateMainMenuItem(&action), testCase.none) << testCase.action;
        controller.infoPanelState().setInfoMovieRepresentations(one);
        EXPECT_EQ(controller.menuController().validateMainMenuItem(&action), testCase.one) << testCase.action;
        if (testCase.titleOne) {
            EXPECT_EQ(action.text(), QString::fromLatin1(testCase.titleOne)) << testCase.action;
        }
        controller.infoPanelState().setInfoMovieRepresentations(two);
        EXPECT_EQ(controller.menuController().validateMainMenuItem(&action), testCase.two) << testCase.action;
        if (testCase.titleTwo) {
            EXPECT_EQ(action.text(), QString::fromLatin1(testCase.titleTwo)) << testCase.action;
        }
    }
}

TEST_F(MainMenu, TheMergeItemAsksAgainWhenTheChosenMoviesOrTheLibraryChange)
{
    // Every validation of the menu asks whether the chosen movies can be merged; the answer
    // is kept for the same movies, and asked again for others or after a change to the
    // library.
    PMMainController& controller = c();
    // These two exist on disk; the third movie has no file and is marked as missing besides.
    for (const char* name : {"/a.mov", "/b.mov"})
        testsupport::writeFile(testHome() + QString::fromLatin1(name), "movie");
    const ArrayPtr a = oneMovie(testHome() + QStringLiteral("/a.mov")), b = oneMovie(testHome() + QStringLiteral("/b.mov")),
                   gone = oneMovie(testHome() + QStringLiteral("/gone.mov"));
    PMMovie(gone->at(0))->setMissing(true, false);
    // Puts the movies into a new array on each call. Choosing a and b a second time therefore
    // gives the same movies in a different array.
    const auto chosen = [](std::initializer_list<ArrayPtr> movies) {
        auto all = Array::make();
        for (const ArrayPtr& m : movies)
            all->append(m->at(0));
        c().infoPanelState().setInfoMovieRepresentations(all);
    };
    QAction* merge = item("File", "Merge Sequence...");
    chosen({a, b});
    EXPECT_TRUE(enabled(merge));
    EXPECT_EQ(merge->text(), QStringLiteral("Merge Sequence..."));
    // A changed selection must not get the answer kept for a and b; going back to them below must
    // not get this one either.
    chosen({a, gone});
    EXPECT_FALSE(enabled(merge));
    chosen({a, b});
    EXPECT_TRUE(enabled(merge));
    chosen({a});
    EXPECT_FALSE(enabled(merge));

    // The same movies after a change that is saved with the library, and after an update.
    chosen({a, b});
    EXPECT_TRUE(enabled(merge));
    // Changing the record alone is not what is tested: saveLibrarySoon() follows, and it is this
    // announcement that makes the kept answer out of date. Below, libraryFolderDryRunNeedsUpdate()
    // does the same for the way back.
    PMMovie(b->at(0))->setMissing(true, false);
    controller.saveLibrarySoon();
    EXPECT_FALSE(enabled(merge));
    PMMovie(b->at(0))->setMissing(false, false);
    controller.menuController().libraryFolderDryRunNeedsUpdate();
    EXPECT_TRUE(enabled(merge));
    // saveLibrarySoon() has put off a save. Cancelling it keeps it from running in the middle of a
    // later test.
    platform::cancelPreviousPerformRequests(&controller, QStringLiteral("saveLibrary"), Value());
}

TEST_F(MainMenu, ExperimentalSwitchesCycleThroughAbsence)
{
    // A setting whose absence means something goes on, off, then back to absent; the
    // item shows absence as mixed.
    defaults().setBool(true, QStringLiteral("Show Experimental View Menu"));
    QMenu* menu = c().mainMenu().experimentalViewMenu;
    ASSERT_NE(menu, nullptr);
    const QString key = QStringLiteral("Mosaic: Expand Last Row");
    // Refills the menu on each call and finds the item by the settings key it represents.
    // Refilling may replace the actions, so the test asks again after each change and does not
    // keep an old pointer.
    const auto expandLastRow = [&]() -> QAction* {
        c().menuNeedsUpdate(menu);
        for (QAction* action : menu->actions()) {
            if (platform::menuItemRepresentedObject(action).string() == key)
                return action;
        }
        return nullptr;
    };
    QAction* action = expandLastRow();
    ASSERT_NE(action, nullptr);
    // Absence shows twice on the item, as the tag -1 and as the mixed state.
    EXPECT_EQ(platform::menuItemTag(action), -1);
    EXPECT_TRUE(platform::menuItemMixedState(action));
    // The round goes absent, true, false, absent. Since boolForKey() is false for a stored false
    // and for no value alike, hasPersistentValueForKey() is what tells the last two steps apart.
    c().toggleBooleanPreferenceViaMenuItem(action);
    EXPECT_TRUE(defaults().boolForKey(key));
    EXPECT_TRUE(expandLastRow()->isChecked());
    c().toggleBooleanPreferenceViaMenuItem(expandLastRow());
    EXPECT_TRUE(defaults().hasPersistentValueForKey(key));
    EXPECT_FALSE(defaults().boolForKey(key));
    EXPECT_FALSE(platform::menuItemMixedState(expandLastRow()));
    c().toggleBooleanPreferenceViaMenuItem(expandLastRow());
    EXPECT_FALSE(defaults().hasPersistentValueForKey(key));
    EXPECT_TRUE(platform::menuItemMixedState(expandLastRow()));
}

TEST_F(MainMenu, LibraryFolderMenuListsTheFoldersThatCanComeBack)
{
    const QString libraries = testHome() + QStringLiteral("/Libraries");
    const QString current = libraries + QStringLiteral("/Current");
    const QString other = libraries + QStringLiteral("/Other");
    const QString deleted = libraries + QStringLiteral("/Deleted");
    const QString unmounted = QStringLiteral("/mnt/PellisUnmountedVolume/Library");
    // Two of the four folders are created. "Deleted" has an existing parent but is not there
    // itself, and the last path lies on a volume that is not mounted; the menu has to treat these
    // two differently.
    QDir().mkpath(current);
    QDir().mkpath(other);
    defaults().setObject(Value(current), QStringLiteral("Library Path"));
    // Writes the list of known folders, with the path serving as both the name and the value.
    const auto known = [&](const QStringList& paths) {
        auto locations = platform::Dictionary::make();
        for (const QString& path : paths)
            locations->setValue(path, Value(path));
        defaults().setObject(Value(locations), QStringLiteral("Libraries"));
    };
    // The current folder is left out of the list on purpose of the check below: the menu must take
    // it from "Library Path" and still show it.
    known({other, deleted, unmounted});

    QMenu* menu = c().mainMenu().libraryFolderMenu;
    ASSERT_NE(menu, nullptr);
    // The organiser's dry runs answer from a worker; the menu then shows their answer.
    c().menuNeedsUpdate(menu);
    // An answer counts when it is valid and carries the present generation; a valid one from an
    // earlier generation would describe an older state. The menu is then filled again, as the
    // first filling came before the answer.
    QTRY_VERIFY_WITH_TIMEOUT(c().menuController().libraryFolderDryRun().valid && c().menuController().libraryFolderDryRun().generation == c().menuController().libraryFolderGeneration(), 30000);
    c().menuNeedsUpdate(menu);
    QAction* currentItem = nullptr;
    QAction* otherItem = nullptr;
    QAction* unmountedItem = nullptr;
    QStringList actions;
    for (QAction* action : menu->actions()) {
        const QString path = platform::menuItemRepresentedObject(action).string();
        // Action and tag are joined with #, so two items that send the same action, such as
        // "changeLibraryLocation#0" and "changeLibraryLocation#-1", can be told apart below.
        actions.append(platform::menuItemAction(action) + u'#' + QString::number(platform::menuItemTag(action)));
        if (action->menu() && action->isChecked())
            currentItem = action;
        else if (path == other)
            otherItem = action;
        else if (action->text().contains(QStringLiteral("PellisUnmountedVolume")))
            unmountedItem = action;
        EXPECT_NE(path, deleted) << "a folder deleted from a mounted volume is not offered";
    }
    ASSERT_NE(currentItem, nullptr);
    ASSERT_NE(otherItem, nullptr);
    EXPECT_EQ(platform::menuItemAction(otherItem), QStringLiteral("changeLibraryLocation"));
    ASSERT_NE(unmountedItem, nullptr);
    // This folder may come back when its volume is mounted, so it stays in the list, unlike the
    // deleted one, but choosing it now would lead nowhere.
    EXPECT_FALSE(platform::validateMenuItemNow(unmountedItem)) << "a folder on an unmounted volume is listed, disabled";
    // "Other..." and, with several known folders, its "Clear" alternate.
    EXPECT_TRUE(actions.contains(QStringLiteral("changeLibraryLocation#0")));
    EXPECT_TRUE(actions.contains(QStringLiteral("changeLibraryLocation#-1")));
    // An empty library folder is in order.
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Library folder is organized and contains all files."));

    // With the list emptied, the current folder is the one left, and the item tagged -1 must be
    // gone.
    known({});
    c().menuNeedsUpdate(menu);
    for (QAction* action : menu->actions())
        EXPECT_NE(platform::menuItemTag(action), -1) << "one known folder: nothing to clear";
    for (const char* key : {"Libraries", "Library Path"})
        defaults().removeObjectForKey(QString::fromUtf8(key));
}

// "Browse Directory" names a folder (with "~" for the home folder): the menu bar carries a menu
// of that folder, titled with its name, that lists the folder when it opens; without such a
// folder the menu is gone.
TEST_F(MainMenu, TheBrowseMenuListsTheFolderItsSettingNames)
{
    // The folder lies directly in the home folder, so the setting "~/Clips" further down names the
    // same place.
    const QString folder = QDir::homePath() + QStringLiteral("/Clips");
    testsupport::writeFile(folder + QStringLiteral("/a.mkv"), "x");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Season 1")));
    defaults().setObject(Value(testsupport::makeTempDir(QStringLiteral("library"))), QStringLiteral("Library Path"));
    // The guard removes both keys on every way out, including an ASSERT that ends the test early.
    // This test sets keys that TearDown does not know.
    const auto forget = qScopeGuard([] {
        defaults().removeObjectForKey(QStringLiteral("Browse Directory"));
        defaults().removeObjectForKey(QStringLiteral("Library Path"));
    });
    // Before the setting exists there may be no item at all or a hidden one; both are accepted.
    EXPECT_FALSE(c().mainMenu().browseMenuItem && c().mainMenu().browseMenuItem->isVisible());

    defaults().setObject(Value(QStringLiteral("~/Clips")), QStringLiteral("Browse Directory"));
    // The setting is read while the library loads, so changing it has no effect on the bar until
    // this call.
    c().loadLibrary();
    QAction* browse = c().mainMenu().browseMenuItem;
    ASSERT_TRUE(browse && browse->menu());
    EXPECT_TRUE(browse->isVisible());
    EXPECT_TRUE(bar->actions().contains(browse));
    EXPECT_EQ(browse->menu()->title(), QStringLiteral("Clips"));
    // Emitted by hand in place of opening the menu, since the folder is listed at that moment. A
    // movie is titled without its extension, "a" for a.mkv, while a folder keeps its whole name.
    Q_EMIT browse->menu()->aboutToShow();
    QStringList titles;
    for (QAction* entry : browse->menu()->actions())
        titles << entry->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("a"))) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Season 1"))) << titles.join(u'|').toStdString();
    Q_EMIT browse->menu()->aboutToHide();

    // Among these values are a path that names a file and a folder that does not exist. As the
    // menu was there before, the item still exists and has to be hidden, and its menu must have
    // lost the delegate that lists the folder.
    for (const QString& nothing : {folder + QStringLiteral("/a.mkv"), QStringLiteral("~/No Such Folder"), QString()}) {
        defaults().setObject(Value(nothing), QStringLiteral("Browse Directory"));
        c().loadLibrary();
        ASSERT_TRUE(c().mainMenu().browseMenuItem);
        EXPECT_FALSE(c().mainMenu().browseMenuItem->isVisible()) << nothing.toStdString();
        EXPECT_FALSE(slowMenuDelegate(c().mainMenu().browseMenuItem->menu())) << nothing.toStdString();
    }
}

TEST_F(MainMenu, LayoutAndRatingMenusFollowTheState)
{
    // The median variants always stand beside the average ones, which say so.
    QMenu* layout = c().mainMenu().layoutMenu;
    ASSERT_NE(layout, nullptr);
    const struct {
        int layout;
        int visibleFixedItems;
        const char* fourth;
    } layoutCases[] = {{0, 5, "Scale Previews to Fit Average Aspect Ratio"}, {6, 5, "Scale Previews to Fit Average Aspect Ratio"},
                       {7, 5, "Scale Previews to Fit Average Aspect Ratio"}, {56, 5, "Scale Previews to Fit Average Aspect Ratio"}};
    for (const auto& testCase : layoutCases) {
        // The menu reads the setting when it is refilled, so the value is stored first.
        defaults().setInteger(testCase.layout, QStringLiteral("Preview Layout"));
        c().menuNeedsUpdate(layout);
        QStringList fixed;
        QStringList checked;
        for (QAction* action : layout->actions()) {
            // The fixed items stand above the first separator; what follows it is left out of both
            // lists.
            if (action->isSeparator())
                break;
            if (action->isCheckable() && action->isVisible())
                fixed.append(action->text());
            if (action->isChecked())
                checked.append(action->text());
        }
        EXPECT_EQ(fixed.size(), testCase.visibleFixedItems) << testCase.layout;
        if (testCase.visibleFixedItems == 5)
            EXPECT_EQ(fixed.value(3), QString::fromUtf8(testCase.fourth));
        else
            EXPECT_EQ(fixed.value(2), QString::fromUtf8(testCase.fourth));
        // The layouts 0, 6 and 7 each have an item of their own and tick it; 56 matches none, so
        // nothing is ticked.
        EXPECT_EQ(checked.size(), testCase.layout == 56 ? 0 : 1) << testCase.layout;
    }
    defaults().removeObjectForKey(QStringLiteral("Preview Layout"));

    // Two movies rated 3 and 5 have no common rating: both ratings show mixed.
    auto movies = oneMovie(testHome() + QStringLiteral("/three.mov"));
    movies->append(oneMovie(testHome() + QStringLiteral("/five.mov"))->at(0));
    PMMovie(movies->at(0))->setRating(3);
    PMMovie(movies->at(1))->setRating(5);
    c().infoPanelState().setInfoMovieRepresentations(movies);
    QMenu* rating = c().mainMenu().ratingMenu;
    c().menuNeedsUpdate(rating);
    for (QAction* action : rating->actions()) {
        const qint64 tag = platform::menuItemTag(action);
        // With ratings of 3 and 5 the items tagged 3 and 5 are mixed and the others have no state.
        EXPECT_EQ(platform::menuItemMixedState(action), tag == 3 || tag == 5) << tag;
        EXPECT_FALSE(action->isChecked()) << tag;
    }
    // Now both movies are rated 3: the mixed marks must go and the item tagged 3 gets a real check
    // mark.
    PMMovie(movies->at(1))->setRating(3);
    c().menuNeedsUpdate(rating);
    for (QAction* action : rating->actions()) {
        EXPECT_FALSE(platform::menuItemMixedState(action));
        EXPECT_EQ(action->isChecked(), platform::menuItemTag(action) == 3);
    }
}

TEST_F(MainMenu, ModeMenusTickTheItemOfTheirSetting)
{
    // The playback controls menu follows the window's setting, or the presentation's
    // while presenting.
    defaults().setInteger(1, QStringLiteral("Presentation Mode"));
    // The two settings are given opposite values, -1 and 1, so the ticked item tells which one was
    // read: "Below the Movie" comes from the window's, "Above the Movie" from the presentation's.
    defaults().setInteger(-1, QStringLiteral("Window Playback Controls"));
    defaults().setInteger(1, QStringLiteral("Presentation Playback Controls"));
    const struct {
        QMenu* menu;
        bool presenting;
        const char* ticked;
    } cases[] = {{c().mainMenu().presentationModeMenu, false, "Fill Screen"},
                 {c().mainMenu().playbackControlsModeMenu, false, "Below the Movie"},
                 {c().mainMenu().playbackControlsModeMenu, true, "Above the Movie"}};
    for (const auto& testCase : cases) {
        ASSERT_NE(testCase.menu, nullptr);
        // The state is set before the refill, because refilling decides between the window's and
        // the presentation's setting.
        c().playbackController().setPresenting(testCase.presenting);
        c().menuNeedsUpdate(testCase.menu);
        // Collecting the ticked titles also shows that the item of the other setting is not ticked
        // along with the right one.
        QStringList ticked;
        for (QAction* action : testCase.menu->actions())
            if (action->isChecked())
                ticked.append(action->text());
        EXPECT_EQ(ticked, QStringList{QString::fromUtf8(testCase.ticked)}) << testCase.ticked;
    }
    c().playbackController().setPresenting(false);
    for (const char* key : {"Presentation Mode", "Window Playback Controls", "Presentation Playback Controls"})
        defaults().removeObjectForKey(QString::fromUtf8(key));
}

TEST_F(MainMenu, LastWatchedMenuAndItsShortcut)
{
    PMMainController& controller = c();
    QMenu* menu = controller.mainMenu().lastWatchedMenu;
    ASSERT_NE(menu, nullptr);
    // Starts from an empty list, as the shared controller may hold movies from before.
    controller.clearLastWatchedMovieRepresentations(nullptr);
    controller.menuNeedsUpdate(menu);
    EXPECT_TRUE(menu->actions().isEmpty()) << "no movies, no Clear";
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(item("File", "Last Watched")));

    // The name is stored with the movie, so the titles in the menu do not depend on how a file
    // name is turned into one.
    const auto movie = [](const QString& name) {
        auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(testHome() + u'/' + name + QStringLiteral(".mov"));
        m->userSettings()->setValue(QStringLiteral("Name"), name);
        return m;
    };
    auto a = movie(QStringLiteral("Alpha"));
    auto b = movie(QStringLiteral("Beta"));
    // The movies become part of the library, and what was derived from it is invalidated, before
    // they are added as last watched.
    controller.pellisSourceStorageSection()->rawChildren()->append(Value(a));
    controller.pellisSourceStorageSection()->rawChildren()->append(Value(b));
    controller.invalidateLibraryDependencies();
    controller.addLastWatchedMovieRepresentation(Value(a), nullptr);
    // The movie added last comes first, so Beta heads the menu and not Alpha.
    controller.addLastWatchedMovieRepresentation(Value(b), nullptr);
    controller.menuNeedsUpdate(menu);
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(item("File", "Last Watched")));

    // Only the first movie and its Reveal alternate have shortcuts; Clear ends the menu.
    QStringList withShortcuts;
    for (QAction* action : menu->actions()) {
        if (!action->shortcut().isEmpty())
            withShortcuts.append(action->text() + u' ' + action->shortcut().toString(QKeySequence::PortableText));
    }
    // The alternate stands right with its movie and has the same key with Alt added. Two entries
    // in this list also mean that Alpha, further down, has no shortcut.
    EXPECT_EQ(withShortcuts, (QStringList{QStringLiteral("Beta Ctrl+="), QStringLiteral("Reveal \"Beta\" Ctrl+Alt+=")}));
    EXPECT_EQ(platform::menuItemAction(menu->actions().last()), QStringLiteral("clearLastWatchedMovieRepresentations"));

    // The shortcut goes to whatever movie is first when it is pressed.
    QAction* first = menu->actions().first();
    // Adding Alpha again moves it to the front. The menu is not refilled: validating the old first
    // action has to give it the new movie's title and object, since a shortcut can be pressed with
    // the menu closed.
    controller.addLastWatchedMovieRepresentation(Value(a), nullptr);
    controller.menuController().validateMainMenuItem(first);
    EXPECT_EQ(first->text(), QStringLiteral("Alpha"));
    // Compares the objects themselves, so another record with the same title would not pass.
    EXPECT_EQ(platform::menuItemRepresentedObject(first).objectPointer(), Value(a).objectPointer());
    controller.clearLastWatchedMovieRepresentations(nullptr);
    // With the list empty, the same action has no movie to open and goes off.
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(first));
}

TEST_F(MainMenu, EditingCommandsReachTheTextFieldWithTheFocus)
{
    auto* field = new QLineEdit(&window);
    window.setCentralWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    // The commands go to the widget with the focus, so the test cannot go on until the field
    // really has it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    field->setText(QStringLiteral("Night & Day"));
    // Setting the text is followed by clearing the selection, so that Copy starts out with nothing
    // to take.
    field->deselect();

    QAction* copy = item("Edit", "Copy");
    QAction* selectAll = item("Edit", "Select All");
    QAction* paste = item("Edit", "Paste");
    EXPECT_FALSE(enabled(copy)) << "nothing selected, no movie";
    ASSERT_TRUE(enabled(selectAll));
    selectAll->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("Night & Day"));
    ASSERT_TRUE(enabled(copy));
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Night & Day"));
    // The field is emptied first, so the text that comes back can only have come from the
    // clipboard.
    field->clear();
    ASSERT_TRUE(enabled(paste));
    paste->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("Night & Day"));
    // The clipboard still holds text; it is the field that can no longer take it.
    field->setReadOnly(true);
    EXPECT_FALSE(enabled(paste));

    // The frame commands that need an area selection or a save panel are not offered
    // until the player provides them.
    EXPECT_FALSE(c().menuController().validateMainMenuItem(item("Movie/Current Frame", "Use Area as Preview...")));
    EXPECT_FALSE(c().menuController().validateMainMenuItem(item("Movie/Current Frame", "Save Frame...")));
}

TEST(GoToTime, ReadsHoursMinutesAndSeconds)
{
    // One to three parts, seconds last: 62:03 is 62 × 60 + 3 = 3723 and 1:02:03 is 3600 + 120 + 3,
    // the same. The first part may exceed 59, a later one may not, so 1:60 fails. A fraction,
    // after a point or a comma, is allowed in the seconds but not in 1.5:00. Signs, four parts, an
    // empty part and "inf" are refused.
    const struct {
        const char* text;
        double seconds; // negative: not a time
    } cases[] = {{"3723", 3723},     {"62:03", 3723},  {"1:02:03", 3723}, {" 1:02:03.5 ", 3723.5}, {"0:00:07,25", 7.25},
                 {"0", 0},           {"1:60", -1},     {"1:2:3:4", -1},   {"-5", -1},              {"", -1},
                 {"abc", -1},        {"1::3", -1},     {"1.5:00", -1},    {"inf", -1},             {"+3", -1}};
    for (const auto& testCase : cases) {
        // The result is optional because 0 is a proper time; it could not double as the sign of
        // failure.
        const std::optional<double> seconds = PMMenuController::secondsFromTimeString(QString::fromUtf8(testCase.text));
        if (testCase.seconds < 0)
            EXPECT_FALSE(seconds.has_value()) << testCase.text;
        else
            EXPECT_EQ(seconds.value_or(-1), testCase.seconds) << testCase.text;
    }
}

TEST(GoToTime, MovesTheCurrentMovieOrSaysWhyNot)
{
    PMMainController& controller = c();
    controller.playbackController().resetPlaybackForTesting();
    auto movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(testHome() + QStringLiteral("/clip.mov"));
    // A movie of 100 seconds is placed in the player's state without playing a file, so the
    // slider's time can be compared exactly.
    testsupport::putPlayerInState({.current = Value(movie), .duration = 100});
    QString answer;
    // Replaces the question to the user. The function reads the local variable when it is called,
    // so assigning to it chooses the reply of the next goToTime().
    controller.menuController().setGoToTimeOverride([&](const QString&) { return answer; });
    QStringList alerts;
    platform::setAlertHandler([&](const platform::Alert& alert) {
        alerts.append(alert.messageText);
        return platform::AlertResponse{};
    });

    // 1:05 is 60 + 5 = 65 seconds, within the movie.
    answer = QStringLiteral("1:05");
    controller.goToTime();
    EXPECT_EQ(controller.playbackController().timeSlider().currentTime, 65);
    // Two hours are 7200 seconds, far beyond the movie's 100, so the time is held at 100 and no
    // alert appears.
    answer = QStringLiteral("2:00:00");
    controller.goToTime();
    EXPECT_EQ(controller.playbackController().timeSlider().currentTime, 100) << "past the end goes to the end";
    // Text that cannot be read gives one alert that quotes it, and the time stays at the 100
    // reached before.
    answer = QStringLiteral("soon");
    controller.goToTime();
    EXPECT_EQ(controller.playbackController().timeSlider().currentTime, 100);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("The time \u201csoon\u201d cannot be read.")});
    answer.clear();
    controller.goToTime();
    EXPECT_EQ(alerts.size(), 1) << "cancelled: nothing happens";

    // Both functions refer to locals of this test and the controller outlives them, so they are
    // taken out before returning.
    platform::setAlertHandler(nullptr);
    controller.menuController().setGoToTimeOverride(nullptr);
    controller.playbackController().resetPlaybackForTesting();
}

namespace {

// What a sort item showed at one moment, copied from its action, so that the checks do not depend
// on actions a later refill may replace.
struct SortItem {
    QString title;      // with its suffix
    bool checked = false;
    bool mixed = false;
    bool badge = false; // a tier number instead of the check mark
    qint64 tag = 0;
    bool alternate = false;
};

// Separators and items with a submenu are skipped. A badge is recognised by the action having an
// icon, and an alternate by the action having a primary item that it belongs to.
QList<SortItem> sortItems(QMenu* menu)
{
    QList<SortItem> items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->menu())
            continue;
        items.append({action->text(), action->isChecked(), platform::menuItemMixedState(action), !action->icon().isNull(),
                      platform::menuItemTag(action), platform::alternateMenuItemPrimary(action) != nullptr});
    }
    return items;
}

// The result points into the list that was passed in and is good as long as that list is. For a
// temporary list it may be compared with null, as one check below does, but not read.
const SortItem* findSortItem(const QList<SortItem>& items, const QString& title)
{
    for (const SortItem& item : items) {
        if (item.title == title)
            return &item;
    }
    return nullptr;
}

} // namespace

TEST_F(MainMenu, SortMenuShowsTheCriterionTiersAndDirection)
{
    PMMainController& controller = c();
    QMenu* sort = controller.mainMenu().sortMenu;
    ASSERT_NE(sort, nullptr);

    // Nothing shown: the default criterion, nothing to inherit.
    controller.libraryWindowState().setGroupItemsParent(nullptr);
    defaults().setObject(Value(QStringLiteral("GroupListRating")), QStringLiteral("Group Sorting Criterion"));
    controller.menuNeedsUpdate(sort);
    QList<SortItem> items = sortItems(sort);
    ASSERT_NE(findSortItem(items, QStringLiteral("Rating")), nullptr);
    EXPECT_TRUE(findSortItem(items, QStringLiteral("Rating"))->checked);
    // With no container shown there is no parent whose order could be taken over, so the item is
    // left out.
    EXPECT_EQ(findSortItem(items, QStringLiteral("Inherit Sort Order")), nullptr);
    // The current criterion's alternate (the other direction) is mixed, never on.
    const auto other = std::find_if(items.begin(), items.end(), [](const SortItem& item) { return item.alternate && item.mixed && item.title.startsWith(QStringLiteral("Rating")); });
    ASSERT_NE(other, items.end());
    EXPECT_FALSE(other->checked);
    // The alternate carries the tag 1 and is the same criterion in the other direction. Here the
    // order is ascending, which the two direction items confirm.
    EXPECT_EQ(other->tag, 1);
    EXPECT_TRUE(findSortItem(items, QStringLiteral("Ascending"))->checked);
    EXPECT_FALSE(findSortItem(items, QStringLiteral("Descending"))->checked);
    defaults().removeObjectForKey(QStringLiteral("Group Sorting Criterion"));

    // A container sorted by rating, then time: tier badges 1 (on) and 2 (mixed).
    auto container = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Shelf")},
                                                {QStringLiteral("Group Sorting Criterion"), QStringLiteral("GroupListRating,GroupListTime")}});
    controller.pellisSourceStorageSection()->rawChildren()->append(Value(container));
    controller.invalidateLibraryDependencies();
    // The container joins the library and the derived data is invalidated before it is shown, so
    // the menu finds it in its place with the order it stores.
    controller.libraryWindowState().setGroupItemsParent(container);
    controller.menuNeedsUpdate(sort);
    items = sortItems(sort);
    const SortItem* rating = findSortItem(items, QStringLiteral("Rating"));
    const SortItem* time = findSortItem(items, QStringLiteral("Time"));
    ASSERT_TRUE(rating && time);
    // The first criterion of the comma-separated order is ticked and the second is mixed; both
    // show their tier as a badge. Location is not part of the order and has none.
    EXPECT_TRUE(rating->checked && rating->badge);
    EXPECT_TRUE(time->mixed && time->badge);
    EXPECT_FALSE(findSortItem(items, QStringLiteral("Location"))->badge);

    // With the manual order switched automatically, "Index" is offered only while it is the
    // criterion.
    EXPECT_NE(findSortItem(items, QStringLiteral("Index")), nullptr);
    // The criterion here is the rating, so with automatic switching "Index" has to vanish from the
    // menu; before the setting it was there.
    defaults().setBool(true, QStringLiteral("Automatically Toggle Manual Sorting"));
    controller.menuNeedsUpdate(sort);
    EXPECT_EQ(findSortItem(sortItems(sort), QStringLiteral("Index")), nullptr);
    defaults().removeObjectForKey(QStringLiteral("Automatically Toggle Manual Sorting"));

    // The rearrange menu ends with inverting and shuffling.
    QMenu* rearrange = controller.mainMenu().rearrangeMenu;
    controller.menuNeedsUpdate(rearrange);
    items = sortItems(rearrange);
    ASSERT_GE(items.size(), 2);
    // The two last items are compared by position from the end, so the criteria above them may
    // change without touching this check.
    EXPECT_EQ(items[items.size() - 2].title, QStringLiteral("Invert"));
    EXPECT_EQ(items.last().title, QStringLiteral("Shuffle"));
    EXPECT_EQ(findSortItem(items, QStringLiteral("Index")), nullptr);
    controller.libraryWindowState().setGroupItemsParent(nullptr);
}

// The other direction of the current criterion (the Alt alternate) is mixed, never on,
// whether the order is one criterion or tiers of several; the alternates of the other
// criteria have no state.
TEST_F(MainMenu, TheCurrentCriterionsOtherDirectionIsMixed)
{
    PMMainController& controller = c();
    QMenu* sort = controller.mainMenu().sortMenu;
    ASSERT_NE(sort, nullptr);
    const struct {
        const char* csv; // the shown container's order; none: nothing shown
        const char* current;
    } cases[] = {
        {nullptr, "Rating"},
        {"GroupListTime", "Time"},
        {"GroupListRating,GroupListTime", "Rating"},
        {"GroupListTime,GroupListRating,GroupListLocation", "Time"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.csv ? testCase.csv : "nothing shown");
        PMLibraryContainerPtr container;
        if (testCase.csv) {
            container = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Shelf")},
                                                  {QStringLiteral("Group Sorting Criterion"), QString::fromLatin1(testCase.csv)}});
            controller.pellisSourceStorageSection()->rawChildren()->append(Value(container));
            controller.invalidateLibraryDependencies();
        } else {
            // A row without an order leaves the container null: nothing is shown and the criterion
            // comes from the setting. The other rows store the order in the container itself.
            defaults().setObject(Value(QStringLiteral("GroupListRating")), QStringLiteral("Group Sorting Criterion"));
        }
        controller.libraryWindowState().setGroupItemsParent(container);
        controller.menuNeedsUpdate(sort);
        int alternates = 0;
        for (const SortItem& item : sortItems(sort)) {
            // Just the alternates are of interest; the items they belong to are covered by the
            // test before.
            if (!item.alternate)
                continue;
            ++alternates;
            QString title = item.title;
            // Some titles start with a dash and a space. These two characters are cut off so the
            // criterion's name can be compared from the start.
            if (title.startsWith(QStringLiteral("\u2013 ")))
                title = title.mid(2);
            // The space and the opening bracket belong to the comparison, so a criterion whose
            // name merely begins with the same word is not taken for the current one.
            const bool current = title.startsWith(QString::fromLatin1(testCase.current) + QStringLiteral(" ("));
            EXPECT_FALSE(item.checked) << item.title.toStdString();
            EXPECT_EQ(item.mixed, current) << item.title.toStdString();
        }
        // Makes sure that the loop has checked something: with no alternates in the menu, it would
        // pass without a single comparison.
        EXPECT_GT(alternates, 3);
        controller.libraryWindowState().setGroupItemsParent(nullptr);
        defaults().removeObjectForKey(QStringLiteral("Group Sorting Criterion"));
    }
}

// A subdivision whose order its smart group keeps for the tag it was raised from inherits
// from that tag: "Inherit Sort Order" names the tag as the library types it.
TEST_F(MainMenu, InheritSortOrderNamesTheTagAPseudoAncestorStandsFor)
{
    PMMainController& controller = c();
    auto tagged = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/Tagged.mov"));
    // The tag is written with capitals here, while the identifiers below use "shooting place" in
    // lower case. The menu must show the library's spelling, so it has to look the tag up and not
    // print the identifier.
    tagged->setValue(QStringLiteral("Lisbon"), QStringLiteral("Shooting Place"));
    auto shelf = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Shelf")}});
    controller.pellisSourceStorageSection()->rawChildren()->append(Value(shelf));
    controller.pellisSourceStorageSection()->rawChildren()->append(Value(tagged));
    controller.invalidateLibraryDependencies();
    // The movie brings a new tag, so the known tag types are asked for again too.
    controller.invalidateTagTypes();
    // The shelf's ID, a hyphen and the tag form the ID of the ancestor that has no container of
    // its own. The subdivision's ID adds "::Lisbon" to it, and the assertion below checks that the
    // ancestor can be worked out again.
    const QString pseudoAncestor = shelf->uniqueLibraryID() + QStringLiteral("-shooting place");
    auto subdivision = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Lisbon")},
                                                 {QStringLiteral("Smart"), true},
                                                 {QStringLiteral("Subdivision"), QStringLiteral("Lisbon")},
                                                 {QStringLiteral("Pseudo-Parent"), QStringLiteral("shooting place")},
                                                 {QStringLiteral("Unique ID"), pseudoAncestor + QStringLiteral("::Lisbon")}});
    ASSERT_EQ(subdivision->pseudoParentUniqueLibraryID(), pseudoAncestor);
    auto order = platform::Dictionary::make();
    order->setValue(QStringLiteral("Group Sorting Criterion"), Value(QStringLiteral("GroupListRating")));
    auto subgroups = platform::Dictionary::make();
    // The order is stored with the shelf, keyed by the ancestor's ID. Neither the subdivision nor
    // a container for the tag holds it.
    subgroups->setValue(pseudoAncestor, Value(order));
    shelf->setValue(QStringLiteral("Subgroup Settings"), Value(subgroups));
    shelf->rawChildren()->append(Value(subdivision));
    controller.invalidateLibraryDependencies();
    controller.libraryWindowState().setGroupItemsParent(subdivision);
    QMenu* sort = controller.mainMenu().sortMenu;

    // The setting decides where inheriting looks: when it is on, the tag's stored order is found
    // first and named; when it is off, the search goes on to the real parent, the shelf.
    const struct {
        bool checkPseudoAncestors;
        const char* inherit; // the title of "Inherit Sort Order"
    } cases[] = {
        {true, "Inherit Sort Order \u2190 \"Shooting Place\""},
        {false, "Inherit Sort Order \u2190 \"Shelf\""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.checkPseudoAncestors);
        defaults().setBool(testCase.checkPseudoAncestors, QStringLiteral("Subgroup Settings: Check Pseudo-Ancestors"));
        controller.menuNeedsUpdate(sort);
        const QList<SortItem> items = sortItems(sort);
        const auto inherit = std::find_if(items.begin(), items.end(), [](const SortItem& item) { return item.title.startsWith(QStringLiteral("Inherit Sort Order")); });
        ASSERT_NE(inherit, items.end());
        EXPECT_EQ(inherit->title, QString::fromUtf8(testCase.inherit));
        EXPECT_EQ(inherit->tag, -1);
    }
    defaults().removeObjectForKey(QStringLiteral("Subgroup Settings: Check Pseudo-Ancestors"));
    controller.libraryWindowState().setGroupItemsParent(nullptr);
}

TEST_F(MainMenu, ChoosingFromTheSortMenuSortsTheSelectedContainer)
{
    PMMainController& controller = c();
    auto container = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Shelf")}});
    controller.pellisSourceStorageSection()->rawChildren()->append(Value(container));
    controller.invalidateLibraryDependencies();
    // The commands act on the selected container, so the test cannot go on without this selection.
    ASSERT_TRUE(controller.selectLibraryItem(Value(container)));
    QMenu* sort = controller.mainMenu().sortMenu;
    // Refills the menu, then runs the first visible item with this title, after checking that it
    // is enabled. A title that is not there fails the test instead of passing silently.
    auto choose = [&](const QString& title) {
        controller.menuNeedsUpdate(sort);
        for (QAction* action : sort->actions())
            if (action->text() == title && action->isVisible()) {
                EXPECT_TRUE(enabled(action)) << title.toStdString();
                platform::performMenuItem(action);
                return;
            }
        ADD_FAILURE() << "no item " << title.toStdString();
    };
    choose(QStringLiteral("Name"));
    EXPECT_EQ(container->primarySortCriterionFromCSVString(nullptr, nullptr, true), QStringLiteral("GroupListName"));
    EXPECT_FALSE(container->sortsDescendingAccordingToAncestor(nullptr));
    // Changing the direction must leave the criterion alone, which is why the name is checked
    // again.
    choose(QStringLiteral("Descending"));
    EXPECT_EQ(container->primarySortCriterionFromCSVString(nullptr, nullptr, true), QStringLiteral("GroupListName"));
    EXPECT_TRUE(container->sortsDescendingAccordingToAncestor(nullptr));
}

TEST_F(MainMenu, ExperimentalMenuOffersTheShownContainersInboxAndSubdivisions)
{
    PMMainController& controller = c();
    auto subgroups = platform::Dictionary::make();
    subgroups->setValue(QStringLiteral("Tag"), Value(QStringLiteral("year")));
    auto container = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Shelf")}, {QStringLiteral("Subgroup Settings"), Value(subgroups)}});
    controller.pellisSourceStorageSection()->rawChildren()->append(Value(container));
    controller.invalidateLibraryDependencies();
    // The inbox is stored as the container's ID, so an empty ID would make the comparison below
    // meaningless.
    ASSERT_FALSE(container->uniqueLibraryID().isEmpty());
    // The shown container is the selected one (and stays so through library updates).
    controller.selectLibraryItem(Value(container));
    ASSERT_EQ(controller.libraryWindowState().groupItemsParent(), container);
    QMenu* menu = controller.mainMenu().experimentalViewMenu;
    controller.menuNeedsUpdate(menu);
    QAction* inbox = menu->actions().value(0);
    QAction* reset = menu->actions().value(1);
    ASSERT_TRUE(inbox && reset);
    EXPECT_EQ(inbox->text(), QStringLiteral("Use \"Shelf\" as Inbox"));
    EXPECT_FALSE(inbox->isChecked());
    // Choosing the item stores the shelf's ID; choosing it again, once it is ticked, takes the
    // setting back.
    inbox->trigger();
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("Inbox")), container->uniqueLibraryID());
    EXPECT_EQ(reset->text(), QStringLiteral("Reset \"Shelf\" Subdivisions"));
    // Resetting removes the container's stored settings for its subdivisions as a whole, so the
    // reset item has no reason to appear in the next refill.
    reset->trigger();
    EXPECT_FALSE(container->contains(QStringLiteral("Subgroup Settings")));

    controller.menuNeedsUpdate(menu);
    EXPECT_TRUE(menu->actions().value(0)->isChecked());
    menu->actions().value(0)->trigger();
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("Inbox")), QString());
    // The place of the reset item is now taken by the separator that came after it.
    EXPECT_TRUE(menu->actions().value(1)->isSeparator()) << "nothing left to reset";
    // The selection and the shown container are cleared, as both would otherwise stay in the
    // shared controller.
    controller.selectLibraryItems(platform::Array::make());
    controller.libraryWindowState().setGroupItemsParent(nullptr);
    defaults().removeObjectForKey(QStringLiteral("Inbox"));
}

TEST(AspectRatioMenu, TicksTheRatioInUseOrOffersToDefineTheAreasOwn)
{
    PMMainController& controller = c();
    controller.playbackController().resetPlaybackForTesting();
    QMenu empty;
    controller.populateAspectRatioMenu(&empty);
    ASSERT_EQ(empty.actions().size(), 1);
    EXPECT_EQ(empty.actions().first()->text(), QStringLiteral("-")) << "no movie: nothing to choose";

    auto movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(testHome() + QStringLiteral("/wide.mov"));
    testsupport::putPlayerInState({.current = Value(movie), .hasVideo = true});
    // The picture is 1920 by 1080, which gives the movie its own shape of 1.78:1 without a file
    // being opened.
    controller.playbackController().playerViewContent().movieReplacingImage = platform::Image::make(QImage(1920, 1080, QImage::Format_RGB32));
    // The menu compares with the area around the player's view, so the view gets a parent that the
    // test can resize.
    QWidget area;
    auto* view = new QWidget(&area);
    controller.playbackController().setPlayerView(view);

    struct Shown {
        QString first;
        qint64 firstTag;
        QString firstSuffix;
        QStringList ticked;
        QStringList resets;
    };
    // Sizes the area, fills a new menu and copies out what the checks need, because the menu is
    // gone when the function returns.
    const auto shown = [&](int width, int height) {
        area.resize(width, height);
        QMenu menu;
        controller.populateAspectRatioMenu(&menu);
        Shown result{menu.actions().first()->text(), platform::menuItemTag(menu.actions().first()), titleSuffix(menu.actions().first()), {}, {}};
        for (QAction* action : menu.actions()) {
            if (action->isChecked())
                result.ticked.append(action->text());
            // An item other than the first with a tag of zero or below resets or clears the ratio;
            // the ratios to choose from have positive tags.
            if (platform::menuItemTag(action) <= 0 && action != menu.actions().first() && !action->isSeparator())
                result.resets.append(action->text());
        }
        return result;
    };

    // The area has the picture's shape: 16:9 is ticked.
    Shown matching = shown(960, 540);
    // 960 by 540 is 1.78:1 like the picture, so there is nothing to define and the first item
    // offers the lock.
    EXPECT_EQ(matching.first, QStringLiteral("Lock Aspect Ratio"));
    EXPECT_EQ(matching.ticked, QStringList{QStringLiteral("16:9 (1.78:1)")});
    EXPECT_TRUE(matching.resets.isEmpty());

    // An area of another shape: define its own ratio, or reset.
    Shown other = shown(800, 600);
    EXPECT_EQ(other.first, QStringLiteral("Define Aspect Ratio (1.33:1)"));
    // 800 by 600 is 1.33:1, unlike the picture. The tag 1 marks the first item as the one that
    // defines the area's ratio.
    EXPECT_EQ(other.firstTag, 1);
    EXPECT_EQ(other.firstSuffix, QStringLiteral(" (1.33:1)"));
    EXPECT_TRUE(other.ticked.isEmpty());
    EXPECT_EQ(other.resets, QStringList{QStringLiteral("Reset Aspect Ratio")});

    // A ratio stored for the movie rules, and can be cleared.
    movie->userSettings()->setValue(QStringLiteral("Aspect Ratio"), Value(0.75));
    // The stored ratio is height by width: 0.75 is 3 to 4, shown as 4:3 (1.33:1). The area is
    // unchanged, but it now agrees with the ratio in force, so the first item is the lock again.
    Shown stored = shown(800, 600);
    EXPECT_EQ(stored.first, QStringLiteral("Lock Aspect Ratio"));
    EXPECT_EQ(stored.ticked, QStringList{QStringLiteral("4:3 (1.33:1)")});
    EXPECT_EQ(stored.resets, QStringList{QStringLiteral("Clear Custom Aspect Ratio")});

    controller.playbackController().setAspectRatioLocked(true);
    EXPECT_EQ(shown(800, 600).first, QStringLiteral("Unlock Aspect Ratio"));
    controller.playbackController().setAspectRatioLocked(false);
    // The view and its parent are locals, so the controller must let go of the view before they
    // are destroyed.
    controller.playbackController().setPlayerView(nullptr);
    controller.playbackController().resetPlaybackForTesting();
}

namespace {

// A list that knows three columns: the name and the size shown, the index hidden.
class ThreeColumnList : public PMGroupTableView {
public:
    // A column is its criterion, its heading and whether it is shown. Two headings differ from the
    // menu's titles on purpose of the checks below: "#" for the index, and a size with spaces
    // around it.
    QList<MenuColumn> menuColumns() const override
    {
        return {{QStringLiteral("GroupListName"), QStringLiteral("Name"), true},
                {QStringLiteral("GroupListIndex"), QStringLiteral("#"), false},
                {QStringLiteral("GroupListSize"), QStringLiteral(" File Size "), true}};
    }
};

} // namespace

TEST_F(MainMenu, ColumnMenuListsTheTablesColumnsThenTheOthersByName)
{
    PMMainController& controller = c();
    // The window's list (it makes itself that when there is none).
    const QPointer<PMGroupTableView> previous = controller.libraryWindowController().groupListTable();
    ThreeColumnList list;
    // Installed before the refill, since the menu asks the list in place for its columns.
    controller.libraryWindowController().setGroupListTable(&list);
    QMenu* menu = controller.mainMenu().columnMenu;
    controller.menuNeedsUpdate(menu);
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles.append(action->text() + (action->isChecked() ? QStringLiteral(" \u2713") : QString()));
        if (action->text() == QLatin1String("Name"))
            EXPECT_FALSE(platform::validateMenuItemNow(action)) << "the name column stays";
        else
            EXPECT_EQ(platform::menuItemAction(action), QStringLiteral("toggleGroupListColumn"));
    }
    // The whole menu is sorted by title, columns of the list and others together. The size appears
    // without its surrounding spaces, the hidden column is called "Index" and not "#", and the two
    // columns shown are ticked.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Counter"), QStringLiteral("Date Created"), QStringLiteral("File Size \u2713"),
                                   QStringLiteral("Height"), QStringLiteral("Index"), QStringLiteral("Last Opened"),
                                   QStringLiteral("Name \u2713"), QStringLiteral("Resolution"), QStringLiteral("Width")}));
    if (previous)
        controller.libraryWindowController().setGroupListTable(previous);
}

namespace {

// A sidebar with one container, chosen.
class OneChosenContainer : public PMLibraryListAccess {
public:
    explicit OneChosenContainer(Value container) : m_container(std::move(container)) {}
    qsizetype numberOfRows() override { return 1; }
    Value itemAtRow(qsizetype row) override { return row == 0 ? m_container : Value(); }
    // With the flag off there is a row but no selection, the state the next test needs.
    QList<qsizetype> selectedRows() override { return chosen ? QList<qsizetype>{0} : QList<qsizetype>{}; }
    bool chosen = true;

private:
    Value m_container;
};

} // namespace

TEST_F(MainMenu, MovieCommandsActOnTheGridsSelection)
{
    const QString dir = testHome() + QStringLiteral("/commands");
    QDir().mkpath(dir);
    auto folder = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("F")}});
    std::vector<PMMovieRepresentationOriginalPtr> movies;
    for (const char* name : {"/a.mov", "/b.mov"}) {
        QFile file(dir + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // The same record goes into the folder and into the test's own list, so what is selected
        // in the grid later is the very object the folder holds.
        movies.push_back(PMMovieRepresentationOriginal::movieRepresentationWithPath(file.fileName()));
        folder->rawChildren()->append(Value(movies.back()));
    }
    // The grid in a shown library window, with the keys.
    QWidget window;
    // This window takes the place of the fixture's member of the same name within this test; the
    // menu items still come from the fixture's bar.
    window.resize(480, 300);
    auto* gridInWindow = new PMGroupView(&window);
    PMGroupView& grid = *gridInWindow;
    grid.resize(480, 300);
    grid.setRepresentedGroup(folder);
    for (const auto& movie : movies)
        grid.addItem(Value(movie));
    // The items are laid out before the window is shown and before a selection is made.
    grid.tileWithAdjustedSize(false, false, false);
    c().libraryWindowController().setGroupView(&grid);
    c().libraryLifecycle().setMainWindow(&window);
    window.show();
    // The grid has to be in the active window and have the focus for its selection to count for
    // the commands.
    QApplication::setActiveWindow(&window);
    grid.setFocus();
    auto sidebar = std::make_shared<OneChosenContainer>(Value(folder));
    // Nothing is chosen in the sidebar, so the commands cannot fall back on the folder there and
    // must look at the grid.
    sidebar->chosen = false;
    c().libraryWindowController().setLibraryListAccess(sidebar);

    QAction* show = item("File", "Show in File Manager");
    QAction* copy = item("File", "Copy Playback URL");
    QAction* exportCSV = item("File", "Export Metadata CSV...");
    QAction* rating = item("Movie/Rating", "\u2605\u2605\u2605");
    // Nothing selected in the grid: the commands take the two movies it shows, so those for
    // one movie have none to act on; a rating never falls on every shown movie.
    for (QAction* action : {show, copy, rating})
        EXPECT_FALSE(enabled(action)) << action->text().toStdString();
    EXPECT_TRUE(enabled(exportCSV));
    // A context menu's item that names its movie's file acts on that file, selection or not.
    QAction revealNamed;
    platform::setMenuItemAction(&revealNamed, QStringLiteral("showInFinder"));
    platform::setMenuItemRepresentedObject(&revealNamed, Value(movies[0]->path()));
    EXPECT_TRUE(enabled(&revealNamed));
    // One movie selected in the grid: every command for one movie.
    // The movies a command acts on hold for one turn of the event loop.
    QCoreApplication::processEvents();
    // The event loop has just turned once, so the movies found for the earlier checks no longer
    // apply and the new selection is seen.
    grid.selectItems(Array::make({Value(movies[0])}), true, false, false);
    for (QAction* action : {show, copy, exportCSV, rating})
        EXPECT_TRUE(enabled(action)) << action->text().toStdString();
    // Clear Selection clears the grid's selection (tag 1), not a time selection.
    QAction* clear = item("Edit", "Clear Selection");
    // The tag is set to 0 beforehand, so finding 1 shows that validation wrote it.
    platform::setMenuItemTag(clear, 0);
    EXPECT_TRUE(c().menuController().validateMainMenuItem(clear));
    EXPECT_EQ(platform::menuItemTag(clear), 1);
    // Two: the commands for one movie go off, the others stay.
    QCoreApplication::processEvents();
    grid.selectAll();
    EXPECT_FALSE(enabled(show));
    EXPECT_FALSE(enabled(copy));
    EXPECT_TRUE(enabled(exportCSV));
    EXPECT_TRUE(enabled(rating));
    // The grid, the window and the sidebar belong to this test, while the controllers live on;
    // they are detached before the locals go and TearDown uses the controller again.
    c().libraryWindowController().setGroupView(nullptr);
    c().libraryLifecycle().setMainWindow(nullptr);
    c().libraryWindowController().setLibraryListAccess(nullptr);
}

TEST_F(MainMenu, HelpIsOffWithoutAHelpBook)
{
    // The command follows whether the book can be found.
    QAction* help = item("Help", "Pellis Help");
    // Compares with what the command itself finds out, so the test holds whether or not a help
    // book is installed.
    EXPECT_EQ(enabled(help), PMServiceCommands::installed().helpIsAvailable());
    // A folder without the book's first page has no help to show; with it, it has.
    const QString folder = testsupport::makeTempDir(QStringLiteral("book"));
    EXPECT_FALSE(PMHelpBookHasOverview(folder));
    EXPECT_FALSE(PMHelpBookHasOverview(QString()));
    // The folder was refused while it was empty; adding this page is the single change before it
    // is accepted.
    testsupport::writeFile(folder + QStringLiteral("/overview.html"), "<html><body><div id=\"main\">Overview</div></body></html>");
    EXPECT_TRUE(PMHelpBookHasOverview(folder));
}

// Every item of the main menu (and of its refilled submenus) is decided by validation
// itself, never by a default, and an enabled item always reaches someone who acts on it.
TEST_F(MainMenu, EveryItemIsValidatedAndNoneIsEnabledThatDoesNothing)
{
    PMMainController& controller = c();
    defaults().setBool(true, QStringLiteral("Show Experimental View Menu"));
    // The state's name goes into the messages, as the same items are visited three times. An
    // ASSERT in here leaves just this walk, and the next one still runs.
    const auto walk = [&](const char* state) {
        QList<QAction*> items;
        for (QMenu* menu : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
            // Refilled as they would be on opening.
            for (QMenu* sub : menu->findChildren<QMenu*>())
                controller.menuNeedsUpdate(sub);
            collectItems(menu, items);
        }
        // A guard against a walk that finds nothing: with an empty list, the loop below would pass
        // unnoticed.
        ASSERT_GT(items.size(), 100);
        for (QAction* action : items) {
            // Items that open a submenu or have a handler of their own do not send a named action,
            // so the rules below do not apply to them.
            if (action->menu() || platform::hasMenuItemHandler(action))
                continue;
            const QString name = platform::menuItemAction(action);
            const std::string where = std::string(state) + ": " + action->text().toStdString();
            if (name.isEmpty()) {
                // An item without an action has nothing to run, so being enabled would be wrong in
                // itself.
                EXPECT_FALSE(enabled(action)) << where;
                continue;
            }
            EXPECT_TRUE(PMMenuController::validationKnowsAction(name)) << where << " sends " << name.toStdString();
            if (enabled(action)) {
                // An item that names its target goes there; the others along the chain.
                const auto* target = dynamic_cast<platform::Responder*>(platform::menuItemTarget(action));
                const bool answered = platform::menuItemTarget(action) ? target && target->respondsToAction(name)
                                                                       : platform::targetForAction(name) != nullptr;
                // A target that is set but is not a responder counts as no answer, even if someone
                // along the chain knows the action, as the item would not be sent there.
                EXPECT_TRUE(answered) << where << " enabled, but nobody answers " << name.toStdString();
            }
        }
    };
    walk("nothing chosen");
    controller.infoPanelState().setInfoMovieRepresentations(oneMovie(testHome() + QStringLiteral("/a.mov")));
    walk("a movie selected");
    testsupport::putPlayerInState({.current = controller.infoPanelState().infoMovieRepresentations()->at(0), .hasVideo = true});
    walk("a current movie");
    // Takes the movie out of the player again before the last check, which should not depend on
    // it.
    testsupport::putPlayerInState({});
    // An action nobody knows is never enabled.
    QMenu menu;
    QAction* unknown = menu.addAction(QStringLiteral("Unknown"));
    platform::setMenuItemAction(unknown, QStringLiteral("someCommandThatDoesNotExist"));
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(unknown));
}

TEST_F(MainMenu, TrimAndDeleteNeedTimeOutsideTheSelection)
{
    PMMainController& controller = c();
    // A real movie file is needed here, since the record must yield a movie with an asset that can
    // be edited; a made-up path would stop at the assertions.
    const QString path = testsupport::media::fixtures().numbered();
    auto record = PMMovieRepresentationOriginal::movieRepresentationWithURL(QUrl::fromLocalFile(path));
    const PMPlaybackMoviePtr movie = PMMovieOfRecord(record.get());
    ASSERT_TRUE(movie && movie->asset());
    ASSERT_TRUE(movie->canEdit());
    testsupport::putPlayerInState({.current = Value(record), .hasMoviePlayer = true, .duration = 3, .hasVideo = true});
    controller.playbackController().setTimeSliderSelection(0, 3);
    // The items of a context menu of the player (a pop-up menu): the player's window need
    // not be the main one.
    QMenu popUp;
    QAction* trim = popUp.addAction(QStringLiteral("Trim"));
    QAction* cut = popUp.addAction(QStringLiteral("Delete"));
    platform::setMenuItemAction(trim, QStringLiteral("trimToTimeRange"));
    platform::setMenuItemAction(cut, QStringLiteral("delete"));
    // The movie lasts 3 seconds. Selecting all of it leaves nothing to cut, and neither does 0 to
    // 2.995, with 0.005 seconds left over; 0 to 2.98 leaves 0.02 and is enough. A selection of no
    // length turns both commands off as well.
    const struct {
        double start, end;
        bool enabled;
    } cases[] = {{0, 3, false}, {0, 2.995, false}, {0, 2.98, true}, {1, 2, true}, {0.5, 3, true}, {0, 0, false}};
    for (const auto& testCase : cases) {
        controller.playbackController().setTimeSliderSelection(testCase.start, testCase.end);
        EXPECT_EQ(controller.menuController().validateMainMenuItem(trim), testCase.enabled) << testCase.start << "-" << testCase.end;
        EXPECT_EQ(controller.menuController().validateMainMenuItem(cut), testCase.enabled) << testCase.start << "-" << testCase.end;
    }
    // The player's Clear Selection clears the time selection (tag 0) while there is one,
    // and is off without one.
    QAction* clear = popUp.addAction(QStringLiteral("Clear Selection"));
    platform::setMenuItemAction(clear, QStringLiteral("clearSelection"));
    // With the start fixed at 0.5, an end of 2 makes a selection, while an end of 0 lies before
    // the start and counts as none.
    for (const auto& [end, enabled] : {std::pair{2.0, true}, {0.0, false}}) {
        controller.playbackController().setTimeSliderSelection(0.5, end);
        // Set to the grid's tag first, so that finding 0 shows validation has changed it to the
        // time selection's.
        platform::setMenuItemTag(clear, 1);
        EXPECT_EQ(controller.menuController().validateMainMenuItem(clear), enabled) << end;
        if (enabled) {
            EXPECT_EQ(platform::menuItemTag(clear), 0);
        }
    }
    controller.playbackController().setTimeSliderSelection(-1, -1);
    testsupport::putPlayerInState({});
    clearMovie(record.get());
}

// Each rotate item is titled by the way it turns: the one tagged 1 turns against the
// direction the settings make the default.
TEST_F(MainMenu, RotateItemsAreTitledByTheWayTheyTurn)
{
    // Both items are looked up by title before validation runs; later their titles swap, so the
    // pointers are kept and not searched for again.
    QAction* byDefault = item("Movie", "Rotate Clockwise");
    QAction* opposite = item("Movie", "Rotate Counterclockwise");
    ASSERT_TRUE(byDefault && opposite);
    EXPECT_EQ(platform::menuItemTag(byDefault), 0);
    EXPECT_EQ(platform::menuItemTag(opposite), 1);
    for (const bool counterclockwise : {false, true}) {
        platform::UserDefaults::standard().setBool(counterclockwise, QStringLiteral("Rotate Counterclockwise"));
        // Each validation writes the title of its own item, so both have to run after the setting
        // has changed.
        controllerValidates(byDefault);
        controllerValidates(opposite);
        EXPECT_EQ(byDefault->text(), counterclockwise ? QStringLiteral("Rotate Counterclockwise") : QStringLiteral("Rotate Clockwise"));
        EXPECT_EQ(opposite->text(), counterclockwise ? QStringLiteral("Rotate Clockwise") : QStringLiteral("Rotate Counterclockwise"));
    }
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Rotate Counterclockwise"));
}

TEST_F(MainMenu, FlipShowsMixedAndTheInfoItemIsRetitledForRenaming)
{
    PMMainController& controller = c();
    auto movies = Array::make();
    for (const char* name : {"/a.mov", "/b.mov", "/c.mov"})
        movies->append(oneMovie(testHome() + QString::fromLatin1(name))->at(0));
    controller.infoPanelState().setInfoMovieRepresentations(movies);
    // Any movie may turn, not only stills and the movie playing.
    defaults().setBool(true, QStringLiteral("Rotate Anything Via Context Menu"));
    QAction* mirror = item("Movie", "Mirror");
    // Of three movies none, one or all are mirrored: the item is off, mixed and on in turn.
    for (const auto& [count, checked, mixed] : {std::tuple{0, false, false}, {1, false, true}, {3, true, false}}) {
        for (qsizetype i = 0; i < movies->count(); ++i)
            PMMovie(movies->at(i))->setFlippedHorizontally(i < count);
        EXPECT_TRUE(controller.menuController().validateMainMenuItem(mirror));
        EXPECT_EQ(mirror->isChecked(), checked) << count;
        EXPECT_EQ(platform::menuItemMixedState(mirror), mixed) << count;
    }
    defaults().removeObjectForKey(QStringLiteral("Rotate Anything Via Context Menu"));

    // The info panel open on its renaming view.
    ASSERT_TRUE(controller.infoPanelController().infoPanel() || controller.infoPanelController().loadInfoPanel());
    const QPointer<PMInfoPanel> panel = controller.infoPanelController().infoPanel();
    panel->show();
    // Page 1 of the panel is the renaming view. While it is showing, the info item takes the other
    // item's title and also its rule: automatic names turn both off.
    panel->infoSingleMultipleTabView->setCurrentIndex(1);
    QAction* info = item("File", "Show Info");
    QAction* rename = item("File", "Rename...");
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(info));
    EXPECT_EQ(info->text(), QStringLiteral("Rename..."));
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(rename));
    PMCachedSettings::determineNamesAutomatically = true;
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(info));
    EXPECT_FALSE(controller.menuController().validateMainMenuItem(rename));
    // Back on page 0 the info item is available again although names are still automatic, since
    // that switch concerns renaming.
    panel->infoSingleMultipleTabView->setCurrentIndex(0);
    EXPECT_TRUE(controller.menuController().validateMainMenuItem(info));
    EXPECT_EQ(info->text(), QStringLiteral("Show Info"));
    panel->hide();
}

// The current library folder is known in the library folder menu however its path was
// written down: it shows once, as the ticked folder with its details.
TEST_F(MainMenu, TheCurrentLibraryFolderIsFoundHoweverItsPathIsWritten)
{
    const QString base = testsupport::makeTempDir(QStringLiteral("locations"));
    const QString library = base + QStringLiteral("/Library");
    const QString elsewhere = base + QStringLiteral("/Elsewhere");
    // Both folders have to exist, as one of the spellings goes through Elsewhere and back, and
    // another through a link to the library.
    ASSERT_TRUE(QDir().mkpath(library) && QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(library, base + QStringLiteral("/Link")));
    const struct {
        const char* what;
        QString written;
    } cases[] = {
        {"as stored", library},
        {"with a trailing slash", library + QStringLiteral("/")},
        {"through . and ..", base + QStringLiteral("/./Elsewhere/../Library")},
        {"through a link", base + QStringLiteral("/Link")},
    };
    for (const auto& k : cases) {
        defaults().setObject(Value(library), QStringLiteral("Library Path"));
        auto locations = platform::Dictionary::make();
        // The folder is stored under a name in the spelling being tested, while "Library Path"
        // keeps the plain one, so the two must be recognised as the same place.
        locations->setValue(QStringLiteral("Movies"), Value(k.written));
        locations->setValue(QStringLiteral("Other Movies"), Value(elsewhere));
        c().saveLibraryLocations(locations);
        QMenu menu;
        c().addLibraryLocationsToMenu(&menu, false);
        // The current folder is the ticked item with a submenu. If a spelling were not recognised,
        // the folder would turn up a second time among the others, which the exact comparison of
        // that list catches.
        int current = 0;
        QStringList others;
        for (QAction* action : menu.actions()) {
            if (action->menu() && action->isChecked())
                ++current;
            else if (platform::menuItemAction(action) == QLatin1String("changeLibraryLocation") && !platform::menuItemRepresentedObject(action).isNull())
                others << platform::menuItemRepresentedObject(action).string();
        }
        EXPECT_EQ(current, 1) << k.what;
        EXPECT_EQ(others, QStringList{elsewhere}) << k.what;
    }
    defaults().removeObjectForKey(QStringLiteral("Library Path"));
    // Clears the stored folders, which TearDown does not remove.
    c().saveLibraryLocations(nullptr);
}
