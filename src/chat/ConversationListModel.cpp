/*
 * Keeps two structures behind the rows: a cache of values for the store's conversations, shown or
 * not, and the ordered list of ids on display. Store signals don't touch either; they record ids
 * or set flags and post one flush. The flush re-reads the marked conversations, derives the wanted
 * order from the cache, edits the id list step by step until it matches, and then reports the data
 * changes of rows that were already there. Since values are cached before the order is edited, a
 * view that asks for data during an insert gets current ones. A store must be set before a flush
 * does anything.
 */
#include "chat/ConversationListModel.h"

#include "store/ChatListModel.h"
#include "store/Store.h"
#include "util/Format.h"
#include "util/Localization.h"
#include "util/Timing.h"
#include "VoiceRecording.h"

#include <algorithm>

using namespace ChatRowPresenter;

namespace {

// Line breaks are control or line-separator characters, not Separator_Space, so they don't count
// as blank.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Calls `mark` for every key whose entry differs between two maps.
template <class T, class F>
void diffKeys(const QHash<qint64, T> &before, const QHash<qint64, T> &after, F mark)
{
    // Copies that still share their data can't differ, which spares walking both maps.
    if (before.isSharedWith(after))
        return;
    // This pass finds keys that are new or have another value, the next one keys that are gone, so
    // a differing key is marked once.
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || !(*old == it.value()))
            mark(it.key());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            mark(it.key());
}

} // namespace

ConversationListModel::ConversationListModel(QObject *parent) : QAbstractListModel(parent) {}

// Narrows a half-open range from both ends, leaving inner blanks alone: a tab, a space, "Anna" and
// a space give from = 2 and to = 6, hence "anna". For text of blanks only, the first loop runs to
// the end, the second has nothing left to do, and the result is empty, which means no filter.
QString ConversationListModel::normalizedQuery(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.mid(from, to - from).toLower();
}

void ConversationListModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // The old store's signals are cut off first, so none of them can mark rows while the model is
    // being emptied.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // The guard matters: with no rows, the last index would be -1, which is not a valid range for
    // beginRemoveRows.
    if (!m_ids.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, int(m_ids.size()) - 1);
        m_ids.clear();
        endRemoveRows();
    }
    m_data.clear();
    m_store = store;
    if (m_store) {
        connectStore();
        // A flush for a previous store has cleared these flags, so a full read has to be asked for
        // again. The flush this posts later finds m_pending already cleared by the direct call
        // below and returns. If the store is still settling, the direct call returns early instead
        // and chatsSettled brings the fill.
        markAll();
        m_pending = true;
        flush(); // the first fill at once, so that a view opens on its rows
        scheduleMidnight();
    }
    Q_EMIT storeChanged();
}

