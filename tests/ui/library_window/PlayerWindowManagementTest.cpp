// Where the player goes (the dedicated window, the main window's player container, the
// presentation window) through the real controller, the titles that follow it, the fast
// buttons of short movies and closing the player.
#include "library/model/ModelFixture.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "platform/DelayedPerform.h"
#include "platform/media/Player.h"
#include "playback/PMMovieView.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackControls.h"
#include "playback/PMPlayerWindowGeometry.h"
#include "playback/PMPlayerWindows.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/kit/PMOptionalMenuButton.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtGui/QWindow>

#include "common/MediaFixtures.h"
#include "playback/PlaybackTestSupport.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QFile>
#include <QtTest/QTest>

using platform::Value;
namespace fx = testsupport::media;
using testsupport::waitUntil;

namespace {

class PlayerPlacementTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        testsupport::preparePlaybackController();
        PMMainController& c = mainController();
        m_a = PMMovieRepresentationOriginal::movieRepresentationWithPath(fx::fixtures().numbered());
        m_a->userSettings()->setValue(QStringLiteral("Name"), QStringLiteral("A"));
        m_group = folder(QStringLiteral("F"), {Value(m_a)});
        library({Value(m_group)});

        // A stand-in for the library window: a window with a player container beside the
        // library's side.
        m_main = new QWidget;
        auto* layout = new QHBoxLayout(m_main);
        layout->setContentsMargins(0, 0, 0, 40);
        layout->setSpacing(0);
        auto* side = new QWidget;
        side->setFixedWidth(250);
        layout->addWidget(side);
        m_container = new PMPlayerContainerView;
        layout->addWidget(m_container, 1);
        m_main->resize(700, 500);
        c.libraryLifecycle().setMainWindow(m_main);
        c.playbackController().installPlayerWindows();
    }
    void TearDown() override
    {
        testsupport::releasePlaybackController();
        PMMainController& c = mainController();
        delete c.playbackController().dedicatedPlayerWindow().data();
        delete m_main.data();
        c.playbackController().setPlayerView(nullptr);
        ModelTest::TearDown();
    }
    static void setSingleWindowMode(bool on) { platform::UserDefaults::standard().setBool(on, QStringLiteral("Single Window Mode")); }

    PMMovieRepresentationOriginalPtr m_a;
    PMLibraryContainerPtr m_group;
    QPointer<QWidget> m_main;
    QPointer<PMPlayerContainerView> m_container;
};

} // namespace

TEST_F(PlayerPlacementTest, PlacementMatrix)
{
    PMMainController& c = mainController();
    QWidget* dedicated = c.playbackController().dedicatedPlayerWindow();
    struct Case {
        bool single, presenting, movie;
        bool showsPlayer, computesGroupContent;
        QWidget* window; // where the movie view ends up (nullptr: where it was)
    } cases[] = {
        {false, false, true, false, true, dedicated},
        {false, false, false, false, true, nullptr},
        {false, true, true, false, true, nullptr},
        {false, true, false, false, true, nullptr},
        {true, false, true, true, false, m_main},
        {true, false, false, false, true, nullptr},
        {true, true, true, true, true, nullptr},
        {true, true, false, false, true, nullptr},
    };
    for (const Case& k : cases) {
        const std::string name = std::to_string(k.single) + std::to_string(k.presenting) + std::to_string(k.movie);
        // Each case starts from the movie view in the dedicated window, shown.
        setSingleWindowMode(false);
        c.playbackController().setPresenting(false);
        c.playbackController().setCurrentMovieRepresentation(Value(m_a));
        c.playbackController().updatePlayerPlacement();
        dedicated->show();
        ASSERT_EQ(c.playerWindow(), dedicated) << name;

        setSingleWindowMode(k.single);
        c.playbackController().setPresenting(k.presenting);
        c.playbackController().setCurrentMovieRepresentation(k.movie ? Value(m_a) : Value());
        const PMPlaybackController::PlayerPlacement p = c.playbackController().updatePlayerPlacement();
        EXPECT_EQ(p.showsPlayer, k.showsPlayer) << name;
        EXPECT_EQ(p.computesGroupContent, k.computesGroupContent) << name;
        EXPECT_EQ(c.playerWindow(), k.window ? k.window : dedicated) << name;
        // The dedicated window shows only for a movie outside single window mode and
        // presentation; the main window's player container only while it shows the player.
        EXPECT_EQ(dedicated->isVisible(), !k.single && !k.presenting && k.movie) << name;
        EXPECT_EQ(m_container->isVisibleTo(m_main), k.showsPlayer) << name;
    }
    c.playbackController().setPresenting(false);
    dedicated->hide();
}

