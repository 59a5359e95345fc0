/*
 * Draws a one-line label with a small image button after its text and turns clicks on it into
 * actions. The cell derives the text and button frames from the field's bounds, and painting,
 * hit-testing and tool tips share those frames, so the stored tracking area has to be worked out
 * again when text, font or size changes. Hovering and pressing only set flags in the cell; the
 * action goes out on release. The link field on top of this checks a link, names itself as the
 * target and opens or reveals the link. The last two classes tie a separate label to a check box.
 */
#include "ui/kit/PMActionButtonTextField.h"

#include "foundation/PMLog.h"
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMAppearance.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include <cmath>

namespace {

// The delegate has to answer this action before the display mode can be switched; it is sent once
// the setting has changed.
const QString kUpdateStatusFields = QStringLiteral("updateStatusFields");
const QString kPathLinkDisplayMode = prefs::keys::PathLinkDisplayMode;
const QString kPathLinkDisplayModeCanBeToggled = prefs::keys::PathLinkDisplayModeCanBeToggled;
// The link field is its own target for this action: setStringValue hands it over and performAction
// answers it.
const QString kGoToLinkURL = QStringLiteral("goToLinkURL");

// Goes through the field's drawnTextWidth, so that layout measures the text the way the field says
// it is drawn.
double textWidth(const PMActionButtonTextField* field, const QString& text)
{
    return field->drawnTextWidth(text);
}

// The width the cell needs for its text on one unlimited line.
double naturalWidth(const PMActionButtonTextField* field, const QString& text)
{
    return textWidth(field, text) + 2 * PMActionButtonTextFieldCell::kTextInset;
}

// A path in the image's unflipped coordinates (y up), turned into Qt's.
void addLine(QPainterPath& path, double height, std::initializer_list<QPointF> points)
{
    // The first point starts a new subpath, so several calls on one path give separate strokes, as
    // the plus and the cross need. With height 12 the point (4.5, 3.5) lands at (4.5, 8.5).
    bool first = true;
    for (const QPointF& point : points) {
        const QPointF flipped(point.x(), height - point.y());
        first ? path.moveTo(flipped) : path.lineTo(flipped);
        first = false;
    }
}

// Chooses between the two image sizes: 11 points gives the small one, 12 the large one. A font set
// in pixels reports a point size of -1 and so counts as small.
bool isSmallFont(const QWidget* field)
{
    return field->font().pointSizeF() < 11.5;
}

} // namespace

// ---- The cell ------------------------------------------------------------------------

QRectF PMActionButtonTextFieldCell::textFrameForCellFrame(const QRectF& cellFrame, double* getPadding) const
{
    // Places text and button as one block. In a cell 200 wide, with a natural text width of 80 and
    // a 12-point image, the button takes 16: right-aligned text starts at 104, centred text at 52.
    // Text too long for the cell is cut to what the button leaves free, so the button stays
    // visible.
    const QString text = m_field->text();
    const double natural = naturalWidth(m_field, text);
    // The empty strip on either side of the glyphs inside the text frame. Callers need it to get
    // from the frame to the drawn text.
    const double padding = std::floor((natural - textWidth(m_field, text)) * 0.5);
    if (getPadding)
        *getPadding = padding;
    const QImage image = m_field->actionButtonImage();
    const double button = image.isNull() ? 0 : image.deviceIndependentSize().width() + 4;
    const double width = std::min(natural, cellFrame.width() - button);
    double x = cellFrame.x();
    const Qt::Alignment alignment = m_field->alignment();
    if (alignment & Qt::AlignRight) {
        x = cellFrame.x() + (cellFrame.width() - width - button);
    } else if (alignment & Qt::AlignHCenter) {
        x = cellFrame.x() + std::floor((cellFrame.width() - (width + button)) * 0.5);
        const QWidget* window = m_field->window();
        if (m_field->centeredInWindow() && window && window != m_field) {
            // The same text centred on the window, when that keeps it 100 points inside.
            const double windowX = std::floor((window->width() - (width + button)) * 0.5);
            // The position is computed in window coordinates and has to be mapped back, because
            // the cell frame is in the field's own.
            const double fieldX = m_field->mapFrom(window, QPointF(windowX, 0)).x();
            const QRectF centred(fieldX, cellFrame.y(), width + button, cellFrame.height());
            if (cellFrame.adjusted(100, -1, -100, 1).contains(centred))
                x = fieldX;
        }
    }
    return {x, cellFrame.y(), width, cellFrame.height()};
}

