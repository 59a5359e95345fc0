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

namespace {

// Feeds the library list and the panels' tables with values, looks and menus, and writes the
// user's edits back to the model. Reading goes through tableViewObjectValue and
// tableViewWillDisplayCell; an edit is first allowed by tableViewShouldEditTableColumn and then
// passed by tableViewSetObjectValue to the setter of its table. Panel rows are shared dictionaries
// changed in place, so the setters repaint or reload the table themselves. A pop-up choice arrives
// as an index, which ties the order built in tableViewPopUpItems to the setters that decode it. An
// edit ended with Tab continues in another cell through a zero-delay timer.
const QString kTagPrefix = QStringLiteral("AccessoryTagListName: ");
// A row whose Counter holds this number stands for a tag that renameInfoTag must ask about before
// renaming. A copy made there for the selected files gets the real movie count instead, and so is
// renamed without a question.
constexpr long long kSharedTagCounter = 2147483647;

// Names are derived from tags and never typed by hand.
bool PMDeterminesNamesAutomatically()
{
    return PMCachedSettings::determineNamesAutomatically;
}

// White or black at 30 percent opacity, depending on the appearance of the view. Without a view
// the application-wide dark mode decides.
QColor disabledTextColor(const QWidget* view)
{
    const bool dark = view ? isInFullyInvertedDarkMode(view) : PMIsDarkMode();
    return dark ? QColor::fromRgbF(1, 1, 1, 0.3f) : QColor::fromRgbF(0, 0, 0, 0.3f);
}

// The same choice as for disabled text, but at 90 percent opacity, so that active names stand out
// from the dimmed ones.
QColor controlTextColor(const QWidget* view)
{
    const bool dark = view ? isInFullyInvertedDarkMode(view) : PMIsDarkMode();
    return dark ? QColor::fromRgbF(1, 1, 1, 0.9f) : QColor::fromRgbF(0, 0, 0, 0.9f);
}

// Wraps the strings in the array form that token cells expect. An empty list gives an empty array,
// not a null value.
Value arrayOfStrings(const QStringList& strings)
{
    auto array = Array::make();
    for (const QString& s : strings)
        array->append(Value(s));
    return Value(array);
}

// The reverse of arrayOfStrings. Elements that are not strings are dropped, and a value that is no
// array gives an empty list, so callers need no type check first.
QStringList stringsOfArray(const Value& value)
{
    QStringList strings;
    if (const ArrayPtr array = value.array())
        for (const Value& v : *array)
            if (v.isString())
                strings << v.string();
    return strings;
}

// Builds an item without an action of its own. Its choice is then told by its position in the
// menu, which the setters read as a number.
PMTableCellMenuItem menuItem(const QString& title, bool enabled = true, bool checked = false, bool separator = false)
{
    PMTableCellMenuItem item;
    item.title = title;
    item.enabled = enabled;
    item.checked = checked;
    item.separator = separator;
    return item;
}

// Anything that is not a button, null included, counts as checked, so a feature without a usable
// switch is treated as on.
bool isChecked(QWidget* button)
{
    if (auto* b = qobject_cast<QAbstractButton*>(button))
        return b->isChecked();
    return true;
}

// Gives null for a missing criteria list as well as for a row outside it, for instance one left
// over after the list has shrunk. Callers need to test only the result.
DictionaryPtr smartEntry(PMMainController& c, qsizetype row)
{
    if (!c.tagTables().currentlyEditedSmartPlaylistTags() || row < 0 || row >= c.tagTables().currentlyEditedSmartPlaylistTags()->count())
        return nullptr;
    return c.tagTables().currentlyEditedSmartPlaylistTags()->at(row).dictionary();
}

// The list's counterpart of smartEntry: a null value stands for no list or a row out of range. The
// callers turn that into an empty cell or an ignored edit.
Value groupListItem(PMMainController& c, qsizetype row)
{
    if (!c.libraryWindowState().groupMovieItems() || row < 0 || row >= c.libraryWindowState().groupMovieItems()->count())
        return {};
    return c.libraryWindowState().groupMovieItems()->at(row);
}

} // namespace

// Gives the content of one cell. A null value means that there is no row behind the cell, while an
// empty string is a real but blank cell.
Value PMLibraryWindowController::tableViewObjectValue(PMAutoCompleteTableView* tableView, const QString& identifier, qsizetype row)
{
    if (!tableView)
        return {};
    if (tableView == infoBatchRenameList()) {
        if (!owner().infoPanelState().infoMovieRepresentations() || row < 0 || row >= owner().infoPanelState().infoMovieRepresentations()->count())
            return {};
        PMMovieRepresentationPrototype* movie = PMMovie(owner().infoPanelState().infoMovieRepresentations()->at(row));
        if (!movie)
            return {};
        const bool extensions = defaults().boolForKey(prefs::keys::ShowFileExtensions);
        if (identifier == QLatin1String("Old"))
            return Value(movie->displayNameWithExtension(extensions));
        if (identifier == QLatin1String("New")) {
            // value() gives an empty string for a row beyond the end, so a name list shorter than
            // the movie list is harmless here. Such a row shows the movie's present name, and
            // tableViewWillDisplayCell marks it by colour.
            const QString newName = owner().nameBatches().infoBatchRenameNewNames().value(row);
            if (newName.isEmpty())
                return Value(movie->displayNameWithExtension(extensions));
            const QString extension = movie->filenameExtension();
            // New names are kept without an extension, so it is appended for display only. With
            // extensions shown, a new name "Holiday" for an "mp4" file reads "Holiday.mp4"; a file
            // without an extension gets no trailing dot.
            return Value(extensions && !extension.isEmpty() ? newName + QLatin1Char('.') + extension : newName);
        }
        if (identifier == QLatin1String("Arrow"))
            return Value(QStringLiteral("→"));
        return Value(QString());
    }
    if (tableView == infoTagTagList() || tableView == infoTagPropertyList()) {
        const DictionaryPtr entry = infoEntry(owner(), tableView, row);
        if (!entry)
            return {};
        // Handled ahead of the general lookup because this column draws tokens and needs an array.
        // The entry itself keeps the values as one CSV string, and an empty string becomes an
        // empty array.
        if (identifier == QLatin1String("Value")) {
            const QString value = stringOf(entry, QStringLiteral("Value"));
            return arrayOfStrings(value.isEmpty() ? QStringList() : cachedCSVFields(value));
        }
        const Value v = entry->value(identifier);
        // A stored value wins. The defaults below serve entries that have never had the key set:
        // State reads as 1, the pop-up as index 0 and other columns as blank text.
        if (!v.isNull())
            return v;
        if (identifier == QLatin1String("State"))
            return Value(1LL);
        if (identifier == QLatin1String("ChooseValue"))
            return Value(0LL);
        return Value(QString());
    }
    if (tableView == smartPlaylistTagList()) {
        const DictionaryPtr entry = smartEntry(owner(), row);
        if (!entry)
            return {};
        const Value v = entry->value(identifier);
        if (!v.isNull())
            return v;
        // A criterion without a stored Enabled value counts as switched off. The three pop-up
        // columns fall back to index 0, which is "is" for Action and the title item for the two
        // choosers.
        if (identifier == QLatin1String("Enabled"))
            return Value(false);
        if (identifier == QLatin1String("Action") || identifier == QLatin1String("ChooseTag") || identifier == QLatin1String("ChooseValue"))
            return Value(0LL);
        return Value(QString());
    }

    // The list.
    const Value item = groupListItem(owner(), row);
    if (item.isNull())
        return {};
    // Row 0 is shown as 1. This comes before the movie test, so items that are not movies are
    // numbered as well.
    if (identifier == QLatin1String("GroupListIndex"))
        return Value((long long)row + 1);
    PMMovieRepresentationPrototype* movie = PMMovie(item);
    // An item that is no movie shows its display name in the name column and leaves the other
    // columns empty.
    if (!movie)
        return identifier == QLatin1String("GroupListName") && PMItem(item) ? Value(PMItem(item)->displayName()) : Value();
    Value value = movie->valueForListID(identifier, false);
    // Dates are turned into text here, so the cell never has to format one itself.
    if (value.isDate())
        value = Value(fuzzyDescriptionForEndOfYearOnly(value.date(), true));
    if (identifier.startsWith(kTagPrefix) && groupListTable()) {
        const int column = groupListTable()->columnWithIdentifier(identifier);
        const PMTableColumn* c = groupListTable()->tableColumn(column);
        // Only token columns get an array; a tag column with another kind of cell keeps the plain
        // value. An empty text becomes an empty array, so no blank token is drawn.
        if (c && c->cell == PMTableColumn::Cell::GroupToken) {
            const QString text = value.isString() ? value.string() : QString();
            return arrayOfStrings(text.isEmpty() ? QStringList() : cachedCSVFields(text));
        }
    }
    return value;
}

