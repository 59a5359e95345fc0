// The library window's selections, container history, view state and search field,
// driven through the real controller with the stand-in source list and list table.
#include "library/model/ModelFixture.h"
#include "library/maintenance/PMImportController.h"
#include "library/model/PMSmartGroupMaintenance.h"

#include "GridTestSupport.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMPasteboard.h"
#include "platform/EventClock.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "library/model/PMLibraryWindowState.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtWidgets/QLineEdit>

#include <memory>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace {

PMMainController& c()
{
    return mainController();
}

// The value must hold a library item, because the result of PMItem is used without a check.
QString idOf(const Value& v)
{
    return PMItem(v)->uniqueLibraryID();
}

// Keeps the order of the list and adds one name per container, so an empty list gives an empty
// result and two containers of the same name give two entries.
QStringList namesOfContainers(const QList<PMLibraryContainerPtr>& containers)
{
    QStringList names;
    for (const PMLibraryContainerPtr& container : containers)
        names << container->displayName();
    return names;
}

} // namespace

// Fixture for a library whose own section, `movies`, holds the empty folders A, B and C in that
// order. The event clock is steered, so time passes for selections and search delays only when a
// test advances it. Tests edit the raw children directly and then call
// invalidateLibraryDependencies, so that the controller stops working from what it derived from
// the old children.
class SelectionsTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Steering starts before the library is built, so that no selection of a test gets its
        // date from the real clock.
        platform::steerEventClockForTesting(true);
        removeDefaults();
        A = folder("A");
        B = folder("B");
        C = folder("C");
        movies = library({Value(A), Value(B), Value(C)});
    }
    void TearDown() override
    {
        platform::steerEventClockForTesting(false);
        c().libraryWindowController().setSearchField(nullptr);
        c().libraryWindowController().setGroupView(nullptr);
        c().libraryWindowController().setLibraryListAccess(nullptr);
        c().libraryWindowController().setGroupListAccess(nullptr);
        c().libraryWindowController().setUpdateUserInterfaceHook(nullptr);
        // The dictionaries of visible rectangles are dropped altogether, not just emptied. The
        // tests of visible rectangles write their defaults in the test body and expect them to be
        // read afterwards, which a dictionary kept from an earlier test would prevent.
        c().libraryWindowController().groupViewRectStringsByID().reset();
        c().libraryWindowController().groupListRectStringsByID().reset();
        // Picture loads started for the grid are waited for before the base fixture takes the
        // library down, so that none ends in the middle of the teardown or in the next test.
        gridtest::waitForPictureLoads();
        removeDefaults();
        ModelTest::TearDown();
    }
    // Runs before and after each test, so that neither settings already present nor those of a
    // test that failed halfway affect the next one. A test that sets a key not listed here has to
    // add it, or its value stays behind for the tests that follow.
    static void removeDefaults()
    {
        for (const char* key : {"Search Delay", "Group Search Scope", "Visible Rects (4703)", "Visible Rects", "Source List Display Mode",
                                "Container History Navigation Always Adds To Heap", "Filter"})
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
    }
    // Selects the container and lets the steered clock run on.
    static void selectAndWait(const PMLibraryContainerPtr& container, double seconds)
    {
        // ASSERT_TRUE works here because the function returns void, but it leaves only this
        // helper: after a failure the calling test still goes on with its next line.
        ASSERT_TRUE(c().selectLibraryItem(Value(container)));
        // The time passes after the selection, so `seconds` is how long this container stays
        // selected before the next call. More than 0.5 makes it a lasting selection, while 0.3
        // makes it one that was only passed through.
        platform::advanceEventClockForTesting(seconds);
    }
    // Gives one string per heap entry, newest first, with the containers of a multiple selection
    // joined by "+". An entry whose containers are gone from the index still yields a string, an
    // empty one, so the length of the list matches the heap. The order within a joined entry is
    // that of a QSet and not fixed, so the tests compare entries of one container only.
    static QStringList heapNames()
    {
        QStringList names;
        for (const auto& entry : c().libraryWindowState().selectedContainerHeap())
            names << namesOfContainers(idsToContainers(entry.IDs)).join(QLatin1Char('+'));
        return names;
    }
    // IDs that the library index no longer knows are left out, so the result can be shorter than
    // the set. Its order is that of the set, not that of the source list.
    static QList<PMLibraryContainerPtr> idsToContainers(const QSet<QString>& ids)
    {
        QList<PMLibraryContainerPtr> containers;
        for (const QString& id : ids)
            if (const PMLibraryContainerPtr container = c().libraryIndex().containersByID().value(id))
                containers << container;
        return containers;
    }

    PMLibraryContainerPtr A, B, C, movies;
};

// ---------------------------------------------------------------------------
// Heap and history

