// Extra servers' live links (one socket per server, its first pong, its pings, its
// frames, dropping and the back-off) and what replaces the link while it is down:
// the REST refresh of the open conversation and the typing sweep.
#include "store/Store.h"

#include "api/NetSession.h"
#include "api/WsLink.h"
#include "models/IDCodec.h"
#include "store/StoreExtraSupport.h"
#include "store/StoreSignInSupport.h"
#include "util/Timing.h"

#include <QJsonDocument>

using namespace std::chrono_literals;

namespace {
constexpr auto kExtraPingPeriod = 20s;
constexpr double kExtraMaxDelay = 15.0;
} // namespace

void Store::connectExtraWSIfNeeded(qint64 server)
{
    // A socket still waiting for its first pong is never replaced.
    if (extraWS().contains(server))
        return;
    const auto c = apiFor(server);
    if (!c)
        return;
    const auto url = c->wsURL();
    if (!url)
        return;
    // Events sent while the server had no socket never arrive: its held histories may lack
    // messages, edits and deletions anywhere in their range until each is read again.
    noteLinkGap(server);
    std::shared_ptr<WsLink> link = NetSession::instance().openWebSocket(*url);
    mutateExtraWS([&](auto &m) { m[server] = link; });
    extraFirstPong(server, link);
    extraReceiveLoop(server, link);
}

void Store::closeExtraWS(qint64 server)
{
    const auto link = extraWS().value(server);
    if (extraWS().contains(server))
        mutateExtraWS([&](auto &m) { m.remove(server); });
    if (!extraWSConnected().contains(server) || extraWSConnected().value(server))
        mutateExtraWSConnected([&](auto &m) { m[server] = false; });
    // Forgotten first: the close's own completions find the socket no longer current.
    if (link)
        link->close(1001);
}

QCoro::Task<> Store::extraFirstPong(qint64 s, std::shared_ptr<WsLink> link)
{
    QPointer<Store> self = this;
    bool ponged = true;
    try {
        co_await link->ping();
    } catch (...) {
        ponged = false;
    }
    if (!self || self->extraWS().value(s) != link)
        co_return;
    if (!ponged) {
        dropExtraWS(s, link);
        co_return;
    }
    mutateExtraWSConnected([&](auto &m) { m[s] = true; });
    mutateExtraReconnectDelay([&](auto &m) { m[s] = 1.0; });
    const QJsonObject active{{QStringLiteral("type"), QStringLiteral("active")},
                             {QStringLiteral("active"), appActive()}};
    [](std::shared_ptr<WsLink> l, QString text) -> QCoro::Task<> {
        try {
            co_await l->sendText(std::move(text));
        } catch (...) {
        }
    }(link, QString::fromUtf8(QJsonDocument(active).toJson(QJsonDocument::Compact)));
    extraPingLoop(s, link);

    // The server's data again (its bootstrap), then the open conversation when it lies there:
    // its whole held range read again when the gap left it stale, then its newest end.
    const quint64 session = sessionCounter;
    if (const auto profile = Extra::profileOf(*this, s)) {
        co_await connectServer(*profile);
        if (!self)
            co_return;
    }
    const auto open = selectedChatId();
    if (!open || IDCodec::serverId(*open) != s)
        co_return;
    const qint64 chatId = *open;
    co_await repairStaleHistory(chatId, session);
    if (!self)
        co_return;
    co_await refreshExtraChat(chatId);
}

QCoro::Task<> Store::extraPingLoop(qint64 s, std::shared_ptr<WsLink> link)
{
    QPointer<Store> self = this;
    for (;;) {
        co_await Timing::instance().sleep(kExtraPingPeriod);
        if (!self || self->extraWS().value(s) != link)
            co_return;
        // The pong is awaited beside the loop: the next ping goes out 20 s later whatever happens.
        [](QPointer<Store> st, qint64 server, std::shared_ptr<WsLink> l) -> QCoro::Task<> {
            try {
                co_await l->ping();
                co_return;
            } catch (...) {
            }
            if (st)
                SignIn::later(st, [st, server, l] { st->dropExtraWS(server, l); });
        }(self, s, link);
    }
}

QCoro::Task<> Store::extraReceiveLoop(qint64 s, std::shared_ptr<WsLink> link)
{
    QPointer<Store> self = this;
    for (;;) {
        std::optional<WsFrame> frame;
        try {
            frame = co_await link->receive();
        } catch (...) {
        }
        if (!self || self->extraWS().value(s) != link)
            co_return;
        if (!frame) {
            // Queued: a failure raised inside a close never re-enters the drop.
            SignIn::later(self, [self, s, link] { self->dropExtraWS(s, link); });
            co_return;
        }
        // A binary frame carries text only when its bytes are strict UTF-8; others are dropped.
        if (frame->text)
            handleEvent(*frame->text, s);
    }
}

void Store::dropExtraWS(qint64 s, std::shared_ptr<WsLink> link)
{
    if (!link || extraWS().value(s) != link)
        return;
    mutateExtraWS([&](auto &m) { m.remove(s); });
    mutateExtraWSConnected([&](auto &m) { m[s] = false; });
    link->close(1001);
    scheduleExtraReconnect(s);
}

void Store::scheduleExtraReconnect(qint64 s)
{
    if (extraReconnectScheduled().contains(s))
        return;
    mutateExtraReconnectScheduled([&](auto &set) { set.insert(s); });
    const double wait = extraReconnectDelay().value(s, 1.0);
    mutateExtraReconnectDelay([&](auto &m) { m[s] = std::min(wait * 2, kExtraMaxDelay); });
    [](QPointer<Store> self, qint64 server, double seconds) -> QCoro::Task<> {
        co_await Timing::instance().sleep(std::chrono::milliseconds(qint64(seconds * 1000)));
        if (!self)
            co_return;
        self->mutateExtraReconnectScheduled([&](auto &set) { set.remove(server); });
        if (Extra::profileOf(*self, server) && !self->extraWS().contains(server))
            self->connectExtraWSIfNeeded(server);
    }(this, s, wait);
}

// --- while a link is down ---------------------------------------------------------------

QCoro::Task<> Store::refreshExtraChat(qint64 chatId)
{
    // The full merge (boundary rule, no-hole walk, previews, read mark, typing) lives with the history code.
    co_await refreshExtraConversation(chatId);
}

QCoro::Task<> Store::sweepExtraTyping()
{
    QPointer<Store> self = this;
    QList<qint64> ids;
    for (const auto &c : chats())
        if (IDCodec::serverId(c.id) > 0)
            ids.append(c.id);
    for (const qint64 id : ids) {
        if (selectedChatId() == id)
            continue;
        const qint64 s = IDCodec::serverId(id);
        if (extraWSConnected().value(s, false))
            continue;
        const auto r = route(id);
        if (!r)
            continue;
        const Extra::RunGuard run(this, r->server);
        // A failed request gives an empty list: nobody is typing there.
        const QList<TypingUser> users = co_await r->api.fetchTyping(r->real, Store::deviceId());
        if (!self)
            co_return;
        if (!run.current())
            continue;
        const QDateTime now = Timing::instance().now();
        QHash<qint64, QDateTime> marks;
        for (const auto &u : users)
            marks.insert(mapUserId(u.userId, r->server), now);
        if (!typing().contains(id) || typing().value(id) != marks)
            mutateTyping([&](auto &t) { t[id] = marks; });
    }
}
