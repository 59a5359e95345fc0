// The keys that drive browsing and playing: WASD as arrows, the Escape ladder, what Return,
// Enter and Space open or play, and page scrolling of the grid.
#include "common/TestSupport.h"
#include "FocusSupport.h"

#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlaybackController.h"
#include "ui/commands/PMApplication.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"

#include "../library_window/GridTestSupport.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

using platform::Array;
using platform::ArrayPtr;
using platform::UserDefaults;
using platform::Value;

namespace {

// Feeds key events to the shared main controller and checks what they cause: a movie asked to
// open, a Quick Look call, a beep, a changed selection or a scrolled grid. The Keys fixture puts
// recorders in place of opening and Quick Look and a plain list in place of the sidebar. Most
// tests go through handle(), whose result tells whether the key was taken; only the WASD test
// sends keys through Qt. Where a grid or a window takes part, it must be given the keyboard first,
// because the focus widget helps decide what a key does.
PMMainController& c()
{
    return PMMainController::mainController();
}

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// The event is built directly in the caller's variable, so no copy of a QKeyEvent is needed.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

// Calls the controller directly, so no widget sees the event and the event carries no text. True
// means the key was taken, even if all it did was beep; false leaves it to others.
bool handle(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool remote = false)
{
    QKeyEvent event = press(key, modifiers);
    return c().handleKeyDown(&event, remote);
}

// The source list: one row per movie of the test.
class SourceList : public PMLibraryListAccess {
public:
    // Points at the fixture's vector without owning it, and must be set before any row is asked
    // for. Movies added to the vector later appear as new rows.
    std::vector<PMMovieRepresentationOriginalPtr>* movies = nullptr;
    QList<qsizetype> selection;
    qsizetype numberOfRows() override { return qsizetype(movies->size()); }
    Value itemAtRow(qsizetype row) override { return Value((*movies)[size_t(row)]); }
    QList<qsizetype> selectedRows() override { return selection; }
    // Stores the rows as given, so a test can read back what the controller selected or cleared.
    void selectRows(const QList<qsizetype>& rows) override { selection = rows; }
};

// Who was asked to open what, and whether to play.
struct Chosen {
    // Both lists grow together: the same index in each belongs to the same request.
    QList<Value> movies;
    QList<bool> playing;
};

// Holds three movies that serve as rows of the source list and, after makeGrid, as tiles of the
// grid. An index therefore means the same movie in both places.
class Keys : public ::testing::Test {
protected:
    void SetUp() override
    {
        c().resetForTesting();
        dir = testsupport::makeTempDir(QStringLiteral("keys"));
        // The files are empty; they only need to exist, since the handler below takes the place of
        // opening them.
        for (int i = 0; i < 3; ++i) {
            const QString path = dir + QStringLiteral("/Movie %1.mp4").arg(i);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            movies.push_back(PMMovieRepresentationOriginal::movieRepresentationWithPath(path));
        }
        // Records the request and reports success, so no playback starts. Of the flags only the
        // one for starting to play is kept. The handler refers to the fixture and has to be
        // removed in TearDown.
        c().playbackController().setChooseMovieRepresentationHandler([this](const Value& movie, bool, bool, bool startPlaying, bool) {
            chosen.movies.append(movie);
            chosen.playing.append(startPlaying);
            return true;
        });
        c().actions().insert(QStringLiteral("toggleQuickLook"), [this](QObject*) { ++quickLooks; });
        sourceList = std::make_shared<SourceList>();
        sourceList->movies = &movies;
        // The controller shares ownership of the list, while the fixture keeps its own pointer to
        // set and read the selection.
        c().libraryWindowController().setLibraryListAccess(sourceList);
    }
    void TearDown() override
    {
        // The grid is destroyed first and the picture loads are waited for afterwards, so that
        // none of them finishes during the next test.
        grid.reset();
        gridtest::waitForPictureLoads();
        c().libraryWindowController().setGroupView(nullptr);
        // This handler and the action removed below refer to the fixture, which is about to be
        // destroyed.
        c().playbackController().setChooseMovieRepresentationHandler(nullptr);
        c().playbackController().setStartApplicationOverride(nullptr);
        c().actions().remove(QStringLiteral("toggleQuickLook"));
        c().libraryWindowController().setLibraryListAccess(nullptr);
        c().libraryUpkeep().setInboxItems(nullptr);
        c().playbackController().setPresenting(false);
        c().playbackController().setCurrentMovieRepresentation(Value());
        // Defaults outlive a test; a swapped Space and Return, for instance, would turn around the
        // results of the next one.
        for (const char* key : {"Navigate With WASD", "Navigate With Swapped Space And Return", "Do Not Play On Open", "Hide Library"})
            defaults().removeObjectForKey(QString::fromUtf8(key));
        c().resetForTesting();
    }
    // Replaces the whole selection; an empty list clears it.
    void selectInSourceList(std::initializer_list<int> indexes) { sourceList->selection = QList<qsizetype>(indexes.begin(), indexes.end()); }
    qsizetype sourceListSelectionCount() const { return sourceList->selection.size(); }
    // A grid of the three movies in a window of its own, with the keys.
    void makeGrid(int count = 3)
    {
        // Small tiles of one size make the layout independent of the pictures, which these files
        // do not have.
        gridtest::useSmallUniformTiles();
        group = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Movies")}});
        // SetUp already made movies 0 to 2, so the count is a total: 40 adds numbers 3 to 39. The
        // added ones are paths without files.
        for (int i = 3; i < count; ++i)
            movies.push_back(PMMovieRepresentationOriginal::movieRepresentationWithPath(dir + QStringLiteral("/More %1.mp4").arg(i)));
        for (const auto& movie : movies)
            group->rawChildren()->append(Value(movie));
        grid = std::make_unique<PMGroupView>();
        grid->resize(480, 300);
        grid->setRepresentedGroup(group);
        for (const auto& movie : movies)
            grid->addItem(Value(movie));
        grid->tileWithAdjustedSize(false, false, false);
        // A widget takes the keyboard focus only if its policy allows it, so this has to come
        // before giveKeysTo.
        grid->setFocusPolicy(Qt::StrongFocus);
        ASSERT_TRUE(testsupport::giveKeysTo(grid.get()));
        // From here on the controller knows the grid, and keys may go to its selection instead of
        // the source list's.
        c().libraryWindowController().setGroupView(grid.get());
    }
    // Needs makeGrid first, and indexes within the number of tiles, as they are not checked.
    void selectInGrid(std::initializer_list<int> indexes)
    {
        std::vector<PMGroupViewItemProxyPtr> proxies;
        for (int i : indexes)
            proxies.push_back(grid->movieProxies()[size_t(i)]);
        grid->selectItems(nullptr, proxies, {}, true, false, false, false);
    }

