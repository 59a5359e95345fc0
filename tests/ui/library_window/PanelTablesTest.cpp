// The panels' tables and the auto-completing table under them: completion per
// keystroke (cancelled by the next, never for deleting or pasting), Return and Tab ending
// an edit and Tab continuing where the data source says, the rename preview that scrolls
// to changed names instead of selecting, renaming a shared tag in the selected files or in
// all of them, the smart criteria's value pop-up, and the cells' hit test and fade.
#include "library/model/ModelFixture.h"
#include "library/model/PMInfoPanelState.h"

#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMInfoTagLists.h"
#include "platform/Alert.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/library_window/PMTableCells.h"

#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include "foundation/PMRange.h"
#include "ui/library_window/PMTagTables.h"
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

// Drives the panel tables in two ways: key and mouse events sent to a real table widget, and
// direct calls to the window controller's table methods with a column identifier and a row. A test
// puts dictionaries into lists held by the main controller, names the table to the window
// controller through one outlet, then reloads and shows it. The controller writes edits into those
// same dictionaries, so a test keeps its pointers and reads the results from them. The table
// belongs to the fixture but the lists do not, so both are cleaned up after each test. The cell
// test needs none of this and paints into images.
PMMainController& c()
{
    return mainController();
}

// The identifier doubles as the header text. It is also the key the tests use to find a column and
// the one they pass to the controller, so it must match the names the controller expects.
PMTableColumn column(const QString& identifier, PMTableColumn::Cell cell = PMTableColumn::Cell::Text, bool editable = true)
{
    PMTableColumn col;
    col.identifier = identifier;
    col.header = identifier;
    col.cell = cell;
    col.editable = editable;
    col.width = 120;
    return col;
}

// Returns a shared dictionary rather than a copy for the table: the caller's pointer sees what the
// controller later writes into it.
DictionaryPtr entry(std::initializer_list<std::pair<QString, Value>> values)
{
    return Dictionary::make(values);
}

