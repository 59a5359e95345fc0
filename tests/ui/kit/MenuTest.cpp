/*
 * Builds menus and follows a chosen command to the object that performs it. An item runs its own
 * handler, clicks a control or names an action; a named action is looked up from the widget with
 * the focus, through its parents, to the application responder. Validation depends on that lookup
 * too: an item whose action finds no taker is disabled. The application responder, the main
 * controller's action table and the user defaults outlive a test, so tests that set them put them
 * back. Focus and window activation arrive asynchronously, so a wait comes before the steps that
 * rely on them.
 */
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "platform/Alert.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSMenu+PMExtensions.h"

#include <gtest/gtest.h>

#include "common/TestSupport.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

using namespace platform;
using testsupport::waitUntil;

namespace {

// Flattens a menu in order, so that one comparison checks titles, count and separators together.
// The texts are raw: an ampersand meant to be seen appears doubled.
QStringList titles(const QMenu& menu)
{
    QStringList list;
    for (const QAction* item : menu.actions())
        list.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return list;
}

// A widget that answers some actions, records what it ran and validates by a flag.
template <class Base>
class Handling : public Base, public Responder {
public:
    using Base::Base;
    // The names this widget claims. Lookup passes over the widget for any other name, so a test
    // shapes the chain by filling these lists.
    QStringList handles;
    QStringList performed;
    bool allowed = true;
    bool respondsToAction(const QString& action) const override { return handles.contains(action); }
    void performAction(const QString& action, QObject*) override { performed.append(action); }
    // Validation has two results: the returned flag, the same for every item, and the check mark
    // set on the way. An item tagged 2 is checked even when the answer is a refusal, and any other
    // tag clears the mark.
    bool validateMenuItem(QAction* item) override
    {
        item->setChecked(menuItemTag(item) == 2);
        return allowed;
    }
};

} // namespace

TEST(MenuHelpers, SeparatorsAndTrimming)
{
    QMenu menu;
    EXPECT_EQ(addSeparatorIfNecessary(&menu), nullptr); // nothing to separate yet
    addNonActionItemWithTitle(&menu, QStringLiteral("A"));
    EXPECT_NE(addSeparatorIfNecessary(&menu), nullptr);
    EXPECT_EQ(addSeparatorIfNecessary(&menu), nullptr); // never two in a row
    addNonActionItemWithTitle(&menu, QStringLiteral("B"));
    addNonActionItemWithTitle(&menu, QStringLiteral("C"));
    // Two separators at the end show that trimming repeats until it meets an item, while the one
    // between A and B stays.
    addSeparator(&menu);
    addSeparator(&menu);
    removeTrailingSeparators(&menu);
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("A"), QStringLiteral("-"), QStringLiteral("B"), QStringLiteral("C")}));
    addNonActionItemWithTitle(&menu, QStringLiteral("D"));
    // Spares one item at each end: of A, -, B, C, D the middle three go, and the separator counts
    // as an item like the others.
    removeItemsSparingAtTop(&menu, 1, 1);
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("A"), QStringLiteral("D")}));
    // Five spared at the top is more than the two items left, so nothing is removed.
    removeItemsSparingAtTop(&menu, 5, 0);
    EXPECT_EQ(menu.actions().size(), 2);
}

