// Extra servers: connecting one (sign-in, bootstrap, merge), its WebSocket,
// the REST refresh used while its socket is down, and adding servers by name,
// by code, from the primary server's linked and discovered lists.
#include "store/Store.h"

#include "api/WsLink.h"
#include "models/IDCodec.h"
#include "store/StoreSignInSupport.h"
#include "util/Timing.h"

#include <QJsonDocument>

#include <algorithm>


// Folds one extra server's bootstrap into the store.
static void mergeExtraBootstrap(Store &store, qint64 s, BootstrapResponse reply)
{
    // Kept as received, without the server number; `addServerByName` stores the same raw id from
    // its sign-in reply.
    store.mutateServerMeId([&](auto &m) { m[s] = reply.me.id; });

    QList<User> users;
    for (auto &u : reply.users) {
        store.remap(u, s);
        // Compared after the remap, so a user who maps to the signed-in user's own id does not
        // enter the list a second time.
        if (store.me() && u.id == store.me()->id)
            continue;
        users.append(std::move(u));
    }
    // The reply replaces this server's users as a whole: someone it no longer names disappears,
    // while users of the primary and of other extra servers stay.
    store.mutateUsers([&](QList<User> &l) {
        l.removeIf([&](const User &u) { return IDCodec::serverId(u.id) == s; });
        l.append(users);
    });

    QSet<qint64> bots;
    if (reply.botIds)
        for (const qint64 id : *reply.botIds)
            bots.insert(IDCodec::encode(id, s));
    if (reply.agentId)
        bots.insert(IDCodec::encode(*reply.agentId, s));
    // Ids are added to the set and none are taken out, so a bot missing from a later reply still
    // counts as one.
    if (!bots.isEmpty())
        store.mutateExtraBotIds([&](auto &set) { set.unite(bots); });

    QList<ChatSummary> chats;
    for (auto &c : reply.chats) {
        if (IDCodec::serverId(c.id) != 0)
            continue;  // a server's own ids never carry a server number
        store.remap(c, s);
        chats.append(std::move(c));
    }
    // Has to run before `setChats`: its fallback reads the old summaries, which are still in the
    // store at this point.
    store.sanitizeLastMessages(chats);
    QList<ChatSummary> next;
    for (const auto &c : store.chats())
        if (IDCodec::serverId(c.id) != s)
            next.append(c);
    for (auto &c : chats) {
        // A summary without an unread value takes over the one held so far. The store still has
        // the old list here, because `setChats` comes after this loop.
        for (const auto &old : store.chats())
            if (old.id == c.id && !c.unread) {
                c.unread = old.unread;
                break;
            }
        // Copied, not moved: the loop after `setChats` goes through `chats` again.
        next.append(c);
    }
    // Stable, so summaries that compare equal keep the order of `next`: the other servers'
    // conversations first, then this server's in reply order.
    std::stable_sort(next.begin(), next.end(), SignIn::newerFirst);
    store.setChats(std::move(next));
    for (const auto &c : chats) {
        store.seedReads(c);
        store.cacheVisiblePreview(c.lastMessage);
        if (c.lastMessage) {
            store.captureCCMarkers(*c.lastMessage);
            // Messages from bots and control messages do not count as user activity.
            if (!store.isBotUser(c.lastMessage->senderId) && !c.lastMessage->isCCControl())
                store.bumpUserActivity(c.id, c.lastMessage->createdAt);
        }
        store.resolveBuriedUserActivity(c);
    }
    store.syncBuilds(reply.builds, s);
}

