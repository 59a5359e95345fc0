// The info panel's tag editor as the user drives it: the tag list and the property list
// clear each other's selection, a quick click on the last column offers the row's values,
// the reference menu of an edited cell, adding from the add button's menu, deleting from
// the delete button, renames in the selected movies only, and Cancel forgetting renames.
#include "library/model/ModelFixture.h"
#include "library/model/PMInfoPanelState.h"
#include "library/model/PMInfoTagLists.h"
#include "ui/commands/PMInfoPanelController.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "library/model/PMInfoTagEditor.h"
#include "platform/Alert.h"
#include "platform/EventClock.h"
#include "platform/ResponderChain.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/commands/PMInfoTagEditorView.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/commands/PMTagEditorTableView.h"
#include "ui/commands/PMTagValueSwitch.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/PMMenuController.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

using platform::Array;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;
namespace R = PMInfoTagRecord;

namespace {

// One controller serves the whole process, so state a test leaves in it reaches the next test
// unless SetUp or TearDown resets it.
PMMainController& c()
{
    return mainController();
}

// Reads what the movie itself holds, not the editor's records, so it shows an edit only once that
// edit has reached the movie. Keys are lower case here ("genre"), unlike the names given to
// setValue ("Genre"). A missing tag and a movie without tags both give a null string, so tests
// that need a tag to be gone ask cachedTags()->contains instead.
QString tagValue(const PMMovieRepresentationOriginalPtr& m, const QString& key)
{
    const DictionaryPtr tags = m->cachedTags();
    const DictionaryPtr entry = tags ? tags->value(key).dictionary() : nullptr;
    return entry ? entry->value(QStringLiteral("Value")).string() : QString();
}

// Closes every pop-up menu as soon as it opens, and counts them.
struct PopUpCloser {
    // The lambda keeps this. That stays valid because the QTimer member makes the struct
    // impossible to copy, and destroying the timer ends the connection.
    PopUpCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // The cast gives null both when no pop-up is open and when the open one is not a
            // QMenu, so neither is counted or closed.
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                ++opened;
                menu->close();
            }
        });
        // Polling from a timer also works while a menu runs an event loop of its own inside the
        // mouse press, where the test body could not act.
        timer.start(5);
    }
    QTimer timer;
    int opened = 0;
};

} // namespace

