#include "store/ChatListModel.h"

#include "store/Store.h"

#include <QSet>

#include <algorithm>

ChatListModel::ChatListModel(Store *store, QObject *parent) : QAbstractListModel(parent), m_store(store)
{
    if (store) {
        m_rows = store->chats();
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
    }
}

void ChatListModel::hintSingleChange(qint64 chatId)
{
    ++m_hintsExpected;
    m_hinted.insert(chatId);
}

void ChatListModel::flush()
{
    if (!m_pending)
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
    return row >= 0 && row < m_rows.size() ? m_rows[row].id : 0;
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const ChatSummary &c = m_rows[index.row()];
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
            {AvatarUrlRole, "avatarUrl"}};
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

void ChatListModel::sync(const QList<ChatSummary> &next)
{
    // Only hinted changes since the last sync: no row went away and only the
    // hinted rows can differ in content.
    const bool hintedOnly = !m_fullCompare && !m_hinted.isEmpty();
    const QSet<qint64> hinted = std::exchange(m_hinted, {});
    m_fullCompare = false;
    m_hintsExpected = 0;
    const auto mayDiffer = [&](qint64 id) { return !hintedOnly || hinted.contains(id); };

    // 1. Rows whose conversation is gone, in runs from the bottom.
    if (!hintedOnly) {
    QSet<qint64> wanted;
    wanted.reserve(next.size());
    for (const auto &c : next)
        wanted.insert(c.id);
    for (int i = int(m_rows.size()) - 1; i >= 0;) {
        if (wanted.contains(m_rows[i].id)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(m_rows[first - 1].id))
            --first;
        beginRemoveRows(QModelIndex(), first, i);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    }

    // 2. Walk the new order: keep, move up, or insert; then update changed rows.
    for (int i = 0; i < next.size(); ++i) {
        const ChatSummary &want = next[i];
        if (i < m_rows.size() && m_rows[i].id == want.id) {
            if (mayDiffer(want.id) && !sameRow(m_rows[i], want)) {
                m_rows[i] = want;
                const QModelIndex ix = index(i);
                Q_EMIT dataChanged(ix, ix);
            }
            continue;
        }
        // The row here moved down (the next row is the one wanted): move it to its place.
        if (i + 1 < m_rows.size() && m_rows[i + 1].id == want.id) {
            int t = -1;
            for (int k = i + 1; k < next.size(); ++k)
                if (next[k].id == m_rows[i].id) {
                    t = k;
                    break;
                }
            if (t > i) {
                t = std::min(t, int(m_rows.size()) - 1);
                beginMoveRows(QModelIndex(), i, i, QModelIndex(), t + 1);
                m_rows.move(i, t);
                endMoveRows();
                --i;  // look at row i again
                continue;
            }
        }
        int j = -1;
        for (int k = i + 1; k < m_rows.size(); ++k)
            if (m_rows[k].id == want.id) {
                j = k;
                break;
            }
        if (j >= 0) {
            beginMoveRows(QModelIndex(), j, j, QModelIndex(), i);
            m_rows.move(j, i);
            endMoveRows();
            if (!sameRow(m_rows[i], want)) {
                m_rows[i] = want;
                const QModelIndex ix = index(i);
                Q_EMIT dataChanged(ix, ix);
            }
        } else {
            beginInsertRows(QModelIndex(), i, i);
            m_rows.insert(i, want);
            endInsertRows();
        }
    }

    // 3. Leftovers (duplicates of an id) at the end.
    if (m_rows.size() > next.size()) {
        beginRemoveRows(QModelIndex(), int(next.size()), int(m_rows.size()) - 1);
        m_rows.resize(next.size());
        endRemoveRows();
    }
}
