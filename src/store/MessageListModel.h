// One conversation's loaded history as a list model for the timeline.
//
// Row 0 is the newest message (the view runs bottom to top); older history is
// asked for through fetchMore. The model follows the store's `messages` entry of
// its conversation by itself: every change is compared with the rows shown and
// applied as row inserts, moves, updates and removes (a merged message is one
// insert or one change, an older page one insertion at the oldest end); the
// model is reset only when its conversation changes.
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
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The message shown in `row` (row 0: the newest).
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
    int rowOf(qsizetype listPos) const { return int(m_list.size() - 1 - listPos); }
    void insertAt(qsizetype listPos, const QList<Message> &items);
    void removeAt(qsizetype listPos, qsizetype count);
    void changeAt(qsizetype listPos, const Message &m);
    void moveTo(qsizetype from, qsizetype to);
    void syncMiddle(const QList<Message> &next, qsizetype head, qsizetype tail);

    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    // The history in store order (oldest first); rows run the other way.
    QList<Message> m_list;
};
