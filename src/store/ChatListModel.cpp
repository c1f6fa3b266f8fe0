#include "store/ChatListModel.h"

#include "store/Store.h"
#include "util/ListMove.h"

#include <QSet>

#include <algorithm>

namespace {
bool sameRow(const ChatSummary &a, const ChatSummary &b);
constexpr int kReadInsertedRows = 64;
} // namespace

ChatListModel::ChatListModel(Store *store, QObject *parent) : QAbstractListModel(parent), m_store(store)
{
    if (store) {
        const ChatList &chats = store->chats();
        m_rows.reserve(chats.size());
        for (qsizetype i = 0; i < chats.size(); ++i)
            m_rows.append(ChatRow(chats.share(i)));
        if (m_rows.size() <= kReadInsertedRows)
            for (const auto &c : std::as_const(m_rows))
                m_agent.insert(c->id, readAgent(c->id));
        connect(store, &StoreState::chatsChanged, this, [this] {
            if (m_hintsExpected > 0)
                --m_hintsExpected;
            else
                m_fullCompare = true;
            if (m_pending)
                return;
            m_pending = true;
            QMetaObject::invokeMethod(this, &ChatListModel::flush, Qt::QueuedConnection);
        });
        // What waited for a resynchronisation to settle shows now, in one turn.
        connect(store, &Store::chatsSettled, this, [this] {
            if (m_agentPending)
                QMetaObject::invokeMethod(this, &ChatListModel::flushAgent, Qt::QueuedConnection);
            else if (m_pending)
                QMetaObject::invokeMethod(this, &ChatListModel::flush, Qt::QueuedConnection);
        });
        // A change of one loaded history names its conversation.
        connect(store, &StoreState::messagesChanged, this, [this] {
            const auto *edit = m_store ? m_store->historyEdit() : nullptr;
            agentChanged(edit ? std::optional<qint64>(edit->chatId) : std::nullopt);
        });
        // The per-conversation maps the agent roles read: the entries that changed name their
        // rows. The cached preview changes with the summary's last message or the loaded
        // history, which name their rows already (and it holds an entry for every row).
        const auto same = [](const auto &v) { return v; };
        followMap<qint64, qint64>(&StoreState::ccOptimisticWorkingChanged, &StoreState::ccOptimisticWorking, same);
        followMap<qint64, qint64>(&StoreState::ccSeenHighWaterChanged, &StoreState::ccSeenHighWater, same);
        followMap<QSet<qint64>, QSet<qint64>>(&StoreState::ccProcessedIdsChanged, &StoreState::ccProcessedIds, same);
        followMap<CCDeployRecord, qint64>(&StoreState::deployByChatChanged, &StoreState::deployByChat,
                                          [](const CCDeployRecord &r) { return r.msgId; });
        followMap<qint64, qint64>(&StoreState::seenDeployChanged, &StoreState::seenDeploy, same);
        // Who the user and the bots are: every row may read differently.
        const auto all = [this] { agentChanged(std::nullopt); };
        for (auto signal : {&StoreState::meChanged, &StoreState::agentIdChanged, &StoreState::botIdsChanged,
                            &StoreState::extraBotIdsChanged})
            connect(store, signal, this, all);
        connect(store, &Store::ccWorkingChanged, this, [this](qint64 chatId) { agentChanged(chatId); });
    }
}

template <class T, class Key>
void ChatListModel::followMap(void (StoreState::*changed)(), const QHash<qint64, T> &(StoreState::*get)() const,
                              Key (*project)(const T &))
{
    // What each entry showed when last seen, reduced to what the rows read of it: no
    // copy of the map is kept, so the store's next change does not copy it whole.
    auto seen = std::make_shared<QHash<qint64, Key>>();
    const QHash<qint64, T> &initial = (m_store->*get)();
    for (auto it = initial.cbegin(); it != initial.cend(); ++it)
        seen->insert(it.key(), project(it.value()));
    auto followed = std::make_shared<FollowedMap>();
    followed->diff = [this, seen, get, project] {
        if (!m_store)
            return;
        const QHash<qint64, T> &now = (m_store->*get)();
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            Key key = project(it.value());
            const auto old = seen->find(it.key());
            if (old == seen->end()) {
                seen->insert(it.key(), std::move(key));
                agentChanged(it.key());
            } else if (!(*old == key)) {
                *old = std::move(key);
                agentChanged(it.key());
            }
        }
        if (seen->size() == now.size())
            return;
        for (auto it = seen->begin(); it != seen->end();) {
            if (now.contains(it.key())) {
                ++it;
                continue;
            }
            agentChanged(it.key());
            it = seen->erase(it);
        }
    };
    m_followed.push_back(followed);
    connect(m_store, changed, this, [this, followed] {
        followed->dirty = true;
        requestAgentFlush();
    });
}

