// Sign-in (by name, as a guest, by code), the full resynchronisation from one
// bootstrap, invites and the join link.
#include "store/HistoryMerge.h"
#include "store/Store.h"

#include "api/NetSession.h"
#include "api/WsLink.h"
#include "models/BuildConfig.h"
#include "models/IDCodec.h"
#include "store/BootstrapRebuild.h"
#include "store/InviteRevoke.h"
#include "store/StoreSignInSupport.h"
#include "util/Defaults.h"
#include "util/Localization.h"
#include "util/MemoryRelease.h"
#include "util/Timing.h"

#include <QElapsedTimer>
#include <QUrlQuery>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>


namespace {

Defaults &defaults()
{
    return Defaults::standard();
}

const QString kPrimaryBase = QStringLiteral("primaryBaseURL");
const QString kGuestBase = QStringLiteral("guestServerURL");

// Makes `url` the primary server and remembers it for the next start.
void usePrimaryBase(Store &store, const QUrl &url)
{
    store.setServerURLString(SignIn::text(url));
    defaults().setValue(kPrimaryBase, SignIn::text(url));
}

// How many pages the open conversation's refresh reads at most beyond the first.
constexpr int kMaxExtraPages = 20;
constexpr qint64 kPage = 50;
// The conversations whose last messages a resynchronisation reads per turn of the event
// loop: at most this many, and no more once a turn's budget is spent, so a frame is
// never held back by more than a few milliseconds however slow the machine.
constexpr qsizetype kSettleSlice = 100;
constexpr std::chrono::nanoseconds kSettleBudget = std::chrono::milliseconds(2);
// How often a resynchronisation's rebuild is worked out again in the worker when the
// state it started from changed meanwhile, before the commit redoes it in its turn.
constexpr int kRebuildTries = 3;

} // namespace

// --- full resynchronisation ------------------------------------------------------------

QCoro::Task<> Store::resync()
{
    const auto c = api();
    if (!c)
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    std::optional<BootstrapResponse> got = co_await whileCurrent(std::nullopt, c->bootstrap());
    if (!got) {
        // Without a bootstrap the open history is not read again: when a link gap left it
        // stale, its re-read is retried on its own rather than waiting for the next socket.
        if (self && self->sessionCounter == session) {
            const auto open = selectedChatId();
            if (open && IDCodec::serverId(*open) == 0 && staleHistories.contains(*open) && messages().contains(*open))
                retryReread(*open, session);
        }
        co_return;
    }
    const auto linked = got->linkedServers;
    const auto discovered = got->discoveredServers;
    // The users, the sorted list and the read marks are worked out in a worker while the
    // window goes on; an event that changes what it started from meanwhile has it work
    // them out again (the last try's result is redone in the commit if still stale).
    std::optional<BootstrapRebuild::Result> rebuilt;
    for (int attempt = 0; attempt < kRebuildTries; ++attempt) {
        // The result travels behind a pointer and is moved out here: the future's own
        // copy would otherwise be the last to free the replaced state, on this thread.
        QFuture<std::shared_ptr<BootstrapRebuild::Result>> working =
            QtConcurrent::run([users = got->users, chats = got->chats, held = heldForRebuild()]() mutable {
                return std::make_shared<BootstrapRebuild::Result>(
                    BootstrapRebuild::rebuild(std::move(users), std::move(chats), std::move(held)));
            });
        const std::shared_ptr<BootstrapRebuild::Result> out = co_await working;

        BootstrapRebuild::Result result = std::move(*out);
        if (!self || self->sessionCounter != session) {
            dropInWorker(std::move(result));
            co_return;
        }
        const bool current = BootstrapRebuild::stillHeld(result.from, heldForRebuild());
        if (rebuilt)
            dropInWorker(std::move(*rebuilt));
        rebuilt = std::move(result);
        if (current)
            break;
    }
    // Only the open conversation's last message is read in the commit's turn: the
    // others a slice per turn, so the frames go on; the list shows the new rows when
    // the last slice is in.
    const std::optional<qint64> open = commitBootstrap(std::move(*got), std::move(*rebuilt), *c, 0, kSettleBudget);
    while (chatsSettling()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
        if (self->sessionCounter != session) {
            self->m_settlingChats.clear();
            Q_EMIT self->chatsSettled();
            co_return;
        }
        settleChats(kSettleSlice, kSettleBudget);
    }
    saveListCache();
    // The reply and the state it replaced are freed by now.
    MemoryRelease::afterBulkWork();

    // The histories the bootstrap let go are read again now, beside the open one's
    // re-read, so a slow or failing request below does not keep them away.
    SignIn::later(this, [self, session] {
        if (self && self->sessionCounter == session)
            self->prefetchHistories();
    });

    if (open && IDCodec::serverId(*open) == 0) {
        const Api client = *c;
        const bool read = co_await rereadHistory(client, *open, session, false);
        if (!self || self->sessionCounter != session)
            co_return;
        // A failed re-read leaves the open history stale: it is tried again shortly.
        if (!read && staleHistories.contains(*open))
            retryReread(*open, session);
    }

    co_await loadGroupRoles();
    if (!self || self->sessionCounter != session)
        co_return;

    const bool haveExtra = !extraServers().isEmpty();
    SignIn::later(this, [self, session, haveExtra, linked, discovered] {
        if (!self || self->sessionCounter != session)
            return;
        // Extra servers with a link of their own are current already (each link's first
        // pong read its bootstrap): only those without one are connected again.
        if (haveExtra)
            self->connectExtraServers(true);
        if (linked && !linked->isEmpty())
            self->connectLinkedServers(*linked);
        if (discovered && !discovered->isEmpty())
            self->connectDiscoveredServers(*discovered);
    });
}

