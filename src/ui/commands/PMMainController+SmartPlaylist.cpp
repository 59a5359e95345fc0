// The smart-group editor: opening it on a group, OK and Cancel, the tag criteria, and the
// commands that add, edit and duplicate smart groups and step their relative dates.
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMListAppearance.h"
#include "ui/commands/PMSmartPlaylistEditor.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/PMPreferencesControls.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMSmartGroups.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/commands/PMSmartPlaylistPanel.h"
#include "ui/kit/PMRatingView.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/commands/SmartPlaylistInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;
using namespace smartPlaylistInternal;

namespace {

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// A sender that is not a QAction, such as a button or a null pointer, yields the null Value. The
// commands below read that as "no item was named" and fall back to the selection.
Value representedObjectOf(QObject* sender)
{
    if (auto* item = qobject_cast<QAction*>(sender))
        return platform::menuItemRepresentedObject(item);
    return {};
}

// Selects the row alone, whatever keys are held.
void selectOnlyRow(PMAutoCompleteTableView* table, int row)
{
    // ClearAndSelect drops the previous selection, and Rows widens the one index to its whole row,
    // so that selectedRows() in smartPlaylistTagDelete finds it.
    if (table->selectionModel())
        table->selectionModel()->select(table->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollTo(table->model()->index(row, 0));
}

// Sorts in place, so whoever holds the same array sees the new order. The sort is stable: entries
// that compare equal keep their relative order, so sorting again does not shuffle them.
void sortTagEntries(const ArrayPtr& entries)
{
    std::stable_sort(entries->values().begin(), entries->values().end(), [](const Value& a, const Value& b) { return PMCompareTagEntries(a, b) < 0; });
}

} // namespace

// Fills the shared panel from the group, opens it and returns at once. The outcome arrives later
// through smartPlaylistOK or smartPlaylistCancel; only OK writes to the group and runs
// successHandler, which may be null.
void PMMainController::editSmartGroup(const PMLibraryContainerPtr& group, std::function<void()> successHandler)
{
    // A subdivision is edited through its smart group.
    PMLibraryContainerPtr edited = group;
    if (edited && edited->isSmartGroupSubdivision())
        edited = nonVolatileAncestorOfLibraryItem(Value(edited), nullptr);
    // There is one panel and one set of editing state. Opening a second group while the panel is
    // visible would overwrite the group, tags and handler of the edit in progress, so the request
    // is refused with a beep.
    if (!edited || !edited->isSmartGroup() || (smartPlaylistEditor().smartPlaylistPanel() && smartPlaylistEditor().smartPlaylistPanel()->isVisible())) {
        platform::beep();
        return;
    }
    // The panel is made on first use and kept. Since it still holds the values of the group edited
    // before, each control has to be set anew below.
    if (!smartPlaylistEditor().smartPlaylistPanel()) {
        smartPlaylistEditor().smartPlaylistPanel() = new PMSmartPlaylistPanel(*this, mainWindow());
        if (!smartPlaylistEditor().smartPlaylistPanel()) {
            PMLog("cannot load <Smart.nib>");
            platform::beep();
            return;
        }
        if (PMCachedSettings::determineFuzzyOldestDate) {
            PMSmartPlaylistPanel& p = *smartPlaylistEditor().smartPlaylistPanel();
            p.smartPlaylistDateSwitch->setText(localized("Date"));
            // Items are looked up by their data and not by position, so the order of the entries
            // may change as long as the numbers stay. The data is a long long here and has to
            // match the type the panel stored.
            p.smartPlaylistDividerModeSelector->setItemText(p.smartPlaylistDividerModeSelector->findData(QVariant::fromValue(2LL)), localized("Date"));
            p.smartPlaylistDateAction->setItemText(p.smartPlaylistDateAction->findData(QVariant::fromValue(4LL)), localized("is within the last"));
            p.smartPlaylistDateAction->setItemText(p.smartPlaylistDateAction->findData(QVariant::fromValue(5LL)), localized("is not within the last"));
        }
    }
    PMSmartPlaylistPanel& panel = *smartPlaylistEditor().smartPlaylistPanel();
    // The tables' data source tells the criteria table by these outlets.
    libraryWindowController().setSmartPlaylistTagList(panel.smartPlaylistTagList);
    tagTables().smartPlaylistTagDeleteButton() = panel.smartPlaylistTagDeleteButton;
    tagTables().smartPlaylistTagExplanationField() = panel.smartPlaylistTagExplanationField;
    libraryWindowController().setSmartPlaylistDividerTagTokenField(panel.smartPlaylistDividerTagTokenField);
    // From here until OK or Cancel this pointer marks an edit in progress; smartPlaylistOK does
    // nothing while it is null.
    smartPlaylistEditor().currentlyEditedSmartPlaylist() = edited;
    smartPlaylistEditor().smartPlaylistSuccessHandler() = std::move(successHandler);

    const DictionaryPtr criteria = edited->value(QStringLiteral("Criteria")).dictionary();
    const Value tags = criteria ? criteria->value(QStringLiteral("Tags")) : Value();
    // The tags are edited in a deep copy, so Cancel can drop them without the group having
    // changed. A group without tags gets an empty array and not null, because smartPlaylistTagAdd
    // dereferences it unchecked.
    tagTables().currentlyEditedSmartPlaylistTags() = tags.isArray() ? deeplyMutableCopy(tags.array()) : Array::make();
    panel.smartPlaylistTagList->reloadData();
    // The selection may stem from the previous group's tags. It is cleared along with the delete
    // button's state, which has to match it.
    panel.smartPlaylistTagList->clearSelection();
    panel.smartPlaylistTagExplanationField->setVisible(false);
    panel.smartPlaylistTagDeleteButton->setEnabled(false);
    // The dictionary is null for a group that has no criteria yet, such as the one
    // addSmartPlaylist makes.
    panel.setCriteria(criteria);

    // Flattening cannot be seen while the grid blends the previews of subgroups.
    if (PMListAppearance::blendsSubgroupPreviews()) {
        // The box is only shown as unchecked here. smartPlaylistOK makes the same test and then
        // leaves the stored flatten keys alone, so an edit in this mode does not lose them.
        panel.smartPlaylistFlattenSwitch->setEnabled(false);
        panel.smartPlaylistFlattenSwitch->setChecked(false);
    } else {
        panel.smartPlaylistFlattenSwitch->setEnabled(true);
        const bool fineTuning = defaults().boolForKey(prefs::keys::EnableFanOutFineTuning);
        panel.smartPlaylistFlattenSwitch->setTristate(fineTuning);
        const bool flatten = edited->value(QStringLiteral("Flatten")).toBool();
        const bool subdivisionsOnly = edited->value(QStringLiteral("Flatten: Subdivisions Only")).toBool();
        // With both keys true the box is partially checked when fine tuning is on and fully
        // checked when it is off. Without "Flatten" the second key has no effect.
        panel.smartPlaylistFlattenSwitch->setCheckState(!flatten ? Qt::Unchecked : fineTuning && subdivisionsOnly ? Qt::PartiallyChecked : Qt::Checked);
    }
    // Reads the subdivider kind back from the panel, so it has to follow setCriteria.
    smartPlaylistUpdateSubdividerSettings(panel.smartPlaylistDividerModeSelector);
    const Value continues = edited->value(QStringLiteral("Continue"));
    // Three states are stored in one key: absent shows as partially checked, true as checked,
    // false as unchecked. smartPlaylistOK applies the reverse mapping, so the two must be changed
    // together.
    panel.smartPlaylistContinueSwitch->setCheckState(continues.isNull() ? Qt::PartiallyChecked : continues.toBool() ? Qt::Checked : Qt::Unchecked);
    smartPlaylistUpdateContinueSwitchExplanation(panel.smartPlaylistContinueSwitch);
    panel.setWindowTitle(edited->displayName());
    // Counts the panel's switches and the tag entries, so both have to be in place before this
    // call.
    updateSmartPlaylistMatchModeSelectorVisibility();

    // A sheet of the main window when it is shown, else a window of its own; either way
    // without a nested event loop.
    QWidget* window = mainWindow();
    if (window && window->isVisible()) {
        // The main window may differ from the one the panel was made for. The window flags are
        // passed along because the one-argument setParent would drop the window type and embed the
        // panel as a plain child.
        if (panel.parentWidget() != window)
            panel.setParent(window, panel.windowFlags());
        panel.setWindowModality(Qt::WindowModal);
    } else {
        panel.setWindowModality(Qt::ApplicationModal);
    }
    panel.open();
    panel.raise();
    panel.activateWindow();
}

// The sender is ignored and the state is read from the panel, so this can be called from a
// control's signal or directly while the editor is being filled.
void PMMainController::smartPlaylistUpdateSubdividerSettings(QObject*)
{
    if (!smartPlaylistEditor().smartPlaylistPanel())
        return;
    // Kind 0 hides both rows and disables the three selectors, kind 1 shows the flatten row and
    // enables the selectors, and kind 3 shows the tag row as well.
    const int kind = smartPlaylistEditor().smartPlaylistPanel()->subdividerKind();
    smartPlaylistEditor().smartPlaylistPanel()->flattenRow->setVisible(kind >= 1);
    smartPlaylistEditor().smartPlaylistPanel()->dividerTagRow->setVisible(kind == 3);
    // The casts give the list one element type; the selectors' own pointer types need not agree.
    for (QWidget* w : {static_cast<QWidget*>(smartPlaylistEditor().smartPlaylistPanel()->smartPlaylistDividerTagOtherBehaviorSelector),
                       static_cast<QWidget*>(smartPlaylistEditor().smartPlaylistPanel()->smartPlaylistDividerTagThresholdSelector),
                       static_cast<QWidget*>(smartPlaylistEditor().smartPlaylistPanel()->smartPlaylistDividerBypassLevelSelector)})
        w->setEnabled(kind >= 1);
}

// The explanation belongs to the partially checked state, the one in which the group stores no
// "Continue" value of its own.
void PMMainController::smartPlaylistUpdateContinueSwitchExplanation(QObject*)
{
    if (smartPlaylistEditor().smartPlaylistPanel())
        smartPlaylistEditor().smartPlaylistPanel()->smartPlaylistContinueSwitchExplanationField->setVisible(smartPlaylistEditor().smartPlaylistPanel()->smartPlaylistContinueSwitch->checkState() == Qt::PartiallyChecked);
}

// Shows the match mode only from two enabled criteria on, since with fewer there is nothing to
// combine. Has to be called again whenever a switch or a tag entry changes.
void PMMainController::updateSmartPlaylistMatchModeSelectorVisibility()
{
    if (!smartPlaylistEditor().smartPlaylistPanel())
        return;
    const PMSmartPlaylistPanel& p = *smartPlaylistEditor().smartPlaylistPanel();
    int enabled = 0;
    for (const QCheckBox* box : {p.smartPlaylistNameSwitch, p.smartPlaylistTimeSwitch, p.smartPlaylistDateSwitch, p.smartPlaylistPlaybackDateSwitch, p.smartPlaylistRatingSwitch})
        enabled += box->isChecked() ? 1 : 0;
    // Tag entries count one by one, and only while enabled. The name switch plus two tag entries,
    // one of them disabled, make 2, so the row is shown.
    if (tagTables().currentlyEditedSmartPlaylistTags())
        for (const Value& v : *tagTables().currentlyEditedSmartPlaylistTags())
            if (const DictionaryPtr entry = v.dictionary(); entry && boolValueOfObjectForKey(entry, QStringLiteral("Enabled")))
                ++enabled;
    smartPlaylistEditor().smartPlaylistPanel()->matchModeRow->setVisible(enabled >= 2);
}

// Adds an enabled entry for a tag not used yet, selects its row and then starts editing its value.
// Only the working copy changes; the group is written on OK.
void PMMainController::smartPlaylistTagAdd(QObject*)
{
    if (!smartPlaylistEditor().smartPlaylistPanel())
        return;
    // Takes the focus away from an open cell editor before the array under the table changes.
    smartPlaylistEditor().smartPlaylistPanel()->setFocus();
    const QStringList known = tagNamesWithPrefix(QString());
    QSet<QString> used;
    // Names are collected in lower case, so an entry "genre" also marks the library's tag "Genre"
    // as used.
    for (const Value& v : *tagTables().currentlyEditedSmartPlaylistTags())
        if (const DictionaryPtr entry = v.dictionary())
            used.insert(entry->value(QStringLiteral("Tag")).string().toLower());
    QString name;
    for (const QString& candidate : known)
        if (!used.contains(candidate.toLower())) {
            name = candidate;
            break;
        }
    // Reached when every known tag is used or none exists. With known tags Actor and Genre, and
    // Actor used, the loop picks Genre; with both used, Actor is added a second time. A library
    // without tags gives the localized placeholder.
    if (name.isEmpty())
        name = known.isEmpty() ? localized("Property") : known.first();
    const DictionaryPtr entry = Dictionary::make({{QStringLiteral("Enabled"), true}, {QStringLiteral("Tag"), name}});
    tagTables().currentlyEditedSmartPlaylistTags()->append(Value(entry));
    // With a negative setting the new entry stays at the end while the editor is open.
    // smartPlaylistOK sorts in either case.
    if (defaults().integerForKey(prefs::keys::PropertySortingPriority) >= 0)
        sortTagEntries(tagTables().currentlyEditedSmartPlaylistTags());
    PMAutoCompleteTableView* table = smartPlaylistEditor().smartPlaylistPanel()->smartPlaylistTagList;
    table->reloadData();
    // Sorting may have moved the entry, and another one with the same content may exist, so it is
    // searched for by identity and not by equality.
    const qsizetype row = tagTables().currentlyEditedSmartPlaylistTags()->indexOfIdentical(entry.get());
    selectOnlyRow(table, int(row));
    table->setFocus();
    updateSmartPlaylistMatchModeSelectorVisibility();
    // Editing of the value starts once the row is shown.
    QPointer<PMAutoCompleteTableView> guarded = table;
    // The table is the timer's context object, so the call is dropped if the table is destroyed
    // first. Until it runs, OK or Cancel may have replaced the array, or rows may have moved;
    // editing starts only if this very entry is still at the same row.
    QTimer::singleShot(0, table, [this, guarded, entry, row] {
        if (!guarded || !guarded->window()->isVisible() || row >= tagTables().currentlyEditedSmartPlaylistTags()->count()
            || tagTables().currentlyEditedSmartPlaylistTags()->at(row).dictionary() != entry)
            return;
        guarded->editColumn(guarded->columnWithIdentifier(QStringLiteral("Value")), int(row), true);
    });
}

void PMMainController::smartPlaylistTagDelete(QObject*)
{
    if (!smartPlaylistEditor().smartPlaylistPanel())
        return;
    PMAutoCompleteTableView* table = smartPlaylistEditor().smartPlaylistPanel()->smartPlaylistTagList;
    const QModelIndexList selected = table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
    if (selected.isEmpty())
        return;
    // Only the first selected row is deleted.
    const int row = selected.first().row();
    // Cleared before the removal, so that the selection does not go on pointing at a row that has
    // moved up or gone.
    table->clearSelection();
    if (row < 0 || row >= tagTables().currentlyEditedSmartPlaylistTags()->count())
        return;
    tagTables().currentlyEditedSmartPlaylistTags()->removeAt(row);
    table->reloadData();
    // The row above takes over the selection, so repeated deleting works upwards: after row 2
    // goes, row 1 is selected. After row 0 nothing is selected, and the delete button is disabled
    // to match, even if rows remain.
    if (row > 0)
        selectOnlyRow(table, row - 1);
    smartPlaylistEditor().smartPlaylistPanel()->smartPlaylistTagDeleteButton->setEnabled(row > 0);
    updateSmartPlaylistMatchModeSelectorVisibility();
}

// Works in a fixed order: take over the open cell, write the group, clear the editor state, bring
// library and monitoring up to date, and run the success handler last.
void PMMainController::smartPlaylistOK(QObject*)
{
    if (!smartPlaylistEditor().smartPlaylistPanel() || !smartPlaylistEditor().currentlyEditedSmartPlaylist())
        return;
    PMSmartPlaylistPanel& panel = *smartPlaylistEditor().smartPlaylistPanel();
    // Text still in an open cell editor reaches the tag array only through this call, so it has to
    // come before the tags are read.
    panel.smartPlaylistTagList->commitEditing();
    panel.hide();
    // Stores the result code only; unlike accept() it emits no signal.
    panel.setResult(QDialog::Accepted);

    // This copy of the pointer keeps the group available after the editor's own reference is
    // cleared below.
    const PMLibraryContainerPtr group = smartPlaylistEditor().currentlyEditedSmartPlaylist();
    const ArrayPtr tags = tagTables().currentlyEditedSmartPlaylistTags() ? tagTables().currentlyEditedSmartPlaylistTags() : Array::make();
    // Sorted here whatever the sorting setting says, so the stored order does not depend on the
    // order in which the entries were added.
    sortTagEntries(tags);
    group->setValue(QStringLiteral("Criteria"), Value(panel.criteria(tags)));
    if (!PMListAppearance::blendsSubgroupPreviews()) {
        // Unchecked removes both keys and does not store false. Checked also removes the
        // subdivisions-only key, since a leftover would bring back the partial state at the next
        // opening with fine tuning on.
        switch (panel.smartPlaylistFlattenSwitch->checkState()) {
        case Qt::Unchecked:
            group->remove(QStringLiteral("Flatten"));
            group->remove(QStringLiteral("Flatten: Subdivisions Only"));
            break;
        case Qt::Checked:
            group->setValue(QStringLiteral("Flatten"), true);
            group->remove(QStringLiteral("Flatten: Subdivisions Only"));
            break;
        case Qt::PartiallyChecked:
            group->setValue(QStringLiteral("Flatten"), true);
            group->setValue(QStringLiteral("Flatten: Subdivisions Only"), true);
            break;
        }
    }
    switch (panel.smartPlaylistContinueSwitch->checkState()) {
    case Qt::Unchecked: group->setValue(QStringLiteral("Continue"), false); break;
    case Qt::Checked: group->setValue(QStringLiteral("Continue"), true); break;
    // Partially checked means that the group has no answer of its own, which is expressed by the
    // missing key.
    case Qt::PartiallyChecked: group->remove(QStringLiteral("Continue")); break;
    }

    // The handler is moved out and the state reset before it runs. If it opened the editor again,
    // a later reset would wipe the new edit.
    std::function<void()> handler = std::move(smartPlaylistEditor().smartPlaylistSuccessHandler());
    smartPlaylistEditor().currentlyEditedSmartPlaylist() = nullptr;
    tagTables().currentlyEditedSmartPlaylistTags() = Array::make();
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    smartPlaylistEditor().smartPlaylistSuccessHandler() = nullptr;
    // A new group is not in the library yet: adding it updates the library, once.
    if (parentOfLibraryItem(Value(group)))
        updateLibrary();
    // Whether the group continues may decide whether an external viewer is watched.
    if (preferencesControls().continueByMonitoringExternalViewerSwitch)
        updateContinueByMonitoringExternalViewerSwitchVisibility();
    if (shouldMonitorExternalViewer())
        startMonitoringExternalViewer(false);
    else
        pauseMonitoringExternalViewer();
    saveLibrarySoon();
    // For a new group this is the step that adds it to the library; editSmartPlaylist passes null.
    if (handler)
        handler();
}

void PMMainController::smartPlaylistCancel(QObject*)
{
    if (!smartPlaylistEditor().smartPlaylistPanel())
        return;
    // Closes an open cell editor. Its text goes into the working copy, which is dropped below, so
    // the group is not affected.
    smartPlaylistEditor().smartPlaylistPanel()->smartPlaylistTagList->commitEditing();
    smartPlaylistEditor().smartPlaylistPanel()->hide();
    smartPlaylistEditor().smartPlaylistPanel()->setResult(QDialog::Rejected);
    smartPlaylistEditor().currentlyEditedSmartPlaylist() = nullptr;
    tagTables().currentlyEditedSmartPlaylistTags() = Array::make();
    // The handler is released without being called. A group made by addSmartPlaylist therefore
    // never enters the library and goes away with the last reference to it.
    smartPlaylistEditor().smartPlaylistSuccessHandler() = nullptr;
}

// The new group exists only in memory while the editor is open; it joins the library in the
// handler, after OK has written its criteria.
void PMMainController::addSmartPlaylist(QObject*)
{
    const PMLibraryContainerPtr group =
        PMLibraryContainer::make({{QStringLiteral("Name"), localized("Untitled Smart Playlist")}, {QStringLiteral("Smart"), true}});
    // The handler holds the group by its shared pointer. The selection is read when OK is pressed,
    // not when the command is given, and the group goes after the last selected item; with no
    // selection a null Value is passed.
    editSmartGroup(group, [this, group] {
        const ArrayPtr selected = selectedLibraryItems();
        const Value after = selected && !selected->isEmpty() ? selected->at(selected->count() - 1) : Value();
        addAndSelectLibraryItem(Value(group), smartGroupStorage(), after, false, nullptr);
        libraryWindowController().editNameOfLibraryItem(Value(group));
    });
}

// Looks for the group in three places, in this order: the menu item's represented object, the
// visible edit button, the selected container.
void PMMainController::editSmartPlaylist(QObject* sender)
{
    const Value represented = representedObjectOf(sender);
    // An object on the menu item settles the matter. If it is not a smart group nothing happens,
    // and the selection is not tried instead.
    if (!represented.isNull()) {
        if (PMLibraryContainerPtr group = PMContainerPtr(represented); group && group->isSmartGroup())
            editSmartGroup(group, nullptr);
        return;
    }
    // A visible edit button is clicked in place of opening the editor directly. The sender test is
    // needed because the button's own click may lead back here, and it would then click itself
    // without end.
    if (auto* button = qobject_cast<QAbstractButton*>(libraryWindowController().smartGroupEditButton().data());
        sender != libraryWindowController().smartGroupEditButton().data() && button && button->window() && button->isVisible()) {
        button->click();
        return;
    }
    const PMLibraryContainerPtr selected = selectedContainer();
    if (selected && selected->isSmartGroup())
        editSmartGroup(selected, nullptr);
    else
        platform::beep();
}

// Copies the smart group's settings into a new container with an ID of its own, puts it right
// after the source and starts editing its name. A subdivision is duplicated as the smart group it
// belongs to.
void PMMainController::duplicateSmartPlaylist(QObject* sender)
{
    const Value represented = representedObjectOf(sender);
    PMLibraryContainerPtr source = represented.isNull() ? selectedContainer() : PMContainerPtr(represented);
    if (source && source->isSmartGroupSubdivision())
        source = nonVolatileAncestorOfLibraryItem(Value(source), nullptr);
    if (!source || !source->isNonSubdivisionSmartGroup()) {
        PMLog("cannot duplicate: %@", source ? source->description() : QStringLiteral("(null)"));
        platform::beep();
        return;
    }
    auto copy = PMLibraryContainer::make();
    // The ID must stay unique and the children belong to the source, so neither is copied.
    // Dictionaries such as "Criteria" are copied deeply, or editing the duplicate would change the
    // source too; other values are taken as they are.
    for (auto it = source->begin(); it != source->end(); ++it)
        if (it.key() != QLatin1String("Children") && it.key() != QLatin1String("Unique ID"))
            copy->setValue(it.key(), it.value().isDictionary() ? Value(deeplyMutableCopy(it.value().dictionary())) : it.value());
    copy->invalidateChildren();
    const QString oldID = source->uniqueLibraryID();
    const QString newID = copy->uniqueLibraryID(); // a new one
    // The subgroup settings refer to the group by its ID. They are rekeyed from the old to the new
    // one and replace the plain copy made in the loop.
    if (const DictionaryPtr settings = source->value(QStringLiteral("Subgroup Settings")).dictionary())
        copy->setValue(QStringLiteral("Subgroup Settings"), Value(PMRekeyedSubgroupSettings(settings, oldID, newID)));
    addAndSelectLibraryItem(Value(copy), smartGroupStorage(), Value(source), false, nullptr);
    libraryWindowController().editNameOfLibraryItem(Value(copy));
    saveLibrarySoon();
}

void PMMainController::changeSmartGroupRelativeDateCriteriaUnits(QObject* sender)
{
    const PMLibraryContainerPtr shown = libraryWindowController().groupItemsParentOrSearchReferenceContainer();
    if (!shown || !shown->isSmartGroup())
        return;
    // The shown container may be a subdivision; the criteria belong to the smart group above it.
    const PMLibraryContainerPtr group = shown->nonVolatileAncestorOrSelfWithAncestors(nullptr);
    // One command serves both buttons: the increase button gives true, any other sender false. The
    // null test comes first because a null sender would otherwise equal a button that does not
    // exist.
    changeRelativeDateCriteriaForSmartGroup(group, sender && sender == libraryWindowController().smartGroupIncreaseRelativeDateCriteriaUnitsButton().data(), nullptr);
}
