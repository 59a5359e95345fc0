/*
 * Builds and runs a bar of grouped choices, each group either radio-like (mode 0) or free (mode
 * 1), with contents supplied by a delegate. reloadData asks the delegate for the groups, makes
 * their buttons and fills _groups, _selectedItems and _separatorPositions, which are all indexed
 * by group number and must stay in step. adjustSubviews then fits the groups to the width: the
 * rightmost ones turn into pop-ups as the bar narrows and back into buttons as it widens. Clicks
 * on buttons and menu items meet in scopeButtonClicked and pass through setSelected to
 * updateSelectedState, which records the choice and tells the delegate. _lastWidth lets repeated
 * layouts at one width end early.
 */
#include "ui/library_window/PMQuibScopeBar.h"

#include "platform/ResponderChain.h"
#include "ui/kit/NSFont+PMBackwardsCompatibleSystemFont.h"
#include "ui/kit/PMAppearance.h"

#include <QtGui/QFontInfo>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSpacing = 6.0;         // between controls, and after a label
constexpr double kSeparatorWidth = 15.0; // the room a separator takes
constexpr double kSeparatorOffset = 4.0; // its line, after the previous content
constexpr double kPopUpExtra = 25.0;     // a pop-up is as wide as its widest button plus this
// The floor for squeezed pop-ups in adjustSubviews; a pop-up whose own width is smaller than this
// keeps its own width.
constexpr double kMinimumPopUpWidth = 60.0;
constexpr int kButtonHeight = 19;
constexpr int kPopUpHeight = 20;
// Counted once on each side of a title, so a 40-point title makes a button 56 points wide.
constexpr double kButtonPadding = 8.0;
constexpr double kImageSize = 14.0;
constexpr double kImageGap = 3.0;

// Starts at the parent, so a bar passed in does not find itself. A null control or one outside a
// bar gives null.
PMQuibScopeBar* barOf(const QWidget* control)
{
    for (QWidget* w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* bar = qobject_cast<PMQuibScopeBar*>(w))
            return bar;
    return nullptr;
}

// Inside a bar the bar decides, because its delegate may override the appearance; a control
// elsewhere goes by its own surroundings.
bool drawsDark(const QWidget* control)
{
    if (PMQuibScopeBar* bar = barOf(control))
        return bar->assumesDarkMode();
    return isInFullyInvertedDarkMode(control);
}

QColor titleColorFor(bool dark, bool on, bool enabled)
{
    QColor color = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // Disabled is tested first, so a disabled choice is equally faint whether it is on or off.
    color.setAlphaF(!enabled ? 0.3 : on ? 0.88 : 0.72);
    return color;
}

// A choice is a button while its group is expanded and a menu action while it is collapsed; this
// and the three helpers below accept either. Setting the state from code emits neither clicked nor
// triggered, so it does not come back through scopeButtonClicked. A null control is ignored, since
// qobject_cast of null gives null.
void setControlState(QObject* control, bool on)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setChecked(on);
    else if (auto* item = qobject_cast<QAction*>(control))
        item->setChecked(on);
}

// A null control gives an empty title, so callers may pass on the result of a failed lookup
// unchecked.
QString controlTitle(QObject* control)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* item = qobject_cast<QAction*>(control))
        return item->text();
    return {};
}

QIcon controlImage(QObject* control)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->icon();
    if (auto* item = qobject_cast<QAction*>(control))
        return item->icon();
    return {};
}

// Carries the delegate's enabled state across when a group changes form; something that is neither
// button nor action counts as enabled.
bool controlEnabled(QObject* control)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->isEnabled();
    if (auto* item = qobject_cast<QAction*>(control))
        return item->isEnabled();
    return true;
}

// Takes a control out of the bar now; it is deleted once the event that may have come
// from it is over.
void discard(QObject* object)
{
    if (!object)
        return;
    // The widget lives on until the event loop deletes it, so it is hidden now to keep it from
    // being drawn or counted by minimumWidth. Menu actions have nothing to hide.
    if (auto* widget = qobject_cast<QWidget*>(object))
        widget->hide();
    object->deleteLater();
}

// Treats image and title as one block. Centred in an area 100 wide, a 43-point title with an image
// takes 43 + 14 + 3 = 60, so the image starts 20 points in and the title 37.
void drawTitle(QPainter& painter, const QRectF& area, const QString& title, const QIcon& image, const QFont& font, const QColor& color,
               Qt::Alignment alignment)
{
    QRectF text = area;
    const QFontMetricsF metrics(font);
    // The image's room comes off before eliding, so a long title is cut rather than the image. The
    // lower bound of 0 covers areas narrower than the image.
    const QString elided = metrics.elidedText(title, Qt::ElideRight, std::max(0.0, text.width() - (image.isNull() ? 0 : kImageSize + kImageGap)));
    double contentWidth = metrics.horizontalAdvance(elided) + (image.isNull() ? 0 : kImageSize + kImageGap);
    double x = alignment & Qt::AlignHCenter ? area.left() + std::floor((area.width() - contentWidth) / 2) : area.left();
    if (!image.isNull()) {
        const QRectF imageRect(x, area.top() + std::floor((area.height() - kImageSize) / 2), kImageSize, kImageSize);
        image.paint(&painter, imageRect.toRect());
        x += kImageSize + kImageGap;
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(x, area.top(), area.right() - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
}

void drawDownArrow(QPainter& painter, const QRectF& area, const QColor& color)
{
    // The chevron spans 3 points to either side of a centre 10 points from the right edge. The
    // pop-up's title area ends 20 points from that edge, which leaves 7 points between the two.
    const QPointF centre(area.right() - 10, area.center().y() + 0.5);
    QPainterPath path;
    path.moveTo(centre + QPointF(-3, -1.5));
    path.lineTo(centre + QPointF(0, 1.5));
    path.lineTo(centre + QPointF(3, -1.5));
    painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

} // namespace

// ---- The delegate's optional operations --------------------------------------------

QuibScopeBarDelegate::~QuibScopeBarDelegate() = default;
// An empty optional means the delegate has no opinion, and the bar then applies its own default;
// that differs from answering false.
std::optional<bool> QuibScopeBarDelegate::isMenuScopeBar(PMQuibScopeBar*) { return std::nullopt; }
std::optional<bool> QuibScopeBarDelegate::assumeDarkModeForScopeBar(PMQuibScopeBar*) { return std::nullopt; }
// Without an answer, reloadData puts a separator before each group except the first.
std::optional<bool> QuibScopeBarDelegate::scopeBarShowSeparatorBeforeGroup(PMQuibScopeBar*, long long) { return std::nullopt; }
std::optional<bool> QuibScopeBarDelegate::scopeBarEnableItemInGroup(PMQuibScopeBar*, const QString&, long long) { return std::nullopt; }
std::optional<PMScopeBarTextAttributes> QuibScopeBarDelegate::scopeBarTitleAttributesForItemInGroup(PMQuibScopeBar*, const QString&, long long)
{
    return std::nullopt;
}
std::optional<QIcon> QuibScopeBarDelegate::scopeBarImageForItemInGroup(PMQuibScopeBar*, const QString&, long long) { return std::nullopt; }
QWidget* QuibScopeBarDelegate::accessoryViewForScopeBar(PMQuibScopeBar*) { return nullptr; }
// The bar ignores this result; the call serves only to notify.
bool QuibScopeBarDelegate::scopeBarSelectedStateChangedForItemInGroup(PMQuibScopeBar*, bool, const QString&, long long) { return false; }

// ---- Buttons -----------------------------------------------------------------------

PMQuibScopeBarButton::PMQuibScopeBarButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true); // push on, push off
    // A click in the bar leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    resize(50, 20);
}