// Runs in the order token, bootstrap, merge, socket. The session and the server's generation are
// noted at the start and compared after each await here, so a run overtaken by a logout or a
// removal stops before it writes into the store. Failures end the run quietly and nothing is
// thrown for them; the answering flag tells whether the server gave its data.
QCoro::Task<> Store::connectServer(ServerProfile profile)
{
    QPointer<Store> self = this;
    const qint64 s = profile.serverId;
    const quint64 session = sessionCounter;
    const quint64 gen = serverGeneration.value(s);
    const auto stale = [&] {
        // `self` is tested first: once the store is gone, the other two reads would touch a dead
        // object.
        return !self || self->sessionCounter != session || self->serverGeneration.value(s) != gen;
    };

    const auto signInByName = [this](Api bare) -> QCoro::Task<std::optional<LoginResponse>> {
        // Having no signed-in user and a refused or failed login give the same empty result, so
        // callers test just one thing.
        if (!me())
            co_return std::nullopt;
        try {
            co_return co_await bare.login(me()->username);
        } catch (...) {
            co_return std::nullopt;
        }
    };

    auto c = apiFor(s);
    if (!c)
        co_return;
    if (!c->token) {
        const auto reply = co_await signInByName(Api(c->base));
        if (stale())
            co_return;
        if (!reply) {
            mutateServerAnswering([&](auto &m) { m[s] = false; });
            co_return;
        }
        mutateServerTokens([&](auto &m) { m[s] = reply->token; });
        // Asked for again because the client in hand was made before the token was stored.
        c = apiFor(s);
        if (!c)
            co_return;
    }

    std::optional<BootstrapResponse> boot;
    try {
        boot = co_await c->bootstrap();
    } catch (...) {
    }
    if (stale())
        co_return;
    // Any bootstrap failure leads here, not just a refused token. There is no loop: one run makes
    // at most two bootstrap requests, and a server that fails both counts as not answering.
    if (!boot) {
        // The stored token may have expired: sign in by name again once.
        const auto reply = co_await signInByName(Api(c->base));
        if (stale())
            co_return;
        if (reply) {
            mutateServerTokens([&](auto &m) { m[s] = reply->token; });
            if (const auto c2 = apiFor(s)) {
                try {
                    boot = co_await c2->bootstrap();
                } catch (...) {
                }
                if (stale())
                    co_return;
            }
        }
    }
    mutateServerAnswering([&](auto &m) { m[s] = boot.has_value(); });
    // Without a bootstrap the users and conversations already held stay as they are, and no socket
    // is opened.
    if (!boot)
        co_return;
    mergeExtraBootstrap(*this, s, std::move(*boot));

    if (const auto c3 = apiFor(s)) {
        // Not awaited, so a slow site list does not hold up the socket. The values go in as
        // parameters, not captures: the lambda object dies at the end of this statement while its
        // coroutine may still be suspended, and only parameters are copied into the coroutine's
        // frame.
        [](QPointer<Store> st, Api client, qint64 server, quint64 sess, quint64 g) -> QCoro::Task<> {
            FleetSitesResponse sites;
            try {
                sites = co_await client.fleetSites();
            } catch (...) {
                co_return;
            }
            if (st && st->sessionCounter == sess && st->serverGeneration.value(server) == g)
                st->syncFleetSites(server, sites.sites);
        }(self, *c3, s, session, gen);
    }
    // Comes after the merge, so the conversations are in the store before the first live event for
    // them is handled. Does nothing when the server already has a socket.
    connectExtraWSIfNeeded(s);
}

void Store::connectExtraWSIfNeeded(qint64 server)
{
    if (extraWS().contains(server))
        return;
    const auto c = apiFor(server);
    if (!c)
        return;
    const auto url = c->wsURL();
    if (!url)
        return;
    std::shared_ptr<WsLink> link = NetSession::instance().openWebSocket(*url);
    // Stored before the two coroutines below start, since both take a link that is not the stored
    // one as replaced and stop.
    mutateExtraWS([&](auto &m) { m[server] = link; });

    QPointer<Store> self = this;
    // The first pong confirms the socket.
    [](QPointer<Store> st, std::shared_ptr<WsLink> l, qint64 s) -> QCoro::Task<> {
        try {
            co_await l->ping();
        } catch (...) {
            co_return;
        }
        // Compares the link itself, not just the server's presence: after a close and a new
        // connect the map holds another link, and this pong says nothing about that one.
        if (!st || st->extraWS().value(s) != l)
            co_return;
        st->mutateExtraWSConnected([&](auto &m) { m[s] = true; });
        st->mutateExtraReconnectDelay([&](auto &m) { m[s] = 1.0; });
        const QJsonObject active{{QStringLiteral("type"), QStringLiteral("active")},
                                 {QStringLiteral("active"), st->appActive()}};
        try {
            co_await l->sendText(QString::fromUtf8(QJsonDocument(active).toJson(QJsonDocument::Compact)));
        } catch (...) {
        }
    }(self, link, server);
    // Every frame goes to the dispatcher in arrival order; an ended socket is forgotten
    // so that the next connect opens a new one.
    [](QPointer<Store> st, std::shared_ptr<WsLink> l, qint64 s) -> QCoro::Task<> {
        for (;;) {
            WsFrame frame;
            try {
                frame = co_await l->receive();
            } catch (...) {
                // A failed receive is how the end of the socket shows; the loop is left for the
                // clean-up below it.
                break;
            }
            if (!st || st->extraWS().value(s) != l)
                co_return;
            if (frame.text)
                st->handleEvent(*frame.text, s);
        }
        // Clears the entries only while they still belong to this link. After `closeExtraWS`, or
        // once a newer link is stored, they are left alone.
        if (st && st->extraWS().value(s) == l) {
            st->mutateExtraWS([&](auto &m) { m.remove(s); });
            st->mutateExtraWSConnected([&](auto &m) { m.remove(s); });
        }
    }(self, link, server);
}