double PMLibraryWindowController::tableViewHeightOfRow(PMAutoCompleteTableView* tableView, qsizetype row)
{
    Q_UNUSED(row);
    if (tableView && tableView == groupListTable()) {
        // The list's own height, 2 more with the large font.
        return PMUsesLargeListFont() ? 22 : 20;
    }
    // The panels' tables keep the height they were set up with. Only the list depends on the font
    // setting.
    return tableView ? tableView->rowHeight() : 0;
}

// Sets fonts, colours and states just before a cell is drawn. Properties left alone here keep what
// the table put into the cell.
void PMLibraryWindowController::tableViewWillDisplayCell(PMAutoCompleteTableView* tableView, PMTableCellAppearance& cell, const QString& identifier,
                                                 qsizetype row)
{
    if (!tableView)
        return;
    if (tableView == infoBatchRenameList()) {
        if (identifier != QLatin1String("New"))
            return;
        cell.font = backwardsCompatibleSystemFontOfSize(11, 1);
        // With automatic names the preview is dimmed as a whole, and the comparison with the
        // present name is skipped.
        if (PMDeterminesNamesAutomatically()) {
            cell.textColor = disabledTextColor(tableView);
            return;
        }
        PMMovieRepresentationPrototype* movie =
            owner().infoPanelState().infoMovieRepresentations() && row >= 0 && row < owner().infoPanelState().infoMovieRepresentations()->count() ? PMMovie(owner().infoPanelState().infoMovieRepresentations()->at(row)) : nullptr;
        const QString newName = owner().nameBatches().infoBatchRenameNewNames().value(row);
        // The visible switch decides when there is one; otherwise the stored rename settings do.
        const bool switchOn = infoBatchRenameSwitch() ? isChecked(infoBatchRenameSwitch()) : owner().nameBatches().infoBatchRenameFields().enabled;
        // An empty new name means that the row has no usable result. It is drawn in the error
        // colour while renaming is on and dimmed while it is off; the text shown is the old name.
        if (newName.isEmpty()) {
            cell.textColor = switchOn ? errorColorWithAlpha(1.0) : disabledTextColor(tableView);
        } else if (movie && newName.normalized(QString::NormalizationForm_C) != movie->displayNameWithExtension(false).normalized(QString::NormalizationForm_C)) {
            // Reached only for a real change. Both names are compared in composed Unicode form, so
            // an accented letter stored as one code point equals the same letter stored as base
            // plus accent. The extension is left out on both sides because new names carry none.
            cell.bold = true;
            cell.textColor = switchOn ? controlTextColor(tableView) : disabledTextColor(tableView);
        } else {
            cell.textColor = disabledTextColor(tableView);
        }
        return;
    }
    if (tableView == infoTagTagList() || tableView == infoTagPropertyList()) {
        const DictionaryPtr entry = infoEntry(owner(), tableView, row);
        cell.alignment = Qt::AlignLeft;
        // An empty value in the tag list is replaced by a hint aligned to the right. Once there is
        // a value, the left alignment set above stays.
        if (tableView == infoTagTagList() && identifier == QLatin1String("Value") && stringOf(entry, QStringLiteral("Value")).isEmpty()) {
            cell.alignment = Qt::AlignRight;
            cell.placeholder = localized("Click to add ->");
        }
        if (identifier == QLatin1String("State")) {
            const qsizetype movies = owner().infoPanelState().infoMovieRepresentations() ? owner().infoPanelState().infoMovieRepresentations()->count() : 0;
            // The state can be changed only with two or more movies and a row not marked
            // immutable. tableViewShouldEditTableColumn and storeInfoTagValue test the same
            // condition, so the three must be changed together.
            cell.enabled = movies >= 2 && entry && !entry->contains(QStringLiteral("State: Immutable"));
        }
        return;
    }
    if (tableView == smartPlaylistTagList())
        return;

    // The list.
    const double size = PMUsesLargeListFont() ? 13 : 11;
    // The rating column is the one column that gets no text font.
    if (identifier != QLatin1String("GroupListRating"))
        cell.font = backwardsCompatibleSystemFontOfSize(size, 1);
    const Value item = groupListItem(owner(), row);
    if (identifier == QLatin1String("GroupListIndex")) {
        // A highlighted row keeps the colour it came with, and the grey is used only on the plain
        // background.
        if (!cell.highlighted)
            cell.textColor = QColor::fromRgbF(0.5, 0.5, 0.5, 1);
        return;
    }
    if (identifier == QLatin1String("GroupListName")) {
        // Set before the missing-file test, so a movie can be marked as playing and coloured as
        // missing at once.
        cell.playing = owner().displayAsRelatedToCurrentMovieRepresentation(item);
        PMMovieRepresentationPrototype* movie = PMMovie(item);
        if (movie && movie->isMissing()) {
            // A movie on a missing volume is only dimmed. With the volume there but the movie
            // missing, the name turns dark red, or pale red on a highlighted row to stay readable.
            if (movie->isMissingVolume())
                cell.textColor = disabledTextColor(tableView);
            else
                cell.textColor = cell.highlighted ? QColor::fromRgbF(1, 0.8f, 0.8f, 1) : QColor::fromRgbF(0.65f, 0, 0, 1);
        }
        return;
    }
    if (identifier == QLatin1String("GroupListRating")) {
        const PMLibraryItem* libraryItem = PMItem(item);
        const long long r = libraryItem ? (long long)const_cast<PMLibraryItem*>(libraryItem)->rating() : 0;
        if (cell.highlighted) {
            cell.ratingHighlighted = true;
            // The condition before the question mark is the window test and the focus together.
            // Tint 0 therefore needs a focused cell in the main window, or a focused cell while
            // there is no main window; the rest get tint 1.
            cell.tint = (tableView->window() == owner().libraryLifecycle().mainWindow().data() || !owner().libraryLifecycle().mainWindow()) && cell.focused ? 0 : 1;
            return;
        }
        if (isInFullyInvertedDarkMode(tableView)) {
            cell.tint = 0;
            if (tableView->window() == owner().libraryLifecycle().mainWindow().data()) {
                const long long priority = defaults().integerForKey(prefs::keys::GoldStarPriority);
                // A positive priority gives tint 2 to every rating, zero only to ratings above 4,
                // and a negative one to none. With priority 0, a movie rated 5 gets tint 2 and one
                // rated 4 keeps tint 0.
                if (priority > 0 || (priority == 0 && r > 4))
                    cell.tint = 2;
            }
        } else {
            cell.tint = 1;
        }
        // Unrated rows, and rows without an item, have r at 0 and are drawn without the rating
        // highlight.
        cell.ratingHighlighted = r > 0;
        return;
    }
}

