// The commands on chosen items: new containers by sender, ratings, the area of a frame as
// fractions, the names saved frames get, the frame commands on a playing clip, the player's
// aspect-ratio lock switch, and still images played as one movie.
#include "common/MediaFixtures.h"
#include "common/TestSupport.h"
#include "library/model/ModelFixture.h"
#include "common/TestItemCommandPanels.h"

#include "../../playback/PlaybackTestSupport.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "ui/commands/PMMenuController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "playback/PMMovieView.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackControls.h"
#include "ui/kit/PMOptionalMenuButton.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::Value;
using testsupport::waitUntil;
namespace fx = testsupport::media;

namespace {

// Runs the commands through one shared main controller, reached by c(): a test builds a small
// library or loads a clip, hands a menu item or button to the command as its sender, and then
// checks containers, ratings, beeps, images or the player. The controller, the user defaults and
// the installed handlers outlive a test, so the fixtures' TearDown methods drop handlers and
// widgets that a later test would inherit. The two tests without a fixture call static functions
// of PMMenuController and need no library. For clips and stills, playback is prepared and the
// player windows are installed before a movie is chosen, and the player is polled until it is
// ready.
PMMainController& c()
{
    return PMMainController::mainController();
}

// The containers of that name anywhere below the container.
int countNamed(const PMLibraryContainerPtr& container, const QString& name)
{
    int n = 0;
    for (const Value& v : *container->rawChildren())
        if (const PMLibraryContainerPtr child = PMContainerPtr(v))
            n += (child->displayName() == name ? 1 : 0) + countNamed(child, name);
    return n;
}

// Tests that use this fixture may hang a local button, a modifier override or a counting action on
// the shared controller; TearDown takes all three off again, whether or not the test set them.
class ItemCommands : public ModelTest {
protected:
    void TearDown() override
    {
        // Without this the last case's forced modifiers would still be reported to the tests that
        // follow.
        c().playbackController().setKeyboardModifiersOverride(nullptr);
        // The button is a local of the test body and is already destroyed here, so the controller
        // has to forget it.
        c().libraryWindowController().setLibraryAddButton(nullptr);
        // The action's lambda holds a reference to a counter on the test's stack; a call after the
        // test would write to a variable that is gone.
        c().actions().remove(QStringLiteral("addSmartPlaylist"));
        ModelTest::TearDown();
    }
};

} // namespace