void PMQuibScopeBarButton::setShowsBorderOnlyWhileMouseInside(bool flag)
{
    _borderOnlyWhileMouseInside = flag;
    update();
}

QSize PMQuibScopeBarButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The advance is rounded up so that the title fits in whole points: 41.3 becomes 42, plus 16
    // of padding makes 58, and an image with its gap brings it to 75.
    double width = std::ceil(metrics.horizontalAdvance(text())) + 2 * kButtonPadding;
    // A button with an image alone needs no gap.
    if (!icon().isNull())
        width += kImageSize + (text().isEmpty() ? 0 : kImageGap);
    return QSize(int(width), kButtonHeight);
}

void PMQuibScopeBarButton::sizeToFit()
{
    resize(sizeHint());
}

// Shared by the buttons and both kinds of pop-up, so that a collapsed group looks like its buttons
// did. The caller passes the whole state; nothing is read from a widget.
void PMQuibScopeBarButton::drawRecessedBezel(QPainter& painter, const QRectF& frame, bool on, bool hovered, bool pressed, bool bordered,
                                             bool dark, bool enabled)
{
    // Half a point in from each side, so that a one-point pen centred on the outline fills whole
    // pixels instead of blurring over two.
    const QRectF rect = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = 4.5;
    const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    double fill = 0;
    if (on)
        fill = dark ? 0.17 : 0.13;
    // Pressing deepens whatever is there: an on button in light mode goes from 0.13 to 0.21, one
    // that is off from 0 to 0.08. Hovering gives a tint only to a button that is off and not
    // pressed.
    if (pressed && enabled)
        fill += dark ? 0.10 : 0.08;
    else if (hovered && enabled && !on)
        fill = dark ? 0.06 : 0.04;
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill > 0) {
        QColor color = ink;
        color.setAlphaF(fill);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (bordered) {
        QColor color = ink;
        color.setAlphaF(on ? (dark ? 0.22 : 0.16) : (dark ? 0.28 : 0.2));
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect, radius, radius);
    }
    // The sunken look: a faint shade along the top edge inside a pressed-in button.
    if (on) {
        QColor shade = QColor(0, 0, 0);
        shade.setAlphaF(dark ? 0.25 : 0.08);
        painter.setPen(QPen(shade, 1));
        // Starts and ends one corner radius in, so that the shade does not cross the rounded
        // corners.
        painter.drawLine(QPointF(rect.left() + radius, rect.top() + 1), QPointF(rect.right() - radius, rect.top() + 1));
    }
}

void PMQuibScopeBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = drawsDark(this);
    // With the border shown only under the mouse, a disabled button stays bare even when hovered.
    const bool bordered = !_borderOnlyWhileMouseInside || (_hovered && isEnabled());
    drawRecessedBezel(painter, rect(), isChecked(), _hovered, isDown(), bordered, dark, isEnabled());
    // A colour set through the title attributes applies only while the button is enabled;
    // otherwise the faint standard colour has to show that it is not.
    const QColor color = _titleColor.isValid() && isEnabled() ? _titleColor : titleColorFor(dark, isChecked(), isEnabled());
    // One point less padding on each side than sizeHint reserves, so rounding does not elide the
    // title of a button at its natural size.
    drawTitle(painter, QRectF(rect()).adjusted(kButtonPadding - 1, 0, -(kButtonPadding - 1), 0), text(), icon(), font(), color,
              Qt::AlignHCenter);
}

void PMQuibScopeBarButton::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PMQuibScopeBarButton::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- The recessed pop-up look ------------------------------------------------------------

QuibRecessedPopUpButtonCell::QuibRecessedPopUpButtonCell() : _button(std::make_unique<PMQuibScopeBarButton>())
{
    // This button is never shown; it holds the frame and the checked state that drawBezelWithFrame
    // reads. Being checked, it leaves the on look to depend on the pop-up's border alone.
    _button->resize(30, 20);
    _button->setText(QString());
    _button->setShowsBorderOnlyWhileMouseInside(false);
    _button->setChecked(true);
    _button->hide();
}

QuibRecessedPopUpButtonCell::~QuibRecessedPopUpButtonCell() = default;

void QuibRecessedPopUpButtonCell::drawBezelWithFrame(QPainter& painter, const QRectF& frame, QWidget* inView, bool bordered, bool hovered,
                                                     bool pressed)
{
    _button->setGeometry(frame.toRect());
    // Without a selection the pop-up has no border and reads as a button that is off.
    PMQuibScopeBarButton::drawRecessedBezel(painter, frame, bordered && _button->isChecked(), hovered, pressed, bordered, drawsDark(inView),
                                            inView->isEnabled());
}

