// The preferences window: every control set from its setting, what switches, pop-ups,
// sliders and fields store, the toolbar, closing by key, the menu toggles, the missing-movies
// cycle, the viewer rules, and the switches that move files asking first.
#include "common/TestSupport.h"
#include "platform/ResponderChain.h"
#include "FocusSupport.h"
#include "library/maintenance/FilesFixture.h"

#include "library/model/PMCachedSettings.h"
#include "library/model/PMMainController.h"
#include "ui/commands/PMPreferencesControls.h"
#include "platform/Alert.h"
#include "platform/UserDefaults.h"
#include "playback/PMExternalViewerWatch.h"
#include "ui/commands/PMPreferencesWindow.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/library_window/PMPreviewViewPrototype.h"
#include "ui/plist_editor/PMJSONTextView.h"
#include "playback/PMPlaybackController.h"

#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

#include <optional>

using platform::Array;
using platform::UserDefaults;
using platform::Value;
using testsupport::waitUntil;

namespace {

// Shorthand for the one shared settings store. It returns a reference, so what a test writes here
// is what the preferences controls read when the window is built, and what they store can be
// checked through the same call. One test below has a local variable of the same name that hides
// this function inside it.
UserDefaults& defaults()
{
    return UserDefaults::standard();
}

using Switch = QPointer<QCheckBox> PMPreferencesControls::*;
using Selector = QPointer<QComboBox> PMPreferencesControls::*;

// Every plain switch with the setting it shows; `negative` settings show inverted.
struct SwitchCase {
    // A pointer to a data member, not to a widget: the table is filled once, while the check boxes
    // are made anew with every window. It has to be applied to the controls object at the time of
    // use, which sw() does.
    Switch outlet;
    const char* key;
    // When true, the box is checked exactly when the stored value is false. With "Hide Item
    // Counts" stored as true, for example, the switch for showing item counts must be unchecked.
    bool negative;
};
// Two tests walk this table: one stores values and reads the boxes, the other clicks the boxes and
// reads the values. A row added here is therefore clicked as well, so a switch that asks a
// question first also needs an exception in the clicking loop, as the two library switches have.
const SwitchCase kSwitches[] = {
    {&PMPreferencesControls::increaseConsecutiveStepsSwitch, "Increase Consecutive Steps", false},
    {&PMPreferencesControls::showFileExtensionsSwitch, "Show File Extensions", false},
    {&PMPreferencesControls::showItemCountsSwitch, "Hide Item Counts", true},
    {&PMPreferencesControls::includeITunesMoviesSwitch, "Ignore iTunes Movies", true},
    {&PMPreferencesControls::organizeLibrarySwitch, "Do Not Organize Library Folder", true},
    {&PMPreferencesControls::moveCopyToLibrarySwitch, "Move/Copy To Library", false},
    {&PMPreferencesControls::checkForNonLibraryFilesSwitch, "Do Not Check For Non-Library Files", true},
    {&PMPreferencesControls::confirmItemRemovalSwitch, "Delete Items Without Confirmation", true},
    {&PMPreferencesControls::confirmSmartGroupChildrenRemovalSwitch, "Delete Smart Group Children Without Confirmation", true},
    {&PMPreferencesControls::confirmContainerRemovalSwitch, "Delete Containers Without Confirmation", true},
    {&PMPreferencesControls::forgetOnQuitSwitch, "Do Not Forget Playlist On Quit", true},
    {&PMPreferencesControls::playOnOpenSwitch, "Do Not Play On Open", true},
    {&PMPreferencesControls::playOnPresentSwitch, "Do Not Play On Present", true},
    {&PMPreferencesControls::presentationSpaceSwitch, "Present On Separate Space", false},
    {&PMPreferencesControls::continueSwitch, "Do Not Continue With Next Group Movie", true},
    {&PMPreferencesControls::continueByMonitoringExternalViewerSwitch, "Continue: Monitor External Viewer", false},
    {&PMPreferencesControls::indexImageOnHoverSwitch, "Cycle Through Index Image On Hover", false},
    {&PMPreferencesControls::pauseOnWindowSwitch, "Pause On Window", false},
    {&PMPreferencesControls::quitOnCloseSwitch, "Quit On Close", false},
    {&PMPreferencesControls::showOnStartupSwitch, "Do Not Show Window On Startup", true},
    {&PMPreferencesControls::showRemoteControlInterfaceOnStartupSwitch, "Show Remote Control Interface On Startup", false},
    {&PMPreferencesControls::listenToRemoteSwitch, "Do Not Listen To Remote Control", true},
    {&PMPreferencesControls::remoteTriggersPresentationSwitch, "Remote Does Not Trigger Presentation", true},
    {&PMPreferencesControls::remoteControlInterfaceAnimationSwitch, "Do Not Animate Remote Control Interface", true},
    {&PMPreferencesControls::useSequencePrefixAsDefaultIdentifierSwitch, "Batch Rename Sequences Fall Back To Prefix Identifier", false},
    {&PMPreferencesControls::dedicatedPlayerWindowSwitch, "Single Window Mode", true},
};

// Pop-ups: the setting, a value to store, and the tag (or index) that must show.
struct SelectorCase {
    // Like the switch outlets, this is resolved against the live controls by sel(), because the
    // combo boxes are replaced when the window is rebuilt.
    Selector outlet;
    const char* key;
    // Written to the settings before the window opens, and also the value expected back after the
    // item is chosen. It must therefore equal expectedTag, or the test that stores from the pop-up
    // would fail although the one that shows it passes.
    long long stored;
    int expectedTag;
    // Chooses what expectedTag is compared with: the current index when true, the current item's
    // data when false. For 600 seconds the item carries the data 600 at whatever position it has,
    // whereas a by-index row with 1 means the second item.
    bool byIndex;
};
// Three tests share these rows: showing a stored value, storing a chosen one, and meeting the
// value 99. That last test relies on no row having an item for 99, so adding such an item would
// take away its meaning.
const SelectorCase kSelectors[] = {
    {&PMPreferencesControls::resumeDurationThresholdSelector, "Resume: Duration Threshold", 600, 600, false},
    {&PMPreferencesControls::resumeTimestampLimitSelector, "Resume: Timestamp Limit", 3600, 3600, false},
    {&PMPreferencesControls::listFontSizeSelector, "List Font Size", 2, 2, false},
    {&PMPreferencesControls::libraryDisplayModeSelector, "Source List Display Mode", 1, 1, false},
    {&PMPreferencesControls::itemCountModeSelector, "Item Count Mode", 4, 4, false},
    {&PMPreferencesControls::thumbnailAppearanceSelector, "Thumbnail Appearance", 0, 0, false},
    {&PMPreferencesControls::singleClickBehaviorSelector, "Preview Single-Click Behavior", 2, 2, false},
    {&PMPreferencesControls::continueModeSelector, "Continue: Mode", 2, 2, false},
    {&PMPreferencesControls::presentationModeSelector, "Presentation Mode", 1, 1, true},
    {&PMPreferencesControls::missingMoviesBehaviorSelector, "Missing Movies Mode", -1, -1, false},
    {&PMPreferencesControls::moveCopyToLibrarySelector, "Move/Copy To Library Mode", 1, 1, true},
    {&PMPreferencesControls::nestedGroupsPositionSelector, "Subgroup Previews Position", 1, 1, true},
};

// Every test starts and ends without a preferences window, so a test can write its settings first
// and be sure that open() builds the controls from them. The library, the alerts with their
// prepared answers and the file helpers come from the base fixture.
class PreferencesTest : public FilesTest {
protected:
    void SetUp() override
    {
        // The base is prepared first and the window removed afterwards, so that a window existing
        // at that point cannot keep showing values read before this test's settings were written.
        FilesTest::SetUp();
        closeWindow();
    }
    void TearDown() override
    {
        // The window goes before the base fixture takes down what was set up for the test. The two
        // fields reset next are static and outlive a test, and one of the tests switches automatic
        // names on, which would otherwise carry over into the following tests.
        closeWindow();
        PMCachedSettings::determineNamesAutomatically = false;
        PMCachedSettings::convertAnimatedImagesToMovies = true;
        FilesTest::TearDown();
    }
    // The window is built afresh, reading the settings again.
    static PMPreferencesWindow* open()
    {
        // Builds a window when there is none, but brings back the existing one otherwise, without
        // reading the settings again. A test that changes a setting and wants to see it in the
        // controls has to call closeWindow() before calling this.
        c().preferencesControls().showPreferences(nullptr);
        return c().preferencesControls().preferencesWindow;
    }
    // The window is held by a QPointer, which becomes null when its object is destroyed, and
    // deleting null does nothing. Calling this twice, or with no window open, is therefore
    // harmless. Raw pointers returned by open() are dangling after it, which is why tests assign
    // the result of open() again.
    static void closeWindow() { delete c().preferencesControls().preferencesWindow.data(); }
    // Applies the member pointer to the current controls and converts the QPointer to a plain
    // pointer. The result is null while the widget does not exist, hence the ASSERT_NE checks
    // before the first use.
    static QCheckBox* sw(Switch outlet) { return c().preferencesControls().*outlet; }
    static QComboBox* sel(Selector outlet) { return c().preferencesControls().*outlet; }
};

// ---- every control shows its setting ----

TEST_F(PreferencesTest, EveryControlShowsItsSettingWhenTheWindowIsBuilt)
{
    // Twice: with every switch's setting on, then off; a switch worded in the negative
    // shows the inverse.
    for (const bool value : {true, false}) {
        // All values are stored before the window is opened, since they are read while it is being
        // built. One round alone would not be enough: a box that ignored its setting and kept a
        // fixed state could still match one of the two values.
        for (const SwitchCase& s : kSwitches)
            defaults().setBool(value, QString::fromUtf8(s.key));
        open();
        for (const SwitchCase& s : kSwitches) {
            ASSERT_NE(sw(s.outlet), nullptr) << s.key;
            // In the round that stores true, "Quit On Close" must be checked while "Do Not Play On
            // Open" must be unchecked; in the round with false both are the other way round.
            EXPECT_EQ(sw(s.outlet)->isChecked(), s.negative ? !value : value) << s.key << " stored " << value;
        }
        // Without this the second round would get the window of the first, still showing the
        // values stored as true.
        closeWindow();
    }

    for (const SelectorCase& s : kSelectors)
        defaults().setInteger(s.stored, QString::fromUtf8(s.key));
    // From here on the settings are those whose controls do not fit the two tables, because one
    // boolean drives a pop-up or a pair of buttons, or because a number or list is turned into
    // text.
    defaults().setBool(true, QStringLiteral("Include Non-Library Files Without Prompt"));
    defaults().setBool(false, QStringLiteral("Load Frame Images"));
    defaults().setBool(true, QStringLiteral("Rotate Counterclockwise"));
    // Zero is deliberately below the least interval. The field must show the interval really in
    // use, 5, and not the stored number, while the step interval of 7 below is in range and must
    // appear unchanged.
    defaults().setInteger(0, QStringLiteral("Window Vanish Interval"));
    defaults().setInteger(7, QStringLiteral("Step Interval"));
    defaults().setDouble(1.0, QStringLiteral("Cycle Through Index Image On Hover: Delay"));
    defaults().setObject(Value(Array::make({Value(QStringLiteral("mov")), Value(QStringLiteral("mkv"))})), QStringLiteral("Whitelist"));
    defaults().setObject(Value(QStringLiteral("<?meta:Title?>")), QStringLiteral("Determine Names Automatically: Pattern"));
    // The automatic names switch is expected to follow this cached flag; the test sets no stored
    // value for it.
    PMCachedSettings::determineNamesAutomatically = true;
    // Showing the settings changes none of them (only the window's own place is kept).
    const auto settingsText = [] {
        // Turns the stored settings into sorted lines of text, so two snapshots can be compared
        // whatever order the keys come in, and a difference is readable in the failure message.
        // The window's frame key is left out because opening the window may record its position.
        platform::DictionaryPtr settings = defaults().persistentDomain();
        QStringList lines;
        for (const QString& key : settings->keys())
            if (key != PMPreferencesWindow::frameKey())
                lines << key + QStringLiteral(" = ") + platform::describe(settings->value(key));
        lines.sort();
        return lines;
    };
    // Must be taken after the last setting is written and before the window opens; otherwise the
    // test's own writes would look like changes made by the controls.
    const QStringList before = settingsText();
    PMPreferencesWindow* window = open();
    EXPECT_EQ(settingsText(), before);
    for (const SelectorCase& s : kSelectors) {
        QComboBox* box = sel(s.outlet);
        ASSERT_NE(box, nullptr) << s.key;
        if (s.byIndex)
            EXPECT_EQ(box->currentIndex(), s.expectedTag) << s.key;
        else
            EXPECT_EQ(box->currentData().toInt(), s.expectedTag) << s.key;
    }
    // A boolean setting shown as a pop-up: true selects the item with tag 1. The preview mode
    // below is the same kind of setting, and its stored false selects tag 0.
    EXPECT_EQ(c().preferencesControls().nonLibraryFilesProcedureSelector->currentData().toInt(), 1);
    EXPECT_EQ(c().preferencesControls().previewModeSelector->currentData().toInt(), 0);
    // The whole row is hidden through the slider's parent. isHidden() reports an explicit hide, so
    // it also gives a useful answer for panes that are not the one in view, where isVisible()
    // would be false for every widget.
    EXPECT_TRUE(c().preferencesControls().previewFrameTimeSlider->parentWidget()->isHidden()) << "no frame time without frame images";
    EXPECT_TRUE(c().preferencesControls().rotateCounterclockwiseButton->isChecked());
    EXPECT_FALSE(c().preferencesControls().rotateClockwiseButton->isChecked());
    EXPECT_EQ(c().preferencesControls().controlIntervalField->text(), QStringLiteral("5")) << "below 1 shows the 5 in force";
    EXPECT_EQ(c().preferencesControls().stepIntervalField->text(), QStringLiteral("7"));
    EXPECT_EQ(c().preferencesControls().indexImageOnHoverDelayField->text(), QStringLiteral("1 second"));
    EXPECT_EQ(c().preferencesControls().supportedFileExtensionsField->text(), QStringLiteral("mov mkv"));
    EXPECT_EQ(c().preferencesControls().autoNameField->text(), QStringLiteral("<?meta:Title?>"));
    EXPECT_TRUE(c().preferencesControls().autoNameSwitch->isChecked());
    EXPECT_TRUE(c().preferencesControls().autoNameField->isEnabled());
    // The path is checked through the tool tip, which holds it in full.
    EXPECT_EQ(c().preferencesControls().libraryLocationField->toolTip(), m_library);
    // A library moved elsewhere shows there.
    const QString elsewhere = testsupport::makeTempDir(QStringLiteral("elsewhere"));
    setDefault(QStringLiteral("Library Path"), elsewhere);
    // The field follows the changed setting while the window stays open, so the check polls
    // instead of expecting the new path at once.
    EXPECT_TRUE(waitUntil([&] { return c().preferencesControls().libraryLocationField->toolTip() == elsewhere; }));
    EXPECT_EQ(c().preferencesControls().viewerRulesTextView->string(), PMBuiltInViewerRules());
    // No pop-up of the window is left without a selection.
    for (QComboBox* box : window->findChildren<QComboBox*>()) {
        // Qt uses index -1 for a combo box without a selection. The expectation does not end the
        // test, so the condition that follows is needed to keep -1 from being used as a row. The
        // selected item must also be enabled, since a disabled one is no choice a user could have
        // made.
        EXPECT_GE(box->currentIndex(), 0) << box->itemText(0).toStdString();
        if (box->currentIndex() >= 0) {
            EXPECT_TRUE(box->model()->flags(box->model()->index(box->currentIndex(), 0)) & Qt::ItemIsEnabled) << box->currentText().toStdString();
        }
    }
    // Opening it again reads nothing again.
    defaults().setBool(false, QStringLiteral("Quit On Close"));
    // The box is put to the opposite of the false stored just before. If opening the window again
    // read the settings once more, the box would be unchecked and the last expectation would fail.
    c().preferencesControls().quitOnCloseSwitch->setChecked(true);
    EXPECT_EQ(open(), window);
    EXPECT_TRUE(c().preferencesControls().quitOnCloseSwitch->isChecked());
}

TEST_F(PreferencesTest, ClickingASwitchStoresItsSettingInvertedWhenWordedInTheNegative)
{
    // Clears what may be stored, so the first click starts from the built-in default of each
    // setting. The test does not need to know those defaults, because it compares with what the
    // box shows after the click.
    for (const SwitchCase& s : kSwitches)
        defaults().removeObjectForKey(QString::fromUtf8(s.key));
    open();
    for (const SwitchCase& s : kSwitches) {
        // These two move files and ask first: tested below.
        if (s.outlet == &PMPreferencesControls::organizeLibrarySwitch || s.outlet == &PMPreferencesControls::moveCopyToLibrarySwitch)
            continue;
        QCheckBox* box = sw(s.outlet);
        // Two clicks take the box through both of its states. A switch that stored nothing would
        // leave the setting constant while the box changes, and so would fail in one of the two
        // rounds.
        for (int round = 0; round < 2; ++round) {
            box->click();
            EXPECT_EQ(defaults().boolForKey(QString::fromUtf8(s.key)), s.negative ? !box->isChecked() : box->isChecked())
                << s.key << " shown " << box->isChecked();
        }
    }
    // Switches that enable or show what depends on them.
    c().preferencesControls().showItemCountsSwitch->setChecked(true);
    // The box was set to checked first, so this single click is certain to switch it off, whatever
    // state the loop above left. The blocks below use the same two steps.
    c().preferencesControls().showItemCountsSwitch->click();
    EXPECT_FALSE(c().preferencesControls().itemCountModeSelector->isEnabled());
    c().preferencesControls().checkForNonLibraryFilesSwitch->setChecked(true);
    c().preferencesControls().checkForNonLibraryFilesSwitch->click();
    EXPECT_FALSE(c().preferencesControls().nonLibraryFilesProcedureSelector->isEnabled());
    c().preferencesControls().indexImageOnHoverSwitch->setChecked(true);
    c().preferencesControls().indexImageOnHoverSwitch->click();
    // Here the dependent controls disappear with their whole row, whereas the two selectors above
    // stay in view and are only disabled.
    EXPECT_TRUE(c().preferencesControls().indexImageOnHoverDelaySlider->parentWidget()->isHidden());
    // Without continuing, the monitoring of other applications has no say.
    c().preferencesControls().continueSwitch->setChecked(true);
    c().preferencesControls().continueSwitch->click();
    EXPECT_TRUE(c().preferencesControls().continueByMonitoringExternalViewerSwitch->parentWidget()->isHidden());
    // Clicked a second time to show that the row comes back, not just that it can go away.
    c().preferencesControls().continueSwitch->click();
    EXPECT_FALSE(c().preferencesControls().continueByMonitoringExternalViewerSwitch->parentWidget()->isHidden());
    // Switching the player mode brings the player's chrome and controls in view.
    c().playbackController().setPlaybackControlsAreVisible(false);
    // The controls were hidden just before, so their being visible afterwards can only come from
    // changing the mode with this click.
    c().preferencesControls().dedicatedPlayerWindowSwitch->click();
    EXPECT_TRUE(c().playbackController().playbackControlsAreVisible());
    // The player mode changed elsewhere (the menu) shows in its switch.
    c().setUseDedicatedPlayer(false);
    // The change goes the other way here, from the controller to the window. Not using the
    // dedicated player means that "Single Window Mode" is stored as true while the switch, which
    // is worded the other way, is unchecked.
    EXPECT_FALSE(c().preferencesControls().dedicatedPlayerWindowSwitch->isChecked());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Single Window Mode")));
    c().setUseDedicatedPlayer(true);
    EXPECT_TRUE(c().preferencesControls().dedicatedPlayerWindowSwitch->isChecked());
    // The rotate buttons exclude each other.
    c().preferencesControls().rotateCounterclockwiseButton->click();
    // Both buttons stand for one boolean: true is counterclockwise, false is clockwise. Clicking
    // either must store its own value and release the other button.
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Rotate Counterclockwise")));
    EXPECT_FALSE(c().preferencesControls().rotateClockwiseButton->isChecked());
    c().preferencesControls().rotateClockwiseButton->click();
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Rotate Counterclockwise")));
    EXPECT_FALSE(c().preferencesControls().rotateCounterclockwiseButton->isChecked());
}

TEST_F(PreferencesTest, NestedGroupsSwitchShowsAndStoresTheMixedState)
{
    // Two booleans make up the three states of this box. Not hiding shows as checked, hiding
    // everything as unchecked, and hiding with "Flattened Only" also set as partially checked,
    // which is the state stored here.
    defaults().setBool(true, QStringLiteral("Hide Subgroups In Preview Mode"));
    defaults().setBool(true, QStringLiteral("Hide Subgroups In Preview Mode: Flattened Only"));
    open();
    QCheckBox* box = c().preferencesControls().showNestedGroupsSwitch;
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(c().preferencesControls().nestedGroupsPositionSelector->isEnabled());
    // The rows follow the order in which Qt cycles a three-state box when it is clicked: partially
    // checked, checked, unchecked and partially checked again. Each row starts from the state the
    // previous one left, so they cannot be reordered.
    const struct {
        Qt::CheckState state;
        bool hide;
        bool flattenedOnly;
        bool selectorEnabled;
    } steps[] = {{Qt::Checked, false, false, true}, {Qt::Unchecked, true, false, false}, {Qt::PartiallyChecked, true, true, true}};
    for (const auto& step : steps) {
        box->click();
        ASSERT_EQ(box->checkState(), step.state);
        EXPECT_EQ(defaults().boolForKey(QStringLiteral("Hide Subgroups In Preview Mode")), step.hide) << step.state;
        EXPECT_EQ(defaults().boolForKey(QStringLiteral("Hide Subgroups In Preview Mode: Flattened Only")), step.flattenedOnly) << step.state;
        // The position matters as long as some subgroups are shown, so the selector is disabled in
        // the unchecked state alone and stays enabled in the mixed one.
        EXPECT_EQ(c().preferencesControls().nestedGroupsPositionSelector->isEnabled(), step.selectorEnabled) << step.state;
    }
    // Blending adds the third position.
    closeWindow();
    // Both values are stored before the window is rebuilt, because position 2 exists only when the
    // pop-up has been given its third item.
    defaults().setBool(true, QStringLiteral("Subgroup Previews Position: Allow Blending"));
    defaults().setInteger(2, QStringLiteral("Subgroup Previews Position"));
    open();
    EXPECT_EQ(c().preferencesControls().nestedGroupsPositionSelector->count(), 3);
    EXPECT_EQ(c().preferencesControls().nestedGroupsPositionSelector->currentIndex(), 2);
}

// ---- the window ----

TEST_F(PreferencesTest, TheToolbarSwitchesPanesAndCannotBeHidden)
{
    PMPreferencesWindow* window = open();
    QToolBar* toolbar = window->toolbar();
    EXPECT_EQ(window->identifiers(), PMPreferencesControls::preferencesToolbarIdentifiers());
    EXPECT_EQ(window->selectedPane(), QStringLiteral("General"));
    // Every item has a picture, from the desktop's theme or our own when there is none.
    for (QAction* item : toolbar->actions())
        EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
    EXPECT_FALSE(window->respondsToToggleToolbarShown());
    // The beep counter is a running total, so the number before the call is kept and the
    // difference is tested. Asking for the toolbar to be hidden must be answered with one beep and
    // leave it in view.
    const int beeps = platform::beepCount();
    window->toggleToolbarShown();
    EXPECT_EQ(platform::beepCount(), beeps + 1);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_FALSE(toolbar->isMovable());
    // Qt offers this action for hiding a toolbar from menus; disabling it closes that way of
    // hiding it too.
    EXPECT_FALSE(toolbar->toggleViewAction()->isEnabled());

    // One item checked at a time; the pane shown stays while the window is only hidden.
    window->toolbarItem(QStringLiteral("Library"))->trigger();
    // The panes carry the toolbar identifier as their object name, which ties an item to the page
    // it shows.
    EXPECT_EQ(window->tabView()->currentWidget()->objectName(), QStringLiteral("Library"));
    int checked = 0;
    for (QAction* item : toolbar->actions())
        checked += item->isChecked() ? 1 : 0;
    // Counting over all actions proves that the previously selected item was released, which
    // looking at the new item alone would not.
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("Library"))->isChecked());
    // The identifier and the visible title differ for this item. Items are looked up by
    // identifier, and so are the arrangements compared further down.
    EXPECT_EQ(window->toolbarItem(QStringLiteral("iLife"))->text(), QStringLiteral("External Media"));
    // Hiding keeps the window object, so open() brings the same one back with its pane. Deleting
    // it, as done below, is what makes the next window start on "General".
    window->hide();
    window = open();
    EXPECT_EQ(window->selectedPane(), QStringLiteral("Library"));
    // A window built again (the next start) opens on "General", where the window was left.
    window->move(40, 50);
    // A window system may carry out a move later than it is asked for, so the test waits for the
    // new position before deleting the window whose position is to be remembered. It stops here on
    // failure, as the last check depends on this.
    ASSERT_TRUE(waitUntil([&] { return window->pos() == QPoint(40, 50); }));
    closeWindow();
    window = open();
    EXPECT_EQ(window->selectedPane(), QStringLiteral("General"));
    EXPECT_EQ(window->pos(), QPoint(40, 50));
}

