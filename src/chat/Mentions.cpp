/*
 * Finds the partial mention at the end of a draft, picks the users to offer for it and writes the
 * chosen name back. The functions share one anchor, the last "@", and mentionCandidates offers
 * nobody unless mentionQuery finds a mention there.
 */
#include "chat/Mentions.h"

#include <algorithm>

namespace Mentions {

std::optional<QString> mentionQuery(const QString &draft)
{
    const qsizetype at = draft.lastIndexOf(u'@');
    if (at < 0)
        return std::nullopt;
    const QString rest = draft.mid(at + 1);
    if (std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    // An "@" inside a word, as in "a@b", starts no mention. "hi @an" gives "an", and "hi @" gives
    // an empty query, which matches every candidate.
    if (at > 0 && !draft.at(at - 1).isSpace())
        return std::nullopt;
    return rest;
}

QList<User> mentionCandidates(const QString &draft, const ChatSummary &chat, std::optional<qint64> me,
                              std::optional<qint64> agentId, const QList<User> &users)
{
    const auto query = mentionQuery(draft);
    if (!query)
        return {};
    QList<User> list;
    for (const User &u : chat.members)
        if (!me || u.id != *me)
            list.append(u);
    // A group's agent may be missing from its members, so it is added from the known users, once.
    if (chat.isGroup() && chat.tovakAgent && agentId
        && std::none_of(list.begin(), list.end(), [&](const User &u) { return u.id == *agentId; })) {
        const auto it = std::find_if(users.begin(), users.end(), [&](const User &u) { return u.id == *agentId; });
        if (it != users.end())
            list.append(*it);
    }
    const QString q = query->toLower();
    list.removeIf([&](const User &u) { return !u.username.toLower().startsWith(q); });
    std::stable_sort(list.begin(), list.end(),
                     [](const User &a, const User &b) { return a.username < b.username; });
    return list;
}

QString applyMention(const QString &draft, const QString &username)
{
    const qsizetype at = draft.lastIndexOf(u'@');
    if (at < 0)
        return draft;
    return draft.left(at) + u'@' + username + u' ';
}

} // namespace Mentions