// Fills the menu of a pop-up cell. The position of an item is what the setters later receive, so
// adding or moving items here means changing their index arithmetic too.
void PMLibraryWindowController::tableViewPopUpItems(PMAutoCompleteTableView* tableView, const QString& identifier, qsizetype row,
                                            std::vector<PMTableCellMenuItem>* items)
{
    if (!tableView || !items)
        return;
    // Done before the table is examined, so a column without a menu leaves the list empty and not
    // with the items of an earlier call.
    items->clear();
    if (tableView == infoTagTagList() || tableView == infoTagPropertyList()) {
        if (identifier != QLatin1String("ChooseValue"))
            return;
        // A title item (the add image), "New...", and on the selected row "Clear".
        items->push_back(menuItem(QStringLiteral("+"), false));
        // This item has index 1, the one value that chooseNewInfoTagValues reacts to.
        items->push_back(menuItem(localized("New...")));
        const DictionaryPtr entry = infoEntry(owner(), tableView, row);
        if (entry) {
            // This item acts through its own closure. It captures the shared pointer, so the entry
            // stays alive as long as the menu item even if the row is removed meanwhile.
            items->push_back({localized("Clear"), true, false, false, [this, entry] { owner().tagTables().clearInfoTagValueViaMenuItem(Value(entry)); }, Value(entry)});
        }
        return;
    }
    if (tableView == smartPlaylistTagList()) {
        const DictionaryPtr entry = smartEntry(owner(), row);
        if (identifier == QLatin1String("Action")) {
            // Every action, at its own code.
            static const char* const actions[] = {"is", "is not", "begins with", "does not begin with", "ends with", "does not end with",
                                                  "contains", "does not contain", "is less than", "is greater than"};
            // A criterion without an action, or a row without an entry, has code 0 and shows "is"
            // as checked. Code 6 checks "contains". The position in the array is the stored code,
            // so reordering the strings would change the meaning of saved criteria.
            const long long current = entry ? entry->value(QStringLiteral("Action")).toLongLong() : 0;
            for (long long i = 0; i < 10; ++i)
                items->push_back(menuItem(localized(actions[i]), true, i == current));
            return;
        }
        // A blank title takes index 0, so the first real choice has index 1.
        // setSmartCriterionTableObjectValue takes 1 off again.
        items->push_back(menuItem(QString(), false));
        if (!entry)
            return;
        if (identifier == QLatin1String("ChooseTag")) {
            const QStringList names = owner().tagNamesWithPrefix(QString());
            const QString tag = stringOf(entry, QStringLiteral("Tag"));
            // The check mark ignores case, so a tag typed in another spelling is still recognised.
            for (const QString& name : names)
                items->push_back(menuItem(name, true, name.compare(tag, Qt::CaseInsensitive) == 0));
            // Disabled, so the menu explains why it is empty without offering a choice.
            if (names.isEmpty())
                items->push_back(menuItem(localized("no values defined yet"), false));
        } else if (identifier == QLatin1String("ChooseValue")) {
            const QString value = stringOf(entry, QStringLiteral("Value"));
            // Lists the values of the criterion's present tag. The setter asks for them again with
            // the same arguments, which is what makes the index meaningful there.
            const QStringList values = owner().valuesForTag(stringOf(entry, QStringLiteral("Tag")), QString(), nullptr, PMNotFound);
            for (const QString& v : values)
                items->push_back(menuItem(v, true, v.compare(value, Qt::CaseInsensitive) == 0));
            // The title is already in the list, so a size of 2 means at least one value. Without
            // values no separator is needed before "no value".
            if (items->size() >= 2)
                items->push_back(menuItem(QString(), true, false, true));
            items->push_back(menuItem(localized("no value")));
        }
    }
}

// Only the name column of the list has tooltips, and only for movies; other cells give an empty
// string.
QString PMLibraryWindowController::tableViewToolTip(PMAutoCompleteTableView* tableView, const QString& identifier, qsizetype row)
{
    if (!tableView || tableView != groupListTable() || identifier != QLatin1String("GroupListName"))
        return {};
    PMMovieRepresentationPrototype* movie = PMMovie(groupListItem(owner(), row));
    return movie ? movie->toolTip() : QString();
}

// Tells whether a cell takes text. It also has side effects: it shows or hides the explanation of
// smart criteria, and a double click in the list acts on the item, so it must not be called as a
// mere query.
bool PMLibraryWindowController::tableViewCanEditColumnWithIdentifier(PMAutoCompleteTableView* tableView, const QString& identifier, qsizetype row,
                                                            bool doubleClick)
{
    if (!tableView)
        return false;
    if (tableView == infoBatchRenameList())
        return false;
    if (tableView == infoTagTagList())
        return identifier == QLatin1String("Value");
    if (tableView == infoTagPropertyList())
        return identifier == QLatin1String("Tag") || identifier == QLatin1String("Value");
    if (tableView == smartPlaylistTagList()) {
        const bool value = identifier == QLatin1String("Value");
        // The explanation belongs to the Value column, so it is hidden again as soon as another
        // column is asked about.
        if (owner().tagTables().smartPlaylistTagExplanationField())
            owner().tagTables().smartPlaylistTagExplanationField()->setVisible(value);
        return identifier == QLatin1String("Tag") || value;
    }
    // The list: a double click acts on the row's item instead.
    if (doubleClick) {
        // The action is carried out here and the answer is still false, so that no editor opens
        // over the row.
        owner().doubleClickItem(groupListItem(owner(), row));
        return false;
    }
    // Typed names are refused while names come from tags. setGroupListObjectValue checks the
    // setting once more before it stores a name.
    if (identifier == QLatin1String("GroupListName"))
        return !PMDeterminesNamesAutomatically();
    return identifier.startsWith(kTagPrefix);
}

