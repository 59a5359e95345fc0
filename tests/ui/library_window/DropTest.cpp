// Drops on the window's own views: the source list's row a drop highlights and the new
// playlist's name put into editing, and the list's rows under the container the window shows.
#include "library/maintenance/DropFixture.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"

#include <QtCore/QCoreApplication>

using namespace droptest;

// Goes through both halves of a drop: the overload taking pointers proposes an operation and may
// change the target, and the one taking plain values carries the drop out.
TEST_F(DropTest, MoviesOnTheSmartGroupsRowMakeANamedPlaylist)
{
    buildLibrary();
    const auto s1 = movie(QStringLiteral("Holiday 2019 part 1")), s2 = movie(QStringLiteral("Holiday 2019 part 2"));
    // The two movies are appended straight to B's raw children, so the controller is told
    // afterwards that what it derived from the library is out of date.
    B->rawChildren()->append(v(s1));
    B->rawChildren()->append(v(s2));
    c().invalidateLibraryDependencies();
    // The window's source list, where the new playlist's name is edited.
    PMMovieOutlineView list(c());
    list.expandAll();

    // The playlist is named after what the titles have in common: "Holiday 2019 part 1" and
    // "Holiday 2019 part 2" give "Holiday 2019", without the trailing "part". The names of a1 and
    // b1 yield nothing usable, so the default name is expected.
    struct Case {
        std::vector<Value> items;
        QString name;
    } cases[] = {{{v(s1), v(s2)}, QStringLiteral("Holiday 2019")}, {{v(a1), v(b1)}, QStringLiteral("Untitled Playlist")}};
    for (const Case& k : cases) {
        auto dragged = Array::make();
        for (const Value& x : k.items)
            dragged->append(x);
        QMimeData mime;
        setLibraryItems(mime, dragged, Value());
        const PMMainController::PMDraggingInfo info{&mime, View::LibraryList};
        PMLibraryContainerPtr item = S;
        // A child of -1 means the drop is on the item itself, not between its children.
        qsizetype child = -1;
        EXPECT_EQ(c().outlineView(PMMainController::PMLibraryView::LibraryList, info, &item, &child), Op::PMDragOperationCopy);
        EXPECT_EQ(item, S);
        EXPECT_GE(c().draggingDestinationDropOnRow(), 0);
        EXPECT_EQ(c().draggingDestinationDropOnRow(), list.rowForItem(Value(S)));
        // Counted anew in each round, because the playlist from the first case is still in S
        // during the second. New playlists go to the end, which is why back() finds them.
        const qsizetype before = S->rawChildren()->count();
        ASSERT_TRUE(c().outlineView(PMMainController::PMLibraryView::LibraryList, info, S, -1));
        ASSERT_EQ(S->rawChildren()->count(), before + 1);
        PMLibraryContainer* playlist = PMContainer(S->rawChildren()->values().back());
        EXPECT_EQ(playlist->value(QStringLiteral("Name")).string(), k.name);
        QStringList ids;
        for (const Value& x : k.items)
            ids << PMItem(x)->uniqueLibraryID();
        // Both lists are sorted because only the set of stored movies matters here, not their
        // order.
        std::sort(ids.begin(), ids.end());
        QStringList stored = idsOf(playlist->value(QStringLiteral("Static Proxies")).array());
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, ids);
        // The name is put into editing after the drop has returned.
        EXPECT_FALSE(list.isEditing());
        QCoreApplication::processEvents();
        EXPECT_TRUE(list.isEditing());
        EXPECT_TRUE(PMIsSameItem(list.itemForIndex(list.currentIndex()), S->rawChildren()->values().back()));
    }
}

// Files dragged in from outside are proposed as a link, whereas library items dropped on the smart
// groups row above were a copy.
TEST_F(DropTest, SourceListRedirectsToTheMoviesSectionAndHighlightsTheTarget)
{
    buildLibrary();
    const QString dir = testsupport::makeTempDir(QStringLiteral("redirect"));
    auto mime = pasteboardWithFiles(linkedClips(dir, 1, QStringLiteral("redirect")));
    const PMMainController::PMDraggingInfo info{mime.get(), View::None};
    // The proposal starts at child 0 of the source storage. The call rewrites both variables, so
    // the drop lands on the movies section as a whole, with child -1.
    PMLibraryContainerPtr item = c().sourceStorage();
    qsizetype child = 0;
    EXPECT_EQ(c().outlineView(PMMainController::PMLibraryView::LibraryList, info, &item, &child), Op::PMDragOperationLink);
    EXPECT_EQ(item, movies);
    EXPECT_EQ(child, -1);
    EXPECT_EQ(c().draggingDestinationDropOnRow(), c().libraryWindowController().libraryListRowForItem(v(movies)));
    // The empty area takes files into the movies section too.
    item = nullptr;
    child = -1;
    EXPECT_EQ(c().outlineView(PMMainController::PMLibraryView::LibraryList, info, &item, &child), Op::PMDragOperationLink);
    EXPECT_EQ(item, movies);
    item = nullptr;
    // With no item, -1 stands for the empty area, but 2 is a place between top-level rows. That is
    // refused with 0.
    child = 2;
    EXPECT_EQ(c().outlineView(PMMainController::PMLibraryView::LibraryList, info, &item, &child), 0);
    ASSERT_TRUE(c().outlineView(PMMainController::PMLibraryView::LibraryList, info, movies, -1));
    EXPECT_EQ(movies->rawChildren()->count(), 4);
}

