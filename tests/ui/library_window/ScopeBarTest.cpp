// The scope bar with a delegate of its own (buttons, radio and multiple groups, pop-ups
// when narrow) and with the controller as its delegate (search criteria and scope kept in
// the settings), and the grid's view options: display mode and the preview size slider.
#include "GridTestSupport.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMControlSupport.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMGroupViewLayout.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMLiveResize.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "library/model/PMLibraryWindowState.h"

#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

namespace {

// The returned store is the one the controller reads and writes too, so a value set here steers
// the controller, and a key left behind reaches later tests in the same process. That is why the
// tests below clear or overwrite the keys they depend on.
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// One row of the delegate's table. A mode of 0 makes a radio group, which keeps one item on; a
// mode of 1 lets any number of items be on, including none.
struct GroupSpec {
    QString label;
    long long mode = 0;
    QStringList identifiers;
};

// A delegate answering from a table, recording what the bar tells it.
class TableDelegate : public QuibScopeBarDelegate {
public:
    // The group index is used on this vector unchecked, so the bar may ask only about groups below
    // the count it was given. Change the table before a reload, not during one.
    std::vector<GroupSpec> groups;
    // An empty optional means the delegate has no opinion and the bar goes by its own setting,
    // which is different from answering false.
    std::optional<bool> menuBar;
    std::optional<bool> dark;
    // Not owned here. The bar makes it a child while it is in use and gives it back on a reload
    // that no longer names it.
    QWidget* accessory = nullptr;
    struct Change {
        bool selected;
        QString identifier;
        long long group;
    };
    std::vector<Change> changes;
    // Makes the delegate rebuild the bar from inside the change notification, while the bar is
    // still handling the click or menu choice that caused it.
    bool reloadOnChange = false;

    long long numberOfGroupsInScopeBar(PMQuibScopeBar*) override { return (long long)groups.size(); }
    QStringList scopeBarItemIdentifiersForGroup(PMQuibScopeBar*, long long g) override { return groups[size_t(g)].identifiers; }
    QString scopeBarLabelForGroup(PMQuibScopeBar*, long long g) override { return groups[size_t(g)].label; }
    long long scopeBarSelectionModeForGroup(PMQuibScopeBar*, long long g) override { return groups[size_t(g)].mode; }
    // Titles differ from identifiers on purpose, so a check on a button's text shows that the bar
    // asked for the title and did not fall back on the identifier.
    QString scopeBarTitleOfItemInGroup(PMQuibScopeBar*, const QString& identifier, long long) override { return identifier + QStringLiteral(" title"); }
    std::optional<bool> isMenuScopeBar(PMQuibScopeBar*) override { return menuBar; }
    std::optional<bool> assumeDarkModeForScopeBar(PMQuibScopeBar*) override { return dark; }
    QWidget* accessoryViewForScopeBar(PMQuibScopeBar*) override { return accessory; }
    QSet<QString> disabled;
    std::optional<bool> scopeBarEnableItemInGroup(PMQuibScopeBar*, const QString& identifier, long long) override
    {
        // With nothing listed as disabled the delegate gives no answer at all, so the tests also
        // cover a bar that must decide for itself. Once one identifier is listed, every item gets
        // a definite yes or no.
        if (disabled.isEmpty())
            return std::nullopt;
        return !disabled.contains(identifier);
    }
    bool scopeBarSelectedStateChangedForItemInGroup(PMQuibScopeBar* bar, bool selected, const QString& identifier, long long group) override
    {
        // Recorded before the reload, so the entry exists even though the reload may replace the
        // button or menu item that reported it.
        changes.push_back({selected, identifier, group});
        if (reloadOnChange)
            bar->reloadData();
        return true;
    }
};

// Gives null when the item is unknown and also when its group is collapsed, because the item is
// then a menu action and the cast fails. A non-null result therefore proves the group is shown as
// buttons.
PMQuibScopeBarButton* buttonOf(const PMQuibScopeBar& bar, const QString& identifier, long long group)
{
    return qobject_cast<PMQuibScopeBarButton*>(bar.getButtonForItem(identifier, group));
}

// The counterpart for collapsed groups: non-null only while the item lives in a pop-up's menu.
// Pointers from either helper go stale when the group changes form or the bar reloads, so fetch
// them again after that.
QAction* menuItemOf(const PMQuibScopeBar& bar, const QString& identifier, long long group)
{
    return qobject_cast<QAction*>(bar.getButtonForItem(identifier, group));
}

class ScopeBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A radio group, a multiple group and another radio group, so that both kinds occur and
        // the rightmost one has a selection to carry through a collapse. "A" is listed twice in
        // the first group to check that a repeated identifier yields one item.
        delegate.groups = {
            {QStringLiteral("Search:"), 0, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}},
            {QString(), 1, {QStringLiteral("Name"), QStringLiteral("Metadata"), QStringLiteral("Location")}},
            {QStringLiteral("Selection:"), 0, {QStringLiteral("Union"), QStringLiteral("Intersection")}},
        };
        // Wide enough for all groups to show as buttons, so each test starts uncollapsed and
        // narrows the bar itself.
        bar.resize(1200, 25);
        bar.show(); // resizes reach a shown bar at once
    }
    // Kept out of SetUp so that a test can first adjust the delegate's answers, or use the bar
    // with no delegate at all.
    void load()
    {
        bar.setDelegate(&delegate);
        bar.reloadData();
    }
    // Declared before the bar, and so destroyed after it: the bar holds a plain pointer to the
    // delegate and must not outlive it.
    TableDelegate delegate;
    PMQuibScopeBar bar;
};