// Each case builds a sender, counts the containers of the expected name before and after the call,
// and requires exactly one more in the right place and no change in the other storage.
TEST_F(ItemCommands, AddContainerPicksItsKindAndPlaceBySender)
{
    library({});
    const PMLibraryContainerPtr playlists = c().smartGroupStorage();
    const PMLibraryContainerPtr sources = c().sourceStorage();
    const PMLibraryContainerPtr inLibrary = folder(QStringLiteral("Shelf"));
    const PMLibraryContainerPtr inPlaylists = folder(QStringLiteral("Lists"));
    // The two folders go straight into the raw children, past the controller's own commands, which
    // is why its library dependencies are invalidated by hand afterwards.
    sources->rawChildren()->append(Value(inLibrary));
    playlists->rawChildren()->append(Value(inPlaylists));
    c().invalidateLibraryDependencies();
    int smartSheets = 0;
    // The real action is replaced by a counter, so a request for the smart playlist sheet shows up
    // as a number and no sheet has to be opened or closed.
    c().actions().insert(QStringLiteral("addSmartPlaylist"), [&smartSheets](QObject*) { ++smartSheets; });
    QPushButton addButton;
    c().libraryWindowController().setLibraryAddButton(&addButton);

    // The sender is a choice and not a ready pointer, because the menu item is created afresh
    // inside the loop.
    enum Sender { AddButton, ItemTag0, ItemTag1, ItemInLibraryFolder, ItemInPlaylistsFolder };
    const struct {
        const char* name;
        Sender sender;
        Qt::KeyboardModifiers modifiers;
        PMLibraryContainerPtr where; // null: the smart group sheet opens instead
        const char* made;
    } cases[] = {
        {"add button", AddButton, Qt::NoModifier, playlists, "Untitled Playlist"},
        {"add button with Shift", AddButton, Qt::ShiftModifier, sources, "Untitled Folder"},
        {"add button with Alt", AddButton, Qt::AltModifier, nullptr, ""},
        {"menu item tag 0", ItemTag0, Qt::NoModifier, sources, "Untitled Folder"},
        {"menu item tag 1", ItemTag1, Qt::NoModifier, playlists, "Untitled Playlist"},
        // A context menu's item carries the container: its kind follows the storage.
        {"inside a library folder", ItemInLibraryFolder, Qt::NoModifier, inLibrary, "Untitled Folder"},
        {"inside a playlists folder", ItemInPlaylistsFolder, Qt::NoModifier, inPlaylists, "Untitled Playlist"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The modifiers are copied into the lambda, so the override does not depend on the case
        // table staying alive.
        c().playbackController().setKeyboardModifiersOverride([m = testCase.modifiers] { return m; });
        // A new item for each case keeps a tag or a represented container from leaking into the
        // next one.
        QAction item;
        // The menu item is the sender unless the case is one of the add button's.
        QObject* sender = &item;
        switch (testCase.sender) {
        case AddButton:
            sender = &addButton;
            break;
        case ItemTag0:
            platform::setMenuItemTag(&item, 0);
            break;
        case ItemTag1:
            platform::setMenuItemTag(&item, 1);
            break;
        case ItemInLibraryFolder:
            platform::setMenuItemRepresentedObject(&item, Value(inLibrary));
            break;
        case ItemInPlaylistsFolder:
            platform::setMenuItemRepresentedObject(&item, Value(inPlaylists));
            break;
        }
        const int sheetsBefore = smartSheets;
        const QString made = QString::fromUtf8(testCase.made);
        // Names repeat between cases, so only the difference counts: the plain add button takes
        // "Untitled Playlist" below the playlists from 0 to 1, and the item with tag 1 later takes
        // it from 1 to 2.
        const int before = testCase.where ? countNamed(testCase.where, made) : 0;
        // The opposite storage is the one to watch: for the playlists or the folder in them it is
        // the sources, otherwise the playlists. A container made in both places, or in the wrong
        // one, changes this count.
        const int elsewhere = countNamed(testCase.where == playlists || testCase.where == inPlaylists ? sources : playlists, made);
        c().addContainer(sender);
        if (!testCase.where) {
            EXPECT_EQ(smartSheets, sheetsBefore + 1);
            // Without an expected container there is nothing to count, so the case ends once the
            // sheet was asked for.
            continue;
        }
        // A case that makes a container must not open the sheet as well.
        EXPECT_EQ(smartSheets, sheetsBefore);
        EXPECT_EQ(countNamed(testCase.where, made), before + 1);
        EXPECT_EQ(countNamed(testCase.where == playlists || testCase.where == inPlaylists ? sources : playlists, made), elsewhere);
        if (testCase.where == inLibrary || testCase.where == inPlaylists) {
            // The recursive count would also accept a container made deeper down. The direct child
            // count does not; it can be compared with the count by name because each folder starts
            // empty and serves a single case, so both go from 0 to 1.
            EXPECT_EQ(testCase.where->rawChildren()->count(), before + 1) << "inside the clicked container itself";
        }
    }
}

// One menu item serves three selections in turn: a mixed one, an empty one and a local movie
// alone. The first two must beep and rate nothing, the third must rate.
TEST_F(ItemCommands, RatingRefusesOnlineAndEmptyItemsAndIsSavedSoon)
{
    const auto local = movie(QStringLiteral("Local"));
    // This item is built from a dictionary with an "Online" entry and has no path to a local file.
    auto online = PMLibraryContainer::make({{QStringLiteral("Online"), QStringLiteral("YouTube")}, {QStringLiteral("Name"), QStringLiteral("clip")}});
    library({Value(local), Value(online)});
    // Beeps are compared with the count at the start, since earlier tests may have beeped too.
    const int beeps = platform::beepCount();
    QAction item;
    // The tag carries the rating: 4 here is read back as 4.0 at the end. It stays on the item
    // while the represented selection is swapped.
    platform::setMenuItemTag(&item, 4);

    platform::setMenuItemRepresentedObject(&item, Value(Array::make({Value(local), Value(online)})));
    c().setRating(&item);
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    // The local movie comes first in the array, so a command that rated items one by one until it
    // met the online one would be caught here.
    EXPECT_EQ(local->rating(), 0.0) << "nothing is rated when an online item is among them";

    // An empty array, unlike a missing one, is a selection the command has been given; it is
    // refused with a beep of its own.
    platform::setMenuItemRepresentedObject(&item, Value(Array::make()));
    c().setRating(&item);
    EXPECT_EQ(platform::beepCount(), beeps + 2);

    platform::setMenuItemRepresentedObject(&item, Value(Array::make({Value(local)})));
    c().setRating(&item);
    EXPECT_EQ(local->rating(), 4.0);
    // The save is delayed, so the test looks for the pending request and not for a written file.
    EXPECT_TRUE(platform::hasPendingPerformRequest(&c(), QStringLiteral("saveLibrary"), Value())) << "a rating is saved soon";
    // A save left pending would fire in the event loop of some later test, with that test's
    // library.
    platform::cancelPreviousPerformRequests(&c());
}

// The areas are top-down screen rectangles, while the fractions count y from the bottom edge. For
// the band across the top, h is 40 / 200 = 0.2 and y is (200 - 0 - 40) / 200 = 0.8.
TEST(FrameArea, FractionsAndTheCutPictureAreTheSameAtEveryPixelRatio)
{
    // The origin is deliberately not zero: a calculation that forgot to subtract it would give x =
    // 0.25 for the top left quarter where 0 is expected.
    const QRectF full(100, 50, 400, 200); // screen points, top-down
    const struct {
        const char* name;
        QRectF area;
        double x, y, w, h; // the lower-left fractions
    } cases[] = {
        {"top left quarter", QRectF(100, 50, 200, 100), 0.0, 0.5, 0.5, 0.5},
        {"bottom right quarter", QRectF(300, 150, 200, 100), 0.5, 0.0, 0.5, 0.5},
        {"a band across the top", QRectF(100, 50, 400, 40), 0.0, 0.8, 1.0, 0.2},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const DictionaryPtr visible = PMMenuController::visibleAreaOfArea(testCase.area, full);
        // A null dictionary means that no area is needed, so it has to be ruled out before the
        // values are read.
        ASSERT_TRUE(visible);
        EXPECT_NEAR(visible->value(QStringLiteral("x")).toDouble(), testCase.x, 1e-9);
        EXPECT_NEAR(visible->value(QStringLiteral("y")).toDouble(), testCase.y, 1e-9);
        EXPECT_NEAR(visible->value(QStringLiteral("w")).toDouble(), testCase.w, 1e-9);
        EXPECT_NEAR(visible->value(QStringLiteral("h")).toDouble(), testCase.h, 1e-9);
        // The frame as a screen of either ratio delivers it: the area's part is red.
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(ratio);
            // The picture holds 400 by 200 pixels at ratio 1 and 800 by 400 at ratio 2.
            QImage pixels((full.size() * ratio).toSize(), QImage::Format_RGB32);
            pixels.fill(Qt::blue);
            // The area is moved to the frame's own origin and then scaled: the bottom right
            // quarter at ratio 2 starts at pixel (400, 200) and measures 400 by 200. The temporary
            // painter ends with the statement, so the painting is finished before the image is
            // wrapped.
            QPainter(&pixels).fillRect(QRectF((testCase.area.topLeft() - full.topLeft()) * ratio, testCase.area.size() * ratio), Qt::red);
            platform::ImagePtr frame = platform::Image::make(pixels);
            // The size stays 400 by 200 points at both ratios; only the number of pixels behind it
            // differs.
            frame->setSize(full.size());
            const platform::ImagePtr cut = PMMenuController::imageOfArea(frame, testCase.area, full, std::nullopt);
            ASSERT_TRUE(cut && cut->isValid());
            const QImage out = cut->pixels();
            // Two opposite corners and the middle are sampled, one pixel in from the edges. A cut
            // that is shifted or scaled wrongly brings blue to at least one corner, while blending
            // on the very edge does no harm.
            for (const QPoint p : {QPoint(1, 1), QPoint(out.width() - 2, out.height() - 2), QPoint(out.width() / 2, out.height() / 2)})
                EXPECT_EQ(QColor(out.pixel(p)).red() > 200 && QColor(out.pixel(p)).blue() < 60, true) << p.x() << "," << p.y();
            // Proportions are compared and not sizes, so the cut may be measured in points or in
            // pixels. The band, for example, must come out at 400 / 40 = 10.
            EXPECT_NEAR(cut->size().width() / cut->size().height(), testCase.area.width() / testCase.area.height(), 0.02);
        }
    }
    EXPECT_FALSE(PMMenuController::visibleAreaOfArea(full, full)) << "the whole frame needs no area";
}