// The movies are chosen for their overlaps: all three have a Genre, only m1 and m3 have a Mood,
// and m3 is in the library but never among the edited movies. It shows whether an edit leaks out
// of the selection.
class InfoTagEditorViewTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Cleared before as well as after each test, because rows and pop-ups depend on these
        // settings. With a leftover "Filter Tag Editor", for instance, rowOf could give -1 for a
        // row the test expects.
        for (const char* key : {"Filter Tag Editor", "Persistent Tags", "Import Metadata: Names", "Pop Up Property Values After Delay"})
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        m1 = movie(QStringLiteral("m1"));
        // The editor splits these lists at the commas. Drama is in both m1 and m2, Comedy and
        // Thriller in one of them each, and Horror in m3 only; the switch states expected in the
        // value pop-up test follow from this.
        m1->setValue(QStringLiteral("Drama, Comedy"), QStringLiteral("Genre"));
        m1->setValue(QStringLiteral("calm"), QStringLiteral("Mood"));
        m2 = movie(QStringLiteral("m2"));
        m2->setValue(QStringLiteral("Drama, Thriller"), QStringLiteral("Genre"));
        m3 = movie(QStringLiteral("m3"));
        m3->setValue(QStringLiteral("Horror"), QStringLiteral("Genre"));
        m3->setValue(QStringLiteral("tense"), QStringLiteral("Mood"));
        library({Value(folder(QStringLiteral("F"), {Value(m1), Value(m2), Value(m3)}))});
        // Comes after the movies have their tags and are in the library, so that tag types worked
        // out earlier are not used for them. A test that adds another tag later calls it again.
        c().invalidateTagTypes();
        // This view stands in for the info panel's own: a panel an earlier test of the
        // process loaded goes, so that none is left whose tables the controller no longer names.
        delete c().infoPanelController().infoPanel().data();
        view = std::make_unique<PMInfoTagEditorView>();
        // The size matters to the tests: the Value column must come out wider than 150, and the
        // property list needs empty space below its last row for the click that hits no row.
        view->resize(520, 420);
    }
    void TearDown() override
    {
        // Handlers set by the tests may refer to local variables of the test body, which are gone
        // by now, so the handler goes first.
        platform::setAlertHandler(nullptr);
        // The panel outlives the view and may not exist yet. Left visible, it would look like an
        // offer of values to a later check.
        if (c().infoNewTagPanel())
            c().infoNewTagPanel()->hide();
        // Called while the view still exists; the view is destroyed next, and only then does the
        // base class take down the model.
        view->releaseInfoTagEditorState();
        view.reset();
        c().infoPanelState().setInfoMovieRepresentations(nullptr);
        for (const char* key : {"Filter Tag Editor", "Persistent Tags", "Import Metadata: Names", "Pop Up Property Values After Delay"})
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        ModelTest::TearDown();
    }
    // A test may call this several times on the same view, for one movie or for several. Rows and
    // columns can change with each call, so look them up again afterwards. Events are processed at
    // the end so that the layout is settled before a cell position is used for a click.
    void prepare(std::initializer_list<Value> movies)
    {
        view->prepareInfoTagEditorIncludingRating(Array::make(movies), true);
        view->show();
        QApplication::setActiveWindow(view.get());
        QApplication::processEvents();
    }
    // The property-list row of a record (record r + 1 shows in row r).
    int rowOf(const QString& tag) const
    {
        // Starts at 1 because record 0 has no row in the property list: a tag found in record 3 is
        // in row 2. The result is -1 for a tag that is absent or filtered out, and such a row must
        // not be used for a click or an edit.
        for (qsizetype i = 1; i < c().infoTagLists().filteredInfoTags()->count(); ++i)
            if (R::tag(c().infoTagLists().filteredInfoTags()->at(i).dictionary()) == tag)
                return int(i - 1);
        return -1;
    }
    QPoint cellCenter(PMTagEditorTableView* table, const QString& identifier, int row) const
    {
        // The point is in viewport coordinates, so clicks must be sent to table->viewport(), not
        // to the table. The column is found by its identifier because its position shifts when the
        // State column comes or goes.
        return table->visualRect(table->tableModel()->index(row, table->columnWithIdentifier(identifier))).center();
    }
    bool selected(PMTagEditorTableView* table) const { return table->selectionModel()->hasSelection(); }

    PMMovieRepresentationOriginalPtr m1, m2, m3;
    std::unique_ptr<PMInfoTagEditorView> view;
};

TEST_F(InfoTagEditorViewTest, TheTwoTablesClearEachOthersSelection)
{
    prepare({Value(m1), Value(m2)});
    PMTagEditorTableView* tags = view->tagList();
    PMTagEditorTableView* properties = view->propertyList();
    ASSERT_EQ(tags->siblingEditorTableView(), properties);
    EXPECT_GE(properties->columnWithIdentifier(QStringLiteral("State")), 0); // several movies

    // Real mouse events are used because the clearing of the other table is part of how the tables
    // react to a click.
    QTest::mouseClick(properties->viewport(), Qt::LeftButton, {}, cellCenter(properties, QStringLiteral("Tag"), rowOf(QStringLiteral("Genre"))));
    EXPECT_TRUE(selected(properties));
    QTest::mouseClick(tags->viewport(), Qt::LeftButton, {}, cellCenter(tags, QStringLiteral("Tag"), 0));
    EXPECT_TRUE(selected(tags));
    EXPECT_FALSE(selected(properties));
    // The same check in the other direction: a click in the property list must clear the tag list.
    QTest::mouseClick(properties->viewport(), Qt::LeftButton, {}, cellCenter(properties, QStringLiteral("Tag"), rowOf(QStringLiteral("Mood"))));
    EXPECT_FALSE(selected(tags));
    EXPECT_TRUE(view->deleteButton()->isEnabled());
    // Below the last row: nothing stays selected anywhere.
    QTest::mouseClick(properties->viewport(), Qt::LeftButton, {}, QPoint(20, properties->viewport()->height() - 3));
    EXPECT_FALSE(selected(properties));
    EXPECT_FALSE(selected(tags));

    // One movie: no state column.
    prepare({Value(m1)});
    // A negative index means that the column is not in the table at all, not merely hidden.
    EXPECT_LT(properties->columnWithIdentifier(QStringLiteral("State")), 0);
}