TEST_F(ScopeBar, ReloadBuildsOneButtonPerIdentifierAndSelectsTheFirstItemOfRadioGroups)
{
    load();
    ASSERT_EQ(bar.groupCount(), 3);
    EXPECT_EQ(bar.identifiersOfGroup(0), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Explicitly hidden buttons are left out of the count. The groups give 2 + 3 + 2 = 7, since
    // the second "A" adds no button.
    int buttons = 0;
    for (auto* button : bar.findChildren<PMQuibScopeBarButton*>())
        buttons += button->isVisible() || !button->isHidden();
    EXPECT_EQ(buttons, 7);
    // The first item of each radio group is on, without the delegate hearing of it; a
    // group of several selectable items starts empty.
    const std::vector<QStringList> selected = bar.selectedItems();
    EXPECT_EQ(selected[0], QStringList{QStringLiteral("A")});
    EXPECT_TRUE(selected[1].isEmpty());
    EXPECT_EQ(selected[2], QStringList{QStringLiteral("Union")});
    // The initial choice is made by the bar, not the user. Reporting it would make every reload
    // look like a change to a delegate that stores selections.
    EXPECT_TRUE(delegate.changes.empty());
    EXPECT_TRUE(buttonOf(bar, QStringLiteral("A"), 0)->isChecked());
    // Labels come first, then buttons left to right, whole points apart; separators before
    // every group but the first.
    EXPECT_EQ(bar.labelFieldOfGroup(0)->text(), QStringLiteral("Search:"));
    EXPECT_LT(bar.labelFieldOfGroup(0)->geometry().right(), buttonOf(bar, QStringLiteral("A"), 0)->x());
    // QRect::right() is x + width - 1, so the 1 leads to the pixel just after "A" and the 6 is the
    // gap between buttons. For an "A" at x 60 and 30 wide, right() is 89 and "B" starts at 96.
    EXPECT_EQ(buttonOf(bar, QStringLiteral("B"), 0)->x(), buttonOf(bar, QStringLiteral("A"), 0)->geometry().right() + 1 + 6);
    EXPECT_FALSE(bar.separatorPositions()[0].has_value());
    EXPECT_TRUE(bar.separatorPositions()[1].has_value());
    EXPECT_EQ(bar.height(), 25);
    // A reload starts afresh.
    bar.reloadData();
    EXPECT_EQ(bar.identifiersOfGroup(1).size(), 3);
    // Lookup goes by identifier and group together: "Name" exists, but in group 1. A group number
    // past the end gives null as well, with no failure.
    EXPECT_EQ(bar.getButtonForItem(QStringLiteral("Name"), 0), nullptr);
    EXPECT_EQ(bar.getButtonForItem(QStringLiteral("Name"), 7), nullptr);
}

TEST_F(ScopeBar, ClicksOnRadioAndMultipleGroups)
{
    load();
    bar.show();
    PMQuibScopeBarButton* a = buttonOf(bar, QStringLiteral("A"), 0);
    PMQuibScopeBarButton* b = buttonOf(bar, QStringLiteral("B"), 0);

    // Clicking the selected button of a radio group leaves it on and tells nobody.
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->isChecked());
    EXPECT_EQ(bar.selectedItems()[0], QStringList{QStringLiteral("A")});
    EXPECT_TRUE(delegate.changes.empty());

    // Another button of the group takes over; only its change is told.
    QTest::mouseClick(b, Qt::LeftButton);
    // Switching "A" off is part of choosing "B", so the delegate must derive it from the group
    // being a radio group. Only the item that went on is reported.
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(a->isChecked());
    EXPECT_EQ(bar.selectedItems()[0], QStringList{QStringLiteral("B")});
    ASSERT_EQ(delegate.changes.size(), 1u);
    EXPECT_TRUE(delegate.changes[0].selected);
    EXPECT_EQ(delegate.changes[0].identifier, QStringLiteral("B"));
    EXPECT_EQ(delegate.changes[0].group, 0);

    // Buttons of a multiple group switch on and off on their own.
    delegate.changes.clear();
    PMQuibScopeBarButton* name = buttonOf(bar, QStringLiteral("Name"), 1);
    PMQuibScopeBarButton* location = buttonOf(bar, QStringLiteral("Location"), 1);
    // Name on, Location on, Name off: three separate reports, the last with selected false, and
    // only Location is left.
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::mouseClick(location, Qt::LeftButton);
    QTest::mouseClick(name, Qt::LeftButton);
    EXPECT_EQ(bar.selectedItems()[1], QStringList{QStringLiteral("Location")});
    ASSERT_EQ(delegate.changes.size(), 3u);
    EXPECT_FALSE(delegate.changes[2].selected);

    // Selecting from code: unknown items and groups are ignored; a radio group keeps its item.
    bar.setSelected(true, QStringLiteral("Nope"), 0);
    bar.setSelected(true, QStringLiteral("A"), 9);
    // Switching off the chosen item of a radio group would leave the group with nothing selected,
    // so the call has no effect.
    bar.setSelected(false, QStringLiteral("B"), 0);
    EXPECT_EQ(bar.selectedItems()[0], QStringList{QStringLiteral("B")});
    EXPECT_TRUE(b->isChecked());
}