// Two names are compared in full; the others are held only to the rules that a file name must
// meet, so their exact replacement characters stay open.
TEST(SavedFrameNames, HostileNamesBecomeSafeFileNames)
{
    const struct {
        const char* name;
        QString displayName;
        // The position in the movie becomes part of the name. 3723.456 seconds are 1 hour, 2
        // minutes and 3.456 seconds, written 1'02'03.456; 2.5 seconds have no hour part and give
        // 0'02.500.
        double seconds;
        QString expected; // empty: only the rules are checked
    } cases[] = {
        {"time with colons", QStringLiteral("Movie.mov"), 3723.456, QStringLiteral("Movie.mov (1'02'03.456)")},
        {"colons in the name", QStringLiteral("Part 1: The Start.mkv"), 2.5, QStringLiteral("Part 1' The Start.mkv (0'02.500)")},
        {"slashes and NUL", QStringLiteral("a/b") + QChar(0) + QStringLiteral("c.mp4"), 0, QString()},
        {"dots only", QStringLiteral(".."), 1, QString()},
        {"very long", QString(300, QChar(0x00E9)) + QStringLiteral(".mov"), 61, QString()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString name = PMMenuController::savedFrameFilename(testCase.displayName, testCase.seconds);
        if (!testCase.expected.isEmpty()) {
            EXPECT_EQ(name, testCase.expected);
        }
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(name.contains(u'/'));
        EXPECT_FALSE(name.contains(u':'));
        EXPECT_FALSE(name.contains(QChar(0)));
        // A leading dot would hide the file, and a name of dots alone would mean a directory.
        EXPECT_FALSE(name.startsWith(u'.'));
        // Room stays for the picture's extension within the 255 bytes.
        EXPECT_LE(name.toUtf8().size() + 4, 255);
    }
}

// ---- On a playing clip

namespace {

// Every test here starts with a numbered clip that is chosen, ready and visible in a player view,
// because the commands take the frame from the screen position and the player together.
class FrameCommands : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        testsupport::preparePlaybackController();
        // Alerts are answered at once, so an unexpected one cannot stop the test in a modal loop.
        platform::setAlertHandler([](const platform::Alert&) { return platform::AlertResponse{0, false}; });
        c().playbackController().installPlayerWindows();
        c().menuController().installContextMenus();
        m_movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(fx::fixtures().numbered());
        // The colon is there for the saved file name, where it has to turn into an apostrophe.
        m_movie->userSettings()->setValue(QStringLiteral("Name"), QStringLiteral("Clip: One"));
        library({Value(folder(QStringLiteral("F"), {Value(m_movie)}))});
        ASSERT_TRUE(c().chooseMovieRepresentation(Value(m_movie), false, false, false, false));
        auto* view = qobject_cast<PMMovieView*>(c().playbackController().playerView().data());
        ASSERT_TRUE(view);
        // Being ready to play is not enough: the view must also be shown and have laid out the
        // picture, since an empty destination gives no frame area to choose from.
        ASSERT_TRUE(waitUntil([&] {
            const auto player = c().playbackController().playerViewContent().moviePlayer;
            return c().playbackController().currentMovieIsPlayable() && player && player->status() == platform::media::PlayerItemStatus::ReadyToPlay && view->isVisible()
                && !view->currentGeometry().destination.isEmpty();
        }, 15000));
    }
    // The panels go first because their handlers refer to locals of the finished test. Playback is
    // released before its window is deleted, and the base class cleans up the model last.
    void TearDown() override
    {
        PMItemCommandPanels::install(nullptr);
        testsupport::releasePlaybackController();
        // If no such window exists, the pointer is null and the delete does nothing.
        delete c().playbackController().dedicatedPlayerWindow().data();
        c().playbackController().setPlayerView(nullptr);
        platform::setAlertHandler(nullptr);
        ModelTest::TearDown();
    }
    PMMovieRepresentationOriginalPtr m_movie;
};

} // namespace

