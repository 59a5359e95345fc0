/*
 * Shows rows that the library window controller supplies on demand, and sends edits back to it.
 * Model, delegate and mouse handling all go through the table's objectValue, willDisplayCell and
 * setObjectValue, which translate a column number into its identifier; no cell value is kept here,
 * only the row count. Text and token cells are edited in a line editor that edit() finds and
 * watches, while ratings, check boxes and menus act straight from the press. Typing in the editor
 * starts a zero-delay timer that opens a completion list. A reload resets the model, so the editor
 * is closed before it and the selected row numbers are restored after it.
 */
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "platform/ResponderChain.h"
#include "library/maintenance/PMImportController.h"

#include "foundation/PMCSVParser.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMPasteboard.h"
#include "platform/Alert.h"
#include "ui/kit/PMAppearance.h"
#include "ui/kit/PMRatingView.h"
#include "ui/library_window/PMMovieCell.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include <cmath>

using platform::Value;

namespace {

// Array elements become one string each, a string is split as CSV, and an empty string gives no
// fields at all. Null, numbers and dates give an empty list.
QStringList stringsOfValue(const Value& value)
{
    if (value.isArray()) {
        QStringList strings;
        for (const Value& v : *value.array())
            strings << (v.isString() ? v.string() : v.description());
        return strings;
    }
    if (value.isString())
        return value.string().isEmpty() ? QStringList() : cachedCSVFields(value.string());
    return {};
}

// A string is returned whole, even if it holds CSV; only an array is joined, so the elements Drama
// and War read "Drama, War".
QString textOfValue(const Value& value)
{
    if (value.isNull())
        return {};
    if (value.isString())
        return value.string();
    if (value.isArray())
        return stringsOfValue(value).join(QStringLiteral(", "));
    if (value.isDate())
        return value.description();
    return value.description();
}

// The kinds that are edited in a line editor; the others are changed by mouse, menu or digit keys.
bool isTextCell(PMTableColumn::Cell cell)
{
    return cell == PMTableColumn::Cell::Text || cell == PMTableColumn::Cell::Movie || cell == PMTableColumn::Cell::Token
        || cell == PMTableColumn::Cell::GroupToken;
}

// For these kinds the editor's text is a CSV list, and what gets stored is an array of strings.
bool isTokenCell(PMTableColumn::Cell cell)
{
    return cell == PMTableColumn::Cell::Token || cell == PMTableColumn::Cell::GroupToken;
}

} // namespace

// ---- Model ------------------------------------------------------------------------------

PMTableViewModel::PMTableViewModel(PMAutoCompleteTableView* table) : QAbstractTableModel(table), m_table(table) {}

// The row count is read once here and then served from m_rows, so a change in the data shows only
// after a reload. The reset also clears the view's selection, which is why reloadData saves and
// restores it.
void PMTableViewModel::reload()
{
    beginResetModel();
    // A negative count from the controller is taken as an empty table.
    m_rows = int(std::max<qsizetype>(0, m_table->controller().numberOfRowsInTableView(m_table)));
    // The request counters cover the time since the last reload; objectValue raises them.
    numberOfValueRequests = 0;
    highestRequestedRow = -1;
    endResetModel();
}

// Used after the table has new columns. Unlike reload it lets the request counters run on.
void PMTableViewModel::reloadColumns()
{
    beginResetModel();
    m_rows = int(std::max<qsizetype>(0, m_table->controller().numberOfRowsInTableView(m_table)));
    endResetModel();
}

int PMTableViewModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : m_rows;
}

int PMTableViewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_table->tableColumns().size());
}

QVariant PMTableViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole) {
        // This text serves Qt's own needs, such as accessibility; the delegate paints from the
        // table's objectValue and never comes through here.
        return textOfValue(m_table->objectValue(index.column(), index.row()));
    }
    return {};
}

QVariant PMTableViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const PMTableColumn* column = m_table->tableColumn(section);
    return column ? column->header : QString();
}

