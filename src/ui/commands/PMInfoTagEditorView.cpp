/*
 * Builds the editor for a movie selection's tags, properties and notes, and turns clicks, typing
 * and menu choices into calls on the record editor behind it. The shown records form one list,
 * shared through the controller: record 0 fills the one-row tag list, and record n sits in row n -
 * 1 of the property list. A session starts with prepareInfoTagEditorIncludingRating and ends with
 * absorbInfo or infoCancel. Cell edits still open are committed before records change, and the
 * tables are reloaded afterwards, because they do not follow the records by themselves.
 */
#include "ui/commands/PMInfoTagEditorView.h"

#include "library/model/PMInfoTagLists.h"
#include "library/model/PMMainController.h"
#include "ui/library_window/PMTagTables.h"
#include "platform/ResponderChain.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/commands/PMTagEditorTableView.h"
#include "ui/kit/NSFont+PMBackwardsCompatibleSystemFont.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::Value;
namespace R = PMInfoTagRecord;

namespace {

// Looks the text up under this class's name as translation context; a text without a translation
// comes back unchanged.
QString localized(const char* text)
{
    return QCoreApplication::translate("PMInfoTagEditorView", text);
}

// The floor for the notes area, applied both before and after the limit that leaves room for the
// property rows, so that limit cannot push it lower.
constexpr double kMinimumNotesHeight = 55;

// The identifier is the key by which columns are found again, for "Tag" and "Value" when editing
// starts, so a renamed column must be renamed there too.
PMTableColumn column(const char* identifier, const QString& header, PMTableColumn::Cell cell, double width, bool editable)
{
    return PMTableColumn::make(QString::fromLatin1(identifier), header, cell, width, editable);
}

// The filter button's picture: three bars, narrower from top to bottom, in the accent colour
// while the filter is on.
QIcon filterIcon(bool on, const QPalette& palette, double devicePixelRatio)
{
    // The bitmap is sized in device pixels and then told its ratio, so the painting below stays in
    // a 12 by 12 grid: at ratio 2 it holds 24 by 24 pixels.
    QPixmap pixmap(QSize(12, 12) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents; without this the gaps between the bars could show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor color = on ? palette.color(QPalette::Highlight) : palette.color(QPalette::ButtonText);
    // Drawn from the top: the widest bar lies 8.5 points above the bottom.
    painter.fillRect(QRectF(0, 12 - 8.5 - 2, 12, 2), color);
    // The bars start at y = 1.5, 5 and 8.5, an even step of 3.5, and each is centred on x = 6.
    painter.fillRect(QRectF(2, 12 - 5 - 2, 8, 2), color);
    painter.fillRect(QRectF(4, 12 - 1.5 - 2, 4, 2), color);
    return QIcon(pixmap);
}

} // namespace

// The order matters: both lists and the notes widgets must exist before signals and hooks are
// connected, since the handlers use them without null checks.
PMInfoTagEditorView::PMInfoTagEditorView(QWidget* parent)
    : QWidget(parent), m_editor(std::make_unique<PMInfoTagEditor>(PMMainController::mainController()))
{
    setObjectName(QStringLiteral("infoTagEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_tagList = new PMTagEditorTableView(this);
    m_tagList->setObjectName(QStringLiteral("infoTagTagList"));
    m_propertyList = new PMTagEditorTableView(this);
    m_propertyList->setObjectName(QStringLiteral("infoTagPropertyList"));
    // Each list is given the other one, so this has to wait until both are made.
    m_tagList->setSiblingEditorTableView(m_propertyList);
    m_propertyList->setSiblingEditorTableView(m_tagList);
    for (PMTagEditorTableView* table : {m_tagList, m_propertyList}) {
        // Whole rows and one at a time: the code below reads the selection with
        // selectedRows().first(), and selectedRows() reports only rows selected across all
        // columns.
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->verticalHeader()->hide();
        table->setShowGrid(false);
    }
    // This list has a single row, and reloadTables() fixes its height to that row, so it needs
    // neither a header nor scroll bars.
    m_tagList->horizontalHeader()->hide();
    m_tagList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tagList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_tagList);

    m_propertiesContainer = new QWidget(this);
    m_propertiesContainer->setObjectName(QStringLiteral("infoTagPropertiesContainer"));
    auto* properties = new QVBoxLayout(m_propertiesContainer);
    properties->setContentsMargins(0, 0, 0, 0);
    properties->setSpacing(4);
    properties->addWidget(m_propertyList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    m_addButton = new PMOptionalMenuButton(QStringLiteral("+"), m_propertiesContainer);
    m_addButton->setObjectName(QStringLiteral("infoTagAddButton"));
    m_addButton->setToolTip(localized("Add a property (hold for the properties you can add)"));
    m_addButton->setDelegate(this);
    // The action name must be one that respondsToAction() and performAction() know; the menu's
    // items use the same one.
    m_addButton->setAction(QStringLiteral("infoAddTag"));
    m_addButton->setTarget(this);
    m_deleteButton = new QToolButton(m_propertiesContainer);
    m_deleteButton->setObjectName(QStringLiteral("infoTagDeleteButton"));
    m_deleteButton->setText(QStringLiteral("\u2212"));
    m_deleteButton->setToolTip(localized("Delete the selected property (Ctrl or Alt: clear all shown properties)"));
    m_filterButton = new QToolButton(m_propertiesContainer);
    m_filterButton->setObjectName(QStringLiteral("infoTagFilterButton"));
    m_filterButton->setToolTip(localized("Show only the properties that are used"));
    m_filterButton->setAutoRaise(true);
    // The element type is spelled out because the two buttons have different classes, and a plain
    // braced list could not deduce a common one.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{m_addButton, m_deleteButton})
        button->setFixedSize(24, 22);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(m_filterButton);
    properties->addLayout(buttons);
    layout->addWidget(m_propertiesContainer, 1);

    m_notesContainer = new QWidget(this);
    m_notesContainer->setObjectName(QStringLiteral("infoTagNotesContainer"));
    auto* notes = new QVBoxLayout(m_notesContainer);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(2);
    auto* notesHeader = new QHBoxLayout;
    m_notesSwitch = new QCheckBox(localized("Notes"), m_notesContainer);
    m_notesSwitch->setObjectName(QStringLiteral("infoTagNotesSwitch"));
    m_notesSwitch->setToolTip(localized("On: every movie gets these notes. Off: every movie keeps its own."));
    auto* notesLabel = new QLabel(localized("Notes"), m_notesContainer);
    notesHeader->addWidget(m_notesSwitch);
    notesHeader->addWidget(notesLabel);
    notesHeader->addStretch(1);
    notes->addLayout(notesHeader);
    m_notesField = new PMMetaReferenceTextView(m_notesContainer);
    m_notesField->setObjectName(QStringLiteral("infoTagNotesField"));
    m_notesField->document()->setDocumentMargin(3);
    notes->addWidget(m_notesField, 1);
    layout->addWidget(m_notesContainer);
    // The label stands in for the switch while the switch is hidden.
    notesLabel->setVisible(false);
    m_notesLabel = notesLabel;

    // Typing notes means they are meant for every movie.
    connect(m_notesField, &QPlainTextEdit::textChanged, this, [this] {
        // Filling the field in prepareInfoTagEditorIncludingRating() also sends textChanged;
        // without this check, loading notes would turn the switch on as if the user had typed.
        if (m_preparing)
            return;
        // isHidden() tells whether the switch itself was hidden, so the answer is right even while
        // the whole panel is not on screen, where isVisible() would be false.
        if (!m_notesSwitch->isHidden())
            m_notesSwitch->setChecked(true);
        updateInfoTagNotesFieldAndFixAttributes(false);
    });
    // Its height follows its text as the text is laid out.
    connect(m_notesField->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateInfoTagNotesFieldAndFixAttributes(false); });
    // Sent through performAction() with the button as sender, because the Ctrl and Alt keys are
    // looked at there and only for this sender.
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { performAction(QStringLiteral("infoDeleteTag"), m_deleteButton); });
    connect(m_filterButton, &QToolButton::clicked, this, [this] { filterInfoTags(true); });
    for (PMTagEditorTableView* table : {m_tagList, m_propertyList})
        connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateInfoTagButtonsAvailability(); });

    PMMainController& c = controller();
    c.libraryWindowController().setInfoTagTagList(m_tagList);
    c.libraryWindowController().setInfoTagPropertyList(m_propertyList);
    c.libraryWindowController().setInfoTagDeleteButton(m_deleteButton);
    // The hook can outlive the view, as the destructor does not take it back. The guarded pointer
    // turns null with the view, and a late call then does nothing.
    c.tagTables().setUpdateInfoTagButtonsAvailabilityHook([view = QPointer<PMInfoTagEditorView>(this)] {
        if (view)
            view->updateInfoTagButtonsAvailability();
    });
    c.tagTables().setUpdateInfoTagNotesFieldAndFixAttributesHook([view = QPointer<PMInfoTagEditorView>(this)](bool fix) {
        if (view)
            view->updateInfoTagNotesFieldAndFixAttributes(fix);
    });
    // Starts with the layout for a single movie, so the tables have columns before the first
    // movies arrive.
    showStateColumn(false);
    updateInfoTagButtonsAvailability();
}

