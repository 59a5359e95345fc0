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

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <cstdio>

void PMScriptingInterface::OpenURL(const QString& url)
{
    // The lambda keeps its own copy of the argument because the reference is gone once this slot
    // returns, and the work runs later. Passing this as the context drops the queued call if the
    // bus object is destroyed first; the other queued slots work the same way.
    QMetaObject::invokeMethod(this, [url] { PMURLHandlerCommand::performDefaultImplementation(url); }, Qt::QueuedConnection);
}

QString PMScriptingInterface::CurrentFocus()
{
    // Runs at once instead of being queued, because the returned string is the reply the caller is
    // waiting for.
    return PMCurrentFocusCommand::performDefaultImplementation();
}

void PMScriptingInterface::RestoreFocus(const QString& focus)
{
    QMetaObject::invokeMethod(this, [focus] { PMRestoreFocusCommand::performDefaultImplementation(focus); }, Qt::QueuedConnection);
}

void PMScriptingInterface::Open(const QStringList& filesAndURLs)
{
    QMetaObject::invokeMethod(this, [filesAndURLs] { PMMainController::mainController().libraryLifecycle().openRequests(filesAndURLs, true); },
                              Qt::QueuedConnection);
}

void PMScriptingInterface::Reopen()
{
    QMetaObject::invokeMethod(this, [] { PMMainController::mainController().libraryLifecycle().reopen(); }, Qt::QueuedConnection);
}

void PMScriptingInterface::ContinueWithNextFileWhenMovieEnds()
{
    // The index selects the action: 0 here, 1 in OpenNextFileNow. Both numbers have to stay in
    // step with the order that performDockMenuItemAtIndex uses.
    QMetaObject::invokeMethod(
        this, [] { PMMainController::mainController().libraryUpkeep().maintenanceWindow().performDockMenuItemAtIndex(0); }, Qt::QueuedConnection);
}

void PMScriptingInterface::OpenNextFileNow()
{
    QMetaObject::invokeMethod(
        this, [] { PMMainController::mainController().libraryUpkeep().maintenanceWindow().performDockMenuItemAtIndex(1); }, Qt::QueuedConnection);
}

void PMScriptingInterface::ShowLibraryWindow()
{
    // Goes straight to bringMainWindowToFront and not through the reopen() that Reopen uses, so
    // the two requests stay independent of each other.
    QMetaObject::invokeMethod(this, [] { PMMainController::mainController().libraryLifecycle().bringMainWindowToFront(); }, Qt::QueuedConnection);
}