// The table pairs the tags: 1 and 2 set the poster, 11 and 12 offer a file, and 2 and 12 ask for
// an area first. A poster area that is cancelled must leave no result at all.
TEST_F(FrameCommands, TheTagChoosesWholeOrAreaAndPosterOrFile)
{
    const struct {
        qint64 tag;
        bool selects;  // the user is asked for an area
        bool cancel;   // and presses Escape
        bool saves;    // a file is offered
        bool poster;   // the poster changes
        double widthFraction;
    } cases[] = {
        {1, false, false, false, true, 1.0},
        {2, true, false, false, true, 0.5},
        {2, true, true, false, false, 0},
        {11, false, false, true, false, 1.0},
        {12, true, false, true, false, 0.5},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.tag);
        SCOPED_TRACE(testCase.cancel ? "cancelled" : "");
        // With the old poster cleared, a poster found at the end can only come from this case.
        m_movie->setPosterImage(nullptr);
        int selections = 0;
        bool thumbnailRatio = false;
        QRect full;
        testsupport::TestItemCommandPanels::installed().selectAreaHandler = [&](const QRect& rect, bool indicate) {
            ++selections;
            full = rect;
            thumbnailRatio = indicate;
            return testCase.cancel ? QRect() : QRect(rect.x(), rect.y(), rect.width() / 2, rect.height());
        };
        QList<QPair<platform::ImagePtr, QString>> saved;
        testsupport::TestItemCommandPanels::installed().saveImageHandler = [&saved](const platform::ImagePtr& image, const QString& name, QWidget*) { saved.append({image, name}); };
        // The floating controls are out of the way while the area is chosen, and back after.
        c().showPlaybackControlsByFadingIn(false);
        QAction item;
        platform::setMenuItemTag(&item, testCase.tag);
        c().setCustomPosterImage(&item);

        EXPECT_EQ(selections, testCase.selects ? 1 : 0);
        if (testCase.selects) {
            EXPECT_EQ(thumbnailRatio, !testCase.saves) << "a poster area shows the tiles' ratio";
        }
        EXPECT_TRUE(c().playbackController().playbackControlsAreVisible()) << "the controls are back";
        ASSERT_EQ(saved.size(), testCase.saves ? 1 : 0);
        // After a cancelled selection this is null, which the next checks expect; the image is
        // only used once that case has left the loop.
        platform::ImagePtr made = testCase.saves ? saved[0].first : m_movie->cachedPosterImage();
        if (testCase.saves) {
            EXPECT_EQ(saved[0].second, QStringLiteral("Clip' One.mp4 (0'00.000)"));
        }
        if (!testCase.poster && !testCase.saves) {
            EXPECT_FALSE(m_movie->cachedPosterImage()) << "a cancelled selection leaves the poster alone";
            continue;
        }
        ASSERT_TRUE(made && made->isValid());
        // The whole frame is twice as wide as high, so the left half must be square: 2.0 * 0.5 =
        // 1.
        EXPECT_NEAR(made->size().width() / made->size().height(), 2.0 * testCase.widthFraction, 0.1);
    }
}