TEST_F(InfoTagEditorViewTest, TheStateColumnKeepsItsWidthAfterOneMovie)
{
    // The state column takes the place where the values stretched for one movie: it must
    // come back as narrow as its check box, whatever was shown before.
    for (bool oneFirst : {false, true}) {
        // Both passes share one view, so it shows two movies, then one, then two again. The second
        // pass covers the return of the State column after the one-movie layout.
        if (oneFirst)
            prepare({Value(m1)});
        prepare({Value(m1), Value(m2)});
        for (PMTagEditorTableView* table : {view->tagList(), view->propertyList()}) {
            const int state = table->columnWithIdentifier(QStringLiteral("State"));
            ASSERT_GE(state, 0);
            EXPECT_LE(table->columnWidth(state), 30) << "after one movie: " << oneFirst;
            // Checked together with the narrow State column, so that a layout which squeezes both
            // columns does not pass.
            EXPECT_GT(table->columnWidth(table->columnWithIdentifier(QStringLiteral("Value"))), 150);
        }
    }
}

TEST_F(InfoTagEditorViewTest, AQuickClickOnTheLastColumnOffersTheRowsValues)
{
    prepare({Value(m1), Value(m2)});
    PMTagEditorTableView* properties = view->propertyList();
    const int row = rowOf(QStringLiteral("Genre"));
    const QPoint last = cellCenter(properties, QStringLiteral("ChooseValue"), row);
    // The test relies on ChooseValue being the last column, which is where a quick click has its
    // special meaning.
    ASSERT_EQ(properties->columnWithIdentifier(QStringLiteral("ChooseValue")), int(properties->tableColumns().size()) - 1);

    // Alt or Ctrl inverts the setting, and values are offered only if the result is "after delay"
    // and the button is released in time. With the setting off and Alt held, the result is "after
    // delay", so a quick release offers the values. With the setting on and Ctrl held, the menu
    // opens at the press.
    struct Case {
        bool popUpAfterDelay;
        Qt::KeyboardModifiers modifiers;
        bool heldLonger;
        bool offersValues;
    } cases[] = {
        {true, {}, false, true},                // released at once
        {false, Qt::AltModifier, false, true},  // Alt turns the setting round
        {false, Qt::ControlModifier, false, true}, // so does Ctrl (Alt+click rarely gets past X11 window managers)
        {false, {}, false, false},              // the pop-up opens at once
        {true, Qt::AltModifier, false, false},  // ... also with the setting and Alt
        {true, Qt::ControlModifier, false, false},
        {true, {}, true, false},                // held: the table handles the press
    };
    // From here the test moves the event clock by hand, so a slow machine cannot turn a quick
    // click into a long press.
    platform::steerEventClockForTesting(true);
    for (const Case& k : cases) {
        platform::UserDefaults::standard().setBool(k.popUpAfterDelay, QStringLiteral("Pop Up Property Values After Delay"));
        // An offer from the case before would still be visible and would count for this one.
        if (c().infoNewTagPanel())
            c().infoNewTagPanel()->hide();
        // Made anew for each case so that its count starts at 0, and made before the press because
        // the menu can open during it.
        PopUpCloser closer;
        QTest::mousePress(properties->viewport(), Qt::LeftButton, k.modifiers, last);
        if (k.heldLonger) {
            EXPECT_TRUE(properties->isWaitingForQuickClick());
            // Goes just past the interval, so the wait ends because of time alone while the button
            // is still down.
            platform::advanceEventClockForTesting(PMTagEditorTableView::kQuickClickInterval + 0.05);
            EXPECT_FALSE(properties->isWaitingForQuickClick());
        }
        QTest::mouseRelease(properties->viewport(), Qt::LeftButton, k.modifiers, last);
        const bool offered = c().infoNewTagPanel() && c().infoNewTagPanel()->isVisible();
        EXPECT_EQ(offered, k.offersValues) << k.popUpAfterDelay << " " << int(k.modifiers) << " " << k.heldLonger;
        // Exactly one of the two must happen: either the values are offered and no menu opens, or
        // one menu opens and nothing is offered.
        EXPECT_EQ(closer.opened, k.offersValues ? 0 : 1) << k.popUpAfterDelay << " " << int(k.modifiers) << " " << k.heldLonger;
    }
    // The loop uses only EXPECT, so this line is reached even when a case fails. An ASSERT there
    // would leave the test early, with the clock still steered for later tests.
    platform::steerEventClockForTesting(false);
}

