/*
 * Builds the dialog that edits a smart group's criteria and translates between its controls and a
 * criteria dictionary. Most combo boxes carry a number with each item, and that number, not the
 * item's position, is what gets stored, so reading and writing go through selectedTag and
 * selectTag. The constructor builds the sections from top to bottom and only then connects and
 * names the controls. OK, Cancel and changes that affect other controls are passed to the
 * controller. setCriteria fills the controls and criteria reads them back, except for the property
 * rows, which the caller hands in.
 */
#include "ui/commands/PMSmartPlaylistPanel.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMCSVParser.h"
#include "library/model/PMMainController.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/kit/PMRatingView.h"
#include "ui/library_window/PMAutoCompleteTableView.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

// A free function has no class to take a translation context from, so it is spelled out here.
// Inside the panel's methods the inherited tr is found first; this one serves the helpers below.
QString tr(const char* text)
{
    return QCoreApplication::translate("PMSmartPlaylistPanel", text);
}

// Each item stores its number as a long long, the same type selectTag searches for. The numbers
// may have gaps and need not follow the order of display.
QComboBox* popUp(QWidget* parent, std::initializer_list<std::pair<const char*, long long>> items)
{
    auto* box = new QComboBox(parent);
    for (const auto& [title, tag] : items)
        box->addItem(tr(title), QVariant::fromValue(tag));
    return box;
}

// The position in this table is the number stored as "Action", so moving or inserting an entry
// would change the meaning of groups already saved. "contains" is at 6, the default setCriteria
// uses for the name.
const char* const kTextActions[] = {"is", "is not", "begins with", "does not begin with", "ends with", "does not end with", "contains",
                                    "does not contain"};

QComboBox* textActions(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    // The bound has to equal the number of entries in kTextActions.
    for (long long i = 0; i < 8; ++i)
        box->addItem(tr(kTextActions[i]), QVariant::fromValue(i));
    return box;
}

// Stored numbers differ from positions here: "weeks" is the second item but stores 3, while
// "months" stores 1.
QComboBox* dateUnits(QWidget* parent)
{
    // In the order of the unit step: days, weeks, months, years.
    return popUp(parent, {{"days", 0}, {"weeks", 3}, {"months", 1}, {"years", 2}});
}

// Both date criteria use 4 for the limit and 5 for its opposite, as the time criterion does with
// "is at most" and "is longer than".
QComboBox* withinActions(QWidget* parent)
{
    return popUp(parent, {{"is within the last", 4}, {"is not within the last", 5}});
}

// A spin box pulls any value it is given into its range: with a minimum of 1, a stored 0 shows as
// 1, and anything above a million shows as a million.
QSpinBox* numberField(QWidget* parent, int minimum)
{
    auto* field = new QSpinBox(parent);
    field->setRange(minimum, 1000000);
    return field;
}

// Missing criteria, a missing key and a value of another type all give nullptr, which setCriteria
// treats as a criterion that was never set.
DictionaryPtr entryOf(const DictionaryPtr& criteria, const char* key)
{
    if (!criteria)
        return nullptr;
    const Value v = criteria->value(QString::fromLatin1(key));
    return v.isDictionary() ? v.dictionary() : nullptr;
}

} // namespace

// The last two steps use the pointers that the build methods set, so they must stay behind them.
PMSmartPlaylistPanel::PMSmartPlaylistPanel(PMMainController& controller, QWidget* parent) : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("Smart"));
    // Only the window the panel belongs to is blocked while it is open, not the whole application.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    buildMatchMode(layout);
    buildCriteria(layout);
    buildTagCriteria(layout);
    buildSubdivider(layout);
    buildOptionsAndButtons(layout);
    connectControls();
    nameOutlets();
}

void PMSmartPlaylistPanel::buildMatchMode(QVBoxLayout* layout)
{
    // Label, selector and label sit in one widget so that the row can be hidden as a unit;
    // connectControls makes it keep its room.
    matchModeRow = new QWidget(this);
    auto* matchLayout = new QHBoxLayout(matchModeRow);
    matchLayout->setContentsMargins(0, 0, 0, 0);
    matchLayout->addWidget(new QLabel(tr("Match"), matchModeRow));
    // This is the one selector read and set by position, in criteria and setCriteria; "any" must
    // therefore stay second.
    smartPlaylistMatchModeSelector = popUp(matchModeRow, {{"all", 0}, {"any", 1}});
    matchLayout->addWidget(smartPlaylistMatchModeSelector);
    matchLayout->addWidget(new QLabel(tr("of the following criteria:"), matchModeRow));
    matchLayout->addStretch();
    layout->addWidget(matchModeRow);
}

