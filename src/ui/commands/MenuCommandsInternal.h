// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "platform/ResponderChain.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMMenuValidationSupport.h"
#include "ui/commands/PMMenuItemSwitch.h"
#include "ui/commands/PMTagValueSwitch.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"

#include <QtGui/QAction>

using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::UserDefaults;
using platform::Value;
using namespace pmmenus;

namespace menuCommandsInternal {

// Gives null both for a null sender and for one that is not a QAction, such as a button or the
// controller itself, so a caller must test the result before using it.
inline QAction* senderItem(QObject* sender)
{
    return qobject_cast<QAction*>(sender);
}

// Reads the tag through senderItem, so a command can be told which variant was chosen by the item
// that sent it.
inline qint64 senderTag(QObject* sender)
{
    // The cast's result goes on untested: when the sender is no QAction, menuItemTag is called
    // with null.
    return platform::menuItemTag(senderItem(sender));
}

// Works as senderTag does, but for the value attached to the item; here too a null item is passed
// on.
inline Value senderObject(QObject* sender)
{
    return platform::menuItemRepresentedObject(senderItem(sender));
}

} // namespace menuCommandsInternal
