/*
 * Edits text that mixes plain characters with references such as `<?meta:name?>`, painting the
 * references as pills while QLineEdit keeps the raw text. That raw text is the only model: runs
 * and pieces are cut from it again whenever something is painted, clicked or measured, and caret,
 * selection and undo count its raw characters. Paste, copy, cut and drop go through
 * PMTokenFieldDelegate, which picks the rules by the field's class. The field with the menu widget
 * adds a reference menu, a height that follows the wrapped pieces and a short memory of the caret
 * around clicks. The notes view shares the reference menu alone.
 */
#include "ui/commands/PMMetaReferenceTokenField.h"

#include "foundation/NSString+PMHelpManager.h"
#include "foundation/PMCSVParser.h"
#include "library/model/PMMainController.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/EventClock.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMTableCells.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtGui/QStyleHints>
#include <QtGui/QTextLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>

#include <memory>

namespace {

// The plain texts a pasteboard or drag holds (one here: Qt keeps one text per drag).
QStringList plainStrings(const QMimeData& pasteboard)
{
    QStringList strings;
    if (pasteboard.hasText())
        strings << pasteboard.text();
    return strings;
}

QString localized(const char* text)
{
    return QCoreApplication::translate("PMMetaReferenceTokenField", text);
}

// Builds the raw form that menu items are compared with: "notes" gives "<?meta:notes?>".
QString metaReference(const QString& name)
{
    return QStringLiteral("<?meta:%1?>").arg(name);
}

} // namespace

// ---- The reference menu ------------------------------------------------------------------

QMenu* populateMetaReferenceMenu(QMenu* menu, QWidget* forWindow, const QString& excludedTag,
                                 const std::function<void(const QString& reference)>& insert)
{
    // A menu made here has no parent, so the caller has to delete it. A menu passed in is emptied
    // first, which lets the same one be filled again on each opening.
    if (!menu)
        menu = new QMenu(localized("Meta"));
    menu->clear();
    // The controller's menu of references, its items inserting here instead of sending
    // an action; the notes are no reference a field takes.
    PMMainController::mainController().populateMetaReferenceMenu(menu, forWindow, QString(), nullptr, platform::Value(excludedTag));
    // actions() returns a copy of the list, so items can be taken out of the menu inside the loop.
    for (QAction* item : menu->actions()) {
        const QString reference = platform::menuItemRepresentedObject(item).string();
        if (reference.isEmpty())
            continue;
        if (reference.compare(metaReference(QStringLiteral("notes")), Qt::CaseInsensitive) == 0) {
            menu->removeAction(item);
            // removeAction only detaches the item; deleteLater frees it once control is back in
            // the event loop.
            item->deleteLater();
            continue;
        }
        // The handler holds its own copy of the reference, since it runs long after this loop.
        // Without `insert` the item stays as the controller set it up.
        if (insert)
            platform::setMenuItemHandler(item, [insert, reference](QAction*) { insert(reference); });
    }
    // Taking out the notes item can leave a separator at the top. Leading separators go until a
    // real item comes first or the menu is empty.
    while (!menu->actions().isEmpty() && menu->actions().constFirst()->isSeparator())
        menu->removeAction(menu->actions().constFirst());
    return menu;
}

// ---- The caret kept after a click --------------------------------------------------------

void PMSelectionMemory::remember(int location, int length, double now)
{
    // A bare caret is kept as length 0. `now` has to come from the same clock as the one later
    // passed to rangeToRestore, because the two are subtracted.
    _previousSelectedRange = {location, length};
    _previousSelectedRangeTimestamp = now;
}

std::optional<std::pair<int, int>> PMSelectionMemory::rangeToRestore(bool editing, bool wholeTextSelected, int textLength, double now)
{
    std::optional<std::pair<int, int>> range;
    const auto [location, length] = _previousSelectedRange;
    // A location of -1 means nothing is remembered. With {4, 3} remembered at 10.0 and a text of 9
    // characters, a select-all at 10.6 gives the range back, as 4 + 3 is within 9. At 11.0 the
    // difference is no longer below 1.0 and the select-all stands.
    if (editing && location >= 0 && now - _previousSelectedRangeTimestamp < 1.0 && wholeTextSelected && location + length <= textLength)
        range = _previousSelectedRange;
    // Forgotten after one question whatever the answer, so a second select-all right after the
    // first does select everything.
    _previousSelectedRange = {-1, 0};
    return range;
}

QString emptyTokenizingCharacterSet()
{
    static const QString empty;
    return empty;
}

// ---- Values -------------------------------------------------------------------------------

PMMetaReferenceAwareTokenField::PMMetaReferenceAwareTokenField(QWidget* parent) : QLineEdit(parent)
{
    // The line edit's own caret is not drawn over pills, so the field blinks its own.
    connect(&m_caretBlink, &QTimer::timeout, this, [this] {
        // The phase flips even when no pills are shown, but the repaint is skipped then, because
        // QLineEdit draws its own caret in that case.
        m_caretShown = !m_caretShown;
        if (editsWithPills())
            update();
    });
    auto showCaret = [this] {
        m_caretShown = true;
        // Starting a running timer begins its interval anew, so the caret stays visible for a full
        // phase after a move or an edit. A stopped timer is left alone: it belongs to a field
        // without focus or to a system setting without blinking.
        if (m_caretBlink.isActive())
            m_caretBlink.start();
    };
    connect(this, &QLineEdit::cursorPositionChanged, this, showCaret);
    connect(this, &QLineEdit::textChanged, this, showCaret);
}

// Puts the tokens on the pasteboard as one CSV text. On false the pasteboard has not been touched,
// and copySelectedTokens relies on that to leave the clipboard as it was.
bool PMMetaReferenceAwareTokenField::writeRepresentedObjects(const QStringList& tokens, QMimeData& toPasteboard)
{
    const QString text = PMCSVStringWithFields(tokens, QString(), true);
    if (text.isEmpty())
        return false;
    toPasteboard.setText(text);
    return true;
}

