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

#include <limits>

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
    // The message id of a row: 0 for a day separator or a bad row.
    Q_INVOKABLE qint64 messageIdAt(int row) const;
    // The id of the newest shown message, 0 for none.
    qint64 newestMessageId() const { return m_newestId; }
    bool showsSenders() const { return m_showsSenders; }
    // The shown messages, oldest first.
    QList<Message> shownMessages() const;
    // The message of a row (null for a day row or a bad row).
    const Message *messageAt(int row) const;
    // A queued prompt shown in full; kept per message id while its row exists.
    Q_INVOKABLE void setExpanded(qint64 messageId, bool expanded);

    // One row as held (public only so that it can be declared relocatable). A row
    // refers to its message by its row in the source model; only what the row
    // derives is kept here (the bubble's values in `m_info`, made on first read).
    struct Row {
        enum Kind : quint8 { Day, Note, Msg } kind = Msg;
        bool showSender = false;
        bool isMine = false;
        int src = -1;           // the message's source row (a separator: its day's first message's)
        int dayUse = 0;         // a separator: which use of its label this is (1 the first)
        qint64 id = 0;          // the message id (a separator: its day's first message's)
        qint64 answersRef = 0;  // the prompt a reply names as answered, 0 for none
        QString dayLabel;
    };

Q_SIGNALS:
    void newestMessageIdChanged();
    void showsSendersChanged();
    // One change of the history is wholly passed on: every row signal of it has
    // been emitted (a view lays its rows out from here).
    void rowsSettled();

private:
    // The bubble's values of a row, made on first use.
    const BubbleInfo &infoOf(const Row &r) const;
    BubbleInfo makeInfo(const Row &r) const;
    // The styled blocks of a row: made again when they were let go.
    QVariantList blocksOf(const Row &r) const;
    // The made values of message `id` are stored (or made again): its blocks count
    // as the newest held; beyond `kHeldBlocks` the oldest held are let go.
    void holdBlocks(qint64 id) const;
    // The made values of message `id` are gone.
    void forgetInfo(qint64 id) const;
    // The message of a row as the source holds it (null for none or a stale row).
    const Message *messageOf(const Row &r) const;
    static QString keyOf(const Row &r);
    static bool sameKey(const Row &a, const Row &b);
    // Keeps the rows' source rows in step with `count` source rows inserted
    // (count > 0) or removed (count < 0) at source row `at`.
    void shiftSource(int at, int count);
    static QList<int> infoRoles(const BubbleInfo &x, const BubbleInfo &y);
    StylePalette palette(bool mine) const;
    // Rows for the source rows [from, to), after the shown message `before`
    // (null: from the top); day labels counted into `labelUses`.
    QList<Row> build(int from, int to, const Message *before, QHash<QString, int> *labelUses) const;
    // Rebuilds the rows of source rows [first, last] and the neighbours they decide.
    // `removedLow`: the lowest id among messages just removed there.
    // `contentChanged`: the messages of [first, last] changed (not inserted).
    void refreshRange(int first, int last, bool contentChanged = false,
                      qint64 removedLow = std::numeric_limits<qint64>::max());
    // Rebuilds every row; the changes leave as their inserts, removes, moves and changes.
    // `remake`: the store's bots, me or members changed, so made values are remade.
    // `changedFirst`..`changedLast`: source rows whose messages changed.
    void refresh(bool remake, int changedFirst = 0, int changedLast = -1);
    // Rebuilds every row from the source as one reset.
    void resetRows();
    // Replaces rows [from, from + count) by `next`, matching rows by key. The
    // messages of source rows [changedFirst, changedLast] changed their content.
    void apply(QList<Row> next, qsizetype from, qsizetype count, bool remake, int changedFirst = 0,
               int changedLast = -1);
    void updateRow(qsizetype i, Row &&want, bool remake, bool contentChanged);
    void dropRow(const Row &r);
    // Adds a new row's prompt to the index.
    void learnRow(const Row &r);
    void checkOrder();
    qsizetype firstRowAfter(qint64 order) const;
    void updateNewest();
    bool computeShowsSenders() const;
    void scheduleMidnight();
    // Values of read rows that depend on more than their own message: the agent
    // state of prompts, answered quotes, the text colours. Rechecked once per turn.
    enum Dirty { AgentDirty = 1, AnswersDirty = 2, StyleDirty = 4 };
    void markDirty(int what);
    void refreshDerived();
    const Message *loadedMessage(qint64 id) const;

    QPointer<Store> m_store;
    MessageListModel *m_source = nullptr;
    qint64 m_chatId = 0;
    ChatSummary m_chat;  // the store's newest record (its last copy once removed)
    QList<Row> m_rows;
    bool m_ordered = true;  // the rows ascend by `order` (a binary search is safe)
    QHash<QString, int> m_labelUses;
    PromptIndex m_prompts;
    qint64 m_maxAnsweringId = std::numeric_limits<qint64>::min();
    mutable QHash<qint64, BubbleInfo> m_info;  // the bubble values made so far, by message id
    // The styled blocks (the bulk of a row's values) are kept for the rows read
    // last only: a delegate copies them when it is made, so the rest are let go
    // and made again if the row is read again (scrolled back to).
    static constexpr qsizetype kHeldBlocks = 240;
    mutable QList<std::pair<qint64, quint64>> m_heldOrder;  // (id, hold number), oldest first
    mutable QHash<qint64, quint64> m_heldAt;               // each held row's latest hold number
    mutable QSet<qint64> m_blocksLetGo;
    mutable quint64 m_holds = 0;
    StylePalette m_mine, m_others;
    qint64 m_newestId = 0;
    bool m_showsSenders = false;
    QObject *m_midnight = nullptr;
    QSet<qint64> m_expanded;
    qint64 m_removedLow = std::numeric_limits<qint64>::max();
    int m_dirty = 0;
    bool m_derivedQueued = false;
};

// Every member is a Qt value type or a number: the rows move with memcpy.
Q_DECLARE_TYPEINFO(TimelineModel::Row, Q_RELOCATABLE_TYPE);