// Takes the snapshots that later signals are compared with, then connects. Every connection is
// kept in m_connections so that setStore can undo it; one left out would go on marking rows for a
// store no longer shown.
void ConversationListModel::connectStore()
{
    Store *s = m_store;
    m_typing = s->typing();
    m_builds = s->builds();
    m_activity = s->userActivity();
    m_previews = s->visiblePreview();
    ChatListModel *source = s->chatListModel();
    // Removed or moved source rows need no new values, just a new order, so no id is marked.
    auto structural = [this] {
        m_orderPending = true;
        schedule();
    };
    m_connections << connect(source, &QAbstractItemModel::rowsInserted, this,
                             [this, source](const QModelIndex &, int first, int last) {
                                 for (int r = first; r <= last; ++r)
                                     markDirty(source->chatIdAt(r));
                                 // Set after the ids are marked, yet in time: the flush that
                                 // markDirty posts is queued and can't run before this handler
                                 // returns.
                                 m_orderPending = true;
                             });
    m_connections << connect(source, &QAbstractItemModel::rowsRemoved, this, structural);
    m_connections << connect(source, &QAbstractItemModel::rowsMoved, this, structural);
    m_connections << connect(source, &QAbstractItemModel::modelReset, this, [this] { markAll(); });
    m_connections << connect(source, &QAbstractItemModel::dataChanged, this,
                             [this, source](const QModelIndex &tl, const QModelIndex &br) {
                                 for (int r = tl.row(); r <= br.row(); ++r)
                                     markDirty(source->chatIdAt(r));
                             });
    // After the source's own flush, which it posted first.
    m_connections << connect(s, &Store::chatsSettled, this, [this] {
        // A flush that ran while the store was settling returned with m_pending still set, and
        // schedule() posts nothing in that state. This post is what gets the waiting changes
        // applied.
        if (m_pending)
            QMetaObject::invokeMethod(this, &ConversationListModel::flush, Qt::QueuedConnection);
    });
    const auto mark = [this](qint64 id) { markDirty(id); };
    m_connections << connect(s, &StoreState::typingChanged, this, [this, mark] {
        // The same copy serves for the comparison and as the next snapshot, so the next signal is
        // measured against exactly what was seen here.
        const auto now = m_store->typing();
        diffKeys(m_typing, now, mark);
        m_typing = now;
    });
    m_connections << connect(s, &StoreState::buildsChanged, this, [this, mark] {
        const auto now = m_store->builds();
        diffKeys(m_builds, now, mark);
        m_builds = now;
    });
    m_connections << connect(s, &StoreState::userActivityChanged, this, [this, mark] {
        const auto now = m_store->userActivity();
        diffKeys(m_activity, now, mark);
        m_activity = now;
    });
    // The cached preview (the newest visible message seen) is a row's second line
    // when its last message is a control message or older than it.
    m_connections << connect(s, &StoreState::visiblePreviewChanged, this, [this, mark] {
        const auto now = m_store->visiblePreview();
        diffKeys(m_previews, now, mark);
        m_previews = now;
    });
    // A loaded history moves the activity time and the preview of its conversation.
    m_connections << connect(s, &StoreState::messagesChanged, this, [this] {
        // Without an edit that names its conversation there is no telling which row is touched, so
        // all are read again.
        const auto *edit = m_store ? m_store->historyEdit() : nullptr;
        if (edit)
            markDirty(edit->chatId);
        else
            markAll();
    });
    // Who is online, who the user and the other users are, which servers answer:
    // every row is read again, and only the rows that read differently change.
    for (auto signal : {&StoreState::onlineUserIdsChanged, &StoreState::usersChanged, &StoreState::meChanged,
                        &StoreState::serverAnsweringChanged, &StoreState::botIdsChanged,
                        &StoreState::extraBotIdsChanged, &StoreState::agentIdChanged})
        m_connections << connect(s, signal, this, [this] { markAll(); });
}

void ConversationListModel::scheduleMidnight()
{
    // At local midnight the time texts of yesterday's messages change to dates.
    const QDateTime now = Timing::instance().now();
    // The start of the next calendar day, in local time.
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
    // Fires half a second late so that the date has surely changed, and never sooner than a second
    // from now: 2000 ms before midnight gives 2500, while 100 ms before gives 600, raised to 1000.
    const qint64 ms = std::max<qint64>(1000, now.msecsTo(midnight) + 500);
    // Timers already running are not cancelled. Each carries the generation it was started with,
    // so after a change of store an older one sees a newer number and does nothing.
    const int generation = ++m_midnightGeneration;
    Timing::instance().singleShot(std::chrono::milliseconds(ms), this, [this, generation] {
        if (generation != m_midnightGeneration || !m_store)
            return;
        markAll();
        // Each timer fires once, so the next day's is started here.
        scheduleMidnight();
    });
}

// Ids gather in a set, so many signals for one conversation cost one read. An id the store doesn't
// list is dropped by the flush without effect.
void ConversationListModel::markDirty(qint64 chatId)
{
    m_dirty.insert(chatId);
    schedule();
}

