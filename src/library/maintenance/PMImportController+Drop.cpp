// Files and library items entering or moving inside the library tree: drags from the
// source list and the list, the validation and acceptance of drops on the three views,
// the import they lead to (its steps: PMImportController+Import.cpp), and the placing of
// new movie records.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "library/maintenance/PMDropWindow.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMPasteboard.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/FilePromises.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <algorithm>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

// ---------------------------------------------------------------------------
// Pasteboard types and the window's share

QString PMImportController::imageViewSourcePasteboardType()
{
    return QStringLiteral("com.tolvane.PMDragSourceImageViewSourcePasteboardType");
}

QString PMImportController::trackListPasteboardType()
{
    return QStringLiteral("CorePasteboardFlavorType 0x6974756E");
}

long long& PMImportController::layoutCounter()
{
    static long long counter = 0;
    return counter;
}
