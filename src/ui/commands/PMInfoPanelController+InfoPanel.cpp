// The movies that commands act on: named by the menu item that sends the command, or else
// gathered from the selection of the view that has the keys (uniqueMovieRepresentationsFromItems,
// src/library/model/PMMainController+ItemTree.cpp).
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "ui/commands/PMInfoPanelController.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/ResponderChain.h"
#include "ui/commands/PMApplication.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QAction>

#include <algorithm>
#include <functional>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

// The tag-value switches' action: one library update and a deferred save for a run of
// toggles.
void PMInfoPanelController::didTogglePropertyValue()
{
    c.updateLibrary();
    c.saveLibrarySoon();
}