const ChatListModel::AgentRow &ChatListModel::agentRow(qint64 chatId) const
{
    auto it = m_agent.find(chatId);
    if (it == m_agent.end())
        it = m_agent.insert(chatId, readAgent(chatId));
    return *it;
}

ChatListModel::AgentRow ChatListModel::readAgent(qint64 chatId) const
{
    AgentRow a;
    a.readAt = ++m_agentClock;
    if (!m_store)
        return a;
    a.working = m_store->ccWorking(chatId);
    a.statusLine = m_store->ccStatusLineText(chatId);
    a.backlog = m_store->backlogCount(chatId);
    a.activeDeploy = m_store->hasActiveDeploy(chatId);
    a.preview = m_store->previewText(chatId);
    return a;
}

void ChatListModel::agentChanged(std::optional<qint64> chatId)
{
    ++m_agentClock;
    if (chatId) {
        m_agentDirty.insert(*chatId, m_agentClock);
    } else {
        m_agentAll = true;
        m_agentAllAt = m_agentClock;
    }
    requestAgentFlush();
}

void ChatListModel::requestAgentFlush()
{
    if (m_agentPending)
        return;
    m_agentPending = true;
    QMetaObject::invokeMethod(this, &ChatListModel::flushAgent, Qt::QueuedConnection);
}

void ChatListModel::flushAgent()
{
    if (!m_agentPending)
        return;
    // A resynchronisation still reading its conversations: its agent marks show with its rows.
    if (m_store && m_store->chatsSettling())
        return;
    // The followed maps name the rows whose entries changed (still pending, so this queues nothing).
    for (const auto &f : m_followed) {
        if (f->dirty) {
            f->dirty = false;
            f->diff();
        }
    }
    m_agentPending = false;
    flush();  // the rows first, so that the rows compared are the ones shown
    const bool all = std::exchange(m_agentAll, false);
    const QHash<qint64, quint64> dirty = std::exchange(m_agentDirty, {});
    static const QList<int> roles{WorkingRole, StatusLineRole, BacklogRole, ActiveDeployRole, PreviewTextRole};
    // Every row after a change to all of them; else only the marked ones, found by
    // their hints (a pass over thousands of rows per event costs more than the event).
    QList<int> marked;
    if (!all) {
        marked.reserve(dirty.size());
        for (auto it = dirty.cbegin(); it != dirty.cend(); ++it)
            if (const int row = rowOf(it.key()); row >= 0)
                marked.append(row);
        std::sort(marked.begin(), marked.end());
    }
    const int count = all ? int(m_rows.size()) : int(marked.size());
    for (int k = 0; k < count; ++k) {
        const int i = all ? k : marked[k];
        const qint64 id = m_rows[i]->id;
        const auto mark = dirty.constFind(id);
        const quint64 markedAt = std::max(all ? m_agentAllAt : 0, mark == dirty.cend() ? 0 : *mark);
        auto it = m_agent.find(id);
        if (all && it == m_agent.end())
            continue;  // never asked for: read when it is
        if (it != m_agent.end() && it->readAt > markedAt)
            continue;  // read since it was marked
        const AgentRow now = readAgent(id);
        if (it != m_agent.end() && *it == now) {
            it->readAt = now.readAt;
            continue;
        }
        m_agent.insert(id, now);
        const QModelIndex ix = index(i);
        Q_EMIT dataChanged(ix, ix, roles);
    }
}