PMInfoTagEditorView::~PMInfoTagEditorView()
{
    PMMainController& c = controller();
    // Takes back only what still points to this view's own list; if another view has registered
    // its list since, that one stays.
    if (c.libraryWindowController().infoTagTagList() == m_tagList)
        c.libraryWindowController().setInfoTagTagList(nullptr);
    if (c.libraryWindowController().infoTagPropertyList() == m_propertyList)
        c.libraryWindowController().setInfoTagPropertyList(nullptr);
}

PMMainController& PMInfoTagEditorView::controller() const
{
    return m_editor->controller();
}

// ---- Columns and tables --------------------------------------------------------------------

void PMInfoTagEditorView::showStateColumn(bool show)
{
    // The state check box is there only for several movies; the value column takes the room.
    for (PMTagEditorTableView* table : {m_tagList, m_propertyList}) {
        std::vector<PMTableColumn> columns;
        // The name can be edited in the property list only; in the tag list it is fixed.
        columns.push_back(column("Tag", localized("Property"), PMTableColumn::Cell::Text, 120, table == m_propertyList));
        if (show)
            columns.push_back(column("State", QString(), PMTableColumn::Cell::Check, 24, true));
        columns.push_back(column("Value", localized("Values"), PMTableColumn::Cell::Token, 200, true));
        columns.push_back(column("ChooseValue", QString(), PMTableColumn::Cell::PopUp, 22, true));
        // The State column is the only difference between the layouts, so the count tells them
        // apart: 3 without it, 4 with it. An equal count means nothing to change.
        if (table->tableColumns().size() == columns.size())
            continue;
        table->setTableColumns(columns);
        // A section that stretched before keeps its stretched width when it turns fixed:
        // each fixed one is sized again once its mode is set.
        QHeaderView* header = table->horizontalHeader();
        for (int i = 0; i < int(columns.size()); ++i) {
            // The value column takes whatever width the fixed ones leave.
            const bool stretches = columns[size_t(i)].identifier == QLatin1String("Value");
            header->setSectionResizeMode(i, stretches ? QHeaderView::Stretch : QHeaderView::Fixed);
            if (!stretches)
                header->resizeSection(i, int(std::lround(columns[size_t(i)].width)));
        }
    }
}