Qt::ItemFlags PMTableViewModel::flags(const QModelIndex& index) const
{
    // The empty area outside the rows has no valid index and still accepts drops.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    const PMTableColumn* column = m_table->tableColumn(index.column());
    // Ratings, check boxes and menus are not editable in Qt's sense, because the table's own mouse
    // and key handlers change them.
    if (column && column->editable && isTextCell(column->cell))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList PMTableViewModel::mimeTypes() const
{
    return {internalLibraryIndexPasteboardType(), QStringLiteral("text/uri-list")};
}

// Returning null makes Qt start no drag; that happens without a collection view and when the
// controller declines the rows. Otherwise the caller takes over the data object.
QMimeData* PMTableViewModel::mimeData(const QModelIndexList& indexes) const
{
    if (m_table->collectionView() == PMMainController::PMLibraryView::None)
        return nullptr;
    QList<qsizetype> rows;
    // A selected row arrives as one index per column, so cells in rows 3, 3 and 1 have to be
    // reduced to rows 3 and 1, then sorted to 1 and 3.
    for (const QModelIndex& index : indexes)
        if (!rows.contains(index.row()))
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    auto* data = new QMimeData;
    if (!m_table->controller().tableView(m_table->collectionView(), rows, *data)) {
        delete data;
        return nullptr;
    }
    return data;
}

Qt::DropActions PMTableViewModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions PMTableViewModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

// ---- Cells ---------------------------------------------------------------------------------

PMTableCellDelegate::PMTableCellDelegate(PMAutoCompleteTableView* table) : QStyledItemDelegate(table), m_table(table) {}

// Draws each kind of cell with a short-lived cell object or painter calls. The controller adjusts
// the appearance first, through willDisplayCell, and the value is fetched afresh.
void PMTableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const PMTableColumn* column = m_table->tableColumn(index.column());
    if (!column)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    PMTableCellAppearance a = m_table->willDisplayCell(index.column(), index.row(), selected);
    const QRectF frame = option.rect;
    const Value value = m_table->objectValue(index.column(), index.row());
    switch (column->cell) {
    case PMTableColumn::Cell::Rating: {
        PMRatingCell cell;
        cell.setTint(a.tint);
        cell.setHighlighted(a.ratingHighlighted);
        cell.setDoubleValue(value.isNumber() ? value.toDouble() : 0.0);
        // One point lower and one shorter than the row.
        const QSizeF size = PMRatingCell::cellSize();
        const QRectF cellFrame = frame.adjusted(2, 1, 0, 0);
        // Centred in whole points: in a row 20 high the cell frame is 19 high, and stars 13 high
        // would start 3 below its top. handleCellPress repeats this geometry, so the two must
        // change together or clicks miss the stars.
        const QRectF stars(cellFrame.x(), cellFrame.y() + std::floor((cellFrame.height() - size.height()) / 2.0), size.width(), size.height());
        cell.drawWithFrame(*painter, stars);
        return;
    }
    case PMTableColumn::Cell::Check: {
        // A disabled check box is not drawn at all.
        if (!a.enabled)
            return;
        QStyleOptionButton box;
        // A 16 by 16 box in the middle: a column 40 wide leaves 12 on each side.
        box.rect = QRect(int(frame.x() + (frame.width() - 16) / 2), int(frame.y() + (frame.height() - 16) / 2), 16, 16);
        box.state = (a.enabled ? QStyle::State_Enabled : QStyle::State_None);
        const long long state = value.isNumber() || value.isBool() ? value.toLongLong() : 0;
        // Positive is checked, negative is the mixed state, and zero or a value that is no number
        // is unchecked.
        box.state |= state > 0 ? QStyle::State_On : state < 0 ? QStyle::State_NoChange : QStyle::State_Off;
        m_table->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_table);
        return;
    }
    case PMTableColumn::Cell::Choice: {
        const std::vector<PMTableCellMenuItem> items = m_table->popUpItems(index.column(), index.row());
        const long long chosen = value.toLongLong();
        // The value of a choice is the position of an item in its menu; a position outside the
        // list draws no title.
        const QString title = chosen >= 0 && chosen < qsizetype(items.size()) ? items[size_t(chosen)].title : QString();
        painter->save();
        painter->setPen(a.highlighted && a.focused ? QColor(Qt::white) : option.palette.color(QPalette::Text));
        // The text starts 4 in and leaves 14 on the right for the arrow, hence the 18 taken off
        // for eliding: a cell 100 wide has 82 for its title.
        painter->drawText(frame.adjusted(4, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, painter->fontMetrics().elidedText(title, Qt::ElideRight, int(frame.width()) - 18));
        painter->restore();
        [[fallthrough]];
    }
    case PMTableColumn::Cell::PopUp: {
        // A small pull-down arrow; the menu opens on a click.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // A choice has its title on the left and so puts the arrow near the right edge; a plain
        // pop-up has nothing else to draw and centres it.
        const QPointF c = column->cell == PMTableColumn::Cell::Choice ? QPointF(frame.right() - 8, frame.center().y()) : frame.center();
        QPolygonF arrow;
        arrow << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x() + 4, c.y() - 2) << QPointF(c.x(), c.y() + 3);
        painter->setPen(Qt::NoPen);
        painter->setBrush(a.highlighted && a.focused ? QColor(Qt::white) : QColor::fromRgbF(0, 0, 0, a.enabled ? 0.6f : 0.25f));
        // Replaces the dark arrow in inverted dark mode, except on a focused highlight, where it
        // is white already.
        if (isInFullyInvertedDarkMode(m_table) && !(a.highlighted && a.focused))
            painter->setBrush(QColor::fromRgbF(1, 1, 1, a.enabled ? 0.7f : 0.3f));
        painter->drawPolygon(arrow);
        painter->restore();
        return;
    }
    case PMTableColumn::Cell::Movie: {
        PMMovieCell cell;
        cell.setStringValue(textOfValue(value));
        // A colour set by the controller wins over the white of a focused selection.
        if (a.textColor)
            cell.setTextColor(*a.textColor);
        else if (a.highlighted && a.focused)
            cell.setTextColor(Qt::white);
        cell.setPlaying(a.playing);
        cell.setIcon(index.data(Qt::DecorationRole).value<QIcon>());
        // The icon is that of the library item at the same row of the group's items. The bounds
        // check matters because the row count here is a cached one and the items may have changed
        // since the last reload.
        if (const PMMainController::PMLibraryView view = m_table->collectionView(); view != PMMainController::PMLibraryView::None) {
            const platform::ArrayPtr& items = m_table->controller().libraryWindowState().groupMovieItems();
            if (items && index.row() < items->count())
                if (PMLibraryItem* item = PMItem(items->at(index.row())))
                    cell.setIcon(item->icon());
        }
        PMMovieCell::DrawingStates states;
        states.highlighted = a.highlighted;
        states.active = a.focused;
        states.inverted = isInFullyInvertedDarkMode(m_table);
        states.inOutlineView = false;
        cell.drawWithFrame(*painter, frame, states);
        return;
    }
    case PMTableColumn::Cell::Token:
    case PMTableColumn::Cell::GroupToken: {
        PMGroupTableViewTokenFieldCell groupCell;
        PMTableViewTokenFieldCell plainCell;
        // One base reference serves both kinds, so the set-up below is written once.
        PMTableViewTokenFieldCell& cell = column->cell == PMTableColumn::Cell::GroupToken ? groupCell : plainCell;
        cell.setAppearance(a);
        cell.setClipsLines(column->clips);
        cell.setObjectValue(stringsOfValue(value));
        cell.drawInteriorWithFrame(*painter, frame, m_table);
        return;
    }
    case PMTableColumn::Cell::Text: {
        PMTableViewTextFieldCell cell;
        cell.setAppearance(a);
        cell.setStringValue(textOfValue(value));
        cell.drawInteriorWithFrame(*painter, frame, m_table);
        return;
    }
    }
}

QSize PMTableCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    // Uniform rows: no row is measured.
    return QSize(option.rect.width(), int(m_table->rowHeight()));
}

// Only builds the line editor. Watching its keys and text is set up by the table's edit(), which
// finds the new editor among the viewport's children.
QWidget* PMTableCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // The appearance is asked for as if selected, so the editor takes the font the controller
    // gives the selected row.
    const PMTableCellAppearance a = m_table->willDisplayCell(index.column(), index.row(), true);
    editor->setFont(a.font);
    // Only right alignment is carried over; anything else is edited from the left.
    editor->setAlignment((a.alignment & Qt::AlignRight) ? Qt::AlignRight : Qt::AlignLeft);
    return editor;
}

void PMTableCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    const PMTableColumn* column = m_table->tableColumn(index.column());
    const Value value = m_table->objectValue(index.column(), index.row());
    if (column && isTokenCell(column->cell)) {
        // Tokens are edited as the CSV text they are stored as.
        QStringList quoted;
        // Quoting protects a token that contains a comma, which setModelData would otherwise split
        // in two on the way back.
        for (const QString& token : stringsOfValue(value))
            quoted << PMCSVQuotedField(token, QStringLiteral(","));
        line->setText(quoted.join(QStringLiteral(", ")));
    } else {
        line->setText(textOfValue(value));
    }
}

// Stores through the table rather than the model, which has no setData of its own; the controller
// receives an array for token cells and a plain string for the rest.
void PMTableCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    Q_UNUSED(model);
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    const PMTableColumn* column = m_table->tableColumn(index.column());
    if (column && isTokenCell(column->cell)) {
        QStringList tokens;
        // Blank fields are dropped and the rest trimmed, so "Drama, , War " gives the two tokens
        // Drama and War. An emptied editor stores an empty array, not null.
        for (const QString& field : PMCSVFieldsFromString(line->text(), QStringLiteral(",")))
            if (!field.trimmed().isEmpty())
                tokens << field.trimmed();
        auto array = platform::Array::make();
        for (const QString& token : tokens)
            array->append(Value(token));
        m_table->setObjectValue(Value(array), index.column(), index.row());
    } else {
        m_table->setObjectValue(Value(line->text()), index.column(), index.row());
    }
}

void PMTableCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    QRectF frame = option.rect;
    const PMTableColumn* column = m_table->tableColumn(index.column());
    if (column && column->cell == PMTableColumn::Cell::Movie) {
        // Over the name only, where the cell draws it (after the icon when there is one).
        PMMovieCell cell;
        // The measuring cell gets the same text and icon as in paint, so the editor lands exactly
        // on the drawn name.
        cell.setStringValue(textOfValue(m_table->objectValue(index.column(), index.row())));
        const platform::ArrayPtr& items = m_table->controller().libraryWindowState().groupMovieItems();
        if (m_table->collectionView() != PMMainController::PMLibraryView::None && items && index.row() < items->count())
            if (PMLibraryItem* item = PMItem(items->at(index.row())))
                cell.setIcon(item->icon());
        const QRectF text = cell.textFrameForCellFrame(frame);
        frame.setLeft(text.left());
        frame.setRight(text.right());
    }
    // The editor is as tall as its text needs, centred on the row.
    const double height = std::min(frame.height(), double(editor->sizeHint().height()));
    // An editor 19 high in a row 24 high would start 2.5 down; toAlignedRect widens that to whole
    // pixels, from 2 to 22, so nothing of the text is cut.
    editor->setGeometry(QRectF(frame.x(), frame.y() + (frame.height() - height) / 2.0, frame.width(), height).toAlignedRect());
}

// The controller's tip comes first, then the full text of a clipped cell. Tool tip events end here
// whatever the outcome; other help events go to the base class.
bool PMTableCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = m_table->controller().libraryWindowController().tableViewToolTip(m_table, m_table->identifierOfColumn(index.column()), index.row());
    if (!tip.isEmpty()) {
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }
    // A clipped token or text cell shows its whole value.
    const PMTableColumn* column = m_table->tableColumn(index.column());
    if (column && isTextCell(column->cell) && column->cell != PMTableColumn::Cell::Movie) {
        // The controller may change font or style per cell, so the width is measured with the
        // appearance the cell is drawn with.
        const PMTableCellAppearance a = m_table->willDisplayCell(index.column(), index.row(), false);
        const Value value = m_table->objectValue(index.column(), index.row());
        PMTableViewTokenFieldCell cell;
        cell.setAppearance(a);
        cell.setObjectValue(stringsOfValue(value));
        if (cell.naturalWidth() > option.rect.width()) {
            QToolTip::showText(event->globalPos(), stringsOfValue(value).join(QStringLiteral(", ")), view);
            return true;
        }
    }
    // Takes away a tip still showing from another cell.
    QToolTip::hideText();
    return true;
}

// ---- Table ---------------------------------------------------------------------------------

PMAutoCompleteTableView::PMAutoCompleteTableView(QWidget* parent) : QTableView(parent)
{
    m_model = new PMTableViewModel(this);
    m_delegate = new PMTableCellDelegate(this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setAlternatingRowColors(true);
    // Double click is left out on purpose: mouseDoubleClickEvent asks the controller first and
    // then opens the editor itself.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    verticalHeader()->hide();
    // Every row has the same height: nothing is measured, whatever the number of rows.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(int(m_rowHeight));
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    // One restarted single-shot timer means that at most one completion request is waiting,
    // however fast the typing.
    _autoCompleteTimer = new QTimer(this);
    _autoCompleteTimer->setSingleShot(true);
    _autoCompleteTimer->setInterval(0);
    connect(_autoCompleteTimer, &QTimer::timeout, this, &PMAutoCompleteTableView::doTimedAutoComplete);

    // The selection model exists only since setModel above, and another setModel would replace it
    // and lose this connection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { controller().tableViewSelectionDidChange(this); });
    // Keeps the column record in step with the header, both for the user's drags and for the sizes
    // setTableColumns applies.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (PMTableColumn* column = tableColumn(logical))
            column->width = size;
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        controller().libraryWindowController().tableViewDidClickTableColumn(this, identifierOfColumn(logical));
    });
}

PMAutoCompleteTableView::~PMAutoCompleteTableView()
{
    cancelAutoComplete();
    // The list is a window without a parent, so Qt would not delete it along with the table.
    delete m_completionList;
}

PMMainController& PMAutoCompleteTableView::controller() const
{
    return PMMainController::mainController();
}

