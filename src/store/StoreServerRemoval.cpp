// Forgetting an extra server on this device: what the store holds of it goes at
// once, and the primary server is asked to drop its link in the background.
#include "store/Store.h"

#include "store/StoreSignInSupport.h"

#include "models/IDCodec.h"

void Store::removeServer(const ServerProfile &entry)
{
    // A copy: the caller may pass an entry of extraServers(), which goes below.
    const ServerProfile profile = entry;
    const qint64 s = profile.serverId;
    // Work still running for this server finds a new generation and drops its results.
    serverGeneration[s] += 1;
    closeExtraWS(s);
    if (serverTokens().contains(s))
        mutateServerTokens([&](auto &m) { m.remove(s); });
    const auto onServer = [s](qint64 id) { return IDCodec::serverId(id) == s; };
    if (std::any_of(chats().cbegin(), chats().cend(), [&](const ChatSummary &c) { return onServer(c.id); }))
        mutateChats([&](ChatList &list) {
            list.removeIf([&](const ChatSummary &c) { return onServer(c.id); });
        });
    const auto loaded = messages().keys();
    if (std::any_of(loaded.cbegin(), loaded.cend(), onServer))
        mutateMessages([&](auto &all) {
            for (const qint64 id : loaded)
                if (onServer(id))
                    all.remove(id);
        });
    staleHistories.removeIf([&](qint64 id) { return onServer(id); });
    if (std::any_of(extraServers().cbegin(), extraServers().cend(),
                    [&](const ServerProfile &p) { return p.id == profile.id; }))
        mutateExtraServers([&](QList<ServerProfile> &list) {
            list.removeIf([&](const ServerProfile &p) { return p.id == profile.id; });
        });
    startExtraPolling();
    purgeFleetSites(s);

    const auto client = api();
    const auto url = normalizedServerURL(profile.url);
    if (!client || !url)
        return;
    // The reply and any failure are of no use: the local removal stands either way.
    [](Api primary, QString text) -> QCoro::Task<> {
        try {
            co_await primary.unregisterLinkedServer(text);
        } catch (...) {
        }
    }(*client, SignIn::text(*url));
}