// Collects the values in their first order and drops repeats: a, b, a gives a, b. It can also edit
// the field itself, so a paste must call it just once.
QStringList PMMetaReferenceAwareTokenField::readFromPasteboard(const QMimeData& pasteboard, QWidget* controlView)
{
    QStringList fields;
    QSet<QString> seen;
    for (const QString& string : plainStrings(pasteboard))
        for (const QString& field : cachedCSVFields(string))
            if (!seen.contains(field)) {
                seen.insert(field);
                fields << field;
            }
    // One plain value pasted over a selection goes into the text being edited.
    auto* editor = qobject_cast<QLineEdit*>(controlView);
    // The second parse matters for a value that held a comma inside quotes: the field a,b would
    // fall into two values if inserted bare. It takes the token path instead, where the text is
    // built as CSV again.
    if (fields.size() == 1 && editor && editor->hasFocus() && editor->hasSelectedText() && !firstMetaReferenceWithRange(fields.first())
        && cachedCSVFields(fields.first()).size() == 1) {
        editor->insert(fields.first());
        // The value is already in the field here. The marker stands last because shouldAddObjects
        // decides by the last entry whether the list is refused.
        return {fields.first(), insertedTextMarker()};
    }
    return fields;
}

QStringList PMMetaReferenceAwareTokenField::shouldAddObjects(const QStringList& tokens)
{
    // An empty last entry refuses the whole list, not just that entry: "a" followed by an empty
    // string gives nothing, while an empty string followed by "a" passes unchanged.
    if (!tokens.isEmpty() && tokens.last().isEmpty())
        return {};
    return tokens;
}

QStringList PMMetaReferenceAwareTokenField::tokensOfText(const QString& value) const
{
    return value.trimmed().isEmpty() ? QStringList() : cachedCSVFields(value);
}

QString PMMetaReferenceAwareTokenField::textForInsertedTokens(const QStringList& tokens) const
{
    QString inserted = PMCSVStringWithFields(tokens, QString(), true);
    // A value typed before the caret stays a value of its own.
    const QString before = text().left(hasSelectedText() ? selectionStart() : cursorPosition()).trimmed();
    if (!inserted.isEmpty() && !before.isEmpty() && !before.endsWith(u','))
        inserted.prepend(QStringLiteral(", "));
    return inserted;
}

// The common way in for the paste key, the context menu, the middle button and drops. True means
// this function inserted text; false also covers the case in which reading the pasteboard has
// already put the value in.
bool PMMetaReferenceAwareTokenField::pasteTokensFromMimeData(const QMimeData& data)
{
    if (isReadOnly())
        return false;
    const QStringList tokens = PMTokenFieldDelegate::tokenFieldShouldAddObjects(this, PMTokenFieldDelegate::tokenFieldReadFromPasteboard(this, data));
    if (tokens.isEmpty())
        return false; // nothing, or already put in by the reading
    QString inserted = textForInsertedTokens(tokens);
    // One line: a pasted line break would end up in a name.
    for (QChar& ch : inserted)
        if (ch == u'\n' || ch == u'\r' || ch == u'\t')
            ch = u' ';
    if (inserted.isEmpty())
        return false;
    // insert() replaces a selection and can be undone, which setText could not offer.
    insert(inserted);
    return true;
}

bool PMMetaReferenceAwareTokenField::copySelectedTokens()
{
    // Text shown in another echo mode, such as a password, is never put on the clipboard from
    // here.
    if (!hasSelectedText() || echoMode() != QLineEdit::Normal)
        return false;
    auto data = std::make_unique<QMimeData>();
    if (!PMTokenFieldDelegate::tokenFieldWriteRepresentedObjects(this, tokensOfText(selectedText()), *data))
        return false;
    // The clipboard takes ownership, hence release(). On the early return above, the unique_ptr
    // frees the data and the old clipboard contents stay.
    QGuiApplication::clipboard()->setMimeData(data.release());
    return true;
}

void PMMetaReferenceAwareTokenField::pasteTokens()
{
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        pasteTokensFromMimeData(*data);
}

void PMMetaReferenceAwareTokenField::cutTokens()
{
    // The selection is deleted only after it was copied, so a refused copy loses no text.
    if (!isReadOnly() && copySelectedTokens())
        del();
}

void PMMetaReferenceAwareTokenField::keyPressEvent(QKeyEvent* event)
{
    // Backspace after a reference and Delete before one take the whole reference, as one
    // step that Undo puts back.
    const bool backward = event->key() == Qt::Key_Backspace;
    if ((backward || event->key() == Qt::Key_Delete) && !hasSelectedText() && !isReadOnly() && editsWithPills()) {
        const int caret = cursorPosition();
        // referenceAround matches positions strictly inside a reference, so the caret is moved one
        // step into the neighbour first. In `ab<?meta:x?>` the reference covers 2 to 12: Backspace
        // at 12 asks for 11 and Delete at 2 asks for 3, and both select all 10 characters.
        // Backspace at 2 asks for 1, finds plain text and falls through to the line edit.
        if (const auto reference = referenceAround(backward ? caret - 1 : caret + 1)) {
            setSelection(reference->first, reference->second);
            del();
            event->accept();
            return;
        }
    }
    // Paste, copy and cut are caught before QLineEdit sees the key; its own handling would move
    // raw text and skip the token rules.
    if (event->matches(QKeySequence::Paste)) {
        pasteTokens();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelectedTokens();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        cutTokens();
        event->accept();
        return;
    }
    // QLineEdit moves by raw characters and can stop inside a reference. The position before the
    // key tells keepCaretOutsideReferences in which direction to leave it.
    const int previous = cursorPosition();
    QLineEdit::keyPressEvent(event);
    keepCaretOutsideReferences(previous);
}

// ---- Editing with pills ---------------------------------------------------------------

bool PMMetaReferenceAwareTokenField::editsWithPills() const
{
    // An opening `<?` is enough, even while the reference is still incomplete. Such a piece is
    // then drawn as plain text by the pill painting.
    return echoMode() == QLineEdit::Normal && text().contains(QLatin1String("<?"));
}

// Returns the start and length, not the end, of the reference that strictly contains the position.
// Both edges count as outside, so a caret may rest there. The offsets are sums of piece lengths
// and hold only as long as the pieces joined together are the text.
std::optional<std::pair<int, int>> PMMetaReferenceAwareTokenField::referenceAround(int position) const
{
    if (!editsWithPills())
        return std::nullopt;
    int start = 0;
    for (const QString& piece : metaReferenceComponents(text())) {
        const int end = start + int(piece.size());
        if (position > start && position < end && firstMetaReferenceWithRange(piece))
            return std::make_pair(start, int(piece.size()));
        if (end >= position)
            break;
        start = end;
    }
    return std::nullopt;
}