// The aspect-ratio lock switch: a click locks or unlocks; a right click or a hold opens its
// menu: the ratios alone at a high priority, else the movie's commands with the ratios first
// where the switch is mostly about them or while Ctrl is held.
TEST_F(FrameCommands, TheAspectRatioLockSwitchOpensItsMenu)
{
    // The movie's measured duration asks for a library update a second later, and an update
    // closes the open button menus (they may list what is gone): on a busy machine it would
    // come while a menu below is open, so it is let happen first.
    ASSERT_TRUE(waitUntil([&] { return m_movie->durationIfCached(true) > 0; }, 15000));
    // Run now, the update cannot close a menu that is opened further down.
    c().updateLibrary();
    c().showPlaybackControlsByFadingIn(false);
    PMContextButton* lock = nullptr;
    // The switch is found through the application's widgets, and only a visible one counts, since
    // a hidden control view may hold a switch too.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* view = qobject_cast<PMPlaybackControlView*>(w); view && view->aspectRatioLockSwitch()->isVisible())
                lock = view->aspectRatioLockSwitch();
        return lock != nullptr;
    }));
    ASSERT_TRUE(c().playbackController().currentMovieHasVideo());
    // The controls fade out after a few quiet seconds, as for a user whose pointer rests: on a
    // busy machine the cases below take longer than that, so each press brings them back first,
    // as the pointer moving onto the switch does.
    const auto showControls = [&] {
        c().showPlaybackControlsByFadingIn(false);
        return waitUntil([&] { return lock->isVisible(); });
    };
    // Only the press is sent here; the release belongs to closeMenu, so the two are called in
    // pairs with the same button. When no menu appears in time the result is null, which callers
    // check first.
    const auto openMenu = [&](Qt::MouseButton button) -> QMenu* {
        EXPECT_TRUE(showControls());
        QTest::mousePress(lock, button, Qt::NoModifier, lock->rect().center());
        waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; });
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    // The guarded pointer turns null only when the menu is deleted, so a menu that was merely
    // hidden fails. The release ends the press from openMenu; otherwise the button would still
    // count as down in the next case.
    const auto closeMenu = [&](QMenu* menu, Qt::MouseButton button) {
        QPointer<QMenu> gone = menu;
        menu->close();
        QTest::mouseRelease(lock, button, Qt::NoModifier, lock->rect().center());
        EXPECT_TRUE(waitUntil([&] { return gone.isNull(); })) << "the menu goes when it closes";
    };

    const struct {
        qint64 priority;
        bool locked;
        bool ctrl;
        // Null means that the lock item must not come first. What is expected instead depends on
        // the lock: unlocked, an aspect ratio item leads; locked, none does.
        const char* first;   // the menu's first item
        bool commands;       // the movie's commands follow
        bool ratioSubmenu;   // among them the "Aspect Ratio" submenu
    } cases[] = {
        {2, true, false, "Unlock Aspect Ratio", false, false},
        {0, true, false, nullptr, true, true},
        {0, true, true, "Unlock Aspect Ratio", true, false},
        {1, true, false, "Unlock Aspect Ratio", true, false},
        {0, false, false, nullptr, true, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << "priority " << testCase.priority << (testCase.locked ? " locked" : " unlocked") << (testCase.ctrl ? " ctrl" : ""));
        setDefault(QStringLiteral("Player Window: Aspect Ratio Button Priority"), Value(testCase.priority));
        c().setAspectRatioLocked(testCase.locked);
        // The value is copied into the lambda, as the override is called later, when the menu is
        // being built.
        c().playbackController().setKeyboardModifiersOverride([ctrl = testCase.ctrl] { return ctrl ? Qt::ControlModifier : Qt::NoModifier; });
        QMenu* menu = openMenu(Qt::RightButton);
        ASSERT_NE(menu, nullptr);
        QStringList titles;
        bool ratioSubmenu = false;
        for (QAction* item : menu->actions()) {
            // Separators become dashes, so a failing check prints the whole menu as one readable
            // line.
            titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
            ratioSubmenu |= item->menu() && item->text() == QLatin1String("Aspect Ratio");
        }
        const QString trace = titles.join(u'|');
        if (testCase.first) {
            EXPECT_TRUE(titles.value(0).startsWith(QString::fromLatin1(testCase.first))) << trace.toStdString();
        } else if (!testCase.locked) {
            EXPECT_TRUE(titles.value(0).endsWith(QLatin1String("Aspect Ratio")) || titles.value(0).contains(QLatin1String("Aspect Ratio (")))
                << trace.toStdString();
        } else {
            EXPECT_FALSE(titles.value(0).contains(QLatin1String("Aspect Ratio"))) << trace.toStdString();
        }
        // "Show Info" stands for all the movie's commands: it is present exactly when they follow
        // the ratios.
        EXPECT_EQ(titles.contains(QStringLiteral("Show Info")), testCase.commands) << trace.toStdString();
        EXPECT_EQ(ratioSubmenu, testCase.ratioSubmenu) << trace.toStdString();
        closeMenu(menu, Qt::RightButton);
    }

    // Held, the menu opens too; a plain click locks or unlocks.
    setDefault(QStringLiteral("Player Window: Aspect Ratio Button Priority"), Value(qint64(0)));
    c().playbackController().setKeyboardModifiersOverride([] { return Qt::KeyboardModifiers(); });
    // The left button stays down while openMenu waits, and it is this waiting that makes the press
    // a hold.
    QMenu* held = openMenu(Qt::LeftButton);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->title(), QStringLiteral("Action"));
    closeMenu(held, Qt::LeftButton);
    // The last row of the table left the ratio unlocked, so the click has to lock it; comparing
    // with the value read here works from either state.
    const bool locked = c().isAspectRatioLocked();
    ASSERT_TRUE(showControls());
    QTest::mouseClick(lock, Qt::LeftButton, Qt::NoModifier, lock->rect().center());
    EXPECT_EQ(c().isAspectRatioLocked(), !locked);
    c().setAspectRatioLocked(false);
    // The defaults outlive the test, so the priority is removed and not just set to some value.
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Player Window: Aspect Ratio Button Priority"));
}