// Puts the button 4 points after the glyphs, not after the text frame, so it overlaps the frame's
// right padding. With a text width of 80 and a padding of 2 the glyphs end at 78 and the button
// starts at 82. No image gives an empty rectangle, which callers take as "no button".
QRectF PMActionButtonTextFieldCell::actionButtonFrameForCellFrame(const QRectF& cellFrame) const
{
    const QImage image = m_field->actionButtonImage();
    if (image.isNull())
        return {};
    double padding = 0;
    const QRectF text = textFrameForCellFrame(cellFrame, &padding);
    const QSizeF size = image.deviceIndependentSize();
    return {text.x() + PMRoundHalfAwayFromZero(text.width() + 4 - padding),
            cellFrame.y() + std::floor((cellFrame.height() - size.height()) * 0.5), size.width(), size.height()};
}

void PMActionButtonTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& cellFrame)
{
    painter.save();
    double padding = 0;
    const QRectF text = textFrameForCellFrame(cellFrame, &padding);
    const QRectF button = actionButtonFrameForCellFrame(cellFrame);
    QRectF content = text;
    if (!button.isEmpty()) {
        content = button.united(text);
        // The button has no padding of its own on the right. Adding it here cancels the cut below,
        // so the reported frame runs from the first glyph to the button's right edge.
        content.setWidth(content.width() + padding);
    }
    m_field->setDrawnContentFrame(content.adjusted(padding, 0, -padding, 0));

    // A press lights the button even when the hover flag is off, so either flag is enough for the
    // accent colour.
    const bool lit = _clicked || _hovered;
    const QColor color = lit ? backwardsCompatibleControlAccentColor() : m_field->palette().color(QPalette::WindowText);
    const double opacity = lit ? 1.0 : 0.8;
    const QRectF textArea = text.adjusted(padding, 0, -padding, 0);
    // The half point of slack keeps a text that just fits from being elided over a rounding
    // difference. Eliding in the middle keeps both the start and the end of a path readable.
    const QString shown = QFontMetricsF(m_field->font()).elidedText(m_field->text(), Qt::ElideMiddle, textArea.width() + 0.5);
    // The button images are plain black shapes; they get their colour only here, so one image
    // serves all states and appearances.
    const QImage tinted = button.isEmpty() ? QImage() : PMTintedImage(m_field->actionButtonImage(), color, opacity);
    painter.setFont(m_field->font());
    // Has to come before the normal drawing, which then covers all but the shifted edge.
    if (_clicked) {
        // Pressed: a faint shadow half a point below.
        const double white = isInFullyInvertedDarkMode(m_field) ? 1.0 : 0.0;
        const QColor shadow = QColor::fromRgbF(white, white, white, 0.2);
        painter.setPen(shadow);
        painter.drawText(textArea.translated(0, 0.5), Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (!tinted.isNull())
            painter.drawImage(button.translated(0, 0.5), PMTintedImage(tinted, shadow));
    }
    painter.setPen(color);
    m_field->drawText(painter, textArea, shown, color);
    if (!tinted.isNull())
        painter.drawImage(button, tinted);
    painter.restore();
}

// The cell's frames and the size hint take their text width from here. It must match what drawText
// paints, or the button drifts away from the end of the text.
double PMActionButtonTextField::drawnTextWidth(const QString& text) const
{
    return QFontMetricsF(font()).horizontalAdvance(text);
}

void PMActionButtonTextField::drawText(QPainter& painter, const QRectF& textArea, const QString& shown, const QColor&) const
{
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// ---- The field -----------------------------------------------------------------------

PMActionButtonTextField::PMActionButtonTextField(QWidget* parent)
    : QLabel(parent), m_cell(std::make_unique<PMActionButtonTextFieldCell>(this))
{
    // Without tracking, Qt sends move events only while a mouse button is held, and the hover in
    // mouseMoveEvent would never start.
    setMouseTracking(true);
}

// The override cursor belongs to the whole application. A field destroyed in the middle of a press
// gets no release event, so it has to give the cursor back here.
PMActionButtonTextField::~PMActionButtonTextField()
{
    if (m_press.cursorPushed)
        QApplication::restoreOverrideCursor();
}

void PMActionButtonTextField::awakeFromNib()
{
    // One point more at the bottom, for the button's shadow.
    setGeometry(x(), y(), width(), height() + 1);
    // Moves a tip set on the plain widget into the field's own storage, so that it shows over the
    // button only.
    if (const QString tip = QWidget::toolTip(); !tip.isEmpty())
        setToolTip(tip);
}

QImage PMActionButtonTextField::actionButtonImageWithSymbolPathConfigurator(
    const std::function<void(bool small, QPainterPath& path)>& configurator) const
{
    // Draws at twice the resolution: the small image is 24 by 24 pixels, the large one 28 by 30,
    // while the layout goes on counting 12 by 12 and 14 by 15 points.
    const bool small = isSmallFont(this);
    const QSizeF size = small ? QSizeF(12, 12) : QSizeF(14, 15);
    const QRectF circle = small ? QRectF(1, 1, 10, 10) : QRectF(1, 1, 12, 12);
    constexpr qreal ratio = 2;
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle in unflipped coordinates: its top is at height - (y + height).
    const QRectF flippedCircle(circle.x(), size.height() - circle.bottom(), circle.width(), circle.height());
    painter.setPen(QPen(Qt::black, small ? 1.0 : 1.1));
    painter.drawEllipse(flippedCircle);
    QPainterPath symbol;
    if (configurator)
        configurator(small, symbol);
    painter.setPen(QPen(Qt::black, small ? 1.2 : 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(symbol);
    return image;
}

QImage PMActionButtonTextField::rightPointingArrowActionButtonImage() const
{
    return actionButtonImageWithSymbolPathConfigurator([](bool small, QPainterPath& path) {
        if (small)
            addLine(path, 12, {{4.5, 3.5}, {7.5, 6}, {4.5, 8.5}});
        else
            addLine(path, 15, {{5.5, 4}, {8.5, 7}, {5.5, 10}});
    });
}

QImage PMActionButtonTextField::downPointingArrowActionButtonImage() const
{
    // The middle point has the smallest y in unflipped coordinates, so after flipping it is the
    // lowest on screen and the arrow points down.
    return actionButtonImageWithSymbolPathConfigurator([](bool small, QPainterPath& path) {
        if (small)
            addLine(path, 12, {{4, 7.5}, {6, 4.5}, {8, 7.5}});
        else
            addLine(path, 15, {{4, 8.5}, {7, 5.5}, {10, 8.5}});
    });
}

QImage PMActionButtonTextField::addActionButtonImage() const
{
    return actionButtonImageWithSymbolPathConfigurator([](bool small, QPainterPath& path) {
        const double h = small ? 12 : 15;
        if (small) {
            addLine(path, h, {{6, 3.5}, {6, 8.5}});
            addLine(path, h, {{3.5, 6}, {8.5, 6}});
        } else {
            addLine(path, h, {{7, 4}, {7, 10}});
            addLine(path, h, {{4, 7}, {10, 7}});
        }
    });
}

QImage PMActionButtonTextField::stopActionButtonImage() const
{
    return actionButtonImageWithSymbolPathConfigurator([](bool small, QPainterPath& path) {
        const double h = small ? 12 : 15;
        if (small) {
            addLine(path, h, {{4, 4}, {8, 8}});
            addLine(path, h, {{8, 4}, {4, 8}});
        } else {
            addLine(path, h, {{4.5, 4.5}, {9.5, 9.5}});
            addLine(path, h, {{9.5, 4.5}, {4.5, 9.5}});
        }
    });
}

// The area that reacts to the pointer: the button, or button and text together when the click area
// is extended, plus 3 points on each side. A 12 by 12 button thus reacts over 18 by 18. With no
// image and no extension it is empty and nothing reacts.
QRectF PMActionButtonTextField::actionButtonTrackingFrameForCell(const PMActionButtonTextFieldCell* cell) const
{
    if (!cell)
        return {};
    const QRectF bounds = rect();
    QRectF area = cell->actionButtonFrameForCellFrame(bounds);
    if (_extendsActionButtonClickArea)
        area = area.isEmpty() ? cell->textFrameForCellFrame(bounds) : area.united(cell->textFrameForCellFrame(bounds));
    if (area.isEmpty())
        return {};
    return area.adjusted(-3, -3, 3, 3);
}

// Starts over: the old hover is dropped because the button may have moved away from the pointer.
// The next mouse move sets it again through trackPointer.
void PMActionButtonTextField::updateTrackingAreaForWindow(QWidget* window)
{
    m_trackingArea = QRectF();
    m_pointerInTrackingArea = false;
    m_cell->setHovered(false);
    if (window && m_cell)
        m_trackingArea = actionButtonTrackingFrameForCell(m_cell.get());
    update();
}

// The window has to opt in by its property, and a single view between the field and the window can
// veto with a false value. A view without the property does not object.
bool PMActionButtonTextField::canMoveWindow(const QWidget* window) const
{
    if (!window || !window->property("PMMovableByWindowBackground").toBool())
        return false;
    for (const QWidget* view = this; view && view != window; view = view->parentWidget()) {
        const QVariant can = view->property("PMMouseDownCanMoveWindow");
        if (can.isValid() && !can.toBool())
            return false;
    }
    return true;
}

// A missing delegate, or one that is no responder, counts as a no.
bool PMActionButtonTextField::delegateAnswersUpdateStatusFields() const
{
    auto* responder = dynamic_cast<platform::Responder*>(m_delegate.data());
    return responder && responder->respondsToAction(kUpdateStatusFields);
}

QSize PMActionButtonTextField::sizeHint() const
{
    // Uses the same natural width and 4-point gap as the cell, so a field of this size shows its
    // text uncut. A natural width of 80.3 with a 12-point image gives 81 + 16 = 97.
    double width = std::ceil(naturalWidth(this, text()));
    if (!_actionButtonImage.isNull())
        width += _actionButtonImage.deviceIndependentSize().width() + 4;
    const double height = std::max<double>(QFontMetrics(font()).height() + 4, _actionButtonImage.deviceIndependentSize().height() + 2);
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void PMActionButtonTextField::sizeToFit()
{
    resize(sizeHint());
}

void PMActionButtonTextField::setStringValue(const QString& string, const QString& action, QObject* target,
                                             const QString& toolTip, const QImage& image, bool updateTrackingArea)
{
    // The same value set again (a status worked out anew as background results come in)
    // paints nothing.
    const bool same = string == text() && action == m_targetAction.action && target == m_targetAction.target
        && toolTip == _actionButtonToolTip && image == _actionButtonImage;
    _actionButtonImage = image;
    m_targetAction.target = target;
    m_targetAction.action = action;
    setToolTip(toolTip);
    if (same) {
        // Nor does it end the pointer's hover over the button while its place stays.
        if (updateTrackingArea && (!window() || actionButtonTrackingFrameForCell(m_cell.get()) != m_trackingArea))
            updateTrackingAreaForWindow(window());
        return;
    }
    // Asked for explicitly, since a new image with an unchanged text must be painted too, even
    // when the caller wants no new tracking area.
    update();
    QLabel::setText(string);
    if (updateTrackingArea)
        updateTrackingAreaForWindow(window());
}

// Changes the text alone; image, action, target and tool tip stay. The tracking area is renewed
// because the button moves with the end of the text.
void PMActionButtonTextField::setStringValue(const QString& string)
{
    QLabel::setText(string);
    updateTrackingAreaForWindow(window());
}

void PMActionButtonTextField::setToolTip(const QString& toolTip)
{
    // The tip is kept here and Qt's own is emptied, otherwise Qt would show it over the whole
    // field. The event handler shows it for the tracking area only.
    _actionButtonToolTip = toolTip;
    QWidget::setToolTip(QString());
}

bool PMActionButtonTextField::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The rectangle passed along makes Qt hide the tip once the pointer leaves the button's
        // area.
        if (!_actionButtonToolTip.isEmpty() && m_trackingArea.contains(help->pos()))
            QToolTip::showText(help->globalPos(), _actionButtonToolTip, this, m_trackingArea.toAlignedRect());
        else
            QToolTip::hideText();
        // Reports the event as handled even without a tip, so that Qt does not go on to ask the
        // parent for one.
        return true;
    }
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::FontChange:
        // These events can change the window or the text width, and with them the place of the
        // button.
        updateTrackingAreaForWindow(window());
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void PMActionButtonTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_cell->drawWithFrame(painter, rect());
}

void PMActionButtonTextField::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateTrackingAreaForWindow(window());
}

void PMActionButtonTextField::mouseEntered()
{
    // Without an action, or behind a modal session, the button does not light up. The pointer
    // already counts as inside, so the hover is not tried again until it leaves and returns or the
    // tracking area is renewed.
    if (m_targetAction.action.isEmpty() || PMWindowIsBlockedByModalSession(window()))
        return;
    m_cell->setHovered(true);
    repaint();
}

void PMActionButtonTextField::mouseExited()
{
    m_cell->setHovered(false);
    repaint();
}

void PMActionButtonTextField::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    // During a press the hover stays as it is; the release then checks where the pointer is.
    if (m_pointerInTrackingArea && !m_press.active) {
        m_pointerInTrackingArea = false;
        mouseExited();
    }
}

void PMActionButtonTextField::trackPointer(QPointF point)
{
    // Turns a stream of positions into single enter and exit calls, so moves within the area
    // repaint nothing.
    const bool inside = m_trackingArea.contains(point);
    if (inside == m_pointerInTrackingArea)
        return;
    m_pointerInTrackingArea = inside;
    inside ? mouseEntered() : mouseExited();
}

void PMActionButtonTextField::mousePressEvent(QMouseEvent* event)
{
    const bool hasAction = !m_targetAction.action.isEmpty();
    // An ignored press goes on to the parent widget, so a field with nothing to click does not
    // swallow it.
    if (event->button() != Qt::LeftButton || (!hasAction && !canChangePathLinkDisplayMode())) {
        event->ignore();
        return;
    }
    m_press = Press();
    m_press.active = true;
    m_press.canMove = canMoveWindow(window());
    // The area is fixed for the whole press, so a text that changes meanwhile does not shift the
    // target under the pointer.
    m_press.area = actionButtonTrackingFrameForCell(m_cell.get());
    m_press.track = hasAction;
    m_press.mode = canChangePathLinkDisplayMode();
    const bool inside = m_press.track && m_press.area.contains(event->position());
    // A press serves one purpose: on the button it tracks the action, beside it it may switch the
    // display mode. The button wins when both are possible.
    m_press.mode = m_press.mode && !inside;
    m_press.track = m_press.track && inside;
    m_press.inside = m_press.wasInside = inside;
    if (inside != m_cell->clicked()) {
        m_cell->setClicked(inside);
        repaint();
    }
}

void PMActionButtonTextField::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_press.active) {
        trackPointer(event->position());
        return;
    }
    // In a window movable by its background, the first move after pressing the button gives the
    // action up for good, even if the pointer never leaves the area. Elsewhere the pointer may
    // leave and return, and the button goes dark and lights up again.
    if (m_press.canMove && m_press.track) {
        // The press moves the window: no button any more.
        m_cell->setHovered(false);
        if (m_press.wasInside && !m_press.cursorPushed) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
            m_press.cursorPushed = true;
        }
        m_press.track = false;
    }
    // Moving at all makes the press a drag, so the display mode is switched only by a click
    // without movement.
    m_press.mode = false;
    const bool inside = m_press.track && m_press.area.contains(event->position());
    m_press.wasInside = inside;
    if (inside != m_cell->clicked()) {
        m_cell->setClicked(inside);
        repaint();
    }
}

