/*
 * Converts watch-list projects, announced sites and health replies between JSON and structs, and
 * derives links, addresses and ages from their text fields. Each fromJson pulls typed fields out
 * of a Json::Obj, with nested records read as their own types, and the matching toJson writes them
 * under the same keys. Health times stay text in the structs: fleetParseDate turns one into a
 * date, and fleetRelative turns that date into words. A project has two written forms, and the one
 * without the token is the base of the other.
 */
#include "Fleet.h"

#include "models/Blanks.h"
#include "models/Hashing.h"
#include "util/Timing.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

// --- FleetProject -------------------------------------------------------------

FleetProject FleetProject::fromJson(const Json::Obj &o)
{
    // The default member initialiser has already drawn a random id here; the next line replaces it
    // with the one in the JSON, so a project keeps its identity when read back.
    FleetProject p;
    p.id = o.req<QUuid>(u"id");
    p.name = o.req<QString>(u"name");
    p.healthURL = o.req<QString>(u"healthURL");
    p.token = o.opt<QString>(u"token");
    p.server = o.opt<QString>(u"server");
    p.repo = o.opt<QString>(u"repo");
    p.autoServer = o.opt<bool>(u"autoServer");
    p.originServerId = o.opt<qint64>(u"originServerId");
    return p;
}

QJsonObject FleetProject::toJsonWithoutToken() const
{
    return Json::Out()
        .put(u"id", id)
        .put(u"name", name)
        .put(u"healthURL", healthURL)
        .opt(u"server", server)
        .opt(u"repo", repo)
        .opt(u"autoServer", autoServer)
        .opt(u"originServerId", originServerId);
}

// Builds on the token-free form, so a field added there appears in both. The test is for presence:
// a token that is set but empty is still written.
QJsonObject FleetProject::toJson() const
{
    QJsonObject o = toJsonWithoutToken();
    if (token)
        o.insert(QStringLiteral("token"), *token);
    return o;
}

