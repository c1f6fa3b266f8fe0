// Operations on whole conversations and their members: direct conversations,
// groups, renames, the agent switch, deletion, members and their roles, muting,
// Saved Messages and the conversation with the agent. Each request goes to the
// server that holds the conversation, with that server's raw ids.
#include "store/Store.h"

#include "models/IDCodec.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Passes the row, not the element, because the callback may change the list through mutateChats.
// The loop ends right after the call, so a changed list is not walked further, and an unknown id
// means no call at all.
template <class F> void forChat(const ChatList &chats, qint64 id, F &&fn)
{
    for (qsizetype i = 0; i < chats.size(); ++i)
        if (chats[i].id == id) {
            fn(i);
            return;
        }
}

} // namespace

// The user's id decides the server: the request goes there with the raw id, and the reply passes
// through remap before it joins the list. An empty result means no client or no usable reply, and
// the list is then untouched.
QCoro::Task<std::optional<ChatSummary>> Store::startDirect(User user)
{
    const qint64 server = IDCodec::serverId(user.id);
    const auto client = server >= 0 ? apiFor(server) : std::nullopt;
    if (!client)
        co_return std::nullopt;
    auto chat = co_await whileCurrent(server, client->createDirect(unmapUserId(user.id, server)));
    if (!chat)
        co_return std::nullopt;
    remap(*chat, server);
    upsertChat(*chat);
    co_return chat;
}

// Groups are created through the primary client only. The member ids are sent as they stand,
// without unmapUserId, so the caller must pass ids that the primary server knows.
QCoro::Task<std::optional<ChatSummary>> Store::createGroup(QString title, QList<qint64> memberIds)
{
    const auto client = api();
    if (!client)
        co_return std::nullopt;
    const auto chat = co_await whileCurrent(std::nullopt, client->createGroup(title, memberIds));
    if (chat)
        upsertChat(*chat);
    co_return chat;
}

QCoro::Task<> Store::renameChat(qint64 chatId, QString title)
{
    co_await renameGroup(chatId, title);
}

QCoro::Task<> Store::renameGroup(qint64 chatId, QString title)
{
    const auto r = route(chatId);
    if (!r)
        co_return;
    // "  Team " is sent as "Team"; a title of blanks alone ends here without a request.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return;
    auto chat = co_await whileCurrent(r->server, r->api.renameChat(r->real, trimmed));
    if (!chat)
        co_return;
    remap(*chat, r->server);
    upsertChat(*chat);
}

QCoro::Task<> Store::setTovakAgent(qint64 chatId, bool on)
{
    const auto r = route(chatId);
    if (!r)
        co_return;
    auto chat = co_await whileCurrent(r->server, r->api.setTovakAgent(r->real, on));
    if (!chat)
        co_return;
    remap(*chat, r->server);
    upsertChat(*chat);
}

QCoro::Task<> Store::deleteChat(qint64 chatId)
{
    const auto r = route(chatId);
    if (!r)
        co_return;
    const auto deleted = co_await whileCurrent(r->server, r->api.deleteChat(r->real));
    if (!deleted)
        co_return;
    // Must come before the search below, or the deleted conversation would still count as one its
    // server holds.
    removeChat(chatId);
    // The last conversation of an extra server takes the server with it.
    if (r->server == 0)
        co_return;
    const qint64 server = r->server;
    if (std::any_of(chats().cbegin(), chats().cend(),
                    [&](const ChatSummary &c) { return IDCodec::serverId(c.id) == server; }))
        co_return;
    // The local list keeps the profile alive while removeServer runs, whatever that does to the
    // store's own servers.
    const QList<ServerProfile> servers = extraServers();
    const auto profile = std::find_if(servers.cbegin(), servers.cend(),
                                      [&](const ServerProfile &p) { return p.serverId == server; });
    if (profile != servers.cend())
        removeServer(*profile);
}