// Each show function follows one order: lists first, then columns, then the outlet, then reload
// and show. The outlet is what ties the table to its rows, so a table that is merely filled with
// columns would have nothing to ask.
class PanelTablesTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        table = std::make_unique<PMAutoCompleteTableView>();
        // The small height matters to the rename preview test: its forty rows cannot fit, so row
        // 30 starts out of view and has to be scrolled to.
        table->resize(500, 200);
    }
    void TearDown() override
    {
        // A test's handler captures local variables by reference. They are gone once the test body
        // has returned, so the handler must not outlive it.
        platform::setAlertHandler(nullptr);
        // The table goes before the lists are replaced, so no view is left showing rows from them.
        table.reset();
        // These lists are held by the main controller, so destroying the table does not empty
        // them. A new list that a test fills needs its reset here too.
        c().tagTables().setCurrentlyEditedSmartPlaylistTags(Array::make());
        c().infoTagLists().setFilteredInfoTags(Array::make());
        c().infoPanelState().setInfoTags(Array::make());
        c().infoPanelState().setInfoMovieRepresentations(nullptr);
        c().nameBatches().infoBatchRenameNewNames().clear();
        c().infoTagLists().setInfoGloballyRenamedTagNames(nullptr);
        ModelTest::TearDown();
    }
    // A library whose movies carry Genre and Mood values.
    void tagLibrary()
    {
        auto m1 = movie(QStringLiteral("m1"));
        // One text with a comma counts as two values: the pop-up test expects Comedy and Drama as
        // separate items.
        m1->setValue(QStringLiteral("Drama, Comedy"), QStringLiteral("Genre"));
        auto m2 = movie(QStringLiteral("m2"));
        m2->setValue(QStringLiteral("Documentary"), QStringLiteral("Genre"));
        m2->setValue(QStringLiteral("calm"), QStringLiteral("Mood"));
        library({Value(folder(QStringLiteral("F"), {Value(m1), Value(m2)}))});
        // Comes after the movies are in the library, so that tag names and values are worked out
        // again with theirs included.
        c().invalidateTagTypes();
        // Index 0 is the movie with Drama and Comedy, index 1 the one with Documentary and a Mood.
        movies = {m1, m2};
    }
    // Row n shows criterion n; unlike the property list, there is no leading entry to skip.
    void showSmartCriteria(std::initializer_list<Value> criteria)
    {
        c().tagTables().setCurrentlyEditedSmartPlaylistTags(Array::make(criteria));
        table->setTableColumns({column(QStringLiteral("Enabled"), PMTableColumn::Cell::Check), column(QStringLiteral("Tag")),
                                column(QStringLiteral("Action"), PMTableColumn::Cell::PopUp), column(QStringLiteral("ChooseTag"), PMTableColumn::Cell::PopUp),
                                column(QStringLiteral("Value")), column(QStringLiteral("ChooseValue"), PMTableColumn::Cell::PopUp)});
        // The controller tells its tables apart by outlet. Without this line the table would get
        // no completions, as the unnamed table in the completion test shows.
        c().libraryWindowController().setSmartPlaylistTagList(table.get());
        table->reloadData();
        show();
    }
    // The property list of the info panel for the movies; entry 0 is the tag list's.
    void showPropertyList(const QList<DictionaryPtr>& entries, const QList<Value>& editedMovies)
    {
        // Starts from new arrays, so a second call in the same test replaces the first call's
        // movies and entries instead of adding to them.
        c().infoPanelState().setInfoMovieRepresentations(Array::make());
        for (const Value& m : editedMovies)
            c().infoPanelState().infoMovieRepresentations()->append(m);
        c().infoPanelState().setInfoTags(Array::make());
        c().infoTagLists().setFilteredInfoTags(Array::make());
        // Both lists receive the same dictionary, so an edit made through one is seen through the
        // other. Since entry 0 has no row of its own, row n stands for entry n + 1: four entries
        // give three rows.
        for (const DictionaryPtr& e : entries) {
            c().infoPanelState().infoTags()->append(Value(e));
            c().infoTagLists().filteredInfoTags()->append(Value(e));
        }
        table->setTableColumns({column(QStringLiteral("Tag")), column(QStringLiteral("Value"), PMTableColumn::Cell::Token),
                                column(QStringLiteral("ChooseValue"), PMTableColumn::Cell::PopUp)});
        c().libraryWindowController().setInfoTagPropertyList(table.get());
        table->reloadData();
        show();
    }
    // Needed before any editing: the key tests depend on the table being visible, active and
    // focused, and the pending show and focus events are handled before the test goes on.
    void show()
    {
        table->show();
        QApplication::setActiveWindow(table.get());
        table->setFocus();
        QApplication::processEvents();
    }

    // Released in TearDown rather than by the destructor, because it has to go before the base
    // class takes the model down.
    std::unique_ptr<PMAutoCompleteTableView> table;
    // Filled by tagLibrary() only, so a test that indexes it must call that first.
    QList<PMMovieRepresentationOriginalPtr> movies;
};

} // namespace