// Also asks for the order to be worked out again, since any row's activity or title may turn out
// different.
void ConversationListModel::markAll()
{
    m_all = true;
    m_orderPending = true;
    schedule();
}

// m_pending stands for "a flush is owed": it is set here and cleared by the flush that does the
// work, so a burst of changes posts a single call.
void ConversationListModel::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ConversationListModel::flush, Qt::QueuedConnection);
}

void ConversationListModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    // Going from "Ann" to "ann " changes the text but not the filter, so the rows stay as they are
    // and just queryChanged is emitted.
    const bool filterChanged = normalizedQuery(query) != normalizedQuery(m_query);
    m_query = query;
    if (filterChanged) {
        // No row is marked for reading: the cache also holds conversations the old filter hid, so
        // a new order is enough.
        m_orderPending = true;
        // flush() returns at once unless this is set. Calling it directly lets the rows follow the
        // typing without waiting for the event loop; a flush posted earlier then finds nothing
        // owed.
        m_pending = true;
        flush();
    }
    Q_EMIT queryChanged();
}

// Collects everything a row shows into one comparable value, so that flush() can tell with ==
// whether it changed. It dereferences m_store unchecked and formats times against m_today; the
// caller must have both ready.
ConversationListModel::Row ConversationListModel::readRow(const ChatSummary &chat) const
{
    const Store &s = *m_store;
    Row r;
    std::optional<qint64> me;
    if (s.me())
        me = s.me()->id;
    r.saved = s.isSavedMessages(chat);
    r.title = r.saved ? L(QStringLiteral("Saved Messages")) : chat.displayTitle(me);
    // The search matches the conversation's own display title, not the localized name. For Saved
    // Messages this makes no difference, as flush() leaves that row out.
    r.titleLower = chat.displayTitle(me).toLower();
    r.lastTextLower = chat.lastMessage ? chat.lastMessage->text.toLower() : QString();
    if (const auto url = s.chatAvatarURL(chat))
        r.avatarUrl = *url;
    r.isGroup = chat.isGroup();
    r.dot = !r.saved && showsDot(s, chat);
    r.timeText = chat.lastMessage ? Fmt::listTimestamp(chat.lastMessage->date(), m_today) : QString();
    r.unread = std::max<qint64>(0, chat.unread.value_or(0));
    r.activeDeploy = s.hasActiveDeploy(chat.id);
    r.backlog = s.backlogCount(chat.id);
    r.agentMark = chat.tovakAgent;
    r.activity = s.userActivityAt(chat);

    // A build outranks typing, and typing outranks the agent's work. Each lower state is looked up
    // only if the higher ones are absent.
    const auto build = s.builds().constFind(chat.id);
    const bool hasBuild = build != s.builds().cend();
    const QStringList typing = hasBuild ? QStringList() : s.typingNames(chat.id);
    const bool working = !hasBuild && typing.isEmpty() && s.ccWorking(chat.id);
    const SecondLine kind = secondLineKind(hasBuild, !typing.isEmpty(), working, chat.lastMessage.has_value(),
                                           chat.isGroup());
    r.secondLine = secondLineName(kind);
    switch (kind) {
    case SecondLine::Build:
        r.buildIcon = buildIcon(*build);
        r.buildText = buildLine(*build);
        // Without a percentage the variant stays invalid, which QML sees as undefined and can tell
        // from 0.
        if (build->percent)
            r.buildPercent = double(*build->percent);
        r.buildActive = build->isActive();
        r.buildWaiting = build->isWaiting();
        break;
    case SecondLine::Typing:
        r.typingText = typingText(typing);
        break;
    case SecondLine::Working:
    case SecondLine::DirectPreview:
    case SecondLine::GroupPreview: {
        if (kind == SecondLine::Working) {
            // A prompt just sent counts as work before the agent's bubble brings a line.
            r.statusText = s.ccStatusLine(chat.id).value_or(QStringLiteral("Claude is working…"));
        }
        std::optional<Message> m = s.latestVisibleMessage(chat.id);
        // The conversation's last message stands in when no visible one is known, except while
        // working, where the status text already fills the line.
        if (!m && kind != SecondLine::Working)
            m = chat.lastMessage;
        if (m) {
            r.hasPreview = true;
            r.preview = previewStyled(*m);
            r.posterName = posterName(*m, me);
            r.posterColorKey = m->senderName;
        }
        break;
    }
    case SecondLine::NoMessages:
        break;
    }
    return r;
}

