/*
 * Drives a button that performs an action on a short click and opens a menu on a longer hold,
 * using synthetic mouse events and an event clock that the tests advance by hand. MenuDelegate
 * supplies the menu and notes the drags it is told about, while the window answers the action and
 * notes each time it is performed. The tests compare these two records with the visible state of
 * button and menu. The later tests cover a button pressed through a menu item, the drawing of a
 * bar background, and the hold once more in real time.
 */
#include "ControlsSupport.h"
#include "platform/ResponderChain.h"

#include "ui/kit/PMOptionalMenuButton.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

namespace {

// Its fields are switches for the tests. An empty optional means the delegate has no opinion, and
// the button then falls back on its own rule for waiting and dragging.
struct MenuDelegate : PMOptionalMenuButtonDelegate {
    QMenu menu;
    bool givesMenu = true;
    std::optional<bool> acceptsDrags;
    std::optional<bool> waits;
    QList<QPointF> offsets;
    int dragQuestions = 0;
    MenuDelegate() { menu.addAction(QStringLiteral("Rotate Left")); }
    QMenu* menuForOptionalMenuButton(PMOptionalMenuButton*) override { return givesMenu ? &menu : nullptr; }
    std::optional<bool> waitForMenuForOptionalMenuButton(PMOptionalMenuButton*) override { return waits; }
    std::optional<bool> processDragEvent(QMouseEvent* event, QPointF delta, PMOptionalMenuButton*) override
    {
        if (!acceptsDrags)
            return std::nullopt;
        // A null event is only the question whether drags are wanted and carries no movement to
        // record. A real event brings the offset from the point of the press.
        if (event)
            offsets.append(delta);
        else
            ++dragQuestions;
        return acceptsDrags;
    }
};

// Time for the hold passes only through advanceEventClockForTesting(), so a test decides on which
// side of the half second a release falls.
class OptionalMenuButton : public SteeredClockTest {
protected:
    ActionWindow window;
    // The window owns the button as its parent, so window has to be declared before it.
    PMOptionalMenuButton* button = new PMOptionalMenuButton(QStringLiteral("Rotate"), &window);
    MenuDelegate delegate;
    const QPoint centre{20, 10};

    void SetUp() override
    {
        SteeredClockTest::SetUp();
        // The window must answer the action. Otherwise waitsForMenu() is false and a press no
        // longer waits for a hold.
        window.answers = {QStringLiteral("rotate")};
        button->setGeometry(50, 50, 80, 24);
        button->setAction(QStringLiteral("rotate"));
        button->setDelegate(&delegate);
        window.showActive();
    }
    void TearDown() override
    {
        // Closes a menu that a test left open, while the button and the window still exist.
        delegate.menu.hide();
        SteeredClockTest::TearDown();
    }
    void click()
    {
        sendMouse(button, QEvent::MouseButtonPress, centre);
        sendMouse(button, QEvent::MouseButtonRelease, centre);
    }
};

} // namespace

TEST_F(OptionalMenuButton, AShortClickPerformsTheActionOnceAndAHoldOpensTheMenu)
{
    EXPECT_TRUE(button->waitsForMenu());
    sendMouse(button, QEvent::MouseButtonPress, centre);
    EXPECT_TRUE(button->isDown()); // highlighted while pressed
    // 0.4 seconds is short of the hold, so the release that follows is still a click.
    platform::advanceEventClockForTesting(0.4);
    EXPECT_FALSE(delegate.menu.isVisible());
    sendMouse(button, QEvent::MouseButtonRelease, centre);
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 1);
    EXPECT_EQ(window.performed.first().second, button);
    EXPECT_FALSE(button->isDown());
    EXPECT_FALSE(delegate.menu.isVisible());

    // Held for half a second: the menu opens below the button, and no action runs.
    sendMouse(button, QEvent::MouseButtonPress, centre);
    // The hold counts from the second press, and exactly 0.5 seconds is already enough.
    platform::advanceEventClockForTesting(0.5);
    EXPECT_TRUE(delegate.menu.isVisible());
    EXPECT_TRUE(button->isMenuVisible());
    // The button is 24 high, so the menu starts 2 below its bottom edge and 3 to the left of its
    // left edge.
    EXPECT_EQ(button->menuEventLocation(), QPointF(-3, 26));
    sendMouse(button, QEvent::MouseButtonRelease, centre);
    delegate.menu.hide();
    EXPECT_FALSE(button->isMenuVisible());
    EXPECT_FALSE(button->isDown());
    // Still 1 from the short click: the release after the menu opened adds nothing.
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 1);

    // A right click opens the menu at once.
    sendMouse(button, QEvent::MouseButtonPress, centre, Qt::RightButton);
    EXPECT_TRUE(button->isMenuVisible());
    delegate.menu.hide();
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 1);
}