// Follows one cell's text through the whole test: "g", "ge", "gen", "ge", "ger", "ge", "gen". Each
// check depends on the text and the request count left by the steps before it, so steps cannot be
// reordered freely.
TEST_F(PanelTablesTest, CompletionIsAskedPerKeystrokeCancelledByTheNextAndNeverForDeletingOrPasting)
{
    tagLibrary();
    showSmartCriteria({Value(entry({{QStringLiteral("Enabled"), Value(true)}, {QStringLiteral("Tag"), Value(QString())}}))});
    const int tag = table->columnWithIdentifier(QStringLiteral("Tag"));
    ASSERT_TRUE(table->editColumn(tag, 0, true));
    QLineEdit* editor = table->fieldEditor();
    ASSERT_NE(editor, nullptr);

    // Two quick keystrokes: the second replaces the first request; one list opens.
    QTest::keyClick(editor, Qt::Key_G);
    // The request is pending, not yet carried out: it waits a moment after the key, which is what
    // lets the next key replace it.
    EXPECT_TRUE(table->hasPendingAutoComplete());
    QTest::keyClick(editor, Qt::Key_E);
    EXPECT_TRUE(table->hasPendingAutoComplete());
    ASSERT_TRUE(testsupport::waitUntil([&] { return table->isShowingCompletions(); }));
    // Two keys but one request: the one for "g" was dropped before it ran.
    EXPECT_EQ(table->numberOfCompletionRequests(), 1);
    // The typed text is "ge" in lower case, so completion matches without regard to case.
    EXPECT_EQ(table->completionList()->item(0)->text(), QStringLiteral("Genre"));
    // Nothing is chosen in advance.
    EXPECT_EQ(table->completionList()->currentRow(), -1);

    // Deleting cancels the pending request and asks for none.
    QTest::keyClick(editor, Qt::Key_N);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_FALSE(table->hasPendingAutoComplete());
    QApplication::processEvents();
    // The N key had put a request in the queue; the count staying at 1 shows that Backspace
    // removed it before it ran.
    EXPECT_EQ(table->numberOfCompletionRequests(), 1);
    // The cursor stands at the end of "ge", so this key removes nothing. The key itself must still
    // not ask for completions.
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_FALSE(table->hasPendingAutoComplete());

    // A paste changes the text without a typed key: no request.
    QApplication::clipboard()->setText(QStringLiteral("r"));
    editor->paste();
    // The "ge" left by the deletions plus the pasted "r".
    EXPECT_EQ(editor->text(), QStringLiteral("ger"));
    EXPECT_FALSE(table->hasPendingAutoComplete());

    // Escape closes the list and stays in the cell; a lone completion equal to what was
    // typed is not offered.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_N);
    ASSERT_TRUE(testsupport::waitUntil([&] { return table->isShowingCompletions(); }));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(table->isShowingCompletions());
    // Escape is used up by the list; the edit itself goes on.
    EXPECT_TRUE(table->isEditing());
    int selected = 0;
    EXPECT_TRUE(c().libraryWindowController().controlCompletionsForPrefix(table.get(), QStringLiteral("Genre"), &selected).isEmpty());
    // Without a delegate that completes (a table no outlet names), nothing is offered.
    PMAutoCompleteTableView other;
    EXPECT_TRUE(c().libraryWindowController().controlCompletionsForPrefix(&other, QStringLiteral("G"), &selected).isEmpty());
}

// Both keys store the typed text. They differ in what follows: Tab opens the value cell one row
// down, Return leaves the current row where it is.
TEST_F(PanelTablesTest, ReturnEndsEditingInPlaceAndTabContinuesInTheNextRowsValue)
{
    tagLibrary();
    const auto tags = entry({{QStringLiteral("Tag"), Value(QStringLiteral("Tags"))}, {QStringLiteral("Value"), Value(QString())}});
    const auto genre = entry({{QStringLiteral("Tag"), Value(QStringLiteral("Genre"))}, {QStringLiteral("Value"), Value(QStringLiteral("Drama"))}});
    const auto mood = entry({{QStringLiteral("Tag"), Value(QStringLiteral("Mood"))}, {QStringLiteral("Value"), Value(QString())}});
    const auto year = entry({{QStringLiteral("Tag"), Value(QStringLiteral("Year"))}, {QStringLiteral("Value"), Value(QStringLiteral("2001"))}});
    showPropertyList({tags, genre, mood, year}, {Value(movies[0])});
    // Four entries, three rows: "Tags" is not shown, so row 0 is Genre, row 1 Mood and row 2 Year.
    ASSERT_EQ(table->numberOfRows(), 3);
    const int value = table->columnWithIdentifier(QStringLiteral("Value"));

    table->selectRow(0);
    ASSERT_TRUE(table->editColumn(value, 0, true));
    // The stored result is "Comedy" and not "DramaComedy", so this also relies on the typing
    // replacing the cell's old text.
    QTest::keyClicks(table->fieldEditor(), QStringLiteral("Comedy"));
    QTest::keyClick(table->fieldEditor(), Qt::Key_Tab);
    EXPECT_EQ(genre->value(QStringLiteral("Value")).string(), QStringLiteral("Comedy"));
    // The next row's value cell is edited on the next turn of the event loop.
    ASSERT_TRUE(testsupport::waitUntil([&] { return table->isEditing(); }));
    // Row 1 is Mood, the row after the one just edited.
    EXPECT_EQ(table->editedIndex().row(), 1);
    EXPECT_EQ(table->editedIndex().column(), value);

    QTest::keyClicks(table->fieldEditor(), QStringLiteral("calm"));
    QTest::keyClick(table->fieldEditor(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !table->isEditing(); }));
    // Tab's continuation arrives on a later turn of the event loop. These two turns give a wrongly
    // queued one the chance to open an editor before the next check; without them the check could
    // pass too early.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(table->isEditing());
    // Still Mood: Return did not move on to Year in row 2.
    EXPECT_EQ(table->currentIndex().row(), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return table->hasFocus(); }));
}