void Store::closeExtraWS(qint64 server)
{
    // The local copy keeps the link alive past its removal from the map; it is null when the
    // server has no socket.
    const auto link = extraWS().value(server);
    if (link)
        link->close(1001);
    // With the entry gone, the pong and receive coroutines of this link find it no longer current
    // and stop without touching the state.
    mutateExtraWS([&](auto &m) { m.remove(server); });
    mutateExtraWSConnected([&](auto &m) { m.remove(server); });
}

// Swaps a control message shown as a conversation's last message for an ordinary one: first from
// the held history, then from the summary the store has now. If neither offers one, the control
// message stays.
void Store::sanitizeLastMessages(QList<ChatSummary> &list) const
{
    for (auto &chat : list) {
        if (!chat.lastMessage || !chat.lastMessage->isCCControl())
            continue;
        std::optional<Message> replacement;
        const auto it = messages().constFind(chat.id);
        // Read from the newest end, skipping unsent copies, whose ids are not positive. With ids
        // 5, 6 (control) and -1, the walk passes -1 and 6 and takes 5.
        if (it != messages().constEnd())
            for (auto m = it->crbegin(); m != it->crend(); ++m)
                if (m->id > 0 && !m->isCCControl()) {
                    replacement = *m;
                    break;
                }
        if (!replacement)
            for (const auto &old : chats())
                if (old.id == chat.id) {
                    if (old.lastMessage && !old.lastMessage->isCCControl())
                        replacement = old.lastMessage;
                    break;
                }
        if (replacement)
            chat.lastMessage = replacement;
    }
}

// --- adding servers --------------------------------------------------------------------

namespace {
QString hostName(const QUrl &base)
{
    return base.host().isEmpty() ? QStringLiteral("Conversation") : base.host();
}
} // namespace

// The profile for a base: the first with the same normalised address, else a new one.
static qint64 profileFor(Store &store, const QUrl &base)
{
    const QString text = SignIn::text(base);
    // Stored addresses are normalised before the comparison, so another spelling of the same
    // address finds its profile. One that cannot be normalised matches nothing.
    for (const auto &p : store.extraServers())
        if (const auto u = Store::normalizedServerURL(p.url); u && SignIn::text(*u) == text)
            return p.serverId;
    ServerProfile p;
    // Numbers come from the high-water mark, not from the list's length: with the mark at 3 the
    // new profile gets 4 and the mark moves to 4. Ids carry the server number, so giving out a
    // removed server's number again would make its old ids point at the new one.
    p.serverId = store.extraServerHighWater() + 1;
    p.name = hostName(base);
    p.url = text;
    store.raiseExtraServerHighWater(p.serverId);
    store.mutateExtraServers([&](auto &l) { l.append(p); });
    return p.serverId;
}

// Connects extra server `s` by its stored profile, when there is one.
static QCoro::Task<> connectStoredProfile(Store &store, qint64 s)
{
    // Copied out of the list, which may change while the connection is being made.
    std::optional<ServerProfile> profile;
    for (const auto &p : store.extraServers())
        if (p.serverId == s) {
            profile = p;
            break;
        }
    if (profile)
        co_await store.connectServer(*profile);
}

QCoro::Task<> Store::addGuestServerByCode(QUrl base, QString rawCode)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const QString name = me() ? me()->username : QStringLiteral("Guest");
    std::optional<LoginResponse> reply = co_await whileCurrent(std::nullopt, Api(base).loginGuest(name, rawCode));
    if (!reply)
        co_return;
    // Reached only after a successful sign-in, so a rejected code leaves no profile behind.
    const qint64 s = profileFor(*this, base);
    // Stored before connecting, so `connectServer` finds a token and starts with the bootstrap,
    // not with a sign-in by name.
    mutateServerTokens([&](auto &m) { m[s] = reply->token; });
    co_await connectStoredProfile(*this, s);
    if (!self || self->sessionCounter != session)
        co_return;
    startExtraPolling();
    setSelectedChatId(std::nullopt);
}

