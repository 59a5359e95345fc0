// The controller as the data source and delegate of the tables: the list of the shown
// container (one row per movie, with the user's columns, edits of names, ratings and tags
// in place, sorting by a header click, double clicks) and the panels' tables (the rename
// preview, the info panel's tag and property lists, the smart-group criteria), told apart
// by comparing the table with the outlets.
// Every operation tells the tables apart by comparing the table with the window part's
// outlets, in this order: rename preview, info tag list, info property list, smart
// criteria, else the list.
#include "library/maintenance/PMLibraryUpkeep.h"
#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "foundation/PMRange.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMInfoTagLists.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"
#include "ui/library_window/PMTagTables.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSFont+PMBackwardsCompatibleSystemFont.h"
#include "ui/kit/NSImage+PMDrawing.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "playback/PMPlaybackController.h"
#include "ui/library_window/TablesInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;
using namespace tablesInternal;

// ---------------------------------------------------------------------------------------
// Dispatch

qsizetype PMMainController::numberOfRowsInTableView(PMAutoCompleteTableView* tableView)
{
    if (!tableView)
        return 0;
    if (tableView == libraryWindowController().infoBatchRenameList())
        return infoPanelState().infoMovieRepresentations() ? infoPanelState().infoMovieRepresentations()->count() : 0;
    if (tableView == libraryWindowController().infoTagTagList())
        return 1;
    if (tableView == libraryWindowController().infoTagPropertyList())
        return std::max<qsizetype>(0, (infoTagLists().filteredInfoTags() ? infoTagLists().filteredInfoTags()->count() : 0) - 1);
    if (tableView == libraryWindowController().smartPlaylistTagList())
        return tagTables().currentlyEditedSmartPlaylistTags() ? tagTables().currentlyEditedSmartPlaylistTags()->count() : 0;
    return libraryWindowState().groupMovieItems() ? libraryWindowState().groupMovieItems()->count() : 0;
}

void PMMainController::tableViewSelectionDidChange(PMAutoCompleteTableView* tableView)
{
    if (!tableView)
        return;
    if (tableView == libraryWindowController().infoBatchRenameList())
        return;
    if (tableView == libraryWindowController().infoTagTagList() || tableView == libraryWindowController().infoTagPropertyList()) {
        updateInfoTagButtonsAvailability();
        return;
    }
    if (tableView == libraryWindowController().smartPlaylistTagList()) {
        if (tagTables().smartPlaylistTagDeleteButton())
            tagTables().smartPlaylistTagDeleteButton()->setEnabled(tableView->selectionModel() && tableView->selectionModel()->hasSelection());
        return;
    }
    updateStatusFields();
}

void PMMainController::doubleClickItem(const Value& item)
{
    if (item.isNull())
        return;
    PMLibraryItem* libraryItem = PMItem(item);
    if (!libraryItem)
        return;
    if (libraryItem->isContainer()) {
        // With the movie inside the main window, closing it brings the container back.
        if (playbackController().playerView() && libraryLifecycle().mainWindow() && playbackController().playerView()->window() == libraryLifecycle().mainWindow().data())
            chooseGroup(nullptr);
        return;
    }
    PMMovieRepresentationPrototype* movie = PMMovie(item);
    if (!movie)
        return;
    if (movie->isMissing()) {
        movie->promptForURL();
        return;
    }
    chooseMovieRepresentation(item, false, true, !defaults().boolForKey(prefs::keys::DoNotPlayOnOpen), false);
}

void PMMainController::delayedEditTableViewCell(PMAutoCompleteTableView* tableView, int column, qsizetype row)
{
    if (!tableView || !tableView->selectionModel())
        return;
    const QModelIndexList selected = tableView->selectionModel()->selectedRows();
    if (selected.size() != 1 || selected.first().row() != row)
        return;
    tableView->editColumn(column, int(row), true);
}

// ---------------------------------------------------------------------------------------
// The info panel's tag values and the "NewTagValue" sheet