TEST_F(PanelTablesTest, RenamePreviewNeverSelectsAndScrollsToTheChangedNames)
{
    QList<Value> records;
    // Numbers are padded to two digits, giving names from "clip 00" to "clip 39".
    for (int i = 0; i < 40; ++i)
        records << Value(movie(QStringLiteral("clip %1").arg(i, 2, 10, QLatin1Char('0'))));
    c().infoPanelState().setInfoMovieRepresentations(Array::make());
    for (const Value& r : records)
        c().infoPanelState().infoMovieRepresentations()->append(r);
    // New names are matched to movies by index. All but index 30 repeat the current name, so
    // exactly one row counts as changed.
    for (int i = 0; i < 40; ++i)
        c().nameBatches().infoBatchRenameNewNames() << (i == 30 ? QStringLiteral("renamed") : PMMovie(records[i])->displayNameWithExtension(false));
    table->setTableColumns({column(QStringLiteral("Old"), PMTableColumn::Cell::Text, false), column(QStringLiteral("Arrow"), PMTableColumn::Cell::Text, false),
                            column(QStringLiteral("New"), PMTableColumn::Cell::Text, false)});
    c().libraryWindowController().setInfoBatchRenameList(table.get());
    table->reloadData();
    show();
    // The column comes before the row here: column 2 is "New", row 30 the renamed movie.
    EXPECT_EQ(table->objectValue(2, 30).string(), QStringLiteral("renamed"));
    EXPECT_EQ(table->objectValue(1, 30).string(), QStringLiteral("→"));
    // Makes sure the view starts at the top; otherwise row 30 being visible later would prove
    // nothing.
    ASSERT_EQ(table->verticalScrollBar()->value(), 0);

    // The point lies near the top left, where an ordinary table would select the row under it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_FALSE(table->selectionModel()->hasSelection());
    // Measured after the click, since the rectangle is relative to the scrolled viewport.
    const QRect row30 = table->visualRect(table->tableModel()->index(30, 0));
    EXPECT_TRUE(table->viewport()->rect().contains(row30)) << "row 30 was scrolled into view";

    // The changed name is bold; a row without a new name is red while renaming is on.
    PMTableCellAppearance changed;
    c().libraryWindowController().tableViewWillDisplayCell(table.get(), changed, QStringLiteral("New"), 30);
    EXPECT_TRUE(changed.bold);
    // Empties one name in the live list; no reload is needed, because the next call asks the
    // controller directly.
    c().nameBatches().infoBatchRenameNewNames()[5].clear();
    PMTableCellAppearance missing;
    c().libraryWindowController().tableViewWillDisplayCell(table.get(), missing, QStringLiteral("New"), 5);
    ASSERT_TRUE(missing.textColor.has_value());
    // Compares red with green instead of naming a colour, so the exact shade may change as long as
    // it is clearly red.
    EXPECT_GT(missing.textColor->redF(), missing.textColor->greenF() + 0.3);
}