TEST_F(PreferencesTest, AutomaticUpdateChecksAreOfferedOffAndDisabledWithTheReason)
{
    PMPreferencesWindow* window = open();
    window->toolbarItem(QStringLiteral("Updates"))->trigger();
    QCheckBox* automatic = nullptr;
    // The check box is looked up by its label within the current pane, which is why the Updates
    // item is triggered first.
    for (QCheckBox* box : window->tabView()->currentWidget()->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Check for updates automatically"))
            automatic = box;
    ASSERT_TRUE(automatic);
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_TRUE(automatic->toolTip().contains(QStringLiteral("package manager"))) << automatic->toolTip().toStdString();
    // A click changes nothing.
    QTest::mouseClick(automatic, Qt::LeftButton);
    // The click was sent as a mouse event, so this shows that the disabled box ignores the user
    // and not merely that it looks disabled.
    EXPECT_FALSE(automatic->isChecked());
    // Built again, it still reads off.
    closeWindow();
    window = open();
    window->toolbarItem(QStringLiteral("Updates"))->trigger();
    for (QCheckBox* box : window->tabView()->currentWidget()->findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("Check for updates automatically")) {
            EXPECT_FALSE(box->isChecked() || box->isEnabled());
        }
    }
}

TEST_F(PreferencesTest, TheToolbarsMenuMovesAndHidesItemsAndTheArrangementIsKept)
{
    // Chooses an item of the toolbar's context menu opened over an item (or an empty place).
    auto choose = [](PMPreferencesWindow* window, const QString& over, const QString& title) {
        QToolBar* toolbar = window->toolbar();
        // Starts out as a point two pixels from the right edge, halfway down, which serves as the
        // empty place when no item is named. This holds as long as the buttons do not fill the
        // toolbar to its end.
        QPoint place(toolbar->width() - 2, toolbar->height() / 2);
        if (!over.isEmpty()) {
            // Once the toolbar has laid out its buttons in their new order.
            QAction* item = window->toolbarItem(over);
            // The place is worked out again at each poll, because after a move the button keeps
            // its old geometry until the layout has run. Asking the toolbar which action lies
            // there confirms that the menu will be opened over the intended item.
            EXPECT_TRUE(waitUntil([&] {
                place = toolbar->widgetForAction(item)->geometry().center();
                return toolbar->actionAt(place) == item;
            }));
        }
        QContextMenuEvent event(QContextMenuEvent::Mouse, place, toolbar->mapToGlobal(place));
        QApplication::sendEvent(toolbar, &event);
        QMenu* menu = nullptr;
        // The menu is fetched as the active popup instead of being returned by the event, and it
        // may take a moment to appear. The null check below is needed because EXPECT does not
        // leave the function, and ASSERT cannot be used in a lambda that returns a value.
        EXPECT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
        if (!menu)
            return false;
        bool enabled = false;
        for (QAction* item : menu->actions()) {
            if (item->text() == title) {
                // Noted before the item is triggered, since triggering rearranges the toolbar and
                // may change what the menu allows. The result is false both for a disabled item
                // and for a title the menu does not have.
                enabled = item->isEnabled();
                if (enabled)
                    item->trigger();
            }
        }
        menu->close();
        // Waits until the popup is really gone; otherwise the next call could pick up this old
        // menu as the active one.
        EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        return enabled;
    };
    PMPreferencesWindow* window = open();
    // This name hides the defaults() function for the rest of the test, so settings cannot be
    // reached through it here.
    const QStringList defaults = PMPreferencesControls::preferencesToolbarIdentifiers();
    EXPECT_EQ(window->shownIdentifiers(), defaults);
    // The first item has no place to its left, so the command must be offered as disabled.
    EXPECT_FALSE(choose(window, QStringLiteral("General"), QStringLiteral("Move Left")));
    EXPECT_TRUE(choose(window, QStringLiteral("Library"), QStringLiteral("Move Left")));
    EXPECT_TRUE(choose(window, QStringLiteral("General"), QStringLiteral("Move Right")));
    // Hides the "Advanced" item by choosing its title in the menu. Before that, Library has moved
    // one place to the left past Controls, and General one place to the right past Appearance,
    // which together give the order expected below.
    EXPECT_TRUE(choose(window, QString(), QStringLiteral("Advanced")));
    const QStringList arranged{QStringLiteral("Appearance"), QStringLiteral("General"), QStringLiteral("Library"),
                               QStringLiteral("Controls"), QStringLiteral("iLife"), QStringLiteral("Updates")};
    EXPECT_EQ(window->shownIdentifiers(), arranged);

    // The next window, as after a restart, has the same toolbar; a hidden item comes back
    // at its place among the others.
    closeWindow();
    window = open();
    EXPECT_EQ(window->shownIdentifiers(), arranged);
    EXPECT_TRUE(choose(window, QString(), QStringLiteral("Advanced")));
    // "iLife" is at index 4 of the arrangement, so "Advanced" must return at index 5, ahead of
    // "Updates", and not at the end of the toolbar.
    EXPECT_EQ(window->shownIdentifiers().indexOf(QStringLiteral("Advanced")), arranged.indexOf(QStringLiteral("iLife")) + 1);
    EXPECT_TRUE(choose(window, QString(), QStringLiteral("Restore Default Items")));
    EXPECT_EQ(window->shownIdentifiers(), defaults);
    // With the default arrangement in force there is nothing to restore, so the command must now
    // be disabled. The last check makes sure that the restored order is kept for the next window
    // as well.
    EXPECT_FALSE(choose(window, QString(), QStringLiteral("Restore Default Items")));
    closeWindow();
    EXPECT_EQ(open()->shownIdentifiers(), defaults);
}