TEST(MenuHelpers, ItemsHeadersAndTitles)
{
    QMenu menu;
    installMenuConventions(&menu);
    QAction* chosen = nullptr;
    // QAction reads a single ampersand as a mnemonic mark, so the helper doubles it. The handler
    // receives the item itself, which lets one handler serve several items.
    QAction* handled = addItemWithTitle(&menu, QStringLiteral("Tom & Jerry"), [&](QAction* item) { chosen = item; });
    EXPECT_EQ(handled->text(), QStringLiteral("Tom && Jerry")); // shown with its ampersand
    QAction* plain = addNonActionItemWithTitle(&menu, QStringLiteral("Nothing"));
    QAction* header = addHeaderWithTitle(&menu, QStringLiteral("Section"));
    QAction* pseudo = addPseudoSeparator(&menu);
    // Only the item with a handler comes out enabled; the plain item, the header and the pseudo
    // separator have nothing to run.
    validateMenu(&menu);
    EXPECT_TRUE(handled->isEnabled());
    EXPECT_FALSE(plain->isEnabled());
    EXPECT_FALSE(header->isEnabled());
    EXPECT_EQ(header->font().weight(), QFont::Medium);
    EXPECT_FALSE(pseudo->isEnabled());
    handled->trigger();
    EXPECT_EQ(chosen, handled);

    // Headers at normal size are plain items.
    UserDefaults::standard().setBool(true, QStringLiteral("Draw Menu Headers At Normal Size"));
    EXPECT_NE(addHeaderWithTitle(&menu, QStringLiteral("Plain"))->font().weight(), QFont::Medium);
    // An empty value takes the setting away again, so later tests see the default.
    UserDefaults::standard().setObject({}, QStringLiteral("Draw Menu Headers At Normal Size"));

    // A suffix follows the title and replaces an earlier one; no suffix sets a title plainly.
    QAction item(QStringLiteral("Movies"));
    // The suffix is remembered apart from the title. That is how the next call turns "Movies (12)"
    // into "Movies (13)" and not "Movies (12) (13)".
    setTitleSuffix(&item, QStringLiteral(" (12)"), -1);
    EXPECT_EQ(item.text(), QStringLiteral("Movies (12)"));
    EXPECT_EQ(titleSuffix(&item), QStringLiteral(" (12)"));
    setTitleSuffix(&item, QStringLiteral(" (13)"), 12);
    EXPECT_EQ(item.text(), QStringLiteral("Movies (13)"));
    // Cleared, the suffix leaves the title; a later one does not pile up on it.
    setTitleSuffix(&item, QString(), 12);
    EXPECT_EQ(item.text(), QStringLiteral("Movies"));
    setTitleSuffix(&item, QStringLiteral(" 4"), 12);
    EXPECT_EQ(item.text(), QStringLiteral("Movies 4"));
    // A new title also forgets the old suffix " 4"; otherwise a later suffix change would look for
    // text that is gone.
    setTitle(&item, QStringLiteral("Shows"), QString(), 12);
    EXPECT_EQ(item.text(), QStringLiteral("Shows"));
    EXPECT_TRUE(titleSuffix(&item).isEmpty());
    EXPECT_EQ(PMMenuTitleSuffixColor(false, true), QColor::fromRgbF(1, 1, 1, 0.4f));

    // Pop-up menus: never reaching a menu bar.
    QMainWindow window;
    QMenu* fileMenu = window.menuBar()->addMenu(QStringLiteral("File"));
    // Two levels below the bar, so the answer for this menu has to climb through the File menu.
    QMenu* recent = fileMenu->addMenu(QStringLiteral("Recent"));
    EXPECT_FALSE(isPopUpMenu(recent));
    EXPECT_TRUE(isPopUpMenu(&menu));
    EXPECT_TRUE(isPopUpMenuItem(handled));
    EXPECT_FALSE(isPopUpMenuItem(recent->addAction(QStringLiteral("x"))));

    // An item targeting a control clicks it.
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    // No handler is given, so the click counted below can come only from the target control.
    QAction* click = addItemWithTitle(&menu, QStringLiteral("Click"), std::nullopt, QString());
    setTargetControl(click, &button);
    click->trigger();
    EXPECT_EQ(clicks, 1);
}