TEST_F(SelectionsTest, HeapAndHistoryKeepLastingSelectionsNewestFirst)
{
    // The IDs are plain letters and not those of the folders, because recording doesn't need the
    // containers to exist. The times go straight to recordSelectedContainerIDs, so the steered
    // clock plays no part here. In the sixth row B and C last 0.2 s each and are dropped, which
    // brings the two A entries together, and they become one. In the fourth row B lasted 1 s and
    // stays between them, so the heap keeps both A entries while the history lists A once.
    const struct {
        const char* name;
        std::vector<std::pair<QString, double>> pushes; // IDs and the time of each refresh
        QStringList heap, history;
    } cases[] = {
        {"A, B 0.3 s later, C 1 s later: B's successor drops A", {{"A", 0}, {"B", 0.3}, {"C", 1.3}}, {"C", "B"}, {"C", "B"}},
        {"the same selection twice: one entry", {{"A", 0}, {"A", 2}}, {"A"}, {"A"}},
        {"a refresh just before the next choice keeps the held one", {{"A", 0}, {"A", 5}, {"B", 5.2}}, {"B", "A"}, {"B", "A"}},
        {"reselecting one from long ago", {{"A", 0}, {"B", 1}, {"A", 2}}, {"A", "B", "A"}, {"A", "B"}},
        {"exactly half a second counts as transient", {{"A", 0}, {"B", 0.5}}, {"B"}, {"B"}},
        {"passing through one back to the first", {{"A", 0}, {"B", 1}, {"C", 1.2}, {"A", 1.4}}, {"A"}, {"A"}},
        {"history drops the older same entry below a lasting one", {{"A", 0}, {"B", 1}, {"C", 2}, {"B", 3}}, {"B", "C", "B", "A"}, {"B", "C", "A"}},
    };
    for (const auto& t : cases) {
        // Both lists are cleared at the start of a round and not at its end. The entries of the
        // last row therefore remain for the check of the date after the loop, which expects the
        // time 3 of that row's last push; a row added below it would change that.
        c().libraryWindowState().clearSelectedContainerHeap();
        c().libraryWindowState().clearSelectedContainerHistory();
        for (const auto& [id, time] : t.pushes)
            c().libraryWindowController().recordSelectedContainerIDs({id}, time);
        // An entry's IDs are a set, and here it has one member, so joining the values gives back
        // the letter that was pushed.
        QStringList heap, history;
        for (const auto& e : c().libraryWindowState().selectedContainerHeap())
            heap << e.IDs.values().join(QLatin1Char('+'));
        for (const auto& e : c().libraryWindowState().selectedContainerHistory())
            history << e.IDs.values().join(QLatin1Char('+'));
        EXPECT_EQ(heap, t.heap) << t.name;
        EXPECT_EQ(history, t.history) << t.name;
    }
    // The newer date wins for a repeated selection.
    EXPECT_EQ(c().libraryWindowState().selectedContainerHeap().first().date, 3);
}

// Covers the way from a selection through its refresh into the heap, where the table above calls
// the recording directly. A is held for 0.3 s and drops out, B for 1 s and stays.
TEST_F(SelectionsTest, SelectingContainersFillsTheHeapThroughTheRefresh)
{
    selectAndWait(A, 0.3);
    selectAndWait(B, 1.0);
    // No time passes after C, yet C is in the heap: the newest selection is recorded at once, and
    // whether it lasted is decided only when others follow.
    selectAndWait(C, 0);
    EXPECT_EQ(c().libraryWindowState().groupItemsParent(), C);
    EXPECT_EQ(heapNames(), (QStringList{"C", "B"}));
    ASSERT_EQ(c().libraryWindowState().selectedContainerHistory().size(), 2);

    // A new library starts without history.
    c().loadLibrary();
    // Selections are kept as IDs of containers in the library that was open, so loading must empty
    // both lists.
    EXPECT_TRUE(c().libraryWindowState().selectedContainerHeap().isEmpty());
    EXPECT_TRUE(c().libraryWindowState().selectedContainerHistory().isEmpty());
}

// With A, B and C held for 1 s each the heap is [C, B, A]. Going back takes the current entry off
// and selects the one below it: the first step leaves B on top, the second leaves [A], and then
// there is nowhere left to go.
TEST_F(SelectionsTest, GoingBackWalksTheHeapAndSkipsDeletedContainers)
{
    selectAndWait(A, 1);
    selectAndWait(B, 1);
    selectAndWait(C, 1);
    // The argument true only asks whether there is something to go back to. The call further down
    // passes false, and with A as the only entry it reports false and leaves the selection alone.
    EXPECT_TRUE(c().goBackToRelevantPreviouslySelectedContainersAsPreflightCheck(true));
    EXPECT_EQ(heapNames(), (QStringList{"C", "B", "A"})); // a preflight changes nothing
    c().goBackToPreviouslySelectedContainers(nullptr);
    EXPECT_EQ(c().selectedContainer(), B);
    // Gives B a full second as the current selection, as the other containers had, so that the
    // next step starts from a lasting one.
    platform::advanceEventClockForTesting(1);
    c().goBackToPreviouslySelectedContainers(nullptr);
    EXPECT_EQ(c().selectedContainer(), A);
    EXPECT_EQ(heapNames(), (QStringList{"A"}));
    EXPECT_FALSE(c().goBackToRelevantPreviouslySelectedContainersAsPreflightCheck(false));
    EXPECT_EQ(c().selectedContainer(), A);
    platform::advanceEventClockForTesting(1);

    // B deleted: going back from C lands on A.
    selectAndWait(B, 1);
    selectAndWait(C, 1);
    // Taking B out of the raw children and invalidating stands for deleting it. B's entry may
    // still be in the heap between C and A, so going back has to pass over an entry that leads to
    // no container.
    movies->rawChildren()->removeAt(movies->rawChildren()->indexOfIdentical(B.get()));
    c().invalidateLibraryDependencies();
    c().goBackToPreviouslySelectedContainers(nullptr);
    EXPECT_EQ(c().selectedContainer(), A);
}

TEST_F(SelectionsTest, DeletingTheShownContainerShowsTheOneBeforeItElseTheFirstItem)
{
    // Never a blank header over an empty grid: the containers selected before come back.
    selectAndWait(A, 1);
    selectAndWait(C, 1);
    // The frozen record names C, which is removed before the update. The update can't restore it
    // and falls back on the heap, where A is the entry before C.
    c().freezeSelections();
    movies->rawChildren()->removeAt(movies->rawChildren()->indexOfIdentical(C.get()));
    c().updateLibraryWithFrozenSelections();
    EXPECT_EQ(c().selectedContainer(), A);
    EXPECT_EQ(c().libraryWindowState().groupItemsParent(), A);

    // Nothing selected before it is left: the first item, as at start-up.
    c().libraryWindowState().clearSelectedContainerHeap();
    platform::advanceEventClockForTesting(1);
    c().freezeSelections();
    movies->rawChildren()->removeAt(movies->rawChildren()->indexOfIdentical(A.get()));
    c().updateLibraryWithFrozenSelections();
    ASSERT_NE(c().selectedContainer(), nullptr);
    // Checks only that some container other than the removed one is selected, and that the grid
    // shows the same one. Which item comes first in the source list is left open.
    EXPECT_NE(c().selectedContainer(), A);
    EXPECT_EQ(c().libraryWindowState().groupItemsParent(), c().selectedContainer());
}

