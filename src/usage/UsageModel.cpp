/*
 * Turns the store's accounts, machines and agent sessions into list rows, and holds the state of
 * the screen around them. Store signals lead to one queued rebuild, which computes the wanted rows
 * from scratch and merges them by key into the sections and their nested lists, so that views see
 * only differences. While the screen is active, a refresh loop and a separate clock chain run side
 * by side, and both advance the shared time. Moving a conversation and managing a machine keep
 * their own small state and signals. The coroutines may outlive the model, so after each wait they
 * check that it still exists.
 */
#include "UsageModel.h"

#include "ViewLoop.h"

#include "models/IDCodec.h"
#include "util/KeyedList.h"
#include "util/Localization.h"
#include "util/Timing.h"

#include <QJsonDocument>

using namespace std::chrono_literals;

namespace {

// False for a missing and for an empty text alike, so an account reported with an empty e-mail is
// treated as one not reported yet.
bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Makes two usages comparable by what toJson writes. A missing usage gives an empty array, so it
// differs from a report that has no values in it.
QByteArray usageKey(const std::optional<ClaudeUsage> &u)
{
    return u ? QJsonDocument(u->toJson()).toJson(QJsonDocument::Compact) : QByteArray();
}

} // namespace

// --- nested lists ---------------------------------------------------------------------------

QVariant UsageMachineList::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, out-of-range and child indexes, which is what makes the unchecked access to
    // m_rows below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case ServerIdRole: return r.serverId;
    case LabelRole: return r.label;
    case AnsweringRole: return r.answering;
    case IsMacRole: return r.isMac;
    default: return {};
    }
}

QHash<int, QByteArray> UsageMachineList::roleNames() const
{
    return {{ServerIdRole, "serverId"}, {LabelRole, "label"}, {AnsweringRole, "answering"}, {IsMacRole, "isMac"}};
}

void UsageMachineList::apply(const QList<Row> &rows)
{
    // Taken before the merge, since a moved or changed row leaves the count as it was and must not
    // signal it.
    const int before = count();
    KeyedList::apply(*this, m_rows, rows, [](const Row &r) { return r.serverId; });
    if (count() != before)
        Q_EMIT countChanged();
}

QVariant UsageChatList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case ChatIdRole: return r.chatId;
    case TitleRole: return r.title;
    default: return {};
    }
}

QHash<int, QByteArray> UsageChatList::roleNames() const
{
    return {{ChatIdRole, "chatId"}, {TitleRole, "title"}};
}

void UsageChatList::apply(const QList<Row> &rows)
{
    const int before = count();
    // The chat id is the identity of a row: a new title changes the row in place instead of
    // replacing it.
    KeyedList::apply(*this, m_rows, rows, [](const Row &r) { return r.chatId; });
    if (count() != before)
        Q_EMIT countChanged();
}

// --- the screen's model ---------------------------------------------------------------------

UsageModel::UsageModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_now(Timing::instance().now())
    , m_loop(new ViewLoop(this))
{
    m_loop->setInterval(20s);
    m_loop->setBody([this] { return refreshCycle(); });
}

UsageModel::~UsageModel() = default;

int UsageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_sections.size());
}

QVariant UsageModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Section &s = m_sections.at(index.row());
    switch (role) {
    case AccountIdRole: return s.id;
    // The placeholder is looked up on each read and not stored in the section, so a new language
    // alters this role without altering any field that rebuild() compares.
    case TitleRole: return present(s.email) ? *s.email : L(QStringLiteral("Account not reported yet"));
    case EmailRole: return s.email.value_or(QString());
    // True as soon as a report exists, even if neither of its windows has a utilization and
    // WindowsRole is therefore empty.
    case HasUsageRole: return s.usage.has_value();
    case WindowsRole: return windows(s);
    case MachinesRole: return QVariant::fromValue<QObject *>(s.machines);
    case ChatsRole: return QVariant::fromValue<QObject *>(s.chats);
    default: return {};
    }
}

