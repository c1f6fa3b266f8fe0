// Conversation history services: merging a message into a loaded history, the
// list preview and last message, removals, and the history fetches that the
// resynchronisation starts. The messaging screens build on these.
#include "store/Store.h"
#include "util/ListMove.h"
#include "util/MemoryRelease.h"
#include "util/Timing.h"
#include "util/TurnPacer.h"

#include "models/IDCodec.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

// How many first pages the prefetch reads at once.
constexpr qsizetype kPrefetchReaders = 4;

bool previewable(const Message &m)
{
    return m.id > 0 && !m.isCCControl() && !m.isCCWorking();
}

// Whether a held history leaves out `m`, a message it may lack. One older than every
// server message it holds (an edit in the part not loaded yet) comes with the older
// pages, as the server has it then; put in front, it would end the held range below a
// gap that paging back never fills. A history without a server message yet (made by a
// send) takes no edit of a message it lacks, which is older than anything it will hold.
bool outsideHeldRange(const QList<Message> &list, const Message &m, bool edit)
{
    if (m.id <= 0)
        return false;
    const auto firstSent = std::find_if(list.cbegin(), list.cend(), [](const Message &x) { return x.id > 0; });
    if (firstSent == list.cend() ? !edit : m.id > firstSent->id)
        return false;
    return std::none_of(list.cbegin(), list.cend(), [&](const Message &x) { return x.id == m.id; });
}

} // namespace

void Store::upsertMessage(const Message &m)
{
    mergeMessage(m, false);
}

void Store::mergeMessage(const Message &m, bool edit)
{
    captureCCMarkers(m);
    // A first load of this conversation takes the event even while a history is held:
    // should a resync drop that history before the load's page is stored, the page,
    // read before the event, gets it applied.
    FirstLoads::keep(firstLoads, m.chatId, {m, 0});
    const auto held = messages().constFind(m.chatId);
    if (held == messages().constEnd() || outsideHeldRange(*held, m, edit))
        return;
    editHistory(m.chatId, [&](QList<Message> &list) -> HistoryEdit {
        // Positive ids run ascending with the unsent copies after them, so a message
        // newer than every stored one goes in before the copies without a search.
        qsizetype sent = list.size();
        while (sent > 0 && list[sent - 1].id < 0)
            --sent;
        if (m.id > 0 && (sent == 0 || list[sent - 1].id < m.id)) {
            list.insert(sent, m);
            return {HistoryEdit::Inserted, 0, sent, 1};
        }
        if (m.id > 0) {
            const auto end = list.cbegin() + sent;
            const auto at = std::lower_bound(list.cbegin(), end, m.id,
                                             [](const Message &x, qint64 id) { return x.id < id; });
            if (at != end && at->id == m.id) {
                const qsizetype i = at - list.cbegin();
                list[i] = m;
                return {HistoryEdit::Changed, 0, i, 1};
            }
        }
        // Not where the order puts it: look through all of them before adding it.
        for (qsizetype i = list.size(); i-- > 0;) {
            if (list[i].id == m.id) {
                list[i] = m;
                return {HistoryEdit::Changed, 0, i, 1};
            }
        }
        // Ascending ids, unsent (negative) messages last.
        qsizetype pos = list.size();
        if (m.id > 0)
            while (pos > 0 && (list[pos - 1].id < 0 || list[pos - 1].id > m.id))
                --pos;
        list.insert(pos, m);
        return {HistoryEdit::Inserted, 0, pos, 1};
    });
}

void Store::updateChatLast(const Message &m)
{
    if (m.isCCControl())
        return;
    cacheVisiblePreview(m);
    const qsizetype at = chatRow(m.chatId);
    if (at < 0)
        return;
    const auto &last = chats()[at].lastMessage;
    if (last && last->createdAt > m.createdAt && last->id != m.id)
        return;
    mutateChats([&](ChatList &list) {
        ChatSummary &chat = list[at];
        chat.lastMessage = m;
        const qint64 activity = chat.activityAt();
        // The rest stays sorted newest first; put the conversation where a stable sort
        // would: `to` counts the other entries that stay before it. Read only: a
        // changing access would copy each summary a list model shares.
        const ChatList &read = list;
        qsizetype to = 0;
        while (to + 1 < read.size()) {
            const qint64 other = read[to < at ? to : to + 1].activityAt();
            if (other < activity || (to >= at && other == activity))
                break;
            ++to;
        }
        list.move(at, to);
        noteChatChange(m.chatId, at, to);
    });
}

