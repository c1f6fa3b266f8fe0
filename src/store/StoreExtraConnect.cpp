// Connecting one extra server: the sign-in ladder, its bootstrap and the merge of
// that bootstrap into the store beside the primary server's state.
#include "store/Store.h"

#include "api/DeviceKey.h"
#include "api/Pins.h"
#include "api/SecretStore.h"
#include "models/IDCodec.h"
#include "store/BootstrapRebuild.h"
#include "store/StoreExtraSupport.h"
#include "store/StoreSignInSupport.h"

#include <QHash>

#include <algorithm>

using Extra::attempt;

namespace {

// Whether the secret store holds a device key; never creates one.
QCoro::Task<bool> hasDeviceKey(std::shared_ptr<SecretStore> secrets)
{
    if (!secrets)
        secrets = SecretStore::shared();
    if (!secrets)
        co_return false;
    const auto found = co_await secrets->read(DeviceKey::itemKey());
    co_return found.found();
}

} // namespace

// Sign-in ladder: name sign-in when there is no token, bootstrap; device-key sign-in,
// bootstrap; name sign-in, bootstrap. Every token is stored the moment it arrives and
// stays even when the bootstrap after it fails.
QCoro::Task<> Store::connectServer(ServerProfile profile)
{
    const qint64 s = profile.serverId;
    const auto normalized = normalizedServerURL(profile.url);
    if (!normalized)
        co_return;
    const Extra::RunGuard run(this, s, profile.id);
    // Taken per request: a pin stored meanwhile moves the next request to TLS.
    const auto base = [b = *normalized] { return PinRegistry::shared().upgraded(b); };
    // Without an own user there is no name to sign in with: only the device key can.
    const std::optional<QString> name = me() ? std::optional<QString>(me()->username) : std::nullopt;
    const auto storeToken = [&](const QString &token) { mutateServerTokens([&](auto &m) { m[s] = token; }); };

    std::optional<BootstrapResponse> reply;
    std::optional<Api> client;
    const auto tryBootstrap = [&](Api c) -> QCoro::Task<bool> {
        auto boot = co_await attempt(c.bootstrap());
        if (!run.current())
            co_return false;
        if (boot) {
            reply = std::move(boot);
            client = std::move(c);
        }
        co_return true;
    };

    if (!serverTokens().contains(s) && name) {
        const auto login = co_await attempt(Api(base()).login(*name));
        if (!run.current())
            co_return;
        if (login)
            storeToken(login->token);
    }
    const auto token = serverTokens().value(s);
    if (!serverTokens().contains(s)) {
        mutateServerAnswering([&](auto &m) { m[s] = false; });
        co_return;
    }
    if (!co_await tryBootstrap(Api(base(), token)))
        co_return;

    if (!reply) {
        const bool haveKey = co_await hasDeviceKey(m_secrets);
        if (!run.current())
            co_return;
        if (haveKey) {
            const auto key = co_await attempt(Api(base()).keyLogin());
            if (!run.current())
                co_return;
            if (key) {
                storeToken(key->token);
                if (!co_await tryBootstrap(Api(base(), key->token)))
                    co_return;
            }
        }
    }

    if (!reply && name) {
        const auto login = co_await attempt(Api(base()).login(*name));
        if (!run.current())
            co_return;
        if (login) {
            storeToken(login->token);
            if (!co_await tryBootstrap(Api(base(), login->token)))
                co_return;
        }
    }

    if (!reply) {
        mutateServerAnswering([&](auto &m) { m[s] = false; });
        co_return;
    }

    mutateServerAnswering([&](auto &m) { m[s] = true; });
    mergeExtraBootstrap(s, std::move(*reply));

    // The fleet sites, the link and the key upgrade start on the next turn, after the
    // merge has been announced.
    SignIn::later(this, [this, run, profile, c = *client] {
        if (!run.current())
            return;
        [](Extra::RunGuard guard, Api sites, qint64 server) -> QCoro::Task<> {
            const auto got = co_await attempt(sites.fleetSites());
            if (got && guard.current())
                guard.store()->syncFleetSites(server, got->sites);
        }(run, c, profile.serverId);
        connectExtraWSIfNeeded(profile.serverId);
        upgradeKeyAuthExtra(profile);
    });
}

