/*
 * Shows one conversation's history as the rows of a flat Qt list. A row holds just an id and a
 * hash; texts and other fields are read from the store whenever a view asks. The store's
 * messagesChanged signal leads to follow(), which applies a described edit directly or lets sync()
 * find the difference by id. Between the store's change and that signal the rows lag behind the
 * history, which messageAt() allows for.
 */
#include "store/MessageListModel.h"

#include "store/Store.h"
#include "util/ListMove.h"

#include <QSet>

#include <algorithm>

MessageListModel::MessageListModel(Store *store, QObject *parent) : QAbstractListModel(parent), m_store(store)
{
    if (store) {
        connect(store, &StoreState::messagesChanged, this, &MessageListModel::follow);
    }
}

void MessageListModel::setChatId(qint64 chatId)
{
    if (chatId == m_chatId)
        return;
    // The rows of two conversations have nothing in common, so a reset replaces them all; a
    // conversation without history gives none. chatIdChanged comes last, when the new rows can be
    // read.
    beginResetModel();
    m_chatId = chatId;
    const QList<Message> *h = history();
    m_list = h ? entriesOf(*h, 0, h->size()) : QList<Entry>();
    endResetModel();
    Q_EMIT chatIdChanged();
}

QList<MessageListModel::Entry> MessageListModel::entriesOf(const QList<Message> &list, qsizetype from,
                                                           qsizetype count)
{
    QList<Entry> out;
    out.reserve(count);
    for (qsizetype i = from; i < from + count; ++i)
        out.append(Entry{list[i].id, qHash(list[i])});
    return out;
}

// Points into the store's own map, so the pointer must not be kept across a change of the store.
// Null means no history is held, which differs from an empty one.
const QList<Message> *MessageListModel::history() const
{
    if (!m_store || m_chatId == 0)
        return nullptr;
    const auto &all = m_store->messages();
    const auto it = all.constFind(m_chatId);
    return it == all.cend() ? nullptr : &*it;
}

void MessageListModel::follow()
{
    if (!m_store || m_chatId == 0)
        return;
    const Store::HistoryEdit *edit = m_store->historyEdit();
    if (edit && edit->chatId != m_chatId)
        return;
    const QList<Message> &next = m_store->messages()[m_chatId];
    // A described edit fits only rows that match the history as it was before: with 3 messages
    // inserted and 53 now, there must be 50 rows. Otherwise sync() compares both lists.
    if (!edit || edit->kind == Store::HistoryEdit::Rewritten || m_list.size() != next.size() - sizeChange(*edit)) {
        sync(next);
        return;
    }
    switch (edit->kind) {
    case Store::HistoryEdit::Replaced:
        // count is the old length of the stretch, so the tail is measured in the old rows: with 10
        // rows, pos 4 and count 2, the first 4 and the last 4 stay.
        syncMiddle(next, edit->pos, m_list.size() - edit->pos - edit->count);
        break;
    case Store::HistoryEdit::Inserted:
        insertAt(edit->pos, next, edit->pos, edit->count);
        break;
    case Store::HistoryEdit::Changed:
        for (qsizetype i = edit->pos; i < edit->pos + edit->count; ++i)
            changeAt(i, next[i]);
        break;
    case Store::HistoryEdit::Removed:
        removeAt(edit->pos, edit->count);
        break;
    case Store::HistoryEdit::Rewritten:
        break;
    }
}

qsizetype MessageListModel::sizeChange(const Store::HistoryEdit &edit)
{
    switch (edit.kind) {
    case Store::HistoryEdit::Inserted:
        return edit.count;
    case Store::HistoryEdit::Removed:
        return -edit.count;
    case Store::HistoryEdit::Replaced:
        return edit.newCount - edit.count;
    default:
        return 0;
    }
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.size());
}