std::optional<qint64> Store::applyBootstrap(BootstrapResponse reply, const Api &c)
{
    BootstrapRebuild::Result rebuilt =
        BootstrapRebuild::rebuild(std::exchange(reply.users, {}), std::exchange(reply.chats, {}), heldForRebuild());
    return commitBootstrap(std::move(reply), std::move(rebuilt), c, std::numeric_limits<qsizetype>::max(),
                           std::chrono::nanoseconds::max());
}

BootstrapRebuild::Held Store::heldForRebuild() const
{
    return {users(), chats(), messages(), m_cachedLastIds, reads(), readAt()};
}

template <class T> void Store::dropInWorker(T &&value)
{
    // Thousands of records freed one by one: not on the thread that draws.
    (void)QtConcurrent::run([v = std::forward<T>(value)]() mutable { [[maybe_unused]] const T gone = std::move(v); });
}

// What the store keeps from a conversation's last message: the list's preview, the
// agent marks it carries and the user's activity; a conversation whose last message is
// the agent's has its own last activity looked up.
void Store::readLastMessage(qint64 chatId)
{
    // Looked up again: an event may have changed or removed the conversation since.
    const ChatSummary *chat = findChat(chatId);
    if (!chat)
        return;
    if (chat->lastMessage) {
        const Message last = *chat->lastMessage;
        cacheVisiblePreview(last);
        captureCCMarkers(last);
        if (!isBotUser(last.senderId) && !last.isCCControl())
            bumpUserActivity(chatId, last.createdAt);
    }
    if ((chat = findChat(chatId)))
        resolveBuriedUserActivity(*chat);
}

void Store::settleChats(qsizetype count, std::chrono::nanoseconds budget)
{
    QElapsedTimer spent;
    spent.start();
    qsizetype n = 0;
    while (n < count && !m_settlingChats.isEmpty()) {
        readLastMessage(m_settlingChats.takeFirst());
        ++n;
        if (spent.nsecsElapsed() >= budget.count())
            break;
    }
    if (n > 0 && m_settlingChats.isEmpty())
        Q_EMIT chatsSettled();
}

