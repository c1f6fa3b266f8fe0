// The conversation list as a list model over the store's `chats`.
//
// It follows the list by itself: the changes of `chats` made during one turn of
// the event loop are compared once, at the end of the turn, with the rows shown
// and applied as row removes, moves, inserts and updates (never a reset), so a
// merged summary reaches a view as one update or one move.
//
// The agent roles (working, status line, waiting prompts, deploy badge, preview)
// are derived by the store from more than the summary. When something they read
// changes, the rows it concerns (a history edit, the changed entries of a map by
// conversation, ccWorkingChanged; every row when the user or the bots change) are
// read again at the end of the turn, and only the rows whose values differ get a
// dataChanged of those roles.
#pragma once

#include "models/Chats.h"
#include "store/StoreState.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>

#include <functional>
#include <vector>

#include <memory>

class Store;

// One row's summary behind a shared pointer: moving a row moves a pointer. The
// summary is the store's own (ChatList::share): the store copies it before changing
// it, so the row keeps what it last showed, for the next compare.
struct ChatRow {
    std::shared_ptr<const ChatSummary> c;
    ChatRow() = default;
    explicit ChatRow(std::shared_ptr<const ChatSummary> s) : c(std::move(s)) {}
    const ChatSummary *operator->() const { return c.get(); }
    const ChatSummary &operator*() const { return *c; }
};
Q_DECLARE_TYPEINFO(ChatRow, Q_RELOCATABLE_TYPE);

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
        WorkingRole,
        StatusLineRole,
        BacklogRole,
        ActiveDeployRole,
        PreviewTextRole,
    };

    explicit ChatListModel(Store *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows in line with `next`.
    void sync(const ChatList &next);
    // Applies a pending change of `chats` now (otherwise at the end of the turn).
    void flush();
    // The next change of `chats` replaces or adds only this conversation and
    // removes none (the merge of one summary): only its row is compared.
    void hintSingleChange(qint64 chatId);
    // The next change of `chats` moves this conversation from row `from` to row
    // `to` (the same row: changed in place) and changes nothing else: the row is
    // moved and compared with no pass over the others.
    void hintMove(qint64 chatId, qsizetype from, qsizetype to);

    qint64 chatIdAt(int row) const;

    // Applies pending agent changes now (otherwise at the end of the turn).
    void flushAgent();

private:
    struct AgentRow {
        bool working = false;
        QString statusLine;
        int backlog = 0;
        bool activeDeploy = false;
        QString preview;
        quint64 readAt = 0;  // when it was read, on m_agentClock; not compared
        bool operator==(const AgentRow &o) const
        {
            return working == o.working && statusLine == o.statusLine && backlog == o.backlog
                   && activeDeploy == o.activeDeploy && preview == o.preview;
        }
    };
    AgentRow readAgent(qint64 chatId) const;
    // A row's agent values, read when first asked for: a list of thousands reads only
    // the rows a view shows.
    const AgentRow &agentRow(qint64 chatId) const;
    // Marks the rows whose entries in one of the store's maps by conversation changed.
    template <class T, class Key>
    void followMap(void (StoreState::*changed)(), const QHash<qint64, T> &(StoreState::*get)() const,
                   Key (*project)(const T &));
    void agentChanged(std::optional<qint64> chatId);  // none: every row
    void requestAgentFlush();
    // The followed maps changed since the last flush: diffed once there, not per change,
    // so a burst of changes to one map (a bootstrap) costs one pass over it.
    struct FollowedMap {
        bool dirty = false;
        std::function<void()> diff;
    };
    std::vector<std::shared_ptr<FollowedMap>> m_followed;
    // The agent values each row last reported, by conversation; a row not asked for
    // yet has none.
    mutable QHash<qint64, AgentRow> m_agent;
    bool m_agentPending = false;
    bool m_agentAll = false;
    // Marks and reads in order: a row read after its last mark shows its values
    // already (rows a sync inserted or replaced), and the flush skips it.
    mutable quint64 m_agentClock = 0;
    quint64 m_agentAllAt = 0;
    QHash<qint64, quint64> m_agentDirty;  // conversation -> when marked

    QPointer<Store> m_store;
    QList<ChatRow> m_rows;
    // The row showing a conversation, or -1. Positions found are kept as hints and
    // checked on every use: a move shifts the rows between by one, so a stale hint
    // is looked for next to where it was before the rows are scanned.
    int rowOf(qint64 chatId) const;
    mutable QHash<qint64, int> m_rowHints;
    bool m_pending = false;
    // Hints for the changes not yet applied; without one a change compares every row.
    int m_hintsExpected = 0;
    bool m_fullCompare = false;
    QSet<qint64> m_hinted;
    struct Move {
        qint64 chatId;
        qsizetype from;
        qsizetype to;
    };
    QList<Move> m_moves;
    bool applyMoves(const ChatList &next, const QList<Move> &moves);
};