// Replaces all columns. The open editor goes first, its text dropped, because its cell may no
// longer exist; the selection is read before the model reset and put back after it.
void PMAutoCompleteTableView::setTableColumns(const std::vector<PMTableColumn>& columns)
{
    if (isEditing() && m_fieldEditor)
        closeEditor(m_fieldEditor, QAbstractItemDelegate::RevertModelCache);
    const QList<int> selected = selectedRowNumbers();
    m_columns = columns;
    m_model->reloadColumns();
    reselectRows(selected);
    QHeaderView* header = horizontalHeader();
    for (int i = 0; i < int(m_columns.size()); ++i) {
        // A width of 20 with a minimum of 40 becomes 40. std::clamp requires that a column's
        // minWidth is not above its maxWidth.
        header->resizeSection(i, int(std::lround(std::clamp(m_columns[size_t(i)].width, m_columns[size_t(i)].minWidth, m_columns[size_t(i)].maxWidth))));
        // The visual order is the columns' order.
        const int visual = header->visualIndex(i);
        // Sections left of i are in place already, so moving one to position i cannot disturb
        // them. From the visual order 2, 0, 1 the moves give 0, 2, 1 and then 0, 1, 2.
        if (visual != i)
            header->moveSection(visual, i);
    }
    tableColumnsDidChange();
}

// The first match wins; -1 stands for no such column, and tableColumn answers null for it.
int PMAutoCompleteTableView::columnWithIdentifier(const QString& identifier) const
{
    for (int i = 0; i < int(m_columns.size()); ++i)
        if (m_columns[size_t(i)].identifier == identifier)
            return i;
    return -1;
}

QString PMAutoCompleteTableView::identifierOfColumn(int column) const
{
    const PMTableColumn* c = tableColumn(column);
    return c ? c->identifier : QString();
}

// Points into m_columns, so the result must not be kept across setTableColumns, which replaces
// that storage.
PMTableColumn* PMAutoCompleteTableView::tableColumn(int column)
{
    return column >= 0 && column < int(m_columns.size()) ? &m_columns[size_t(column)] : nullptr;
}

const PMTableColumn* PMAutoCompleteTableView::tableColumn(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? &m_columns[size_t(column)] : nullptr;
}

