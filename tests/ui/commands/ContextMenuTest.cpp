// The library's context menus: the sections by what was clicked, the sidebar's own options,
// the opened state, the online addresses and the titles made from data.
#include "common/TestSupport.h"
#include "common/TestItemCommandPanels.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMParsedQuery.h"
#include "library/model/PMSearch.h"
#include "library/model/PMLibraryContext.h"
#include "platform/Alert.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <memory>

using platform::Array;
using platform::ArrayPtr;
using platform::UserDefaults;
using platform::Value;

namespace {

// Hands out one shared settings object, so a value written by a test stays for the next one until
// it is removed. The keys cleared in TearDown cover part of what the tests set; a test that sets
// another key removes it itself.
UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// The titles of a menu's items (separators as "-"), submenus included by their title.
QStringList titles(const QMenu* menu)
{
    QStringList out;
    for (QAction* item : menu->actions())
        out.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return out;
}

// Looks only at the menu's direct items and returns the first that has a submenu and exactly this
// title. A plain item with the same title doesn't count, which lets the tests tell a single "Show
// in File Manager" from a submenu of that name. The result belongs to the menu, so it must not
// outlive it.
QMenu* submenu(const QMenu* menu, const QString& title)
{
    for (QAction* item : menu->actions())
        if (item->menu() && item->text() == title)
            return item->menu();
    return nullptr;
}

// Recognises the sort menu by its object name, so its visible title doesn't matter here. The list
// is held in a local because actions() returns a copy, and begin() and end() have to come from the
// same one.
bool hasSortMenu(const QMenu* menu)
{
    const QList<QAction*> items = menu->actions();
    return std::any_of(items.begin(), items.end(), [](QAction* a) { return a->menu() && a->menu()->objectName() == QLatin1String("ContextSortBy"); });
}

class ContextMenus : public ::testing::Test {
protected:
    // Builds the state every test starts from: three movies in the source section, two placed in
    // "Paris" and the third in "Rome". The movies go straight into the raw children, so the
    // library's dependencies and tag types are invalidated afterwards, before the menus are
    // installed.
    void SetUp() override
    {
        c().resetForTesting();
        defaults().setBool(false, QStringLiteral("Toggle Tag Values Via Context Menu"));
        PMLibraryContainerPtr section = c().pellisSourceStorageSection();
        for (int i = 0; i < 3; ++i) {
            auto movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/Movie %1.mov").arg(i));
            movie->setValue(i < 2 ? QStringLiteral("Paris") : QStringLiteral("Rome"), QStringLiteral("Place"));
            section->rawChildren()->append(Value(movie));
            movies.push_back(movie);
        }
        c().invalidateLibraryDependencies();
        c().invalidateTagTypes();
        c().menuController().installContextMenus();
    }
    // Runs even when an ASSERT has ended the test early, so these three settings never reach the
    // next test.
    void TearDown() override
    {
        for (const char* key : {"Toggle Tag Values Via Context Menu", "Submenu Threshold", "Determine Names Automatically"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
        c().resetForTesting();
    }
    static PMMainController& c() { return PMMainController::mainController(); }
    // Turns indexes into an array of the fixture's movies, in the order given. Only 0 to 2 are
    // valid: the vector access is unchecked.
    ArrayPtr some(std::initializer_list<int> indexes) const
    {
        auto array = Array::make();
        for (int i : indexes)
            array->append(Value(movies[size_t(i)]));
        return array;
    }
    // Takes ownership of the menu the controller returns and passes no clicked tile. Tests of
    // items that depend on the tile call the controller themselves with one.
    std::unique_ptr<QMenu> grid(const ArrayPtr& items) { return std::unique_ptr<QMenu>(c().menuController().contextMenuForGroupViewItems(items, nullptr)); }

    // Filled by SetUp in creation order, so index i is the movie whose path ends in "Movie i.mov".
    std::vector<PMMovieRepresentationOriginalPtr> movies;
};

} // namespace

TEST_F(ContextMenus, EmptySidebarSpaceGivesTheLibraryListOptions)
{
    // A null set of row indexes stands for a click that hit no row.
    std::unique_ptr<QMenu> menu(c().libraryWindowController().contextMenuForLibraryListRowIndexes(nullptr));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Library List Options"));
    // Compares the whole list, so an extra item, a missing one or a changed order fails.
    EXPECT_EQ(titles(menu.get()), (QStringList{"New Folder", "New Playlist", "New Smart Playlist..."}));
    // With the sidebar option set, its switch follows, ticked as set.
    defaults().setBool(true, QStringLiteral("Automatically Hide And Show Sidebar"));
    // The setting is needed only while this menu is built. It is removed before the next ASSERT,
    // which could otherwise leave the test with the setting still on.
    std::unique_ptr<QMenu> withOption(c().libraryWindowController().contextMenuForLibraryListRowIndexes(nullptr));
    defaults().removeObjectForKey(QStringLiteral("Automatically Hide And Show Sidebar"));
    ASSERT_EQ(withOption->actions().size(), 5);
    EXPECT_EQ(withOption->actions().at(4)->text(), QStringLiteral("Automatically Hide and Show Sidebar"));
    EXPECT_TRUE(withOption->actions().at(4)->isChecked());
}

TEST_F(ContextMenus, SectionsByWhatWasClicked)
{
    // The sort menu expected below depends on a container being shown; with nothing selected the
    // grid menu has none.
    ASSERT_TRUE(c().selectLibraryItem(Value(c().pellisSourceStorageSection())));
    // One movie: info and rename, opened state, reveal; the grid adds filtering and sorting
    // but never the aspect ratio.
    auto one = grid(some({0}));
    const QStringList oneTitles = titles(one.get());
    for (const char* expected : {"Edit Metadata", "Show Info", "Filter", "Mark as Opened"})
        EXPECT_TRUE(oneTitles.contains(QString::fromLatin1(expected))) << expected << " in " << oneTitles.join(u'|').toStdString();
    EXPECT_FALSE(oneTitles.contains(QStringLiteral("Batch Rename...")));
    EXPECT_FALSE(oneTitles.contains(QStringLiteral("Aspect Ratio")));
    EXPECT_TRUE(hasSortMenu(one.get()));
    // Sections can be left out, so this makes sure no separator is stranded at either end of the
    // menu.
    EXPECT_NE(oneTitles.constLast(), QStringLiteral("-"));
    EXPECT_NE(oneTitles.constFirst(), QStringLiteral("-"));

    // Several movies: batch rename instead of show info.
    auto several = grid(some({0, 1, 2}));
    const QStringList severalTitles = titles(several.get());
    EXPECT_TRUE(severalTitles.contains(QStringLiteral("Batch Rename...")));
    EXPECT_FALSE(severalTitles.contains(QStringLiteral("Show Info")));
    // Items carry the movies they were made for.
    for (QAction* item : several->actions())
        if (item->text() == QLatin1String("Filter")) {
            EXPECT_EQ(platform::menuItemRepresentedObject(item).array()->count(), 3);
        }

    // Names determined automatically: no renaming at all.
    defaults().setBool(true, QStringLiteral("Determine Names Automatically"));
    // The temporary menu lives until the end of the full expression, and titles() copies the
    // texts, so nothing dangles. Two movies are used for the batch title and one for the single
    // rename, since each title belongs to its own kind of selection.
    EXPECT_FALSE(titles(grid(some({0, 1})).get()).contains(QStringLiteral("Batch Rename...")));
    EXPECT_FALSE(titles(grid(some({0})).get()).contains(QStringLiteral("Rename...")));

    // The current movie's menu never sorts.
    c().playbackController().setCurrentMovieRepresentation(Value(movies[0]));
    std::unique_ptr<QMenu> current(c().contextMenuForCurrentMovie());
    ASSERT_NE(current, nullptr);
    EXPECT_FALSE(titles(current.get()).contains(QStringLiteral("Filter")));
    EXPECT_FALSE(hasSortMenu(current.get()));
    // Clears the current movie again and shows that without one the result is a null pointer, not
    // an empty menu.
    c().playbackController().setCurrentMovieRepresentation(Value());
    EXPECT_EQ(c().contextMenuForCurrentMovie(), nullptr);
}

TEST_F(ContextMenus, MarkAsUnopenedOnlyWhenEveryMovieWasPlayedAndItForgetsThePlays)
{
    // Only movie 0 gets a play. Together with the unplayed movie 1 the menu still says "Mark as
    // Opened"; movie 0 alone gets "Mark as Unopened".
    movies[0]->incrementCounter();
    EXPECT_TRUE(titles(grid(some({0, 1})).get()).contains(QStringLiteral("Mark as Opened")));
    auto played = grid(some({0}));
    QAction* unopened = nullptr;
    for (QAction* item : played->actions())
        if (item->text() == QLatin1String("Mark as Unopened"))
            unopened = item;
    ASSERT_NE(unopened, nullptr);
    c().menuController().setWatchedFromMenuItem(unopened);
    EXPECT_EQ(movies[0]->counter(), 0u);
    // A new menu is built because the title is chosen when the menu is made; the one in played
    // keeps its old text.
    EXPECT_TRUE(titles(grid(some({0})).get()).contains(QStringLiteral("Mark as Opened")));
}

TEST_F(ContextMenus, OnlineItemsShowTheirAddressesAndEndThere)
{
    auto items = Array::make();
    // Eleven items are enough to overflow the list: nine entries stand at indexes 0 to 8, and
    // index 9 says "(2 more)" for the rest, 9 + 2 = 11.
    for (int i = 0; i < 11; ++i)
        items->append(Value(PMLibraryContainer::make({{"Online", "YouTube"}, {"Name", QStringLiteral("clip %1").arg(i)}})));
    auto menu = grid(items);
    const QStringList all = titles(menu.get());
    ASSERT_GE(all.size(), 12);
    EXPECT_EQ(all.count(QStringLiteral("(2 more)")), 1);
    EXPECT_EQ(all.indexOf(QStringLiteral("(2 more)")), 9);
    EXPECT_EQ(all.constLast(), QStringLiteral("Copy URLs"));
    EXPECT_FALSE(all.contains(QStringLiteral("Filter")));
}

TEST_F(ContextMenus, SwitchesMoveIntoMetadataAboveTheThreshold)
{
    defaults().setBool(true, QStringLiteral("Toggle Tag Values Via Context Menu"));
    // With a threshold of 0 the single tag switch, "Place", is already too many and moves into
    // "Metadata", while "Rating" stays in the menu itself. With 5 further down, one switch fits,
    // so no "Metadata" submenu is made.
    defaults().setInteger(0, QStringLiteral("Submenu Threshold"));
    auto menu = grid(some({0, 1}));
    QMenu* metadata = submenu(menu.get(), QStringLiteral("Metadata"));
    ASSERT_NE(metadata, nullptr);
    EXPECT_NE(submenu(metadata, QStringLiteral("Place")), nullptr);
    EXPECT_TRUE(titles(metadata).contains(QStringLiteral("Edit Metadata")));
    EXPECT_NE(submenu(menu.get(), QStringLiteral("Rating")), nullptr);
    // Below the threshold the tag's submenu stands in the menu itself.
    defaults().setInteger(5, QStringLiteral("Submenu Threshold"));
    // Built anew, since the earlier menu was laid out under the old threshold.
    auto inline_ = grid(some({0, 1}));
    EXPECT_EQ(submenu(inline_.get(), QStringLiteral("Metadata")), nullptr);
    EXPECT_NE(submenu(inline_.get(), QStringLiteral("Place")), nullptr);
}

TEST_F(ContextMenus, ContainerNamesShowLiterally)
{
    // The folder has an empty "Children" list, and that is enough for the menu to offer a
    // subfolder.
    auto folder = PMLibraryContainer::make({{"Name", "Tom & Jerry <b>bold</b>"}, {"Children", Value(Array::make())}});
    auto items = Array::make({Value(folder)});
    auto menu = grid(items);
    EXPECT_TRUE(titles(menu.get()).contains(QStringLiteral("New Subfolder")));
    // Data lines keep an ampersand as text, not a mnemonic, and only web addresses open.
    const struct {
        const char* address;
        bool opens;
    } cases[] = {{"https://a.example/?x=1&y=<b>2</b>", true}, {"ftp://a.example/f&g", false}, {"file:///bin/sh", false}};
    for (const auto& testCase : cases) {
        // Each round overwrites the same setting on movie 0 and then builds a fresh menu, so a
        // round sees only its own address.
        movies[0]->userSettings()->setValue(QStringLiteral("Original URL"), Value(QString::fromLatin1(testCase.address)));
        const QStringList all = titles(grid(some({0})).get());
        // Qt reads a single ampersand in an action's text as a mnemonic marker, so a literal one
        // has to be doubled: "x=1&y" must appear as "x=1&&y". The angle brackets are expected
        // unchanged.
        EXPECT_TRUE(all.contains(QString::fromLatin1(testCase.address).replace(QLatin1String("&"), QLatin1String("&&")))) << testCase.address;
        // Compares presence with the table's flag, so the item must be there for the web address
        // and absent for the other two, while copying is offered for all three.
        EXPECT_EQ(all.contains(QStringLiteral("Open Original URL")), testCase.opens) << testCase.address;
        EXPECT_TRUE(all.contains(QStringLiteral("Copy Original URL")));
    }
}

TEST_F(ContextMenus, AlignDateOffersTheDefaultDateAndSetsItOnEveryMovie)
{
    // Accepts either of two titles, so the test doesn't depend on which one the menu uses. Returns
    // null when neither has a submenu.
    const auto alignMenu = [](const QMenu* menu) -> QMenu* {
        for (QAction* item : menu->actions())
            if (item->menu() && (item->text() == QLatin1String("Align Date Added") || item->text() == QLatin1String("Align Date")))
                return item->menu();
        return nullptr;
    };
    // 86400 × 365 is 31,536,000 seconds after the start of 1970. That year had 365 days, so the
    // date is 1 January 1971, 00:00 UTC. The product is a whole number that a double holds
    // exactly, so the later comparisons can use equality.
    defaults().setObject(Value(86400.0 * 365), QStringLiteral("Align Date: Default")); // early in 1971
    auto menu = grid(some({0, 1}));
    QMenu* align = alignMenu(menu.get());
    // Removed before the item is chosen, yet the movies must still get this date, so the choice
    // works with the date the menu was made with.
    defaults().removeObjectForKey(QStringLiteral("Align Date: Default"));
    ASSERT_NE(align, nullptr);
    QAction* byDefault = nullptr;
    for (QAction* item : align->actions())
        if (item->text().startsWith(QLatin1String("Default: ")))
            byDefault = item;
    ASSERT_NE(byDefault, nullptr);
    platform::performMenuItemHandler(byDefault);
    for (int i : {0, 1})
        EXPECT_EQ(movies[size_t(i)]->additionDate().secondsSince1970, 86400.0 * 365);
    // Movie 2 was not among the clicked movies and must keep its own date.
    EXPECT_NE(movies[2]->additionDate().secondsSince1970, 86400.0 * 365);
}

// "Show in File Manager" in a movie's menu reveals that movie's file: it is offered whatever is
// selected or focused, and only while the file is there.
TEST_F(ContextMenus, ShowInFinderFollowsTheClickedMoviesFile)
{
    // Creates a real file, because the item is offered only for a file that exists when the menu
    // is built.
    const QString path = testsupport::makeTempDir(QStringLiteral("reveal")) + QStringLiteral("/Here.mov");
    testsupport::writeFile(path, "x");
    auto movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
    c().pellisSourceStorageSection()->rawChildren()->append(Value(movie));
    c().invalidateLibraryDependencies();
    // This movie is not in the fixture's vector, so some() can't supply it and the array is made
    // by hand.
    auto one = Array::make();
    one->append(Value(movie));
    std::unique_ptr<QMenu> menu(c().menuController().contextMenuForGroupViewItems(one, nullptr));
    QAction* reveal = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == QLatin1String("Show in File Manager"))
            reveal = item;
    ASSERT_NE(reveal, nullptr) << titles(menu.get()).join(u'|').toStdString();
    // Nothing is selected and no window has the focus.
    EXPECT_TRUE(c().menuController().validateMainMenuItem(reveal));
    // A file gone since the menu was made: validation does not ask the disk, choosing the
    // item finds it out and refuses with a beep.
    QFile::remove(path);
    EXPECT_TRUE(c().menuController().validateMainMenuItem(reveal));
    // The beep count runs on across the process, so the test compares it with the value just
    // before the choice, not with a fixed number.
    const int beeps = platform::beepCount();
    platform::performMenuItem(reveal);
    EXPECT_EQ(platform::beepCount(), beeps + 1);
}

TEST_F(ContextMenus, CropPreviewShowsAndSetsTheTilesOwnSetting)
{
    const QString key = QStringLiteral("Scale Preview To Fit");
    defaults().setBool(true, QStringLiteral("Scale Previews To Fit Individually"));
    const PMGroupViewTile tile; // any clicked tile
    // Returns the menu together with the found item because the menu owns the item: were the menu
    // destroyed here, the pointer would dangle. The item is null when the menu has no crop entry.
    const auto cropItem = [&](const ArrayPtr& items) -> std::pair<std::unique_ptr<QMenu>, QAction*> {
        std::unique_ptr<QMenu> menu(c().menuController().contextMenuForGroupViewItems(items, &tile));
        QAction* found = nullptr;
        for (QAction* item : menu->actions())
            if (item->text().contains(QLatin1String("Crop Preview"))) // a mixed item's title carries a dash
                found = item;
        return {std::move(menu), found};
    };
    // (own settings of movies 0 and 1: -1 none, 0 off, 1 on) → title, ticked, mixed.
    const struct {
        // The stored setting means "scale to fit", so 0 is the cropping state and gives the tick.
        // A movie without a setting next to a 0 leaves the item ticked and not mixed; only 0 next
        // to 1 is mixed. When both are 1, the item changes its title and offers to drop the
        // settings.
        int first, second;
        const char* title;
        bool checked, mixed;
    } cases[] = {
        {-1, -1, "Crop Preview", false, false},
        {0, -1, "Crop Preview", true, false},
        {0, 1, "Crop Preview", false, true},
        {1, 1, "Crop Preview Automatically", false, false},
    };
    // The last row must stay {1, 1}: both movies keep that state after the loop, and the first
    // choice made below starts from it.
    for (const auto& testCase : cases) {
        for (auto [movie, state] : {std::pair{0, testCase.first}, std::pair{1, testCase.second}}) {
            // No setting and a setting of false are different cases, so -1 removes the key instead
            // of storing a value.
            if (state < 0)
                movies[size_t(movie)]->userSettings()->remove(key);
            else
                movies[size_t(movie)]->userSettings()->setValue(key, Value(state == 1));
        }
        auto [menu, item] = cropItem(some({0, 1}));
        ASSERT_NE(item, nullptr) << testCase.first << testCase.second;
        // Testing the end of the text allows for the dash in front of a mixed title and still
        // tells "Crop Preview" from "Crop Preview Automatically".
        EXPECT_TRUE(item->text().endsWith(QString::fromLatin1(testCase.title))) << item->text().toStdString();
        EXPECT_EQ(item->isChecked(), testCase.checked) << testCase.first << testCase.second;
        EXPECT_EQ(platform::menuItemMixedState(item), testCase.mixed) << testCase.first << testCase.second;
    }
    // Choosing: all on → the own settings go; one unset → every movie crops (off).
    auto [automatic, clear] = cropItem(some({0, 1}));
    platform::performMenuItemHandler(clear);
    EXPECT_FALSE(movies[0]->userSettings()->contains(key));
    // The previous choice removed both settings, so this menu is the {-1, -1} case, and choosing
    // its item writes false to both movies.
    auto [unset, crop] = cropItem(some({0, 1}));
    platform::performMenuItemHandler(crop);
    EXPECT_FALSE(movies[0]->userSettings()->value(key).toBool());
    // Movie 1 must hold the key too, which shows that the choice reached every clicked movie and
    // not just the first.
    EXPECT_TRUE(movies[1]->userSettings()->contains(key));
    // Without a clicked tile, or in a layout that scales, there is nothing to crop.
    std::unique_ptr<QMenu> noTile(c().menuController().contextMenuForGroupViewItems(some({0}), nullptr));
    EXPECT_FALSE(titles(noTile.get()).contains(QStringLiteral("Crop Preview")));
    defaults().setInteger(3, QStringLiteral("Preview Layout"));
    EXPECT_EQ(cropItem(some({0})).second, nullptr);
    defaults().removeObjectForKey(QStringLiteral("Preview Layout"));
    defaults().removeObjectForKey(QStringLiteral("Scale Previews To Fit Individually"));
}

// "Filter" in the movies' menu is offered and shows just those movies: their identity query
// goes into the search field.
TEST_F(ContextMenus, FilterShowsTheClickedMovies)
{
    QLineEdit field;
    c().libraryWindowController().setSearchField(&field);
    c().menuController().installMenuCommands();
    ASSERT_TRUE(c().selectLibraryItem(Value(c().pellisSourceStorageSection())));
    auto menu = grid(some({0, 2}));
    QAction* filter = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == QLatin1String("Filter"))
            filter = item;
    ASSERT_NE(filter, nullptr) << titles(menu.get()).join(u'|').toStdString();
    EXPECT_TRUE(c().respondsToAction(platform::menuItemAction(filter)));
    EXPECT_TRUE(c().menuController().validateMainMenuItem(filter));
    c().performAction(platform::menuItemAction(filter), filter);
    // For movies 0 and 2 the text is "==", the first ID, "|" and the second ID. Movie 1 was not
    // clicked, so its ID must not appear.
    EXPECT_EQ(field.text(), QStringLiteral("==") + movies[0]->uniqueLibraryID() + QStringLiteral("|") + movies[2]->uniqueLibraryID());
    // The field is a local, so the controller must let go of it before it is destroyed.
    c().libraryWindowController().setSearchField(nullptr);
}

