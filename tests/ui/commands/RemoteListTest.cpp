// The remote's on-screen list as the user drives it without a remote: opened with its menu
// key and walked with the arrows, Return and Escape; closed by a click or a pointer move;
// refitted when the screens change; shown for a moment by the interface-size slider.
#include "common/MediaFixtures.h"
#include "common/TestSupport.h"
#include "FocusSupport.h"
#include "library/model/ModelFixture.h"
#include "playback/PlaybackTestSupport.h"

#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/DelayedPerform.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlaybackController.h"
#include "playback/PMRemoteInterfaceWindow.h"
#include "ui/commands/PMApplication.h"
#include "ui/commands/PMMainMenu.h"
#include "ui/commands/PMPreferencesControls.h"
#include "ui/commands/PMPreferencesWindow.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

using platform::Value;
using testsupport::waitUntil;

namespace {

// The sidebar: its selection is what Escape must leave alone while the list has the keys.
class Sidebar : public PMLibraryListAccess {
public:
    QList<platform::Value> rows;
    QList<qsizetype> selection;
    qsizetype numberOfRows() override { return rows.size(); }
    Value itemAtRow(qsizetype row) override { return rows.at(row); }
    QList<qsizetype> selectedRows() override { return selection; }
    void selectRows(const QList<qsizetype>& r) override { selection = r; }
};

class RemoteListTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        testsupport::preparePlaybackController();
        PMApplication::install();
        // The menu commands reach the controller, as in the program.
        platform::setApplicationResponder(&mainController());
        const auto playable = [](const QString& name) {
            auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(testsupport::media::fixtures().numbered());
            m->userSettings()->setValue(QStringLiteral("Name"), name);
            return m;
        };
        m_a = playable(QStringLiteral("A"));
        m_b = playable(QStringLiteral("B"));
        m_inner = folder(QStringLiteral("Inner"), {});
        m_group = folder(QStringLiteral("Group"), {Value(m_a), Value(m_b), Value(m_inner)});
        library({Value(m_group)});
        m_sidebar = std::make_shared<Sidebar>();
        m_sidebar->rows = {Value(m_group)};
        m_sidebar->selection = {0};
        mainController().libraryWindowController().setLibraryListAccess(m_sidebar);
        mainController().playbackController().setChooseMovieRepresentationHandler([this](const Value& movie, bool, bool, bool, bool) {
            m_chosen.append(movie);
            return true;
        });

        // The library window: its menus and a view with the keys.
        m_window = std::make_unique<QMainWindow>();
        m_window->setMenuBar(PMMainMenu::createMenuBar(mainController(), m_window.get()));
        m_view = new QWidget;
        m_view->setFocusPolicy(Qt::StrongFocus);
        m_window->setCentralWidget(m_view);
        m_window->setGeometry(20, 40, 500, 400);
    }
    void TearDown() override
    {
        PMRemoteInterfaceWindow::remoteInterfaceWindow()->close();
        platform::cancelPreviousPerformRequests(PMRemoteInterfaceWindow::remoteInterfaceWindow());
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        m_window.reset();
        platform::setApplicationResponder(nullptr);
        mainController().playbackController().setChooseMovieRepresentationHandler(nullptr);
        mainController().playbackController().setStartPresentingWhenReady(false);
        mainController().libraryWindowController().setLibraryListAccess(nullptr);
        testsupport::releasePlaybackController();
        ModelTest::TearDown();
    }
    static PMRemoteInterfaceWindow* list() { return PMRemoteInterfaceWindow::remoteInterfaceWindow(); }
    static bool shown() { return PMRemoteInterfaceWindow::isVisible(); }
    // The list as the menu key opens it, at the group's items.
    void openListInGroup()
    {
        QTest::keyClick(m_view, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(shown()) << "Ctrl+Alt+K shows the list";
        list()->setDisplayedItems(mainController().playbackController().remoteInterfaceItems(nullptr, Value(m_group)), Value(m_group), Value());
    }
    // A pointer event at a place on the screen, as the window system delivers it.
    static void sendPointer(QWidget* window, QEvent::Type type, QPoint global)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(window->mapFromGlobal(global)), QPointF(global), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(window->windowHandle(), &event);
    }

    PMMovieRepresentationOriginalPtr m_a, m_b;
    PMLibraryContainerPtr m_group, m_inner;
    std::shared_ptr<Sidebar> m_sidebar;
    QList<Value> m_chosen;
    std::unique_ptr<QMainWindow> m_window;
    QWidget* m_view = nullptr;
};

} // namespace

