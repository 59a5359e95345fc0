// The list of the library window: the mode button shows it, it holds the shown
// container's movies with the user's columns (saved per library and read back with bad
// entries skipped), sorts by a header click, edits names, ratings and tags in place and
// saves them, colours missing movies, draws tag values as pills that fade out when they
// overflow, says why it is empty, and drags its rows onto containers.
#include "common/TestSupport.h"
#include "GridTestSupport.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMRatingView.h"
#include "ui/kit/PMOptionalMenuButton.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMToolbarButtons.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::Value;

namespace {

// The shared store that the library code reads its settings from. A key a test writes here
// outlives that test unless it is removed, which is why the fixture clears the store on both sides
// of each test.
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

PMMainController& c()
{
    return mainController();
}

// Removes every key of the persistent domain one by one. In SetUp this has to come before
// useSmallUniformTiles, which writes its tile settings into the same store and would otherwise
// have them erased.
void clearDefaults()
{
    for (const QString& key : defaults().persistentDomain()->keys())
        defaults().removeObjectForKey(key);
}

// Builds a movie record for a made-up path, so movie("Delta", ...) stands for
// /media/test/Movies/Delta.mov. The name goes into the user settings while the genre is a tag. An
// empty genre leaves the tag unset rather than storing an empty value, which is how Bravo comes to
// have none.
PMMovieRepresentationOriginalPtr movie(const QString& name, const QString& genre, long long duration)
{
    auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/Movies/") + name + QStringLiteral(".mov"));
    m->userSettings()->setValue(QStringLiteral("Name"), name);
    if (!genre.isEmpty())
        m->setValue(genre, QStringLiteral("Genre"));
    m->setDuration(duration);
    return m;
}

// Makes a container that is not yet part of the library. The children are appended in the order
// given, movies and subfolders alike; the caller must attach the container to a section and update
// the library before it can be selected.
PMLibraryContainerPtr folder(const QString& name, std::initializer_list<Value> children = {})
{
    auto f = PMLibraryContainer::make({{QStringLiteral("Name"), name}});
    for (const Value& child : children)
        f->rawChildren()->append(child);
    return f;
}

// Gives each test a reset controller, empty defaults and a shown main window. The library stays
// empty until the test calls build(), and the movie and container pointers are null before that. A
// test then normally calls showListOf() to get the list it works on.
class GroupListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the controller and the defaults are emptied first, then the tile
        // settings are written, and the pill priority is reset before the window and its list
        // exist, so that nothing built here starts from a previous test's values.
        c().resetForTesting();
        clearDefaults();
        gridtest::useSmallUniformTiles();
        PMGroupTableView::resetPillPriorityForTesting();
        // The cast is unchecked, so makeMainWindow must return a PMMainWindow. The fixture owns
        // the window from here on and destroys it in TearDown.
        window.reset(static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr)));
        window->resize(1100, 600);
        window->layoutNow();
        window->show();
        // Qt gives the keyboard focus only to widgets of the active window. The tests that type
        // into the list or check hasFocus() depend on this call.
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override
    {
        // A static flag that the name editing test turns on. Clearing it here rather than in that
        // test covers the case where a failed ASSERT returns from the test early.
        PMCachedSettings::determineNamesAutomatically = false;
        c().libraryIndex().setLibraryUpdateStepObserver(nullptr);
        window.reset();
        c().libraryLifecycle().setMainWindow(nullptr);
        c().libraryLifecycle().setKeptSelectedLibraryItems(Array::make());
        auto& loader = PMMovieRepresentationImageLoader::defaultLoader();
        // Picture loads started by this test run on the loader's own queues. Waiting up to 30
        // seconds for both to empty keeps them from running on into the reset below and the next
        // test.
        testsupport::waitUntil([&] { return loader.loadQueue().operationCount() == 0 && loader.crawlQueue().operationCount() == 0; }, 30000);
        c().resetForTesting();
        clearDefaults();
    }

    // Films { Delta, alpha, Charlie, Bravo, Sub {} }, Target {}, Parent { P1 {}, P2 {} }, Empty {}.
    void build()
    {
        // The movies are added in the order Delta, alpha, Charlie, Bravo, which is neither
        // ascending nor descending by name or by duration, so a sort has to move rows. Durations
        // rise with the names, from 100 for alpha to 400 for Delta. The lower case "alpha" would
        // land last if names were compared by character code.
        delta = movie(QStringLiteral("Delta"), QStringLiteral("Drama, Documentary"), 400);
        alpha = movie(QStringLiteral("alpha"), QStringLiteral("Comedy"), 100);
        charlie = movie(QStringLiteral("Charlie"), QStringLiteral("Drama"), 300);
        bravo = movie(QStringLiteral("Bravo"), QString(), 200);
        films = folder(QStringLiteral("Films"), {Value(delta), Value(alpha), Value(charlie), Value(bravo), Value(folder(QStringLiteral("Sub")))});
        target = folder(QStringLiteral("Target"));
        parent = folder(QStringLiteral("Parent"), {Value(folder(QStringLiteral("P1"))), Value(folder(QStringLiteral("P2")))});
        empty = folder(QStringLiteral("Empty"));
        // The containers go straight into the section's raw children, which the rest of the
        // library is not told about. The invalidation and then the update below make the
        // controller take them in; selecting a container before that would be too early.
        PMLibraryContainerPtr movies = c().pellisSourceStorageSection();
        for (const PMLibraryContainerPtr& f : {films, target, parent, empty})
            movies->rawChildren()->append(Value(f));
        c().invalidateLibraryDependencies();
        c().updateLibrary();
    }
    // Selects the container first and then clicks the list button, because the display mode is
    // kept by the selected container. The check is an EXPECT since googletest's ASSERT macros need
    // a function that returns void. The window owns the returned list.
    PMGroupTableView* showListOf(const PMLibraryContainerPtr& container)
    {
        EXPECT_TRUE(c().selectLibraryItems(Array::make({Value(container)})));
        window->groupViewListModeButton()->click();
        QApplication::processEvents();
        return window->groupList();
    }
    // Reads the names through the list's own cell values from the top row down, so the result
    // shows the current sort order and not the order of the container's children.
    QStringList rowNames(PMGroupTableView* list) const
    {
        QStringList names;
        const int column = list->columnWithIdentifier(QStringLiteral("GroupListName"));
        for (int row = 0; row < list->numberOfRows(); ++row)
            names << list->objectValue(column, row).string();
        return names;
    }
    // Clicks as a user would, through the header's viewport. A failed ASSERT in here ends only
    // this helper; the test that called it goes on.
    void clickHeader(PMGroupTableView* list, const QString& identifier)
    {
        QHeaderView* header = list->horizontalHeader();
        const int column = list->columnWithIdentifier(identifier);
        ASSERT_GE(column, 0);
        // The section's position already takes horizontal scrolling into account. Clicking 8
        // pixels in from its left edge stays clear of the border between two sections, where a
        // press would start a resize instead of a sort.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(column) + 8, header->height() / 2));
        QApplication::processEvents();
    }

    // Owned by the fixture. Pointers to its list, buttons or field editor that a test has fetched
    // are not to be used once TearDown has reset it.
    std::unique_ptr<PMMainWindow> window;
    PMMovieRepresentationOriginalPtr delta, alpha, charlie, bravo;
    PMLibraryContainerPtr films, target, parent, empty;
};

} // namespace