const Message *MessageListModel::messageAt(int row) const
{
    if (row < 0 || row >= m_list.size())
        return nullptr;
    const QList<Message> *h = history();
    if (!h)
        return nullptr;
    const qint64 id = m_list[row].id;
    if (row < h->size() && (*h)[row].id == id)
        return &(*h)[row];
    // The store changed and this model is still passing the change on: by id.
    // Sent messages ascend by id, the unsent copies come after them.
    const auto sent = std::partition_point(h->cbegin(), h->cend(), [](const Message &m) { return m.id > 0; });
    // The binary search needs ascending ids, so it stops at the first unsent copy; unsent copies
    // are found by the walk below.
    if (id > 0) {
        const auto it = std::lower_bound(h->cbegin(), sent, id, [](const Message &m, qint64 v) { return m.id < v; });
        if (it != sent && it->id == id)
            return &*it;
    }
    for (const Message &m : *h)
        if (m.id == id)
            return &m;
    return nullptr;
}

qint64 MessageListModel::idAt(int row) const
{
    return row >= 0 && row < m_list.size() ? m_list[row].id : 0;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Null when the store has dropped the message but its row is not yet removed; the view then
    // gets empty data.
    const Message *m = messageAt(index.row());
    if (!m)
        return {};
    switch (role) {
    case MessageIdRole:
        return m->id;
    case SenderIdRole:
        return m->senderId;
    case SenderNameRole:
        return m->senderName;
    case Qt::DisplayRole:
    case TextRole:
        return m->text;
    case CreatedAtRole:
        return m->createdAt;
    case PendingRole:
        return m->isPending;
    case EditedRole:
        return m->editedAt.has_value();
    case HasMediaRole:
        return m->media.has_value() || (m->album && !m->album->isEmpty());
    case ReplyToIdRole:
        // No reply gives an invalid QVariant, which QML sees as undefined, not as id 0.
        return m->replyTo ? QVariant(m->replyTo->id) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"}, {SenderIdRole, "senderId"}, {SenderNameRole, "senderName"},
        {TextRole, "text"},           {CreatedAtRole, "createdAt"}, {PendingRole, "pending"},
        {EditedRole, "edited"},       {HasMediaRole, "hasMedia"},  {ReplyToIdRole, "replyToId"},
    };
}

bool MessageListModel::canLoadOlder() const
{
    if (!m_store || m_chatId == 0)
        return false;
    // A conversation missing from hasMore counts as having nothing older, and one already loading
    // is refused.
    return m_store->hasMore().value(m_chatId, false) && !m_store->loadingOlder().contains(m_chatId);
}

void MessageListModel::loadOlder()
{
    if (canLoadOlder())
        m_store->loadOlder(m_chatId);
}

void MessageListModel::insertAt(qsizetype listPos, const QList<Message> &next, qsizetype from, qsizetype count)
{
    if (count <= 0)
        return;
    // Qt wants the last row inclusive: 3 entries at 5 are rows 5 to 7. The placeholders are filled
    // before endInsertRows(), which lets views read them.
    beginInsertRows(QModelIndex(), int(listPos), int(listPos + count) - 1);
    m_list.insert(listPos, count, Entry());
    for (qsizetype i = 0; i < count; ++i)
        m_list[listPos + i] = Entry{next[from + i].id, qHash(next[from + i])};
    endInsertRows();
}

void MessageListModel::removeAt(qsizetype listPos, qsizetype count)
{
    if (count <= 0)
        return;
    beginRemoveRows(QModelIndex(), int(listPos), int(listPos + count) - 1);
    m_list.remove(listPos, count);
    endRemoveRows();
}

void MessageListModel::changeAt(qsizetype listPos, const Message &m)
{
    const Entry e{m.id, qHash(m)};
    // An equal id and hash mean nothing to redraw, so sync() can pass every matched row without
    // flooding the views with signals.
    if (m_list[listPos].id == e.id && m_list[listPos].print == e.print)
        return;
    m_list[listPos] = e;
    const QModelIndex i = index(int(listPos));
    Q_EMIT dataChanged(i, i);
}