TEST_F(PlayerPlacementTest, PlaysInTheMainWindowAndInItsOwn)
{
    PMMainController& c = mainController();
    auto* view = qobject_cast<PMMovieView*>(c.playbackController().playerView().data());
    ASSERT_TRUE(view);
    m_main->show();

    // Single window mode: the movie plays in the main window's container, whose title is
    // the movie's name; the dedicated window stays hidden.
    setSingleWindowMode(true);
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, true, false));
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable(); }, 10000));
    EXPECT_EQ(c.playerWindow(), m_main.data());
    EXPECT_TRUE(m_container->isAncestorOf(view));
    EXPECT_FALSE(c.playbackController().dedicatedPlayerWindow()->isVisible());
    EXPECT_EQ(m_main->windowTitle(), QStringLiteral("A"));
    // The main window keeps its place: it grows to the right only (the library keeps its
    // side), and sizing for a player size changes only the player area's share.
    const QRect before = m_main->geometry();
    const int containerWidth = m_container->width();
    c.resizeWindow(nullptr, QSizeF(containerWidth + 50, 300), false);
    EXPECT_EQ(m_main->geometry().x(), before.x());
    EXPECT_EQ(m_main->width(), before.width() + 50);
    EXPECT_EQ(m_main->geometry().top(), before.top()) << "the top edge stays";

    // Ending the movie shows the library again.
    c.chooseNoMovie();
    EXPECT_FALSE(m_container->isVisibleTo(m_main));
    EXPECT_EQ(m_main->windowTitle(), QStringLiteral("Pellis"));

    // Outside single window mode the movie plays in its own window, sized to the movie:
    // without a stored width it keeps the player area's width and takes the movie's
    // proportions.
    setSingleWindowMode(false);
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, true, false));
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable() && c.playbackController().dedicatedPlayerWindow()->isVisible(); }, 10000));
    EXPECT_EQ(c.playerWindow(), c.playbackController().dedicatedPlayerWindow().data());
    const QSizeF natural = c.libraryWindowController().currentPictureNaturalSize();
    ASSERT_FALSE(natural.isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(view->height() - view->width() * natural.height() / natural.width()) <= 1.5;
    }, 5000)) << view->width() << "x" << view->height() << " for " << natural.width() << "x" << natural.height() << " in "
               << c.playbackController().dedicatedPlayerWindow()->width() << "x" << c.playbackController().dedicatedPlayerWindow()->height() << " on "
               << screenForWindow(c.playbackController().dedicatedPlayerWindow())->availableGeometry().width() << "x"
               << screenForWindow(c.playbackController().dedicatedPlayerWindow())->availableGeometry().height() << " band " << platform::UserDefaults::standard().integerForKey(QStringLiteral("Window Playback Controls"));
    EXPECT_EQ(c.playbackController().dedicatedPlayerWindow()->windowTitle(), QStringLiteral("A"));
    EXPECT_EQ(m_main->windowTitle(), QStringLiteral("Pellis"));

    // Resized by the user, the window shows the ratio for a moment; with the lock on it
    // takes the picture's proportions once the user lets go, and remembers the width.
    QWidget* own = c.playbackController().dedicatedPlayerWindow();
    QTest::qWait(600);
    own->resize(own->width() - 100, own->height());
    EXPECT_TRUE(waitUntil([&] { return !c.playbackController().aspectRatioText().isEmpty(); }, 2000));
    EXPECT_TRUE(c.playbackController().aspectRatioText().endsWith(QStringLiteral(":1")));
    EXPECT_TRUE(waitUntil([&] { return !c.playbackController().aspectRatioWindow() || !c.playbackController().aspectRatioWindow()->isVisible(); }, 2000)) << "the read-out closes soon";
    c.setAspectRatioLocked(true);
    QTest::qWait(600);
    own->resize(700, own->height() + 40);
    EXPECT_TRUE(waitUntil([&] { return view->width() == 700 && std::abs(view->height() - 700 * natural.height() / natural.width()) <= 1; }, 3000))
        << view->width() << "x" << view->height();
    EXPECT_EQ(platform::UserDefaults::standard().doubleForKey(QStringLiteral("Player Width")), 700);
    c.setAspectRatioLocked(false);

    // Presenting moves the movie view into a full-screen window of its own and back.
    c.togglePresentation();
    EXPECT_TRUE(c.playbackController().isPresenting());
    QWidget* presentation = c.playerWindow();
    ASSERT_TRUE(presentation && presentation != c.playbackController().dedicatedPlayerWindow().data() && presentation != m_main.data());
    EXPECT_TRUE(waitUntil([&] { return presentation->isFullScreen(); }, 2000));
    c.togglePresentation();
    EXPECT_FALSE(c.playbackController().isPresenting());
    EXPECT_EQ(c.playerWindow(), c.playbackController().dedicatedPlayerWindow().data());

    // Closing the dedicated window ends the movie, and the window closes: a refused close
    // would cancel a quit that closes every window.
    EXPECT_TRUE(c.playbackController().dedicatedPlayerWindow()->close());
    EXPECT_TRUE(c.playbackController().currentMovieRepresentation().isNull());
    EXPECT_FALSE(c.playbackController().dedicatedPlayerWindow()->isVisible());
}