void QuibRecessedPopUpButtonCell::drawTitleWithFrame(QPainter& painter, const QRectF& frame, QWidget* inView, const QString& title,
                                                     const QIcon& image)
{
    const auto* popUp = qobject_cast<PMQuibScopeBarPopUpButton*>(inView);
    // For a pop-up the border stands for having a selection, so the title is paler without one.
    // Other views are drawn as on.
    const bool on = popUp ? popUp->isBordered() : true;
    // The title sits where the buttons' titles sit (Qt centres it already; no baseline
    // correction is needed).
    drawTitle(painter, frame, title, image, inView->font(), titleColorFor(drawsDark(inView), on, inView->isEnabled()),
              Qt::AlignLeft);
}

// ---- Pop-ups -----------------------------------------------------------------------

PMQuibScopeBarPopUpButton::PMQuibScopeBarPopUpButton(long long selectionMode, QWidget* parent)
    : QAbstractButton(parent), _selectionMode(selectionMode), _menu(new QMenu(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // Only a mode 1 group can have nothing selected, so only its pop-up needs the cell that can
    // draw the borderless look. paintEvent chooses its branch by whether the cell exists.
    if (selectionMode == 1)
        _cell = std::make_unique<QuibRecessedPopUpButtonCell>();
}

PMQuibScopeBarPopUpButton::~PMQuibScopeBarPopUpButton() = default;

// updateMenuTitleForGroupAtIndex keeps this true exactly while the group has a selection.
void PMQuibScopeBarPopUpButton::setBordered(bool flag)
{
    _bordered = flag;
    update();
}

void PMQuibScopeBarPopUpButton::setImage(const QIcon& image)
{
    _image = image;
    update();
}

// Measures every menu item, not just the title shown, so that a radio pop-up keeps its width when
// another item is chosen. A widest item of 60 points gives 60 + 16 + 25 = 101.
QSize PMQuibScopeBarPopUpButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    double widest = metrics.horizontalAdvance(text());
    for (QAction* item : _menu->actions())
        widest = std::max(widest, metrics.horizontalAdvance(item->text()) + (item->icon().isNull() ? 0 : kImageSize + kImageGap));
    // The widest item's button, and room for the arrow.
    return QSize(int(std::ceil(widest) + 2 * kButtonPadding + kPopUpExtra), kPopUpHeight);
}

void PMQuibScopeBarPopUpButton::sizeToFit()
{
    resize(sizeHint());
}

void PMQuibScopeBarPopUpButton::showMenu()
{
    if (!isEnabled())
        return;
    // Keeps the pressed look for as long as the menu is open.
    setDown(true);
    _menu->setFont(font());
    // A choice may rebuild the bar, and this pop-up with it.
    const QPointer<PMQuibScopeBarPopUpButton> self(this);
    // This runs its own event loop and returns once the menu closes; the chosen action's handler,
    // and through it the delegate, may run before that.
    _menu->exec(mapToGlobal(QPoint(0, height())));
    if (!self)
        return;
    setDown(false);
    // The open menu takes the mouse, so enter and leave events may not match where the pointer is
    // now; the hover state is worked out afresh.
    _hovered = rect().contains(mapFromGlobal(QCursor::pos()));
    update();
}

void PMQuibScopeBarPopUpButton::mousePressEvent(QMouseEvent* event)
{
    // The menu opens on the press itself. The base class does not see this event, so the pop-up
    // gives no click of its own.
    if (event->button() == Qt::LeftButton)
        showMenu();
    else
        QAbstractButton::mousePressEvent(event);
}

void PMQuibScopeBarPopUpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = drawsDark(this);
    const QRectF frame = rect();
    // The extra 12 points on the right keep the title clear of the arrow.
    const QRectF titleArea = frame.adjusted(kButtonPadding, 0, -(kButtonPadding + 12), 0);
    if (_cell) {
        _cell->drawBezelWithFrame(painter, frame, this, _bordered, _hovered, isDown());
        _cell->drawTitleWithFrame(painter, titleArea, this, text(), _image);
    } else {
        // A radio group always has its item: the pop-up reads as that item's button, on.
        PMQuibScopeBarButton::drawRecessedBezel(painter, frame, true, _hovered, isDown(), true, dark, isEnabled());
        drawTitle(painter, titleArea, text(), _image, font(), titleColorFor(dark, true, isEnabled()), Qt::AlignLeft);
    }
    drawDownArrow(painter, frame, titleColorFor(dark, true, isEnabled()));
}

void PMQuibScopeBarPopUpButton::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PMQuibScopeBarPopUpButton::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- The bar -----------------------------------------------------------------------

