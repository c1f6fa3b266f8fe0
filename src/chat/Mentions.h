// Mentions typed in the message input: the partial name after the last "@",
// the members to offer for it and the rewrite when one is picked.
#pragma once

#include "models/Chats.h"

#include <optional>

namespace Mentions {

// The text after the last "@" when the user is typing a mention, else none.
std::optional<QString> mentionQuery(const QString &draft);
// The users to offer, sorted by user name (plain code order). `me` is the own
// user's id, `agentId` the agent user's; `users` every known user.
QList<User> mentionCandidates(const QString &draft, const ChatSummary &chat, std::optional<qint64> me,
                              std::optional<qint64> agentId, const QList<User> &users);
// The draft with the last "@…" replaced by "@<username> ".
QString applyMention(const QString &draft, const QString &username);

} // namespace Mentions
