/*
 * Keeps the state of a group being put together: a title, the ticked ids and the candidate rows
 * shown for ticking. Changes to the store's users, own user or agent, and each tick, rebuild the
 * rows in refreshCandidates(). Title, ticks and the busy state feed updateCanCreate(), whose
 * result gates create(); that starts the coroutine run(), which asks the store for the group and
 * then requests closing.
 */
#include "GroupCreateModel.h"

#include "models/Blanks.h"
#include "util/KeyedList.h"

QVariant GroupCandidatesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const GroupCandidateRow &r = m_rows[index.row()];
    switch (role) {
    case UserIdRole: return r.userId;
    case Qt::DisplayRole:
    case NameRole: return r.name;
    case AvatarUrlRole: return r.avatarUrl;
    case PickedRole: return r.picked;
    }
    return {};
}

QHash<int, QByteArray> GroupCandidatesModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {NameRole, "name"}, {AvatarUrlRole, "avatarUrl"}, {PickedRole, "picked"}};
}

void GroupCandidatesModel::apply(const QList<GroupCandidateRow> &rows)
{
    const int before = count();
    // Old and new rows are matched by user id, so a row keeps its identity when its name, avatar
    // or tick changes.
    KeyedList::apply(*this, m_rows, rows, [](const GroupCandidateRow &r) { return r.key(); });
    if (count() != before)
        emit countChanged();
}

GroupCreateModel::GroupCreateModel(QObject *parent)
    : QObject(parent)
{
}

void GroupCreateModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // The old store's signals are cut first, or its changes would go on triggering rebuilds for a
    // store no longer in use.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        for (auto signal : {&Store::usersChanged, &Store::meChanged, &Store::agentIdChanged})
            connect(m_store, signal, this, &GroupCreateModel::refreshCandidates);
    refreshCandidates();
    emit storeChanged();
}

void GroupCreateModel::refreshCandidates()
{
    QList<GroupCandidateRow> rows;
    if (m_store) {
        const std::optional<qint64> me = m_store->me() ? std::optional<qint64>(m_store->me()->id) : std::nullopt;
        const std::optional<qint64> agent = m_store->agentId();
        for (const User &u : m_store->users()) {
            // An own or agent id that isn't known yet excludes nobody; the rows are rebuilt once
            // it arrives. With users 1, 2 and 3, own id 1 and agent 3, only 2 is offered.
            if ((me && u.id == *me) || (agent && u.id == *agent))
                continue;
            rows.append({u.id, u.username, m_store->avatarURL(u.id).value_or(QUrl()), m_picked.contains(u.id)});
        }
    }
    m_candidates.apply(rows);
}

void GroupCreateModel::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
    updateCanCreate();
}

QVariantList GroupCreateModel::pickedList() const
{
    QVariantList out;
    for (qint64 id : m_picked)
        out << id;
    return out;
}

void GroupCreateModel::toggle(qint64 userId)
{
    // removeAll() returns how many it removed, and 0 means the user wasn't ticked. From 5, 8 a
    // toggle of 5 leaves 8, and another gives 8, 5.
    if (!m_picked.removeAll(userId))
        m_picked.append(userId);
    refreshCandidates();
    emit pickedChanged();
    updateCanCreate();
}

void GroupCreateModel::setBusy(bool on)
{
    if (m_busy == on)
        return;
    m_busy = on;
    emit busyChanged();
    updateCanCreate();
}

void GroupCreateModel::updateCanCreate()
{
    // Must be run again after any change to these three inputs, since the result is stored and
    // canCreateChanged is emitted only when it flips.
    const bool can = !m_busy && !trimBlanks(m_title).isEmpty() && !m_picked.isEmpty();
    if (can == m_canCreate)
        return;
    m_canCreate = can;
    emit canCreateChanged();
}

void GroupCreateModel::create()
{
    if (!m_canCreate)
        return;
    // Being busy turns m_canCreate off at once, so a second press returns above and doesn't create
    // another group.
    setBusy(true);
    run(trimBlanks(m_title), m_picked);
}

QCoro::Task<> GroupCreateModel::run(QString title, QList<qint64> members)
{
    QPointer self = this;
    QPointer<Store> store = m_store;
    std::optional<ChatSummary> chat;
    if (store)
        chat = co_await store->createGroup(title, members);
    if (store && chat)
        store->setSelectedChatId(chat->id);
    if (!self)
        co_return;
    setBusy(false);
    emit closeRequested();
}