// `doubleClick`: the request comes from a double click (the list then acts on the
// row's item instead of editing).
bool PMLibraryWindowController::tableViewShouldEditTableColumn(PMAutoCompleteTableView* tableView, const QString& identifier, qsizetype row, bool doubleClick)
{
    if (!tableView || identifier.isEmpty())
        return false;
    if (tableView == infoBatchRenameList())
        return false;
    // Text columns are settled first. What follows concerns cells changed without typing, such as
    // check boxes, pop-ups and stars.
    if (tableViewCanEditColumnWithIdentifier(tableView, identifier, row, doubleClick))
        return true;
    if (tableView == infoTagTagList() || tableView == infoTagPropertyList()) {
        if (identifier == QLatin1String("State")) {
            const DictionaryPtr entry = infoEntry(owner(), tableView, row);
            return owner().infoPanelState().infoMovieRepresentations() && owner().infoPanelState().infoMovieRepresentations()->count() >= 2 && entry
                && !entry->contains(QStringLiteral("State: Immutable"));
        }
        // Tag can arrive here only from the tag list, because the property list's Tag column was
        // accepted above. So the name in the tag list stays fixed while its pop-up can be used.
        return identifier != QLatin1String("Tag");
    }
    if (tableView == smartPlaylistTagList()) {
        if (owner().tagTables().smartPlaylistTagExplanationField())
            owner().tagTables().smartPlaylistTagExplanationField()->setVisible(identifier == QLatin1String("Value"));
        // The remaining columns of the criteria are accepted, among them the check box and the
        // pop-ups that the setter handles.
        return true;
    }
    // The rating is not a text column and was therefore refused above, but its stars can be set in
    // place.
    return identifier == QLatin1String("GroupListRating");
}

bool PMLibraryWindowController::tableViewShouldSelectRow(PMAutoCompleteTableView* tableView, qsizetype row)
{
    Q_UNUSED(row);
    if (!tableView || tableView != infoBatchRenameList())
        return true;
    // The preview's rows are never selected: a click shows the next changed name instead.
    const qsizetype count = owner().infoPanelState().infoMovieRepresentations() ? owner().infoPanelState().infoMovieRepresentations()->count() : 0;
    // The table, the movies and the new names must be equally long before the loop indexes them by
    // row. While they are out of step, for instance before a reload, the click does nothing.
    if (count != tableView->numberOfRows() || count != owner().nameBatches().infoBatchRenameNewNames().size())
        return false;
    const double height = tableView->rowHeight();
    const double top = tableView->verticalScrollBar()->value();
    const double bottom = top + tableView->viewport()->height();
    bool previousChangedVisible = false;
    qsizetype firstHidden = -1;
    // Looks for a hidden change that follows a visible one. With rows 20 high, a view of 100
    // scrolled to 0 and changes in rows 2 and 7, row 2 is visible and row 7 is brought to the
    // bottom. The view then covers 60 to 160, so the next click finds no hidden change after row 7
    // and goes back to row 2.
    for (qsizetype r = 0; r < count; ++r) {
        PMMovieRepresentationPrototype* movie = PMMovie(owner().infoPanelState().infoMovieRepresentations()->at(r));
        const QString newName = owner().nameBatches().infoBatchRenameNewNames().at(r);
        const bool changed = movie && !newName.isEmpty()
            && newName.normalized(QString::NormalizationForm_C) != movie->displayNameWithExtension(false).normalized(QString::NormalizationForm_C);
        if (!changed)
            continue;
        const double rowTop = double(r) * height;
        // A row that is cut off at either edge counts as hidden, so a half visible change can
        // still be scrolled to.
        const bool visible = rowTop >= top && rowTop + height <= bottom;
        if (!visible && previousChangedVisible) {
            tableView->scrollTo(tableView->tableModel()->index(int(r), 0), QAbstractItemView::PositionAtBottom);
            return false;
        }
        // Remembers the first hidden change as the place to start over from when nothing hidden
        // follows a visible one.
        if (!visible && firstHidden < 0)
            firstHidden = r;
        // Unchanged rows never get here, so the flag speaks of the last changed row and not of the
        // row directly above.
        previousChangedVisible = visible;
    }
    // Reached when the search has to wrap around or when no change was in view. If every change is
    // already visible, firstHidden is still -1 and nothing scrolls.
    if (firstHidden >= 0)
        tableView->scrollTo(tableView->tableModel()->index(int(firstHidden), 0),
                            double(firstHidden) * height > bottom ? QAbstractItemView::PositionAtBottom : QAbstractItemView::PositionAtTop);
    return false;
}

// Sorts the list by the clicked column. The choice is handed to the owner for the selected
// container, and the header is then set from the resulting state.
void PMLibraryWindowController::tableViewDidClickTableColumn(PMAutoCompleteTableView* tableView, const QString& identifier)
{
    if (!tableView || tableView != groupListTable() || identifier.isEmpty())
        return;
    const PMLibraryContainerPtr shown = groupItemsParentOrSearchReferenceContainer();
    if (shown) {
        // A container whose search disables sorting keeps its order, so the click must leave both
        // the column and the direction as they were.
        const DictionaryPtr search = shown->value(QStringLiteral("Search")).dictionary();
        if (search && search->value(QStringLiteral("Disable Sorting")).toBool()) {
            // The header keeps showing what the list is sorted by.
            groupListAccess().setSortIndicator(groupListSortColumn(), owner().libraryWindowState().groupListSortsDescending());
            return;
        }
    }
    // Has to be determined before the new column is set on the next line, after which the two
    // would be equal for any click.
    const bool sameColumn = identifier == groupListSortColumn();
    owner().setGroupListSortColumn(identifier);
    // A second click on the same column reverses the direction; a click on another column keeps
    // it. From name descending, clicking the rating gives rating descending, and clicking it again
    // gives rating ascending.
    owner().setSortCriterionForSelectedContainer(identifier, sameColumn ? !owner().libraryWindowState().groupListSortsDescending() : owner().libraryWindowState().groupListSortsDescending(), true);
    groupListAccess().setSortIndicator(groupListSortColumn(), owner().libraryWindowState().groupListSortsDescending());
}

void PMLibraryWindowController::tableViewDidReceiveDoubleClickInRow(PMAutoCompleteTableView* tableView, qsizetype row)
{
    if (!tableView || tableView != groupListTable())
        return;
    // A double click below the last row, or one on a list that has been emptied, finds no item and
    // is ignored.
    if (row < 0 || !owner().libraryWindowState().groupMovieItems() || row >= owner().libraryWindowState().groupMovieItems()->count())
        return;
    owner().doubleClickItem(owner().libraryWindowState().groupMovieItems()->at(row));
}

void PMLibraryWindowController::tableViewEditColumnAfterDelayIfTabInRow(PMAutoCompleteTableView* tableView, int editColumn, qsizetype row, bool selectRowFirst)
{
    // Only after an edit that ended with Tab; the editor closes right after its value is
    // stored, before the timer fires.
    if (!tableView || !tableView->currentEventIsTab())
        return;
    // The target row is selected and scrolled into view now, so that it is visible when the editor
    // opens. Callers that have already selected it pass false.
    if (selectRowFirst && row >= 0 && row < tableView->numberOfRows()) {
        tableView->selectRow(int(row));
        tableView->scrollTo(tableView->tableModel()->index(int(row), 0));
    }
    // On the next turn of the event loop; the timer also runs inside a modal panel's loop.
    const QPointer<PMAutoCompleteTableView> table(tableView);
    // The table is the timer's context object, so Qt drops the call when the table is destroyed
    // first. Row and column are captured as numbers and refer to the table's order at the time of
    // the call.
    QTimer::singleShot(0, tableView, [this, table, editColumn, row] { owner().delayedEditTableViewCell(table, editColumn, row); });
}

