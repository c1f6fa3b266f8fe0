/*
 * Turns the store's sites, clients and chats into one flat row list grouped by machine, and keeps
 * it in step with the store. Store signals take one of two queued paths: a regroup that builds a
 * fresh list and merges it by key, or a lighter pass that patches some fields of the rows in
 * place. The two share a pair of flags, so a burst of signals costs one pass and a regroup absorbs
 * a waiting light pass. Separately, a polling loop asks the store for fresh data while the model
 * is active.
 */
#include "MachinesModel.h"

#include "ViewLoop.h"

#include "models/BuildConfig.h"
#include "models/IDCodec.h"
#include "util/KeyedList.h"
#include "util/Localization.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {
// The loading case leaves the switch for the shared return, so there is no default label to hide a
// newly added case from compiler warnings.
QString statusName(const FleetStatus &s)
{
    switch (s.kind()) {
    case FleetStatus::Case::online: return QStringLiteral("online");
    case FleetStatus::Case::offline: return QStringLiteral("offline");
    case FleetStatus::Case::loading: break;
    }
    return QStringLiteral("loading");
}
} // namespace

MachinesModel::MachinesModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_loop(new ViewLoop(this))
{
    m_loop->setInterval(15s);
    m_loop->setBody([this] { return refreshCycle(); });
}

MachinesModel::~MachinesModel() = default;

int MachinesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MachinesModel::data(const QModelIndex &index, int role) const
{
    // An index out of range or from another model gives an empty value here, so the at() below
    // gets an existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case KeyRole: return r.key;
    case SectionRole: return r.section;
    case KindRole: return r.kind;
    // A null id would print as a string of zeros, which QML could not tell from a real id; it
    // becomes an empty string instead.
    case SiteIdRole: return r.siteId.isNull() ? QString() : r.siteId.toString(QUuid::WithoutBraces);
    // QML numbers are doubles, which hold whole numbers exactly up to 2^53.
    case ChatIdRole: return double(r.chatId);
    case TitleRole: return r.title;
    case SubtitleRole: return r.subtitle;
    case WordRole: return r.word;
    case StatusRole: return r.status;
    case AnsweringRole: return r.answering;
    case SelectedRole: return r.selected;
    case FirstInSectionRole: return r.firstInSection;
    case SectionIdentityRole: return r.sectionIdentity;
    case SectionIsMacRole: return r.sectionIsMac;
    case SectionOnlineRole: return r.sectionOnline;
    default: return {};
    }
}

QHash<int, QByteArray> MachinesModel::roleNames() const
{
    return {{KeyRole, "rowKey"},
            {SectionRole, "section"},
            {KindRole, "kind"},
            {SiteIdRole, "siteId"},
            {ChatIdRole, "chatId"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {WordRole, "word"},
            {StatusRole, "status"},
            {AnsweringRole, "answering"},
            {SelectedRole, "selected"},
            {FirstInSectionRole, "firstInSection"},
            {SectionIdentityRole, "sectionIdentity"},
            {SectionIsMacRole, "sectionIsMac"},
            {SectionOnlineRole, "sectionOnline"}};
}

void MachinesModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Dropping the connections by handle removes just those made below, so the old store can no
    // longer queue work here.
    for (const auto &c : m_storeConnections)
        disconnect(c);
    m_storeConnections.clear();
    m_store = store;
    if (store) {
        // Signals routed here can add, drop or reorder rows, or change a field the light pass does
        // not write, such as a conversation's answering flag.
        const auto regroup = [&](auto signal) {
            m_storeConnections << connect(store, signal, this, &MachinesModel::scheduleRebuild);
        };
        regroup(&Store::fleetProjectsChanged);
        regroup(&Store::extraServersChanged);
        regroup(&Store::serverTokensChanged);
        regroup(&Store::claudeHostNameChanged);
        regroup(&Store::claudeHostOnlineChanged);
        regroup(&Store::claudeUsageChanged);
        regroup(&Store::serverAnsweringChanged);
        regroup(&Store::extraWSConnectedChanged);
        regroup(&Store::serverPlatformChanged);
        regroup(&Store::chatsChanged);
        regroup(&Store::meChanged);
        // Signals routed here end in fillLights; a field which that function does not write keeps
        // its old value until the next regroup.
        const auto relight = [&](auto signal) {
            m_storeConnections << connect(store, signal, this, &MachinesModel::scheduleLights);
        };
        relight(&Store::fleetStatusChanged);
        relight(&Store::fleetLastCheckedChanged);
        relight(&Store::selectedMachineChanged);
        relight(&Store::macLinkStatusChanged);
    }
    Q_EMIT storeChanged();
    // Runs at once instead of queued, and for a null store too, which leaves no rows.
    rebuild();
}

void MachinesModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active)
        m_loop->start();
    else
        m_loop->stop();
    Q_EMIT activeChanged();
}

void MachinesModel::scheduleRebuild()
{
    // rebuild clears the flag as it starts, so ten signals in one turn queue one call, while a
    // signal raised during the rebuild can queue another.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void MachinesModel::scheduleLights()
{
    // A queued regroup fills the same fields, so a light pass beside it would be wasted work.
    if (m_lightsQueued || m_rebuildQueued)
        return;
    m_lightsQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A regroup that ran in the meantime has cleared the flag and refreshed the lights
            // already, so this call then does nothing.
            if (m_lightsQueued)
                refreshLights();
        },
        Qt::QueuedConnection);
}

// Reads m_machines, so rebuild has to complete that list before calling this; the light pass
// reuses the machines of the last regroup.
QHash<QString, bool> MachinesModel::sectionLights() const
{
    QHash<QString, bool> out;
    if (!m_store)
        return out;
    const auto clients = m_store->claudeClients();
    for (const auto &m : m_machines)
        out.insert(m.id, FleetLogic::headerAnswering(m, m_store->fleetStatus(), clients));
    return out;
}

// Dereferences m_store without a test, so callers check it first. Conversation and empty rows get
// only their section's light here.
bool MachinesModel::fillLights(Row &row, const QHash<QString, bool> &sectionOnline) const
{
    // Only the fields that follow status, selection and the Mac link are
    // compared and set, so a row that stays the same costs no copy.
    bool changed = false;
    const auto set = [&changed](auto &field, auto &&value) {
        if (field == value)
            return;
        field = std::forward<decltype(value)>(value);
        changed = true;
    };
    const Store &store = *m_store;
    set(row.sectionOnline, sectionOnline.value(row.section));
    const auto &selection = store.selectedMachine();
    if (row.kind == QLatin1String("site")) {
        // Used for a site that has no status entry; being static, it lets the reference below bind
        // without a copy for each row.
        static const FleetStatus unchecked;
        const auto &statuses = store.fleetStatus();
        const auto it = statuses.constFind(row.siteId);
        const FleetStatus &status = it != statuses.constEnd() ? *it : unchecked;
        set(row.status, statusName(status));
        set(row.word, FleetLogic::statusWord(status));
        set(row.selected, selection && selection->siteId() == row.siteId);
    } else if (row.kind == QLatin1String("mac")) {
        set(row.title, store.claudeHostName() ? *store.claudeHostName() : L(QStringLiteral("This Mac")));
        set(row.subtitle, store.macLinkStatus().label());
        set(row.selected, selection && selection->isMac());
    }
    return changed;
}