TEST_F(PreferencesTest, EscapeAndCtrlPeriodCloseTheWindowFromAField)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Period, Qt::ControlModifier}};
    for (const auto& k : keys) {
        PMPreferencesWindow* window = open();
        // The field has to be on the pane in view before it can take the keyboard focus.
        window->toolbarItem(QStringLiteral("Controls"))->trigger();
        ASSERT_TRUE(testsupport::giveKeysTo(c().preferencesControls().stepIntervalField));
        // The key goes to the field and not to the window, because a focused line edit sees it
        // first. The case checks that the closing keys still get through from there.
        QTest::keyClick(c().preferencesControls().stepIntervalField, k.key, k.modifiers);
        EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); })) << k.key;
        // The field can still be read because closing by key only hides the window. Its text must
        // equal the interval in force, which shows that neither key left a character behind.
        EXPECT_EQ(c().preferencesControls().stepIntervalField->text(), QString::number(c().stepInterval())) << "the key typed nothing";
    }
    // A plain period is typed.
    open();
    ASSERT_TRUE(testsupport::giveKeysTo(c().preferencesControls().sortPrefixesField));
    c().preferencesControls().sortPrefixesField->clear();
    QTest::keyClick(c().preferencesControls().sortPrefixesField, Qt::Key_Period);
    EXPECT_TRUE(c().preferencesControls().preferencesWindow->isVisible());
    // The field was cleared first, so a single period is the complete text. Together with the
    // visible window this shows that Ctrl is what makes the period a closing key.
    EXPECT_EQ(c().preferencesControls().sortPrefixesField->text(), QStringLiteral("."));
}

