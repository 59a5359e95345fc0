/*
 * Draws text fields with an indicator area at their left, holding a status light or a magnifier,
 * and a rounded search variant that can turn to white text on a dark ground. The geometry
 * functions split the cell between indicator and text; updateEditorFrame turns the text part into
 * line edit margins while painting uses the indicator part, so both must keep the same split. A
 * search field paints in layers: background, the line edit's text on a transparent base, outline,
 * focus ring, indicator. The adaptive field rechecks its text colour at the start of each paint. A
 * separate helper chooses animation lengths.
 */
#include "ui/library_window/PMStatusFields.h"

#include "foundation/PMFunctions.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMAppearance.h"
#include "ui/kit/PMControlSupport.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace {

// Gives any grey, not just white: w 0 is black and 1 is white, which lets callers flip a colour
// for dark mode by changing one number.
QColor white(double w, double alpha)
{
    return QColor::fromRgbF(float(w), float(w), float(w), float(alpha));
}

// The status lights: green (valid), red (invalid), grey (no verdict).
QImage statusLight(int status, double size, double ratio)
{
    // Pixels are rounded up so that a fractional ratio doesn't cut the edge: size 13 at ratio 1.5
    // needs 19.5 and gets 20. With the ratio set on the image, the drawing below stays in points.
    QImage image(QSize(int(std::ceil(size * ratio)), int(std::ceil(size * ratio))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = status == 1 ? QColor(40, 190, 60) : status == -1 ? QColor(230, 50, 40) : QColor(170, 170, 170);
    const QRectF circle(size * 0.15, size * 0.15, size * 0.7, size * 0.7);
    // The gradient's centre sits above the circle's centre, so the light looks lit from above.
    QRadialGradient gradient(circle.center() - QPointF(0, size * 0.12), size * 0.45);
    gradient.setColorAt(0, fill.lighter(150));
    gradient.setColorAt(1, fill);
    painter.setBrush(gradient);
    painter.setPen(QPen(fill.darker(140), 0.75));
    painter.drawEllipse(circle);
    return image;
}

} // namespace

namespace PMStatusIndicatorTextFieldCell {

// The area is inset by 1 on each side. An empty rectangle means no indicator, and drawIndicator
// stops on it.
QRectF statusIndicatorFrameForCellFrame(const QRectF& cellFrame, bool showsIcon)
{
    if (!showsIcon)
        return {};
    return QRectF(cellFrame.x(), cellFrame.y(), kIndicatorWidth, cellFrame.height()).adjusted(1, 1, -1, -1);
}

QRectF textFrameForCellFrame(const QRectF& cellFrame, bool showsIcon, bool isSearchField)
{
    if (!showsIcon)
        return cellFrame;
    // Moving the left edge already narrows the frame by the indicator width; a search field then
    // gives up its right margin as well, without moving the left edge again.
    QRectF frame = cellFrame.adjusted(kIndicatorWidth, 0, 0, 0);
    if (isSearchField)
        frame.setWidth(frame.width() - kSearchFieldRightMargin);
    return frame;
}

// Adds back the width that textFrameForCellFrame takes away, so the two must change together. The
// height stays as it is.
QSizeF cellSize(QSizeF base, bool showsIcon, bool isSearchField)
{
    if (showsIcon)
        base.rwidth() += kIndicatorWidth + (isSearchField ? kSearchFieldRightMargin : 0);
    return base;
}

// Centres a square icon in the indicator on whole points, then shifts it right by 0.5 or 1. With
// an indicator 20 wide and a regular control, floor((20 - 16) / 2) + 1 puts it 3 from the left
// edge on a non-retina display. A status light there is also one point lower in height, 16 by 15.
QRectF iconFrame(const QRectF& indicator, bool smallControl, bool showsStatus, bool retina)
{
    const double s = smallControl ? 13 : 16;
    const double x = indicator.x() + std::floor((indicator.width() - s) / 2) + (retina ? 0.5 : 1.0);
    const double y = indicator.y() + std::floor((indicator.height() - s) / 2);
    return {x, y, s, (showsStatus && !retina) ? s - 1 : s};
}

} // namespace PMStatusIndicatorTextFieldCell

// Draws the magnifier in black on transparent; the callers use it as a mask and tint it to the
// colour they need.
QImage PMSearchImage(double pointSize, double devicePixelRatio)
{
    const int pixels = int(std::ceil(pointSize * devicePixelRatio));
    QImage image(QSize(pixels, pixels), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = pointSize;
    painter.setPen(QPen(Qt::black, s * 0.11, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF lens(s * 0.14, s * 0.14, s * 0.52, s * 0.52);
    painter.drawEllipse(lens);
    painter.setPen(QPen(Qt::black, s * 0.14, Qt::SolidLine, Qt::RoundCap));
    // The handle starts on the lens's rim: centre 0.40 plus radius 0.26 times 0.707 is about 0.58
    // on both axes.
    painter.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.84, s * 0.84));
    return image;
}

// ---------------------------------------------------------------------------

PMStatusIndicatorTextField::PMStatusIndicatorTextField(QWidget* parent) : QLineEdit(parent)
{
    updateEditorFrame();
}

// Only the width of the bounds counts; the height comes from sizeHint.
QSizeF PMStatusIndicatorTextField::textFieldCellSizeForBounds(const QRectF& bounds) const
{
    return QSizeF(bounds.width(), sizeHint().height());
}

bool PMStatusIndicatorTextField::adjustTextFieldHeight()
{
    return PMSizeAdjustingTextField::adjustHeightOfTextField(this);
}

void PMStatusIndicatorTextField::setStatus(int status)
{
    if (status == _status)
        return;
    // The status is stored even while it isn't shown, so a later setShowsStatus(true) displays the
    // latest value.
    _status = status;
    if (_showsStatus) {
        update();
        // The margins are set here only when the height adjustment answers false; an actual resize
        // sets them through resizeEvent.
        if (!adjustTextFieldHeight())
            updateEditorFrame();
    }
}

void PMStatusIndicatorTextField::setShowsStatus(bool shows)
{
    if (shows == _showsStatus)
        return;
    _showsStatus = shows;
    update();
    if (!adjustTextFieldHeight())
        updateEditorFrame();
}

void PMStatusIndicatorTextField::updateEditorFrame()
{
    // The editor is the field's own text area: its margins keep the text right of the
    // indicator, at once, also while editing.
    const QRectF cell(rect());
    const QRectF text = PMStatusIndicatorTextFieldCell::textFrameForCellFrame(cell, showsIcon(), isSearchField());
    // Without an icon the text frame equals the cell and both margins become 0, which also undoes
    // margins set earlier.
    setTextMargins(int(text.left() - cell.left()), 0, int(cell.right() - text.right()), 0);
}

// The one outline shared by background, clipping, border and focus ring, so that they line up at
// the corners.
QPainterPath PMStatusIndicatorTextField::searchFieldShape() const
{
    return PMRoundedRectPath(QRectF(rect()), PMStatusIndicatorTextFieldCell::searchFieldRadii());
}

QPainterPath PMStatusIndicatorTextField::focusRingMask() const
{
    // An empty path for a plain field: drawing it as a ring shows nothing.
    return isSearchField() ? searchFieldShape() : QPainterPath();
}

void PMStatusIndicatorTextField::drawSearchFieldBackground(QPainter& painter)
{
    painter.fillPath(searchFieldShape(), isInFullyInvertedDarkMode(this) ? white(0.2, 1.0) : white(1.0, 1.0));
}

QSize PMStatusIndicatorTextField::sizeHint() const
{
    QSize size = QLineEdit::sizeHint();
    return size;
}

QSize PMStatusIndicatorTextField::minimumSizeHint() const
{
    QSize size = QLineEdit::minimumSizeHint();
    // Only the minimum width grows, by the indicator and, in a search field, the right margin.
    const QSizeF grown = PMStatusIndicatorTextFieldCell::cellSize(QSizeF(size), showsIcon(), isSearchField());
    return grown.toSize();
}

void PMStatusIndicatorTextField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    updateEditorFrame();
}

void PMStatusIndicatorTextField::drawIndicator(QPainter& painter, const QRectF& cellFrame)
{
    using namespace PMStatusIndicatorTextFieldCell;
    const QRectF indicator = statusIndicatorFrameForCellFrame(cellFrame, showsIcon());
    if (indicator.isEmpty())
        return;
    const bool dark = isInFullyInvertedDarkMode(this);
    const bool retina = isOnRetinaDisplay(this);
    const double v = dark ? 1.0 : 0.0;
    const double t = retina ? 0.5 : 1.0;
    const double h = cellFrame.height();
    // Any status other than 1 or -1 counts as no verdict and gets the grey, fainter light.
    const bool verdict = _showsStatus && (_status == 1 || _status == -1);
    // The separator fades from the middle towards both ends. It lies in the one-point gap that the
    // inset leaves between indicator and text, so it takes no room from either.
    auto line = [&](double edgeAlpha, double middleAlpha) {
        QLinearGradient gradient(QPointF(0, indicator.bottom()), QPointF(0, indicator.top()));
        gradient.setColorAt(0, white(v, edgeAlpha));
        gradient.setColorAt(0.5, white(v, middleAlpha));
        gradient.setColorAt(1, white(v, edgeAlpha));
        painter.fillRect(QRectF(indicator.right(), indicator.top(), t, indicator.height()), gradient);
    };
    if (verdict) {
        // An invalid status tints the area from the cell's left edge up to and including the
        // separator; the text area keeps its background.
        if (_status == -1)
            painter.fillRect(QRectF(cellFrame.x(), cellFrame.y(), indicator.right() + t - cellFrame.x(), h), QColor::fromRgbF(1, 0, 0, 0.15f));
        line(0.05, retina ? 0.25 : 0.2);
    } else if (h > 25 || _showsStatus) {
        // Without a verdict, a field showing the magnifier gets a separator only when taller than
        // 25: at 25 there is none, at 26 there is one.
        line(0, retina ? 0.2 : 0.15);
    }
    const bool small = controlSize(this) != PMControlSize::Regular;
    const QRectF icon = iconFrame(indicator, small, _showsStatus, retina);
    const double ratio = devicePixelRatioF();
    if (_showsStatus) {
        const QImage light = statusLight(verdict ? _status : 0, icon.width(), ratio);
        painter.setOpacity(verdict ? 1.0 : 0.7);
        painter.drawImage(icon, light);
        // The opacity stays with the painter, so it is reset for whatever the caller draws next.
        painter.setOpacity(1.0);
    } else {
        const bool whiteIcon = dark;
        const QImage mask = PMSearchImage(icon.width(), ratio);
        painter.drawImage(icon, PMTintedImage(mask, whiteIcon ? Qt::white : Qt::black, whiteIcon ? 1.0 : 0.7));
    }
}

void PMStatusIndicatorTextField::paintEvent(QPaintEvent* event)
{
    const QRectF cell(rect());
    if (!isSearchField()) {
        // The line edit paints first; its own background would otherwise cover the indicator.
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        drawIndicator(painter, cell);
        return;
    }
    {
        // This painter lives in its own block because it must end before QLineEdit::paintEvent
        // opens another on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawSearchFieldBackground(painter);
    }
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the clip hides the outer half of each stroke: width 2 shows
    // as 1 inside the shape, and the focus ring's 3 as 1.5.
    painter.setClipPath(searchFieldShape());
    const bool dark = isInFullyInvertedDarkMode(this);
    const bool contrast = isEnabled() && PMShouldIncreaseContrast();
    const QColor outline = white(dark ? 1.0 : 0.0, contrast ? 1.0 : dark ? 0.1 : 0.25);
    const double width = (isOnRetinaDisplay(this) && !contrast) ? 1.0 : 2.0;
    painter.setPen(QPen(outline, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(searchFieldShape());
    // The field draws no frame of its own: with the keys, the ring follows the rounded shape.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 3.0));
        painter.drawPath(focusRingMask());
    }
    drawIndicator(painter, cell);
}

PMSearchStatusIndicatorTextField::PMSearchStatusIndicatorTextField(QWidget* parent) : PMStatusIndicatorTextField(parent)
{
    // The field draws its own rounded background and outline.
    setFrame(false);
    QPalette p = palette();
    // A transparent base lets the rounded background, painted before the text, show through.
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    setClearButtonEnabled(true);
    updateEditorFrame();
}

bool PMSearchStatusIndicatorTextField::takesEscape(const QKeyEvent* event) const
{
    // The keypad flag is ignored, but any other modifier lets the key pass. So does an empty
    // field: the first Escape clears the text, and a second one is left to the window.
    return event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier) && !text().isEmpty() && !isReadOnly();
}

bool PMSearchStatusIndicatorTextField::event(QEvent* event)
{
    // Before a shortcut of the window takes the key.
    if (event->type() == QEvent::ShortcutOverride && takesEscape(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver Escape to keyPressEvent as an ordinary key
        // instead of triggering a shortcut.
        event->accept();
        return true;
    }
    return PMStatusIndicatorTextField::event(event);
}

void PMSearchStatusIndicatorTextField::keyPressEvent(QKeyEvent* event)
{
    if (takesEscape(event)) {
        // clear() emits textChanged but not textEdited, as for any change made by code.
        clear();
        event->accept();
        return;
    }
    PMStatusIndicatorTextField::keyPressEvent(event);
}

// ---------------------------------------------------------------------------

PMAdaptiveSearchField::PMAdaptiveSearchField(QWidget* parent) : PMSearchStatusIndicatorTextField(parent)
{
    // Taken after the base constructor has run, so it already has the transparent base. Both text
    // colours are derived from this copy, which keeps white from lingering after a switch back.
    m_basePalette = palette();
    m_hasBasePalette = true;
}

bool PMAdaptiveSearchField::usesWhiteText() const
{
    return !isInFullyInvertedDarkMode(this) && hasBlackInterface();
}

void PMAdaptiveSearchField::updateTextColor()
{
    const bool whiteText = usesWhiteText();
    // This runs on each paint, and setPalette asks for a repaint itself; returning when nothing
    // changed keeps the two from feeding each other.
    if (whiteText == _didUseWhiteTextColor)
        return;
    _didUseWhiteTextColor = whiteText;
    QPalette p = m_basePalette;
    if (whiteText) {
        p.setColor(QPalette::Text, Qt::white);
        p.setColor(QPalette::PlaceholderText, white(1.0, 0.5));
    }
    // After an application palette change the base palette comes from the application, so its base
    // colour has to be made transparent again.
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
}

void PMAdaptiveSearchField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange) {
        m_basePalette = QGuiApplication::palette();
        // Setting the flag to the opposite of the current answer gets past the early return in
        // updateTextColor, so the new palette is applied even if the text colour choice stays the
        // same.
        _didUseWhiteTextColor = !usesWhiteText();
        updateTextColor();
    }
    PMSearchStatusIndicatorTextField::changeEvent(event);
}