TEST_F(GroupListTest, ListModeButtonShowsTheContainersMoviesAndTheGridComesBack)
{
    build();
    PMGroupTableView* list = showListOf(films);
    ASSERT_NE(list, nullptr);
    // isVisibleTo asks whether the widget would show if the window did, so the result depends on
    // the chosen mode alone and not on the state of the screen.
    EXPECT_TRUE(list->isVisibleTo(window.get()));
    EXPECT_FALSE(window->groupView()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->groupViewListModeButton()->isChecked());
    // The mode is stored on the container: 0 is the list, and further down 10 is the grid with
    // previews and 11 the grid with covers. Both grid modes share one view, and coverMode() tells
    // them apart.
    EXPECT_EQ(films->displayMode(), 0);
    // One row per movie; the subfolder has none.
    EXPECT_EQ(list->numberOfRows(), 4);
    EXPECT_EQ(rowNames(list).size(), 4);
    EXPECT_FALSE(rowNames(list).contains(QStringLiteral("Sub")));
    // Fixed columns as the window first shows them; the row number starts at 1.
    EXPECT_EQ(list->objectValue(list->columnWithIdentifier(QStringLiteral("GroupListIndex")), 0).toLongLong(), 1);
    EXPECT_GE(list->columnWithIdentifier(QStringLiteral("GroupListRating")), 0);

    window->groupViewPreviewModeButton()->click();
    QApplication::processEvents();
    EXPECT_FALSE(list->isVisibleTo(window.get()));
    EXPECT_TRUE(window->groupView()->isVisibleTo(window.get()));
    EXPECT_EQ(films->displayMode(), 10);
    EXPECT_FALSE(PMGroupView::coverMode());

    // The covers button: the grid shows covers, and only that button stays on.
    window->groupViewCoverModeButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(films->displayMode(), 11);
    EXPECT_TRUE(PMGroupView::coverMode());
    EXPECT_TRUE(window->groupView()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->groupViewCoverModeButton()->isChecked());
    EXPECT_FALSE(window->groupViewPreviewModeButton()->isChecked());
    EXPECT_FALSE(window->groupViewListModeButton()->isChecked());
    // Chosen again, the container keeps its mode through a refresh.
    c().updateUserInterface();
    EXPECT_TRUE(window->groupViewCoverModeButton()->isChecked());
    EXPECT_TRUE(window->groupViewListModeButton()->isEnabled());
    window->groupViewPreviewModeButton()->click();
    QApplication::processEvents();
    EXPECT_FALSE(PMGroupView::coverMode());
}