// Selecting A, B, A and C for 1 s each gives the heap [C, A, B, A]. The menu leaves out the
// current C and lists A once, at its newest place, hence A before B.
TEST_F(SelectionsTest, HistoryMenuListsEachSelectionOnceAndTrimsTheHeap)
{
    selectAndWait(A, 1);
    selectAndWait(B, 1);
    selectAndWait(A, 1);
    selectAndWait(C, 1);
    const auto history = c().relevantSelectedContainerHistoryAsPreflightCheck(false);
    ASSERT_TRUE(history);
    QStringList listed;
    for (const auto& containers : *history)
        listed << namesOfContainers(containers).join(QLatin1Char('+'));
    EXPECT_EQ(listed, (QStringList{"A", "B"}));
    // With true the call answers only whether there is a history: the result is set, but its list
    // is empty. The returned value therefore has to be tested apart from its contents, as an empty
    // list doesn't mean that there is no history.
    ASSERT_TRUE(c().relevantSelectedContainerHistoryAsPreflightCheck(true));
    EXPECT_TRUE(c().relevantSelectedContainerHistoryAsPreflightCheck(true)->isEmpty());

    // From the heap [C, B, A] (each lasting), choosing A.
    auto heapOfCBA = [&] {
        c().libraryWindowState().clearSelectedContainerHeap();
        double age = 40;
        for (const auto& container : {A, B, C})
            c().libraryWindowController().recordSelectedContainerIDs({container->uniqueLibraryID()}, platform::eventClockNow() - (age -= 10));
    };
    heapOfCBA();
    // With this default on, choosing from the history counts as a new selection: A goes on top and
    // [C, B, A] stays below it. Without it, choosing A goes back to its entry and drops C and B
    // above it, which leaves [A].
    platform::UserDefaults::standard().setObject(Value(true), QStringLiteral("Container History Navigation Always Adds To Heap"));
    c().selectHistoryContainers({A});
    EXPECT_EQ(heapNames(), (QStringList{"A", "C", "B", "A"}));
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Container History Navigation Always Adds To Heap"));
    // The choice before left A selected, so C is selected again to make the second choice a real
    // change. This comes before the refill, which clears the entry that this selection records.
    ASSERT_TRUE(c().selectLibraryItem(Value(C)));
    heapOfCBA();
    c().selectHistoryContainers({A});
    EXPECT_EQ(heapNames(), (QStringList{"A"}));
}

// ---------------------------------------------------------------------------
// Freezing and restoring

TEST_F(SelectionsTest, ProxiesAreRestoredThroughTheirParentAndOwnID)
{
    platform::UserDefaults::standard().setObject(Value(1), QStringLiteral("Source List Display Mode"));
    auto m = movie("m");
    auto playlist = folder("Playlist", {Value(m->proxy())});
    A->rawChildren()->append(Value(m));
    movies->rawChildren()->append(Value(playlist));
    c().invalidateLibraryDependencies();
    const Value oldProxy = playlist->rawChildren()->at(0);
    ASSERT_TRUE(c().selectLibraryItem(oldProxy));
    // The refresh of that selection searched the playlist for it: the proxy is still
    // found as the list's row, not as a search result.
    ASSERT_EQ(c().selectedLibraryItems()->count(), 1);
    c().freezeSelections();
    ASSERT_EQ(c().libraryWindowController().frozenSelections().library->count(), 1);
    EXPECT_EQ(c().libraryWindowController().frozenSelections().library->at(0).string(), playlist->uniqueLibraryID() + QStringLiteral(">>") + idOf(oldProxy));
    // The rebuild makes a new proxy of the same movie.
    const Value newProxy(m->proxy());
    // Makes sure that the two proxies really count as different items. Otherwise the last check
    // would also pass if the old proxy had merely stayed selected.
    ASSERT_FALSE(PMIsSameItem(newProxy, oldProxy));
    // Replaces the contents of the same children array, so the playlist keeps its identity and its
    // ID. The first half of the frozen text still leads to it.
    playlist->rawChildren()->values() = {newProxy};
    playlist->invalidateChildren();
    c().invalidateLibraryDependencies();
    c().unfreezeSelections();

    const ArrayPtr selected = c().selectedLibraryItems();
    ASSERT_TRUE(selected);
    ASSERT_EQ(selected->count(), 1);
    EXPECT_TRUE(PMIsSameItem(selected->at(0), newProxy));
    // A selected proxy counts as a file, not as a container.
    EXPECT_EQ(c().libraryWindowState().selectedLibraryFileCount(), 1);
}