// "Show All" of the sequence submenu finds the movies of every series that was clicked.
TEST_F(ContextMenus, ShowAllFiltersEverySeriesOfTheClickedMovies)
{
    PMLibraryContainerPtr section = c().pellisSourceStorageSection();
    for (const int seriesCount : {2, 3}) {
        SCOPED_TRACE(seriesCount);
        // Series of two movies each; the first of each is clicked.
        auto clicked = Array::make();
        QStringList members;
        for (int s = 0; s < seriesCount; ++s) {
            PMMovieRepresentationOriginalPtr first;
            for (int i = 0; i < 2; ++i) {
                // The series count is part of the path, for example "Series 2-0 part 1.mov", so
                // the second round's movies differ from those of the first, which are still in the
                // section.
                auto movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(
                    QStringLiteral("/media/test/Series %1-%2 part %3.mov").arg(seriesCount).arg(s).arg(i));
                section->rawChildren()->append(Value(movie));
                if (!first)
                    first = movie;
                // Both movies take the first one's library ID as their series ID, with positions 1
                // and 2. Only the first is clicked, so the second can be found only through the
                // series.
                movie->setSeriesID(first->uniqueLibraryID(), std::uint64_t(i + 1));
                members << movie->uniqueLibraryID();
            }
            clicked->append(Value(first));
        }
        c().invalidateLibraryDependencies();
        auto menu = grid(clicked);
        QMenu* sequence = submenu(menu.get(), QStringLiteral("Sequence"));
        ASSERT_NE(sequence, nullptr) << titles(menu.get()).join(u'|').toStdString();
        QAction* showAll = nullptr;
        for (QAction* item : sequence->actions())
            if (item->text() == QLatin1String("Show All"))
                showAll = item;
        ASSERT_NE(showAll, nullptr) << titles(sequence).join(u'|').toStdString();
        // The query the item filters by.
        const QString text = platform::menuItemRepresentedObject(showAll).string();
        EXPECT_EQ(platform::menuItemAction(showAll), QStringLiteral("filter"));
        const PMParsedQueryPtr query = PMParsedQuery::parsedQuery(text);
        ASSERT_TRUE(query) << text.toStdString();
        platform::Array results;
        // Runs the item's own query over the whole section, which also holds the fixture's movies
        // and, in the second round, the earlier series. None of these may match.
        addMatchesForParsedQuery(PMLibraryContext::library(), results, *query, section.get(), false, true, true, true, false, nullptr);
        QStringList found;
        for (const Value& v : results)
            if (PMMovieRepresentationPrototype* movie = PMMovie(v))
                found << movie->uniqueLibraryID();
        // The order of the results is irrelevant, so both lists are sorted. Comparing lists still
        // catches duplicates: two series must give exactly four IDs, three series six.
        found.sort();
        members.sort();
        EXPECT_EQ(found, members) << text.toStdString();
    }
}

