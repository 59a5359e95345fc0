/*
 * Runs a press on a button as a small state machine, so that the same press can become a menu, a
 * drag or a click. mousePressEvent hands the press to popUpMenuWithEvent, which waits on a timer
 * or goes straight to the delegate, asking it for a menu and then for a drag; what the delegate
 * declines goes on as an ordinary click. endPress is the way back to Idle, and in Idle moves and
 * releases belong to QPushButton. The subclasses change where the menu opens and how the button is
 * drawn, and context buttons can also be pressed through a named action.
 */
#include "ui/kit/PMOptionalMenuButton.h"
#include "platform/ResponderChain.h"

#include "ui/kit/PMAppearance.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>

namespace {

// A pointer that trembles by a point or two while the button is held is still a hold.
constexpr int kDragThreshold = 3;

const QString kPerformClick = QStringLiteral("performClick");

// The shadow of a drawing: its coverage in the colour, softened by three passes of a box
// blur (close to a Gaussian) over about the radius, in device pixels.
QImage shadowOf(const QImage& drawing, const QColor& color, double radius)
{
    // The pixels are premultiplied, so the four bytes can be averaged separately, alpha among
    // them, and still form a valid colour.
    QImage shadow = PMTintedImage(drawing, color).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = shadow.width(), h = shadow.height();
    // A third of the radius goes to each pass, at least one pixel: radius 3 at ratio 2 gives 2.5,
    // cut to 2, so each average spans 5 pixels.
    const int r = std::max(1, int(radius * shadow.devicePixelRatio() / 3 + 0.5));
    std::vector<quint32> line(std::max(w, h));
    const auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w, length = horizontal ? w : h;
        for (int i = 0; i < count; ++i) {
            const auto at = [&](int j) -> quint32& {
                return reinterpret_cast<quint32*>(shadow.scanLine(horizontal ? i : j))[horizontal ? j : i];
            };
            // The row or column is copied first because the results overwrite the same pixels that
            // later averages still need.
            for (int j = 0; j < length; ++j)
                line[j] = at(j);
            for (int j = 0; j < length; ++j) {
                int sum[4] = {0, 0, 0, 0};
                for (int k = j - r; k <= j + r; ++k) {
                    // Pixels beyond the edge count as transparent while the divisor stays 2r + 1,
                    // so the shadow fades towards the border of the image, which does not grow.
                    const quint32 p = (k >= 0 && k < length) ? line[k] : 0;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (p >> (8 * c)) & 0xff;
                }
                quint32 out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= quint32(sum[c] / (2 * r + 1)) << (8 * c);
                at(j) = out;
            }
        }
    };
    for (int n = 0; n < 3; ++n) {
        pass(true);
        pass(false);
    }
    return shadow;
}

} // namespace

PMOptionalMenuButtonDelegate::~PMOptionalMenuButtonDelegate() = default;

std::optional<bool> PMOptionalMenuButtonDelegate::waitForMenuForOptionalMenuButton(PMOptionalMenuButton*)
{
    return std::nullopt;
}

std::optional<bool> PMOptionalMenuButtonDelegate::processDragEvent(QMouseEvent*, QPointF, PMOptionalMenuButton*)
{
    return std::nullopt;
}

PMOptionalMenuButton::PMOptionalMenuButton(QWidget* parent) : PMOptionalMenuButton(QString(), parent) {}

// The clicked signal comes from presses left to QPushButton. A press that this class tracks itself
// never passes its release on and calls sendAction directly, so the action is not sent twice.
PMOptionalMenuButton::PMOptionalMenuButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    // Clicks that the ordinary button handles (and the space bar) send the action too.
    connect(this, &QAbstractButton::clicked, this, [this] { sendAction(); });
}

PMOptionalMenuButton::~PMOptionalMenuButton() = default;

bool PMOptionalMenuButton::sendAction()
{
    return m_targetAction.send(this, this);
}

bool PMOptionalMenuButton::waitsForMenu()
{
    // Without a target that answers, a short click would do nothing, so there is nothing to tell
    // apart by waiting and the menu opens at once. The delegate is not asked in that case.
    if (!targetAnswersAction())
        return false;
    if (_delegate) {
        if (const std::optional<bool> wait = _delegate->waitForMenuForOptionalMenuButton(this))
            return *wait;
    }
    return true;
}