QCoro::Task<> Store::addGroupMembers(qint64 chatId, QList<qint64> userIds)
{
    const auto r = route(chatId);
    if (!r)
        co_return;
    // Only users of the conversation's own server can join it.
    QList<qint64> raw;
    for (const qint64 id : userIds) {
        // The user's own id belongs to the primary account, so it would fail the server test for a
        // group on an extra server. It is let through here, and unmapUserId turns it into the id
        // used there.
        const bool own = me() && id == me()->id;
        if (own || IDCodec::serverId(id) == r->server)
            raw.append(unmapUserId(id, r->server));
    }
    if (raw.isEmpty())
        co_return;
    // A refused request reports the server's text, as the other group changes do.
    auto chat = co_await whileCurrent(r->server, r->api.addGroupMembers(r->real, raw));
    if (!chat)
        co_return;
    remap(*chat, r->server);
    upsertChat(*chat);
}

QCoro::Task<> Store::removeChatMember(qint64 chatId, qint64 userId)
{
    const auto r = route(chatId);
    if (!r)
        co_return;
    if (!co_await whileCurrent(r->server, r->api.removeChatMember(r->real, unmapUserId(userId, r->server))))
        co_return;
    // The row is looked up only after the reply, since the list may have shifted during the wait.
    // The members are matched by the store's userId, not by the raw id that was sent.
    forChat(chats(), chatId, [&](qsizetype i) {
        mutateChats([&](ChatList &list) {
            list[i].members.removeIf([&](const User &u) { return u.id == userId; });
        });
    });
}

// Without a reported role the current user counts as owner and anyone else as plain user. This
// covers both a conversation missing from the map and a user missing from its entry.
GroupRole Store::groupRole(qint64 chatId, qint64 userId) const
{
    const auto roles = groupRoles().constFind(chatId);
    if (roles != groupRoles().constEnd())
        if (const auto role = roles->constFind(userId); role != roles->constEnd())
            return *role;
    return me() && userId == me()->id ? GroupRole(GroupRole::owner) : GroupRole(GroupRole::user);
}

QCoro::Task<> Store::setGroupRole(qint64 chatId, qint64 userId, GroupRole role)
{
    const auto r = route(chatId);
    if (!r)
        co_return;
    QPointer<Store> self = this;
    // A refused change is swallowed, and the roles are loaded again either way, so what is shown
    // comes from the servers and not from the requested role.
    try {
        co_await r->api.setGroupRole(r->real, unmapUserId(userId, r->server), role.rawValue());
    } catch (...) {
    }
    if (!self)
        co_return;
    co_await loadGroupRoles();
}

// Asks the servers side by side, gathers the replies in a local map and replaces the stored roles
// once at the end. Readers never see a half-filled map, and a session change during the wait
// leaves the old one in place.
QCoro::Task<> Store::loadGroupRoles()
{
    const auto primary = api();
    if (!primary)
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    struct Asked {
        qint64 server;
        quint64 generation;
        QCoro::Task<std::optional<GroupRolesResponse>> reply;
    };
    // The client is taken by value so that it lives in the coroutine's own frame until the reply.
    // A failure becomes an empty reply, which keeps one server from ending the whole load.
    const auto ask = [](Api client) -> QCoro::Task<std::optional<GroupRolesResponse>> {
        try {
            co_return co_await client.groupRoles();
        } catch (...) {
            co_return std::nullopt;
        }
    };
    // Every server at once; the replies are read in server order.
    std::vector<Asked> asked;
    // A QCoro task starts running when it is created, so the request is already under way here.
    // The generation is noted beforehand to recognise a reply that outlived its connection.
    asked.push_back({0, serverGeneration.value(0), ask(*primary)});
    // Starting with 0 keeps a profile with the primary's id from being asked again; repeated
    // profiles are skipped the same way.
    QSet<qint64> seen{0};
    for (const auto &p : extraServers()) {
        if (seen.contains(p.serverId))
            continue;
        seen.insert(p.serverId);
        if (const auto client = apiFor(p.serverId))
            asked.push_back({p.serverId, serverGeneration.value(p.serverId), ask(*client)});
    }
    QHash<qint64, QHash<qint64, GroupRole>> roles;
    QSet<qint64> failed;
    for (auto &a : asked) {
        const auto reply = co_await std::move(a.reply);
        if (!self || self->sessionCounter != session)
            co_return;
        // A reply from an earlier generation is treated like no reply: if the number was 3 when
        // asking and is 4 now, the server's previous roles are kept.
        if (!reply || serverGeneration.value(a.server) != a.generation) {
            failed.insert(a.server);
            continue;
        }
        // Raw ids can repeat between servers. Encoding keeps chat 5 of one server apart from chat
        // 5 of another.
        for (const auto &e : reply->groupRoles)
            roles[IDCodec::encode(e.chatId, a.server)].insert(mapUserId(e.userId, a.server), e.role);
    }
    // A server that did not answer keeps what it reported last time.
    for (auto it = groupRoles().constBegin(); it != groupRoles().constEnd(); ++it)
        if (failed.contains(IDCodec::serverId(it.key())))
            roles.insert(it.key(), it.value());
    setGroupRoles(std::move(roles));
}