// Sorted, because the selection model returns rows in the order of its selection ranges.
QList<int> PMAutoCompleteTableView::selectedRowNumbers() const
{
    QList<int> rows;
    if (selectionModel())
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PMAutoCompleteTableView::reselectRows(const QList<int>& rows)
{
    // A reload keeps the selected row numbers that still exist, as the rows are numbers.
    const int columns = m_model->columnCount();
    if (!selectionModel() || columns == 0)
        return;
    // Gathered into one selection and applied in one step, so the controller is told of a single
    // change instead of one per row. With rows 2 and 5 saved and 4 rows left, only row 2 is
    // selected again.
    QItemSelection selection;
    for (int row : rows)
        if (row >= 0 && row < m_model->numberOfRows())
            selection.select(m_model->index(row, 0), m_model->index(row, columns - 1));
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The way to show changed data: unsaved editor text is discarded, the row height and row count are
// asked for again, and the selection returns by row number.
void PMAutoCompleteTableView::reloadData()
{
    if (isEditing() && m_fieldEditor)
        closeEditor(m_fieldEditor, QAbstractItemDelegate::RevertModelCache);
    const QList<int> selected = selectedRowNumbers();
    // Rows are uniform, so row 0 speaks for all of them; an answer of zero or less keeps the
    // current height.
    const double height = controller().libraryWindowController().tableViewHeightOfRow(this, 0);
    if (height > 0)
        setRowHeight(height);
    m_model->reload();
    reselectRows(selected);
}

double PMAutoCompleteTableView::rowHeight() const
{
    return m_rowHeight;
}

void PMAutoCompleteTableView::setRowHeight(double height)
{
    // An unchanged height would only cost a new layout of the rows.
    if (std::abs(height - m_rowHeight) < 0.01)
        return;
    m_rowHeight = height;
    // The header knows whole pixels only: a height of 17.5 is kept as such in m_rowHeight but laid
    // out as 18.
    verticalHeader()->setDefaultSectionSize(int(std::lround(height)));
}

// The one way cell values are read. Each call goes to the controller, so a cell painted twice is
// asked for twice; an unknown column gives a null value.
Value PMAutoCompleteTableView::objectValue(int column, int row) const
{
    const PMTableColumn* c = tableColumn(column);
    if (!c)
        return {};
    // Counted in the model, which keeps the number of requests and the furthest row asked for
    // since the last reload.
    ++m_model->numberOfValueRequests;
    m_model->highestRequestedRow = std::max<qint64>(m_model->highestRequestedRow, row);
    return controller().libraryWindowController().tableViewObjectValue(const_cast<PMAutoCompleteTableView*>(this), c->identifier, row);
}

PMTableCellAppearance PMAutoCompleteTableView::willDisplayCell(int column, int row, bool selected) const
{
    PMTableCellAppearance a;
    a.font = font();
    a.highlighted = selected;
    // The cell editor takes the focus from the table while it is open, yet the selection should
    // still look active, so its focus counts too.
    a.focused = hasFocus() || (m_fieldEditor && m_fieldEditor->hasFocus());
    if (const PMTableColumn* c = tableColumn(column)) {
        if (c->rightAligned)
            a.alignment = Qt::AlignRight;
        a.tokenStyle = c->tokenStyle;
        // Asked last, after the column's defaults are in place, so that the controller can
        // override them.
        controller().libraryWindowController().tableViewWillDisplayCell(const_cast<PMAutoCompleteTableView*>(this), a, c->identifier, row);
    }
    return a;
}

std::vector<PMTableCellMenuItem> PMAutoCompleteTableView::popUpItems(int column, int row) const
{
    std::vector<PMTableCellMenuItem> items;
    if (const PMTableColumn* c = tableColumn(column))
        controller().libraryWindowController().tableViewPopUpItems(const_cast<PMAutoCompleteTableView*>(this), c->identifier, row, &items);
    return items;
}

// Builds the menu for one cell, or returns null for an unknown column or an empty item list. The
// caller owns the menu, which has to outlive its exec.
std::unique_ptr<QMenu> PMAutoCompleteTableView::popUpMenu(int column, int row)
{
    const PMTableColumn* c = tableColumn(column);
    if (!c)
        return nullptr;
    const std::vector<PMTableCellMenuItem> items = popUpItems(column, row);
    if (items.empty())
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    bool represents = false;
    // In a choice the first item is a real value; in a plain pop-up it is only the title and gets
    // disabled below.
    const bool choice = c->cell == PMTableColumn::Cell::Choice;
    for (size_t i = 0; i < items.size(); ++i) {
        const PMTableCellMenuItem& item = items[i];
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        // Only a checked item is made checkable, so the others show no empty check mark.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        // The tag is the position in the full list, separators included: after a title and a
        // separator the next item has tag 2. That position is also what gets stored as the cell's
        // value.
        platform::setMenuItemTag(action, qint64(i));
        // Chosen, the item runs its own action, or else stores its index as the cell's value.
        platform::setMenuItemHandler(action, [this, column, row, index = qint64(i), run = item.action](QAction*) {
            if (run)
                run();
            else
                setObjectValue(Value(index), column, row);
        });
        // The first item of a pop-up is its title.
        action->setEnabled(item.enabled && (i > 0 || choice));
        if (!item.representedObject.isNull()) {
            platform::setMenuItemRepresentedObject(action, item.representedObject);
            represents = true;
        }
    }
    // A menu that stands for something is the controller's to complete (the tag values of
    // an info row); the items it adds act on their own.
    if (represents)
        controller().menuNeedsUpdate(menu.get());
    return menu;
}

// The one way values are written. While tracking is true the value is provisional, as during a
// rating drag, and a final call with false follows.
void PMAutoCompleteTableView::setObjectValue(const Value& value, int column, int row, bool tracking)
{
    const PMTableColumn* c = tableColumn(column);
    if (!c)
        return;
    controller().libraryWindowController().tableViewSetObjectValue(this, value, c->identifier, row, tracking);
    // The model announces no data change for a stored value, so the repaint has to be requested
    // here.
    viewport()->update();
}

QRectF PMAutoCompleteTableView::frameOfCellAtColumn(int column, int row) const
{
    return visualRect(m_model->index(row, column));
}

// ---- Editing ---------------------------------------------------------------------------------

bool PMAutoCompleteTableView::editColumn(int column, int row, bool select)
{
    // The index is invalid for a row or column outside the table, -1 included, and then no editing
    // starts.
    const QModelIndex index = m_model->index(row, column);
    if (!index.isValid())
        return false;
    // The question is asked here because edit() leaves it out for AllEditTriggers, the trigger
    // used below; the controller is thus asked once.
    if (!controller().libraryWindowController().tableViewShouldEditTableColumn(this, identifierOfColumn(column), row, false))
        return false;
    setCurrentIndex(index);
    if (!edit(index, QAbstractItemView::AllEditTriggers, nullptr))
        return false;
    if (select && m_fieldEditor)
        m_fieldEditor->selectAll();
    return true;
}

// Answers only while a token column with token style 0 is being edited; an empty string in all
// other cases.
QString PMAutoCompleteTableView::tokenEditingColumnIdentifier() const
{
    if (!isEditing() || !m_editedIndex.isValid())
        return {};
    const PMTableColumn* column = tableColumn(m_editedIndex.column());
    if (!column || !isTokenCell(column->cell) || column->tokenStyle != 0)
        return {};
    return column->identifier;
}

bool PMAutoCompleteTableView::insertTokenEditingString(const QString& string)
{
    if (string.isEmpty() || !m_fieldEditor || !isEditing())
        return false;
    // Goes in at the cursor, or replaces the selected text if there is some.
    m_fieldEditor->insert(string);
    // The inserted text is no typed word: no completion list for it.
    _lastTextChangeWasCompletion = false;
    cancelAutoComplete();
    return true;
}

bool PMAutoCompleteTableView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (!index.isValid())
        return QTableView::edit(index, trigger, event);
    // The checks apply only to attempts to open an editor. While one is open already, or for a
    // mere change of the current cell, Qt decides.
    if (state() != EditingState && trigger != QAbstractItemView::NoEditTriggers && trigger != QAbstractItemView::CurrentChanged) {
        const PMTableColumn* column = tableColumn(index.column());
        if (!column || !column->editable || !isTextCell(column->cell))
            return false;
        // AllEditTriggers comes from editColumn, which has asked already. The last argument tells
        // the controller whether a double click is the cause.
        if (trigger != QAbstractItemView::AllEditTriggers
            && !controller().libraryWindowController().tableViewShouldEditTableColumn(this, column->identifier, index.row(), trigger == QAbstractItemView::DoubleClicked))
            return false;
    }
    const bool began = QTableView::edit(index, trigger, event);
    if (began && state() == EditingState) {
        // The editor just opened: the one not yet watched (closed ones are on their way out).
        for (QLineEdit* line : viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
            if (!line->property("PMAutoCompleteWatched").toBool())
                m_fieldEditor = line;
        // The property marks an editor as watched, so filter and connection are set up once per
        // editor, and the search above can tell a new editor from closed ones awaiting deletion.
        if (m_fieldEditor && !m_fieldEditor->property("PMAutoCompleteWatched").toBool()) {
            m_fieldEditor->setProperty("PMAutoCompleteWatched", true);
            m_fieldEditor->installEventFilter(this);
            connect(m_fieldEditor, &QLineEdit::textEdited, this, [this] { textDidChange(m_inKeyPress, m_keyText, m_key, m_keyModifiers); });
        }
        // Held as a persistent index, which turns invalid by itself if the model is reset.
        m_editedIndex = index;
        m_editingEndKey = 0;
        textDidBeginEditing();
    }
    return began;
}

void PMAutoCompleteTableView::textDidBeginEditing()
{
    // A mark left from the previous editor would swallow the first change made in this one.
    _lastTextChangeWasCompletion = false;
}

void PMAutoCompleteTableView::textDidChange(bool byKeyDown, const QString& keyText, int key, Qt::KeyboardModifiers modifiers)
{
    cancelAutoComplete();
    // The first edit after an accepted or cancelled completion only clears the mark and asks for
    // nothing; the one after it asks again.
    if (_lastTextChangeWasCompletion) {
        _lastTextChangeWasCompletion = false;
        return;
    }
    // Only typing asks for completions: not a paste, and never deleting or Escape. A list
    // still open from the last request no longer fits the text.
    const bool typed = byKeyDown && key != Qt::Key_Escape && key != Qt::Key_Backspace && key != Qt::Key_Delete && !keyText.isEmpty()
        && keyText.at(0) != QChar(27) && keyText.at(0) != QChar(127) && keyText.at(0) != QChar(8)
        && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier));
    if (!typed || !supportsAutoComplete()) {
        hideCompletions();
        return;
    }
    // The list opens on the next pass of the event loop; a faster keystroke replaces
    // the request (the timer also runs while a modal panel's loop runs).
    _autoCompleteTimer->start();
}