// Lays the text out on one unscrolled line starting at x 0. A reference run has a title and no
// layout, a plain run has a layout and no title, so `reference` must be tested before `layout` is
// used.
QList<PMMetaReferenceAwareTokenField::EditingRun> PMMetaReferenceAwareTokenField::editingRuns() const
{
    QList<EditingRun> runs;
    double x = 0;
    int start = 0;
    for (const QString& piece : metaReferenceComponents(text())) {
        EditingRun run;
        run.start = start;
        run.length = int(piece.size());
        run.x = x;
        run.reference = firstMetaReferenceWithRange(piece).has_value();
        if (run.reference) {
            run.title = stringByMakingMetaReferencesReadableWithMetaPrefix(piece, false);
            run.width = PMTokenPillPainter::tokenWidth(run.title, font()) + PMTokenPillPainter::kTokenSpacing;
        } else {
            run.layout = std::make_shared<QTextLayout>(piece, font());
            run.layout->beginLayout();
            QTextLine line = run.layout->createLine();
            // The line is made far wider than a field so that the piece never wraps. The position
            // functions and the painting read lineAt(0) alone and would miss a second line.
            line.setLineWidth(1e6);
            run.layout->endLayout();
            run.width = line.naturalTextWidth();
        }
        x += run.width;
        start += run.length;
        runs.append(std::move(run));
    }
    return runs;
}

double PMMetaReferenceAwareTokenField::xForPosition(const QList<EditingRun>& runs, int position)
{
    for (const EditingRun& run : runs) {
        // A position on the border of two runs belongs to the later one; only the last run answers
        // for its own end. Take `ab`, 15 wide, followed by a pill of 10 characters, 40 wide:
        // position 2 gives 15, position 12 gives 55, and position 7, inside the pill, gives its
        // right edge, 55, as well.
        if (position < run.start + run.length || (position == run.start + run.length && &run == &runs.constLast())) {
            if (run.reference || position <= run.start)
                return position <= run.start ? run.x : run.x + run.width;
            return run.x + run.layout->lineAt(0).cursorToX(position - run.start);
        }
    }
    return runs.isEmpty() ? 0 : runs.constLast().x + runs.constLast().width;
}

int PMMetaReferenceAwareTokenField::positionForX(const QList<EditingRun>& runs, double x, int textLength)
{
    for (const EditingRun& run : runs) {
        if (x >= run.x + run.width)
            continue;
        // The nearer edge of a pill wins, so a click never lands inside a reference. For a pill at
        // 15 with a width of 40 the middle is 35: x 30 gives the position before it, x 40 the one
        // after it.
        if (run.reference)
            return x < run.x + run.width / 2 ? run.start : run.start + run.length;
        return run.start + run.layout->lineAt(0).xToCursor(std::max(0.0, x - run.x));
    }
    return textLength;
}

void PMMetaReferenceAwareTokenField::scrollToCaret(const QList<EditingRun>& runs, double areaWidth, double preeditWidth) const
{
    const double total = (runs.isEmpty() ? 0 : runs.constLast().x + runs.constLast().width) + preeditWidth;
    const double caret = xForPosition(runs, cursorPosition()) + preeditWidth;
    // Scrolls no further than needed to show the caret, keeping one point for its width. With 300
    // points of text in an area of 100, a caret at 250 scrolls to 151. Moving it back to 120 puts
    // it left of the visible part, and the scroll becomes 120. Text that fits the area ends at 0
    // through the limit below.
    if (caret - m_scrollX > areaWidth - 1)
        m_scrollX = caret - areaWidth + 1;
    if (caret - m_scrollX < 0)
        m_scrollX = caret;
    // No room left empty at the end while text is scrolled out at the start.
    m_scrollX = std::max(0.0, std::min(m_scrollX, total + 1 - areaWidth));
}

int PMMetaReferenceAwareTokenField::caretPositionAt(const QPointF& point)
{
    if (!editsWithPills())
        return cursorPositionAt(point.toPoint());
    const QRectF area = pieceArea();
    // The runs are measured without scrolling, so the part scrolled out on the left is added to
    // the point before it is looked up.
    return positionForX(editingRuns(), point.x() - area.left() + m_scrollX, int(text().size()));
}

int PMMetaReferenceAwareTokenField::selectionAnchor() const
{
    if (!hasSelectedText())
        return cursorPosition();
    // QLineEdit keeps the caret at one end of the selection, so the anchor is the other end: for 3
    // to 8 with the caret at 3 the anchor is 8.
    return cursorPosition() == selectionStart() ? selectionEnd() : selectionStart();
}

void PMMetaReferenceAwareTokenField::keepCaretOutsideReferences(int previousPosition)
{
    const int caret = cursorPosition();
    const auto reference = referenceAround(caret);
    if (!reference)
        return;
    // The caret leaves the reference in the direction it was travelling. For a reference from 2 to
    // 12, going from 2 to 3 ends at 12, and going from 12 to 11 ends at 2. No movement counts as
    // forward.
    const int target = caret >= previousPosition ? reference->first + reference->second : reference->first;
    if (hasSelectedText()) {
        const int anchor = selectionAnchor();
        // The length is signed: a target left of the anchor gives a negative one, which leaves the
        // caret at the left end, so further Shift moves go on from there.
        setSelection(anchor, target - anchor);
    } else {
        setCursorPosition(target);
    }
}

