/*
 * Moves the seam between two views by setting their frames directly inside a common container.
 * Mouse events, container resizes and the stored width all end in tileWithDelta(), which applies
 * the minimum widths and puts the handle back over the seam. Container and both views must be set
 * before it does anything. A drag runs through beginDrag(), continueDrag() and endDrag(), and each
 * step is measured from the frame saved at the start. The delegate is a plain pointer, so it has
 * to outlive the button or be reset.
 */
#include "ui/library_window/PMZiruderShiftButton.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "library/model/PMMainController.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMLiveResize.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <cmath>


PMZiruderShiftButton::PMZiruderShiftButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::NoFocus);
}

void PMZiruderShiftButton::setContainerView(QWidget* view)
{
    // The old container's resizes must no longer reach this button.
    if (_containerView)
        _containerView->removeEventFilter(this);
    _containerView = view;
    // A resize of the container (the window's) applies the limits again.
    if (view)
        view->installEventFilter(this);
}

QString PMZiruderShiftButton::leftColumnAutoSaveName() const
{
    // An empty name makes both loading and storing the width do nothing.
    if (!_delegate)
        return {};
    return QStringLiteral("PMZiruderShiftButton Left Width %1").arg(_delegate->ziruderShiftButtonAutoSaveName(const_cast<PMZiruderShiftButton*>(this)));
}

double PMZiruderShiftButton::leftMinimumWidth() const
{
    return _delegate ? _delegate->ziruderShiftButtonLeftMinimumWidth(const_cast<PMZiruderShiftButton*>(this)) : 200;
}

double PMZiruderShiftButton::rightMinimumWidth() const
{
    return _delegate ? _delegate->ziruderShiftButtonRightMinimumWidth(const_cast<PMZiruderShiftButton*>(this)) : 200;
}

bool PMZiruderShiftButton::tileWithDelta(double delta, const QRect& originalLeftFrame)
{
    // A hidden sidebar has no boundary to move.
    if (!_leftView || !_rightView || !_containerView || _leftView->isHidden())
        return false;
    const double lmin = leftMinimumWidth();
    const double rmin = rightMinimumWidth();
    const double c = _containerView->width();
    // The left minimum wins when both don't fit. With minimums 200 and 300, a wanted width of 600
    // in an 800 container becomes 500; in a 450 container the left side gets 200 and the right
    // only 250.
    double left = std::max(std::round(originalLeftFrame.width() + delta), lmin);
    double right = c - left;
    if (right < rmin) {
        if (c - rmin < lmin) {
            left = lmin;
            right = c - lmin;
        } else {
            left = c - rmin;
            right = rmin;
        }
    }
    const int l = int(left);
    const QRect leftFrame(_leftView->x(), _leftView->y(), l, _containerView->height());
    // A right minimum of -1 can leave a right width of -1, which becomes 0 here. The right side
    // starts at l, so the left one is taken to begin at x 0.
    const QRect rightFrame(l, _rightView->y(), std::max(0, int(c) - l), _containerView->height());
    // The frames also follow the container (its height may have changed, the content may
    // have filled it while the sidebar was hidden); nothing else changes nothing.
    if (std::abs(left - originalLeftFrame.width()) <= 1.1920928955078125e-07 && _leftView->geometry() == leftFrame
        && _rightView->geometry() == rightFrame)
        return false;
    _leftView->setGeometry(leftFrame);
    _rightView->setGeometry(rightFrame);
    // The strip is computed from the left view's new frame, so this follows the two calls above.
    // It is in container coordinates, so the handle is expected to be the container's child.
    setGeometry(additionalZiruderRectInWindowCoordinates(false));
    raise();
    _containerView->update();
    return true;
}

bool PMZiruderShiftButton::tileWithDelta(double delta)
{
    return _leftView ? tileWithDelta(delta, _leftView->geometry()) : false;
}

void PMZiruderShiftButton::tileUsingLeftColumnAutoSaveName()
{
    const QString name = leftColumnAutoSaveName();
    if (name.isEmpty() || !_leftView) {
        tileWithDelta(0);
        return;
    }
    const platform::Value stored = platform::UserDefaults::standard().objectForKey(name);
    double width = 185;
    // Zero, negative, infinite or non-numeric values leave the default in place.
    if (stored.hasNumericValue() && std::isfinite(stored.toDouble()) && stored.toDouble() > 0)
        width = stored.toDouble();
    // The delta turns the stored width into the target: stored 240 with a current 200 gives 40,
    // and the limits still apply.
    tileWithDelta(width - _leftView->width(), _leftView->geometry());
}