void PMSmartPlaylistPanel::buildCriteria(QVBoxLayout* layout)
{
    auto* criteriaBox = new QGroupBox(tr("Criteria"), this);
    auto* grid = new QGridLayout(criteriaBox);
    // The last widget added for each criterion advances the row. Columns are check box, action,
    // value and unit; a criterion without a unit lets its value span the last two.
    int row = 0;
    smartPlaylistNameSwitch = new QCheckBox(tr("Name"), criteriaBox);
    smartPlaylistNameAction = textActions(criteriaBox);
    smartPlaylistNameField = new QLineEdit(criteriaBox);
    grid->addWidget(smartPlaylistNameSwitch, row, 0);
    grid->addWidget(smartPlaylistNameAction, row, 1);
    grid->addWidget(smartPlaylistNameField, row++, 2, 1, 2);

    smartPlaylistRatingSwitch = new QCheckBox(tr("Rating"), criteriaBox);
    smartPlaylistRatingAction = popUp(criteriaBox, {{"is", 0}, {"is not", 1}, {"is lower than", 2}, {"is higher than", 3}});
    smartPlaylistRatingNumber = new PMRatingView(criteriaBox);
    // The rating view is given its check box directly, because switchOn in connectControls handles
    // only combo boxes, spin boxes and line edits.
    smartPlaylistRatingNumber->setOnStateSwitch(smartPlaylistRatingSwitch);
    grid->addWidget(smartPlaylistRatingSwitch, row, 0);
    grid->addWidget(smartPlaylistRatingAction, row, 1);
    grid->addWidget(smartPlaylistRatingNumber, row++, 2, 1, 2, Qt::AlignLeft);

    smartPlaylistTimeSwitch = new QCheckBox(tr("Time"), criteriaBox);
    smartPlaylistTimeAction = popUp(criteriaBox, {{"is at most", 4}, {"is longer than", 5}});
    // A length of 0 is allowed, whereas the two date criteria below start at 1; criteria applies
    // the same minimums when it reads the fields.
    smartPlaylistTimeField = numberField(criteriaBox, 0);
    smartPlaylistTimeUnit = popUp(criteriaBox, {{"seconds", 0}, {"minutes", 1}, {"hours", 2}});
    grid->addWidget(smartPlaylistTimeSwitch, row, 0);
    grid->addWidget(smartPlaylistTimeAction, row, 1);
    grid->addWidget(smartPlaylistTimeField, row, 2);
    grid->addWidget(smartPlaylistTimeUnit, row++, 3);

    smartPlaylistDateSwitch = new QCheckBox(tr("Date Added"), criteriaBox);
    smartPlaylistDateAction = withinActions(criteriaBox);
    smartPlaylistDateField = numberField(criteriaBox, 1);
    smartPlaylistDateUnit = dateUnits(criteriaBox);
    grid->addWidget(smartPlaylistDateSwitch, row, 0);
    grid->addWidget(smartPlaylistDateAction, row, 1);
    grid->addWidget(smartPlaylistDateField, row, 2);
    grid->addWidget(smartPlaylistDateUnit, row++, 3);

    smartPlaylistPlaybackDateSwitch = new QCheckBox(tr("Last Played"), criteriaBox);
    smartPlaylistPlaybackDateAction = withinActions(criteriaBox);
    smartPlaylistPlaybackDateField = numberField(criteriaBox, 1);
    smartPlaylistPlaybackDateUnit = dateUnits(criteriaBox);
    grid->addWidget(smartPlaylistPlaybackDateSwitch, row, 0);
    grid->addWidget(smartPlaylistPlaybackDateAction, row, 1);
    grid->addWidget(smartPlaylistPlaybackDateField, row, 2);
    grid->addWidget(smartPlaylistPlaybackDateUnit, row++, 3);
    // Extra width goes to the value column, so the labels and actions keep their natural size.
    grid->setColumnStretch(2, 1);
    layout->addWidget(criteriaBox);
}