void PMAdaptiveSearchField::paintEvent(QPaintEvent* event)
{
    updateTextColor();
    if (!_didUseWhiteTextColor) {
        PMSearchStatusIndicatorTextField::paintEvent(event);
        return;
    }
    // The dark rounded gradient in place of the white background.
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QGradientStops stops = {{0.0, QColor::fromRgbF(0, 0, 0, 0.5f)}, {1.0, QColor::fromRgbF(0, 0, 0, 0.55f)}};
        PMFillRoundedRect(painter, QRectF(rect()), 3, &stops, nullptr);
    }
    // Calls QLineEdit directly, since the parent class would paint its opaque background over the
    // gradient; the magnifier and focus ring are therefore drawn again below.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cell(rect());
    const QRectF indicator = PMStatusIndicatorTextFieldCell::statusIndicatorFrameForCellFrame(cell, true);
    const QRectF icon = PMStatusIndicatorTextFieldCell::iconFrame(indicator, controlSize(this) != PMControlSize::Regular, false, isOnRetinaDisplay(this));
    painter.drawImage(icon, PMTintedImage(PMSearchImage(icon.width(), devicePixelRatioF()), Qt::white, 0.7));
    if (hasFocus()) {
        painter.setClipPath(focusRingMask());
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 3.0));
        painter.drawPath(focusRingMask());
    }
}

// ---------------------------------------------------------------------------

double PMAnimationDuration(double duration)
{
    // Asks for the keys' state at this moment rather than at the last event, so holding Control
    // works even when no input event started the animation.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) {
        const std::int64_t slow = prefs::get(prefs::keys::SlowMotionAnimationDuration);
        // A setting of 0 or less leaves the requested duration in force; from 1 up it replaces
        // that duration rather than scaling it.
        if (slow >= 1)
            return double(slow);
    }
    return duration;
}
