#include "store/BootstrapRebuild.h"

#include "models/IDCodec.h"
#include "store/StoreSignInSupport.h"

#include <algorithm>

namespace BootstrapRebuild {

namespace {

// A message that came over the socket while the bootstrap was on its way is newer
// than the bootstrap's picture of its conversation: that picture's last message and
// unread count would put the row back to before it. The ones held stay where their
// last message is the newer (ids grow with each message of a server). A row still
// showing what the list cache restored is older than any bootstrap: it is replaced.
void keepNewerLastMessages(QList<ChatSummary> &next, const ChatList &chats, const QHash<qint64, qint64> &cachedLastIds)
{
    QHash<qint64, const ChatSummary *> held;
    for (const auto &chat : chats)
        if (IDCodec::serverId(chat.id) == 0 && chat.lastMessage && chat.lastMessage->id > 0
            && cachedLastIds.value(chat.id, -1) != chat.lastMessage->id)
            held.insert(chat.id, &chat);
    if (held.isEmpty())
        return;
    for (auto &chat : next) {
        const auto it = held.constFind(chat.id);
        if (it == held.cend())
            continue;
        const ChatSummary &old = **it;
        if (chat.lastMessage && chat.lastMessage->id >= old.lastMessage->id)
            continue;
        chat.lastMessage = old.lastMessage;
        chat.unread = old.unread;
    }
}

} // namespace

void sanitizeLastMessages(QList<ChatSummary> &list, const Histories &messages, const ChatList &held)
{
    for (auto &chat : list) {
        if (!chat.lastMessage || !chat.lastMessage->isCCControl())
            continue;
        const auto it = messages.constFind(chat.id);
        if (it != messages.constEnd()) {
            const auto found = std::find_if(it->crbegin(), it->crend(),
                                            [](const Message &m) { return m.id > 0 && !m.isCCControl(); });
            if (found != it->crend()) {
                chat.lastMessage = *found;
                continue;
            }
        }
        for (const auto &old : held)
            if (old.id == chat.id) {
                if (old.lastMessage && !old.lastMessage->isCCControl())
                    chat.lastMessage = old.lastMessage;
                break;
            }
    }
}

void mergeReadMarks(const ChatSummary &chat, Reads &reads, Reads &readAt)
{
    QHash<qint64, qint64> &r = reads[chat.id];
    QHash<qint64, qint64> &at = readAt[chat.id];
    for (const auto &mark : *chat.reads) {
        if (r.value(mark.userId, 0) <= mark.lastReadId) {
            r[mark.userId] = mark.lastReadId;
            if (mark.updatedAt)
                at[mark.userId] = *mark.updatedAt;
        }
    }
}

Result rebuild(QList<User> replyUsers, QList<ChatSummary> replyChats, Held held)
{
    Result out;
    // The primary's users, then the other servers' ones as they are: a server whose
    // link is up is not read again after this, so its users would not come back.
    out.users.reserve(replyUsers.size() + held.users.size());
    for (auto &u : replyUsers)
        if (IDCodec::serverId(u.id) == 0)
            out.users.append(std::move(u));
    for (const auto &u : std::as_const(held.users))
        if (IDCodec::serverId(u.id) != 0)
            out.users.append(u);
    out.usersSame = out.users == held.users;

    // The primary's conversations, then the other servers' ones as they are; one list
    // that is sorted in place, never copied.
    QList<ChatSummary> next;
    next.reserve(replyChats.size() + held.chats.size());
    for (auto &chat : replyChats)
        if (IDCodec::serverId(chat.id) == 0)
            next.append(std::move(chat));
    sanitizeLastMessages(next, held.messages, held.chats);
    keepNewerLastMessages(next, held.chats, held.cachedLastIds);
    // Read through a const view: a changing access would detach the copy from the
    // store's list, and the commit would take the state for changed.
    for (const auto &chat : std::as_const(held.chats))
        if (IDCodec::serverId(chat.id) != 0)
            next.append(chat);
    // Sorted as pointers: a summary is large, and 2,000 of them were moved about a
    // dozen times each.
    out.chats = ChatList(std::move(next));
    out.chats.stableSort(SignIn::newerFirst);
    out.chatsSame = out.chats == held.chats;

    out.hasReads = std::any_of(out.chats.begin(), out.chats.end(), [](const ChatSummary &c) { return c.reads.has_value(); });
    if (out.hasReads) {
        out.reads = held.reads;
        out.readAt = held.readAt;
        for (const auto &chat : out.chats)
            if (chat.reads)
                mergeReadMarks(chat, out.reads, out.readAt);
        out.readsSame = out.reads == held.reads && out.readAt == held.readAt;
    }
    out.from = std::move(held);
    return out;
}

bool stillHeld(const Held &held, const Held &now)
{
    // A change of any part detached it from the copy the rebuild started from.
    return held.users.isSharedWith(now.users) && held.chats.isSharedWith(now.chats)
           && held.messages.isSharedWith(now.messages) && held.cachedLastIds.isSharedWith(now.cachedLastIds)
           && held.reads.isSharedWith(now.reads) && held.readAt.isSharedWith(now.readAt);
}

} // namespace BootstrapRebuild
