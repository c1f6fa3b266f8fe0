#include "PeopleModel.h"

#include "models/Blanks.h"

PeopleModel::PeopleModel(QObject *parent) : UserRowsModel(parent)
{
    connect(this, &UserRowsModel::storeChanged, this, &PeopleModel::connectCache);
}

void PeopleModel::connectCache()
{
    m_cache.clear();
    if (!store())
        return;
    const auto drop = [this] { m_cache.clear(); };
    connect(store(), &Store::usersChanged, this, drop);
    connect(store(), &Store::meChanged, this, drop);
    connect(store(), &Store::agentIdChanged, this, drop);
    connect(store(), &Store::onlineUserIdsChanged, this, drop);
}

void PeopleModel::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    const bool sameQuery = queryOf(search) == queryOf(m_search);
    m_search = search;
    emit searchChanged();
    if (!sameQuery)
        scheduleRebuild();
}

QString PeopleModel::queryOf(const QString &search)
{
    return trimBlanks(search).toLower();
}

bool PeopleModel::listed(const User &user, std::optional<qint64> meId, std::optional<qint64> agentId,
                         const QString &query)
{
    if (meId && user.id == *meId)
        return false;
    if (agentId && user.id == *agentId)
        return false;
    return query.isEmpty() || user.username.toLower().contains(query);
}

std::pair<PeopleModel::SecondKind, QString> PeopleModel::secondLine(const User &user, bool online,
                                                                    const QString &presence)
{
    if (online)
        return {Online, QStringLiteral("Online")};
    if (user.address && !user.address->isEmpty())
        return {Address, *user.address};
    if (user.lastSeen && *user.lastSeen > 0)
        return {LastSeen, presence};
    return {NoLine, QString()};
}

UserRow PeopleModel::rowFor(const User &user) const
{
    UserRow r;
    r.id = user.id;
    r.username = user.username;
    r.avatarUrl = store()->avatarURL(user.id).value_or(QUrl());
    r.online = store()->isOnline(user.id);
    const bool seen = !r.online && !(user.address && !user.address->isEmpty()) && user.lastSeen && *user.lastSeen > 0;
    const auto [kind, text] = secondLine(user, r.online, seen ? store()->presenceText(user) : QString());
    r.secondKind = kind;
    r.secondLine = text;
    return r;
}

std::vector<UserRow> PeopleModel::build() const
{
    const Store *s = store();
    const std::optional<qint64> meId = s->me() ? std::optional<qint64>(s->me()->id) : std::nullopt;
    const std::optional<qint64> agentId = s->agentId();
    const QString query = queryOf(m_search);
    std::vector<UserRow> rows;
    const QList<User> &users = s->users();
    rows.reserve(size_t(users.size()));
    for (const User &u : users) {
        if (!listed(u, meId, agentId, query))
            continue;
        auto at = m_cache.constFind(u.id);
        if (at == m_cache.cend())
            at = m_cache.insert(u.id, rowFor(u));
        rows.push_back(*at);
    }
    return rows;
}
