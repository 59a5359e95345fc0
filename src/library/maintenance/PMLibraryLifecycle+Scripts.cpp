// User scripts: executables listed under a time key, run one after another and waited
// for. A script that cannot run or fails is logged and the caller goes on. And the three
// scripting commands, on the session bus and the command line.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/maintenance/PMScriptCommands.h"

#include "foundation/PMLog.h"
#include "library/model/PMLibraryFileRules.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "library/maintenance/ScriptsInternal.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <cstdio>

using namespace scriptsInternal;

bool PMLibraryLifecycle::handOpenRequestsToRunningInstance(const QStringList& requests)
{
    if (requests.isEmpty())
        return true;
    // Paths mean what they mean here: relative ones are made absolute with this copy's
    // working folder before they travel.
    QStringList absolute;
    for (const QString& request : requests) {
        const QUrl url(request, QUrl::StrictMode);
        const bool isURL = !request.startsWith(u'/') && url.isValid() && url.scheme().size() > 1;
        absolute.append(isURL || request.startsWith(u'/') ? request : QDir::current().absoluteFilePath(request));
    }
    const QDBusMessage reply = scriptingCall("Open", {absolute});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        PMLog("cannot hand the files to open to the running Pellis: %@", reply.errorMessage());
        return false;
    }
    return true;
}

bool PMLibraryLifecycle::askRunningInstanceToReopen()
{
    const QDBusMessage reply = scriptingCall("Reopen", {});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        PMLog("cannot ask the running Pellis to reopen: %@", reply.errorMessage());
        return false;
    }
    return true;
}