// Sorting and rearranging are offered only for a shown container whose order can change, as
// the main menu offers them.
TEST_F(ContextMenus, SortAndRearrangeOnlyWhereTheOrderCanChange)
{
    auto shelf = PMLibraryContainer::make({{"Name", "Shelf"}, {"Children", Value(some({0, 1}))}});
    auto single = PMLibraryContainer::make({{"Name", "Single"}, {"Children", Value(some({2}))}});
    c().pellisSourceStorageSection()->rawChildren()->append(Value(shelf));
    c().pellisSourceStorageSection()->rawChildren()->append(Value(single));
    // A section of the library holding one smart playlist: nothing to order.
    c().smartGroupStorage()->rawChildren()->append(Value(PMLibraryContainer::make({{"Name", "Smart"}, {"Smart", true}})));
    c().invalidateLibraryDependencies();
    defaults().removeObjectForKey(QStringLiteral("Group Search Scope"));
    const QString filter = QStringLiteral("Filter");
    // Does the same as hasSortMenu for any object name, since this test also looks for the
    // rearrange menu.
    const auto hasMenu = [](const QMenu* menu, const char* name) {
        const QList<QAction*> items = menu->actions();
        return std::any_of(items.begin(), items.end(), [name](QAction* a) { return a->menu() && a->menu()->objectName() == QLatin1String(name); });
    };
    const struct {
        const char* what;
        // Sorting and rearranging are separate answers: a filtered playlist and a playlist of one
        // can still be sorted but not rearranged, while the section with a single smart playlist
        // allows neither.
        PMLibraryContainerPtr shown;
        bool sort, rearrange;
        const char* query = "";
    } cases[] = {
        {"nothing shown", nullptr, false, false},
        {"a playlist of two", shelf, true, true},
        {"a playlist of two while filtered", shelf, true, false, "Movie"},
        {"a playlist of one", single, true, false},
        {"the library", c().pellisSourceStorageSection(), true, true},
        {"the smart playlists section of one", c().smartGroupStorage(), false, false},
    };
    defaults().setBool(true, QStringLiteral("Automatically Toggle Manual Sorting"));
    for (const auto& k : cases) {
        // Set before the selection and the menu, so both are made under this row's filter.
        defaults().setObject(Value(QString::fromLatin1(k.query)), filter);
        auto shownItems = Array::make();
        if (k.shown)
            shownItems->append(Value(k.shown));
        // The call stands on the left of the "or", so it runs even for the row with nothing shown
        // and replaces the previous selection. Its result is ignored in that row only.
        ASSERT_TRUE(c().selectLibraryItems(shownItems) || !k.shown) << k.what;
        // The clicked movie is the same in each row, so a difference in the menu comes from what
        // is shown and how it is filtered.
        auto menu = grid(some({0}));
        EXPECT_EQ(hasMenu(menu.get(), "ContextSortBy"), k.sort) << k.what;
        EXPECT_EQ(hasMenu(menu.get(), "ContextRearrangeBy"), k.rearrange) << k.what;
    }
    defaults().removeObjectForKey(QStringLiteral("Automatically Toggle Manual Sorting"));
    defaults().removeObjectForKey(filter);
}