TEST(ActionDispatcher, ReachesTheNearestHandler)
{
    Handling<QWidget> window;
    // Both the window and the panel inside it take "delete", so the nearer one must win; "play"
    // has to climb past the panel. The field is no responder and serves only as the starting
    // point.
    window.handles = {QStringLiteral("play"), QStringLiteral("delete")};
    auto* panel = new Handling<QWidget>(&window);
    panel->handles = {QStringLiteral("delete")};
    auto* field = new QLineEdit(panel);
    // Not a widget, so no climb through parents can meet it; it is reached only as the application
    // responder, after the window has declined.
    struct AppResponder : Responder {
        QStringList performed;
        bool respondsToAction(const QString& action) const override { return action == QLatin1String("help"); }
        void performAction(const QString& action, QObject*) override { performed.append(action); }
    } application;
    setApplicationResponder(&application);

    EXPECT_EQ(targetForAction(QStringLiteral("delete"), field), static_cast<Responder*>(panel));
    EXPECT_EQ(targetForAction(QStringLiteral("play"), field), static_cast<Responder*>(&window));
    EXPECT_EQ(targetForAction(QStringLiteral("help"), field), static_cast<Responder*>(&application));
    EXPECT_EQ(targetForAction(QStringLiteral("copy"), field), nullptr);

    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    // The sends below name no target and start from the focus widget, so the focus must have
    // arrived first.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_TRUE(sendAction(QStringLiteral("delete"), nullptr));
    EXPECT_TRUE(sendAction(QStringLiteral("play"), nullptr));
    EXPECT_TRUE(sendAction(QStringLiteral("help"), nullptr));
    EXPECT_FALSE(sendAction(QStringLiteral("copy"), nullptr));
    EXPECT_EQ(panel->performed, QStringList{QStringLiteral("delete")});
    EXPECT_EQ(window.performed, QStringList{QStringLiteral("play")});
    EXPECT_EQ(application.performed, QStringList{QStringLiteral("help")});
    // An explicit target must handle the action itself.
    EXPECT_FALSE(sendAction(QStringLiteral("play"), nullptr, panel));
    // The responder is a local object; the global pointer to it must be cleared before it goes out
    // of scope.
    setApplicationResponder(nullptr);
}

TEST(ActionDispatcher, EndsAtTheController)
{
    PMMainController& controller = mainController();
    setApplicationResponder(&controller);
    QObject* received = nullptr;
    // The stored function refers to a local variable, so it must be out of the shared table before
    // the test returns.
    controller.actions().insert(QStringLiteral("showMovieInfo"), [&](QObject* sender) { received = sender; });
    // Refusal goes by tag, not by action: the same item is enabled untagged and disabled once its
    // tag is 7.
    controller.actions().setMenuItemValidator([](QAction* item) { return menuItemTag(item) != 7; });
    QWidget window;
    QMenu menu;
    QAction* info = addItemWithTitle(&menu, QStringLiteral("Info"), std::nullopt, QStringLiteral("showMovieInfo"));
    EXPECT_EQ(targetForAction(QStringLiteral("showMovieInfo"), &window), static_cast<Responder*>(&controller));
    validateMenu(&menu);
    EXPECT_TRUE(info->isEnabled());
    info->trigger();
    // The sender handed on is the menu item, not the menu or the window.
    EXPECT_EQ(received, info);
    setMenuItemTag(info, 7);
    validateMenu(&menu);
    EXPECT_FALSE(info->isEnabled());
    controller.actions().clear();
    controller.actions().setMenuItemValidator(nullptr);
    setApplicationResponder(nullptr);
}