TEST_F(InfoTagEditorViewTest, AnEditedCellTakesReferencesFromItsMenu)
{
    // A known text on the clipboard shows later that inserting a reference does not overwrite it.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    prepare({Value(m1)});
    PMTagEditorTableView* properties = view->propertyList();
    QAction item(QStringLiteral("Insert Reference"));
    platform::setMenuItemAction(&item, QStringLiteral("insertMetaReference"));
    QMenu submenu;
    // Validating the item is also what fills this submenu, so the titles are read only after
    // validateMenuItem has returned true.
    item.setMenu(&submenu);
    EXPECT_FALSE(properties->validateMenuItem(&item)); // no cell is edited

    const int row = rowOf(QStringLiteral("Mood"));
    properties->setFocus();
    ASSERT_TRUE(properties->editColumn(properties->columnWithIdentifier(QStringLiteral("Value")), row, true));
    ASSERT_TRUE(properties->fieldEditor());
    EXPECT_TRUE(properties->validateMenuItem(&item));
    QStringList titles;
    for (QAction* a : submenu.actions())
        if (!a->isSeparator())
            titles << a->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Genre")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Mood"))); // the edited tag itself
    EXPECT_TRUE(titles.contains(QStringLiteral("Name")));
    // alignment() also carries the vertical flags, so only the horizontal part is compared.
    EXPECT_EQ(properties->fieldEditor()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeading);

    QAction genre(QStringLiteral("Genre"));
    // The represented object is the text that gets inserted; the title "Genre" is only what the
    // user sees.
    platform::setMenuItemRepresentedObject(&genre, Value(QStringLiteral("<?meta:Genre?>")));
    // setText leaves the cursor at the end and clears the undo history. The reference therefore
    // lands after "calm, ", and the undo below can take back nothing but the insertion.
    properties->fieldEditor()->setText(QStringLiteral("calm, "));
    properties->insertMetaReference(&genre);
    EXPECT_EQ(properties->fieldEditor()->text(), QStringLiteral("calm, <?meta:Genre?>"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("clip"));
    properties->fieldEditor()->undo();
    EXPECT_EQ(properties->fieldEditor()->text(), QStringLiteral("calm, "));
    properties->commitEditing();
}

