/*
 * Asks logind over D-Bus, without blocking, for a session to follow, then tracks that session's
 * Active property. startWatching leads through askForSession to follow, which subscribes to
 * changes and reads the current value. That read and the later change signals both end in
 * setActive, which emits activeChanged. Pending replies are matched against m_generation, so a
 * restarted watch ignores those of the one before.
 */
#include "platform/LoginSession.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#include <unistd.h>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kActive = QStringLiteral("Active");
} // namespace

LoginSession& LoginSession::shared()
{
    static LoginSession* session = new LoginSession; // lives as long as the program
    return *session;
}

QDBusConnection LoginSession::bus() const
{
    // Constructing a connection from a name looks up one already registered under it; it opens
    // none.
    return m_busName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(m_busName);
}

void LoginSession::setBusConnectionNameForTesting(const QString& name)
{
    // Must come before m_busName changes, because bus() would otherwise resolve to the new
    // connection and the old subscription would stay.
    if (!m_sessionPath.isEmpty())
        bus().disconnect(kService, m_sessionPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    m_busName = name;
    m_sessionPath.clear();
    m_watching = false;
    // Set directly and not through setActive, so a reset emits no signal.
    m_active = true;
    ++m_generation;
}

void LoginSession::startWatching()
{
    if (m_watching)
        return;
    // Set before the connection is tested, so without a bus later calls do not try again until the
    // watch is reset.
    m_watching = true;
    if (!bus().isConnected())
        return;
    // The session of this process; a process started outside any session (by the user's
    // service manager) follows the user's display session instead.
    askForSession("GetSessionByPID", QVariant::fromValue(uint(::getpid())), false);
}

// An error or an empty path leads to one second attempt, GetSession with "auto". That attempt
// passes `last` as true, which ends the chain: if it fails too, the path stays empty and the
// session keeps counting as active.
void LoginSession::askForSession(const char* method, const QVariant& argument, bool last)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QString::fromLatin1(method));
    call.setArguments({argument});
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation, last] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isValid() && !reply.value().path().isEmpty())
            follow(reply.value().path());
        else if (!last)
            askForSession("GetSession", QVariant(QStringLiteral("auto")), true);
    });
}

void LoginSession::follow(const QString& path)
{
    m_sessionPath = path;
    // Subscribing before reading leaves no gap: a change that happens while the read is under way
    // still arrives as a signal.
    bus().connect(kService, path, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    readActive();
}

void LoginSession::readActive()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, m_sessionPath, kPropertiesInterface, QStringLiteral("Get"));
    call.setArguments({kSessionInterface, kActive});
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // A reply of another type is ignored, since toBool() would turn it into a made-up state.
        if (generation == m_generation && reply.isValid() && reply.value().variant().metaType().id() == QMetaType::Bool)
            setActive(reply.value().variant().toBool());
    });
}

void LoginSession::propertiesChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList& invalidated)
{
    if (interfaceName != kSessionInterface)
        return;
    // The signal may carry the new value or merely list the property as invalidated; in the second
    // case the value has to be fetched.
    const auto active = changed.constFind(kActive);
    if (active != changed.constEnd() && active->metaType().id() == QMetaType::Bool)
        setActive(active->toBool());
    else if (invalidated.contains(kActive))
        readActive();
}

void LoginSession::setActive(bool active)
{
    // m_active starts as true, so a first answer of true emits nothing and a first answer of false
    // emits once.
    if (active == m_active)
        return;
    // Stored before the signal, so a slot that calls isActive() sees the new state.
    m_active = active;
    Q_EMIT activeChanged(active);
}

} // namespace platform
