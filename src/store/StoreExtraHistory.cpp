// An extra server's conversation kept current over REST while its socket is
// down: the newest-page merge, and the short burst of refreshes after a send.
#include "store/Store.h"

#include "models/IDCodec.h"
#include "util/Timing.h"

#include <algorithm>
#include <limits>

namespace {

// Whether entries [from, to) hold ascending positive ids, the order every merge keeps.
bool inOrder(const QList<Message> &list, qsizetype from, qsizetype to)
{
    // The entry at from is not compared with the one before it, so a caller that cares about that
    // join must start one entry earlier. An empty range is in order.
    for (qsizetype i = from; i < to; ++i)
        if (list[i].id <= 0 || (i > from && list[i - 1].id >= list[i].id))
            return false;
    return true;
}

} // namespace

qint64 Store::mergeNewestPage(qint64 chatId, const QList<Message> &page, bool complete, bool more)
{
    // The oldest sent id of the page. It stays at the maximum when the page has none, so a
    // complete but empty page replaces nothing.
    qint64 boundary = std::numeric_limits<qint64>::max();
    for (const auto &m : page)
        if (m.id > 0) {
            boundary = m.id;
            break;
        }
    const auto stored = messages().constFind(chatId);
    qsizetype sent = 0;
    qsizetype keep = 0;
    bool inPlace = stored != messages().constEnd();
    if (inPlace) {
        const QList<Message> &list = *stored;
        sent = list.size();
        // Unsent copies have ids of zero or below and sit at the tail; sent becomes the number of
        // rows before them.
        while (sent > 0 && list[sent - 1].id <= 0)
            --sent;
        // Example: with 10, 20, 30, 40, -1 stored and a complete page 30, 40, 50, sent is 4, the
        // boundary is 30 and keep is 2, giving 10, 20, 30, 40, 50, -1. An incomplete page leaves
        // keep at 0, since there may be a gap between it and the older rows.
        if (complete) {
            keep = sent;
            while (keep > 0 && list[keep - 1].id >= boundary)
                --keep;
        }
        // The part replaced and its older neighbour; the rest keeps the order by construction.
        inPlace = inOrder(list, std::max<qsizetype>(keep - 1, 0), sent);
    }
    if (inPlace) {
        // The stored messages from the page's oldest on (all of them for an incomplete
        // fetch) give way to the page; older ones and the unsent copies stay.
        const QList<Message> &list = *stored;
        // An identical page causes no edit at all, so repeated refreshes of a quiet conversation
        // leave the history alone.
        const bool same = sent - keep == page.size() && std::equal(page.cbegin(), page.cend(), list.cbegin() + keep);
        if (!same)
            editHistory(chatId, [&](QList<Message> &list) -> HistoryEdit {
                const qsizetype old = sent - keep;
                const qsizetype common = std::min(old, page.size());
                // Overwrites the rows both sides have, then inserts or removes only the
                // difference, which shifts the unsent tail without rewriting it. In the example
                // above two rows are overwritten and one is inserted.
                for (qsizetype i = 0; i < common; ++i)
                    list[keep + i] = page[i];
                if (page.size() > common) {
                    list.insert(keep + common, page.size() - common, Message());
                    for (qsizetype i = common; i < page.size(); ++i)
                        list[keep + i] = page[i];
                } else if (old > common) {
                    list.remove(keep + common, old - common);
                }
                // Reports the first row, the old count and the new count. followHistoryEdit drops
                // its deploy memo for this kind, so the history is read again when next asked.
                return {HistoryEdit::Replaced, 0, keep, old, page.size()};
            });
    } else {
        // No stored history, or one out of order: rows are picked by id instead of position, and
        // the list is built anew as older rows, page, unsent copies.
        const QList<Message> current = messages().value(chatId);
        QList<Message> next;
        next.reserve(current.size() + page.size());
        if (complete)
            for (const auto &m : current)
                if (m.id > 0 && m.id < boundary)
                    next.append(m);
        next.append(page);
        for (const auto &m : current)
            if (m.id <= 0)
                next.append(m);
        // A conversation without a history is written even when the result is empty.
        if (next != current || !messages().contains(chatId))
            editHistory(chatId, [&](QList<Message> &list) -> HistoryEdit {
                list = next;
                return {HistoryEdit::Rewritten};
            });
    }
    mutateHasMore([&](auto &h) { h.insert(chatId, more); });
    return boundary;
}