QHash<int, QByteArray> UsageModel::roleNames() const
{
    return {{AccountIdRole, "accountId"}, {TitleRole, "title"}, {EmailRole, "email"},     {HasUsageRole, "hasUsage"},
            {WindowsRole, "windows"},     {MachinesRole, "machines"}, {ChatsRole, "chats"}};
}

QVariantList UsageModel::windows(const Section &s) const
{
    QVariantList out;
    if (!s.usage)
        return out;
    // Lengths are in seconds: 5 * 3600 = 18000 and 7 * 86400 = 604800. The references point into
    // the section's usage, so the table must not outlive this call.
    const struct {
        const std::optional<ClaudeUsageWindow> &w;
        const char *title;
        const char *shortName;
        double length;
    } table[] = {{s.usage->fiveHour, "5-hour limit", "5h", 18000}, {s.usage->sevenDay, "7-day limit", "7d", 604800}};
    for (const auto &row : table) {
        // A utilization of 0 is a value and keeps its card; only a window without one is dropped.
        // The number is passed on unclamped.
        if (!row.w || !row.w->utilization)
            continue;
        out << QVariantMap{{QStringLiteral("title"), L(QString::fromLatin1(row.title))},
                           {QStringLiteral("short"), QString::fromLatin1(row.shortName)},
                           {QStringLiteral("window"), row.length},
                           {QStringLiteral("utilization"), *row.w->utilization},
                           {QStringLiteral("resetsAt"), row.w->resetsAt.value_or(QString())}};
    }
    return out;
}

void UsageModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Without this the former store would go on scheduling rebuilds of this model. Only the
    // connections made here are cut.
    for (const auto &c : m_storeConnections)
        disconnect(c);
    m_storeConnections.clear();
    m_store = store;
    if (store) {
        // Everything the accounts, their machines and conversations derive from.
        const auto watch = [&](auto signal) {
            m_storeConnections << connect(store, signal, this, &UsageModel::scheduleRebuild);
        };
        watch(&Store::chatsChanged);
        watch(&Store::meChanged);
        watch(&Store::claudeUsageChanged);
        watch(&Store::claudeHostOnlineChanged);
        watch(&Store::claudeHostNameChanged);
        watch(&Store::serverClaudeEmailChanged);
        watch(&Store::serverClaudeUsageChanged);
        watch(&Store::macNamedAccountsChanged);
        watch(&Store::serverNamedAccountsChanged);
        watch(&Store::macChatAccountsChanged);
        watch(&Store::serverChatAccountsChanged);
        watch(&Store::serverPlatformChanged);
        watch(&Store::serverAnsweringChanged);
        watch(&Store::extraWSConnectedChanged);
        watch(&Store::extraServersChanged);
        watch(&Store::serverTokensChanged);
        watch(&Store::extraBotIdsChanged);
        // The titles, the window names and the machine labels are looked up texts.
        m_storeConnections << connect(store, &Store::languageChanged, this, [this] {
            // Set before the rebuild is queued: accounts whose data stayed the same would
            // otherwise compare equal, and their rows would keep showing the former language.
            m_textsStale = true;
            scheduleRebuild();
        });
    }
    Q_EMIT storeChanged();
    // Runs at once and not queued, so the rows match the new store when this returns. Without a
    // store the wanted list is empty and all rows go.
    rebuild();
}