// Asks for a menu through signals. A handler writes its menu to the pointer; if none does, the
// result is null and the caller has no menu to show.
QMenu* PMLibraryWindowController::contextMenuForGroupListRowIndexes(const QList<qsizetype>& rowIndexes)
{
    QMenu* menu = nullptr;
    Q_EMIT groupListRowsContextMenuRequested(rowIndexes, &menu);
    // A menu made for the list's rows takes precedence, and the second signal is then not sent at
    // all.
    if (menu)
        return menu;
    // The grid's context menu serves the list's movies too.
    Q_EMIT owner().groupViewContextMenuRequested(owner().groupListItemsForIndexSet(rowIndexes), nullptr, &menu);
    return menu;
}

// ---------------------------------------------------------------------------------------
// Storing edits

// Stores an edit. `tracking`: a rating set while the mouse is still down (stored
// without the library update that ends every other edit).
void PMLibraryWindowController::tableViewSetObjectValue(PMAutoCompleteTableView* tableView, const Value& objectValue, const QString& identifier,
                                                qsizetype row, bool tracking)
{
    if (!tableView || identifier.isEmpty())
        return;
    // The preview is computed and takes no edits; its rows change only when the new names do.
    if (tableView == infoBatchRenameList())
        return;
    if (tableView == infoTagTagList() || tableView == infoTagPropertyList())
        setInfoTagTableObjectValue(tableView, objectValue, identifier, row);
    else if (tableView == smartPlaylistTagList())
        setSmartCriterionTableObjectValue(tableView, objectValue, identifier, row);
    else
        setGroupListObjectValue(objectValue, identifier, row, tracking);
}

// ---- The info panel's tables

// The edit's parts: the info panel's tag tables (a row's name, the panel for new values,
// a row's state or value), the smart criteria, the list.
void PMLibraryWindowController::setInfoTagTableObjectValue(PMAutoCompleteTableView* tableView, const Value& objectValue, const QString& identifier,
                                                   qsizetype row)
{
    if (!owner().infoTagLists().filteredInfoTags() || owner().infoTagLists().filteredInfoTags()->isEmpty()) {
        if (PMDebugLogEnabled())
            PMLog("[Debug] cannot set value for undead property");
        return;
    }
    // Dropped before the row is looked up, so the cache is cleared even when the row turns out to
    // have no entry.
    owner().infoPanelState().clearInfoDecodedMetaReferenceCache();
    const DictionaryPtr entry = infoEntry(owner(), tableView, row);
    if (!entry)
        return;
    const qsizetype movies = owner().infoPanelState().infoMovieRepresentations() ? owner().infoPanelState().infoMovieRepresentations()->count() : 0;
    QString text;
    QStringList values;
    // Typed text and tokens are kept apart on purpose. A string fills only the text, an array
    // fills both, and storeInfoTagValue uses an empty value list to recognise typed text.
    if (objectValue.isString()) {
        text = objectValue.string().trimmed();
    } else if (objectValue.isArray()) {
        values = uniqueTrimmedStrings(stringsOfArray(objectValue));
        text = PMCSVStringWithFields(values, QString(), false);
    }
    // The value column: the third of the property list with several records, else the
    // second (the state column is there only for several).
    const int valueColumn = tableView->columnWithIdentifier(QStringLiteral("Value")) >= 0
        ? tableView->columnWithIdentifier(QStringLiteral("Value")) + 1
        : (movies > 1 ? 3 : 2);

    // Renaming and the pop-up return early because they refresh what they change themselves. The
    // other columns go on to the shared ending with the buttons and the repaint.
    if (identifier == QLatin1String("Tag")) {
        // A name that is empty after trimming is ignored, so a property cannot lose its name this
        // way.
        if (!objectValue.isString() || text.isEmpty())
            return;
        renameInfoTag(tableView, entry, text, movies, valueColumn);
        return;
    }
    if (identifier == QLatin1String("ChooseValue")) {
        chooseNewInfoTagValues(entry, objectValue);
        return;
    }
    storeInfoTagValue(tableView, entry, objectValue, identifier, row, text, values, movies, valueColumn);
    owner().updateInfoTagButtonsAvailability();
    tableView->viewport()->update();
}