void MachinesModel::rebuild()
{
    // Both flags are cleared first, because this pass also does the work of a waiting light pass.
    m_rebuildQueued = false;
    m_lightsQueued = false;
    QList<Row> next;
    m_machines.clear();
    if (m_store) {
        const Store &store = *m_store;
        const auto clients = store.claudeClients();
        m_machines = FleetLogic::vpsMachines(store.fleetProjects(), clients, store.extraServers());
        if (auto mac = FleetLogic::macMachine(clients))
            m_machines.append(*mac);

        // The conversations of every server in one pass over the store's list.
        QHash<qint64, QList<const ChatSummary *>> onServer;
        // The test below asks whether a server id is present, not whether it is nonzero, so the
        // Mac's server 0 is included.
        QSet<qint64> wanted;
        for (const auto &m : std::as_const(m_machines))
            if (m.serverId)
                wanted.insert(*m.serverId);
        // onServer keeps pointers into this list, so the store's chats must not change before the
        // rows are built.
        const ChatList &chats = store.chats();
        for (const ChatSummary &c : chats) {
            const qint64 server = IDCodec::serverId(c.id);
            // The set lookup comes first, so chats of servers without a machine skip the session
            // test.
            if (!wanted.contains(server) || !store.isClaudeSessionChat(c))
                continue;
            if (std::any_of(c.members.cbegin(), c.members.cend(),
                            [&](const User &u) { return store.isBotUser(u.id); }))
                onServer[server].append(&c);
        }
        const std::optional<qint64> me = store.me() ? std::optional<qint64>(store.me()->id) : std::nullopt;
        const QString macServer = Config::macServer();
        const auto lights = sectionLights();

        for (const auto &m : std::as_const(m_machines)) {
            // Every row gets a copy of the section's fields, since a row of any kind can come
            // first and draw the header.
            Row head;
            head.section = m.id;
            head.sectionIdentity = FleetLogic::identityLine(m, store.claudeHostName(), macServer);
            head.sectionIsMac = m.isMac;
            const qsizetype first = next.size();
            if (m.isMac) {
                Row r = head;
                r.key = QStringLiteral("mac");
                r.kind = QStringLiteral("mac");
                fillLights(r, lights);
                next << r;
            }
            for (const FleetProject &p : m.sites) {
                Row r = head;
                // The prefix keeps the kinds apart, as sites, chats and placeholders share one key
                // space and the merge goes by key.
                r.key = QStringLiteral("site:") + p.id.toString(QUuid::WithoutBraces);
                r.kind = QStringLiteral("site");
                r.siteId = p.id;
                r.title = p.name;
                // A site is on the machine of its address's host, which is the
                // second line `webAddress` would give.
                r.subtitle = m.id;
                fillLights(r, lights);
                next << r;
            }
            const auto convs = m.serverId ? onServer.value(*m.serverId) : QList<const ChatSummary *>();
            for (const ChatSummary *c : convs) {
                Row r = head;
                r.key = QStringLiteral("chat:") + QString::number(c->id);
                r.kind = QStringLiteral("conversation");
                r.chatId = c->id;
                r.title = c->displayTitle(me);
                r.answering = store.chatClientAnswering(c->id);
                r.sectionOnline = lights.value(m.id);
                next << r;
            }
            // The Mac needs no placeholder, because its own row is already there.
            if (!m.isMac && m.sites.isEmpty() && convs.isEmpty()) {
                Row r = head;
                r.key = QStringLiteral("empty:") + m.id;
                r.kind = QStringLiteral("empty");
                r.sectionOnline = lights.value(m.id);
                next << r;
            }
            // With one site and two conversations starting at index 5, the section has rows 5 to 7
            // and only row 5 is marked.
            if (first < next.size())
                next[first].firstInSection = true;
        }
    }
    // Read before the merge changes m_rows. Swapping one site for another leaves the count equal,
    // so countChanged stays silent.
    const int before = count();
    KeyedList::apply(*this, m_rows, next, [](const auto &row) { return row.key; });
    if (count() != before)
        Q_EMIT countChanged();
}

void MachinesModel::refreshLights()
{
    m_lightsQueued = false;
    if (!m_store)
        return;
    const auto lights = sectionLights();
    // Keys and order stay as they are, so a change notice for each altered row is enough.
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (fillLights(m_rows[i], lights))
            Q_EMIT dataChanged(index(i), index(i));
}

void MachinesModel::select(int row)
{
    if (!m_store || row < 0 || row >= count())
        return;
    // The reference outlives the store calls below because the signals connected in setStore only
    // queue work and do not touch m_rows at once.
    const Row &r = m_rows.at(row);
    if (r.kind == QLatin1String("site")) {
        m_store->setSelectedMachine(MachineSelection::site(r.siteId));
    } else if (r.kind == QLatin1String("mac")) {
        m_store->setSelectedMachine(MachineSelection::mac());
    } else if (r.kind == QLatin1String("conversation")) {
        m_store->setSelectedChatId(r.chatId);
        m_store->setSection(AppSection::people);
    }
}

void MachinesModel::checkSite(const QString &siteId)
{
    // Text that is not a UUID parses to a null id and is ignored, as is the empty siteId of a row
    // without a site.
    const QUuid id(siteId);
    if (m_store && !id.isNull())
        m_store->refreshFleetProject(id);
}

void MachinesModel::refresh()
{
    // The model is passed as a parameter because a coroutine copies parameters into its frame,
    // while captures would live in the lambda object, which is gone once refresh returns.
    auto run = [](QPointer<MachinesModel> self) -> QCoro::Task<> {
        if (self)
            co_await self->refreshCycle();
    };
    run(this);
}

QCoro::Task<> MachinesModel::refreshCycle()
{
    // After the first wait only this local is used and no member, so the model may be destroyed
    // meanwhile. The store is tested again because it may be gone as well.
    QPointer<Store> store = m_store;
    if (store)
        co_await store->refreshFleet();
    if (store)
        co_await store->refreshClaudeUsage();
}
