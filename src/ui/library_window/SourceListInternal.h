// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/PMLog.h"
#include "library/maintenance/PMApplicationIconState.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/DelayedPerform.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSView+PMExtensions.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieCell.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QSet>
#include <QtWidgets/QMenu>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace sourceListInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

constexpr int kMaximumDepth = 256;

} // namespace sourceListInternal