void PMMetaReferenceAwareTokenField::paintEditedPills(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = paintPanelAndClipToPieces(painter);
    const QList<EditingRun> runs = editingRuns();
    // Text an input method is composing stands at the caret, what follows moved behind it.
    const double preeditWidth = m_preedit.isEmpty() ? 0 : QFontMetricsF(font()).horizontalAdvance(m_preedit);
    // Has to run before `left` and `caret` are computed, since both depend on the scroll position
    // it settles.
    scrollToCaret(runs, area.width(), preeditWidth);
    const double lineHeight = pieceLineHeight();
    const double top = area.top() + std::floor((area.height() - lineHeight) / 2);
    const double left = area.left() - m_scrollX;
    const double caret = std::round(left + xForPosition(runs, cursorPosition()));
    const bool dark = PMIsDarkMode();
    // Without a selection both ends are -1. No pill then passes the `selected` test, and plain
    // runs are stopped by the check for selectionFrom >= 0.
    const int selectionFrom = hasSelectedText() ? selectionStart() : -1;
    const int selectionTo = hasSelectedText() ? selectionEnd() : -1;
    const QColor textColor = palette().color(isEnabled() ? QPalette::Text : QPalette::PlaceholderText);
    // Draws the whole line moved by `shift`, showing just what falls into `clip`. The clip
    // replaces the area's clip until restore(), and runs outside it are skipped.
    auto drawRuns = [&](double shift, const QRectF& clip) {
        painter.save();
        painter.setClipRect(clip);
        for (const EditingRun& run : runs) {
            const double x = left + shift + run.x;
            if (x > clip.right() || x + run.width < clip.left())
                continue;
            if (run.reference) {
                const QRectF place(x, top, run.width, lineHeight);
                const bool selected = selectionFrom <= run.start && run.start + run.length <= selectionTo;
                if (selected)
                    painter.fillRect(place, palette().color(QPalette::Highlight));
                PMTokenPillPainter::drawTokens(painter,
                                               QRectF(place.left() + PMTokenPillPainter::kTokenSpacing / 2, place.top(),
                                                      place.width() - PMTokenPillPainter::kTokenSpacing, place.height()),
                                               {run.title}, font(), dark, selected);
                continue;
            }
            QList<QTextLayout::FormatRange> selections;
            // The selection is cut to this run and counted from its start. A selection from 5 to
            // 20 over a run from 12 to 16 gives 0 to 4; a run outside it gives `to` no greater
            // than `from`, and nothing is marked.
            const int from = std::max(selectionFrom, run.start) - run.start;
            const int to = std::min(selectionTo, run.start + run.length) - run.start;
            if (selectionFrom >= 0 && to > from) {
                QTextLayout::FormatRange selection;
                selection.start = from;
                selection.length = to - from;
                selection.format.setBackground(palette().color(QPalette::Highlight));
                selection.format.setForeground(palette().color(QPalette::HighlightedText));
                selections << selection;
            }
            painter.setPen(textColor);
            const double textTop = top + (lineHeight - run.layout->lineAt(0).height()) / 2;
            run.layout->draw(&painter, QPointF(x, textTop), selections);
        }
        painter.restore();
    };
    if (m_preedit.isEmpty()) {
        drawRuns(0, area);
    } else {
        // While text is being composed, the line is drawn twice: up to the caret in place, and
        // from the caret on moved right by the width of the composed text. Clipping splits a plain
        // run at the caret without laying it out again, and the underlined text fills the gap.
        drawRuns(0, QRectF(area.left(), area.top(), std::max(0.0, caret - area.left()), area.height()));
        drawRuns(preeditWidth, QRectF(caret + preeditWidth, area.top(), std::max(0.0, area.right() - caret - preeditWidth), area.height()));
        QFont underlined = font();
        underlined.setUnderline(true);
        painter.setFont(underlined);
        painter.setPen(textColor);
        painter.drawText(QRectF(caret, top, preeditWidth + 1, lineHeight), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, m_preedit);
    }
    // A selection hides the caret, as does a read-only field. While composing, it stands behind
    // the composed text.
    if (hasFocus() && !hasSelectedText() && m_caretShown && !isReadOnly())
        painter.fillRect(QRectF(caret + std::round(preeditWidth), top + 1, 1, lineHeight - 2), palette().color(QPalette::Text));
}

void PMMetaReferenceAwareTokenField::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed text is not part of text() until it is committed, so it is kept here for
    // paintEditedPills. An event that ends the composing carries an empty string and closes the
    // gap again.
    m_preedit = event->preeditString();
    QLineEdit::inputMethodEvent(event);
    update();
}

void PMMetaReferenceAwareTokenField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // cursorFlashTime covers a whole cycle of shown and hidden, so each phase gets half: 1000 ms
    // makes a timer of 500 ms. At zero or less the timer is not started and the caret stays shown.
    if (flash > 0)
        m_caretBlink.start(flash / 2);
}

void PMMetaReferenceAwareTokenField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    m_caretBlink.stop();
    // Scroll, composed text and drag belong to one spell of editing. Clearing them makes the next
    // one start at the beginning of the line, with no anchor left over from a drag that lost its
    // release.
    m_scrollX = 0;
    m_preedit.clear();
    m_dragAnchor = -1;
}

void PMMetaReferenceAwareTokenField::mousePressEvent(QMouseEvent* event)
{
    // Without pills the line edit's own mouse handling fits what is drawn. With pills it must not
    // run, as it would place the caret by the width of the raw text.
    if (event->button() != Qt::LeftButton || !editsWithPills()) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    // Placed and extended by the pills' line, never inside a reference.
    const int position = caretPositionAt(event->position());
    // With Shift the far end of the selection stays fixed and becomes the anchor of a following
    // drag. An m_dragAnchor of 0 or more means that a drag is under way.
    if (event->modifiers() & Qt::ShiftModifier) {
        const int anchor = selectionAnchor();
        setSelection(anchor, position - anchor);
        m_dragAnchor = anchor;
    } else {
        setCursorPosition(position);
        m_dragAnchor = position;
    }
    event->accept();
}

void PMMetaReferenceAwareTokenField::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragAnchor < 0 || !(event->buttons() & Qt::LeftButton) || !editsWithPills()) {
        QLineEdit::mouseMoveEvent(event);
        return;
    }
    const int position = caretPositionAt(event->position());
    // Back at the anchor there is nothing to select; setCursorPosition drops the selection and
    // leaves a plain caret.
    if (position != m_dragAnchor)
        setSelection(m_dragAnchor, position - m_dragAnchor);
    else
        setCursorPosition(position);
    event->accept();
}