TEST(PlaybackControlsTest, FastButtonsLeaveShortMoviesAndStillImages)
{
    struct Case {
        bool still, playable;
        double duration;
        bool shows;
    } cases[] = {
        {false, true, 600, true}, {false, true, 5, true},   {false, true, 4.9, false},
        {false, true, 0, false},  {true, true, 600, false}, {false, false, 600, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PMPlaybackControlView::showsFastButtons(k.still, k.playable, k.duration), k.shows) << k.still << k.playable << k.duration;

    // Hiding them moves previous and next inwards by their own widths; showing them again
    // moves them back.
    PMPlaybackControlView bar;
    bar.resize(600, 61);
    bar.show();
    const int previous = bar.previousButton()->x(), next = bar.nextButton()->x();
    bar.setShowsFastButtons(false);
    EXPECT_TRUE(bar.windBackwardButton()->isHidden());
    EXPECT_FALSE(bar.windForwardButton()->isEnabled());
    EXPECT_EQ(bar.previousButton()->x(), previous + bar.previousButton()->width());
    EXPECT_EQ(bar.nextButton()->x(), next - bar.nextButton()->width());
    bar.setShowsFastButtons(true);
    EXPECT_FALSE(bar.windBackwardButton()->isHidden());
    EXPECT_EQ(bar.previousButton()->x(), previous);
    EXPECT_EQ(bar.nextButton()->x(), next);
}

TEST(WindowSizingTest, SizeStringsReadBackAndRefuseGarbage)
{
    EXPECT_EQ(PMStringFromSize(QSizeF(800, 450.5)), QStringLiteral("{800, 450.5}"));
    EXPECT_EQ(*PMSizeFromString(QStringLiteral("{800, 450.5}")), QSizeF(800, 450.5));
    EXPECT_EQ(*PMSizeFromString(QStringLiteral(" {12,34} ")), QSizeF(12, 34));
    for (const char* bad : {"", "800x450", "{800}", "{a, b}", "{nan, 3}", "{-4, 3}", "{1, 2, 3}"})
        EXPECT_FALSE(PMSizeFromString(QString::fromLatin1(bad))) << bad;
}

TEST(PlaybackControlsTest, SideControlsStepAsideNearTheTransport)
{
    // A wide bar shows the presentation toggle, the lock and the volume; a narrow one hides
    // whatever would come within 22 points of the transport group.
    PMPlaybackControlView bar;
    bar.resize(700, 61);
    bar.show();
    EXPECT_TRUE(bar.presentationSwitch()->isVisible());
    EXPECT_TRUE(bar.aspectRatioLockSwitch()->isVisible());
    EXPECT_TRUE(bar.volumeSlider()->isVisible());
    bar.resize(250, 61);
    testsupport::runQueuedWork(); // the layout the resize asked for
    EXPECT_FALSE(bar.aspectRatioLockSwitch()->isVisible());
    EXPECT_FALSE(bar.volumeSlider()->isVisible());
    // Asked to hide, the lock stays hidden however wide the bar is.
    bar.resize(700, 61);
    bar.setShowsAspectRatioLockSwitch(false);
    EXPECT_FALSE(bar.aspectRatioLockSwitch()->isVisible());
    EXPECT_TRUE(bar.presentationSwitch()->isVisible());
    bar.setPresenting(true);
    EXPECT_EQ(bar.presentationSwitch()->toolTip(), QStringLiteral("Exit Full Screen"));
}

// The stored size of the library ("Custom Size") is the grid's: a movie played in the library
// window sizes it to the movie, and the user resizing it then stores nothing; when the movie
// closes, the library comes back at its own size.
TEST_F(PlayerPlacementTest, TheLibrarysStoredSizeIsTheGridsNotTheMovies)
{
    PMMainController& c = mainController();
    auto& d = platform::UserDefaults::standard();
    QHash<QString, Value> kept;
    for (const QString& key : d.persistentDomain()->keys())
        kept.insert(key, d.objectForKey(key));
    // The real library window in place of the stand-in.
    delete m_main.data();
    auto* main = static_cast<PMMainWindow*>(PMLibraryWindowController::makeMainWindow(nullptr));
    m_main = main;
    main->resize(1000, 600);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    // The window's own frame, stored as the user sizes it, for the next start to bring back.
    const QString frameKey = QStringLiteral("NSWindow Frame PMMPPlayerWindow");
    const auto frameText = [](const QRect& g) { return QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()); };
    main->resize(1000, 610);
    ASSERT_TRUE(waitUntil([&] { return d.stringForKey(frameKey) == frameText(main->geometry()) && main->height() == 610; }, 5000));
    c.saveMainWindowSize();
    const QString gridSize = d.stringForKey(QStringLiteral("Custom Size"));
    ASSERT_FALSE(gridSize.isEmpty());
    const QString gridFrame = d.stringForKey(frameKey);
    const QSizeF gridArea = c.libraryWindowController().playerAreaSizeOfWindow(main, nullptr);

    setSingleWindowMode(true);
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, true, false));
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable() && main->playerContainerView()->isVisible(); }, 10000));
    // The user makes the window larger while the movie plays.
    QTest::qWait(600); // past the window manager's answer to the program's own sizing
    const QSize playing = main->size();
    main->resize(playing.width() + 120, playing.height() + 90);
    ASSERT_TRUE(waitUntil([&] { return main->size() != playing; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(d.stringForKey(QStringLiteral("Custom Size")), gridSize) << "a resize while the movie fills the window is stored";
    EXPECT_EQ(d.stringForKey(frameKey), gridFrame) << "the movie's frame is stored as the library window's";
    // Closing the window with the movie in it (the end of the program) keeps the library's.
    Q_EMIT main->closing();
    EXPECT_EQ(d.stringForKey(frameKey), gridFrame);

    c.chooseNoMovie();
    ASSERT_FALSE(main->playerContainerView()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return c.libraryWindowController().playerAreaSizeOfWindow(main, nullptr).toSize() == gridArea.toSize(); }, 5000))
        << "the library keeps the movie's size: " << c.libraryWindowController().playerAreaSizeOfWindow(main, nullptr).width() << "x"
        << c.libraryWindowController().playerAreaSizeOfWindow(main, nullptr).height() << " for " << gridArea.width() << "x" << gridArea.height();
    EXPECT_EQ(d.stringForKey(QStringLiteral("Custom Size")), gridSize);
    // The grid back: the window's frame is the library's own again, and stored.
    EXPECT_TRUE(waitUntil([&] { return d.stringForKey(frameKey) == frameText(main->geometry()); }, 5000)) << d.stringForKey(frameKey).toStdString();
    // The ratio read-out the resize showed closes by itself.
    EXPECT_TRUE(waitUntil([&] { return !c.playbackController().aspectRatioWindow() || !c.playbackController().aspectRatioWindow()->isVisible(); }, 3000));
    // The player's view goes back to its own window before the library window goes: later
    // tests play in it.
    setSingleWindowMode(false);
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, true, false));
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().dedicatedPlayerWindow()->isVisible(); }, 10000));
    c.chooseNoMovie();
    c.playbackController().dedicatedPlayerWindow()->hide();
    // Later tests find no library window and none of the settings it stored.
    delete main;
    c.libraryLifecycle().setMainWindow(nullptr);
    for (const QString& key : d.persistentDomain()->keys())
        if (!kept.contains(key))
            d.removeObjectForKey(key);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        d.setObject(it.value(), it.key());
}