// Moves the entry at list position `from` to `to` (to < from).
void MessageListModel::moveTo(qsizetype from, qsizetype to)
{
    // Qt's destination is the row to insert before, which equals the final position only when
    // moving up: from 7 to 4, rows 4 to 6 shift down by one.
    beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(to));
    moveEntry(m_list, from, to);
    endMoveRows();
}

void MessageListModel::sync(const QList<Message> &next)
{
    // Common ends by id: a merge touches a few entries near one place.
    qsizetype head = 0;
    const qsizetype shortest = std::min(m_list.size(), next.size());
    while (head < shortest && m_list[head].id == next[head].id)
        ++head;
    qsizetype tail = 0;
    // Bounded by what the head left over, so no entry is matched from both ends: rows 5, 5 against
    // a history of 5 give head 1 and tail 0.
    while (tail < shortest - head && m_list[m_list.size() - 1 - tail].id == next[next.size() - 1 - tail].id)
        ++tail;
    for (qsizetype i = 0; i < head; ++i)
        changeAt(i, next[i]);
    for (qsizetype i = 0; i < tail; ++i)
        changeAt(m_list.size() - 1 - i, next[next.size() - 1 - i]);
    syncMiddle(next, head, tail);
}

// Brings the rows between the first `head` and the last `tail` entries, which
// already match `next`, in line with it: removals first, then inserts and moves in
// the new order.
void MessageListModel::syncMiddle(const QList<Message> &next, qsizetype head, qsizetype tail)
{
    const qsizetype nextEnd = next.size() - tail;
    QSet<qint64> wanted;
    wanted.reserve(nextEnd - head);
    for (qsizetype i = head; i < nextEnd; ++i)
        wanted.insert(next[i].id);
    // Goes from the back, so a removal leaves the positions still to visit unchanged, and takes
    // neighbours together: of ids 1, 2, 3, 4 with 1 and 4 wanted, 2 and 3 go in one call.
    for (qsizetype i = m_list.size() - tail; i > head;) {
        qsizetype end = i;
        while (i > head && !wanted.contains(m_list[i - 1].id))
            --i;
        if (i < end)
            removeAt(i, end - i);
        else
            --i;
    }
    // Throughout the loop the rows from head up to pos match next from head up to i.
    qsizetype pos = head;
    qsizetype i = head;
    while (i < nextEnd) {
        const qint64 id = next[i].id;
        if (pos < m_list.size() - tail && m_list[pos].id == id) {
            changeAt(pos, next[i]);
            ++pos;
            ++i;
            continue;
        }
        qsizetype found = -1;
        // The row at pos was compared above, so the search starts after it and moveTo() gets its
        // to < from.
        for (qsizetype j = pos + 1; j < m_list.size() - tail; ++j) {
            if (m_list[j].id == id) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            moveTo(found, pos);
            changeAt(pos, next[i]);
            ++pos;
            ++i;
            continue;
        }
        // A run of new entries goes in as one insertion.
        QSet<qint64> present;
        for (qsizetype j = pos; j < m_list.size() - tail; ++j)
            present.insert(m_list[j].id);
        // next[i] is not among the remaining rows, so the run holds at least one entry and the
        // loop moves on.
        qsizetype runEnd = i;
        while (runEnd < nextEnd && !present.contains(next[runEnd].id))
            ++runEnd;
        insertAt(pos, next, i, runEnd - i);
        pos += runEnd - i;
        i = runEnd;
    }
    // Only a history holding one id twice can leave the rows apart from it.
    if (m_list.size() != next.size()) {
        // For example, with rows 7, 7, 8 and a history of 8, 7 every id is wanted, nothing is
        // removed and a second 7 is left over.
        beginResetModel();
        m_list = entriesOf(next, 0, next.size());
        endResetModel();
    }
}
