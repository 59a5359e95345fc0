// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMItemCommandPanels.h"

#include "library/model/PMMovieRepresentation.h"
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
#include "platform/UserDefaults.h"
#include "ui/commands/PMQuickLookPanel.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QCoreApplication>

#include <cerrno>
#include <cstdio>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

namespace contextMenusInternal {

// Looks the text up at each call, so a translator installed later takes effect on the next call.
// With no matching translation the text itself comes back, read as UTF-8, and a null pointer gives
// an empty string.
inline QString localized(const char* text)
{
    // The context is part of the lookup key: under another name, entries filed for
    // "PMMainController" would no longer be found.
    return QCoreApplication::translate("PMMainController", text);
}

// Hands on the reference itself, so a caller that keeps it should bind it with auto&, not plain
// auto.
inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

} // namespace contextMenusInternal
