/*
 * Builds the people list by filtering the store's users and taking each row from a cache keyed by
 * user id, which changes in the store empty. Reading a row with a last-seen text also notes when
 * that text next changes. flushed() sets a timer for the earliest such time, and clockCheck() then
 * drops the due rows from the cache and has the shown ones read again.
 */
#include "PeopleModel.h"

#include "models/Blanks.h"
#include "util/Timing.h"

#include <algorithm>

PeopleModel::PeopleModel(QObject *parent) : UserRowsModel(parent)
{
    connect(this, &UserRowsModel::storeChanged, this, &PeopleModel::connectCache);
}

void PeopleModel::connectCache()
{
    // Cached rows belong to the previous store, so they go even when there is no new one.
    m_cache.clear();
    if (!store())
        return;
    const auto drop = [this] { m_cache.clear(); };
    connect(store(), &Store::usersChanged, this, drop);
    connect(store(), &Store::meChanged, this, drop);
    connect(store(), &Store::agentIdChanged, this, drop);
    connect(store(), &Store::onlineUserIdsChanged, this, drop);
    // The "Last seen" texts are in the app's language.
    connect(store(), &Store::languageChanged, this, [this] {
        m_cache.clear();
        scheduleRebuild();
    });
}

void PeopleModel::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    // Compared before m_search is overwritten. Going from "Ann" to "ann" signals the new text but
    // needs no rebuild, as the query is the same.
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
    // Only the name is lower-cased here; the query must come already lower-cased, as queryOf()
    // returns it.
    return query.isEmpty() || user.username.toLower().contains(query);
}

std::pair<PeopleModel::SecondKind, QString> PeopleModel::secondLine(const User &user, bool online,
                                                                    const QString &presence)
{
    // The order sets the priority: an online user with an address shows "Online", and a last-seen
    // time counts only without an address.
    if (online)
        return {Online, QStringLiteral("Online")};
    if (user.address && !user.address->isEmpty())
        return {Address, *user.address};
    if (user.lastSeen && *user.lastSeen > 0)
        return {LastSeen, presence};
    return {NoLine, QString()};
}

qint64 PeopleModel::nextTextChange(qint64 lastSeen, qint64 now)
{
    constexpr qint64 second = 1000, minute = 60 * second, hour = 60 * minute, day = 24 * hour;
    const qint64 age = now - lastSeen;
    // A sighting in the future (a clock ahead of ours) reads "in …": looked at
    // again within the minute, and once it has passed.
    if (age < 0)
        return now + std::clamp(-age, second, minute);
    if (age >= 7 * day)
        return now + hour;
    const qint64 step = age < minute ? second : age < hour ? minute : age < day ? hour : day;
    // The next whole step after the current age, strictly later than now. An age of 90 seconds has
    // a step of one minute, so the text is due at lastSeen plus 120 seconds, 30 seconds from now.
    return lastSeen + (age / step + 1) * step;
}

UserRow PeopleModel::rowFor(const User &user) const
{
    UserRow r;
    r.id = user.id;
    r.username = user.username;
    r.avatarUrl = store()->avatarURL(user.id).value_or(QUrl());
    r.online = store()->isOnline(user.id);
    // Mirrors the priority in secondLine(), so the presence text is fetched only when it will be
    // shown; the two conditions must change together.
    const bool seen = !r.online && !(user.address && !user.address->isEmpty()) && user.lastSeen && *user.lastSeen > 0;
    const auto [kind, text] = secondLine(user, r.online, seen ? store()->presenceText(user) : QString());
    r.secondKind = kind;
    r.secondLine = text;
    if (kind == LastSeen) {
        const qint64 due = nextTextChange(*user.lastSeen, Timing::instance().nowMs());
        m_due.insert(user.id, due);
        if (m_earliest == 0 || due < m_earliest)
            m_earliest = due;
    } else {
        m_due.remove(user.id);
    }
    return r;
}

void PeopleModel::flushed()
{
    // Taking the value resets it to 0, meaning none, so the next pass collects its own earliest
    // time.
    const qint64 due = std::exchange(m_earliest, 0);
    // A check already waiting for the same or an earlier time covers this one.
    if (due == 0 || (m_checkAt != 0 && m_checkAt <= due))
        return;
    m_checkAt = due;
    const qint64 wait = std::max<qint64>(0, due - Timing::instance().nowMs());
    // An earlier due time starts a second timer without cancelling the first. The captured due
    // lets clockCheck() ignore a timer that m_checkAt no longer names.
    Timing::instance().singleShot(std::chrono::milliseconds(wait), this, [this, due] { clockCheck(due); });
}

void PeopleModel::clockCheck(qint64 due)
{
    if (m_checkAt != due)
        return;
    m_checkAt = 0;
    const qint64 now = Timing::instance().nowMs();
    QSet<qint64> shown;
    // Entries not yet due feed m_earliest, so the following check can be set without reading their
    // rows again.
    for (auto it = m_due.begin(); it != m_due.end();) {
        if (it.value() > now) {
            if (m_earliest == 0 || it.value() < m_earliest)
                m_earliest = it.value();
            ++it;
            continue;
        }
        // Read again when next listed; a shown row is read again now.
        m_cache.remove(it.key());
        if (showsUser(it.key()))
            shown.insert(it.key());
        it = m_due.erase(it);
    }
    // With no shown row to read again, the next check is set directly from here.
    if (shown.isEmpty())
        flushed();
    else
        rereadRows(shown);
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
    if (m_cache.isEmpty())
        m_cache.reserve(users.size());
    for (const User &u : users) {
        if (!listed(u, meId, agentId, query))
            continue;
        // Looked up after the filter, so a user who is not listed costs no row read.
        auto at = m_cache.constFind(u.id);
        if (at == m_cache.cend())
            at = m_cache.insert(u.id, rowFor(u));
        // Copied at once, because a later insert may rehash the cache and invalidate the iterator.
        rows.push_back(*at);
    }
    return rows;
}