PMQuibScopeBar::PMQuibScopeBar(QWidget* parent) : QWidget(parent)
{
    _smartResizeEnabled = true;
    setCanReloadData(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QWidget::setFont(barFont());
    resize(width(), int(barHeight));
}

PMQuibScopeBar::~PMQuibScopeBar()
{
    // The accessory view belongs to the delegate.
    if (_accessoryView && _accessoryView->parentWidget() == this)
        _accessoryView->setParent(nullptr);
}

// A new delegate rebuilds the content at once; null leaves an empty bar. Setting the same delegate
// again does nothing, so changed content needs an explicit reloadData.
void PMQuibScopeBar::setDelegate(QuibScopeBarDelegate* delegate)
{
    if (delegate == _delegate)
        return;
    _delegate = delegate;
    reloadData();
}

QFont PMQuibScopeBar::barFont() const
{
    return backwardsCompatibleSystemFontOfSize(fontSize(), 2);
}

// Asks for the appearance directly instead of using _isInDarkMode, because labels are coloured
// during a reload, possibly before the first paint has set that field.
QColor PMQuibScopeBar::labelColor() const
{
    QColor color = assumesDarkMode() ? QColor(255, 255, 255) : QColor(0, 0, 0);
    color.setAlphaF(assumesDarkMode() ? 0.55 : 0.5);
    return color;
}

// This and the next three colours read _isInDarkMode, which paintEvent brings up to date before
// using them.
QColor PMQuibScopeBar::gradientTopColor() const
{
    return _isInDarkMode ? QColor::fromRgbF(0.25, 0.25, 0.25) : QColor::fromRgbF(1.0, 1.0, 1.0);
}

QColor PMQuibScopeBar::gradientBottomColor() const
{
    return _isInDarkMode ? QColor::fromRgbF(0.24, 0.24, 0.24) : QColor::fromRgbF(0.99, 0.99, 0.99);
}

QColor PMQuibScopeBar::borderColor() const
{
    return QColor::fromRgbF(0, 0, 0, _isInDarkMode ? 0.7 : 0.2);
}

QColor PMQuibScopeBar::separatorColor() const
{
    return QColor::fromRgbF(0, 0, 0, _isInDarkMode ? 0.3 : 0.2);
}

// The delegate's answer wins, and it is asked again on each call, so it can change its mind
// without a reload. The cast is needed because the delegate's methods take a non-const bar.
bool PMQuibScopeBar::assumesDarkMode() const
{
    if (_delegate)
        if (const std::optional<bool> dark = _delegate->assumeDarkModeForScopeBar(const_cast<PMQuibScopeBar*>(this)))
            return *dark;
    return isInFullyInvertedDarkMode(this);
}

// A delegate that declares a menu scope bar turns collapsing off whatever the flag says.
bool PMQuibScopeBar::smartResizeEnabled() const
{
    if (_delegate && _delegate->isMenuScopeBar(const_cast<PMQuibScopeBar*>(this)).value_or(false))
        return false;
    return _smartResizeEnabled;
}

void PMQuibScopeBar::setSmartResizeEnabled(bool flag)
{
    if (flag == _smartResizeEnabled)
        return;
    _smartResizeEnabled = flag;
    // With resizing off, adjustSubviews returns at once and could not expand collapsed groups;
    // rebuilding brings them all back as buttons, then collapses them only if allowed.
    reloadData();
}

void PMQuibScopeBar::sizeToFit()
{
    if (height() != int(barHeight))
        resize(width(), int(barHeight)); // the top edge stays where it is
}

QSize PMQuibScopeBar::sizeHint() const
{
    // Uses the width with every group expanded, even while some are collapsed, so that a layout
    // gives the bar room to show its buttons again.
    double width = _totalGroupsWidth + 2 * horizontalInset();
    if (_accessoryView)
        width += _accessoryView->width() + kSpacing;
    return QSize(int(std::ceil(std::max(width, minimumWidth()))), int(barHeight));
}

QSize PMQuibScopeBar::minimumSizeHint() const
{
    return QSize(int(std::ceil(minimumWidth())), int(barHeight));
}

double PMQuibScopeBar::minimumWidth() const
{
    // Groups can collapse and pop-ups shrink, so the bar sets no lower limit. Without that, the
    // right edge of the furthest visible child decides.
    if (smartResizeEnabled())
        return 0;
    int right = 0;
    // Hidden children are left out, among them discarded controls that await deletion.
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isHidden())
            right = std::max(right, widget->geometry().x() + widget->width());
    return horizontalInset() + right;
}

// Also forgets the selection, so after a reload each radio group starts at its first item and the
// others with nothing selected.
void PMQuibScopeBar::clearContent()
{
    // The accessory view is only lent to the bar: it is detached here, not deleted, so that the
    // delegate can hand it back on the next reload.
    if (_accessoryView && _accessoryView->parentWidget() == this) {
        _accessoryView->hide();
        _accessoryView->setParent(nullptr);
    }
    _accessoryView = nullptr;
    for (Group& group : _groups) {
        discard(group.labelField);
        discard(group.popupButton);
        // In menu mode these entries are actions owned by the pop-up's menu, and they go when the
        // pop-up does.
        if (!group.menuMode)
            for (const QPointer<QObject>& control : group.buttons)
                discard(control);
    }
    _groups.clear();
    _identifiers.clear();
    _selectedItems.clear();
    _separatorPositions.clear();
    // -1 means that no group is collapsed; otherwise this group and all to its right are pop-ups.
    _firstCollapsedGroup = -1;
    // Without this, adjustSubviews would skip the new content whenever the bar's width had not
    // changed.
    _lastWidth = kNoWidth;
    _totalGroupsWidth = 0;
    _totalGroupsWidthForPopups = 0;
}

// Rebuilds everything from the delegate's answers and returns false, touching nothing, while
// reloading is switched off. Each group is first laid out as buttons in a row, whatever the width,
// and its sizes are summed; adjustSubviews collapses afterwards what does not fit.
bool PMQuibScopeBar::reloadData()
{
    if (!_canReloadData)
        return false;
    sizeToFit();
    clearContent();
    if (!_delegate) {
        update();
        updateGeometry();
        return true;
    }

    // A negative count is taken as no groups.
    const long long count = std::max(0LL, _delegate->numberOfGroupsInScopeBar(this));
    double x = std::floor(horizontalInset());
    for (long long g = 0; g < count; ++g) {
        Group group;
        group.hasSeparator = _delegate->scopeBarShowSeparatorBeforeGroup(this, g).value_or(g > 0);
        if (group.hasSeparator) {
            // With x at 100 the line is drawn at 104 and the group's content starts at 115.
            _separatorPositions.push_back(int(x + kSeparatorOffset));
            x += kSeparatorWidth;
            _totalGroupsWidth += kSeparatorWidth;
            _totalGroupsWidthForPopups += kSeparatorWidth;
        } else {
            // A group without a separator still takes a slot, because the list is indexed by group
            // number.
            _separatorPositions.push_back(std::nullopt);
        }
        const QString label = _delegate->scopeBarLabelForGroup(this, g);
        if (!label.isEmpty()) {
            QLabel* field = labelFieldWithFrame(QRect());
            field->setText(label);
            field->adjustSize();
            // Labels are placed from the bottom, 6 points above the bar's lower edge, whatever
            // their height.
            field->move(int(x), int(barHeight) - 6 - field->height());
            field->show();
            x += field->width() + kSpacing;
            _totalGroupsWidth += field->width() + kSpacing;
            _totalGroupsWidthForPopups += field->width() + kSpacing;
            group.hasLabel = true;
            group.labelField = field;
        }
        // Any answer other than 1 makes a radio group.
        group.selectionMode = _delegate->scopeBarSelectionModeForGroup(this, g) == 1 ? 1 : 0;
        // The record and its empty selection go in before the buttons are made, since setSelected
        // below checks the group number and the identifiers against them.
        _groups.push_back(group);
        _selectedItems.emplace_back();

        // This reference holds only until the next group is pushed, which may move the vector's
        // storage.
        Group& added = _groups.back();
        double total = 0;
        double widest = 0;
        for (const QString& identifier : _delegate->scopeBarItemIdentifiersForGroup(this, g)) {
            // Only one control is kept for an identifier in a group, so a repeated one would
            // displace the first from the lookup; an empty one could not be selected.
            if (identifier.isEmpty() || added.identifiers.contains(identifier))
                continue;
            added.identifiers.append(identifier);
            const QString title = _delegate->scopeBarTitleOfItemInGroup(this, identifier, g);
            const QIcon image = _delegate->scopeBarImageForItemInGroup(this, identifier, g).value_or(QIcon());
            const std::optional<PMScopeBarTextAttributes> attributes = _delegate->scopeBarTitleAttributesForItemInGroup(this, identifier, g);
            PMQuibScopeBarButton* button = buttonForItem(identifier, g, title, attributes, image);
            if (const std::optional<bool> enabled = _delegate->scopeBarEnableItemInGroup(this, identifier, g))
                button->setEnabled(*enabled);
            button->move(int(x), button->y());
            button->show();
            x += std::floor(button->width() + kSpacing);
            // Gaps count only between buttons: widths of 50, 60 and 40 give 50 + 66 + 46 = 162. As
            // a pop-up the same group is reckoned at 60 + 25 = 85, so collapsing it saves 77
            // points.
            total += button->width() + (added.buttons.empty() ? 0 : kSpacing);
            widest = std::max(widest, double(button->width()));
            added.buttons.emplace_back(button);
        }
        added.totalButtonsWidth = total;
        added.widestButtonWidth = widest;
        _totalGroupsWidth += total;
        _totalGroupsWidthForPopups += widest + kPopUpExtra;
        added.cumulativeWidth = _totalGroupsWidth + kSpacing * double(g);
        // A radio group starts with its first item on. The delegate is not informed, as this is a
        // default and not a user's choice.
        if (added.selectionMode == 0 && !added.identifiers.isEmpty())
            setSelected(true, added.identifiers.first(), g, false);
    }
    if (count > 0) {
        // One gap for each pair of neighbouring groups; the totals so far hold only separators,
        // labels and controls.
        _totalGroupsWidth += kSpacing * double(count - 1);
        _totalGroupsWidthForPopups += kSpacing * double(count - 1);
    }

    // Must come before adjustSubviews, which takes the accessory view's width off the room for the
    // groups.
    if (QWidget* accessory = _delegate->accessoryViewForScopeBar(this)) {
        _accessoryView = accessory;
        if (accessory->parentWidget() != this)
            accessory->setParent(this);
        placeAccessoryView();
        accessory->show();
        accessory->raise();
    }
    adjustSubviews();
    updateGeometry();
    update();
    return true;
}

