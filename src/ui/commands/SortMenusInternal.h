// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMenuController.h"

#include <QtCore/QCoreApplication>

using platform::Value;

namespace sortMenusInternal {

inline QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

const QString kIndex = QStringLiteral("GroupListIndex");

// The identifier of a tag's list column.
inline QString tagCriterion(const QString& tagName)
{
    return QStringLiteral("AccessoryTagListName: ") + tagName.toLower();
}

} // namespace sortMenusInternal
