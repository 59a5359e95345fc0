// Switch rows in menus: their size, the drag across several, the action that goes to its
// target only; and the tag-value switches that add or remove a tag value on movies.
#include "common/TestSupport.h"

#include "foundation/PMRange.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMenuItemSwitch.h"
#include "ui/commands/PMTagValueSwitch.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidgetAction>

#include <gtest/gtest.h>

using platform::Array;
using platform::UserDefaults;
using platform::Value;

namespace {

// These settings are shared by the tests in the process, so the keys set here are removed again at
// the end of a test or in TearDown.
UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// A target that counts what it is sent.
class Counter : public QObject, public platform::Responder {
public:
    // One entry for each action received, so the size tells how often something was sent and the
    // entries tell by which switch.
    QList<QObject*> senders;
    // Answers to a single name, which lets a test use any other name to check that a switch sends
    // nothing to a target that doesn't respond.
    bool respondsToAction(const QString& action) const override { return action == QLatin1String("count"); }
    void performAction(const QString&, QObject* sender) override { senders.append(sender); }
};

} // namespace

// A setting of 50 is raised to the floor of 100, 250 is taken as it is, and a value that isn't a
// number gives the same 500 as no setting at all.
TEST(MenuItemSwitch, WidthIsCappedByTheSettingWithAFloor)
{
    // Long enough to go past the widest cap, so the switch's width is decided by the cap and not
    // by its text.
    const QString longTitle(300, u'x');
    const struct {
        const char* setting; // nullptr: absent
        int cap;
    } cases[] = {{nullptr, 500}, {"50", 100}, {"250", 250}, {"wide", 500}};
    for (const auto& testCase : cases) {
        // Numbers are stored as integers and "wide" as a string, so the last case also covers a
        // value of the wrong type.
        if (testCase.setting && QByteArray(testCase.setting) != "wide")
            defaults().setInteger(QByteArray(testCase.setting).toInt(), QStringLiteral("PMMenuItemSwitch: Maximum Width"));
        else if (testCase.setting)
            defaults().setObject(Value(QStringLiteral("wide")), QStringLiteral("PMMenuItemSwitch: Maximum Width"));
        else
            defaults().removeObjectForKey(QStringLiteral("PMMenuItemSwitch: Maximum Width"));
        // Has to come after the setting is changed and before the switch is made, so that no case
        // works with the cap of the one before.
        PMMenuItemSwitch::resetClassSettingsForTesting();
        QMenu menu;
        PMMenuItemSwitch* s = PMMenuItemSwitch::menuItemSwitchWithTitle(longTitle, nullptr, &menu, nullptr);
        EXPECT_EQ(PMMenuItemSwitch::maximumWidth(), testCase.cap) << testCase.cap;
        EXPECT_LE(s->width(), testCase.cap);
        // Allows one pixel below the cap, which together with the check above pins the width to
        // the cap or just under it.
        EXPECT_GE(s->width(), testCase.cap - 1);
        // The menu item: no title, no action, tag -1, the container as its view.
        QWidgetAction* item = s->enclosingMenuItem();
        ASSERT_NE(item, nullptr);
        // Making the switch has already put its item into the menu; no separate call adds it.
        EXPECT_EQ(menu.actions().value(0), item);
        EXPECT_TRUE(item->text().isEmpty());
        EXPECT_EQ(platform::menuItemTag(item), -1);
        EXPECT_EQ(qobject_cast<PMMenuItemSwitchContainerView*>(item->defaultWidget())->menuItemSwitch(), s);
    }
    defaults().removeObjectForKey(QStringLiteral("PMMenuItemSwitch: Maximum Width"));
    // The reset follows the removal, so later tests start from the default cap.
    PMMenuItemSwitch::resetClassSettingsForTesting();
}