void Store::endFirstLoad(qint64 chatId, quint64 token, bool stored)
{
    for (const FirstLoads::Event &e : FirstLoads::end(firstLoads, chatId, token, stored)) {
        if (e.message)
            upsertMessage(*e.message);
        else
            removeMessage(chatId, e.removedId);
    }
}

void Store::beginRemovalWatch(qint64 chatId)
{
    ++rereadRemovals[chatId].first;
}

QSet<qint64> Store::endRemovalWatch(qint64 chatId)
{
    const auto w = rereadRemovals.find(chatId);
    if (w == rereadRemovals.end())
        return {};
    QSet<qint64> removed = w->second;
    if (--w->first <= 0)
        rereadRemovals.erase(w);
    return removed;
}

void Store::removeMessage(qint64 chatId, qint64 id)
{
    if (const auto watch = rereadRemovals.find(chatId); watch != rereadRemovals.end())
        watch->second.insert(id);
    FirstLoads::keep(firstLoads, chatId, {std::nullopt, id});
    // A deleted pinned message leaves no pin behind, loaded history or not.
    if (const qsizetype at = chatRow(chatId); at >= 0) {
        const auto &pinned = chats()[at].pinnedMessage;
        if (pinned && pinned->id == id)
            mutateChats([&](ChatList &list) { list[at].pinnedMessage.reset(); });
    }
    const auto history = messages().constFind(chatId);
    if (history == messages().constEnd())
        return;
    for (qsizetype i = history->size(); i-- > 0;) {
        if ((*history)[i].id == id) {
            editHistory(chatId, [&](QList<Message> &list) -> HistoryEdit {
                list.remove(i);
                return {HistoryEdit::Removed, 0, i, 1};
            });
            break;
        }
    }
    const auto preview = visiblePreview().constFind(chatId);
    if (preview == visiblePreview().constEnd() || preview->id != id)
        return;
    std::optional<Message> replacement;
    const auto &list = messages()[chatId];
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (previewable(*it)) {
            replacement = *it;
            break;
        }
    }
    mutateVisiblePreview([&](auto &p) {
        if (replacement)
            p.insert(chatId, *replacement);
        else
            p.remove(chatId);
    });
}

void Store::refreshChatLastIfNeeded(const Message &m)
{
    if (const auto preview = visiblePreview().constFind(m.chatId);
        preview != visiblePreview().constEnd() && preview->id == m.id)
        cacheVisiblePreview(m);
    for (qsizetype i = 0; i < chats().size(); ++i) {
        if (chats()[i].id == m.chatId) {
            const ChatSummary &chat = chats()[i];
            const bool last = chat.lastMessage && chat.lastMessage->id == m.id && !(*chat.lastMessage == m);
            // The pinned copy follows an edit of its message too.
            const bool pinned = chat.pinnedMessage && chat.pinnedMessage->id == m.id && !(*chat.pinnedMessage == m);
            if (last || pinned)
                mutateChats([&](ChatList &list) {
                    if (last)
                        list[i].lastMessage = m;
                    if (pinned)
                        list[i].pinnedMessage = m;
                });
            return;
        }
    }
}

void Store::removeChat(qint64 chatId)
{
    if (std::any_of(chats().begin(), chats().end(), [&](const ChatSummary &c) { return c.id == chatId; }))
        mutateChats([&](ChatList &list) { list.removeIf([&](const ChatSummary &c) { return c.id == chatId; }); });
    if (messages().contains(chatId))
        mutateMessages([&](auto &all) { all.remove(chatId); });
    if (selectedChatId() == chatId)
        setSelectedChatId(std::nullopt);
    forgetControlCarrier(chatId);
}

void Store::cacheVisiblePreview(const std::optional<Message> &m)
{
    if (m)
        cacheVisiblePreview(*m);
}

void Store::cacheVisiblePreview(const Message &m)
{
    if (!previewable(m))
        return;
    const auto existing = visiblePreview().constFind(m.chatId);
    if (existing != visiblePreview().constEnd()) {
        if (existing->id != m.id && existing->createdAt > m.createdAt)
            return;
        if (*existing == m)
            return;
    }
    mutateVisiblePreview([&](auto &p) { p.insert(m.chatId, m); });
}

void Store::bumpUserActivity(qint64 chatId, std::optional<qint64> to)
{
    if (!to) {
        const auto history = messages().constFind(chatId);
        if (history == messages().constEnd())
            return;
        for (auto it = history->crbegin(); it != history->crend(); ++it) {
            if (it->id > 0 && !isBotUser(it->senderId) && !it->isCCControl()) {
                to = it->createdAt;
                break;
            }
        }
        if (!to)
            return;
    }
    if (*to <= userActivity().value(chatId, 0))
        return;
    mutateUserActivity([&](auto &u) { u.insert(chatId, *to); });
    // A burst of messages encodes the map once, when the settings are next synced.
    saveUserActivity();
}