// Right-aligned at the inset and centred vertically, so it has to be placed again whenever the
// bar's width changes.
void PMQuibScopeBar::placeAccessoryView()
{
    if (!_accessoryView)
        return;
    _accessoryView->move(int(std::round(width() - (_accessoryView->width() + horizontalInset()))),
                         int(std::round((barHeight - _accessoryView->height()) / 2)));
}

// Creates a button, sizes and centres it vertically, connects it and registers it for lookup. The
// caller still has to set its horizontal position and show it.
PMQuibScopeBarButton* PMQuibScopeBar::buttonForItem(const QString& identifier, long long inGroup, const QString& withTitle,
                                                    const std::optional<PMScopeBarTextAttributes>& attributes, const QIcon& image)
{
    auto* button = new PMQuibScopeBarButton(this);
    button->setText(withTitle);
    button->setRepresentedObject(identifier);
    button->setTag(inGroup);
    const QFont font = attributes && attributes->font ? *attributes->font : barFont();
    if (QFontInfo(font).pixelSize() < 11.5) // the bar's own 11 points are small
        setControlSize(button, PMControlSize::Small);
    button->setFont(font);
    if (attributes && attributes->color)
        button->setTitleColor(*attributes->color);
    button->setIcon(image);
    button->setIconSize(QSize(int(kImageSize), int(kImageSize)));
    button->sizeToFit();
    button->move(button->x(), int(std::floor((barHeight - button->height()) / 2)));
    // A button made while the bar is already in use, as when a group expands, would otherwise lie
    // above the accessory view.
    if (_accessoryView)
        button->stackUnder(_accessoryView);
    connect(button, &QAbstractButton::clicked, this, [this, button] { scopeButtonClicked(button); });
    // Overwrites the lookup entry, so that after an expansion the identifier leads to the button
    // and no longer to the old menu action.
    setControl(button, identifier, inGroup);
    return button;
}

QAction* PMQuibScopeBar::menuItemForItem(const QString& identifier, long long inGroup, const QString& withTitle, const QIcon& image)
{
    auto* item = new QAction(withTitle, this);
    item->setCheckable(true);
    item->setIcon(image);
    // Stated for each item, because a platform or application default may hide icons in menus.
    item->setIconVisibleInMenu(!image.isNull());
    // The action carries its identifier and group, which scopeButtonClicked reads back to find out
    // what was chosen.
    platform::setMenuItemRepresentedObject(item, platform::Value(identifier));
    platform::setMenuItemTag(item, inGroup);
    connect(item, &QAction::triggered, this, [this, item] { scopeButtonClicked(item); });
    setControl(item, identifier, inGroup);
    return item;
}

// Makes the pop-up and replaces the entries in the group's buttons with menu actions. The old
// buttons are neither hidden nor deleted, so the caller must hold on to them first, as
// collapseGroup does. An unknown group gives null.
PMQuibScopeBarPopUpButton* PMQuibScopeBar::popupButtonForGroup(long long group)
{
    if (group < 0 || group >= groupCount())
        return nullptr;
    Group& record = _groups[size_t(group)];
    auto* popUp = new PMQuibScopeBarPopUpButton(record.selectionMode, this);
    popUp->setFont(barFont());
    popUp->resize(int(std::floor(record.widestButtonWidth + kPopUpExtra)), kPopUpHeight);
    for (qsizetype i = 0; i < qsizetype(record.buttons.size()); ++i) {
        QObject* button = record.buttons[size_t(i)];
        const QString identifier = i < record.identifiers.size() ? record.identifiers[i] : QString();
        if (!button || identifier.isEmpty())
            continue;
        QAction* item = menuItemForItem(identifier, group, controlTitle(button), controlImage(button));
        // The action was created as a child of the bar; moved to the menu, it is deleted together
        // with the pop-up.
        item->setParent(popUp->menu());
        // The selection list is the authority on what is on, so the choice survives the change of
        // form.
        item->setChecked(_selectedItems[size_t(group)].contains(identifier));
        item->setEnabled(controlEnabled(button));
        popUp->menu()->addAction(item);
        record.buttons[size_t(i)] = item;
    }
    // A radio pop-up is measured by its items; the other kind keeps the widest button's width plus
    // 25. naturalPopUpWidth makes the same distinction and must agree with this.
    if (record.selectionMode == 0)
        popUp->sizeToFit();
    popUp->move(popUp->x(), int(std::ceil((barHeight - popUp->height()) / 2)));
    return popUp;
}