// One rebuild of the primary state from a bootstrap reply; every store property it
// sets is set here, in one turn. Returns the open conversation, whose newest page the
// caller fetches.
std::optional<qint64> Store::commitBootstrap(BootstrapResponse reply, BootstrapRebuild::Result rebuilt, const Api &c,
                                             qsizetype captureNow, std::chrono::nanoseconds budget)
{
    QElapsedTimer spent;
    spent.start();
    // Worked out from a state that changed since: worked out again, here, from this one.
    if (!BootstrapRebuild::stillHeld(rebuilt.from, heldForRebuild())) {
        dropInWorker(std::move(rebuilt));
        rebuilt = BootstrapRebuild::rebuild(std::exchange(reply.users, {}), std::exchange(reply.chats, {}),
                                            heldForRebuild());
    }
    // A newer rebuild reads every conversation again.
    const bool wasSettling = chatsSettling();
    m_settlingChats.clear();
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    setMe(reply.me);
    // Compared already: only a change is stored (and told).
    if (!rebuilt.usersSame)
        mutateUsers([&](QList<User> &u) { u = std::move(rebuilt.users); });
    setAgentId(reply.agentId);
    setDidBootstrap(true);
    QSet<qint64> bots;
    if (reply.botIds)
        for (const qint64 id : *reply.botIds)
            bots.insert(id);
    setBotIds(std::move(bots));

    applyAvailableEngines(reply.transcriptionEngines);

    const auto &host = reply.claudeHost;
    setClaudeHostOnline(host ? host->online : false);
    setClaudeHostName(host ? host->mac : std::nullopt);
    if (host)
        notePlatform(0, host->platform);

    SignIn::later(this, [self, session] {
        if (!self || self->sessionCounter != session)
            return;
        [](QPointer<Store> s) -> QCoro::Task<> {
            if (s)
                co_await s->captureServerOS();
        }(self);
    });
    SignIn::later(this, [self, session, c] {
        if (self && self->sessionCounter == session)
            self->fleetSitesTask(c, session);
    });

    setClaudeRescueOnline(host ? host->rescueOnline.value_or(false) : false);
    setClaudeInputHelperOnline(host ? host->inputHelperOnline.value_or(false) : false);
    if (host && host->usage)
        setClaudeUsage(host->usage);

    if (!rebuilt.chatsSame)
        mutateChats([&](ChatList &list) { list = std::move(rebuilt.chats); });
    m_cachedLastIds.clear();

    syncBuilds(reply.builds, 0);

    // The marks the conversations carry, in one change of each map.
    if (rebuilt.hasReads && !rebuilt.readsSame) {
        mutateReads([&](auto &r) { r = std::move(rebuilt.reads); });
        mutateReadAt([&](auto &at) { at = std::move(rebuilt.readAt); });
    }

    // The last messages: the open conversation's and the newest ones now, the rest
    // from the next turns when there are many (the caller settles them).
    const std::optional<qint64> selected = selectedChatId();
    QList<qint64> primary;
    primary.reserve(chats().size());
    for (const auto &chat : chats())
        if (IDCodec::serverId(chat.id) == 0 && chat.id != selected.value_or(0))
            primary.append(chat.id);
    if (selected && IDCodec::serverId(*selected) == 0)
        readLastMessage(*selected);
    const qsizetype most = std::min(captureNow, primary.size());
    qsizetype now = 0;
    while (now < most && spent.nsecsElapsed() < budget.count())
        readLastMessage(primary[now++]);
    m_settlingChats = primary.mid(now);
    if (wasSettling && m_settlingChats.isEmpty())
        Q_EMIT chatsSettled();

    refreshBadge();
    setLastError(std::nullopt);

    const std::optional<qint64> open = selectedChatId();
    mutateMessages([&](QHash<qint64, QList<Message>> &m) {
        for (auto it = m.begin(); it != m.end();) {
            if ((open && it.key() == *open) || IDCodec::serverId(it.key()) != 0) {
                ++it;
            } else {
                staleHistories.remove(it.key());
                it = m.erase(it);
            }
        }
    });

    // What the rebuild replaced, and the reply, are freed away from the window.
    dropInWorker(std::move(rebuilt));
    dropInWorker(std::move(reply));
    return open;
}

