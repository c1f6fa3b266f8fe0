// The work screen's documents, following Store::workDocs row by row. Saving
// and deleting go through the store.
#pragma once

#include "models/WorkItems.h"
#include "store/Store.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class WorkDocsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, BodyRole, RowTitleRole, RowBodyRole };

    explicit WorkDocsModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Saves the editor's copy: the document with that id (a new one when the
    // id is empty or unknown), stamped now; it moves to the top.
    Q_INVOKABLE void save(const QString &id, const QString &title, const QString &body);
    // Deletes the document of that row.
    Q_INVOKABLE void remove(int row);

    // Row changes, for the sync (each pairs the model's begin and end calls).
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
    QList<WorkDoc> m_rows;
};
