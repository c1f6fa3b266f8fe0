// D-Bus test utilities: a private session bus per fixture, a recording
// org.freedesktop.Notifications service and a recorder of launcher Update
// signals. No test touches the user's own bus: every connection is made by the
// private daemon's address.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace DBusTestKit {

// A dbus-daemon of our own, stopped with the object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    // Empty when the daemon runs; else why not (no dbus-daemon, no address).
    const QString &error() const { return m_error; }
    const QString &address() const { return m_address; }
    // A new named connection to the private bus (disconnected by the destructor).
    QDBusConnection connect(const QString &name);

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

// Takes a well-known name for the connection. Empty on success; else why not,
// naming the connection that holds it, for a test to fail with.
QString claimName(QDBusConnection &bus, const QString &name);

// One Notify call as the service received it.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
    uint returnedId = 0;
};

// org.freedesktop.Notifications that records its calls. Notify returns 1, 2, 3 ...
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Registers the service on the connection; check registered(), error() says why not.
    NotificationService(QDBusConnection bus, bool bodyMarkup);
    ~NotificationService() override;
    bool registered() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    QList<NotifyCall> notifies;
    QList<uint> closes;
    int capabilityCalls = 0;
    int serverInfoCalls = 0;
    bool bodyMarkup;

    // Emits NotificationClosed(id, reason) as the desktop would.
    void emitClosed(uint id, uint reason);
    // Emits ActionInvoked(id, key), as when the user clicks a notification ("default").
    void emitActionInvoked(uint id, const QString &key);
    int totalCalls() const { return int(notifies.size() + closes.size()) + capabilityCalls + serverInfoCalls; }

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    QDBusConnection m_bus;
    QString m_error;
    uint m_next = 0;
};

// Records com.canonical.Unity.LauncherEntry Update signals.
class LauncherRecorder : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString appUri;
        QVariantMap properties;
    };
    LauncherRecorder(QDBusConnection bus, const QString &path);
    bool connected() const { return m_connected; }
    QList<Update> updates;

public slots:
    void onUpdate(const QString &appUri, const QVariantMap &properties);

private:
    bool m_connected = false;
};

} // namespace DBusTestKit