TEST_F(PlayerPlacementTest, PointerMovementAndTheHoverPriority)
{
    PMMainController& c = mainController();
    c.playbackController().setCurrentMovieRepresentation(Value(m_a));
    c.playbackController().updatePlayerPlacement();
    QWidget* window = c.playbackController().dedicatedPlayerWindow();
    window->setGeometry(100, 100, 400, 300);
    window->show();
    window->activateWindow();
    if (!waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 1000))
        GTEST_SKIP() << "the platform never activates the application";
    const QPoint inside = window->frameGeometry().center();
    const QPoint elsewhere = window->frameGeometry().bottomRight() + QPoint(50, 50);
    struct Case {
        int priority;
        bool inside, elsewhere;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    auto& d = platform::UserDefaults::standard();
    for (const Case& k : cases) {
        d.setInteger(k.priority, QStringLiteral("Hover Playback Controls Priority"));
        EXPECT_EQ(c.showWindowChromeAndPlaybackControlsByFadingIn(false, &inside), k.inside) << k.priority;
        EXPECT_EQ(c.showWindowChromeAndPlaybackControlsByFadingIn(false, &elsewhere), k.elsewhere) << k.priority;
    }
    // Without an event (the pointer over the picture itself) the controls always come.
    d.setInteger(0, QStringLiteral("Hover Playback Controls Priority"));
    EXPECT_TRUE(c.showWindowChromeAndPlaybackControlsByFadingIn(false, nullptr));

    // Real pointer moves reach it with their place: a move beside the window brings the
    // controls back only where the priority allows it.
    auto moveTo = [&](QPoint global) {
        QMouseEvent move(QEvent::MouseMove, QPointF(window->mapFromGlobal(global)), QPointF(global), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->windowHandle(), &move);
    };
    c.playbackController().setPlaybackControlsAreVisible(false);
    moveTo(elsewhere);
    EXPECT_FALSE(c.playbackController().playbackControlsAreVisible()) << "priority 0";
    d.setInteger(2, QStringLiteral("Hover Playback Controls Priority"));
    moveTo(elsewhere);
    EXPECT_TRUE(c.playbackController().playbackControlsAreVisible()) << "priority 2";
    d.removeObjectForKey(QStringLiteral("Hover Playback Controls Priority"));
    window->hide();
}

TEST_F(PlayerPlacementTest, HoveringControlsFadeInAndOut)
{
    PMMainController& c = mainController();
    auto& d = platform::UserDefaults::standard();
    d.setInteger(0, QStringLiteral("Window Playback Controls"));
    c.playbackController().setCurrentMovieRepresentation(Value(m_a));
    c.playbackController().updatePlayerPlacement();
    QWidget* window = c.playbackController().dedicatedPlayerWindow();
    window->setGeometry(100, 100, 400, 300);
    window->show();
    auto* controls = window->findChild<PMPlaybackControlWindow*>();
    ASSERT_TRUE(controls);
    c.hidePlaybackControlWindow();
    ASSERT_TRUE(waitUntil([&] { return !controls->isVisible(); }, 5000));
    // Fading in: shown at once, transparent at first, then at full strength.
    c.showPlaybackControlsByFadingIn(true);
    EXPECT_TRUE(controls->isVisible());
    EXPECT_LT(controls->windowOpacity(), 0.9);
    EXPECT_TRUE(waitUntil([&] { return controls->windowOpacity() > 0.99; }, 5000));
    // Hiding fades out before the window goes.
    c.hidePlaybackControlWindow();
    EXPECT_TRUE(controls->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !controls->isVisible(); }, 5000));
    // Without a fade, at once.
    c.showPlaybackControlsByFadingIn(false);
    EXPECT_DOUBLE_EQ(controls->windowOpacity(), 1.0);
    d.removeObjectForKey(QStringLiteral("Window Playback Controls"));
    window->hide();
}

TEST_F(PlayerPlacementTest, HoveringControlsStayBehindAWindowInFrontOfThePlayer)
{
    PMMainController& c = mainController();
    auto& d = platform::UserDefaults::standard();
    d.setInteger(0, QStringLiteral("Window Playback Controls"));
    d.setInteger(2, QStringLiteral("Hover Playback Controls Priority"));
    c.playbackController().setCurrentMovieRepresentation(Value(m_a));
    c.playbackController().updatePlayerPlacement();
    QWidget* window = c.playbackController().dedicatedPlayerWindow();
    window->setGeometry(100, 100, 400, 300);
    window->show();
    window->activateWindow();
    if (!waitUntil([&] { return window->isActiveWindow(); }, 2000))
        GTEST_SKIP() << "the platform never activates a window";
    auto* controls = window->findChild<PMPlaybackControlWindow*>();
    ASSERT_TRUE(controls);
    c.showPlaybackControlsByFadingIn(false);
    ASSERT_TRUE(controls->isVisible());
    ASSERT_TRUE(controls->windowHandle());
    EXPECT_EQ(controls->windowHandle()->transientParent(), window->windowHandle()) << "stacked with the player's window";

    // Another window (the library window, a panel) comes in front of the picture: the
    // controls go, and neither a request nor the pointer over the player's place brings them
    // over that window.
    QWidget panel;
    panel.setGeometry(150, 150, 300, 200);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return panel.isActiveWindow(); }, 2000));
    EXPECT_FALSE(controls->isVisible()) << "covered";
    c.showPlaybackControlsByFadingIn(false);
    const QPoint inside = window->frameGeometry().center();
    c.showWindowChromeAndPlaybackControlsByFadingIn(false, &inside);
    EXPECT_FALSE(controls->isVisible()) << "still covered";

    // In front but beside the picture, the window leaves the controls their place.
    panel.move(window->frameGeometry().right() + 50, 100);
    ASSERT_TRUE(waitUntil([&] { return !panel.frameGeometry().intersects(window->frameGeometry()); }, 2000));
    c.showPlaybackControlsByFadingIn(false);
    EXPECT_TRUE(controls->isVisible()) << "uncovered";

    // Over the picture again, then the player's window in front: the controls are back.
    panel.move(150, 150);
    ASSERT_TRUE(waitUntil([&] { return panel.frameGeometry().intersects(window->frameGeometry()); }, 2000));
    c.showPlaybackControlsByFadingIn(false);
    EXPECT_FALSE(controls->isVisible());
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, 2000));
    c.showPlaybackControlsByFadingIn(false);
    EXPECT_TRUE(controls->isVisible()) << "the player in front";

    c.playbackController().setCurrentMovieRepresentation(Value());
    d.removeObjectForKey(QStringLiteral("Window Playback Controls"));
    d.removeObjectForKey(QStringLiteral("Hover Playback Controls Priority"));
    window->hide();
}

