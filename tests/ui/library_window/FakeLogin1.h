// A stand-in for logind on a private bus: one session, "/org/freedesktop/login1/session/_1",
// which every process belongs to, whose "Active" the test switches.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

inline const QString kFakeLogin1SessionPath = QStringLiteral("/org/freedesktop/login1/session/_1");

class FakeLogin1Manager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kFakeLogin1SessionPath); }
};

class FakeLogin1Session : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)
public:
    explicit FakeLogin1Session(const QString& connectionName) : m_connectionName(connectionName) {}
    bool active() const { return m_active; }
    // Another user takes the seat (false) or this one comes back (true), announced as
    // logind does.
    void setActive(bool active)
    {
        m_active = active;
        QDBusMessage changed = QDBusMessage::createSignal(kFakeLogin1SessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QStringLiteral("Active"), active}} << QStringList();
        QDBusConnection(m_connectionName).send(changed);
    }

private:
    QString m_connectionName;
    bool m_active = true;
};
