// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "ui/commands/PMSmartPlaylistEditor.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/PMPreferencesControls.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "library/maintenance/PMSmartGroups.h"
#include "platform/Alert.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMSmartPlaylistPanel.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QCoreApplication>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace smartPlaylistInternal {

// The context is "PMMainController" here as well, so a text worded the same as one in the
// preferences shares its translation. A text without a translation comes back as it stands.
inline QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

} // namespace smartPlaylistInternal
