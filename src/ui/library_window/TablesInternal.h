// What the files of this share use in common; only they include it.
#pragma once

#include "library/maintenance/PMLibraryUpkeep.h"
#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "foundation/PMRange.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMInfoTagLists.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"
#include "ui/library_window/PMTagTables.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSFont+PMBackwardsCompatibleSystemFont.h"
#include "ui/kit/NSImage+PMDrawing.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "playback/PMPlaybackController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace tablesInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

inline QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

inline QString stringOf(const DictionaryPtr& entry, const QString& key)
{
    if (!entry)
        return {};
    const Value v = entry->value(key);
    return v.isString() ? v.string() : QString();
}

// The info entry of a row of the tag list (entry 0) or the property list (entry r + 1).
inline DictionaryPtr infoEntry(PMMainController& c, PMAutoCompleteTableView* table, qsizetype row)
{
    const qsizetype index = table == c.libraryWindowController().infoTagTagList() ? 0 : row + 1;
    if (!c.infoTagLists().filteredInfoTags() || index < 0 || index >= c.infoTagLists().filteredInfoTags()->count())
        return nullptr;
    return c.infoTagLists().filteredInfoTags()->at(index).dictionary();
}

} // namespace tablesInternal