// A tag row's new name: unique among the rows; for a tag the selected files share, in all
// files or (on a copy of the row) in the selected ones only, as the user answers.
void PMLibraryWindowController::renameInfoTag(PMAutoCompleteTableView* tableView, const DictionaryPtr& entry, QString text, qsizetype movies, int valueColumn)
{
    // Read before the new name is written, since the old one is the key to the values stored in
    // the files.
    const QString oldName = stringOf(entry, QStringLiteral("Tag"));
    // The row that will receive the new name. It is the edited row itself, except when only the
    // selected files are renamed.
    DictionaryPtr carrier = entry;
    // A change of case alone, such as "genre" to "Genre", asks nothing and records nothing; just
    // the spelling is stored further down.
    if (text.compare(oldName, Qt::CaseInsensitive) != 0) {
        text = uniqueTagName(*owner().infoPanelState().infoTags(), text, Value(entry));
        const QString original = stringOf(entry, QStringLiteral("Tag: Original (All)"));
        if (!original.isEmpty() && text.compare(original, Qt::CaseInsensitive) == 0) {
            // Back to the name before a pending "Rename All": that rename is dropped.
            if (owner().infoTagLists().infoGloballyRenamedTagNames())
                owner().infoTagLists().infoGloballyRenamedTagNames()->remove(original.toLower());
        } else if (entry->value(QStringLiteral("Counter")).toLongLong() == kSharedTagCounter) {
            // The button order fixes the answers: the first is the selected files, the second
            // cancels and the third is all files. Nothing has been written to the entry so far, so
            // cancelling needs only a repaint.
            const long answer = PMRunAlert(localized("Renaming Property"),
                                           localized("Rename this property in all files, or just the currently selected files?"),
                                           localized("Rename in Selected Files"), localized("Cancel"), localized("Rename All"));
            if (answer == PMAlertSecondButtonReturn) {
                tableView->viewport()->update();
                return;
            }
            if (answer == PMAlertThirdButtonReturn) {
                // The original is recorded only once. Renaming "artist" to "Performer" and then to
                // "Singer", for all files each time, leaves one pending rename from "artist" to
                // "Singer", because the second step finds the original already set.
                if (original.isEmpty())
                    entry->setValue(QStringLiteral("Tag: Original (All)"), Value(oldName.toLower()));
                if (!owner().infoTagLists().infoGloballyRenamedTagNames())
                    owner().infoTagLists().infoGloballyRenamedTagNames() = std::make_shared<Dictionary>();
                const QString former = stringOf(entry, QStringLiteral("Tag: Original (All)"));
                owner().infoTagLists().infoGloballyRenamedTagNames()->setValue(former, Value(text));
            } else {
                // Only the selected files: a copy carries the rename, the entry stays
                // as it was for the other files.
                carrier = std::make_shared<Dictionary>(*entry);
                // The copy has no part in a rename for all files, so it must not carry that
                // pending original along.
                carrier->remove(QStringLiteral("Tag: Original (All)"));
                // The values checked or unchecked so far are the copy's own from now
                // on: a change to either row must not show in the other.
                for (const QString& key : {QStringLiteral("Checked Separate Values"), QStringLiteral("Unchecked Separate Values")})
                    if (const ArrayPtr values = carrier->value(key).array())
                        carrier->setValue(key, Value(deeplyMutableCopy(values)));
                // The copy must still find each movie's own values under the old name.
                if (stringOf(carrier, QStringLiteral("Tag: Original")).isEmpty())
                    carrier->setValue(QStringLiteral("Tag: Original"), Value(oldName.toLower()));
                // Replaces the shared marker, so a later rename of the copy takes the branch
                // without the question.
                carrier->setValue(QStringLiteral("Counter"), Value((long long)movies));
                owner().infoPanelState().infoTags()->append(Value(carrier));
                // The old row stays in the list under its old name, but shows no value for the
                // selection. Marking it immutable locks its state cell.
                entry->setValue(QStringLiteral("Value"), Value(QString()));
                entry->setValue(QStringLiteral("State"), Value(1LL));
                entry->setValue(QStringLiteral("State: Immutable"), Value(true));
            }
        } else {
            // Here the first old name is kept through repeated renames, so the values can still be
            // found under the name the files really use.
            if (stringOf(entry, QStringLiteral("Tag: Original")).isEmpty())
                entry->setValue(QStringLiteral("Tag: Original"), Value(oldName.toLower()));
            if (owner().infoTagLists().infoPersistentTagNames())
                owner().infoTagLists().infoPersistentTagNames()->remove(oldName.toLower());
        }
    }
    carrier->setValue(QStringLiteral("Tag"), Value(text));
    // Compared by identity and not by content, because a copy may equal another row. The carrier
    // was added to the full list above and must be in the filtered one too, or the search for its
    // index below would fail.
    if (carrier != entry && owner().infoTagLists().filteredInfoTags()->indexOfIdentical(carrier.get()) < 0)
        owner().infoTagLists().filteredInfoTags()->append(Value(carrier));
    if (defaults().integerForKey(prefs::keys::PropertySortingPriority) >= 1) {
        auto sortEntries = [](const ArrayPtr& array) {
            // Also protects the range below, which starts at the second element and would be
            // invalid for an empty array.
            if (!array || array->count() < 2)
                return;
            // The tag list's entry stays first.
            std::stable_sort(array->values().begin() + 1, array->values().end(),
                             [](const Value& a, const Value& b) { return PMCompareTagEntries(a, b) < 0; });
        };
        sortEntries(owner().infoPanelState().infoTags());
        sortEntries(owner().infoTagLists().filteredInfoTags());
    }
    // Comes after the sorting and before the selection, so that row numbers refer to the new
    // order.
    if (infoTagPropertyList())
        infoTagPropertyList()->reloadData();
    owner().tagTables().updateInfoTagNotesFieldAndFixAttributes(false);
    const qsizetype index = owner().infoTagLists().filteredInfoTags()->indexOfIdentical(carrier.get());
    // Index 0 of the filtered tags is the tag list's own entry, so the property list is one
    // behind: an entry at index 3 is shown in row 2. A carrier that is not found has a negative
    // index and is skipped as well.
    if (infoTagPropertyList() && index >= 1) {
        infoTagPropertyList()->selectRow(int(index - 1));
        infoTagPropertyList()->scrollTo(infoTagPropertyList()->tableModel()->index(int(index - 1), 0));
        // valueColumn counts from 1 while the table counts from 0, hence the subtraction. The row
        // has just been selected, so it is not selected again.
        tableViewEditColumnAfterDelayIfTabInRow(tableView, valueColumn - 1, index - 1, false);
    }
    return;
}

// The panel that adds values to a tag row.
void PMLibraryWindowController::chooseNewInfoTagValues(const DictionaryPtr& entry, const Value& objectValue)
{
    // Only index 1, the "New..." item, opens the panel. A panel already on screen is left alone,
    // so that its entry is not exchanged while the user is typing.
    if (objectValue.toLongLong() != 1 || (owner().tagTables().infoNewTagPanel() && owner().tagTables().infoNewTagPanel()->isVisible()))
        return;
    // The panel is loaded on first use and then used again. If loading fails, the edit ends with a
    // log line and a beep, before any of its fields are touched.
    if (!owner().tagTables().infoNewTagPanel() && !owner().tagTables().loadNewTagValuePanel()) {
        PMLog("cannot load <NewTagValue.nib>");
        platform::beep();
        return;
    }
    const QString tag = stringOf(entry, QStringLiteral("Tag"));
    // The row named "tags", in whatever case, gets a title of its own; others are named in the
    // title, as in New "Genre" Values.
    const QString title = tag.compare(QLatin1String("tags"), Qt::CaseInsensitive) == 0
        ? localized("New Tags")
        : localized("New \"%1\" Values").arg(tag);
    if (auto* label = qobject_cast<QLabel*>(owner().tagTables().infoNewTagTitleField().data()))
        label->setText(title);
    // The panel is reused, so text from the last time has to go; the button is disabled to match
    // the empty field.
    if (auto* field = qobject_cast<QLineEdit*>(owner().tagTables().infoNewTagTokenField().data()))
        field->clear();
    if (owner().tagTables().infoNewTagOKButton())
        owner().tagTables().infoNewTagOKButton()->setEnabled(false);
    // The property holds a bare pointer, which keeps nothing alive, and serves to tell which entry
    // the panel was opened for.
    owner().tagTables().infoNewTagPanel()->setProperty("PMInfoTagEntry", QVariant::fromValue(static_cast<void*>(entry.get())));
    owner().tagTables().infoNewTagEntry() = entry;
    // show() returns at once, so no values have been added yet when this method ends.
    owner().tagTables().infoNewTagPanel()->show();
    return;
}