TEST_F(ScopeBar, NarrowingCollapsesTheRightmostGroupsFirstAndWideningRestoresThem)
{
    // One disabled item in the middle group shows that the enabled state is applied to buttons, to
    // menu items and to the buttons made anew after widening.
    delegate.disabled = {QStringLiteral("Location")};
    load();
    EXPECT_FALSE(buttonOf(bar, QStringLiteral("Location"), 1)->isEnabled());
    // The width at which everything just fits as buttons: all groups plus the inset on both sides.
    // It has to be measured now, while no group is collapsed.
    const double full = bar.totalGroupsWidth() + 2 * bar.horizontalInset();
    // The index is where the pop-ups begin: that group and those to its right are collapsed, those
    // to its left show buttons, and -1 means no group is collapsed.
    EXPECT_EQ(bar.firstCollapsedGroup(), -1);

    // Just too narrow for all buttons: the last group becomes a pop-up.
    bar.resize(int(full) - 2, 25);
    EXPECT_EQ(bar.firstCollapsedGroup(), 2);
    EXPECT_TRUE(bar.groupIsInMenuMode(2));
    EXPECT_FALSE(bar.groupIsInMenuMode(1));
    ASSERT_NE(bar.popupButtonOfGroup(2), nullptr);
    // A radio pop-up shows the title of its chosen item, here the first one, which was selected
    // when the bar loaded.
    EXPECT_EQ(bar.popupButtonOfGroup(2)->text(), QStringLiteral("Union title"));
    EXPECT_NE(menuItemOf(bar, QStringLiteral("Intersection"), 2), nullptr);
    // Its label stays in front of it.
    EXPECT_LT(bar.labelFieldOfGroup(2)->geometry().right(), bar.popupButtonOfGroup(2)->x());

    // Narrower still: the middle group too, then everything.
    bar.resize(int(full) - 160, 25);
    EXPECT_EQ(bar.firstCollapsedGroup(), 1);
    EXPECT_FALSE(menuItemOf(bar, QStringLiteral("Location"), 1)->isEnabled());
    bar.resize(140, 25);
    EXPECT_EQ(bar.firstCollapsedGroup(), 0);

    // Widening expands from the left, a group only when its buttons fit.
    bar.resize(int(full) - 2, 25);
    EXPECT_EQ(bar.firstCollapsedGroup(), 2);
    EXPECT_FALSE(bar.groupIsInMenuMode(0));
    EXPECT_FALSE(bar.groupIsInMenuMode(1));
    EXPECT_NE(buttonOf(bar, QStringLiteral("Metadata"), 1), nullptr);
    EXPECT_FALSE(buttonOf(bar, QStringLiteral("Location"), 1)->isEnabled()); // kept through the pop-up
    bar.resize(int(full) + 40, 25);
    EXPECT_EQ(bar.firstCollapsedGroup(), -1);
    // "Union" went from button to menu item and back to a new button. Its checked state comes from
    // the selection the bar keeps, not from the widgets, which are replaced.
    ASSERT_NE(buttonOf(bar, QStringLiteral("Union"), 2), nullptr);
    EXPECT_TRUE(buttonOf(bar, QStringLiteral("Union"), 2)->isChecked()); // the selection survived
    EXPECT_EQ(bar.popupButtonOfGroup(2), nullptr);
}

TEST_F(ScopeBar, PopUpsShrinkWhenEvenTheyDoNotFitButNeverBelowSixty)
{
    load();
    // Too narrow even for three pop-ups at their minimum, as 3 * 60 is already 180. The minimum
    // wins and the contents may reach beyond the bar.
    bar.resize(60, 25);
    EXPECT_EQ(bar.firstCollapsedGroup(), 0);
    for (long long g = 0; g < 3; ++g) {
        ASSERT_NE(bar.popupButtonOfGroup(g), nullptr);
        EXPECT_GE(bar.popupButtonOfGroup(g)->width(), 60);
    }
    // A little more room than the minimum: they shrink by a share, and grow back when
    // there is room for them all.
    const int roomy = int(bar.totalGroupsWidthForPopups() + 2 * bar.horizontalInset());
    bar.resize(roomy - 30, 25);
    const int squeezed = bar.popupButtonOfGroup(1)->width();
    bar.resize(roomy, 25);
    EXPECT_GT(bar.popupButtonOfGroup(1)->width(), squeezed);
}

TEST_F(ScopeBar, AMultipleSelectionPopUpNamesItsSelection)
{
    load();
    bar.resize(60, 25);
    PMQuibScopeBarPopUpButton* popUp = bar.popupButtonOfGroup(1);
    ASSERT_NE(popUp, nullptr);
    // The text of a multiple pop-up depends on the number of items on: "(None)" for zero, the
    // item's title for one, "(Multiple)" for two or more. The border appears only while something
    // is selected.
    EXPECT_EQ(popUp->text(), QStringLiteral("(None)"));
    EXPECT_FALSE(popUp->isBordered());
    ASSERT_NE(popUp->recessedCell(), nullptr);

    // Choosing from its menu toggles the item.
    menuItemOf(bar, QStringLiteral("Metadata"), 1)->trigger();
    EXPECT_EQ(popUp->text(), QStringLiteral("Metadata title"));
    EXPECT_TRUE(popUp->isBordered());
    EXPECT_TRUE(menuItemOf(bar, QStringLiteral("Metadata"), 1)->isChecked());
    menuItemOf(bar, QStringLiteral("Name"), 1)->trigger();
    EXPECT_EQ(popUp->text(), QStringLiteral("(Multiple)"));
    menuItemOf(bar, QStringLiteral("Name"), 1)->trigger();
    menuItemOf(bar, QStringLiteral("Metadata"), 1)->trigger();
    EXPECT_EQ(popUp->text(), QStringLiteral("(None)"));
    EXPECT_FALSE(popUp->isBordered());
    // Metadata on, Name on, Name off, Metadata off: each toggle is reported once, and the last
    // entry is a switch-off.
    ASSERT_EQ(delegate.changes.size(), 4u);
    EXPECT_FALSE(delegate.changes[3].selected);

    // A radio pop-up keeps its item when it is chosen again.
    PMQuibScopeBarPopUpButton* radio = bar.popupButtonOfGroup(0);
    // Only the multiple pop-up has this cell; in a radio group it is null, so callers must check
    // before using it.
    EXPECT_EQ(radio->recessedCell(), nullptr);
    menuItemOf(bar, QStringLiteral("A"), 0)->trigger();
    EXPECT_EQ(bar.selectedItems()[0], QStringList{QStringLiteral("A")});
    EXPECT_TRUE(menuItemOf(bar, QStringLiteral("A"), 0)->isChecked());
    menuItemOf(bar, QStringLiteral("B"), 0)->trigger();
    EXPECT_EQ(radio->text(), QStringLiteral("B title"));
    EXPECT_FALSE(menuItemOf(bar, QStringLiteral("A"), 0)->isChecked());
}