    QString dir;
    std::vector<PMMovieRepresentationOriginalPtr> movies;
    PMLibraryContainerPtr group;
    std::unique_ptr<PMGroupView> grid;
    std::shared_ptr<SourceList> sourceList;
    Chosen chosen;
    int quickLooks = 0;
};

} // namespace

// The translation is first called directly with different receivers, then checked through real key
// clicks once the application's own handling is installed.
TEST_F(Keys, WASDBecomeArrowsOnlyWhereNothingIsTyped)
{
    QWidget window;
    auto* plain = new QWidget(&window);
    plain->setFocusPolicy(Qt::StrongFocus);
    auto* field = new QLineEdit(&window);
    auto* table = new QTableWidget(2, 2, &window);
    ASSERT_TRUE(testsupport::giveKeysTo(plain));

    // Returns the key of the translated event, or 0 when there is no translation and the letter
    // stays as typed. The key code is worked out from the text, so "d" becomes Key_D.
    const auto translate = [&](const QString& text, Qt::KeyboardModifiers modifiers, QWidget* receiver) -> int {
        const QKeyEvent event(QEvent::KeyPress, text.isEmpty() ? 0 : QKeySequence(text.toUpper())[0].key(), modifiers, text);
        const std::unique_ptr<QKeyEvent> out = PMApplication::keyEventByOptionallyTranslatingWASDKeysInEvent(&event, receiver);
        return out ? out->key() : 0;
    };

    // Off by default.
    EXPECT_EQ(translate(QStringLiteral("d"), Qt::NoModifier, plain), 0);
    defaults().setBool(true, QStringLiteral("Navigate With WASD"));
    const struct {
        // "x" and "q" are letters next to the four; they show that only W, A, S and D are changed.
        const char* text;
        int arrow;
    } table_[] = {{"a", Qt::Key_Left}, {"d", Qt::Key_Right}, {"s", Qt::Key_Down}, {"w", Qt::Key_Up}, {"x", 0}, {"q", 0}};
    for (const auto& row : table_)
        EXPECT_EQ(translate(QString::fromLatin1(row.text), Qt::NoModifier, plain), row.arrow) << row.text;

    // Ctrl-W closes a window; Shift gives "W", which is a letter.
    EXPECT_EQ(translate(QStringLiteral("w"), Qt::ControlModifier, plain), 0);
    // The same key without Shift gives Up, so it is the modifier that keeps the letter.
    EXPECT_EQ(translate(QStringLiteral("W"), Qt::ShiftModifier, plain), 0);
    // A text field, and a list cell being edited, keep their letters.
    ASSERT_TRUE(testsupport::giveKeysTo(field));
    EXPECT_EQ(translate(QStringLiteral("w"), Qt::NoModifier, field), 0);
    table->setFocus();
    table->setCurrentCell(0, 0);
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("x")));
    // Editing opens a line edit inside the table, and it is waited for until it has the focus. The
    // receiver passed next is still the table, so the translation cannot go by the receiver's type
    // alone.
    table->editItem(table->item(0, 0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    EXPECT_EQ(translate(QStringLiteral("a"), Qt::NoModifier, table), 0);

    // Through the application: "d" typed into a field is a letter, into a plain widget an arrow.
    PMApplication::install();
    int seenKey = 0;
    // Notes the key that reaches the widget and returns false, so the event goes on as if nobody
    // were watching.
    struct Spy : QObject {
        int* key = nullptr;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                *key = static_cast<QKeyEvent*>(e)->key();
            return false;
        }
    } spy;
    spy.key = &seenKey;
    plain->installEventFilter(&spy);
    ASSERT_TRUE(testsupport::giveKeysTo(plain));
    QTest::keyClick(plain, Qt::Key_D, Qt::NoModifier);
    // D was clicked and Right arrived, so the translation happens before the widget receives the
    // event.
    EXPECT_EQ(seenKey, int(Qt::Key_Right));
    ASSERT_TRUE(testsupport::giveKeysTo(field));
    QTest::keyClick(field, Qt::Key_W);
    EXPECT_EQ(field->text(), QStringLiteral("w"));
}

