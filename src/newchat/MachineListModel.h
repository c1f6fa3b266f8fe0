// The machines that run the agent (Store::claudeClients()), one row per server
// number, kept current with the store's host and server state.
#pragma once

#include "store/Store.h"

#include <QAbstractListModel>

#include <QPointer>
#include <QtQml/qqmlregistration.h>

struct MachineRow {
    qint64 serverId = 0;
    QString name;
    QString subtitle;
    bool answering = false;
    bool isMac = false;

    qint64 key() const { return serverId; }
    bool operator==(const MachineRow &) const = default;
};

class MachineListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ServerIdRole = Qt::UserRole + 1, NameRole, SubtitleRole, AnsweringRole, IsMacRole };

    explicit MachineListModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's machine may be opened (it answers).
    Q_INVOKABLE bool isEnabled(int row) const;
    Q_INVOKABLE qint64 serverIdAt(int row) const;

    // The rows of a list of machines, in its order.
    static QList<MachineRow> rowsOf(const QList<Store::ClaudeClient> &clients);

signals:
    void storeChanged();
    void countChanged();

private:
    void refresh();

    friend struct KeyedList;
    QPointer<Store> m_store;
    QList<MachineRow> m_rows;
};