void PMMetaReferenceAwareTokenField::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !editsWithPills()) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    // A reference is selected whole; in plain text, the word.
    const QRectF area = pieceArea();
    const double x = event->position().x() - area.left() + m_scrollX;
    const QString value = text();
    for (const EditingRun& run : editingRuns()) {
        if (x >= run.x + run.width)
            continue;
        if (run.reference) {
            setSelection(run.start, run.length);
        } else {
            // `from` and `to` start at the character border nearest the click and spread over
            // letters, digits and underscores, but not beyond the run, so the raw characters of a
            // neighbouring reference are never taken in. In `jazz mix` a click at 6 spreads to 5
            // and 8 and selects `mix`. Between two blanks they stay equal and nothing is selected.
            int from = run.start + run.layout->lineAt(0).xToCursor(std::max(0.0, x - run.x));
            int to = from;
            auto inWord = [&](int i) { return value.at(i).isLetterOrNumber() || value.at(i) == u'_'; };
            while (from > run.start && inWord(from - 1))
                --from;
            while (to < run.start + run.length && inWord(to))
                ++to;
            if (to > from)
                setSelection(from, to - from);
        }
        break;
    }
    m_dragAnchor = -1;
    event->accept();
}

void PMMetaReferenceAwareTokenField::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // The menu's Cut, Copy and Paste follow the token rules as the keys do.
    for (QAction* item : menu->actions()) {
        // disconnect returns true just for the item that was wired to that slot. This finds Paste,
        // Copy and Cut without relying on their translated titles, and takes the old action away
        // in the same step.
        if (disconnect(item, &QAction::triggered, this, &QLineEdit::paste))
            connect(item, &QAction::triggered, this, &PMMetaReferenceAwareTokenField::pasteTokens);
        else if (disconnect(item, &QAction::triggered, this, &QLineEdit::copy))
            connect(item, &QAction::triggered, this, [this] { copySelectedTokens(); });
        else if (disconnect(item, &QAction::triggered, this, &QLineEdit::cut))
            connect(item, &QAction::triggered, this, &PMMetaReferenceAwareTokenField::cutTokens);
    }
    // Subclasses add their entries here, before the menu opens. exec() blocks, and the menu is
    // deleted when this function returns.
    extendContextMenu(menu.get());
    menu->exec(event->globalPos());
}

