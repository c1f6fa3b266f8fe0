/*
 * Filters the store's users into candidate rows and keeps the ticks beside them as a set of user
 * ids. The store, the chat id and the existing members are the inputs: a change to one of them, or
 * a signal from the store, ends in rebuild(), which resets the model only when the ids or names
 * differ. toggle() edits the ticks; add() passes them to the run() coroutine, which holds the busy
 * flag until the store has answered and then emits finished().
 */
#include "AddMembersModel.h"

#include "models/IDCodec.h"

#include <algorithm>

AddMembersModel::AddMembersModel(QObject *parent) : QAbstractListModel(parent) {}

int AddMembersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AddMembersModel::data(const QModelIndex &index, int role) const
{
    // Keeps m_rows.at() in range: a child index, a row past the end or an index of another model
    // gives an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const User &u = m_rows.at(index.row());
    switch (role) {
    case UserIdRole:
        return u.id;
    case Qt::DisplayRole:
    case NameRole:
        return u.username;
    case AvatarUrlRole:
        return m_store ? m_store->avatarURL(u.id).value_or(QUrl()) : QUrl();
    case PickedRole:
        return m_picked.contains(u.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> AddMembersModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {NameRole, "name"}, {AvatarUrlRole, "avatarUrl"}, {PickedRole, "picked"}};
}

void AddMembersModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Otherwise the former store would go on triggering rebuild(), and setting it again would
    // connect it twice.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &Store::usersChanged, this, &AddMembersModel::rebuild);
        connect(m_store, &Store::agentIdChanged, this, &AddMembersModel::rebuild);
    }
    emit storeChanged();
    rebuild();
}

void AddMembersModel::setChatId(qint64 chatId)
{
    if (m_chatId == chatId)
        return;
    m_chatId = chatId;
    emit chatIdChanged();
    rebuild();
}

QVariantList AddMembersModel::existingMemberIds() const
{
    QVariantList out;
    for (const qint64 id : m_existing)
        out.append(id);
    return out;
}

void AddMembersModel::setExistingMemberIds(const QVariantList &ids)
{
    // As a set, order and duplicates do not count: [3, 5, 3] after [5, 3] is no change.
    QSet<qint64> set;
    for (const QVariant &v : ids)
        set.insert(v.toLongLong());
    if (set == m_existing)
        return;
    m_existing = set;
    emit existingMemberIdsChanged();
    rebuild();
}

void AddMembersModel::rebuild()
{
    QList<User> rows;
    if (m_store) {
        const auto agent = m_store->agentId();
        const qint64 server = IDCodec::serverId(m_chatId);
        for (const User &u : m_store->users()) {
            if ((agent && u.id == *agent) || m_existing.contains(u.id) || IDCodec::serverId(u.id) != server)
                continue;
            rows.append(u);
        }
        // Names that differ only in case compare equal and keep the store's order.
        std::stable_sort(rows.begin(), rows.end(), [](const User &a, const User &b) {
            return a.username.toLower() < b.username.toLower();
        });
    }
    // Rows show only the id and name held in User, so a change elsewhere in a user causes no
    // reset.
    const auto sameRows = [&] {
        return std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), m_rows.cend(),
                          [](const User &a, const User &b) { return a.id == b.id && a.username == b.username; });
    };
    if (sameRows())
        return;
    const bool wasEmpty = m_rows.isEmpty();
    // The candidate list changes seldom (users joining or renaming): one reset.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (wasEmpty != m_rows.isEmpty())
        emit emptyChanged();
}

void AddMembersModel::toggle(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const bool could = canAdd();
    const qint64 id = m_rows.at(row).id;
    // remove() tells whether the id was there, so one call both tests and unticks.
    if (!m_picked.remove(id))
        m_picked.insert(id);
    emit dataChanged(index(row), index(row), {PickedRole});
    // Only the first tick and the last untick flip canAdd(); a second tick emits nothing.
    if (could != canAdd())
        emit canAddChanged();
}

void AddMembersModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    const bool could = canAdd();
    m_busy = busy;
    emit busyChanged();
    if (could != canAdd())
        emit canAddChanged();
}

void AddMembersModel::add()
{
    if (!canAdd() || !m_store)
        return;
    run(m_chatId, m_picked.values());
}

QCoro::Task<> AddMembersModel::run(qint64 chatId, QList<qint64> ids)
{
    // The model may be destroyed while the store works, so self is tested before any member is
    // touched again.
    QPointer self = this;
    QPointer<Store> store = m_store;
    setBusy(true);
    co_await store->addGroupMembers(chatId, ids);
    if (!self)
        co_return;
    setBusy(false);
    emit finished();
}