// ---- sliders, pop-ups, fields ----

TEST_F(PreferencesTest, CoverPositionSnapsToItsEndsAndItsMiddle)
{
    open();
    // The rows lie on both sides of the snapping distance: 0.46 is 0.04 from the middle and snaps
    // to 0.5, while 0.44 is 0.06 away and stays. 0.03 and 0.97 are near enough to the ends to
    // become 0 and 1, and 0.3 is far from all three points.
    const struct {
        double released;
        double stored;
    } cases[] = {{0.52, 0.5}, {0.97, 1.0}, {0.03, 0.0}, {0.3, 0.3}, {0.44, 0.44}, {0.46, 0.5}};
    for (const auto& t : cases) {
        c().preferencesControls().previewCoverPositionSlider->setDoubleValue(t.released);
        EXPECT_DOUBLE_EQ(defaults().doubleForKey(QStringLiteral("Cover Overlay Position")), t.stored) << t.released;
        // The slider itself must jump to the snapped value, so that what is shown and what is
        // stored do not drift apart.
        EXPECT_DOUBLE_EQ(c().preferencesControls().previewCoverPositionSlider->doubleValue(), t.stored) << t.released;
    }
    // The delay's read-out follows its slider.
    c().preferencesControls().indexImageOnHoverDelaySlider->setDoubleValue(2.5);
    EXPECT_EQ(c().preferencesControls().indexImageOnHoverDelayField->text(), QStringLiteral("2.5 seconds"));
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(QStringLiteral("Cycle Through Index Image On Hover: Delay")), 2.5);
    c().preferencesControls().previewFrameTimeSlider->setDoubleValue(0.25);
    // The slider works with a fraction from which the read-out makes a percentage, so 0.25 becomes
    // 25%.
    EXPECT_EQ(c().preferencesControls().previewFrameTimeField->text(), QStringLiteral("25%"));
}