TEST_F(InfoTagEditorViewTest, TheAddMenuShowsHiddenRowsAndTheDeleteButtonRemovesOrClears)
{
    // The dictionary maps the lower-case key to the displayed name. It makes Studio a known tag
    // although no movie has a value for it.
    platform::UserDefaults::standard().setObject(Value(Dictionary::make({{QStringLiteral("studio"), QStringLiteral("Studio")}})),
                                                 QStringLiteral("Persistent Tags"));
    // With the filter on, tags without a value in the edited movies get no row, which is why
    // Studio and Mood are both missing below.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("Filter Tag Editor"));
    prepare({Value(m2)});
    EXPECT_EQ(rowOf(QStringLiteral("Studio")), -1);
    EXPECT_EQ(rowOf(QStringLiteral("Mood")), -1); // m2 has none
    EXPECT_FALSE(view->filterButton()->isHidden());
    // The expected result is an optional that holds false, which is not the same as an empty one.
    EXPECT_EQ(view->waitForMenuForOptionalMenuButton(view->addButton()), std::optional<bool>(false));

    QMenu* menu = view->menuForOptionalMenuButton(view->addButton());
    ASSERT_TRUE(menu);
    QAction* studio = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Studio"))
            studio = a;
    ASSERT_TRUE(studio);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("New..."));
    // Choosing the tag brings its row in despite the filter and selects it, as the next lines
    // check.
    studio->trigger();
    const int row = rowOf(QStringLiteral("Studio"));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(view->propertyList()->selectionModel()->isRowSelected(row, QModelIndex()));

    // Genre: m1 and m3 carry it too, so the button clears it here only.
    view->propertyList()->selectRow(rowOf(QStringLiteral("Genre")));
    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    // The row is still there although its value was cleared and the filter is on. Studio's row, in
    // contrast, disappears below.
    ASSERT_GE(rowOf(QStringLiteral("Genre")), 0);
    // Studio (no movie has it): deleted.
    view->propertyList()->selectRow(rowOf(QStringLiteral("Studio")));
    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(rowOf(QStringLiteral("Studio")), -1);
    // Until this call the changes are in the editor's records. The movies and the stored settings
    // are checked only after it.
    view->absorbInfo(std::nullopt);
    EXPECT_FALSE(m2->cachedTags()->contains(QStringLiteral("genre")));
    EXPECT_EQ(tagValue(m1, QStringLiteral("genre")), QStringLiteral("Drama, Comedy"));
    // Read again from the settings, because the dictionary set at the start of the test would not
    // show the removal.
    const DictionaryPtr persistent = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("Persistent Tags"));
    ASSERT_TRUE(persistent);
    EXPECT_FALSE(persistent->contains(QStringLiteral("studio")));
}

TEST_F(InfoTagEditorViewTest, RenamesInTheSelectedMoviesKeepTheirValuesAndCancelForgetsRenames)
{
    // The handler reads this by reference, so each rename can get a different answer: 2 renames
    // the tag in all movies, 0 only in the selected ones.
    int answer = 0;
    platform::setAlertHandler([&](const platform::Alert&) { return platform::AlertResponse{answer, false}; });
    PMTagEditorTableView* properties = view->propertyList();

    // "Rename All" of a tag other movies have too, then Cancel: nothing changes anywhere.
    prepare({Value(m1), Value(m2)});
    answer = 2;
    // Goes straight to the method that takes a value typed into a cell, with the column named by
    // its identifier.
    c().libraryWindowController().tableViewSetObjectValue(properties, Value(QStringLiteral("Feeling")), QStringLiteral("Tag"), rowOf(QStringLiteral("Mood")));
    ASSERT_GE(rowOf(QStringLiteral("Feeling")), 0);
    view->infoCancel();
    // m1 is edited and m3 is not, but "Rename All" concerned both, so both must still have their
    // mood under the old key.
    EXPECT_EQ(tagValue(m1, QStringLiteral("mood")), QStringLiteral("calm"));
    EXPECT_EQ(tagValue(m3, QStringLiteral("mood")), QStringLiteral("tense"));
    EXPECT_FALSE(c().libraryIndex().tagTypes().contains(QStringLiteral("feeling")));
    // Preparing again builds the rows anew, which would bring "Feeling" back if the cancelled
    // rename were still remembered.
    prepare({Value(m1), Value(m2)});
    EXPECT_GE(rowOf(QStringLiteral("Mood")), 0);
    EXPECT_EQ(rowOf(QStringLiteral("Feeling")), -1);

    // In the selected files only: each edited movie keeps its own genres under the new name.
    answer = 0;
    c().libraryWindowController().tableViewSetObjectValue(properties, Value(QStringLiteral("Kind")), QStringLiteral("Tag"), rowOf(QStringLiteral("Genre")));
    view->absorbInfo(std::nullopt);
    EXPECT_EQ(tagValue(m1, QStringLiteral("kind")), QStringLiteral("Drama, Comedy"));
    EXPECT_EQ(tagValue(m2, QStringLiteral("kind")), QStringLiteral("Drama, Thriller"));
    // The new name replaces the old one instead of standing beside it, while m3 below keeps its
    // Genre.
    EXPECT_FALSE(m1->cachedTags()->contains(QStringLiteral("genre")));
    EXPECT_EQ(tagValue(m3, QStringLiteral("genre")), QStringLiteral("Horror"));
}