QCoro::Task<> Store::refreshExtraConversation(qint64 chatId)
{
    const auto r = route(chatId);
    // Server 0 and conversations without a route are turned away here.
    if (!r || r->server == 0)
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    // Taken before the first await and compared after each one, so a reply that belongs to an
    // earlier session or connection is dropped instead of merged.
    const quint64 gen = serverGeneration.value(r->server);
    std::optional<qint64> newestStored;
    if (const auto stored = messages().constFind(chatId); stored != messages().constEnd())
        for (auto it = stored->crbegin(); it != stored->crend(); ++it)
            if (it->id > 0) {
                newestStored = it->id;
                break;
            }
    NewestPages fetched;
    try {
        fetched = co_await fetchNewestPages(r->api, r->real, r->server, newestStored);
    } catch (...) {
        // A failed fetch leaves the history, summary and preview as they were.
        co_return;
    }
    if (!self || !sameSession(session, r->server, gen))
        co_return;
    const QList<Message> &page = fetched.messages;
    for (const auto &m : page)
        captureCCMarkers(m);

    // Older messages are assumed to exist when the newest page came back full or the fetch did not
    // reach the stored rows.
    const qint64 boundary = mergeNewestPage(chatId, page, fetched.complete, fetched.newestFull || !fetched.complete);

    auto lastOf = [&](auto &&pred) -> std::optional<Message> {
        for (auto it = page.crbegin(); it != page.crend(); ++it)
            if (it->id > 0 && pred(*it))
                return *it;
        return std::nullopt;
    };
    if (const auto last = lastOf([](const Message &m) { return !m.isCCControl(); })) {
        // The index is valid only until the sort inside the edit moves the rows, hence the break
        // right after it.
        for (qsizetype i = 0; i < chats().size(); ++i) {
            if (chats()[i].id != chatId)
                continue;
            mutateChats([&](ChatList &list) {
                list[i].lastMessage = *last;
                list.stableSort([](const ChatSummary &a, const ChatSummary &b) {
                    return a.activityAt() > b.activityAt();
                });
            });
            break;
        }
    }
    // A preview within the page's range but absent from the page no longer exists on the server.
    // For a page 30, 40, 50 a preview of 45 is removed, while 20 is older than the page and stays.
    // This comes before the page's own newest visible message is cached.
    if (const auto preview = visiblePreview().constFind(chatId); preview != visiblePreview().constEnd()) {
        const qint64 shown = preview->id;
        if (shown >= boundary && std::none_of(page.begin(), page.end(), [&](const Message &m) { return m.id == shown; }))
            mutateVisiblePreview([&](auto &p) { p.remove(chatId); });
    }
    cacheVisiblePreview(lastOf([](const Message &m) { return !m.isCCControl() && !m.isCCWorking(); }));
    if (const auto human = lastOf([this](const Message &m) { return !m.isCCControl() && !isBotUser(m.senderId); }))
        bumpUserActivity(chatId, human->createdAt);
    refreshGlobalDeploy();
    notifyDeployReadyIfNeeded(chatId);
    const bool selected = selectedChatId() == chatId;
    // Read marks only while the user can see the conversation.
    if (selected && appActive())
        markRead(chatId);
    // Typing marks are fetched only while the socket is down. The awaited call needs the same
    // checks as the first one.
    if (selected && !extraWSConnected().value(r->server, false)) {
        const QList<TypingUser> users = co_await r->api.fetchTyping(r->real, Store::deviceId());
        if (!self || !sameSession(session, r->server, gen))
            co_return;
        const QDateTime now = Timing::instance().now();
        QHash<qint64, QDateTime> marks;
        for (const auto &u : users)
            marks.insert(mapUserId(u.userId, r->server), now);
        // Replaces the conversation's whole set, so a user missing from the reply stops typing and
        // an empty reply clears the marks.
        mutateTyping([&](auto &t) { t.insert(chatId, marks); });
    }
}

void Store::burstRefreshExtra(qint64 chatId)
{
    const qint64 server = IDCodec::serverId(chatId);
    if (server <= 0 || extraWSConnected().value(server, false))
        return;
    // Not awaited: the task runs on by itself and guards its own use of the store.
    burstTask(chatId);
}

QCoro::Task<> Store::burstTask(qint64 chatId)
{
    QPointer<Store> self = this;
    const qint64 server = IDCodec::serverId(chatId);
    const quint64 session = sessionCounter;
    const quint64 gen = serverGeneration.value(server);
    // Each delay counts from the end of the previous refresh, so the refreshes start at about 0,
    // 400, 1300 and 2800 ms, plus the time the fetches take.
    for (const int delay : {0, 400, 900, 1500}) {
        if (delay > 0)
            co_await Timing::instance().sleep(Timing::ms(delay));
        // Leaving the conversation ends the burst, as does a new session or connection.
        if (!self || !self->sameSession(session, server, gen) || self->selectedChatId() != chatId)
            co_return;
        co_await self->refreshExtraConversation(chatId);
    }
}