TEST_F(PlayerPlacementTest, HoveringControlsNeverFloatOverTheGrid)
{
    PMMainController& c = mainController();
    auto& d = platform::UserDefaults::standard();
    d.setInteger(0, QStringLiteral("Window Playback Controls"));
    d.setInteger(2, QStringLiteral("Hover Playback Controls Priority"));
    setSingleWindowMode(true);
    m_main->setGeometry(100, 100, 700, 500);
    m_main->show();
    auto* controls = m_main->window()->findChild<PMPlaybackControlWindow*>();
    if (!controls)
        controls = c.playbackController().dedicatedPlayerWindow()->findChild<PMPlaybackControlWindow*>();
    ASSERT_TRUE(controls);
    // A fresh start: no movie, the library window shows its grid.
    c.showPlaybackControlsByFadingIn(false);
    EXPECT_FALSE(controls->isVisible()) << "no movie";

    // A movie in the library window: the controls float over it.
    c.playbackController().setCurrentMovieRepresentation(Value(m_a));
    c.playbackController().updatePlayerPlacement();
    ASSERT_TRUE(m_container->isVisible());
    c.showPlaybackControlsByFadingIn(false);
    EXPECT_TRUE(controls->isVisible());

    // The grid takes the player's place (the movie stays the current one): the controls go,
    // and neither a request nor the pointer brings them back over the grid.
    m_container->hide();
    EXPECT_FALSE(controls->isVisible()) << "gone with the picture";
    c.showPlaybackControlsByFadingIn(false);
    const QPoint inside = m_main->frameGeometry().center();
    c.showWindowChromeAndPlaybackControlsByFadingIn(false, &inside);
    EXPECT_FALSE(controls->isVisible()) << "nothing to float over";

    // The picture back: so are the controls.
    m_container->show();
    c.showPlaybackControlsByFadingIn(false);
    EXPECT_TRUE(controls->isVisible());
    c.playbackController().setCurrentMovieRepresentation(Value());
    setSingleWindowMode(false);
    d.removeObjectForKey(QStringLiteral("Window Playback Controls"));
    d.removeObjectForKey(QStringLiteral("Hover Playback Controls Priority"));
    m_main->hide();
}

TEST_F(PlayerPlacementTest, ClosingTheLibraryWindowHidesItWhileAPlayerRemains)
{
    PMMainController& c = mainController();
    auto& d = platform::UserDefaults::standard();
    m_main->setWindowTitle(QStringLiteral("Pellis"));
    m_main->show();
    QWidget* player = c.playbackController().dedicatedPlayerWindow();
    player->setWindowTitle(QStringLiteral("A"));
    player->show();
    // A player remains: the library window only hides, unless the user asked otherwise.
    EXPECT_FALSE(c.playbackController().closingWindowEndsProgram(m_main));
    d.setBool(true, QStringLiteral("Quit On Close"));
    EXPECT_TRUE(c.playbackController().closingWindowEndsProgram(m_main));
    d.removeObjectForKey(QStringLiteral("Quit On Close"));
    // The last window shown: nothing would be left to reach the program by.
    player->hide();
    EXPECT_TRUE(c.playbackController().closingWindowEndsProgram(m_main));
    // Never while files are being moved into the library.
    c.importController().setNumberOfRemainingItemsMovingToLibraryFolder(1);
    EXPECT_FALSE(c.playbackController().closingWindowEndsProgram(m_main));
    c.importController().setNumberOfRemainingItemsMovingToLibraryFolder(0);
    m_main->hide();
}

TEST_F(PlayerPlacementTest, AClickOnTheTimeBarOfTheBandSeeksThere)
{
    PMMainController& c = mainController();
    auto& d = platform::UserDefaults::standard();
    d.setInteger(-1, QStringLiteral("Window Playback Controls")); // a fixed band below the movie
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, false, false));
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable() && c.playbackController().dedicatedPlayerWindow()->isVisible(); }, 10000));
    PMMovieTimeSlider* bar = nullptr;
    for (auto* slider : c.playbackController().dedicatedPlayerWindow()->findChildren<PMMovieTimeSlider*>())
        if (slider->isVisible())
            bar = slider;
    ASSERT_TRUE(bar) << "the band's time bar shows";
    const PMPlayerPtr& player = c.playbackController().playerViewContent().moviePlayer;
    ASSERT_TRUE(player);
    const double duration = player->duration();
    ASSERT_GT(duration, 1.0);
    // A click (no drag) three quarters along the bar, which reaches the band's edges.
    const QPoint at(int(bar->width() * 0.75 + bar->x() * 0.5), bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, at);
    const double wanted = (at.x() + bar->x()) / (bar->width() + 2.0 * bar->x()) * duration;
    EXPECT_TRUE(waitUntil([&] { return std::abs(player->currentTime() - wanted) < 0.3; }, 5000))
        << player->currentTime() << " for " << wanted;
    d.removeObjectForKey(QStringLiteral("Window Playback Controls"));
    c.playbackController().dedicatedPlayerWindow()->hide();
}

TEST_F(PlayerPlacementTest, TheClosedLibraryWindowComesBackWhenThePlayerGoes)
{
    PMMainController& c = mainController();
    QWidget* player = c.playbackController().dedicatedPlayerWindow();
    player->setWindowTitle(QStringLiteral("A"));
    player->show();
    // The user closed the library window while the movie played.
    m_main->setWindowTitle(QStringLiteral("Pellis"));
    m_main->setProperty(kPMLibraryWindowClosedProperty, true);
    m_main->hide();
    // The movie ends: the player goes, and the library window is back.
    player->hide();
    EXPECT_TRUE(waitUntil([&] { return m_main->isVisible(); }, 2000));
    EXPECT_FALSE(m_main->property(kPMLibraryWindowClosedProperty).toBool());
    // A library window that was never closed by the user stays as it is.
    m_main->hide();
    player->show();
    player->hide();
    QTest::qWait(50);
    EXPECT_FALSE(m_main->isVisible());
}

