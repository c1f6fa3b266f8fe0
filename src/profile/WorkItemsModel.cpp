/*
 * Ties the rows to one store at a time: a new store takes over the change connection, and sync
 * runs even for null.
 */
#include "WorkItemsModel.h"

WorkItemsModel::WorkItemsModel(ListChanged changed, QObject *parent)
    : QAbstractListModel(parent)
    , m_changed(changed)
{
}

void WorkItemsModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, m_changed, this, [this] { sync(); });
    emit storeChanged();
    sync();
}
