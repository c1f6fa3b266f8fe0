// The platform side of the app's permissions: raw status values and requests.
#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>

class PermissionBackend {
public:
    // Platform-like status values; anything not listed maps to unknown.
    enum class Raw { NotDetermined, Restricted, Denied, Authorized, Provisional, Ephemeral, Unlisted };

    virtual ~PermissionBackend() = default;
    virtual Raw microphoneStatus() = 0;
    virtual QCoro::Task<Raw> notificationStatus() = 0;
    virtual QCoro::Task<> requestMicrophone() = 0;
    virtual QCoro::Task<> requestNotifications() = 0;
    virtual void openSettings(const QString &url) = 0;
    // Whether the system has a settings pane for the permission of `url`; the
    // "Open Settings" button is left out where it has none.
    virtual bool hasSettingsPane(const QString &url) const
    {
        Q_UNUSED(url);
        return true;
    }
};