TEST_F(ScopeBar, AChoiceThatRebuildsTheBarFromItsOwnMenuOrButton)
{
    // The hard case for object lifetime: the reload runs inside the notification, so the button or
    // action that was used gets replaced while its own handler is still on the call stack.
    delegate.reloadOnChange = true;
    load();
    // QPointer turns null when the widget is destroyed, so the test can see the old button go
    // without touching freed memory.
    QPointer<PMQuibScopeBarButton> b = buttonOf(bar, QStringLiteral("B"), 0);
    QTest::mouseClick(b, Qt::LeftButton);
    // Objects handed to deleteLater() die only when this event is delivered. No event loop is
    // running here, so the test delivers it for all receivers itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull()); // replaced by the reload
    EXPECT_NE(buttonOf(bar, QStringLiteral("B"), 0), nullptr);

    bar.resize(60, 25);
    QPointer<PMQuibScopeBarPopUpButton> popUp = bar.popupButtonOfGroup(1);
    ASSERT_FALSE(popUp.isNull());
    QAction* item = menuItemOf(bar, QStringLiteral("Name"), 1);
    // The item is chosen, then the menu closed, from within the menu's own loop once it shows.
    QObject::connect(
        popUp->menu(), &QMenu::aboutToShow, item,
        [&, item] {
            item->trigger();
            // Triggering the item reloads the bar, which may already have destroyed the pop-up.
            // Without this check the close would go through a null pointer.
            if (popUp)
                popUp->menu()->close();
        },
        Qt::QueuedConnection);
    popUp->showMenu();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One change from the click on "B" and one from the menu: the reloads in between report
    // nothing of their own.
    ASSERT_EQ(delegate.changes.size(), 2u);
    EXPECT_EQ(delegate.changes[1].identifier, QStringLiteral("Name"));
    EXPECT_EQ(bar.groupCount(), 3);
}

TEST_F(ScopeBar, AMenuScopeBarNeverCollapsesAndAsksForItsExtent)
{
    // The delegate's answer switches smart resizing off during the load, so nothing collapses at
    // any width.
    delegate.menuBar = true;
    load();
    bar.resize(80, 25);
    EXPECT_FALSE(bar.smartResizeEnabled());
    EXPECT_EQ(bar.firstCollapsedGroup(), -1);
    QWidget* last = buttonOf(bar, QStringLiteral("Intersection"), 2);
    // Since the items cannot collapse, the bar claims the space they need as its minimum width:
    // the right edge of the last button plus one inset. A last button at x 400 that is 80 wide
    // with an inset of 8 would give 488.
    EXPECT_EQ(bar.minimumWidth(), bar.horizontalInset() + last->x() + last->width());

    // With the delegate silent again, the bar's own switch decides, so the two ways of turning
    // smart resizing off are tested apart.
    delegate.menuBar.reset();
    bar.setSmartResizeEnabled(false);
    bar.resize(70, 25);
    EXPECT_EQ(bar.firstCollapsedGroup(), -1);
    bar.setSmartResizeEnabled(true); // reloads and fits itself to the width
    // A minimum left over from the fixed state would keep the bar from getting narrow enough to
    // collapse, so it has to go back to 0.
    EXPECT_EQ(bar.minimumWidth(), 0);
    EXPECT_EQ(bar.firstCollapsedGroup(), 0);
}

TEST_F(ScopeBar, WithoutDelegateTheBarIsAnEmptyGradientAndTheAccessorySitsRight)
{
    // No delegate is set yet. A reload then leaves zero groups instead of failing.
    bar.reloadData();
    EXPECT_EQ(bar.groupCount(), 0);
    bar.resize(300, 25);
    const QImage light = bar.grab().toImage();
    EXPECT_GT(qGray(light.pixel(150, 2)), 240);
    // Row 24 is the last of the 25 rows, so the border is compared with the middle of the gradient
    // in the same column.
    EXPECT_LT(qGray(light.pixel(150, 24)), qGray(light.pixel(150, 12))); // the border line

    delegate.dark = true;
    QPushButton accessory(QStringLiteral("X"));
    accessory.resize(40, 20);
    delegate.accessory = &accessory;
    load();
    EXPECT_EQ(accessory.parentWidget(), &bar);
    // Right-aligned with a margin of 6: 300 - 40 - 6 = 254. After the resize to 400 it moves to
    // 354, which shows that it is placed again on each resize and not only on load.
    EXPECT_EQ(accessory.x(), 300 - 40 - 6);
    bar.resize(400, 25);
    EXPECT_EQ(accessory.x(), 400 - 40 - 6);
    const QImage dark = bar.grab().toImage();
    // Sampled 60 points from the right edge, left of the accessory, which starts 46 points from
    // it. The pixel therefore shows the bar's own background.
    EXPECT_LT(qGray(dark.pixel(bar.width() - 60, 2)), 80);
    // Reloading without it gives it back.
    delegate.accessory = nullptr;
    bar.reloadData();
    // The button is a local of this test, so it must leave the bar as a parentless widget and must
    // not be deleted by the reload.
    EXPECT_EQ(accessory.parentWidget(), nullptr);
}

// ---- The controller as the delegate --------------------------------------------------

class ControllerScopeBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        PMMainController& c = mainController();
        // Starting without these keys lets a test tell "never stored" from "stored as false",
        // which the controller treats differently for the scope.
        for (const char* key : {"Group Search Scope", "Implicit Multiple Selection Search", "Group Search Criterion: Groups",
                                "Group Search Criterion: Files", "Group Search Criterion: Name", "Group Search Criterion: Metadata",
                                "Group Search Criterion: Location", "Menu Search Criterion: Name", "Menu Search Criterion: Metadata",
                                "Menu Search Criterion: Location", "Draw Scope Bar Icons"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
        // Two containers selected: the scope can be chosen and the search intersected.
        setSelectionCounts(2, 0);
        c.libraryLifecycle().setKeptSelectedLibraryItems(platform::Array::make());
        // Counts the refreshes the controller asks for, so tests can tell a real change from a
        // repeated or programmatic one.
        c.libraryWindowController().setUpdateUserInterfaceHook([this] { ++refreshes; });
        // Both bars are children of the window and are deleted with it.
        gridBar = new PMQuibScopeBar(&window);
        menuBar = new PMQuibScopeBar(&window);
        c.libraryWindowController().setGroupScopeBar(gridBar);
        c.libraryWindowController().setLibraryMenuFilterScopeBar(menuBar);
        gridBar->resize(1200, 25);
        gridBar->setDelegate(c.libraryWindowController().scopeBarDelegate());
        menuBar->setDelegate(c.libraryWindowController().scopeBarDelegate());
    }
    void TearDown() override
    {
        PMMainController& c = mainController();
        // The controller outlives the fixture, and the hook captures this fixture by pointer, so
        // it has to be removed before the fixture is destroyed.
        c.libraryWindowController().setUpdateUserInterfaceHook(nullptr);
        setSelectionCounts(0, 0);
        c.libraryWindowState().setGroupItemsParent(nullptr);
        // Tests append containers and movie records to the kept selection. A fresh array keeps
        // them from changing the groups the next test sees.
        c.libraryLifecycle().setKeptSelectedLibraryItems(platform::Array::make());
        c.libraryWindowController().setScopeBarsFollowMainWindowDarkness(false);
    }
    // What the scope bar asks of the selection follows from these counts.
    static void setSelectionCounts(qsizetype containers, qsizetype files)
    {
        mainController().libraryWindowState().setSelectedLibraryContainerCount(containers);
        mainController().libraryWindowState().setSelectedLibraryFileCount(files);
    }
    QWidget window;
    PMQuibScopeBar* gridBar = nullptr;
    PMQuibScopeBar* menuBar = nullptr;
    int refreshes = 0;
};