TEST_F(InfoTagEditorViewTest, ARenameInTheSelectedFilesGetsValuesOfItsOwn)
{
    platform::setAlertHandler([&](const platform::Alert&) { return platform::AlertResponse{0, false}; });
    PMTagEditorTableView* properties = view->propertyList();
    prepare({Value(m1), Value(m2)});
    // Values chosen on the row first, so that it has checked and unchecked values.
    c().libraryWindowController().tableViewSetObjectValue(properties, Value(Array::make({Value(QStringLiteral("Drama"))})), QStringLiteral("Value"), rowOf(QStringLiteral("Genre")));
    // Adding 1 turns the row into its record, the reverse of rowOf. The pointer is kept on
    // purpose: after the rename it still refers to the old Genre record.
    const DictionaryPtr genre = c().infoTagLists().filteredInfoTags()->at(rowOf(QStringLiteral("Genre")) + 1).dictionary();
    ASSERT_TRUE(genre->value(QStringLiteral("Checked Separate Values")).array());
    ASSERT_TRUE(genre->value(QStringLiteral("Unchecked Separate Values")).array());
    // Deep copies, because the lists could be changed in place. Keeping the same list would
    // compare it with itself and pass whatever happened.
    const Value checkedBefore = Value(deeplyMutableCopy(genre->value(QStringLiteral("Checked Separate Values")).array()));
    const Value uncheckedBefore = Value(deeplyMutableCopy(genre->value(QStringLiteral("Unchecked Separate Values")).array()));

    c().libraryWindowController().tableViewSetObjectValue(properties, Value(QStringLiteral("Kind")), QStringLiteral("Tag"), rowOf(QStringLiteral("Genre")));
    ASSERT_GE(rowOf(QStringLiteral("Kind")), 0);
    // The renamed row is the chosen one: values added there stay there.
    c().addInfoTagValues({QStringLiteral("Western"), QStringLiteral("Comedy")});
    const DictionaryPtr kind = c().infoTagLists().filteredInfoTags()->at(rowOf(QStringLiteral("Kind")) + 1).dictionary();
    // If the renamed record shared its lists with the old one, the added values would also show up
    // in genre, and the two comparisons below would fail.
    EXPECT_TRUE(kind->value(QStringLiteral("Checked Separate Values")).array()->count() > checkedBefore.array()->count());
    EXPECT_EQ(genre->value(QStringLiteral("Checked Separate Values")), checkedBefore);
    EXPECT_EQ(genre->value(QStringLiteral("Unchecked Separate Values")), uncheckedBefore);
}

TEST_F(InfoTagEditorViewTest, TypedNotesAreMeantForEveryMovie)
{
    m1->setValue(QStringLiteral("one"), QStringLiteral("Notes"));
    m2->setValue(QStringLiteral("two"), QStringLiteral("Notes"));
    // Needed again because Notes was added after SetUp had already done this.
    c().invalidateTagTypes();
    prepare({Value(m1), Value(m2)});
    // Differing notes are shown one after the other with an empty line between them, and the
    // switch stays off as long as nobody has typed.
    EXPECT_EQ(view->notesField()->toPlainText(), QStringLiteral("one\n\ntwo"));
    ASSERT_FALSE(view->notesSwitch()->isHidden());
    EXPECT_FALSE(view->notesSwitch()->isChecked());
    view->notesField()->setFocus();
    view->notesField()->selectAll();
    // Sent as key events because typing is what turns the switch on. Everything is selected first,
    // so "both" replaces the joined text and is not added to it.
    QTest::keyClicks(view->notesField(), QStringLiteral("both"));
    EXPECT_TRUE(view->notesSwitch()->isChecked());
    view->absorbInfo(std::nullopt);
    EXPECT_EQ(tagValue(m1, QStringLiteral("notes")), QStringLiteral("both"));
    EXPECT_EQ(tagValue(m2, QStringLiteral("notes")), QStringLiteral("both"));
}

