// The metadata of movies as CSV that spreadsheets read: one line per movie with its name,
// location, rating, one column for every tag name of the library, its dates and its ID.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "platform/SaveFile.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <ctime>

#include <QtCore/QHash>

using namespace pmmaintenance;
using platform::ArrayPtr;
using platform::Value;

// Writes the metadata CSV of the movies where the save panel says.
bool PMMainController::exportMetadataCSV(const Value& representedObject)
{
    ArrayPtr movies = representedObject.array();
    if (!movies)
        movies = libraryUpkeep().maintenanceWindow().cachedInfoMovieRepresentationsSorted(true);
    if (!movies || movies->isEmpty()) {
        platform::beep();
        return false;
    }
    const QString title = localized("Export Metadata CSV");
    const QString proposed = localized("Metadata");
    QString path;
    if (nameBatches().chooseExportPathOverride()) {
        path = nameBatches().chooseExportPathOverride()(title, proposed);
    } else {
        path = libraryUpkeep().maintenanceWindow().chooseExportCSVPath(title, proposed);
    }
    if (path.isEmpty())
        return false;
    const QString error = platform::saveFile(path, nameBatches().metadataCSVForMovieRepresentations(movies).toUtf8());
    if (!error.isEmpty()) {
        PMLog("cannot export metadata: %@", error);
        platform::beep();
        return false;
    }
    return true;
}
