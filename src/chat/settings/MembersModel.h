// The people of one conversation for the settings sheet: every member of a
// group, or the human members of any other conversation, in the order the
// conversation record holds them. The rows follow the store (members, roles,
// presence, the user's own id) with inserts, removes, moves and dataChanged for
// the rows that changed; the model is never reset.
#pragma once

#include "models/Chats.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>

class Store;

class MembersModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Roles {
        UserIdRole = Qt::UserRole + 1,
        UsernameRole,
        AvatarUrlRole,
        RoleRole,
        PresenceLineRole,
        ConnectedRole,
        RemovableRole,
        IsMeRole,
    };

    struct Row {
        qint64 userId = 0;
        QString username;
        QUrl avatarUrl;
        QString role;          // the group role's raw value; "" outside a group
        QString presenceLine;  // "Connected" or the store's presence text
        bool connected = false;
        bool removable = false; // not the user, not a bot user
        bool isMe = false;
        qint64 lastSeen = 0;    // ms since 1970; 0 when never seen
        bool operator==(const Row &) const = default;
    };

    // `kept` is the conversation's record when the model was made; the store's
    // current record replaces it whenever the store has one.
    MembersModel(Store *store, const ChatSummary &kept, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    // Rebuilds the rows from the store, changing only what differs.
    void refresh();

Q_SIGNALS:
    void countChanged();

private:
    QList<Row> buildRows() const;
    void scheduleClockCheck(const QList<Row> &rows);

    QPointer<Store> m_store;
    ChatSummary m_kept;
    bool m_group = false;
    QList<Row> m_rows;
    // The time (ms) the next presence check is due for; 0 when none is waiting.
    qint64 m_checkAt = 0;
};
