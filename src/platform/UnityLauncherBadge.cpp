/*
 * Broadcasts the count as a D-Bus signal, which has no reply, so delivery is not confirmed.
 */
#include "platform/UnityLauncherBadge.h"

#include "platform/DBusNotifier.h"

#include <QDBusMessage>
#include <QVariantMap>

UnityLauncherBadge::UnityLauncherBadge(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {}

QString UnityLauncherBadge::appUri()
{
    return QStringLiteral("application://%1.desktop").arg(DBusNotifier::desktopFileId());
}

void UnityLauncherBadge::setCount(qint64 count)
{
    if (!m_bus.isConnected())
        return;
    auto signal = QDBusMessage::createSignal(objectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                             QStringLiteral("Update"));
    QVariantMap props;
    // The variant must hold a 64-bit integer, as its type decides the type sent on the bus.
    props.insert(QStringLiteral("count"), QVariant::fromValue(qint64(count)));
    // Zero or less hides the badge.
    props.insert(QStringLiteral("count-visible"), count > 0);
    signal << appUri() << props;
    m_bus.send(signal);
}
