// The heavy part of rebuilding the primary state from a bootstrap: the users, the
// sorted conversation list and the merged read marks, worked out from the reply and
// a copy of the state it replaces. It reads no store and touches no QObject, so it
// runs in a worker while the window goes on drawing; the store then applies the
// result in one short turn, or works it out again there when the state it started
// from changed meanwhile (an event came in), so nothing is lost or shown half-applied.
#pragma once

#include "models/ChatList.h"
#include "models/Chats.h"

#include <QHash>
#include <QList>

namespace BootstrapRebuild {

using Reads = QHash<qint64, QHash<qint64, qint64>>;
using Histories = QHash<qint64, QList<Message>>;

// The state a rebuild starts from. Copies share the store's data (nothing is copied
// until one side changes it), which also tells later whether it changed.
struct Held {
    QList<User> users;
    ChatList chats;
    Histories messages;
    QHash<qint64, qint64> cachedLastIds;  // the rows the list cache restored
    Reads reads;
    Reads readAt;
};

struct Result {
    Held from;
    QList<User> users;  // the primary's users of the reply, then the other servers' held ones
    bool usersSame = false;  // equal to from.users
    ChatList chats;  // the primary's conversations, then the other servers', newest first
    bool chatsSame = false;  // equal to from.chats
    bool hasReads = false;  // some conversation of `chats` carries read marks
    Reads reads, readAt;  // from.reads/readAt raised to those marks (when hasReads)
    bool readsSame = false;
};

// The users, conversations and read marks the reply makes of `held`.
Result rebuild(QList<User> replyUsers, QList<ChatSummary> replyChats, Held held);
// Whether `held` is still what the store holds: none of its parts changed since.
bool stillHeld(const Held &held, const Held &now);

// A control message is never a conversation's last message: the history's newest
// other message stands in, or the one the row showed before.
void sanitizeLastMessages(QList<ChatSummary> &list, const Histories &messages, const ChatList &held);

// Raises the held read marks of one conversation to those its summary carries.
void mergeReadMarks(const ChatSummary &chat, Reads &reads, Reads &readAt);

} // namespace BootstrapRebuild
