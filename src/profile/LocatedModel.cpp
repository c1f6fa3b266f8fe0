#include "LocatedModel.h"

LocatedModel::LocatedModel(QObject *parent) : UserRowsModel(parent) {}

std::vector<UserRow> LocatedModel::build() const
{
    const Store *s = store();
    const QList<User> located = locatedUsers(s->users(), s->agentId());
    const PeopleRegion region = regionFor(located);
    if (!(region == m_region)) {
        m_region = region;
        // Announced before the rows land, so a map rebuilt on the new count
        // starts on the new region.
        emit const_cast<LocatedModel *>(this)->regionChanged();
    }
    std::vector<UserRow> rows;
    rows.reserve(size_t(located.size()));
    for (const User &u : located) {
        UserRow r;
        r.id = u.id;
        r.username = u.username;
        r.avatarUrl = s->avatarURL(u.id).value_or(QUrl());
        r.lat = *u.lat;
        r.lon = *u.lon;
        rows.push_back(std::move(r));
    }
    return rows;
}
