/*
 * Holds back presses on the last column to tell quick clicks from ordinary ones, and offers meta
 * references for the cell being edited. A qualifying press is cloned and kept from the base table:
 * a release before the timer fires reports the value 1 for the pressed cell to the library window
 * controller, while the timer or a further press hands the clone to the base table. During
 * editing, the event filter watches the field editor and opens the reference menu, whose choice is
 * inserted into the edited text. Taking focus or handling a press also clears the sibling's
 * selection.
 */
#include "ui/commands/PMTagEditorTableView.h"

#include "library/model/PMInfoTagLists.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

using platform::Value;

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("PMTagEditorTableView", text);
}

} // namespace

PMTagEditorTableView::PMTagEditorTableView(QWidget* parent) : PMAutoCompleteTableView(parent) {}

PMTagEditorTableView::~PMTagEditorTableView() = default;

void PMTagEditorTableView::deselectSibling()
{
    if (_siblingEditorTableView && _siblingEditorTableView->selectionModel())
        _siblingEditorTableView->clearSelection();
}

// ---- Meta references ---------------------------------------------------------------------

QString PMTagEditorTableView::excludedTag() const
{
    const PMMainController& c = controller();
    if (!c.infoTagLists().filteredInfoTags())
        return {};
    // Both tables index one filtered list: record 0 is the tag list's single row and the property
    // list's rows follow it, so property row 3 is record 4. With no edited cell in the property
    // list the index stays -1 and the answer is a null string.
    qsizetype index = -1;
    if (this == c.libraryWindowController().infoTagTagList().data())
        index = 0;
    else if (editedIndex().isValid())
        index = editedIndex().row() + 1;
    const platform::DictionaryPtr record = index >= 0 ? c.infoTagLists().filteredInfoTags()->value(index).dictionary() : nullptr;
    return record ? record->value(QStringLiteral("Tag")).string() : QString();
}

void PMTagEditorTableView::insertMetaReference(QAction* item)
{
    if (!item)
        return;
    const Value object = platform::menuItemRepresentedObject(item);
    if (object.isString())
        insertTokenEditingString(object.string());
}

QMenu* PMTagEditorTableView::metaReferenceMenu(QMenu* menu)
{
    return populateMetaReferenceMenu(menu, window(), excludedTag(), [this](const QString& reference) { insertTokenEditingString(reference); });
}

bool PMTagEditorTableView::validateMenuItem(QAction* item)
{
    // Actions other than the reference one count as valid without asking the base class. For the
    // reference item, the submenu is filled again at each validation, because the excluded tag
    // depends on the cell being edited at that moment.
    if (!item || platform::menuItemAction(item) != QLatin1String("insertMetaReference"))
        return true;
    if (item->menu())
        metaReferenceMenu(item->menu());
    return !tokenEditingColumnIdentifier().isEmpty();
}

bool PMTagEditorTableView::respondsToAction(const QString& action) const
{
    if (action == QLatin1String("insertMetaReference"))
        return !tokenEditingColumnIdentifier().isEmpty();
    return PMAutoCompleteTableView::respondsToAction(action);
}

void PMTagEditorTableView::performAction(const QString& action, QObject* sender)
{
    if (action == QLatin1String("insertMetaReference")) {
        insertMetaReference(qobject_cast<QAction*>(sender));
        return;
    }
    PMAutoCompleteTableView::performAction(action, sender);
}

bool PMTagEditorTableView::popUpMetaReferenceMenu()
{
    if (tokenEditingColumnIdentifier().isEmpty())
        return false;
    QMenu menu(this);
    metaReferenceMenu(&menu);
    // The offset moves the menu 27 pixels left of the cell's bottom right corner and 2 below it: a
    // corner at (200, 40) opens the menu at (173, 42).
    const QRect cell = visualRect(editedIndex());
    menu.exec(viewport()->mapToGlobal(cell.bottomRight() - QPoint(27, -2)));
    return true;
}

bool PMTagEditorTableView::eventFilter(QObject* watched, QEvent* event)
{
    QLineEdit* editor = fieldEditor();
    if (editor && watched == editor && !tokenEditingColumnIdentifier().isEmpty()) {
        if (event->type() == QEvent::ContextMenu) {
            // The editor's own commands, then the references it may take.
            auto* contextEvent = static_cast<QContextMenuEvent*>(event);
            // The caller owns the menu Qt creates here, so the unique_ptr deletes it, together
            // with the submenu, once exec returns. Answering true keeps the line edit from opening
            // its standard menu as well.
            std::unique_ptr<QMenu> menu(editor->createStandardContextMenu());
            menu->addSeparator();
            metaReferenceMenu(menu->addMenu(localized("Insert Reference")));
            menu->exec(contextEvent->globalPos());
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Shift is not tested, since many keyboard layouts need it to type a plus.
            if (key->key() == Qt::Key_Plus && (key->modifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::MetaModifier))
                return popUpMetaReferenceMenu();
        }
    }
    return PMAutoCompleteTableView::eventFilter(watched, event);
}