// Four things are set up at once, and each press may undo only one: the inbox, the presentation,
// the current movie, then the source list's selection. The checks between the presses show that
// the next rung is still in place.
TEST_F(Keys, EscapeStepsDownOneRungPerPress)
{
    // The list is empty but not null, and that alone makes the first rung: the first press must
    // set it back to null.
    c().libraryUpkeep().setInboxItems(Array::make());
    c().playbackController().setPresenting(true);
    c().playbackController().setCurrentMovieRepresentation(Value(movies[0]));
    selectInSourceList({1});
    const int beeps = platform::beepCount();

    EXPECT_TRUE(handle(Qt::Key_Escape));
    EXPECT_EQ(c().libraryUpkeep().inboxItems(), nullptr);
    EXPECT_TRUE(c().playbackController().isPresenting());

    EXPECT_TRUE(handle(Qt::Key_Escape));
    EXPECT_FALSE(c().playbackController().isPresenting());
    EXPECT_FALSE(c().playbackController().currentMovieRepresentation().isNull());

    EXPECT_TRUE(handle(Qt::Key_Escape));
    EXPECT_TRUE(c().playbackController().currentMovieRepresentation().isNull());
    // (The refresh after the movie went checks the selection against a library this test
    // does not have: the selection is made again.)
    selectInSourceList({1});

    EXPECT_TRUE(handle(Qt::Key_Escape));
    EXPECT_EQ(sourceListSelectionCount(), 0);
    // None of the four presses beeped, as each one had something to undo.
    EXPECT_EQ(platform::beepCount(), beeps);

    // Nothing left: a beep, and the key is still taken.
    EXPECT_TRUE(handle(Qt::Key_Escape));
    EXPECT_EQ(platform::beepCount(), beeps + 1);
}

