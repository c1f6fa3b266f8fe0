// Watched websites: the watch-list entry, the sites a chat server announces,
// the reply of a site's health endpoint and a site's live status, plus the
// helpers that show health times.
#pragma once

#include "models/Json.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// One watched website. A fresh random id when made in code without one:
//   FleetProject{.name = n, .healthURL = u, .token = t, .server = s, .repo = r}
struct FleetProject {
    QUuid id = QUuid::createUuid();
    QString name;
    QString healthURL;
    std::optional<QString> token;
    std::optional<QString> server;
    std::optional<QString> repo;
    std::optional<bool> autoServer;
    std::optional<qint64> originServerId;

    static FleetProject fromJson(const Json::Obj &o);
    // The full form, token included (what servers send; equality covers it).
    QJsonObject toJson() const;
    // The stored form: the same without "token", which lives in the secret store.
    QJsonObject toJsonWithoutToken() const;
    static QByteArray encodeListWithoutTokens(const QList<FleetProject> &list);

    bool operator==(const FleetProject &) const = default;

    // The site's own address: scheme, host and port of healthURL.
    std::optional<QUrl> websiteURL() const;
    // The machine's address taken from `server`.
    std::optional<QString> serverIP() const;
    // A link to the repository.
    std::optional<QUrl> repoURL() const;
    // The repository's name: the last path piece without ".git".
    std::optional<QString> repoName() const;

    // Site tokens that have been withdrawn; sites holding one are dropped once at start.
    static const QSet<QString> &burnedSeedTokens();
};

size_t qHash(const FleetProject &p, size_t seed = 0);

// One website announced by a chat server.
struct FleetSiteDTO {
    QString name;
    QString healthURL;
    std::optional<QString> token;
    std::optional<QString> server;
    std::optional<QString> repo;

    static FleetSiteDTO fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// The reply of a server's sites endpoint.
struct FleetSitesResponse {
    QList<FleetSiteDTO> sites;

    static FleetSitesResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// The reply of a site's health endpoint.
struct FleetHealth {
    struct Version {
        std::optional<QString> commit;
        std::optional<QString> builtAt;

        static Version fromJson(const Json::Obj &o);
        QJsonObject toJson() const;
        bool operator==(const Version &) const = default;
    };

    struct Visitors {
        std::optional<qint64> today;
        std::optional<QString> source;

        static Visitors fromJson(const Json::Obj &o);
        QJsonObject toJson() const;
        bool operator==(const Visitors &) const = default;
    };

    struct Backup {
        std::optional<QString> kind;
        std::optional<QString> lastAt;
        std::optional<bool> ok;
        std::optional<QString> url;

        static Backup fromJson(const Json::Obj &o);
        QJsonObject toJson() const;
        bool operator==(const Backup &) const = default;
    };

    // One monitor the site publishes. `value` is always held as text: a JSON
    // number or truth value is turned into text on reading and never fails.
    struct CustomField {
        QString label;
        std::optional<QString> kind;
        std::optional<QString> value;
        std::optional<bool> ok;
        std::optional<QString> url;

        // Two fields with the same label share one identity.
        const QString &id() const { return label; }

        static CustomField fromJson(const Json::Obj &o);
        QJsonObject toJson() const;
        bool operator==(const CustomField &) const = default;

        // The text a JSON value gives: string as is, number as integer or shortest
        // decimal text, true/false as "yes"/"no", anything else none.
        static std::optional<QString> valueText(const QJsonValue &v);
    };

    bool ok = false;
    QString service;
    QString time;
    std::optional<QString> startedAt;
    std::optional<qint64> uptimeSeconds;
    std::optional<Version> version;
    std::optional<QString> node;
    std::optional<QString> env;
    std::optional<Visitors> visitors;
    std::optional<Backup> backup;
    std::optional<QList<CustomField>> custom;

    static FleetHealth fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const FleetHealth &) const = default;

    // True when the reply carries uptime or version (an empty version counts).
    bool isDetailed() const { return uptimeSeconds.has_value() || version.has_value(); }
};

// The live state of one watched site: online with the reply, offline with a
// short error text, or loading.
class FleetStatus {
public:
    enum class Case { online, offline, loading };

    FleetStatus() = default;  // loading
    static FleetStatus online(FleetHealth health);
    static FleetStatus offline(QString message);
    static FleetStatus loading() { return {}; }

    Case kind() const { return m_case; }
    bool isOnline() const { return m_case == Case::online; }
    bool isOffline() const { return m_case == Case::offline; }
    bool isLoading() const { return m_case == Case::loading; }
    // The reply when online, else none.
    const std::optional<FleetHealth> &health() const { return m_health; }
    // The error text when offline, else empty.
    const QString &message() const { return m_message; }

    bool operator==(const FleetStatus &) const = default;

private:
    Case m_case = Case::loading;
    std::optional<FleetHealth> m_health;
    QString m_message;
};

// A health time (RFC 3339 with "Z" or an offset, with or without fractional
// seconds) as a UTC date; none for any other text.
std::optional<QDateTime> fleetParseDate(const std::optional<QString> &text);

// The age of a date as English text ("just now", "5 seconds ago", "1 minute ago",
// "3 hours ago", "2 days ago"); "—" for none. A future date counts as now.
QString fleetRelative(const std::optional<QDateTime> &date, const QDateTime &now);
// The same against the app clock.
QString fleetRelative(const std::optional<QDateTime> &date);
