// The conversation list as a list model over the store's `chats`.
//
// It follows the list by itself: the changes of `chats` made during one turn of
// the event loop are compared once, at the end of the turn, with the rows shown
// and applied as row removes, moves, inserts and updates (never a reset), so a
// merged summary reaches a view as one update or one move.
#pragma once

#include "models/Chats.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>

class Store;

class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ChatIdRole = Qt::UserRole + 1,
        TitleRole,
        LastTextRole,
        ActivityAtRole,
        UnreadRole,
        IsGroupRole,
        AvatarUrlRole,
    };

    explicit ChatListModel(Store *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows in line with `next`.
    void sync(const QList<ChatSummary> &next);
    // Applies a pending change of `chats` now (otherwise at the end of the turn).
    void flush();
    // The next change of `chats` replaces or adds only this conversation and
    // removes none (the merge of one summary): only its row is compared.
    void hintSingleChange(qint64 chatId);

    qint64 chatIdAt(int row) const;

private:
    QPointer<Store> m_store;
    QList<ChatSummary> m_rows;
    bool m_pending = false;
    // Hints for the changes not yet applied; without one a change compares every row.
    int m_hintsExpected = 0;
    bool m_fullCompare = false;
    QSet<qint64> m_hinted;
};
