// Conversation kinds (Saved Messages, agent sessions, AI channels), presence,
// and the conversation list's per-row readers: the newest visible message and
// the time of the last human activity.
#include "store/Store.h"

#include "models/IDCodec.h"
#include "util/Format.h"
#include "util/Localization.h"
#include "util/Timing.h"

namespace {

// Unlike previewable, this lets unsent copies with negative ids through, so a message still being
// sent can be the newest one shown.
bool visible(const Message &m)
{
    return !m.isCCControl() && !m.isCCWorking();
}

} // namespace

// Compares without regard to case and tries the own account first, so it is found even when the
// user list lacks it.
std::optional<User> Store::user(const QString &named) const
{
    const QString name = named.toLower();
    if (me() && me()->username.toLower() == name)
        return me();
    for (const auto &u : users())
        if (u.username.toLower() == name)
            return u;
    return std::nullopt;
}

// The agent counts as online whatever the presence set says.
bool Store::isOnline(qint64 userId) const
{
    if (agentId() && *agentId() == userId)
        return true;
    return onlineUserIds().contains(userId);
}

// Wider than isOnline: a user seen less than two minutes ago still counts. 119999 ms ago passes,
// 120000 does not. A missing or non-positive time means never seen.
bool Store::isConnected(const User &u) const
{
    if (isOnline(u.id))
        return true;
    if (!u.lastSeen || *u.lastSeen <= 0)
        return false;
    return Timing::instance().nowMs() - *u.lastSeen < 120000;
}

QString Store::presenceText(const User &u) const
{
    if (isOnline(u.id))
        return L(QStringLiteral("Online"));
    if (!u.lastSeen || *u.lastSeen <= 0)
        return L(QStringLiteral("Offline"));
    return L(QStringLiteral("Last seen")) + QLatin1Char(' ')
        + Fmt::seenAgo(QDateTime::fromMSecsSinceEpoch(*u.lastSeen, Qt::UTC));
}

// Decides by the members: a direct conversation, not Saved Messages, with somebody besides the own
// account and the agent. Where the server's bots are known, one of those others must be a bot.
bool Store::isClaudeSessionChat(const ChatSummary &chat) const
{
    if (chat.isGroup() || isSavedMessages(chat))
        return false;
    const auto others = [&](const User &m) {
        return !(me() && m.id == me()->id) && !(agentId() && m.id == *agentId());
    };
    if (std::none_of(chat.members.cbegin(), chat.members.cend(), others))
        return false;
    // Where the server's bot users are known, a direct conversation with a person
    // is no agent session: one of the other members must be a bot.
    const qint64 server = IDCodec::serverId(chat.id);
    // Server 0 has a bot list of its own; the extra servers share one set, so an entry counts just
    // for the server its id encodes.
    bool botsKnown = server == 0 ? !botIds().isEmpty()
                                 : std::any_of(extraBotIds().cbegin(), extraBotIds().cend(),
                                               [&](qint64 id) { return IDCodec::serverId(id) == server; });
    // Without a bot list a person and a bot cannot be told apart, so the conversation is accepted.
    if (!botsKnown)
        return true;
    return std::any_of(chat.members.cbegin(), chat.members.cend(),
                       [&](const User &m) { return others(m) && isBotUser(m.id); });
}

// Matches the exact spelling, unlike user(), and gives nullopt while the user list does not hold
// that account.
std::optional<qint64> Store::claudeCodeUserId() const
{
    for (const auto &u : users())
        if (u.username == claudeCodeUsername)
            return u.id;
    return std::nullopt;
}

bool Store::isClaudeCodeChat(const ChatSummary &chat) const
{
    return std::any_of(chat.members.cbegin(), chat.members.cend(),
                       [](const User &m) { return m.username == claudeCodeUsername; });
}

QList<ChatSummary> Store::chatsOnServers(const QList<qint64> &servers) const
{
    QList<ChatSummary> out;
    for (const auto &c : chats()) {
        if (!servers.contains(IDCodec::serverId(c.id)) || !isClaudeSessionChat(c))
            continue;
        // isClaudeSessionChat also accepts conversations on servers whose bots are unknown; this
        // test keeps just those with a known bot.
        if (std::any_of(c.members.cbegin(), c.members.cend(), [&](const User &m) { return isBotUser(m.id); }))
            out.append(c);
    }
    return out;
}