TEST_F(PreferencesTest, IntervalFieldsStoreWhenEditingEndsWithOneAsTheLeast)
{
    open();
    c().preferencesControls().preferencesWindow->toolbarItem(QStringLiteral("Controls"))->trigger();
    QLineEdit* field = c().preferencesControls().stepIntervalField;
    // Gives the first case a known value that differs from its typed 12, so that a store made too
    // early would be noticed.
    defaults().setInteger(10, QStringLiteral("Step Interval"));
    ASSERT_TRUE(testsupport::giveKeysTo(field));
    // The cases run in one field one after another. Zero, a negative number and a word all end as
    // 1 with a beep, and the final 30 shows that the field accepts good input again after those
    // refusals.
    const struct {
        const char* typed;
        long long stored;
        const char* shown;
        bool beeps; // the typed value was not taken as it stands
    } cases[] = {{"12", 12, "12", false}, {"0", 1, "1", true}, {"-3", 1, "1", true}, {"seven", 1, "1", true}, {"30", 30, "30", false}};
    for (const auto& t : cases) {
        field->selectAll();
        const int beeps = platform::beepCount();
        // Read anew for each case, since the value in force is the one the case before stored: 10
        // for "12", then 12 for "0", then 1 for "-3".
        const long long before = defaults().integerForKey(QStringLiteral("Step Interval"));
        // Digit by digit: nothing is stored or rewritten while typing.
        for (const char ch : QByteArray(t.typed)) {
            QTest::keyClicks(field, QString(QChar(ch)));
            EXPECT_EQ(defaults().integerForKey(QStringLiteral("Step Interval")), before);
        }
        // Even text that will be refused must stand as typed until editing ends; correcting "-"
        // while the user is on the way to a number would make the field unusable.
        EXPECT_EQ(field->text(), QString::fromUtf8(t.typed));
        // Return ends the editing, and this is the moment when the value is checked, stored and
        // written back to the field.
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(defaults().integerForKey(QStringLiteral("Step Interval")), t.stored) << t.typed;
        EXPECT_EQ(field->text(), QString::fromUtf8(t.shown)) << t.typed;
        EXPECT_EQ(platform::beepCount(), beeps + (t.beeps ? 1 : 0)) << t.typed;
    }
}