// Calls the mouse handlers directly, without showing the menu. Entering with the button down flips
// a switch, leaving undoes the flip, and releasing keeps it and sends the action.
TEST(MenuItemSwitch, ADragFlipsEachSwitchWhileInsideAndKeepsTheOneReleasedOn)
{
    QMenu menu;
    Counter counter;
    QList<PMMenuItemSwitch*> switches;
    for (int i = 0; i < 3; ++i) {
        PMMenuItemSwitch* s = PMMenuItemSwitch::menuItemSwitchWithTitle(QStringLiteral("Value %1").arg(i), nullptr, &menu, nullptr);
        s->setTarget(&counter);
        s->setAction(QStringLiteral("count"));
        switches.append(s);
    }
    // Entering without a button changes nothing.
    switches[0]->mouseEntered(Qt::NoButton);
    EXPECT_FALSE(switches[0]->isHighlightedViaMouseDrag());

    // The first two switches go from 0 to 1 and back to 0 as the drag passes over them; the last
    // is left at 1 with the button still down, ready for the release.
    for (PMMenuItemSwitch* s : switches) {
        s->mouseEntered(Qt::LeftButton);
        EXPECT_TRUE(s->isHighlightedViaMouseDrag());
        EXPECT_EQ(s->switchState(), 1);
        if (s != switches.last()) {
            s->mouseExited();
            EXPECT_EQ(s->switchState(), 0);
        }
    }
    switches.last()->mouseUp();
    EXPECT_EQ(switches.last()->switchState(), 1);
    EXPECT_FALSE(switches.last()->isHighlightedViaMouseDrag());
    // Exactly one action for the whole drag: the switches that were flipped and flipped back have
    // sent nothing.
    ASSERT_EQ(counter.senders.size(), 1);
    EXPECT_EQ(counter.senders[0], switches.last());
    // Leaving afterwards keeps the kept flip.
    switches.last()->mouseExited();
    EXPECT_EQ(switches.last()->switchState(), 1);

    // Switched off by the setting.
    defaults().setBool(true, QStringLiteral("PMMenuItemSwitch: Disable Mouse Drag Switching"));
    // The switches were made before the setting changed and still obey it, without a reset of the
    // class settings.
    switches[0]->mouseEntered(Qt::LeftButton);
    EXPECT_FALSE(switches[0]->isHighlightedViaMouseDrag());
    EXPECT_EQ(switches[0]->switchState(), 0);
    defaults().removeObjectForKey(QStringLiteral("PMMenuItemSwitch: Disable Mouse Drag Switching"));

    // Without a target, or for a target that does not answer, nothing is sent.
    EXPECT_FALSE(switches[0]->sendAction(QStringLiteral("count"), nullptr));
    EXPECT_FALSE(switches[0]->sendAction(QStringLiteral("other"), &counter));
}

// Uses a real popup and a real click, as an ordinary menu item would close the menu when chosen.
TEST(MenuItemSwitch, AClickInAnOpenMenuSwitchesWithoutClosingIt)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Plain"));
    Counter counter;
    PMMenuItemSwitch* s = PMMenuItemSwitch::menuItemSwitchWithTitle(QStringLiteral("Switch"), nullptr, &menu, nullptr);
    s->setTarget(&counter);
    s->setAction(QStringLiteral("count"));
    menu.popup(QPoint(100, 100));
    // Waits for the switch as well as the menu, as the click goes to the switch itself.
    ASSERT_TRUE(testsupport::waitUntil([&] { return menu.isVisible() && s->isVisible(); }));
    // Aims near the left edge, at half the height.
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(8, s->height() / 2));
    EXPECT_EQ(s->switchState(), 1);
    EXPECT_EQ(counter.senders.size(), 1);
    EXPECT_TRUE(menu.isVisible());
    menu.close();
}