void PMActionButtonTextField::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_press.active || event->button() != Qt::LeftButton)
        return;
    const bool inside = m_press.track && m_press.area.contains(event->position());
    // The press is ended before the action is sent, so code run by the action finds no active
    // press. The copy keeps what is still needed afterwards: the mode and the pushed cursor.
    const Press press = m_press;
    endPressTracking();
    if (inside) {
        m_cell->setClicked(false);
        m_targetAction.send(this, this);
    } else {
        m_cell->setClicked(false);
        m_cell->setHovered(false);
        if (press.mode) {
            platform::UserDefaults& defaults = platform::UserDefaults::standard();
            const qint64 mode = defaults.integerForKey(kPathLinkDisplayMode);
            // Switches between 0 and 1: a value of 0 becomes 1, anything above 0 becomes 0. The
            // setting is written first, so the delegate reads the new value when it updates its
            // fields.
            defaults.setInteger(mode > 0 ? 0 : mode + 1, kPathLinkDisplayMode);
            // Asked again although the press checked it, because the delegate may have gone or
            // changed in between.
            if (auto* responder = dynamic_cast<platform::Responder*>(m_delegate.data());
                responder && responder->respondsToAction(kUpdateStatusFields))
                responder->performAction(kUpdateStatusFields, this);
        }
    }
    update();
    if (press.cursorPushed)
        QApplication::restoreOverrideCursor();
    // Ends the hover of a pointer that left during the press, which leaveEvent passed over.
    trackPointer(event->position());
}