// A held history's range, read again. Pages are read from the newest back until they
// reach the oldest message the history holds (or the conversation's start), so messages
// missed while the link was down are filled in, edits applied and deleted messages
// removed in every page the history holds, not only the newest. Past the page bound the
// fetched part (with what arrived after it) replaces the history and older pages load
// again on demand. A failed read changes nothing and leaves the history stale.
// `c` is the client of the conversation's server (the primary or an extra one).
QCoro::Task<bool> Store::rereadHistory(Api c, qint64 chatId, quint64 session, bool report)
{
    QPointer<Store> self = this;
    const qint64 server = IDCodec::serverId(chatId);
    const qint64 rawChat = IDCodec::decode(chatId).real;
    const quint64 gen = serverGeneration.value(server);
    const quint64 gaps = linkGaps.value(server);
    const QList<Message> before = messages().value(chatId);
    beginRemovalWatch(chatId);
    const auto endWatch = [this, chatId] { return endRemovalWatch(chatId); };
    const auto fail = [&](std::exception_ptr e) {
        endWatch();
        if (report && sameSession(session, server, gen))
            setLastErrorFrom(e);
        return false;
    };
    // Whether the merged history can be trusted to hold every message of its range.
    const auto settle = [&] {
        if (linkGaps.value(server) == gaps)
            staleHistories.remove(chatId);
        else
            staleHistories.insert(chatId);
    };

    QList<Message> page;
    try {
        page = co_await c.messages(rawChat, std::nullopt, kPage);
    } catch (...) {
        if (!self)
            co_return false;
        co_return fail(std::current_exception());
    }
    if (!self)
        co_return false;
    if (!self->sameSession(session, server, gen)) {
        endWatch();
        co_return false;
    }
    for (auto &m : page) {
        remap(m, server);
        captureCCMarkers(m);
    }

    const auto oldestLoaded = [&]() -> std::optional<qint64> {
        const auto it = messages().constFind(chatId);
        if (it == messages().constEnd())
            return std::nullopt;
        std::optional<qint64> best;
        for (const auto &m : *it)
            if (m.id > 0 && (!best || m.id < *best))
                best = m.id;
        return best;
    };

    const auto it = messages().constFind(chatId);
    if (it == messages().constEnd() || it->isEmpty()) {
        editHistory(chatId, [&](QList<Message> &list) -> HistoryEdit {
            list = page;
            return {HistoryEdit::Rewritten};
        });
        mutateHasMore([&](auto &h) { h[chatId] = page.size() >= kPage; });
        endWatch();
        settle();
        co_return true;
    }

    // Page back until the fetched run reaches the oldest held message.
    QList<Message> fetched = page;
    bool replaced = false;
    int extra = 0;
    auto lowestFetched = [&] {
        qint64 low = std::numeric_limits<qint64>::max();
        for (const auto &m : fetched)
            if (m.id > 0)
                low = std::min(low, m.id);
        return low;
    };
    std::optional<qint64> oldest = oldestLoaded();
    qint64 lastPageSize = page.size();
    while (oldest && lastPageSize >= kPage && lowestFetched() > *oldest) {
        if (extra >= kMaxExtraPages) {
            replaced = true;
            break;
        }
        ++extra;
        QList<Message> older;
        try {
            older = co_await c.messages(rawChat, IDCodec::decode(lowestFetched()).real, kPage);
        } catch (...) {
            if (!self)
                co_return false;
            co_return fail(std::current_exception());
        }
        if (!self)
            co_return false;
        if (!self->sameSession(session, server, gen)) {
            endWatch();
            co_return false;
        }
        for (auto &m : older) {
            remap(m, server);
            captureCCMarkers(m);
        }
        lastPageSize = older.size();
        fetched = older + fetched;
        oldest = oldestLoaded();
    }

    std::sort(fetched.begin(), fetched.end(), [](const Message &a, const Message &b) { return a.id < b.id; });
    fetched.erase(std::unique(fetched.begin(), fetched.end(),
                              [](const Message &a, const Message &b) { return a.id == b.id; }),
                  fetched.end());

    const QSet<qint64> removed = endWatch();
    if (!messages().contains(chatId) || messages().value(chatId).isEmpty()) {
        editHistory(chatId, [&](QList<Message> &list) -> HistoryEdit {
            list = fetched;
            return {HistoryEdit::Rewritten};
        });
        mutateHasMore([&](auto &h) { h[chatId] = replaced || page.size() >= kPage; });
        settle();
        co_return true;
    }
    // Events applied while the pages were in flight are newer than the pages.
    fetched = withLiveChanges(before, messages().value(chatId), std::move(fetched), removed);
    const bool fromStart = !replaced && lastPageSize < kPage;
    editHistory(chatId, [&](QList<Message> &list) -> HistoryEdit {
        QList<Message> pending;
        QList<Message> stored;
        for (auto &msg : list)
            (msg.id < 0 ? pending : stored).append(msg);
        if (replaced) {
            // What arrived while the pages were read, after the fetched run, stays; what was
            // held before and is not in the newest pages is gone from the server.
            const qint64 top = fetched.isEmpty() ? 0 : fetched.last().id;
            QSet<qint64> held;
            for (const auto &msg : before)
                held.insert(msg.id);
            list = fetched;
            for (const auto &msg : stored)
                if (msg.id > top && !held.contains(msg.id))
                    list.append(msg);
            list += pending;
            return {HistoryEdit::Rewritten};
        }
        // The first page was the newest: what was held before it and is above the run is gone.
        QSet<qint64> held;
        for (const auto &msg : before)
            held.insert(msg.id);
        list = mergeFetchedRun(stored + pending, fetched, fromStart, &held);
        return {HistoryEdit::Rewritten};
    });
    if (replaced || fromStart)
        mutateHasMore([&](auto &h) { h[chatId] = replaced; });
    settle();
    co_return true;
}