TEST_F(PreferencesTest, TheHoverDelayReadOutShowsTheDelayTheTilesUse)
{
    // An unset delay gives 2 seconds, while stored values below a tenth of a second, including
    // zero and negatives, are raised to 0.1. An unset value therefore has to be kept apart from
    // zero, hence the optional.
    const struct {
        std::optional<double> stored;
        const char* shown;
    } cases[] = {{std::nullopt, "2 seconds"}, {0.0, "0.1 seconds"}, {-2.0, "0.1 seconds"}, {0.05, "0.1 seconds"}, {2.5, "2.5 seconds"}};
    for (const auto& k : cases) {
        // The trace names the failing case by its number; -1000 stands for the case without a
        // stored value, as no row uses that number.
        SCOPED_TRACE(k.stored ? *k.stored : -1000);
        if (k.stored)
            defaults().setDouble(*k.stored, QStringLiteral("Cycle Through Index Image On Hover: Delay"));
        else
            defaults().removeObjectForKey(QStringLiteral("Cycle Through Index Image On Hover: Delay"));
        open();
        EXPECT_EQ(c().preferencesControls().indexImageOnHoverDelayField->text(), QString::fromUtf8(k.shown));
        // Compares the slider with the delay the tiles themselves report, not with a constant, so
        // the two cannot part unnoticed. The tolerance of 0.051 allows the slider to stand about
        // half a tenth of a second away.
        EXPECT_NEAR(c().preferencesControls().indexImageOnHoverDelaySlider->doubleValue(), PMMovieTileHover::delay(), 0.051);
        closeWindow();
    }
}

TEST_F(PreferencesTest, AutomaticNamesCanBeSwitchedOnInTheWindow)
{
    // Never set before: the switch is there all the same, beside the prefix fallback.
    defaults().removeObjectForKey(QStringLiteral("Determine Names Automatically"));
    PMPreferencesWindow* window = open();
    window->toolbarItem(QStringLiteral("Library"))->trigger();
    // isVisibleTo() tells whether the switch would show once the window does, and so it also
    // catches a hidden parent row.
    EXPECT_TRUE(c().preferencesControls().autoNameSwitch->isVisibleTo(window));
    EXPECT_TRUE(c().preferencesControls().useSequencePrefixAsDefaultIdentifierSwitch->isVisibleTo(window));
    EXPECT_FALSE(c().preferencesControls().autoNameSwitch->isChecked());
    c().preferencesControls().autoNameSwitch->click();
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Determine Names Automatically")));
    // The click must reach both places: the stored setting, which lasts, and the cached flag,
    // which is a separate static field and would otherwise keep its old value.
    EXPECT_TRUE(PMCachedSettings::determineNamesAutomatically);
    EXPECT_TRUE(c().preferencesControls().autoNameField->isEnabled());
}

TEST_F(PreferencesTest, PopUpsStoreTheirTagOrIndex)
{
    open();
    for (const SelectorCase& s : kSelectors) {
        QComboBox* box = sel(s.outlet);
        // For by-index rows expectedTag is the index itself; for the others the item is found by
        // its data. findData() gives -1 when there is no such item, which the next assertion turns
        // into a clear failure naming the setting.
        const int index = s.byIndex ? s.expectedTag : box->findData(QVariant::fromValue(s.expectedTag));
        ASSERT_GE(index, 0) << s.key;
        box->setCurrentIndex(index);
        // Qt emits activated() for a choice made by the user and not for setCurrentIndex(), so the
        // test has to send it to act as the user would. Without it nothing would be expected to be
        // stored.
        Q_EMIT box->activated(index);
        EXPECT_EQ(defaults().integerForKey(QString::fromUtf8(s.key)), s.stored) << s.key;
    }
    // With the library folder switch off, the mode selector only stores the mode: no file
    // moves and nobody is asked.
    EXPECT_TRUE(m_alerts.isEmpty());
    // This pop-up has a boolean behind it and so is not in the table: its item with tag 1 must
    // store true in "Load Frame Images" and bring the frame time row into view.
    const int frames = c().preferencesControls().previewModeSelector->findData(QVariant::fromValue(1));
    c().preferencesControls().previewModeSelector->setCurrentIndex(frames);
    Q_EMIT c().preferencesControls().previewModeSelector->activated(frames);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Load Frame Images")));
    EXPECT_FALSE(c().preferencesControls().previewFrameTimeSlider->parentWidget()->isHidden());
}

// A stored tag or index that no item of a pop-up has leaves the pop-up's own choice
// shown, never a blank pop-up.
TEST_F(PreferencesTest, AStoredValueNoItemHasKeepsThePopUpsSelection)
{
    // No item has 99 as its tag or lies at index 99, so every pop-up meets a value it cannot show.
    for (const SelectorCase& s : kSelectors)
        defaults().setInteger(99, QString::fromUtf8(s.key));
    open();
    for (const SelectorCase& s : kSelectors) {
        QComboBox* box = sel(s.outlet);
        EXPECT_GE(box->currentIndex(), 0) << s.key;
        // Showing a fallback must not write it back: the unknown value stays stored although the
        // pop-up shows something else.
        EXPECT_EQ(defaults().integerForKey(QString::fromUtf8(s.key)), 99) << s.key << ": nothing stored";
    }
}

