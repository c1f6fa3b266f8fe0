// Server upkeep: the host status poll, the rescue commands, the extra-server
// loop, notification preferences, logout and the watched websites.
#include "store/Store.h"
#include "store/ListCache.h"

#include "api/HealthCheck.h"
#include "api/Pins.h"
#include "api/WsLink.h"
#include "models/IDCodec.h"
#include "store/StoreExtraSupport.h"
#include "store/StoreSignInSupport.h"
#include "util/Defaults.h"
#include "util/Timing.h"

#include <QRegularExpression>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The pause runs from the end of one refresh to the start of the next, so the time the requests
// take is added to it.
constexpr auto kHostPollPeriod = 4000ms;
constexpr auto kExtraPollPeriod = 1000ms;
// Counted in passes of extraPollLoop, not in seconds: each pass is a sleep of kExtraPollPeriod
// plus its requests.
constexpr int kExtraReconnectEvery = 15;

// A conversation-to-account map from a host reply: keys that are not base-10
// integers are dropped; for an extra server the ids are folded.
QHash<qint64, QString> chatAccountMap(const QMap<QString, QString> &raw, qint64 server)
{
    // The pattern refuses keys that toLongLong would accept, such as a number with spaces around
    // it.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    QHash<qint64, QString> out;
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        if (!number.match(it.key()).hasMatch())
            continue;
        bool ok = false;
        const qint64 id = it.key().toLongLong(&ok, 10);
        // A key can match the pattern and still not fit 64 bits: "9223372036854775808" is dropped
        // here.
        if (!ok)
            continue;
        // "+7" and "7" give the same id. The map is walked in key order, so the value of "7" comes
        // later and replaces the other.
        out.insert(server == 0 ? id : IDCodec::encode(id, server), it.value());
    }
    return out;
}

} // namespace

// --- host status -----------------------------------------------------------------------

std::optional<ClaudeUsage> Store::claudeUsage(qint64 server) const
{
    // The primary server, number 0, has its own property; the others share one map, where a
    // missing entry gives no value.
    if (server == 0)
        return claudeUsage();
    const auto it = serverClaudeUsage().constFind(server);
    if (it == serverClaudeUsage().constEnd())
        return std::nullopt;
    return *it;
}

// Asks the primary server and then each extra server in turn for its host status. A failed request
// does not keep the remaining servers from being asked.
QCoro::Task<> Store::refreshClaudeUsage()
{
    QPointer<Store> self = this;
    if (const auto c = api()) {
        const quint64 session = sessionCounter;
        std::optional<ClaudeHost> host;
        try {
            host = co_await c->claudeHostStatus();
        } catch (...) {
        }
        if (!self)
            co_return;
        // A reply to an earlier session is dropped, but the extra servers below are still polled.
        if (self->sessionCounter == session) {
            if (host) {
                setHostPollFails(0);
                setClaudeHostOnline(host->online);
                if (host->mac)
                    setClaudeHostName(host->mac);
                notePlatform(0, host->platform);
                // A helper flag missing from the reply counts as offline, whereas missing usage,
                // accounts or host name leave the previous values in place.
                setClaudeRescueOnline(host->rescueOnline.value_or(false));
                setClaudeInputHelperOnline(host->inputHelperOnline.value_or(false));
                if (host->usage) {
                    setClaudeUsage(host->usage);
                    if (host->usage->email && !host->usage->email->isEmpty())
                        mutateServerClaudeEmail([&](auto &m) { m[0] = *host->usage->email; });
                }
                if (host->accounts)
                    setMacNamedAccounts(*host->accounts);
                if (host->chatAccounts)
                    setMacChatAccounts(chatAccountMap(*host->chatAccounts, 0));
            } else {
                // One failure changes nothing visible. The second in a row shows the host as
                // offline, the third also looks for another base, and so does the sixth; one
                // success sets the count back to 0.
                setHostPollFails(hostPollFails() + 1);
                if (hostPollFails() >= 2)
                    setClaudeHostOnline(false);
                if (hostPollFails() % 3 == 0) {
                    co_await selectReachableBase();
                    if (!self)
                        co_return;
                }
            }
        }
    }

    // The loop runs over a copy, because the store's list may change while a request is awaited.
    const QList<ServerProfile> servers = extraServers();
    for (const auto &p : servers) {
        const qint64 s = p.serverId;
        const auto c = apiFor(s);
        if (!c)
            continue;
        const quint64 session = sessionCounter;
        // The generation is per server: logout raises it, so a reply to a request sent before that
        // is recognised as stale.
        const quint64 gen = serverGeneration.value(s);
        std::optional<ClaudeHost> host;
        try {
            host = co_await c->claudeHostStatus();
        } catch (...) {
        }
        if (!self)
            co_return;
        // Extra servers have no failure count: a failed or stale reply leaves their last values
        // standing, and the loop moves on.
        if (!host || self->sessionCounter != session || self->serverGeneration.value(s) != gen)
            continue;
        notePlatform(s, host->platform);
        if (host->usage) {
            mutateServerClaudeUsage([&](auto &m) { m[s] = *host->usage; });
            if (host->usage->email && !host->usage->email->isEmpty())
                mutateServerClaudeEmail([&](auto &m) { m[s] = *host->usage->email; });
        }
        if (host->accounts)
            mutateServerNamedAccounts([&](auto &m) { m[s] = *host->accounts; });
        if (host->chatAccounts)
            mutateServerChatAccounts([&](auto &m) { m[s] = chatAccountMap(*host->chatAccounts, s); });
    }
}