// Also forgets that a cursor was pushed, so the caller must copy the press first and restore the
// cursor from the copy.
void PMActionButtonTextField::endPressTracking()
{
    m_press = Press();
}

// ---- Link fields ---------------------------------------------------------------------

QUrl PMLinkTextField::linkURLFromLink(const QVariant& link)
{
    // A link is accepted only with one of these schemes or as an absolute file path; anything else
    // gives an invalid URL, and the field shows plain text.
    static const QStringList prefixes = {QStringLiteral("ftp://"), QStringLiteral("ftps://"), QStringLiteral("http://"),
                                         QStringLiteral("https://"), QStringLiteral("mailto:")};
    if (link.typeId() == QMetaType::QString) {
        const QString string = link.toString();
        for (const QString& prefix : prefixes) {
            if (string.startsWith(prefix, Qt::CaseInsensitive)) {
                const QUrl url(string, QUrl::StrictMode);
                return url.isValid() ? url : QUrl();
            }
        }
        // Only an absolute path is a file: a bare word or a relative path is plain text.
        if (string.startsWith(QLatin1Char('/')))
            return QUrl::fromLocalFile(QDir::cleanPath(string));
        return {};
    }
    if (link.typeId() == QMetaType::QUrl) {
        const QUrl url = link.toUrl();
        if (!url.isValid())
            return {};
        if (url.isLocalFile())
            return QFileInfo(url.toLocalFile()).isAbsolute() ? url : QUrl();
        const QString scheme = url.scheme().toLower();
        const bool known = std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& prefix) {
            // The colon makes the comparison cover the whole scheme, so "ht" does not pass as the
            // beginning of "http:". An empty scheme fails as well.
            return prefix.startsWith(scheme + QLatin1Char(':'));
        });
        return known ? url : QUrl();
    }
    return {};
}