void UsageModel::scheduleRebuild()
{
    // A burst of store signals in one turn, such as a new usage together with a new host name,
    // ends in a single rebuild.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // The model is the context object, so the queued call is dropped if the model is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void UsageModel::rebuild()
{
    // Cleared first, so that a store change arriving from here on queues another rebuild and is
    // not lost.
    m_rebuildQueued = false;
    struct Next {
        QString id;
        std::optional<QString> email;
        std::optional<ClaudeUsage> usage;
        QList<UsageMachineList::Row> machines;
        QList<UsageChatList::Row> chats;
    };
    QList<Next> next;
    if (m_store) {
        const Store &store = *m_store;
        const std::optional<qint64> me = store.me() ? std::optional(store.me()->id) : std::nullopt;
        // One pass over the agent sessions: by the account serving each, or by
        // server for those no account claims; and their titles by server.
        struct Entry {
            // Position in the store's session list. It restores that order, and exposes
            // duplicates, after sessions of several servers are put together.
            int order;
            UsageChatList::Row row;
        };
        // Each session lands in exactly one of the first two maps, while titles takes all of them,
        // because a machine is labelled by its sessions whichever account serves them.
        QHash<QString, QList<Entry>> byAccount;
        QHash<qint64, QList<Entry>> unclaimed;
        QHash<qint64, QStringList> titles;
        const QList<ChatSummary> sessions = store.allSessionChats();
        for (int i = 0; i < int(sessions.size()); ++i) {
            const ChatSummary &c = sessions[i];
            const qint64 server = IDCodec::serverId(c.id);
            const Entry e{i, {c.id, c.displayTitle(me)}};
            titles[server] << e.row.title;
            if (const auto serving = store.chatAccountEmail(c.id))
                byAccount[serving->toCaseFolded()] << e;
            else
                unclaimed[server] << e;
        }
        // The fallback texts are looked up while building and stored in the row, so a new language
        // reaches them only through a rebuild.
        const auto label = [&](const Store::ClaudeClient &c) {
            const QStringList t = titles.value(c.serverId);
            if (!t.isEmpty())
                return t.join(QStringLiteral(", "));
            return c.isMac() ? L(QStringLiteral("Local Mac")) : L(QStringLiteral("Linux server"));
        };
        for (const auto &a : store.claudeAccounts()) {
            Next n{a.id(), a.email, a.usage, {}, {}};
            for (const auto &c : a.clients)
                n.machines << UsageMachineList::Row{c.serverId, label(c), c.answering, c.isMac()};
            QList<Entry> entries;
            // A named account takes the sessions served under its e-mail, wherever they run. An
            // unnamed one can only be matched through its machines, and gets their unclaimed
            // sessions.
            if (present(a.email)) {
                entries = byAccount.value(a.email->toCaseFolded());
            } else {
                for (const auto &c : a.clients)
                    entries << unclaimed.value(c.serverId);
                // std::unique drops only neighbours, so the sort must come first. If servers 7, 0
                // and 7 add the orders 1 4, 2 and 1 4, sorting gives 1 1 2 4 4 and 1 2 4 remain.
                std::sort(entries.begin(), entries.end(), [](const Entry &x, const Entry &y) { return x.order < y.order; });
                entries.erase(std::unique(entries.begin(), entries.end(),
                                          [](const Entry &x, const Entry &y) { return x.order == y.order; }),
                              entries.end());
            }
            for (const auto &e : entries)
                n.chats << e.row;
            next << n;
        }
    }
    const int before = count();
    KeyedList::apply(
        *this, m_sections, next, [](const auto &s) { return s.id; },
        [this](const Next &n) {
            // Both lists are children of the model, and Section holds plain pointers to them.
            // Removing a section therefore frees nothing; the sweep below does that.
            Section s{n.id, n.email, n.usage, new UsageMachineList(this), new UsageChatList(this)};
            s.machines->apply(n.machines);
            s.chats->apply(n.chats);
            return s;
        },
        [this](Section &s, const Next &n) {
            // Done before the comparison, because the nested lists report their own changes: a new
            // machine or title need not mark the account's row as changed.
            s.machines->apply(n.machines);
            s.chats->apply(n.chats);
            // The result says whether the account's own roles differ. Stale texts force true even
            // when e-mail and usage are equal.
            if (s.email == n.email && usageKey(s.usage) == usageKey(n.usage) && !m_textsStale)
                return false;
            s.email = n.email;
            s.usage = n.usage;
            return true;
        });
    // Only after the merge, whose update step reads the flag for every section that stays.
    m_textsStale = false;
    // Rows removed above took their lists out of use; free them later, a view may
    // still hold them this turn.
    QSet<QObject *> live;
    for (const auto &s : m_sections)
        live << s.machines << s.chats;
    // The filter spares other children such as the refresh loop. deleteLater also leaves the child
    // list untouched while it is being walked, which a direct delete would not.
    for (QObject *child : children())
        if ((qobject_cast<UsageMachineList *>(child) || qobject_cast<UsageChatList *>(child)) && !live.contains(child))
            child->deleteLater();
    if (count() != before)
        Q_EMIT countChanged();
    // The sheet's label and reachability are computed from the store on each read, so an open
    // sheet has to be told to read them again.
    if (m_managed)
        Q_EMIT managingClientChanged();
}

void UsageModel::setActive(bool active)
{
    // A repeated true must not start the loop again or restart the 30 s wait of the clock.
    if (m_active == active)
        return;
    m_active = active;
    if (active) {
        m_loop->start();
        armClock();
    } else {
        m_loop->stop();
        // The pending single shot is not cancelled; it finds a newer generation when it fires and
        // ends its chain.
        ++m_clockGeneration;
    }
    Q_EMIT activeChanged();
}

void UsageModel::armClock()
{
    // Each arming takes a new number, so at most one chain is current. Activating takes 1,
    // deactivating makes it 2, and the shot that holds 1 then does nothing. Activating again takes
    // 3, and the old shot cannot double the ticks.
    const quint64 generation = ++m_clockGeneration;
    const std::function<void()> schedule = [this, generation] {
        Timing::instance().singleShot(30s, this, [this, generation] {
            if (generation != m_clockGeneration)
                return;
            tick();
            armClock();
        });
    };
    schedule();
}

void UsageModel::tick()
{
    const QDateTime now = Timing::instance().now();
    if (now == m_now)
        return;
    m_now = now;
    Q_EMIT nowChanged();
}

QCoro::Task<> UsageModel::refreshCycle()
{
    // The model can be destroyed while the refresh is awaited, so no member may be touched after
    // the wait until this pointer is checked.
    QPointer self = this;
    QPointer<Store> store = m_store;
    if (store)
        co_await store->refreshClaudeUsage();
    if (!self)
        co_return;
    // Moves the clock on together with the fresh usage, so that countdowns and pace don't lag
    // behind it by up to 30 s. Without a store this is all a cycle does.
    tick();
}

QVariant UsageModel::movingChat() const
{
    return m_movingChat ? QVariant::fromValue(*m_movingChat) : QVariant();
}

void UsageModel::setAddingAccount(bool adding)
{
    if (m_addingAccount == adding)
        return;
    m_addingAccount = adding;
    Q_EMIT addingAccountChanged();
}

QString UsageModel::clientLabel(qint64 serverId) const
{
    if (!m_store)
        return {};
    const std::optional<qint64> me = m_store->me() ? std::optional(m_store->me()->id) : std::nullopt;
    QStringList titles;
    // Asks the store directly, so the label is current even between a store change and the queued
    // rebuild.
    for (const auto &c : m_store->chatsOnServers({serverId}))
        titles << c.displayTitle(me);
    if (!titles.isEmpty())
        return titles.join(QStringLiteral(", "));
    // Only a default for a server that is not among the clients: 0 then reads as the Mac, any
    // other id as a Linux server. A client that is found decides for itself.
    bool mac = serverId == 0;
    for (const auto &c : m_store->claudeClients())
        if (c.serverId == serverId)
            mac = c.isMac();
    return mac ? L(QStringLiteral("Local Mac")) : L(QStringLiteral("Linux server"));
}

QStringList UsageModel::moveTargets(const QString &sectionEmail) const
{
    QStringList out;
    if (!m_store)
        return out;
    // The section of an unreported account passes an empty text, which excludes no actual e-mail.
    for (const QString &e : m_store->knownAccountEmails())
        if (e.compare(sectionEmail, Qt::CaseInsensitive) != 0)
            out << e;
    return out;
}

void UsageModel::move(qint64 chatId, const QString &email)
{
    // A second request during a move is ignored, not queued.
    if (m_movingChat || !m_store)
        return;
    // Set before the coroutine starts, since it runs at once up to its first wait and may already
    // clear this value if it never has to wait.
    m_movingChat = chatId;
    Q_EMIT movingChatChanged();
    runMove(chatId, email);
}

// The e-mail is taken by value: the coroutine goes on after move() has returned, when a reference
// to the caller's text could dangle.
QCoro::Task<> UsageModel::runMove(qint64 chatId, QString email)
{
    QPointer self = this;
    QPointer<Store> store = m_store;
    // Runs to its end (the hosts' reports read again) also when the screen has gone.
    const auto failure = co_await store->moveChatAccount(chatId, email);
    if (failure && self) {
        // Stays until clearMoveError(); a later move that succeeds does not remove it.
        m_moveError = *failure;
        Q_EMIT moveErrorChanged();
    }
    if (!self)
        co_return;
    // Reached after success and failure alike; otherwise a failed move would block all later ones.
    m_movingChat.reset();
    Q_EMIT movingChatChanged();
}

void UsageModel::clearMoveError()
{
    if (!m_moveError)
        return;
    m_moveError.reset();
    Q_EMIT moveErrorChanged();
}

void UsageModel::manage(qint64 serverId, const QString &account)
{
    if (!m_store)
        return;
    // A server that is no longer among the clients changes nothing: no sheet opens, and one
    // already open stays.
    for (const auto &c : m_store->claudeClients())
        if (c.serverId == serverId) {
            // Keeps a copy of the client, so the sheet survives changes to the store's list but
            // shows the e-mail as it was when opened.
            m_managed = Managed{c, account.isEmpty() ? std::nullopt : std::optional(account)};
            Q_EMIT managingClientChanged();
            return;
        }
}

void UsageModel::closeManaged()
{
    if (!m_managed)
        return;
    m_managed.reset();
    Q_EMIT managingClientChanged();
}

std::optional<QString> UsageModel::signedInEmail(const Store::ClaudeClient &client) const
{
    // The machine's own report wins. Only for server 0 does the e-mail in its usage report stand
    // in for a missing one.
    if (client.email)
        return client.email;
    if (client.serverId == 0 && m_store)
        if (const auto usage = m_store->claudeUsage(0))
            return usage->email;
    return std::nullopt;
}

QVariant UsageModel::managingClient() const
{
    if (!m_managed || !m_store)
        return {};
    const Store::ClaudeClient &c = m_managed->client;
    const QString label = clientLabel(c.serverId);
    const auto signedIn = signedInEmail(c);
    // True when the sheet was opened from an account other than the one signed in on the machine.
    // "A" against "a" is not held; "A" with nobody signed in compares with an empty text and is.
    // Without an account it is false.
    const bool held = present(m_managed->account)
                      && m_managed->account->compare(signedIn.value_or(QString()), Qt::CaseInsensitive) != 0;
    QVariantMap out{{QStringLiteral("serverId"), c.serverId},
                    {QStringLiteral("title"), label},
                    {QStringLiteral("account"), m_managed->account.value_or(QString())},
                    {QStringLiteral("held"), held},
                    {QStringLiteral("signedIn"), signedIn ? QVariant(*signedIn) : QVariant()}};
    // Only server 0 is the Mac; any other machine is reached through its own
    // carrier conversation of the user and bots, or not at all.
    if (c.serverId == 0) {
        // Inserted although invalid, so the map has the same keys for every machine.
        out.insert(QStringLiteral("panelChatId"), QVariant());
        out.insert(QStringLiteral("panelLabel"), QVariant());
        out.insert(QStringLiteral("reachable"), true);
    } else {
        // The carrier decides reachability alone: without one the label is still given, but there
        // is no chat to open.
        const auto carrier = m_store->carrierChatOn(c.serverId);
        out.insert(QStringLiteral("panelChatId"), carrier ? QVariant::fromValue(*carrier) : QVariant());
        out.insert(QStringLiteral("panelLabel"), label);
        out.insert(QStringLiteral("reachable"), carrier.has_value());
    }
    return out;
}