void Store::notePlatform(qint64 server, const std::optional<QString> &platform)
{
    // Written only when the value is new, so a poll that reports the same platform does not touch
    // the map.
    if (platform && (!serverPlatform().contains(server) || serverPlatform().value(server) != *platform))
        mutateServerPlatform([&](auto &m) { m[server] = *platform; });
}

void Store::startHostStatusPolling()
{
    // While a handle is stored, further calls do nothing, so a second loop is not started beside
    // the first.
    if (hostPollTask())
        return;
    auto handle = std::make_shared<CancelToken>();
    setHostPollTask(handle);
    hostPollLoop(handle);
}

// Cancelling does not interrupt a running step. The flag is read at the top of the loop, so a
// cancel during the sleep takes effect when the sleep ends.
QCoro::Task<> Store::hostPollLoop(TaskHandle handle)
{
    QPointer<Store> self = this;
    while (!handle->cancelled) {
        if (!self)
            co_return;
        // Without a token the loop idles but keeps running. logout does not cancel it, and polling
        // resumes once a token is set.
        if (self->token()) {
            co_await self->refreshClaudeUsage();
            if (!self)
                co_return;
        }
        co_await Timing::instance().sleep(kHostPollPeriod);
    }
}

// --- rescue commands -------------------------------------------------------------------