TEST_F(GroupListTest, HeaderClickSortsAndReversesOnlyOnTheSameColumnUnlessSortingIsDisabled)
{
    build();
    PMGroupTableView* list = showListOf(films);
    ASSERT_FALSE(c().libraryWindowState().groupListSortsDescending());

    clickHeader(list, QStringLiteral("GroupListName"));
    // The sort column is remembered by the container, while the direction belongs to the window
    // state. That is why the test reads them from two places, and why choosing another column can
    // leave the direction as it was.
    EXPECT_EQ(films->primarySortCriterionFromCSVString(nullptr, nullptr, true), QStringLiteral("GroupListName"));
    EXPECT_FALSE(c().libraryWindowState().groupListSortsDescending());
    EXPECT_EQ(rowNames(window->groupList()),
              QStringList({QStringLiteral("alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie"), QStringLiteral("Delta")}));

    // The same column again reverses.
    clickHeader(list, QStringLiteral("GroupListName"));
    EXPECT_TRUE(c().libraryWindowState().groupListSortsDescending());
    EXPECT_EQ(rowNames(list).first(), QStringLiteral("Delta"));

    // Another column keeps the direction.
    clickHeader(list, QStringLiteral("GroupListTime"));
    EXPECT_EQ(films->primarySortCriterionFromCSVString(nullptr, nullptr, true), QStringLiteral("GroupListTime"));
    EXPECT_TRUE(c().libraryWindowState().groupListSortsDescending());
    // Still descending from the second click on the name, so the longest movie comes first: 400,
    // 300, 200, 100.
    EXPECT_EQ(rowNames(list), QStringList({QStringLiteral("Delta"), QStringLiteral("Charlie"), QStringLiteral("Bravo"), QStringLiteral("alpha")}));
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), list->columnWithIdentifier(QStringLiteral("GroupListTime")));
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // A search that disables sorting ignores header clicks.
    auto search = Dictionary::make({{QStringLiteral("Disable Sorting"), Value(true)}});
    // The search dictionary is put on the container that the controller consults for the shown
    // items. The click handler is then called directly, and both the column and the direction must
    // stay as the last real click left them.
    c().libraryWindowController().groupItemsParentOrSearchReferenceContainer()->setValue(QStringLiteral("Search"), Value(search));
    c().libraryWindowController().tableViewDidClickTableColumn(list, QStringLiteral("GroupListName"));
    EXPECT_EQ(films->primarySortCriterionFromCSVString(nullptr, nullptr, true), QStringLiteral("GroupListTime"));
    EXPECT_TRUE(c().libraryWindowState().groupListSortsDescending());
}

TEST_F(GroupListTest, NameEditedInPlaceEndsWithReturnOnTheSameRowAndIsNotEditableWithAutomaticNames)
{
    build();
    PMGroupTableView* list = showListOf(films);
    const int name = list->columnWithIdentifier(QStringLiteral("GroupListName"));
    list->setFocus();
    list->selectRow(1);
    const QString before = list->objectValue(name, 1).string();
    // Keeps the record itself and not its row number, so the check after the edit holds even if
    // the new name changes the order of the rows.
    PMMovieRepresentationPrototype* edited = PMMovie(c().libraryWindowState().groupMovieItems()->at(1));
    ASSERT_TRUE(list->editColumn(name, 1, true));
    QLineEdit* editor = list->fieldEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), before);
    // The name ends up as "Zulu" alone, so typing has to replace the old text. This relies on the
    // editor opening with its text selected, as the last argument of editColumn asks.
    QTest::keyClicks(editor, QStringLiteral("Zulu"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The edit may end only after the key event has been handled, so the test waits for it before
    // it looks at the stored name.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !list->isEditing(); }));
    EXPECT_EQ(edited->displayName(), QStringLiteral("Zulu"));
    // Return moves nowhere: the same row stays selected and the list keeps the focus.
    QApplication::processEvents();
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return list->hasFocus(); }));

    // With automatic names the name is guarded at three points, each tried below: the controller
    // refuses the edit, the list opens no editor, and a value handed directly to the setter is
    // dropped.
    PMCachedSettings::determineNamesAutomatically = true;
    EXPECT_FALSE(c().libraryWindowController().tableViewShouldEditTableColumn(list, QStringLiteral("GroupListName"), 0, false));
    EXPECT_FALSE(list->editColumn(name, 0, true));
    const QString first = PMMovie(c().libraryWindowState().groupMovieItems()->at(0))->displayName();
    c().libraryWindowController().tableViewSetObjectValue(list, Value(QStringLiteral("Changed")), QStringLiteral("GroupListName"), 0);
    EXPECT_EQ(PMMovie(c().libraryWindowState().groupMovieItems()->at(0))->displayName(), first);
    // Ratings stay editable.
    EXPECT_TRUE(c().libraryWindowController().tableViewShouldEditTableColumn(list, QStringLiteral("GroupListRating"), 0, false));
}