bool PMAutoCompleteTableView::hasPendingAutoComplete() const
{
    return _autoCompleteTimer->isActive();
}

void PMAutoCompleteTableView::cancelAutoComplete()
{
    if (_autoCompleteTimer)
        _autoCompleteTimer->stop();
}

// Returns start and length of the word up to the cursor; text after the cursor does not count. In
// "Drama, Wa" with the cursor at 9, the walk back stops at 6, right after the comma, and the blank
// moves the start to 7, giving 7 and 2.
QPair<int, int> PMAutoCompleteTableView::partialWordRange() const
{
    if (!m_fieldEditor)
        return {0, 0};
    const QString text = m_fieldEditor->text();
    const int cursor = m_fieldEditor->cursorPosition();
    int start = cursor;
    // A word of a CSV list begins after the last comma before the cursor and its blanks.
    while (start > 0 && text.at(start - 1) != QLatin1Char(','))
        --start;
    while (start < cursor && text.at(start).isSpace())
        ++start;
    return {start, cursor - start};
}

// The controller gets the whole text plus the word's range, so it can take the other words of the
// list into account; it reports the row to preselect through the pointer.
QStringList PMAutoCompleteTableView::completionsForPartialWord(const QString& partialWord, int* indexOfSelectedItem)
{
    Q_UNUSED(partialWord);
    if (!m_fieldEditor)
        return {};
    const QPair<int, int> range = partialWordRange();
    return controller().libraryWindowController().controlTextViewCompletions(this, m_fieldEditor->text(), range.first, range.second, indexOfSelectedItem);
}

void PMAutoCompleteTableView::doTimedAutoComplete()
{
    // The editor may have closed between the keystroke and this call.
    if (!m_fieldEditor || !isEditing())
        return;
    const QPair<int, int> range = partialWordRange();
    const QString partial = m_fieldEditor->text().mid(range.first, range.second);
    // Stays -1 if the controller names no row; nothing is preselected then, and Return ends the
    // edit instead of completing.
    int selected = -1;
    const QStringList completions = completionsForPartialWord(partial, &selected);
    ++m_completionRequests;
    if (completions.isEmpty()) {
        hideCompletions();
        return;
    }
    // Created on first use and then reused. The list never becomes active or takes the focus, so
    // the keys keep going to the editor, where eventFilter steers the list.
    if (!m_completionList) {
        m_completionList = new QListWidget;
        m_completionList->setObjectName(QStringLiteral("completionList"));
        m_completionList->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_completionList->setAttribute(Qt::WA_ShowWithoutActivating);
        m_completionList->setFocusPolicy(Qt::NoFocus);
        m_completionList->setUniformItemSizes(true);
        connect(m_completionList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            m_completionList->setCurrentItem(item);
            acceptCompletion();
        });
    }
    m_completionList->clear();
    m_completionList->addItems(completions);
    m_completionList->setCurrentRow(selected >= 0 && selected < completions.size() ? selected : -1);
    // At most 10 rows show at once: 25 completions at a row height of 18 make a list 184 high, and
    // the rest scroll.
    const int rows = std::min<int>(int(completions.size()), 10);
    const int rowHeight = std::max(16, m_completionList->sizeHintForRow(0));
    // At least as wide as the editor, and wider for long items up to 400. With an editor 150 wide,
    // items of 200 give 224 and items of 500 give 400.
    const int width = std::max(m_fieldEditor->width(), std::min(400, m_completionList->sizeHintForColumn(0) + 24));
    m_completionList->resize(width, rows * rowHeight + 4);
    m_completionList->move(m_fieldEditor->mapToGlobal(QPoint(0, m_fieldEditor->height())));
    m_completionList->show();
}

bool PMAutoCompleteTableView::isShowingCompletions() const
{
    return m_completionList && m_completionList->isVisible();
}

void PMAutoCompleteTableView::hideCompletions()
{
    if (m_completionList)
        m_completionList->hide();
}

void PMAutoCompleteTableView::acceptCompletion()
{
    if (!m_completionList || !m_fieldEditor)
        return;
    QListWidgetItem* item = m_completionList->currentItem();
    // With no item chosen there is nothing to insert, so this counts as a cancel.
    if (!item) {
        textViewCancelledCompletion();
        return;
    }
    // The range is worked out again because the cursor may have moved since the list opened.
    const QPair<int, int> range = partialWordRange();
    QString text = m_fieldEditor->text();
    // "Drama, Wa" with War chosen becomes "Drama, War", and the cursor goes to 7 plus 3, the end
    // of the inserted word.
    text.replace(range.first, range.second, item->text());
    // setText emits no textEdited, so textDidChange does not run for the completion itself.
    m_fieldEditor->setText(text);
    m_fieldEditor->setCursorPosition(range.first + int(item->text().size()));
    textViewFinishedCompletion();
}

void PMAutoCompleteTableView::textViewFinishedCompletion()
{
    hideCompletions();
    cancelAutoComplete();
    // Tells textDidChange to let the next edit pass without a new request, so the list does not
    // spring open again at once.
    _lastTextChangeWasCompletion = true;
}

// Leaves the text as typed; the mark is set as for an accepted completion, so the next edit does
// not reopen the list.
void PMAutoCompleteTableView::textViewCancelledCompletion()
{
    hideCompletions();
    cancelAutoComplete();
    _lastTextChangeWasCompletion = true;
}