TEST_F(SelectionsTest, SubdivisionsAreRestoredByIDPrefixAndTheirMovies)
{
    auto a = movie("a");
    auto b = movie("b");
    // Builds a subdivision with an ID chosen by the test, since the matching under test depends on
    // the prefix of that ID and on the movies inside.
    auto subdivision = [](const QString& id, std::initializer_list<Value> children) {
        auto d = PMLibraryContainer::make({{QStringLiteral("Smart"), true}, {QStringLiteral("Subdivision"), QStringLiteral("Year")}});
        d->setUniqueLibraryID(id);
        for (const Value& child : children)
            d->rawChildren()->append(child);
        return d;
    };
    auto smart = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Smart")}, {QStringLiteral("Smart"), true}});
    movies->rawChildren()->append(Value(smart));
    // The rebuild gives smart groups new subdivisions (here instead of their engine).
    auto rebuild = [&](std::initializer_list<PMLibraryContainerPtr> subdivisions) {
        c().invalidateLibraryDependencies();
        // Stops the smart group's own population, which could otherwise replace the children set
        // by hand here.
        c().smartGroupMaintenance().cancelSmartGroupPopulation();
        // The old subdivisions go, and are no longer known by their IDs.
        for (const Value& v : *smart->rawChildren())
            if (PMLibraryItem* d = PMItem(v))
                c().libraryIndex().removeContainer(d->uniqueLibraryID());
        // The index is cleared of the old subdivisions first, while they can still be reached
        // through the children; this line then gives the group a new, empty array.
        smart->setValue(QStringLiteral("Children"), Value(platform::Array::make()));
        for (const PMLibraryContainerPtr& d : subdivisions) {
            smart->rawChildren()->append(Value(d));
            // These subdivisions don't come from the engine, so they are entered into the index by
            // hand to be found by their IDs.
            c().libraryIndex().insertContainer(d->uniqueLibraryID(), d);
        }
        smart->invalidateChildren();
    };
    rebuild({subdivision(QStringLiteral("S::Year::1"), {Value(a), Value(b)})});
    ASSERT_TRUE(c().selectLibraryItem(smart->rawChildren()->at(0)));
    c().freezeSelections();

    // New names: one of another prefix with the same movies, one of the same prefix with
    // other movies, and the right one.
    auto same = subdivision(QStringLiteral("S::Year::2"), {Value(b), Value(a)});
    // The right one stands last on purpose. A search by movies alone would stop at "S::Month::0",
    // and one by prefix alone at "S::Year::0"; only both tests together reach "S::Year::2".
    rebuild({subdivision(QStringLiteral("S::Month::0"), {Value(a), Value(b)}), subdivision(QStringLiteral("S::Year::0"), {Value(a)}), same});
    c().unfreezeSelections();
    EXPECT_EQ(c().selectedContainer(), same);
}

// Freezes nest by a level, and only the outermost one records the selection. Each unfreeze
// restores from that record, and the one that brings the level to 0 also forgets it.
TEST_F(SelectionsTest, NestedFreezesRestoreAtEveryUnfreezeAndForgetAtTheLast)
{
    int refreshes = 0;
    c().libraryWindowController().setUpdateUserInterfaceHook([&] { ++refreshes; });
    ASSERT_TRUE(c().selectLibraryItem(Value(A)));
    c().freezeSelections();
    c().freezeSelections();
    EXPECT_EQ(c().libraryWindowController().selectionFreezeLevel(), 2);
    ASSERT_TRUE(c().selectLibraryItem(Value(B)));
    c().unfreezeSelections();
    EXPECT_EQ(c().selectedContainer(), A); // restored from the outermost record
    // The level is still 1 here, so the record has to stay for the second unfreeze.
    EXPECT_TRUE(c().libraryWindowController().frozenSelections().library);
    ASSERT_TRUE(c().selectLibraryItem(Value(C)));
    c().unfreezeSelections();
    EXPECT_EQ(c().selectedContainer(), A);
    EXPECT_FALSE(c().libraryWindowController().frozenSelections().library);
    EXPECT_FALSE(c().libraryWindowController().frozenSelections().group);

    // A restore of the very same rows still corrects the selection and refreshes once.
    c().freezeSelections();
    // Set back after the freeze, so that the count covers the unfreeze alone.
    refreshes = 0;
    c().unfreezeSelections();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(c().libraryWindowState().selectedLibraryContainerCount(), 1);

    // Releasing drops the record without restoring: a selection made afterwards stays.
    // (A selection made while frozen is put back by the refresh it runs, whose own
    // unfreeze restores the outermost record.)
    c().freezeSelections();
    c().releaseFrozenSelections();
    EXPECT_EQ(c().libraryWindowController().selectionFreezeLevel(), 0);
    EXPECT_FALSE(c().libraryWindowController().frozenSelections().library);
    ASSERT_TRUE(c().selectLibraryItem(Value(B)));
    EXPECT_EQ(c().selectedContainer(), B);
    // An unfreeze without a freeze does nothing.
    c().unfreezeSelections();
    // The level must stay at 0 and not go below it, or the next freeze would not count as the
    // outermost one and would record nothing.
    EXPECT_EQ(c().libraryWindowController().selectionFreezeLevel(), 0);
}

TEST_F(SelectionsTest, GroupSelectionsAreRestoredByTheValueOfTheirIDs)
{
    auto m1 = movie("m1");
    auto m2 = movie("m2");
    A->rawChildren()->values() = {Value(m1), Value(m2)};
    c().invalidateLibraryDependencies();
    ASSERT_TRUE(c().selectLibraryItem(Value(A)));
    ASSERT_EQ(names(c().libraryWindowState().groupMovieItems()), (QStringList{"m1", "m2"}));
    // Row 1 is m2, as the list shows m1 and m2 in this order.
    c().libraryWindowController().groupListAccess().selectRows({1});
    c().freezeSelections();
    // New records after the rebuild, with IDs equal in text but not the same strings.
    auto n1 = movie("m1");
    auto n2 = movie("m2");
    n1->setUniqueLibraryID(QString::fromUtf8(m1->uniqueLibraryID().toUtf8()));
    n2->setUniqueLibraryID(QString::fromUtf8(m2->uniqueLibraryID().toUtf8()));
    A->rawChildren()->values() = {Value(n1), Value(n2)};
    A->invalidateChildren();
    c().invalidateLibraryDependencies();
    // Clears the selection in the list, so that the row found afterwards can only come from the
    // restore.
    c().libraryWindowController().groupListAccess().selectRows({});
    c().unfreezeSelections();
    ASSERT_EQ(c().selectedGroupListItems()->count(), 1);
    EXPECT_TRUE(PMIsSameItem(c().selectedGroupListItems()->at(0), Value(n2)));

    // The grid, when it is the shown view, gets the same by its IDs.
    gridtest::useSmallUniformTiles();
    PMGroupView grid;
    grid.resize(480, 400);
    // From here on the grid counts as the shown view, so freezing reads the selection from it and
    // unfreezing writes it back there instead of to the list.
    c().libraryWindowController().setGroupView(&grid);
    c().updateUserInterface(); // fills the grid with the container's movies
    grid.tileWithAdjustedSize(false, false, false);
    grid.selectItemsWithIDs({n1->uniqueLibraryID()});
    c().freezeSelections();
    grid.selectItemsWithIDs({});
    c().unfreezeSelections();
    ASSERT_EQ(grid.selectedItems()->count(), 1);
    EXPECT_TRUE(PMIsSameItem(grid.selectedItems()->at(0), Value(n1)));
    // The grid is a local of this test, so the controller has to let go of it before it is
    // destroyed.
    c().libraryWindowController().setGroupView(nullptr);
}

