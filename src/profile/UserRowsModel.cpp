/*
 * Keeps a list of user rows in step with the store while touching as few rows as possible. Store
 * signals only mark work, either a full rebuild or a set of user ids, and queue one flush(). That
 * pass either compares everything from build() with the current rows in apply(), or asks rowFor()
 * for the marked users alone. Subclasses supply the content through these two virtuals. m_index
 * maps ids to rows and must match m_rows whenever a pass looks up a marked user.
 */
#include "UserRowsModel.h"

#include "DirectOpener.h"

UserRowsModel::UserRowsModel(QObject *parent) : QAbstractListModel(parent) {}

void UserRowsModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &Store::usersChanged, this, &UserRowsModel::scheduleRebuild);
        connect(m_store, &Store::meChanged, this, &UserRowsModel::scheduleRebuild);
        connect(m_store, &Store::agentIdChanged, this, &UserRowsModel::scheduleRebuild);
        connect(m_store, &Store::onlineUserIdsChanged, this, &UserRowsModel::onlineChanged);
        m_online = m_store->onlineUserIds();
    }
    // The first rows are there at once: a view made with the model shows them.
    m_rebuild = true;
    // Runs directly instead of through the queue; a call still queued from before then finds
    // nothing marked and returns. Without a store this empties the list.
    flush();
    emit storeChanged();
}

int UserRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant UserRowsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UserRow &r = m_rows[size_t(index.row())];
    switch (role) {
    case UserIdRole:
        return r.id;
    case Qt::DisplayRole:
    case UsernameRole:
        return r.username;
    case AvatarUrlRole:
        return r.avatarUrl;
    case OnlineRole:
        return r.online;
    case SecondLineRole:
        return r.secondLine;
    case SecondKindRole:
        return r.secondKind;
    case LatRole:
        return r.lat;
    case LonRole:
        return r.lon;
    default:
        return {};
    }
}

QHash<int, QByteArray> UserRowsModel::roleNames() const
{
    return {{UserIdRole, "userId"},         {UsernameRole, "username"},     {AvatarUrlRole, "avatarUrl"},
            {OnlineRole, "online"},         {SecondLineRole, "secondLine"}, {SecondKindRole, "secondKind"},
            {LatRole, "lat"},               {LonRole, "lon"}};
}

qint64 UserRowsModel::userIdAt(int row) const
{
    // 0 stands for "no such row".
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)].id : 0;
}

void UserRowsModel::openConversation(qint64 userId) const
{
    if (!m_store)
        return;
    for (const User &u : m_store->users())
        if (u.id == userId) {
            DirectOpener::openDirect(m_store, u);
            return;
        }
}

UserRow UserRowsModel::rowFor(const User &user) const
{
    UserRow r;
    r.id = user.id;
    r.username = user.username;
    return r;
}

void UserRowsModel::scheduleRebuild()
{
    m_rebuild = true;
    schedule();
}

void UserRowsModel::rereadRows(const QSet<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    m_dirty.unite(ids);
    schedule();
}

// Marks the users whose presence flipped, which is the difference of the two sets in both
// directions. With 1 and 2 online before and 2 and 3 now, users 3 and 1 are marked and 2 is left
// alone.
void UserRowsModel::onlineChanged()
{
    if (!m_store)
        return;
    const QSet<qint64> now = m_store->onlineUserIds();
    if (followsPresence()) {
        for (qint64 id : now)
            if (!m_online.contains(id))
                m_dirty.insert(id);
        for (qint64 id : std::as_const(m_online))
            if (!now.contains(id))
                m_dirty.insert(id);
        if (!m_dirty.isEmpty())
            schedule();
    }
    // Updated even when rows ignore presence, so the next comparison starts from the latest set.
    m_online = now;
}

void UserRowsModel::schedule()
{
    // Further requests join the pass already queued; flush() lowers the flag first, so changes
    // made during a pass can queue another.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &UserRowsModel::flush, Qt::QueuedConnection);
}

