// Permissions on Linux: nothing is asked, the status is read from what exists.
// The microphone's status comes from the sound server (pactl): a default
// source that is a real input and not muted is granted; a muted one, or none,
// is denied. Without pactl the default input of the audio module decides.
// Notifications are granted when the session bus has a notification service.
// "Open Settings" runs the desktop's own page for the permission: GNOME's
// control centre, KDE's system settings, else pavucontrol for the microphone;
// where none is installed there is no pane.
#pragma once

#include "platform/PermissionBackend.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class LinuxPermissionBackend : public QObject, public PermissionBackend {
    Q_OBJECT
public:
    // `onMicrophoneRead` runs when a read of the sound server gave a new status.
    explicit LinuxPermissionBackend(std::function<void()> onMicrophoneRead = {});
    // A read still running is stopped.
    ~LinuxPermissionBackend() override;

    Raw microphoneStatus() override;
    QCoro::Task<Raw> notificationStatus() override;
    QCoro::Task<> requestMicrophone() override { co_return; }
    QCoro::Task<> requestNotifications() override { co_return; }
    void openSettings(const QString &url) override;
    bool hasSettingsPane(const QString &url) const override;

    enum class Pane { microphone, notifications };
    // The program and arguments that open the pane on this desktop, or none.
    // `desktop` is XDG_CURRENT_DESKTOP; `installed` tells whether a program is on the PATH.
    static std::optional<QStringList> settingsCommand(Pane pane, const QString &desktop,
                                                      const std::function<bool(const QString &)> &installed);
    // The microphone's status from `pactl get-default-source` and
    // `pactl get-source-mute` output (empty text: the command failed).
    static Raw microphoneFrom(const QString &defaultSource, const QString &muteLine);

private:
    void readSoundServer();
    static std::optional<Pane> paneOf(const QString &url);

    std::function<void()> m_onRead;
    std::optional<Raw> m_micStatus;
    bool m_reading = false;
    bool m_havePactl = false;
};
