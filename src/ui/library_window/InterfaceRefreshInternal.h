// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "platform/Memory.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "playback/PMPlaybackController.h"

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace interfaceRefreshInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// A control closer than this to where it belongs stays put (no jitter of a pixel).
constexpr double kPlacementTolerance = 0.9;

// Shows or hides a widget that lives inside a window; a widget without a parent (tests,
// benchmarks) is never turned into a window of its own.
inline void setShownInWindow(QWidget* widget, bool shown)
{
    if (widget && widget->parentWidget() && widget->isVisibleTo(widget->parentWidget()) != shown)
        widget->setVisible(shown);
}

} // namespace interfaceRefreshInternal