// A tile that shows one of its movie's hover frames offers that frame: as the preview,
// saved, copied or revealed. A tile showing its usual picture does not.
TEST_F(ContextMenus, IndexImageActsOnTheHoverFrameTheTileShows)
{
    const QString folder = movies[0]->standardIndexImagesBasePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The two frames have different colours, so a single pixel later tells which frame was copied
    // or used.
    const QColor colors[] = {Qt::red, Qt::blue};
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        QImage frame(32, 18, QImage::Format_RGB32);
        frame.fill(colors[i]);
        // The names are "1 (2.5).jpg" and "2 (75.25).jpg": a number from 1 and a time in seconds.
        // The second time comes back in the suggested name when the frame is saved.
        files << folder + QStringLiteral("/%1 (%2).jpg").arg(i + 1).arg(i == 0 ? 2.5 : 75.25);
        ASSERT_TRUE(frame.save(files.last()));
    }
    bool cached = false;
    // The frames arrive through a completion handler that writes to a local, so the test waits for
    // the flag before it looks at the cache.
    movies[0]->cacheStandardIndexImageWrappersWithCompletionHandler([&](const auto*) { cached = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return cached; }, 30000));
    ASSERT_EQ(movies[0]->cachedStandardIndexImageWrappers()->size(), 2u);

    const auto indexImageMenu = [](const QMenu* menu) { return submenu(menu, QStringLiteral("Index Image")); };
    PMGroupViewTile tile;
    auto plain = c().menuController().contextMenuForGroupViewItems(some({0}), &tile);
    EXPECT_EQ(indexImageMenu(plain), nullptr) << "the tile shows its usual picture";
    delete plain;

    // The pointer rests on the picture until the frames cycle, then scrubs to the second.
    double now = 0;
    // The clock reads this local, so setting now to 100 lets the hover delay pass without real
    // waiting.
    tile.hover.clock = [&] { return now; };
    tile.hover.cachedFrameCount = [] { return std::size_t(2); };
    tile.hover.setPointer(true, true, false);
    now = 100;
    ASSERT_TRUE(tile.hover.advance());
    // 90 of a width of 100 lies in the second half, so with two frames it selects the second,
    // index 1.
    tile.hover.scrub(90, 100);
    ASSERT_EQ(tile.hover.indexImageIndex(), 1);

    QString savedName;
    // Catches the suggested name in place of a real save dialog.
    testsupport::TestItemCommandPanels::installed().saveImageHandler = [&](const platform::ImagePtr&, const QString& name, QWidget*) { savedName = name; };
    std::unique_ptr<QMenu> menu(c().menuController().contextMenuForGroupViewItems(some({0}), &tile));
    QMenu* frameMenu = indexImageMenu(menu.get());
    ASSERT_NE(frameMenu, nullptr) << titles(menu.get()).join(u'|').toStdString();
    // Compares only the first six entries; whatever follows them is left open.
    EXPECT_EQ(titles(frameMenu).mid(0, 6), (QStringList{"Use as Preview", "-", "Save...", "Copy", "-", "Show in File Manager"}));
    const auto item = [&](const QString& title) {
        for (QAction* a : frameMenu->actions())
            if (a->text() == title)
                return a;
        // The cast is needed because the lambda's return type is deduced, and both returns must
        // give QAction*.
        return static_cast<QAction*>(nullptr);
    };
    EXPECT_EQ(platform::menuItemRepresentedObject(item(QStringLiteral("Show in File Manager"))).string(), files[1]);
    platform::performMenuItemHandler(item(QStringLiteral("Copy")));
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    // Reads the centre of the 32 by 18 picture. JPEG is lossy, so the test asks for a strong blue
    // instead of exactly 255.
    EXPECT_GT(copied.pixelColor(16, 9).blue(), 200);
    platform::performMenuItemHandler(item(QStringLiteral("Save...")));
    // 75.25 seconds become 1 minute 15, written with an apostrophe; the next check makes sure that
    // no colon gets into the file name.
    EXPECT_TRUE(savedName.startsWith(QStringLiteral("Movie 0.mov (1'15"))) << savedName.toStdString();
    EXPECT_FALSE(savedName.contains(u':'));
    platform::performMenuItemHandler(item(QStringLiteral("Use as Preview")));
    ASSERT_TRUE(movies[0]->cachedPosterImage());
    EXPECT_GT(movies[0]->cachedPosterImage()->pixels().pixelColor(16, 9).blue(), 200);
    // The save handler refers to the local savedName, so the panels are taken out before the test
    // ends.
    PMItemCommandPanels::install(nullptr);
}