void PMSmartPlaylistPanel::buildTagCriteria(QVBoxLayout* layout)
{
    auto* tagsBox = new QGroupBox(tr("Properties"), this);
    auto* tagsLayout = new QVBoxLayout(tagsBox);
    smartPlaylistTagList = new PMAutoCompleteTableView(tagsBox);
    const auto column = [](const char* identifier, const QString& header, PMTableColumn::Cell cell, double width, bool editable) {
        return PMTableColumn::make(QString::fromLatin1(identifier), header, cell, width, editable);
    };
    // The identifiers are fixed keys and must not be translated; only the header texts are. The
    // two narrow pop-up columns each follow the text column they belong to, the property and its
    // value.
    smartPlaylistTagList->setTableColumns({column("Enabled", QString(), PMTableColumn::Cell::Check, 24, true),
                              column("Tag", tr("Property"), PMTableColumn::Cell::Text, 130, true),
                              column("ChooseTag", QString(), PMTableColumn::Cell::PopUp, 20, true),
                              column("Action", QString(), PMTableColumn::Cell::Choice, 150, true),
                              column("Value", tr("Value"), PMTableColumn::Cell::Text, 160, true),
                              column("ChooseValue", QString(), PMTableColumn::Cell::PopUp, 20, true)});
    smartPlaylistTagList->setMinimumHeight(110);
    tagsLayout->addWidget(smartPlaylistTagList);
    auto* tagButtons = new QHBoxLayout;
    smartPlaylistTagAddButton = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QString(), tagsBox);
    smartPlaylistTagAddButton->setToolTip(tr("Add a property criterion"));
    smartPlaylistTagDeleteButton = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), QString(), tagsBox);
    smartPlaylistTagDeleteButton->setToolTip(tr("Remove the selected criterion"));
    // Without those icons in the desktop's theme the buttons say what they do.
    if (smartPlaylistTagAddButton->icon().isNull())
        smartPlaylistTagAddButton->setText(QStringLiteral("+"));
    if (smartPlaylistTagDeleteButton->icon().isNull())
        smartPlaylistTagDeleteButton->setText(QStringLiteral("\u2212"));
    // With fixed buttons, the explanation, added with a stretch of 1, takes the rest of the row.
    for (QPushButton* button : {smartPlaylistTagAddButton, smartPlaylistTagDeleteButton})
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Nothing is selected in a new panel, so there is nothing to remove yet.
    smartPlaylistTagDeleteButton->setEnabled(false);
    smartPlaylistTagExplanationField = new QLabel(tr("Several values are separated by commas."), tagsBox);
    smartPlaylistTagExplanationField->setVisible(false);
    tagButtons->addWidget(smartPlaylistTagAddButton);
    tagButtons->addWidget(smartPlaylistTagDeleteButton);
    tagButtons->addWidget(smartPlaylistTagExplanationField, 1);
    tagsLayout->addLayout(tagButtons);
    layout->addWidget(tagsBox);
}

void PMSmartPlaylistPanel::buildSubdivider(QVBoxLayout* layout)
{
    auto* dividerBox = new QGroupBox(tr("Subgroups"), this);
    auto* dividerLayout = new QGridLayout(dividerBox);
    // These numbers are shared by three places that have to agree: this list, the flags table in
    // setCriteria and the kinds array in criteria. A new kind needs an entry in each.
    // "Properties", 3, is the exception: it is stored as a string of property names instead of a
    // flag.
    smartPlaylistDividerModeSelector = popUp(dividerBox, {{"None", 0},
                                             {"Rating", 1},
                                             {"Date Added", 2},
                                             {"Properties", 3},
                                             {"First Letter", 4},
                                             {"Tags", 5},
                                             {"Last Played", 6},
                                             {"Library Folder", 7},
                                             {"Time", 8},
                                             {"File Size", 9}});
    dividerLayout->addWidget(new QLabel(tr("Subdivide by:"), dividerBox), 0, 0);
    dividerLayout->addWidget(smartPlaylistDividerModeSelector, 0, 1, 1, 3);
    dividerTagRow = new QWidget(dividerBox);
    auto* tagRowLayout = new QHBoxLayout(dividerTagRow);
    tagRowLayout->setContentsMargins(0, 0, 0, 0);
    tagRowLayout->addWidget(new QLabel(tr("Levels:"), dividerTagRow));
    // The order of the entries is the order of the levels. They are stored together as one
    // comma-separated string under "Subdivider Tag".
    smartPlaylistDividerTagTokenField = new PMMetaReferenceAwareTokenField(dividerTagRow);
    smartPlaylistDividerTagTokenField->setPlaceholderText(tr("one property per level, separated by commas"));
    tagRowLayout->addWidget(smartPlaylistDividerTagTokenField, 1);
    dividerLayout->addWidget(dividerTagRow, 1, 0, 1, 4);
    smartPlaylistDividerTagOtherBehaviorSelector = popUp(dividerBox, {{"Others in their own group", 0}, {"Others one level up", 1}, {"Leave others out", 2}});
    // Here the number is the threshold itself. A value missing from the list, such as 4, still
    // survives: setCriteria has selectTag add an item "4 or fewer" for it.
    smartPlaylistDividerTagThresholdSelector = popUp(dividerBox, {{"No threshold", 0}, {"1 or fewer", 1}, {"2 or fewer", 2}, {"3 or fewer", 3}, {"5 or fewer", 5}, {"10 or fewer", 10}});
    // The sign carries the meaning: 0 skips levels with only others, a negative level skips single
    // subgroups and a positive one keeps every level. setCriteria relies on this when it titles a
    // level that is not listed.
    smartPlaylistDividerBypassLevelSelector = popUp(dividerBox, {{"Skip levels with only others", 0}, {"Skip single subgroups", -1}, {"Keep every level", 1}});
    dividerLayout->addWidget(smartPlaylistDividerTagOtherBehaviorSelector, 2, 0, 1, 2);
    dividerLayout->addWidget(smartPlaylistDividerTagThresholdSelector, 2, 2);
    dividerLayout->addWidget(smartPlaylistDividerBypassLevelSelector, 2, 3);
    flattenRow = new QWidget(dividerBox);
    auto* flattenLayout = new QHBoxLayout(flattenRow);
    flattenLayout->setContentsMargins(0, 0, 0, 0);
    smartPlaylistFlattenSwitch = new QCheckBox(tr("Flatten"), flattenRow);
    flattenLayout->addWidget(smartPlaylistFlattenSwitch);
    flattenLayout->addStretch();
    dividerLayout->addWidget(flattenRow, 3, 0, 1, 4);
    layout->addWidget(dividerBox);
}

