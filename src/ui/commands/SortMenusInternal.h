// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include "foundation/PMCSVParser.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/commands/PMMenuController.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <algorithm>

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