// A movie of a named series offers "Show "<name>"" in its "Sequence" menu; a sequence
// bundle reveals the bundle or any of its parts.
TEST_F(ContextMenus, NamedSeriesAndTheBundlesParts)
{
    // Movie 0 starts the series under its own ID and movie 1 joins it as the second, which gives
    // the "2 files" in the title below.
    movies[0]->setSeriesID(movies[0]->uniqueLibraryID(), 1);
    movies[1]->setSeriesID(movies[0]->uniqueLibraryID(), 2);
    c().invalidateLibraryDependencies();
    const QString name = c().displayNameForSeriesIDPrefix(movies[0]->seriesIDPrefix());
    ASSERT_FALSE(name.isEmpty());
    auto menu = grid(some({0}));
    QMenu* sequence = submenu(menu.get(), QStringLiteral("Sequence"));
    ASSERT_NE(sequence, nullptr) << titles(menu.get()).join(u'|').toStdString();
    // value(0) yields an empty string if the submenu has no items, so the check fails cleanly
    // where at(0) would stop the program.
    EXPECT_EQ(titles(sequence).value(0), QStringLiteral("Show \"%1\" — 2 files").arg(name));

    const QString base = testsupport::makeTempDir(QStringLiteral("bundle"));
    const QString trip = base + QStringLiteral("/Trip.mseq");
    // Part 10 is written before part 2, and the menu must still list 2 first: the parts follow
    // their numbers, whereas plain text order would put "10" before "2".
    testsupport::writeFile(trip + QStringLiteral("/Trip 10.mov"), "10");
    testsupport::writeFile(trip + QStringLiteral("/Trip 2.mov"), "2");
    auto bundle = PMMovieRepresentationOriginal::movieRepresentationWithPath(trip);
    c().pellisSourceStorageSection()->rawChildren()->append(Value(bundle));
    c().invalidateLibraryDependencies();
    std::unique_ptr<QMenu> bundleMenu(c().menuController().contextMenuForGroupViewItems(Array::make({Value(bundle)}), nullptr));
    QMenu* reveal = submenu(bundleMenu.get(), QStringLiteral("Show in File Manager"));
    ASSERT_NE(reveal, nullptr) << titles(bundleMenu.get()).join(u'|').toStdString();
    EXPECT_EQ(titles(reveal), (QStringList{"Trip.mseq", "-", "Trip 2.mov", "Trip 10.mov"}));
    QStringList revealed;
    // The separator carries no path and is skipped. The titles are bare file names, while the
    // items must carry full paths, the bundle's first and then its parts.
    for (QAction* a : reveal->actions())
        if (!a->isSeparator())
            revealed << platform::menuItemRepresentedObject(a).string();
    EXPECT_EQ(revealed, (QStringList{trip, trip + QStringLiteral("/Trip 2.mov"), trip + QStringLiteral("/Trip 10.mov")}));
    // A plain movie keeps its one item.
    EXPECT_EQ(submenu(grid(some({0})).get(), QStringLiteral("Show in File Manager")), nullptr);
}
