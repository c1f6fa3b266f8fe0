// A list of users as a list model that follows the store by itself. Changes
// made during one turn of the event loop are applied once, at the end of the
// turn, as row removes, moves, inserts and updates (never a reset); a change of
// one user's presence reads only that user's row again.
#pragma once

#include "store/Store.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <vector>

struct UserRow {
    qint64 id = 0;
    QString username;
    QUrl avatarUrl;
    bool online = false;
    QString secondLine;
    int secondKind = 0;
    double lat = 0;
    double lon = 0;
    bool operator==(const UserRow &) const = default;
};

class UserRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        UsernameRole,
        AvatarUrlRole,
        OnlineRole,
        SecondLineRole,
        SecondKindRole,
        LatRole,
        LonRole,
    };

    explicit UserRowsModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Applies the pending changes now (otherwise at the end of the turn).
    Q_INVOKABLE void flush();
    Q_INVOKABLE qint64 userIdAt(int row) const;
    // Opens the direct conversation with the user of that id (a task of its own).
    Q_INVOKABLE void openConversation(qint64 userId) const;

signals:
    void storeChanged();
    void countChanged();

protected:
    // Every row, read from the store (which is set).
    virtual std::vector<UserRow> build() const { return {}; }
    // One user's row again, after a change of its presence.
    virtual UserRow rowFor(const User &user) const;
    // Whether rows depend on presence.
    virtual bool followsPresence() const { return false; }
    void scheduleRebuild();
    // Reads these users' rows again at the end of the turn (rows not shown are
    // skipped); only rows whose values changed are announced.
    void rereadRows(const QSet<qint64> &ids);
    bool showsUser(qint64 id) const { return m_index.contains(id); }
    // Called after every pass that applied changes (or found none).
    virtual void flushed() {}

private:
    void schedule();
    void apply(std::vector<UserRow> next);
    void reindex();
    void onlineChanged();

    QPointer<Store> m_store;
    std::vector<UserRow> m_rows;
    QHash<qint64, int> m_index;  // user id -> row
    QSet<qint64> m_online;       // the online ids last seen
    QSet<qint64> m_dirty;        // users whose presence changed
    bool m_rebuild = false;
    bool m_scheduled = false;
};