QPointF PMOptionalMenuButton::menuEventLocation() const
{
    // Just below the button and a little to its left: a button 24 high opens its menu at (-3, 26).
    return {-3, height() + 2.0};
}

bool PMOptionalMenuButton::popUpMenuWithEvent(QMouseEvent* event, bool wait, bool drag)
{
    // False sends the press back to mousePressEvent, which gives it to QPushButton; nothing has
    // been changed by then.
    if (!_delegate || !isEnabled() || !isVisible())
        return false;
    m_dragAllowed = drag;
    // The press is kept in two coordinate systems: the window's for the offsets given to the
    // delegate, the button's for the drag threshold and the hit test.
    m_pressWindowLocation = event->scenePosition();
    m_pressLocation = m_lastLocation = event->position();
    setDown(true);
    if (wait) {
        m_state = PressState::Waiting;
        m_holdTimer.start(kMenuHoldDelay, [this] { holdElapsed(); });
        return true;
    }
    return openMenuOrGoOn();
}

namespace {
// Shared by all buttons. The delegates keep the menus, so the pointer must turn null by itself
// when one is destroyed.
QPointer<QMenu> g_openButtonMenu;
}

void PMOptionalMenuButton::closeOpenMenu()
{
    if (g_openButtonMenu && g_openButtonMenu->isVisible())
        g_openButtonMenu->close();
}

// Asks for the menu first and for a drag only when there is none. False means that neither came
// about and that endPress has already run.
bool PMOptionalMenuButton::openMenuOrGoOn()
{
    if (QMenu* menu = _delegate ? _delegate->menuForOptionalMenuButton(this) : nullptr) {
        g_openButtonMenu = menu;
        _isMenuVisible = true;
        m_state = PressState::MenuOpen;
        // Painted at once, so that the button shows its pressed look before the popup appears.
        repaint();
        // The delegate may hand out the same menu again; a connection that serves once keeps
        // handlers from piling up with each opening. The popup does not block, so this handler is
        // what ends the press.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            _isMenuVisible = false;
            endPress();
        }, Qt::SingleShotConnection);
        menu->popup(mapToGlobal(menuEventLocation().toPoint()));
        return true;
    }
    return beginDragOrGiveUp();
}

bool PMOptionalMenuButton::beginDragOrGiveUp()
{
    // The call without an event only asks whether a drag is welcome. No answer counts as a
    // refusal, and a right click never gets this far because its press does not allow drags.
    if (m_dragAllowed && _delegate && _delegate->processDragEvent(nullptr, QPointF(), this).value_or(false)) {
        m_state = PressState::AwaitingFirstEvent;
        return true;
    }
    endPress();
    return false;
}

void PMOptionalMenuButton::holdElapsed()
{
    // Only a press that is still waiting may open the menu; one that has moved on or ended is left
    // alone.
    if (m_state != PressState::Waiting)
        return;
    if (!openMenuOrGoOn()) {
        // No menu and no drag: the press goes on as an ordinary button's.
        m_state = PressState::Tracking;
        // endPress has just released the button, so the pressed look is set again if the pointer
        // is still over it.
        setDown(hitButton(m_lastLocation.toPoint()));
    }
}

void PMOptionalMenuButton::endPress()
{
    m_holdTimer.stop();
    m_state = PressState::Idle;
    setDown(false);
}

void PMOptionalMenuButton::mousePressEvent(QMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton;
    if (left || event->button() == Qt::RightButton) {
        // A right click never waits and cannot become a drag. A left press waits only when there
        // is also an action to choose.
        const bool wait = left && waitsForMenu();
        if (popUpMenuWithEvent(event, wait, left)) {
            event->accept();
            return;
        }
    }
    QPushButton::mousePressEvent(event);
}

