// The Machines screen's grouping and the small texts of its rows, as pure
// functions over the store's values: which machines there are (one per host
// name, the Mac last), a machine's identity line and light, a site's status
// word and second line, and the thumbnail address of a site.
#pragma once

#include "models/Fleet.h"
#include "store/ServerProfile.h"
#include "store/Store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace FleetLogic {

// One machine of the Machines screen; never stored, computed from the store.
struct Machine {
    QString id;  // the host name; "mac" for the user's Mac
    bool isMac = false;
    std::optional<QString> host;
    std::optional<QString> provider;
    std::optional<QString> ip;
    QList<FleetProject> sites;
    std::optional<qint64> serverId;  // 0 for the Mac
};

// The host of a connected extra server's URL; none for server 0, an unknown
// server or a URL without a host.
std::optional<QString> serverHost(qint64 serverId, const QList<ServerProfile> &extraServers);

// The host of a site's address (`FleetProject::websiteURL()`), or empty when
// it has none: the machine the site is on.
QString siteHost(const FleetProject &project);

// The server machines in display order: the sites' hosts in site order, then
// the hosts of the extra servers among `clients` (the last client per host wins).
QList<Machine> vpsMachines(const QList<FleetProject> &projects, const QList<Store::ClaudeClient> &clients,
                           const QList<ServerProfile> &extraServers);
// The user's Mac: present when `clients` holds the primary server.
std::optional<Machine> macMachine(const QList<Store::ClaudeClient> &clients);

// The hosting provider of a server text: its first "·" piece, trimmed, when it
// is not an IPv4 address.
std::optional<QString> provider(const std::optional<QString> &server);

// "VPS · provider · ip-or-host" or "Mac · host name · Mac server host".
QString identityLine(const Machine &machine, const std::optional<QString> &claudeHostName, const QString &macServer);

// The header light: the client's answering flag with a server, else whether
// any of the machine's sites is online.
bool headerAnswering(const Machine &machine, const QHash<QUuid, FleetStatus> &statuses,
                     const QList<Store::ClaudeClient> &clients);

// The site row's short word: "N today", "up Nh", "Online", "Offline" or "…".
QString statusWord(const FleetStatus &status);

// The site row's second line: the site's host, else the health URL as stored.
QString webAddress(const FleetProject &project);

// The thumbnail's address at the capture service; none without a site address.
std::optional<QUrl> previewURL(const FleetProject &project, const FleetStatus &status, const QDateTime &now,
                               const QString &captureBase);

// Outside addresses leave the app only as web links: http or https with a host.
bool isWebLink(const QUrl &url);
// The text as a web link, or an empty URL when it is none.
QUrl webLink(const std::optional<QString> &text);

} // namespace FleetLogic
