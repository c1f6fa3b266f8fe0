// The work screen's tasks, following Store::workTasks row by row. Adding,
// ticking and deleting go through the store.
#pragma once

#include "models/WorkItems.h"
#include "store/Store.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class WorkTasksModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DoneRole };

    explicit WorkTasksModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The entry field's text as typed; the store trims it and skips a blank one.
    Q_INVOKABLE void add(const QString &draft);
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void remove(int row);

    void beginRemove(int row) { beginRemoveRows({}, row, row); }
    void endRemove() { endRemoveRows(); }
    void beginInsert(int row) { beginInsertRows({}, row, row); }
    void endInsert() { endInsertRows(); }
    void beginMove(int from, int to) { beginMoveRows({}, from, from, {}, to); }
    void endMove() { endMoveRows(); }
    void changed(int row) { emit dataChanged(index(row), index(row)); }

signals:
    void storeChanged();
    void countChanged();

private:
    void sync();

    QPointer<Store> m_store;
    QList<WorkTask> m_rows;
};
