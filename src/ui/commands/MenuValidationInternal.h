// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "platform/ResponderChain.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMSmartPlaylistEditor.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/PMPreferencesControls.h"

#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMActionNames.h"
#include "ui/commands/PMMenuValidationSupport.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QCoreApplication>

using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::UserDefaults;
using platform::Value;
using namespace pmmenus;

namespace menuValidationInternal {

// Goes through the same "PMMainController" context as the helper of this name in
// contextMenusInternal, so a given text gets the same translation from both. The two stay separate
// functions because each has its own namespace.
inline QString localized(const char* text)
{
    // The text is matched exactly, so a changed letter or space misses its entry and the
    // untranslated text is returned.
    return QCoreApplication::translate("PMMainController", text);
}

// Inline because the header may be included by several source files, which would otherwise each
// define the function and clash at link time.
inline UserDefaults& defaults()
{
    return UserDefaults::standard();
}

} // namespace menuValidationInternal
