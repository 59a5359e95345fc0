// The user's login session as logind tells it (org.freedesktop.login1 on the system bus):
// whether it is the active session of its seat. When another user takes the screen the
// session becomes inactive, and active again when this user comes back. Where there is no
// logind (or no system bus) nothing is ever reported. Main thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class QDBusConnection;
class QDBusPendingCallWatcher;

namespace platform {

class LoginSession : public QObject {
    Q_OBJECT
public:
    static LoginSession& shared();

    // Finds this process's session and follows it from now on (once: later calls do
    // nothing). The answers come later, from the event loop.
    void startWatching();
    // The session followed (its object path; empty until logind has answered) and whether
    // it is active (true until told otherwise).
    const QString& sessionPath() const { return m_sessionPath; }
    bool isActive() const { return m_active; }

    // Tests: the named bus connection stands for the system bus, and watching starts
    // afresh on the next `startWatching` (empty name: the system bus).
    void setBusConnectionNameForTesting(const QString& name);

Q_SIGNALS:
    // The session became the active one (true) or another took its place (false).
    void activeChanged(bool active);

private Q_SLOTS:
    void propertiesChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList& invalidated);

private:
    QDBusConnection bus() const;
    void askForSession(const char* method, const QVariant& argument, bool last);
    void follow(const QString& path);
    void readActive();
    void setActive(bool active);

    QString m_busName;
    QString m_sessionPath;
    bool m_watching = false;
    bool m_active = true;
    // Answers to requests made before a restart of the watch are dropped.
    quint64 m_generation = 0;
};

} // namespace platform
