// Desktop notifications over org.freedesktop.Notifications on the session bus.
//
// The service knows notifications only by the numbers it hands out, so we keep
// our own registry: identifier -> (number, conversation). A notification posted
// again under the same identifier replaces the one on screen. A notification the
// user dismissed or the app closed (reasons 2 and 3) leaves the registry; one
// whose popup merely expired (reason 1) stays, so reading its conversation still
// takes it out of the notification list.
//
// A click on a notification (its "default" action) is reported with the
// identifier it was posted under; signals from anyone but the service's owner
// are not listened to.
//
// Without a bus or a service nothing is posted and one warning is logged.
#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <functional>
#include <optional>
#include <utility>

class DBusNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DBusNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~DBusNotifier() override;

    void requestAuthorization() override;
    void post(const NotificationRequest &request) override;
    QStringList delivered(qint64 chatId) const override;
    void remove(const QStringList &identifiers) override;
    void removeAll() override;

    // The desktop file id of the app ("velloran" unless the application names one).
    static QString desktopFileId();
    // The body as sent: "&", "<" and ">" escaped when the server renders markup.
    static QString bodyText(const NotificationRequest &request, bool markup);

    // Test support: the service's number for an identifier (0 when none).
    quint32 busId(const QString &identifier) const;
    bool capabilitiesKnown() const { return m_capsKnown; }

signals:
    // The user activated a notification of ours (its "default" action).
    void defaultActionInvoked(const QString &identifier);

private slots:
    void onClosed(quint32 id, quint32 reason);
    void onActionInvoked(quint32 id, const QString &actionKey);

private:
    struct Entry {
        quint32 busId = 0;
        std::optional<qint64> chatId;
    };
    bool usable();
    void withCapabilities(std::function<void()> then);
    void send(const NotificationRequest &request);
    void close(quint32 id);
    void warnOnce(const QString &why);

    QDBusConnection m_bus;
    QHash<QString, Entry> m_registry;
    bool m_capsKnown = false;
    bool m_capsAsked = false;
    bool m_markup = false;
    bool m_warned = false;
    bool m_serviceMissing = false;
    QList<std::function<void()>> m_waiting;
};