int ChatListModel::rowOf(qint64 chatId) const
{
    const int n = int(m_rows.size());
    if (const auto it = m_rowHints.find(chatId); it != m_rowHints.end()) {
        for (const int at : {*it, *it + 1, *it - 1}) {
            if (at >= 0 && at < n && m_rows[at]->id == chatId) {
                *it = at;
                return at;
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        if (m_rows[i]->id == chatId) {
            m_rowHints.insert(chatId, i);
            return i;
        }
    }
    m_rowHints.remove(chatId);
    return -1;
}

void ChatListModel::hintSingleChange(qint64 chatId)
{
    ++m_hintsExpected;
    m_hinted.insert(chatId);
}

void ChatListModel::hintMove(qint64 chatId, qsizetype from, qsizetype to)
{
    ++m_hintsExpected;
    m_moves.append(Move{chatId, from, to});
}

bool ChatListModel::applyMoves(const ChatList &next, const QList<Move> &moves)
{
    // Each move as the store made it; anything unexpected leaves the rest to the full compare.
    for (const Move &mv : moves) {
        if (mv.from < 0 || mv.from >= m_rows.size() || mv.to < 0 || mv.to >= m_rows.size()
            || m_rows[mv.from]->id != mv.chatId)
            return false;
        if (mv.from != mv.to) {
            beginMoveRows(QModelIndex(), int(mv.from), int(mv.from), QModelIndex(),
                          int(mv.to > mv.from ? mv.to + 1 : mv.to));
            moveEntry(m_rows, mv.from, mv.to);
            endMoveRows();
        }
    }
    if (m_rows.size() != next.size())
        return false;
    // Then each moved row compared once, where it ended.
    QSet<qint64> done;
    for (qsizetype k = moves.size(); k-- > 0;) {
        const qint64 id = moves[k].chatId;
        if (done.contains(id))
            continue;
        done.insert(id);
        qsizetype at = moves[k].to;
        if (k + 1 != moves.size())
            for (at = 0; at < m_rows.size() && m_rows[at]->id != id; ++at) {}
        if (at >= next.size() || next[at].id != id)
            return false;
        if (!sameRow(*m_rows[at], next[at])) {
            m_rows[at] = ChatRow(next.share(at));
            m_agent.insert(id, readAgent(id));
            const QModelIndex ix = index(int(at));
            Q_EMIT dataChanged(ix, ix);
        }
    }
    return true;
}

void ChatListModel::flush()
{
    if (!m_pending)
        return;
    // A resynchronisation's rows wait until its conversations are read whole.
    if (m_store && m_store->chatsSettling())
        return;
    m_pending = false;
    if (m_store)
        sync(m_store->chats());
}

int ChatListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

qint64 ChatListModel::chatIdAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row]->id : 0;
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const ChatSummary &c = *m_rows[index.row()];
    switch (role) {
    case ChatIdRole:
        return c.id;
    case Qt::DisplayRole:
    case TitleRole: {
        std::optional<qint64> me;
        if (m_store && m_store->me())
            me = m_store->me()->id;
        return c.displayTitle(me);
    }
    case LastTextRole:
        return c.lastMessage ? c.lastMessage->displayText() : QString();
    case ActivityAtRole:
        return c.activityAt();
    case UnreadRole:
        return c.unread.value_or(0);
    case IsGroupRole:
        return c.isGroup();
    // The agent values as last read for the row, the ones its dataChanged announced.
    case WorkingRole:
        return agentRow(c.id).working;
    case StatusLineRole:
        return agentRow(c.id).statusLine;
    case BacklogRole:
        return agentRow(c.id).backlog;
    case ActiveDeployRole:
        return agentRow(c.id).activeDeploy;
    case PreviewTextRole:
        return agentRow(c.id).preview;
    case AvatarUrlRole:
        if (m_store)
            if (const auto u = m_store->chatAvatarURL(c))
                return *u;
        return QUrl();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    return {{ChatIdRole, "chatId"},       {TitleRole, "title"},     {LastTextRole, "lastText"},
            {ActivityAtRole, "activityAt"}, {UnreadRole, "unread"}, {IsGroupRole, "isGroup"},
            {AvatarUrlRole, "avatarUrl"}, {WorkingRole, "working"},     {StatusLineRole, "statusLine"},
            {BacklogRole, "backlog"},     {ActiveDeployRole, "activeDeploy"}, {PreviewTextRole, "previewText"}};
}

namespace {

// Whether two summaries of one conversation show the same row: every input of
// the roles above (a full comparison of 2,000 summaries per turn is too slow).
bool sameRow(const ChatSummary &a, const ChatSummary &b)
{
    if (a.kind != b.kind || a.title != b.title || a.createdAt != b.createdAt || a.unread != b.unread
        || a.avatarAt != b.avatarAt || a.lastMessage.has_value() != b.lastMessage.has_value()
        || a.members.size() != b.members.size())
        return false;
    if (a.lastMessage) {
        const Message &x = *a.lastMessage;
        const Message &y = *b.lastMessage;
        if (x.id != y.id || x.createdAt != y.createdAt || x.editedAt != y.editedAt || x.text != y.text)
            return false;
    }
    for (qsizetype i = 0; i < a.members.size(); ++i) {
        const User &x = a.members[i];
        const User &y = b.members[i];
        if (x.id != y.id || x.username != y.username || x.avatarAt != y.avatarAt)
            return false;
    }
    return true;
}

} // namespace

void ChatListModel::sync(const ChatList &next)
{
    // Only hinted changes since the last sync: no row went away and only the
    // hinted rows can differ in content.
    const QList<Move> moves = std::exchange(m_moves, {});
    // Only exact moves since the last sync: each is applied as it was made.
    if (!m_fullCompare && m_hinted.isEmpty() && !moves.isEmpty()) {
        m_hintsExpected = 0;
        if (applyMoves(next, moves))
            return;
        m_fullCompare = true;
    }
    for (const Move &mv : moves)
        m_hinted.insert(mv.chatId);
    const bool hintedOnly = !m_fullCompare && !m_hinted.isEmpty();
    const QSet<qint64> hinted = std::exchange(m_hinted, {});
    m_fullCompare = false;
    m_hintsExpected = 0;
    const std::optional<qint64> onlyHint = hinted.size() == 1 ? std::optional(*hinted.cbegin()) : std::nullopt;
    const auto mayDiffer = [&](qint64 id) {
        return !hintedOnly || (onlyHint ? id == *onlyHint : hinted.contains(id));
    };

    // 1. Rows whose conversation is gone, in runs from the bottom.
    if (!hintedOnly) {
    QSet<qint64> wanted;
    wanted.reserve(next.size());
    for (const auto &c : next)
        wanted.insert(c.id);
    for (int i = int(m_rows.size()) - 1; i >= 0;) {
        if (wanted.contains(m_rows[i]->id)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(m_rows[first - 1]->id))
            --first;
        beginRemoveRows(QModelIndex(), first, i);
        for (int k = first; k <= i; ++k)
            m_agent.remove(m_rows[k]->id);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    }

    // 2. Walk the new order: keep, move up, or insert; then update changed rows.
    std::optional<QSet<qint64>> shown;  // the ids in rows, once an insertion needs them
    for (int i = 0; i < next.size(); ++i) {
        const ChatSummary &want = next[i];
        if (i < m_rows.size() && m_rows[i]->id == want.id) {
            if (mayDiffer(want.id) && !sameRow(*m_rows[i], want)) {
                m_rows[i] = ChatRow(next.share(i));
                m_agent.insert(want.id, readAgent(want.id));
                const QModelIndex ix = index(i);
                Q_EMIT dataChanged(ix, ix);
            }
            continue;
        }
        // The row here moved down (the next row is the one wanted): move it to its place.
        if (i + 1 < m_rows.size() && m_rows[i + 1]->id == want.id) {
            int t = -1;
            for (int k = i + 1; k < next.size(); ++k)
                if (next[k].id == m_rows[i]->id) {
                    t = k;
                    break;
                }
            if (t > i) {
                t = std::min(t, int(m_rows.size()) - 1);
                beginMoveRows(QModelIndex(), i, i, QModelIndex(), t + 1);
                moveEntry(m_rows, i, t);
                endMoveRows();
                --i;  // look at row i again
                continue;
            }
        }
        int j = -1;
        for (int k = i + 1; k < m_rows.size(); ++k)
            if (m_rows[k]->id == want.id) {
                j = k;
                break;
            }
        if (j >= 0) {
            beginMoveRows(QModelIndex(), j, j, QModelIndex(), i);
            moveEntry(m_rows, j, i);
            endMoveRows();
            if (!sameRow(*m_rows[i], want)) {
                m_rows[i] = ChatRow(next.share(i));
                m_agent.insert(want.id, readAgent(want.id));
                const QModelIndex ix = index(i);
                Q_EMIT dataChanged(ix, ix);
            }
        } else {
            // The run of conversations from here that no row shows yet goes in at once:
            // a first fill is one insertion, not one per conversation.
            if (!shown) {
                shown.emplace();
                shown->reserve(m_rows.size() + next.size());
                for (const ChatRow &row : std::as_const(m_rows))
                    shown->insert(row->id);
            }
            int end = i + 1;
            while (end < next.size() && !shown->contains(next[end].id) && next[end].id != want.id)
                ++end;
            beginInsertRows(QModelIndex(), i, end - 1);
            QList<ChatRow> run;
            run.reserve(end - i);
            // A long run (a first fill) leaves the agent values to be read when a view
            // asks for them; a few new rows are read now, as a changed row is.
            const bool readNow = end - i <= kReadInsertedRows;
            for (int k = i; k < end; ++k) {
                run.append(ChatRow(next.share(k)));
                shown->insert(next[k].id);
                if (readNow)
                    m_agent.insert(next[k].id, readAgent(next[k].id));
                else
                    m_agent.remove(next[k].id);
            }
            m_rows.insert(i, end - i, ChatRow());
            std::move(run.begin(), run.end(), m_rows.begin() + i);
            endInsertRows();
            i = end - 1;
        }
    }

    // 3. Leftovers (duplicates of an id) at the end.
    if (m_rows.size() > next.size()) {
        beginRemoveRows(QModelIndex(), int(next.size()), int(m_rows.size()) - 1);
        m_rows.resize(next.size());
        endRemoveRows();
    }
}