void PMMetaReferenceAwareTokenField::mouseReleaseEvent(QMouseEvent* event)
{
    // An anchor is set only when the press was handled for pills, so other left releases go on to
    // QLineEdit.
    if (event->button() == Qt::LeftButton && m_dragAnchor >= 0) {
        m_dragAnchor = -1;
        // What a drag selected is offered as the primary selection, as in any field.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (hasSelectedText() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
        event->accept();
        return;
    }
    // The middle button pastes the primary selection, through the same rules.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        if (const QMimeData* data = clipboard->mimeData(QClipboard::Selection)) {
            // With the selection gone, the text goes in at the click and replaces nothing. It also
            // keeps readFromPasteboard from inserting a value by itself, since that path needs a
            // selection.
            deselect();
            setCursorPosition(caretPositionAt(event->position()));
            pasteTokensFromMimeData(*data);
        }
        // Accepted even if nothing was pasted. The base handler must not follow, or it could paste
        // the primary selection a second time.
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void PMMetaReferenceAwareTokenField::dropEvent(QDropEvent* event)
{
    // Text moved within the field stays the field's own business.
    if (event->source() == this || isReadOnly() || !event->mimeData()->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    // As with the middle button: the drop goes in where it was released, a selection elsewhere
    // stays in the text, and reading the data cannot insert by itself.
    deselect();
    setCursorPosition(caretPositionAt(event->position()));
    if (pasteTokensFromMimeData(*event->mimeData())) {
        // Reporting a copy keeps a source that offered a move from deleting its own text.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setFocus(Qt::MouseFocusReason);
    } else {
        event->ignore();
    }
}

void PMMetaReferenceAwareTokenField::setObjectValue(const QStringList& tokens)
{
    setText(PMCSVStringWithFields(tokens, QString(), true));
}

QString PMMetaReferenceAwareTokenField::displayStringForToken(const QString& token) const
{
    return stringByMakingMetaReferencesReadableWithMetaPrefix(token, true);
}

// The rectangle that holds the pieces, free of frame and trailing widget. Painting, hit testing
// and the height calculation all take it from here; if they measured differently, clicks would
// miss what is drawn and lines would wrap at another width than the one painted.
QRectF PMMetaReferenceAwareTokenField::pieceArea() const
{
    QStyleOptionFrame frame;
    initStyleOption(&frame);
    QRectF area = style()->subElementRect(QStyle::SE_LineEditContents, &frame, this);
    area.adjust(2, 0, -trailingWidgetWidth() - 2, 0);
    return area;
}

QRectF PMMetaReferenceAwareTokenField::paintPanelAndClipToPieces(QPainter& painter)
{
    QStyleOptionFrame frame;
    initStyleOption(&frame);
    // The pill paths do not call QLineEdit::paintEvent, so the frame and background have to be
    // drawn here. The clip is set after them, as they cover more than the piece area.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
    const QRectF area = pieceArea();
    painter.setClipRect(area);
    return area;
}

double PMMetaReferenceAwareTokenField::pieceLineHeight() const
{
    // One row for pills, wrapping and field height alike: the font's height rounded up, plus 4, so
    // a font height of 16 makes rows of 20.
    return std::ceil(fontMetrics().height()) + 4;
}

QList<PMMetaReferenceAwareTokenField::PlacedPiece> PMMetaReferenceAwareTokenField::placedPieces(double width, int* lineCount) const
{
    QList<PlacedPiece> pieces;
    for (const QString& token : objectValue()) {
        const QString shown = displayStringForToken(token);
        // displayStringForToken decides what becomes a pill: a token with a display string is one,
        // a token with an empty one is plain text.
        if (!shown.isEmpty()) {
            pieces.append({shown, true, {}});
            continue;
        }
        // A plain piece of a text with references breaks at its blanks.
        qsizetype start = 0;
        for (qsizetype i = 0; i <= token.size(); ++i) {
            // The break comes after the last of several blanks, so blanks stay at the end of a
            // piece and a new line starts with a word. `by  the way` is cut at 3 and 7 and at its
            // end, giving `by  `, `the ` and `way`.
            if (i == token.size() || (token.at(i) == u' ' && i + 1 < token.size() && token.at(i + 1) != u' ')) {
                if (i > start || i == token.size())
                    pieces.append({token.mid(start, i + (i < token.size() ? 1 : 0) - start), false, {}});
                start = i + 1;
            }
        }
    }
    const double lineHeight = pieceLineHeight();
    double x = 0;
    int line = 0;
    for (PlacedPiece& piece : pieces) {
        const double w = piece.token ? PMTokenPillPainter::tokenWidth(piece.text, font()) + PMTokenPillPainter::kTokenSpacing
                                     : fontMetrics().horizontalAdvance(piece.text);
        if (x > 0 && x + w > width) {
            ++line;
            x = 0;
        }
        piece.frame = QRectF(x, line * lineHeight, w, lineHeight);
        x += w;
    }
    // Empty text still counts as one line, so a field never shrinks below a single row.
    if (lineCount)
        *lineCount = pieces.isEmpty() ? 1 : line + 1;
    return pieces;
}

void PMMetaReferenceAwareTokenField::paintEvent(QPaintEvent* event)
{
    if (hasFocus() && editsWithPills()) {
        paintEditedPills(event);
        return;
    }
    // Edited without references, empty, or without a single token: the text as it is.
    const QStringList tokens = hasFocus() || text().isEmpty() ? QStringList() : objectValue();
    if (tokens.isEmpty()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRectF area = paintPanelAndClipToPieces(painter);
    const bool dark = PMIsDarkMode();
    int lines = 1;
    const QList<PlacedPiece> pieces = placedPieces(area.width(), &lines);
    // Lines that fit the field's height are drawn from its top; a single line (or more than
    // fit) keeps to the middle of the first line's place, the rest cut off at the edge.
    const double lineHeight = pieceLineHeight();
    // At least two rows must fit before the pieces wrap. Take three lines with rows of 20: an area
    // 70 high centres them 5 below its top, one 44 high starts at the top and cuts off the third,
    // and one 30 high shows a single row.
    const bool wraps = lines > 1 && area.height() >= 2 * lineHeight;
    const double top = wraps ? area.top() + std::max(0.0, (area.height() - lines * lineHeight) / 2) : area.top();
    const double rowHeight = wraps ? lineHeight : area.height();
    double shift = 0; // unwrapped: one line, piece after piece
    for (const PlacedPiece& piece : pieces) {
        QRectF place = piece.frame;
        if (wraps) {
            place.translate(area.left(), top);
        } else {
            // Without wrapping, the line and x of the piece's frame are ignored. Only its width is
            // used, and the pieces follow one another over the full height.
            place = QRectF(area.left() + shift, top, piece.frame.width(), rowHeight);
            shift += piece.frame.width();
        }
        if (place.left() > area.right())
            continue;
        if (!piece.token) {
            painter.setPen(palette().color(isEnabled() ? QPalette::Text : QPalette::PlaceholderText));
            painter.drawText(QRectF(place.left(), place.top(), place.width() + 1, place.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip,
                             piece.text);
            continue;
        }
        PMTokenPillPainter::drawTokens(painter, QRectF(place.left(), place.top(), place.width() - PMTokenPillPainter::kTokenSpacing, place.height()),
                                       {piece.text}, font(), dark, false);
    }
}

// ---- The reference menu widget -------------------------------------------------------

QRectF PMMetaReferenceTokenFieldCell::metaReferenceMenuWidgetFrameForCellFrame(const QRectF& cellFrame)
{
    // A cell too narrow for the widget gets an empty rectangle. drawInteriorWithFrame then draws
    // nothing, and no click can fall into it.
    if (cellFrame.width() < kWidgetWidth)
        return {};
    return QRectF(cellFrame.right() - kWidgetWidth, cellFrame.top(), kWidgetWidth, cellFrame.height()).adjusted(1, 1, -1, -1);
}

QRectF PMMetaReferenceTokenFieldCell::textFrameForCellFrame(const QRectF& cellFrame)
{
    return QRectF(cellFrame.left(), cellFrame.top(), std::max(0.0, cellFrame.width() - kWidgetWidth), cellFrame.height());
}

void PMMetaReferenceTokenFieldCell::drawInteriorWithFrame(QPainter& painter, const QRectF& cellFrame, bool showsMenu, bool windowIsKey,
                                                          bool dark, double devicePixelRatio)
{
    const QRectF widget = metaReferenceMenuWidgetFrameForCellFrame(cellFrame);
    if (widget.isEmpty())
        return;
    painter.save();
    const QColor base = dark ? Qt::white : Qt::black;
    // Half a point is one device pixel at a ratio of 2, so the line stays a hairline on dense
    // screens.
    const double separatorWidth = devicePixelRatio > 1.5 ? 0.5 : 1.0;
    auto withAlpha = [&](double alpha) {
        QColor c = base;
        c.setAlphaF(float(alpha));
        return c;
    };
    if (showsMenu)
        painter.fillRect(widget, withAlpha(0.1));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The separator lies just outside the widget's rectangle, on its left, and is darker while the
    // menu is open.
    painter.fillRect(QRectF(widget.left() - separatorWidth, widget.top(), separatorWidth, widget.height()), withAlpha(showsMenu ? 0.2 : 0.1));
    // The "+" sign, 8 by 8 points at the centre.
    const QPointF origin(std::floor(widget.center().x() - 4), std::floor(widget.center().y() - 4));
    const QColor tint = withAlpha(showsMenu ? 1.0 : (windowIsKey ? 0.8 : 0.6));
    // The bars are centred in the 8 points: 3.25 + 1.5 + 3.25 = 8.
    painter.fillRect(QRectF(origin.x() + 3.25, origin.y(), 1.5, 8), tint);
    painter.fillRect(QRectF(origin.x(), origin.y() + 3.25, 8, 1.5), tint);
    painter.restore();
}

// ---- Text with references -------------------------------------------------------------

PMMetaReferenceTokenField::PMMetaReferenceTokenField(QWidget* parent) : PMMetaReferenceAwareTokenField(parent)
{
    // Keeps the line edit's own text clear of the menu widget when no pills are painted.
    setTextMargins(0, 0, int(PMMetaReferenceTokenFieldCell::kWidgetWidth), 0);
    // Typed, pasted, inserted or set: the height follows the text.
    connect(this, &QLineEdit::textChanged, this, [this] { adjustTextFieldHeight(); });
}

QStringList PMMetaReferenceTokenField::metaReferenceComponentsOf(const QString& text)
{
    return metaReferenceComponents(text);
}

QString PMMetaReferenceTokenField::displayStringForToken(const QString& token) const
{
    // An empty string for a plain piece is the signal by which placedPieces draws it as text
    // rather than as a pill.
    return firstMetaReferenceWithRange(token) ? stringByMakingMetaReferencesReadableWithMetaPrefix(token, false) : QString();
}

QRectF PMMetaReferenceTokenField::metaReferenceMenuWidgetFrame() const
{
    return PMMetaReferenceTokenFieldCell::metaReferenceMenuWidgetFrameForCellFrame(QRectF(rect()));
}

void PMMetaReferenceTokenField::setShowsMetaReferenceMenu(bool shows)
{
    _showsMetaReferenceMenu = shows;
    // repaint() draws at once, so the pressed look is there before popUpMenu blocks in exec().
    repaint();
}

void PMMetaReferenceTokenField::paintEvent(QPaintEvent* event)
{
    // The base class has closed its painter when it returns; two painters must not be active on
    // one widget. The menu widget is drawn afterwards and so lies on top.
    PMMetaReferenceAwareTokenField::paintEvent(event);
    QPainter painter(this);
    PMMetaReferenceTokenFieldCell::drawInteriorWithFrame(painter, QRectF(rect()), _showsMetaReferenceMenu, isActiveWindow(),
                                                        isInFullyInvertedDarkMode(this), devicePixelRatioF());
}

QSizeF PMMetaReferenceTokenField::textFieldCellSizeForBounds(const QRectF& bounds) const
{
    // One line as the line edit wants it; each further line of pieces adds its height.
    const double inset = contentsRect().width() - pieceArea().width();
    int lines = 1;
    placedPieces(std::max(1.0, bounds.width() - inset), &lines);
    // With a size hint of 24 and rows of 20, three lines give 24 + 2 * 20 = 64. The width is the
    // field's present one; `bounds` affects the height alone.
    return QSizeF(width(), sizeHint().height() + (lines - 1) * pieceLineHeight());
}

bool PMMetaReferenceTokenField::adjustTextFieldHeight()
{
    return PMSizeAdjustingTextField::adjustHeightOfTextField(this);
}

// Reacts to a change of width only. Adjusting the height can resize the field again, and that
// second event, with its width unchanged, ends the chain.
void PMMetaReferenceTokenField::resizeEvent(QResizeEvent* event)
{
    PMMetaReferenceAwareTokenField::resizeEvent(event);
    // Another width wraps the pieces anew.
    if (event->oldSize().width() != event->size().width())
        adjustTextFieldHeight();
}

void PMMetaReferenceTokenField::extendContextMenu(QMenu* menu)
{
    menu->addSeparator();
    QMenu* references = menu->addMenu(localized("Insert Reference"));
    // The references of the window the field is in now, read when the submenu opens.
    connect(references, &QMenu::aboutToShow, this, [this, references] {
        references->clear();
        populateMetaReferenceMenu(references, window(), QString(), [this](const QString& reference) { insertMetaReferenceText(reference); });
    });
}

// Returns false for an empty menu, which lets the click or key that asked for it continue as an
// ordinary one. The chosen item inserts its reference while exec() is still running.
bool PMMetaReferenceTokenField::popUpMenu()
{
    QMenu menu(this);
    populateMetaReferenceMenu(&menu, window(), QString(), [this](const QString& reference) { insertMetaReferenceText(reference); });
    if (menu.isEmpty())
        return false;
    QFont menuFont = menu.font();
    menuFont.setPointSizeF(font().pointSizeF());
    menu.setFont(menuFont);
    // The flag is set for exactly as long as exec() blocks. It draws the widget pressed and keeps
    // mousePressEvent from remembering a caret meanwhile.
    setShowsMetaReferenceMenu(true);
    menu.exec(mapToGlobal(QPoint(width() - 27, height() + 2)));
    setShowsMetaReferenceMenu(false);
    return true;
}

void PMMetaReferenceTokenField::mousePressEvent(QMouseEvent* event)
{
    // popUpMenu comes last in the condition, so it runs only for a left click on the widget of an
    // enabled field. If the menu is empty, the click is treated as one into the text.
    if (isEnabled() && event->button() == Qt::LeftButton && metaReferenceMenuWidgetFrame().contains(event->position()) && popUpMenu())
        return;
    // A click into the field being edited: the caret it places is kept from a select-all.
    if (hasFocus() && !_showsMetaReferenceMenu)
        m_selectionMemory.remember(hasSelectedText() ? selectionStart() : cursorPosition(), int(selectedText().size()),
                                   platform::eventClockNow());
    // The caret is remembered on both sides of this call. A select-all during the press would find
    // the old one, and one within a second after it finds the caret just placed.
    PMMetaReferenceAwareTokenField::mousePressEvent(event);
    if (hasFocus() && !_showsMetaReferenceMenu)
        m_selectionMemory.remember(hasSelectedText() ? selectionStart() : cursorPosition(), int(selectedText().size()),
                                   platform::eventClockNow());
}

void PMMetaReferenceTokenField::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Control and plus open the menu from the keyboard unless Meta is held too. With no references
    // to offer, the key goes on to the base class.
    if (hasFocus() && event->key() == Qt::Key_Plus && (modifiers & Qt::ControlModifier) && !(modifiers & Qt::MetaModifier)) {
        if (popUpMenu()) {
            event->accept();
            return;
        }
    }
    PMMetaReferenceAwareTokenField::keyPressEvent(event);
}

void PMMetaReferenceTokenField::focusInEvent(QFocusEvent* event)
{
    PMMetaReferenceAwareTokenField::focusInEvent(event);
    // Keys given by the program (a committed edit taking them back) select all, as tabbing
    // in does; a fresh click keeps its caret, and so does the window becoming active again.
    if (event->reason() == Qt::OtherFocusReason)
        selectText();
}

void PMMetaReferenceTokenField::selectText()
{
    // Everything is selected first because rangeToRestore answers only when the whole text is
    // selected. A remembered length of 0 puts back a bare caret.
    selectAll();
    const auto range = m_selectionMemory.rangeToRestore(hasFocus(), selectedText().size() == text().size(), int(text().size()),
                                                        platform::eventClockNow());
    if (range)
        setSelection(range->first, range->second);
}

void PMMetaReferenceTokenField::insertMetaReference(QAction* item)
{
    if (item)
        insertMetaReferenceText(platform::menuItemRepresentedObject(item).string());
}

void PMMetaReferenceTokenField::insertMetaReferenceText(const QString& text)
{
    if (text.isEmpty())
        return;
    if (hasFocus()) {
        // As a paste would: one undoable step at the caret; the clipboard is left alone.
        insert(text);
    } else {
        // Without focus there is no caret the user could see, so the reference goes to the end of
        // the text and the caret follows it. This way passes through setText, which clears the
        // undo history.
        QStringList tokens = objectValue();
        tokens << text;
        setObjectValue(tokens);
        end(false);
    }
    // Sent after both ways of inserting. setText emits no textEdited, so a change made without
    // focus would otherwise not look like an edit.
    Q_EMIT controlTextDidChange();
}

bool PMMetaReferenceTokenField::writeRepresentedObjects(const QStringList& tokens, QMimeData& toPasteboard)
{
    // Joined without separators: the tokens are pieces of one running text, with blanks and commas
    // as part of the plain pieces. readFromPasteboard cuts the text into pieces again and, unlike
    // the base class, keeps repeats.
    const QString text = tokens.join(QString());
    if (text.isEmpty())
        return false;
    toPasteboard.setText(text);
    return true;
}

QStringList PMMetaReferenceTokenField::readFromPasteboard(const QMimeData& pasteboard, QWidget*)
{
    return metaReferenceComponents(plainStrings(pasteboard).join(QString()));
}

void PMMetaReferenceTokenField::setObjectValue(const QStringList& tokens)
{
    setText(tokens.join(QString()));
}

// ---- The notes view -----------------------------------------------------------------

PMMetaReferenceTextView::PMMetaReferenceTextView(QWidget* parent) : QPlainTextEdit(parent) {}

void PMMetaReferenceTextView::insertMetaReference(QAction* item)
{
    if (item)
        insertMetaReferenceText(platform::menuItemRepresentedObject(item).string());
}

void PMMetaReferenceTextView::insertMetaReferenceText(const QString& text)
{
    // textCursor() returns a copy, but inserting through it edits the document, replaces a
    // selection and can be undone.
    if (!text.isEmpty())
        textCursor().insertText(text);
}

void PMMetaReferenceTextView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    QMenu* references = menu->addMenu(localized("Insert Reference"));
    // Filled right away, since the whole menu exists just for this one exec(). The excluded tag is
    // passed on to the controller; the filling also drops the notes reference on its own.
    populateMetaReferenceMenu(references, window(), QStringLiteral("notes"), [this](const QString& reference) { insertMetaReferenceText(reference); });
    menu->exec(event->globalPos());
}

// ---- The delegate ------------------------------------------------------------------------

namespace PMTokenFieldDelegate {

QString tokenFieldCellDisplayStringForRepresentedObject(const QString& object)
{
    return stringByMakingMetaReferencesReadableWithMetaPrefix(object, true);
}

QString tokenFieldDisplayStringForRepresentedObject(const QWidget* field, const QString& object)
{
    // The field with the menu widget is tested first because it derives from the other class, and
    // a cast to the base would succeed for it as well. The functions below that test both classes
    // depend on the same order.
    if (qobject_cast<const PMMetaReferenceTokenField*>(field))
        return stringByMakingMetaReferencesReadableWithMetaPrefix(object, false);
    if (qobject_cast<const PMMetaReferenceAwareTokenField*>(field))
        return stringByMakingMetaReferencesReadableWithMetaPrefix(object, true);
    return object;
}

bool tokenFieldWriteRepresentedObjects(const QWidget* field, const QStringList& objects, QMimeData& toPasteboard)
{
    if (qobject_cast<const PMMetaReferenceTokenField*>(field))
        return PMMetaReferenceTokenField::writeRepresentedObjects(objects, toPasteboard);
    if (qobject_cast<const PMMetaReferenceAwareTokenField*>(field))
        return PMMetaReferenceAwareTokenField::writeRepresentedObjects(objects, toPasteboard);
    return false;
}

QStringList tokenFieldReadFromPasteboard(QWidget* field, const QMimeData& pasteboard)
{
    if (qobject_cast<PMMetaReferenceTokenField*>(field))
        return PMMetaReferenceTokenField::readFromPasteboard(pasteboard, field);
    if (qobject_cast<PMMetaReferenceAwareTokenField*>(field))
        return PMMetaReferenceAwareTokenField::readFromPasteboard(pasteboard, field);
    // A plain field: each text split where the field ends tokens, trimmed.
    QStringList tokens;
    // Quotes have no meaning here, and blank parts are dropped: `a, ,b` gives a and b. Repeats are
    // kept, unlike in the reference-aware field.
    for (const QString& string : plainStrings(pasteboard)) {
        const QStringList parts = string.split(QLatin1Char(','));
        for (const QString& part : parts)
            if (!part.trimmed().isEmpty())
                tokens << part.trimmed();
    }
    return tokens;
}

QStringList tokenFieldShouldAddObjects(const QWidget* field, const QStringList& objects)
{
    if (qobject_cast<const PMMetaReferenceTokenField*>(field))
        return PMMetaReferenceTokenField::shouldAddObjects(objects);
    if (qobject_cast<const PMMetaReferenceAwareTokenField*>(field))
        return PMMetaReferenceAwareTokenField::shouldAddObjects(objects);
    return objects;
}

TokenStyle tokenFieldStyleForRepresentedObject(const QWidget* field, const QString& object)
{
    // Only this field mixes plain pieces with pills; in other fields each value is a token, with
    // or without a reference.
    if (qobject_cast<const PMMetaReferenceTokenField*>(field))
        return firstMetaReferenceWithRange(object) ? TokenStyle::Token : TokenStyle::PlainText;
    return TokenStyle::Token;
}

QStringList tokenFieldCompletionsForSubstring(QWidget* field, const QString& substring, int* indexOfSelectedItem)
{
    // Fields that know references offer no completions and leave indexOfSelectedItem as the caller
    // set it. Other fields ask the library window.
    if (qobject_cast<PMMetaReferenceAwareTokenField*>(field))
        return {};
    return PMMainController::mainController().libraryWindowController().controlCompletionsForPrefix(field, substring, indexOfSelectedItem);
}

} // namespace PMTokenFieldDelegate