// ---- Still images played as one movie

namespace {

// Like the clip fixture, but no movie is chosen in SetUp: the test makes its own stills and starts
// them through the context menu.
class StillsAsMovie : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        testsupport::preparePlaybackController();
        platform::setAlertHandler([](const platform::Alert&) { return platform::AlertResponse{0, false}; });
        c().playbackController().installPlayerWindows();
        c().menuController().installContextMenus();
        // At 2 frames per second each still lasts half a second, long enough for a seek to land
        // well inside it.
        setDefault(QStringLiteral("Image Selection Movie: Frames Per Second"), Value(qint64(kFramesPerSecond)));
    }
    void TearDown() override
    {
        testsupport::releasePlaybackController();
        delete c().playbackController().dedicatedPlayerWindow().data();
        c().playbackController().setPlayerView(nullptr);
        platform::setAlertHandler(nullptr);
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Image Selection Movie: Frames Per Second"));
        ModelTest::TearDown();
    }
    // A still picture showing the number n the way the numbered clips show their frames.
    static PMMovieRepresentationOriginalPtr numberedStill(const QString& folder, int n)
    {
        const QByteArray rgb = fx::numberedFrames(1, n);
        // The image only wraps the bytes, so they must live until it has been saved. The line
        // length is given because QImage otherwise expects lines padded to four bytes, and these
        // are packed at three bytes per pixel.
        const QImage image(reinterpret_cast<const uchar*>(rgb.constData()), fx::kClipWidth, fx::kClipHeight, fx::kClipWidth * 3, QImage::Format_RGB888);
        const QString path = folder + QStringLiteral("/still %1.png").arg(n);
        EXPECT_TRUE(image.save(path));
        auto still = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
        still->userSettings()->setValue(QStringLiteral("Name"), QStringLiteral("still %1").arg(n));
        return still;
    }
    // Asked for anew at each use, because starting another movie may replace the player.
    static PMPlayerPtr player() { return c().playbackController().playerViewContent().moviePlayer; }
    static constexpr int kFramesPerSecond = 2;
};

} // namespace

