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

// ---------------------------------------------------------------------------
// Scripting commands

void PMURLHandlerCommand::performDefaultImplementation(const QString& directParameter)
{
    PMMainController::mainController().handleURLString(directParameter);
}