// A stale history whose re-read failed is read again after 2 and 4 s, then every 5 s
// while its link is up, for as long as it is held and stale: no later event
// fills a hole left by a link gap. A newer failure starts the waits again from 2 s (the
// older retry ends), so a re-read that failed on a new socket is not left behind a long
// wait of an older one. The primary's histories and an extra server's alike, each with
// its own server's link.
QCoro::Task<> Store::retryReread(qint64 chatId, quint64 session)
{
    QPointer<Store> self = this;
    const qint64 server = IDCodec::serverId(chatId);
    const quint64 mine = rereadRetries.value(chatId) + 1;
    rereadRetries.insert(chatId, mine);
    for (int wait = 2;; wait = std::min(wait * 2, 5)) {
        co_await Timing::instance().sleep(std::chrono::milliseconds(wait * 1000));
        if (!self || self->rereadRetries.value(chatId) != mine)
            co_return;
        const auto r = route(chatId);
        if (sessionCounter != session || !r || !staleHistories.contains(chatId) || !messages().contains(chatId))
            co_return;
        // Without a link the new socket's resynchronisation reads the open history first.
        const bool linked = server == 0 ? wsConnected() : extraWSConnected().value(server, false);
        if (!linked)
            continue;
        const Api c = r->api;
        const bool ok = co_await rereadHistory(c, chatId, session, false);
        if (!self || self->rereadRetries.value(chatId) != mine)
            co_return;
        if (ok && !staleHistories.contains(chatId))
            co_return;
    }
}

QCoro::Task<> Store::fleetSitesTask(Api c, quint64 session)
{
    QPointer<Store> self = this;
    FleetSitesResponse sites;
    try {
        sites = co_await c.fleetSites();
    } catch (...) {
        co_return;
    }
    if (!self || self->sessionCounter != session)
        co_return;
    syncFleetSites(0, sites.sites);
}