// ---- Editing -------------------------------------------------------------------------------

bool PMTagEditorTableView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Set before the base call, so that code running while the editor is prepared can ask
    // editedRow(). It goes back to -1 whether or not editing began; later code has to use
    // editedIndex() instead.
    _editedRow = index.isValid() ? index.row() : -1;
    const bool began = PMAutoCompleteTableView::edit(index, trigger, event);
    // The text being edited reads from its natural side, whatever the cell's alignment.
    if (began && fieldEditor())
        fieldEditor()->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    _editedRow = -1;
    return began;
}

// ---- Mouse and keys ----------------------------------------------------------------------

void PMTagEditorTableView::focusInEvent(QFocusEvent* event)
{
    PMAutoCompleteTableView::focusInEvent(event);
    deselectSibling();
}

void PMTagEditorTableView::mousePressEvent(QMouseEvent* event)
{
    // A press still waiting is delivered first, so that the new one cannot overwrite it and the
    // base table sees both in order.
    if (m_heldPress)
        forwardHeldPress();
    const QModelIndex index = indexAt(event->position().toPoint());
    // 1. Below the last row: nothing is selected in either table.
    if (numberOfRows() >= 1 && !index.isValid()) {
        // The base table does not see this press. An empty table skips this branch and leaves the
        // press to the later steps.
        clearSelection();
        deselectSibling();
        return;
    }
    // 2. The last column, when the values pop up after a delay unless Alt is held (or the
    // other way round): a quick click offers the row's values. Ctrl counts as Alt: most X11
    // window managers keep Alt+click for moving windows and never pass it on.
    const int lastColumn = int(tableColumns().size()) - 1;
    if (index.isValid() && index.column() == lastColumn && event->button() == Qt::LeftButton) {
        const bool delayed = prefs::get(prefs::keys::PopUpPropertyValuesAfterDelay);
        const bool alt = event->modifiers() & (Qt::AltModifier | Qt::ControlModifier);
        // With the delay preference on, a plain click is held and an Alt or Ctrl click goes
        // straight to the table; with it off, the two swap.
        if (delayed != alt) {
            // Qt's event is valid only during this call, so a clone is kept for a later replay.
            m_heldPress.reset(event->clone());
            m_heldColumn = index.column();
            m_heldRow = index.row();
            m_quickClickTimer.start(kQuickClickInterval, [this] { forwardHeldPress(); });
            event->accept();
            return;
        }
    }
    // 3. Everything else as the table does it.
    PMAutoCompleteTableView::mousePressEvent(event);
    deselectSibling();
}

void PMTagEditorTableView::forwardHeldPress()
{
    m_quickClickTimer.stop();
    // Moving the press out first ends the waiting state before the base table runs, so mouse moves
    // reach it again. A second call finds null and does nothing.
    std::unique_ptr<QMouseEvent> press = std::move(m_heldPress);
    if (!press)
        return;
    // Held too long: the press selects, drags or edits as any other.
    PMAutoCompleteTableView::mousePressEvent(press.get());
    deselectSibling();
}

void PMTagEditorTableView::mouseMoveEvent(QMouseEvent* event)
{
    // The base table has not seen the press yet, so a move passed on now would arrive without its
    // beginning.
    if (m_heldPress)
        return; // still waiting for the release
    PMAutoCompleteTableView::mouseMoveEvent(event);
}

void PMTagEditorTableView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_heldPress && event->button() == Qt::LeftButton) {
        // The timer is stopped and the press dropped before the data source is called, so nothing
        // running inside that call can replay it. The cell is the one remembered from the press,
        // wherever the pointer is now. A release after 0.1 seconds ends here; one after 0.3 finds
        // no held press and goes to the base table.
        m_quickClickTimer.stop();
        m_heldPress.reset();
        const QString identifier = identifierOfColumn(m_heldColumn);
        controller().libraryWindowController().tableViewSetObjectValue(this, Value(1LL), identifier, m_heldRow);
        deselectSibling();
        event->accept();
        return;
    }
    PMAutoCompleteTableView::mouseReleaseEvent(event);
}