void PMOptionalMenuButton::mouseMoveEvent(QMouseEvent* event)
{
    m_lastLocation = event->position();
    switch (m_state) {
    case PressState::Idle:
        QPushButton::mouseMoveEvent(event);
        return;
    case PressState::MenuOpen:
        return;
    case PressState::Tracking:
        setDown(hitButton(event->position().toPoint()));
        return;
    case PressState::Waiting:
        // The horizontal and vertical distances are added: a move by (2, 0) is still a hold, one
        // by (2, 1) reaches 3 and asks for a drag.
        if ((event->position() - m_pressLocation).manhattanLength() < kDragThreshold)
            return;
        m_holdTimer.stop();
        if (!beginDragOrGiveUp()) {
            m_state = PressState::Tracking;
            setDown(hitButton(event->position().toPoint()));
            return;
        }
        [[fallthrough]]; // this drag is the first event of the drag
    case PressState::AwaitingFirstEvent:
        m_state = PressState::Dragging;
        [[fallthrough]];
    case PressState::Dragging:
        // The offset is the whole way from the press, not the step since the last event, so the
        // delegate need not add anything up.
        if (_delegate)
            _delegate->processDragEvent(event, event->scenePosition() - m_pressWindowLocation, this);
        return;
    }
}

void PMOptionalMenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of another mouse button does not disturb a press in progress, and QPushButton
    // does not see it either.
    if (event->button() != Qt::LeftButton || m_state == PressState::Idle) {
        if (m_state == PressState::Idle)
            QPushButton::mouseReleaseEvent(event);
        return;
    }
    const bool inside = hitButton(event->position().toPoint());
    switch (m_state) {
    case PressState::Waiting:
        m_holdTimer.stop();
        // Both answers can end in a click. When the drag is refused, beginDragOrGiveUp has already
        // ended the press, and the action then goes out only if the pointer is inside.
        if (beginDragOrGiveUp()) {
            // A plain click on a button whose delegate accepts drags.
            endPress();
            sendAction();
            return;
        }
        if (inside) // the ordinary button, released inside
            sendAction();
        return;
    // The delegate agreed to a drag but the pointer never moved, so the press counts as a click.
    case PressState::AwaitingFirstEvent:
        endPress();
        sendAction();
        return;
    case PressState::Tracking:
        endPress();
        if (inside)
            sendAction();
        return;
    case PressState::Dragging:
        // A finished drag sends no action; its effect came from the events already delivered.
        endPress();
        return;
    case PressState::MenuOpen:
    case PressState::Idle:
        return;
    }
}

// ---- Size-to-fit --------------------------------------------------------------------

void PMSizeToFitOptionalMenuButton::awakeFromNib()
{
    PMCorrectButtonFrameFromInterfaceFile(this, !isFlat());
    PMSizeToFitAndShiftChain(this);
}

void PMSizeToFitOptionalMenuButton::setTitle(const QString& title)
{
    // The text comes before the fitting, because sizeToFit takes the size hint, which depends on
    // the title.
    setText(title);
    PMSizeToFitAndShiftChain(this);
}

QPointF PMSizeToFitOptionalMenuButton::menuEventLocation() const
{
    return {-5, height() + 5.0};
}

// ---- Context buttons ----------------------------------------------------------------

PMContextButton::PMContextButton(QWidget* parent) : PMOptionalMenuButton(parent)
{
    // Qt then paints no background of its own, so the parent shows wherever the drawing leaves
    // pixels transparent.
    setAttribute(Qt::WA_TranslucentBackground);
}

QPointF PMContextButton::menuEventLocation() const
{
    return {-3, height() + 3.0};
}

bool PMContextButton::respondsToAction(const QString& action) const
{
    return action == kPerformClick;
}

void PMContextButton::performAction(const QString& action, QObject* sender)
{
    if (action == kPerformClick)
        performClick(sender);
}

bool PMContextButton::validateMenuItem(QAction* item)
{
    const QString action = platform::menuItemAction(item);
    if (!respondsToAction(action))
        return false;
    if (action == kPerformClick) {
        // A button of a child window whose parent window is hidden cannot be pressed.
        const QWidget* parentWindow = window()->parentWidget() ? window()->parentWidget()->window() : nullptr;
        return isEnabled() && (!parentWindow || parentWindow->isVisible());
    }
    return true;
}

void PMContextButton::performClick(QObject*)
{
    // The pressed look appears only when the action has somewhere to go. The sender passed in is
    // not used: the target receives the button itself.
    if (!isEnabled() || !targetAnswersAction())
        return;
    setDown(true);
    repaint();
    sendAction();
    m_unhighlightTimer.start(0.2, [this] { setDown(false); });
}

QPalette PMContextButton::emphasizedAppearance() const
{
    return QApplication::style()->standardPalette(); // the light look
}