TEST_F(PlayerPlacementTest, ScaleCommandsSizeThePlayer)
{
    PMMainController& c = mainController();
    auto* view = qobject_cast<PMMovieView*>(c.playbackController().playerView().data());
    ASSERT_TRUE(view);
    setSingleWindowMode(false);
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, true, false));
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable() && c.playbackController().dedicatedPlayerWindow()->isVisible(); }, 10000));
    const QSizeF natural = c.libraryWindowController().currentPictureNaturalSize();
    ASSERT_FALSE(natural.isEmpty());

    // Presets and half steps size the picture to its natural size (64 points wide) times
    // the scale.
    const auto widthIs = [&](double scale) {
        return waitUntil([&] { return std::abs(view->width() - scale * natural.width()) <= 1; }, 3000);
    };
    c.setScale(400);
    EXPECT_TRUE(widthIs(4)) << view->width();
    EXPECT_EQ(c.playbackController().currentScaleTitle(), QStringLiteral("Current Size: 400%"));
    c.increaseScale();
    EXPECT_DOUBLE_EQ(c.playbackController().currentMagnification(), 4.5);
    EXPECT_TRUE(widthIs(4.5)) << view->width();
    for (const double expected : {4.0, 3.5, 3.0, 2.5}) {
        c.decreaseScale();
        EXPECT_DOUBLE_EQ(c.playbackController().currentMagnification(), expected);
    }
    // At 2.5 (160 points) the window is at its smallest width, the one that holds the
    // controls whole: a further step cannot shrink it, so the scale stays.
    ASSERT_TRUE(waitUntil([&] { return view->width() == PMPlaybackControlView::wholeTransportWidth(); }, 3000)) << view->width();
    c.decreaseScale();
    EXPECT_DOUBLE_EQ(c.playbackController().currentMagnification(), 2.5);
    EXPECT_DOUBLE_EQ(c.playbackController().currentMagnificationQuantum(), 2.5);

    // Presenting refuses scale commands and leaves the scale as it was.
    const double before = c.playbackController().currentMagnification();
    c.togglePresentation();
    ASSERT_TRUE(c.playbackController().isPresenting());
    c.increaseScale();
    c.setScale(200);
    EXPECT_DOUBLE_EQ(c.playbackController().currentMagnification(), before);
    // A double click on the picture alternates filling and fitting the screen.
    const qint64 mode = platform::UserDefaults::standard().integerForKey(QStringLiteral("Presentation Mode"));
    c.playbackController().togglePresentationFromPicture(2);
    EXPECT_TRUE(c.playbackController().isPresenting());
    EXPECT_NE(platform::UserDefaults::standard().integerForKey(QStringLiteral("Presentation Mode")) == 1, mode == 1);
    c.playbackController().togglePresentationFromPicture(3);
    EXPECT_FALSE(c.playbackController().isPresenting());
}

namespace {

// The control bars of the player (the floating one and the band).
QList<PMPlaybackControlView*> controlBars()
{
    QList<PMPlaybackControlView*> bars;
    const PMPlaybackController& p = mainController().playbackController();
    for (QWidget* w : p.playbackControlViews())
        if (auto* bar = qobject_cast<PMPlaybackControlView*>(w))
            bars << bar;
    return bars;
}

// The brightest pixel of a button's picture.
int brightest(QWidget* button)
{
    const QImage image = button->grab().toImage();
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)) * QColor(image.pixel(x, y)).value() / 255);
    return most;
}

// The columns of near-white pixels (the texts) in the left third of a grab.
int leftTextWidth(const QImage& image)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width() / 3; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (QColor(image.pixel(x, y)).value() > 200) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

} // namespace

TEST_F(PlayerPlacementTest, PreviousAndNextFollowThePlaylistAndWhatCannotPlayShowsNoPlayControls)
{
    PMMainController& c = mainController();
    setSingleWindowMode(true);
    m_main->show();
    ASSERT_FALSE(controlBars().isEmpty());
    const auto choose = [&](const PMMovieRepresentationOriginalPtr& movie, bool playable) {
        ASSERT_TRUE(c.chooseMovieRepresentation(Value(movie), false, false, false, false));
        ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable() == playable; }, 10000));
        c.updateButtons();
    };
    // Alone in its group: neither button shows.
    choose(m_a, true);
    for (PMPlaybackControlView* bar : controlBars()) {
        EXPECT_TRUE(bar->previousButton()->isHidden());
        EXPECT_TRUE(bar->nextButton()->isHidden());
        EXPECT_FALSE(bar->playPauseSwitch()->isHidden());
        EXPECT_FALSE(bar->timeSlider()->isHidden());
    }

    // First, middle and last of three: each button enabled by its own neighbour.
    auto b = PMMovieRepresentationOriginal::movieRepresentationWithPath(fx::fixtures().rotated());
    auto d = PMMovieRepresentationOriginal::movieRepresentationWithPath(fx::fixtures().tagged());
    b->userSettings()->setValue(QStringLiteral("Name"), QStringLiteral("B"));
    d->userSettings()->setValue(QStringLiteral("Name"), QStringLiteral("D"));
    m_group->rawChildren()->append(Value(b));
    m_group->rawChildren()->append(Value(d));
    c.invalidateLibraryDependencies();
    struct Case {
        PMMovieRepresentationOriginalPtr movie;
        bool previous, next;
    } cases[] = {{m_a, false, true}, {b, true, true}, {d, true, false}};
    for (const Case& k : cases) {
        choose(k.movie, true);
        for (PMPlaybackControlView* bar : controlBars()) {
            const QString name = k.movie->displayName();
            EXPECT_FALSE(bar->previousButton()->isHidden()) << name.toStdString();
            EXPECT_FALSE(bar->nextButton()->isHidden()) << name.toStdString();
            EXPECT_EQ(bar->previousButton()->isEnabled(), k.previous) << name.toStdString();
            EXPECT_EQ(bar->nextButton()->isEnabled(), k.next) << name.toStdString();
            EXPECT_EQ(bar->previousButton()->toolTip(), k.previous ? QStringLiteral("Previous File") : QString()) << name.toStdString();
            EXPECT_EQ(bar->nextButton()->toolTip(), k.next ? QStringLiteral("Next File") : QString()) << name.toStdString();
            // A disabled one reads as such on the dark bar: its glyph is faint.
            if (k.previous != k.next) {
                QWidget* off = k.previous ? bar->nextButton() : bar->previousButton();
                QWidget* on = k.previous ? bar->previousButton() : bar->nextButton();
                EXPECT_LT(brightest(off) + 60, brightest(on)) << name.toStdString();
            }
        }
    }

    // Text in a movie's clothes cannot play: no play/pause switch, no time slider.
    auto text = PMMovieRepresentationOriginal::movieRepresentationWithPath(fx::fixtures().textFile());
    library({Value(folder(QStringLiteral("Notes"), {Value(text)}))});
    choose(text, false);
    for (PMPlaybackControlView* bar : controlBars()) {
        EXPECT_TRUE(bar->playPauseSwitch()->isHidden());
        EXPECT_FALSE(bar->playPauseSwitch()->isEnabled());
        EXPECT_TRUE(bar->timeSlider()->isHidden());
        EXPECT_TRUE(bar->previousButton()->isHidden());
    }
    c.chooseNoMovie();
}

