/*
 * Paints toolbar buttons by hand from their state: checked, held down, hovered, enabled, tag bits
 * and the global shape flag. paintEvent() first settles the frame and then the content, asking the
 * virtual isOn(), highlightsViaColor() and hasBlackInterface(), through which the subclasses
 * change the look without painting themselves. Adaptive buttons copy the shape flag into their
 * hover-only border setting, so updateShapes() has to run on them after the flag changes. Mode
 * buttons swallow input while checked, so a user's click can't switch them off.
 */
#include "ui/library_window/PMToolbarButtons.h"

#include "foundation/PMFunctions.h"
#include "library/model/PMMainController.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSFont+PMBackwardsCompatibleSystemFont.h"
#include "ui/kit/PMAppearance.h"
#include "ui/kit/PMControlSupport.h"
#include "ui/library_window/PMMainWindow.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QEnterEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include <optional>

bool PMToolbarButtonsShowShapes = true;

namespace {

QColor white(double w, double alpha)
{
    return QColor::fromRgbF(float(w), float(w), float(w), float(alpha));
}

// The frame path with the radius at the corners that are not squared by the tag bits.
QPainterPath segmentPath(const QRectF& r, double radius, bool squareLeft, bool squareRight)
{
    // A radius below 1 becomes a plain corner, and half the shorter side is the upper limit, so
    // opposite arcs can't overlap.
    if (radius < 1)
        radius = 0;
    radius = std::min(radius, std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    const double l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    const double rl = squareLeft ? 0 : radius, rrad = squareRight ? 0 : radius;
    // The outline runs clockwise from the top left. Qt counts angles counterclockwise, hence the
    // sweeps of -90. A squared corner has radius 0: the lines already meet there and its arc is
    // skipped.
    path.moveTo(l + rl, t);
    path.lineTo(rr - rrad, t);
    if (rrad > 0)
        path.arcTo(QRectF(rr - 2 * rrad, t, 2 * rrad, 2 * rrad), 90, -90);
    path.lineTo(rr, b - rrad);
    if (rrad > 0)
        path.arcTo(QRectF(rr - 2 * rrad, b - 2 * rrad, 2 * rrad, 2 * rrad), 0, -90);
    path.lineTo(l + rl, b);
    if (rl > 0)
        path.arcTo(QRectF(l, b - 2 * rl, 2 * rl, 2 * rl), 270, -90);
    path.lineTo(l, t + rl);
    if (rl > 0)
        path.arcTo(QRectF(l, t, 2 * rl, 2 * rl), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

PMToolbarButton::PMToolbarButton(QWidget* parent) : PMOptionalMenuButton(parent)
{
    // Without a focus policy a click on the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setFlat(true);
}

void PMToolbarButton::setShowsBorderOnlyWhileMouseInside(bool flag)
{
    _showsBorderOnlyWhileMouseInside = flag;
    update();
}

QPointF PMToolbarButton::menuEventLocation() const
{
    // In the button's own coordinates: for a height of 28 the menu opens at y 31, just below the
    // bottom edge.
    return {-1.0, double(height()) + 3.0};
}

bool PMToolbarButton::isOn() const
{
    return isCheckable() && isChecked();
}

bool PMToolbarButton::highlightsViaColor(bool) const
{
    return false;
}

bool PMToolbarButton::hasBlackInterface() const
{
    return isInFullyInvertedDarkMode(this);
}

// Shows the press only; setDown() emits no clicked(). repaint() draws at once, so the pressed look
// appears even if the caller then keeps the event loop busy. With the button as the timer's
// context, the callback is dropped when the button is destroyed first.
void PMToolbarButton::performKeyEquivalent()
{
    setDown(true);
    repaint();
    QPointer<PMToolbarButton> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (self) {
            self->setDown(false);
            self->update();
        }
    });
}

bool PMToolbarButton::validateMenuItem(QAction* item)
{
    QWidget* main = mainController().mainWindow();
    if (isEnabled() && window() == main) {
        // A check mark shows only on a checkable action, so this comes before setChecked().
        item->setCheckable(true);
        if (isOn()) {
            // A hidden segment marked 2 shows mixed; the title says so for menus that draw it.
            item->setChecked(isVisible() || _tag != 2);
            // QAction has no mixed state, so a property carries it. On and hidden with tag 2 gives
            // unchecked plus true; on and hidden with tag 1 gives checked plus false.
            item->setProperty("PMMixedState", !isVisible() && _tag == 2);
        } else {
            // Both values are reset, so a mixed mark from an earlier validation doesn't linger.
            item->setChecked(false);
            item->setProperty("PMMixedState", false);
        }
        return true;
    }
    item->setChecked(false);
    item->setProperty("PMMixedState", false);
    return false;
}

// A button 28 high gets a frame 25 high, from y 1 to 26, or from 1.5 to 26.5 on a retina display
// without increased contrast. The rest leaves room below for the shadow, which paintEvent() draws
// half a point lower.
QRectF PMToolbarButton::frameRect(bool retina, bool contrast) const
{
    QRectF r(rect());
    r.setHeight(r.height() - 3);
    // Qt's views are flipped.
    r.translate(0, (!contrast && retina) ? 1.5 : 1.0);
    return r;
}

QSize PMToolbarButton::sizeHint() const
{
    if (!_image.isNull())
        return {30, 28};
    const QFontMetrics metrics(font());
    // Text gets 20 points of padding but never less than the width of an image button: 40 points
    // of text give 60, 6 points give 30.
    return {std::max(30, metrics.horizontalAdvance(text()) + 20), 28};
}

void PMToolbarButton::enterEvent(QEnterEvent* event)
{
    // paintEvent() reads the flag to decide on the bezel, so a change needs a repaint.
    _hovered = true;
    update();
    PMOptionalMenuButton::enterEvent(event);
}

void PMToolbarButton::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    PMOptionalMenuButton::leaveEvent(event);
}

void PMToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool on = isOn();
    const bool black = hasBlackInterface();
    const bool contrast = PMShouldIncreaseContrast();
    const bool shapes = PMToolbarButtonsShowShapes;
    const bool retina = isOnRetinaDisplay(this);