TEST_F(OptionalMenuButton, WithoutAnActionOrWithADelegateThatSaysSoTheMenuOpensAtOnce)
{
    button->setAction(QString());
    EXPECT_FALSE(button->waitsForMenu());
    sendMouse(button, QEvent::MouseButtonPress, centre);
    EXPECT_TRUE(button->isMenuVisible());
    delegate.menu.hide();

    button->setAction(QStringLiteral("rotate"));
    delegate.waits = false;
    EXPECT_FALSE(button->waitsForMenu());
    // An action nobody answers does not make the press wait either.
    delegate.waits.reset();
    // With the delegate silent again, only the missing answer can keep the button from waiting.
    window.answers.clear();
    EXPECT_FALSE(button->waitsForMenu());
}

TEST_F(OptionalMenuButton, WithoutAMenuAHeldButtonIsAnOrdinaryButton)
{
    // The hold runs out with nothing to open, so the button stays down and the release still
    // counts as a click, even after a full second.
    delegate.givesMenu = false;
    sendMouse(button, QEvent::MouseButtonPress, centre);
    platform::advanceEventClockForTesting(1.0);
    EXPECT_TRUE(button->isDown());
    sendMouse(button, QEvent::MouseButtonRelease, centre);
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 1);

    // Released outside: nothing.
    sendMouse(button, QEvent::MouseButtonPress, centre);
    platform::advanceEventClockForTesting(1.0);
    // The button is 80 wide, so x = 200 is well outside it.
    sendMouse(button, QEvent::MouseMove, {200, 10});
    EXPECT_FALSE(button->isDown());
    sendMouse(button, QEvent::MouseButtonRelease, {200, 10});
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 1);

    // Without a delegate the button is an ordinary one: one action per click.
    button->setDelegate(nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 2);
}

TEST_F(OptionalMenuButton, ADelegateThatAcceptsDragsGetsOffsetsAndAClickStillActsOnce)
{
    delegate.acceptsDrags = true;
    sendMouse(button, QEvent::MouseButtonPress, centre);
    sendMouse(button, QEvent::MouseMove, centre + QPoint(10, 5));
    sendMouse(button, QEvent::MouseMove, centre + QPoint(30, -4));
    platform::advanceEventClockForTesting(1.0); // a drag is no hold: no menu
    EXPECT_FALSE(delegate.menu.isVisible());
    sendMouse(button, QEvent::MouseMove, centre + QPoint(-7, 0));
    sendMouse(button, QEvent::MouseButtonRelease, centre + QPoint(-7, 0));
    // One press asks once, however many moves follow.
    EXPECT_EQ(delegate.dragQuestions, 1);
    // Offsets are measured from the press and not from the previous move: the second is (30, -4),
    // not (20, -9).
    EXPECT_EQ(delegate.offsets, (QList<QPointF>{{10, 5}, {30, -4}, {-7, 0}}));
    // The release at x = 13 is still inside the button, so it is the drag that suppresses the
    // action and not the position.
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 0);
    EXPECT_FALSE(button->isDown());

    // A plain click on it performs the action exactly once.
    click();
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 1);
    // A press and release without a move reports no offset.
    EXPECT_EQ(delegate.offsets.size(), 3);
}