namespace {

// Three movies in the library, of which the first two carry the place Paris and the third Rome.
// Neither value is carried by all or by none, so both switches open mixed when they stand for the
// three. Alerts are recorded and answered from a member instead of being shown.
class TagValueSwitches : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The controller is shared, so it is emptied before the movies go in and again in
        // TearDown.
        mainController().resetForTesting();
        PMLibraryContainerPtr section = mainController().pellisSourceStorageSection();
        for (int i = 0; i < 3; ++i) {
            auto movie = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/Movie %1.mov").arg(i));
            if (i < 2)
                movie->setValue(QStringLiteral("Paris"), QStringLiteral("Place"));
            else
                movie->setValue(QStringLiteral("Rome"), QStringLiteral("Place"));
            section->rawChildren()->append(Value(movie));
            movies.push_back(movie);
        }
        // The movies and their tags were added directly, so both the library's dependents and the
        // known tag values must be refreshed before a menu is built from them.
        mainController().invalidateLibraryDependencies();
        mainController().invalidateTagTypes();
        // The handler captures this fixture, which is why TearDown must take it away. It reads the
        // answer at the time of the alert, so a test can change it between clicks.
        platform::setAlertHandler([this](const platform::Alert& alert) {
            alerts.append(alert.messageText);
            return platform::AlertResponse{answer, false};
        });
    }
    void TearDown() override
    {
        platform::setAlertHandler(nullptr);
        // Set by one test directly and by another through the alert; left in place, it would keep
        // the explanation from appearing in later tests.
        defaults().removeObjectForKey(QStringLiteral("PMTagValueSwitch: Immediate Toggle: Disable Alert"));
        mainController().resetForTesting();
    }
    platform::ArrayPtr all() const
    {
        auto array = Array::make();
        for (const auto& m : movies)
            array->append(Value(m));
        return array;
    }
    // Skips plain actions and switches of other kinds. The value must match in case too, and null
    // means that no switch has it.
    PMTagValueSwitch* switchFor(const QList<QAction*>& items, const QString& value)
    {
        for (QAction* item : items) {
            if (auto* action = qobject_cast<QWidgetAction*>(item)) {
                auto* s = qobject_cast<PMTagValueSwitch*>(qobject_cast<PMMenuItemSwitchContainerView*>(action->defaultWidget())->menuItemSwitch());
                if (s && s->tagValue == value)
                    return s;
            }
        }
        return nullptr;
    }
    // One flag for each movie, in the order they were added: the opening state is true, true,
    // false. The lookup uses the lower-case key, unlike the switches' own values.
    QList<bool> carryParis() const
    {
        QList<bool> out;
        for (const auto& m : movies)
            out.append(m->valuesByLowercaseValueForTag(QStringLiteral("Place"))->contains(QStringLiteral("paris")));
        return out;
    }

    std::vector<PMMovieRepresentationOriginalPtr> movies;
    QStringList alerts;
    // Chosen button of the next alert: 0 acknowledges the explanation, 1 asks to see it again.
    int answer = 0;
};

} // namespace

TEST_F(TagValueSwitches, OnOffAndMixedByTheCarriedCountAndMixedRestoresTheOpening)
{
    // With the explanation turned off, the first click already changes the movies.
    defaults().setBool(true, QStringLiteral("PMTagValueSwitch: Immediate Toggle: Disable Alert"));
    // Declared before the menu so that it is destroyed after it, as the menu's switches hold it as
    // their target.
    Counter counter;
    QMenu menu;
    auto* generator = PMTagValueSwitchGenerator::generatorForTag(QStringLiteral("Place"), all(), &counter, QStringLiteral("count"), nullptr, &menu);
    const QList<QAction*> items = generator->populateMenu(&menu, PMNotFound, 0, QStringLiteral("Empty"));
    PMTagValueSwitch* paris = switchFor(items, QStringLiteral("Paris"));
    PMTagValueSwitch* rome = switchFor(items, QStringLiteral("Rome"));
    ASSERT_TRUE(paris && rome);
    // The state follows from the count: 1 when all the movies carry the value, 0 when none does,
    // -1 in between.
    EXPECT_EQ(paris->switchState(), -1); // two of three
    EXPECT_EQ(rome->switchState(), -1);  // one of three
    // A menu's validation leaves its switches usable: they are controls, not commands.
    platform::validateMenu(&menu);
    for (QAction* item : items)
        EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(paris->isEnabled());
    // Each switch a value carried by all or none has no mixed state.
    auto two = Array::make({Value(movies[0]), Value(movies[1])});
    QMenu other;
    // Taken from the first two movies only: both carry Paris, so it is on, and neither carries
    // Rome, so it is off. Rome still gets a switch although no movie of this selection has it.
    const QList<QAction*> twoItems = PMTagValueSwitchGenerator::generatorForTag(QStringLiteral("Place"), two, nullptr, QString(), nullptr, &other)
                                         ->populateMenu(&other, PMNotFound, 0, QString());
    EXPECT_EQ(switchFor(twoItems, QStringLiteral("Paris"))->switchState(), 1);
    EXPECT_FALSE(switchFor(twoItems, QStringLiteral("Paris"))->isTristate());
    EXPECT_EQ(switchFor(twoItems, QStringLiteral("Rome"))->switchState(), 0);

    // Clicks: on for all, off for none, then mixed gives it back to the first two.
    const QList<QList<bool>> expected = {{true, true, true}, {false, false, false}, {true, true, false}};
    // The states run from -1 to 1, 0 and back to -1. Returning to mixed isn't a fixed value: it
    // has to remember which movies carried Paris when the menu was made.
    for (const QList<bool>& carried : expected) {
        paris->click();
        EXPECT_EQ(carryParis(), carried);
    }
    // Another switch, destroyed meanwhile, takes nothing of this one's opening state.
    delete rome->enclosingMenuItem();
    // Three clicks make one more full round, so the result must again be the opening state.
    paris->click();
    paris->click();
    paris->click();
    EXPECT_EQ(carryParis(), (QList<bool>{true, true, false}));

    // A run of toggles ends in one update.
    EXPECT_TRUE(counter.senders.isEmpty());
    // Nothing has been sent after six clicks in a row, as the update waits for the event loop.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !counter.senders.isEmpty(); }));
    // Gives a second, unwanted update the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.senders.size(), 1);
}

