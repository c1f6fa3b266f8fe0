// The conversation list's rows: every conversation of the store but Saved
// Messages, newest activity of a person first (stable on equal times), filtered
// by the search query, with everything a row shows as roles.
//
// It sits over the store's ChatListModel and follows the store's per-
// conversation state (typing, builds, presence, user activity, who the user
// is). Changes are gathered and applied once per event-loop turn as row
// removes, moves, inserts and data changes: never a reset, never a layout
// change, so views keep their delegates and scroll position.
#pragma once

#include "chat/ChatRowPresenter.h"

#include "store/Store.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QtQml/qqmlregistration.h>



class ConversationListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged)
    // The search text as typed; rows are filtered by it trimmed and lower-cased.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

public:
    enum Role {
        ChatIdRole = Qt::UserRole + 1,
        TitleRole,
        AvatarUrlRole,
        IsGroupRole,
        IsSavedRole,
        ShowsDotRole,
        TimeTextRole,
        UnreadRole,       // the count, 0 when absent or negative
        ActiveDeployRole,
        BacklogRole,
        AgentMarkRole,    // the Brightpilot agent is on
        SecondLineRole,   // "build", "typing", "working", "empty", "direct", "group"
        BuildIconRole,
        BuildTextRole,
        BuildPercentRole, // a number, or undefined
        BuildActiveRole,
        BuildWaitingRole,
        TypingTextRole,
        StatusTextRole,
        PreviewRole,      // styled text
        HasPreviewRole,
        PosterNameRole,
        PosterColorKeyRole, // the sender name the poster colour derives from
    };
    Q_ENUM(Role)

    explicit ConversationListModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    QString query() const { return m_query; }
    void setQuery(const QString &query);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE qint64 chatIdAt(int row) const;
    Q_INVOKABLE int rowOf(qint64 chatId) const;
    // The display title for a conversation id (empty for an unknown one).
    Q_INVOKABLE QString titleOf(qint64 chatId) const;

    // A held press on a row: starts a voice message for the conversation under its
    // display title, unless a recording is already active (for any conversation).
    Q_INVOKABLE void startRecording(qint64 chatId) const;

    // Applies pending changes now (otherwise at the end of the turn).
    void flush();

    // The query as used for filtering: blanks (Zs, tab) trimmed at both ends, lower-cased.
    static QString normalizedQuery(const QString &text);

signals:
    void storeChanged();
    void queryChanged();

private:
    struct Row {
        QString title, titleLower, lastTextLower;
        QUrl avatarUrl;
        bool isGroup = false, saved = false, dot = false;
        QString timeText;
        qint64 unread = 0;
        bool activeDeploy = false;
        int backlog = 0;
        bool agentMark = false;
        QString secondLine, buildIcon, buildText;
        QVariant buildPercent;
        bool buildActive = false, buildWaiting = false;
        QString typingText, statusText, preview;
        bool hasPreview = false;
        QString posterName, posterColorKey;
        qint64 activity = 0;
        bool operator==(const Row &) const = default;
    };
    Row readRow(const ChatSummary &chat) const;
    void markDirty(qint64 chatId);
    void markAll();
    void schedule();
    void connectStore();
    void scheduleMidnight();
    void apply(const QList<qint64> &wanted, QSet<qint64> &inserted);

    QPointer<Store> m_store;
    QString m_query;
    QList<qint64> m_ids;            // the rows shown
    QHash<qint64, Row> m_data;      // every conversation's row values, shown or not
    QSet<qint64> m_dirty;
    bool m_all = true;
    bool m_pending = false;
    bool m_orderPending = true;
    // Last seen per-conversation store maps, diffed to find the rows they touch
    // (implicitly shared copies: cheap to keep).
    QHash<qint64, QHash<qint64, QDateTime>> m_typing;
    QHash<qint64, BuildStatus> m_builds;
    QHash<qint64, qint64> m_activity;
    QHash<qint64, Message> m_previews;
    QList<QMetaObject::Connection> m_connections;
    int m_midnightGeneration = 0;
    QDate m_today; // local, read once per flush for the time texts
};