void ConversationListModel::flush()
{
    // Catches posted calls whose work a direct flush has already done, and calls after the store
    // has gone.
    if (!m_pending || !m_store)
        return;
    // A resynchronisation still reading its conversations: its rows show together.
    if (m_store->chatsSettling())
        return;
    // Cleared before any signal is emitted, so a change marked by a handler during this flush
    // posts another one.
    m_pending = false;
    m_today = Timing::instance().now().toLocalTime().date();
    const ChatList &chats = m_store->chats();
    // The marks are taken out and reset together; those made from here on belong to the next
    // flush.
    const bool all = std::exchange(m_all, false);
    const QSet<qint64> dirty = std::exchange(m_dirty, {});

    // 1. Read the rows that may have changed; note the shown ones that did.
    QSet<qint64> changed;
    bool orderMayChange = std::exchange(m_orderPending, false);
    // A full read builds a new cache, which also drops conversations the store no longer has. Rows
    // that read the same as before are not noted as changed.
    if (all) {
        QHash<qint64, Row> next;
        next.reserve(chats.size());
        for (const ChatSummary &c : chats) {
            Row r = readRow(c);
            const auto old = m_data.constFind(c.id);
            if (old == m_data.cend() || !(*old == r))
                changed.insert(c.id);
            next.insert(c.id, std::move(r));
        }
        m_data = std::move(next);
        orderMayChange = true;
    } else if (!dirty.isEmpty()) {
        for (const ChatSummary &c : chats) {
            if (!dirty.contains(c.id))
                continue;
            Row r = readRow(c);
            auto old = m_data.find(c.id);
            // A conversation seen for the first time has no place yet, so the order must be worked
            // out.
            if (old == m_data.end()) {
                orderMayChange = true;
                changed.insert(c.id);
                m_data.insert(c.id, std::move(r));
                continue;
            }
            if (*old == r)
                continue;
            // These four fields are the ones the filter and the sort use. A change in another,
            // such as the unread count, can't move or hide a row, so the ordering step is skipped.
            if (old->activity != r.activity || old->saved != r.saved || old->titleLower != r.titleLower
                || old->lastTextLower != r.lastTextLower)
                orderMayChange = true;
            changed.insert(c.id);
            *old = std::move(r);
        }
    }

    // 2. The wanted order, when it may have changed.
    QSet<qint64> inserted;
    if (orderMayChange) {
        // Partial reads never remove cache entries, so they are trimmed here once they clearly
        // outnumber the conversations: with 10 of them, at more than 36 entries.
        if (m_data.size() > chats.size() * 2 + 16) { // forget conversations long gone
            QHash<qint64, Row> kept;
            for (const ChatSummary &c : chats)
                kept.insert(c.id, m_data.value(c.id));
            m_data = std::move(kept);
        }
        const QString q = normalizedQuery(m_query);
        struct Entry {
            qint64 id;
            qint64 activity;
        };
        QList<Entry> entries;
        entries.reserve(chats.size());
        for (const ChatSummary &c : chats) {
            const auto it = m_data.constFind(c.id);
            if (it == m_data.cend() || it->saved)
                continue;
            // With a query, a row stays if either its title or the text of its last message
            // contains it.
            if (!q.isEmpty() && !it->titleLower.contains(q) && !it->lastTextLower.contains(q))
                continue;
            entries.append({c.id, it->activity});
        }
        // Stability keeps conversations with equal activity in the store's order, so they don't
        // swap places between flushes.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry &a, const Entry &b) { return a.activity > b.activity; });
        QList<qint64> wanted;
        wanted.reserve(entries.size());
        for (const Entry &e : std::as_const(entries))
            wanted.append(e.id);
        if (wanted != m_ids)
            apply(wanted, inserted);
    }

    // 3. Data changes of the shown rows (a row inserted now is read afresh anyway).
    if (changed.isEmpty() || inserted.size() == m_ids.size())
        return;
    // Goes by the final positions, after the moves, so the indexes emitted are the current ones. A
    // changed conversation hidden by the filter has no row here and emits nothing.
    for (int i = 0; i < m_ids.size(); ++i) {
        if (!changed.contains(m_ids[i]) || inserted.contains(m_ids[i]))
            continue;
        const QModelIndex ix = index(i);
        Q_EMIT dataChanged(ix, ix);
    }
}

