// One conversation's loaded history as a list model for the timeline.
//
// The rows run as the history does: row 0 is the oldest loaded message, the unsent
// copies come last. The view asks for older history with loadOlder when it nears
// the top. The model follows the store's `messages` entry of its conversation by
// itself: a change the store describes (a merged message, a removal, an older page,
// a refreshed part) is applied as exactly those row inserts, changes and removes;
// any other change is compared with the rows shown and applied as row inserts,
// moves, changes and removes. The model is reset only when its conversation changes.
//
// The messages stay in the store: a row holds its message's id and a fingerprint
// of its content, from which the next change of the history is told apart.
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

    // The message shown in `row` (row 0: the oldest), as the store holds it: valid
    // until the store's messages change. Null for a bad row, and for a row whose
    // message the store has just dropped while this model has not followed yet.
    const Message *messageAt(int row) const;
    // The message id of `row` (0 for a bad row); known even while the row goes.
    qint64 idAt(int row) const;

    // Brings the rows in line with `next` (the history in store order, oldest
    // first); called on every change of `messages`.
    void sync(const QList<Message> &next);

Q_SIGNALS:
    void chatIdChanged();

private:
    struct Entry {
        qint64 id = 0;
        size_t print = 0;  // qHash of the whole message: a change of content changes it
    };
    static QList<Entry> entriesOf(const QList<Message> &list, qsizetype from, qsizetype count);
    static qsizetype sizeChange(const Store::HistoryEdit &edit);
    // The store's history of this conversation, null for none.
    const QList<Message> *history() const;
    // Follows one change of the store's histories.
    void follow();
    // Inserts rows for next[from, from + count) at list position `listPos`.
    void insertAt(qsizetype listPos, const QList<Message> &next, qsizetype from, qsizetype count);
    void removeAt(qsizetype listPos, qsizetype count);
    void changeAt(qsizetype listPos, const Message &m);
    void moveTo(qsizetype from, qsizetype to);
    void syncMiddle(const QList<Message> &next, qsizetype head, qsizetype tail);

    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    // The history in store order (oldest first), one row each.
    QList<Entry> m_list;
};
