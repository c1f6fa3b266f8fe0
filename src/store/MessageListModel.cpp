#include "store/MessageListModel.h"

#include "store/Store.h"
#include "util/ListMove.h"

#include <QSet>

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
    beginResetModel();
    m_chatId = chatId;
    m_list = m_store && chatId != 0 ? ownCopy(m_store->messages().value(chatId)) : QList<Message>();
    endResetModel();
    Q_EMIT chatIdChanged();
}

// A list of our own: sharing the store's would make its next change copy the history.
QList<Message> MessageListModel::ownCopy(const QList<Message> &list)
{
    return QList<Message>(list.cbegin(), list.cend());
}

void MessageListModel::follow()
{
    if (!m_store || m_chatId == 0)
        return;
    const Store::HistoryEdit *edit = m_store->historyEdit();
    if (edit && edit->chatId != m_chatId)
        return;
    const QList<Message> &next = m_store->messages()[m_chatId];
    if (!edit || edit->kind == Store::HistoryEdit::Rewritten || m_list.size() != next.size() - sizeChange(*edit)) {
        sync(next);
        return;
    }
    switch (edit->kind) {
    case Store::HistoryEdit::Replaced:
        syncMiddle(next, edit->pos, m_list.size() - edit->pos - edit->count);
        break;
    case Store::HistoryEdit::Inserted:
        insertAt(edit->pos, QList<Message>(next.cbegin() + edit->pos, next.cbegin() + edit->pos + edit->count));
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
    return &m_list[row];
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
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
    return m_store->hasMore().value(m_chatId, false) && !m_store->loadingOlder().contains(m_chatId);
}

void MessageListModel::loadOlder()
{
    if (canLoadOlder())
        m_store->loadOlder(m_chatId);
}

void MessageListModel::insertAt(qsizetype listPos, const QList<Message> &items)
{
    if (items.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(listPos), int(listPos + items.size()) - 1);
    m_list.insert(listPos, items.size(), Message());
    for (qsizetype i = 0; i < items.size(); ++i)
        m_list[listPos + i] = items[i];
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
    if (m_list[listPos] == m)
        return;
    m_list[listPos] = m;
    const QModelIndex i = index(int(listPos));
    Q_EMIT dataChanged(i, i);
}

// Moves the entry at list position `from` to `to` (to < from).
void MessageListModel::moveTo(qsizetype from, qsizetype to)
{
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
    for (qsizetype i = m_list.size() - tail; i > head;) {
        qsizetype end = i;
        while (i > head && !wanted.contains(m_list[i - 1].id))
            --i;
        if (i < end)
            removeAt(i, end - i);
        else
            --i;
    }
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
        qsizetype runEnd = i;
        while (runEnd < nextEnd && !present.contains(next[runEnd].id))
            ++runEnd;
        insertAt(pos, next.mid(i, runEnd - i));
        pos += runEnd - i;
        i = runEnd;
    }
    // Only a history holding one id twice can leave the rows apart from it.
    if (m_list.size() != next.size()) {
        beginResetModel();
        m_list = ownCopy(next);
        endResetModel();
    }
}