// Sees the editor's keys before the editor does. An open list takes the keys that steer it; other
// key presses are noted for textDidChange and passed on.
bool PMAutoCompleteTableView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_fieldEditor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isShowingCompletions()) {
            switch (key->key()) {
            case Qt::Key_Down:
            case Qt::Key_Up: {
                const int count = m_completionList->count();
                int row = m_completionList->currentRow();
                // Stops at both ends instead of wrapping. With nothing chosen the row is -1, and
                // either key goes to row 0.
                row = key->key() == Qt::Key_Down ? std::min(count - 1, row + 1) : std::max(0, row - 1);
                m_completionList->setCurrentRow(row);
                return true;
            }
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
                // With an item chosen the key is used up and editing goes on; without one the list
                // closes and the key ends the edit as usual.
                if (m_completionList->currentItem()) {
                    acceptCompletion();
                    return true;
                }
                hideCompletions();
                break;
            case Qt::Key_Escape:
                // The first Escape only closes the list; as it is held back from the editor, a
                // second one is needed to leave the edit.
                textViewCancelledCompletion();
                return true;
            default: break;
            }
        }
        // Notes which key is about to end the edit. The keypad's Enter is stored as Return so that
        // readers need to know only one of them.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            m_editingEndKey = key->key() == Qt::Key_Enter ? int(Qt::Key_Return) : key->key();
        // The text change this key causes counts as typed; it happens while the editor
        // handles the key, right after this filter.
        m_inKeyPress = true;
        m_keyText = key->text();
        m_key = key->key();
        m_keyModifiers = key->modifiers();
        // Ends the typed state on the next pass of the event loop, after the editor has handled
        // the key, even if no key release arrives.
        QTimer::singleShot(0, this, [this] { m_inKeyPress = false; });
        return false;
    }
    if (watched == m_fieldEditor && event->type() == QEvent::KeyRelease)
        m_inKeyPress = false;
    // Text that comes from an input method or after a mouse press is not the work of the last key
    // and must not count as typed.
    if (watched == m_fieldEditor && (event->type() == QEvent::InputMethod || event->type() == QEvent::MouseButtonPress))
        m_inKeyPress = false;
    return QTableView::eventFilter(watched, event);
}

// Stores the open editor's text and closes it; does nothing when no edit is open.
void PMAutoCompleteTableView::commitEditing()
{
    if (!isEditing() || !m_fieldEditor)
        return;
    // Kept locally because storing the value may reload the table, which closes the editor and
    // clears m_fieldEditor; closeEditor below then finds no edit open and returns.
    QWidget* editor = m_fieldEditor;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void PMAutoCompleteTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    cancelAutoComplete();
    hideCompletions();
    // Storing the value may already have reloaded the table and closed the editor.
    if (state() != EditingState)
        return;
    // Return and Tab end editing here; the table never moves on to the next cell by
    // itself (the data source continues editing where it wants to).
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem)
        hint = QAbstractItemDelegate::NoHint;
    // The edit's fields are cleared before the base class closes the editor, so code that runs
    // during the closing finds no editor to work on.
    if (editor == m_fieldEditor)
        m_fieldEditor = nullptr;
    m_editedIndex = QPersistentModelIndex();
    m_inKeyPress = false;
    QTableView::closeEditor(editor, hint);
    textDidEndEditing();
}

void PMAutoCompleteTableView::textDidEndEditing()
{
    // Put off until the event loop runs again, when the closing editor has given up the focus and
    // any new owner has it.
    QTimer::singleShot(0, this, [this] { makeMeFirstResponderIfNecessary(); });
}

void PMAutoCompleteTableView::makeMeFirstResponderIfNecessary()
{
    QWidget* top = window();
    QWidget* focus = top ? top->focusWidget() : nullptr;
    // Takes the focus only if it would otherwise be lost: nobody has it, the bare window has it,
    // or it sits on a hidden widget. A field the user has just clicked keeps it.
    if (!focus || focus == top || (!focus->isVisible() && focus != this))
        setFocus(Qt::OtherFocusReason);
}

void PMAutoCompleteTableView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    // The look of the selected rows depends on the focus, see willDisplayCell, so all visible
    // cells are drawn again.
    viewport()->update();
}

// ---- Keys and mouse ------------------------------------------------------------------------

void PMAutoCompleteTableView::keyPressEvent(QKeyEvent* event)
{
    m_editingEndKey = 0;
    // Both keys delete the selected items and are never passed on, even when deletion is refused.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        doDelete();
        return;
    }
    // A rating is set from the keyboard with 0 to 5 while the current cell is a rating.
    const QModelIndex current = currentIndex();
    const PMTableColumn* column = tableColumn(current.column());
    // Modifiers other than the keypad's rule a digit out, so shortcuts with digits still work.
    if (current.isValid() && column && column->cell == PMTableColumn::Cell::Rating && !(event->modifiers() & ~Qt::KeypadModifier)
        && event->key() >= Qt::Key_0 && event->key() <= Qt::Key_5
        && controller().libraryWindowController().tableViewShouldEditTableColumn(this, column->identifier, current.row(), false)) {
        // The digit keys have consecutive codes, so Key_3 minus Key_0 is 3. The value is final at
        // once, with no tracking phase.
        setObjectValue(Value(double(event->key() - Qt::Key_0)), current.column(), current.row(), false);
        return;
    }
    QTableView::keyPressEvent(event);
}

// A refusal by the controller is answered with a beep, so the key press does not go unnoticed.
void PMAutoCompleteTableView::doDelete()
{
    PMMainController& c = controller();
    if (c.canDeleteSelectedItemsFromCollectionView(collectionView()))
        c.deleteSelectedItemsFromCollectionView(collectionView());
    else
        platform::beep();
}

bool PMAutoCompleteTableView::respondsToAction(const QString& action) const
{
    // Depends on the current selection, so the answer must be asked for anew each time.
    if (action == QLatin1String("delete"))
        return controller().canDeleteSelectedItemsFromCollectionView(collectionView());
    if (action == QLatin1String("selectAll"))
        return true;
    return false;
}

// Does not check whether deleting is allowed; callers have to ask respondsToAction first.
void PMAutoCompleteTableView::performAction(const QString& action, QObject* sender)
{
    Q_UNUSED(sender);
    if (action == QLatin1String("delete"))
        controller().deleteSelectedItemsFromCollectionView(collectionView());
    else if (action == QLatin1String("selectAll"))
        selectAll();
}