bool PMLinkTextField::respondsToAction(const QString& action) const
{
    return action == kGoToLinkURL;
}

void PMLinkTextField::performAction(const QString& action, QObject* sender)
{
    if (action == kGoToLinkURL)
        goToLinkURL(sender);
}

void PMLinkTextField::setStringValue(const QString& string, const QVariant& link, const QString& toolTip, bool updateTrackingArea)
{
    // Replaced even when the base class then finds nothing to repaint, so the same text can lead
    // to a new link.
    _linkURL = linkURLFromLink(link);
    if (_linkURL.isValid())
        PMActionButtonTextField::setStringValue(string, kGoToLinkURL, this, toolTip, rightPointingArrowActionButtonImage(),
                                                updateTrackingArea);
    else
        PMActionButtonTextField::setStringValue(string, QString(), nullptr, toolTip, QImage(), updateTrackingArea);
}

void PMLinkTextField::setStringValue(const QString& string, const QVariant& link, const QString& toolTip)
{
    setStringValue(string, link, toolTip, true);
}

void PMLinkTextField::setStringValue(const QString& string, const QVariant& link)
{
    const QUrl url = linkURLFromLink(link);
    // Files show their path, other links the readable form of the URL, from which Qt leaves out a
    // password. An invalid link gets no tip.
    const QString toolTip = !url.isValid() ? QString() : url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    setStringValue(string, link, toolTip, true);
}