// The merge of extra server `s`'s bootstrap, in one uninterrupted run.
void Store::mergeExtraBootstrap(qint64 s, BootstrapResponse reply)
{
    // Own id first: the folding below maps the own account by it.
    if (!serverMeId().contains(s) || serverMeId().value(s) != reply.me.id)
        mutateServerMeId([&](auto &m) { m[s] = reply.me.id; });

    syncBuilds(reply.builds, s);

    if (reply.claudeHost && reply.claudeHost->usage) {
        const ClaudeUsage usage = *reply.claudeHost->usage;
        mutateServerClaudeUsage([&](auto &m) { m[s] = usage; });
        if (usage.email && !usage.email->isEmpty() && serverClaudeEmail().value(s) != *usage.email)
            mutateServerClaudeEmail([&](auto &m) { m[s] = *usage.email; });
    }

    if (reply.botIds && !reply.botIds->isEmpty()) {
        QSet<qint64> bots;
        for (const qint64 id : *reply.botIds)
            bots.insert(mapUserId(id, s));
        if (!extraBotIds().contains(bots))
            mutateExtraBotIds([&](auto &set) { set.unite(bots); });
    }

    // Users: replaced by id or appended; none removed; the own account skipped.
    if (!reply.users.isEmpty()) {
        const std::optional<qint64> own = me() ? std::optional<qint64>(me()->id) : std::nullopt;
        mutateUsers([&](QList<User> &list) {
            QHash<qint64, qsizetype> at;
            at.reserve(list.size() + reply.users.size());
            for (qsizetype i = list.size() - 1; i >= 0; --i)
                at.insert(list[i].id, i);  // the first of equal ids wins
            for (auto &u : reply.users) {
                remap(u, s);
                if (own && u.id == *own)
                    continue;
                if (const auto it = at.constFind(u.id); it != at.constEnd()) {
                    list[*it] = std::move(u);
                } else {
                    at.insert(u.id, list.size());
                    list.append(std::move(u));
                }
            }
        });
    }

    QList<ChatSummary> incoming;
    incoming.reserve(reply.chats.size());
    for (auto &c : reply.chats) {
        remap(c, s);
        incoming.append(std::move(c));
    }
    sanitizeLastMessages(incoming);

    QHash<qint64, qsizetype> stored;
    bool holdsServer = false;
    {
        const auto &list = chats();
        stored.reserve(list.size());
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            stored.insert(list[i].id, i);
            holdsServer = holdsServer || IDCodec::serverId(list[i].id) == s;
        }
        // A message that came over the link while the bootstrap was under way stays last.
        for (auto &c : incoming) {
            const auto it = stored.constFind(c.id);
            if (it == stored.constEnd())
                continue;
            const auto &old = list[*it].lastMessage;
            if (!old)
                continue;
            if (!c.lastMessage || (c.lastMessage->id != old->id && c.lastMessage->createdAt < old->createdAt))
                c.lastMessage = old;
        }
    }

    // An empty list never empties the conversations of a server that the store shows.
    if (incoming.isEmpty() && holdsServer)
        return;

    const auto open = selectedChatId();
    const bool openHere = open && IDCodec::serverId(*open) == s;
    if (openHere)
        for (auto &c : incoming)
            if (c.id == *open) {
                c.unread = 0;
                break;
            }

    QList<ChatSummary> next;
    next.reserve(chats().size() + incoming.size());
    for (const auto &c : chats())
        if (IDCodec::serverId(c.id) != s)
            next.append(c);
    next.append(incoming);
    std::stable_sort(next.begin(), next.end(), SignIn::newerFirst);
    setChats(std::move(next));

    for (const auto &c : incoming) {
        if (!c.lastMessage)
            continue;
        const Message &m = *c.lastMessage;
        captureCCMarkers(m);
        cacheVisiblePreview(m);
        if (!isBotUser(m.senderId) && !m.isCCControl())
            bumpUserActivity(c.id, m.createdAt);
        resolveBuriedUserActivity(c);
    }

    if (openHere)
        markRead(*open);
}

void Store::sanitizeLastMessages(QList<ChatSummary> &list) const
{
    BootstrapRebuild::sanitizeLastMessages(list, messages(), chats());
}