void PMInfoTagEditorView::reloadTables()
{
    m_tagList->reloadData();
    m_propertyList->reloadData();
    // Measured after the reload and rounded up so the row is not cut: a row of 17.5 with a frame
    // of 1 gives 18 + 2 + 2 = 22.
    const int rowHeight = int(std::ceil(m_tagList->rowHeight()));
    m_tagList->setFixedHeight(rowHeight + 2 * m_tagList->frameWidth() + 2);
}

void PMInfoTagEditorView::prepareInfoTagEditorIncludingRating(const ArrayPtr& movies, bool includingRating)
{
    m_preparing = true;
    // An edit left open from the previous movies has to end while their records are still in
    // place, before the next line replaces them.
    cleanUpCurrentEditor();
    m_editor->prepareInfoTagEditorIncludingRating(movies, includingRating);
    // Must come before the reload, so that the cells are filled for the final set of columns.
    showStateColumn(m_editor->numberOfMovies() > 1);
    reloadTables();
    m_tagList->clearSelection();
    m_propertyList->clearSelection();
    m_notesField->setPlainText(m_editor->notesText());
    // Switch and label are shown in turn, never together. Whether the switch is hidden also
    // decides in absorbInfo() if the notes are applied.
    m_notesSwitch->setVisible(!m_editor->notesSwitchHidden());
    m_notesLabel->setVisible(m_editor->notesSwitchHidden());
    m_notesSwitch->setChecked(m_editor->notesSwitchOn());
    updateInfoTagNotesFieldAndFixAttributes(true);
    updateInfoTagButtonsAvailability();
    // From here on a change of the text counts as the user's typing.
    m_preparing = false;
}