TEST_F(Keys, EscapeWhilePlayingPausesAndKeepsTheMovie)
{
    // A slideshow waiting for its next picture is playing; Escape pauses it (and must reach
    // the controller's pause, not the process's).
    c().playbackController().setCurrentMovieRepresentation(Value(movies[0]));
    // A current movie together with a next one is enough to count as playing; no player has to
    // run, as the assertion below confirms.
    c().playbackController().setNextMovieRepresentation(Value(movies[1]));
    ASSERT_TRUE(c().isPlaying());
    EXPECT_TRUE(handle(Qt::Key_Escape));
    EXPECT_FALSE(c().isPlaying());
    // The movie stays for the next press, which would find nothing playing and could then close
    // it.
    EXPECT_FALSE(c().playbackController().currentMovieRepresentation().isNull());
}

TEST_F(Keys, EscapeLeavesTheDesktopsFullScreenFirstEveryTime)
{
    // A window in the desktop's full screen with the current movie: the first Escape
    // leaves the full screen and nothing else; only the next one goes on down the list.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Player"));
    window.showFullScreen();
    ASSERT_TRUE(testsupport::giveKeysTo(&window));
    // The second round catches a state remembered from the first, such as a full screen believed
    // to be left already.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        c().playbackController().setCurrentMovieRepresentation(Value(movies[0]));
        window.showFullScreen();
        ASSERT_TRUE(window.isFullScreen());
        EXPECT_TRUE(handle(Qt::Key_Escape));
        EXPECT_FALSE(window.isFullScreen());
        // The movie is still there, so the first press did not do the work of two.
        EXPECT_FALSE(c().playbackController().currentMovieRepresentation().isNull());
        EXPECT_TRUE(handle(Qt::Key_Escape));
        EXPECT_TRUE(c().playbackController().currentMovieRepresentation().isNull());
    }
}

// Both lists have a selection, but the grid has the keyboard: one press empties the grid's and
// leaves the source list's single row alone.
TEST_F(Keys, EscapeClearsTheGridsSelectionBeforeTheSourceLists)
{
    makeGrid();
    selectInGrid({0, 2});
    selectInSourceList({1});
    EXPECT_TRUE(handle(Qt::Key_Escape));
    EXPECT_TRUE(grid->selectedItems()->isEmpty());
    EXPECT_EQ(sourceListSelectionCount(), 1);
}