// Three clicks: the first is answered with "again", the second with "understood", and neither
// touches the movies. Only the third one toggles.
TEST_F(TagValueSwitches, TheFirstClickOnlyExplainsUntilAcknowledged)
{
    QMenu menu;
    auto* generator = PMTagValueSwitchGenerator::generatorForTag(QStringLiteral("Place"), all(), nullptr, QString(), nullptr, &menu);
    const QList<QAction*> items = generator->populateMenu(&menu, PMNotFound, 0, QString());
    PMTagValueSwitch* paris = switchFor(items, QStringLiteral("Paris"));
    ASSERT_NE(paris, nullptr);
    // Must be set before the click, since the handler returns whatever it holds when the alert
    // comes up.
    answer = 1; // "Show Alert Again Next Time"
    paris->click();
    // The alert needn't have come up by the time click returns, hence the wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts.size() == 1; }));
    EXPECT_EQ(carryParis(), (QList<bool>{true, true, false}));
    // The switch has to fall back to mixed as well, or it would show a state the movies don't
    // have.
    EXPECT_EQ(paris->switchState(), -1);
    answer = 0; // "Understood"
    paris->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(carryParis(), (QList<bool>{true, true, false}));
    // The acknowledgement is stored as a setting, so it holds for other switches and menus too.
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("PMTagValueSwitch: Immediate Toggle: Disable Alert")));
    paris->click();
    EXPECT_EQ(carryParis(), (QList<bool>{true, true, true}));
    EXPECT_EQ(alerts.size(), 2);
}

TEST_F(TagValueSwitches, ATagWithoutValuesShowsEmptyInItsSubmenu)
{
    QMenu menu;
    // Called without a list of items to fill: this form adds a submenu titled with the tag to the
    // given menu by itself.
    PMTagValueSwitchGenerator::generatorForTag(QStringLiteral("Mood"), all(), nullptr, QString(), &menu);
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu* submenu = menu.actions().first()->menu();
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(submenu->title(), QStringLiteral("Mood"));
    // The submenu is filled when it is about to show; sending the signal by hand does that without
    // opening a window.
    Q_EMIT submenu->aboutToShow();
    ASSERT_EQ(submenu->actions().size(), 1);
    EXPECT_EQ(submenu->actions().first()->text(), QStringLiteral("Empty"));
    // The placeholder only informs, so it must not be possible to choose it.
    EXPECT_FALSE(submenu->actions().first()->isEnabled());
}
