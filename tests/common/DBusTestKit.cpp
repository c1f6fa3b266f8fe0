#include "DBusTestKit.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStandardPaths>

namespace DBusTestKit {

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    // The tests' bus configuration: it activates nothing the machine has installed.
    m_daemon.start(daemon, {QStringLiteral("--config-file=" VELLORAN_TEST_BUS_CONF), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    // The daemon prints its address once it listens.
    QByteArray out;
    // The address can arrive in pieces, so output is gathered until a newline. A failed wait also
    // ends the loop: a daemon that exits or stays silent for five seconds leaves the address
    // empty, which sets the error below.
    while (!out.contains('\n') && m_daemon.waitForReadyRead(5000))
        out += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(out).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address");
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections in a process-wide table, so they are dropped by name here, while
    // the daemon still runs.
    for (const auto &name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        // After a kill this waits for the process to be gone; if it already ended, the call
        // returns at once.
        m_daemon.waitForFinished(3000);
    }
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // Names must be unique in the process: for a name already in use, Qt returns the existing
    // connection and ignores the address.
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

QString claimName(QDBusConnection &bus, const QString &name)
{
    // Must come first, because interface() is null on a closed connection.
    if (!bus.isConnected())
        return QStringLiteral("cannot own %1: not connected to the bus (%2)").arg(name, bus.lastError().message());
    QDBusConnectionInterface *iface = bus.interface();
    // Without queueing, a taken name fails at once instead of being granted later; without
    // replacement, no other connection can take it over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        iface->registerService(name, QDBusConnectionInterface::DontQueueService,
                               QDBusConnectionInterface::DontAllowReplacement);
    // A valid reply only means that the bus answered; its value tells whether the name was
    // obtained.
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return {};
    const QDBusReply<QString> owner = iface->serviceOwner(name);
    if (owner.isValid() && !owner.value().isEmpty())
        return QStringLiteral("cannot own %1 on the test bus: connection %2 already holds it "
                              "(a service the bus started on demand?)")
            .arg(name, owner.value());
    return QStringLiteral("cannot own %1 on the test bus: %2").arg(name, reply.error().message());
}

NotificationService::NotificationService(QDBusConnection bus, bool markup) : bodyMarkup(markup), m_bus(bus)
{
    // The object is exported before the name is claimed, so a client that sees the name can
    // already call it.
    if (!m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots))
        m_error = QStringLiteral("cannot export /org/freedesktop/Notifications");
    else
        m_error = claimName(m_bus, QStringLiteral("org.freedesktop.Notifications"));
}

NotificationService::~NotificationService()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

uint NotificationService::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                 const QString &summary, const QString &body, const QStringList &actions,
                                 const QVariantMap &hints, int expireTimeout)
{
    // A nonzero replacesId is returned unchanged and does not advance the counter: calls with 0,
    // 0, 1, 0 return 1, 2, 1, 3.
    const uint id = replacesId ? replacesId : ++m_next;
    notifies.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    return id;
}

void NotificationService::CloseNotification(uint id)
{
    // Only recorded: no NotificationClosed follows unless the test calls emitClosed.
    closes.append(id);
}

QStringList NotificationService::GetCapabilities()
{
    ++capabilityCalls;
    QStringList caps{QStringLiteral("body"), QStringLiteral("actions")};
    if (bodyMarkup)
        caps.append(QStringLiteral("body-markup"));
    return caps;
}

QString NotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    // Over D-Bus the return value comes first and the reference parameters follow as further
    // outputs, in their declared order.
    ++serverInfoCalls;
    vendor = QStringLiteral("velloran-tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("recording");
}

void NotificationService::emitClosed(uint id, uint reason)
{
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                             QStringLiteral("org.freedesktop.Notifications"),
                                             QStringLiteral("NotificationClosed"));
    // The streamed types form the signal's signature, here two unsigned integers, so both must
    // stay uint.
    signal << id << reason;
    m_bus.send(signal);
}

void NotificationService::emitActionInvoked(uint id, const QString &key)
{
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                             QStringLiteral("org.freedesktop.Notifications"),
                                             QStringLiteral("ActionInvoked"));
    signal << id << key;
    m_bus.send(signal);
}

LauncherRecorder::LauncherRecorder(QDBusConnection bus, const QString &path)
{
    // The empty service name accepts any sender; path, interface and member still have to match.
    m_connected = bus.connect(QString(), path, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                              QStringLiteral("Update"), this, SLOT(onUpdate(QString, QVariantMap)));
}

void LauncherRecorder::onUpdate(const QString &appUri, const QVariantMap &properties)
{
    updates.append({appUri, properties});
}

} // namespace DBusTestKit