QLabel* PMQuibScopeBar::labelFieldWithFrame(const QRect& frame)
{
    auto* field = new QLabel(this);
    field->setGeometry(frame);
    field->setFont(barFont());
    field->setAutoFillBackground(false);
    field->setFrameShape(QFrame::NoFrame);
    field->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = field->palette();
    // The colour is fixed in the label's own palette, so changeEvent has to set it again when the
    // appearance changes.
    palette.setColor(QPalette::WindowText, labelColor());
    field->setPalette(palette);
    return field;
}

void PMQuibScopeBar::setControl(QObject* control, const QString& forIdentifier, long long inGroup)
{
    if (inGroup < 0)
        return;
    // One list of controls for each identifier, indexed by group, so that the same identifier may
    // occur in several groups. First used in group 2, it gets three slots, the first two null.
    std::vector<QPointer<QObject>>& controls = _identifiers[forIdentifier];
    if (controls.size() <= size_t(inGroup))
        controls.resize(size_t(inGroup) + 1); // gaps hold nothing
    controls[size_t(inGroup)] = control;
}

// Null for an unknown identifier or group, for a gap, and for a control that has since been
// deleted.
QObject* PMQuibScopeBar::getButtonForItem(const QString& identifier, long long inGroup) const
{
    const auto it = _identifiers.constFind(identifier);
    if (it == _identifiers.constEnd() || inGroup < 0 || size_t(inGroup) >= it->size())
        return nullptr;
    return (*it)[size_t(inGroup)];
}

void PMQuibScopeBar::updateMenuTitleForGroupAtIndex(long long group)
{
    if (group < 0 || group >= groupCount())
        return;
    PMQuibScopeBarPopUpButton* popUp = _groups[size_t(group)].popupButton;
    if (!popUp)
        return;
    const QStringList& selected = _selectedItems[size_t(group)];
    // One selected item lends the pop-up its title and image; with none or several the title says
    // so and the image goes.
    if (selected.size() == 1) {
        QObject* control = getButtonForItem(selected.first(), group);
        popUp->setText(controlTitle(control));
        popUp->setImage(controlImage(control));
    } else {
        popUp->setText(selected.isEmpty() ? QStringLiteral("(None)") : QStringLiteral("(Multiple)"));
        popUp->setImage(QIcon());
    }
    // The border marks that something is selected, which the mode 1 cell also uses for the bezel
    // and the title's strength.
    if (!selected.isEmpty())
        popUp->setBordered(true);
    else if (popUp->isBordered())
        popUp->setBordered(false);
    popUp->update();
}

// Applies the group's rule before the change is recorded. In a radio group with A on, choosing B
// first turns A off silently and then reports only B; choosing A again changes nothing and is not
// reported. Unknown groups and identifiers are ignored.
void PMQuibScopeBar::setSelected(bool selected, const QString& forItem, long long inGroup, bool informDelegate)
{
    if (forItem.isEmpty() || inGroup < 0 || inGroup >= groupCount())
        return;
    const Group& group = _groups[size_t(inGroup)];
    if (!group.identifiers.contains(forItem))
        return;
    if (group.selectionMode == 0) {
        if (selected) {
            // A copy, because updateSelectedState removes entries from the list while this loop
            // runs.
            const QStringList others = _selectedItems[size_t(inGroup)];
            for (const QString& other : others)
                if (other != forItem)
                    updateSelectedState(false, other, inGroup, false);
        } else if (_selectedItems[size_t(inGroup)].contains(forItem)) {
            // A radio group keeps its item: a click that turned the button off is undone.
            setControlState(getButtonForItem(forItem, inGroup), true);
            return;
        }
    }
    updateSelectedState(selected, forItem, inGroup, informDelegate);
    if (_groups[size_t(inGroup)].menuMode)
        updateMenuTitleForGroupAtIndex(inGroup);
}

// Records a change without regard to the group's mode; setSelected is where the radio rule is
// kept.
void PMQuibScopeBar::updateSelectedState(bool selected, const QString& forItem, long long inGroup, bool informDelegate)
{
    if (inGroup < 0 || inGroup >= groupCount())
        return;
    // A clicked button already has this state; the call matters for changes made from code and for
    // radio items being switched off.
    setControlState(getButtonForItem(forItem, inGroup), selected);
    QStringList& list = _selectedItems[size_t(inGroup)];
    if (selected) {
        // The list holds each identifier once, so that its size tells one selection from several.
        if (!list.contains(forItem))
            list.append(forItem);
    } else {
        list.removeAll(forItem);
    }
    // Comes last, so that the control and the selection list already agree when the delegate looks
    // at the bar.
    if (informDelegate && _delegate)
        _delegate->scopeBarSelectedStateChangedForItemInGroup(this, selected, forItem, inGroup);
}

void PMQuibScopeBar::scopeButtonClicked(QObject* sender)
{
    QString identifier;
    long long group = -1;
    bool selected = false;
    if (auto* item = qobject_cast<QAction*>(sender)) {
        identifier = platform::menuItemRepresentedObject(item).string();
        group = platform::menuItemTag(item);
        // For a menu item the new state is the opposite of the recorded one, not the action's own
        // check mark. Choosing the current radio item thus gives false, which setSelected turns
        // back into on.
        selected = !(group >= 0 && group < groupCount() && _selectedItems[size_t(group)].contains(identifier));
    } else if (auto* button = qobject_cast<PMQuibScopeBarButton*>(sender)) {
        identifier = button->representedObject();
        group = button->tag();
        // A checkable button has already toggled by the time it reports the click, so its state is
        // the new one.
        selected = button->isChecked();
    } else {
        return;
    }
    setSelected(selected, identifier, group, true);
}

// ---- Smart resize ------------------------------------------------------------------

