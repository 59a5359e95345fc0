// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"

#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/DelayedPerform.h"
#include "platform/Paths.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "playback/PMPlaybackController.h"

#include <QtWidgets/QWidgetAction>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace libraryMenuInternal {

// The rows of the library menu that carry views (the filter field, the criteria): made
// once, taken out of the menu and put back, never deleted while the program runs.
inline QPointer<QWidgetAction> gFilterItem;
inline QPointer<QWidgetAction> gCriteriaItem;

} // namespace libraryMenuInternal
