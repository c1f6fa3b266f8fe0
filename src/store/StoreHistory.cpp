// Conversation history: sending text under a temporary id, opening a
// conversation (newest page, without holes), paging older history, and the media
// URLs of the primary server.
#include "store/HistoryMerge.h"
#include "store/Store.h"

#include "store/StoreSignInSupport.h"

#include "models/Config.h"
#include "models/IDCodec.h"
#include "util/Timing.h"

#include <QJsonObject>

#include <algorithm>

namespace {

constexpr qint64 pageSize = 50;
// Pages fetched before the newest one to close a gap, at most.
constexpr int holePages = 20;

std::optional<qint64> newestPositive(const QList<Message> &list)
{
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (it->id > 0)
            return it->id;
    return std::nullopt;
}

std::optional<qint64> oldestPositive(const QList<Message> &list)
{
    for (const auto &m : list)
        if (m.id > 0)
            return m.id;
    return std::nullopt;
}

QString baseText(const Api &client)
{
    QString t = client.base.toString(QUrl::FullyEncoded);
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t;
}

} // namespace

void Store::setLastErrorFrom(std::exception_ptr e)
{
    setLastError(SignIn::describe(e));
}

bool Store::sameSession(quint64 session, qint64 server, quint64 generation) const
{
    return sessionCounter == session && serverGeneration.value(server) == generation;
}

// --- sending ---------------------------------------------------------------------------------

bool Store::canSendTo(qint64 chatId) const { return route(chatId).has_value() && me().has_value(); }

QCoro::Task<bool> Store::sendMessage(qint64 chatId, QString text, std::optional<Message> replyTo, bool priority)
{
    if (!canSendTo(chatId))
        co_return false;
    const auto r = route(chatId);
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const quint64 gen = serverGeneration.value(r->server);

    const QString body = priority ? Config::ccPriorityPrefix + text : text;
    const qint64 tempId = nextTempId();
    setNextTempId(tempId - 1);

    Message copy;
    copy.id = tempId;
    copy.chatId = chatId;
    copy.senderId = me()->id;
    copy.senderName = me()->username;
    copy.text = body;
    if (replyTo)
        copy.replyTo = ReplySnippet{replyTo->id, replyTo->senderId, replyTo->senderName, replyTo->text};
    copy.createdAt = Timing::instance().nowMs();
    copy.isPending = true;

    // The last message before the copy, put back when the send fails.
    std::optional<Message> formerLast;
    for (const auto &c : chats())
        if (c.id == chatId) {
            formerLast = c.lastMessage;
            break;
        }

    editHistory(chatId, [&](QList<Message> &list) -> HistoryEdit {
        list.append(copy);
        return {HistoryEdit::Inserted, 0, list.size() - 1, 1};
    });
    updateChatLast(copy);
    bumpUserActivity(chatId, copy.createdAt);
    for (const auto &c : chats())
        if (c.id == chatId) {
            if (isClaudeSessionChat(c))
                markOptimisticWorking(chatId, copy.createdAt);
            break;
        }

    std::optional<qint64> replyRaw;
    if (replyTo)
        replyRaw = IDCodec::decode(replyTo->id).real;

    Message stored;
    try {
        stored = co_await r->api.send(r->real, body, replyRaw);
    } catch (...) {
        if (!self || !self->sameSession(session, r->server, gen))
            co_return false;
        removeMessage(chatId, tempId);
        // A message that never reached a server is never a conversation's last message.
        for (qsizetype i = 0; i < chats().size(); ++i) {
            if (chats()[i].id != chatId)
                continue;
            if (chats()[i].lastMessage && chats()[i].lastMessage->id == tempId) {
                mutateChats([&](ChatList &list) {
                    list[i].lastMessage = formerLast;
                    list.stableSort([](const ChatSummary &a, const ChatSummary &b) {
                        return a.activityAt() > b.activityAt();
                    });
                });
            }
            break;
        }
        setLastErrorFrom(std::current_exception());
        co_return false;
    }
    if (!self || !self->sameSession(session, r->server, gen))
        co_return false;
    remap(stored, r->server);
    removeMessage(chatId, tempId);
    upsertMessage(stored);
    updateChatLast(stored);
    if (priority) {
        co_await ccStopSession(chatId);
        if (!self || !self->sameSession(session, r->server, gen))
            co_return true;
    }
    if (r->server != 0)
        burstRefreshExtra(chatId);
    co_return true;
}