TEST_F(GroupListTest, RatingsFromTheKeyboardAndTheMouseAreSavedLikeEachOther)
{
    build();
    PMGroupTableView* list = showListOf(films);
    // A rating change refreshes the window (without rebuilding the library) and saves soon.
    int updates = 0;
    // The hook refers to a local counter, so it must be gone before the counter is. The guard is
    // declared after the counter and therefore runs first, also when an ASSERT leaves the test
    // early.
    c().libraryWindowController().setUpdateUserInterfaceHook([&] { ++updates; });
    const auto forget = qScopeGuard([] { c().libraryWindowController().setUpdateUserInterfaceHook(nullptr); });
    // Building the library may have left a save request waiting. It is cancelled so that the
    // pending save found after the key press can only come from the rating.
    platform::cancelPreviousPerformRequests(&c(), QStringLiteral("saveLibrary"), Value());
    const int ratingColumn = list->columnWithIdentifier(QStringLiteral("GroupListRating"));
    list->setFocus();
    // The digit applies to the current row, with the rating column current. Key 4 gives four stars
    // to row 0.
    list->setCurrentIndex(list->tableModel()->index(0, ratingColumn));
    PMMovieRepresentationPrototype* first = PMMovie(c().libraryWindowState().groupMovieItems()->at(0));
    QTest::keyClick(list, Qt::Key_4);
    EXPECT_EQ(first->rating(), 4.0);
    // The library update and the save follow, as after a click.
    EXPECT_TRUE(testsupport::waitUntil([&] { return updates > 0; }));
    EXPECT_TRUE(platform::hasPendingPerformRequest(&c(), QStringLiteral("saveLibrary"), Value()));
    // A level above zero would mean that the rating change froze the selection and did not release
    // it again.
    EXPECT_EQ(c().libraryWindowController().selectionFreezeLevel(), 0);

    // Dragging over the stars sets the rating without an update; the release updates.
    updates = 0;
    PMMovieRepresentationPrototype* second = PMMovie(c().libraryWindowState().groupMovieItems()->at(1));
    const QRect cell = list->visualRect(list->tableModel()->index(1, ratingColumn));
    // The stars begin 2 pixels into the cell. One and a half star widths further on is the middle
    // of the second star, so the press gives a rating of 2 and is not affected by rounding at a
    // star's edge.
    const QPoint twoStars(cell.x() + 2 + int(PMRatingCell::kStarWidth * 1.5), cell.center().y());
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, twoStars);
    EXPECT_EQ(second->rating(), 2.0);
    // Gives a queued update the chance to run. Without it the count of zero would hold even if the
    // press had already asked for one.
    QApplication::processEvents();
    EXPECT_EQ(updates, 0);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, twoStars);
    EXPECT_TRUE(testsupport::waitUntil([&] { return updates > 0; }));
    EXPECT_TRUE(platform::hasPendingPerformRequest(&c(), QStringLiteral("saveLibrary"), Value()));
    EXPECT_EQ(second->rating(), 2.0);
}

TEST_F(GroupListTest, TagColumnShowsPillsEditsWithCompletionAndStoresCSV)
{
    build();
    PMGroupTableView* list = showListOf(films);
    // The column's identifier carries the tag name in lower case, while its header keeps the
    // spelling "Genre". Later lookups need the identifier exactly as it is returned here.
    EXPECT_EQ(list->toggleTableColumn(QStringLiteral("Genre"), QString()), QStringLiteral("AccessoryTagListName: genre"));
    const int genre = list->columnWithIdentifier(QStringLiteral("AccessoryTagListName: genre"));
    ASSERT_GE(genre, 0);
    EXPECT_EQ(list->tableColumn(genre)->cell, PMTableColumn::Cell::GroupToken);
    EXPECT_EQ(list->tableColumn(genre)->header, QStringLiteral("Genre"));
    // The values as tokens.
    const int deltaRow = int(c().libraryWindowState().groupMovieItems()->indexOfIdentical(delta.get()));
    const Value tokens = list->objectValue(genre, deltaRow);
    ASSERT_TRUE(tokens.isArray());
    // The stored text "Drama, Documentary" is split at the comma into two tokens.
    EXPECT_EQ(tokens.array()->count(), 2);

    // Typing asks for completions of the word being typed; Return takes one without
    // opening the list again, and a second Return stores the text.
    const int bravoRow = int(c().libraryWindowState().groupMovieItems()->indexOfIdentical(bravo.get()));
    list->setFocus();
    list->selectRow(bravoRow);
    ASSERT_TRUE(list->editColumn(genre, bravoRow, true));
    QLineEdit* editor = list->fieldEditor();
    ASSERT_NE(editor, nullptr);
    // Of the genres in the library, Drama, Documentary and Comedy, only Documentary begins with
    // "Do", so it must be the first completion.
    QTest::keyClicks(editor, QStringLiteral("Do"));
    EXPECT_TRUE(list->hasPendingAutoComplete());
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->isShowingCompletions(); }));
    EXPECT_EQ(list->completionList()->item(0)->text(), QStringLiteral("Documentary"));
    list->completionList()->setCurrentRow(0);
    // Taking a completion changes the editor's text, which could itself ask for completions again.
    // The count is noted before Return so that the comparison below shows no new request was made.
    const int requests = list->numberOfCompletionRequests();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(editor->text(), QStringLiteral("Documentary"));
    QApplication::processEvents();
    EXPECT_FALSE(list->isShowingCompletions());
    EXPECT_EQ(list->numberOfCompletionRequests(), requests);
    // A meta reference from the menu goes in where the caret is, while a tag cell is edited.
    QAction insert;
    // The menu item is set up by hand with the action and the text to insert. It is valid only
    // while a tag cell is being edited, so it is checked here during the edit and once more after
    // the edit has ended.
    platform::setMenuItemAction(&insert, QStringLiteral("insertMetaReference"));
    platform::setMenuItemRepresentedObject(&insert, Value(QStringLiteral("<?meta:Mood?>")));
    EXPECT_EQ(list->tokenEditingColumnIdentifier(), QStringLiteral("AccessoryTagListName: genre"));
    EXPECT_TRUE(list->validateMenuItem(&insert));
    EXPECT_TRUE(platform::sendAction(QStringLiteral("insertMetaReference"), &insert));
    EXPECT_EQ(editor->text(), QStringLiteral("Documentary<?meta:Mood?>"));
    // Takes the inserted reference out again. QLineEdit::setText leaves the caret at the end, so
    // the keys that follow continue after "Documentary".
    editor->setText(QStringLiteral("Documentary"));
    QTest::keyClicks(editor, QStringLiteral(", Travel"));
    QApplication::processEvents(); // no value begins so: no list
    EXPECT_FALSE(list->isShowingCompletions());
    // With no completion list open, Return ends the edit and stores the text, unlike the first
    // Return, which only took a completion.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !list->isEditing(); }));
    // The tag is stored as one comma separated string, not as an array of tokens, so the cell's
    // values are joined again on the way back.
    EXPECT_EQ(bravo->cachedTags()->value(QStringLiteral("genre")).dictionary()->value(QStringLiteral("Value")).string(),
              QStringLiteral("Documentary, Travel"));
    EXPECT_FALSE(list->validateMenuItem(&insert));
}

