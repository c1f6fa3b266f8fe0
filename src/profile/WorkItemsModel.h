// The work screen's lists (documents, tasks): a store property, a row count, and
// rows that follow one of the store's lists row by row. Each list's model adds
// its rows' type, roles and operations.
#pragma once

#include "store/Store.h"
#include "util/KeyedList.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class WorkItemsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    Store *store() const { return m_store; }
    void setStore(Store *store);
    int count() const { return rowCount(); }

signals:
    void storeChanged();
    void countChanged();

protected:
    using ListChanged = void (StoreState::*)();
    // `changed`: the store's signal for the list the rows follow.
    WorkItemsModel(ListChanged changed, QObject *parent);

    // Brings the rows in line with the store's list (with `follow`).
    virtual void sync() = 0;

    // Applies the store's list to the rows, matched by id, and says when the count changed.
    template <class Item> void follow(QList<Item> &rows, const QList<Item> &next);

    QPointer<Store> m_store;

private:
    friend struct KeyedList;
    ListChanged m_changed;
};

template <class Item> void WorkItemsModel::follow(QList<Item> &rows, const QList<Item> &next)
{
    const int before = count();
    KeyedList::apply(*this, rows, next, [](const Item &item) { return item.id; });
    if (count() != before)
        emit countChanged();
}