// --- sign-in ---------------------------------------------------------------------------

QCoro::Task<> Store::login(QString username, std::optional<QString> server)
{
    QPointer<Store> self = this;
    setLastError(std::nullopt);
    if (server) {
        const auto url = normalizedServerURL(*server);
        if (!url) {
            setLastError(QStringLiteral("Invalid server URL"));
            co_return;
        }
        usePrimaryBase(*this, *url);
    }
    const quint64 session = sessionCounter;
    if (const auto c = api()) {
        std::optional<LoginResponse> reply = co_await whileCurrent(std::nullopt, Api(c->base).login(username));
        if (!reply)
            co_return;
        co_await adoptLogin(std::move(*reply));
        co_return;
    }
    for (const QString &candidate : {Config::macServer(), Config::defaultServer(), Config::publicServer()}) {
        const auto url = normalizedServerURL(candidate);
        if (!url)
            continue;
        std::optional<LoginResponse> reply;
        try {
            reply = co_await Api(*url).login(username);
        } catch (...) {
        }
        if (!self || self->sessionCounter != session)
            co_return;
        if (!reply)
            continue;
        usePrimaryBase(*this, *url);
        co_await adoptLogin(std::move(*reply));
        co_return;
    }
    setLastError(L(QStringLiteral("This name isn't authorized on any reachable server — use an invite code.")));
}

QCoro::Task<> Store::adoptLogin(LoginResponse reply)
{
    QPointer<Store> self = this;
    ++sessionCounter;
    clearAllDeliveredNotifications();
    setToken(reply.token);
    setMe(reply.user);
    persistMe();
    // The server's pin and this device's key-bound token come first: a socket opened with
    // the sign-in's token would be reopened for them, and read the bootstrap again.
    co_await keyAuth(false);
    if (!self)
        co_return;
    // The sign-in's one bootstrap is the new socket's first resynchronisation, read once the
    // server has registered the socket (as at a signed-in start); the sign-in waits for it,
    // so the list is there when it returns. Without a socket, or when it fails before its
    // pong, the bootstrap is read over REST alone.
    const auto c = api();
    if (const auto url = c ? c->wsURL() : std::nullopt) {
        if (const auto old = ws())
            old->close(1001);
        noteLinkGap(0);
        auto socket = NetSession::instance().openWebSocket(*url);
        setWs(socket);
        receiveLoop(socket);
        startSyncPending = true;
        co_await firstPongTask(socket);
    } else {
        co_await resync();
    }
    if (!self)
        co_return;
    registerForPush();
}

QCoro::Task<bool> Store::tailnetAutoLogin()
{
    if (token() || api() || suppressAutoLogin())
        co_return false;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    for (const QString &candidate : {Config::macServer(), Config::defaultServer(), Config::publicServer()}) {
        const auto url = normalizedServerURL(candidate);
        if (!url)
            continue;
        std::optional<LoginResponse> reply;
        try {
            reply = co_await Api(*url).login(QString());
        } catch (...) {
        }
        if (!self || self->sessionCounter != session || self->suppressAutoLogin())
            co_return false;
        if (!reply)
            continue;
        if (token())
            co_return false;
        usePrimaryBase(*this, *url);
        co_await adoptLogin(std::move(*reply));
        co_return true;
    }
    co_return false;
}

void Store::clearAllDeliveredNotifications()
{
    removeAllDeliveredNotifications();
    setBadgeCount(0);
}

namespace {
struct InviteTarget {
    std::optional<QUrl> target;
    QString code;
    bool same = false;
};
} // namespace

static InviteTarget readInvite(const Store &store, const QString &text)
{
    InviteTarget t;
    const auto primary = store.api();
    if (primary)
        t.target = primary->base;
    t.code = text;
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        t.code = text.left(at);
        if (const auto url = Store::normalizedServerURL(text.mid(at + 1)))
            t.target = url;
    }
    t.same = primary && t.target && SignIn::text(*t.target) == SignIn::text(primary->base);
    return t;
}