void PMSmartPlaylistPanel::buildOptionsAndButtons(QVBoxLayout* layout)
{
    auto* optionsLayout = new QHBoxLayout;
    smartPlaylistContinueSwitch = new QCheckBox(tr("Continue"), this);
    // The third, partly checked state stands beside on and off for a group that has no setting of
    // its own and follows the preferences.
    smartPlaylistContinueSwitch->setTristate(true);
    smartPlaylistContinueSwitchExplanationField = new QLabel(tr("(as set in the preferences)"), this);
    optionsLayout->addWidget(smartPlaylistContinueSwitch);
    optionsLayout->addWidget(smartPlaylistContinueSwitchExplanationField);
    optionsLayout->addStretch();
    layout->addLayout(optionsLayout);

    auto* buttons = new QDialogButtonBox(this);
    // Both buttons are kept because the controller receives them as senders, also when accept or
    // reject is called without a click.
    okButton = buttons->addButton(QDialogButtonBox::Ok);
    cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
}

// Must run after the selectors have been filled. Adding the first item to an empty combo box
// already changes its current index, so an earlier connection would call the controller from
// inside the constructor.
void PMSmartPlaylistPanel::connectControls()
{
    connect(okButton, &QPushButton::clicked, this, [this] { m_controller.smartPlaylistOK(okButton); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { m_controller.smartPlaylistCancel(cancelButton); });
    connect(smartPlaylistTagAddButton, &QPushButton::clicked, this, [this] { m_controller.smartPlaylistTagAdd(smartPlaylistTagAddButton); });
    connect(smartPlaylistTagDeleteButton, &QPushButton::clicked, this, [this] { m_controller.smartPlaylistTagDelete(smartPlaylistTagDeleteButton); });
    // This signal also comes when the index is changed by code, so loading a group through
    // setCriteria updates the subdivider settings just as a choice by the user does.
    connect(smartPlaylistDividerModeSelector, &QComboBox::currentIndexChanged, this, [this] { m_controller.smartPlaylistUpdateSubdividerSettings(smartPlaylistDividerModeSelector); });
    // stateChanged is needed rather than toggled, which stays silent when a box goes between
    // partly and fully checked.
    connect(smartPlaylistContinueSwitch, &QCheckBox::stateChanged, this, [this] { m_controller.smartPlaylistUpdateContinueSwitchExplanation(smartPlaylistContinueSwitch); });
    // toggled reports changes made by code as well, so the match mode row is also brought up to
    // date while setCriteria ticks the boxes.
    for (QCheckBox* box : {smartPlaylistNameSwitch, smartPlaylistRatingSwitch, smartPlaylistTimeSwitch, smartPlaylistDateSwitch, smartPlaylistPlaybackDateSwitch})
        connect(box, &QCheckBox::toggled, this, [this] { m_controller.updateSmartPlaylistMatchModeSelectorVisibility(); });
    // Touching a criterion's controls switches it on.
    const auto switchOn = [](QWidget* control, QCheckBox* box) {
        // Only the user's own changes may tick the box; otherwise setCriteria would switch on
        // criteria just by filling in their defaults. activated and textEdited are never sent for
        // changes made by code. A spin box has no such signal, so its focus is checked instead.
        if (auto* combo = qobject_cast<QComboBox*>(control))
            connect(combo, &QComboBox::activated, box, [box] { box->setChecked(true); });
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            connect(spin, &QSpinBox::valueChanged, box, [box, spin] { if (spin->hasFocus()) box->setChecked(true); });
        else if (auto* line = qobject_cast<QLineEdit*>(control))
            connect(line, &QLineEdit::textEdited, box, [box] { box->setChecked(true); });
    };
    switchOn(smartPlaylistNameAction, smartPlaylistNameSwitch);
    switchOn(smartPlaylistNameField, smartPlaylistNameSwitch);
    switchOn(smartPlaylistRatingAction, smartPlaylistRatingSwitch);
    switchOn(smartPlaylistTimeAction, smartPlaylistTimeSwitch);
    switchOn(smartPlaylistTimeField, smartPlaylistTimeSwitch);
    switchOn(smartPlaylistTimeUnit, smartPlaylistTimeSwitch);
    switchOn(smartPlaylistDateAction, smartPlaylistDateSwitch);
    switchOn(smartPlaylistDateField, smartPlaylistDateSwitch);
    switchOn(smartPlaylistDateUnit, smartPlaylistDateSwitch);
    switchOn(smartPlaylistPlaybackDateAction, smartPlaylistPlaybackDateSwitch);
    switchOn(smartPlaylistPlaybackDateField, smartPlaylistPlaybackDateSwitch);
    switchOn(smartPlaylistPlaybackDateUnit, smartPlaylistPlaybackDateSwitch);

    // What shows and hides as criteria are ticked keeps its room, so that nothing moves
    // under the pointer between two clicks.
    for (QWidget* w : {matchModeRow, static_cast<QWidget*>(smartPlaylistTagExplanationField),
                       static_cast<QWidget*>(smartPlaylistContinueSwitchExplanationField)}) {
        // sizePolicy returns a copy, so the changed policy has to be set again to take effect.
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
}

// The controls carry the names the controller and the tests find them by.
void PMSmartPlaylistPanel::nameOutlets()
{
    // Each name repeats the member's own name, and renaming one breaks any search by the old
    // string. The OK and Cancel buttons and the row widgets are not in the table.
    const std::pair<QObject*, const char*> outlets[] = {
        {smartPlaylistMatchModeSelector, "smartPlaylistMatchModeSelector"},
        {smartPlaylistNameSwitch, "smartPlaylistNameSwitch"},
        {smartPlaylistNameAction, "smartPlaylistNameAction"},
        {smartPlaylistNameField, "smartPlaylistNameField"},
        {smartPlaylistRatingSwitch, "smartPlaylistRatingSwitch"},
        {smartPlaylistRatingAction, "smartPlaylistRatingAction"},
        {smartPlaylistRatingNumber, "smartPlaylistRatingNumber"},
        {smartPlaylistTimeSwitch, "smartPlaylistTimeSwitch"},
        {smartPlaylistTimeAction, "smartPlaylistTimeAction"},
        {smartPlaylistTimeField, "smartPlaylistTimeField"},
        {smartPlaylistTimeUnit, "smartPlaylistTimeUnit"},
        {smartPlaylistDateSwitch, "smartPlaylistDateSwitch"},
        {smartPlaylistDateAction, "smartPlaylistDateAction"},
        {smartPlaylistDateField, "smartPlaylistDateField"},
        {smartPlaylistDateUnit, "smartPlaylistDateUnit"},
        {smartPlaylistPlaybackDateSwitch, "smartPlaylistPlaybackDateSwitch"},
        {smartPlaylistPlaybackDateAction, "smartPlaylistPlaybackDateAction"},
        {smartPlaylistPlaybackDateField, "smartPlaylistPlaybackDateField"},
        {smartPlaylistPlaybackDateUnit, "smartPlaylistPlaybackDateUnit"},
        {smartPlaylistTagList, "smartPlaylistTagList"},
        {smartPlaylistTagAddButton, "smartPlaylistTagAddButton"},
        {smartPlaylistTagDeleteButton, "smartPlaylistTagDeleteButton"},
        {smartPlaylistTagExplanationField, "smartPlaylistTagExplanationField"},
        {smartPlaylistDividerModeSelector, "smartPlaylistDividerModeSelector"},
        {smartPlaylistDividerTagTokenField, "smartPlaylistDividerTagTokenField"},
        {smartPlaylistDividerTagOtherBehaviorSelector, "smartPlaylistDividerTagOtherBehaviorSelector"},
        {smartPlaylistDividerTagThresholdSelector, "smartPlaylistDividerTagThresholdSelector"},
        {smartPlaylistDividerBypassLevelSelector, "smartPlaylistDividerBypassLevelSelector"},
        {smartPlaylistFlattenSwitch, "smartPlaylistFlattenSwitch"},
        {smartPlaylistContinueSwitch, "smartPlaylistContinueSwitch"},
        {smartPlaylistContinueSwitchExplanationField, "smartPlaylistContinueSwitchExplanationField"},
    };
    for (const auto& [control, name] : outlets)
        control->setObjectName(QString::fromLatin1(name));
}

// Escape and the window's close button arrive here. The base method is not called, so the panel
// does not hide by itself: cancelling runs through the controller exactly as with the Cancel
// button.
void PMSmartPlaylistPanel::reject()
{
    m_controller.smartPlaylistCancel(cancelButton);
}

// As with reject, the dialog neither closes nor sets a result here; the controller decides what
// happens after OK.
void PMSmartPlaylistPanel::accept()
{
    m_controller.smartPlaylistOK(okButton);
}

// Selects the item that stores the given number, adding one if the list has none. If a group with
// threshold 7 is shown, "7 or fewer" is added; showing a group with threshold 3 next removes it
// again.
void PMSmartPlaylistPanel::selectTag(QComboBox* box, long long tag, const QString& titleForUnlistedTag)
{
    // An item added for a stored value that the list does not offer goes when another
    // value is shown.
    constexpr int kAddedRole = Qt::UserRole + 1;
    // Runs backwards because removing an item shifts those after it. An added item that already
    // holds the wanted number is kept, so showing the same value again makes no duplicate.
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemData(i, kAddedRole).toBool() && box->itemData(i).toLongLong() != tag)
            box->removeItem(i);
    int index = box->findData(QVariant::fromValue(tag));
    if (index < 0) {
        // A value set elsewhere (an older version, the settings file) stays what it is
        // through OK, rather than becoming the first item.
        box->addItem(titleForUnlistedTag.isEmpty() ? QString::number(tag) : titleForUnlistedTag, QVariant::fromValue(tag));
        index = box->count() - 1;
        // The mark separates added items from those of the fixed list, which must never be
        // removed.
        box->setItemData(index, true, kAddedRole);
    }
    box->setCurrentIndex(index);
}

// Without a current item the data is invalid and converts to 0.
long long PMSmartPlaylistPanel::selectedTag(const QComboBox* box)
{
    return box->currentData().toLongLong();
}

int PMSmartPlaylistPanel::subdividerKind() const
{
    return int(selectedTag(smartPlaylistDividerModeSelector));
}

// Fills the controls from a group's criteria; nullptr gives the defaults for a new group. Since
// selecting and ticking send signals, the controller is called back while this runs.
void PMSmartPlaylistPanel::setCriteria(const DictionaryPtr& criteria)
{
    smartPlaylistMatchModeSelector->setCurrentIndex(criteria && boolValueOfObjectForKey(criteria, QStringLiteral("Match Any")) ? 1 : 0);
    // Common part of all five criteria: tick the box, select the action, then let the given
    // function fill in the rest. That function also runs when the entry is missing, so a value
    // from the group shown before never stays behind.
    const auto fill = [&](const char* key, QCheckBox* box, QComboBox* action, long long defaultAction, const std::function<void(const DictionaryPtr&)>& value) {
        const DictionaryPtr entry = entryOf(criteria, key);
        box->setChecked(entry && boolValueOfObjectForKey(entry, QStringLiteral("Enabled")));
        selectTag(action, entry ? longLongValueOfObjectForKey(entry, QStringLiteral("Action")) : defaultAction);
        value(entry);
    };
    // The default action 6 is "contains".
    fill("Name", smartPlaylistNameSwitch, smartPlaylistNameAction, 6, [&](const DictionaryPtr& e) { smartPlaylistNameField->setText(e ? e->value(QStringLiteral("Value")).string() : QString()); });
    fill("Rating", smartPlaylistRatingSwitch, smartPlaylistRatingAction, 0, [&](const DictionaryPtr& e) {
        smartPlaylistRatingNumber->setRating(Value(e ? longLongValueOfObjectForKey(e, QStringLiteral("Value")) : 5LL));
        // The rating view holds this same check box, so the stored state is applied once more
        // after the rating has been set.
        smartPlaylistRatingSwitch->setChecked(e && boolValueOfObjectForKey(e, QStringLiteral("Enabled")));
    });
    // Returns a function for fill to call later. It captures by value, because the parameters
    // named here are gone by the time it runs.
    const auto numberAndUnit = [](QSpinBox* field, QComboBox* unit, long long defaultValue, long long defaultUnit) {
        return [=](const DictionaryPtr& e) {
            field->setValue(int(e ? longLongValueOfObjectForKey(e, QStringLiteral("Value")) : defaultValue));
            selectTag(unit, e ? longLongValueOfObjectForKey(e, QStringLiteral("Unit")) : defaultUnit);
        };
    };
    // Without a stored entry this reads "is at most 1 hour": action 4, value 1, unit 2. The two
    // date criteria below start as "is within the last 1 days", with unit 0.
    fill("Time", smartPlaylistTimeSwitch, smartPlaylistTimeAction, 4, numberAndUnit(smartPlaylistTimeField, smartPlaylistTimeUnit, 1, 2));
    fill("Relative Date", smartPlaylistDateSwitch, smartPlaylistDateAction, 4, numberAndUnit(smartPlaylistDateField, smartPlaylistDateUnit, 1, 0));
    fill("Relative Playback Date", smartPlaylistPlaybackDateSwitch, smartPlaylistPlaybackDateAction, 4, numberAndUnit(smartPlaylistPlaybackDateField, smartPlaylistPlaybackDateUnit, 1, 0));

    const Value subdividerTag = criteria ? criteria->value(QStringLiteral("Subdivider Tag")) : Value();
    int kind = 0;
    // A string under "Subdivider Tag" takes precedence: the flags are not even looked at then.
    if (subdividerTag.isString()) {
        smartPlaylistDividerTagTokenField->setObjectValue(cachedCSVFields(subdividerTag.string()));
        kind = 3;
    } else {
        // Clears levels left over from a group shown earlier in the same panel.
        smartPlaylistDividerTagTokenField->setObjectValue({});
        const std::pair<const char*, int> flags[] = {{"Subdivide By Rating", 1},       {"Subdivide By Date Added", 2},
                                                     {"Subdivide By First Letter", 4}, {"Subdivide By Boolean Tag", 5},
                                                     {"Subdivide By Last Playback Date", 6}, {"Subdivide By Library Folder", 7},
                                                     {"Subdivide By Time", 8},         {"Subdivide By File Size", 9}};
        // The first flag that is set wins, in the order of the table, and with none set the kind
        // stays 0, "None".
        for (const auto& [key, tag] : flags)
            if (criteria && boolValueOfObjectForKey(criteria, QString::fromLatin1(key))) {
                kind = tag;
                break;
            }
    }
    // A changed selection calls the controller at once; by now the token field already holds this
    // group's levels.
    selectTag(smartPlaylistDividerModeSelector, kind);
    selectTag(smartPlaylistDividerTagOtherBehaviorSelector, criteria ? longLongValueOfObjectForKey(criteria, QStringLiteral("Subdivider Others Behavior")) : 0);
    const long long threshold = criteria ? longLongValueOfObjectForKey(criteria, QStringLiteral("Subdivider Threshold")) : 0;
    // The title is used only for a threshold that is not in the list.
    selectTag(smartPlaylistDividerTagThresholdSelector, threshold, tr("%1 or fewer").arg(threshold));
    const long long bypassLevel = criteria ? longLongValueOfObjectForKey(criteria, QStringLiteral("Subdivider Bypass Level")) : 0;
    // A stored 2 is not listed and shows as "Keep every level (2)", and -2 as "Skip single
    // subgroups (-2)". 0 is in the list, so it never needs a title from here.
    selectTag(smartPlaylistDividerBypassLevelSelector, bypassLevel, bypassLevel > 0 ? tr("Keep every level (%1)").arg(bypassLevel) : tr("Skip single subgroups (%1)").arg(bypassLevel));
}

// Reads the controls into a new dictionary, using the keys and numbers setCriteria expects. The
// property criteria come from the caller. The Flatten and Continue boxes are not part of the
// result, so a caller has to read them separately.
DictionaryPtr PMSmartPlaylistPanel::criteria(const ArrayPtr& tags) const
{
    auto result = Dictionary::make();
    // Matching all criteria is expressed by leaving the key out.
    if (smartPlaylistMatchModeSelector->currentIndex() >= 1)
        result->setValue(QStringLiteral("Match Any"), true);
    // A missing list and an empty one are treated alike: no "Tags" key is written.
    if (tags && !tags->isEmpty())
        result->setValue(QStringLiteral("Tags"), Value(tags));
    // A criterion that is switched off is written too, with "Enabled" false, so its action and
    // value are still there when the group is edited again.
    result->setValue(QStringLiteral("Name"), Value(Dictionary::make({{QStringLiteral("Enabled"), smartPlaylistNameSwitch->isChecked()},
                                                                     {QStringLiteral("Action"), selectedTag(smartPlaylistNameAction)},
                                                                     {QStringLiteral("Value"), smartPlaylistNameField->text()}})));
    result->setValue(QStringLiteral("Rating"), Value(Dictionary::make({{QStringLiteral("Enabled"), smartPlaylistRatingSwitch->isChecked()},
                                                                       {QStringLiteral("Action"), selectedTag(smartPlaylistRatingAction)},
                                                                       {QStringLiteral("Value"), smartPlaylistRatingNumber->rating().toLongLong()}})));
    // "is within the last 2 weeks" becomes Enabled true, Action 4, Value 2, Unit 3.
    const auto withUnit = [](bool on, long long action, long long value, long long unit) {
        return Value(Dictionary::make({{QStringLiteral("Enabled"), on}, {QStringLiteral("Action"), action}, {QStringLiteral("Value"), value},
                                       {QStringLiteral("Unit"), unit}}));
    };
    // Below the minimum a value is raised: a duration of at least 0, dates of at least 1.
    result->setValue(QStringLiteral("Time"), withUnit(smartPlaylistTimeSwitch->isChecked(), selectedTag(smartPlaylistTimeAction), std::max(0, smartPlaylistTimeField->value()), selectedTag(smartPlaylistTimeUnit)));
    result->setValue(QStringLiteral("Relative Date"),
                     withUnit(smartPlaylistDateSwitch->isChecked(), selectedTag(smartPlaylistDateAction), std::max(1, smartPlaylistDateField->value()), selectedTag(smartPlaylistDateUnit)));
    result->setValue(QStringLiteral("Relative Playback Date"), withUnit(smartPlaylistPlaybackDateSwitch->isChecked(), selectedTag(smartPlaylistPlaybackDateAction),
                                                                        std::max(1, smartPlaylistPlaybackDateField->value()), selectedTag(smartPlaylistPlaybackDateUnit)));
    // Indexed by the numbers of the subdivider selector. 0 has no key because nothing is
    // subdivided, and 3 has none because it is stored as a string.
    static const char* const kinds[] = {nullptr, "Subdivide By Rating", "Subdivide By Date Added", nullptr, "Subdivide By First Letter",
                                        "Subdivide By Boolean Tag", "Subdivide By Last Playback Date", "Subdivide By Library Folder",
                                        "Subdivide By Time", "Subdivide By File Size"};
    const int kind = subdividerKind();
    // The levels are joined into one CSV string, which setCriteria splits again. At most one
    // subdivider key is written, and the new dictionary holds none from an earlier choice.
    if (kind == 3)
        result->setValue(QStringLiteral("Subdivider Tag"), PMCSVStringWithFields(smartPlaylistDividerTagTokenField->objectValue(), QString(), true));
    else if (kind > 0 && kind < 10 && kinds[kind])
        result->setValue(QString::fromLatin1(kinds[kind]), true);
    // These three are stored for every kind, even "None", so the choices are kept while
    // subdividing is off.
    result->setValue(QStringLiteral("Subdivider Others Behavior"), selectedTag(smartPlaylistDividerTagOtherBehaviorSelector));
    result->setValue(QStringLiteral("Subdivider Threshold"), selectedTag(smartPlaylistDividerTagThresholdSelector));
    result->setValue(QStringLiteral("Subdivider Bypass Level"), selectedTag(smartPlaylistDividerBypassLevelSelector));
    return result;
}