QCoro::Task<bool> Store::rescue(int which, int steps)
{
    // which selects the command: 0 restarts, 1 relaunches, and any other value rolls back by
    // steps, the one case that uses that number. A missing client or an exception gives false. No
    // member is touched after the await, so no guard for the store is needed.
    const auto c = api();
    if (!c)
        co_return false;
    try {
        if (which == 0)
            co_await c->rescueRestart();
        else if (which == 1)
            co_await c->rescueRelaunch();
        else
            co_await c->rescueRollback(steps);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> Store::restartMac()
{
    co_return co_await rescue(0, 0);
}

QCoro::Task<bool> Store::relaunchMac()
{
    co_return co_await rescue(1, 0);
}

QCoro::Task<bool> Store::rollbackMac(int steps)
{
    co_return co_await rescue(2, steps);
}

// --- extra-server loop -----------------------------------------------------------------

QCoro::Task<> Store::connectExtraServers(bool onlySocketless)
{
    // Handles the servers one after another. A server without a token is signed in by name when an
    // account is present; one with a token but no link gets a link and a ping; the rest go to
    // connectServer.
    QPointer<Store> self = this;
    const QList<ServerProfile> servers = extraServers();
    for (const auto &p : servers) {
        const qint64 s = p.serverId;
        // A link that is open or opening keeps its server current: its first pong reads
        // (or read) the server's bootstrap.
        if (onlySocketless && extraWS().contains(s))
            continue;
        // Without a token the name sign-in comes first, so that the link opens with the
        // token it gives and reads the server's one bootstrap at its first pong, as with a
        // stored token. A refused sign-in leaves the server not answering, as the ladder would.
        if (!extraWS().contains(s) && !serverTokens().contains(s) && me()) {
            const auto base = normalizedServerURL(p.url);
            if (!base)
                continue;
            const Extra::RunGuard run(this, s, p.id);
            const auto login = co_await Extra::attempt(Api(PinRegistry::shared().upgraded(*base)).login(me()->username));
            if (!self)
                co_return;
            // Only this server's attempt is out of date, so the remaining ones still get their
            // turn.
            if (!run.current())
                continue;
            if (!login) {
                mutateServerAnswering([&](auto &m) { m[s] = false; });
                continue;
            }
            mutateServerTokens([&](auto &m) { m[s] = login->token; });
        }
        if (!extraWS().contains(s) && serverTokens().contains(s)) {
            // With a token the link opens first and its first pong runs the sign-in ladder:
            // one bootstrap, read once the server has registered the link, so nothing sent
            // before that is missed. When the link fails first, the ladder runs over REST
            // (a rejected token is replaced there).
            connectExtraWSIfNeeded(s);
            if (const auto link = extraWS().value(s)) {
                bool ponged = true;
                try {
                    co_await link->ping();
                } catch (...) {
                    ponged = false;
                }
                if (!self)
                    co_return;
                // An answered ping completes this server here; a failed one falls through to
                // connectServer below.
                if (ponged)
                    continue;
            }
        }
        // Also reached directly by a server whose link already exists when onlySocketless is
        // false, and by one with neither a token nor an account to sign in with.
        co_await connectServer(p);
        if (!self)
            co_return;
    }
}

void Store::startExtraPolling()
{
    // The old loop is cancelled before the list is checked, so calling this with an empty list
    // stops the polling. With servers present, a new loop with its own handle replaces the old
    // one.
    if (extraPollTask())
        extraPollTask()->cancel();
    if (extraServers().isEmpty())
        return;
    auto handle = std::make_shared<CancelToken>();
    setExtraPollTask(handle);
    extraPollLoop(handle);
}

// One pass a second. The token is checked after each awaited step; a pass whose
// sleep ended after the cancel still runs up to its first check.
QCoro::Task<> Store::extraPollLoop(TaskHandle handle)
{
    QPointer<Store> self = this;
    int pass = 0;
    while (!handle->cancelled) {
        // The sleep comes first, so a freshly started loop does nothing for its first period.
        co_await Timing::instance().sleep(kExtraPollPeriod);
        if (!self)
            co_return;
        ++pass;
        // The selected id is copied, because the selection may change during the awaits.
        const auto open = self->selectedChatId();
        if (open) {
            const qint64 s = IDCodec::serverId(*open);
            // Only a conversation of an extra server whose socket is not connected is fetched
            // here; server 0 is left out.
            if (s > 0 && !self->extraWSConnected().value(s, false)) {
                co_await self->refreshExtraChat(*open);
                if (!self || handle->cancelled)
                    co_return;
            }
        }
        co_await self->sweepExtraTyping();
        if (!self || handle->cancelled)
            co_return;
        // True on passes 15, 30 and so on. The argument true skips servers that already have a
        // link. No cancel check is needed afterwards, as the loop condition follows directly.
        if (pass % kExtraReconnectEvery == 0) {
            co_await self->connectExtraServers(true);
            if (!self)
                co_return;
        }
    }
}

// --- preferences, push token and logout ------------------------------------------------

void Store::setNotifPrefs(const NotifPrefs &prefs)
{
    // The base class stores the value first, so that saving and uploading below read the new
    // preferences. While m_restoring is set it stops there: nothing is saved, asked or sent.
    StoreState::setNotifPrefs(prefs);
    if (m_restoring)
        return;
    persistNotifPrefs();
    QPointer<Store> self = this;
    if (!prefs.muteAll) {
        // The lambda captures nothing and takes the pointer as a parameter, which is copied into
        // the coroutine's frame. A capture would be gone with the temporary lambda at the first
        // suspension.
        [](QPointer<Store> s) -> QCoro::Task<> {
            if (!s)
                co_return;
            co_await s->requestNotificationAuthorization();
            if (s)
                s->refreshBadge();
        }(self);
    } else {
        // With everything muted, the badge is refreshed at once and no authorization is requested.
        refreshBadge();
    }
    // One upload at a time; a change made meanwhile is sent once when it ends.
    if (m_prefsUploading) {
        m_prefsDirty = true;
        return;
    }
    uploadNotifPrefs();
}

// Sends the preferences until no change came in during the last request. If B and C are set while
// A is being sent, one more request follows, carrying C.
QCoro::Task<> Store::uploadNotifPrefs()
{
    QPointer<Store> self = this;
    m_prefsUploading = true;
    do {
        // Cleared before the request, so that a change made during the await sets it again and is
        // not lost.
        m_prefsDirty = false;
        const auto c = api();
        // Leaving by break still resets m_prefsUploading. If it stayed true, later changes would
        // only mark themselves dirty and not be sent.
        if (!c)
            break;
        try {
            co_await c->setNotifPrefs(notifPrefs(), pushToken());
        } catch (...) {
        }
        if (!self)
            co_return;
    } while (m_prefsDirty);
    m_prefsUploading = false;
}

QCoro::Task<> Store::sendPushToken(QString pushTokenValue)
{
    const auto c = api();
    if (!c || !token())
        co_return;
    QPointer<Store> self = this;
    // The token is stored before the request, so it is kept even if the server cannot be reached.
    setPushToken(pushTokenValue);
    try {
        co_await c->registerPushToken(pushTokenValue);
    } catch (...) {
    }
    if (!self)
        co_return;
    // The preferences are sent even when the registration above failed.
    try {
        co_await c->setNotifPrefs(notifPrefs(), pushTokenValue);
    } catch (...) {
    }
}

// Ends the session and empties the account's state. The order matters at the start: what still
// needs the old account, address or client runs before these are cleared.
void Store::logout()
{
    // Raised first, so that coroutines still waiting for a reply find a different number on
    // resuming and drop their result.
    ++sessionCounter;
    // The account's stored list goes with it.
    if (me())
        ListCache::remove(serverURLString(), me()->id);
    m_cachedLastIds.clear();
    setSuppressAutoLogin(true);
    // The client and push token are passed by value, so this request can finish after the store
    // has cleared its own. Its failure is ignored and logout does not wait for it.
    if (const auto c = api(); c && pushToken()) {
        [](Api client, QString t) -> QCoro::Task<> {
            try {
                co_await client.unregisterPushToken(t);
            } catch (...) {
            }
        }(*c, *pushToken());
    }
    clearAllDeliveredNotifications();
    if (extraPollTask())
        extraPollTask()->cancel();
    // keys() returns a separate list, so closing a link may change the map during the loop.
    for (const qint64 s : extraWS().keys())
        closeExtraWS(s);
    // Must run before the server list is emptied, since it takes the ids from that list.
    for (const auto &p : extraServers())
        serverGeneration[p.serverId] += 1;
    setExtraServers({});
    setServerTokens({});
    setServerMeId({});
    setServerAnswering({});
    setServerNamedAccounts({});
    setServerChatAccounts({});

    setPushToken(std::nullopt);
    setToken(std::nullopt);
    setMe(std::nullopt);
    setUsers({});
    setChats({});
    setMessages({});
    setHasMore({});
    setSelectedChatId(std::nullopt);

    setWsConnected(false);
    if (const auto link = ws())
        link->close(1001);
    setWs(nullptr);

    setClaudeHostOnline(false);
    setClaudeHostName(std::nullopt);
    setClaudeRescueOnline(false);
    setClaudeInputHelperOnline(false);
    setClaudeUsage(std::nullopt);
    setServerClaudeEmail({});
    setServerClaudeUsage({});
    setMacNamedAccounts({});
    setMacChatAccounts({});

    // The former account's read state and previews would leak into the next one.
    setReads({});
    setReadAt({});
    setLastReadSent({});
    setLastTypingSent({});
    setTyping({});
    setOnlineUserIds({});
    setVisiblePreview({});
    setClaudeControlChatId(std::nullopt);
    // Preference pushes still owed belong to the former account.
    forgetPendingPrefSync();

    clearSessionKeys();
    setCcWorkdirs({});
    setServerURLString(QString());
}

// --- watched websites ------------------------------------------------------------------

void Store::addFleetProject(FleetProject project)
{
    // The project is added before the check starts, because refreshFleetProject looks it up by id
    // and returns if it is not listed.
    mutateFleetProjects([&](auto &l) { l.append(project); });
    refreshFleetProject(project.id);
}

void Store::removeFleetProject(const QUuid &id)
{
    mutateFleetProjects([&](QList<FleetProject> &l) {
        l.removeIf([&](const FleetProject &p) { return p.id == id; });
    });
    if (fleetStatus().contains(id))
        mutateFleetStatus([&](auto &m) { m.remove(id); });
}

// Checks one site and records the outcome. It works on a copy of the project, as the list may
// change during the await.
QCoro::Task<> Store::refreshFleetProject(QUuid id)
{
    std::optional<FleetProject> project;
    for (const auto &p : fleetProjects())
        if (p.id == id) {
            project = p;
            break;
        }
    if (!project)
        co_return;
    // Loading is shown only for a site without a status, so a repeated check keeps the last result
    // visible.
    if (!fleetStatus().contains(id))
        mutateFleetStatus([&](auto &m) { m.insert(id, FleetStatus::loading()); });
    QPointer<Store> self = this;
    const HealthCheck::Result r = co_await HealthCheck::check(project->healthURL, project->token);
    if (!self)
        co_return;
    if (r.health) {
        // A success ends the run of failures, so only consecutive ones count.
        m_fleetFailCount.remove(id);
        mutateFleetStatus([&](auto &m) { m.insert(id, FleetStatus::online(*r.health)); });
    } else {
        setFleetFailure(id, r.failure);
    }
    if (r.checked)
        mutateFleetLastChecked([&](auto &m) { m.insert(id, Timing::instance().now()); });
}

// Starts the checks together and then waits for them, so the whole takes about as long as the
// slowest. The ids are gathered first, so that starting a check does not depend on iterating the
// live list.
QCoro::Task<> Store::refreshFleet()
{
    QList<QUuid> ids;
    for (const auto &p : fleetProjects())
        ids.append(p.id);
    std::vector<QCoro::Task<>> running;
    running.reserve(ids.size());
    for (const auto &id : ids)
        running.push_back(refreshFleetProject(id));  // each starts at once
    for (auto &t : running)
        co_await std::move(t);
}

// A site that has answered stays online through one failed check; the second
// failure in a row turns it offline.
void Store::setFleetFailure(const QUuid &id, const QString &message)
{
    const auto it = fleetStatus().constFind(id);
    if (it != fleetStatus().constEnd() && it->isOnline()) {
        // A missing entry starts at 0. The first failure of an online site gives 1 and returns,
        // leaving it online; the second gives 2 and falls through to offline. A site that is
        // loading or already offline skips the count.
        const int fails = ++m_fleetFailCount[id];
        if (fails < 2)
            return;
    }
    m_fleetFailCount.remove(id);
    mutateFleetStatus([&](auto &m) { m.insert(id, FleetStatus::offline(message)); });
}

QString Store::humanizeNetworkError(const NetReply &reply)
{
    return HealthCheck::failureText(reply);
}

// Replaces the sites that one server announced with its new list, and leaves the user's own sites
// and those of other servers in their order. Known sites are recognised by health address.
void Store::syncFleetSites(qint64 server, const QList<FleetSiteDTO> &sites)
{
    // A reference to the stored list, so the list must not be changed before the comparison and
    // the merge below are done.
    const QList<FleetProject> &current = fleetProjects();
    const auto announcedBy = [&](const FleetProject &p) {
        return p.autoServer.value_or(false) && p.originServerId == server;
    };
    QList<FleetProject> announced;
    for (const auto &site : sites) {
        std::optional<FleetProject> found;
        for (const auto &p : current)
            if (announcedBy(p) && p.healthURL == site.healthURL) {
                found = p;
                break;
            }
        FleetProject p;
        if (found) {
            // Starting from the existing entry keeps its id, under which the status is stored. The
            // fields below are overwritten, so a new name or token still arrives.
            p = *found;
        } else {
            p.healthURL = site.healthURL;
            p.autoServer = true;
            p.originServerId = server;
        }
        p.name = site.name;
        p.token = site.token;
        p.server = site.server;
        p.repo = site.repo;
        announced.append(p);
    }
    // A site the user added with the same health address takes precedence, and the announced one
    // is dropped.
    announced.removeIf([&](const FleetProject &a) {
        for (const auto &p : current)
            if (!p.autoServer.value_or(false) && p.healthURL == a.healthURL)
                return true;
        return false;
    });
    // The server's sites take the place of its first site already listed (at
    // the end for a server new to the list): a site the user added after them
    // stays below them across restarts and resynchronisations.
    QList<FleetProject> next;
    // An index into next, not into current. From U1, S1, U2, S2 with S1 and S3 announced, place is
    // 1, next holds U1, U2, and the result is U1, S1, S3, U2.
    std::optional<qsizetype> place;
    for (const auto &p : current) {
        if (announcedBy(p)) {
            if (!place)
                place = next.size();
            continue;
        }
        // An announced site with no recorded server cannot be matched to one, so it is dropped.
        if (p.autoServer.value_or(false) && !p.originServerId)
            continue;
        next.append(p);
    }
    if (place) {
        for (qsizetype i = 0; i < announced.size(); ++i)
            next.insert(*place + i, announced[i]);
    } else {
        next.append(announced);
    }
    // An unchanged list is neither written nor checked again.
    if (next == current)
        return;
    QSet<QUuid> keep;
    for (const auto &p : next)
        keep.insert(p.id);
    // Removes the status of sites that are no longer listed. erase returns the next iterator, so
    // the loop advances by itself only past kept entries.
    mutateFleetStatus([&](QHash<QUuid, FleetStatus> &m) {
        for (auto it = m.begin(); it != m.end();)
            it = keep.contains(it.key()) ? std::next(it) : m.erase(it);
    });
    setFleetProjects(next);
    // Only this server's sites are checked now; the others keep their status.
    for (const auto &p : announced)
        refreshFleetProject(p.id);
}

void Store::purgeFleetSites(qint64 server)
{
    // The ids are collected first, because both the status map and the list are cleaned by them.
    QSet<QUuid> gone;
    for (const auto &p : fleetProjects())
        if (p.autoServer.value_or(false) && p.originServerId == server)
            gone.insert(p.id);
    if (gone.isEmpty())
        return;
    mutateFleetStatus([&](auto &m) {
        for (const auto &id : gone)
            m.remove(id);
    });
    mutateFleetProjects([&](QList<FleetProject> &l) {
        l.removeIf([&](const FleetProject &p) { return gone.contains(p.id); });
    });
}
