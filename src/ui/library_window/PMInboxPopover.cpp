#include "ui/library_window/PMInboxPopover.h"

#include "ui/library_window/PMGroupView.h"

#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The popover's margin around its grid, and its distance from the field it points at.
constexpr int kInboxMargin = 6;
constexpr int kInboxGap = 4;
}

PMInboxPopover::PMInboxPopover(QWidget* window, QWidget* container, QWidget* anchor, const platform::ArrayPtr& proxies)
    : QFrame(window)
{
    setObjectName(QStringLiteral("inboxPopover"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    // The inbox takes the look of the grid it floats over: a palette of its own where that grid
    // has one (the dark look), the window's otherwise.
    for (const QWidget* w = container; w && w != window; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_SetPalette)) {
            setPalette(w->palette());
            break;
        }
    }
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInboxMargin, kInboxMargin, kInboxMargin, kInboxMargin);
    _groupView = new PMGroupView(this);
    layout->addWidget(_groupView);
    if (proxies)
        for (const platform::Value& proxy : *proxies)
            _groupView->addItem(proxy);
    place(container, anchor);
    show();
    raise();
    _groupView->tileWithAdjustedSize(true, false, false);
    // A few movies make a short popover: the height the tiles do not use is given back.
    const double tiledHeight = _groupView->tiledSize().height();
    const int unused = int(std::floor(_groupView->viewport()->height() - tiledHeight));
    if (unused > 0 && tiledHeight > 0) {
        resize(width(), height() - unused);
        place(nullptr, anchor);
        _groupView->tileWithAdjustedSize(true, false, false);
    }
    _groupView->setFocus(Qt::PopupFocusReason);
}

void PMInboxPopover::place(QWidget* container, QWidget* anchor)
{
    QWidget* window = parentWidget();
    if (container)
        resize(std::max(1, int(std::floor(container->width() * 0.8))), std::max(1, int(std::floor(container->height() * 0.8))));
    if (!window)
        return;
    QRect field = anchor ? QRect(anchor->mapTo(window, QPoint(0, 0)), anchor->size()) : QRect(QPoint(window->width() / 2, 0), QSize());
    int x = field.center().x() - width() / 2;
    // Below the bar that holds the field, so that the field and its neighbours stay in sight.
    int below = field.bottom() + 1;
    if (anchor && anchor->parentWidget() && anchor->parentWidget() != window)
        below = std::max(below, anchor->parentWidget()->mapTo(window, QPoint(0, anchor->parentWidget()->height())).y());
    int y = below + kInboxGap;
    if (y + height() > window->height() && field.top() - kInboxGap - height() >= 0)
        y = field.top() - kInboxGap - height();
    x = std::clamp(x, 0, std::max(0, window->width() - width()));
    y = std::clamp(y, 0, std::max(0, window->height() - height()));
    move(x, y);
}