TEST_F(DropTest, ListDropsLandAtTheRowsRawIndex)
{
    buildLibrary();
    ASSERT_TRUE(c().selectLibraryItem(v(A))); // the shown container, through every refresh
    ASSERT_EQ(c().libraryWindowState().groupItemsParent(), A);
    // The shown rows are set by hand, so the row numbers below refer to a known list: a1 is row 0,
    // a2 row 1 and a3 row 2.
    c().libraryWindowState().setGroupMovieItems(Array::make({v(a1), v(a2), v(a3)}));
    auto mime = pasteboardWithItems({v(b1)});
    const PMMainController::PMDraggingInfo info{mime.get(), View::GroupList};

    // "On" a row: a drop on the whole list, appended.
    qsizetype row = 1;
    TableDrop op = TableDrop::On;
    EXPECT_EQ(c().tableView(PMMainController::PMLibraryView::GroupList, info, &row, &op), 0);
    // The row number plays no part for a drop "on": although row 1 is passed, b1 goes to the end.
    // The proposal above answers 0 for the same position, so the two calls are checked separately.
    ASSERT_TRUE(c().tableView(PMMainController::PMLibraryView::GroupList, info, 1, TableDrop::On));
    EXPECT_EQ(names(A->rawChildren()), QStringList({QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("b1")}));

    // Above row 1 of an ascending list: between a1 and a2.
    auto second = pasteboardWithItems({v(loose)});
    const PMMainController::PMDraggingInfo secondInfo{second.get(), View::GroupList};
    // Both variables are set again because the previous proposal received them by pointer and may
    // have changed them.
    row = 1;
    op = TableDrop::Above;
    EXPECT_EQ(c().tableView(PMMainController::PMLibraryView::GroupList, secondInfo, &row, &op), Op::PMDragOperationMove);
    ASSERT_TRUE(c().tableView(PMMainController::PMLibraryView::GroupList, secondInfo, 1, TableDrop::Above));
    EXPECT_EQ(names(A->rawChildren()).mid(0, 3), QStringList({QStringLiteral("a1"), QStringLiteral("loose"), QStringLiteral("a2")}));

    // A descending list shows b1 a3 a2 loose a1: above its row 1 lies between b1 and a3.
    c().libraryWindowState().setGroupListSortsDescending(true);
    c().libraryWindowState().setGroupMovieItems(Array::make());
    // Changing the sort flag is not relied on to reorder the rows; the test fills the shown list
    // itself by walking the raw children from last to first.
    for (qsizetype n = A->rawChildren()->count() - 1; n >= 0; --n)
        c().libraryWindowState().groupMovieItems()->append(A->rawChildren()->at(n));
    const auto fresh = movie(QStringLiteral("fresh"));
    // The new movie is put into B, so it belongs to the library but is not yet in A when it is
    // dropped there.
    B->rawChildren()->append(v(fresh));
    c().invalidateLibraryDependencies();
    auto third = pasteboardWithItems({v(fresh)});
    const PMMainController::PMDraggingInfo thirdInfo{third.get(), View::GroupList};
    // With five raw children, "above row 1" in the reversed list is raw index 5 - 1 = 4. Inserting
    // there puts fresh after a3 and before b1, which reads as b1, fresh, a3 in the shown order.
    ASSERT_TRUE(c().tableView(PMMainController::PMLibraryView::GroupList, thirdInfo, 1, TableDrop::Above));
    EXPECT_EQ(names(A->rawChildren()),
              QStringList({QStringLiteral("a1"), QStringLiteral("loose"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("fresh"), QStringLiteral("b1")}));
}

TEST_F(DropTest, ListDragsWriteTheRowsUnlessInTheRatingColumn)
{
    buildLibrary();
    c().libraryWindowState().setGroupMovieItems(Array::make({v(a1), v(a2), v(a3)}));
    QMimeData mime;
    // The rows are written in the order given, not sorted: 2 then 0 yields a3 then a1.
    ASSERT_TRUE(c().tableView(PMMainController::PMLibraryView::GroupList, QList<qsizetype>{2, 0}, mime));
    EXPECT_EQ(names(libraryItems(mime)), QStringList({QStringLiteral("a3"), QStringLiteral("a1")}));
    auto window = std::make_shared<TestDropWindow>();
    // The column is supplied by a callback of the drop window. The same kind of drag that
    // succeeded above is refused once it names the rating column.
    window->column = [] { return QStringLiteral("GroupListRating"); };
    c().importController().setDropWindow(window);
    QMimeData rating;
    EXPECT_FALSE(c().tableView(PMMainController::PMLibraryView::GroupList, QList<qsizetype>{0}, rating));
    // The source list drags what may be dragged.
    QMimeData outline;
    EXPECT_TRUE(c().outlineView(PMMainController::PMLibraryView::LibraryList, Array::make({v(A), v(b1)}), outline));
    // The movies section itself cannot be dragged, unlike the container A and the movie b1, and an
    // empty selection starts no drag either.
    EXPECT_FALSE(c().outlineView(PMMainController::PMLibraryView::LibraryList, Array::make({v(movies)}), outline));
    EXPECT_FALSE(c().outlineView(PMMainController::PMLibraryView::LibraryList, Array::make(), outline));
}