// With `background` set, the run leaves the error text and the selected conversation alone and
// does not register the server with the primary one.
QCoro::Task<> Store::addServerByName(QUrl base, QString name, bool background)
{
    QPointer<Store> self = this;
    if (!background)
        setLastError(std::nullopt);
    const quint64 session = sessionCounter;
    std::optional<LoginResponse> reply;
    // Carried out of the handler so that the session is checked first: a failure from an earlier
    // session is not shown in the present one.
    std::exception_ptr failure;
    try {
        reply = co_await Api(base).login(name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->sessionCounter != session)
        co_return;
    if (failure) {
        if (!background)
            setLastErrorFrom(failure);
        co_return;
    }
    const qint64 s = profileFor(*this, base);
    mutateServerTokens([&](auto &m) { m[s] = reply->token; });
    mutateServerMeId([&](auto &m) { m[s] = reply->user.id; });
    co_await connectStoredProfile(*this, s);
    if (!self || self->sessionCounter != session)
        co_return;
    startExtraPolling();
    if (!background) {
        setSelectedChatId(std::nullopt);
        const auto c = api();
        // The primary server is told of the new address unless it is its own. A failure is
        // ignored, as the server is already added locally.
        if (c && SignIn::text(c->base) != SignIn::text(base)) {
            try {
                co_await c->registerLinkedServer(SignIn::text(base));
            } catch (...) {
            }
        }
    }
}

static bool knownServer(const Store &store, const QString &text)
{
    if (const auto c = store.api(); c && SignIn::text(c->base) == text)
        return true;
    // The configured address is checked as well, which still recognises the primary server when
    // there is no client for it.
    if (const auto u = Store::normalizedServerURL(store.serverURLString()); u && SignIn::text(*u) == text)
        return true;
    for (const auto &p : store.extraServers())
        if (const auto u = Store::normalizedServerURL(p.url); u && SignIn::text(*u) == text)
            return true;
    return false;
}

QCoro::Task<> Store::connectLinkedServers(QStringList urls)
{
    QPointer<Store> self = this;
    for (const auto &raw : urls) {
        if (!self || !self->me())
            co_return;
        const auto url = normalizedServerURL(raw);
        if (!url || knownServer(*this, SignIn::text(*url)))
            continue;
        // Not awaited: the sign-ins run side by side, and a server that does not reply does not
        // delay the next one.
        addServerByName(*url, me()->username, true);
    }
}

// Tries the addresses one after another and keeps a server only when sign-in and bootstrap succeed
// and it has at least one conversation. Until then nothing is stored, so a rejected candidate
// leaves no profile or token.
QCoro::Task<> Store::connectDiscoveredServers(QStringList urls)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    for (const auto &raw : urls) {
        if (!self || self->sessionCounter != session || !self->me())
            co_return;
        const auto url = normalizedServerURL(raw);
        if (!url || knownServer(*this, SignIn::text(*url)))
            continue;
        std::optional<LoginResponse> reply;
        try {
            reply = co_await Api(*url).login(me()->username);
        } catch (...) {
        }
        if (!self || self->sessionCounter != session)
            co_return;
        if (!reply)
            continue;
        std::optional<BootstrapResponse> boot;
        try {
            boot = co_await Api(*url, reply->token).bootstrap();
        } catch (...) {
        }
        if (!self || self->sessionCounter != session)
            co_return;
        // Checked a second time because another run may have added the same address during the two
        // requests.
        if (!boot || boot->chats.isEmpty() || knownServer(*this, SignIn::text(*url)))
            continue;
        const qint64 s = profileFor(*this, *url);
        mutateServerTokens([&](auto &m) { m[s] = reply->token; });
        // Fetches the bootstrap anew and merges that one; the reply above served only to decide.
        co_await connectStoredProfile(*this, s);
        if (!self || self->sessionCounter != session)
            co_return;
        startExtraPolling();
    }
}

// --- REST refresh while a socket is down -----------------------------------------------

QCoro::Task<> Store::refreshExtraChat(qint64 chatId)
{
    // The full merge (boundary rule, no-hole walk, previews, read mark, typing) lives with the history code.
    co_await refreshExtraConversation(chatId);
}

QCoro::Task<> Store::sweepExtraTyping()
{
    QPointer<Store> self = this;
    const auto open = selectedChatId();
    // Collected before the first request: the conversation list may change during an await, which
    // would break a loop running over it.
    QList<qint64> ids;
    for (const auto &c : chats()) {
        const qint64 s = IDCodec::serverId(c.id);
        // Left out are the primary server's conversations (number 0), the open one, and those
        // whose server has a confirmed socket.
        if (s <= 0 || (open && *open == c.id) || extraWSConnected().value(s, false))
            continue;
        ids.append(c.id);
    }
    for (const qint64 id : ids) {
        const auto r = route(id);
        if (!r)
            continue;
        const QList<TypingUser> users = co_await r->api.fetchTyping(r->real);
        if (!self)
            co_return;
        QHash<qint64, QDateTime> marks;
        for (const auto &u : users) {
            const qint64 uid = mapUserId(u.userId, r->server);
            // Compared after mapping, so the user's own typing is not shown back to them.
            if (me() && uid == me()->id)
                continue;
            marks.insert(uid, Timing::instance().now());
        }
        // A missing entry reads as an empty hash, so a conversation where nobody typed before or
        // now causes no change.
        if (typing().value(id) != marks)
            mutateTyping([&](auto &t) {
                // The entry is removed, not left empty, when the last person stops typing.
                if (marks.isEmpty())
                    t.remove(id);
                else
                    t[id] = marks;
            });
    }
}