QCoro::Task<> Store::ccStopSession(qint64 chatId)
{
    QJsonObject extra;
    extra.insert(QStringLiteral("chatId"), chatId);
    co_await ccRequest(QStringLiteral("stop"), QString(), extra);
}

// --- opening and paging ------------------------------------------------------------------------

QCoro::Task<Store::NewestPages> Store::fetchNewestPages(Api client, qint64 rawChat, qint64 server,
                                                        std::optional<qint64> newestStored)
{
    QPointer<Store> self = this;
    NewestPages out;
    QList<Message> page = co_await client.messages(rawChat, std::nullopt, pageSize);
    if (!self)
        co_return out;
    for (auto &m : page)
        remap(m, server);
    out.newestFull = page.size() >= pageSize;
    out.messages = page;
    auto reaches = [&](const QList<Message> &p) {
        return std::any_of(p.begin(), p.end(), [&](const Message &m) { return m.id > 0 && m.id <= *newestStored; });
    };
    if (!newestStored || !out.newestFull || reaches(page))
        co_return out;
    // A gap between the stored history and the newest page: walk back until they meet.
    for (int n = 0;; ++n) {
        if (n == holePages) {
            out.complete = false;
            co_return out;
        }
        const auto oldest = oldestPositive(out.messages);
        if (!oldest)
            co_return out;
        QList<Message> older = co_await client.messages(rawChat, IDCodec::decode(*oldest).real, pageSize);
        if (!self)
            co_return out;
        for (auto &m : older)
            remap(m, server);
        QSet<qint64> have;
        for (const auto &m : out.messages)
            have.insert(m.id);
        older.removeIf([&](const Message &m) { return have.contains(m.id); });
        const bool last = reaches(older) || older.size() < pageSize;
        out.messages = older + out.messages;
        if (last)
            co_return out;
    }
}

QCoro::Task<> Store::repairStaleHistory(qint64 chatId, quint64 session)
{
    if (!staleHistories.contains(chatId) || !messages().contains(chatId))
        co_return;
    const auto r = route(chatId);
    if (!r)
        co_return;
    QPointer<Store> self = this;
    const Api c = r->api;
    const bool read = co_await rereadHistory(c, chatId, session, false);
    if (!self)
        co_return;
    // A failed re-read leaves the history stale: it is tried again shortly.
    if (!read && sessionCounter == session && staleHistories.contains(chatId))
        retryReread(chatId, session);
}

