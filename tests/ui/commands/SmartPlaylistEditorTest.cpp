// The smart-group editor: criteria to controls and back, the defaults of absent criteria,
// OK and Cancel, tag criteria, the unit step of relative dates, and duplicating a group.
#include "library/model/ModelFixture.h"

#include "platform/ResponderChain.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/commands/PMSmartPlaylistPanel.h"
#include "ui/kit/PMRatingView.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMTagTables.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>

using platform::Array;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

// The braces let plain bools, strings and integers become Values on the way in, so the nested
// criteria below can be written as literals.
DictionaryPtr dict(std::initializer_list<std::pair<QString, Value>> entries)
{
    return Dictionary::make(entries);
}

// One criterion as it is stored in a group. The unit is left out when not given, because the
// round-trip test compares whole entries: a stray "Unit" in the name or rating entry would make
// them differ from what OK saves.
DictionaryPtr entry(bool enabled, long long action, const Value& value, std::optional<long long> unit = std::nullopt)
{
    auto d = dict({{QStringLiteral("Enabled"), enabled}, {QStringLiteral("Action"), action}, {QStringLiteral("Value"), value}});
    // Asks whether a unit was given, not whether it is nonzero: unit 0 is a real one, used by the
    // relative dates below, and has to be stored.
    if (unit)
        d->setValue(QStringLiteral("Unit"), *unit);
    return d;
}

class SmartPlaylistEditorTest : public ModelTest {
protected:
    // A test that stops at a failed ASSERT leaves the editor open with its group half edited.
    // Cancel ends that edit without saving, and does so before the base class takes down the model
    // the group lives in.
    void TearDown() override
    {
        PMMainController& c = mainController();
        // Some tests never open the editor, so there may be no panel to cancel.
        if (c.smartPlaylistPanel())
            c.smartPlaylistCancel(nullptr);
        ModelTest::TearDown();
    }
    // Makes a smart group and puts it into the controller's storage. With null criteria the
    // "Criteria" key is absent altogether, which is the case where the editor has to supply its
    // defaults; an empty dictionary would be a different input.
    PMLibraryContainerPtr group(const DictionaryPtr& criteria)
    {
        auto g = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Edited")}, {QStringLiteral("Smart"), true}});
        if (criteria)
            g->setValue(QStringLiteral("Criteria"), Value(criteria));
        mainController().smartGroupStorage()->rawChildren()->append(Value(g));
        return g;
    }
};

