// Desktop notifications as the store needs them: post one, list the ones still
// shown for a conversation, take them away. The Linux implementation talks to
// org.freedesktop.Notifications (DBusNotifier); tests use an in-process recorder.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct NotificationRequest {
    QString identifier;               // "msg-<id>", "join-<id>", "deploy-<chat>-<id>"
    QString title;
    std::optional<QString> subtitle;
    QString body;
    std::optional<qint64> chatId;     // the conversation the notification belongs to
    bool operator==(const NotificationRequest &) const = default;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // Asks the platform for permission (where it has such a thing).
    virtual void requestAuthorization() = 0;
    // Shows the notification; one with the identifier of an earlier one replaces it.
    virtual void post(const NotificationRequest &request) = 0;
    // Identifiers of the notifications still delivered for that conversation.
    virtual QStringList delivered(qint64 chatId) const = 0;
    virtual void remove(const QStringList &identifiers) = 0;
    virtual void removeAll() = 0;
};
