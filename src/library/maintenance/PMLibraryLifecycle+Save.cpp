// Saving the library index: the whole tree and the library's own settings in one atomic
// write, coalesced requests, the removal of image files that belong to no record, and the
// announcement of the save to other processes. A failed write is reported: logged, shown
// once, answered NO, and not announced.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/model/PMImageFolderFiles.h"
#include "library/model/PMLibraryFileRules.h"
#include "platform/Paths.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/DelayedPerform.h"
#include "platform/DistributedNotifications.h"
#include "platform/PropertyList.h"
#include "platform/SaveFile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/maintenance/SaveInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using namespace saveInternal;

// Writes the library beside the index under a name of its own ("<index>.unsaved-<date>"),
// or into the user's cache folder when the library's folder takes nothing; answers
// the copy's path, empty when neither could be written.
QString PMLibraryLifecycle::saveLibraryEmergencyCopy()
{
    auto& controller = PMMainController::mainController();
    if (!controller.libraryIndex().library() || !libraryIsLoaded())
        return {};
    QString error;
    const QByteArray bytes = libraryIndexData(controller, nullptr, &error, controller.libraryPath());
    if (!error.isEmpty()) {
        PMLog("cannot write an emergency copy of the library: %@", error);
        return {};
    }
    const QFileInfo index(controller.libraryDatabasePaths().value(0));
    const QString name = index.fileName() + QStringLiteral(".unsaved-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    for (const QString& folder : {index.absolutePath(), cache}) {
        if (folder.isEmpty() || !QDir().mkpath(folder))
            continue;
        QString path = folder + u'/' + name;
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = folder + u'/' + name + QStringLiteral("-%1").arg(n);
        error = platform::saveFile(path, bytes);
        if (error.isEmpty()) {
            PMLog("the library was saved as an emergency copy at <%@>", path);
            return path;
        }
        PMLog("cannot write an emergency copy of the library: %@", error);
    }
    return {};
}