// The numbers painted into the stills prove the order: after each seek, the frame shown must carry
// the number of the still that belongs to that time.
TEST_F(StillsAsMovie, TheFirstStillPlaysWithTheOthersAsItsFrames)
{
    // The second round starts while the movie of the first is still loaded, so replacing one set
    // of stills by another is covered too.
    for (const int count : {2, 3}) {
        SCOPED_TRACE(count);
        const QString folderPath = testsupport::makeTempDir(QStringLiteral("stills"));
        auto stills = Array::make();
        for (int n = 0; n < count; ++n)
            stills->append(Value(numberedStill(folderPath, n)));
        PMLibraryContainerPtr shown = folder(QStringLiteral("Stills %1").arg(count));
        for (const Value& still : *stills)
            shown->rawChildren()->append(still);
        library({Value(shown)});

        // The test owns the menu and keeps it until the end of the round, as the action found in
        // it is triggered further down.
        std::unique_ptr<QMenu> menu(c().menuController().contextMenuForGroupViewItems(stills, nullptr));
        QAction* playAsMovie = nullptr;
        for (QAction* item : menu->actions())
            if (item->text() == QLatin1String("Play as Movie"))
                playAsMovie = item;
        ASSERT_NE(playAsMovie, nullptr);
        playAsMovie->trigger();

        // The first still is the current movie, and it plays as a movie of every still once.
        EXPECT_EQ(c().playbackController().currentMovieRepresentation().objectPointer(), stills->at(0).objectPointer());
        ASSERT_TRUE(waitUntil([&] {
            return c().playbackController().currentMovieIsPlayable() && player() && player()->status() == platform::media::PlayerItemStatus::ReadyToPlay
                && player()->duration() > 0;
        }, 20000));
        // Two stills give 1 second and three give 1.5; a still left out or shown twice would be
        // half a second off.
        EXPECT_NEAR(player()->duration(), double(count) / kFramesPerSecond, 0.05);
        // A running movie could move on to the next still between the seek and the check.
        c().pause();
        for (int n = 0; n < count; ++n) {
            SCOPED_TRACE(n);
            // Each seek aims at the middle of a still's half second, away from the borders: still
            // 1 lasts from 0.5 to 1.0 and is looked for at 0.75.
            player()->seekToTime((n + 0.5) / kFramesPerSecond);
            // The frame arrives some time after the seek, so it is polled until its number fits.
            EXPECT_TRUE(waitUntil([&] { return fx::decodeFrameNumber(player()->currentFrame().convertToFormat(QImage::Format_RGB32)) == n; }))
                << fx::decodeFrameNumber(player()->currentFrame().convertToFormat(QImage::Format_RGB32));
        }
    }
}