TEST_F(SelectionsTest, CorrectingKeepsTheFirstItemsSiblingsAndCountsThem)
{
    auto inner = folder("inner");
    A->rawChildren()->append(Value(inner));
    c().invalidateLibraryDependencies();
    // Selecting a container and one of another level keeps the first and its siblings.
    ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(A), Value(B), Value(inner)})));
    EXPECT_EQ(c().libraryWindowState().selectedLibraryContainerCount(), 2);
    ASSERT_EQ(c().selectedLibraryItems()->count(), 2);
    EXPECT_TRUE(c().canIntersectSearch());
    EXPECT_TRUE(c().multipleSelectionLibraryItems());
    ASSERT_TRUE(c().selectLibraryItem(Value(A)));
    EXPECT_FALSE(c().multipleSelectionLibraryItems()); // one container: no multiple selection
    EXPECT_FALSE(c().canIntersectSearch());
    // The storages themselves are not selectable.
    EXPECT_FALSE(c().selectLibraryItem(Value(c().libraryIndex().existingSourceStorage())) && c().selectedContainer() == c().libraryIndex().existingSourceStorage());
}

// ---------------------------------------------------------------------------
// Adding and selecting

namespace {
// A source list that shows nothing expanded.
class CollapsedLibraryList : public PMLibraryListAccess {
public:
    bool isItemExpanded(const Value&) override { return false; }
};
} // namespace

// The rows share one library, whose own section holds A, B, C and the smart group at 0 to 3, with
// the movie at 0 in A. "After it" thus means 1 for the collapsed A, 4 for the smart group and 1 in
// A for the movie. An expanded container takes the new item at 0. Without a usable reference the
// item goes to the end of the storage, or of the own section if no storage is given.
TEST_F(SelectionsTest, AddedItemsArePlacedByTheReferenceAndStorage)
{
    auto m = movie("m");
    auto smart = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Smart")}, {QStringLiteral("Smart"), true}});
    A->rawChildren()->append(Value(m));
    movies->rawChildren()->append(Value(smart));
    const PMLibraryContainerPtr temporary = c().temporaryStorage();
    const PMLibraryContainerPtr library = c().libraryIndex().existingSourceStorage();
    c().invalidateLibraryDependencies();

    enum class Where { Own, Temporary, A, Movies };
    const struct {
        const char* name;
        Value reference;
        PMLibraryContainerPtr storage;
        bool collapsed;
        Where where;
        qsizetype index; // -1: last
    } cases[] = {
        {"no reference, no storage", Value(), nullptr, false, Where::Own, -1},
        {"no reference, the temporary storage", Value(), temporary, false, Where::Temporary, -1},
        {"an expanded folder", Value(A), nullptr, false, Where::A, 0},
        {"a collapsed folder: after it", Value(A), nullptr, true, Where::Movies, 1},
        {"the own section, expanded", Value(movies), nullptr, false, Where::Movies, 0},
        {"the own section, collapsed", Value(movies), nullptr, true, Where::Movies, -1},
        {"a smart group: after it", Value(smart), nullptr, false, Where::Movies, 4},
        {"a movie: after it", Value(m), nullptr, false, Where::A, 1},
        {"a reference outside the storage", Value(A), temporary, false, Where::Temporary, -1},
        {"the Library storage with a reference in the own section", Value(A), library, false, Where::A, 0},
    };
    for (const auto& t : cases) {
        // Without an access set from outside the controller works with its own list, in which
        // folders count as expanded. It is set in every round, so that a collapsed row doesn't
        // affect the next one.
        if (t.collapsed)
            c().libraryWindowController().setLibraryListAccess(std::make_shared<CollapsedLibraryList>());
        else
            c().libraryWindowController().setLibraryListAccess(nullptr);
        auto added = folder(QString::fromLatin1(t.name));
        ArrayPtr siblings;
        c().addAndSelectLibraryItem(Value(added), t.storage, t.reference, false, &siblings);
        // Own and Movies both lead to `movies`: the first stands for the default place when
        // nothing is given, the second for a place found through the reference.
        const PMLibraryContainerPtr expected = t.where == Where::Own || t.where == Where::Movies ? movies
            : t.where == Where::Temporary                                                       ? temporary
                                                                                                : A;
        ASSERT_TRUE(siblings) << t.name;
        // `siblings` must be the live children of the expected container and not a copy, because
        // the cleanup below removes the added folder through it.
        EXPECT_EQ(siblings, expected->rawChildren()) << t.name;
        const qsizetype at = siblings->indexOfIdentical(added.get());
        EXPECT_EQ(at, t.index < 0 ? siblings->count() - 1 : t.index) << t.name;
        // With the collapsed list only the placement is checked, not which container ends up
        // selected.
        if (!t.collapsed) {
            EXPECT_EQ(c().selectedContainer(), added) << t.name;
        }
        // Takes the added folder out again, so that the positions expected by the later rows stay
        // right.
        siblings->removeAt(at);
        c().invalidateLibraryDependencies();
    }
}

// ---------------------------------------------------------------------------
// View state

