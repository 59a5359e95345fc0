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
#include <QtGui/QMouseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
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

QString metaReference(const QString& name)
{
    return QStringLiteral("<?meta:%1?>").arg(name);
}

} // namespace

// ---- The reference menu ------------------------------------------------------------------

QMenu* populateMetaReferenceMenu(QMenu* menu, QWidget* forWindow, const QString& excludedTag,
                                 const std::function<void(const QString& reference)>& insert)
{
    if (!menu)
        menu = new QMenu(localized("Meta"));
    menu->clear();
    // The controller's menu of references, its items inserting here instead of sending
    // an action; the notes are no reference a field takes.
    PMMainController::mainController().populateMetaReferenceMenu(menu, forWindow, QString(), nullptr, platform::Value(excludedTag));
    for (QAction* item : menu->actions()) {
        const QString reference = platform::menuItemRepresentedObject(item).string();
        if (reference.isEmpty())
            continue;
        if (reference.compare(metaReference(QStringLiteral("notes")), Qt::CaseInsensitive) == 0) {
            menu->removeAction(item);
            item->deleteLater();
            continue;
        }
        if (insert)
            platform::setMenuItemHandler(item, [insert, reference](QAction*) { insert(reference); });
    }
    while (!menu->actions().isEmpty() && menu->actions().constFirst()->isSeparator())
        menu->removeAction(menu->actions().constFirst());
    return menu;
}

// ---- The caret kept after a click --------------------------------------------------------

void PMSelectionMemory::remember(int location, int length, double now)
{
    _previousSelectedRange = {location, length};
    _previousSelectedRangeTimestamp = now;
}

std::optional<std::pair<int, int>> PMSelectionMemory::rangeToRestore(bool editing, bool wholeTextSelected, int textLength, double now)
{
    std::optional<std::pair<int, int>> range;
    const auto [location, length] = _previousSelectedRange;
    if (editing && location >= 0 && now - _previousSelectedRangeTimestamp < 1.0 && wholeTextSelected && location + length <= textLength)
        range = _previousSelectedRange;
    _previousSelectedRange = {-1, 0};
    return range;
}

QString emptyTokenizingCharacterSet()
{
    static const QString empty;
    return empty;
}

// ---- Values -------------------------------------------------------------------------------

PMMetaReferenceAwareTokenField::PMMetaReferenceAwareTokenField(QWidget* parent) : QLineEdit(parent) {}

bool PMMetaReferenceAwareTokenField::writeRepresentedObjects(const QStringList& tokens, QMimeData& toPasteboard)
{
    const QString text = PMCSVStringWithFields(tokens, QString(), true);
    if (text.isEmpty())
        return false;
    toPasteboard.setText(text);
    return true;
}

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
    if (fields.size() == 1 && editor && editor->hasFocus() && editor->hasSelectedText() && !firstMetaReferenceWithRange(fields.first())
        && cachedCSVFields(fields.first()).size() == 1) {
        editor->insert(fields.first());
        return {fields.first(), insertedTextMarker()};
    }
    return fields;
}

QStringList PMMetaReferenceAwareTokenField::shouldAddObjects(const QStringList& tokens)
{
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
    insert(inserted);
    return true;
}

bool PMMetaReferenceAwareTokenField::copySelectedTokens()
{
    if (!hasSelectedText() || echoMode() != QLineEdit::Normal)
        return false;
    auto data = std::make_unique<QMimeData>();
    if (!PMTokenFieldDelegate::tokenFieldWriteRepresentedObjects(this, tokensOfText(selectedText()), *data))
        return false;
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
    if (!isReadOnly() && copySelectedTokens())
        del();
}

void PMMetaReferenceAwareTokenField::keyPressEvent(QKeyEvent* event)
{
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
    QLineEdit::keyPressEvent(event);
}