// Commits an open cell edit instead of dropping it, in whichever list has one. Callers run it
// before they touch the records or reload the tables, as the editor belongs to a row that may move
// or vanish.
void PMInfoTagEditorView::cleanUpCurrentEditor()
{
    for (PMTagEditorTableView* table : {m_tagList, m_propertyList})
        if (table->isEditing())
            table->commitEditing();
}

void PMInfoTagEditorView::absorbInfo(const std::optional<long long>& rating)
{
    cleanUpCurrentEditor();
    std::optional<QString> notes;
    // A hidden switch counts as on. With a visible switch that is off, no value is passed; with it
    // on and the field empty, an empty text is passed, which is not the same as none.
    if (m_notesSwitch->isHidden() || m_notesSwitch->isChecked())
        notes = m_notesField->toPlainText();
    m_editor->absorbInfoTags(notes, rating);
}

void PMInfoTagEditorView::releaseInfoTagEditorState()
{
    // Unlike infoCancel(), this leaves an open cell edit alone and passes false. The reload
    // follows so the tables stop showing the records just let go.
    m_editor->forgetInfoTagEditorState(false);
    reloadTables();
}

void PMInfoTagEditorView::infoCancel()
{
    // Closes an open cell before its record goes; the state is forgotten only after that.
    cleanUpCurrentEditor();
    m_editor->forgetInfoTagEditorState(true);
    reloadTables();
}

void PMInfoTagEditorView::focusPropertyList()
{
    m_propertyList->setFocus(Qt::OtherFocusReason);
}

// ---- Adding, deleting, filtering -----------------------------------------------------------

void PMInfoTagEditorView::selectRecord(const DictionaryPtr& record, bool edit, bool newProperty)
{
    const ArrayPtr shown = controller().infoTagLists().filteredInfoTags();
    // Searched by identity, so another record with equal contents is not taken for this one. A
    // null record, or one the filter leaves out, gives -1 and nothing is selected.
    const qsizetype index = shown && record ? shown->indexOfIdentical(record.get()) : -1;
    if (index < 0)
        return;
    // Record 0 is row 0 of the tag list; record 3, for example, is row 2 of the property list.
    PMTagEditorTableView* table = index == 0 ? m_tagList : m_propertyList;
    const int row = index == 0 ? 0 : int(index - 1);
    table->selectRow(row);
    table->scrollTo(table->tableModel()->index(row, 0));
    table->setFocus(Qt::OtherFocusReason);
    if (!edit)
        return;
    // Editing starts on the next turn, if nothing else happened meanwhile.
    QTimer::singleShot(0, table, [this, table, row, newProperty] {
        // The selection, the focus of editing or the visibility may have changed before this turn,
        // so each is checked again; otherwise an editor could open on a row the user has already
        // left.
        if (!isVisible() || m_tagList->isEditing() || m_propertyList->isEditing() || !table->selectionModel()
            || !table->selectionModel()->isRowSelected(row, QModelIndex()))
            return;
        // A new property starts with its name, an existing one with its value. The tag list starts
        // with the value even for a new record, since its name cannot be edited.
        const int column = table->columnWithIdentifier(newProperty && table == m_propertyList ? QStringLiteral("Tag") : QStringLiteral("Value"));
        if (column >= 0)
            table->editColumn(column, row, true);
    });
}