QCoro::Task<> Store::openConversation(qint64 chatId)
{
    QPointer<Store> self = this;
    const qint64 server = IDCodec::serverId(chatId);
    if (server < 0)
        co_return;
    if (server != 0) {
        // A history held through a gap in its server's link is read again over its whole
        // range (edits and deletions of older messages included) before its newest end.
        // A history held through a gap in its server's link is read again over its whole
        // range (edits and deletions of older messages included) before its newest end.
        co_await repairStaleHistory(chatId, sessionCounter);
        if (!self)
            co_return;
        co_await refreshExtraConversation(chatId);
        if (!self)
            co_return;
        if (const auto r = route(chatId)) {
            const quint64 session = sessionCounter;
            const quint64 gen = serverGeneration.value(r->server);
            std::optional<ClaudeStatusResponse> status;
            try {
                status = co_await r->api.claudeStatus(r->real);
            } catch (...) {
            }
            if (!self || !self->sameSession(session, r->server, gen))
                co_return;
            if (status)
                applyClaudeStatus(chatId, status->status, r->server);
        }
    } else {
        const auto client = api();
        if (!client)
            co_return;
        const quint64 session = sessionCounter;
        const quint64 gen = serverGeneration.value(0);
        std::optional<ClaudeStatusResponse> status;
        try {
            status = co_await client->claudeStatus(chatId);
        } catch (...) {
        }
        if (!self || !self->sameSession(session, 0, gen))
            co_return;
        if (status)
            applyClaudeStatus(chatId, status->status, 0);

        const auto stored = messages().constFind(chatId);
        if (stored != messages().constEnd() && staleHistories.contains(chatId)) {
            // The history may have missed messages while the link was down, anywhere in
            // its range: the whole range is read again, not only the newest end.
            const Api c = *client;
            const bool read = co_await rereadHistory(c, chatId, session, true);
            if (!self)
                co_return;
            // A failed re-read leaves the history stale: it is tried again shortly.
            if (!read) {
                if (sessionCounter == session && staleHistories.contains(chatId))
                    retryReread(chatId, session);
                co_return;
            }
        } else {
            const std::optional<qint64> newestStored =
                stored == messages().constEnd() ? std::nullopt : newestPositive(*stored);
            const QList<Message> before = stored == messages().constEnd() ? QList<Message>() : *stored;
            const quint64 gaps = linkGaps.value(0);
            // Events for a conversation without history are kept until its first page is stored.
            const bool firstLoad = stored == messages().constEnd();
            const quint64 token = firstLoad ? FirstLoads::begin(firstLoads, chatId) : 0;
            beginRemovalWatch(chatId);
            NewestPages fetched;
            try {
                fetched = co_await fetchNewestPages(*client, chatId, 0, newestStored);
            } catch (...) {
                if (self) {
                    endRemovalWatch(chatId);
                    if (firstLoad)
                        endFirstLoad(chatId, token, false);
                }
                if (self && self->sameSession(session, 0, gen))
                    setLastErrorFrom(std::current_exception());
                co_return;
            }
            if (!self)
                co_return;
            const QSet<qint64> removed = endRemovalWatch(chatId);
            if (!sameSession(session, 0, gen)) {
                if (firstLoad)
                    endFirstLoad(chatId, token, false);
                co_return;
            }
            for (const auto &m : fetched.messages)
                captureCCMarkers(m);
            const QList<Message> current = messages().value(chatId);
            // Events applied while the pages were on their way are newer than the pages.
            if (!current.isEmpty())
                fetched.messages = withLiveChanges(before, current, std::move(fetched.messages), removed);
            QList<Message> next = current;
            if (current.isEmpty()) {
                next = fetched.messages;
            } else if (!fetched.complete) {
                // The gap was too wide to close: keep what was fetched and what arrived after
                // it while the pages were read; older pages load again on demand. Unsent
                // copies stay last.
                next = fetched.messages;
                const qint64 top = newestPositive(next).value_or(0);
                QSet<qint64> held;
                for (const auto &m : before)
                    held.insert(m.id);
                for (const auto &m : current)
                    if (m.id > top && !held.contains(m.id))
                        next.append(m);
                for (const auto &m : current)
                    if (m.id <= 0)
                        next.append(m);
            } else {
                // The pages were read from the newest end: what was held before them and is
                // above them is gone from the server.
                QSet<qint64> held;
                for (const auto &m : before)
                    held.insert(m.id);
                next = mergeFetchedRun(current, fetched.messages, !fetched.newestFull, &held);
            }
            const bool wasMissing = !messages().contains(chatId);
            if (next != current || wasMissing)
                editHistory(chatId, [&](QList<Message> &list) -> HistoryEdit {
                    list = next;
                    return {HistoryEdit::Rewritten};
                });
            if (firstLoad)
                endFirstLoad(chatId, token, wasMissing);
            const bool more = fetched.newestFull || !fetched.complete;
            mutateHasMore([&](auto &h) { h.insert(chatId, more); });
            if (linkGaps.value(0) == gaps) {
                if (wasMissing)
                    staleHistories.remove(chatId);
            } else {
                // A new socket while the pages were on their way: messages sent between the
                // sockets may be missing, so the whole held range is read again.
                staleHistories.insert(chatId);
                const Api c = *client;
                const bool read = co_await rereadHistory(c, chatId, session, true);
                if (!self)
                    co_return;
                if (!read) {
                    if (sessionCounter == session && staleHistories.contains(chatId))
                        retryReread(chatId, session);
                    co_return;
                }
            }
        }
    }
    bumpUserActivity(chatId, std::nullopt);
    refreshGlobalDeploy();
    co_await ensureVisibleLoaded(chatId);
}

int Store::visibleMessageCount(qint64 chatId) const
{
    const auto list = messages().constFind(chatId);
    if (list == messages().constEnd())
        return 0;
    // Prompts still queued for the agent are hidden from the timeline, so they do not count.
    static const QString pending = QStringLiteral("pending");
    return int(std::count_if(list->begin(), list->end(), [&](const Message &m) {
        return !m.isCCControl() && !m.isCCWorking() && ccStatus(m) != pending;
    }));
}

