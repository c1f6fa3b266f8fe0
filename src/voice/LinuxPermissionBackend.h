// Permissions on Linux: nothing is asked, the status is read from what exists.
// The microphone is authorized when a default input exists; notifications
// when the session bus has a notification service.
#pragma once

#include "platform/PermissionBackend.h"

class LinuxPermissionBackend : public PermissionBackend {
public:
    Raw microphoneStatus() override;
    QCoro::Task<Raw> notificationStatus() override;
    QCoro::Task<> requestMicrophone() override { co_return; }
    QCoro::Task<> requestNotifications() override { co_return; }
    void openSettings(const QString &url) override;
};