// An empty name is what arrives when the button itself is pressed, or a menu item carries no name;
// the editor then decides what to add.
void PMInfoTagEditorView::infoAddTag(const QString& tagName)
{
    cleanUpCurrentEditor();
    bool isNew = false;
    const DictionaryPtr record = m_editor->infoAddTag(tagName, &isNew);
    reloadTables();
    updateInfoTagNotesFieldAndFixAttributes(false);
    // Only after the reload does an added record have a row to select. isNew picks the cell in
    // which editing starts.
    selectRecord(record, true, isNew);
    updateInfoTagButtonsAvailability();
}

void PMInfoTagEditorView::infoDeleteTag(bool clearAll)
{
    // Returns early because infoClearTags() commits open edits and refreshes everything itself.
    if (clearAll) {
        infoClearTags();
        return;
    }
    cleanUpCurrentEditor();
    const ArrayPtr shown = controller().infoTagLists().filteredInfoTags();
    if (!shown)
        return;
    // A selection in the tag list wins over one in the property list;
    // canDeleteSelectedInfoTagListItem() checks in the same order, so the button's state fits what
    // gets deleted.
    if (m_tagList->selectionModel()->hasSelection()) {
        m_editor->deleteInfoTag(shown->value(0).dictionary(), false);
        m_tagList->reloadData();
    } else if (!m_propertyList->selectionModel()->selectedRows().isEmpty()) {
        // The row is read before the selection is cleared, and the record is taken from the list
        // as it was before the deletion: row 2 stands for record 3.
        const int row = m_propertyList->selectionModel()->selectedRows().first().row();
        m_propertyList->clearSelection();
        m_editor->deleteInfoTag(shown->value(row + 1).dictionary(), false);
        m_propertyList->reloadData();
        updateInfoTagNotesFieldAndFixAttributes(false);
        // The row above takes over the selection, so deleting row 3 selects row 2 and repeated
        // deletes walk upwards. After deleting row 0 nothing is selected.
        if (row > 0) {
            m_propertyList->selectRow(row - 1);
            m_propertyList->scrollTo(m_propertyList->tableModel()->index(row - 1, 0));
            m_propertyList->setFocus(Qt::OtherFocusReason);
        }
    }
    updateInfoTagButtonsAvailability();
}

void PMInfoTagEditorView::infoClearTags()
{
    cleanUpCurrentEditor();
    m_tagList->clearSelection();
    m_propertyList->clearSelection();
    // Works on the shown records, as its name in the editor says; the selection is dropped first
    // because its rows may not survive.
    m_editor->clearShownInfoTags();
    reloadTables();
    updateInfoTagButtonsAvailability();
    updateInfoTagNotesFieldAndFixAttributes(false);
}