TEST_F(GroupListTest, OverflowingPillsFadeIntoTheEllipsisInTheDrawnList)
{
    build();
    PMGroupTableView* list = showListOf(films);
    list->toggleTableColumn(QStringLiteral("Genre"), QString());
    const int genre = list->columnWithIdentifier(QStringLiteral("AccessoryTagListName: genre"));
    // At 90 points "Drama, Documentary" overflows while "Comedy" still fits, so one column width
    // serves both halves of the test.
    list->horizontalHeader()->resizeSection(genre, 90);
    const int deltaRow = int(c().libraryWindowState().groupMovieItems()->indexOfIdentical(delta.get()));
    const int alphaRow = int(c().libraryWindowState().groupMovieItems()->indexOfIdentical(alpha.get()));
    // A selected row is drawn on the selection colour, which would upset the comparisons with the
    // background below.
    list->clearSelection();
    QApplication::processEvents();
    const QImage image = list->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // Takes places in points and converts them to the image's pixels. On a screen with a ratio of
    // 2, the point (10, 5) reads pixel (20, 10).
    const auto pixel = [&](double x, double y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };

    // "Drama, Documentary" does not fit: the first pill is drawn solid, the token area
    // fades to nothing just before the dotted ellipsis at the right end.
    const QRect cell = list->visualRect(list->tableModel()->index(deltaRow, genre));
    // The vertical middle of the pills, not of the cell. For a cell 20 points high that starts at
    // 40, this is 40 + 4 + 16 / 2 = 52.
    const double y = cell.y() + 4 + (cell.height() - 4) / 2.0; // the pills sit 4 points low
    const QString ellipsis = PMTokenPillPainter::ellipsisText(false);
    // The ellipsis is measured in the font the list gives this very cell; with another font the
    // computed edge of the token area would be off.
    QFont font = list->willDisplayCell(genre, deltaRow, false).font;
    const double ellipsisWidth = QFontMetricsF(font).horizontalAdvance(ellipsis);
    // QRect::right() is the last column inside the rectangle, hence the 1. A cell at x 0 and 90
    // wide has right() 89, so an ellipsis 12 points wide would leave a token area ending at 90 -
    // 12 = 78.
    const double tokenAreaRight = cell.right() + 1 - ellipsisWidth;
    const QColor solid = pixel(cell.x() + 3, y);
    // One point below the cell's top edge lies above the pills, which start 4 points down, so this
    // is the bare background of the same row.
    const QColor background = pixel(cell.x() + 3, cell.y() + 1);
    // Compares blue with red to tell a coloured plate from a grey or white background, without
    // tying the test to an exact colour.
    EXPECT_GT(std::abs(solid.blue() - solid.red()), 8) << "the pill's plate is drawn in full";
    const QColor faded = pixel(tokenAreaRight - 1.5, y);
    EXPECT_LE(std::abs(faded.red() - background.red()) + std::abs(faded.blue() - background.blue()), 12) << "faded out next to the ellipsis";
    bool dots = false;
    // Searches in half point steps because the dots are small and may fall between whole points.
    // One pixel clearly darker than the background is enough.
    for (double x = tokenAreaRight; x < cell.right(); x += 0.5)
        for (double yy = cell.y() + 4; yy < cell.bottom(); yy += 0.5)
            dots = dots || pixel(x, yy).lightness() < background.lightness() - 60;
    EXPECT_TRUE(dots) << "the ellipsis is drawn";

    // A single short value fits: no ellipsis.
    const QRect short_ = list->visualRect(list->tableModel()->index(alphaRow, genre));
    bool shortDots = false;
    // Covers the strip where an ellipsis would stand, starting 4 points further in and stopping a
    // point short of the edge, so that the end of the pill or a grid line is not taken for dots.
    for (double x = short_.right() - ellipsisWidth + 4; x < short_.right() - 1; x += 0.5)
        for (double yy = short_.y() + 4; yy < short_.bottom(); yy += 0.5)
            shortDots = shortDots || pixel(x, yy).lightness() < background.lightness() - 60;
    EXPECT_FALSE(shortDots);
}

