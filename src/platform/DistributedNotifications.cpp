#include "platform/DistributedNotifications.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

namespace {
std::mutex gMutex;
std::map<std::uint64_t, DistributedObserver>& observers()
{
    static std::map<std::uint64_t, DistributedObserver> map;
    return map;
}
std::uint64_t gNextID = 1;
QString gBusConnectionName; // guarded by gMutex

// The bus connection the receiver listens on: its name (empty: the session bus) and its
// unique name on the bus (a connection made again under the same name is another one);
// none while it listens nowhere.
struct ReceiverConnection {
    QString name;
    QString uniqueName;
    bool operator==(const ReceiverConnection&) const = default;
};
std::mutex gReceiverMutex;
std::optional<ReceiverConnection> gReceiverConnection; // guarded by gReceiverMutex

// The object that hears the current connection's posts; a new one for each connection.
DistributedNotificationReceiver* gReceiver = nullptr; // guarded by gReceiverMutex

DistributedNotificationReceiver* newReceiver()
{
    auto* r = new DistributedNotificationReceiver;
    if (QCoreApplication* app = QCoreApplication::instance())
        r->moveToThread(app->thread());
    return r;
}

// The bus connection keeps a link to every object it delivers to until the object goes,
// and drops it on its own thread when the connection closes. A receiver that outlived its
// connection would be touched there while the main thread uses it: it goes with the
// connection it listened on, on its own thread, before that connection can close.
void retireReceiver(DistributedNotificationReceiver* r)
{
    if (!r)
        return;
    if (r->thread() == QThread::currentThread())
        delete r;
    else
        r->deleteLater();
}

QDBusConnection busNamed(const QString& name)
{
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

// Listens for other processes' posts on the current bus while there are observers. A
// receiver still connected when its connection closes is touched by the bus's own thread
// as it lets go of it, so the last observer's going retires it here, on the caller's side.
// The whole decision is taken under the receiver's lock, so that an observer added on one
// thread while the last one goes on another never leaves observers without a receiver.
void listenOnCurrentBus()
{
    if (!QCoreApplication::instance())
        return;
    std::lock_guard lock(gReceiverMutex);
    bool listening = false;
    QString current;
    {
        std::lock_guard observersLock(gMutex);
        listening = !observers().empty();
        current = gBusConnectionName;
    }
    QDBusConnection bus = busNamed(current);
    std::optional<ReceiverConnection> wanted;
    if (listening)
        wanted = ReceiverConnection{current, bus.isConnected() ? bus.baseService() : QString()};
    if (gReceiverConnection == wanted)
        return;
    const QString path = QString::fromLatin1(kDistributedNotificationPath);
    const QString interface = QString::fromLatin1(kDistributedNotificationInterface);
    const QString member = QString::fromLatin1(kDistributedNotificationMember);
    if (gReceiverConnection && gReceiver)
        busNamed(gReceiverConnection->name).disconnect(QString(), path, interface, member, gReceiver, SLOT(posted(QDBusMessage)));
    retireReceiver(std::exchange(gReceiver, nullptr));
    gReceiverConnection = wanted;
    if (wanted && bus.isConnected()) {
        gReceiver = newReceiver();
        bus.connect(QString(), path, interface, member, gReceiver, SLOT(posted(QDBusMessage)));
    }
}
} // namespace

void DistributedNotificationReceiver::posted(const QDBusMessage& message)
{
    // This process's own posts reached the observers when they were made.
    if (message.service() == distributedNotificationBus().baseService())
        return;
    const QList<QVariant> arguments = message.arguments();
    // A post may carry a dictionary of user info after its name and object.
    if (arguments.size() < 2 || arguments.at(0).typeId() != QMetaType::QString || arguments.at(1).typeId() != QMetaType::QString)
        return;
    const QString name = arguments.at(0).toString();
    const QString object = arguments.at(1).toString();
    std::map<std::uint64_t, DistributedObserver> copy;
    {
        std::lock_guard lock(gMutex);
        copy = observers();
    }
    for (const auto& [id, observer] : copy)
        observer(name, object);
}

QDBusConnection distributedNotificationBus()
{
    QString name;
    {
        std::lock_guard lock(gMutex);
        name = gBusConnectionName;
    }
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

void setDistributedNotificationBusForTesting(const QString& connectionName)
{
    {
        std::lock_guard lock(gMutex);
        gBusConnectionName = connectionName;
    }
    listenOnCurrentBus();
}

bool postDistributedNotification(const QString& name, const QString& object)
{
    return postDistributedNotification(name, object, {});
}

bool postDistributedNotification(const QString& name, const QString& object, const QVariantMap& userInfo)
{
    std::map<std::uint64_t, DistributedObserver> copy;
    {
        std::lock_guard lock(gMutex);
        copy = observers();
    }
    for (const auto& [id, observer] : copy)
        observer(name, object);

    QDBusConnection bus = distributedNotificationBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kDistributedNotificationPath),
                                                     QString::fromLatin1(kDistributedNotificationInterface),
                                                     QString::fromLatin1(kDistributedNotificationMember));
    signal << name << object;
    if (!userInfo.isEmpty())
        signal << userInfo;
    return bus.send(signal);
}

std::uint64_t addDistributedNotificationObserver(DistributedObserver observer)
{
    std::uint64_t id = 0;
    {
        std::lock_guard lock(gMutex);
        id = gNextID++;
        observers().emplace(id, std::move(observer));
    }
    listenOnCurrentBus();
    return id;
}

void removeDistributedNotificationObserver(std::uint64_t id)
{
    {
        std::lock_guard lock(gMutex);
        observers().erase(id);
    }
    listenOnCurrentBus();
}

} // namespace platform
