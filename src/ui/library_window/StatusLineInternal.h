// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMListAppearance.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/NSString+PMHelpManager.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "playback/PMPlayerWindows.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMInterfaceRefresh.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/library_window/PMToolbarButtons.h"
#include "playback/PMPlaybackController.h"
#include "library/model/PMLibraryWindowState.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace statusLineInternal {

// Hands out a reference, not a copy, so that callers read and write the very object that
// standard() returns and need not carry it about.
inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// Looks the window up anew at each call and keeps no pointer, so a caller gets whatever
// mainWindow() answers at that moment.
inline PMMainWindow* libraryWindow()
{
    // qobject_cast gives nullptr both when there is no main window and when the window is of
    // another class, so callers must test the result before they use it.
    return qobject_cast<PMMainWindow*>(mainController().mainWindow());
}

} // namespace statusLineInternal
