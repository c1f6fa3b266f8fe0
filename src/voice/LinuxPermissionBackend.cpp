#include "LinuxPermissionBackend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>

#include "platform/AudioModule.h"

PermissionBackend::Raw LinuxPermissionBackend::microphoneStatus()
{
    // Read through the audio module; without it there is no microphone to use.
    const AudioModuleApi *audio = AudioModule::api();
    return audio && audio->hasDefaultInput() ? Raw::Authorized : Raw::Unlisted;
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