// Edits m_ids until it equals `wanted`, announcing each step, and adds the ids of new rows to
// `inserted`. Ids in `wanted` must be unique. From 1 2 3 4 to 3 1 4 5: row 2 is removed, leaving 1
// 3 4; 1 moves down one place, giving 3 1 4; then 5 is inserted at the end.
void ConversationListModel::apply(const QList<qint64> &wanted, QSet<qint64> &inserted)
{
    QHash<qint64, int> target;
    target.reserve(wanted.size());
    for (int i = 0; i < wanted.size(); ++i)
        target.insert(wanted[i], i);

    // Rows no longer wanted, in runs from the bottom.
    for (int i = int(m_ids.size()) - 1; i >= 0;) {
        if (target.contains(m_ids[i])) {
            --i;
            continue;
        }
        // Extends the run upwards so that neighbours go in one removal. Working from the bottom
        // keeps the indexes still to be visited valid.
        int first = i;
        while (first > 0 && !target.contains(m_ids[first - 1]))
            --first;
        beginRemoveRows(QModelIndex(), first, i);
        m_ids.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    // Walk the wanted order: keep, move, or insert.
    std::optional<QSet<qint64>> shown; // the rows already there, made when first needed
    for (int i = 0; i < wanted.size(); ++i) {
        const qint64 want = wanted[i];
        if (i < m_ids.size() && m_ids[i] == want)
            continue;
        // The row here moved down (the next one is the one wanted): move it to its place
        // as one move rather than moving every row below it up.
        if (i + 1 < m_ids.size() && m_ids[i + 1] == want) {
            int t = target.value(m_ids[i], -1);
            if (t > i) {
                // The final place may lie beyond the current end while rows are still to be
                // inserted: going from 1 3 to 3 5 1, row 1 aims for 2 but can only go to 1 for
                // now.
                t = std::min(t, int(m_ids.size()) - 1);
                // Qt counts the destination before the row is taken out, so moving down to t is
                // announced as t + 1. The upward move below needs no such shift.
                beginMoveRows(QModelIndex(), i, i, QModelIndex(), t + 1);
                m_ids.move(i, t);
                endMoveRows();
                // Position i now holds another row, so it is checked again.
                --i;
                continue;
            }
        }
        // Rows before i are already in place, so the search starts after it.
        const int j = int(m_ids.indexOf(want, i + 1));
        if (j >= 0) {
            beginMoveRows(QModelIndex(), j, j, QModelIndex(), i);
            m_ids.move(j, i);
            endMoveRows();
            continue;
        }
        // New rows: a run of them is one insert (the first fill is a single one).
        if (!shown)
            shown.emplace(m_ids.cbegin(), m_ids.cend());
        // The run ends at the next wanted id that already has a row, because that one must be
        // moved, not inserted a second time.
        int last = i;
        while (last + 1 < wanted.size() && !shown->contains(wanted[last + 1]))
            ++last;
        beginInsertRows(QModelIndex(), i, last);
        // Makes room with zeros, which the loop overwrites before endInsertRows lets views read
        // the new rows.
        m_ids.insert(i, last - i + 1, 0);
        for (int k = i; k <= last; ++k) {
            m_ids[k] = wanted[k];
            inserted.insert(wanted[k]);
        }
        endInsertRows();
        // Continues after the whole run.
        i = last;
    }
}

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows themselves have no children.
    return parent.isValid() ? 0 : int(m_ids.size());
}