bool Store::canManageGroup(qint64 chatId) const
{
    // With nobody signed in, -1 stands in for the user, and groupRole falls back to the plain
    // role, which may not manage.
    const GroupRole role = groupRole(chatId, me() ? me()->id : -1);
    return role == GroupRole(GroupRole::owner) || role == GroupRole(GroupRole::admin);
}

void Store::setMuted(qint64 chatId, bool muted)
{
    QSet<qint64> set = mutedChats();
    if (muted)
        set.insert(chatId);
    else
        set.remove(chatId);
    setMutedChats(set);
}

QCoro::Task<> Store::openSavedMessages()
{
    const auto client = api();
    if (!client || !me())
        co_return;
    const qint64 myId = me()->id;
    for (const auto &c : chats()) {
        // Only a conversation on the primary server whose single member is the user qualifies; a
        // group with one member left does not.
        if (IDCodec::serverId(c.id) == 0 && !c.isGroup() && c.members.size() == 1 && c.members.first().id == myId) {
            setSavedChatId(c.id);
            setSelectedChatId(c.id);
            co_return;
        }
    }
    const auto chat = co_await whileCurrent(std::nullopt, client->createDirect(myId));
    if (!chat)
        co_return;
    upsertChat(*chat);
    setSavedChatId(chat->id);
    setSelectedChatId(chat->id);
}

// Sets agentChatId from an existing direct conversation with the agent, or creates one. If the
// agent is unknown, one resync gets the chance to supply it before the error is set.
QCoro::Task<> Store::ensureAgentChat()
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    if (!agentId()) {
        co_await resync();
        if (!self || self->sessionCounter != session)
            co_return;
    }
    const auto client = api();
    if (!agentId() || !client) {
        setLastError(QStringLiteral("AI agent unavailable — check the server"));
        co_return;
    }
    const qint64 agent = *agentId();
    for (const auto &c : chats()) {
        // The agent can be a member of groups too, and those must not be taken for its direct
        // conversation.
        if (c.isGroup())
            continue;
        if (std::any_of(c.members.begin(), c.members.end(), [&](const User &u) { return u.id == agent; })) {
            setAgentChatId(c.id);
            co_return;
        }
    }
    const auto chat = co_await whileCurrent(std::nullopt, client->createDirect(agent));
    if (!chat)
        co_return;
    upsertChat(*chat);
    setAgentChatId(chat->id);
}

QCoro::Task<> Store::openAgentChat()
{
    QPointer<Store> self = this;
    co_await ensureAgentChat();
    // ensureAgentChat returns no result, so its outcome is read from agentChatId; while that is
    // empty the selection stays as it was.
    if (self && agentChatId())
        setSelectedChatId(agentChatId());
}
