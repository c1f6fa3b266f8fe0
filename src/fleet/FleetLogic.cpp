/*
 * Holds the rules behind the machine list and site details as functions that work only on their
 * arguments. vpsMachines() is the centre: siteHost() and serverHost() each reduce a record to a
 * host name, and equal names merge into one machine, which identityLine() and headerAnswering()
 * then describe. Server id 0 stands for the Mac, so it is left out there and handled by
 * macMachine(). The remaining functions word a status and build or check web addresses.
 */
#include "FleetLogic.h"

#include "models/Blanks.h"

#include <QRegularExpression>

namespace FleetLogic {

std::optional<QString> serverHost(qint64 serverId, const QList<ServerProfile> &extraServers)
{
    if (serverId == 0)
        return std::nullopt;
    for (const ServerProfile &p : extraServers) {
        if (p.serverId != serverId)
            continue;
        // The first profile with this id decides: if its URL has no usable host the answer is
        // nullopt, and later profiles are not tried.
        const QUrl url(p.url);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        return url.host();
    }
    return std::nullopt;
}

QString siteHost(const FleetProject &project)
{
    // The site address keeps the health URL's scheme, host and port, so its
    // host is the health URL's own: one parse, no site address built.
    const QUrl parsed(project.healthURL, QUrl::StrictMode);
    return parsed.isValid() ? parsed.host() : QString();
}

QList<Machine> vpsMachines(const QList<FleetProject> &projects, const QList<Store::ClaudeClient> &clients,
                           const QList<ServerProfile> &extraServers)
{
    QList<Machine> out;
    // Maps a host to its index in `out`, not to a pointer, because append() may move the elements.
    // For the same reason a reference from machineFor() is good only until the next call. Machines
    // keep the order of first appearance: sites on hosts a, b, a give a with two sites, then b.
    QHash<QString, qsizetype> at;
    const auto machineFor = [&](const QString &host) -> Machine & {
        auto it = at.constFind(host);
        if (it == at.constEnd()) {
            it = at.insert(host, out.size());
            Machine m;
            m.id = host;
            m.host = host;
            out.append(m);
        }
        return out[*it];
    };
    for (const FleetProject &p : projects) {
        const QString host = siteHost(p);
        if (host.isEmpty())
            continue;
        machineFor(host).sites.append(p);
    }
    // Runs after the sites, so a client on a known host only adds its server id there, while one
    // on a new host adds a machine without sites. If two clients share a host, the later id stays.
    for (const Store::ClaudeClient &c : clients) {
        if (c.serverId == 0)
            continue;
        const auto host = serverHost(c.serverId, extraServers);
        if (!host)
            continue;
        machineFor(*host).serverId = c.serverId;
    }
    // Provider and IP are filled separately, each from the first site that has one, so they can
    // come from different sites. A machine without sites gets neither.
    for (Machine &m : out) {
        for (const FleetProject &p : std::as_const(m.sites)) {
            if (!m.provider)
                m.provider = provider(p.server);
            if (!m.ip)
                m.ip = p.serverIP();
        }
    }
    return out;
}

std::optional<Machine> macMachine(const QList<Store::ClaudeClient> &clients)
{
    for (const Store::ClaudeClient &c : clients) {
        if (c.serverId != 0)
            continue;
        Machine m;
        m.id = QStringLiteral("mac");
        m.isMac = true;
        m.serverId = 0;
        return m;
    }
    return std::nullopt;
}

std::optional<QString> provider(const std::optional<QString> &server)
{
    if (!server)
        return std::nullopt;
    // Splits at the middle dot: "Alpha · Berlin" gives "Alpha". SkipEmptyParts drops only
    // zero-length pieces, so a piece of blanks still reaches the trimming and the second empty
    // test.
    const QStringList pieces = server->split(QChar(0x00B7), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString first = trimBlanks(pieces.first());
    if (first.isEmpty())
        return std::nullopt;
    // Checks the shape only, four groups of one to three digits, so a group such as 999 matches
    // too. Text that starts with an address names no provider.
    static const QRegularExpression ipv4(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    if (ipv4.match(first).hasMatch())
        return std::nullopt;
    return first;
}

QString identityLine(const Machine &machine, const std::optional<QString> &claudeHostName, const QString &macServer)
{
    // Missing parts are not appended, so join() leaves no doubled separator: a VPS with only the
    // host "alpha" reads "VPS · alpha".
    QStringList parts;
    if (machine.isMac) {
        parts << QStringLiteral("Mac");
        if (claudeHostName)
            parts << *claudeHostName;
        const QUrl mac(macServer);
        if (mac.isValid() && !mac.host().isEmpty())
            parts << mac.host();
    } else {
        parts << QStringLiteral("VPS");
        if (machine.provider)
            parts << *machine.provider;
        if (machine.ip)
            parts << *machine.ip;
        else if (machine.host)
            parts << *machine.host;
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

bool headerAnswering(const Machine &machine, const QHash<QUuid, FleetStatus> &statuses,
                     const QList<Store::ClaudeClient> &clients)
{
    // Tests whether an id is set, so the Mac's 0 takes this branch as well. The client's answer
    // then decides alone; online sites do not make up for a silent client.
    if (machine.serverId) {
        for (const Store::ClaudeClient &c : clients)
            if (c.serverId == *machine.serverId)
                return c.answering;
        return false;
    }
    for (const FleetProject &p : machine.sites) {
        // A site without a status entry counts as not online; one online site is enough.
        const auto it = statuses.constFind(p.id);
        if (it != statuses.constEnd() && it->isOnline())
            return true;
    }
    return false;
}

QString statusWord(const FleetStatus &status)
{
    switch (status.kind()) {
    case FleetStatus::Case::online: {
        const FleetHealth &h = *status.health();
        if (h.visitors && h.visitors->today)
            return QString::number(*h.visitors->today) + QStringLiteral(" today");
        // Used only when there is no visitor count: 7200 seconds read "up 2h".
        if (h.uptimeSeconds)
            return QStringLiteral("up ") + QString::number(*h.uptimeSeconds / 3600) + QStringLiteral("h");
        return QStringLiteral("Online");
    }
    case FleetStatus::Case::offline: return QStringLiteral("Offline");
    case FleetStatus::Case::loading: break;
    }
    return QStringLiteral("\u2026");
}

QString webAddress(const FleetProject &project)
{
    // Falls back step by step: the site's host, its whole address if it has none, the health URL's
    // host, and last the stored text, so an unreadable URL is still shown.
    if (const auto site = project.websiteURL())
        return site->host().isEmpty() ? site->toString() : site->host();
    const QUrl parsed(project.healthURL);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host();
    return project.healthURL;
}

std::optional<QUrl> previewURL(const FleetProject &project, const FleetStatus &status, const QDateTime &now,
                               const QString &captureBase)
{
    const auto site = project.websiteURL();
    if (!site)
        return std::nullopt;
    // Slashes, "?", "#" and "%" are escaped, so the site's own path and query cannot mix with the
    // parameters added below: "a/b?c" becomes "a%2Fb%3Fc".
    const QByteArray encoded = QUrl::toPercentEncoding(site->toString(QUrl::FullyEncoded), "!$&'()*+,;=:[]");
    // Whole division by 21600 seconds keeps the key constant for six hours: 43199 gives 1, 43200
    // gives 2. While the site is online its commit goes in front, as in "abc-2", so a new deploy
    // changes the address at once.
    QString key = QString::number(now.toSecsSinceEpoch() / 21600);
    if (status.isOnline() && status.health()->version && status.health()->version->commit)
        key = *status.health()->version->commit + QLatin1Char('-') + key;
    // The base is joined with nothing in between, so it must already end where the site address
    // can follow. The key is encoded because a "&" or "#" in the commit text would break up the
    // query.
    const QUrl url(captureBase + QString::fromLatin1(encoded) + QStringLiteral("?w=1280&h=800&cb=")
                       + QString::fromUtf8(QUrl::toPercentEncoding(key)),
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

QUrl webLink(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return {};
    // Strict parsing rejects malformed text instead of repairing it, and callers get an empty QUrl
    // for every refusal.
    const QUrl url(*text, QUrl::StrictMode);
    return isWebLink(url) ? url : QUrl();
}

} // namespace FleetLogic
