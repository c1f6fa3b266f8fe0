/*
 * Picks the users who can stand on the map and computes the region that frames them. regionFor()
 * checks positions itself, so its input need not be filtered first.
 */
#include "PeopleRegion.h"

#include <algorithm>
#include <cmath>

bool hasMapPosition(const User &user)
{
    if (!user.lat || !user.lon)
        return false;
    const double lat = *user.lat, lon = *user.lon;
    return std::isfinite(lat) && std::isfinite(lon) && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180;
}

QList<User> locatedUsers(const QList<User> &users, std::optional<qint64> agentId)
{
    QList<User> out;
    for (const User &u : users)
        if (hasMapPosition(u) && !(agentId && u.id == *agentId))
            out.append(u);
    return out;
}

PeopleRegion regionFor(const QList<User> &users)
{
    double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
    bool any = false;
    for (const User &u : users) {
        if (!hasMapPosition(u))
            continue;
        // The first position seeds the box; otherwise the initial zeros would stretch it to
        // latitude and longitude 0.
        if (!any) {
            minLat = maxLat = *u.lat;
            minLon = maxLon = *u.lon;
            any = true;
            continue;
        }
        minLat = std::min(minLat, *u.lat);
        maxLat = std::max(maxLat, *u.lat);
        minLon = std::min(minLon, *u.lon);
        maxLon = std::max(maxLon, *u.lon);
    }
    if (!any)
        return {};
    PeopleRegion r;
    r.centerLat = (minLat + maxLat) / 2;
    r.centerLon = (minLon + maxLon) / 2;
    // Latitudes 50 and 52 give a span of 3 around 51. A single user has a side of 0, so the
    // minimum of 0.1 applies.
    r.latSpan = std::min(std::max((maxLat - minLat) * 1.5, 0.1), 180.0);
    r.lonSpan = std::min(std::max((maxLon - minLon) * 1.5, 0.1), 360.0);
    r.centerLat = std::clamp(r.centerLat, -90.0, 90.0);
    r.centerLon = std::clamp(r.centerLon, -180.0, 180.0);
    return r;
}