TEST_F(SelectionsTest, VisibleRectanglesAreStoredPerContainerAndRefuseWhatIsNotARectangle)
{
    // Puts one usable place among unusable values: a number where a rectangle string belongs, and
    // a string where the dictionary of the list belongs. Each must be left out without costing A
    // its place. The older key is filled as well, to show that saving removes it.
    auto rects = std::make_shared<platform::Dictionary>();
    auto view = std::make_shared<platform::Dictionary>();
    view->setValue(A->uniqueLibraryID(), Value(QStringLiteral("{{0, 40}, {100, 50}}")));
    view->setValue(B->uniqueLibraryID(), Value(5)); // not a rectangle string: left out
    rects->setValue(QStringLiteral("View"), Value(view));
    rects->setValue(QStringLiteral("List"), Value(QStringLiteral("not a dictionary")));
    platform::UserDefaults::standard().setObject(Value(rects), QStringLiteral("Visible Rects (4703)"));
    platform::UserDefaults::standard().setObject(Value(QByteArray("old archive")), QStringLiteral("Visible Rects"));

    ASSERT_TRUE(c().selectLibraryItem(Value(B)));
    PMGroupListAccess& list = c().libraryWindowController().groupListAccess();
    // The items are replaced after the selection, whose refresh fills them from B. B is empty, and
    // the list needs enough rows for a place as far down as 220 to exist.
    c().libraryWindowState().setGroupMovieItems(Array::make());
    for (int i = 0; i < 100; ++i)
        c().libraryWindowState().groupMovieItems()->append(Value(movie(QStringLiteral("m%1").arg(i))));
    // The list: nothing stored for B, so its top-left corner; then a stored place.
    list.standInVisibleRect = QRectF(0, 500, 600, 300);
    c().restoreVisibleGroupViewRect();
    EXPECT_EQ(list.standInVisibleRect, QRectF(0, 0, 1, 1));
    c().storeVisibleGroupViewRect(QRectF(0, 220, 600, 300.5));
    // Emptied first, so that the rectangle read afterwards must come from the stored string and
    // not from the value left by the step before.
    list.standInVisibleRect = QRectF();
    c().restoreVisibleGroupViewRect();
    EXPECT_EQ(list.standInVisibleRect, QRectF(0, 220, 600, 300.5));
    EXPECT_EQ(c().libraryWindowController().groupListRectStringsByID()->value(B->uniqueLibraryID()), QStringLiteral("{{0, 220}, {600, 300.5}}"));
    // A flat rectangle forgets the place.
    c().storeVisibleGroupViewRect(QRectF(0, 220, 600, 0.5));
    EXPECT_FALSE(c().libraryWindowController().groupListRectStringsByID()->contains(B->uniqueLibraryID()));

    // The grid keeps its own places; A's came from the defaults.
    gridtest::useSmallUniformTiles();
    PMGroupView grid;
    grid.resize(480, 200);
    c().libraryWindowController().setGroupView(&grid);
    ASSERT_TRUE(c().selectLibraryItem(Value(A)));
    // This place was never stored in this run, so it shows that the defaults were read. The bad
    // entry for B didn't come along.
    EXPECT_EQ(c().libraryWindowController().groupViewRectStringsByID()->value(A->uniqueLibraryID()), QStringLiteral("{{0, 40}, {100, 50}}"));
    EXPECT_FALSE(c().libraryWindowController().groupViewRectStringsByID()->contains(B->uniqueLibraryID()));
    c().storeVisibleGroupViewRect(QRectF(0, 100, 480, 200));
    // Without the grid the list is the shown view again, so C's place goes into the dictionary of
    // the list and not into that of the grid.
    c().libraryWindowController().setGroupView(nullptr);
    ASSERT_TRUE(c().selectLibraryItem(Value(C)));
    c().storeVisibleGroupViewRect(QRectF(0, 10, 600, 300));

    // Saving keeps the existing containers only, and drops the old key.
    movies->rawChildren()->removeAt(movies->rawChildren()->indexOfIdentical(C.get()));
    c().invalidateLibraryDependencies();
    c().saveVisibleGroupViewRects();
    const platform::DictionaryPtr saved = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("Visible Rects (4703)"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value(QStringLiteral("View")).dictionary()->value(A->uniqueLibraryID()).string(), QStringLiteral("{{0, 100}, {480, 200}}"));
    EXPECT_FALSE(saved->contains(QStringLiteral("List"))); // C's entry went with C
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(QStringLiteral("Visible Rects")).isNull());
}

TEST_F(SelectionsTest, VisibleRectanglesOfVeryOldVersionsAreReadFromTheirKeyedArchive)
{
    // Only the older key, holding the places as a keyed archive.
    using platform::Dictionary;
    // In the XML form of a keyed archive, a reference is a dictionary with the key CF$UID, whose
    // number is a position in the $objects array.
    auto uid = [](int n) { return Value(Dictionary::make({{QStringLiteral("CF$UID"), Value(n)}})); };
    const QString dictionaryClass = QStringLiteral("NSDictionary");
    // The positions matter, since the references are indexes into this array. The root at 1 maps
    // the key at 2, "List", to the dictionary at 3, which maps B's ID at 4 to the rectangle at 5.
    // Both dictionaries name the class at 6. Inserting an object means renumbering the references
    // to those after it.
    auto objects = Array::make({
        Value(QStringLiteral("$null")),
        Value(Dictionary::make({{QStringLiteral("NS.keys"), Value(Array::make({uid(2)}))},
                                {QStringLiteral("NS.objects"), Value(Array::make({uid(3)}))},
                                {QStringLiteral("$class"), uid(6)}})),
        Value(QStringLiteral("List")),
        Value(Dictionary::make({{QStringLiteral("NS.keys"), Value(Array::make({uid(4)}))},
                                {QStringLiteral("NS.objects"), Value(Array::make({uid(5)}))},
                                {QStringLiteral("$class"), uid(6)}})),
        Value(B->uniqueLibraryID()),
        Value(QStringLiteral("{{0, 220}, {600, 300}}")),
        Value(Dictionary::make({{QStringLiteral("$classname"), Value(dictionaryClass)}})),
    });
    // Decoding starts at $top, whose root points to object 1.
    const Value archive(Dictionary::make({{QStringLiteral("$archiver"), Value(QStringLiteral("NSKeyedArchiver"))},
                                          {QStringLiteral("$objects"), Value(objects)},
                                          {QStringLiteral("$top"), Value(Dictionary::make({{QStringLiteral("root"), uid(1)}}))}}));
    platform::UserDefaults::standard().setObject(Value(platform::writeXMLPropertyList(archive)), QStringLiteral("Visible Rects"));

    ASSERT_TRUE(c().selectLibraryItem(Value(B)));
    PMGroupListAccess& list = c().libraryWindowController().groupListAccess();
    c().libraryWindowState().setGroupMovieItems(Array::make());
    for (int i = 0; i < 100; ++i)
        c().libraryWindowState().groupMovieItems()->append(Value(movie(QStringLiteral("m%1").arg(i))));
    // Starts from an empty rectangle, so that a place can only come from the archive.
    list.standInVisibleRect = QRectF();
    c().restoreVisibleGroupViewRect();
    EXPECT_EQ(list.standInVisibleRect, QRectF(0, 220, 600, 300));
    // Saved under the key of this version; the old one goes.
    c().saveVisibleGroupViewRects();
    EXPECT_TRUE(platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("Visible Rects (4703)")));
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(QStringLiteral("Visible Rects")).isNull());
}