void Store::captureCCMarkers(const Message &m)
{
    captureAllCCMarkers(m);
}

QCoro::Task<> Store::openChat(qint64 chatId)
{
    co_await openConversation(chatId);
}

// The first page of every conversation of the primary that holds no history (a
// resynchronisation lets them go), read by a few readers at once so that one slow page
// does not hold up the others. A page that fails, or that a newly registered socket may
// have overtaken, is read again after 2 and 4 s, then every 5 s, until each is held: a
// history that was held comes back within seconds of the server answering again, not at
// the next resynchronisation that gets through (which may itself fail, or come 15 s
// later). A newer run (the next resynchronisation's) or a new session ends it.
// The readers share one pacer: a request is started, and a page stored, in a turn of
// the event loop of its own, so a burst of replies never holds a frame back.
QCoro::Task<> Store::prefetchHistories()
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const quint64 run = ++prefetchRun;
    const auto current = [&] { return self && self->prefetchRun == run && self->sessionCounter == session; };
    // One reader: takes the next conversation from the pass's queue until it is empty, or
    // the run is over; true when a page was missed.
    const auto reader = [](QPointer<Store> self, std::shared_ptr<QList<qint64>> queue, Api client, quint64 run,
                           quint64 session, TurnPacer pacer) -> QCoro::Task<bool> {
        bool missed = false;
        const auto current = [&] { return self && self->prefetchRun == run && self->sessionCounter == session; };
        while (current() && !queue->isEmpty()) {
            const qint64 id = queue->takeFirst();
            if (self->messages().contains(id))
                continue;
            co_await pacer.next();
            if (!current())
                break;
            // Read meanwhile (the conversation was opened, or an event made it).
            if (self->messages().contains(id))
                continue;
            std::optional<QList<Message>> page;
            const quint64 gaps = self->linkGaps.value(0);
            const quint64 token = FirstLoads::begin(self->firstLoads, id);
            try {
                page = co_await client.messages(id, std::nullopt, 50);
            } catch (...) {
            }
            if (!self)
                co_return missed;
            if (page)
                co_await pacer.next();
            if (!self)
                co_return missed;
            if (page)
                for (const auto &m : *page)
                    self->captureCCMarkers(m);
            // A page read across a socket that is registered by now may lack messages no event
            // brings: it is read again. Read while no socket is registered, it is kept: the
            // next registration marks it stale like every history then held.
            const bool overtaken = self->linkGaps.value(0) != gaps && self->wsConnected();
            if (!page || self->messages().contains(id) || overtaken) {
                self->endFirstLoad(id, token, false);
                missed = missed || !self->messages().contains(id);
                continue;
            }
            const bool more = page->size() >= 50;
            self->editHistory(id, [&](QList<Message> &list) -> HistoryEdit {
                list = *page;
                return {HistoryEdit::Rewritten};
            });
            self->endFirstLoad(id, token, true);
            if (self->linkGaps.value(0) == gaps)
                self->staleHistories.remove(id);
            else
                self->staleHistories.insert(id);
            self->mutateHasMore([&](auto &h) { h.insert(id, more); });
            self->bumpUserActivity(id, std::nullopt);
        }
        co_return missed;
    };
    for (int wait = 2;; wait = std::min(wait * 2, 5)) {
        const auto client = api();
        if (!client)
            co_return;
        auto queue = std::make_shared<QList<qint64>>();
        for (const auto &c : chats())
            if (IDCodec::serverId(c.id) == 0 && !messages().contains(c.id))
                queue->append(c.id);
        const bool any = !queue->isEmpty();
        std::vector<QCoro::Task<bool>> readers;
        const TurnPacer pacer;
        for (qsizetype k = 0; k < std::min<qsizetype>(kPrefetchReaders, queue->size()); ++k)
            readers.push_back(reader(self, queue, *client, run, session, pacer));
        bool missed = false;
        for (auto &r : readers) {
            const bool m = co_await std::move(r);
            missed = missed || m;
        }
        if (!current())
            co_return;
        if (any) {
            refreshGlobalDeploy();
            // The pages' bodies and the histories they replaced are freed by now.
            MemoryRelease::afterBulkWork();
        }
        if (!missed)
            co_return;
        co_await Timing::instance().sleep(std::chrono::milliseconds(wait * 1000));
        if (!current())
            co_return;
    }
}