void PMMetaReferenceAwareTokenField::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // The menu's Cut, Copy and Paste follow the token rules as the keys do.
    for (QAction* item : menu->actions()) {
        if (disconnect(item, &QAction::triggered, this, &QLineEdit::paste))
            connect(item, &QAction::triggered, this, &PMMetaReferenceAwareTokenField::pasteTokens);
        else if (disconnect(item, &QAction::triggered, this, &QLineEdit::copy))
            connect(item, &QAction::triggered, this, [this] { copySelectedTokens(); });
        else if (disconnect(item, &QAction::triggered, this, &QLineEdit::cut))
            connect(item, &QAction::triggered, this, &PMMetaReferenceAwareTokenField::cutTokens);
    }
    extendContextMenu(menu.get());
    menu->exec(event->globalPos());
}

void PMMetaReferenceAwareTokenField::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the primary selection, through the same rules.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        if (const QMimeData* data = clipboard->mimeData(QClipboard::Selection)) {
            deselect();
            setCursorPosition(cursorPositionAt(event->position().toPoint()));
            pasteTokensFromMimeData(*data);
        }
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
    deselect();
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
    if (pasteTokensFromMimeData(*event->mimeData())) {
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

QRectF PMMetaReferenceAwareTokenField::pieceArea() const
{
    QStyleOptionFrame frame;
    initStyleOption(&frame);
    QRectF area = style()->subElementRect(QStyle::SE_LineEditContents, &frame, this);
    area.adjust(2, 0, -trailingWidgetWidth() - 2, 0);
    return area;
}

double PMMetaReferenceAwareTokenField::pieceLineHeight() const
{
    return std::ceil(fontMetrics().height()) + 4;
}

QList<PMMetaReferenceAwareTokenField::PlacedPiece> PMMetaReferenceAwareTokenField::placedPieces(double width, int* lineCount) const
{
    QList<PlacedPiece> pieces;
    for (const QString& token : objectValue()) {
        const QString shown = displayStringForToken(token);
        if (!shown.isEmpty()) {
            pieces.append({shown, true, {}});
            continue;
        }
        // A plain piece of a text with references breaks at its blanks.
        qsizetype start = 0;
        for (qsizetype i = 0; i <= token.size(); ++i) {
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
    if (lineCount)
        *lineCount = pieces.isEmpty() ? 1 : line + 1;
    return pieces;
}

void PMMetaReferenceAwareTokenField::paintEvent(QPaintEvent* event)
{
    // Edited, empty, or without a single token: the text as it is.
    const QStringList tokens = hasFocus() || text().isEmpty() ? QStringList() : objectValue();
    if (tokens.isEmpty()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame frame;
    initStyleOption(&frame);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
    const QRectF area = pieceArea();
    painter.setClipRect(area);
    const bool dark = PMIsDarkMode();
    int lines = 1;
    const QList<PlacedPiece> pieces = placedPieces(area.width(), &lines);
    // Lines that fit the field's height are drawn from its top; a single line (or more than
    // fit) keeps to the middle of the first line's place, the rest cut off at the edge.
    const double lineHeight = pieceLineHeight();
    const bool wraps = lines > 1 && area.height() >= 2 * lineHeight;
    const double top = wraps ? area.top() + std::max(0.0, (area.height() - lines * lineHeight) / 2) : area.top();
    const double rowHeight = wraps ? lineHeight : area.height();
    double shift = 0; // unwrapped: one line, piece after piece
    for (const PlacedPiece& piece : pieces) {
        QRectF place = piece.frame;
        if (wraps) {
            place.translate(area.left(), top);
        } else {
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
    const double separatorWidth = devicePixelRatio > 1.5 ? 0.5 : 1.0;
    auto withAlpha = [&](double alpha) {
        QColor c = base;
        c.setAlphaF(float(alpha));
        return c;
    };
    if (showsMenu)
        painter.fillRect(widget, withAlpha(0.1));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRectF(widget.left() - separatorWidth, widget.top(), separatorWidth, widget.height()), withAlpha(showsMenu ? 0.2 : 0.1));
    // The "+" sign, 8 by 8 points at the centre.
    const QPointF origin(std::floor(widget.center().x() - 4), std::floor(widget.center().y() - 4));
    const QColor tint = withAlpha(showsMenu ? 1.0 : (windowIsKey ? 0.8 : 0.6));
    painter.fillRect(QRectF(origin.x() + 3.25, origin.y(), 1.5, 8), tint);
    painter.fillRect(QRectF(origin.x(), origin.y() + 3.25, 8, 1.5), tint);
    painter.restore();
}

// ---- Text with references -------------------------------------------------------------

PMMetaReferenceTokenField::PMMetaReferenceTokenField(QWidget* parent) : PMMetaReferenceAwareTokenField(parent)
{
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
    return firstMetaReferenceWithRange(token) ? stringByMakingMetaReferencesReadableWithMetaPrefix(token, false) : QString();
}

QRectF PMMetaReferenceTokenField::metaReferenceMenuWidgetFrame() const
{
    return PMMetaReferenceTokenFieldCell::metaReferenceMenuWidgetFrameForCellFrame(QRectF(rect()));
}

void PMMetaReferenceTokenField::setShowsMetaReferenceMenu(bool shows)
{
    _showsMetaReferenceMenu = shows;
    repaint();
}

void PMMetaReferenceTokenField::paintEvent(QPaintEvent* event)
{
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
    return QSizeF(width(), sizeHint().height() + (lines - 1) * pieceLineHeight());
}

bool PMMetaReferenceTokenField::adjustTextFieldHeight()
{
    return PMSizeAdjustingTextField::adjustHeightOfTextField(this);
}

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

bool PMMetaReferenceTokenField::popUpMenu()
{
    QMenu menu(this);
    populateMetaReferenceMenu(&menu, window(), QString(), [this](const QString& reference) { insertMetaReferenceText(reference); });
    if (menu.isEmpty())
        return false;
    QFont menuFont = menu.font();
    menuFont.setPointSizeF(font().pointSizeF());
    menu.setFont(menuFont);
    setShowsMetaReferenceMenu(true);
    menu.exec(mapToGlobal(QPoint(width() - 27, height() + 2)));
    setShowsMetaReferenceMenu(false);
    return true;
}

void PMMetaReferenceTokenField::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled() && event->button() == Qt::LeftButton && metaReferenceMenuWidgetFrame().contains(event->position()) && popUpMenu())
        return;
    // A click into the field being edited: the caret it places is kept from a select-all.
    if (hasFocus() && !_showsMetaReferenceMenu)
        m_selectionMemory.remember(hasSelectedText() ? selectionStart() : cursorPosition(), int(selectedText().size()),
                                   platform::eventClockNow());
    PMMetaReferenceAwareTokenField::mousePressEvent(event);
    if (hasFocus() && !_showsMetaReferenceMenu)
        m_selectionMemory.remember(hasSelectedText() ? selectionStart() : cursorPosition(), int(selectedText().size()),
                                   platform::eventClockNow());
}

void PMMetaReferenceTokenField::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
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
        QStringList tokens = objectValue();
        tokens << text;
        setObjectValue(tokens);
        end(false);
    }
    Q_EMIT controlTextDidChange();
}

bool PMMetaReferenceTokenField::writeRepresentedObjects(const QStringList& tokens, QMimeData& toPasteboard)
{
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
    if (!text.isEmpty())
        textCursor().insertText(text);
}

void PMMetaReferenceTextView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    QMenu* references = menu->addMenu(localized("Insert Reference"));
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
    if (qobject_cast<const PMMetaReferenceTokenField*>(field))
        return firstMetaReferenceWithRange(object) ? TokenStyle::Token : TokenStyle::PlainText;
    return TokenStyle::Token;
}

QStringList tokenFieldCompletionsForSubstring(QWidget* field, const QString& substring, int* indexOfSelectedItem)
{
    if (qobject_cast<PMMetaReferenceAwareTokenField*>(field))
        return {};
    return PMMainController::mainController().libraryWindowController().controlCompletionsForPrefix(field, substring, indexOfSelectedItem);
}

} // namespace PMTokenFieldDelegate
