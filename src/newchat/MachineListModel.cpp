/*
 * Mirrors the store's list of agent machines as model rows. Each store signal connected in
 * setStore() leads to refresh(), which rebuilds the full row list through rowsOf() and has
 * KeyedList bring the current rows in line by key. data(), isEnabled() and serverIdAt() then read
 * those rows without asking the store.
 */
#include "MachineListModel.h"

#include "util/KeyedList.h"

MachineListModel::MachineListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void MachineListModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Without this, a store that was replaced would go on triggering refreshes.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        // Everything Store::claudeClients() reads.
        for (auto signal : {&Store::claudeHostOnlineChanged, &Store::claudeHostNameChanged,
                            &Store::claudeUsageChanged, &Store::extraServersChanged, &Store::serverTokensChanged,
                            &Store::serverAnsweringChanged, &Store::extraWSConnectedChanged,
                            &Store::serverPlatformChanged, &Store::serverClaudeEmailChanged})
            connect(m_store, signal, this, &MachineListModel::refresh);
    }
    // Runs before storeChanged, so its handlers already find the new store's rows; with a null
    // store the list becomes empty.
    refresh();
    emit storeChanged();
}

QList<MachineRow> MachineListModel::rowsOf(const QList<Store::ClaudeClient> &clients)
{
    QList<MachineRow> out;
    for (const auto &c : clients)
        out.append({c.serverId, c.name, c.subtitle.value_or(QString()), c.answering, c.isMac()});
    return out;
}

void MachineListModel::refresh()
{
    // The count is compared across the update, so one machine replaced by another changes rows but
    // emits no countChanged.
    const int before = count();
    KeyedList::apply(*this, m_rows, m_store ? rowsOf(m_store->claudeClients()) : QList<MachineRow>{},
                     [](const MachineRow &r) { return r.key(); });
    if (count() != before)
        emit countChanged();
}

QVariant MachineListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid, out-of-range and child indexes, which makes the row access below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MachineRow &r = m_rows[index.row()];
    switch (role) {
    case ServerIdRole: return r.serverId;
    case Qt::DisplayRole:
    case NameRole: return r.name;
    case SubtitleRole: return r.subtitle;
    case AnsweringRole: return r.answering;
    case IsMacRole: return r.isMac;
    }
    return {};
}

QHash<int, QByteArray> MachineListModel::roleNames() const
{
    return {{ServerIdRole, "serverId"}, {NameRole, "name"}, {SubtitleRole, "subtitle"},
            {AnsweringRole, "answering"}, {IsMacRole, "isMac"}};
}

bool MachineListModel::isEnabled(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].answering;
}

qint64 MachineListModel::serverIdAt(int row) const
{
    // A row outside the list gives -1: with three rows, 0 to 2 are answered, 3 and -1 are not.
    return row >= 0 && row < m_rows.size() ? m_rows[row].serverId : -1;
}
