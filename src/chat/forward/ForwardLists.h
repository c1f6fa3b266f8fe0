// The destinations the forward sheet offers, derived afresh from the store on
// every read so that the sheet follows conversations and users as they come
// and go while it is open.
#pragma once

#include "models/Chats.h"

#include <QList>
#include <QSet>

#include <optional>

class Store;

namespace ForwardLists {

// Every conversation but the message's own and Saved Messages, newest
// activity first (stable for equal times).
QList<ChatSummary> eligibleChats(const Store &store, qint64 messageChatId);
// The first Saved Messages conversation, if the store has one.
std::optional<ChatSummary> savedChat(const Store &store);
// Members (other than the own user) of every conversation that is not a group.
QSet<qint64> existingDirectPartnerIds(const Store &store);
// Users who are not the own user, not the agent user and not an existing
// direct partner, by name in code point order (stable).
QList<User> eligibleContacts(const Store &store);
// Both offered lists are empty (the Saved Messages row does not count).
bool isEmpty(const Store &store, qint64 messageChatId);

} // namespace ForwardLists