TEST_F(RemoteListTest, TheKeysWalkTheListAndEscapeClosesIt)
{
    ASSERT_TRUE(testsupport::giveKeysTo(m_view));
    ASSERT_NO_FATAL_FAILURE(openListInGroup());
    ASSERT_EQ(list()->displayedItems()->count(), 3);

    // Down moves the selection, Right goes into a container, Escape comes back out of it
    // with the container selected.
    QTest::keyClick(m_view, Qt::Key_Down);
    EXPECT_EQ(list()->selectedItem().objectPointer(), Value(m_b).objectPointer());
    QTest::keyClick(m_view, Qt::Key_Down);
    QTest::keyClick(m_view, Qt::Key_Right);
    EXPECT_EQ(list()->parentTitle(), QStringLiteral("Inner"));
    QTest::keyClick(m_view, Qt::Key_Escape);
    EXPECT_EQ(list()->parentTitle(), QStringLiteral("Group"));
    EXPECT_EQ(list()->selectedItem().objectPointer(), Value(m_inner).objectPointer());
    ASSERT_TRUE(shown());

    // Return plays the selected movie and closes the list.
    QTest::keyClick(m_view, Qt::Key_Up);
    QTest::keyClick(m_view, Qt::Key_Return);
    ASSERT_EQ(m_chosen.size(), 1);
    EXPECT_EQ(m_chosen.first().objectPointer(), Value(m_b).objectPointer());
    EXPECT_TRUE(waitUntil([] { return !shown(); }, 3000));

    // At the top, Escape closes the list; the sidebar keeps its selection.
    // (The test platform activates every window it shows, the list too, and leaves none
    // active when the list goes.)
    ASSERT_TRUE(testsupport::giveKeysTo(m_view));
    QTest::keyClick(m_view, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(shown());
    for (int i = 0; i < 4 && shown() && list()->windowOpacity() > 0.99; ++i)
        QTest::keyClick(m_view, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return !shown(); }, 3000));
    EXPECT_EQ(m_sidebar->selection, QList<qsizetype>{0});
}

TEST_F(RemoteListTest, AClickOrAPointerMoveClosesTheList)
{
    PMMainController& c = mainController();
    c.playbackController().setCurrentMovieRepresentation(Value(m_a));
    c.playbackController().installPlayerWindows();
    c.playbackController().updatePlayerPlacement();
    QWidget* player = c.playbackController().dedicatedPlayerWindow();
    ASSERT_TRUE(player);
    player->setGeometry(560, 80, 220, 200);
    player->show();
    ASSERT_TRUE(testsupport::giveKeysTo(m_view));
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    // Moves beside the player bring its controls back too.
    platform::UserDefaults::standard().setInteger(2, QStringLiteral("Hover Playback Controls Priority"));
    const auto cleanup = qScopeGuard([&] {
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Hover Playback Controls Priority"));
        c.playbackController().setCurrentMovieRepresentation(Value());
        delete c.playbackController().dedicatedPlayerWindow().data();
        c.playbackController().setPlayerView(nullptr);
    });

    // The library window does not track the pointer: the window itself sees the moves.
    ASSERT_FALSE(m_window->hasMouseTracking());
    const struct {
        const char* what;
        QWidget* window;
        QEvent::Type type;
        bool controlsComeBack;
    } cases[] = {
        {"a move over the library window", m_window.get(), QEvent::MouseMove, true},
        {"a click in the library window", m_window.get(), QEvent::MouseButtonPress, false},
        {"a move over the player", player, QEvent::MouseMove, true},
    };
    for (const auto& k : cases) {
        c.playbackController().setPlaybackControlsAreVisible(false);
        c.toggleRemoteControlInterface(nullptr);
        ASSERT_TRUE(shown()) << k.what;
        sendPointer(k.window, k.type, k.window->geometry().center());
        if (k.type == QEvent::MouseButtonPress)
            sendPointer(k.window, QEvent::MouseButtonRelease, k.window->geometry().center());
        EXPECT_TRUE(waitUntil([] { return !shown(); }, 3000)) << k.what;
        EXPECT_EQ(c.playbackController().playbackControlsAreVisible(), k.controlsComeBack) << k.what;
    }
    // A window appearing under the resting pointer reports it where it was: no move.
    c.toggleRemoteControlInterface(nullptr);
    ASSERT_TRUE(shown());
    sendPointer(player, QEvent::MouseMove, player->geometry().center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown());
    EXPECT_GT(list()->windowOpacity(), 0.99);
}

