// The app's two permissions (microphone, notifications): their status, a
// request or the settings pane for each, and the once-per-installation first
// request. Main thread only.
#pragma once

#include "PermissionBackend.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class MacPermissions : public QObject {
    Q_OBJECT
public:
    enum class Perm { microphone, notifications };
    enum class Status { granted, denied, notDetermined, unknown };
    Q_ENUM(Status)

    struct PermInfo {
        QString id;
        QString title;
        QString detail;
        QString icon;
        bool canPrompt;
        QString settingsURL;
    };

    static MacPermissions &shared();
    // Tests: a backend of their own (the model keeps it).
    void setBackend(std::unique_ptr<PermissionBackend> backend);

    static QList<Perm> allCases() { return {Perm::microphone, Perm::notifications}; }
    static const PermInfo &info(Perm perm);
    // The permission named by `id`, or none.
    static std::optional<Perm> fromId(const QString &id);

    static Status map(PermissionBackend::Raw raw);
    static Status mapNotif(PermissionBackend::Raw raw);

    const QHash<Perm, Status> &status() const { return m_status; }

    void refresh();
    QCoro::Task<> act(Perm perm);
    // Whether the system has a settings pane to open for the permission.
    bool hasSettingsPane(Perm perm) const { return m_backend->hasSettingsPane(info(perm).settingsURL); }
    QCoro::Task<> requestInitialIfNeeded();

    static constexpr const char *kOnboardedKey = "macPermissionsOnboarded";

signals:
    void statusChanged();

private:
    MacPermissions();
    void setStatus(Perm perm, Status status);
    QCoro::Task<> readNotifications();

    std::unique_ptr<PermissionBackend> m_backend;
    QHash<Perm, Status> m_status;
};
