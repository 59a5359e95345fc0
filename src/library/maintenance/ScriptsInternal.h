// What the files of this share use in common; only they include it.
#pragma once

#include "library/maintenance/PMScriptCommands.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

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