// What the info panel does after its tags changed (nothing until the panel is there).
void PMMainController::updateInfoTagButtonsAvailability()
{
    if (tagTables().updateInfoTagButtonsAvailabilityHook())
        tagTables().updateInfoTagButtonsAvailabilityHook()();
}

void PMMainController::newTagValueOK(QObject*)
{
    QStringList values;
    if (auto* field = qobject_cast<QLineEdit*>(tagTables().infoNewTagTokenField().data()))
        values = uniqueTrimmedStrings(PMCSVFieldsFromString(field->text(), QStringLiteral(",")));
    // The values belong to the row the sheet was opened for, whichever row is selected now
    // (a quick click does not select its row).
    const DictionaryPtr entry = std::exchange(tagTables().infoNewTagEntry(), nullptr);
    if (tagTables().infoNewTagPanel())
        tagTables().infoNewTagPanel()->hide();
    if (entry)
        addInfoTagValues(values, entry);
}

void PMMainController::newTagValueCancel(QObject*)
{
    tagTables().infoNewTagEntry() = nullptr;
    if (tagTables().infoNewTagPanel() && tagTables().infoNewTagPanel()->isVisible())
        tagTables().infoNewTagPanel()->hide();
}

// Adds the values to the record: the one given (the sheet's own record), else the
// selected row's.
void PMMainController::addInfoTagValues(const QStringList& values, const DictionaryPtr& toEntry)
{
    if (values.isEmpty())
        return;
    DictionaryPtr entry = toEntry;
    if (!entry && libraryWindowController().infoTagTagList() && libraryWindowController().infoTagTagList()->selectionModel() && libraryWindowController().infoTagTagList()->selectionModel()->hasSelection())
        entry = infoEntry(*this, libraryWindowController().infoTagTagList(), 0);
    else if (!entry && libraryWindowController().infoTagPropertyList() && libraryWindowController().infoTagPropertyList()->selectionModel()
             && !libraryWindowController().infoTagPropertyList()->selectionModel()->selectedRows().isEmpty())
        entry = infoEntry(*this, libraryWindowController().infoTagPropertyList(), libraryWindowController().infoTagPropertyList()->selectionModel()->selectedRows().first().row());
    if (!entry)
        return;
    storeValues(values, entry);
    for (const QString& value : values) {
        ArrayPtr checked = entry->value(QStringLiteral("Checked Separate Values")).array();
        if (!checked) {
            checked = Array::make();
            entry->setValue(QStringLiteral("Checked Separate Values"), Value(checked));
        }
        bool present = false;
        for (const Value& v : *checked)
            present = present || (v.isString() && v.string().compare(value, Qt::CaseInsensitive) == 0);
        if (!present)
            checked->append(Value(value));
        if (const ArrayPtr unchecked = entry->value(QStringLiteral("Unchecked Separate Values")).array()) {
            std::erase_if(unchecked->values(),
                          [&](const Value& v) { return v.isString() && v.string().compare(value, Qt::CaseInsensitive) == 0; });
            if (unchecked->isEmpty())
                entry->remove(QStringLiteral("Unchecked Separate Values"));
        }
    }
    determineEffectiveValueAndStateForInfoTag(entry, nullptr);
    updateInfoTagButtonsAvailability();
    infoPanelState().clearInfoDecodedMetaReferenceCache();
    for (PMAutoCompleteTableView* table : {libraryWindowController().infoTagTagList().data(), libraryWindowController().infoTagPropertyList().data()})
        if (table)
            table->viewport()->update();
}

void PMMainController::addInfoTagValueViaMenuItem(const Value& representedObject)
{
    if (!representedObject.isString())
        return;
    // The value belongs to the row whose pop-up offered it, whichever row of either table is
    // selected; without that row still shown, to the selected one.
    bool shown = false;
    if (tagTables().infoNewTagEntry() && infoPanelState().infoTags())
        for (const Value& v : *infoPanelState().infoTags())
            shown = shown || v.dictionary() == tagTables().infoNewTagEntry();
    addInfoTagValues({representedObject.string()}, shown ? tagTables().infoNewTagEntry() : nullptr);
}
