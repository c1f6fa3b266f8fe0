// One conversation's loaded history as a list model for the timeline.
//
// The rows run as the history does: row 0 is the oldest loaded message, the unsent
// copies come last. The view asks for older history with loadOlder when it nears
// the top. The model follows the store's `messages` entry of its conversation by
// itself: a change the store describes (a merged message, a removal, an older page,
// a refreshed part) is applied as exactly those row inserts, changes and removes;
// any other change is compared with the rows shown and applied as row inserts,
// moves, changes and removes. The model is reset only when its conversation changes.
#pragma once

#include "models/Message.h"
#include "store/Store.h"

#include <QAbstractListModel>
#include <QPointer>

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(qint64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        SenderIdRole,
        SenderNameRole,
        TextRole,
        CreatedAtRole,
        PendingRole,
        EditedRole,
        HasMediaRole,
        ReplyToIdRole,
    };

    explicit MessageListModel(Store *store, QObject *parent = nullptr);

    qint64 chatId() const { return m_chatId; }
    // Shows another conversation (a reset: the rows are a different history).
    void setChatId(qint64 chatId);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Whether older messages can be asked for now, and asking for them.
    Q_INVOKABLE bool canLoadOlder() const;
    Q_INVOKABLE void loadOlder();

    // The message shown in `row` (row 0: the oldest).
    const Message *messageAt(int row) const;

    // Brings the rows in line with `next` (the history in store order, oldest
    // first); called on every change of `messages`.
    void sync(const QList<Message> &next);

Q_SIGNALS:
    void chatIdChanged();

private:
    static QList<Message> ownCopy(const QList<Message> &list);
    static qsizetype sizeChange(const Store::HistoryEdit &edit);
    // Follows one change of the store's histories.
    void follow();
    void insertAt(qsizetype listPos, const QList<Message> &items);
    void removeAt(qsizetype listPos, qsizetype count);
    void changeAt(qsizetype listPos, const Message &m);
    void moveTo(qsizetype from, qsizetype to);
    void syncMiddle(const QList<Message> &next, qsizetype head, qsizetype tail);

    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    // The history in store order (oldest first), one row each.
    QList<Message> m_list;
};
