// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMItemCommandPanels.h"

#include "foundation/NSDate+PMExtensions.h"
#include "ui/images/PMDragSourceImageView.h"
#include "images/PMIndexImageWrapper.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/PMLog.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/FileOperations.h"
#include "platform/FileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/SavePanel.h"
#include "library/model/PMMovie.h"
#include "platform/Queues.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMenuItemSwitch.h"
#include "ui/commands/PMQuickLookPanel.h"
#include "ui/commands/PMSaveConvertedMovie.h"
#include "ui/commands/PMTagValueSwitch.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QDir>
#include <QtCore/QRandomGenerator>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidgetAction>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace contextMenusInternal {

inline QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

} // namespace contextMenusInternal