TEST_F(SelectionsTest, SmartGroupOrdersNeedTwoMoviesAndEveryChild)
{
    auto a = movie("a");
    auto b = movie("b");
    auto sub = folder("sub");
    auto smart = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Smart")}, {QStringLiteral("Smart"), true}});
    for (const Value& v : {Value(a), Value(sub), Value(b)})
        smart->rawChildren()->append(v);
    // Gives the group an older order first, so that the next step shows it being cleared rather
    // than never having existed.
    smart->setIndexSequence({QStringLiteral("x"), QStringLiteral("y")});

    // One movie: no order to keep.
    c().storeSequence(Array::make({Value(b), Value(sub)}), smart);
    // Accepts each form of "no order": a missing key, a null value, something that is no array, or
    // an empty array.
    EXPECT_FALSE(smart->contains(QStringLiteral("Index Sequence")) && !smart->value(QStringLiteral("Index Sequence")).isNull()
                 && smart->value(QStringLiteral("Index Sequence")).array() && !smart->value(QStringLiteral("Index Sequence")).array()->isEmpty());
    // Two movies, the group left out: it comes first, the movies keep the given order.
    c().storeSequence(Array::make({Value(b), Value(a)}), smart);
    // The children were a, sub, b, and the given order names only b and a. The omitted `sub` must
    // not get lost: it goes in front.
    EXPECT_EQ(names(smart->rawChildren()), (QStringList{"sub", "b", "a"}));
}

// ---------------------------------------------------------------------------
// Search field

TEST_F(SelectionsTest, SearchesApplyAfterTheDelayThatEveryKeystrokeRestarts)
{
    QLineEdit field;
    c().libraryWindowController().setSearchField(&field);
    ASSERT_TRUE(c().selectLibraryItem(Value(A)));
    ASSERT_EQ(c().libraryWindowController().groupItemsParentOrSearchReferenceContainer(), A);
    // The checks compare with this number, so searches applied earlier by the same controller
    // don't matter.
    const int before = c().libraryWindowController().numberOfAppliedSearches();

    field.setText(QStringLiteral("b"));
    c().updateResultsForSearchField(&field, true);
    platform::advanceEventClockForTesting(0.6);
    field.setText(QStringLiteral("be"));
    c().updateResultsForSearchField(&field, true);
    platform::advanceEventClockForTesting(0.9); // 1.5 s after the first key, 0.9 after the second
    EXPECT_EQ(c().libraryWindowController().numberOfAppliedSearches(), before);
    EXPECT_EQ(A->query(), QString());
    platform::advanceEventClockForTesting(0.1);
    EXPECT_EQ(c().libraryWindowController().numberOfAppliedSearches(), before + 1);
    EXPECT_EQ(A->query(), QStringLiteral("be"));

    // A delay of one's own; an emptied field applies at once.
    platform::UserDefaults::standard().setObject(Value(0.25), QStringLiteral("Search Delay"));
    field.setText(QStringLiteral("bea"));
    c().updateResultsForSearchField(&field, true);
    platform::advanceEventClockForTesting(0.25);
    EXPECT_EQ(A->query(), QStringLiteral("bea"));
    // Blanks alone count as an empty field, so the query changes without the clock moving.
    // Together with "be" and "bea" this makes three applied searches.
    field.setText(QStringLiteral("  "));
    c().updateResultsForSearchField(&field, true);
    EXPECT_EQ(A->query().trimmed(), QString());
    EXPECT_EQ(c().libraryWindowController().numberOfAppliedSearches(), before + 3);
}

TEST_F(SelectionsTest, FilteringFillsTheFieldAndSearchesAtOnce)
{
    QLineEdit field;
    c().libraryWindowController().setSearchField(&field);
    ASSERT_TRUE(c().selectLibraryItem(Value(A)));
    // Starts from the narrow scope, so that both outcomes can be seen: filtering by movies keeps
    // it, while filtering by a text widens it to all.
    platform::UserDefaults::standard().setObject(Value(QStringLiteral("[Selected]")), QStringLiteral("Group Search Scope"));

    auto m1 = movie("m1");
    auto m2 = movie("m2");
    c().filter(Value(Array::make({Value(m1), Value(m2)})));
    // Movies become an exact search by ID: "==" followed by the IDs in the given order, joined by
    // "|". The clock isn't advanced, so the query must be applied without the delay of typing.
    EXPECT_EQ(field.text(), QStringLiteral("==") + m1->uniqueLibraryID() + QStringLiteral("|") + m2->uniqueLibraryID());
    EXPECT_EQ(A->query(), field.text());
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(QStringLiteral("Group Search Scope")), QStringLiteral("[Selected]"));

    c().filter(Value(QStringLiteral("genre:comedy")));
    EXPECT_EQ(A->query(), QStringLiteral("genre:comedy"));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(QStringLiteral("Group Search Scope")), QStringLiteral("[All]"));
    // Nothing to filter by: nothing happens.
    c().filter(Value(Array::make()));
    EXPECT_EQ(A->query(), QStringLiteral("genre:comedy"));
    field.clear();
    c().updateResultsForSearchField(&field, false);
}

