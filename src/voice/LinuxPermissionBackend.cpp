#include "LinuxPermissionBackend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QAudioDevice>
#include <QMediaDevices>

PermissionBackend::Raw LinuxPermissionBackend::microphoneStatus()
{
    return QMediaDevices::defaultAudioInput().isNull() ? Raw::Unlisted : Raw::Authorized;
}

QCoro::Task<PermissionBackend::Raw> LinuxPermissionBackend::notificationStatus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        co_return Raw::Unlisted;
    const bool owned = bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    co_return owned ? Raw::Authorized : Raw::Unlisted;
}

void LinuxPermissionBackend::openSettings(const QString &url)
{
    qDebug() << "no settings pane on this platform for" << url;
}