void PMInfoTagEditorView::filterInfoTags(bool toggle)
{
    // Remembered now, because committing ends the edit and the focus is to return only if the user
    // was typing in this list.
    const bool wasEditing = m_propertyList->isEditing();
    if (wasEditing)
        m_propertyList->commitEditing();
    // The record is kept, not its row, since filtering shifts rows. It must be read after the
    // commit and before the filter changes the list.
    DictionaryPtr selected;
    const ArrayPtr before = controller().infoTagLists().filteredInfoTags();
    if (!m_propertyList->selectionModel()->selectedRows().isEmpty() && before)
        selected = before->value(m_propertyList->selectionModel()->selectedRows().first().row() + 1).dictionary();
    m_editor->filterInfoTags(toggle);
    m_propertyList->reloadData();
    const ArrayPtr after = controller().infoTagLists().filteredInfoTags();
    const qsizetype index = selected && after ? after->indexOfIdentical(selected.get()) : -1;
    // Index 0 belongs to the tag list, so only 1 and up can be a property row. A record in row 4
    // that moves to index 2 is selected again in row 1; one filtered out leaves no selection.
    if (index >= 1) {
        m_propertyList->selectRow(int(index - 1));
        m_propertyList->scrollTo(m_propertyList->tableModel()->index(int(index - 1), 0));
        if (wasEditing)
            m_propertyList->setFocus(Qt::OtherFocusReason);
    } else {
        m_propertyList->clearSelection();
    }
    updateInfoTagButtonsAvailability();
}

// Finds the record infoDeleteTag() would act on and asks the editor about it. Without a list or a
// selection the answer is false.
bool PMInfoTagEditorView::canDeleteSelectedInfoTagListItem() const
{
    const ArrayPtr shown = controller().infoTagLists().filteredInfoTags();
    DictionaryPtr selected;
    if (shown && m_tagList->selectionModel()->hasSelection())
        selected = shown->value(0).dictionary();
    else if (shown && !m_propertyList->selectionModel()->selectedRows().isEmpty())
        selected = shown->value(m_propertyList->selectionModel()->selectedRows().first().row() + 1).dictionary();
    return selected && m_editor->canDeleteInfoTag(selected);
}

void PMInfoTagEditorView::updateInfoTagFilterButtonImage(bool on)
{
    // Drawn anew on each call, so it takes up the current palette and screen ratio.
    m_filterButton->setIcon(filterIcon(on, palette(), devicePixelRatioF()));
}

void PMInfoTagEditorView::updateInfoTagButtonsAvailability()
{
    m_deleteButton->setEnabled(canDeleteSelectedInfoTagListItem());
    m_filterButton->setVisible(m_editor->filterButtonVisible());
    // The filter's state belongs to the editor class, not to one instance, so it is read without
    // m_editor.
    updateInfoTagFilterButtonImage(PMInfoTagEditor::filterIsOn());
}

void PMInfoTagEditorView::updateInfoTagNotesFieldAndFixAttributes(bool fixAttributes)
{
    if (fixAttributes) {
        // The regular system font (a light weight read as a placeholder's grey), in the
        // text colour of the palette.
        const QFont font = PMSystemFontOfSize(11);
        m_notesField->setFont(font);
        m_notesField->document()->setDefaultFont(font);
    }
    // As tall as its text, at least 55 points; beyond a quarter of the editor only as far
    // as the property list keeps room for its rows.
    const QTextDocument* document = m_notesField->document();
    // The plain text layout measures its height in lines.
    const double textHeight = document->size().height() * QFontMetricsF(m_notesField->font()).lineSpacing() + 2 * document->documentMargin();
    // What the container needs besides the field, such as the switch's row. Before the first
    // layout the difference can be negative, hence the lower bound of 0 in the next line.
    const double chrome = m_notesContainer->height() - m_notesField->height();
    double wanted = std::ceil(textHeight + 2 * m_notesField->frameWidth() + std::max(0.0, chrome));
    wanted = std::max(wanted, kMinimumNotesHeight);
    const double quarter = std::floor(height() / 4.0);
    if (wanted > quarter) {
        // Room for one row is kept even when there are no properties, so the list does not
        // disappear behind long notes.
        const qsizetype rows = std::max<qsizetype>(1, m_propertyList->numberOfRows());
        const double rowsHeight = rows * m_propertyList->rowHeight() + m_propertyList->horizontalHeader()->height() + 2 * m_propertyList->frameWidth();
        const double combined = m_notesContainer->height() + m_propertyList->height();
        // Say the editor is 400 high, so the quarter is 100, the notes want 180, and notes and
        // list together have 320. If the rows need 114, 206 is left and 180 stands. If they need
        // 186, the notes get 134. If they need 294, only 26 is left and the quarter applies.
        wanted = std::max(wanted > combined - rowsHeight ? std::max(quarter, combined - rowsHeight) : wanted, kMinimumNotesHeight);
    }
    // Compared with the minimum height because setFixedHeight() sets it. Skipping equal heights
    // also keeps the layout and the document's size signal from setting each other off without
    // end.
    if (std::abs(wanted - m_notesContainer->minimumHeight()) > 0.1)
        m_notesContainer->setFixedHeight(int(wanted));
}

void PMInfoTagEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The quarter limit depends on the view's height, so the notes have to be measured again.
    updateInfoTagNotesFieldAndFixAttributes(false);
}

// ---- The add button's menu -----------------------------------------------------------------

QMenu* PMInfoTagEditorView::menuForOptionalMenuButton(PMOptionalMenuButton* button)
{
    if (button != m_addButton)
        return nullptr;
    // Asked for at each opening, since the properties that can be added change with the edits. No
    // entries means no menu.
    const std::vector<PMInfoAddMenuEntry> entries = m_editor->addMenuEntries();
    if (entries.empty())
        return nullptr;
    // One menu is made and reused; clear() deletes the actions it owns, so items from an earlier
    // opening must not be kept elsewhere.
    if (!m_addMenu)
        m_addMenu = new QMenu(localized("Add"), this);
    m_addMenu->clear();
    for (const PMInfoAddMenuEntry& entry : entries) {
        if (entry.separator) {
            m_addMenu->addSeparator();
            continue;
        }
        QAction* item = m_addMenu->addAction(entry.title);
        platform::setMenuItemAction(item, QStringLiteral("infoAddTag"), this);
        // The title is for display only; the action reads this name. An entry without one behaves
        // like a plain press of the button.
        if (!entry.tagName.isEmpty())
            platform::setMenuItemRepresentedObject(item, Value(entry.tagName));
    }
    return m_addMenu;
}

std::optional<bool> PMInfoTagEditorView::waitForMenuForOptionalMenuButton(PMOptionalMenuButton* button)
{
    // No value means the button is not ours, which differs from a plain false given by the editor.
    if (button != m_addButton)
        return std::nullopt;
    return m_editor->waitForAddMenu();
}

// ---- Actions ---------------------------------------------------------------------------------

bool PMInfoTagEditorView::respondsToAction(const QString& action) const
{
    // Has to list the same names that performAction() handles; a name missing here would be
    // refused, and one missing there would do nothing.
    return action == QLatin1String("infoAddTag") || action == QLatin1String("infoDeleteTag") || action == QLatin1String("infoClearTags")
           || action == QLatin1String("filterInfoTags");
}

// What the sender means depends on the action: a menu item names the tag to add, the delete button
// allows the modifier keys, and for the filter it only matters whether there is one.
void PMInfoTagEditorView::performAction(const QString& action, QObject* sender)
{
    if (action == QLatin1String("infoAddTag")) {
        const auto* item = qobject_cast<QAction*>(sender);
        // The cast gives null when the button itself is the sender, and the name is then empty.
        infoAddTag(item ? platform::menuItemRepresentedObject(item).string() : QString());
    } else if (action == QLatin1String("infoDeleteTag")) {
        // Ctrl as well as Alt: Alt+click seldom gets past an X11 window manager.
        infoDeleteTag(sender == m_deleteButton && (QApplication::keyboardModifiers() & (Qt::AltModifier | Qt::ControlModifier)));
    } else if (action == QLatin1String("infoClearTags")) {
        infoClearTags();
    } else if (action == QLatin1String("filterInfoTags")) {
        // Any sender asks for a toggle; a call without one passes false.
        filterInfoTags(sender != nullptr);
    }
}