double PMQuibScopeBar::groupLeftEdge(long long group) const
{
    const Group& record = _groups[size_t(group)];
    if (record.menuMode && record.popupButton)
        return record.popupButton->x();
    for (const QPointer<QObject>& control : record.buttons)
        if (auto* widget = qobject_cast<QWidget*>(control.data()))
            return widget->x();
    return record.labelField ? record.labelField->x() + record.labelField->width() + kSpacing : horizontalInset();
}

double PMQuibScopeBar::groupRightEdge(long long group) const
{
    const Group& record = _groups[size_t(group)];
    if (record.menuMode && record.popupButton)
        return record.popupButton->x() + record.popupButton->width();
    // Searched from the end, since the last button that still exists marks the edge.
    for (auto it = record.buttons.rbegin(); it != record.buttons.rend(); ++it)
        if (auto* widget = qobject_cast<QWidget*>(it->data()))
            return widget->x() + widget->width();
    if (record.labelField)
        return record.labelField->x() + record.labelField->width();
    // A group with nothing to show ends where the previous one ends, plus its separator: after a
    // group ending at 200 that is 215.
    return group > 0 ? groupRightEdge(group - 1) + (record.hasSeparator ? kSeparatorWidth : 0) : horizontalInset();
}

// Places one group from x on and returns its right edge without a trailing gap, which the caller
// adds. A group with no controls or label returns x less the gap, so the caller's addition cancels
// it. Only horizontal positions change.
double PMQuibScopeBar::layOutGroup(long long group, double x)
{
    Group& record = _groups[size_t(group)];
    if (record.hasSeparator) {
        // Where a reload puts it too, so that the line does not jump as the bar resizes.
        _separatorPositions[size_t(group)] = int(x + kSeparatorOffset);
        x += kSeparatorWidth;
    }
    if (record.labelField) {
        record.labelField->move(int(x), record.labelField->y());
        x += record.labelField->width() + kSpacing;
    }
    if (record.menuMode && record.popupButton) {
        record.popupButton->move(int(x), record.popupButton->y());
        x += record.popupButton->width() + kSpacing;
    } else {
        for (const QPointer<QObject>& control : record.buttons)
            if (auto* widget = qobject_cast<QWidget*>(control.data())) {
                widget->move(int(x), widget->y());
                // The same rounded step as in reloadData, so that buttons do not shift between a
                // reload and a resize.
                x += std::floor(widget->width() + kSpacing);
            }
    }
    return x - kSpacing;
}

void PMQuibScopeBar::collapseGroup(long long group)
{
    Group& record = _groups[size_t(group)];
    // A copy, because popupButtonForGroup overwrites the entries with menu actions. It also reads
    // titles and images from the buttons, so they are discarded only afterwards.
    std::vector<QPointer<QObject>> buttons = record.buttons;
    PMQuibScopeBarPopUpButton* popUp = popupButtonForGroup(group);
    for (const QPointer<QObject>& button : buttons)
        discard(button);
    // Both fields must be set before the title is updated, which finds the pop-up through the
    // record.
    record.popupButton = popUp;
    record.menuMode = true;
    if (_accessoryView)
        popUp->stackUnder(_accessoryView);
    popUp->show();
    updateMenuTitleForGroupAtIndex(group);
}

// The reverse of collapseGroup. The new buttons still lack a horizontal position, which
// adjustSubviews gives them when it lays out all groups at the end.
void PMQuibScopeBar::expandGroup(long long group)
{
    Group& record = _groups[size_t(group)];
    const QStringList& selected = _selectedItems[size_t(group)];
    for (qsizetype i = 0; i < qsizetype(record.buttons.size()); ++i) {
        QObject* item = record.buttons[size_t(i)];
        const QString identifier = i < record.identifiers.size() ? record.identifiers[i] : QString();
        if (!item || identifier.isEmpty())
            continue;
        PMQuibScopeBarButton* button = buttonForItem(identifier, group, controlTitle(item), controlImage(item));
        button->setEnabled(controlEnabled(item));
        button->setChecked(selected.contains(identifier));
        button->show();
        record.buttons[size_t(i)] = button;
    }
    // Only now, because the menu actions that supplied titles, images and enabled states belong to
    // this pop-up.
    discard(record.popupButton);
    record.popupButton = nullptr;
    record.menuMode = false;
}

// The width a pop-up has when not squeezed; a widest button of 60 points gives 85 for mode 1. A
// radio pop-up that exists is measured by its items instead.
int PMQuibScopeBar::naturalPopUpWidth(const Group& record)
{
    if (record.selectionMode == 0 && record.popupButton)
        return record.popupButton->sizeHint().width();
    return int(std::floor(record.widestButtonWidth + kPopUpExtra));
}