void PMContextButton::setEmphasized(bool emphasized)
{
    if (_emphasized == emphasized)
        return;
    _emphasized = emphasized;
    // An empty palette removes the button's own one, and it follows its parent or the application
    // again.
    setPalette(emphasized ? emphasizedAppearance() : QPalette());
    update();
}

void PMContextButton::paintEvent(QPaintEvent* event)
{
    // The property forces the ordinary drawing even on an emphasized button.
    if (!_emphasized || property("PMPaintingPlain").toBool()) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button's own drawing, into an image that can be shaded or tinted.
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels: 40 × 20 points at ratio 2 make 80 × 40 pixels, so the
    // result stays sharp.
    QImage plain(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    plain.setDevicePixelRatio(ratio);
    plain.fill(Qt::transparent);
    {
        QPainter imagePainter(&plain);
        QStyleOptionButton option;
        initStyleOption(&option);
        style()->drawControl(QStyle::CE_PushButton, &option, &imagePainter, this);
    }

    QPainter painter(this);
    if (emphasizeViaDropShadow()) {
        // A soft black shadow half a point below, blurred over 3 points.
        painter.drawImage(QPointF(0, 0.5), shadowOf(plain, Qt::black, 3));
        painter.drawImage(QPointF(0, 0), plain);
        return;
    }
    // A pressed or disabled button keeps its plain colours, which sets it apart from one ready to
    // be pressed.
    if (isEnabled() && !isDown())
        plain = PMTintedImage(plain, backwardsCompatibleControlAccentColor());
    painter.drawImage(QPointF(0, 0), plain);
}

QPalette PMAspectRatioButton::emphasizedAppearance() const
{
    return PMDarkPalette();
}

// ---- List bars -----------------------------------------------------------------------

PMListBarView::PMListBarView(QWidget* parent) : QWidget(parent)
{
    // Qt skips clearing the widget, so paintEvent must cover the whole rectangle; the border fill
    // does that with an opaque grey.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PMListBarView::drawBackgroundInBounds(QPainter& painter, const QRectF& bounds, const QWidget* forView, bool highlight)
{
    const bool contrast = PMShouldIncreaseContrast();
    const bool inverted = isInFullyInvertedDarkMode(forView);
    // Increased contrast takes a border near the opposite end from the inside: 0.05 around white,
    // 0.95 around the dark inside. Otherwise it is a milder 0.7 or 0.25.
    const double border = contrast ? (inverted ? 0.95 : 0.05) : (inverted ? 0.25 : 0.7);
    painter.fillRect(bounds, QColor::fromRgbF(border, border, border));
    // The border is what remains of the first fill around the inner rectangle. With d = 1 and
    // bounds of 100 × 20 at the origin, the inside starts at (1, 1) and measures 98 × 19, reaching
    // the bottom edge.
    const double d = (!contrast && !inverted && forView && isOnRetinaDisplay(forView->window())) ? 0.5 : 1.0;
    // The border shows on the left, the right and the top.
    const QRectF inner(bounds.x() + d, bounds.y() + d, bounds.width() - 2 * d, bounds.height() - d);
    // Highlighted, the light inside goes from 1.0 to 0.87 and the dark one from 0.14 to 0.01; the
    // lower limit of 0 keeps the colour valid.
    double white = inverted ? 0.14 : 1.0;
    // A highlight darkens the inside as plus-darker with 0.87 white does (white + 0.87 - 1).
    if (highlight)
        white = std::max(0.0, white + 0.87 - 1.0);
    painter.fillRect(inner, QColor::fromRgbF(white, white, white));
}

void PMListBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackgroundInBounds(painter, rect(), this, false);
}

PMListBarButton::PMListBarButton(QWidget* parent) : PMOptionalMenuButton(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PMListBarButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    // The darker background is what shows the press, so the sunken state is taken out of the
    // label's options below.
    PMListBarView::drawBackgroundInBounds(painter, rect(), this, isEnabled() && isDown());
    QStyleOptionButton option;
    initStyleOption(&option);
    option.features |= QStyleOptionButton::Flat;
    option.state &= ~(QStyle::State_Sunken | QStyle::State_HasFocus);
    option.palette.setColor(QPalette::ButtonText, isInFullyInvertedDarkMode(this) ? Qt::white : Qt::black);
    if (icon().isNull())
        painter.translate(0, 0.5); // titles sit half a point lower on the bar
    // Only the label is drawn by the style; a full push button would paint its bevel over the
    // bar's background.
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
}
