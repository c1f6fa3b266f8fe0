/*
 * Works out from the store's current chats and users where a message can go. A user who already
 * shares a direct conversation is left out of the contacts, because that conversation stands for
 * them among the chats. Nothing is cached, so each call walks the store again.
 */
#include "ForwardLists.h"

#include "store/Store.h"
#include "util/CodePointOrder.h"

#include <algorithm>

namespace ForwardLists {

QList<ChatSummary> eligibleChats(const Store &store, qint64 messageChatId)
{
    QList<ChatSummary> out;
    for (const ChatSummary &c : store.chats())
        if (c.id != messageChatId && !store.isSavedMessages(c))
            out.append(c);
    // The comparison must stay a strict "greater than": it puts the latest activity first, and
    // equal times count as ties that keep the store's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const ChatSummary &a, const ChatSummary &b) { return a.activityAt() > b.activityAt(); });
    return out;
}

std::optional<ChatSummary> savedChat(const Store &store)
{
    for (const ChatSummary &c : store.chats())
        if (store.isSavedMessages(c))
            return c;
    return std::nullopt;
}

QSet<qint64> existingDirectPartnerIds(const Store &store)
{
    const std::optional<qint64> me = store.me() ? std::optional<qint64>(store.me()->id) : std::nullopt;
    QSet<qint64> ids;
    for (const ChatSummary &c : store.chats()) {
        if (c.isGroup())
            continue;
        for (const User &m : c.members)
            if (!me || m.id != *me)
                ids.insert(m.id);
    }
    return ids;
}

QList<User> eligibleContacts(const Store &store)
{
    const std::optional<qint64> me = store.me() ? std::optional<qint64>(store.me()->id) : std::nullopt;
    const std::optional<qint64> agent = store.agentId();
    const QSet<qint64> partners = existingDirectPartnerIds(store);
    QList<User> out;
    for (const User &u : store.users())
        if ((!me || u.id != *me) && (!agent || u.id != *agent) && !partners.contains(u.id))
            out.append(u);
    CodePointOrder::sortBy(out, [](const User &u) -> const QString & { return u.username; });
    return out;
}

bool isEmpty(const Store &store, qint64 messageChatId)
{
    return eligibleChats(store, messageChatId).isEmpty() && eligibleContacts(store).isEmpty();
}

} // namespace ForwardLists
