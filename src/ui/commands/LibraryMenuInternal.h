// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "ui/commands/PMMenuController.h"

#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMParsedQuery.h"
#include "library/model/PMSearch.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/DelayedPerform.h"
#include "platform/Paths.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMSlowMenuDelegate.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMGroupView.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtGui/QAction>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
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
