// Everything the outside world hands the program to open: files and URLs (open requests,
// the Open and Add panels, the Open URL window, the URL scripting command), the library
// a path names, and the two small texts that name a movie or a selection from outside:
// the playback URL of the program's own scheme and the focus string.
//
// Requests from outside are untrusted: every length is bounded, only the program's own
// scheme (and its predecessor's) with the hosts "play" and "open" reaches a movie, a web
// address is added only after the user agreed, and other schemes are refused.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryServices.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"

#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMPlaybackDelegate.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMLibraryWindowState.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/FileStatus.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/model/PMMovie.h"
#include "library/maintenance/OpenInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <algorithm>
#include <memory>
#include <optional>
#include <cmath>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using namespace openInternal;

namespace {
constexpr qsizetype kMaximumNumberOfRequests = 1000;

} // namespace

// Requests from the command line or another copy of the program: file paths and URLs.
// Those of another process are checked harder (below). Executed once start-up has
// finished.
void PMLibraryLifecycle::openRequests(const QStringList& requests, bool fromOtherProcess)
{
    auto& controller = PMMainController::mainController();
    if (requests.isEmpty())
        return;
    if (!didFinishLaunching()) {
        platform::performAfterDelay(&controller, QStringLiteral("openRequests"),
                                    Value(requests.join(QChar(0)) + (fromOtherProcess ? QStringLiteral("\1") : QString())),
                                    kStartUpRetryDelay, [this, requests, fromOtherProcess] { openRequests(requests, fromOtherProcess); });
        return;
    }
    if (requests.size() > kMaximumNumberOfRequests) {
        PMLog("ignoring open request of %ld files and URLs", long(requests.size()));
        platform::beep();
        return;
    }
    QStringList paths;
    bool refused = false;
    for (const QString& request : requests) {
        QString path;
        if (request.startsWith(u'/')) {
            path = request;
        } else {
            const QUrl url(request, QUrl::StrictMode);
            if (url.isValid() && url.scheme().size() > 1) {
                if (!url.isLocalFile()) {
                    controller.handleURLString(request);
                    continue;
                }
                path = url.toLocalFile();
            } else if (!fromOtherProcess && !request.isEmpty()) {
                path = QDir::current().absoluteFilePath(request);
            }
        }
        const bool acceptable = fromOtherProcess ? isAcceptablePathFromOtherProcess(path)
                                                 : !path.isEmpty() && path.size() <= kMaximumPathLength && !path.contains(QChar(0));
        if (!acceptable) {
            PMLog("refusing to open <%@>", forLog(request));
            refused = true;
            continue;
        }
        paths.append(path);
    }
    if (refused)
        platform::beep();
    if (!paths.isEmpty())
        controller.openURLs({}, paths);
}

// ---------------------------------------------------------------------------
// Playback URLs

QString PMLibraryLifecycle::playbackURLString(const QString& host, const QString& parentID, const QString& movieID, long long seconds)
{
    return platform::format("pellis://%@/%@/%@/%ld", host, parentID, movieID, seconds).toLower();
}