TEST_F(PlayerPlacementTest, ANarrowPlayerWindowKeepsItsTransportButtonsWhole)
{
    // A tall picture cropped to a strip, or the user narrowing the window: however narrow
    // the window is asked to be, the band under the movie holds every transport button.
    PMMainController& c = mainController();
    auto& d = platform::UserDefaults::standard();
    d.setInteger(-1, QStringLiteral("Window Playback Controls")); // a fixed band below the movie
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, false, false));
    QWidget* own = c.playbackController().dedicatedPlayerWindow();
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable() && own->isVisible(); }, 10000));
    const QSize before = own->size();
    own->resize(60, 600);
    PMPlaybackControlView* band = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (PMPlaybackControlView* bar : controlBars())
            if (bar->isVisible() && bar->window() == own)
                band = bar;
        return band && band->width() == own->width();
    }, 5000));
    int shown = 0;
    for (QWidget* button : {static_cast<QWidget*>(band->previousButton()), static_cast<QWidget*>(band->windBackwardButton()),
                            static_cast<QWidget*>(band->playPauseSwitch()), static_cast<QWidget*>(band->windForwardButton()),
                            static_cast<QWidget*>(band->nextButton())})
        if (!button->isHidden()) {
            ++shown;
            EXPECT_TRUE(band->rect().contains(button->geometry())) << button->toolTip().toStdString() << " at " << button->x() << " in a band of "
                                                                   << band->width();
        }
    EXPECT_GE(shown, 1);
    d.removeObjectForKey(QStringLiteral("Window Playback Controls"));
    // The player's window outlives the test: later tests find it at its usual size.
    own->resize(before);
    own->hide();
}

TEST_F(PlayerPlacementTest, TheRotateButtonShowsTheTurnAClickMakes)
{
    PMMainController& c = mainController();
    auto& d = platform::UserDefaults::standard();
    setSingleWindowMode(true);
    m_main->show();
    auto still = PMMovieRepresentationOriginal::movieRepresentationWithPath(fx::fixtures().stillJPEG());
    library({Value(folder(QStringLiteral("Stills"), {Value(still)})), Value(m_group)});
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(still), false, false, false, false));
    ASSERT_TRUE(waitUntil([&] { return bool(c.playbackController().playerViewContent().movieReplacingImage); }, 10000));
    ASSERT_FALSE(controlBars().isEmpty());
    const QList<PMPlaybackControlView*> bars = controlBars();
    struct Case {
        bool counterclockwise;
        Qt::KeyboardModifiers keys;
        bool mirrored;
        const char* label;
    } cases[] = {
        {false, Qt::NoModifier, false, ""},
        {false, Qt::AltModifier, true, ""},
        {true, Qt::NoModifier, true, ""},
        {true, Qt::AltModifier, false, ""},
        {false, Qt::ControlModifier, false, "1°"},
        {false, Qt::ControlModifier | Qt::ShiftModifier, false, "10°"},
        {true, Qt::ControlModifier | Qt::ShiftModifier, true, "10°"},
    };
    for (const Case& k : cases) {
        d.setBool(k.counterclockwise, QStringLiteral("Rotate Counterclockwise"));
        const qint64 before = bars.first()->rotateButton()->icon().cacheKey();
        c.modifierFlagsChanged(k.keys); // what the key watcher reports as keys go down
        for (PMPlaybackControlView* bar : bars) {
            EXPECT_EQ(bar->rotateButtonMirrored(), k.mirrored) << k.counterclockwise << int(k.keys);
            EXPECT_EQ(bar->rotateButtonLabel(), QString::fromUtf8(k.label)) << k.counterclockwise << int(k.keys);
        }
        Q_UNUSED(before);
    }
    // The picture changes with the look: the labelled arrow differs from the plain one.
    d.setBool(false, QStringLiteral("Rotate Counterclockwise"));
    c.modifierFlagsChanged(Qt::NoModifier);
    const QImage plain = bars.first()->rotateButton()->icon().pixmap(22, 22).toImage();
    c.modifierFlagsChanged(Qt::ControlModifier);
    EXPECT_NE(bars.first()->rotateButton()->icon().pixmap(22, 22).toImage(), plain);
    c.modifierFlagsChanged(Qt::AltModifier);
    EXPECT_EQ(bars.first()->rotateButton()->icon().pixmap(22, 22).toImage(), plain.mirrored(true, false));

    // A movie turns by quarter turns only: Ctrl shows no angle.
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, false, false));
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable() && !c.playbackController().playerViewContent().movieReplacingImage; }, 10000));
    c.modifierFlagsChanged(Qt::ControlModifier);
    for (PMPlaybackControlView* bar : bars)
        EXPECT_EQ(bar->rotateButtonLabel(), QString());
    c.modifierFlagsChanged(Qt::NoModifier);
    d.removeObjectForKey(QStringLiteral("Rotate Counterclockwise"));
    c.chooseNoMovie();
}