TEST_F(SmartPlaylistEditorTest, CriteriaGoIntoTheControlsAndComeBackUnchanged)
{
    PMMainController& c = mainController();
    library({});
    const auto tags = Array::make({Value(dict({{QStringLiteral("Enabled"), true}, {QStringLiteral("Tag"), "Genre"}, {QStringLiteral("Action"), 6LL},
                                               {QStringLiteral("Value"), "drama"}}))});
    // Rating and Relative Playback Date are switched off but carry values: OK must keep the
    // settings of an unticked criterion too, not only those of the ticked ones. The three date and
    // time entries use the units 1, 0 and 3, so a mix-up between their pop-ups would show.
    const DictionaryPtr criteria = dict({{QStringLiteral("Match Any"), true},
                                         {QStringLiteral("Tags"), Value(tags)},
                                         {QStringLiteral("Name"), Value(entry(true, 2, "The"))},
                                         {QStringLiteral("Rating"), Value(entry(false, 3, 4LL))},
                                         {QStringLiteral("Time"), Value(entry(true, 5, 90LL, 1))},
                                         {QStringLiteral("Relative Date"), Value(entry(true, 4, 30LL, 0))},
                                         {QStringLiteral("Relative Playback Date"), Value(entry(false, 5, 2LL, 3))},
                                         {QStringLiteral("Subdivider Tag"), "Genre, Year <= 5"},
                                         {QStringLiteral("Subdivider Others Behavior"), 1LL},
                                         {QStringLiteral("Subdivider Threshold"), 2LL},
                                         {QStringLiteral("Subdivider Bypass Level"), -1LL}});
    PMLibraryContainerPtr g = group(criteria);
    // "Continue" belongs to the group itself, not to its criteria, and has three states: false
    // unticks the switch, true ticks it, and a missing key shows as partially checked.
    g->setValue(QStringLiteral("Continue"), false);
    bool handled = false;
    c.editSmartGroup(g, [&] { handled = true; });
    ASSERT_TRUE(c.smartPlaylistPanel());
    PMSmartPlaylistPanel& panel = *c.smartPlaylistPanel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Edited"));
    // The kind is not stored as such in these criteria; the editor derives it from what is there.
    // A "Subdivider Tag" gives 3, and no subdivider key at all gives 0, as the next test shows.
    EXPECT_EQ(panel.subdividerKind(), 3);
    EXPECT_TRUE(panel.dividerTagRow->isVisibleTo(&panel));
    EXPECT_EQ(panel.smartPlaylistContinueSwitch->checkState(), Qt::Unchecked);
    // The tag criteria are edited in the controller's tag tables, not in the panel's own controls,
    // so their arrival is checked there.
    EXPECT_EQ(c.tagTables().currentlyEditedSmartPlaylistTags()->count(), 1);
    // OK writes the controls back to the group, runs the handler and hides the panel before it
    // returns. The panel object stays alive, so the reference taken above may still be used.
    c.smartPlaylistOK(nullptr);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(panel.isVisible());
    const DictionaryPtr saved = g->value(QStringLiteral("Criteria")).dictionary();
    // Key by key rather than as whole dictionaries: a failure then names the criterion, and keys
    // that OK adds of its own accord do not count as a difference.
    for (const char* key : {"Match Any", "Tags", "Name", "Rating", "Time", "Relative Date", "Relative Playback Date", "Subdivider Tag",
                            "Subdivider Others Behavior", "Subdivider Threshold", "Subdivider Bypass Level"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(saved->value(QString::fromLatin1(key)), criteria->value(QString::fromLatin1(key)));
    }
    EXPECT_EQ(g->value(QStringLiteral("Continue")), Value(false));
}

TEST_F(SmartPlaylistEditorTest, AbsentCriteriaTakeTheirDefaultsAndValuesAreRaisedToTheirMinimum)
{
    PMMainController& c = mainController();
    library({});
    PMLibraryContainerPtr g = group(nullptr);
    c.editSmartGroup(g, nullptr);
    PMSmartPlaylistPanel& panel = *c.smartPlaylistPanel();
    EXPECT_FALSE(panel.matchModeRow->isVisibleTo(&panel)); // fewer than two criteria on
    // These are the values the controls show for a group without criteria. The time field's 1 is
    // also the least a value can be, which the saved relative date repeats further down.
    EXPECT_EQ(PMSmartPlaylistPanel::selectedTag(panel.smartPlaylistNameAction), 6);
    EXPECT_EQ(panel.smartPlaylistRatingNumber->rating().toLongLong(), 5);
    EXPECT_EQ(PMSmartPlaylistPanel::selectedTag(panel.smartPlaylistTimeUnit), 2);
    EXPECT_EQ(panel.smartPlaylistTimeField->value(), 1);
    EXPECT_EQ(PMSmartPlaylistPanel::selectedTag(panel.smartPlaylistDateAction), 4);
    EXPECT_EQ(PMSmartPlaylistPanel::selectedTag(panel.smartPlaylistDateUnit), 0);
    EXPECT_EQ(panel.smartPlaylistContinueSwitch->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(panel.smartPlaylistContinueSwitchExplanationField->isVisibleTo(&panel));
    EXPECT_EQ(panel.subdividerKind(), 0);
    EXPECT_FALSE(panel.flattenRow->isVisibleTo(&panel));

    // Two criteria on: the match mode shows. Kind 3 without levels stores an empty list.
    panel.smartPlaylistDateSwitch->setChecked(true);
    // Together with the date this makes two ticked criteria, the smallest number for which
    // matching any or all of them makes a difference.
    panel.smartPlaylistRatingSwitch->setChecked(true);
    EXPECT_TRUE(panel.matchModeRow->isVisibleTo(&panel));
    PMSmartPlaylistPanel::selectTag(panel.smartPlaylistDividerModeSelector, 3);
    c.smartPlaylistOK(nullptr);
    const DictionaryPtr saved = g->value(QStringLiteral("Criteria")).dictionary();
    EXPECT_EQ(saved->value(QStringLiteral("Subdivider Tag")), Value(QString()));
    EXPECT_EQ(saved->value(QStringLiteral("Relative Date")).dictionary()->value(QStringLiteral("Value")).toLongLong(), 1);
    // Settings left at their default are saved as missing keys, not as false or an empty list:
    // matching all, no tag criteria, and a continue switch left partially checked.
    EXPECT_FALSE(saved->contains(QStringLiteral("Match Any")));
    EXPECT_FALSE(saved->contains(QStringLiteral("Tags")));
    EXPECT_FALSE(g->contains(QStringLiteral("Continue")));

    // Cancel changes nothing.
    const Value before = g->value(QStringLiteral("Criteria"));
    // The handler fails the test if it is called at all, so Cancel running it would be noticed.
    c.editSmartGroup(g, [] { FAIL() << "the handler runs only after OK"; });
    // Gives Cancel an unsaved change to drop; without one the check below would prove nothing.
    c.smartPlaylistPanel()->smartPlaylistNameSwitch->setChecked(true);
    c.smartPlaylistCancel(nullptr);
    // Compares the dictionaries' addresses, so even an equal copy written back would fail.
    // "before" keeps the old dictionary alive, which means a new one cannot turn up at the same
    // address.
    EXPECT_EQ(g->value(QStringLiteral("Criteria")).dictionary().get(), before.dictionary().get());
}

TEST_F(SmartPlaylistEditorTest, StoredValuesThePopUpsDoNotOfferSurviveOK)
{
    PMMainController& c = mainController();
    library({});
    // Values of an older version or of the settings file, which no item of the pop-ups has.
    const DictionaryPtr criteria = dict({{QStringLiteral("Name"), Value(entry(true, 9, "x"))},
                                         {QStringLiteral("Subdivide By Rating"), true},
                                         {QStringLiteral("Subdivider Others Behavior"), 7LL},
                                         {QStringLiteral("Subdivider Threshold"), 4LL},
                                         {QStringLiteral("Subdivider Bypass Level"), 3LL}});
    PMLibraryContainerPtr g = group(criteria);
    c.editSmartGroup(g, nullptr);
    PMSmartPlaylistPanel& panel = *c.smartPlaylistPanel();
    // The editor makes an item for a stored threshold it does not offer. Without it the pop-up
    // could not show the 4, and OK would have no selected item to read it back from.
    EXPECT_EQ(panel.smartPlaylistDividerTagThresholdSelector->currentText(), QStringLiteral("4 or fewer"));
    c.smartPlaylistOK(nullptr);
    const DictionaryPtr saved = g->value(QStringLiteral("Criteria")).dictionary();
    for (const char* key : {"Subdivider Others Behavior", "Subdivider Threshold", "Subdivider Bypass Level"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(saved->value(QString::fromLatin1(key)), criteria->value(QString::fromLatin1(key)));
    }
    EXPECT_EQ(saved->value(QStringLiteral("Name")).dictionary()->value(QStringLiteral("Action")), Value(9LL));

    // The items made for them go with the next group.
    const int thresholds = panel.smartPlaylistDividerTagThresholdSelector->count();
    // The same panel is filled again for a group without criteria, so the reference from the first
    // edit stays good.
    c.editSmartGroup(group(nullptr), nullptr);
    // Exactly one item goes, the "4 or fewer" made above; the regular ones stay.
    EXPECT_EQ(panel.smartPlaylistDividerTagThresholdSelector->count(), thresholds - 1);
    EXPECT_EQ(panel.smartPlaylistNameAction->findData(QVariant::fromValue(9LL)), -1);
}

TEST_F(SmartPlaylistEditorTest, RowsStayWhereTheyAreWhileCriteriaAreTicked)
{
    PMMainController& c = mainController();
    library({});
    c.editSmartGroup(group(nullptr), nullptr);
    PMSmartPlaylistPanel& panel = *c.smartPlaylistPanel();
    // Gives the layout its natural size before the first measurement, so that the later ones
    // differ only by what the ticking does.
    panel.resize(panel.sizeHint());
    const QList<QWidget*> rows = {panel.smartPlaylistNameSwitch, panel.smartPlaylistRatingSwitch, panel.smartPlaylistTimeSwitch,
                                  panel.smartPlaylistDateSwitch, panel.smartPlaylistPlaybackDateSwitch, panel.smartPlaylistTagList,
                                  panel.smartPlaylistDividerModeSelector, panel.smartPlaylistContinueSwitch};
    const auto positions = [&] {
        // Showing or hiding a row only schedules a new layout. Without activating it here, the old
        // positions would be read again and the comparison would pass whatever had moved.
        panel.layout()->activate();
        QList<QPoint> points;
        for (QWidget* row : rows)
            points << row->mapTo(&panel, QPoint(0, 0));
        return points;
    };
    const QList<QPoint> before = positions();
    // The second criterion shows the match mode, the continue switch's explanation goes:
    // neither moves a row under the pointer.
    for (QCheckBox* box : {panel.smartPlaylistDateSwitch, panel.smartPlaylistTimeSwitch}) {
        // Clicks near the left edge, on the box itself. The default is the widget's middle, which
        // can lie beyond the label, where a check box does not react, if the layout has stretched
        // it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_TRUE(box->isChecked());
    }
    EXPECT_TRUE(panel.matchModeRow->isVisibleTo(&panel));
    // Leaves the partially checked state, the one in which the explanation is shown.
    panel.smartPlaylistContinueSwitch->setCheckState(Qt::Checked);
    EXPECT_EQ(positions(), before);
}

TEST_F(SmartPlaylistEditorTest, TagCriteriaAreAddedUnusedFirstAndDeleted)
{
    PMMainController& c = mainController();
    auto m = movie(QStringLiteral("M"));
    // A movie takes the value first and the tag's name second, the reverse of the group's
    // setValue: this gives the movie the tag "Genre" with the value "x".
    m->setValue(QStringLiteral("x"), QStringLiteral("Genre"));
    m->setValue(QStringLiteral("y"), QStringLiteral("Year"));
    library({Value(m)});
    c.editSmartGroup(group(nullptr), nullptr);
    QStringList added;
    for (int i = 0; i < 3; ++i) {
        c.smartPlaylistTagAdd(nullptr);
        // Emptied each round, so that after the loop it holds the three tags of the last reading
        // and not the 1 + 2 + 3 = 6 of all rounds.
        added.clear();
        for (const Value& v : *c.tagTables().currentlyEditedSmartPlaylistTags())
            added << v.dictionary()->value(QStringLiteral("Tag")).string();
    }
    // Every known tag is used by the third: the first known one again.
    EXPECT_EQ(added.size(), 3);
    EXPECT_EQ(added.count(QStringLiteral("Genre")), 2);
    EXPECT_EQ(added.count(QStringLiteral("Year")), 1);
    PMAutoCompleteTableView* table = c.smartPlaylistPanel()->smartPlaylistTagList;
    // Delete works on the table's selection, so one row is selected first; that also enables the
    // button.
    table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(c.smartPlaylistPanel()->smartPlaylistTagDeleteButton->isEnabled());
    c.smartPlaylistTagDelete(nullptr);
    EXPECT_EQ(c.tagTables().currentlyEditedSmartPlaylistTags()->count(), 2);
}

TEST_F(SmartPlaylistEditorTest, RelativeDateUnitsStepAlongTheLadder)
{
    PMMainController& c = mainController();
    library({});
    // Both date criteria start at the same unit, as the step requires. Only the first one's unit
    // is read below, but the second must move along with it: if it stayed at 0 while the first
    // went to 3, the next step would be refused.
    PMLibraryContainerPtr g = group(dict({{QStringLiteral("Relative Date"), Value(entry(true, 4, 2LL, 0))},
                                          {QStringLiteral("Relative Playback Date"), Value(entry(true, 4, 2LL, 0))}}));
    // Looks the unit up from the group each time, so it stays right if a step replaces the
    // criteria dictionary instead of changing it.
    const auto unit = [&] { return g->value(QStringLiteral("Criteria")).dictionary()->value(QStringLiteral("Relative Date")).dictionary()->value(QStringLiteral("Unit")).toLongLong(); };
    QString description;
    EXPECT_FALSE(c.changeRelativeDateCriteriaForSmartGroup(g, false, &description)); // below days
    // With a description the call only says what the step would lead to; with null it carries the
    // step out.
    ASSERT_TRUE(c.changeRelativeDateCriteriaForSmartGroup(g, true, &description));
    EXPECT_EQ(description, QStringLiteral("2 weeks"));
    EXPECT_EQ(unit(), 0); // only told
    // The ladder does not follow the numbers: from 0 (days) up it goes to 3 (weeks), then 1, then
    // 2 (years). Adding one to the unit would go wrong at the first step.
    const long long ladder[] = {3, 1, 2};
    for (long long expected : ladder) {
        ASSERT_TRUE(c.changeRelativeDateCriteriaForSmartGroup(g, true, nullptr));
        EXPECT_EQ(unit(), expected);
    }
    EXPECT_FALSE(c.changeRelativeDateCriteriaForSmartGroup(g, true, nullptr)); // beyond years
    ASSERT_TRUE(c.changeRelativeDateCriteriaForSmartGroup(g, false, nullptr));
    EXPECT_EQ(unit(), 1);

    // Units that differ: nothing happens.
    g->setValue(QStringLiteral("Criteria"), Value(dict({{QStringLiteral("Relative Date"), Value(entry(true, 4, 1LL, 3))},
                                                        {QStringLiteral("Relative Playback Date"), Value(entry(true, 4, 1LL, 0))}})));
    // The units are 3 and 0, so there is no common step; both the real call and the one that only
    // tells must refuse.
    EXPECT_FALSE(c.changeRelativeDateCriteriaForSmartGroup(g, true, nullptr));
    EXPECT_FALSE(c.changeRelativeDateCriteriaForSmartGroup(g, true, &description));
}

TEST_F(SmartPlaylistEditorTest, DuplicatingAGroupRekeysItsSubgroupSettings)
{
    PMMainController& c = mainController();
    library({});
    PMLibraryContainerPtr g = group(dict({{QStringLiteral("Subdivide By Rating"), true}}));
    const QString id = g->uniqueLibraryID();
    // Subgroup settings are keyed by the owning group's ID, "::" and the subgroup's name. One key
    // carries this group's ID and one a foreign prefix, to tell a rekeying of its own entries from
    // a change to all of them.
    g->setValue(QStringLiteral("Subgroup Settings"), Value(dict({{id + QStringLiteral("::a"), Value(dict({{QStringLiteral("Group Content Display Mode"), 2}}))},
                                                                 {QStringLiteral("OTHER::b"), Value(dict({}))}})));
    QAction item;
    // The command takes its group from the menu item that sent it, so a bare action carrying the
    // group stands in for the menu.
    platform::setMenuItemRepresentedObject(&item, Value(g));
    c.duplicateSmartPlaylist(&item);
    const auto children = c.smartGroupStorage()->rawChildren();
    ASSERT_EQ(children->count(), 2);
    // Finds the copy as the child that is not the original, so the test does not depend on where
    // the copy is inserted.
    PMLibraryContainer* copy = PMContainer(children->at(0)) == g.get() ? PMContainer(children->at(1)) : PMContainer(children->at(0));
    ASSERT_NE(copy->uniqueLibraryID(), id);
    const DictionaryPtr settings = copy->value(QStringLiteral("Subgroup Settings")).dictionary();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->contains(copy->uniqueLibraryID() + QStringLiteral("::a")));
    EXPECT_TRUE(settings->contains(QStringLiteral("OTHER::b")));
    EXPECT_EQ(copy->value(QStringLiteral("Criteria")), g->value(QStringLiteral("Criteria")));
    // Equal in content but a dictionary of its own; if it were shared, editing the copy's criteria
    // in place would change the original too.
    EXPECT_NE(copy->value(QStringLiteral("Criteria")).dictionary().get(), g->value(QStringLiteral("Criteria")).dictionary().get());
}

} // namespace
