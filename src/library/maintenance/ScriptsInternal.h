// What the files of this share use in common; only they include it.
#pragma once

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

namespace scriptsInternal {
// How long a copy of the program waits for the running one to take a request.
constexpr int kBusCallTimeoutMilliseconds = 10 * 1000;

inline QDBusMessage scriptingCall(const char* method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(PMScriptingServiceName), QString::fromLatin1(PMScriptingObjectPath),
                                                       QString::fromLatin1(PMScriptingInterfaceName), QString::fromLatin1(method));
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kBusCallTimeoutMilliseconds);
}

} // namespace scriptsInternal
