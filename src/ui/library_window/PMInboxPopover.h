// The inbox: the newest movies in a grid of their own, floating over the library window
// below the header's status field, from which movies are picked for the subdivision shown.
#pragma once

#include "platform/Value.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

class PMGroupView;

class PMInboxPopover : public QFrame {
    Q_OBJECT
public:
    // A popover over `window`, 0.8 times `container`'s size, holding `proxies` in that order and
    // placed against `anchor` (below it, or above when there is no room below).
    PMInboxPopover(QWidget* window, QWidget* container, QWidget* anchor, const platform::ArrayPtr& proxies);

    PMGroupView* groupView() const { return _groupView; }

private:
    void place(QWidget* container, QWidget* anchor);

    PMGroupView* _groupView = nullptr;
};