QCoro::Task<> Store::ensureVisibleLoaded(qint64 chatId)
{
    QPointer<Store> self = this;
    if (!hasMore().value(chatId, false) || visibleMessageCount(chatId) != 0)
        co_return;
    for (int attempts = 1;; ++attempts) {
        const qsizetype before = messages().value(chatId).size();
        co_await loadOlder(chatId);
        if (!self)
            co_return;
        if (messages().value(chatId).size() == before)
            co_return;
        if (!hasMore().value(chatId, false) || visibleMessageCount(chatId) != 0 || attempts >= 20)
            co_return;
    }
}

void Store::mergeOlderPage(qint64 chatId, QList<Message> page)
{
    if (page.isEmpty())
        return;
    qint64 newestInPage = 0;
    for (const auto &m : page)
        newestInPage = std::max(newestInPage, m.id);
    editHistory(chatId, [&](QList<Message> &list) -> HistoryEdit {
        // Positive ids run ascending, so a repeated id can only sit in the oldest part.
        QSet<qint64> have;
        for (const auto &m : list) {
            if (m.id > newestInPage)
                break;
            have.insert(m.id);
        }
        page.removeIf([&](const Message &m) { return have.contains(m.id); });
        for (qsizetype i = page.size(); i-- > 0;)
            list.prepend(std::move(page[i]));
        return {HistoryEdit::Inserted, 0, 0, page.size()};
    });
}

QCoro::Task<> Store::loadOlder(qint64 chatId)
{
    const qint64 server = IDCodec::serverId(chatId);
    if (server < 0)
        co_return;
    if (server != 0) {
        co_await loadOlderExtra(chatId);
        co_return;
    }
    if (loadingOlder().contains(chatId) || !hasMore().value(chatId, false))
        co_return;
    const auto client = api();
    if (!client)
        co_return;
    const auto oldest = oldestPositive(messages().value(chatId));
    if (!oldest)
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const quint64 gen = serverGeneration.value(0);
    mutateLoadingOlder([&](auto &s) { s.insert(chatId); });
    QList<Message> page;
    bool ok = true;
    try {
        page = co_await client->messages(chatId, *oldest, pageSize);
    } catch (...) {
        ok = false;
        if (self && self->sameSession(session, 0, gen))
            setLastErrorFrom(std::current_exception());
    }
    if (!self)
        co_return;
    // The page joins the history only where it was asked for: when the history was
    // replaced meanwhile, its oldest message is another one and the page would leave a hole.
    if (ok && sameSession(session, 0, gen) && oldestPositive(messages().value(chatId)) == oldest) {
        const bool more = page.size() >= pageSize;
        mergeOlderPage(chatId, std::move(page));
        mutateHasMore([&](auto &h) { h.insert(chatId, more); });
    }
    mutateLoadingOlder([&](auto &s) { s.remove(chatId); });
}

QCoro::Task<> Store::loadOlderExtra(qint64 chatId)
{
    if (!hasMore().value(chatId, false) || loadingOlder().contains(chatId))
        co_return;
    const auto r = route(chatId);
    if (!r || r->server == 0)
        co_return;
    const auto oldest = oldestPositive(messages().value(chatId));
    if (!oldest)
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const quint64 gen = serverGeneration.value(r->server);
    mutateLoadingOlder([&](auto &s) { s.insert(chatId); });
    std::optional<QList<Message>> page;
    try {
        page = co_await r->api.messages(r->real, IDCodec::decode(*oldest).real, pageSize);
    } catch (...) {
    }
    if (!self)
        co_return;
    if (page && sameSession(session, r->server, gen) && oldestPositive(messages().value(chatId)) == oldest) {
        for (auto &m : *page)
            remap(m, r->server);
        const bool more = page->size() >= pageSize;
        mergeOlderPage(chatId, std::move(*page));
        mutateHasMore([&](auto &h) { h.insert(chatId, more); });
    }
    mutateLoadingOlder([&](auto &s) { s.remove(chatId); });
}

// --- media URLs -----------------------------------------------------------------------------

std::optional<QUrl> Store::mediaURL(const MediaInfo &media) const
{
    return absoluteURL(media.url);
}

std::optional<QUrl> Store::absoluteURL(const std::optional<QString> &text) const
{
    if (!text)
        return std::nullopt;
    QString full;
    if (text->startsWith(QLatin1String("http://")) || text->startsWith(QLatin1String("https://"))) {
        full = *text;
    } else {
        const auto client = api();
        if (!client)
            return std::nullopt;
        full = absolutizeMediaPath(*text, baseText(*client));
    }
    const QUrl url(full, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}
