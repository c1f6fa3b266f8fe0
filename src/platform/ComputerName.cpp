/*
 * Asks the system bus for the pretty host name and falls back to the plain host name, then to a
 * fixed word, so the result is never empty.
 */
#include "platform/ComputerName.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSysInfo>

namespace ComputerName {

QString localizedName()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        QDBusInterface props(QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
                             QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        // The call blocks, so a service that does not answer holds the caller for two seconds at
        // most.
        props.setTimeout(2000);
        const QDBusReply<QVariant> reply = props.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.hostname1"),
                                                      QStringLiteral("PrettyHostname"));
        if (reply.isValid()) {
            // A valid reply may still hold a blank name, which falls through to the host name.
            const QString pretty = reply.value().toString().trimmed();
            if (!pretty.isEmpty())
                return pretty;
        }
    }
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("Mac") : host;
}

} // namespace ComputerName