TEST_F(GroupListTest, ColumnSetRoundTripsAndBadStoredEntriesAreSkippedOrClamped)
{
    build();
    PMGroupTableView* list = showListOf(films);
    list->toggleTableColumn(QStringLiteral("Genre"), QString());
    list->horizontalHeader()->resizeSection(list->columnWithIdentifier(QStringLiteral("AccessoryTagListName: genre")), 123);
    // The header's columns menu is filled as it opens, the shown tag column ticked.
    Q_EMIT list->columnsMenu()->aboutToShow();
    const QList<QAction*> columnItems = list->columnsMenu()->actions();
    const auto genreItem = std::find_if(columnItems.begin(), columnItems.end(), [](QAction* a) { return a->text() == QLatin1String("Genre"); });
    ASSERT_NE(genreItem, columnItems.end());
    EXPECT_TRUE((*genreItem)->isChecked());
    // An entry under another key that saving is expected to remove, so that only the
    // PMGroupTableViewColumns array is left to describe the columns.
    defaults().setObject(Value(true), QStringLiteral("PMGroupTableView Visible Columns GroupViewList"));
    list->saveTableColumns();
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("PMGroupTableView Visible Columns GroupViewList")).isNull());
    const ArrayPtr saved = defaults().objectForKey(QStringLiteral("PMGroupTableViewColumns")).array();
    ASSERT_TRUE(saved);
    QStringList identifiers;
    for (const Value& entry : *saved)
        identifiers << entry.dictionary()->value(QStringLiteral("Identifier")).string();
    EXPECT_EQ(identifiers.last(), QStringLiteral("AccessoryTagListName: genre"));
    EXPECT_EQ(saved->at(saved->count() - 1).dictionary()->value(QStringLiteral("Width")).toDouble(), 123);
    EXPECT_EQ(saved->at(saved->count() - 1).dictionary()->value(QStringLiteral("Header")).string(), QStringLiteral("Genre"));

    // Another library's set, with entries this list cannot use.
    const auto entry = [](const Value& identifier, const Value& header, const Value& width) {
        auto d = Dictionary::make();
        d->setValue(QStringLiteral("Identifier"), identifier);
        if (!header.isNull())
            d->setValue(QStringLiteral("Header"), header);
        if (!width.isNull())
            d->setValue(QStringLiteral("Width"), width);
        return Value(d);
    };
    // Three entries should survive. The name's width of 1e9 is cut to at most 4000, the mood
    // header loses its trailing space and its width "wide" becomes 150, and the size's width of 3
    // is raised to at least 16. The unknown identifier, the number 42, the plain string and the
    // second name entry are dropped.
    auto stored = Array::make({entry(Value(QStringLiteral("GroupListName")), Value(QStringLiteral("Name")), Value(1e9)),
                               entry(Value(QStringLiteral("GroupListBogus")), Value(QStringLiteral("Bogus")), Value(100.0)),
                               entry(Value(42LL), Value(), Value(100.0)), Value(QStringLiteral("not a dictionary")),
                               entry(Value(QStringLiteral("AccessoryTagListName: mood")), Value(QStringLiteral("Mood ")), Value(QStringLiteral("wide"))),
                               entry(Value(QStringLiteral("GroupListSize")), Value(), Value(3.0)),
                               entry(Value(QStringLiteral("GroupListName")), Value(), Value(50.0))});
    defaults().setObject(Value(stored), QStringLiteral("PMGroupTableViewColumns"));
    // Writing the defaults does not change a list that already has its columns. They are marked as
    // out of date first, and the update then reads the stored set.
    list->invalidateTableColumns();
    list->updateTableColumns();
    QStringList restored;
    for (const PMTableColumn& column : list->tableColumns())
        restored << column.identifier;
    EXPECT_EQ(restored, QStringList({QStringLiteral("GroupListName"), QStringLiteral("AccessoryTagListName: mood"), QStringLiteral("GroupListSize")}));
    EXPECT_LE(list->horizontalHeader()->sectionSize(0), 4000);
    EXPECT_EQ(list->tableColumns()[1].header, QStringLiteral("Mood"));
    EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 150);
    EXPECT_GE(list->horizontalHeader()->sectionSize(2), 16);
}

TEST_F(GroupListTest, MissingMoviesAreRedOrGreyAndEmptyListsSayWhy)
{
    build();
    PMGroupTableView* list = showListOf(films);
    const int row = int(c().libraryWindowState().groupMovieItems()->indexOfIdentical(charlie.get()));
    charlie->setMissing(true, false);
    // Asks the controller for the cell's look without drawing it. When no text colour is set the
    // result is an invalid QColor, which equals neither of the two reds expected below.
    const auto colour = [&](bool selected) {
        PMTableCellAppearance a;
        a.highlighted = selected;
        c().libraryWindowController().tableViewWillDisplayCell(list, a, QStringLiteral("GroupListName"), row);
        return a.textColor.value_or(QColor());
    };
    EXPECT_EQ(colour(false), QColor::fromRgbF(0.65f, 0, 0, 1));
    EXPECT_EQ(colour(true), QColor::fromRgbF(1, 0.8f, 0.8f, 1));
    charlie->setMissing(true, true);
    // With the second argument true the colour is judged by its opacity only: below one half,
    // hence faint, instead of the strong red above.
    EXPECT_LT(colour(false).alphaF(), 0.5);
    charlie->setMissing(false, false);
    // A movie that is present gets no colour of its own at all, so the cell keeps the list's
    // normal text colour. The optional is tested directly because the helper above would turn it
    // into a QColor.
    EXPECT_FALSE([&] {
        PMTableCellAppearance a;
        c().libraryWindowController().tableViewWillDisplayCell(list, a, QStringLiteral("GroupListName"), row);
        return a.textColor.has_value();
    }());

    // Empty lists: the subgroups are counted; an empty folder is "Empty".
    ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(parent)})));
    EXPECT_EQ(list->emptyListMessage(), QStringLiteral("2 subgroups"));
    ASSERT_TRUE(c().selectLibraryItems(Array::make({Value(empty)})));
    EXPECT_EQ(list->emptyListMessage(), QStringLiteral("Empty"));
    // Empties the shown items directly, then reloads and sizes the list, so that the grab below
    // contains the message and no rows.
    c().libraryWindowState().setGroupMovieItems(Array::make());
    list->reloadData();
    list->resize(400, 300);
    const QImage image = list->viewport()->grab().toImage();
    bool drawn = false;
    // Samples the middle line of the image at every second pixel. The empty list is light, so
    // anything darker than 230 must belong to the message.
    for (int x = 0; x < image.width(); x += 2)
        drawn = drawn || image.pixelColor(x, image.height() / 2).lightness() < 230;
    EXPECT_TRUE(drawn) << "the message is drawn over the empty list";
}