    // 1. Whether a frame is wanted. The cell's bezel request is the hover here.
    const bool pressed = on || isDown();
    // A pressed button and one with a permanent border want a frame in any case. Only an unpressed
    // hover-only button depends on the pointer, and only there is _drawBezel refreshed.
    bool frameWanted = true;
    if (!pressed && _showsBorderOnlyWhileMouseInside) {
        _drawBezel = _hovered && enabled;
        frameWanted = _drawBezel;
    }
    const QRectF R = frameRect(retina, contrast);
    const double lineWidth = retina ? 0.7 : 1.0;
    std::optional<QColor> accent;
    bool contentPressed = pressed;

    // The accent colour replaces the frame altogether. The question is asked with on, not pressed,
    // so an adaptive button held down while off can take the accent too.
    if (frameWanted && highlightsViaColor(on)) {
        accent = backwardsCompatibleControlAccentColor();
    } else if (frameWanted) {
        if (!shapes) {
            if (!pressed && _drawBezel) {
                // The hover bezel the desktop's own borderless buttons show: a faint plate.
                const QColor fill = white(black ? 1.0 : 0.0, black ? 0.15 : 0.06);
                PMFillRoundedRect(painter, R.adjusted(1, 0, -1, 0), 4.0, nullptr, &fill);
            } else if (pressed) {
                QRectF f = R.adjusted(1, 0, -1, 0);
                double radius = 4.0;
                // The plate becomes a square around the centre. A button of 30 by 28 has f 28 by
                // 25, so the square is 25 wide and 26 after growing, from x 2.5 to 28.5, or from 2
                // to 28 with tag bit 1.
                if (PMMainWindow::usesGlass()) {
                    const double h = f.height();
                    f = QRectF(f.center().x() - h / 2 + ((_tag & 1) ? 0 : 0.5), f.top(), h, h).adjusted(-0.5, -0.5, 0.5, 0.5);
                    radius = -1;
                }
                if (contrast) {
                    const QColor fill = white(black ? 1.0 : 0.0, 0.95);
                    PMFillRoundedRect(painter, f, radius, nullptr, &fill);
                    contentPressed = true;
                } else {
                    const double a = black ? 0.3 : (PMMainWindow::usesGlass() ? 0.08 : 0.1);
                    const QColor fill = white(black ? 1.0 : 0.0, a);
                    PMFillRoundedRect(painter, f, radius, nullptr, &fill);
                    painter.setPen(QPen(black ? white(0, 0.8) : white(0, a), lineWidth));
                    painter.setBrush(Qt::NoBrush);
                    // Inset by half the pen width, so the stroke stays within the filled plate.
                    painter.drawPath(PMRoundedRectPath(f.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2), radius));
                    // This plate is faint, so the content keeps its normal colour instead of the
                    // white of a pressed button.
                    contentPressed = false;
                }
            }
        } else {
            const double radius = 0.2 * R.height();
            // Corners are squared only for buttons whose border is permanent; a hover-only button
            // stands alone and keeps all four round.
            const bool tagsCount = !_showsBorderOnlyWhileMouseInside;
            const bool squareLeft = tagsCount && (_tag & 1);
            const bool squareRight = tagsCount && (_tag & 2);
            // (The older systems' shadow is never drawn here.)
            const bool dropShadow = pressed || black || contrast
                || !prefs::get(prefs::keys::SimplifyToolbarButtons).isNull();
            const QPainterPath path = segmentPath(R, radius, squareLeft, squareRight);
            // Drawn before the plate, which is opaque whenever there is a shadow, so only the half
            // point below it remains visible.
            if (dropShadow)
                painter.fillPath(path.translated(0, 0.5), white(0, 0.05));
            // Grey at the top, with d taken off towards the bottom. Pressed comes first: a pressed
            // light button runs from 0.45 to 0.41, an idle one from 0.99 to 0.95.
            const double t = pressed ? 0.45 : black ? 0.3 : contrast ? 1.0 : 0.99;
            const double d = black ? 0.05 : contrast ? 0.01 : 0.04;
            const double alpha = dropShadow ? 1.0 : 0.1;
            QLinearGradient gradient(R.topLeft(), R.bottomLeft());
            gradient.setColorAt(0, white(t, alpha));
            gradient.setColorAt(1, white(t - d, alpha));
            painter.fillPath(path, gradient);
            const double half = lineWidth / 2;
            const QRectF border = R.adjusted(squareLeft ? -half : half, half, squareRight ? half : -half, -half);
            QColor stroke = contrast ? white(black ? 1.0 : 0.0, 0.95) : black ? white(0, 0.6) : white(0, dropShadow ? 0.25 : 0.15);
            painter.setPen(QPen(stroke, lineWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(segmentPath(border, radius, squareLeft, squareRight));
        }
    }

    // Content colour.
    QColor colour;
    // A disabled button fades its content once: the text through its colour, an image
    // through the tint's fraction below.
    if (!enabled)
        colour = _image.isNull() ? white(black ? 1.0 : 0.0, black ? 0.3 : 0.4) : white(black ? 1.0 : 0.0, 1.0);
    else if (accent)
        colour = *accent;
    else if (contentPressed || black)
        colour = Qt::white;
    else
        colour = _image.isNull() ? palette().color(QPalette::ButtonText) : white(0, 0.7);

    if (_image.isNull()) {
        QFont f = font();
        const double size = PMFontSize(f);
        if (enabled && (contentPressed || black))
            f = backwardsCompatibleSystemFontOfSize(size, 2);
        painter.setFont(f);
        painter.setPen(colour);
        QRectF textRect = R;
        if (size > 11.5)
            textRect.translate(0, -1);
        // Measured with the font just chosen, not the widget's own, since the two may differ in
        // width. The 6 points keep a little space beside the title.
        const QString title = QFontMetrics(f).elidedText(text(), Qt::ElideMiddle, int(textRect.width()) - 6);
        painter.drawText(textRect, Qt::AlignCenter, title);
        return;
    }
    QRectF imageRect;
    // From pixels to points: 32 pixels at a ratio of 2 are 16 points.
    const QSizeF imageSize = QSizeF(_image.size()) / _image.devicePixelRatio();
    switch (_imageScaling) {
    case ImageScaling::ProportionallyDown:
        imageRect = PMRectFittingSizeInRect(R.adjusted(2.5, 2.5, -2.5, -2.5), imageSize);
        break;
    case ImageScaling::ProportionallyUpOrDown:
        imageRect = PMRectFittingSizeInRect(R.adjusted(6, 0, -6, 0), imageSize);
        break;
    case ImageScaling::None:
        // Rounded down to whole points, so centring doesn't put the image on a fraction and blur
        // it.
        imageRect = QRectF(QPointF(std::floor(R.center().x() - imageSize.width() / 2), std::floor(R.center().y() - imageSize.height() / 2)), imageSize);
        break;
    }
    const double fraction = enabled ? 1.0 : (black ? 0.3 : 0.4);
    painter.drawImage(imageRect, PMTintedImage(_image, colour, enabled ? 1.0 : fraction));
}

// ---------------------------------------------------------------------------

bool PMAdaptiveToolbarButton::isSimplified()
{
    const platform::Value value = prefs::get(prefs::keys::SimplifyToolbarButtons);
    // A stored boolean or number decides, even false or 0. Nothing stored, or another type, falls
    // back to the title bar.
    if (value.isBool() || value.isNumber())
        return value.toBool();
    return PMMainWindowHidesTitlebar;
}

void PMAdaptiveToolbarButton::setVisible(bool visible)
{
    // The base call comes first because updateShapes() reads isHidden().
    PMToolbarButton::setVisible(visible);
    updateShapes();
}

void PMAdaptiveToolbarButton::updateShapes()
{
    // isHidden() is about the button itself, so one in a window not yet shown counts as shown. The
    // early return below saves a repaint when nothing changes.
    const bool onlyWhileInside = !PMToolbarButtonsShowShapes && !isHidden();
    if (onlyWhileInside == showsBorderOnlyWhileMouseInside())
        return;
    setShowsBorderOnlyWhileMouseInside(onlyWhileInside);
}

bool PMAdaptiveToolbarButton::highlightsViaColor(bool on) const
{
    return highlightsViaColorForState(on);
}

bool PMAdaptiveToolbarButton::highlightsViaColorForState(bool on)
{
    // With shapes, or when on, a button is marked by its plate, so the accent is left to buttons
    // that are off.
    if (PMToolbarButtonsShowShapes || on)
        return false;
    return !prefs::get(prefs::keys::SimplifyToolbarButtonsDrawBezelOnHover);
}

bool PMAdaptiveToolbarButton::hasBlackInterface() const
{
    return PMMainWindowHasBlackInterface();
}

// ---------------------------------------------------------------------------

PMPreviewModeButton::PMPreviewModeButton(QWidget* parent) : PMAdaptiveToolbarButton(parent)
{
    setCheckable(true);
}

void PMPreviewModeButton::performClick()
{
    // click() would toggle a checked button off.
    if (!isChecked())
        click();
}

void PMPreviewModeButton::mousePressEvent(QMouseEvent* event)
{
    if (isChecked()) {
        // Accepted, so the press doesn't travel on to the parent. The button never goes down,
        // which mouseReleaseEvent() relies on.
        event->accept();
        return;
    }
    PMAdaptiveToolbarButton::mousePressEvent(event);
}

void PMPreviewModeButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A button that is down had its press handled by the base class, so the base must also finish
    // the release, even if code checked the button in between.
    if (isChecked() && !isDown()) {
        event->accept();
        return;
    }
    PMAdaptiveToolbarButton::mouseReleaseEvent(event);
}

void PMPreviewModeButton::keyPressEvent(QKeyEvent* event)
{
    // While checked, every key stops here, not just the Space that would toggle it.
    if (isChecked()) {
        event->accept();
        return;
    }
    PMAdaptiveToolbarButton::keyPressEvent(event);
}
