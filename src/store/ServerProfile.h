// One extra chat server: its number, name, address, the text kept with it and
// the fingerprint of its pinned key. Stored as a JSON array under "extraServers".
#pragma once

#include "models/Json.h"

#include <QString>
#include <QUuid>

#include <optional>

struct ServerProfile {
    QUuid id = QUuid::createUuid();
    qint64 serverId = 0;  // 1 or more; 0 is the primary server, which has no record
    QString name;
    QString url;
    QString secret;
    std::optional<QString> fingerprint;

    // Requires id, serverId, name, url and secret; fingerprint may be missing or null.
    static ServerProfile fromJson(const Json::Obj &o);
    // fingerprint only when present.
    QJsonObject toJson() const;
    bool operator==(const ServerProfile &) const = default;
};
size_t qHash(const ServerProfile &p, size_t seed = 0);