TEST_F(ControllerScopeBar, GroupsItemsAndTitles)
{
    // Four groups come from the two selected containers: scope, what is searched, criteria, and
    // how the containers' results are combined.
    EXPECT_EQ(gridBar->groupCount(), 4);
    EXPECT_EQ(gridBar->identifiersOfGroup(0), (QStringList{QStringLiteral("[All]"), QStringLiteral("[Selected]")}));
    EXPECT_EQ(gridBar->identifiersOfGroup(1), (QStringList{QStringLiteral("Groups"), QStringLiteral("Files")}));
    EXPECT_EQ(gridBar->identifiersOfGroup(3), (QStringList{QStringLiteral("Union"), QStringLiteral("Intersection")}));
    EXPECT_EQ(gridBar->labelFieldOfGroup(0)->text(), QStringLiteral("Search:"));
    EXPECT_EQ(gridBar->labelFieldOfGroup(3)->text(), QStringLiteral("Selection:"));
    EXPECT_EQ(gridBar->selectionModeOfGroup(0), 0);
    EXPECT_EQ(gridBar->selectionModeOfGroup(2), 1);
    EXPECT_EQ(buttonOf(*gridBar, QStringLiteral("[All]"), 0)->text(), QStringLiteral("All Media"));
    EXPECT_EQ(buttonOf(*gridBar, QStringLiteral("[Selected]"), 0)->text(), QStringLiteral("Selection"));
    EXPECT_EQ(menuBar->groupCount(), 1);
    EXPECT_EQ(menuBar->selectionModeOfGroup(0), 1);
    // The menu's bar is of the fixed kind, so it keeps its buttons at any width.
    EXPECT_FALSE(menuBar->smartResizeEnabled());

    // One selected container names the scope; movie records selected leave only "Files".
    PMMainController& c = mainController();
    auto container = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Holidays")}});
    // The count says how many containers are selected and this list says which. The scope's title
    // needs both: a count of one and the container to take the name from.
    c.libraryLifecycle().keptSelectedLibraryItems()->append(platform::Value(container));
    setSelectionCounts(1, 0);
    gridBar->reloadData();
    // With a single container there is nothing to unite or intersect, so the fourth group is gone.
    EXPECT_EQ(gridBar->groupCount(), 3);
    EXPECT_EQ(buttonOf(*gridBar, QStringLiteral("[Selected]"), 0)->text(), QStringLiteral("\"Holidays\""));
    defaults().setBool(true, QStringLiteral("Draw Scope Bar Icons"));
    gridBar->reloadData();
    // Without icons the name is set in quotes to mark it as a name; with icons the quotes are
    // dropped. The setting is read on reload, so the bar must be reloaded after changing it.
    EXPECT_EQ(buttonOf(*gridBar, QStringLiteral("[Selected]"), 0)->text(), QStringLiteral("Holidays"));
    setSelectionCounts(0, 0);
    gridBar->reloadData();
    EXPECT_EQ(gridBar->identifiersOfGroup(0), QStringList{QStringLiteral("[All]")});
    setSelectionCounts(1, 0);

    // An online container: one group of its own items, any number on.
    auto online = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Web")}, {QStringLiteral("Online"), true}});
    // An online container as parent takes over from the selection, although one container still
    // counts as selected. This one has no items, hence one group with no identifiers.
    c.libraryWindowState().setGroupItemsParent(online);
    gridBar->reloadData();
    EXPECT_EQ(gridBar->groupCount(), 1);
    EXPECT_TRUE(gridBar->identifiersOfGroup(0).isEmpty());
}

TEST_F(ControllerScopeBar, ScopeAndSelectionAreRadioGroupsStoredInTheSettings)
{
    // Clicking the already selected "[All]" changes nothing and refreshes nothing.
    gridBar->show();
    QTest::mouseClick(buttonOf(*gridBar, QStringLiteral("[All]"), 0), Qt::LeftButton);
    EXPECT_EQ(refreshes, 0);
    // Checks that the key is absent, not just that the value is unchanged: clicking the default
    // must not turn it into a stored choice.
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("Group Search Scope")).isNull());

    QTest::mouseClick(buttonOf(*gridBar, QStringLiteral("[Selected]"), 0), Qt::LeftButton);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("Group Search Scope")), QStringLiteral("[Selected]"));
    EXPECT_EQ(refreshes, 1);
    QTest::mouseClick(buttonOf(*gridBar, QStringLiteral("Intersection"), 3), Qt::LeftButton);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("Implicit Multiple Selection Search")), QStringLiteral("Intersection"));
    EXPECT_EQ(refreshes, 2);
    // The same item again through the bar (a stored value that matches): no refresh.
    gridBar->setSelected(true, QStringLiteral("Intersection"), 3);
    EXPECT_EQ(refreshes, 2);
    // The controller blocks reloads while it changes the bar and must lift the block afterwards;
    // left on, later reloads would silently do nothing.
    EXPECT_TRUE(gridBar->canReloadData());
}