TEST_F(PreferencesTest, CostlyFieldsApplyAfterAPause)
{
    open();
    c().preferencesControls().preferencesWindow->toolbarItem(QStringLiteral("Advanced"))->trigger();
    ASSERT_TRUE(testsupport::giveKeysTo(c().preferencesControls().supportedFileExtensionsField));
    // The run of three spaces checks that the text is split into words without empty entries, so
    // that exactly two extensions are stored.
    QTest::keyClicks(c().preferencesControls().supportedFileExtensionsField, QStringLiteral("mov   mkv"));
    // Checked straight after typing, before the pause has passed, so a store made for single keys
    // would show here.
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("Whitelist")).isNull()) << "not per keystroke";
    ASSERT_TRUE(waitUntil([] { return !defaults().objectForKey(QStringLiteral("Whitelist")).isNull(); }, 10000));
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("Whitelist")),
              Value(Array::make({Value(QStringLiteral("mov")), Value(QStringLiteral("mkv"))})));
    // No words: the setting goes.
    c().preferencesControls().supportedFileExtensionsField->selectAll();
    // Emptying the field must remove the setting and not leave an empty list behind. This too
    // takes effect after the pause, so the test waits for it.
    QTest::keyClick(c().preferencesControls().supportedFileExtensionsField, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([] { return defaults().objectForKey(QStringLiteral("Whitelist")).isNull(); }, 10000));
}

// ---- menu toggles and the missing-movies cycle ----

TEST_F(PreferencesTest, AMenuToggleWithTagMinusOneRemovesAStoredFalse)
{
    const QString key = QStringLiteral("Mosaic: Expand Last Row");
    // With tag -1 the toggle goes through three states: unset becomes true, true becomes false,
    // and a stored false is removed again. With tag 0 it merely inverts the stored value and never
    // removes it.
    const struct {
        std::optional<bool> before;
        int tag;
        std::optional<bool> after; // nullopt: removed
    } cases[] = {{false, -1, std::nullopt}, {std::nullopt, -1, true}, {true, -1, false}, {false, 0, true}, {true, 0, false}};
    for (const auto& t : cases) {
        if (t.before)
            defaults().setBool(*t.before, key);
        else
            defaults().removeObjectForKey(key);
        // The action needs no menu around it: the toggle finds the name of the setting in the
        // represented object and the way of toggling in the tag, so both have to be set before the
        // call.
        QAction item;
        platform::setMenuItemRepresentedObject(&item, Value(key));
        platform::setMenuItemTag(&item, t.tag);
        c().toggleBooleanPreferenceViaMenuItem(&item);
        if (t.after)
            EXPECT_EQ(defaults().objectForKey(key), Value(*t.after)) << t.tag;
        else
            EXPECT_FALSE(defaults().hasPersistentValueForKey(key)) << t.tag;
    }
}

TEST_F(PreferencesTest, TheMissingMoviesCommandCyclesAndTheSelectorFollows)
{
    defaults().setInteger(0, QStringLiteral("Missing Movies Mode"));
    open();
    // Starting from 0, the command goes to -1, then 1, then 0. The fourth step shows that the
    // cycle begins again with -1. The window stays open all the time, so the selector has to
    // follow without being rebuilt.
    for (const long long expected : {-1, 1, 0, -1}) {
        c().setMissingMoviesModeFromMenuItem();
        EXPECT_EQ(defaults().integerForKey(QStringLiteral("Missing Movies Mode")), expected);
        EXPECT_EQ(c().preferencesControls().missingMoviesBehaviorSelector->currentData().toInt(), expected);
    }
}

// ---- viewer rules ----

TEST(ViewerRules, OnlyListsOfPatternAndOpenRulesAreValid)
{
    // Uses the text view's own conversion, so the validation gets the same kind of value as it
    // would for typed text. This test needs neither a window nor the file fixture.
    const auto parse = [](const char* json) { return PMJSONTextView::objectValueFromString(QString::fromUtf8(json), nullptr); };
    // A valid text is a list in which each entry has exactly two keys, "Open" together with either
    // "Match" or "Extensions", with non-blank strings as their values. The raw strings hold JSON,
    // where a doubled backslash stands for one, so the pattern that gets compiled is \.mkv$. A
    // single bad entry makes the whole list invalid, as the last case shows.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {R"([{"Match": "\\.mkv$", "Open": "vlc.desktop"}])", true},
        {R"([{"Extensions": "mkv avi", "Open": "vlc.desktop"}])", true},
        {R"([{"Match": "\\.mkv$", "Open": "vlc.desktop", "Note": "x"}])", false},     // three keys
        {R"([{"Match": "\\.mkv$", "Extensions": "mkv"}])", false},                      // no "Open"
        {R"([{"Match": "(unclosed", "Open": "vlc.desktop"}])", false},                 // bad regex
        {R"([{"Match": "   ", "Open": "vlc.desktop"}])", false},                        // empty pattern
        {R"([{"Match": "\\.mkv$", "Open": "  "}])", false},                             // empty application
        {R"([{"Match": 5, "Open": "vlc.desktop"}])", false},
        {R"([])", true}, // no rules
        {R"({"Match": "x", "Open": "y"})", false},
        {R"([{"Match": "a", "Open": "b"}, "loose"])", false},
    };
    for (const auto& t : cases)
        EXPECT_EQ(PMPreferencesControls::viewerRulesAreValid(parse(t.text)), t.valid) << t.text;
}

TEST_F(PreferencesTest, ViewerRulesAreStoredAndClearingThemRestoresTheBuiltInRules)
{
    open();
    c().preferencesControls().preferencesWindow->toolbarItem(QStringLiteral("Advanced"))->trigger();
    PMJSONTextView* view = c().preferencesControls().viewerRulesTextView;
    ASSERT_TRUE(testsupport::giveKeysTo(view));
    view->selectAll();
    QTest::keyClicks(view, QStringLiteral(R"([{"Match": "\\.mkv$", "Open": "vlc.desktop"}])"));
    // Waits for the setting and for the worked-out rules, because having one does not prove that
    // the other is ready. The cache has two levels: the outer one says whether the rules have been
    // worked out, the inner one is null when the text gave no usable rules.
    ASSERT_TRUE(waitUntil([] { return !defaults().stringForKey(QStringLiteral("Viewer Rules")).isEmpty() && c().playbackController().cachedViewerRules() && *c().playbackController().cachedViewerRules(); }));
    EXPECT_EQ(c().playbackController().viewerRules()->count(), 1);
    // Invalid text is kept (nothing typed is lost) but no rules apply.
    QTest::keyClick(view, Qt::Key_Backspace);
    // Backspace took away the closing bracket, so the text is no longer JSON. The outer level
    // being set with a null inside means that the text was examined and refused, which is
    // different from not having been looked at yet.
    ASSERT_TRUE(waitUntil([] { return c().playbackController().cachedViewerRules() && !*c().playbackController().cachedViewerRules(); }));
    EXPECT_EQ(c().playbackController().viewerRules(), nullptr);
    // Empty: the setting goes and the built-in rules show again.
    view->selectAll();
    QTest::keyClick(view, Qt::Key_Delete);
    // The built-in rules come back as the text of the view, but they are not stored: the setting
    // must be absent, so that it counts as never having been customised.
    ASSERT_TRUE(waitUntil([&] { return view->string() == PMBuiltInViewerRules(); }));
    EXPECT_FALSE(defaults().hasPersistentValueForKey(QStringLiteral("Viewer Rules")));
}