TEST_F(GroupListTest, RowsDraggedOntoAContainerMoveThere)
{
    build();
    PMGroupTableView* list = showListOf(films);
    const int a = int(c().libraryWindowState().groupMovieItems()->indexOfIdentical(alpha.get()));
    const int b = int(c().libraryWindowState().groupMovieItems()->indexOfIdentical(bravo.get()));
    // The two indexes lie in different columns, yet each stands for its whole row. The caller owns
    // what mimeData returns, and the dragging info holds only a plain pointer to it, so the
    // unique_ptr has to outlive the info.
    std::unique_ptr<QMimeData> mime(list->tableModel()->mimeData({list->tableModel()->index(a, 0), list->tableModel()->index(b, 1)}));
    ASSERT_TRUE(mime);
    const PMMainController::PMDraggingInfo info{mime.get(), PMMainController::PMLibraryView::GroupList};
    PMLibraryContainerPtr proposed = target;
    qsizetype childIndex = -1;
    // The first call only judges the drop and may adjust the proposed container and child index
    // through the pointers. The second overload, which takes them by value, carries the drop out
    // with whatever the first one settled on.
    EXPECT_EQ(c().outlineView(PMMainController::PMLibraryView::LibraryList, info, &proposed, &childIndex), PMMainController::PMDragOperationMove);
    ASSERT_TRUE(c().outlineView(PMMainController::PMLibraryView::LibraryList, info, proposed, childIndex));
    EXPECT_GE(target->rawChildren()->indexOfIdentical(alpha.get()), 0);
    EXPECT_GE(target->rawChildren()->indexOfIdentical(bravo.get()), 0);
    // indexOfIdentical gives a negative number when the record is absent, so this shows a move and
    // not a copy.
    EXPECT_LT(films->rawChildren()->indexOfIdentical(alpha.get()), 0);
    // A smart group takes none.
    auto smart = folder(QStringLiteral("Smart"));
    // This entry is what marks the container as a smart group; folder() alone makes an ordinary
    // one that would accept movies.
    smart->setValue(QStringLiteral("Smart"), Value(true));
    c().smartGroupStorage()->rawChildren()->append(Value(smart));
    c().invalidateLibraryDependencies();
    auto more = std::unique_ptr<QMimeData>(list->tableModel()->mimeData({list->tableModel()->index(0, 0)}));
    const PMMainController::PMDraggingInfo moreInfo{more.get(), PMMainController::PMLibraryView::GroupList};
    PMLibraryContainerPtr smartTarget = smart;
    childIndex = -1;
    EXPECT_EQ(c().outlineView(PMMainController::PMLibraryView::LibraryList, moreInfo, &smartTarget, &childIndex), PMMainController::PMDragOperationNone);
}

TEST_F(GroupListTest, RatingStarsFollowSelectionAndFocusAndDeleteWithNothingSelectedBeeps)
{
    build();
    alpha->setRating(5);
    PMGroupTableView* list = showListOf(films);
    const int row = int(c().libraryWindowState().groupMovieItems()->indexOfIdentical(alpha.get()));
    const int unrated = int(c().libraryWindowState().groupMovieItems()->indexOfIdentical(bravo.get()));
    // Builds the look of a rating cell for any mix of selection and focus, without having to bring
    // the window into that state.
    const auto appearance = [&](int r, bool selected, bool focused) {
        PMTableCellAppearance a;
        a.highlighted = selected;
        a.focused = focused;
        c().libraryWindowController().tableViewWillDisplayCell(list, a, QStringLiteral("GroupListRating"), r);
        return a;
    };
    // A light list: grey stars, lit where there is a rating.
    EXPECT_EQ(appearance(row, false, false).tint, 1);
    EXPECT_TRUE(appearance(row, false, false).ratingHighlighted);
    EXPECT_FALSE(appearance(unrated, false, false).ratingHighlighted);
    // Selected: white in the focused list of the main window, else grey.
    EXPECT_EQ(appearance(row, true, true).tint, 0);
    EXPECT_EQ(appearance(row, true, false).tint, 1);

    // Delete with no row selected removes nothing and beeps.
    list->clearSelection();
    list->setFocus();
    // The counter runs for the whole process, so the test compares it with its value just before
    // the key press and not with zero.
    const int beeps = platform::beepCount();
    const qsizetype children = films->rawChildren()->count();
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    EXPECT_EQ(films->rawChildren()->count(), children);
}