// Tries the loaded history from its newest end, then the cached preview, then the last message of
// the list's summary. Control and working messages are skipped in the history and the summary.
std::optional<Message> Store::latestVisibleMessage(qint64 chatId) const
{
    const auto cached = visiblePreview().constFind(chatId);
    const bool hasCached = cached != visiblePreview().constEnd();
    if (const auto history = messages().constFind(chatId); history != messages().constEnd()) {
        for (auto it = history->crbegin(); it != history->crend(); ++it) {
            if (!visible(*it))
                continue;
            // The cache wins when it holds a different, strictly newer message, as when the
            // history is behind: cached at 500 beats 400. For the same id or an equal time the
            // history's copy is returned.
            if (hasCached && cached->id != it->id && it->createdAt < cached->createdAt)
                return *cached;
            return *it;
        }
    }
    if (hasCached)
        return *cached;
    if (const ChatSummary *c = findChat(chatId); c && c->lastMessage && visible(*c->lastMessage))
        return *c->lastMessage;
    return std::nullopt;
}

// Falls back in steps: the recorded time, the newest human message in the loaded history, then the
// summary's own activity, which may stem from a bot.
qint64 Store::userActivityAt(const ChatSummary &chat) const
{
    if (const auto it = userActivity().constFind(chat.id); it != userActivity().constEnd())
        return *it;
    if (const auto history = messages().constFind(chat.id); history != messages().constEnd())
        for (auto it = history->crbegin(); it != history->crend(); ++it)
            if (it->id > 0 && !it->isCCControl() && !isBotUser(it->senderId))
                return it->createdAt;
    return chat.activityAt();
}

QString Store::previewText(qint64 chatId) const
{
    const auto m = latestVisibleMessage(chatId);
    return m ? m->displayText() : QString();
}

// Handles a conversation whose last message is from a bot or is a control message, so that the
// last human one lies somewhere behind it. Queues a lookup unless the answer is already known or
// was asked for.
void Store::resolveBuriedUserActivity(const ChatSummary &chat)
{
    if (!chat.lastMessage)
        return;
    const Message &last = *chat.lastMessage;
    if (!isBotUser(last.senderId) && !last.isCCControl())
        return;  // the caller raises the activity with that message itself
    // The human message sought is older than the last one, so it could not raise a time that
    // already reaches it.
    if (userActivity().value(chat.id, 0) >= last.createdAt)
        return;
    if (const auto it = buriedActivityResolved().constFind(chat.id);
        it != buriedActivityResolved().constEnd() && *it == last.id)
        return;
    // Recorded before the lookup starts: a second call for this last message starts nothing.
    mutateBuriedActivityResolved([&](auto &b) { b.insert(chat.id, last.id); });
    // A bootstrap can bury many conversations at once: their lookups run one after
    // another, from the next turn of the event loop, so the merge is not held up by
    // starting requests and the server is not asked for all of them together.
    const auto r = route(chat.id);
    if (!r)
        return;
    // Session and generation are noted at queueing time, so a job that waited across a sign-out or
    // server change is dropped when its turn comes.
    m_lookBacks.append({chat.id, sessionCounter, serverGeneration.value(r->server)});
    // A drain under way picks up the new job itself; a second one would run lookups side by side.
    if (m_lookingBack)
        return;
    m_lookingBack = true;
    QMetaObject::invokeMethod(this, [this] { drainLookBacks(); }, Qt::QueuedConnection);
}

QCoro::Task<> Store::drainLookBacks()
{
    QPointer<Store> self = this;
    // Jobs added during a lookup are found by the next test. No wait lies between the last empty
    // test and clearing the flag, so a job cannot slip in unseen.
    while (self && !m_lookBacks.isEmpty()) {
        const LookBack next = m_lookBacks.takeFirst();
        co_await lookBackTask(next);
    }
    if (self)
        m_lookingBack = false;
}

QCoro::Task<> Store::lookBackTask(LookBack job)
{
    QPointer<Store> self = this;
    const qint64 chatId = job.chatId;
    const auto r = route(chatId);
    if (!r || !sameSession(job.session, r->server, job.generation))
        co_return;
    const quint64 session = job.session;
    const quint64 generation = job.generation;
    std::optional<QList<Message>> page;
    try {
        // A failed request leaves `page` empty and the activity as it was. The same holds when
        // none of these up to 50 messages is from a human.
        page = co_await r->api.messages(r->real, std::nullopt, 50);
    } catch (...) {
    }
    if (!self || !page || self->sessionCounter != session || self->serverGeneration.value(r->server) != generation)
        co_return;
    for (auto it = page->rbegin(); it != page->rend(); ++it) {
        // Comes before the tests because the bot sets hold ids in the store's form, with the
        // server encoded, while the reply has raw ones.
        remap(*it, r->server);
        if (it->id > 0 && !it->isCCControl() && !isBotUser(it->senderId)) {
            // Raises the time and does not lower it, so a newer message that arrived during the
            // request keeps its place.
            bumpUserActivity(chatId, it->createdAt);
            co_return;
        }
    }
}