QCoro::Task<> Store::loginGuest(QString name, QString code)
{
    QPointer<Store> self = this;
    setLastError(std::nullopt);
    const InviteTarget t = readInvite(*this, code);
    if (!t.target) {
        setLastError(QStringLiteral("Invalid server URL"));
        co_return;
    }
    std::optional<LoginResponse> reply = co_await whileCurrent(std::nullopt, Api(*t.target).loginGuest(name, t.code));
    if (!reply)
        co_return;
    ++sessionCounter;
    clearAllDeliveredNotifications();
    if (!t.same) {
        setServerURLString(SignIn::text(*t.target));
        defaults().setValue(kGuestBase, SignIn::text(*t.target));
    } else {
        defaults().remove(kGuestBase);
    }
    setToken(reply->token);
    setMe(reply->user);
    persistMe();
    co_await resync();
    if (!self)
        co_return;
    connectWS();
    registerForPush();
    setSelectedChatId(std::nullopt);
}

QCoro::Task<> Store::joinByCode(QString code)
{
    const QString name = me() ? me()->username : QStringLiteral("Guest");
    co_await loginGuest(name, code);
}

QCoro::Task<> Store::addConversationByCode(QString code)
{
    setLastError(std::nullopt);
    const InviteTarget t = readInvite(*this, code);
    const auto primary = api();
    if (t.target && primary && token()) {
        if (!t.same) {
            co_await addGuestServerByCode(*t.target, t.code);
            co_return;
        }
        const auto joined = co_await whileCurrent(std::nullopt, primary->joinByCode(t.code));
        if (!joined)
            co_return;
        co_await resync();
        co_return;
    }
    co_await joinByCode(code);
}

// --- invites ---------------------------------------------------------------------------

QString Store::shareableInvite(const QString &code, qint64 chatId) const
{
    const qint64 server = IDCodec::serverId(chatId);
    if (server == 0) {
        if (const auto c = api())
            return code + QLatin1Char('@') + SignIn::text(c->base);
        return code;
    }
    for (const auto &p : extraServers())
        if (p.serverId == server) {
            if (const auto url = normalizedServerURL(p.url))
                return code + QLatin1Char('@') + SignIn::text(*url);
            return code;
        }
    return code;
}

// Asks the conversation's server for a code (current or new) and returns it in
// its shareable form; none when there is no route, the call fails or no code came.
// With a `failed` text, a refusal or a network failure also sets lastError: that
// text, ": " and the server's or the network's.
static QCoro::Task<std::optional<QString>> requestInvite(QPointer<Store> self, qint64 chatId,
                                                         QCoro::Task<InviteResponse> (Api::*ask)(qint64) const,
                                                         QString failed = {})
{
    const auto r = self->routed(chatId);
    if (!r)
        co_return std::nullopt;
    InviteResponse reply;
    try {
        reply = co_await (r->api.*ask)(r->chatId);
    } catch (...) {
        if (!failed.isEmpty() && self)
            self->setLastError(failed + QStringLiteral(": ") + SignIn::describe(std::current_exception()));
        co_return std::nullopt;
    }
    if (!self || !reply.code)
        co_return std::nullopt;
    co_return self->shareableInvite(*reply.code, chatId);
}

QCoro::Task<std::optional<QString>> Store::inviteCode(qint64 chatId)
{
    co_return co_await requestInvite(this, chatId, &Api::inviteCode);
}

QCoro::Task<std::optional<QString>> Store::rotateInvite(qint64 chatId)
{
    co_return co_await requestInvite(this, chatId, &Api::rotateInvite);
}

QCoro::Task<std::optional<QString>> rotateInviteChecked(QPointer<Store> store, qint64 chatId, QString failed)
{
    if (!store)
        co_return std::nullopt;
    co_return co_await requestInvite(store, chatId, &Api::rotateInvite, std::move(failed));
}