TEST_F(PanelTablesTest, SharedTagRenamedInSelectedFilesOrInAll)
{
    tagLibrary();
    QStringList asked;
    // The index of the alert's answer: 0 renames in the selected files, 1 cancels, 2 renames in
    // all files. The handler reads it by reference, so it must be set before the call that asks.
    int answer = 0;
    platform::setAlertHandler([&](const platform::Alert& alert) {
        asked << alert.messageText;
        return platform::AlertResponse{answer, false};
    });
    const auto tags = entry({{QStringLiteral("Tag"), Value(QStringLiteral("Tags"))}});
    auto genre = entry({{QStringLiteral("Tag"), Value(QStringLiteral("Genre"))},
                        {QStringLiteral("Value"), Value(QStringLiteral("Drama"))},
                        {QStringLiteral("State"), Value(0LL)},
                        {QStringLiteral("Counter"), Value(2147483647LL)}});
    showPropertyList({tags, genre}, {Value(movies[0]), Value(movies[1])});

    // Only the letter case: nothing is asked.
    c().libraryWindowController().tableViewSetObjectValue(table.get(), Value(QStringLiteral("GENRE")), QStringLiteral("Tag"), 0);
    // "Genre" to "GENRE" is taken over at once, in the entry itself.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(genre->value(QStringLiteral("Tag")).string(), QStringLiteral("GENRE"));

    // In the selected files: a copy carries the new name, the old tag stays for the others.
    answer = 0;
    c().libraryWindowController().tableViewSetObjectValue(table.get(), Value(QStringLiteral("Kind")), QStringLiteral("Tag"), 0);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), QStringLiteral("Renaming Property"));
    // "Tags", the old Genre entry and the new copy.
    ASSERT_EQ(c().infoPanelState().infoTags()->count(), 3);
    EXPECT_EQ(genre->value(QStringLiteral("Tag")).string(), QStringLiteral("GENRE"));
    // The old entry is no longer the selected files' own tag: it is marked immutable, its value is
    // emptied and its state goes from 0 to 1.
    EXPECT_TRUE(genre->contains(QStringLiteral("State: Immutable")));
    EXPECT_EQ(genre->value(QStringLiteral("Value")).string(), QString());
    EXPECT_EQ(genre->value(QStringLiteral("State")).toLongLong(), 1);
    // The copy is appended, so it stands at index 2, after "Tags" and the old entry.
    const DictionaryPtr copy = c().infoPanelState().infoTags()->at(2).dictionary();
    EXPECT_EQ(copy->value(QStringLiteral("Tag")).string(), QStringLiteral("Kind"));
    // The copy does not inherit the old entry's large counter; it gets 2, with two movies being
    // edited.
    EXPECT_EQ(copy->value(QStringLiteral("Counter")).toLongLong(), 2);

    // In all files: the rename is remembered, and giving the old name back forgets it.
    auto mood = entry({{QStringLiteral("Tag"), Value(QStringLiteral("Mood"))}, {QStringLiteral("Counter"), Value(2147483647LL)}});
    // Replaces the lists from the first half, so row 0 is now Mood.
    showPropertyList({tags, mood}, {Value(movies[0]), Value(movies[1])});
    answer = 2;
    c().libraryWindowController().tableViewSetObjectValue(table.get(), Value(QStringLiteral("Feeling")), QStringLiteral("Tag"), 0);
    EXPECT_EQ(mood->value(QStringLiteral("Tag")).string(), QStringLiteral("Feeling"));
    // The original name is kept in lower case, "mood" for "Mood".
    EXPECT_EQ(mood->value(QStringLiteral("Tag: Original (All)")).string(), QStringLiteral("mood"));
    ASSERT_TRUE(c().infoTagLists().infoGloballyRenamedTagNames());
    // The map leads from the lower-case old name to the new one, so a lookup must lower the case
    // first.
    EXPECT_EQ(c().infoTagLists().infoGloballyRenamedTagNames()->value(QStringLiteral("mood")).string(), QStringLiteral("Feeling"));
    asked.clear();
    // "Mood" matches the remembered "mood" despite its capital, so this undoes the rename without
    // a question.
    c().libraryWindowController().tableViewSetObjectValue(table.get(), Value(QStringLiteral("Mood")), QStringLiteral("Tag"), 0);
    EXPECT_TRUE(asked.isEmpty());
    // Only the entry goes; the dictionary itself must still exist for this line to work.
    EXPECT_FALSE(c().infoTagLists().infoGloballyRenamedTagNames()->contains(QStringLiteral("mood")));

    // Cancel keeps the name.
    answer = 1;
    c().libraryWindowController().tableViewSetObjectValue(table.get(), Value(QStringLiteral("Other")), QStringLiteral("Tag"), 0);
    EXPECT_EQ(mood->value(QStringLiteral("Tag")).string(), QStringLiteral("Mood"));
}

