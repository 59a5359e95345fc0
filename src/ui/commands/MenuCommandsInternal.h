// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMainControllerParts.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMInfoPanelState.h"
#include "platform/ResponderChain.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMSmartPlaylistEditor.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/PMPreferencesControls.h"
#include <QtGui/QGuiApplication>

#include "foundation/PMLog.h"
#include "library/maintenance/PMMergeableMovies.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "ui/images/PMIndexImageView.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include <QtWidgets/QCheckBox>
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "playback/PMPlayback.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMActionNames.h"
#include "ui/commands/PMMenuValidationSupport.h"
#include "ui/commands/PMMenuItemSwitch.h"
#include "ui/commands/PMTagValueSwitch.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/PMRange.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>
#include <QtWidgets/QWidgetAction>

#include <cmath>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::UserDefaults;
using platform::Value;
using namespace pmmenus;

namespace menuCommandsInternal {

inline QAction* senderItem(QObject* sender)
{
    return qobject_cast<QAction*>(sender);
}

inline qint64 senderTag(QObject* sender)
{
    return platform::menuItemTag(senderItem(sender));
}

inline Value senderObject(QObject* sender)
{
    return platform::menuItemRepresentedObject(senderItem(sender));
}

} // namespace menuCommandsInternal