QCoro::Task<> Store::revokeInvite(qint64 chatId)
{
    co_await revokeInviteChecked(this, chatId);
}

QCoro::Task<bool> revokeInviteChecked(QPointer<Store> store, qint64 chatId)
{
    const auto r = store ? store->routed(chatId) : std::nullopt;
    if (!r)
        co_return false;
    try {
        co_await r->api.revokeInvite(r->chatId);
    } catch (...) {
        // A refusal or a network failure says why; the code stays valid.
        if (store)
            store->setLastError(QStringLiteral("Couldn't revoke the invite code: ")
                                + SignIn::describe(std::current_exception()));
        co_return false;
    }
    co_return true;
}

std::optional<QString> Store::inviteLink(qint64 chatId) const
{
    const auto r = routed(chatId);
    if (!r)
        return std::nullopt;
    QUrl u = r->api.base;
    QString path = u.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    u.setPath(path + QStringLiteral("join"));
    return SignIn::text(u);
}

QCoro::Task<> Store::loginWithInvite(QString name, QString code)
{
    QPointer<Store> self = this;
    setLastError(std::nullopt);
    const qsizetype at = code.indexOf(QLatin1Char('@'));
    const std::optional<QUrl> url = at >= 0 ? normalizedServerURL(code.mid(at + 1)) : std::nullopt;
    if (!url) {
        setLastError(L(QStringLiteral("This code doesn't name its server. Ask for the full invite (code@server) or its QR.")));
        co_return;
    }
    const QString bareCode = code.left(at);
    co_await login(name, SignIn::text(*url));
    if (!self)
        co_return;
    if (!token()) {
        setLastError(std::nullopt);
        co_await loginGuest(name, code);
        co_return;
    }
    const quint64 session = sessionCounter;
    if (const auto c = api()) {
        try {
            co_await c->joinByCode(bareCode);
        } catch (...) {
        }
        if (!self || self->sessionCounter != session)
            co_return;
    }
    co_await resync();
    if (!self || self->sessionCounter != session)
        co_return;
    setSelectedChatId(std::nullopt);
}

// --- the join link ---------------------------------------------------------------------

void Store::openInviteLink(const QUrl &url)
{
    if (url.scheme() != QLatin1String("velloran") || url.host() != QLatin1String("join"))
        return;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("server")))
        return;
    const QString value = query.queryItemValue(QStringLiteral("server"), QUrl::FullyDecoded);
    if (value.isEmpty())
        return;
    const auto base = normalizedServerURL(value);
    if (!base)
        return;
    const QString address = SignIn::text(*base);
    if (token()) {
        if (const auto c = api(); c && SignIn::text(c->base) == address)
            return;
    }
    PendingJoin pending;
    pending.address = address;
    pending.kind = !token() ? PendingJoin::Join : (me() ? PendingJoin::AddServer : PendingJoin::SignOutAndJoin);
    m_pendingJoin = pending;
    Q_EMIT pendingJoinChanged();
}

void Store::declinePendingJoin()
{
    if (!m_pendingJoin)
        return;
    m_pendingJoin.reset();
    Q_EMIT pendingJoinChanged();
}

void Store::confirmPendingJoin()
{
    if (!m_pendingJoin)
        return;
    const PendingJoin pending = *m_pendingJoin;
    m_pendingJoin.reset();
    Q_EMIT pendingJoinChanged();
    const auto base = normalizedServerURL(pending.address);
    if (!base)
        return;
    // The session may have changed since the link came: decide on the state now.
    if (token() && me()) {
        if (const auto c = api(); c && SignIn::text(c->base) == pending.address)
            return;
        addServerByName(*base, me()->username, false);
        return;
    }
    setServerURLString(pending.address);
    defaults().setValue(kGuestBase, pending.address);
    ++sessionCounter;
    setToken(std::nullopt);
    setMe(std::nullopt);
    persistMe();
    defaults().remove(QStringLiteral("me"));
    setLastError(std::nullopt);
}
