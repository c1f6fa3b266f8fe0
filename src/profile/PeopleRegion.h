// The people map's users and its first region: who has a usable position, and
// the box around them.
#pragma once

#include "models/Chats.h"

#include <QList>

#include <optional>

struct PeopleRegion {
    double centerLat = 50.85;
    double centerLon = 4.35;
    double latSpan = 0.4;
    double lonSpan = 0.4;
    bool operator==(const PeopleRegion &) const = default;
};

// Both coordinates present, finite and on the globe (latitude in [-90, 90],
// longitude in [-180, 180]). A server may send anything; such a user is listed
// but left off the map.
bool hasMapPosition(const User &user);

// The users of the map, in the given order: those with a position, without the
// agent (the signed-in user stays).
QList<User> locatedUsers(const QList<User> &users, std::optional<qint64> agentId);

// The middle of the bounding box of the users with a position, with spans of
// 1.5 times its sides (at least 0.1 each); Brussels at 0.4 by 0.4 without any.
// The spans are capped at the globe (180 by 360) and the centre kept on it.
PeopleRegion regionFor(const QList<User> &users);