TEST_F(GroupListTest, PillPriorityDecidesTagCellsAndRightClicksSelectTheRow)
{
    build();
    delta->setValue(QStringLiteral("2001"), QStringLiteral("Year"));
    alpha->setValue(QStringLiteral("1.5"), QStringLiteral("Year"));
    delta->setValue(QStringLiteral("long, notes"), QStringLiteral("Notes"));
    // The values above were set after build() had updated the library. The tag types must be
    // worked out again, or the Year and Notes columns would be styled from what was known before.
    c().invalidateTagTypes();
    // What each stored priority should do to a Genre and a Year column. With -1 Genre is plain
    // text; with 0 and 1 it is drawn as pills. Year stays right aligned for -1 and 0 and loses
    // that for 1, and its token style is 1 only for priority 0.
    struct Case {
        long long priority;
        PMTableColumn::Cell genreCell;
        int yearStyle;
        bool yearRight;
    } cases[] = {
        {-1, PMTableColumn::Cell::Text, 0, true},
        {0, PMTableColumn::Cell::GroupToken, 1, true},
        {1, PMTableColumn::Cell::GroupToken, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "priority " << k.priority);
        defaults().setInteger(k.priority, QStringLiteral("Group List: Pill Priority"));
        // The priority is kept once it has been read, so changing the default is not enough: it
        // has to be reset before the list of this round is made.
        PMGroupTableView::resetPillPriorityForTesting();
        // A new list for each priority, since a list caches its columns together with the cell
        // kind chosen for them.
        PMGroupTableView list;
        const auto genre = list.cachedTableColumnWithIdentifier(QStringLiteral("AccessoryTagListName: genre"), QStringLiteral("Genre"));
        ASSERT_TRUE(genre);
        EXPECT_EQ(genre->cell, k.genreCell);
        // Notes are never pills.
        EXPECT_EQ(list.cachedTableColumnWithIdentifier(QStringLiteral("AccessoryTagListName: notes"), QString())->cell, PMTableColumn::Cell::Text);
        list.toggleTableColumn(QStringLiteral("Year"), QString());
        list.styleTagColumns();
        const PMTableColumn* year = list.tableColumn(list.columnWithIdentifier(QStringLiteral("AccessoryTagListName: year")));
        ASSERT_TRUE(year);
        EXPECT_EQ(year->tokenStyle, k.yearStyle);
        EXPECT_EQ(year->rightAligned, k.yearRight);
    }
    // Both steps put the priority back to its default before the window's own list is used for the
    // right clicks.
    defaults().removeObjectForKey(QStringLiteral("Group List: Pill Priority"));
    PMGroupTableView::resetPillPriorityForTesting();

    // A right click on an unselected row selects it alone; below the rows, nothing.
    PMGroupTableView* list = showListOf(films);
    list->selectRow(0);
    const QRect third = list->visualRect(list->tableModel()->index(2, 1));
    // Row 0 is selected at this point. The click on row 2 must replace that selection and not add
    // to it, so exactly one row remains.
    list->menuForEvent(third.center());
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows().first().row(), 2);
    // Two pixels above the viewport's lower edge, well below the four rows of this tall window, so
    // no row is hit and the selection is cleared.
    list->menuForEvent(QPoint(10, list->viewport()->height() - 2));
    EXPECT_FALSE(list->selectionModel()->hasSelection());
}

TEST_F(GroupListTest, TheSidebarsButtonBarComesWithMetaAndAddsAPlaylistOrAFolder)
{
    build();
    QWidget* bar = window->sidebarButtonBar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisibleTo(window.get()));
    // Noted while the bar is hidden. The bar lies over the bottom of the container, so showing it
    // must leave this height unchanged.
    const int listHeight = window->sourceListContainer()->height();
    // Meta held: the bar shows below the source list; released: it goes.
    c().modifierFlagsChanged(Qt::MetaModifier);
    EXPECT_TRUE(bar->isVisibleTo(window.get()));
    window->layoutNow();
    QApplication::processEvents();
    // QRect::bottom() is the last line inside the rectangle: in a container 500 high, a bar that
    // reaches the edge has its bottom at 499.
    EXPECT_EQ(bar->geometry().bottom(), window->sourceListContainer()->height() - 1) << "along the sidebar's bottom edge";
    EXPECT_EQ(window->sourceListContainer()->height(), listHeight);
    // The list bar's look: a grey border on top around a white inside (light look), which a
    // pressed button darkens.
    const QImage look = bar->grab().toImage();
    // Compares two places in the same column near the right end: the top line, where the border
    // runs, must be darker than the middle.
    EXPECT_LT(qGray(look.pixel(look.width() - 3, 0)), qGray(look.pixel(look.width() - 3, look.height() / 2)));
    EXPECT_TRUE(qobject_cast<PMListBarView*>(bar));
    auto* add = qobject_cast<PMListBarButton*>(window->libraryAddButton());
    ASSERT_TRUE(add);
    // The plain shade is read before the button is set down, and from the same spot near its left
    // edge, so the two grabs differ only by the pressed state.
    const QRgb plain = add->grab().toImage().pixel(2, add->height() / 2);
    add->setDown(true);
    EXPECT_LT(qGray(add->grab().toImage().pixel(2, add->height() / 2)), qGray(plain));
    add->setDown(false);
    // The button adds to the smart group storage and not to the section that build() filled, so
    // the children are counted there.
    const qsizetype before = c().smartGroupStorage()->rawChildren()->count();
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(c().smartGroupStorage()->rawChildren()->count(), before + 1) << "a playlist";
    c().modifierFlagsChanged({});
    EXPECT_FALSE(bar->isVisibleTo(window.get()));
    // Shown for good with the setting.
    defaults().setBool(true, QStringLiteral("Always Show Library Toolbar"));
    // The same empty flags hid the bar a moment ago. Sending them again makes the window decide
    // anew, this time with the setting on, so the bar stays although no key is held.
    c().modifierFlagsChanged({});
    EXPECT_TRUE(bar->isVisibleTo(window.get()));
}