TEST_F(Keys, ReturnEnterAndSpace)
{
    // Two rows are selected, yet a case that opens something must ask for one movie only, the
    // first of them, with index 1.
    selectInSourceList({1, 2});
    int beeps = platform::beepCount();
    // key, modifiers, swapped, remote: what happens (chosen movie index, Quick Look, remote enter)
    const struct {
        int key;
        // Swapping exchanges Return and Space, so Return calls Quick Look and Space opens. A key
        // from the remote ignores the setting: with both flags set, Space still enters the
        // remote's list.
        bool swapped;
        bool remote;
        bool doNotPlay;
        int chosenIndex; // -1: none
        bool playing;
        int quickLooks;
        int remoteEnters;
    } cases[] = {
        {Qt::Key_Return, false, false, false, 1, true, 0, 0},
        {Qt::Key_Return, false, false, true, 1, false, 0, 0},
        {Qt::Key_Enter, false, false, false, 1, true, 0, 0},
        {Qt::Key_Space, false, false, false, -1, false, 1, 0},
        {Qt::Key_Return, true, false, false, -1, false, 1, 0},
        {Qt::Key_Space, true, false, false, 1, true, 0, 0},
        {Qt::Key_Return, false, true, false, -1, false, 0, 1},
        {Qt::Key_Enter, false, true, false, -1, false, 0, 1},
        {Qt::Key_Space, true, true, false, -1, false, 0, 1},
    };
    for (const auto& testCase : cases) {
        // The recorders are emptied for each case, so the counts below are those of a single key
        // press.
        chosen = {};
        quickLooks = 0;
        int remoteEnters = 0;
        // The remote interface window's stand-in; its connection ends with the case.
        QObject remoteInterfaceWindow;
        // The window object is the connection's context and is declared after the counter, so it
        // goes first and the connection with it. Otherwise the lambda would write to the counter
        // of a finished case.
        QObject::connect(&c().playbackController(), &PMPlaybackController::remoteInterfaceEnterRequested, &remoteInterfaceWindow,
                         [&] { ++remoteEnters; });
        defaults().setBool(testCase.swapped, QStringLiteral("Navigate With Swapped Space And Return"));
        defaults().setBool(testCase.doNotPlay, QStringLiteral("Do Not Play On Open"));
        EXPECT_TRUE(handle(testCase.key, Qt::NoModifier, testCase.remote)) << testCase.key;
        const std::string where = std::to_string(testCase.key) + (testCase.swapped ? " swapped" : "") + (testCase.remote ? " remote" : "");
        if (testCase.chosenIndex < 0) {
            EXPECT_TRUE(chosen.movies.isEmpty()) << where;
        } else {
            ASSERT_EQ(chosen.movies.size(), 1) << where;
            EXPECT_EQ(chosen.movies[0].objectPointer(), movies[size_t(testCase.chosenIndex)].get()) << where;
            EXPECT_EQ(chosen.playing[0], testCase.playing) << where;
        }
        EXPECT_EQ(quickLooks, testCase.quickLooks) << where;
        EXPECT_EQ(remoteEnters, testCase.remoteEnters) << where;
        // The remote's list lists nothing here: entering it beeps.
        EXPECT_EQ(platform::beepCount(), beeps + testCase.remoteEnters) << where;
        // Remote cases beep, so the next case starts from the new count.
        beeps = platform::beepCount();
    }

    // Nothing selected: Return beeps; a hidden sidebar hides its selection too.
    defaults().setBool(false, QStringLiteral("Navigate With Swapped Space And Return"));
    // Rows 1 and 2 are still selected in the list, but with the sidebar hidden they count as no
    // selection, so Return only beeps.
    defaults().setBool(true, QStringLiteral("Hide Library"));
    EXPECT_TRUE(handle(Qt::Key_Return));
    EXPECT_EQ(platform::beepCount(), beeps + 1);
}