TEST_F(OptionalMenuButton, ADisabledButtonNeverOpensItsMenu)
{
    button->setEnabled(false);
    sendMouse(button, QEvent::MouseButtonPress, centre, Qt::RightButton);
    sendMouse(button, QEvent::MouseButtonPress, centre);
    platform::advanceEventClockForTesting(1.0);
    EXPECT_FALSE(delegate.menu.isVisible());
    sendMouse(button, QEvent::MouseButtonRelease, centre);
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 0);
}

TEST_F(OptionalMenuButton, AContextButtonIsPressedByItsMenuItemOnlyWhileItsParentWindowShows)
{
    // Qt::Tool makes the child a window of its own, so it can be shown separately from the parent
    // window on which the validation depends.
    auto* child = new QWidget(&window, Qt::Tool);
    auto* contextButton = new PMContextButton(child);
    contextButton->setAction(QStringLiteral("rotate"));
    contextButton->setTarget(&window);
    QAction item(QStringLiteral("Rotate"));
    // The item does not send "rotate" itself. It presses the button, and the button sends its own
    // action to the window.
    platform::setMenuItemAction(&item, QStringLiteral("performClick"), contextButton);
    child->show();
    EXPECT_TRUE(platform::validateMenuItemNow(&item));
    platform::performMenuItem(&item);
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 1);
    EXPECT_TRUE(contextButton->isDown()); // shown pressed for a moment
    platform::advanceEventClockForTesting(0.2);
    EXPECT_FALSE(contextButton->isDown());

    window.hide();
    EXPECT_FALSE(platform::validateMenuItemNow(&item));
    QAction other(QStringLiteral("Other"));
    platform::setMenuItemAction(&other, QStringLiteral("paste"), contextButton);
    EXPECT_FALSE(platform::validateMenuItemNow(&other));
    window.show();
    // The window is visible again, so only the disabled button can make the item invalid here.
    contextButton->setEnabled(false);
    EXPECT_FALSE(platform::validateMenuItemNow(&item));
}

TEST(ListBarView, DrawsABorderAroundAWhiteInsideThatAHighlightDarkens)
{
    // A new QImage has undefined pixels, so the colours checked below must come from the drawing
    // call.
    QImage image(40, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    QWidget view;
    PMListBarView::drawBackgroundInBounds(painter, QRectF(0, 0, 40, 20), &view, false);
    EXPECT_EQ(qGray(image.pixel(0, 10)), qRound(0.7 * 255)); // left border
    EXPECT_EQ(qGray(image.pixel(20, 0)), qRound(0.7 * 255)); // top border
    EXPECT_EQ(qGray(image.pixel(20, 19)), 255);              // no border at the bottom
    PMListBarView::drawBackgroundInBounds(painter, QRectF(0, 0, 40, 20), &view, true);
    // 0.87 * 255 is 221.85, so the inside is expected at 222. The highlighted bar is painted over
    // the earlier one in the same image.
    EXPECT_EQ(qGray(image.pixel(20, 10)), qRound(0.87 * 255));
}

TEST(OptionalMenuButtonOnTheRealClock, AHeldButtonOpensItsMenuAfterHalfASecond)
{
    ActionWindow window;
    window.answers = {QStringLiteral("rotate")};
    auto* button = new PMOptionalMenuButton(QStringLiteral("Rotate"), &window);
    button->setGeometry(50, 50, 80, 24);
    button->setAction(QStringLiteral("rotate"));
    MenuDelegate delegate;
    button->setDelegate(&delegate);
    window.showActive();
    sendMouse(button, QEvent::MouseButtonPress, {20, 10});
    EXPECT_FALSE(button->isMenuVisible());
    // Nothing moves the clock by hand here. The 3000 ms are only an upper limit, since the wait
    // ends as soon as the menu is visible.
    EXPECT_TRUE(testsupport::waitUntil([&] { return button->isMenuVisible(); }, 3000));
    sendMouse(button, QEvent::MouseButtonRelease, {20, 10});
    delegate.menu.hide();
    EXPECT_EQ(window.count(QStringLiteral("rotate")), 0);
}