// Unlike the base class's version, this also removes the link, the arrow and the action.
void PMLinkTextField::setStringValue(const QString& string)
{
    setStringValue(string, QVariant(), QString(), true);
}

void PMLinkTextField::goToLinkURL(QObject*)
{
    if (!_linkURL.isValid()) {
        PMLog("[PMLinkTextField] cannot open <%@>", _linkURL.toString());
        platform::beep();
        return;
    }
    if (_linkURL.isLocalFile()) {
        // A file is only ever shown, never opened: opening could run a script or a
        // desktop entry. A file that is gone shows the nearest folder that is still there.
        const QString path = _linkURL.toLocalFile();
        if (QFileInfo::exists(path)) {
            platform::revealInFileManager({path});
            return;
        }
        PMLog("[PMLinkTextField] cannot reveal <%@> (original URL: <%@>)", path, _linkURL.toString());
        // Climbs one folder at a time and stops at the root. For a missing "/a/b/c.txt" it tries
        // "/a/b", then "/a", then "/".
        QDir folder = QFileInfo(path).absoluteDir();
        while (!folder.exists() && !folder.isRoot())
            folder.setPath(QFileInfo(folder.absolutePath()).absolutePath());
        if (folder.exists() && platform::openFolderInFileManager(folder.absolutePath()))
            return;
        PMLog("[PMLinkTextField] cannot open <%@>", _linkURL.toString());
        platform::beep();
        return;
    }
    if (!platform::openURLWithDefaultHandler(_linkURL)) {
        PMLog("[PMLinkTextField] cannot open <%@>", _linkURL.toString());
        platform::beep();
    }
}