// Subgroups aren't shown in the grid, so a container holding only these looks empty, and the
// message counts them, with the singular for one. A container with no children at all gets no
// message.
TEST_F(SelectionsTest, AnEmptyGridSaysWhyItIsEmpty)
{
    A->rawChildren()->append(Value(folder("x")));
    A->rawChildren()->append(Value(folder("y")));
    B->rawChildren()->append(Value(folder("z")));
    c().invalidateLibraryDependencies();
    platform::UserDefaults::standard().setObject(Value(QStringLiteral("[All]")), QStringLiteral("Group Search Scope"));
    ASSERT_TRUE(c().selectLibraryItem(Value(A)));
    EXPECT_EQ(c().groupPlaceholderMessage(), QStringLiteral("2 subgroups"));
    ASSERT_TRUE(c().selectLibraryItem(Value(B)));
    EXPECT_EQ(c().groupPlaceholderMessage(), QStringLiteral("1 subgroup"));
    ASSERT_TRUE(c().selectLibraryItem(Value(C)));
    EXPECT_EQ(c().groupPlaceholderMessage(), QString());
    // The query is set before B is selected, so that the refresh of the selection already searches
    // with it. The message about the search then takes the place of the subgroup count.
    B->setQuery(QStringLiteral("nothing"));
    ASSERT_TRUE(c().selectLibraryItem(Value(B)));
    EXPECT_EQ(c().groupPlaceholderMessage(), QStringLiteral("No Matches"));
    B->setQuery(QString());
}

TEST_F(SelectionsTest, SortMenuSetsAndReversesTheContainersCriterion)
{
    ASSERT_TRUE(c().selectLibraryItem(Value(A)));
    // Fixes the starting direction, as tag 1 below reverses whatever direction is current.
    c().libraryWindowState().setGroupListSortsDescending(false);
    c().setSortCriterionForSelectedContainerFromMenuItem(Value(QStringLiteral("GroupListName")), 0);
    EXPECT_EQ(A->value(QStringLiteral("Group Sorting Criterion")).string(), QStringLiteral("GroupListName"));
    EXPECT_FALSE(A->value(QStringLiteral("Group Sorting Direction")).toBool());
    // Tag 1 with a criterion reverses the current direction.
    c().setSortCriterionForSelectedContainerFromMenuItem(Value(QStringLiteral("GroupListName")), 1);
    EXPECT_TRUE(A->value(QStringLiteral("Group Sorting Direction")).toBool());
    EXPECT_TRUE(c().libraryWindowState().groupListSortsDescending());
    // Without a criterion, tag 0 sorts ascending.
    c().setSortCriterionForSelectedContainerFromMenuItem(Value(), 0);
    EXPECT_FALSE(A->value(QStringLiteral("Group Sorting Direction")).toBool());
    EXPECT_EQ(c().selectedContainer(), A); // the selection survived the rebuilds
}

TEST_F(SelectionsTest, ScrollingToTopOrBottomToggles)
{
    c().libraryWindowState().setGroupMovieItems(Array::make());
    for (int i = 0; i < 100; ++i)
        c().libraryWindowState().groupMovieItems()->append(Value(movie(QStringLiteral("m%1").arg(i))));
    PMGroupListAccess& list = c().libraryWindowController().groupListAccess();
    list.standInVisibleRect = QRectF(0, 0, 600, 300);
    c().scrollToGroupTopOrBottom();
    // The last of the 100 movies is row 99, and with rows 22 high it starts at 2178. At the top
    // the call jumps there; from anywhere below, as in the second call, it returns to 0.
    EXPECT_EQ(list.standInVisibleRect.top(), 99 * 22);
    c().scrollToGroupTopOrBottom();
    EXPECT_EQ(list.standInVisibleRect.top(), 0);
}

// The pasteboard carries a movie that isn't among A's children, so the order a2, a1 can't belong
// to this drag. A keeps a1, a2, but the library is still rebuilt.
TEST_F(SelectionsTest, ADragTheOrderCannotMatchStoresNothingButStillRebuilds)
{
    auto a1 = movie("a1");
    auto a2 = movie("a2");
    auto stranger = movie("stranger");
    A->rawChildren()->append(Value(a1));
    A->rawChildren()->append(Value(a2));
    c().invalidateLibraryDependencies();
    ASSERT_TRUE(c().selectLibraryItem(Value(A)));
    QMimeData pasteboard;
    setLibraryItems(pasteboard, Array::make({Value(stranger)}), Value());
    QStringList steps;
    // The observer writes into a local list, so it is removed again before the test ends.
    c().libraryIndex().setLibraryUpdateStepObserver([&](const QString& step) { steps << step; });
    c().libraryWindowController().storeSequenceForDragOperation(Array::make({Value(a2), Value(a1)}), &pasteboard);
    EXPECT_EQ(names(A->rawChildren()), (QStringList{"a1", "a2"}));
    // Lets pending events run before the steps are checked, so that a rebuild queued for the event
    // loop is counted too.
    QCoreApplication::processEvents();
    c().libraryIndex().setLibraryUpdateStepObserver(nullptr);
    EXPECT_FALSE(steps.isEmpty());
    EXPECT_EQ(c().selectedContainer(), A);
}