void UserRowsModel::flush()
{
    m_scheduled = false;
    if (!m_store) {
        m_dirty.clear();
        m_rebuild = false;
        if (!m_rows.empty())
            apply({});
        return;
    }
    if (m_rebuild) {
        m_rebuild = false;
        // A rebuild reads every row anew, so the single marks are covered by it.
        m_dirty.clear();
        apply(build());
        flushed();
        return;
    }
    if (m_dirty.isEmpty())
        return;
    // Emptied before the loop, so ids marked while rows are being announced stay for the next
    // pass.
    const QSet<qint64> dirty = std::exchange(m_dirty, {});
    for (const User &u : m_store->users()) {
        if (!dirty.contains(u.id))
            continue;
        const auto at = m_index.constFind(u.id);
        if (at == m_index.cend())
            continue;
        UserRow next = rowFor(u);
        UserRow &row = m_rows[size_t(*at)];
        if (next == row)
            continue;
        row = std::move(next);
        const QModelIndex i = index(*at);
        emit dataChanged(i, i);
    }
    flushed();
}

// Turns m_rows into `next` by removals first, then one walk from the front. After step k the rows
// 0 to k equal those of `next`. Ids in `next` must be unique: the search for a moved row has no
// end check and relies on finding its id at or behind k.
void UserRowsModel::apply(std::vector<UserRow> next)
{
    const int before = int(m_rows.size());
    QSet<qint64> nextIds;
    nextIds.reserve(qsizetype(next.size()));
    for (const UserRow &r : next)
        nextIds.insert(r.id);

    // Rows that go, in runs from the end.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (nextIds.contains(m_rows[size_t(i)].id))
            continue;
        // With rows 1, 2, 3, 4 and only 1 and 4 staying, `last` is 2 and i drops to 1, so 2 and 3
        // go in one removal.
        const int last = i;
        while (i > 0 && !nextIds.contains(m_rows[size_t(i - 1)].id))
            --i;
        beginRemoveRows({}, i, last);
        m_rows.erase(m_rows.begin() + i, m_rows.begin() + last + 1);
        endRemoveRows();
    }

    QSet<qint64> current;
    current.reserve(qsizetype(m_rows.size()));
    for (const UserRow &r : m_rows)
        current.insert(r.id);

    for (int k = 0; k < int(next.size()); ++k) {
        const UserRow &want = next[size_t(k)];
        if (!current.contains(want.id)) {
            // A run of new rows goes in at once.
            int end = k;
            while (end + 1 < int(next.size()) && !current.contains(next[size_t(end + 1)].id))
                ++end;
            beginInsertRows({}, k, end);
            m_rows.insert(m_rows.begin() + k, next.begin() + k, next.begin() + end + 1);
            endInsertRows();
            for (int t = k; t <= end; ++t)
                current.insert(next[size_t(t)].id);
            // The loop's own increment then continues behind the inserted run.
            k = end;
            continue;
        }
        if (m_rows[size_t(k)].id != want.id) {
            int from = k + 1;
            while (m_rows[size_t(from)].id != want.id)
                ++from;
            // Rows only ever move towards the front, so the target k is also the final position.
            // From 1, 2, 3 to 3, 1, 2 takes one move, from 2 to 0.
            beginMoveRows({}, from, from, {}, k);
            UserRow moved = std::move(m_rows[size_t(from)]);
            m_rows.erase(m_rows.begin() + from);
            m_rows.insert(m_rows.begin() + k, std::move(moved));
            endMoveRows();
        }
        if (!(m_rows[size_t(k)] == want)) {
            m_rows[size_t(k)] = want;
            const QModelIndex i = index(k);
            emit dataChanged(i, i);
        }
    }
    // Positions in m_index are out of date until here, so it is rebuilt before countChanged() goes
    // out. One removal plus one insert leaves the count equal and sends no such signal.
    reindex();
    if (int(m_rows.size()) != before)
        emit countChanged();
}

void UserRowsModel::reindex()
{
    m_index.clear();
    m_index.reserve(qsizetype(m_rows.size()));
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows[i].id, int(i));
}