// A row's state or value; the values chosen and not chosen follow the new value.
void PMLibraryWindowController::storeInfoTagValue(PMAutoCompleteTableView* tableView, const DictionaryPtr& entry, const Value& objectValue,
                                         const QString& identifier, qsizetype row, const QString& text, QStringList values, qsizetype movies,
                                         int valueColumn)
{
    if (identifier == QLatin1String("State")) {
        // The cell may have been editable when it was drawn, so the condition is tested again
        // before the state is changed.
        if (movies >= 2 && !entry->contains(QStringLiteral("State: Immutable")))
            owner().setState(int(objectValue.toLongLong()), entry);
    } else {
        qsizetype nextRow = -1;
        if (tableView == infoTagPropertyList() && identifier == QLatin1String("Value")) {
            const qsizetype rows = tableView->numberOfRows();
            // The next row for Tab, wrapping at the end: with 4 rows, row 1 leads to 2 and row 3
            // back to 0. A single row has no successor, so nextRow stays -1 and editing ends.
            if (rows >= 2)
                nextRow = row + 1 < rows ? row + 1 : 0;
        }
        // Tokens are handed to the owner as a list. Typed text is split into fields here, so that
        // the comparison with the known values works for both.
        if (!values.isEmpty())
            owner().storeValues(values, entry);
        else if (objectValue.isString() && !text.isEmpty())
            values = uniqueTrimmedStrings(cachedCSVFields(text));
        // A text that equals the stored one apart from case leaves the chosen values alone.
        if (text.compare(stringOf(entry, QStringLiteral("Value")), Qt::CaseInsensitive) != 0) {
            const QString tag = stringOf(entry, QStringLiteral("Tag"));
            QSet<QString> chosen;
            for (const QString& v : values)
                chosen.insert(v.toLower());
            // Sorts every known value of the tag into one of two lists. With Rock, Jazz and Pop
            // known and "rock" and "pop" entered, Rock and Pop go to the checked list and Jazz to
            // the unchecked one. The known spelling is what gets stored, not the typed one.
            for (const QString& v : owner().valuesForTag(tag, QString(), nullptr, PMNotFound)) {
                const bool on = chosen.contains(v.toLower());
                const QString add = on ? QStringLiteral("Checked Separate Values") : QStringLiteral("Unchecked Separate Values");
                const QString remove = on ? QStringLiteral("Unchecked Separate Values") : QStringLiteral("Checked Separate Values");
                ArrayPtr addTo = entry->value(add).array();
                if (!addTo) {
                    addTo = Array::make();
                    entry->setValue(add, Value(addTo));
                }
                bool present = false;
                // The list may already hold the value from an earlier edit, so it is added only if
                // no entry matches without regard to case.
                for (const Value& existing : *addTo)
                    present = present || (existing.isString() && existing.string().compare(v, Qt::CaseInsensitive) == 0);
                if (!present)
                    addTo->append(Value(v));
                // A value must not be checked and unchecked at once, so it is taken out of the
                // opposite list, in whatever spelling it stands there.
                if (const ArrayPtr removeFrom = entry->value(remove).array()) {
                    std::erase_if(removeFrom->values(), [&](const Value& existing) {
                        return existing.isString() && existing.string().compare(v, Qt::CaseInsensitive) == 0;
                    });
                }
            }
            // Derives the shown value and state from the two lists, and therefore has to wait
            // until both are complete.
            owner().determineEffectiveValueAndStateForInfoTag(entry, nullptr);
        }
        // Moves on even if the value did not change, so Tab can be used to walk through the rows.
        if (nextRow >= 0)
            tableViewEditColumnAfterDelayIfTabInRow(tableView, valueColumn - 1, nextRow, true);
    }
}

// ---- The smart criteria

void PMLibraryWindowController::setSmartCriterionTableObjectValue(PMAutoCompleteTableView* tableView, const Value& objectValue, const QString& identifier,
                                                          qsizetype row)
{
    const DictionaryPtr entry = smartEntry(owner(), row);
    if (!entry)
        return;
    const QString text = objectValue.isString() ? objectValue.string().trimmed() : QString();
    if (identifier == QLatin1String("Tag")) {
        if (text.isEmpty())
            return;
        entry->setValue(QStringLiteral("Tag"), Value(text));
        if (defaults().integerForKey(prefs::keys::PropertySortingPriority) >= 1) {
            std::stable_sort(owner().tagTables().currentlyEditedSmartPlaylistTags()->values().begin(), owner().tagTables().currentlyEditedSmartPlaylistTags()->values().end(),
                             [](const Value& a, const Value& b) { return PMCompareTagEntries(a, b) < 0; });
        }
        tableView->reloadData();
        // Sorting may have moved the criterion, so its row is searched by identity. The old row
        // number could point to another criterion by now.
        const qsizetype index = owner().tagTables().currentlyEditedSmartPlaylistTags()->indexOfIdentical(entry.get());
        if (index >= 0) {
            tableView->selectRow(int(index));
            tableView->scrollTo(tableView->tableModel()->index(int(index), 0));
            // The column here counts from 0 and is passed on unchanged, unlike valueColumn in the
            // info tables.
            tableViewEditColumnAfterDelayIfTabInRow(tableView,
                                                    tableView->columnWithIdentifier(QStringLiteral("Value")) >= 0
                                                        ? tableView->columnWithIdentifier(QStringLiteral("Value"))
                                                        : 5,
                                                    index, false);
        }
        return;
    }
    if (identifier == QLatin1String("Enabled")) {
        // Switching a criterion on or off leaves its State key alone, while the branches below set
        // it to 1.
        entry->setValue(identifier, objectValue);
    } else if (identifier == QLatin1String("ChooseTag")) {
        const long long index = objectValue.toLongLong();
        // Index 0 is the blank title and no choice, so the criterion keeps its tag.
        if (index < 1)
            return;
        const QStringList names = owner().tagNamesWithPrefix(QString());
        entry->setValue(QStringLiteral("State"), Value(1LL));
        // The names are fetched anew, so the list may be shorter than when the menu was built. An
        // index beyond its end gives an empty tag and not an invalid access.
        entry->setValue(QStringLiteral("Tag"), Value(index - 1 < names.size() ? names.at(index - 1) : QString()));
    } else if (identifier == QLatin1String("ChooseValue")) {
        if (owner().tagTables().smartPlaylistTagExplanationField())
            owner().tagTables().smartPlaylistTagExplanationField()->setVisible(true);
        const long long index = objectValue.toLongLong();
        if (index < 1)
            return;
        const QStringList values = owner().valuesForTag(stringOf(entry, QStringLiteral("Tag")), QString(), nullptr, PMNotFound);
        entry->setValue(QStringLiteral("State"), Value(1LL));
        // "no value" needs no case of its own. With two values the menu holds the title, the
        // values at 1 and 2, a separator at 3 and "no value" at 4; 4 less 1 lies beyond the list
        // and gives an empty string. Without values, "no value" has index 1 and ends up the same
        // way.
        entry->setValue(QStringLiteral("Value"), Value(index - 1 < values.size() ? values.at(index - 1) : QString()));
    } else if (identifier == QLatin1String("Value")) {
        if (owner().tagTables().smartPlaylistTagExplanationField())
            owner().tagTables().smartPlaylistTagExplanationField()->setVisible(true);
        entry->setValue(QStringLiteral("State"), Value(1LL));
        entry->setValue(QStringLiteral("Value"), Value(text));
    } else {
        // Action arrives here and is stored as the plain index, which is why tableViewPopUpItems
        // must keep its strings in code order.
        entry->setValue(QStringLiteral("State"), Value(1LL));
        entry->setValue(identifier, objectValue);
    }
    tableView->viewport()->update();
}

// ---- The list

