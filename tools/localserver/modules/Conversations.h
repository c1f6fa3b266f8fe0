// Conversations and messages: history, send, read marks, typing, join, invites,
// edit, delete, pin, forward, create, rename, agent switch, members and roles.
#pragma once

#include "core/Module.h"

#include <QHash>
#include <QMap>

namespace localserver {

struct Chat;
class WebSocketConnection;

class Conversations : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("conversations"); }
    void install() override;
    void reset() override { m_typing.clear(); }

    // A typing report (frame: device empty and the sender's socket skipped; REST: with device).
    void typing(const Chat &c, qint64 userId, const QString &device, WebSocketConnection *except);
    // A read mark; never moves back.
    void markRead(Chat &c, qint64 userId, qint64 messageId, WebSocketConnection *except);
    // Adds members to a group (roles "User") with the events.
    void addMembers(Chat &c, const QList<qint64> &ids);
    // Removes a user from a conversation (`by`: who did it, the user when leaving)
    // with a note in a group; deletes it when nobody is left.
    void removeMember(Chat &c, qint64 userId, qint64 by);
    // A member leaves: from a group another person stays in, only that member goes
    // (its only owner hands the group to the longest-standing person left); any
    // other conversation is deleted for everyone.
    void leave(Chat &c, qint64 userId);
    void deleteChat(qint64 chatId);

private:
    // A server note ("meta": {"sys": true}) in a conversation.
    void systemNote(qint64 chatId, qint64 senderId, const QString &text);

    struct Typing {
        qint64 at = 0;
        QString device;
    };
    QHash<qint64, QMap<qint64, Typing>> m_typing; // chat → user → last report
};

} // namespace localserver