// The value pop-up of a row opens with the row's values as switches (on for every edited
// movie, mixed for some), "Import" with the references of the other rows, and the row's
// "Clear" at the end; the switches and the references change that row.
TEST_F(InfoTagEditorViewTest, TheValuePopUpSwitchesAndImportsValuesOfItsRow)
{
    // With the setting off and no modifier, the menu opens at the press, as in the quick-click
    // test.
    platform::UserDefaults::standard().setBool(false, QStringLiteral("Pop Up Property Values After Delay"));
    c().menuController().installMenuCommands();
    prepare({Value(m1), Value(m2)});
    // The tag tables work with the fixture's view in place of a loaded panel. This is set back to
    // null after the click, before TearDown destroys the view.
    c().tagTables().setInfoWindow(view.get());
    PMTagEditorTableView* properties = view->propertyList();
    const int row = rowOf(QStringLiteral("Genre"));
    // Fetched before the click and read again at the end, so the last checks look at the very
    // record that the menu changed.
    const DictionaryPtr genre = c().infoTagLists().filteredInfoTags()->at(row + 1).dictionary();

    QStringList titles;
    QStringList states; // "value=state"
    QStringList references;
    bool inspected = false;
    // Declared after the variables its lambda refers to, so it is destroyed before them. The menu
    // is handled from a timer because the click may not return until the menu is closed.
    QTimer inspector;
    QObject::connect(&inspector, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || inspected)
            return;
        // Set before anything is clicked, so that a timer tick during the clicks below does not go
        // through the menu a second time.
        inspected = true;
        for (QAction* a : menu->actions())
            titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The states are noted in a loop of their own, before Drama is clicked, so they show the
        // menu as it opened.
        for (PMTagValueSwitch* valueSwitch : menu->findChildren<PMTagValueSwitch*>())
            states << QStringLiteral("%1=%2").arg(valueSwitch->tagValue).arg(valueSwitch->switchState());
        // Drama, on for both movies, is switched off.
        for (PMTagValueSwitch* valueSwitch : menu->findChildren<PMTagValueSwitch*>())
            if (valueSwitch->tagValue == QLatin1String("Drama"))
                valueSwitch->click();
        // A reference to the mood goes into the row.
        for (QAction* a : menu->actions())
            if (a->menu() && a->text() == QLatin1String("Import"))
                for (QAction* reference : a->menu()->actions())
                    if ((references << reference->text()).constLast() == QLatin1String("Mood"))
                        platform::performMenuItem(reference);
        // Comes last, because the switches and the reference actions used above are reached
        // through this menu.
        menu->close();
    });
    inspector.start(5);
    QTest::mouseClick(properties->viewport(), Qt::LeftButton, {}, cellCenter(properties, QStringLiteral("ChooseValue"), row));
    // Also covers a menu that opens only after the click has returned, and fails if none appears.
    ASSERT_TRUE(testsupport::waitUntil([&] { return inspected; }));
    c().tagTables().setInfoWindow(nullptr);

    // The title, "New...", "Import", the values carried by the edited movies, "Clear".
    ASSERT_GE(titles.size(), 5);
    // Starts at 1 because entry 0 is the title of the menu.
    EXPECT_EQ(titles.mid(1, 3), (QStringList{"New...", "Import", "-"}));
    EXPECT_EQ(titles.constLast(), QStringLiteral("Clear"));
    EXPECT_EQ(titles.at(titles.size() - 2), QStringLiteral("-"));
    // 1 means on for both movies, -1 mixed and 0 off: Drama is in m1 and m2, Comedy only in m1,
    // Thriller only in m2, and Horror in neither.
    EXPECT_EQ(states.join(u' ').toStdString(), "Comedy=-1 Drama=1 Horror=0 Thriller=-1");
    EXPECT_TRUE(references.contains(QStringLiteral("Mood"))) << references.join(u'|').toStdString();
    // A missing list gives an empty result, so the checks below fail plainly instead of following
    // a null pointer.
    const auto listed = [&](const char* key) {
        QStringList values;
        if (const platform::ArrayPtr list = genre->value(QString::fromLatin1(key)).array())
            for (const Value& v : *list)
                values << v.string();
        return values;
    };
    // Switching Drama off moved it to the unchecked values, and the chosen reference was stored as
    // its text, not as the mood it stands for.
    EXPECT_TRUE(listed("Unchecked Separate Values").contains(QStringLiteral("Drama")));
    EXPECT_TRUE(listed("Checked Separate Values").contains(QStringLiteral("<?meta:Mood?>")));
}