QByteArray FleetProject::encodeListWithoutTokens(const QList<FleetProject> &list)
{
    QJsonArray a;
    for (const auto &p : list)
        a.append(p.toJsonWithoutToken());
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// Takes in the same eight members that the defaulted == compares, so equal projects hash alike. A
// new member joins == by itself but has to be listed here to count in the hash.
size_t qHash(const FleetProject &p, size_t seed)
{
    return Hashing::all(seed, p.id, p.name, p.healthURL, p.token, p.server, p.repo, p.autoServer, p.originServerId);
}

std::optional<QUrl> FleetProject::websiteURL() const
{
    // Strict parsing refuses malformed text instead of repairing it. A bare host name without "//"
    // parses as a path with an empty host and so gives none.
    const QUrl parsed(healthURL, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return std::nullopt;
    // Filling a fresh URL with scheme, host and port alone leaves the path, query, fragment and
    // user info of the health address behind.
    QUrl site;
    site.setScheme(parsed.scheme().isEmpty() ? QStringLiteral("https") : parsed.scheme());
    site.setHost(parsed.host());
    // QUrl::port() is -1 when the text names no port; the result then names none either.
    if (parsed.port() != -1)
        site.setPort(parsed.port());
    if (!site.isValid())
        return std::nullopt;
    return site;
}

std::optional<QString> FleetProject::serverIP() const
{
    if (!server || server->isEmpty())
        return std::nullopt;
    // ASCII digits only: an address is never written in other scripts' digits.
    static const QRegularExpression ipv4(QStringLiteral("[0-9]{1,3}(?:\\.[0-9]{1,3}){3}"));
    // The pattern is not anchored, so the first dotted quad anywhere in the text is taken,
    // whatever stands around it.
    const auto m = ipv4.match(*server);
    if (m.hasMatch())
        return m.captured(0);
    // Without a dotted quad the text is cut at middle dots and the last piece counts: "web · box1"
    // gives "box1". Text made of nothing but middle dots has no pieces and is returned as it
    // stands.
    const QStringList pieces = server->split(QChar(0x00B7), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return *server;
    return trimBlanks(pieces.last());
}

std::optional<QUrl> FleetProject::repoURL() const
{
    if (!repo || repo->isEmpty())
        return std::nullopt;
    const bool isLink = repo->startsWith(QLatin1String("http://")) || repo->startsWith(QLatin1String("https://"));
    // Text without a web scheme, such as host/owner/tool, gets https in front; otherwise it would
    // parse as a relative path with no host.
    const QUrl url(isLink ? *repo : QStringLiteral("https://") + *repo, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> FleetProject::repoName() const
{
    if (!repo || repo->isEmpty())
        return std::nullopt;
    // Skipping empty parts makes a trailing slash harmless: "owner/tool.git/" splits into "owner"
    // and "tool.git" and ends as "tool". Text of slashes alone is kept whole.
    const QStringList pieces = repo->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString name = pieces.isEmpty() ? *repo : pieces.last();
    if (name.endsWith(QLatin1String(".git")))
        name.chop(4);
    return name;
}

const QSet<QString> &FleetProject::burnedSeedTokens()
{
    static const QSet<QString> tokens{
        QStringLiteral("7941445cef1f5644be99bb7e5e0363162155ec8ae5ae6c3f"),
        QStringLiteral("0a47bfd2a8638ab5bfa375e1a1b410192c916191fd9903c5"),
        QStringLiteral("c0b76635f50241853fd6851e7f638f82c864f3900494af5d"),
        QStringLiteral("ac1a4dcff73e833afb14f960875dc348212aaf3d137424c7"),
        QStringLiteral("33b3a58e23ddce1b150848f5171275a73b98417a33d69031"),
    };
    return tokens;
}

// --- FleetSiteDTO, FleetSitesResponse ------------------------------------------

FleetSiteDTO FleetSiteDTO::fromJson(const Json::Obj &o)
{
    // The values are matched to members by position, so their order must follow the declaration.
    // Neighbours share a type, and swapping two of them would still compile.
    return {o.req<QString>(u"name"), o.req<QString>(u"healthURL"), o.opt<QString>(u"token"),
            o.opt<QString>(u"server"), o.opt<QString>(u"repo")};
}

QJsonObject FleetSiteDTO::toJson() const
{
    return Json::Out()
        .put(u"name", name)
        .put(u"healthURL", healthURL)
        .opt(u"token", token)
        .opt(u"server", server)
        .opt(u"repo", repo);
}

FleetSitesResponse FleetSitesResponse::fromJson(const Json::Obj &o)
{
    return {o.req<QList<FleetSiteDTO>>(u"sites")};
}

QJsonObject FleetSitesResponse::toJson() const
{
    return Json::Out().put(u"sites", sites);
}

// --- FleetHealth ----------------------------------------------------------------

FleetHealth::Version FleetHealth::Version::fromJson(const Json::Obj &o)
{
    return {o.opt<QString>(u"commit"), o.opt<QString>(u"builtAt")};
}

QJsonObject FleetHealth::Version::toJson() const
{
    return Json::Out().opt(u"commit", commit).opt(u"builtAt", builtAt);
}

FleetHealth::Visitors FleetHealth::Visitors::fromJson(const Json::Obj &o)
{
    return {o.opt<qint64>(u"today"), o.opt<QString>(u"source")};
}

QJsonObject FleetHealth::Visitors::toJson() const
{
    return Json::Out().opt(u"today", today).opt(u"source", source);
}

FleetHealth::Backup FleetHealth::Backup::fromJson(const Json::Obj &o)
{
    // Positional too: kind, lastAt and url are all optional text, so only the declaration order
    // keeps them apart.
    return {o.opt<QString>(u"kind"), o.opt<QString>(u"lastAt"), o.opt<bool>(u"ok"), o.opt<QString>(u"url")};
}

QJsonObject FleetHealth::Backup::toJson() const
{
    return Json::Out().opt(u"kind", kind).opt(u"lastAt", lastAt).opt(u"ok", ok).opt(u"url", url);
}

std::optional<QString> FleetHealth::CustomField::valueText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        // Integer literals arrive exact (beyond 2^53 too); other numbers as doubles.
        const QVariant var = v.toVariant();
        if (var.typeId() == QMetaType::LongLong)
            return QString::number(var.toLongLong());
        const double d = v.toDouble();
        // The upper bound is exclusive because 2^63 does not fit qint64 and casting it would be
        // undefined, while -2^63 fits exactly.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return QString::number(static_cast<qint64>(d));  // 3.0 -> "3", -0.0 -> "0"
        // Fractions and whole numbers outside the qint64 range get the fewest digits that read
        // back as the same double, so 2.50 gives "2.5".
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    // Null, arrays, objects and the Undefined value of a missing key end here.
    return std::nullopt;
}

FleetHealth::CustomField FleetHealth::CustomField::fromJson(const Json::Obj &o)
{
    CustomField f;
    f.label = o.req<QString>(u"label");
    f.kind = o.opt<QString>(u"kind");
    f.ok = o.opt<bool>(u"ok");
    f.url = o.opt<QString>(u"url");
    // Taken from the raw object and not through a typed read, because the value may be text, a
    // number or a truth value.
    f.value = valueText(o.raw().value(QLatin1String("value")));
    return f;
}

QJsonObject FleetHealth::CustomField::toJson() const
{
    // The value goes out as text whatever it came in as: the number 3 is held as "3" and written
    // as "3", which valueText then reads back unchanged.
    return Json::Out().put(u"label", label).opt(u"kind", kind).opt(u"value", value).opt(u"ok", ok).opt(u"url", url);
}

FleetHealth FleetHealth::fromJson(const Json::Obj &o)
{
    FleetHealth h;
    h.ok = o.req<bool>(u"ok");
    h.service = o.req<QString>(u"service");
    h.time = o.req<QString>(u"time");
    h.startedAt = o.opt<QString>(u"startedAt");
    h.uptimeSeconds = o.opt<qint64>(u"uptimeSeconds");
    h.version = o.opt<Version>(u"version");
    h.node = o.opt<QString>(u"node");
    h.env = o.opt<QString>(u"env");
    h.visitors = o.opt<Visitors>(u"visitors");
    h.backup = o.opt<Backup>(u"backup");
    h.custom = o.opt<QList<CustomField>>(u"custom");
    return h;
}

QJsonObject FleetHealth::toJson() const
{
    return Json::Out()
        .put(u"ok", ok)
        .put(u"service", service)
        .put(u"time", time)
        .opt(u"startedAt", startedAt)
        .opt(u"uptimeSeconds", uptimeSeconds)
        .opt(u"version", version)
        .opt(u"node", node)
        .opt(u"env", env)
        .opt(u"visitors", visitors)
        .opt(u"backup", backup)
        .opt(u"custom", custom);
}

// --- FleetStatus ----------------------------------------------------------------

FleetStatus FleetStatus::online(FleetHealth health)
{
    // A new status starts as loading with no reply and no message. Setting just the case and the
    // reply keeps the message empty, as its accessor promises.
    FleetStatus s;
    s.m_case = Case::online;
    s.m_health = std::move(health);
    return s;
}

FleetStatus FleetStatus::offline(QString message)
{
    FleetStatus s;
    s.m_case = Case::offline;
    s.m_message = std::move(message);
    return s;
}

// --- dates ------------------------------------------------------------------------

std::optional<QDateTime> fleetParseDate(const std::optional<QString> &text)
{
    // Absent text and text that does not parse both give none, which fleetRelative shows as a
    // dash.
    if (!text)
        return std::nullopt;
    return Json::parseRfc3339(*text);
}

QString fleetRelative(const std::optional<QDateTime> &date, const QDateTime &now)
{
    if (!date || !date->isValid())
        return QStringLiteral("\u2014");
    // Whole seconds, truncated toward zero; the future counts as now.
    const qint64 s = std::max<qint64>(0, date->msecsTo(now) / 1000);
    // From here on the thresholds rise, so each test relies on the smaller ages having returned.
    // Seconds start at 5 and therefore need no singular form.
    if (s < 5)
        return QStringLiteral("just now");
    if (s < 60)
        return QString::number(s) + QStringLiteral(" seconds ago");
    // Adds the plural "s" except for 1. The count is at least 1, since each unit is used only from
    // its own length upwards.
    auto unit = [](qint64 n, const char *name) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(name) + (n == 1 ? QString() : QStringLiteral("s"))
               + QStringLiteral(" ago");
    };
    // Division drops the remainder: 119 seconds is "1 minute ago" and 7199 seconds is "1 hour
    // ago".
    if (s < 3600)
        return unit(s / 60, "minute");
    if (s < 86400)
        return unit(s / 3600, "hour");
    return unit(s / 86400, "day");
}

QString fleetRelative(const std::optional<QDateTime> &date)
{
    return fleetRelative(date, Timing::instance().now());
}