TEST(ActionDispatcher, MenusValidateOnShowAndBeforeShortcuts)
{
    Handling<QMainWindow> window;
    window.handles = {QStringLiteral("play"), QStringLiteral("mark")};
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Movie"));
    installMenuConventions(menu);
    QAction* play = menu->addAction(QStringLiteral("Play"));
    setMenuItemAction(play, QStringLiteral("play"));
    play->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    play->setShortcutContext(Qt::ApplicationShortcut);
    QAction* mark = menu->addAction(QStringLiteral("Mark"));
    mark->setCheckable(true);
    setMenuItemAction(mark, QStringLiteral("mark"));
    setMenuItemTag(mark, 2);
    QAction* orphan = menu->addAction(QStringLiteral("Copy"));
    setMenuItemAction(orphan, QStringLiteral("copy")); // nobody handles it
    window.show();
    QApplication::setActiveWindow(&window);
    window.setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));

    // Opening the menu validates every item: enabled and checked by the program's state.
    window.allowed = false;
    // Emitting the signal by hand runs the validation without a popup on screen. Play is refused
    // by the flag, Copy finds no taker, and Mark is checked although it too is refused.
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(play->isEnabled());
    EXPECT_FALSE(orphan->isEnabled());
    EXPECT_TRUE(mark->isChecked());
    // Qt does not fire the shortcut of a disabled action, and Play has just been disabled. The key
    // presses below therefore also show that a closed menu leaves its shortcuts working.
    Q_EMIT menu->aboutToHide();

    // A refused command's shortcut does nothing but beep.
    const int beeps = beepCount();
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(window.performed.isEmpty());
    // The beep count keeps running across tests, so only the difference counts.
    EXPECT_EQ(beepCount(), beeps + 1);
    // Once allowed, the same shortcut runs it, without the menu having been opened again.
    window.allowed = true;
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(window.performed, QStringList{QStringLiteral("play")});
    EXPECT_EQ(beepCount(), beeps + 1);
}

TEST(ActionDispatcher, AlternateItemsStandBesideTheirPrimaries)
{
    // A held modifier cannot reveal an item here (Alt closes an open menu, and window
    // managers take Alt with a click): alternates are items of their own, whatever is held.
    QMenu menu;
    installMenuConventions(&menu);
    QWidget window;
    int closedAll = 0;
    QAction* close = addItemWithTitle(&menu, QStringLiteral("Close"), [](QAction*) {});
    QAction* closeAll = addItemWithTitle(&menu, QStringLiteral("Close All"), [&](QAction*) { ++closedAll; });
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    closeAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    // The link runs one way, from the alternate to its primary, and hides neither item.
    setAlternateMenuItem(closeAll, close, Qt::ShiftModifier);
    EXPECT_EQ(alternateMenuItemPrimary(closeAll), close);
    EXPECT_EQ(alternateMenuItemPrimary(close), nullptr);
    // This menu belongs to no window, and a shortcut works only where its action has been added.
    window.addActions({close, closeAll}); // their shortcuts work in the window
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    EXPECT_TRUE(close->isVisible());
    EXPECT_TRUE(closeAll->isVisible());
    QTest::keyPress(&menu, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(close->isVisible());
    EXPECT_TRUE(closeAll->isVisible());
    QTest::keyRelease(&menu, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_TRUE(closeAll->isVisible());
    menu.close();
    // An open popup takes the keyboard, so it must be gone before the shortcut is tried on the
    // window.
    ASSERT_TRUE(waitUntil([&] { return !menu.isVisible(); }));
    // With the menu closed, the alternate's own shortcut works.
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(closedAll, 1);
}

TEST(ActionDispatcher, AMenuBarWithTheFocusLeavesCommandsWhereTheUserWorked)
{
    // Alt alone (or the bar's keyboard navigation) moves the focus into the menu bar; the
    // commands of its menus still belong to the view that had the focus.
    QMainWindow window;
    // The grid and the menu bar are siblings under a window that is no responder. A lookup
    // starting at the bar would miss the grid, so the earlier focus has to be remembered.
    auto* grid = new Handling<QWidget>(&window);
    grid->handles = {QStringLiteral("selectAll")};
    grid->setFocusPolicy(Qt::StrongFocus);
    window.setCentralWidget(grid);
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Edit"));
    installMenuConventions(menu);
    QAction* all = menu->addAction(QStringLiteral("Select All"));
    setMenuItemAction(all, QStringLiteral("selectAll"));
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    grid->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == grid; }));
    window.menuBar()->setFocus(Qt::MenuBarFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == window.menuBar(); }));
    // The bar still has the focus here and at the trigger, so validation and dispatch must both go
    // back to the grid.
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(all->isEnabled());
    all->trigger();
    EXPECT_EQ(grid->performed, QStringList{QStringLiteral("selectAll")});
}