TEST_F(PreferencesTest, AViewerRulesSettingTooLargeToShowIsRefusedAndLeftAsStored)
{
    // Laying out such a text held the window for seconds per megabyte when the window
    // opened (17 s for 31 MB, under the limit of a paste). Nothing was pasted: the alert
    // says what happened to the setting, which stays as stored.
    for (const qsizetype size : {qsizetype(2 * 1024 * 1024), PMJSONTextView::kMaximumPasteSize + 1}) {
        // The two sizes are 2,097,152 characters and one more than the limit for pasting, so both
        // a text that a paste would allow and one beyond it must be refused here.
        SCOPED_TRACE(size);
        // Removes the alert of the previous round, so that the count of one below speaks for this
        // opening alone.
        m_alerts.clear();
        const QString huge(size, u'x');
        defaults().setObject(Value(huge), QStringLiteral("Viewer Rules"));
        open();
        // An assertion and not an expectation, since the lines after it read the first alert and
        // must not run when there is none.
        ASSERT_EQ(m_alerts.size(), 1);
        EXPECT_EQ(m_alerts[0].messageText, QStringLiteral("The Viewer Rules are too large to show."));
        EXPECT_FALSE(m_alerts[0].informativeText.contains(QStringLiteral("paste"))) << m_alerts[0].informativeText.toStdString();
        EXPECT_TRUE(m_alerts[0].informativeText.contains(QStringLiteral("unchanged"))) << m_alerts[0].informativeText.toStdString();
        EXPECT_TRUE(c().preferencesControls().viewerRulesTextView->string().isEmpty());
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of several
        // megabytes.
        EXPECT_TRUE(defaults().stringForKey(QStringLiteral("Viewer Rules")) == huge);
        // The setting is read while the window is built, so the second size needs a new window to
        // be noticed.
        closeWindow();
    }
}

// ---- switches that move files ----

TEST_F(PreferencesTest, DecliningTheOrganiseSwitchLeavesEveryFileInPlace)
{
    // The file lies in a folder that does not match its group. Organising would move it from
    // "loose" to "Trips", which makes any unwanted move visible in its path.
    const auto holiday = fileMovie(m_library + QStringLiteral("/loose/Holiday.mov"), "holiday");
    const auto far = fileMovie(m_outside + QStringLiteral("/far.mov"), "far");
    const auto trips = folder(QStringLiteral("Trips"), {v(holiday)});
    library({v(trips), v(far)});
    // Stored before the window opens, so that the switch starts unchecked and the click below asks
    // to turn organising on.
    defaults().setBool(true, QStringLiteral("Do Not Organize Library Folder"));
    const QStringList before = filesBelow(m_library);
    open();

    // The answers are button indexes, 0 for agreeing and 1 for cancelling. They have to be in
    // place before the click, because the question is asked and answered while the click is
    // handled.
    m_answers = {1}; // Cancel
    c().preferencesControls().organizeLibrarySwitch->click();
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts[0].informativeText.contains(QStringLiteral("Holiday")));
    // The click itself had already checked the box, so cancelling has to set it back as well as
    // leave the setting alone.
    EXPECT_FALSE(c().preferencesControls().organizeLibrarySwitch->isChecked());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Do Not Organize Library Folder")));
    EXPECT_EQ(filesBelow(m_library), before);
    EXPECT_EQ(holiday->path(), m_library + QStringLiteral("/loose/Holiday.mov"));

    m_answers = {1};
    c().preferencesControls().moveCopyToLibrarySwitch->click();
    // The alerts add up over the test, so two means that this switch asked one question of its
    // own.
    EXPECT_EQ(m_alerts.size(), 2);
    EXPECT_FALSE(c().preferencesControls().moveCopyToLibrarySwitch->isChecked());
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Move/Copy To Library")));
    EXPECT_EQ(far->path(), m_outside + QStringLiteral("/far.mov"));
    EXPECT_EQ(filesBelow(m_library), before);

    // Agreed: organised at once.
    m_answers = {0};
    c().preferencesControls().organizeLibrarySwitch->click();
    EXPECT_TRUE(c().preferencesControls().organizeLibrarySwitch->isChecked());
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Do Not Organize Library Folder")));
    // The new path is made of the library folder, the name of the group and the file name. The
    // content is compared afterwards to make sure that it is the same file that arrived there.
    EXPECT_EQ(holiday->path(), m_library + QStringLiteral("/Trips/Holiday.mov"));
    EXPECT_EQ(testsupport::readFile(holiday->path()), QByteArray("holiday"));
}

// While movies are put into the library folder, choosing "Copy" or "Move" does it for every
// movie outside, after the switch's question; declined, the mode in force stays.
TEST_F(PreferencesTest, ChangingMoveOrCopyWhileTheSwitchIsOnAsksAndTransfersEveryMovie)
{
    const auto far = fileMovie(m_outside + QStringLiteral("/far.mov"), "far");
    // Created now but left out of the library until the last part, so the copying step in between
    // has no reason to touch it.
    const auto away = fileMovie(m_outside + QStringLiteral("/away.mov"), "away");
    library({v(far)});
    // Written directly to the settings, so the switch is on without its question having been
    // asked. Mode 0 is moving and mode 1 is copying.
    defaults().setBool(true, QStringLiteral("Move/Copy To Library"));
    defaults().setInteger(0, QStringLiteral("Move/Copy To Library Mode"));
    open();
    QComboBox* mode = c().preferencesControls().moveCopyToLibrarySelector;
    ASSERT_TRUE(mode->isEnabled());
    // Acts as a user's choice: the index changes first and activated() is sent afterwards, so the
    // controls have to restore the old index themselves when the answer is to cancel.
    const auto choose = [&](int index) {
        mode->setCurrentIndex(index);
        Q_EMIT mode->activated(index);
    };

    m_answers = {1}; // Cancel
    choose(1);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts[0].messageText, QStringLiteral("Copy Files to Library Folder?"));
    // Both the pop-up and the setting must be back at 0, or the next transfer would use a mode the
    // user had declined.
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Move/Copy To Library Mode")), 0);
    EXPECT_EQ(far->path(), m_outside + QStringLiteral("/far.mov"));

    m_answers = {0}; // Copy Files
    choose(1);
    ASSERT_EQ(m_alerts.size(), 2);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Move/Copy To Library Mode")), 1);
    // The movie must now point to the copy inside the library. Just the beginning of the path is
    // checked, since the exact place within the library is not the subject here.
    EXPECT_TRUE(far->path().startsWith(m_library + u'/')) << far->path().toStdString();
    EXPECT_EQ(testsupport::readFile(far->path()), QByteArray("far"));
    EXPECT_TRUE(QFile::exists(m_outside + QStringLiteral("/far.mov"))) << "a copy leaves the original";

    // Back to moving: the next movie outside is moved, its original gone.
    library({v(far), v(away)});
    m_answers = {0}; // Move Files
    // The first movie has been inside the library since the copy, so the second one is the only
    // one left to transfer. Its missing original afterwards is what tells a move from a copy.
    choose(0);
    ASSERT_EQ(m_alerts.size(), 3);
    EXPECT_EQ(m_alerts[2].messageText, QStringLiteral("Move Files to Library Folder?"));
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("Move/Copy To Library Mode")), 0);
    EXPECT_TRUE(away->path().startsWith(m_library + u'/')) << away->path().toStdString();
    EXPECT_FALSE(QFile::exists(m_outside + QStringLiteral("/away.mov")));
}

} // namespace