// Handles a left press on a cell that acts by itself. True means the press is used up; false lets
// mousePressEvent go on to ordinary row selection, also when the controller refuses the change.
bool PMAutoCompleteTableView::handleCellPress(QMouseEvent* event, int column, int row)
{
    const PMTableColumn* c = tableColumn(column);
    if (!c || event->button() != Qt::LeftButton)
        return false;
    if (c->cell == PMTableColumn::Cell::Rating) {
        if (!controller().libraryWindowController().tableViewShouldEditTableColumn(this, c->identifier, row, false))
            return false;
        selectRow(row);
        // The same offsets as in the delegate's paint, so the point is measured against the stars
        // as drawn.
        const QRectF frame = frameOfCellAtColumn(column, row).adjusted(2, 1, 0, 0);
        PMRatingCell cell;
        const QRectF stars(frame.x(), frame.y() + std::floor((frame.height() - PMRatingCell::cellSize().height()) / 2.0),
                           PMRatingCell::cellSize().width(), PMRatingCell::cellSize().height());
        // From here until the release, a row of 0 or more sends mouse moves to the rating instead
        // of the selection.
        m_trackingRatingRow = row;
        m_trackingRatingColumn = column;
        setObjectValue(Value(cell.valueAtPoint(event->position(), stars)), column, row, true);
        return true;
    }
    if (c->cell == PMTableColumn::Cell::Check) {
        // A disabled box is not drawn, so a press on its place must not switch it either.
        const PMTableCellAppearance a = willDisplayCell(column, row, false);
        if (!a.enabled || !controller().libraryWindowController().tableViewShouldEditTableColumn(this, c->identifier, row, false))
            return false;
        const Value value = objectValue(column, row);
        // On becomes 0; off and the mixed state both become 1, so a click never produces the mixed
        // state.
        setObjectValue(Value(value.toLongLong() > 0 ? 0LL : 1LL), column, row);
        return true;
    }
    if (c->cell == PMTableColumn::Cell::PopUp || c->cell == PMTableColumn::Cell::Choice) {
        if (!controller().libraryWindowController().tableViewShouldEditTableColumn(this, c->identifier, row, false))
            return false;
        // Selected before the menu is built, so the controller's items and actions find the
        // clicked row as the selection.
        selectRow(row);
        std::unique_ptr<QMenu> menu = popUpMenu(column, row);
        // Counts as handled even without a menu, since the row has been selected already.
        if (!menu)
            return true;
        // Every item acts by itself when chosen: the cell's own through their handlers, the
        // controller's (submenus, switches) through their actions.
        const QRect cell = visualRect(m_model->index(row, column));
        // Blocks in the menu's own event loop until it closes; the chosen item's handler runs
        // before the menu is destroyed at the end of this block.
        menu->exec(viewport()->mapToGlobal(cell.bottomLeft()));
        return true;
    }
    return false;
}

void PMAutoCompleteTableView::mousePressEvent(QMouseEvent* event)
{
    m_editingEndKey = 0;
    const QModelIndex index = indexAt(event->position().toPoint());
    // -1 marks a press outside the rows.
    m_clickedRow = index.isValid() ? index.row() : -1;
    m_clickedColumn = index.isValid() ? index.column() : -1;
    // Self-acting cells come first, then the controller's say over selection, and Qt's own
    // selection and dragging last.
    if (index.isValid() && handleCellPress(event, index.column(), index.row()))
        return;
    // The data source may keep a row from being selected (it may scroll instead).
    if (index.isValid() && event->button() == Qt::LeftButton && !controller().libraryWindowController().tableViewShouldSelectRow(this, index.row()))
        return;
    QTableView::mousePressEvent(event);
}

void PMAutoCompleteTableView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_trackingRatingRow >= 0) {
        const QRectF frame = frameOfCellAtColumn(m_trackingRatingColumn, m_trackingRatingRow).adjusted(2, 1, 0, 0);
        const QRectF stars(frame.x(), frame.y(), PMRatingCell::cellSize().width(), frame.height());
        PMRatingCell cell;
        const double value = cell.valueAtPoint(event->position(), stars);
        // Stores only when the value differs from the one held, so small movements do not flood
        // the controller. The mouse is used up either way, and no rows are selected by the drag.
        if (std::abs(value - objectValue(m_trackingRatingColumn, m_trackingRatingRow).toDouble()) > 0.001)
            setObjectValue(Value(value), m_trackingRatingColumn, m_trackingRatingRow, true);
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void PMAutoCompleteTableView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_trackingRatingRow >= 0) {
        const int row = m_trackingRatingRow;
        const int column = m_trackingRatingColumn;
        // Cleared before the final store, so that anything the controller does in response finds
        // the tracking over.
        m_trackingRatingRow = m_trackingRatingColumn = -1;
        // The release stores the final value and ends the edit.
        setObjectValue(objectValue(column, row), column, row, false);
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void PMAutoCompleteTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The clicked cell is worked out again here, because a double click does not go through
    // mousePressEvent.
    const QModelIndex index = indexAt(event->position().toPoint());
    m_clickedRow = index.isValid() ? index.row() : -1;
    m_clickedColumn = index.isValid() ? index.column() : -1;
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    const PMTableColumn* column = tableColumn(index.column());
    // The first press has already acted on these cells; ignoring the second keeps a quick double
    // click from switching a box twice.
    if (column && (column->cell == PMTableColumn::Cell::Check || column->cell == PMTableColumn::Cell::PopUp || column->cell == PMTableColumn::Cell::Choice))
        return;
    if (column && column->editable && (isTextCell(column->cell) || column->cell == PMTableColumn::Cell::Rating)) {
        // The data source decides: edit, or act on the row (the list plays the movie).
        if (controller().libraryWindowController().tableViewShouldEditTableColumn(this, column->identifier, index.row(), true) && isTextCell(column->cell))
            editColumn(index.column(), index.row(), true);
        // Ends here even if no editor opened: the controller was told of the double click by the
        // question above, and calling doDoubleClick as well would make it act twice.
        return;
    }
    doDoubleClick();
}

// Works on the row noted by the mouse handlers, so m_clickedRow has to be up to date before the
// call.
void PMAutoCompleteTableView::doDoubleClick()
{
    controller().libraryWindowController().tableViewDidReceiveDoubleClickInRow(this, m_clickedRow);
}