bool PMZiruderShiftButton::canShift() const
{
    return _leftView && !_leftView->isHidden() && _leftView->width() > 0;
}

QRect PMZiruderShiftButton::additionalZiruderRectInWindowCoordinates(bool inWindow) const
{
    if (!_leftView || !_containerView)
        return {};
    // QRect's right() is the last column inside, hence the + 1. A left view 200 wide at x 0 has
    // its seam at 200, and the strip covers 197 to 203.
    QRect strip(_leftView->geometry().right() + 1 - 3, 0, 7, _containerView->height());
    if (inWindow)
        strip.moveTopLeft(_containerView->mapTo(_containerView->window(), strip.topLeft()));
    return strip;
}

bool PMZiruderShiftButton::handleMouseDown(QMouseEvent* event)
{
    if (!canShift() || !_containerView)
        return false;
    // Taken from the global position, since the event may have been sent to another widget. This
    // method only tests the hit; the drag state is set in beginDrag().
    const QPoint inWindow = _containerView->window()->mapFromGlobal(event->globalPosition().toPoint());
    if (!additionalZiruderRectInWindowCoordinates(true).contains(inWindow))
        return false;
    return true;
}

void PMZiruderShiftButton::beginDrag(double windowX, int clickCount)
{
    // A double click toggles the sidebar and starts no drag, so the moves and the release after it
    // are ignored. Without a toggler it drags like a single press.
    if (clickCount >= 2 && _visibilityTogglerControl) {
        _visibilityTogglerControl->click();
        return;
    }
    update();
    m_originalLeftFrame = _leftView ? _leftView->geometry() : QRect();
    m_startX = windowX;
    // Raised once per drag and lowered again in endDrag().
    ++PMLiveResizeCount;
    m_threshold = leftMinimumWidth() / 2;
    m_sidebarVisible = true;
    m_dragging = true;
}

void PMZiruderShiftButton::continueDrag(double windowX, bool mouseUp)
{
    if (!m_dragging)
        return;
    // With a minimum of 200 the threshold is 100: x 99 hides the sidebar, x 100 shows it again.
    // m_sidebarVisible holds the last request, so the toggler is clicked once per crossing, not on
    // each move.
    const bool wanted = windowX >= m_threshold;
    if (wanted != m_sidebarVisible && _visibilityTogglerControl)
        _visibilityTogglerControl->click();
    if (wanted) {
        // Comes after the toggler, because tileWithDelta() refuses a hidden left view.
        tileWithDelta(windowX - m_startX, m_originalLeftFrame);
        if (!mouseUp) {
            if (_delegate)
                _delegate->ziruderShiftButtonDidShift(this, false);
            m_sidebarVisible = true;
        }
    } else if (!mouseUp) {
        m_sidebarVisible = false;
    }
    if (mouseUp)
        endDrag();
}

void PMZiruderShiftButton::endDrag()
{
    m_dragging = false;
    PMLiveResizeCount = std::max(0LL, PMLiveResizeCount - 1);
    // Told before the width is read below, so a change the delegate makes here is the one stored.
    if (_delegate)
        _delegate->ziruderShiftButtonDidShift(this, true);
    const QString name = leftColumnAutoSaveName();
    if (!name.isEmpty() && _leftView)
        tryToSetObject(platform::UserDefaults::standard(), platform::Value(double(_leftView->width())), name);
}

void PMZiruderShiftButton::paintEvent(QPaintEvent*)
{
    // Nothing: the handle is invisible over the seam.
}

void PMZiruderShiftButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Window coordinates, because the handle moves along with the drag and its own x would shift
    // under the pointer.
    const double x = window()->mapFromGlobal(event->globalPosition()).x();
    // QWidget passes a double click on to mousePressEvent() by default, so the event type tells
    // the two apart.
    beginDrag(x, event->type() == QEvent::MouseButtonDblClick ? 2 : 1);
    event->accept();
}

void PMZiruderShiftButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        continueDrag(window()->mapFromGlobal(event->globalPosition()).x(), false);
    event->accept();
}

void PMZiruderShiftButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging && event->button() == Qt::LeftButton)
        continueDrag(window()->mapFromGlobal(event->globalPosition()).x(), true);
    event->accept();
}

bool PMZiruderShiftButton::eventFilter(QObject* watched, QEvent* event)
{
    // During a drag the next move lays the views out anyway, from the saved frame.
    if (watched == _containerView && event->type() == QEvent::Resize && !m_dragging)
        tileWithDelta(0);
    return QAbstractButton::eventFilter(watched, event);
}
