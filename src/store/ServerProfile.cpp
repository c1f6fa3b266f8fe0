// The extra-server record, and the Store's writer and reader of the extra
// servers and their session tokens.
#include "store/ServerProfile.h"

#include "api/Pins.h"
#include "models/StoredMaps.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QHashFunctions>

ServerProfile ServerProfile::fromJson(const Json::Obj &o)
{
    return ServerProfile{
        .id = o.req<QUuid>(u"id"),
        .serverId = o.req<qint64>(u"serverId"),
        .name = o.req<QString>(u"name"),
        .url = o.req<QString>(u"url"),
        .secret = o.req<QString>(u"secret"),
        .fingerprint = o.opt<QString>(u"fingerprint"),
    };
}

QJsonObject ServerProfile::toJson() const
{
    return Json::Out()
        .put(u"id", id)
        .put(u"serverId", serverId)
        .put(u"name", name)
        .put(u"url", url)
        .put(u"secret", secret)
        .opt(u"fingerprint", fingerprint);
}

size_t qHash(const ServerProfile &p, size_t seed)
{
    return qHashMulti(seed, p.id, p.serverId, p.name, p.url, p.secret, p.fingerprint.value_or(QString()),
                      p.fingerprint.has_value());
}

namespace {

QByteArray serverTokensJson(const QMap<qint64, QString> &tokens)
{
    QJsonObject o;
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
        o.insert(QString::number(it.key()), it.value());
    return StoredMaps::compact(o);
}

// Keeps the entries whose key is a whole decimal number; a value that is not
// text means no tokens at all.
std::optional<QMap<qint64, QString>> decodeServerTokens(const QByteArray &bytes)
{
    const auto decoded = StoredMaps::decodeOr<QMap<QString, QString>>(bytes);
    if (!decoded)
        return std::nullopt;
    QMap<qint64, QString> out;
    for (auto it = decoded->begin(); it != decoded->end(); ++it)
        if (const auto key = StoredMaps::parseDecimalKey(it.key()))
            out.insert(*key, it.value());
    return out;
}

} // namespace

void Store::persistExtraServers()
{
    Defaults::standard().setValue(QStringLiteral("extraServers"),
                                  StoredMaps::compact(Json::toValue(extraServers()).toArray()));
    // At start-up the tokens are written back only once they were found, so a
    // keyring that could not be read is never overwritten with an empty map.
    if (m_restoring && !m_serverTokensRestored)
        return;
    writeSecret(QStringLiteral("serverTokens"), QString::fromUtf8(serverTokensJson(serverTokens())));
}

void Store::loadExtraServers()
{
    // Both read before either property is assigned: each assignment writes both back.
    const QByteArray serversData = Defaults::standard().data(QStringLiteral("extraServers"));
    QByteArray tokensData;
    if (const auto secret = secretValue(QStringLiteral("serverTokens")))
        tokensData = *secret;
    else if (m_plainServerTokensPending)
        tokensData = Defaults::standard().data(QStringLiteral("serverTokens"));

    const auto servers = StoredMaps::decodeOr<QList<ServerProfile>>(serversData);
    const auto tokens = decodeServerTokens(tokensData);
    if (servers)
        setExtraServers(*servers);
    if (tokens) {
        m_serverTokensRestored = true;
        setServerTokens(*tokens);
    }

    // Servers reached over HTTPS are trusted by the system's certificates, not by a pin.
    for (const auto &server : extraServers()) {
        const auto url = normalizedServerURL(server.url);
        if (url && url->scheme() == QLatin1String("https"))
            PinRegistry::shared().removePin(PinRegistry::hostPort(*url));
    }
}