void PMLibraryWindowController::setGroupListObjectValue(const Value& objectValue, const QString& identifier, qsizetype row, bool tracking)
{
    const Value item = groupListItem(owner(), row);
    PMMovieRepresentationPrototype* movie = PMMovie(item);
    if (!movie)
        return;
    // The selections are frozen at once, while they still match the rows, and the library is
    // updated on the next turn of the event loop, after the current edit has returned.
    const auto commonEnding = [this] {
        owner().freezeSelections();
        QTimer::singleShot(0, &owner(), [this] { owner().updateLibraryWithFrozenSelections(); });
        owner().saveLibrarySoon();
    };
    if (identifier == QLatin1String("GroupListName")) {
        if (PMDeterminesNamesAutomatically())
            return;
        const QString name = objectValue.isString() ? objectValue.string() : QString();
        // A blank name or the present one is no change, so neither the file nor the library is
        // touched. The trimmed text serves only for this test, and the name is stored as typed.
        if (name.trimmed().isEmpty() || name == movie->displayName())
            return;
        movie->setDisplayName(name);
        // An organised library renames the file after its new name, by the organiser's
        // rules: never over another file, a free name on a collision.
        PMMainController::FileLocationsRequest request;
        request.items = Array::make({item});
        // The request is made in either case, and the setting decides only whether the file is
        // also to be organised.
        request.organize = !defaults().boolForKey(prefs::keys::DoNotOrganizeLibraryFolder);
        owner().updateFileLocations(request);
        owner().updateWindowTitles();
        owner().updateStatusFields();
        commonEnding();
        return;
    }
    if (identifier == QLatin1String("GroupListRating")) {
        // Keeps the rating within 0 to 5 whatever the gesture delivers: 7 becomes 5 and -1 becomes
        // 0.
        movie->setRating(std::clamp(objectValue.toDouble(), 0.0, 5.0));
        if (groupListTable())
            groupListTable()->viewport()->update();
        // Dragging over the stars stores each step; the end of the gesture (or a key)
        // updates and saves the library.
        if (!tracking)
            owner().libraryUpkeep().updateLibraryAfterRatingChangeSoon();
        return;
    }
    if (identifier.startsWith(kTagPrefix)) {
        // The rest of the column's identifier is the tag: "AccessoryTagListName: genre" gives
        // "genre".
        const QString lowercaseTag = identifier.mid(kTagPrefix.size());
        QString text;
        if (objectValue.isArray()) {
            QStringList tokens = stringsOfArray(objectValue);
            const PMTableColumn* column = groupListTable() ? groupListTable()->tableColumn(groupListTable()->columnWithIdentifier(identifier)) : nullptr;
            // In this token style a lone token may hold several values separated as CSV, so it is
            // split before references are decoded.
            if (tokens.size() == 1 && column && column->tokenStyle == 1)
                tokens = cachedCSVFields(tokens.first());
            text = PMCSVStringWithFields(owner().decodeMetaReferencesInStrings(tokens, movie, lowercaseTag, row), QString(), false);
        } else if (objectValue.isString()) {
            text = owner().decodeMetaReferencesInString(objectValue.string(), movie, lowercaseTag, true, false, row, nullptr);
        } else {
            // Other types, null included, are no text edit. Returning here keeps them from wiping
            // the movie's value.
            return;
        }
        // The identifier does not tell how the tag is written, so the spelling is looked up: first
        // the library's own, then the column's header, and last the text from the identifier.
        QString tag;
        if (const auto type = owner().libraryIndex().tagTypes().constFind(lowercaseTag); type != owner().libraryIndex().tagTypes().constEnd())
            tag = type->tag;
        if (tag.isEmpty() && groupListTable())
            if (const PMTableColumn* column = groupListTable()->tableColumn(groupListTable()->columnWithIdentifier(identifier)))
                tag = column->header.trimmed();
        if (tag.isEmpty())
            tag = lowercaseTag;
        movie->setValue(text, tag);
        commonEnding();
        return;
    }
}

// ---------------------------------------------------------------------------------------
// Completion

// Completion of tag names and values in the tables and token fields. The control is
// the edited table (or a token field); nothing for an empty prefix or when the only
// completion is the prefix itself; the selected index is -1 unless "Auto-Auto-Complete".
QStringList PMLibraryWindowController::controlCompletionsForPrefix(QObject* control, const QString& prefix, int* indexOfSelectedItem)
{
    if (prefix.isEmpty() || !control)
        return {};
    QStringList completions;
    const auto values = [&](const QString& tag) { return owner().valuesForTag(tag, prefix, nullptr, PMNotFound); };
    auto* table = qobject_cast<PMAutoCompleteTableView*>(control);
    // Completion can be asked for while no cell is being edited, in which case the column is -1.
    const int editedColumn = table && table->editedIndex().isValid() ? table->editedIndex().column() : -1;
    const QString editedIdentifier = table ? table->identifierOfColumn(editedColumn) : QString();
    const qsizetype movies = owner().infoPanelState().infoMovieRepresentations() ? owner().infoPanelState().infoMovieRepresentations()->count() : 0;
    if (control == smartPlaylistDividerTagTokenField().data()) {
        completions = owner().tagNamesWithPrefix(prefix);
    } else if (table && table == infoTagTagList()) {
        // The tag list is asked for row 0, its single entry, whereas the property list below uses
        // the edited row.
        if (editedColumn == (movies > 1 ? 2 : 1) || editedIdentifier == QLatin1String("Value"))
            if (const DictionaryPtr entry = infoEntry(owner(), table, 0))
                completions = values(stringOf(entry, QStringLiteral("Tag")));
    } else if (table && table == infoTagPropertyList()) {
        if (editedColumn == (movies > 1 ? 3 : 2) || editedIdentifier == QLatin1String("Value"))
            if (const DictionaryPtr entry = infoEntry(owner(), table, table->editedIndex().row()))
                completions = values(stringOf(entry, QStringLiteral("Tag")));
    } else if (table && table == smartPlaylistTagList()) {
        if (editedIdentifier == QLatin1String("Tag"))
            completions = owner().tagNamesWithPrefix(prefix);
        else if (editedIdentifier == QLatin1String("Value"))
            if (const DictionaryPtr entry = smartEntry(owner(), table->editedIndex().row()))
                completions = values(stringOf(entry, QStringLiteral("Tag")));
    } else if (table && table == groupListTable()) {
        // Notes are left out of completion, while the other tag columns offer the values of their
        // own tag.
        if (editedIdentifier.startsWith(kTagPrefix) && editedIdentifier != kTagPrefix + QStringLiteral("notes"))
            completions = values(editedIdentifier.mid(kTagPrefix.size()));
    }
    // Offering the text that is already there would help nobody. The test respects case, so "rock"
    // still gets "Rock" offered.
    if (completions.size() == 1 && completions.first() == prefix)
        return {};
    // With the setting on, the caller's index stays as it was passed in. The pointer may be null
    // when the caller does not care about a selection.
    if (indexOfSelectedItem && !defaults().boolForKey(prefs::keys::AutoAutoComplete))
        *indexOfSelectedItem = -1;
    return completions;
}

// Cuts out the word being typed and completes only that. In "Rock, Ja", a start of 6 and a length
// of 2 give the prefix "Ja".
QStringList PMLibraryWindowController::controlTextViewCompletions(QObject* control, const QString& text, int partialWordStart, int partialWordLength,
                                                         int* indexOfSelectedItem)
{
    return controlCompletionsForPrefix(control, text.mid(partialWordStart, partialWordLength), indexOfSelectedItem);
}
