// The timeline's rows: the shown messages of one conversation in history order
// (row 0 the oldest, unsent copies last), a day separator before the first
// message of each day, system notes as notes. Control and working messages are
// left out. It follows its own MessageListModel and passes every change on as
// the row inserts, removes, moves and changes it amounts to.
#pragma once

#include "chat/BubbleInfo.h"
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
        // What the bubble shows, derived when the row is made or changed.
        IsAgentRole,
        IsBotRole,
        DisplayNameRole,
        IsMediaMessageRole,
        MediaOnlyRole,
        MessageHasLinkRole,
        HasCopyableTextRole,
        CopyableTextRole,
        BubbleMaxWidthRole,
        BodyHasTableRole,
        InlineTimeRole,
        AnsweredIdRole,
        AnsweredTextRole,
        EmojiOnlyRole,
        SingleTextBlockRole,
        BlocksRole,
        MediaRole,
        AlbumRole,
        CcStatusRole,
        ReadByOthersRole,
        PriorityRole,
        CcExpandedRole,
        HasTextRole,
        ForwardedFromRole,
        ReplySenderRole,
        ReplyTextRole,
        SenderColorRole,
        AvatarUrlRole,
        ChatIdRole,
        TranscriptRole,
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
    // The message of a row (null for a day row or a bad row).
    const Message *messageAt(int row) const;
    // A queued prompt shown in full; kept per message id while its row exists.
    Q_INVOKABLE void setExpanded(qint64 messageId, bool expanded);

Q_SIGNALS:
    void newestMessageIdChanged();
    void showsSendersChanged();

private:
    struct Row {
        enum Kind { Day, Note, Msg } kind = Msg;
        QString key;
        QString dayLabel;
        Message message;
        bool showSender = false;
        bool isMine = false;
        BubbleInfo info;
        bool sameContent(const Row &o) const;
    };
    // The roles that differ between two versions of a row; empty when all may.
    QList<int> changedRoles(const Row &a, const Row &b) const;
    StylePalette palette(bool mine) const;
    void scheduleRefresh();
    QList<Row> build() const;
    // Brings the rows in line with the shown messages.
    void refresh();
    void apply(QList<Row> next);
    bool computeShowsSenders() const;
    void scheduleMidnight();

    QPointer<Store> m_store;
    MessageListModel *m_source = nullptr;
    qint64 m_chatId = 0;
    ChatSummary m_chat;  // the store's newest record (its last copy once removed)
    QList<Row> m_rows;
    qint64 m_newestId = 0;
    bool m_showsSenders = false;
    bool m_filled = false;
    QObject *m_midnight = nullptr;
    QSet<qint64> m_expanded;
    bool m_refreshQueued = false;
};