TEST_F(PlayerPlacementTest, TheWindButtonsLightUpWithTheRate)
{
    struct Case {
        double rate;
        int backward, forward;
    } cases[] = {{1, 0, 0}, {1.5, 0, 0}, {2, 0, 2}, {0, 0, 0}, {-0.5, 0, 0}, {-1, 1, 0}, {-1.5, 1, 0}, {-2, 2, 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(PMPlaybackControlView::windBackwardEmphasis(k.rate), k.backward) << k.rate;
        EXPECT_EQ(PMPlaybackControlView::windForwardEmphasis(k.rate), k.forward) << k.rate;
    }
    // Double speed tints the forward button; paused, it is white again.
    PMMainController& c = mainController();
    setSingleWindowMode(true);
    m_main->show();
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, true, false));
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable(); }, 10000));
    ASSERT_FALSE(controlBars().isEmpty());
    PMPlaybackControlView* bar = controlBars().first();
    const auto centre = [bar] {
        const QImage image = bar->windForwardButton()->icon().pixmap(22, 22).toImage();
        // The middle of the second triangle.
        return image.pixelColor(14, 11);
    };
    c.play();
    c.updatePlaybackControlVisibility();
    const QColor plain = centre();
    ASSERT_GT(plain.alpha(), 0);
    EXPECT_GT(plain.lightness(), 200);
    c.playAtDoubleSpeed(); // the menu's "Play at Double Speed"
    ASSERT_TRUE(waitUntil([&] {
        c.updatePlaybackControlVisibility();
        return c.playbackController().playerViewContent().moviePlayer && c.playbackController().playerViewContent().moviePlayer->rate() > 1.5;
    }, 5000));
    EXPECT_NE(centre().rgb(), plain.rgb()) << "the forward button lights up at double speed";
    c.pause();
    c.updatePlaybackControlVisibility();
    EXPECT_EQ(centre().rgb(), plain.rgb());
    c.chooseNoMovie();
}

TEST_F(PlayerPlacementTest, TheTimeTextsUseTheLargeContentFontAndTheBandEndsInARoundedOutline)
{
    PMMainController& c = mainController();
    auto& d = platform::UserDefaults::standard();
    d.setInteger(-1, QStringLiteral("Window Playback Controls")); // a fixed band below the movie
    d.setBool(true, QStringLiteral("Always Draw Time Slider Text As Badges"));
    ASSERT_TRUE(c.chooseMovieRepresentation(Value(m_a), false, false, false, false));
    ASSERT_TRUE(waitUntil([&] { return c.playbackController().currentMovieIsPlayable() && c.playbackController().dedicatedPlayerWindow()->isVisible(); }, 10000));
    PMMovieTimeSlider* slider = nullptr;
    for (auto* s : c.playbackController().dedicatedPlayerWindow()->findChildren<PMMovieTimeSlider*>())
        if (s->isVisible())
            slider = s;
    ASSERT_TRUE(slider);
    const auto grabWithContentFont = [&](long long size) {
        d.setInteger(size, QStringLiteral("Content Font Size"));
        c.updateLibraryAndInvalidateDependencies(false, false, false);
        return slider->parentWidget()->grab(slider->geometry()).toImage();
    };
    const int small = leftTextWidth(grabWithContentFont(1));
    const int large = leftTextWidth(grabWithContentFont(2));
    EXPECT_GT(small, 0);
    EXPECT_GT(large, small) << "the elapsed time is drawn larger";

    // The band meets the window's bottom edge: its upper corners are rounded, so the
    // outline runs below the top edge a little way in from the band's side.
    ASSERT_GE(slider->mapTo(slider->window(), QPoint(0, slider->height())).y(), slider->window()->height());
    QImage image(slider->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    slider->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    ASSERT_EQ(slider->x(), 0) << "the band's slider reaches its left edge";
    const auto firstDrawnRow = [&image](int x) {
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 0)
                return y;
        return -1;
    };
    EXPECT_EQ(firstDrawnRow(image.width() / 2), 0) << "the outline's top edge";
    const int corner = firstDrawnRow(2);
    EXPECT_GT(corner, 1) << "the rounded corner leaves the very corner empty";
    EXPECT_LT(corner, 10);

    // In the floating controls the bar keeps inside their rounded corners: the playhead at
    // the start shows along the left edge, but not in the corner. Earlier tests may have
    // left floating controls of other players, whose bars hold no movie and draw no playhead.
    c.pause();
    c.playbackController().setTimeSliderCurrentTimeValue(0);
    int withPlayhead = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* floating = qobject_cast<PMPlaybackControlWindow*>(w);
        if (!floating)
            continue;
        ASSERT_GT(floating->cornerRadius(), 1.0);
        PMMovieTimeSlider* inside = floating->controlView()->timeSlider();
        inside->setCurrentTimeValue(0);
        const int edge = -inside->x(); // where the control view's left edge falls
        ASSERT_GE(edge, 0);
        QImage bar(inside->size(), QImage::Format_ARGB32_Premultiplied);
        bar.fill(Qt::transparent);
        inside->render(&bar, QPoint(), QRegion(), QWidget::DrawChildren);
        if (qAlpha(bar.pixel(edge, bar.height() / 2)) == 0)
            continue;
        ++withPlayhead;
        EXPECT_EQ(qAlpha(bar.pixel(edge, bar.height() - 1)), 0) << "cut off by the rounded corner";
    }
    EXPECT_GE(withPlayhead, 1) << "the playhead";
    d.removeObjectForKey(QStringLiteral("Content Font Size"));
    d.removeObjectForKey(QStringLiteral("Always Draw Time Slider Text As Badges"));
    d.removeObjectForKey(QStringLiteral("Window Playback Controls"));
    c.playbackController().dedicatedPlayerWindow()->hide();
}
