// The AI usage screen's model: one row per Claude account (the store's
// `claudeAccounts()`, in its order) with, per account, its machine rows and its
// conversation rows as nested list models and its usage windows; and the
// screen's view state: the clock, a move in progress, its failure, the sheets.
//
// The rows follow the store as inserts, moves, changes and removes, coalesced
// to one rebuild per event-loop turn; the model is never reset after it first
// filled. The refresh loop (20 s after each refresh ended) and the 30 s clock
// run while `active` (the screen is visible).
#pragma once

#include "store/Store.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include "ViewLoop.h"

// The machines holding one account.
class UsageMachineList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by UsageModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { ServerIdRole = Qt::UserRole + 1, LabelRole, AnsweringRole, IsMacRole };
    struct Row {
        qint64 serverId = 0;
        QString label;
        bool answering = false;
        bool isMac = false;
        bool operator==(const Row &) const = default;
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    void apply(const QList<Row> &rows);
Q_SIGNALS:
    void countChanged();
private:
    friend struct KeyedList;
    QList<Row> m_rows;
};

// The agent conversations running on one account.
class UsageChatList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by UsageModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { ChatIdRole = Qt::UserRole + 1, TitleRole };
    struct Row {
        qint64 chatId = 0;
        QString title;
        bool operator==(const Row &) const = default;
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    void apply(const QList<Row> &rows);
Q_SIGNALS:
    void countChanged();
private:
    friend struct KeyedList;
    QList<Row> m_rows;
};

class UsageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // Set from the view's visibility: runs the refresh loop and the clock.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
    // The conversation being moved (a number), or undefined.
    Q_PROPERTY(QVariant movingChat READ movingChat NOTIFY movingChatChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChatChanged)
    // A failed move's text (the alert is up while `hasMoveError`).
    Q_PROPERTY(bool hasMoveError READ hasMoveError NOTIFY moveErrorChanged)
    Q_PROPERTY(QString moveError READ moveError NOTIFY moveErrorChanged)
    Q_PROPERTY(bool addingAccount READ addingAccount WRITE setAddingAccount NOTIFY addingAccountChanged)
    // The machine whose sheet is open, or undefined: {serverId, title, account,
    // held, signedIn, panelChatId, panelLabel, reachable}.
    Q_PROPERTY(QVariant managingClient READ managingClient NOTIFY managingClientChanged)
    Q_PROPERTY(ViewLoop *loop READ loop CONSTANT)

public:
    enum Role {
        AccountIdRole = Qt::UserRole + 1,
        TitleRole,       // the e-mail, else "Account not reported yet"
        EmailRole,       // the e-mail or ""
        HasUsageRole,
        WindowsRole,     // [{title, short, window, utilization, resetsAt}], windows with a utilization
        MachinesRole,
        ChatsRole,
    };

    explicit UsageModel(QObject *parent = nullptr);
    ~UsageModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Store *store() const { return m_store; }
    void setStore(Store *store);
    bool active() const { return m_active; }
    void setActive(bool active);
    int count() const { return int(m_sections.size()); }
    QDateTime now() const { return m_now; }
    QVariant movingChat() const;
    bool moving() const { return m_movingChat.has_value(); }
    bool hasMoveError() const { return m_moveError.has_value(); }
    QString moveError() const { return m_moveError.value_or(QString()); }
    bool addingAccount() const { return m_addingAccount; }
    void setAddingAccount(bool adding);
    QVariant managingClient() const;
    ViewLoop *loop() const { return m_loop; }

    // The machine's label: its agent sessions' titles joined by ", ", else
    // "Local Mac" or "Linux server".
    Q_INVOKABLE QString clientLabel(qint64 serverId) const;
    // The known e-mails other than the section's own (case-insensitive).
    Q_INVOKABLE QStringList moveTargets(const QString &sectionEmail) const;
    // Moves a conversation to another account, then refreshes; one at a time.
    Q_INVOKABLE void move(qint64 chatId, const QString &email);
    Q_INVOKABLE void clearMoveError();
    // Opens the machine's sheet for the account of the section it was tapped in.
    Q_INVOKABLE void manage(qint64 serverId, const QString &account);
    Q_INVOKABLE void closeManaged();

    // Rebuilds the rows now (tests and benchmarks; normally once per turn).
    void rebuild();
    // Sets `now` from the clock (the 30 s timer's tick).
    void tick();

Q_SIGNALS:
    void storeChanged();
    void activeChanged();
    void countChanged();
    void nowChanged();
    void movingChatChanged();
    void moveErrorChanged();
    void addingAccountChanged();
    void managingClientChanged();

private:
    friend struct KeyedList;
    struct Section {
        QString id;
        std::optional<QString> email;
        std::optional<ClaudeUsage> usage;
        UsageMachineList *machines = nullptr;
        UsageChatList *chats = nullptr;
    };
    struct Managed {
        Store::ClaudeClient client;
        std::optional<QString> account;
    };

    void scheduleRebuild();
    QVariantList windows(const Section &s) const;
    QCoro::Task<> refreshCycle();
    QCoro::Task<> runMove(qint64 chatId, QString email);
    void armClock();
    std::optional<QString> signedInEmail(const Store::ClaudeClient &client) const;

    QPointer<Store> m_store;
    QList<Section> m_sections;
    bool m_rebuildQueued = false;
    bool m_textsStale = false; // the language changed: every row's texts are new
    bool m_active = false;
    quint64 m_clockGeneration = 0;
    QDateTime m_now;
    std::optional<qint64> m_movingChat;
    std::optional<QString> m_moveError;
    bool m_addingAccount = false;
    std::optional<Managed> m_managed;
    ViewLoop *m_loop = nullptr;
    QList<QMetaObject::Connection> m_storeConnections;
};