TEST_F(ControllerScopeBar, AfterAReloadTheItemsComeFromTheSettings)
{
    PMMainController& c = mainController();
    defaults().setBool(false, QStringLiteral("Group Search Criterion: Groups"));
    defaults().setBool(true, QStringLiteral("Group Search Criterion: Files"));
    defaults().setBool(true, QStringLiteral("Group Search Criterion: Location"));
    defaults().setObject(platform::Value(QStringLiteral("Intersection")), QStringLiteral("Implicit Multiple Selection Search"));
    // The order matters: the reload builds the items and selects the first of each radio group,
    // and only the call after it puts the stored choices in place. Before the reload there might
    // be no matching items to select.
    ASSERT_TRUE(gridBar->reloadData());
    c.libraryWindowController().selectGroupScopeBarItemsFromUserDefaults(gridBar);
    std::vector<QStringList> selected = gridBar->selectedItems();
    EXPECT_EQ(selected[0], QStringList{QStringLiteral("[Selected]")}); // no stored scope
    EXPECT_EQ(selected[1], QStringList{QStringLiteral("Files")});
    EXPECT_EQ(selected[2], QStringList{QStringLiteral("Location")});
    EXPECT_EQ(selected[3], QStringList{QStringLiteral("Intersection")});
    EXPECT_TRUE(buttonOf(*gridBar, QStringLiteral("Location"), 2)->isChecked());

    // Nothing selected: the scope cannot be chosen, whatever is stored.
    setSelectionCounts(0, 0);
    // Stored on purpose although it cannot apply: with no selection the bar offers only "[All]",
    // so the stored "[Selected]" has to give way.
    defaults().setObject(platform::Value(QStringLiteral("[Selected]")), QStringLiteral("Group Search Scope"));
    gridBar->reloadData();
    c.libraryWindowController().selectGroupScopeBarItemsFromUserDefaults(gridBar);
    selected = gridBar->selectedItems();
    EXPECT_EQ(selected[0], QStringList{QStringLiteral("[All]")});
    // Files selected: containers are not searched, only "Files" is on.
    defaults().setBool(true, QStringLiteral("Group Search Criterion: Groups"));
    setSelectionCounts(2, 1);
    gridBar->reloadData();
    c.libraryWindowController().selectGroupScopeBarItemsFromUserDefaults(gridBar);
    selected = gridBar->selectedItems();
    EXPECT_EQ(selected[1], QStringList{QStringLiteral("Files")});
    setSelectionCounts(2, 0);
    // Restoring the selection from the settings is not a choice by the user, so none of the steps
    // above may ask for a refresh.
    EXPECT_EQ(refreshes, 0);

    // While the controller changes it, the bar does not rebuild itself.
    gridBar->setCanReloadData(false);
    // While blocked, a reload returns false and is not made up for later. Whoever sets the block
    // has to clear it and reload if needed.
    EXPECT_FALSE(gridBar->reloadData());
    gridBar->setCanReloadData(true);
}