TEST_F(PanelTablesTest, SmartCriterionValuePopUpOffersTheTagsValuesAndNoValue)
{
    tagLibrary();
    const auto criterion = entry({{QStringLiteral("Enabled"), Value(true)}, {QStringLiteral("Tag"), Value(QStringLiteral("Genre"))},
                                  {QStringLiteral("Value"), Value(QStringLiteral("Drama"))}, {QStringLiteral("State"), Value(0LL)}});
    showSmartCriteria({Value(criterion)});
    std::vector<PMTableCellMenuItem> items;
    c().libraryWindowController().tableViewPopUpItems(table.get(), QStringLiteral("ChooseValue"), 0, &items);
    QStringList titles;
    // Separators are listed too, so that positions in titles equal the item indexes used below.
    for (const PMTableCellMenuItem& item : items)
        titles << (item.separator ? QStringLiteral("-") : item.title);
    // Index 0 is an empty title, 1 to 3 are the values in alphabetical order with "Drama, Comedy"
    // split in two, 4 is the separator and 5 is "no value".
    EXPECT_EQ(titles, QStringList({QString(), QStringLiteral("Comedy"), QStringLiteral("Documentary"), QStringLiteral("Drama"), QStringLiteral("-"),
                                   QStringLiteral("no value")}));
    // Item 3 is Drama, the criterion's current value.
    EXPECT_TRUE(items[3].checked);

    // The pop-up reports its choice as an item index that counts the separator: 6 titles - 1 = 5,
    // "no value". Leaving the separator out of the count would choose the wrong item.
    c().libraryWindowController().tableViewSetObjectValue(table.get(), Value(qint64(titles.size() - 1)), QStringLiteral("ChooseValue"), 0);
    EXPECT_EQ(criterion->value(QStringLiteral("Value")).string(), QString());
    // Choosing a value also moves the state from 0 to 1.
    EXPECT_EQ(criterion->value(QStringLiteral("State")).toLongLong(), 1);
    c().libraryWindowController().tableViewSetObjectValue(table.get(), Value(2LL), QStringLiteral("ChooseValue"), 0);
    EXPECT_EQ(criterion->value(QStringLiteral("Value")).string(), QStringLiteral("Documentary"));
}

TEST(TableCells, OffsetGapStillEditsAndOverflowingTokensFade)
{
    PMGroupTableViewTokenFieldCell cell;
    // 3 points with the large list font, else 4.
    const double offset = PMUsesLargeListFont() ? 3 : 4;
    EXPECT_EQ(cell.verticalOffset(), offset);
    // Only the top edge moves. With an offset of 4 the rectangle runs from 14 to 30 instead of 10
    // to 30, so the height shrinks by the same 4.
    EXPECT_EQ(cell.verticallyOffsetRect(QRectF(0, 10, 100, 20)), QRectF(0, 10 + offset, 100, 20 - offset));
    // A click in the 4-point gap above the text.
    cell.setEditable(true);
    // y = 11 is inside the cell but above the text, which starts at 13 or 14 depending on the
    // font.
    EXPECT_EQ(cell.hitTestForEvent(QPointF(50, 11), QRectF(0, 10, 100, 20)), PMTableViewTextFieldCell::HitEditableTextArea);
    cell.setEditable(false);
    EXPECT_EQ(cell.hitTestForEvent(QPointF(50, 11), QRectF(0, 10, 100, 20)), PMTableViewTextFieldCell::HitNone);
    // The plain text cell has no offset and returns the rectangle unchanged.
    PMTableViewTextFieldCell text;
    EXPECT_EQ(text.verticallyOffsetRect(QRectF(0, 10, 100, 20)), QRectF(0, 10, 100, 20));

    // Tokens wider than the cell: solid at the start, clear just before the ellipsis.
    PMTableViewTokenFieldCell tokens;
    PMTableCellAppearance a;
    a.font.setPointSizeF(11);
    tokens.setAppearance(a);
    tokens.setObjectValue({QStringLiteral("Documentary"), QStringLiteral("Drama"), QStringLiteral("Comedy")});
    // A precondition: tokens that fit in the 160 points would not fade, and the pixel checks below
    // would test nothing.
    ASSERT_GT(tokens.naturalWidth(), 160);
    QImage image(160, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        tokens.drawInteriorWithFrame(p, QRectF(0, 0, 160, 24), nullptr);
    }
    // Measured in the cell's own font, so the place sampled below follows the ellipsis whatever
    // font the machine uses.
    const double ellipsis = QFontMetricsF(a.font).horizontalAdvance(PMTokenPillPainter::ellipsisText(false));
    const QColor plate = image.pixelColor(3, 12);
    EXPECT_NE(plate, QColor(Qt::white));
    // The last pixel column before the ellipsis: if it were 10 wide, int(160 - 10) - 1 = 149.
    const QColor faded = image.pixelColor(int(160 - ellipsis) - 1, 12);
    // Allows for a trace of the token's colour, as the fade need not reach pure white at exactly
    // this pixel.
    EXPECT_GE(faded.red(), 245);
    EXPECT_GE(faded.green(), 245);
    // Tokens that fit are drawn whole and without the ellipsis.
    tokens.setObjectValue({QStringLiteral("Drama")});
    QImage fits(160, 24, QImage::Format_ARGB32_Premultiplied);
    fits.fill(Qt::white);
    {
        QPainter p(&fits);
        tokens.drawInteriorWithFrame(p, QRectF(0, 0, 160, 24), nullptr);
    }
    // A single short token ends well before x = 120, so the right quarter must be untouched; an
    // ellipsis or a stray fade would colour it.
    for (int x = 120; x < 160; ++x)
        EXPECT_EQ(fits.pixelColor(x, 12), QColor(Qt::white));
}