qint64 ConversationListModel::chatIdAt(int row) const
{
    // 0 stands for "no such row".
    return row >= 0 && row < m_ids.size() ? m_ids[row] : 0;
}

// Gives -1 for a conversation that isn't shown, be it unknown, filtered out or Saved Messages.
int ConversationListModel::rowOf(qint64 chatId) const { return int(m_ids.indexOf(chatId)); }

// Searches the store rather than the cache, so it also answers for conversations that a flush
// hasn't read yet.
QString ConversationListModel::titleOf(qint64 chatId) const
{
    if (!m_store)
        return QString();
    std::optional<qint64> me;
    if (m_store->me())
        me = m_store->me()->id;
    for (const ChatSummary &c : m_store->chats())
        if (c.id == chatId)
            return c.displayTitle(me);
    return QString();
}

void ConversationListModel::startRecording(qint64 chatId) const
{
    VoiceRecording *voice = VoiceRecording::instance();
    if (!voice || voice->activeChatId())
        return;
    voice->begin(chatId, titleOf(chatId));
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_ids.size())
        return {};
    const qint64 id = m_ids[index.row()];
    const auto it = m_data.constFind(id);
    // An id without cached values gives an invalid variant rather than a made-up row.
    if (it == m_data.cend())
        return {};
    const Row &r = *it;
    switch (role) {
    case ChatIdRole: return id;
    case Qt::DisplayRole:
    case TitleRole: return r.title;
    case AvatarUrlRole: return r.avatarUrl;
    case IsGroupRole: return r.isGroup;
    case IsSavedRole: return r.saved;
    case ShowsDotRole: return r.dot;
    case TimeTextRole: return r.timeText;
    case UnreadRole: return r.unread;
    case ActiveDeployRole: return r.activeDeploy;
    case BacklogRole: return r.backlog;
    case AgentMarkRole: return r.agentMark;
    case SecondLineRole: return r.secondLine;
    case BuildIconRole: return r.buildIcon;
    case BuildTextRole: return r.buildText;
    case BuildPercentRole: return r.buildPercent;
    case BuildActiveRole: return r.buildActive;
    case BuildWaitingRole: return r.buildWaiting;
    case TypingTextRole: return r.typingText;
    case StatusTextRole: return r.statusText;
    case PreviewRole: return r.preview;
    case HasPreviewRole: return r.hasPreview;
    case PosterNameRole: return r.posterName;
    case PosterColorKeyRole: return r.posterColorKey;
    default: return {};
    }
}

// The names under which QML delegates reach the roles. A new role needs an entry here as well as
// in the enum and in data(); the base class's names are not included.
QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{ChatIdRole, "chatId"},           {TitleRole, "title"},
            {AvatarUrlRole, "avatarUrl"},     {IsGroupRole, "isGroup"},
            {IsSavedRole, "isSaved"},         {ShowsDotRole, "showsDot"},
            {TimeTextRole, "timeText"},       {UnreadRole, "unread"},
            {ActiveDeployRole, "activeDeploy"}, {BacklogRole, "backlog"},
            {AgentMarkRole, "agentMark"},     {SecondLineRole, "secondLine"},
            {BuildIconRole, "buildIcon"},     {BuildTextRole, "buildText"},
            {BuildPercentRole, "buildPercent"}, {BuildActiveRole, "buildActive"},
            {BuildWaitingRole, "buildWaiting"}, {TypingTextRole, "typingText"},
            {StatusTextRole, "statusText"},   {PreviewRole, "preview"},
            {HasPreviewRole, "hasPreview"},   {PosterNameRole, "posterName"},
            {PosterColorKeyRole, "posterColorKey"}};
}