bool PMLinkTextField::canChangePathLinkDisplayMode() const
{
    // All of these must hold: the link is a file, the delegate can update its fields, the button
    // is shown and the setting permits switching. Otherwise a press beside the button is ignored.
    return _linkURL.isLocalFile() && delegateAnswersUpdateStatusFields() && !actionButtonImage().isNull()
           && platform::UserDefaults::standard().boolForKey(kPathLinkDisplayModeCanBeToggled);
}

// ---- Click-button labels ---------------------------------------------------------------

void PMClickButtonTextField::mousePressEvent(QMouseEvent*)
{
    // The button is clicked on the press itself, without waiting for the release, and reacts as if
    // it had been clicked directly.
    if (m_clickButton && m_clickButton->isEnabled())
        m_clickButton->click();
}

void PMClickButtonTextFieldButton::setTextField(QLabel* field)
{
    // The colour is set at once, because a button that is already disabled sends no further change
    // event for the new label.
    m_textField = field;
    updateTextFieldColor();
}

void PMClickButtonTextFieldButton::changeEvent(QEvent* event)
{
    QCheckBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        updateTextFieldColor();
}

void PMClickButtonTextFieldButton::updateTextFieldColor()
{
    if (!m_textField)
        return;
    // Enabled, the label takes the colours of the appearance again (and follows its changes).
    QPalette palette;
    // The label itself stays enabled and paints with its normal colour group. The disabled colour
    // is therefore set for all groups.
    if (!isEnabled())
        palette.setColor(QPalette::WindowText, QApplication::palette(m_textField).color(QPalette::Disabled, QPalette::WindowText));
    m_textField->setPalette(palette);
    m_textField->update();
}
