#include "MembersModel.h"

#include "TimelineModel.h"
#include "store/Store.h"
#include "util/Timing.h"

#include <QHash>

namespace {

// A last sighting counts as connected for this long (the store's rule).
constexpr qint64 kConnectedSpanMs = 120000;
// How often a "Last seen" line is brought up to date.
constexpr qint64 kAgeRefreshMs = 60000;

} // namespace

MembersModel::MembersModel(Store *store, const ChatSummary &kept, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_kept(kept), m_group(kept.isGroup())
{
    if (m_store) {
        for (auto signal : {&StoreState::chatsChanged, &StoreState::usersChanged, &StoreState::onlineUserIdsChanged,
                            &StoreState::meChanged, &StoreState::groupRolesChanged, &StoreState::botIdsChanged,
                            &StoreState::extraBotIdsChanged, &StoreState::agentIdChanged,
                            &StoreState::languageChanged})
            connect(m_store, signal, this, &MembersModel::refresh);
    }
    m_rows = buildRows();
    scheduleClockCheck(m_rows);
}

int MembersModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant MembersModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case UsernameRole: return r.username;
    case UserIdRole: return r.userId;
    case AvatarUrlRole: return r.avatarUrl;
    case RoleRole: return r.role;
    case PresenceLineRole: return r.presenceLine;
    case ConnectedRole: return r.connected;
    case RemovableRole: return r.removable;
    case IsMeRole: return r.isMe;
    default: return {};
    }
}

QHash<int, QByteArray> MembersModel::roleNames() const
{
    return {{UserIdRole, "userId"},       {UsernameRole, "username"},         {AvatarUrlRole, "avatarUrl"},
            {RoleRole, "role"},           {PresenceLineRole, "presenceLine"}, {ConnectedRole, "connected"},
            {RemovableRole, "removable"}, {IsMeRole, "isMe"}};
}

QList<MembersModel::Row> MembersModel::buildRows() const
{
    QList<Row> out;
    if (!m_store)
        return out;
    const Store &s = *m_store;
    const ChatSummary *current = findChatIn(s, m_kept.id);
    const ChatSummary &chat = current ? *current : m_kept;
    const std::optional<qint64> me = s.me() ? std::optional<qint64>(s.me()->id) : std::nullopt;
    // Presence events update the store's user records, not the conversation's
    // member copies: a member's last sighting is read from the store's record.
    QHash<qint64, qsizetype> known;
    known.reserve(s.users().size());
    for (qsizetype i = 0; i < s.users().size(); ++i)
        known.insert(s.users()[i].id, i);
    for (const User &m : chat.members) {
        const bool bot = s.isBotUser(m.id);
        if (!m_group && bot)
            continue;
        User seen = m;
        if (const auto at = known.constFind(m.id); at != known.constEnd() && s.users()[*at].lastSeen)
            seen.lastSeen = s.users()[*at].lastSeen;
        Row r;
        r.userId = m.id;
        r.username = m.username;
        r.avatarUrl = s.avatarURL(m.id).value_or(QUrl());
        r.role = m_group ? s.groupRole(m_kept.id, m.id).rawValue() : QString();
        r.lastSeen = seen.lastSeen.value_or(0);
        r.connected = s.isConnected(seen);
        // "Connected" is shown as written, untranslated.
        r.presenceLine = r.connected ? QStringLiteral("Connected") : s.presenceText(seen);
        r.isMe = me && *me == m.id;
        r.removable = !r.isMe && !bot;
        out << r;
    }
    return out;
}

void MembersModel::refresh()
{
    const QList<Row> next = buildRows();
    const int before = int(m_rows.size());
    const auto indexOf = [](const QList<Row> &rows, qint64 id, qsizetype from) -> qsizetype {
        for (qsizetype i = from; i < rows.size(); ++i)
            if (rows[i].userId == id)
                return i;
        return -1;
    };
    // Rows whose member is gone, from the end so the indexes stay right.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (indexOf(next, m_rows[i].userId, 0) >= 0)
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Then the stored order: rows moved into place, new rows inserted, changed rows announced.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i < m_rows.size() && m_rows[i].userId == next[i].userId) {
            if (!(m_rows[i] == next[i])) {
                m_rows[i] = next[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        const qsizetype at = indexOf(m_rows, next[i].userId, i + 1);
        if (at >= 0) {
            beginMoveRows({}, int(at), int(at), {}, int(i));
            m_rows.move(at, i);
            endMoveRows();
            if (!(m_rows[i] == next[i])) {
                m_rows[i] = next[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        } else {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, next[i]);
            endInsertRows();
        }
    }
    if (m_rows.size() != before)
        Q_EMIT countChanged();
    scheduleClockCheck(m_rows);
}

void MembersModel::scheduleClockCheck(const QList<Row> &rows)
{
    if (!m_store)
        return;
    const qint64 now = Timing::instance().nowMs();
    qint64 due = 0;
    const auto consider = [&](qint64 at) {
        if (at > now && (due == 0 || at < due))
            due = at;
    };
    for (const Row &r : rows) {
        if (r.lastSeen <= 0 || m_store->isOnline(r.userId))
            continue;
        // Connected by a recent sighting: the dot goes when the sighting gets too old;
        // a "Last seen" line is kept up to date.
        consider(r.connected ? r.lastSeen + kConnectedSpanMs : now + kAgeRefreshMs);
    }
    // A check already waiting for the same or an earlier time covers this one.
    if (due == 0 || (m_checkAt > now && m_checkAt <= due))
        return;
    m_checkAt = due;
    Timing::instance().singleShot(std::chrono::milliseconds(due - now), this, [this, due] {
        if (m_checkAt != due)
            return;
        m_checkAt = 0;
        refresh();
    });
}