TEST_F(Keys, ShiftReturnOpensWithEachMoviesApplicationOrFallsBack)
{
    // An installed viewer that takes a list of files.
    const QString applications = QDir::homePath() + QStringLiteral("/.local/share/applications");
    // The folder may not exist in a fresh home directory, and opening the file below would then
    // fail.
    QDir().mkpath(applications);
    QFile entry(applications + QStringLiteral("/pellis-test-viewer.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The %F field stands for a list of files, which allows both movies to go to one start of the
    // viewer.
    entry.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=sh -c true %F\n");
    entry.close();
    QList<QStringList> started;
    // Nothing is really started: the program and its arguments are recorded as one list, with the
    // program in front.
    c().playbackController().setStartApplicationOverride([&](const QString& program, const QStringList& arguments) {
        started.append(QStringList{program} + arguments);
        return true;
    });
    // Movie 0 gets no application, which the second part relies on.
    for (int i : {1, 2})
        movies[size_t(i)]->setApplicationPath(entry.fileName());
    selectInSourceList({1, 2});
    EXPECT_TRUE(handle(Qt::Key_Return, Qt::ShiftModifier));
    // Two movies with the same application make one start that carries both paths, not one start
    // each.
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0].contains(movies[1]->path()) && started[0].contains(movies[2]->path()));
    EXPECT_TRUE(chosen.movies.isEmpty());
    // Opening in another application counts as a play, although the movie was never chosen here.
    EXPECT_EQ(movies[1]->counter(), 1u);

    // One movie without an application: the first item opens here, as without Shift.
    started.clear();
    // Movie 1 has its application, but movie 0 has none, so nothing is started and the first item
    // is opened as Return alone would do.
    selectInSourceList({0, 1});
    EXPECT_TRUE(handle(Qt::Key_Return, Qt::ShiftModifier));
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(chosen.movies.size(), 1);
    EXPECT_EQ(chosen.movies[0].objectPointer(), movies[0].get());

    // A stored path naming no installed entry is never run.
    movies[0]->setApplicationPath(QStringLiteral("/usr/bin/rm"));
    chosen = {};
    // With the path set to a plain program, the movie opens here as if no application were stored;
    // the empty list of starts shows that the program was not run.
    selectInSourceList({0});
    EXPECT_TRUE(handle(Qt::Key_Return, Qt::ShiftModifier));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(chosen.movies.size(), 1);
}

// The source list has movie 0 selected and the grid movie 2. Opening movie 2 shows that the
// selection where the keyboard is wins.
TEST_F(Keys, ReturnInTheGridOpensItsSelection)
{
    makeGrid();
    selectInSourceList({0});
    selectInGrid({2});
    EXPECT_TRUE(handle(Qt::Key_Return));
    ASSERT_EQ(chosen.movies.size(), 1);
    EXPECT_EQ(chosen.movies[0].objectPointer(), movies[2].get());
    // The grid keeps Left and Right and Up and Down for its own selection.
    EXPECT_FALSE(handle(Qt::Key_Left));
    EXPECT_FALSE(handle(Qt::Key_Down));
}

TEST_F(Keys, PageKeysScrollTheGridAndStopAtItsEnds)
{
    // Forty small tiles do not fit into 300 pixels of height, so there is something to scroll; the
    // check on the bar's maximum makes sure of it.
    makeGrid(40);
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(handle(Qt::Key_PageDown));
    EXPECT_GT(bar->value(), 0);
    // After one page the bar may already be at its end, so End is checked against the maximum and
    // not against the earlier value.
    EXPECT_TRUE(handle(Qt::Key_End));
    EXPECT_EQ(bar->value(), bar->maximum());
    // At the bottom, nothing lies below: the key is not taken.
    EXPECT_FALSE(handle(Qt::Key_PageDown));
    // Home is taken because the grid stands at its bottom; once at the top, Page Up has nowhere to
    // go and is left to others.
    EXPECT_TRUE(handle(Qt::Key_Home));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(handle(Qt::Key_PageUp));
}

TEST_F(Keys, NothingIsTakenWhileTextIsTypedOrAPanelIsModal)
{
    selectInSourceList({1});
    QWidget window;
    auto* field = new QLineEdit(&window);
    // Row 1 stays selected all along, so it is the field's focus alone that keeps Return from
    // opening the movie.
    ASSERT_TRUE(testsupport::giveKeysTo(field));
    EXPECT_FALSE(handle(Qt::Key_Return));
    EXPECT_FALSE(handle(Qt::Key_Escape));
    EXPECT_TRUE(chosen.movies.isEmpty());
    // In presentation the keys are the player's, typed text or not.
    c().playbackController().setPresenting(true);
    // The focus is still in the field, yet Escape is taken now and ends the presentation.
    EXPECT_TRUE(handle(Qt::Key_Escape));
    EXPECT_FALSE(c().playbackController().isPresenting());
}
