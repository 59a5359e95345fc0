// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMDropWindow.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/ResponderChain.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/kit/PMSmallControls.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMLiveResize.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/library_window/PMQuibScopeBar.h"
#include "ui/library_window/PMStatusFields.h"
#include "ui/library_window/PMToolbarButtons.h"
#include "ui/library_window/PMZiruderShiftButton.h"
#include "ui/kit/PMControlSupport.h"
#include "ui/library_window/PMSliderExtremeView.h"
#include "images/NSImage+PMImageHash.h"
#include "playback/PMPlaybackController.h"
#include "library/model/PMLibraryWindowState.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace mainWindowInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

inline PMMainWindow* libraryWindow()
{
    return qobject_cast<PMMainWindow*>(mainController().mainWindow());
}

} // namespace mainWindowInternal