TEST_F(PanelTablesTest, NewValuesSheetAddsCheckedValuesToTheRowsTag)
{
    tagLibrary();
    const auto tags = entry({{QStringLiteral("Tag"), Value(QStringLiteral("Tags"))}});
    auto genre = entry({{QStringLiteral("Tag"), Value(QStringLiteral("Genre"))}, {QStringLiteral("Value"), Value(QStringLiteral("Drama"))}});
    showPropertyList({tags, genre}, {Value(movies[0])});
    // Row 0 is Genre, because "Tags" has no row.
    table->selectRow(0);
    // "New..." (the pop-up's second item) opens the sheet for the row's tag.
    c().libraryWindowController().tableViewSetObjectValue(table.get(), Value(1LL), QStringLiteral("ChooseValue"), 0);
    ASSERT_TRUE(c().infoNewTagPanel());
    EXPECT_TRUE(c().infoNewTagPanel()->isVisible());
    auto* title = qobject_cast<QLabel*>(c().infoNewTagTitleField().data());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("New \"Genre\" Values"));
    // With nothing typed there is nothing to add, so OK stays off until the field has text.
    EXPECT_FALSE(c().infoNewTagOKButton()->isEnabled());
    auto* field = qobject_cast<QLineEdit*>(c().infoNewTagTokenField().data());
    ASSERT_TRUE(field);
    // "noir" repeats "Noir" in another case, to show that duplicates are dropped.
    field->setText(QStringLiteral("Noir, Horror, noir"));
    EXPECT_TRUE(c().infoNewTagOKButton()->isEnabled());
    c().newTagValueOK(nullptr);
    EXPECT_FALSE(c().infoNewTagPanel()->isVisible());
    QStringList checked;
    for (const Value& v : *genre->value(QStringLiteral("Checked Separate Values")).array())
        checked << v.string();
    // The first spelling wins and the typed order is kept: Noir, then Horror, not sorted.
    EXPECT_EQ(checked, QStringList({QStringLiteral("Noir"), QStringLiteral("Horror")}));
    EXPECT_TRUE(genre->value(QStringLiteral("Value")).string().contains(QStringLiteral("Noir")));
    // The new values are known for completion from now on.
    EXPECT_TRUE(c().valuesForTag(QStringLiteral("Genre"), QString(), nullptr, PMNotFound).contains(QStringLiteral("Horror")));
    // The sheet is not the fixture's, and TearDown does not remove it, so the test deletes it
    // itself.
    delete c().infoNewTagPanel().data();
}