TEST_F(ControllerScopeBar, TheLastCriterionCannotBeSwitchedOff)
{
    defaults().setBool(true, QStringLiteral("Group Search Criterion: Name"));
    defaults().setBool(false, QStringLiteral("Group Search Criterion: Metadata"));
    defaults().setBool(false, QStringLiteral("Group Search Criterion: Location"));
    // Brings the bar in line with the settings written above, so that the click below is a
    // switch-off of the only criterion.
    gridBar->setSelected(true, QStringLiteral("Name"), 2, false);
    gridBar->show();

    // Turning off the only criterion turns the first other one on instead.
    QTest::mouseClick(buttonOf(*gridBar, QStringLiteral("Name"), 2), Qt::LeftButton);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Group Search Criterion: Name")));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Group Search Criterion: Metadata")));
    EXPECT_EQ(gridBar->selectedItems()[2], QStringList{QStringLiteral("Metadata")});
    EXPECT_TRUE(buttonOf(*gridBar, QStringLiteral("Metadata"), 2)->isChecked());
    // One click writes two settings, Name off and Metadata on, but asks for a single refresh.
    EXPECT_EQ(refreshes, 1);

    // With movie records selected the criterion group holds "Files" alone: it stays on.
    PMMainController& c = mainController();
    // The counts stay at two containers and no files. It is the movie record in the kept selection
    // that reduces the criteria to "Files", so the bar must look at the list as well.
    c.libraryLifecycle().keptSelectedLibraryItems()->append(platform::Value(PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/tmp/a.mp4"))));
    defaults().setBool(true, QStringLiteral("Group Search Criterion: Files"));
    gridBar->reloadData();
    gridBar->setSelected(true, QStringLiteral("Files"), 1, false);
    gridBar->show();
    QTest::mouseClick(buttonOf(*gridBar, QStringLiteral("Files"), 1), Qt::LeftButton);
    // There is no other criterion to move to, so the click is undone: the button, the setting and
    // the refresh count are all as before.
    EXPECT_TRUE(buttonOf(*gridBar, QStringLiteral("Files"), 1)->isChecked());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Group Search Criterion: Files")));
    EXPECT_EQ(refreshes, 1);

    // The library menu's bar keeps its own keys and updates the filter results at once.
    int filtered = 0;
    QObject::connect(&c.libraryWindowController(), &PMLibraryWindowController::libraryMenuFilterResultsNeedUpdate, menuBar, [&] { ++filtered; });
    menuBar->setSelected(true, QStringLiteral("Location"), 0);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Menu Search Criterion: Location")));
    EXPECT_EQ(filtered, 1);
    // The menu's bar announces its change through the signal and not through the general refresh,
    // so the count stays at 1.
    EXPECT_EQ(refreshes, 1);
}

// ---- View options ----------------------------------------------------------------------

TEST(ViewOptions, DisplayModeFollowsTheButtonThatAskedForIt)
{
    PMMainController& c = mainController();
    QPushButton list, cover, other;
    c.libraryWindowController().setGroupViewListModeButton(&list);
    c.libraryWindowController().setGroupViewCoverModeButton(&cover);
    struct Case {
        QObject* sender;
        long long mode;
    };
    // List gives 0, cover gives 11, and any other sender or none gives 10, so 10 is the fallback
    // mode and needs no button of its own.
    for (const Case& k : {Case{&list, 0}, Case{&cover, 11}, Case{&other, 10}, Case{nullptr, 10}})
        EXPECT_EQ(PMLibraryWindowController::groupViewModeForSender(k.sender, &list, &cover), k.mode);
    // Without outlets nothing is the list or the cover button.
    EXPECT_EQ(PMLibraryWindowController::groupViewModeForSender(nullptr, nullptr, nullptr), 10);

    auto container = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Shown")}});
    // The mode is saved twice, in the settings and in the container being shown, and the second
    // needs a parent container to write to.
    c.libraryWindowState().setGroupItemsParent(container);
    int refreshes = 0;
    c.libraryWindowController().setUpdateUserInterfaceHook([&] { ++refreshes; });
    c.libraryWindowController().changeGroupViewMode(&cover);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Group Content Display Mode")), 11);
    EXPECT_EQ(container->value(QStringLiteral("Group Content Display Mode")).toLongLong(), 11);
    EXPECT_GT(refreshes, 0);
    const int afterFirst = refreshes;
    c.libraryWindowState().setGroupItemsParent(container); // the refresh shows the (empty) selection's container
    c.libraryWindowController().changeGroupViewMode(&list);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Group Content Display Mode")), 0);
    EXPECT_EQ(container->value(QStringLiteral("Group Content Display Mode")).toLongLong(), 0);
    EXPECT_GT(refreshes, afterFirst);
    // The hook refers to a local counter and the controller holds pointers to buttons on this
    // stack frame. Both have to be withdrawn before the test returns, as the controller lives on.
    c.libraryWindowController().setUpdateUserInterfaceHook(nullptr);
    c.libraryWindowState().setGroupItemsParent(nullptr);
    c.libraryWindowController().setGroupViewListModeButton(nullptr);
    c.libraryWindowController().setGroupViewCoverModeButton(nullptr);
}

class PreviewSizeSlider : public ::testing::Test {
protected:
    void SetUp() override
    {
        gridtest::useSmallUniformTiles();
        PMMainController& c = mainController();
        window.resize(600, 400);
        grid = new PMGroupView(&window);
        grid->setGeometry(0, 0, 480, 300);
        c.libraryWindowController().connectGroupView(grid);
        slider = new QSlider(Qt::Horizontal, &window);
        // The expected values further down rest on this range: 450 is its length, and its ends
        // stand for the most columns and for a single one.
        slider->setRange(50, 500);
        c.libraryLifecycle().setMainWindow(&window);
        c.libraryWindowController().setPreviewSizeSlider(slider);
        window.show();
        container = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Shown")}});
        c.libraryWindowState().setGroupItemsParent(container);
        // Stands in for the keyboard. The function reads the member each time it is called, so a
        // test only assigns modifiers before it uses the slider.
        c.libraryWindowController().setCurrentModifierFlagsOverride([this] { return modifiers; });
        QObject::connect(&c, &PMMainController::statusFeedback, &window, [this](const QString& text) { feedback = text; });
    }
    void TearDown() override
    {
        PMMainController& c = mainController();
        c.libraryLifecycle().setMainWindow(nullptr);
        c.libraryWindowController().setPreviewSizeSlider(nullptr);
        c.libraryWindowState().setGroupItemsParent(nullptr);
        c.libraryWindowController().setCurrentModifierFlagsOverride(nullptr);
        c.libraryWindowController().setScopeBarsFollowMainWindowDarkness(false);
        // Spacing is static, shared by all grids, so a value set by one test would change the
        // column counts of the next.
        PMGroupView::setSpacing(10);
    }
    // Works the count out from the container's stored preview width, the spacing and the canvas
    // width, the same way the layout helper does, so there is no need to wait for the grid to lay
    // itself out.
    unsigned columnsShown() const
    {
        return numberOfColumnsForWidth(PMGroupView::previewViewWidthForContainer(container), PMGroupView::spacing(), grid->canvasSize().width());
    }
    QWidget window;
    PMGroupView* grid = nullptr;
    QSlider* slider = nullptr;
    PMLibraryContainerPtr container;
    Qt::KeyboardModifiers modifiers;
    QString feedback;
};

TEST_F(PreviewSizeSlider, TheSliderChoosesTheNumberOfColumns)
{
    PMMainController& c = mainController();
    const unsigned most = numberOfColumnsForWidth(50, PMGroupView::spacing(), grid->canvasSize().width());
    // Later steps need room: with three or more columns, one step down from the most still leaves
    // at least two, and most - 1 is usable as a divisor.
    ASSERT_GE(most, 3u);

    slider->setValue(500);
    c.libraryWindowController().changePreviewSize(slider);
    EXPECT_EQ(columnsShown(), 1u);
    slider->setValue(50);
    c.libraryWindowController().changePreviewSize(slider);
    EXPECT_EQ(columnsShown(), most);

    // Steps of one column: the slider follows; one column is as far as it goes.
    c.libraryWindowController().changePreviewSizeWithColumnsDelta(-1);
    EXPECT_EQ(columnsShown(), most - 1);
    // Moved without telling the controller. The step that follows counts from the slider's
    // position, which stands for one column, and not from the width set before, and it cannot go
    // below one.
    slider->setValue(500);
    c.libraryWindowController().changePreviewSizeWithColumnsDelta(-1);
    EXPECT_EQ(columnsShown(), 1u);
    EXPECT_EQ(slider->value(), 500);
    c.libraryWindowController().changePreviewSizeWithColumnsDelta(+1);
    EXPECT_EQ(columnsShown(), 2u);
    // The columns are spread evenly over the slider: n columns sit at 500 - 450 * (n - 1) / (most
    // - 1). With 9 as the most, two columns give 500 - 56.25 = 443.75, rounded to 444.
    EXPECT_EQ(slider->value(), int(PMRoundHalfAwayFromZero(500 - 450.0 / double(most - 1))));

    // With Ctrl the width follows the slider on a curve with fine steps at the small end.
    modifiers = Qt::ControlModifier;
    slider->setValue(50);
    c.libraryWindowController().changePreviewSize(slider);
    EXPECT_NEAR(PMGroupView::previewViewWidthForContainer(container), 50, 1e-9);
    slider->setValue(500);
    c.libraryWindowController().changePreviewSize(slider);
    // Worked out: 450 * 10 / 500 is 9, 500 * 9 / 10 is 450, and 50 more makes 500. So the curve
    // meets the slider's value at both ends and differs only in between. The tolerance allows for
    // floating-point rounding.
    EXPECT_NEAR(PMGroupView::previewViewWidthForContainer(container), 50 + 500 * (450.0 * 10 / 500) / 10, 1e-6);
}

TEST_F(PreviewSizeSlider, ShiftSetsTheSpacingFromFiveToFifty)
{
    PMMainController& c = mainController();
    modifiers = Qt::ShiftModifier;
    const double before = PMGroupView::previewViewWidthForContainer(container);
    struct Case {
        int value;
        double spacing;
        const char* text;
    };
    // The spacing is a tenth of the slider's value, rounded to whole points with halves going up:
    // 275 gives 27.5 and so 28. The range of 50 to 500 thus becomes 5 to 50.
    for (const Case& k : {Case{50, 5, "Spacing: 5 pt"}, Case{275, 28, "Spacing: 28 pt"}, Case{500, 50, "Spacing: 50 pt"},
                          Case{70, 7, "Spacing: 7 pt"}}) {
        slider->setValue(k.value);
        c.libraryWindowController().changePreviewSize(slider);
        EXPECT_EQ(PMGroupView::spacing(), k.spacing) << k.value;
        EXPECT_EQ(feedback, QString::fromLatin1(k.text));
    }
    // The default spacing says so.
    slider->setValue(80);
    c.libraryWindowController().changePreviewSize(slider);
    EXPECT_EQ(PMGroupView::spacing(), 8);
    EXPECT_EQ(feedback, QStringLiteral("Spacing: 8 pt (Default)"));
    // An exact comparison of doubles is right here, because with Shift the stored width must not
    // be written at all, not even with a nearly equal value.
    EXPECT_EQ(PMGroupView::previewViewWidthForContainer(container), before); // the size stays

    // With Alt and the size adjustment on, the column count becomes the adjustment's limit.
    modifiers = Qt::AltModifier;
    defaults().setInteger(1, QStringLiteral("Adjust Preview Size"));
    // The far end of the slider stands for one column, which is the number the feedback names as
    // the limit. The adjustment setting itself keeps its value of 1.
    slider->setValue(500);
    c.libraryWindowController().changePreviewSize(slider);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Adjust Preview Size")), 1);
    EXPECT_EQ(feedback, QStringLiteral("Scale up: Limit to 1 or more columns"));
    // Switched off again at once, because the setting would go on to affect preview sizes in later
    // steps and tests.
    defaults().setInteger(0, QStringLiteral("Adjust Preview Size"));

    // A drag of the spacing slider: the default catches the knob.
    QSlider spacingSlider;
    spacingSlider.setRange(0, 50);
    // One point from the default of 8, so it snaps to 8; 12 below is far enough away to be taken
    // as it is.
    spacingSlider.setValue(9);
    // The null object as sender starts a drag and raises the live resize count; a nullptr sender
    // ends it. The two must be paired, or the global count never returns to 0.
    c.libraryWindowController().changePreviewSpacing(PMNullObject());
    EXPECT_EQ(PMLiveResizeCount, 1);
    c.libraryWindowController().changePreviewSpacing(&spacingSlider);
    EXPECT_EQ(PMGroupView::spacing(), 8);
    spacingSlider.setValue(12);
    c.libraryWindowController().changePreviewSpacing(&spacingSlider);
    EXPECT_EQ(PMGroupView::spacing(), 12);
    // Any refresh requested when the drag ends lands in this empty hook.
    c.libraryWindowController().setUpdateUserInterfaceHook([] {});
    c.libraryWindowController().changePreviewSpacing(nullptr);
    c.libraryWindowController().setUpdateUserInterfaceHook(nullptr);
    EXPECT_EQ(PMLiveResizeCount, 0);
}

TEST(SidebarButtons, ForcedWhileHeldOtherwiseAsTheSettingSays)
{
    PMMainController& c = mainController();
    QWidget sidebar;
    sidebar.resize(200, 400);
    auto* list = new QWidget(&sidebar);
    list->setGeometry(0, 0, 200, 400);
    auto* add = new QPushButton(QStringLiteral("+"), &sidebar);
    // The sidebar is 400 high, so a y of 400 puts the button just outside it. Showing it moves it
    // up by its own height, to 400 - 22 = 378, and the list gives up the same 22 points.
    add->setGeometry(0, 400, 24, 22); // under the bottom edge while hidden
    add->setEnabled(false);
    c.libraryWindowController().setLibraryAddButton(add);
    // With the setting off, only the held key can show the button, so the checks below see the
    // effect of the modifier alone.
    defaults().setBool(false, QStringLiteral("Always Show Library Toolbar"));

    c.modifierFlagsChanged(Qt::MetaModifier);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(add->y(), 378);
    EXPECT_EQ(list->height(), 378);
    EXPECT_EQ(list->y(), 0);
    // A repeated report must not move things again; otherwise the button would end up at 356 and
    // the list would lose another 22 points.
    c.modifierFlagsChanged(Qt::MetaModifier); // already shown
    EXPECT_EQ(add->y(), 378);
    c.modifierFlagsChanged({});
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(add->y(), 400);
    EXPECT_EQ(list->height(), 400);

    // Installed at launch: the modifier keys of any window reach it.
    c.libraryWindowController().installViewOptions();
    sidebar.show();
    // As the window system reports them: the modifiers before the key went down or up.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Meta, Qt::NoModifier);
    QApplication::sendEvent(&sidebar, &press);
    EXPECT_TRUE(add->isEnabled());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Meta, Qt::MetaModifier);
    QApplication::sendEvent(&sidebar, &release);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(c.respondsToAction(QStringLiteral("changePreviewSize")));
    EXPECT_TRUE(c.respondsToAction(QStringLiteral("changeGroupViewMode")));

    defaults().setBool(true, QStringLiteral("Always Show Library Toolbar"));
    // False means the button is not forced. It still shows, because the setting asks for it.
    c.showSidebarButtons(false);
    EXPECT_TRUE(add->isEnabled());
    defaults().removeObjectForKey(QStringLiteral("Always Show Library Toolbar"));
    // The button belongs to the sidebar, which is destroyed when the test returns, so the
    // controller must let go of it first.
    c.libraryWindowController().setLibraryAddButton(nullptr);
}

} // namespace