// Decides which groups are pop-ups at the present width, converts those that change, sizes the
// pop-ups and lays out the row. Collapsed groups are always a run at the right end, so the single
// number _firstCollapsedGroup describes them.
void PMQuibScopeBar::adjustSubviews()
{
    if (!smartResizeEnabled() || _groups.empty())
        return;
    const double w = width();
    if (w == _lastWidth)
        return;
    // After a reload all groups are expanded, so the first layout can only need to collapse and is
    // treated as narrowing.
    const bool narrowing = _lastWidth == kNoWidth || w < _lastWidth;
    double available = w - 2 * horizontalInset();
    if (_accessoryView)
        available -= _accessoryView->width() + kSpacing;
    const long long count = groupCount();
    const long long oldFirst = _firstCollapsedGroup;
    // Narrowing needs a group that is still expanded, widening one that is collapsed.
    const bool hasCandidates = narrowing ? oldFirst != 0 : oldFirst >= 0;

    double used = groupRightEdge(count - 1) - groupLeftEdge(0);
    // groupLeftEdge starts after the label, so the first group's label is added back.
    if (_groups.front().labelField)
        used += _groups.front().labelField->width() + kSpacing;
    const bool popUpsShrunk = std::any_of(_groups.begin(), _groups.end(), [](const Group& g) {
        return g.menuMode && g.popupButton && g.popupButton->width() < naturalPopUpWidth(g);
    });
    // Pop-ups that are squeezed, or that no longer fit, are sized again below even when no
    // group changes form.
    const bool mustResizePopUps = oldFirst >= 0 && (popUpsShrunk || available < _totalGroupsWidthForPopups);
    // Leaves when a narrower bar still holds everything, or when there is neither a group to
    // convert nor a pop-up to size.
    if ((narrowing && used <= available) || (!hasCandidates && !mustResizePopUps)) {
        _lastWidth = w;
        return;
    }

    // The walk below counts pop-ups at their own width; squeezed ones grow back first.
    for (const Group& record : _groups)
        if (record.menuMode && record.popupButton)
            used += naturalPopUpWidth(record) - record.popupButton->width();
    long long first = oldFirst;
    if (hasCandidates) {
        if (narrowing) {
            // Collapses from the right, starting beside the groups already collapsed, until the
            // rest fits. With 450 used and 400 available, a last group of 162 that becomes 85
            // brings it to 373, and the walk stops there.
            for (long long g = (first < 0 ? count : first) - 1; g >= 0; --g) {
                const Group& record = _groups[size_t(g)];
                used = used - record.totalButtonsWidth + (record.widestButtonWidth + kPopUpExtra);
                first = g;
                if (used <= available)
                    break;
            }
        } else {
            for (long long g = first; g < count; ++g) {
                const Group& record = _groups[size_t(g)];
                const double expanded = used - (record.widestButtonWidth + kPopUpExtra) + record.totalButtonsWidth;
                // Stops at the first group that does not fit, even if a smaller one further right
                // would, so that the collapsed groups stay together at the end.
                if (expanded > available)
                    break;
                used = expanded;
                first = g + 1;
            }
        }
    }

    // Groups change form left to right.
    const long long oldEnd = oldFirst < 0 ? count : oldFirst;
    // With -1 read as the group count, both ends mark where the collapsed run starts. Of four
    // groups, going from none collapsed to first = 2 gives 4 and 2, so groups 2 and 3 collapse; at
    // most one of the two loops does anything.
    const long long newEnd = first < 0 ? count : first;
    for (long long g = newEnd; g < oldEnd; ++g)
        collapseGroup(g);
    for (long long g = oldEnd; g < newEnd; ++g)
        expandGroup(g);
    // Widening can move the start past the last group, which is stored as -1, the mark for none
    // collapsed.
    _firstCollapsedGroup = first >= count ? -1 : first;

    // Pop-ups at their own width while they all fit; when even they do not, each gives up
    // an equal share of the excess, down to a minimum.
    const double excess = _totalGroupsWidthForPopups - available;
    for (Group& record : _groups) {
        if (!record.menuMode || !record.popupButton)
            continue;
        const double natural = naturalPopUpWidth(record);
        // With 30 points too many over three groups, a pop-up of 85 goes to 75. The outer minimum
        // keeps one that is naturally under 60 from being widened to that floor.
        const double target = excess > 0 ? std::min(natural, std::max(kMinimumPopUpWidth, std::floor(natural - excess / double(count)))) : natural;
        record.popupButton->resize(int(target), record.popupButton->height());
    }

    // The whole row is placed again from the same start as in reloadData, because a changed width
    // moves everything to its right.
    double x = std::floor(horizontalInset());
    for (long long g = 0; g < count; ++g)
        x = layOutGroup(g, x) + kSpacing;
    _lastWidth = w;
    update();
}

void PMQuibScopeBar::resizeSubviewsWithOldSize(QSize)
{
    // Done separately because adjustSubviews returns early when smart resizing is off, and the
    // accessory view must follow the right edge even then.
    placeAccessoryView();
    adjustSubviews();
}

// ---- State -------------------------------------------------------------------------

QStringList PMQuibScopeBar::identifiersOfGroup(long long group) const
{
    // This and the four accessors after it accept any group number; one out of range gives an
    // empty list, false, null or 0.
    return group >= 0 && group < groupCount() ? _groups[size_t(group)].identifiers : QStringList();
}

bool PMQuibScopeBar::groupIsInMenuMode(long long group) const
{
    return group >= 0 && group < groupCount() && _groups[size_t(group)].menuMode;
}

PMQuibScopeBarPopUpButton* PMQuibScopeBar::popupButtonOfGroup(long long group) const
{
    return group >= 0 && group < groupCount() ? _groups[size_t(group)].popupButton.data() : nullptr;
}

QLabel* PMQuibScopeBar::labelFieldOfGroup(long long group) const
{
    return group >= 0 && group < groupCount() ? _groups[size_t(group)].labelField.data() : nullptr;
}

long long PMQuibScopeBar::selectionModeOfGroup(long long group) const
{
    // The 0 for an unknown group looks the same as a radio group, so check the number first where
    // that matters.
    return group >= 0 && group < groupCount() ? _groups[size_t(group)].selectionMode : 0;
}

// ---- Drawing -----------------------------------------------------------------------

void PMQuibScopeBar::paintEvent(QPaintEvent*)
{
    // Asked once for each paint, so that all the colours below come from the same appearance.
    _isInDarkMode = assumesDarkMode();
    QPainter painter(this);
    const QRectF bounds = rect();
    // Runs upwards: position 0 is the bottom edge and 1 the top.
    QLinearGradient gradient(bounds.bottomLeft(), bounds.topLeft());
    gradient.setColorAt(0, gradientBottomColor());
    gradient.setColorAt(1, gradientTopColor());
    painter.fillRect(bounds, gradient);
    // Half a point is one physical pixel at double scale, which keeps the border a hairline on
    // both kinds of display.
    const double lineHeight = isOnRetinaDisplay(window()) ? 0.5 : 1.0;
    painter.fillRect(QRectF(bounds.left(), bounds.bottom() - lineHeight, bounds.width(), lineHeight), borderColor());
    // The separators are painted, not widgets, so moving one takes effect only with a repaint;
    // groups without one hold an empty slot.
    for (const std::optional<int>& position : _separatorPositions)
        if (position)
            painter.fillRect(QRectF(*position, std::floor((bounds.height() - 16) / 2), 1, 16), separatorColor());
}

void PMQuibScopeBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    resizeSubviewsWithOldSize(event->oldSize());
}

void PMQuibScopeBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only the labels store a colour; buttons and pop-ups work theirs out as they paint. The new
    // palettes go to the labels and not to the bar, so this handler does not set itself off again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        for (const Group& group : _groups)
            if (group.labelField) {
                QPalette palette = group.labelField->palette();
                palette.setColor(QPalette::WindowText, labelColor());
                group.labelField->setPalette(palette);
            }
        update();
    }
}