TEST_F(RemoteListTest, AScreenChangeFitsTheListToItsScreenAndForgetsTheEndedPresentation)
{
    PMMainController& c = mainController();
    c.watchScreenParameters();
    c.toggleRemoteControlInterface(nullptr);
    ASSERT_TRUE(shown());
    QScreen* screen = list()->screen();
    ASSERT_TRUE(screen);
    // Moved aside meanwhile (or sized for the screen before the change): the change puts it
    // back in the middle of its screen, at once.
    list()->move(list()->pos() + QPoint(37, 23));
    c.playbackController().setPresentationEndingMovieRepresentation(Value(m_a));
    Q_EMIT screen->geometryChanged(screen->geometry());
    const QRect fitted = PMRemoteInterfaceWindow::frameForScreen(screen, list()->displayedItems(), list()->parentTitle(), nullptr).toRect();
    EXPECT_EQ(list()->geometry(), fitted);
    EXPECT_TRUE(c.playbackController().presentationEndingMovieRepresentation().isNull());

    // A screen added or removed runs the same steps.
    for (const bool added : {true, false}) {
        list()->move(list()->pos() + QPoint(37, 23));
        c.playbackController().setPresentationEndingMovieRepresentation(Value(m_a));
        if (added)
            Q_EMIT qApp->screenAdded(screen);
        else
            Q_EMIT qApp->screenRemoved(screen);
        EXPECT_EQ(list()->geometry(), fitted) << added;
        EXPECT_TRUE(c.playbackController().presentationEndingMovieRepresentation().isNull()) << added;
    }
}

TEST_F(RemoteListTest, TheSizeSliderShowsTheListForAMomentAlsoWhileDragged)
{
    PMMainController& c = mainController();
    c.preferencesControls().showPreferences(nullptr);
    PMPreferenceSlider* slider = c.preferencesControls().remoteControlInterfaceSizeSlider;
    ASSERT_TRUE(slider);
    const auto cleanup = qScopeGuard([&] {
        delete c.preferencesControls().preferencesWindow.data();
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Remote Control Interface Line Height"));
    });

    // Hidden: the knob held and moved shows the top level, which closes a second later.
    slider->setSliderDown(true);
    slider->setDoubleValue(60);
    ASSERT_TRUE(shown());
    EXPECT_EQ(list()->parentTitle(), QStringLiteral("Pellis Library"));
    ASSERT_TRUE(list()->displayedItems() && c.visibleTopLevelLibraryItems());
    EXPECT_EQ(list()->displayedItems()->count(), c.visibleTopLevelLibraryItems()->count());
    EXPECT_TRUE(platform::hasPendingPerformRequest(list(), QStringLiteral("fadeOutAndClose"), Value()));

    // Shown: fitted at once to the new line height, and its close put off anew.
    list()->move(list()->pos() + QPoint(11, 7));
    slider->setDoubleValue(100);
    EXPECT_DOUBLE_EQ(PMRemoteInterfaceWindow::lineHeight(), 100);
    EXPECT_EQ(list()->geometry(), PMRemoteInterfaceWindow::frameForScreen(list()->screen(), list()->displayedItems(), list()->parentTitle(), nullptr).toRect());
    slider->setSliderDown(false);
    EXPECT_TRUE(waitUntil([] { return !shown(); }, 5000));
}
