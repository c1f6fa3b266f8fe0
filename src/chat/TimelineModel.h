// The timeline's rows: the shown messages of one conversation in history order
// (row 0 the oldest, unsent copies last), a day separator before the first
// message of each day, system notes as notes. Control and working messages are
// left out. It follows its own MessageListModel and passes every change on as
// the row inserts, removes, moves and changes it amounts to.
#pragma once

#include "models/Chats.h"
#include "models/Message.h"

#include "store/MessageListModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqml.h>

class Store;

// The store's record of conversation `chatId`, or null.
const ChatSummary *findChatIn(const Store &store, qint64 chatId);

class TimelineModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ChatViewModel")
    Q_PROPERTY(qint64 newestMessageId READ newestMessageId NOTIFY newestMessageIdChanged)
    Q_PROPERTY(bool showsSenders READ showsSenders NOTIFY showsSendersChanged)
    Q_PROPERTY(MessageListModel *source READ source CONSTANT)
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        DayLabelRole,
        NoteTextRole,
        MessageIdRole,
        SenderIdRole,
        SenderNameRole,
        TextRole,
        CreatedAtRole,
        PendingRole,
        EditedRole,
        HasMediaRole,
        ReplyToIdRole,
        IsMineRole,
        ShowSenderRole,
        TimeTextRole,
    };

    TimelineModel(Store *store, qint64 chatId, QObject *parent = nullptr);
    ~TimelineModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    MessageListModel *source() const { return m_source; }
    // The row of message `id`, or -1.
    Q_INVOKABLE int rowForMessage(qint64 id) const;
    // The id of the newest shown message, 0 for none.
    qint64 newestMessageId() const { return m_newestId; }
    bool showsSenders() const { return m_showsSenders; }
    // The shown messages, oldest first.
    QList<Message> shownMessages() const;

Q_SIGNALS:
    void newestMessageIdChanged();
    void showsSendersChanged();

private:
    struct Row {
        enum Kind { Day, Note, Msg } kind = Msg;
        qint64 order = 0;  // the order of its message (a separator: of the message after it)
        QString key;
        QString dayLabel;
        Message message;
        bool showSender = false;
        bool isMine = false;
        bool sameContent(const Row &o) const;
    };
    // The rows of source rows [from, to), continuing after the shown message
    // `before` (none: from the start), with separator keys counted in `labelUses`.
    QList<Row> build(int from, int to, const Message *before, QHash<QString, int> *labelUses) const;
    QList<Row> build() const;
    // Brings the rows in line with the shown messages.
    void refresh();
    // Brings the rows of source rows [first, last] in line, with the neighbours
    // whose separator or sender line they decide; whole refresh when not local.
    void refreshRange(int first, int last);
    // Turns rows [from, from + count) into `next` with precise row changes.
    void apply(QList<Row> next, qsizetype from, qsizetype count);
    void apply(QList<Row> next) { apply(std::move(next), 0, m_rows.size()); }
    void updateNewest();
    // The first row whose order is above `order`.
    qsizetype rowAfter(qint64 order) const;
    bool computeShowsSenders() const;
    void scheduleMidnight();

    QPointer<Store> m_store;
    MessageListModel *m_source = nullptr;
    qint64 m_chatId = 0;
    ChatSummary m_chat;  // the store's newest record (its last copy once removed)
    QList<Row> m_rows;
    QHash<QString, int> m_labelUses;  // separators per day label
    qint64 m_newestId = 0;
    bool m_showsSenders = false;
    bool m_filled = false;
    QObject *m_midnight = nullptr;
};
